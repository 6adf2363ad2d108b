/*
 * Checks the navigation tree against a small page with known offsets, then the button panel around
 * it. The fixture hands a document's text buffer to a shown view; the tests then change options,
 * selection, caret or text and read back captions, ranges and signal counts. Many ranges are
 * checked by cutting them out of the page, so a wrong offset shows up as wrong text. The panel
 * tests also need the global options object, which is created before a panel is built and freed
 * after the test.
 */
#include "ui/navigation/navigationpanel.h"
#include "ui/navigation/navview.h"

#include "core/options.h"
#include "documents/kvdocument.h"
#include "common/testsupport.h"

#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The id is unquoted and neither P is closed, so the tests also cover quoting in captions and
// elements that end without an end tag of their own.
const QString kPage = u"<html><body><div id=main><p>one<p>two <b>x</b></div></body></html>"_s;

// Walks depth first, parents before children, so the list reads in tree order whatever the
// nesting. The iterator yields null past the last item, which ends the loop.
QStringList captions(QTreeWidget *tree)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        out << (*it)->text(0);
    return out;
}

// Returns the first match in tree order, so "<P>" finds the first of the two paragraphs. Null
// means no such caption, which is why callers assert the result before using it.
QTreeWidgetItem *find(QTreeWidget *tree, const QString &caption)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == caption)
            return *it;
    return nullptr;
}

// The document is declared before the view, so the view is destroyed first, while the buffer it
// was given still exists.
class NavView : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc.SetText(kPage);
        view.resize(300, 400);
        // A view that is not shown leaves its tree empty, so it has to be on screen before the
        // tests read captions.
        view.show();
        view.SetTextBuffer(doc.GetTextBuffer());
    }
    TKVDocument doc;
    TKVNavView view;
};

TEST_F(NavView, TreeShowsElementsAndEndTags)
{
    // The P elements add no end tag entries because the page has none for them.
    EXPECT_EQ(captions(view.Tree()), (QStringList{u"<HTML>"_s, u"<BODY>"_s, u"<DIV>"_s, u"<P>"_s, u"<P>"_s, u"<B>"_s,
                                                  u"</B>"_s, u"</DIV>"_s, u"</BODY>"_s, u"</HTML>"_s}));
    view.SetShowEndTags(false);
    view.SetShowAttributes(true);
    // Entries 2 and 3 follow HTML and BODY. The id written as id=main comes out in double quotes.
    EXPECT_EQ(captions(view.Tree()).mid(2, 2), (QStringList{u"<DIV id=\"main\">"_s, u"<P>"_s}));
    view.SetCurrentView(1);
    EXPECT_EQ(captions(view.Tree()).at(2), u"main (DIV)"_s);
    // Embedded end tags are the element's last child.
    view.SetCurrentView(0);
    view.SetShowAttributes(false);
    view.SetShowEndTags(true);
    view.SetDoveDudiZuvi(true);
    QTreeWidgetItem *div = find(view.Tree(), u"<DIV>"_s);
    ASSERT_TRUE(div);
    EXPECT_EQ(div->child(div->childCount() - 1)->text(0), u"</DIV>"_s);
}

TEST_F(NavView, FilterHidesGroupsAndKeepsTheirChildren)
{
    view.SetTagFilter(kv::navigation::tgPresentation);
    // HTML, BODY, DIV and P are filtered out, yet B stays although its ancestors are gone.
    EXPECT_EQ(captions(view.Tree()), (QStringList{u"<B>"_s, u"</B>"_s}));
    view.SetTagFilter(0);
    EXPECT_EQ(view.Tree()->topLevelItemCount(), 0);
}

TEST_F(NavView, ChoosingANodeReportsItsRangeAndTheCaretDoesNotEcho)
{
    QSignalSpy spy(&view, &TKVNavView::OnSelectionChanged);
    QTreeWidgetItem *b = find(view.Tree(), u"<B>"_s);
    ASSERT_TRUE(b);
    view.Tree()->setCurrentItem(b);
    ASSERT_EQ(spy.count(), 1);
    // The signal carries start, length and the select-tag flag. For the B element that is 38 and
    // 8, which cuts out the element with both its tags.
    const qsizetype start = spy[0][0].value<qsizetype>();
    const qsizetype length = spy[0][1].value<qsizetype>();
    EXPECT_EQ(kPage.mid(start, length), u"<b>x</b>"_s);
    EXPECT_TRUE(spy[0][2].toBool());
    // The caret in the first P selects it without the select-tag flag.
    view.SelectAtPosition(kPage.indexOf(u"one"));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy[1][2].toBool());
    EXPECT_EQ(view.Tree()->currentItem()->text(0), u"<P>"_s);
    qsizetype s = 0, l = 0;
    // This range is a start and a length, 25 and 6 here: the unclosed P stops where the next P
    // begins.
    ASSERT_TRUE(view.GetSelectedRange(s, l));
    EXPECT_EQ(kPage.mid(s, l), u"<p>one"_s);
}

TEST_F(NavView, FollowsEditsAndDetaching)
{
    doc.SetText(u"<ul><li>a</ul>"_s);
    qsizetype start = 0, end = 0;
    // Unlike the selected range, this one gives an exclusive end. Position 5 lies in the li tag,
    // whose element runs from 4 up to the closing ul tag at 9.
    ASSERT_TRUE(view.GetElementRange(5, start, end));
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 9);
    // Position 1 is inside the opening ul tag, so the answer is its end tag, from 9 to 14.
    ASSERT_TRUE(view.GetMatchingTagRange(1, start, end));
    EXPECT_EQ(start, 9);
    EXPECT_EQ(end, 14);
    EXPECT_EQ(captions(view.Tree()).first(), u"<UL>"_s);
    // Typing between tags moves the ranges without reading the text again; typing a tag reads it.
    QSignalSpy parsing(&view, &TKVNavView::OnStartParsing);
    // Kept to compare addresses later: the same pointer shows that the item was not rebuilt.
    QTreeWidgetItem *first = view.Tree()->topLevelItem(0);
    doc.InsertAt(8, u"bc"_s);
    // Two characters went in at 8, inside the li, so its start stays at 4 and its end moves from 9
    // to 11.
    ASSERT_TRUE(view.GetElementRange(5, start, end));
    EXPECT_EQ(end, 11);
    ASSERT_TRUE(view.GetMatchingTagRange(1, start, end));
    EXPECT_EQ(start, 11);
    EXPECT_EQ(parsing.count(), 0);
    EXPECT_EQ(view.Tree()->topLevelItem(0), first) << "the tree is kept";
    doc.InsertAt(8, u"<b>"_s);
    ASSERT_TRUE(view.GetElementRange(9, start, end));
    EXPECT_EQ(start, 8);
    EXPECT_EQ(parsing.count(), 1);
    view.SetTextBuffer(nullptr);
    EXPECT_EQ(view.Tree()->topLevelItemCount(), 0);
    EXPECT_FALSE(view.GetElementRange(5, start, end));
}

TEST_F(NavView, TypingInAnAttributeShowsItWithoutReadingThePageAgain)
{
    view.SetShowAttributes(true);
    QSignalSpy parsing(&view, &TKVNavView::OnStartParsing);
    // The offset just after "main", where the tag's ">" stands. After the insertion that ">" is at
    // the next offset.
    const qsizetype at = kPage.indexOf(u"main"_s) + 4;
    doc.InsertAt(at, u"2"_s);
    qsizetype start = 0, end = 0;
    ASSERT_TRUE(view.GetElementRange(at + 1, start, end)); // the div's ">"
    // Six characters for the end tag and one for the inserted "2", as the offset is taken from the
    // unedited page.
    EXPECT_EQ(end, kPage.indexOf(u"</div>"_s) + 7);
    EXPECT_EQ(parsing.count(), 0);
    EXPECT_TRUE(find(view.Tree(), u"<DIV id=\"main2\">"_s)) << captions(view.Tree()).join(u' ').toStdString();
}

// The caret's rest in a page whose tree is hidden reads nothing; the tree reads the page and shows
// the caret's element when it is shown.
TEST_F(NavView, AHiddenTreeFollowsTheCaretOnlyOnceShown)
{
    TKVNavView hidden;
    hidden.SetTextBuffer(doc.GetTextBuffer());
    QSignalSpy parsing(&hidden, &TKVNavView::OnStartParsing);
    hidden.FollowCaret(kPage.indexOf(u"two"_s));
    EXPECT_EQ(parsing.count(), 0);
    EXPECT_EQ(hidden.Tree()->topLevelItemCount(), 0);
    hidden.resize(300, 400);
    hidden.show();
    EXPECT_EQ(parsing.count(), 1);
    ASSERT_TRUE(hidden.Tree()->currentItem());
    qsizetype s = 0, l = 0;
    ASSERT_TRUE(hidden.GetSelectedRange(s, l));
    EXPECT_EQ(kPage.mid(s, l), u"<p>two <b>x</b>"_s);
}

// The home member is constructed before SetUp runs, so it is in place when the options are made,
// and it outlives their deletion in TearDown.
class NavPanel : public NavView {
protected:
    void SetUp() override
    {
        KorvexOptions = new TKorvexOptions(nullptr);
        // The override replaces the base SetUp, so it has to call it or the document would stay
        // empty.
        NavView::SetUp();
    }
    void TearDown() override
    {
        TNavigationPanel::SetMenuHook(nullptr);
        delete KorvexOptions;
        KorvexOptions = nullptr;
    }
    kvtest::ScopedKorvexHome home;
};

TEST_F(NavPanel, ButtonsFollowAndStoreTheOptions)
{
    // Set before the panel is built, since the test expects the buttons to start in the stored
    // state.
    KorvexOptions->SetNavShowAttributes(true);
    KorvexOptions->SetNavShowAccessibility(true);
    auto *view = new TKVNavView;
    view->SetTextBuffer(doc.GetTextBuffer());
    TNavigationPanel panel(view);
    panel.show();
    auto *attributes = panel.findChild<QToolButton *>(u"btnNavAttributes"_s);
    auto *access = panel.findChild<QToolButton *>(u"btnNavAccessibility"_s);
    EXPECT_TRUE(attributes->isChecked());
    EXPECT_TRUE(access->isChecked());
    EXPECT_TRUE(view->ShowAttributes());
    // The view button switches to the object view and says how to come back.
    EXPECT_EQ(panel.ViewButton()->toolTip(), u"Change To Object View"_s);
    panel.ViewButton()->click();
    EXPECT_EQ(view->CurrentView(), 1);
    EXPECT_EQ(panel.ViewButton()->toolTip(), u"Change To Tag View"_s);
    EXPECT_FALSE(KorvexOptions->NavViewTags());
    attributes->click();
    EXPECT_FALSE(view->ShowAttributes());
    EXPECT_FALSE(KorvexOptions->NavShowAttributes());
}

TEST_F(NavPanel, ButtonsShowPicturesAndTheViewButtonSwapsItsPicture)
{
    TNavigationPanel panel(new TKVNavView);
    const QList<QToolButton *> buttons = panel.findChildren<QToolButton *>();
    ASSERT_EQ(buttons.size(), 6);
    // Collects the pictures seen so far; images compare by content, so two buttons with equal
    // pixels would fail.
    QList<QImage> pictures;
    for (QToolButton *b : buttons) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_TRUE(b->text().isEmpty());
        const QImage picture = b->icon().pixmap(16, 16).toImage();
        // Each button shows a picture of its own.
        EXPECT_FALSE(pictures.contains(picture));
        pictures << picture;
    }
    const QImage objects = panel.ViewButton()->icon().pixmap(16, 16).toImage();
    panel.ViewButton()->click();
    const QImage tags = panel.ViewButton()->icon().pixmap(16, 16).toImage();
    EXPECT_NE(objects, tags);
    panel.ViewButton()->click();
    EXPECT_EQ(panel.ViewButton()->icon().pixmap(16, 16).toImage(), objects);
}

TEST_F(NavPanel, ClearingEveryFilterItemStoresZero)
{
    auto *view = new TKVNavView;
    TNavigationPanel panel(view);
    QStringList seen;
    // The hook gets the menu and acts as the user would, triggering the checked items so that each
    // one unchecks. It is static, so TearDown removes it before another test can meet the captured
    // list.
    TNavigationPanel::SetMenuHook([&seen](QMenu *menu) {
        for (QAction *item : menu->actions()) {
            seen << item->text();
            if (item->isChecked())
                item->trigger();
        }
    });
    panel.ShowFilterMenu();
    EXPECT_EQ(seen, (QStringList{u"Structure"_s, u"MetaData"_s, u"Replaced"_s, u"Presentation"_s, u"Processing"_s,
                                 u"Error"_s, u"Unassigned"_s}));
    EXPECT_EQ(view->TagFilter(), 0);
    EXPECT_EQ(KorvexOptions->NavViewFilter(), 0);
}

} // namespace
