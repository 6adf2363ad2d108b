// The tag dialogs in the real main window: the Insert menu's commands open their dialogs on the
// selection of the document window and put the markup in its place as one undoable change, and
// Edit Tag on a link opens the link dialog on that link.

#include "app/commandrouter.h"
#include "app/initialise.h"
#include "app/mainwindow.h"
#include "common/testsupport.h"
#include "common/xsync.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/editingcommands.h"
#include "ui/docwindow/mdi.h"
#include "ui/editing/editormenu.h"
#include "ui/tagdialogs/animation.h"
#include "ui/tagdialogs/insertcommands.h"
#include "editing/conversions.h"
#include "ui/tagdialogs/linkdialogs.h"
#include "ui/tagdialogs/smalldialogs.h"
#include "ui/tagdialogs/tabledialogs.h"
#include "ui/widgets/toolbarbutton97.h"
#include "ui/widgets/historycombo.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QLocale>
#include <QMenu>
#include <QSysInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::tagdialogs;

namespace {

class TagDialogsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecentFiles().Clear();
        InitialiseApplication({});
        window = std::make_unique<TfrmMain>();
        window->show();
        window->timConfigTimer();
    }
    void TearDown() override
    {
        TTagDialog::SetModalHook(nullptr);
        window.reset();
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }
    TGenericTextEditor *editor() { return window->findChild<TGenericTextEditor *>(u"txtDocument"_s); }
    TKVDocument *document() { return window->MDI()->ActiveDocument(); }
    QString text() { return document()->GetText(); }
    void open(const QString &content)
    {
        const QString file = home.path() + u"/page.htm"_s;
        ASSERT_TRUE(kvtest::writeFile(file, content.toUtf8()));
        ASSERT_TRUE(window->DocWindow()->OpenLocalFile(file));
        kvtest::drainEvents();
    }
    void select(const QString &piece)
    {
        const qsizetype at = text().indexOf(piece);
        ASSERT_GE(at, 0) << piece.toStdString();
        editor()->SetRange(at, at + piece.size());
    }
    // Answers the next dialogs with the steps and OK; counts them.
    template <class Dialog>
    void answer(std::function<void(Dialog &)> steps)
    {
        TTagDialog::SetModalHook([this, steps](TTagDialog &d) {
            ++shown;
            auto *dialog = dynamic_cast<Dialog *>(&d);
            ASSERT_NE(dialog, nullptr) << d.objectName().toStdString();
            steps(*dialog);
            d.accept();
        });
    }
    bool runCommand(const char *name) { return window->Router()->Run(QString::fromLatin1(name)); }

    kvtest::ScopedKorvexHome home;
    std::unique_ptr<TfrmMain> window;
    int shown = 0;
};

} // namespace

TEST_F(TagDialogsWindow, LinkDialogEditsTheSelectedLinkAsOneUndoableChange)
{
    const QString page = u"<p>see <a href=old.htm onclick=\"go()\">Old</a> now</p>\n"_s;
    open(page);
    select(u"<a href=old.htm onclick=\"go()\">Old</a>"_s);
    answer<TfrmLink>([](TfrmLink &d) {
        EXPECT_EQ(d.txtURL->currentText(), u"old.htm"_s);
        EXPECT_EQ(d.txtDesc->text(), u"Old"_s);
        d.txtURL->setEditText(u"new.htm"_s);
        d.txtDesc->setText(u"New \u00e9"_s);
        d.cmbAccessKey->setCurrentText(u"N"_s);
    });
    ASSERT_TRUE(runCommand("mnuInsertLink"));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(text(), u"<p>see <a href=\"new.htm\" onclick=\"go()\" ACCESSKEY=\"N\">New \u00e9</A> now</p>\n"_s);
    EXPECT_EQ(editor()->GetLength(), qsizetype(u"<a href=\"new.htm\" onclick=\"go()\" ACCESSKEY=\"N\">New \u00e9</A>"_s.size()));
    ASSERT_TRUE(runCommand("mnuEditUndo"));
    EXPECT_EQ(text(), page);
}

TEST_F(TagDialogsWindow, EachInsertCommandPutsItsMarkupAtTheSelection)
{
    open(u"alpha beta gamma\n"_s);
    select(u"beta"_s);
    answer<TfrmInternalLink>([](TfrmInternalLink &d) { d.editLink->setText(u"b"_s); });
    ASSERT_TRUE(runCommand("mnuInsertILink"));
    EXPECT_EQ(text(), u"alpha <A NAME=\"b\">beta</A> gamma\n"_s);

    select(u"gamma"_s);
    ASSERT_TRUE(runCommand("mnuInsertComment")); // a selection needs no dialog
    EXPECT_EQ(text(), u"alpha <A NAME=\"b\">beta</A> <!--gamma-->\n"_s);

    editor()->SetRange(0, 0);
    answer<TfrmInsRule>([](TfrmInsRule &d) {
        d.txtWidth->setValue(50);
        d.cmbScale->setCurrentText(u"%"_s);
    });
    ASSERT_TRUE(runCommand("mnuInsertLine"));
    EXPECT_TRUE(text().startsWith(u"<HR WIDTH=\"50%\" SIZE=\"1\">alpha"_s)) << text().toStdString();

    select(u"alpha"_s);
    answer<TfrmDocList>([](TfrmDocList &d) { d.radgrpType.SetItemIndex(1); });
    ASSERT_TRUE(runCommand("mnuInsertList"));
    EXPECT_TRUE(text().contains(u"<UL TYPE=\"CIRCLE\">\r<LI>alpha</LI>\r</UL>"_s)) << text().toStdString();

    select(u"<!--gamma-->"_s);
    answer<TfrmDefList>([](TfrmDefList &d) {
        d.strDefTerm->item(0, 0)->setText(u"term"_s);
        d.memDefList->setPlainText(u"meaning"_s);
    });
    ASSERT_TRUE(runCommand("mnuInsertDefList"));
    EXPECT_TRUE(text().contains(u"<DL>\r\n\t\r\n\t<DT>term</DT>\r\n\t\t<DD>meaning</DD>\r\n</DL>"_s)) << text().toStdString();

    editor()->SetRange(text().size(), text().size());
    answer<TfrmEmbed>([](TfrmEmbed &d) { d.cmbEmbed->setEditText(u"tune.mid"_s); });
    ASSERT_TRUE(runCommand("mnuInsertEmbeded"));
    EXPECT_TRUE(text().endsWith(u"\n<EMBED SRC=\"tune.mid\">"_s)) << text().toStdString();

    // Without a selection the comment dialog asks for the text.
    answer<TfrmComment>([](TfrmComment &d) { d.memComment->setPlainText(u"end"_s); });
    ASSERT_TRUE(runCommand("mnuInsertComment"));
    EXPECT_TRUE(text().endsWith(u"<EMBED SRC=\"tune.mid\"><!--end-->"_s)) << text().toStdString();
    EXPECT_EQ(shown, 6);

    // Cancel leaves the document as it is.
    const QString before = text();
    TTagDialog::SetModalHook([](TTagDialog &d) { d.reject(); });
    for (const char *command : {"mnuInsertLink", "mnuInsertILink", "mnuInsertLine", "mnuInsertList",
                                "mnuInsertDefList", "mnuInsertEmbeded", "mnuInsertComment"}) {
        editor()->SetRange(0, 0);
        runCommand(command);
        EXPECT_EQ(text(), before) << command;
    }
}

TEST_F(TagDialogsWindow, EditTagOpensTheLinkDialogOnTheLinkUnderThePointer)
{
    open(u"<p><a href=\"x.htm\" class=\"c\">go</a></p>\n"_s);
    auto *commands = window->findChild<TEditingCommands *>(u"EditingCommands"_s);
    ASSERT_NE(commands, nullptr);
    int x = 0, y = 0, cx = 0, cy = 0;
    editor()->OffsetToDocPoint(text().indexOf(u"x.htm"_s), x, y);
    editor()->DocPointToClient(x, y, cx, cy);
    const QPoint p(cx + 2, cy + editor()->LineHeight() / 2);
    editor()->setFocus();
    QTest::mouseClick(editor()->viewport(), Qt::RightButton, {}, p);
    kvtest::drainEvents();
    QAction *edit = commands->ContextMenu()->Item(u"popMainEdit"_s);
    ASSERT_TRUE(edit->isVisible());
    commands->ContextMenu()->hide();
    answer<TfrmLink>([](TfrmLink &d) {
        EXPECT_EQ(d.txtURL->currentText(), u"x.htm"_s);
        d.cmbTarget->setEditText(u"_top"_s);
    });
    edit->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(text(), u"<p><a href=\"x.htm\" class=\"c\" TARGET=\"_top\">go</A></p>\n"_s);
}

TEST_F(TagDialogsWindow, AnimationKeepsTheCaretAndUndoesInOneStepBackToIt)
{
    const QString page = u"<HTML>\n<HEAD>\n<TITLE>t</TITLE>\n</HEAD>\n<BODY>\n<P>Hello</P>\n<P>after</P>\n</BODY>\n</HTML>\n"_s;
    open(page);
    select(u"<P>Hello</P>"_s);
    const qsizetype selectionEnd = page.indexOf(u"<P>Hello</P>"_s) + 12;
    TTagDialog::SetModalHook([this](TTagDialog &d) {
        ++shown;
        auto *dialog = dynamic_cast<TfrmAnimation *>(&d);
        ASSERT_NE(dialog, nullptr);
        dialog->txtEntityName->setText(u"hello"_s);
        d.accept();
    });
    ASSERT_TRUE(runCommand("mnuAnimate"));
    ASSERT_EQ(shown, 1);
    const QString wrapped = u"<SPAN ID=\"hello\"><P>Hello</P></SPAN>"_s;
    ASSERT_TRUE(text().contains(wrapped)) << text().toStdString();
    // The caret stands after the wrapped object, as when the object was typed.
    EXPECT_EQ(editor()->GetLength(), 0);
    EXPECT_EQ(editor()->GetStart(), text().indexOf(wrapped) + wrapped.size());
    EXPECT_TRUE(text().endsWith(u"<P>after</P>\n</BODY>\n</HTML>\n"_s));

    editor()->Undo();
    EXPECT_EQ(text(), page) << "one step";
    EXPECT_EQ(editor()->GetStart() + editor()->GetLength(), selectionEnd);
    editor()->Redo();
    EXPECT_TRUE(text().contains(wrapped));
}

TEST_F(TagDialogsWindow, InsertAndFormatCommandsActOnTheSelection)
{
    // With no document open none of them does anything, and no File Format item is checked.
    auto *menu = window->findChild<QMenu *>(u"mnuFormatFileFormat"_s);
    ASSERT_NE(menu, nullptr);
    const struct {
        const char *command;
        int type;
    } formats[] = {{"mnuFormatUnixFile", 1}, {"mnuFormatMacFile", 0}, {"mnuFormatWinFile", 2}};
    window->MDI()->CloseAllDocuments(); // the new document of the start
    kvtest::drainEvents();
    ASSERT_EQ(window->MDI()->DocumentCount(), 0);
    for (const char *command : {"mnuInsertDate", "mnuInsertUser", "mnuFormatWinFile", "mnuFormatSelectedUpper",
                                "mnuFormatConvertToTable", "mnuEditClear", "mnuTableInsertTable"})
        EXPECT_FALSE(runCommand(command)) << command;
    Q_EMIT menu->aboutToShow();
    for (const auto &f : formats)
        EXPECT_FALSE(window->findChild<QAction *>(QString::fromLatin1(f.command))->isChecked());

    open(u"one two\na\tb\nc\td\n"_s);
    const QString file = document()->FileName;
    // Inserts at the caret: each command's text, in a table of cases.
    qputenv("ORGANIZATION", "Tolvane Test Works");
    const struct {
        const char *command;
        QString inserted;
    } inserts[] = {
        {"mnuInsertVersion", u"Korvex Professional 6"_s},
        {"mnuInsertFilename", file},
        {"mnuInsertWindows", QSysInfo::prettyProductName()},
        {"mnuInsertUser", UserFullName()},
        {"mnuInsertCompany", u"Tolvane Test Works"_s},
    };
    for (const auto &c : inserts) {
        ASSERT_FALSE(c.inserted.isEmpty()) << c.command;
        const QString before = text();
        editor()->SetRange(0, 0);
        ASSERT_TRUE(runCommand(c.command)) << c.command;
        EXPECT_EQ(text(), c.inserted + before) << c.command;
        document()->SetText(before);
    }
    // Without an organisation the company item inserts nothing (the status bar says where one is set).
    qunsetenv("ORGANIZATION");
    if (OrganisationName().isEmpty()) {
        const QString before = text();
        ASSERT_TRUE(runCommand("mnuInsertCompany"));
        EXPECT_EQ(text(), before);
    }
    editor()->SetRange(0, 0);
    ASSERT_TRUE(runCommand("mnuInsertDate"));
    EXPECT_TRUE(text().startsWith(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat) + u' '))
        << text().toStdString();
    document()->SetText(u"one two\na\tb\nc\td\n"_s);

    // The selection's case, its table, its clearing.
    select(u"one"_s);
    ASSERT_TRUE(runCommand("mnuFormatSelectedUpper"));
    EXPECT_TRUE(text().startsWith(u"ONE two\n"_s));
    select(u"ONE"_s);
    ASSERT_TRUE(runCommand("mnuFormatSelectedLower"));
    EXPECT_TRUE(text().startsWith(u"one two\n"_s));
    select(u"a\tb\nc\td"_s);
    const QString table = kv::editing::TextToTable(u"a\tb\nc\td"_s);
    ASSERT_TRUE(runCommand("mnuFormatConvertToTable"));
    EXPECT_EQ(text(), u"one two\n"_s + table + u"\n"_s);
    const QString withTable = text();
    editor()->SetRange(2, 2);
    ASSERT_TRUE(runCommand("mnuEditClear"));
    EXPECT_EQ(text(), withTable) << "nothing selected, nothing cleared";
    select(u" two"_s);
    ASSERT_TRUE(runCommand("mnuEditClear"));
    EXPECT_EQ(text(), u"one\n"_s + table + u"\n"_s);

    // The Table menu's wraps: the selection between the tags, or the empty pair at the caret.
    const struct {
        const char *command;
        QString selected, starts;
    } wraps[] = {
        {"mnuTableInsertTable", QString(), u"<TABLE></TABLE>one\n"_s},
        {"mnuTableInsertTable", u"one"_s, u"<TABLE>one</TABLE>\n"_s},
        {"mnuTableRow", u"one"_s, u"<TR>one</TR>\n"_s},
        {"mnuTableData", QString(), u"<TD></TD>one\n"_s},
    };
    const QString beforeWraps = text();
    for (const auto &w : wraps) {
        if (w.selected.isEmpty())
            editor()->SetRange(0, 0);
        else
            select(w.selected);
        ASSERT_TRUE(runCommand(w.command)) << w.command;
        EXPECT_TRUE(text().startsWith(w.starts)) << w.command << ": " << text().left(30).toStdString();
        document()->SetText(beforeWraps);
    }

    // The File Format items set the line ends and, when their menu opens, check the one in use.
    for (const auto &f : formats) {
        ASSERT_TRUE(runCommand(f.command));
        EXPECT_EQ(document()->GetLineEndType(), f.type) << f.command;
        Q_EMIT menu->aboutToShow();
        for (const auto &other : formats)
            EXPECT_EQ(window->findChild<QAction *>(QString::fromLatin1(other.command))->isChecked(), other.type == f.type)
                << f.command << " " << other.command;
    }
}

// The quick-table button on a real X server: pressed, the picker opens under the pointer and follows
// it while the button is held; released over a cell, the table of that size goes in. xdotool moves
// the mouse beside the event loop, so this runs only on an X server (ctest runs it under Xvfb).
class QuickTablePointer : public TagDialogsWindow {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs an X server (QT_QPA_PLATFORM=xcb)";
        KVTEST_REQUIRE_PROGRAM("xdotool", "xdotool");
        TagDialogsWindow::SetUp();
        window->setGeometry(0, 0, 1000, 700);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        if (window)
            TagDialogsWindow::TearDown();
    }
    // The table toolbar's quick-table button, its tab brought to the front.
    TToolbarButton97 *tableButton()
    {
        for (auto *tabs : window->findChildren<QTabBar *>())
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabText(i).contains(u"Table"_s))
                    tabs->setCurrentIndex(i);
        kvtest::drainEvents();
        for (auto *button : window->findChildren<TToolbarButton97 *>())
            if (button->property("kvSlot").toInt() == 43 && button->isVisible())
                return button;
        return nullptr;
    }
    // Runs xdotool with the steps and the event loop until it has finished.
    void mouse(const QStringList &steps)
    {
        QProcess tool;
        tool.start(u"xdotool"_s, steps);
        ASSERT_TRUE(tool.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        while (tool.state() != QProcess::NotRunning && timer.elapsed() < 30000)
            QTest::qWait(20);
        ASSERT_EQ(tool.state(), QProcess::NotRunning);
        // Everything the pointer did has been handled here before the results are looked at.
        kvtest::syncWithXServer();
    }
    static QStringList moveTo(QPoint p) { return {u"mousemove"_s, QString::number(p.x()), QString::number(p.y())}; }
    static QStringList pause() { return {u"sleep"_s, u"0.3"_s}; }
};

TEST_F(QuickTablePointer, PressMoveToRowFourColumnThreeAndReleaseInsertsThatTable)
{
    open(u"<body>\r\n</body>"_s);
    editor()->SetRange(8, 8);
    TToolbarButton97 *button = tableButton();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    const QPoint press = button->mapToGlobal(button->rect().center());
    // The picker's top-left corner is where the button went down; its grid starts below the
    // 24-pixel caption, in cells of 22 pixels.
    const int step = TfrmQuickTable::kStep;
    const QPoint grid = press + QPoint(0, TfrmQuickTable::kPanelHeight);
    const QPoint rowFourColumnThree = grid + QPoint(2 * step + step / 2, 3 * step + step / 2);
    mouse(moveTo(press) + pause() + QStringList{u"mousedown"_s, u"1"_s} + pause() +
          moveTo(grid + QPoint(5, 5)) + pause() + moveTo(grid + QPoint(step + 5, 2 * step + 5)) + pause() +
          moveTo(rowFourColumnThree) + pause() + QStringList{u"mouseup"_s, u"1"_s});
    EXPECT_EQ(text(), u"<body>\r\n"_s + MakeQuickTable(4, 3) + u"</body>"_s);
    EXPECT_FALSE(button->Down());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the picker closed";

    // Pulled far to the right and below, the pointer stays by the grid's end: releasing there gives
    // the last cell of the grown grid, never a point outside it.
    const QString before = text();
    editor()->SetRange(0, 0);
    mouse(moveTo(press) + pause() + QStringList{u"mousedown"_s, u"1"_s} + pause() + moveTo(grid + QPoint(5, 5)) +
          pause() + moveTo(grid + QPoint(700, 600)) + pause() + QStringList{u"mouseup"_s, u"1"_s});
    const QPoint at = QCursor::pos();
    EXPECT_LE(at.x() - grid.x(), 6 * step) << "the pointer was kept by the grid";
    EXPECT_LE(at.y() - grid.y(), 5 * step + 25);
    EXPECT_TRUE(text().startsWith(u"<TABLE>\r\n\t<TR>"_s)) << text().left(40).toStdString();
    EXPECT_TRUE(text().endsWith(before));

    // Released over the caption, the picker inserts nothing.
    const QString kept = text();
    mouse(moveTo(press) + pause() + QStringList{u"mousedown"_s, u"1"_s} + pause() + moveTo(grid + QPoint(5, 30)) +
          pause() + moveTo(press + QPoint(5, 5)) + pause() + QStringList{u"mouseup"_s, u"1"_s});
    EXPECT_EQ(text(), kept);

    // A plain click on the button leaves the picker open under the pointer (the button coming up
    // ends the click that opened it); a click in its grid then inserts that table.
    editor()->SetRange(0, 0);
    mouse(moveTo(press) + pause() + QStringList{u"click"_s, u"1"_s} + pause() + moveTo(grid + QPoint(5, 5)) + pause() +
          moveTo(grid + QPoint(step + 5, step + 5)) + pause() + QStringList{u"click"_s, u"1"_s});
    EXPECT_EQ(text(), MakeQuickTable(2, 2) + kept);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the picker closed";
}
