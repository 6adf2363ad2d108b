// Drags from the resource panels onto a document of the real main window: the drag data each panel
// makes for its selection goes through the document pane's own drag and drop handling. Each drop
// puts its text at the drop point (a word under the point is what tags and macros wrap or replace)
// as one undo step, and the panel keeps what was dragged. And the Local Files folder tree while its
// panel moves to another dock.

#include "app/initialise.h"
#include "app/mainwindow.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/macros.h"
#include "ui/docwindow/mdi.h"
#include "ui/filepanels/localfiles.h"
#include "ui/net/internetfiles.h"
#include "ui/panels/resourcedocks.h"
#include "ui/shell/shelllist.h"
#include "ui/shell/shelltree.h"
#include "ui/textpanels/macrostore.h"
#include "ui/textpanels/panels.h"
#include "ui/textpanels/textpanels.h"
#include "ui/widgets/toolpanel.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QStandardItem>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Each test gets its own application state and main window. The tests reach panels, editor and
// document through the helpers, so nothing is kept across a rebuild of the window.
class PanelDropsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecentFiles().Clear();
        InitialiseApplication({});
        // Set before the window is built, so neither its constructor nor the config timer call
        // below sees another value.
        KorvexOptions->SetShowKorvexCrashed(false);
        window = std::make_unique<TfrmMain>();
        window->show();
        window->activateWindow();
        // Called by hand, so that its work is done before the test body starts. The wait after it
        // ignores its result: a desktop that never activates the window does not fail the set-up.
        window->timConfigTimer();
        (void)QTest::qWaitForWindowActive(window.get());
    }
    void TearDown() override
    {
        // The reverse of SetUp: the window was built on the initialised application, so it has to
        // go before FinaliseApplication.
        window.reset();
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }
    TGenericTextEditor *editor() { return window->findChild<TGenericTextEditor *>(u"txtDocument"_s); }
    TKVDocument *document() { return window->findChild<TMDI *>()->ActiveDocument(); }
    // Builds the named panel and finds the widget of type T inside it. Null when the window has no
    // docks, the name gives no panel or the panel holds no T, so callers assert on the result.
    template <class T> T *panel(const QString &name)
    {
        TResourceDocks *docks = TResourceDocks::of(window.get());
        TToolPanel *host = docks ? docks->BuildPanel(name) : nullptr;
        return host ? host->findChild<T *>() : nullptr;
    }
    // Returns void because the ASSERT macros need that; a failed one leaves this helper only, not
    // the test that called it.
    void openPage(const QByteArray &text)
    {
        page = dir.path() + u"/page.html"_s;
        ASSERT_TRUE(kvtest::writeFile(page, text));
        ASSERT_TRUE(window->DocWindow()->OpenLocalFile(page));
        // The caret goes to the start, away from every drop point used here: text that lands at
        // the right place got there by the point and not by the caret.
        editor()->SetRange(0, 0);
    }
    // The pane's point over the character at the offset.
    QPoint pointAt(qsizetype offset)
    {
        int x = 0, y = 0, cx = 0, cy = 0;
        editor()->OffsetToDocPoint(offset, x, y);
        editor()->DocPointToClient(x, y, cx, cy);
        // Two pixels right and half a line down put the point inside the character's cell, clear
        // of its left edge and of the line above.
        return {cx + 2, cy + editor()->LineHeight() / 2};
    }
    // Enter, move and drop at the point, as the window system delivers a drag; whether the pane
    // took it, and the action it reported.
    bool drop(std::unique_ptr<QMimeData> data, QPoint at, Qt::DropActions offered = Qt::CopyAction,
              Qt::DropAction *taken = nullptr)
    {
        // Qt delivers drag events of a scroll area to its viewport, and pointAt gives its points
        // in the same coordinates.
        QWidget *target = editor()->viewport();
        QDragEnterEvent enter(at, offered, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A refused enter or move ends the drag as it would on a desktop: no drop is sent, and
        // `taken` keeps the caller's value.
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, offered, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        if (!move.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), offered, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        // Lets queued events run while the drag data still lives; it is freed when this function
        // returns.
        kvtest::drainEvents();
        if (taken)
            *taken = dropped.dropAction();
        return dropped.isAccepted();
    }
    // One undo step takes the document back to the text.
    void expectOneUndoBackTo(const QString &text)
    {
        // Undo is called once: a drop recorded as two steps would leave a text in between and
        // fail. It also restores the page for the next drop in the same test.
        document()->Undo();
        EXPECT_EQ(document()->GetText(), text);
    }

    QTemporaryDir dir;
    QString page;
    std::unique_ptr<TfrmMain> window;
};

const QString kPage = u"<p>hello world</p>\n"_s;
// Counting from 0, "<p>" is 0 to 2, "hello" 3 to 7, the space 8 and "world" 9 to 13, so 11 is the
// "r". Offset 9, used for plain insertions, is the word's left edge.
constexpr qsizetype kWorld = 11; // inside "world"

TEST_F(PanelDropsTest, AMacroDroppedOnAWordRunsAroundItAndStaysInItsTree)
{
    // Written before the panel is built, so that Bold can be found in the tree. The inner {{}} is
    // where the dropped-on word goes, as the expected text shows.
    ASSERT_TRUE(kvtest::writeFile(kv::macros::MacroFilePath(), "Web\r\n}{Bold}}{{<B>{{}}</B>\r\n"));
    auto *macros = panel<kv::textpanels::TMacroPanel>(u"tpnlMacros"_s);
    ASSERT_NE(macros, nullptr);
    kv::textpanels::TMacroTree *tree = window->findChild<kv::textpanels::TTextPanels *>()->Macros();
    ASSERT_NE(tree, nullptr);
    QStandardItem *bold = tree->FindMacro(u"Bold"_s);
    ASSERT_NE(bold, nullptr);
    openPage(kPage.toUtf8());

    Qt::DropAction taken = Qt::IgnoreAction;
    std::unique_ptr<QMimeData> data(tree->mimeData({bold->index()}));
    // Both actions are offered, so the pane has a real choice. Qt's item views remove the dragged
    // rows after a move, hence the check for a copy.
    ASSERT_TRUE(drop(std::move(data), pointAt(kWorld), Qt::CopyAction | Qt::MoveAction, &taken));
    EXPECT_EQ(document()->GetText(), u"<p>hello <B>world</B></p>\n"_s);
    EXPECT_EQ(taken, Qt::CopyAction) << "a move would take the macro out of its tree";
    // The same item pointer, so the macro was neither removed nor put back as a new item.
    EXPECT_EQ(tree->FindMacro(u"Bold"_s), bold);
    expectOneUndoBackTo(kPage);

    // A category is no macro: dropping it does nothing.
    std::unique_ptr<QMimeData> category(tree->mimeData({bold->parent()->index()}));
    // The result is not checked: refusing the category and accepting it without effect are both
    // fine, as long as the text stays.
    drop(std::move(category), pointAt(kWorld), Qt::CopyAction | Qt::MoveAction);
    EXPECT_EQ(document()->GetText(), kPage);
}

TEST_F(PanelDropsTest, ATagTreeNodeDroppedOnAWordBecomesItsTag)
{
    auto *tags = panel<kv::textpanels::THTMLTagsPanel>(u"tpnlTags"_s);
    ASSERT_NE(tags, nullptr);
    openPage(kPage.toUtf8());
    struct Case {
        const char *name;
        QString element;
        bool attribute; // the node's first attribute instead of the element
        QString result;
    } cases[] = {
        {"element around the word", u"B"_s, false, u"<p>hello <B>world</B></p>\n"_s},
        {"empty element goes before the word", u"BR"_s, false, u"<p>hello <BR>world</p>\n"_s},
        {"attribute node is its name", u"A"_s, true, u"<p>hello %1</p>\n"_s},
    };
    for (const Case &c : cases) {
        QTreeWidgetItem *node = tags->FindElementNode(c.element);
        ASSERT_NE(node, nullptr) << c.name;
        QString expected = c.result;
        if (c.attribute) {
            // The node is expanded before its children are counted, so attribute nodes that are
            // added on expansion are there too.
            node->setExpanded(true);
            ASSERT_GT(node->childCount(), 0) << c.name;
            node = node->child(0);
            // The attribute's name is read from the tree, so the test does not depend on which one
            // comes first. It replaces "world" entirely, while B wraps it and BR leaves it
            // standing.
            expected = expected.arg(node->text(0));
        }
        tags->treeTags->setCurrentItem(node);
        std::unique_ptr<QMimeData> data(tags->treeTags->model()->mimeData({tags->treeTags->currentIndex()}));
        ASSERT_TRUE(drop(std::move(data), pointAt(kWorld))) << c.name;
        EXPECT_EQ(document()->GetText(), expected) << c.name;
        expectOneUndoBackTo(kPage);
        // `node` is the attribute by now, so its parent is the element that was expanded above.
        if (c.attribute)
            node->parent()->setExpanded(false);
    }
}

TEST_F(PanelDropsTest, ClipsCodesAndRemoteNamesGoInAtTheDropPoint)
{
    openPage(kPage.toUtf8());
    auto *clips = panel<kv::textpanels::TClipboardPanel>(u"tpnlClipboard"_s);
    ASSERT_NE(clips, nullptr);
    window->findChild<kv::textpanels::TTextPanels *>()->SetClip(0, u"two\nlines"_s);
    std::unique_ptr<QMimeData> clip(clips->DragData(0));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clips->DragData(1), nullptr) << "an empty slot drags nothing";
    // At offset 9 the clip goes in before "world" and the word survives, unlike the drops inside
    // the word in the other tests. The line break in the clip is kept.
    ASSERT_TRUE(drop(std::move(clip), pointAt(9)));
    EXPECT_EQ(document()->GetText(), u"<p>hello two\nlinesworld</p>\n"_s);
    expectOneUndoBackTo(kPage);

    auto *chars = panel<kv::textpanels::TExtCharPanel>(u"tpnlExtChar"_s);
    ASSERT_NE(chars, nullptr);
    ASSERT_GT(chars->lvExtChar->topLevelItemCount(), 0);
    chars->lvExtChar->setCurrentItem(chars->lvExtChar->topLevelItem(0));
    // The expected code comes from the panel's own conversion of column 1, so this checks the drop
    // and not the conversion.
    const QString code = kv::textpanels::TExtCharPanel::CodeToInsert(chars->lvExtChar->topLevelItem(0)->text(1));
    ASSERT_TRUE(drop(std::unique_ptr<QMimeData>(chars->DragData()), pointAt(9)));
    EXPECT_EQ(document()->GetText(), u"<p>hello "_s + code + u"world</p>\n"_s);
    expectOneUndoBackTo(kPage);

    // A remote file is its link while a document is open.
    auto *remote = panel<TInternetFiles>(u"tpnlInternet"_s);
    ASSERT_NE(remote, nullptr);
    // The entry is added by hand, so no server is needed. It is made both current and selected
    // before the drag data is asked for.
    auto *entry = new QTreeWidgetItem(remote->lvInternetFiles, {u"news.htm"_s});
    entry->setData(0, TInternetFiles::NameRole, u"news.htm"_s);
    remote->lvInternetFiles->setCurrentItem(entry);
    entry->setSelected(true);
    ASSERT_TRUE(drop(std::unique_ptr<QMimeData>(remote->ListDragData()), pointAt(9)));
    EXPECT_EQ(document()->GetText(), u"<p>hello <A HREF=\"news.htm\">news.htm</A>world</p>\n"_s);
    expectOneUndoBackTo(kPage);
}

TEST_F(PanelDropsTest, ALocalFileBecomesAnImageOrALinkTagAndOpensNothing)
{
    const QString pic = dir.path() + u"/pic.png"_s;
    // Width and height differ, so swapped WIDTH and HEIGHT values would show.
    QImage image(37, 21, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(pic));
    const QString other = dir.path() + u"/other.htm"_s;
    ASSERT_TRUE(kvtest::writeFile(other, "<p>other</p>"));
    openPage(kPage.toUtf8());
    auto *files = panel<TLocalFilesPanel>(u"tpnlFiles"_s);
    ASSERT_NE(files, nullptr);
    files->ShowFolder(dir.path());
    files->cmbFilter->setCurrentIndex(files->cmbFilter->count() - 1); // every file
    auto dragOf = [&](const QString &name) {
        TPTShellListModel *model = files->ptList->Model();
        // EXPECT and not ASSERT, because the lambda returns a value and ASSERT can only return
        // void.
        const int row = model->RowOf(name);
        EXPECT_GE(row, 0) << name.toStdString();
        return std::unique_ptr<QMimeData>(model->mimeData({model->index(row, 0)}));
    };
    // Taken once the page is open; a drop that opened the file instead of inserting a tag would
    // raise it.
    const int documents = window->findChild<TMDI *>()->DocumentCount();
    // The page lies in the same folder as both files, so the tags hold bare names. The byte count
    // in ALT is read from the saved picture, since the size of a PNG depends on its encoder.
    struct Case {
        const char *name;
        QString file;
        qsizetype at;
        QString result;
    } cases[] = {
        {"image replaces the word", u"pic.png"_s, kWorld,
         u"<p>hello <IMG SRC=\"pic.png\" WIDTH=\"37\" HEIGHT=\"21\" BORDER=\"0\" ALT=\"pic.png - %1 Bytes\"></p>\n"_s.arg(
             QFileInfo(pic).size())},
        {"page becomes a link around the word", u"other.htm"_s, kWorld,
         u"<p>hello <A HREF=\"other.htm\">world</A></p>\n"_s},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(drop(dragOf(c.file), pointAt(c.at))) << c.name;
        EXPECT_EQ(document()->GetText(), c.result) << c.name;
        EXPECT_EQ(window->findChild<TMDI *>()->DocumentCount(), documents) << c.name << ": nothing opened";
        expectOneUndoBackTo(kPage);
    }
}

} // namespace

namespace {

TEST_F(PanelDropsTest, TheLocalFilesTreeIsHiddenWhileItsPanelMoves)
{
    TResourceDocks *docks = TResourceDocks::of(window.get());
    ASSERT_NE(docks, nullptr);
    TToolPanel *host = docks->BuildPanel(u"tpnlFiles"_s);
    ASSERT_NE(host, nullptr);
    auto *files = host->findChild<TLocalFilesPanel *>();
    ASSERT_NE(files, nullptr);
    kvtest::drainEvents();
    // Visibility is asked relative to the panel, so the result tells of the tree's own hiding and
    // not of whether the host is on screen.
    ASSERT_TRUE(files->ptTree->isVisibleTo(files));
    bool hiddenDuringTheMove = false;
    auto previous = host->OnDockChange;
    // Wraps the handler already installed: the tree's state is recorded first, then the call is
    // passed on, so the dock change still gets its normal handling.
    host->OnDockChange = [&](TToolPanel *p) {
        hiddenDuringTheMove = !files->ptTree->isVisibleTo(files);
        if (previous)
            previous(p);
    };
    host->Float(QPoint(100, 100));
    // Checked before any events are drained, so the handler has to run inside Float itself. The
    // tree only has to be back once the queued events have run.
    EXPECT_TRUE(hiddenDuringTheMove);
    kvtest::drainEvents();
    EXPECT_TRUE(files->ptTree->isVisibleTo(files));
    // The wrapper refers to locals of this test and the panel outlives them until TearDown, so the
    // old handler is put back.
    host->OnDockChange = previous;
}

} // namespace
