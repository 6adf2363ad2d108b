// The tag dialogs in the real main window: the Insert menu's commands open their dialogs on the
// selection of the document window and put the markup in its place as one undoable change, and
// Edit Tag on a link opens the link dialog on that link.

#include "app/commandrouter.h"
#include "app/initialise.h"
#include "app/mainwindow.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/editingcommands.h"
#include "ui/docwindow/mdi.h"
#include "ui/editing/editormenu.h"
#include "ui/tagdialogs/linkdialogs.h"
#include "ui/tagdialogs/smalldialogs.h"
#include "ui/widgets/historycombo.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableWidget>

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
    QContextMenuEvent event(QContextMenuEvent::Mouse, p, editor()->viewport()->mapToGlobal(p));
    QApplication::sendEvent(editor()->viewport(), &event);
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
