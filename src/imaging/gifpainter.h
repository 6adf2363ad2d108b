#pragma once
// Plays the frames of an animated GIF image onto a bitmap: waits the frames' delays, applies their
// disposal methods through backup bitmaps, honours the loop count and reports its progress.
//
// A threaded painter only times the frames on its own thread; preparing frame bitmaps, painting and
// the event hooks run on the thread the image lives on (queued calls, waited for). It never touches
// a widget: its target is a QImage. A synchronous painter runs inside StartPainter and pumps the
// event loop while it waits.

#include "imaging/gifimage.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QRect>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>

class TGIFPainter : public QThread {
    Q_OBJECT
public:
    // Timing, in milliseconds and hundredths of a second.
    static constexpr int kDelayUnitMs = 12;
    static constexpr int kDefaultDelay = 10;
    static constexpr int kMinimumDelay = 4;
    static constexpr int kMaximumDelay = 1000; // synchronous painting only
    static constexpr int kSyncWaitStepMs = 100;

    TGIFPainter(TGIFPainter **slot, TGIFPaintFlags flags, const QRect &rect, QImage *canvas, TGIFImage *image);
    ~TGIFPainter() override;

    // The delay, in hundredths, that follows a frame.
    static int FrameDelay(const TGIFSubImage &frame, bool threaded);

    void Start();
    void Stop();
    void Detach(); // the image is going away
    bool Threaded() const { return m_flags & gpThreaded; }
    bool StopRequested() const { return m_stop.load(); }
    void Execute();

    TGIFImage *Image() const { return m_image; }
    QImage *Canvas() const { return m_canvas; }
    QRect Rect() const { return m_rect; }
    TGIFPaintFlags Flags() const { return m_flags; }
    int ActiveFrame() const { return m_activeFrame.load(); }
    int Disposal() const { return m_disposal; }
    bool FramePainted() const { return m_framePainted.load(); }

    TGIFImage::PainterHook OnRunStart, OnFrameStart, OnRepeat, OnRunEnd;

Q_SIGNALS:
    void RunStarted();
    void FrameStarted(int frame);
    void Repeated();
    void RunEnded();
    void Painted(int frame);

protected:
    void run() override;

private:
    friend class TGIFImage;
    void RunOnUserThread(const std::function<void()> &procedure);
    void FireEvent(const TGIFImage::PainterHook &hook, void (TGIFPainter::*signal)());
    bool WaitForStop(qint64 ms); // true when a stop was signalled
    bool CanvasAlive() const;
    void PaintDirect();
    void PaintWithBackups();
    void Cleanup();

    TGIFImage *m_image;
    QImage *m_canvas;
    QRect m_rect;
    TGIFPaintFlags m_flags;
    std::atomic<int> m_activeFrame{-1};
    int m_disposal = 1;
    int m_previousDisposal = 1;
    QImage m_composite, m_savedState, m_backgroundCopy;
    QRgb m_background = 0;
    std::atomic<bool> m_framePainted{false};
    TGIFPainter **m_ownerSlot;
    std::atomic<bool> m_stop{false};
    bool m_hasStopEvent = false;
    QMutex m_stopLock;
    QWaitCondition m_stopEvent;
    bool m_stopSignalled = false;
    bool m_cleanedUp = false;
    bool m_onCachedBitmap = false; // the target is the image's own bitmap
};
