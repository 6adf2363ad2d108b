#include "ui/common/steppingaside.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace kv::ui {

bool RunSteppingAside(QWidget *window, const std::function<void()> &step)
{
    const QPointer<QWidget> self(window);
    const bool shown = window && window->isVisible();
    // A dialog that the step ends (accepted or rejected in the meantime) does not come back.
    bool ended = false;
    QMetaObject::Connection endedConnection;
    if (auto *dialog = qobject_cast<QDialog *>(window))
        endedConnection = QObject::connect(dialog, &QDialog::finished, dialog, [&ended] { ended = true; });
    // The widget's own hiding: a dialog's would end its modal run.
    if (shown)
        window->QWidget::setVisible(false);
    step();
    if (!self)
        return false;
    QObject::disconnect(endedConnection);
    if (!shown)
        return true;
    if (ended) {
        // Its modal run has not seen the end, which came while the widget was hidden: it is shown
        // once more without a window on the screen and hidden as a dialog, which ends the run.
        const bool offScreen = window->testAttribute(Qt::WA_DontShowOnScreen);
        window->setAttribute(Qt::WA_DontShowOnScreen, true);
        window->QWidget::setVisible(true);
        window->hide();
        window->setAttribute(Qt::WA_DontShowOnScreen, offScreen);
        return true;
    }
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

} // namespace kv::ui
