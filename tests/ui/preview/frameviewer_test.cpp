/*
 * Checks the frame viewer from the text of a size attribute up to whole frame sets with links,
 * history and an HTTP load. Pages are written into a temporary folder and loaded from there, so
 * their links can be plain file names. The tests then act through mouse, key and context-menu
 * events and read the result from the current set, its children and the viewers inside them. A
 * clicked link is followed later, from the event queue, so those tests wait for its effect before
 * they compare anything.
 */
#include "common/testsupport.h"
#include "ui/preview/frameviewer.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// One row of the size table: the attribute's text, the pixels to share out and the size expected
// for each entry. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct SizeCase {
    const char *name;
    const char *value;
    int extent;
    std::vector<int> expected;
};

class FrameSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FrameSizes, ComputedOverTheExtent)
{
    // Parsing and computing are run as one step, so a row fails if either of them is wrong.
    const SizeCase &c = GetParam();
    EXPECT_EQ(ComputeFrameSizes(ParseFrameSizes(QString::fromLatin1(c.value)), c.extent), c.expected);
}

// Pixels and percentages are served first and weights share the rest: "100,*,2*" over 700 leaves
// 600, split 1 to 2 into 200 and 400. With no weight to absorb the difference, pixels are scaled:
// 300 and 300 over 400 become 200 each. A first entry larger than the extent takes it whole and
// leaves 0 for the weight.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSizes,
    ::testing::Values(SizeCase{"PixelsAndWeights", "100,*,2*", 700, {100, 200, 400}},
                      SizeCase{"PercentAndRest", "25%,*", 400, {100, 300}},
                      SizeCase{"TwoHalves", "50%,50%", 300, {150, 150}},
                      SizeCase{"PixelsScaledDown", "300,300", 400, {200, 200}},
                      SizeCase{"FirstTakesAll", "100,*", 80, {80, 0}},
                      SizeCase{"ZeroIsOnePixelAndPxSuffix", "0,50px,*", 100, {1, 50, 49}},
                      // A number beyond 32 bits saturates instead of ending the load.
                      SizeCase{"HugeNumberSaturates", "99999999999999999999,*", 700, {700, 0}},
                      SizeCase{"EmptyEntryIsWeightOne", ",*", 100, {50, 50}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FrameSizeParsing, EncodesEntries)
{
    // One integer carries the kind and the amount: pixels are positive, a weight n is -n and a
    // percentage p is -(100 + p), so 25% becomes -125.
    EXPECT_EQ(ParseFrameSizes(u"2*, 25%, 120, *"_s), (std::vector<int>{-2, -125, 120, -1}));
    // The limits of the encoding: a weight stops at 99, which keeps it apart from the percentages
    // below it, a percentage stops at the code -1000 and pixels stop at 5000.
    EXPECT_EQ(ParseFrameSizes(u"200*,2000%,9000"_s), (std::vector<int>{-99, -1000, 5000}));
    // An empty attribute has no entries at all, unlike the empty entry in ",*", which counts as
    // weight one.
    EXPECT_TRUE(ParseFrameSizes(QString()).empty());
}

// Clicks the first link found on the first line of the viewer; false when there is none.
bool ClickFirstLink(TWebPexor *viewer)
{
    // The search below uses a fixed height of 8 pixels for both the document and the surface,
    // which agree only while the page is at its top.
    viewer->ScrollTo(0);
    QApplication::processEvents();
    viewer->setFocus();
    // Only the first 120 pixels are probed, in steps of 2, so a test page has to put its link at
    // the very start of its body.
    for (int x = 5; x < 120; x += 2) {
        TUrlTarget target;
        if (viewer->Document().HotSpotAt(viewer->Document().Canvas(), x, target, 8)) {
            // The click only sets the link going: a true result says that a link was hit, not that
            // its page has loaded.
            QTest::mouseClick(viewer->Surface(), Qt::LeftButton, {}, QPoint(x, 8));
            return true;
        }
    }
    return false;
}

// A folder of fixture pages.
class FramePages : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString Write(const QString &name, const QString &text)
    {
        const QString path = m_dir.path() + u'/' + name;
        kvtest::writeFile(path, text.toUtf8());
        return path;
    }
    // The 200 paragraphs make the page much taller than the viewers used here, so it can be
    // scrolled. The link goes before them, on the first line, where ClickFirstLink looks.
    QString LongPage(const QString &title, const QString &link = QString())
    {
        QString body = u"<html><head><title>"_s + title + u"</title></head><body>"_s + link;
        for (int i = 0; i < 200; ++i)
            body += u"<p>Paragraph "_s + QString::number(i) + u" of "_s + title + u"</p>\n"_s;
        return body + u"</body></html>"_s;
    }
    // Removes the folder and its pages when the fixture is destroyed, after each test.
    QTemporaryDir m_dir;
};

TEST_F(FramePages, ThreeColumnsAreSizedAndABorderDragStopsInsideTheNeighbour)
{
    Write(u"a.htm"_s, u"<p>A"_s);
    Write(u"b.htm"_s, u"<p>B"_s);
    Write(u"c.htm"_s, u"<p>C"_s);
    const QString set = Write(u"set.htm"_s, u"<html><frameset cols=\"100,*,2*\"><frame src=\"a.htm\" name=\"left\">"
                                            u"<frame src=\"b.htm\"><frame src=\"c.htm\"></frameset></html>"_s);
    TFramePexor viewer;
    viewer.resize(700, 300);
    viewer.show();
    viewer.LoadFromFile(set);
    TFrameSet *top = viewer.CurrentSet();
    ASSERT_EQ(top->Children.size(), 3u);
    // The 700 pixels are shared out in full: 100 are fixed and the other 600 are split 1 to 2.
    EXPECT_EQ(top->Children[0]->width(), 100);
    EXPECT_EQ(top->Children[1]->width(), 200);
    EXPECT_EQ(top->Children[2]->width(), 400);
    EXPECT_EQ(viewer.ViewerCount(), 3);

    // The border between the first two frames, dragged far right, stops one pixel inside the second.
    QWidget *first = top->Children[0];
    // The last pixel column of the first frame, x = 99, where its border with the second can be
    // taken hold of.
    const QPoint near(first->width() - 1, 50);
    QTest::mouseMove(first, near);
    // A move with no button held comes first: hovering over the border is what shows the split
    // cursor. The press at the same point then begins the drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(near), first->mapToGlobal(QPointF(near)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(first, &move);
    EXPECT_EQ(first->cursor().shape(), Qt::SplitHCursor);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(near), first->mapToGlobal(QPointF(near)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(first, &press);
    // Given in the first frame's coordinates: 650 is far past the second frame's right edge at
    // 300.
    const QPoint far(650, 50);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(far), first->mapToGlobal(QPointF(far)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // No move is sent while the button is down, so the place of the release alone decides the new
    // sizes.
    QApplication::sendEvent(first, &release);
    // Only the two frames beside the border trade space: their 300 pixels become 299 and 1, and
    // the third keeps its 400.
    EXPECT_EQ(top->Children[0]->width(), 299);
    EXPECT_EQ(top->Children[1]->width(), 1);
    EXPECT_EQ(top->Children[2]->width(), 400);
}

TEST_F(FramePages, NoResizeLocksTheBordersOnBothSides)
{
    Write(u"a.htm"_s, u"<p>A"_s);
    const QString set = Write(u"set.htm"_s, u"<frameset rows=\"*,*,*\"><frame src=\"a.htm\"><frame src=\"a.htm\" "
                                            u"noresize><frame src=\"a.htm\"></frameset>"_s);
    TFramePexor viewer;
    viewer.resize(300, 300);
    viewer.LoadFromFile(set);
    TFrameSet *top = viewer.CurrentSet();
    ASSERT_EQ(top->Children.size(), 3u);
    // There is one entry for each edge, the two outer ones included, so three frames have four.
    // The middle frame's noresize locks edges 1 and 2, its own two sides.
    EXPECT_EQ(top->Locks, (std::vector<char>{0, 1, 1, 0}));
}

TEST_F(FramePages, MissingFramesAreAddedAndExtraFramesGetWeightOne)
{
    Write(u"a.htm"_s, u"<p>A"_s);
    // Two sizes for three frames: the third gets weight one like the others, so 300 pixels give
    // 100 to each.
    const QString more = Write(u"more.htm"_s, u"<frameset rows=\"*,*\"><frame src=\"a.htm\"><frame src=\"a.htm\">"
                                              u"<frame src=\"a.htm\"></frameset>"_s);
    const QString fewer = Write(u"fewer.htm"_s, u"<frameset rows=\"*,*\"><frame src=\"a.htm\"></frameset>"_s);
    TFramePexor viewer;
    viewer.resize(300, 300);
    viewer.LoadFromFile(more);
    ASSERT_EQ(viewer.CurrentSet()->Children.size(), 3u);
    for (TFrameBase *child : viewer.CurrentSet()->Children)
        EXPECT_EQ(child->height(), 100);
    // Loaded into the same viewer, so the current set is asked for again instead of being kept
    // from the first load.
    viewer.LoadFromFile(fewer);
    EXPECT_EQ(viewer.CurrentSet()->Children.size(), 2u);
    EXPECT_EQ(viewer.ViewerCount(), 1); // the added frame is empty
}

TEST_F(FramePages, TopTargetReplacesTheSetAndBackRestoresItAtItsPosition)
{
    Write(u"nav.htm"_s, LongPage(u"Nav"_s, u"<a href=\"other.htm\" target=\"_top\">go</a>"_s));
    Write(u"body.htm"_s, LongPage(u"Body"_s));
    Write(u"other.htm"_s, LongPage(u"Other"_s));
    const QString set = Write(u"set.htm"_s, u"<frameset cols=\"50%,50%\"><frame src=\"nav.htm\" name=\"nav\">"
                                            u"<frame src=\"body.htm\" name=\"main\"></frameset>"_s);
    TFramePexor viewer;
    // Gives the history room before anything is loaded, so that the replaced set can be kept in
    // it.
    viewer.SetHistoryMaxCount(10);
    viewer.resize(600, 300);
    viewer.show();
    viewer.LoadFromFile(set);
    // Kept to be compared by address: it tells when the link has replaced the set, and later that
    // going back brings the same object and not a rebuilt one.
    TFrameSet *first = viewer.CurrentSet();
    ASSERT_EQ(viewer.ViewerCount(), 2);
    TWebPexor *nav = viewer.Viewers(0);
    TWebPexor *body = viewer.Viewers(1);
    body->ScrollTo(500);
    const auto bodyPosition = body->Position();
    // A position of 0 would make the last comparison pass even if nothing had been restored.
    ASSERT_NE(bodyPosition, 0u);

    ASSERT_TRUE(ClickFirstLink(nav));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.CurrentSet() != first; }, 30000)) << "the link was not followed";
    // The "_top" target replaces the whole set and not just the frame that holds the link, so a
    // single viewer is left.
    EXPECT_EQ(viewer.ViewerCount(), 1);
    EXPECT_EQ(viewer.GetDocumentTitle(), u"Other"_s);
    EXPECT_EQ(viewer.HistoryCount(), 2);

    // Index 0 is the newest entry, so going back one step means adding 1.
    viewer.SetHistoryIndex(viewer.HistoryIndex() + 1);
    EXPECT_EQ(viewer.CurrentSet(), first);
    ASSERT_EQ(viewer.ViewerCount(), 2);
    EXPECT_EQ(viewer.Viewers(1)->Position(), bodyPosition);
}

TEST_F(FramePages, TargetsChooseTheFrameOrAskForAWindow)
{
    // The link says "right" while the frame is named "Right": the names must match without regard
    // to case.
    Write(u"named.htm"_s, u"<a href=\"b.htm\" target=\"right\">to the right</a>"_s);
    Write(u"blank.htm"_s, u"<a href=\"b.htm\" target=\"nowhere\">to nowhere</a>"_s);
    Write(u"a.htm"_s, u"<title>A</title><p>A"_s);
    Write(u"b.htm"_s, u"<title>B</title><p>B"_s);
    // Both rounds use the same layout with a viewer of their own; only the page in the left frame,
    // and so the link's target, differs.
    for (const char *page : {"named.htm", "blank.htm"}) {
        SCOPED_TRACE(page);
        const QString set = Write(u"set.htm"_s, u"<frameset cols=\"*,*\"><frame src=\""_s + QLatin1String(page)
                                                    + u"\" name=\"left\"><frame src=\"a.htm\" name=\"Right\"></frameset>"_s);
        TFramePexor viewer;
        viewer.resize(600, 300);
        viewer.show();
        viewer.LoadFromFile(set);
        QStringList requests;
        // Receives the address as the link wrote it: the expected text is "nowhere b.htm", not a
        // full path.
        viewer.OnBlankWindowRequest = [&](TFramePexor *, const QString &target, const QString &url) {
            requests << target + u' ' + url;
        };
        ASSERT_EQ(viewer.ViewerCount(), 2);
        ASSERT_TRUE(ClickFirstLink(viewer.Viewers(0)));
        // The link is followed from the event queue.
        if (QLatin1String(page) == "named.htm"_L1) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.Viewers(1)->Title() == u"B"_s; }, 30000))
                << "the link was not followed";
            EXPECT_TRUE(requests.isEmpty());
            EXPECT_EQ(viewer.Viewers(1)->Title(), u"B"_s);
            // The frame that holds the link keeps its page; only the target frame has changed.
            EXPECT_EQ(viewer.Viewers(0)->GetCurrentFile(), m_dir.path() + u"/named.htm"_s);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !requests.isEmpty(); }, 30000)) << "no window was asked for";
            EXPECT_EQ(requests, QStringList{u"nowhere b.htm"_s});
            // An unknown target leaves the frames as they were: the right one still shows A.
            EXPECT_EQ(viewer.Viewers(1)->Title(), u"A"_s);
        }
    }
}

} // namespace

namespace {

// Without a pop-up of its owner's the viewer offers Forward and Back in Frame, enabled by the history.
TEST_F(FramePages, TheBuiltInPopupMovesThroughTheHistory)
{
    const QString one = Write(u"one.htm"_s, LongPage(u"One"_s));
    const QString two = Write(u"two.htm"_s, LongPage(u"Two"_s));
    TFramePexor viewer;
    viewer.SetHistoryMaxCount(10);
    viewer.resize(400, 300);
    viewer.show();
    viewer.LoadFromFile(one);
    viewer.LoadFromFile(two);
    ASSERT_EQ(viewer.HistoryCount(), 2);
    ASSERT_EQ(viewer.HistoryIndex(), 0);
    // Both values start as the opposite of what is expected, so the checks fail if the menu never
    // opened and the timer's code never filled them in.
    struct Seen {
        bool forward = true, back = false;
    } seen;
    // Set before the menu is asked for: sending the context-menu event returns only once the menu
    // is closed, so this runs while it is open and closes it by choosing an entry.
    QTimer::singleShot(100, &viewer, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), u"popFrameHistory"_s);
        QAction *forward = menu->findChild<QAction *>(u"popForwardInFrame"_s);
        QAction *back = menu->findChild<QAction *>(u"popBackInFrame"_s);
        ASSERT_TRUE(forward && back);
        EXPECT_EQ(forward->text(), u"Forward in Frame"_s);
        EXPECT_EQ(back->text(), u"Back in Frame"_s);
        seen.forward = forward->isEnabled();
        seen.back = back->isEnabled();
        // Return triggers the active entry, so Back has to be made active first.
        menu->setActiveAction(back);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(50, 50), viewer.mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(&viewer, &event);
    EXPECT_FALSE(seen.forward);
    EXPECT_TRUE(seen.back);
    // One step back from the newest page, index 0, is index 1, which holds the page loaded first.
    EXPECT_EQ(viewer.HistoryIndex(), 1);
    EXPECT_EQ(viewer.GetDocumentTitle(), u"One"_s);
}

// A page fetched over HTTP reports the look-up of its host and the wait for the answer.
TEST_F(FramePages, AnHttpPageReportsItsHostAndTheWait)
{
    // No port is named, so the system picks a free one, which the address below reads from
    // serverPort.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            // Answers only once the blank line that ends a request's header has been read.
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            const QByteArray body = "<html><head><title>Served</title></head><body><p>x</p></body></html>";
            socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes after the pending bytes are written, so the answer is not cut off.
            socket->disconnectFromHost();
        });
    });
    TFramePexor viewer;
    viewer.WebActive = true;
    viewer.resize(400, 300);
    QList<std::pair<THttpState, QString>> states;
    // Set before the load and kept as a list, because the states pass while the test waits and
    // could not be read afterwards.
    viewer.OnStateChange = [&](TFramePexor *v) { states.append({v->HttpState(), v->HostName()}); };
    viewer.LoadAddress(u"http://127.0.0.1:"_s + QString::number(server.serverPort()) + u"/page.htm"_s);
    // Server and viewer share this thread, so the waiting here also runs the server's handlers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.GetDocumentTitle() == u"Served"_s; }, 30000))
        << viewer.GetDocumentTitle().toStdString();
    // The look-up is reported even for a numeric address. The list is searched for both states,
    // whatever others lie between them.
    EXPECT_TRUE(states.contains(std::pair{hsDnsLookup, u"127.0.0.1"_s}));
    EXPECT_TRUE(states.contains(std::pair{hsWaitingHeader, u"127.0.0.1"_s}));
}

} // namespace
