// The document window as a user meets it in the real main window: the clipboard and undo commands
// by the keys, the menu and the toolbar take one step each; with the split view the commands of the
// second pane work on its own document; the keys of the panes (tab cycling both ways, the
// Applications key, F9). Run once more under Xvfb (the real clipboard and key mapping of xcb).

#include "core/previewfiles.h"
#include "ui/docwindow/docpanes.h"
#include "ui/docwindow/documentprint.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/editingcommands.h"
#include "app/initialise.h"
#include "app/mainwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/docwindow/navbar.h"
#include "common/testsupport.h"
#include "core/fileutils.h"
#include "common/helpviewer.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "editor/editorprint.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "ui/editing/editormenu.h"
#include "ui/preview/browserpreview.h"
#include "ui/reference/accessibilitywindow.h"
#include "ui/spelling/spelldialog.h"
#include "ui/spelling/thesaurusdialog.h"
#include "ui/common/owndrops.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/net/remotedlg.h"
#include "ui/widgets/toolbarbutton97.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

class DocWindowUse : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecentFiles().Clear();
        InitialiseApplication({});
        KorvexOptions->SetStartWithNewDoc(false);
        KorvexOptions->SetAutoSaveDirectory(QString());
        window = std::make_unique<TfrmMain>();
        window->show();
        window->timConfigTimer();
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
        doc = window->DocWindow();
        mdi = window->MDI();
    }
    void TearDown() override
    {
        window.reset();
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(home.path() + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return QFileInfo(f).absoluteFilePath();
    }
    TKVDocument *open(const QString &name, const QByteArray &bytes)
    {
        EXPECT_TRUE(doc->OpenLocalFile(writeFile(name, bytes)));
        kvtest::drainEvents();
        return mdi->ActiveDocument();
    }
    TGenericTextEditor *pane(int index)
    {
        return window->findChild<TGenericTextEditor *>(index == 0 ? u"txtDocument"_s : u"txtDocument2"_s);
    }
    QAction *action(const char *name) { return window->findChild<QAction *>(QString::fromLatin1(name)); }
    // The toolbar's button of a slot.
    TToolbarButton97 *slotButton(int slot)
    {
        for (auto *button : window->findChildren<TToolbarButton97 *>())
            if (button->property("kvSlot").isValid() && button->property("kvSlot").toInt() == slot)
                return button;
        return nullptr;
    }
    // Two documents, the first shown in the second pane, which is the active one.
    void splitOnTheFirst(TKVDocument *&second, TKVDocument *&first, const QString &ext, const QByteArray &secondText,
                         const QByteArray &firstText)
    {
        second = open(u"second."_s + ext, secondText);
        first = open(u"first."_s + ext, firstText);
        mdi->ShowInSecondPane(0);
        kvtest::drainEvents();
        ASSERT_EQ(mdi->ActiveEditor(), pane(1));
        ASSERT_EQ(mdi->PaneDocument(1), second);
        ASSERT_EQ(mdi->PaneDocument(0), first);
        pane(1)->setFocus();
    }
    // Runs Edit > Spelling, answering each prompt; returns the words prompted, with the boxes shown.
    QStringList spell(QStringList &boxes, const std::function<void(TfrmSpell &, const QString &)> &answer)
    {
        QStringList prompted;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<TfrmSpell *>(QApplication::activeModalWidget());
            if (!dialog || dialog->property("kvHooked").toBool())
                return;
            dialog->setProperty("kvHooked", true);
            QObject::connect(dialog, &TfrmSpell::Prompted, dialog, [&, dialog](const QString &word) {
                prompted << word;
                answer(*dialog, word);
            });
        });
        poll.start(0);
        ScopedMessageBoxHook ok([&](const MessageBoxRequest &r) { return boxes << r.Text, idOK; });
        action("mnuEditSpell")->trigger();
        return prompted;
    }
    void typeKeys(TGenericTextEditor *target, const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(target, c.toLatin1());
    }

    // The client point on the middle of the character at offset.
    static QPoint pointAt(TGenericTextEditor *target, qsizetype offset)
    {
        int x = 0, y = 0, cx = 0, cy = 0;
        target->OffsetToDocPoint(offset, x, y);
        target->DocPointToClient(x, y, cx, cy);
        return {cx + 2, cy + target->LineHeight() / 2};
    }
    // A right click with the real button: the press gives the pane the focus when it has none.
    static void rightClick(TGenericTextEditor *target, QPoint at)
    {
        QTest::mouseClick(target->viewport(), Qt::RightButton, {}, at);
    }
    // The first point, row by row, where the pane's hit test gives that kind.
    static std::optional<QPoint> hitOfKind(TGenericTextEditor *p, int area, int rows)
    {
        for (int y = 0; y < rows * p->LineHeight(); ++y)
            for (int x = 0; x < p->viewport()->width(); ++x)
                if (p->HitTest(x, y).Area == area)
                    return QPoint(x, y);
        return std::nullopt;
    }

    kvtest::ScopedKorvexHome home;
    std::unique_ptr<TfrmMain> window;
    TfrmDoc *doc = nullptr;
    TMDI *mdi = nullptr;
};

TEST_F(DocWindowUse, PasteInsertsTheClipboardOnceByEveryRoad)
{
    TKVDocument *d = open(u"paste.txt"_s, "x\n");
    TGenericTextEditor *p = mdi->ActiveEditor();
    p->setFocus();
    QApplication::clipboard()->setText(u"AB"_s);
    kvtest::drainEvents();
    doc->SetCaretPos(0);
    QTest::keyClick(p, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(d->GetText(), u"ABx\n"_s) << "Ctrl+V";
    window->UpdateCommandStates();
    ASSERT_TRUE(action("mnuEditPaste")->isEnabled());
    action("mnuEditPaste")->trigger();
    EXPECT_EQ(d->GetText(), u"ABABx\n"_s) << "Edit > Paste";
    TToolbarButton97 *button = slotButton(12);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->OnClick);
    button->OnClick(button);
    EXPECT_EQ(d->GetText(), u"ABABABx\n"_s) << "the toolbar's Paste";
    QTest::keyClick(p, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(d->GetText(), u"ABABABABx\n"_s) << "Shift+Insert";
    // Each paste is one step back.
    QTest::keyClick(p, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(d->GetText(), u"ABABABx\n"_s);
    action("mnuEditUndo")->trigger();
    EXPECT_EQ(d->GetText(), u"ABABx\n"_s);
}

TEST_F(DocWindowUse, EachCommandAndEachTypedKeyIsOneUndoStep)
{
    TKVDocument *d = open(u"steps.htm"_s, "<b>\xc3\xa9</b>\n");
    TGenericTextEditor *p = mdi->ActiveEditor();
    p->setFocus();
    ScopedMessageBoxHook ok([](const MessageBoxRequest &) { return idOK; });
    action("mnuFormatExt")->trigger();
    const QString converted = d->GetText();
    ASSERT_NE(converted, u"<b>\u00e9</b>\n"_s);
    action("mnuFormatStrip")->trigger();
    const QString stripped = d->GetText();
    ASSERT_FALSE(stripped.contains(u'<'));
    doc->SetCaretPos(0);
    typeKeys(p, u"q"_s);
    ASSERT_EQ(d->GetText(), u"q"_s + stripped);

    QTest::keyClick(p, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(d->GetText(), stripped);
    QTest::keyClick(p, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(d->GetText(), converted);
    QTest::keyClick(p, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(d->GetText(), u"<b>\u00e9</b>\n"_s);
    QTest::keyClick(p, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(d->GetText(), converted);

    // Typed keys, with a pause between two words: one key back at a time.
    TKVDocument *t = open(u"typed.txt"_s, "");
    p = mdi->ActiveEditor();
    p->setFocus();
    typeKeys(p, u"ABC"_s);
    QTest::qWait(50);
    typeKeys(p, u"DEF"_s);
    ASSERT_EQ(t->GetText(), u"ABCDEF"_s);
    for (const QString &left : {u"ABCDE"_s, u"ABCD"_s, u"ABC"_s}) {
        QTest::keyClick(p, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(t->GetText(), left);
    }
}

TEST_F(DocWindowUse, TheSecondPanesCommandsWorkOnTheSecondPanesDocument)
{
    TKVDocument *a = open(u"a.txt"_s, "one two three\n");
    TKVDocument *b = open(u"b.txt"_s, "one two three\n");
    mdi->ShowInSecondPane(0);
    kvtest::drainEvents();
    ASSERT_EQ(mdi->ActiveEditor(), pane(1));
    ASSERT_EQ(mdi->PaneDocument(1), a);
    ASSERT_EQ(mdi->PaneDocument(0), b);
    pane(1)->setFocus();
    pane(1)->SetRange(8, 13);

    // The thesaurus replaces the second pane's word.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<TfrmThesaurus *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->cmbWord->currentText(), u"three"_s);
        dialog->cmbWord->setEditText(u"FOUR"_s);
        dialog->btnOk->click();
    });
    action("mnuEditThesaurus")->trigger();
    EXPECT_EQ(a->GetText(), u"one two FOUR\n"_s);
    EXPECT_EQ(b->GetText(), u"one two three\n"_s);

    // The second pane has the context menu, from a right click and from the Applications key.
    auto *menu = window->findChild<TEditingCommands *>(u"EditingCommands"_s)->ContextMenu();
    menu->hide();
    int x = 0, y = 0, cx = 0, cy = 0;
    pane(1)->OffsetToDocPoint(1, x, y);
    pane(1)->DocPointToClient(x, y, cx, cy);
    const QPoint at(cx + 2, cy + pane(1)->LineHeight() / 2);
    rightClick(pane(1), at);
    EXPECT_TRUE(menu->isVisible()) << "right click";
    menu->hide();
    QTest::keyClick(pane(1), Qt::Key_Menu);
    EXPECT_TRUE(menu->isVisible()) << "Applications key";
    menu->hide();
    // Its commands take the second pane's selection.
    pane(1)->SetRange(0, 3);
    menu->Item(u"popMainCopy"_s)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), u"one"_s);
}

// A click on the vertical bar of the inactive pane makes that pane the active one, its document the
// selected tab, and the bar still scrolls.
TEST_F(DocWindowUse, ScrollingTheInactivePanesBarMakesItActive)
{
    QByteArray lines;
    for (int i = 0; i < 300; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    TKVDocument *second = nullptr, *first = nullptr;
    splitOnTheFirst(second, first, u"txt"_s, lines, lines);
    kvtest::drainEvents();
    QScrollBar *bar = pane(0)->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_GT(bar->maximum(), 0);
    const QPoint low(bar->width() / 2, bar->height() - bar->width() - 4);
    QTest::mouseClick(bar, Qt::LeftButton, {}, low);
    kvtest::drainEvents();
    EXPECT_EQ(mdi->ActiveEditor(), pane(0));
    EXPECT_EQ(mdi->ActiveDocument(), first);
    EXPECT_GT(bar->value(), 0) << "the click scrolled the pane";
    EXPECT_TRUE(mdi->IsSecondPaneVisible());
}

TEST_F(DocWindowUse, CtrlTabAndCtrlShiftTabCycleTheTabsBothWays)
{
    for (const char *name : {"1.txt", "2.txt", "3.txt"})
        open(QString::fromLatin1(name), "text\n");
    TGenericTextEditor *p = mdi->ActiveEditor();
    p->setFocus();
    kvtest::drainEvents();
    ASSERT_EQ(mdi->ActiveIndex(), 2);
    QTest::keyClick(p, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(mdi->ActiveIndex(), 1);
    QTest::keyClick(mdi->ActiveEditor(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(mdi->ActiveIndex(), 0);
    QTest::keyClick(mdi->ActiveEditor(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(mdi->ActiveIndex(), 2) << "backwards from the first wraps to the last";
    QTest::keyClick(mdi->ActiveEditor(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(mdi->ActiveIndex(), 0);
    EXPECT_EQ(mdi->Document(0)->GetText(), u"text\n"_s) << "no tab typed";
}

TEST_F(DocWindowUse, F9InAPanePreviewsTheDocument)
{
    open(u"page.htm"_s, "<p>x</p>\n");
    int previews = 0;
    doc->SetPreviewCommand([&](Qt::KeyboardModifiers) { ++previews; });
    TGenericTextEditor *p = mdi->ActiveEditor();
    p->setFocus();
    QTest::keyClick(p, Qt::Key_F9);
    EXPECT_EQ(previews, 1);
}

TEST_F(DocWindowUse, RemoveCarriageReturnsAsksAboutASelectionAndCountsForTheWholeDocument)
{
    TKVDocument *d = open(u"cr.txt"_s, "a\r\nb\r\nc\r\n");
    QStringList boxes;
    int answer = idYes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) { return boxes << r.Text, answer; });
    // A selection, and Yes: only the selection loses its carriage returns, with no count.
    doc->SetSelection(0, 4);
    action("mnuFormatCR")->trigger();
    EXPECT_EQ(boxes, QStringList{u"Remove Carriage Returns only from selected text?"_s});
    EXPECT_EQ(d->GetText(), u"a\nb\r\nc\r\n"_s);
    // No: the whole document, and the count.
    boxes.clear();
    answer = idNo;
    doc->SetSelection(0, 2);
    action("mnuFormatCR")->trigger();
    EXPECT_EQ(d->GetText(), u"a\nb\nc\n"_s);
    EXPECT_EQ(boxes, (QStringList{u"Remove Carriage Returns only from selected text?"_s,
                                  u"Document Formatted: 2 changes were made."_s}));
    // Nothing selected: no question; nothing left to remove.
    boxes.clear();
    doc->SetCaretPos(0);
    action("mnuFormatCR")->trigger();
    EXPECT_EQ(boxes, QStringList{u"No changes were made to the current document."_s});
}

TEST_F(DocWindowUse, SaveAllNamesAnUnchangedUntitledDocumentAndEndsOnTheSelectedTab)
{
    TKVDocument *named = open(u"named.txt"_s, "one\n");
    mdi->NewDocument(0);
    TKVDocument *untitled = mdi->ActiveDocument();
    ASSERT_FALSE(untitled->Modified);
    mdi->SwitchToDocument(0);
    named->InsertAt(0, u"x"_s);
    const QString target = home.path() + u"/named-later.htm"_s;
    int asked = 0;
    TfrmDoc::SetSaveNameQuery([&](const QString &folder, const QString &) {
        ++asked;
        EXPECT_TRUE(QFileInfo(folder).isDir()) << qPrintable(folder);
        return target;
    });
    action("mnuFileSaveAll")->trigger();
    TfrmDoc::SetSaveNameQuery({});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(untitled->FileName, QFileInfo(target).absoluteFilePath());
    EXPECT_FALSE(named->Modified);
    EXPECT_EQ(mdi->ActiveIndex(), 0);
}

TEST_F(DocWindowUse, FirstShowPutsTheCaretAfterTheBodyTagAndClosingRemovesThePreviewFile)
{
    open(u"body.htm"_s, "<html>\n<body>\n<p>x</p>\n</body>\n</html>\n");
    EXPECT_EQ(mdi->ActiveEditor()->Caret(), qsizetype(QStringLiteral("<html>\n<body>\n").size()));
    // The selection stays shown while a dialog has the focus (a found or misspelt word).
    EXPECT_FALSE(pane(0)->GetProperty(dispHideSelection).toBool());
    EXPECT_FALSE(pane(1)->GetProperty(dispHideSelection).toBool());
    const QString preview = doc->PreviewFileName();
    ASSERT_TRUE(kv::preview::WritePreviewText(preview, u"<p>x</p>"_s));
    ASSERT_TRUE(QFileInfo::exists(preview));
    ScopedMessageBoxHook no([](const MessageBoxRequest &) { return idNo; });
    ASSERT_TRUE(mdi->CloseActiveDocument());
    EXPECT_FALSE(QFileInfo::exists(preview));
}

// A remote document's working copy is the program's own, in a private temporary folder: closing the
// document removes the copy and its folder. A remote document whose file lies anywhere else keeps it.
TEST_F(DocWindowUse, ClosingARemoteDocumentRemovesItsWorkingCopyAndNothingElse)
{
    QTemporaryDir own(GetTempFolder() + u"~kvrXXXXXX"_s);
    ASSERT_TRUE(own.isValid());
    own.setAutoRemove(false);
    const QString copy = own.filePath(u"index.htm"_s);
    ASSERT_TRUE(kvtest::writeFile(copy, "<p>remote</p>\n"));
    const QString elsewhere = writeFile(u"kept.htm"_s, "<p>kept</p>\n");
    ScopedMessageBoxHook no([](const MessageBoxRequest &) { return idNo; });
    for (const QString &local : {elsewhere, copy}) {
        ASSERT_TRUE(doc->OpenRemoteFile(local, u"/www/"_s + QFileInfo(local).fileName(), FTP_SITE_INFO()));
        kvtest::drainEvents();
        ASSERT_TRUE(mdi->ActiveDocument()->IsRemote);
        action("mnuFileClose")->trigger();
        kvtest::drainEvents();
    }
    EXPECT_EQ(mdi->DocumentCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(own.path()));
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
}

// The remote Save As offers the document's remote name among the document files; cancelling it
// changes nothing in the document.
TEST_F(DocWindowUse, RemoteSaveAsOffersTheRemoteNameAndCancelChangesNothing)
{
    const QString local = writeFile(u"copy.htm"_s, "<p>remote</p>\n");
    ASSERT_TRUE(doc->OpenRemoteFile(local, u"/www/docs/page.htm"_s, FTP_SITE_INFO()));
    TKVDocument *d = mdi->ActiveDocument();
    d->SetText(u"<p>changed</p>\n"_s);
    ASSERT_TRUE(d->Modified);
    QString offered, filter;
    QTimer::singleShot(0, [&] {
        if (auto *dialog = qobject_cast<TfrmRemoteDlg *>(QApplication::activeModalWidget())) {
            offered = dialog->txtFileName->text();
            filter = dialog->cmbFileType->itemText(0);
            dialog->reject();
        }
    });
    EXPECT_FALSE(doc->SaveRemoteAs());
    EXPECT_EQ(offered, u"page.htm"_s);
    EXPECT_EQ(filter, kv::DocumentFileFilter().section(u'|', 0, 0));
    EXPECT_EQ(d->RemoteName, u"/www/docs/page.htm"_s);
    EXPECT_EQ(d->FileName, local);
    EXPECT_TRUE(d->Modified);
}

TEST_F(DocWindowUse, TheDocumentsFolderIsMadeForTheFileDialogs)
{
    const QString documents = KorvexOptions->DocumentDirectory();
    ASSERT_FALSE(QFileInfo::exists(documents));
    EXPECT_EQ(TfrmDoc::StartFolder(), documents);
    EXPECT_TRUE(QFileInfo(documents).isDir());
}

TEST_F(DocWindowUse, TheBookmarkListShowsTheDocumentsBookmarks)
{
    open(u"marks.txt"_s, "a\nb\nc\n");
    TGenericTextEditor *p = mdi->ActiveEditor();
    p->setFocus();
    doc->SetCaretPos(4);
    doc->ToggleBookmark(u"3"_s);
    doc->SetCaretPos(0);
    doc->ToggleBookmark(u"1"_s);
    EXPECT_EQ(doc->GetBookmarkList(), u",3,1"_s);
    auto *combo = window->findChild<QComboBox *>(u"cmbBookMark"_s);
    ASSERT_NE(combo, nullptr);
    combo->showPopup();
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    combo->hidePopup();
    EXPECT_EQ(items, (QStringList{u"1"_s, u"3"_s}));
}

TEST_F(DocWindowUse, AGutterDraggedOpenTurnsTheGutterOnAndTheOtherPaneFollows)
{
    open(u"g.txt"_s, "x\n");
    auto *panes = window->findChild<TDocPanes *>();
    ASSERT_NE(panes, nullptr);
    panes->spdGutter->setChecked(false);
    panes->spdGutterClick();
    ASSERT_EQ(pane(1)->GetGutterWidth(), 0);
    pane(0)->SetGutterWidth(50);
    panes->SyncGutterWidth();
    EXPECT_TRUE(panes->spdGutter->isChecked());
    EXPECT_TRUE(KorvexOptions->ShowGutter());
    EXPECT_EQ(pane(1)->GetGutterWidth(), 50);
    // The gutter's menu hides it again on both panes.
    panes->popHideGutterClick();
    EXPECT_EQ(pane(0)->GetGutterWidth(), 0);
    EXPECT_EQ(pane(1)->GetGutterWidth(), 0);
}

// The gutter width the user dragged is kept when the document window closes, while the gutter is on.
TEST_F(DocWindowUse, ClosingTheLastDocumentKeepsTheDraggedGutterWidth)
{
    auto *panes = window->findChild<TDocPanes *>();
    ASSERT_NE(panes, nullptr);
    KorvexOptions->SetGutterWidth(36);
    const struct {
        const char *name;
        bool gutterOn;
        int dragged;
        int kept;
    } cases[] = {
        {"gutter on: the dragged width", true, 60, 60},
        {"gutter off: the stored width stays", false, 80, 60},
        {"dragged shut: the stored width stays", true, 0, 60},
    };
    for (const auto &c : cases) {
        open(u"gutter.txt"_s, "x\n");
        panes->spdGutter->setChecked(c.gutterOn);
        panes->spdGutterClick();
        pane(0)->SetGutterWidth(c.dragged);
        ASSERT_TRUE(mdi->CloseActiveDocument()) << c.name;
        kvtest::drainEvents();
        ASSERT_EQ(mdi->DocumentCount(), 0) << c.name;
        EXPECT_EQ(KorvexOptions->GutterWidth(), c.kept) << c.name;
    }
}

// Save As of an untitled document starts in the documents folder of the options (made when it is
// missing), not in the folder used last; a named document starts beside its file.
TEST_F(DocWindowUse, SaveAsStartsInTheDocumentsFolderOrBesideTheFile)
{
    const QString elsewhere = home.path() + u"/elsewhere"_s;
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    KorvexOptions->SetLastHTMLDir(elsewhere);
    ASSERT_EQ(KorvexOptions->LastHTMLDir(), elsewhere);
    const QString documents = KorvexOptions->DocumentDirectory();
    ASSERT_NE(QFileInfo(documents).absoluteFilePath(), QFileInfo(elsewhere).absoluteFilePath());
    ASSERT_FALSE(QFileInfo::exists(documents));

    QStringList folders;
    TfrmDoc::SetSaveNameQuery([&](const QString &folder, const QString &) {
        folders << QFileInfo(folder).absoluteFilePath();
        return QString(); // cancelled
    });
    mdi->NewDocument(0);
    EXPECT_FALSE(doc->SaveAs());
    const QString named = writeFile(u"named.htm"_s, "<p>x</p>\n");
    ASSERT_TRUE(doc->OpenLocalFile(named));
    EXPECT_FALSE(doc->SaveAs());
    TfrmDoc::SetSaveNameQuery({});
    EXPECT_EQ(folders, (QStringList{QFileInfo(documents).absoluteFilePath(), QFileInfo(home.path()).absoluteFilePath()}));
    EXPECT_TRUE(QFileInfo(documents).isDir());
}

TEST_F(DocWindowUse, TheTableCommandsWrapTheSecondPanesSelection)
{
    TKVDocument *second = nullptr, *first = nullptr;
    splitOnTheFirst(second, first, u"htm"_s, "one two\n", "one two\n");
    const struct {
        const char *command;
        qsizetype start, end;
        QString result;
    } cases[] = {
        {"mnuTableInsertTable", 0, 3, u"<TABLE>one</TABLE> two\n"_s},
        {"mnuTableRow", 4, 7, u"one <TR>two</TR>\n"_s},
        {"mnuTableData", 3, 3, u"one<TD></TD> two\n"_s},
    };
    for (const auto &c : cases) {
        second->SetText(u"one two\n"_s);
        pane(0)->SetRange(0, 7);
        pane(1)->SetRange(c.start, c.end);
        window->UpdateCommandStates();
        ASSERT_TRUE(action(c.command)->isEnabled()) << c.command;
        action(c.command)->trigger();
        EXPECT_EQ(second->GetText(), c.result) << c.command;
        EXPECT_EQ(first->GetText(), u"one two\n"_s) << c.command;
    }
}

// The navigation bar moves the second pane's caret and leaves that pane the active one.
TEST_F(DocWindowUse, TheNavigationBarMovesTheSecondPanesCaretAndKeepsItActive)
{
    TKVDocument *second = nullptr, *first = nullptr;
    splitOnTheFirst(second, first, u"txt"_s, "a\nb\nc\n", "x\ny\nz\n");
    pane(0)->SetRange(0, 0);
    pane(1)->SetRange(0, 0);
    kvtest::drainEvents();
    auto *bar = window->findChild<TNavigationBar *>();
    ASSERT_NE(bar, nullptr);
    bar->LineBox()->setText(u"3"_s);
    bar->GoToLine();
    kvtest::drainEvents();
    EXPECT_EQ(mdi->ActiveEditor(), pane(1));
    EXPECT_EQ(mdi->ActiveDocument(), second);
    EXPECT_EQ(pane(1)->Caret(), 4);
    EXPECT_EQ(pane(0)->Caret(), 0);
    bar->btnEndofDocumentClick();
    kvtest::drainEvents();
    EXPECT_EQ(mdi->ActiveEditor(), pane(1));
    EXPECT_EQ(pane(1)->Caret(), second->GetLength());
    EXPECT_EQ(pane(0)->Caret(), 0);
}

TEST_F(DocWindowUse, SpellingTheAccessibilityCheckAndPrintingTakeTheSecondPane)
{
    TKVDocument *second = nullptr, *first = nullptr;
    splitOnTheFirst(second, first, u"htm"_s, "<p>one twoo</p>\n<img src=\"a.gif\">\n",
                    "<p>fivve six</p>\n<p>fine</p>\n");
    pane(1)->SetRange(0, 0);

    // Spelling walks the second pane's document, shows each word selected there and changes it there.
    QList<std::pair<qsizetype, qsizetype>> shown;
    QStringList boxes;
    const QStringList prompted = spell(boxes, [&](TfrmSpell &dialog, const QString &) {
        shown.append({pane(1)->GetStart(), pane(1)->GetLength()});
        dialog.txtChange->setText(u"two"_s);
        dialog.butChange->click();
    });
    EXPECT_EQ(prompted, QStringList{u"twoo"_s});
    EXPECT_EQ(shown, (QList<std::pair<qsizetype, qsizetype>>{{7, 4}}));
    EXPECT_EQ(second->GetText(), u"<p>one two</p>\n<img src=\"a.gif\">\n"_s);
    EXPECT_EQ(first->GetText(), u"<p>fivve six</p>\n<p>fine</p>\n"_s);
    EXPECT_EQ(boxes, QStringList{u"Korvex has finished checking the spelling in this document."_s});

    // The accessibility check reads the second pane's page (the IMG without ALT on line 2) and its
    // go-to moves the second pane's caret.
    pane(0)->SetRange(0, 0);
    pane(1)->setFocus();
    action("mnuEditAccessibility")->trigger();
    auto *check = window->findChild<TfrmAccessibility *>();
    ASSERT_NE(check, nullptr);
    ASSERT_FALSE(check->Findings().isEmpty());
    EXPECT_EQ(check->Findings().first().Line, 1);
    check->GoToFinding(0);
    kvtest::drainEvents();
    EXPECT_EQ(second->GetLineFromOffset(pane(1)->Caret()), 1);
    EXPECT_EQ(pane(0)->Caret(), 0);
    // A double click on the finding selects its tag and opens the tag's dialog (the image dialog).
    QString opened;
    QTimer::singleShot(0, [&] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            opened = dialog->objectName();
            dialog->close();
        }
    });
    QListWidgetItem *finding = check->lstAccessibility->item(0);
    ASSERT_NE(finding, nullptr);
    check->lstAccessibility->setCurrentItem(finding);
    Q_EMIT check->lstAccessibility->itemDoubleClicked(finding);
    kvtest::drainEvents();
    EXPECT_EQ(opened, u"TfrmImage"_s);
    EXPECT_EQ(second->GetTextRange(pane(1)->GetStart(), pane(1)->GetLength()), u"<img src=\"a.gif\">"_s);
    check->hide();

    // Print and Print Setup take the second pane's print object: its twelve-page document prints.
    const QString pdf = home.path() + u"/printed.pdf"_s;
    QString text;
    for (int i = 0; i < 600; ++i)
        text += u"line "_s + QString::number(i) + u'\n';
    second->SetText(text);
    QList<std::pair<TGenericTextEditor *, bool>> runs;
    int pages = 0;
    SetPrintRunner([&](TGenericTextEditor *editor, TEditorPrintSupport &print, bool setupOnly) {
        runs.append({editor, setupOnly});
        if (!setupOnly) {
            print.Printer()->setOutputFormat(QPrinter::PdfFormat);
            print.Printer()->setOutputFileName(pdf);
            print.Print(false);
            pages = print.PageCount();
        }
        return false;
    });
    pane(1)->setFocus();
    action("mnuFilePrint")->trigger();
    action("mnuFilePrintSetup")->trigger();
    SetPrintRunner({});
    EXPECT_EQ(runs, (QList<std::pair<TGenericTextEditor *, bool>>{{pane(1), false}, {pane(1), true}}));
    EXPECT_GT(pages, 1);
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
}

// Plain text has no tokens of its own: the blank after a word reports that word, and the walk
// still moves on to the next one.
TEST_F(DocWindowUse, SpellingWalksAPlainTextDocument)
{
    TKVDocument *second = nullptr, *first = nullptr;
    splitOnTheFirst(second, first, u"txt"_s, "one two FOUR fivve\nsix\n", "one two three\n");
    pane(1)->SetRange(0, 0);
    QStringList boxes;
    const QStringList prompted = spell(boxes, [](TfrmSpell &dialog, const QString &) {
        dialog.txtChange->setText(u"five"_s);
        dialog.butChange->click();
    });
    EXPECT_EQ(prompted, QStringList{u"fivve"_s});
    EXPECT_EQ(second->GetText(), u"one two FOUR five\nsix\n"_s);
    EXPECT_EQ(first->GetText(), u"one two three\n"_s);
}

TEST_F(DocWindowUse, SavingPreviewsInTheLastBrowserOnlyWithTheOption)
{
    TKVDocument *d = open(u"refresh.htm"_s, "<p>x</p>\n");
    int previews = 0;
    doc->SetPreviewCommand([&](Qt::KeyboardModifiers) { ++previews; });
    for (const bool on : {false, true}) {
        KorvexOptions->SetSaveBrowserRefresh(on);
        previews = 0;
        d->InsertAt(0, u"y"_s);
        action("mnuFileSave")->trigger();
        EXPECT_FALSE(d->Modified) << on;
        EXPECT_EQ(previews, on ? 1 : 0) << "Save, option " << on;
        TfrmDoc::SetSaveNameQuery([&](const QString &, const QString &) {
            return home.path() + (on ? u"/as-on.htm"_s : u"/as-off.htm"_s);
        });
        action("mnuFileSaveAs")->trigger();
        TfrmDoc::SetSaveNameQuery({});
        EXPECT_EQ(previews, on ? 2 : 0) << "Save As, option " << on;
    }
}

// With no browser at all, the refresh after a save and F9 preview nowhere and ask nothing (the
// question to choose a browser belongs to the Preview commands).
TEST_F(DocWindowUse, WithoutABrowserSavingAndF9AskNothing)
{
    if (OpenProductKey(u"Options\\Browsers"_s, false)) {
        QStringList names;
        KorvexReg->GetValueNames(names);
        for (const QString &name : std::as_const(names))
            KorvexReg->DeleteValue(name);
        CloseProductKey(*KorvexReg);
    }
    KorvexOptions->SetLastBrowserUsed(QString());
    ASSERT_TRUE(kv::browser::ConfiguredBrowsers().isEmpty());
    KorvexOptions->SetSaveBrowserRefresh(true);
    TKVDocument *d = open(u"nobrowser.htm"_s, "<p>x</p>\n");
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) { return boxes << r.Text, idNo; });
    d->InsertAt(0, u"y"_s);
    action("mnuFileSave")->trigger();
    EXPECT_FALSE(d->Modified);
    TGenericTextEditor *p = mdi->ActiveEditor();
    p->setFocus();
    QTest::keyClick(p, Qt::Key_F9);
    EXPECT_EQ(boxes, QStringList{});
}

TEST_F(DocWindowUse, EditorHelpInTheContextMenuShowsTheEditorsTopic)
{
    kvtest::RecordingHelpViewer viewer;
    open(u"help.htm"_s, "<p>x</p>\n");
    auto *menu = window->findChild<TEditingCommands *>(u"EditingCommands"_s)->ContextMenu();
    menu->Item(u"mnuHelpEditor"_s)->trigger();
    EXPECT_EQ(viewer.topics, QStringList{u"How_To_Use_the_Korvex_Editor.htm"_s});
}

TEST_F(DocWindowUse, APressOnAFoldedBlocksMarkerExpandsItOnlyInTheActivePane)
{
    TKVDocument *second = nullptr, *first = nullptr;
    splitOnTheFirst(second, first, u"htm"_s, "<p>a</p>\n<p>b</p>\n<p>c</p>\n<p>d</p>\n", "<p>x</p>\n");
    TGenericTextEditor *target = pane(1);
    target->GetViewState()->Collapse(9, 27);
    second->ViewState = target->GetViewState()->SaveToBytes();
    kvtest::drainEvents();
    // The marker of a folded block, wherever the pane draws it.
    const auto at = hitOfKind(target, 4, 3);
    ASSERT_TRUE(at.has_value());

    // The press that makes the pane active leaves the block folded.
    pane(0)->setFocus();
    kvtest::drainEvents();
    ASSERT_EQ(mdi->ActiveEditor(), pane(0));
    QTest::mouseClick(target->viewport(), Qt::LeftButton, {}, *at);
    kvtest::drainEvents();
    ASSERT_EQ(mdi->ActiveEditor(), target);
    EXPECT_EQ(target->GetViewState()->Folds().size(), 1);

    QTest::mouseClick(target->viewport(), Qt::LeftButton, {}, *at);
    EXPECT_TRUE(target->GetViewState()->Folds().isEmpty());
    EXPECT_EQ(second->ViewState, target->GetViewState()->SaveToBytes()) << "the document keeps its view";
    EXPECT_EQ(second->GetText(), u"<p>a</p>\n<p>b</p>\n<p>c</p>\n<p>d</p>\n"_s);
}

TEST_F(DocWindowUse, APressOnABlocksGutterMarkerFoldsItAndThePlusUnfoldsIt)
{
    TKVDocument *d = open(u"fold.htm"_s, "<BODY>\n<DIV>\n<P>a</P>\n</DIV>\n</BODY>\n");
    TGenericTextEditor *target = pane(0);
    target->SetShowLineNumber(true);
    target->setFocus();
    kvtest::drainEvents();
    const int h = target->LineHeight();
    const QPoint onDiv(target->TextAreaLeft() - 6, h + h / 2);
    const TEditorHitTest head = target->HitTest(onDiv.x(), onDiv.y());
    ASSERT_EQ(head.Area, 5);

    QTest::mouseClick(target->viewport(), Qt::LeftButton, {}, onDiv);
    ASSERT_EQ(target->GetViewState()->Folds().size(), 1);
    EXPECT_EQ(target->GetViewState()->Folds().first(), std::make_pair(head.Start, head.End));
    EXPECT_EQ(d->ViewState, target->GetViewState()->SaveToBytes()) << "the document keeps its view";
    EXPECT_EQ(target->HitTest(onDiv.x(), onDiv.y()).Area, 4);

    // The closing line of the outer block shows now where "</DIV>" was: its corner folds the BODY.
    const QPoint onBodyEnd(onDiv.x(), 2 * h + h / 2);
    ASSERT_EQ(target->HitTest(onBodyEnd.x(), onBodyEnd.y()).Area, 6);
    QTest::mouseClick(target->viewport(), Qt::LeftButton, {}, onBodyEnd);
    EXPECT_EQ(target->GetViewState()->Folds(), (QList<std::pair<qsizetype, qsizetype>>{{0, 36}}))
        << "the outer fold takes the inner one in";

    QTest::mouseClick(target->viewport(), Qt::LeftButton, {}, QPoint(onDiv.x(), h / 2));
    EXPECT_TRUE(target->GetViewState()->Folds().isEmpty());
    EXPECT_EQ(d->GetText(), u"<BODY>\n<DIV>\n<P>a</P>\n</DIV>\n</BODY>\n"_s);
}

TEST_F(DocWindowUse, ARightClickWithTheRealButtonOpensTheMenuUnlessItGaveThePaneTheFocus)
{
    open(u"menu.htm"_s, "<P>one two</P>\n");
    TGenericTextEditor *target = pane(0);
    auto *menu = window->findChild<TEditingCommands *>(u"EditingCommands"_s)->ContextMenu();
    menu->hide();
    std::optional<Qt::CursorShape> whileBuilt;
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&] {
        whileBuilt = QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::ArrowCursor;
    });

    // Focus from elsewhere: the first press gives the pane the focus and nothing more.
    auto *other = new QLineEdit(window.get());
    other->show();
    other->setFocus();
    kvtest::drainEvents();
    rightClick(target, pointAt(target, 4));
    kvtest::drainEvents();
    EXPECT_TRUE(target->hasFocus());
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(whileBuilt.has_value());

    rightClick(target, pointAt(target, 4));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(whileBuilt.value_or(Qt::ArrowCursor), kv::busyCursorShape()) << "the hourglass while the menu is built";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "and the default cursor after";
    menu->hide();
    kvtest::drainEvents();

    // Focus given by the program (a document opened, a dialog closed) does not swallow the click.
    other->setFocus();
    target->setFocus();
    kvtest::drainEvents();
    rightClick(target, pointAt(target, 5));
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    kvtest::drainEvents();
    // Nor does the menu just closed: the next right click opens it again.
    rightClick(target, pointAt(target, 5));
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    kvtest::drainEvents();

    // On the gutter: the gutter's own menu, not the editor's.
    target->SetShowLineNumber(true);
    rightClick(target, QPoint(target->TextAreaLeft() - 6, target->LineHeight() / 2));
    auto *gutter = window->findChild<QMenu *>(u"popGutter"_s);
    ASSERT_NE(gutter, nullptr);
    EXPECT_TRUE(gutter->isVisible());
    EXPECT_FALSE(menu->isVisible());
    gutter->close();
    delete other;
}

TEST_F(DocWindowUse, CtrlDoubleClickSelectsTheElementAtTheCaretAndAPlainOneTheWord)
{
    open(u"nav.htm"_s, "<html><body><p>one two</p></body></html>\n");
    TGenericTextEditor *target = pane(0);
    target->setFocus();
    // The first press of a double click puts the caret (in "<p>").
    QTest::mousePress(target->viewport(), Qt::LeftButton, Qt::ControlModifier, pointAt(target, 13));
    QTest::mouseRelease(target->viewport(), Qt::LeftButton, Qt::ControlModifier, pointAt(target, 13));
    QTest::mouseDClick(target->viewport(), Qt::LeftButton, Qt::ControlModifier, pointAt(target, 13));
    EXPECT_EQ(doc->GetSelStart(), 12);
    EXPECT_EQ(doc->GetSelLength(), 14) << "the P element";
    target->SetRange(0, 0);
    QTest::mouseDClick(target->viewport(), Qt::LeftButton, {}, pointAt(target, 16)); // in "one"
    EXPECT_EQ(doc->GetSelStart(), 15);
    EXPECT_EQ(doc->GetSelLength(), 3) << "the pane's own word selection";
}

TEST_F(DocWindowUse, TheInactivePaneTakesNoMenuAndNoDropUntilItIsActive)
{
    TKVDocument *second = nullptr, *first = nullptr;
    splitOnTheFirst(second, first, u"htm"_s, "one two\n", "one two\n");
    auto *menu = window->findChild<TEditingCommands *>(u"EditingCommands"_s)->ContextMenu();
    menu->hide();

    // A right click on the inactive first pane only activates it; the next one opens the menu.
    rightClick(pane(0), pointAt(pane(0), 1));
    kvtest::drainEvents();
    EXPECT_EQ(mdi->ActiveEditor(), pane(0));
    EXPECT_FALSE(menu->isVisible());
    rightClick(pane(0), pointAt(pane(0), 1));
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    // A local file dragged over the inactive second pane is refused there; the window's own
    // handlers of the pane are asked, as the pane asks them.
    const QString picture = writeFile(u"pic.gif"_s, "GIF89a");
    QMimeData item;
    item.setData(QString::fromLatin1(kv::ui::kLocalFilesDragFormat), picture.toUtf8());
    const QPoint onTwo = pointAt(pane(1), 5);
    bool accept = true;
    pane(1)->OnDragOver(&item, onTwo.x(), onTwo.y(), accept);
    EXPECT_FALSE(accept);

    // Active, the second pane takes it: the picture replaces the word under the drop point.
    pane(1)->setFocus();
    kvtest::drainEvents();
    ASSERT_EQ(mdi->ActiveEditor(), pane(1));
    accept = true;
    pane(1)->OnDragOver(&item, onTwo.x(), onTwo.y(), accept);
    EXPECT_TRUE(accept);
    bool handled = false;
    pane(1)->OnDragDrop(&item, onTwo.x(), onTwo.y(), handled);
    EXPECT_TRUE(handled);
    const QString text = second->GetText();
    EXPECT_TRUE(text.startsWith(u"one <"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"pic.gif"_s, Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"two"_s)) << text.toStdString();
    EXPECT_EQ(first->GetText(), u"one two\n"_s);
}

} // namespace
