// The animation painter and the image's painter bookkeeping.

#include "imaging/gifpainter.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>

namespace {

// Delivers the queued calls of painter threads (their frame painting, events and clean-ups).
void pumpPainterCalls()
{
    // A null receiver covers the objects living in the calling thread, and MetaCall limits it to
    // queued calls. Input and paint events stay queued, so a caller waiting here is not re-entered
    // by user actions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

QRgb toRgb(GIFColor c) { return qRgb(GIFRed(c), GIFGreen(c), GIFBlue(c)); }

} // namespace

TGIFPainter::TGIFPainter(TGIFPainter **slot, TGIFPaintFlags flags, const QRect &rect, QImage *canvas, TGIFImage *image)
    : m_image(image), m_canvas(canvas), m_rect(rect), m_flags(flags), m_ownerSlot(slot)
{
    if (image->Count() <= 1)
        m_flags &= ~gpThreaded;
    // Only a threaded animation has waits worth breaking off; Stop() and the delay code both test
    // this flag before using the condition.
    m_hasStopEvent = (m_flags & gpThreaded) && (m_flags & gpAnimate) && image->Count() > 1;

    if (image->AnimationBackground != kGIFColorNone)
        m_background = toRgb(image->AnimationBackground);
    else if (image->GlobalColorTable().Count() == 0)
        m_background = qRgb(255, 255, 255);
    else
        m_background = toRgb(image->GlobalColorTable().Colors(image->Header().BackgroundColorIndex));

    // Disposal 2 returns the frame's area to the background, 3 to what was there before the frame.
    // The backups are made only if some frame asks for one; a null m_composite later selects
    // PaintDirect.
    bool restoreBackground = false, restorePrevious = false;
    for (int i = 0; i < image->Count(); ++i) {
        if (const TGIFGraphicControlExtension *control = image->Frames(i)->GraphicControl()) {
            restoreBackground |= control->Disposal() == 2;
            restorePrevious |= control->Disposal() == 3;
        }
    }
    // Taken before the first frame is painted, so it holds what lay under the animation.
    // Transparent drawing restores from it instead of filling with m_background.
    if (restoreBackground && (m_flags & gpTransparent))
        m_backgroundCopy = canvas->copy(rect);
    if (restoreBackground || restorePrevious) {
        m_composite = canvas->copy(rect);
        m_savedState = QImage(rect.size(), m_composite.format());
    }
    m_onCachedBitmap = canvas == image->CachedBitmap();
    if (slot)
        *slot = this;
}

TGIFPainter::~TGIFPainter()
{
    // A QThread must not be destroyed while it runs, so the destructor blocks until run() has
    // returned.
    if (isRunning()) {
        Stop();
        wait();
    }
}

// Gives the delay in file units. No control extension, or a delay of 0, means kDefaultDelay, and
// other values are raised to at least kMinimumDelay. Only in-place painting is capped, since there
// the wait holds up the caller.
int TGIFPainter::FrameDelay(const TGIFSubImage &frame, bool threaded)
{
    int delay = kDefaultDelay;
    if (const TGIFGraphicControlExtension *control = frame.GraphicControl(); control && control->Delay() != 0) {
        delay = qMax<int>(kMinimumDelay, control->Delay());
        if (!threaded)
            delay = qMin(kMaximumDelay, delay);
    }
    return delay;
}

// Does nothing for an in-place painter, which StartPainter runs through Execute(), nor for one
// that has finished: a painter is used for one run.
void TGIFPainter::Start()
{
    if (Threaded() && !isRunning() && !isFinished())
        start(m_image ? m_image->PainterPriority : QThread::NormalPriority);
}

// Only asks: it returns without waiting for the thread. The signal is stored under the lock as
// well as woken, so a stop that arrives just before WaitForStop begins to wait is not lost.
void TGIFPainter::Stop()
{
    m_stop = true;
    requestInterruption();
    if (Threaded() && m_hasStopEvent) {
        QMutexLocker lock(&m_stopLock);
        m_stopSignalled = true;
        m_stopEvent.wakeAll();
    }
}

// Cuts the links to the image, after which Cleanup() touches neither the image's painter list nor
// the owner's slot.
void TGIFPainter::Detach()
{
    m_stop = true;
    m_image = nullptr;
    m_ownerSlot = nullptr;
}

bool TGIFPainter::WaitForStop(qint64 ms)
{
    QMutexLocker lock(&m_stopLock);
    if (!m_stopSignalled)
        m_stopEvent.wait(&m_stopLock, QDeadlineTimer(ms));
    const bool signalled = m_stopSignalled;
    m_stopSignalled = false; // auto-reset
    return signalled;
}

// The painter object lives in the thread that created it, so the call is queued there and the
// painter thread blocks until it has run. That is why the lambdas may capture locals by reference,
// and why the creating thread must keep delivering queued calls while it waits for a painter.
void TGIFPainter::RunOnUserThread(const std::function<void()> &procedure)
{
    if (Threaded() && QThread::currentThread() != thread())
        QMetaObject::invokeMethod(this, procedure, Qt::BlockingQueuedConnection);
    else
        procedure();
}

void TGIFPainter::FireEvent(const TGIFImage::PainterHook &hook, void (TGIFPainter::*signal)())
{
    RunOnUserThread([&] {
        if (hook)
            hook(this);
        Q_EMIT(this->*signal)();
    });
}

bool TGIFPainter::CanvasAlive() const
{
    // The image's own bitmap is the usual target: once it is freed there is nothing to paint on.
    if (!m_image || !m_canvas)
        return false;
    // Compares addresses only, because m_canvas may point to a bitmap that is already freed and
    // must not be read.
    if (m_onCachedBitmap)
        return m_image->CachedBitmap() == m_canvas;
    return !m_canvas->isNull();
}

void TGIFPainter::run() { Execute(); }

void TGIFPainter::Execute()
{
    try {
        const bool threaded = Threaded();
        FireEvent(OnRunStart, &TGIFPainter::RunStarted);
        // One pass unless a loop extension or gpRepeatForever says otherwise. A threaded painter
        // that reads LoopCount 3, without gpRepeatForever, sets this to 3 during the first pass
        // and counts 2, 1, 0 at the pass ends: three passes in all.
        int loopCount = 1;
        int loopStart = 0;
        bool loopSeen = false;
        // A threaded painter shows its first frame at once; an in-place one starts with a delay of
        // 1 and so goes through the event-processing wait first.
        int delay = threaded ? 0 : 1;
        m_previousDisposal = 1;
        m_framePainted = false;
        QElapsedTimer clock;
        clock.start();
        qint64 startTime = 0;

        while ((loopCount != 0 || (m_flags & gpRepeatForever)) && !m_stop) {
            if (m_framePainted)
                FireEvent(OnRepeat, &TGIFPainter::Repeated);
            for (int index = loopStart; !m_stop && m_image && index < m_image->Count(); ++index) {
                m_activeFrame = index;
                TGIFSubImage *frame = m_image->Frames(index);
                // An empty frame ends the pass; the frames after it are not shown.
                if (frame->Empty())
                    break;
                if (delay > 0) {
                    // Renders the coming frame before the wait is computed, so that the time this
                    // takes comes out of the delay.
                    RunOnUserThread([&] {
                        if (!m_stop)
                            frame->Bitmap();
                    });
                    // If the delay comes to 100 ms and 30 ms have passed since the last frame
                    // began, 70 ms are left to wait.
                    qint64 wait = qint64(delay) * kDelayUnitMs - (clock.elapsed() - startTime);
                    if (threaded) {
                        if (wait > 0 && m_hasStopEvent && WaitForStop(wait))
                            return;
                        if (wait > 0 && !m_hasStopEvent)
                            QThread::msleep(quint64(wait));
                    } else {
                        // At least 1 ms, so that events are processed once per frame even when
                        // painting is running late.
                        wait = qMax<qint64>(wait, 1);
                        // Event handlers may delete this painter or detach it from its image, so
                        // the guard is tested before any member is read again.
                        QPointer<TGIFPainter> alive(this);
                        while (wait > 0 && !m_stop) {
                            QElapsedTimer step;
                            step.start();
                            QThread::msleep(quint64(qMin<qint64>(kSyncWaitStepMs, wait)));
                            QCoreApplication::processEvents();
                            if (!alive || !m_image)
                                return;
                            wait -= step.elapsed();
                        }
                    }
                } else {
                    QThread::yieldCurrentThread();
                }
                if (m_stop || !m_image)
                    return;

                // Taken before painting, so painting time counts towards the next delay.
                startTime = clock.elapsed();
                m_disposal = 1;
                for (const auto &extension : frame->Extensions()) {
                    // Only the first loop extension counts. Later passes start at the frame that
                    // carries it, so the frames before it play once.
                    if (const auto *loop = dynamic_cast<const TGIFAppExtNSLoop *>(extension.get()); loop && !loopSeen) {
                        loopSeen = true;
                        loopCount = loop->LoopCount;
                        // -1 is never counted down, so the loop runs until stopped. In place, a
                        // count of 0 stays 0 and playing ends after this pass unless
                        // gpRepeatForever is set.
                        if ((loopCount == 0 || (m_flags & gpRepeatForever)) && threaded)
                            loopCount = -1;
                        loopStart = index;
                    } else if (const auto *control = dynamic_cast<const TGIFGraphicControlExtension *>(extension.get())) {
                        m_disposal = control->Disposal();
                    }
                }
                RunOnUserThread([&] {
                    if (OnFrameStart)
                        OnFrameStart(this);
                    Q_EMIT FrameStarted(index);
                });
                if (m_stop)
                    return;
                RunOnUserThread([&] {
                    if (m_stop || !m_image)
                        return;
                    if (m_onCachedBitmap && m_image->CachedBitmap() != m_canvas) {
                        m_stop = true; // the image's bitmap is gone: nothing to paint on
                        return;
                    }
                    if (!m_composite.isNull())
                        PaintWithBackups();
                    else
                        PaintDirect();
                });
                // Recorded after painting: PaintWithBackups needs the disposal of the frame before
                // the current one.
                m_previousDisposal = m_disposal;
                if (!(m_flags & gpAnimate))
                    break;
                if (m_stop)
                    return;
                // A frame's delay is the time it stays visible, so it is applied before the next
                // frame, also across the start of a new pass.
                delay = FrameDelay(*frame, threaded);
            }
            if (loopCount > 0)
                --loopCount;
            if (!((m_flags & gpAnimate) && (m_flags & gpRepeat)))
                break;
        }
        m_activeFrame = -1;
        // A stopped run does not report RunEnded; only one that played to its end does.
        if (!m_stop)
            FireEvent(OnRunEnd, &TGIFPainter::RunEnded);
    } catch (...) {
        // An error ends the painter; it never leaves its thread.
    }
    m_activeFrame = -1;
}

void TGIFPainter::PaintDirect()
{
    if ((m_flags & gpCheckCanvas) && !CanvasAlive()) {
        m_stop = true;
        return;
    }
    TGIFSubImage *frame = m_image->Frames(m_activeFrame);
    {
        // The inner scope ends the QPainter before the signals go out, so that receivers can read
        // the finished canvas.
        QPainter painter(m_canvas);
        frame->Draw(painter, m_rect, m_flags & gpTransparent);
    }
    m_framePainted = true;
    Q_EMIT Painted(m_activeFrame);
    if (m_canvas == m_image->CachedBitmap())
        Q_EMIT m_image->Changed();
}

// m_composite holds the picture the next frame builds on, and the canvas receives a copy. Disposal
// is applied to m_composite after the copy, so the canvas shows the frame until the next one is
// painted.
void TGIFPainter::PaintWithBackups()
{
    if ((m_flags & gpCheckCanvas) && !CanvasAlive()) {
        m_stop = true;
        return;
    }
    TGIFSubImage *frame = m_image->Frames(m_activeFrame);
    const bool transparent = m_flags & gpTransparent;
    // Reserved disposal values (4 to 7) behave as "do not dispose".
    const auto keeps = [](int disposal) { return disposal != 2 && disposal != 3; };

    // After a kept frame the canvas already matches m_composite, so the frame is drawn on the
    // canvas alone. With disposals 1, 3, 1 the second frame never enters m_composite, and the
    // third frame's copy wipes it from the canvas.
    if (m_disposal == 3 && keeps(m_previousDisposal)) {
        QPainter painter(m_canvas);
        frame->Draw(painter, m_rect, transparent);
    } else {
        QImage *surface = &m_composite;
        // The previous frame was itself disposed of, so the canvas still shows it. This frame goes
        // on a copy of m_composite, which stays as it was for the next one.
        if (m_disposal == 3) {
            m_savedState = m_composite.copy();
            surface = &m_savedState;
        }
        {
            QPainter painter(surface);
            frame->Draw(painter, surface->rect(), transparent);
        }
        {
            QPainter painter(m_canvas);
            // Source mode replaces the canvas pixels, alpha included. Blending would let the
            // previous frame show through transparent areas.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(m_rect, *surface);
        }
        if (m_disposal == 2) {
            // The backups start at (0, 0) and share one size, so the same rectangle addresses both
            // the composite and the background copy.
            const QRect area = frame->FrameRect(m_composite.rect());
            QPainter painter(&m_composite);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            if (transparent)
                painter.drawImage(area, m_backgroundCopy, area);
            else
                painter.fillRect(area, QColor::fromRgb(m_background));
        }
    }
    m_framePainted = true;
    Q_EMIT Painted(m_activeFrame);
    if (m_canvas == m_image->CachedBitmap())
        Q_EMIT m_image->Changed();
}

void TGIFPainter::Cleanup()
{
    // May be called more than once; only the first call acts.
    if (m_cleanedUp)
        return;
    m_cleanedUp = true;
    // The slot may already hold a newer painter, which must not be cleared.
    if (m_ownerSlot && *m_ownerSlot == this)
        *m_ownerSlot = nullptr;
    if (m_image) {
        QMutexLocker lock(&m_image->m_paintersLock);
        m_image->m_painters.removeAll(this);
    }
    m_image = nullptr;
    m_composite = m_savedState = m_backgroundCopy = QImage();
}

// --- the image's side ---------------------------------------------------------------------------

TGIFPainter *TGIFImage::StartPainter(TGIFPainter **slot, QImage *canvas, TGIFPaintFlags flags, const QRect &rect)
{
    // Returns a painter only when it is threaded, and the caller must then call Start(). An
    // in-place painter has already run and been deleted on return, so the result is null.
    if (Empty() || !canvas || rect.isEmpty()) {
        if (slot)
            *slot = nullptr;
        return nullptr;
    }
    // One frame has nothing to animate: it is painted once, in place. Asked to repeat, a painter
    // running in place would never return.
    if (Count() == 1)
        flags &= ~(gpThreaded | gpRepeat | gpRepeatForever);
    auto *painter = new TGIFPainter(slot, flags, rect, canvas, this);
    {
        QMutexLocker lock(&m_paintersLock);
        m_painters.append(painter);
    }
    painter->OnRunStart = OnRunStart;
    painter->OnFrameStart = OnFrameStart;
    painter->OnRepeat = OnRepeat;
    painter->OnRunEnd = OnRunEnd;
    if (painter->Threaded()) {
        // With the painter as context this runs in its own object's thread, not in the finished
        // one. wait() lets the thread end completely, and deleteLater() is used because the
        // painter is still delivering this call.
        connect(painter, &QThread::finished, painter, [painter] {
            painter->wait();
            painter->Cleanup();
            painter->deleteLater();
        });
        return painter;
    }
    // Handlers run during Execute() may delete the image, and the slot may be one of its members,
    // so it is written only if the image survived.
    QPointer<TGIFImage> self(this);
    painter->Execute();
    painter->Cleanup();
    delete painter;
    if (self && slot)
        *slot = nullptr;
    return nullptr;
}

void TGIFImage::StopPainter()
{
    if (m_defaultPainter && m_defaultPainter->Threaded()) {
        // The loop ends when Cleanup() clears m_defaultPainter through the slot. For a started
        // painter that happens in the queued finished handler, so the calls must be pumped here.
        while (TGIFPainter *painter = m_defaultPainter) {
            painter->Stop();
            if (!painter->isRunning() && !painter->isFinished()) {
                // Never started: nothing will clean it up but us.
                painter->Cleanup();
                delete painter;
                continue;
            }
            pumpPainterCalls();
            QThread::yieldCurrentThread();
        }
        FreeCachedBitmap();
    } else if (m_defaultPainter) {
        // An in-place painter is still executing further up the call stack; it can only be asked
        // to stop, and StartPainter deletes it.
        m_defaultPainter->Stop();
    }
}

void TGIFImage::StopAllPainters()
{
    for (;;) {
        QList<TGIFPainter *> painters;
        {
            // Works on a copy of the list: Cleanup() takes the same non-recursive lock to remove
            // the painter, so holding it during the loop would deadlock.
            QMutexLocker lock(&m_paintersLock);
            painters = m_painters;
        }
        if (painters.isEmpty())
            break;
        int threaded = 0;
        for (auto it = painters.rbegin(); it != painters.rend(); ++it) {
            TGIFPainter *painter = *it;
            painter->Stop();
            if (!painter->Threaded())
                continue;
            if (!painter->isRunning() && !painter->isFinished()) {
                painter->Cleanup();
                delete painter;
                continue;
            }
            ++threaded;
        }
        // In-place painters can not finish until this call returns, so waiting for them would
        // never end.
        if (threaded == 0)
            break;
        pumpPainterCalls();
        QThread::yieldCurrentThread();
    }
    m_cachedBitmap.reset();
}

void TGIFImage::FreeCachedBitmap()
{
    // Does not wait for the painter, which notices by comparing addresses that its canvas is gone.
    if (m_defaultPainter)
        m_defaultPainter->Stop();
    m_cachedBitmap.reset();
}

void TGIFImage::NewCachedBitmap()
{
    if (m_cachedBitmap)
        return;
    // The logical screen is the file's own claim: it is held to the cap of a frame.
    if (qint64(Width()) * Height() > kGIFMaxFramePixels)
        throw GIFException(GIFError::TooLarge);
    // A side of 0 would give a null QImage that can not be painted on, so each side is at least 1.
    m_cachedBitmap = std::make_unique<QImage>(qMax(1, Width()), qMax(1, Height()), QImage::Format_ARGB32_Premultiplied);
    m_cachedBitmap->fill(Qt::transparent);
}

void TGIFImage::SetPaintFlags(TGIFPaintFlags flags)
{
    if (flags == m_paintFlags)
        return;
    // A painter keeps the flags it was created with, so a running one is stopped rather than
    // updated.
    if (m_defaultPainter)
        m_defaultPainter->Stop();
    m_paintFlags = flags;
    RefreshColorTables();
    Q_EMIT Changed();
}

void TGIFImage::DrawAnimated(QPainter &canvas, const QRect &rect)
{
    // While an animation runs, repaints land here: the painter updates the cached bitmap and emits
    // Changed, and the redraw just shows its current state.
    if (m_cachedBitmap && !(m_paintFlags & gpDirect)) {
        canvas.drawImage(rect, *m_cachedBitmap);
        return;
    }
    if (m_cachedBitmap && m_defaultPainter && m_defaultPainter->Canvas() == m_cachedBitmap.get())
        return;
    StopPainter();
    // A painter outlives this call, the QPainter does not: the painter always works on the
    // image's own bitmap, which is then shown in the rectangle.
    NewCachedBitmap();
    QPointer<TGIFImage> self(this);
    TGIFPainter *painter = StartPainter(&m_defaultPainter, m_cachedBitmap.get(), m_paintFlags, m_cachedBitmap->rect());
    if (!self)
        return;
    if (painter) {
        painter->Start();
        // Waits for the first frame, pumping because the frame is painted through this thread. The
        // slot is compared first: pumping may delete the painter, and Cleanup() clears the slot
        // before that.
        while (m_defaultPainter == painter && !painter->StopRequested() && !painter->FramePainted()) {
            pumpPainterCalls();
            QThread::yieldCurrentThread();
        }
    }
    const QImage bitmap = AsBitmap();
    canvas.drawImage(rect, bitmap);
}
