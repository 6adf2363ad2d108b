/*
 * Guards the delivery of each event, so one whose handler threw is reported to Qt as not handled.
 */
#include "app/application.h"

bool TKorvexApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        qWarning("Dropped at the event loop: %s", e.what());
    } catch (...) {
        qWarning("Dropped at the event loop: an unknown exception");
    }
    return false;
}
