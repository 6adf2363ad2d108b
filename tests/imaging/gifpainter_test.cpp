/*
 * Tests the playing of GIF images: frame timing, loop passes, stopping, drawing through the image
 * itself, and frame disposal. Most tests build a small palette animation in memory, count the
 * callbacks the image fires, then check pixels of the target canvas; the disposal test loads a
 * prepared file instead. Painting either finishes inside StartPainter, which then returns null, or
 * yields a painter that has to be started. In the second case progress is seen by pumping the
 * event loop until a counter or the caller's slot changes.
 */
#include "common/testsupport.h"
#include "imaging/gifimage.h"
#include "imaging/gifpainter.h"
#include "buildpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// An animation of `frames` full-screen 4 × 4 frames, frame i filled with colour i, each with the
// given delay and a loop extension (when loops >= 0) on the first frame.
std::unique_ptr<TGIFImage> animation(int frames, int delay, int loops)
{
    auto gif = std::make_unique<TGIFImage>();
    QList<QRgb> table;
    // Each entry has its own colour, so one pixel tells which frame is showing: entry 0 is (0,
    // 255, 7) and entry 2 is (60, 195, 7). Green would drop below zero from entry 9 on.
    for (int i = 0; i < 8; ++i)
        table << qRgb(i * 30, 255 - i * 30, 7);
    gif->GlobalColorTable().ImportRGBQuads(table);
    for (int f = 0; f < frames; ++f) {
        auto frame = std::make_unique<TGIFSubImage>(gif.get());
        frame->SetBounds(0, 0, 4, 4);
        // A 4 × 4 frame holds 16 one-byte palette indices, so frame 2 is filled with the value 2.
        // Frames past 7 would point outside the table above.
        std::fill(frame->Pixels(), frame->Pixels() + 16, uchar(f));
        // A negative count leaves the extension out altogether, which is a different input from a
        // stored count of 0.
        if (f == 0 && loops >= 0) {
            auto loop = std::make_unique<TGIFAppExtNSLoop>(frame.get());
            loop->LoopCount = quint16(loops);
            frame->AddExtension(std::move(loop));
        }
        auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
        control->SetDelay(quint16(delay));
        frame->AddExtension(std::move(control));
        // The move empties `frame`, so bounds, pixels and extensions must all be set before it.
        gif->AddFrame(std::move(frame));
    }
    return gif;
}

// Counts callbacks. The handlers capture this object's address, so it must not be moved or copied
// after attach(), and attaching a second Events to the same image replaces the first.
struct Events {
    int runStart = 0, frameStart = 0, repeat = 0, runEnd = 0;
    void attach(TGIFImage &gif)
    {
        gif.OnRunStart = [this](TGIFPainter *) { ++runStart; };
        gif.OnFrameStart = [this](TGIFPainter *) { ++frameStart; };
        gif.OnRepeat = [this](TGIFPainter *) { ++repeat; };
        gif.OnRunEnd = [this](TGIFPainter *) { ++runEnd; };
    }
};

// Runs the event loop until the condition holds; the bound only keeps a broken painter from
// hanging the suite.
template <typename F> bool waitFor(F condition, int boundMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // bound.
    while (!condition()) {
        if (timer.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(GIFPainter, FrameDelays)
{
    struct Case {
        int delay; // -1: no graphic control extension
        bool threaded;
        int ms;
    };
    // The same stored delay of 5000 gives 60000 ms threaded but 12000 ms synchronously, while a
    // delay of 0 counts the same as no control extension at all: 120 ms.
    const QList<Case> cases = {{2, true, 48}, {0, true, 120}, {-1, true, 120}, {5000, true, 60000}, {5000, false, 12000}, {3, false, 48}};
    for (const Case &c : cases) {
        TGIFImage gif;
        TGIFSubImage frame(&gif);
        std::unique_ptr<TGIFGraphicControlExtension> control;
        if (c.delay >= 0) {
            control = std::make_unique<TGIFGraphicControlExtension>(&frame);
            control->SetDelay(quint16(c.delay));
        }
        EXPECT_EQ(TGIFPainter::FrameDelay(frame, c.threaded) * TGIFPainter::kDelayUnitMs, c.ms)
            << "delay " << c.delay << (c.threaded ? " threaded" : " synchronous");
    }
}

TEST(GIFPainter, OneFramePaintsSynchronously)
{
    auto gif = animation(1, 2, -1);
    Events events;
    events.attach(*gif);
    QImage canvas(8, 8, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    // A non-null start value, never dereferenced, proves that StartPainter itself clears the slot.
    TGIFPainter *slot = reinterpret_cast<TGIFPainter *>(1);
    EXPECT_EQ(gif->StartPainter(&slot, &canvas, kGIFDefaultPaintFlags, canvas.rect()), nullptr);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(canvas.pixel(7, 7), qRgb(0, 255, 7)) << "the frame is stretched over the rectangle";
    EXPECT_EQ(events.runStart, 1);
    EXPECT_EQ(events.frameStart, 1);
    EXPECT_EQ(events.runEnd, 1);

    // Asked to repeat for ever (as the media views ask of every GIF), one frame is still painted
    // once and the call returns; the timer only ends a painter that would hang the suite.
    for (const int loops : {-1, 0, 3}) {
        auto still = animation(1, 2, loops);
        Events seen;
        seen.attach(*still);
        bool stopped = false;
        QTimer guard;
        guard.setSingleShot(true);
        // The guard can fire only if StartPainter processes events while it runs, which is how a
        // painter that keeps looping would be caught.
        QObject::connect(&guard, &QTimer::timeout, [&] { stopped = true; still->StopAllPainters(); });
        guard.start(5000);
        TGIFPainter *painter = nullptr;
        still->StartPainter(&painter, &canvas, TGIFPaintFlags(kGIFDefaultPaintFlags | gpRepeatForever), canvas.rect());
        EXPECT_FALSE(stopped) << "loop extension " << loops;
        EXPECT_EQ(seen.frameStart, 1) << "loop extension " << loops;
        EXPECT_EQ(seen.runEnd, 1) << "loop extension " << loops;
    }
}

TEST(GIFPainter, LoopCountGivesPassesAndStopEndsALongWaitAtOnce)
{
    auto gif = animation(3, 1, 2);
    Events events;
    events.attach(*gif);
    QImage canvas(4, 4, QImage::Format_ARGB32_Premultiplied);
    TGIFPainter *slot = nullptr;
    TGIFPainter *painter = gif->StartPainter(&slot, &canvas, kGIFDefaultPaintFlags, canvas.rect());
    ASSERT_TRUE(painter);
    EXPECT_EQ(slot, painter);
    painter->Start();
    ASSERT_TRUE(waitFor([&] { return slot == nullptr; }));
    EXPECT_EQ(events.runStart, 1);
    // Three frames in two passes give 6 frame starts, with a single repeat between the passes.
    EXPECT_EQ(events.frameStart, 6) << "a loop count of 2 plays the frames twice";
    EXPECT_EQ(events.repeat, 1);
    EXPECT_EQ(events.runEnd, 1);
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(60, 195, 7)) << "the last frame stays";

    // Endless repetition with a long delay: a stop ends the wait at once and skips OnRunEnd.
    auto endless = animation(2, 5000, 0);
    Events endlessEvents;
    endlessEvents.attach(*endless);
    painter = endless->StartPainter(&slot, &canvas, kGIFDefaultPaintFlags, canvas.rect());
    ASSERT_TRUE(painter);
    painter->Start();
    // Waiting for the first frame makes the stop land in the delay after it, not before playing
    // has begun.
    ASSERT_TRUE(waitFor([&] { return endlessEvents.frameStart == 1; }));
    QPointer<TGIFPainter> watched(painter);
    painter->Stop();
    // The bound of 10 s is well below the frame's delay, so a painter that slept its delay out
    // would fail here.
    ASSERT_TRUE(waitFor([&] { return slot == nullptr; }, 10000)) << "the 60 s wait was not cut short";
    EXPECT_EQ(endlessEvents.runEnd, 0);
    EXPECT_EQ(endlessEvents.frameStart, 1);
}

TEST(GIFPainter, DrawStartsOnePainterAndTheImageStopsItWhenItGoes)
{
    auto gif = animation(3, 5000, 0);
    QImage target(20, 20, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    int changes = 0;
    QObject::connect(gif.get(), &TGIFImage::Changed, [&] { ++changes; });
    gif->SetPaintFlags(gif->PaintFlags());
    EXPECT_EQ(changes, 0) << "unchanged flags do nothing";
    {
        // The scope ends the QPainter before the target's pixels are read and the image is
        // destroyed.
        QPainter painter(&target);
        gif->Draw(painter, target.rect());
        TGIFPainter *first = gif->DefaultPainter();
        ASSERT_TRUE(first);
        gif->Draw(painter, target.rect());
        EXPECT_EQ(gif->DefaultPainter(), first);
    }
    EXPECT_EQ(target.pixel(10, 10), qRgb(0, 255, 7)) << "the first frame is shown at once";
    QPointer<TGIFPainter> painter(gif->DefaultPainter());
    gif.reset(); // stops and waits for the painter
    waitFor([&] { return painter.isNull(); }, 5000);
    // Deferred deletions can stay queued when processEvents is called with no event loop running
    // above it, so they are delivered explicitly. The result of the wait is ignored because the
    // check below decides.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(painter.isNull());
}

TEST(GIFPainter, DisposalMatchesImageMagicksCoalescing)
{
    KVTEST_REQUIRE_PROGRAM(u"convert"_s, "imagemagick");
    // An animation with every disposal and ImageMagick's coalesced frames of it (c_NN.png), made by
    // the build (tests/imaging/make-fixtures.sh).
    const QString folder = QStringLiteral(KORVEX_IMAGING_FIXTURES "/painter/");
    const QString file = folder + u"d.gif"_s;
    ASSERT_TRUE(QFile::exists(file)) << file << " is missing: build the test_imaging target";
    TGIFImage gif;
    gif.LoadFromFile(file);
    QImage canvas(gif.Width(), gif.Height(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QList<QImage> shown;
    TGIFPainter *slot = nullptr;
    // Playing is over when StartPainter returns, so the signal has to be connected from inside the
    // run. Each snapshot is a deep copy, since later frames are painted over the same canvas.
    gif.OnRunStart = [&](TGIFPainter *painter) {
        QObject::connect(painter, &TGIFPainter::Painted, painter, [&](int) { shown << canvas.copy(); });
    };
    // Synchronous, played once, transparent pixels kept.
    gif.StartPainter(&slot, &canvas, gpTransparent | gpAnimate, canvas.rect());
    // One snapshot per frame is required before the loop, which indexes `shown` by frame number.
    ASSERT_EQ(shown.size(), gif.Count());
    for (int i = 0; i < gif.Count(); ++i) {
        // The number is padded to two digits, so frame 3 is compared with c_03.png.
        const QImage expected(folder + u"c_%1.png"_s.arg(i, 2, 10, QChar(u'0')));
        ASSERT_FALSE(expected.isNull());
        const QImage actual = shown[i].convertToFormat(QImage::Format_ARGB32);
        int differing = 0;
        for (int y = 0; y < actual.height(); ++y)
            for (int x = 0; x < actual.width(); ++x) {
                const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
                // Alpha must always agree, but colour is ignored where the expected pixel is fully
                // transparent: 0x00FFFFFF and 0x00000000 count as equal, as premultiplied storage
                // keeps no colour there.
                if (qAlpha(a) != qAlpha(e) || (qAlpha(e) != 0 && (a & 0xFFFFFF) != (e & 0xFFFFFF)))
                    ++differing;
            }
        EXPECT_EQ(differing, 0) << "frame " << i;
    }
}

} // namespace
