// The editing keys (Select All, Copy, Cut, Paste, Undo, Redo) in the real main window go to the widget
// that has the keyboard: in a panel's file list Ctrl+A selects the list's items and Ctrl+C copies
// the list's entry, and neither these nor Ctrl+X, Ctrl+V, Ctrl+Z or Ctrl+Y touch the document; in the
// document they are the document's commands.

#include "app/initialise.h"
#include "app/mainwindow.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/filepanels/localfiles.h"
#include "ui/panels/resourcedocks.h"
#include "ui/shell/shelllist.h"
#include "ui/widgets/toolpanel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Shown-window check of which widget reacts to the editing shortcuts when key events are sent to
// it. The fixture starts the application, shows a main window and tears both down again. The test
// then sets up two rivals for the keys: a document with a selected word and an edit that can be
// undone, and a file list with three entries. The list gets the keys first, while the document's
// text and selection show whether anything leaked. The editor gets them afterwards, and its Ctrl+Z
// needs the edit that the first half must have left alone.
class EditingKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecentFiles().Clear();
        InitialiseApplication({});
        KorvexOptions->SetShowKorvexCrashed(false);
        window = std::make_unique<TfrmMain>();
        window->show();
        window->activateWindow();
        window->timConfigTimer();
        // Keyboard focus belongs to the active window, so without activation the focus waits in
        // the test could not succeed. A fatal failure in SetUp also keeps the test body from
        // running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        // The window goes while the application, the home and the folder still exist. Left to the
        // members it would outlive home and dir, which are declared after it and so destroyed
        // before it.
        window.reset();
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }
    TGenericTextEditor *editor() { return window->findChild<TGenericTextEditor *>(u"txtDocument"_s); }
    TKVDocument *document() { return window->findChild<TMDI *>()->ActiveDocument(); }

    std::unique_ptr<TfrmMain> window;
    QTemporaryDir dir;
    kvtest::ScopedKorvexHome home;
};

} // namespace

TEST_F(EditingKeys, GoToTheWidgetThatHasTheKeyboard)
{
    const QString folder = dir.path() + u"/files"_s;
    for (const char *name : {"a.html", "b.html", "c.htm"})
        ASSERT_TRUE(kvtest::writeFile(folder + u'/' + QLatin1String(name), "x"));
    const QByteArray text = "<p>Some words</p>\n";
    const QString page = dir.path() + u"/page.html"_s;
    ASSERT_TRUE(kvtest::writeFile(page, text));
    ASSERT_TRUE(window->DocWindow()->OpenLocalFile(page));
    // A word selected, and one edit to undo.
    editor()->SetRange(3, 7);
    editor()->TypeText(u"Many"_s);
    // "<p>" fills offsets 0 to 2, so the word runs from 3 up to 7. "Many" is as long as "Some",
    // and the same range selects it again after the typing.
    editor()->SetRange(3, 7);
    const QString edited = document()->GetText();
    ASSERT_EQ(edited, u"<p>Many words</p>\n"_s);

    TToolPanel *host = TResourceDocks::of(window.get())->BuildPanel(u"tpnlFiles"_s);
    auto *files = host ? host->findChild<TLocalFilesPanel *>() : nullptr;
    ASSERT_NE(files, nullptr);
    files->ptList->SetFolder(folder);
    files->ptList->FillList();
    QAbstractItemView *list = files->ptList->CurrentView();
    ASSERT_NE(list, nullptr);
    // The rows may arrive after FillList returns, hence the wait. Going on early would leave no
    // first entry to make current and too few rows to select.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 3; }, 10000));
    host->show();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0, list->rootIndex()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == list; }, 5000));

    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 3) << "Ctrl+A selects the list's items";
    EXPECT_EQ(editor()->GetStart(), 3);
    EXPECT_EQ(editor()->GetLength(), 4) << "the document's selection stays";

    // A known text replaces whatever the clipboard held, so "Many" can be there afterwards only if
    // the document's selection was copied.
    QApplication::clipboard()->setText(u"before"_s);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_NE(QApplication::clipboard()->text(), u"Many"_s) << "Ctrl+C copies nothing of the document";

    QApplication::clipboard()->setText(u"pasted"_s);
    for (const Qt::Key key : {Qt::Key_X, Qt::Key_V, Qt::Key_Z, Qt::Key_Y})
        QTest::keyClick(list, key, Qt::ControlModifier);
    EXPECT_EQ(document()->GetText(), edited) << "Ctrl+X, Ctrl+V, Ctrl+Z and Ctrl+Y leave the document alone";
    EXPECT_EQ(QApplication::focusWidget(), list);

    // In the document they are the document's.
    editor()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == editor() || editor()->isAncestorOf(QApplication::focusWidget()); }, 5000));
    // The focus may rest on a child of the editor, and the keys have to go to the widget that
    // really holds it.
    QWidget *pane = QApplication::focusWidget();
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(document()->GetText(), QString::fromUtf8(text)) << "Ctrl+Z undoes the edit";
    QTest::keyClick(pane, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(editor()->GetStart(), 0);
    EXPECT_EQ(editor()->GetLength(), text.size()) << "Ctrl+A selects the whole document";
    QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(text));
}
