// The preview panel in the real program under Xvfb: Ctrl+F9 shows the document's current text, the
// timed refresh shows a word typed into the editor, and both keep the viewer's scroll position; a
// page in a subfolder shows what it links from above its folder.
// The page's colours are picked so that nothing else on the screen (the colour toolbar's swatches
// among them) has them.

#include "buildpaths.h"
#include "core/korvexreg.h"
#include "programharness.h"
#include "ui/preview/browsercontrol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QColor kPage(0x2B, 0x5F, 0x8C);
const QColor kText(0xF2, 0xC1, 0x2E);
const QColor kTyped(0xE0, 0x40, 0x7A);

bool Near(QRgb pixel, const QColor &colour)
{
    return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green())
               + std::abs(qBlue(pixel) - colour.blue())
           < 24;
}

struct Shot {
    QImage image;
    QRect page; // where the page background is
    int Count(const QColor &colour) const
    {
        int n = 0;
        for (int y = page.top(); y <= page.bottom(); ++y)
            for (int x = page.left(); x <= page.right(); ++x)
                n += Near(image.pixel(x, y), colour);
        return n;
    }
};

class PreviewProgram : public kvtest::ProgramTest {
protected:
    // A page whose end, where the typed word goes, is drawn in its own colour.
    void WriteFixture(int fillers)
    {
        QByteArray page = "<html><body bgcolor=\"#2B5F8C\" text=\"#F2C12E\">\n<h1>Known Word</h1>\n";
        for (int i = 0; i < fillers; ++i)
            page += "<p>Filler line " + QByteArray::number(i) + "</p>\n";
        page += "<h1><font color=\"#E0407A\">";
        QFile f(harness.home() + u"/fixture.htm"_s);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(page);
        fixture = f.fileName();
    }
    QString Start(bool timer, int fillers)
    {
        WriteFixture(fillers);
        Seed(timer);
        program = harness.start({fixture});
        const QString window = harness.waitForWindow(program);
        if (window.isEmpty() || !harness.waitForWindowNamed(u"[fixture.htm]"_s) || !harness.waitForStarted())
            return {};
        return window;
    }
    void Seed(bool timer)
    {
        kv::CreateGateway();
        ASSERT_TRUE(OpenProductKey(u"Options\\Editing"_s, true));
        KorvexReg->WriteBool(u"LowMemDoc"_s, false);
        KorvexReg->WriteBool(u"ShowPexor"_s, true);
        ASSERT_TRUE(OpenProductKey(u"Options\\Pexor"_s, true));
        KorvexReg->WriteBool(u"PexorRefresh"_s, timer);
        KorvexReg->WriteInteger(u"PexorRefreshRate"_s, 1);
        KorvexReg->CloseKey();
        kv::FreeGateway();
    }
    Shot Take(const QString &name)
    {
        Shot shot;
        const QString file = shots + u'/' + name;
        EXPECT_TRUE(harness.screenshot(file));
        shot.image = QImage(file).convertToFormat(QImage::Format_RGB32);
        int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
        for (int y = 0; y < shot.image.height(); ++y)
            for (int x = 0; x < shot.image.width(); ++x)
                if (shot.image.pixel(x, y) == kPage.rgb()) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
        if (right >= 0)
            shot.page = QRect(QPoint(left, top), QPoint(right, bottom));
        return shot;
    }
    // Takes screenshots until one shows what `shows` asks for; the last one taken.
    template <class Condition>
    Shot TakeWhen(const QString &name, Condition shows, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        Shot shot = Take(name);
        while (!shows(shot) && timer.elapsed() < timeoutMs) {
            QThread::msleep(200);
            shot = Take(name);
        }
        return shot;
    }
    // The page as it opens: its background and the known word drawn.
    Shot TakeOpened(const QString &name)
    {
        return TakeWhen(name, [](const Shot &s) { return s.page.width() > 100 && s.page.height() > 50 && s.Count(kText) > 50; });
    }
    // A screenshot once the program has handled what it was sent and painted it.
    Shot TakeSettled(const QString &name)
    {
        EXPECT_TRUE(harness.waitForIdle(program)) << "the program did not settle";
        return Take(name);
    }
    // Scrolls the viewer to its end with the wheel, which leaves the keyboard with the editor.
    void ScrollViewer(const QRect &page, int notches)
    {
        harness.xdotool({u"mousemove"_s, QString::number(page.center().x()), QString::number(page.center().y())});
        harness.xdotool({u"click"_s, u"--repeat"_s, QString::number(notches), u"--delay"_s, u"10"_s, u"5"_s});
    }
    // The main window as it is now: the window that holds the web engine's view is made anew when the
    // view comes, so an id taken before may name a window that is gone (and keys sent there are lost).
    QString MainWindow() { return harness.windowsNamed(u" Korvex Professional 6 - ["_s).value(0); }
    void TypeAtEnd(const QString &text)
    {
        const QString window = MainWindow();
        harness.xdotool({u"key"_s, u"--window"_s, window, u"ctrl+End"_s});
        harness.xdotool({u"type"_s, u"--window"_s, window, u"--delay"_s, u"20"_s, text});
    }

    QString fixture;
    QProcess *program = nullptr;
};

TEST_F(PreviewProgram, CtrlF9ShowsTheCurrentText)
{
    const QString window = Start(false, 0);
    ASSERT_FALSE(window.isEmpty());
    const Shot opened = TakeOpened(u"preview-opened.png"_s);
    ASSERT_GT(opened.page.width(), 100) << "no page background on the screen";
    ASSERT_GT(opened.page.height(), 50);
    EXPECT_GT(opened.Count(kText), 50) << "the known word is not drawn";
    EXPECT_EQ(opened.Count(kTyped), 0);

    TypeAtEnd(u"ZEBRA"_s);
    EXPECT_EQ(TakeSettled(u"preview-typed-no-refresh.png"_s).Count(kTyped), 0) << "shown before a refresh was asked for";
    harness.xdotool({u"key"_s, u"--window"_s, MainWindow(), u"ctrl+F9"_s});
    EXPECT_GT(TakeWhen(u"preview-ctrl-f9.png"_s, [](const Shot &s) { return s.Count(kTyped) > 50; }).Count(kTyped), 50);
}

TEST_F(PreviewProgram, ARefreshKeepsTheScrollPosition)
{
    const QString window = Start(false, 80);
    ASSERT_FALSE(window.isEmpty());
    const Shot opened = TakeOpened(u"preview-long-opened.png"_s);
    ASSERT_GT(opened.page.width(), 100);
    ScrollViewer(opened.page, 20);
    const Shot scrolled = TakeSettled(u"preview-long-scrolled.png"_s);
    ASSERT_EQ(scrolled.page, opened.page);
    ASSERT_NE(scrolled.image.copy(scrolled.page), opened.image.copy(opened.page)) << "the wheel did not scroll";
    TypeAtEnd(u"ZEBRA"_s);
    harness.xdotool({u"key"_s, u"--window"_s, MainWindow(), u"ctrl+F9"_s});
    const Shot refreshed = TakeSettled(u"preview-long-refreshed.png"_s);
    ASSERT_EQ(refreshed.page, scrolled.page);
    EXPECT_EQ(refreshed.image.copy(refreshed.page), scrolled.image.copy(scrolled.page));
}

TEST_F(PreviewProgram, TheTimedRefreshShowsATypedWord)
{
    const QString window = Start(true, 0);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_GT(TakeOpened(u"preview-timer-opened.png"_s).Count(kText), 50);
    TypeAtEnd(u"ZEBRA"_s);
    EXPECT_GT(TakeWhen(u"preview-timer-refreshed.png"_s, [](const Shot &s) { return s.Count(kTyped) > 50; }).Count(kTyped), 50);
}

// The preview page beside the document goes with the program however it ends: a SIGTERM closes the
// program and takes it; with unsaved changes the signal asks, further signals leave the question and
// the typed text as they are, and the close the user then answers takes the page; a kill leaves it,
// and the next preview of that document takes it and writes its own, which the next close takes. A
// file of that name that the user made stays through all of it.
TEST_F(PreviewProgram, ThePreviewPageGoesWithTheProgramHoweverItEnds)
{
    const QString window = Start(false, 0);
    ASSERT_FALSE(window.isEmpty());
    const QString page = harness.home() + u"/dareve.htm"_s;
    // When the page there was made (its change time, which a new page gets anew); 0 with none.
    const auto made = [&page]() -> qint64 {
        struct stat st {};
        return ::lstat(QFile::encodeName(page).constData(), &st) == 0
                   ? qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec
                   : 0;
    };
    ASSERT_TRUE(harness.waitUntil([&] { return made() != 0; })) << "no preview page beside the document";
    ASSERT_GT(TakeOpened(u"preview-page-shown.png"_s).Count(kText), 50);
    ::kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(program->waitForFinished(60000));
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(page)) << "left after SIGTERM";

    // Unsaved changes: the signal, sent once the document holds the typed text, asks; the signals
    // after it change nothing; No closes the program.
    program = harness.start({fixture});
    const QString again = harness.waitForWindow(program);
    ASSERT_FALSE(again.isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    ASSERT_TRUE(harness.waitUntil([&] { return made() != 0; }));
    // The keys go to the editor once the preview has shown the page (and its window is made).
    ASSERT_GT(TakeOpened(u"preview-page-shown-again.png"_s).Count(kText), 50);
    TypeAtEnd(u"ZEBRA"_s);
    const bool typed = harness.waitForWindowNamed(u"[fixture.htm *]"_s, 60000);
    EXPECT_TRUE(harness.screenshot(shots + u"/preview-typed-before-signal.png"_s));
    ASSERT_TRUE(typed) << "the typed text did not reach the document";
    ::kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(harness.waitForWindowNamed(u"Confirm"_s, 60000)) << "no save question";
    const QString question = harness.windowsNamed(u"Confirm"_s).value(0);
    ::kill(pid_t(program->processId()), SIGTERM);
    ::kill(pid_t(program->processId()), SIGINT);
    ASSERT_TRUE(harness.waitForIdle(program));
    ASSERT_EQ(program->state(), QProcess::Running) << "a further signal ended the program";
    EXPECT_EQ(harness.windowsNamed(u"Confirm"_s), QStringList{question});
    EXPECT_TRUE(QFileInfo::exists(page)) << "the page went while the program runs on";
    EXPECT_TRUE(harness.pressInWindow(question, u"Confirm"_s, u"n"_s));
    ASSERT_TRUE(program->waitForFinished(60000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(page)) << "left after the close";

    // A start after a run that did not end cleanly shows its box first: answered as the user would.
    const auto answerCrashBox = [&] {
        ASSERT_TRUE(harness.waitForWindowNamed(u"Error Closing Korvex"_s)) << "the crash dialog is shown";
        const QString box = harness.windowsNamed(u"Error Closing Korvex"_s).value(0);
        EXPECT_TRUE(harness.pressInWindow(box, u"Error Closing Korvex"_s, u"Escape"_s));
    };

    // Killed: the page stays, and the next preview of the document takes it.
    program = harness.start({fixture});
    ASSERT_FALSE(harness.waitForWindow(program).isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    ASSERT_TRUE(harness.waitUntil([&] { return made() != 0; }));
    const qint64 left = made();
    program->kill();
    ASSERT_TRUE(program->waitForFinished(10000));
    ASSERT_EQ(made(), left) << "a kill can take nothing";
    program = harness.start({fixture});
    ASSERT_FALSE(harness.waitForWindow(program).isEmpty());
    answerCrashBox();
    EXPECT_TRUE(harness.waitUntil([&] { return made() != 0 && made() != left; })) << "the killed run's page stayed";
    ::kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_FALSE(QFileInfo::exists(page));

    // The user's own file of that name: previewed from elsewhere, left as it is.
    QFile own(page);
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("<p>the user's page</p>");
    own.close();
    program = harness.start({fixture});
    ASSERT_FALSE(harness.waitForWindow(program).isEmpty());
    ASSERT_TRUE(harness.waitForStarted());
    EXPECT_GT(TakeOpened(u"preview-beside-users-page.png"_s).Count(kText), 50);
    ::kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(program->waitForFinished(20000));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), "<p>the user's page</p>");
}

// A page in a subfolder of its site, as a new user makes one: the preview shows what it links from
// above its folder, beside the page and, when a file of the user's holds the preview's name, from
// the temporary folder, the user's file left as it is. The program's own viewer draws the picture;
// the web engine also the style sheet, from which alone the page's background and text colours come.
TEST_F(PreviewProgram, APageInASubfolderShowsTheStyleSheetAndPictureItLinksFromAbove)
{
    const QString site = harness.home() + u"/site"_s;
    ASSERT_TRUE(QDir().mkpath(site + u"/products"_s));
    ASSERT_TRUE(QDir().mkpath(site + u"/css"_s));
    ASSERT_TRUE(QDir().mkpath(site + u"/images"_s));
    QFile sheet(site + u"/css/style.css"_s);
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
    sheet.write("body { background: #2B5F8C; color: #F2C12E; font-size: 28px; font-weight: bold; margin: 4px; }\n"
                "p { margin: 0; }\n");
    sheet.close();
    QImage picture(60, 30, QImage::Format_RGB32);
    picture.fill(kTyped);
    ASSERT_TRUE(picture.save(site + u"/images/x.png"_s));
    QFile page(site + u"/products/index.html"_s);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<!DOCTYPE html>\n<html><head><title>Products</title>\n"
               "<link rel=\"stylesheet\" href=\"../css/style.css\"></head>\n"
               "<body><p>Known Word</p><img src=\"../images/x.png\"></body></html>\n");
    page.close();
    Seed(false);
    const QString usersOwn = site + u"/products/dareve.html"_s;
    const auto pictureDrawn = [](const Shot &s) {
        int n = 0;
        for (int y = 0; y < s.image.height(); ++y)
            for (int x = 0; x < s.image.width(); ++x)
                n += Near(s.image.pixel(x, y), kTyped);
        return n >= 60 * 30;
    };
    for (const bool engine : {false, true}) {
        if (engine && !kv::preview::SystemBrowserInstalled())
            continue; // a build without the web engine
        kv::CreateGateway();
        ASSERT_TRUE(OpenProductKey(u"Options\\Pexor"_s, true));
        KorvexReg->WriteBool(u"UseIEPexor"_s, engine);
        KorvexReg->CloseKey();
        kv::FreeGateway();
        QFile::remove(usersOwn);
        for (const bool usersFile : {false, true}) {
            SCOPED_TRACE(std::string(engine ? "web engine, " : "own viewer, ") +
                         (usersFile ? "the user's file holds the preview's name" : "beside the page"));
            if (usersFile) {
                QFile own(usersOwn);
                ASSERT_TRUE(own.open(QIODevice::WriteOnly));
                own.write("<p>the user's page</p>");
            }
            program = harness.start({page.fileName()});
            ASSERT_FALSE(harness.waitForWindow(program).isEmpty());
            ASSERT_TRUE(harness.waitForWindowNamed(u"[index.html]"_s));
            ASSERT_TRUE(harness.waitForStarted());
            const QString name = u"preview-subfolder-"_s + (engine ? u"engine"_s : u"own"_s) +
                                 (usersFile ? u"-temporary.png"_s : u".png"_s);
            const Shot shown = TakeWhen(name, [&](const Shot &s) {
                return pictureDrawn(s) && (!engine || (s.page.width() > 100 && s.Count(kText) > 50));
            });
            EXPECT_TRUE(pictureDrawn(shown)) << "the picture is not drawn";
            if (engine) {
                EXPECT_GT(shown.page.width(), 100) << "the style sheet's background is not drawn";
                EXPECT_GT(shown.Count(kText), 50) << "the style sheet's text colour is not drawn";
            }
            ::kill(pid_t(program->processId()), SIGTERM);
            ASSERT_TRUE(program->waitForFinished(20000));
            if (usersFile) {
                QFile own(usersOwn);
                ASSERT_TRUE(own.open(QIODevice::ReadOnly));
                EXPECT_EQ(own.readAll(), "<p>the user's page</p>");
            }
        }
    }
}

} // namespace
