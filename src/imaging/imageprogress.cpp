/*
 * Answers whether Esc was hit through an event filter on the application object, made on the first
 * poll. Delivered key events set its two flags, and the poll combines them.
 */
#include "imaging/imageprogress.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>

namespace {

// Watches every key event of the application for Esc: remembers whether it is down and whether it
// went down since the last poll.
class EscapeKeyWatch : public QObject {
public:
    bool down = false;
    bool pressedSincePoll = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape && !key->isAutoRepeat()) {
                down = type == QEvent::KeyPress;
                if (down)
                    pressedSincePoll = true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

EscapeKeyWatch *escapeKeyWatch()
{
    static EscapeKeyWatch *watch = nullptr;
    if (!watch) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return nullptr;
        watch = new EscapeKeyWatch;
        watch->setParent(app);
        app->installEventFilter(watch);
        // The watch dies with the application; clearing the pointer lets a later call build
        // another instead of using a deleted object.
        QObject::connect(watch, &QObject::destroyed, [] { watch = nullptr; });
    }
    return watch;
}

} // namespace

bool EscapeKeyPressed()
{
    EscapeKeyWatch *watch = escapeKeyWatch();
    if (!watch)
        return false;
    const bool result = watch->down || watch->pressedSincePoll;
    // Only the latch is cleared: a tap that came and went between two polls counts once, while a
    // held key still answers true through down.
    watch->pressedSincePoll = false;
    return result;
}
