#include "ui/imaging/imagingarea.h"

#include "ui/common/areas.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/imaging/quickcolour.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>

using namespace Qt::Literals::StringLiterals;

namespace kv::imaging {

namespace {
// The toolbar slot of the quick colour button ("QuickColor").
constexpr int kQuickColourSlot = 60;
} // namespace

TfrmQuickColor *ShowQuickColour(const kv::ui::TAreaSetup &setup, const TImagingParts &parts)
{
    QMainWindow *window = setup.Window;
    const QPointer<TMDI> mdi(parts.MDI);
    const QPointer<TfrmDoc> doc(parts.DocWindow);
    auto *popup = new TfrmQuickColor([mdi, doc](const QString &text) {
        if (mdi && doc && mdi->DocumentCount() > 0)
            doc->SetSelText(text);
    }, window);
    // From the toolbar button: under the button; from the menu: centred over the main window at the
    // top of its upper toolbar dock.
    QPoint at;
    QWidget *under = QApplication::widgetAt(QCursor::pos());
    while (under && under->property("kvSlot").toInt() != kQuickColourSlot && under != window)
        under = under->parentWidget();
    if (under && under->property("kvSlot").toInt() == kQuickColourSlot) {
        at = under->mapToGlobal(QPoint(0, under->height()));
    } else if (window) {
        QWidget *dock = window->findChild<QWidget *>(u"d97Top"_s);
        const int top = dock ? dock->mapToGlobal(QPoint(0, 0)).y() : window->mapToGlobal(QPoint(0, 0)).y();
        at = QPoint(window->mapToGlobal(QPoint(0, 0)).x() + (window->width() - popup->width()) / 2, top);
    }
    if (QScreen *screen = window ? window->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - popup->width())));
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - popup->height())));
    }
    popup->move(at);
    popup->show();
    return popup;
}

TImagingArea SetupArea(const kv::ui::TAreaSetup &setup, const TImagingParts &parts)
{
    TImagingArea area;
    if (setup.Commands->Route(u"mnuFormatColor"_s, [setup, parts] { ShowQuickColour(setup, parts); }, false))
        ++area.RoutedCommands;
    return area;
}

} // namespace kv::imaging
