// Moving a floating toolbar: the cost of one pointer move during a drag (the docking test against
// the form's four docks, the outline's new place and its repaint), the work the program does 60
// times a second while the user drags. Per cent of a core at 60 moves a second = time per move
// × 60 / 1 s. Run under Xvfb (QT_QPA_PLATFORM=xcb) to include the outline window's X traffic.

#include "benchmain.h"
#include "ui/widgets/dock97.h"
#include "ui/widgets/toolbarbutton97.h"

#include <QApplication>
#include <QBoxLayout>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

namespace {

void BM_FloatingToolbarMove(benchmark::State &state)
{
    QWidget form;
    auto *v = new QVBoxLayout(&form);
    auto *top = new TDock97(&form, dpTop);
    auto *bottom = new TDock97(&form, dpBottom);
    v->addWidget(top);
    v->addStretch(1);
    v->addWidget(bottom);
    form.resize(800, 600);
    form.show();
    auto *tb = new TToolbar97(&form);
    for (int i = 0; i < 12; ++i)
        new TToolbarButton97(tb);
    tb->ArrangeAndResize();
    tb->SetFloatingPosition(QPoint(200, 200));
    tb->show();
    QApplication::processEvents();
    tb->BeginDrag(QPoint(20, 10));
    int step = 0;
    for (auto _ : state) {
        // Across the middle of the form, away from the docks: the outline follows as a floating one.
        const QPoint global = form.mapToGlobal(QPoint(100 + step % 400, 200 + (step / 7) % 200));
        QMouseEvent ev(QEvent::MouseMove, tb->mapFromGlobal(QPointF(global)), QPointF(global), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tb, &ev);
        QApplication::processEvents(); // the outline's repaint
        ++step;
    }
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(tb, &esc);
}
BENCHMARK(BM_FloatingToolbarMove)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QApplication>(argc, argv);
}
