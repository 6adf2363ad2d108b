// The document window as a user meets it in the real main window: the clipboard and undo commands
// by the keys, the menu and the toolbar take one step each; with the split view the commands of the
// second pane work on its own document; the keys of the panes (tab cycling both ways, the
// Applications key, F9). Run once more under Xvfb (the real clipboard and key mapping of xcb).

#include "ui/docwindow/docpanes.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/editingcommands.h"
#include "app/initialise.h"
#include "app/mainwindow.h"
#include "ui/docwindow/mdi.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "ui/editing/editormenu.h"
#include "ui/spelling/thesaurusdialog.h"
#include "ui/widgets/toolbarbutton97.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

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
    void typeKeys(TGenericTextEditor *target, const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(target, c.toLatin1());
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
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, pane(1)->viewport()->mapToGlobal(at));
    QApplication::sendEvent(pane(1)->viewport(), &click);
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
    ASSERT_TRUE(QFile(preview).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFileInfo::exists(preview));
    ScopedMessageBoxHook no([](const MessageBoxRequest &) { return idNo; });
    ASSERT_TRUE(mdi->CloseActiveDocument());
    EXPECT_FALSE(QFileInfo::exists(preview));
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

} // namespace
