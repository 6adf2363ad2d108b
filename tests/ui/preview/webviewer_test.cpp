/*
 * Drives the page viewer widget the way a user or host window would and checks what it then
 * reports and paints. Pages arrive by four paths: files in a temporary folder, text in memory,
 * pages prepared on a worker thread, and addresses served on the local machine. Settings such as
 * the history limit, image display and web access are set before the load they should affect.
 * Tests that read pixels, click or look for child widgets mostly run pending events first, so that
 * layout and painting have caught up. The form control factory is shared beyond a single viewer,
 * so the test that replaces it puts the former one back.
 */
#include "common/testsupport.h"
#include "net/httpservers.h"
#include "preview/htmlform.h"
#include "ui/preview/browserpreview.h"
#include "ui/preview/formwidgets.h"
#include "ui/preview/frameviewer.h"
#include "ui/preview/webviewer.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>

using namespace Qt::Literals::StringLiterals;

namespace {

// The fixture is built anew for each test, so history, settings and files do not carry over from
// one test to the next.
class Viewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test writes into a folder
        // that was not created.
        ASSERT_TRUE(m_dir.isValid());
        // Later checks depend on this size: long pages must overflow 300 pixels and short ones
        // must not.
        m_viewer.resize(400, 300);
        m_viewer.show();
        // Qt gives keyboard focus only to widgets of the active window, which the key and focus
        // checks rely on.
        QApplication::setActiveWindow(&m_viewer);
    }
    // Returns the joined path because tests compare it character for character with
    // GetCurrentFile.
    QString Write(const QString &name, const QByteArray &text)
    {
        const QString path = m_dir.path() + u'/' + name;
        kvtest::writeFile(path, text);
        return path;
    }
    // Builds a page tall enough to scroll. The title is repeated in every paragraph. The plain
    // "<body>" and "</body>" tags are searched for and replaced by the page key test, so they must
    // stay without attributes.
    static QByteArray LongPage(const QByteArray &title, int paragraphs = 200)
    {
        QByteArray page = "<html><head><title>" + title + "</title></head><body>";
        for (int i = 0; i < paragraphs; ++i) {
            // The anchor stands before the middle paragraph: with 200 paragraphs before number
            // 100, with 40 before number 20. Its capital P lets the tests look it up in another
            // case.
            if (i == paragraphs / 2)
                page += "<a name=\"Part2\"></a>";
            page += "<p>Paragraph " + QByteArray::number(i) + " of " + title + "</p>\n";
        }
        return page + "</body></html>";
    }
    // Turns a failing load into its message, so one comparison covers both that it raised and what
    // it said. An empty result means nothing was raised; exceptions of other types pass through
    // and fail the test.
    QString Error(const std::function<void()> &load)
    {
        try {
            load();
        } catch (const Exception &e) {
            return e.Message();
        }
        return {};
    }

    // Declared before the viewer and so destroyed after it: the folder's files outlast the widget
    // that shows them.
    QTemporaryDir m_dir;
    TWebPexor m_viewer;
};

TEST_F(Viewer, MissingFileRaisesAndKeepsThePage)
{
    const QString page = Write(u"a.htm"_s, "<title>A</title><p>text");
    m_viewer.LoadFromFile(page);
    const QString missing = m_dir.path() + u"/missing.htm"_s;
    EXPECT_EQ(Error([&] { m_viewer.LoadFromFile(missing); }), u"Can't locate file: "_s + missing);
    EXPECT_EQ(m_viewer.GetCurrentFile(), page);
    EXPECT_EQ(m_viewer.Title(), u"A"_s);
    // A load that raises must also leave the busy state, not only keep the old page.
    EXPECT_FALSE(m_viewer.Processing());
}

TEST_F(Viewer, AnchorInTheNameScrollsInAnyCase)
{
    const QString page = Write(u"page.htm"_s, LongPage("Long"));
    // The part after "#" selects the anchor and is not part of the file name, so the current file
    // is the plain path.
    m_viewer.LoadFromFile(page + u"#part2"_s);
    EXPECT_EQ(m_viewer.GetCurrentFile(), page);
    EXPECT_GT(m_viewer.VScrollBar()->value(), 0);
    EXPECT_TRUE(m_viewer.ScrollToAnchor(u"#PART2"_s));
    EXPECT_FALSE(m_viewer.ScrollToAnchor(u"nothere"_s));
    EXPECT_FALSE(m_viewer.ScrollToAnchor(QString()));
}

TEST_F(Viewer, HistoryKeepsTheNewestPagesUpToItsLimit)
{
    m_viewer.SetHistoryMaxCount(2);
    int changes = 0;
    m_viewer.OnHistoryChange = [&](TWebPexor *) { ++changes; };
    const QString a = Write(u"a.htm"_s, "<title>A</title>A"), b = Write(u"b.htm"_s, "<title>B</title>B"),
                  c = Write(u"c.htm"_s, "<title>C</title>C");
    m_viewer.LoadFromFile(a);
    m_viewer.LoadFromFile(b);
    m_viewer.LoadFromFile(c);
    // Three loads with a limit of 2 drop A. Index 0 is the newest page, so C is at 0 and B at 1.
    ASSERT_EQ(m_viewer.HistoryCount(), 2);
    EXPECT_EQ(m_viewer.HistoryName(0), c);
    EXPECT_EQ(m_viewer.HistoryName(1), b);
    // Only that the callback runs is checked, not how often.
    EXPECT_GT(changes, 0);
    m_viewer.SetHistoryIndex(1);
    EXPECT_EQ(m_viewer.GetCurrentFile(), b);
}

TEST_F(Viewer, BackReturnsToTheFormerPosition)
{
    m_viewer.SetHistoryMaxCount(10);
    const QString a = Write(u"a.htm"_s, LongPage("A")), b = Write(u"b.htm"_s, LongPage("B"));
    m_viewer.LoadFromFile(a);
    m_viewer.ScrollTo(700);
    // The value is not a pixel offset, so it is read back rather than compared with 700. Its upper
    // 32 bits select the section, which is why 100000 shifted by 32 below is out of range.
    const auto position = m_viewer.Position();
    m_viewer.LoadFromFile(b);
    EXPECT_EQ(m_viewer.VScrollBar()->value(), 0);
    // After A and then B, index 0 is B and index 1 is A.
    m_viewer.SetHistoryIndex(1);
    EXPECT_EQ(m_viewer.GetCurrentFile(), a);
    EXPECT_EQ(m_viewer.Position(), position);
    // A position beyond the document's sections leaves the view where it is.
    m_viewer.SetPosition(TWebPexor::TPosition(100000) << 32);
    EXPECT_EQ(m_viewer.Position(), position);
}

TEST_F(Viewer, SettingsAreClamped)
{
    // Values outside the range are moved to its nearest end, not refused: 3 becomes 6, and for the
    // cache 50 becomes 20 and -1 becomes 0.
    m_viewer.SetDefFontSize(3);
    EXPECT_EQ(m_viewer.DefFontSize(), 6);
    m_viewer.SetImageCacheCount(50);
    EXPECT_EQ(m_viewer.ImageCacheCount(), 20);
    m_viewer.SetImageCacheCount(-1);
    EXPECT_EQ(m_viewer.ImageCacheCount(), 0);
}

TEST_F(Viewer, AddressesFailWithoutTheWeb)
{
    // WebActive is not set here, unlike in the test of fetched pages, and the load must raise with
    // the full address in its message.
    EXPECT_EQ(Error([&] { m_viewer.LoadURL(u"http://127.0.0.1:9/x.htm"_s); }),
              u"GetRemoteURL Failed on: http://127.0.0.1:9/x.htm"_s);
}

TEST_F(Viewer, ImageLinksShowAPageOfTheImage)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    // The suffix is in capitals, so recognising the link as an image must not depend on case. PNG
    // is lossless, so the exact fill colour can be looked for later.
    ASSERT_TRUE(picture.save(m_dir.path() + u"/pic.PNG"_s));
    const QString page = Write(u"page.htm"_s, "<a href=\"pic.PNG\">picture</a>");
    m_viewer.SetViewImages(true);
    m_viewer.SetHistoryMaxCount(5);
    m_viewer.LoadFromFile(page);
    QApplication::processEvents();
    m_viewer.setFocus();
    bool clicked = false;
    // Where the link text falls depends on the font, so the row at y = 8 is probed every 2 pixels
    // from x = 5, and the first point the document reports as a link is clicked.
    for (int x = 5; x < 60 && !clicked; x += 2) {
        TUrlTarget target;
        if (m_viewer.Document().HotSpotAt(m_viewer.Document().Canvas(), x, target, 8)) {
            QTest::mouseClick(m_viewer.Surface(), Qt::LeftButton, {}, QPoint(x, 8));
            clicked = true;
        }
    }
    ASSERT_TRUE(clicked);
    // The wait runs the event loop, so the test also holds if the page changes some time after the
    // click. The 30 seconds are a limit, not an expected duration.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_viewer.PageKind() == int(TWebPexor::KindImage); }, 30000))
        << "page kind " << m_viewer.PageKind();
    EXPECT_EQ(m_viewer.GetCurrentFile(), m_dir.path() + u"/pic.PNG"_s);
    const QImage shown = m_viewer.Surface()->grab().toImage();
    bool green = false;
    for (int y = 0; y < 40 && !green; ++y)
        for (int x = 0; x < 60 && !green; ++x)
            green = shown.pixelColor(x, y) == QColor(10, 200, 30);
    EXPECT_TRUE(green);
}

// A page in a subfolder shows a picture from above its folder, read from the page's own folder or,
// when its preview is written elsewhere, from the folder its base line names; in the viewer and in
// the frame viewer the preview panel holds, with a folder whose name holds "#" (not an anchor) and
// characters that addresses encode.
TEST_F(Viewer, APageInASubfolderShowsAPictureFromAboveItsFolder)
{
    const QString site = m_dir.path() + u"/my site #1 100%"_s;
    ASSERT_TRUE(QDir().mkpath(site + u"/images"_s));
    ASSERT_TRUE(QDir().mkpath(site + u"/products"_s));
    QImage picture(37, 23, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    ASSERT_TRUE(picture.save(site + u"/images/x.png"_s));
    const QString text = u"<!DOCTYPE html>\n<html><body><p>Products</p><img src=\"../images/x.png\"></body></html>"_s;
    const QString page = site + u"/products/index.html"_s;
    // This file lies directly in the temporary folder, where "../images/x.png" would point outside
    // it. Only the base line, naming the products folder, leads to the picture under the site's
    // images folder.
    const QString elsewhere = Write(u"elsewhere.htm"_s, kv::preview::WithBaseLine(text, site + u"/products"_s).toUtf8());
    ASSERT_TRUE(kvtest::writeFile(page, text.toUtf8()));
    // Counts exact colour matches over the whole widget, each comparison adding 0 or 1.
    const auto greenPixels = [](QWidget *surface) {
        const QImage shown = surface->grab().toImage();
        int green = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                green += shown.pixelColor(x, y) == QColor(10, 200, 30);
        return green;
    };
    m_viewer.SetViewImages(true);
    TFramePexor frames;
    frames.resize(400, 300);
    frames.show();
    for (const QString &shown : {page, elsewhere}) {
        SCOPED_TRACE(shown.toStdString());
        // Clears the picture of the previous round, so that its pixels cannot satisfy the count
        // for the second file.
        m_viewer.LoadFromBuffer("<p>blank</p>");
        m_viewer.LoadFromFile(shown);
        QApplication::processEvents();
        // All 851 pixels must be there: the picture is drawn once, unscaled and not cut off. This
        // supposes one image pixel per screen pixel.
        EXPECT_EQ(greenPixels(m_viewer.Surface()), 37 * 23);
        frames.GoToAddress(shown);
        QApplication::processEvents();
        ASSERT_EQ(frames.ViewerCount(), 1);
        EXPECT_EQ(greenPixels(frames.Viewers(0)->Surface()), 37 * 23);
    }
}

TEST_F(Viewer, DraggedSelectionIsCopied)
{
    m_viewer.LoadFromBuffer("<p>First paragraph</p><p>Second paragraph</p><p>Third</p>");
    QApplication::processEvents();
    QTest::mouseClick(m_viewer.Surface(), Qt::LeftButton, {}, QPoint(200, 200)); // the focusing click
    // No focus widget at all is accepted too, for platforms where the test window does not become
    // active.
    ASSERT_TRUE(m_viewer.hasFocus() || QApplication::focusWidget() == nullptr);
    int lineTop = 0, lineHeight = 0, caretX = 0;
    auto &doc = m_viewer.Document();
    // From the start of the first line into the second paragraph.
    int secondY = -1, secondX = -1;
    // "Second " takes 7 characters, so 10 past its start is inside "paragraph", after "Second
    // par". The selection therefore holds the whole word "Second" but cannot reach "Third". The
    // point comes back as y first, then x.
    ASSERT_TRUE(doc.PointOfPosition(doc.Canvas(), doc.FindText(0, u"Second"_s, true) + 10, secondY, secondX));
    secondY += 4; // inside the line
    ASSERT_GT(secondY, 0);
    int firstY = 1;
    // Moves down from y = 1 until a point at x = 5 belongs to text. HitCell is cleared before each
    // probe so that none starts from the cell an earlier one left.
    for (doc.HitCell = nullptr; doc.PositionAt(doc.Canvas(), 5, firstY, lineTop, lineHeight, caretX) < 0; ++firstY)
        doc.HitCell = nullptr;
    m_viewer.setFocus();
    QTest::mousePress(m_viewer.Surface(), Qt::LeftButton, {}, QPoint(5, firstY));
    // Built by hand so that the left button counts as held during the move, which makes it a drag.
    // The changed button is NoButton, as in Qt's own move events.
    QMouseEvent move(QEvent::MouseMove, QPointF(secondX, secondY), m_viewer.Surface()->mapToGlobal(QPointF(secondX, secondY)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_viewer.Surface(), &move);
    QTest::mouseRelease(m_viewer.Surface(), Qt::LeftButton, {}, QPoint(secondX, secondY));
    const QString text = m_viewer.SelectedText();
    ASSERT_FALSE(text.isEmpty()) << m_viewer.Document().SelB << " " << m_viewer.Document().SelE;
    EXPECT_TRUE(text.startsWith(u"First paragraph"_s)) << text;
    EXPECT_TRUE(text.contains(u"Second"_s)) << text;
    EXPECT_FALSE(text.contains(u"Third"_s)) << text;
    m_viewer.CopyToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), text);
}

TEST_F(Viewer, ShortDocumentKeepsPositionZero)
{
    m_viewer.LoadFromBuffer("<p>short");
    EXPECT_FALSE(m_viewer.VScrollBar()->isVisible());
    // Each of these keys would move a scrollable page down; with nothing to scroll, the value must
    // stay 0.
    for (int key : {Qt::Key_End, Qt::Key_PageDown, Qt::Key_Down}) {
        QTest::keyClick(&m_viewer, Qt::Key(key));
        EXPECT_EQ(m_viewer.VScrollBar()->value(), 0);
    }
}

// Page Up, Page Down, Home and End pressed in a form control scroll the page as well; the control
// handles them too (End moves the edit's caret). A control scrolled out of view with the focus hands
// it to the viewer, not to the next control of the page.
TEST_F(Viewer, PageKeysInAFormControlScrollThePage)
{
    // Kept so that the last line can restore it: the factory is global, and later tests would
    // otherwise get these widgets too.
    IFormControlFactory *previous = FormControlFactory();
    kv::ui::InstallFormControlWidgets();
    QByteArray page = LongPage("Form");
    // One edit is at the top and one at the end, so when End hides the first, another control is
    // in view that could wrongly receive the focus.
    page.replace("<body>", "<body><form><input name=q value=abcdef></form>");
    page.replace("</body>", "<form><input name=r></form></body>"); // in view at the end of the page
    m_viewer.LoadFromBuffer(page);
    QApplication::processEvents();
    const QList<QLineEdit *> edits = m_viewer.Surface()->findChildren<QLineEdit *>();
    ASSERT_EQ(edits.size(), 2);
    // Chosen by its text, so the order in which Qt lists the children does not matter.
    QLineEdit *edit = edits[0]->text() == u"abcdef"_s ? edits[0] : edits[1];
    ASSERT_TRUE(m_viewer.VScrollBar()->isVisible());
    edit->setFocus();
    // Starting from 0, End must bring the caret to 6, the length of "abcdef".
    edit->setCursorPosition(0);
    // Other keys stay with the control.
    QTest::keyClick(edit, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(m_viewer.VScrollBar()->value(), 0);

    QTest::keyClick(edit, Qt::Key_End);
    QApplication::processEvents();
    EXPECT_EQ(m_viewer.VScrollBar()->value(), m_viewer.VScrollBar()->maximum());
    EXPECT_EQ(edit->cursorPosition(), 6);
    EXPECT_TRUE(edit->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), &m_viewer);

    QTest::keyClick(&m_viewer, Qt::Key_Home);
    QApplication::processEvents();
    EXPECT_EQ(m_viewer.VScrollBar()->value(), 0);
    // Qt does not give focus to a hidden widget, so the edit must be showing again before the next
    // step.
    ASSERT_FALSE(edit->isHidden());
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_PageDown);
    QApplication::processEvents();
    EXPECT_EQ(m_viewer.VScrollBar()->value(), m_viewer.VScrollBar()->pageStep());
    // Sent to whichever widget has the focus, since Page Down may have scrolled the edit out of
    // view and moved the focus to the viewer.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QApplication::processEvents();
    EXPECT_EQ(m_viewer.VScrollBar()->value(), 0);
    SetFormControlFactory(previous);
}

TEST_F(Viewer, PaintsTheTextOverTheBackground)
{
    m_viewer.LoadFromBuffer("<body bgcolor=\"#204060\" text=\"#F0E020\"><h1>Word</h1></body>");
    QApplication::processEvents();
    const QImage shown = m_viewer.Surface()->grab().toImage();
    int text = 0, background = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            const QColor c = shown.pixelColor(x, y);
            // Smoothed glyph edges are blends and match neither colour, so only fully covered
            // pixels count. The limits are low against the 7200 pixels scanned, to allow for
            // different fonts.
            text += c == QColor(0xF0, 0xE0, 0x20);
            background += c == QColor(0x20, 0x40, 0x60);
        }
    EXPECT_GT(text, 20);
    EXPECT_GT(background, 1000);
}

// A page prepared on a worker thread shows as the same page read on the interface thread: the same
// sections laid out at the same places, its title, anchors, images beside it and form controls.
TEST_F(Viewer, APagePreparedOnAWorkerShowsAsTheSamePage)
{
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(m_dir.path() + u"/pic.png"_s));
    const struct {
        const char *Case;
        QByteArray Page;
        int Width; // the viewer's width when the page was prepared (0: as shown)
    } cases[] = {
        {"long page with an anchor", LongPage("Long"), 0},
        {"colours and an image beside it",
         "<html><head><title>Pic</title></head><body bgcolor=\"#204060\"><h1>Word</h1><img src=\"pic.png\">"
         "<p>after the <b>image</b></p></body></html>",
         0},
        {"a form: its controls are made by the viewer",
         "<form action=\"x\"><input name=a value=one><select name=s><option>x<option selected>y</select></form>", 0},
        {"prepared at another width", LongPage("Narrow", 40), 150},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        const QString name = m_dir.path() + u"/page.html"_s;
        // The reference is new for each case while the fixture's viewer is reused, so prepared
        // pages are also shown in place of earlier ones.
        TWebPexor reference;
        reference.resize(m_viewer.size());
        reference.show();
        reference.SetViewImages(true);
        m_viewer.SetViewImages(true);
        // No page.html is written: the bytes are passed in, and the name supplies the folder in
        // which pic.png is found.
        reference.LoadFromBytes(name, c.Page);

        // Taken on the interface thread before the worker starts. PreparePage is static and gets
        // only the name, the bytes and these settings, so the worker does not touch the widget.
        TPageSettings settings = m_viewer.PageSettings();
        // Prepared for 150 pixels but shown in a viewer 400 wide, the page must still match the
        // reference, so the prepared layout cannot simply be kept.
        if (c.Width)
            settings.LayoutWidth = c.Width;
        auto prepared = std::async(std::launch::async, [&] { return TWebPexor::PreparePage(name, c.Page, settings); });
        // get() waits for the worker, so the locals its lambda refers to are still alive, and it
        // passes on an exception raised there. Showing the page happens on the interface thread,
        // where widgets must be created.
        m_viewer.ShowPrepared(prepared.get());

        EXPECT_EQ(m_viewer.Document().Dump(), reference.Document().Dump());
        EXPECT_EQ(m_viewer.Document().DumpForms(), reference.Document().DumpForms());
        EXPECT_EQ(m_viewer.DocumentHeight(), reference.DocumentHeight());
        EXPECT_EQ(m_viewer.Title(), reference.Title());
        EXPECT_EQ(m_viewer.GetCurrentFile(), name);
        EXPECT_EQ(m_viewer.VScrollBar()->isVisible(), reference.VScrollBar()->isVisible());
        // Pages without the anchor must fail the same way in both viewers. This call also scrolls,
        // which the comparison of scroll values after it relies on.
        EXPECT_EQ(m_viewer.ScrollToAnchor(u"part2"_s), reference.ScrollToAnchor(u"part2"_s));
        EXPECT_EQ(m_viewer.VScrollBar()->value(), reference.VScrollBar()->value());
        EXPECT_EQ(m_viewer.Surface()->findChildren<QWidget *>().size(),
                  reference.Surface()->findChildren<QWidget *>().size());
        EXPECT_FALSE(m_viewer.Processing());
    }
    // The last page shown is the viewer's own: it lays out again at a new width.
    const int height = m_viewer.DocumentHeight();
    // Going from 400 to 90 pixels wraps the paragraphs onto more lines, so the document must
    // become taller.
    m_viewer.resize(90, 300);
    EXPECT_GT(m_viewer.DocumentHeight(), height);
}

// ---- fetched pages ----

TEST_F(Viewer, FetchedPageShowsAllItsImagesAndStopLeavesTheViewerUsable)
{
    httptest::Lighttpd server;
    KVTEST_REQUIRE_TEST_SERVER(httptest::Lighttpd::Program());
    ASSERT_TRUE(server.Start()) << server.Errors().toStdString();
    QByteArray page = "<html><body>";
    // Each image has its own name, so the page refers to 20 different addresses and the list must
    // end up with 20 entries.
    for (int i = 0; i < 20; ++i) {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(QColor(i * 10, 100, 200));
        QBuffer bytes;
        bytes.open(QIODevice::WriteOnly);
        picture.save(&bytes, "PNG");
        httptest::WriteFile(server.Root() + u"/img"_s + QString::number(i) + u".png"_s, bytes.data());
        page += "<img src=\"img" + QByteArray::number(i) + ".png\" width=16 height=16>";
    }
    httptest::WriteFile(server.Root() + u"/page.html"_s, page + "</body></html>");
    const QString address = u"http://127.0.0.1:"_s + QString::number(server.Port()) + u"/page.html"_s;

    m_viewer.WebActive = true;
    m_viewer.SetViewImages(true);
    m_viewer.LoadURL(address);
    EXPECT_EQ(m_viewer.GetCurrentFile(), address);
    // Checked with no event processing in between: the images must be there when LoadURL returns.
    EXPECT_EQ(m_viewer.Document().BitmapList.Count(), 20);

    // A server that accepts and never answers: Stop ends the wait and shows an empty page.
    QTcpServer stall;
    ASSERT_TRUE(stall.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    QObject::connect(&stall, &QTcpServer::newConnection, [&] { held << stall.nextPendingConnection(); });
    // Set before the load because LoadURL does not return while the server is silent. The timer
    // can only fire because the viewer runs events as it waits.
    QTimer::singleShot(300, &m_viewer, [&] { m_viewer.Abort(); });
    // Stopping is not an error, so no message is expected; Aborted tells the two outcomes apart.
    EXPECT_EQ(Error([&] { m_viewer.LoadURL(u"http://127.0.0.1:"_s + QString::number(stall.serverPort()) + u"/x.html"_s); }),
              QString());
    EXPECT_TRUE(m_viewer.Aborted());
    EXPECT_EQ(m_viewer.Document().Dump().count(u"Paragraph"_s), 0) << m_viewer.Document().Dump();
    m_viewer.SelectAll();
    EXPECT_EQ(m_viewer.SelectedText(), QString());

    // A later load loads its images again.
    m_viewer.Document().BitmapList.Clear();
    m_viewer.LoadURL(address);
    EXPECT_EQ(m_viewer.Document().BitmapList.Count(), 20);
}

} // namespace
