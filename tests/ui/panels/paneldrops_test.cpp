// Drags between the resource panels on a real X server: the mouse is moved by xdotool, so the drag
// goes through XDND as a user's does and the docks' gate sees it as it comes. Skipped on the
// offscreen platform (ctest runs these under Xvfb).

#include "ui/panels/resourcedocks.h"
#include "common/testsupport.h"
#include "common/xsync.h"
#include "core/korvexreg.h"
#include "ui/widgets/toolpanel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMainWindow>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// A list that takes every drop it is offered and counts them.
class TDropCounter : public QListWidget {
public:
    explicit TDropCounter(QWidget *parent) : QListWidget(parent)
    {
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
    }
    int Drops = 0;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        ++Drops;
        event->acceptProposedAction();
    }
};

// The main window's own drops (the ground behind the documents), counted.
class TFormDrops : public QObject {
public:
    int Drops = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            static_cast<QDragMoveEvent *>(event)->acceptProposedAction();
            return true;
        case QEvent::Drop:
            ++Drops;
            static_cast<QDropEvent *>(event)->acceptProposedAction();
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

QListWidget *dragSource(QWidget *parent, const QString &item)
{
    auto *list = new QListWidget(parent);
    list->addItem(item);
    list->setDragEnabled(true);
    list->setDragDropMode(QAbstractItemView::DragOnly);
    return list;
}

class PanelDropsUnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs an X server (QT_QPA_PLATFORM=xcb)";
        KVTEST_REQUIRE_PROGRAM("xdotool", "xdotool");
        {
            // Not a first run: no default panels.
            TKorvexReg reg;
            ASSERT_TRUE(OpenProductKey(reg, u"Config\\Toolbars"_s, true));
            CloseProductKey(reg);
        }
        form.setGeometry(40, 40, 1000, 600);
        area = new QWidget;
        form.setCentralWidget(TResourceDocks::Build(&form, area));
        docks = TResourceDocks::of(&form);
        using C = kv::ui::TDropControl;
        // Local Files on the left with its list and tree, Internet Files on the right with its list.
        docks->RegisterPanel({u"tpnlFiles"_s, u"Local Files"_s, u"Files"_s, true, 2, {}}, [this](TToolPanel *panel) {
            auto *column = new QVBoxLayout(panel->Content());
            localList = dragSource(panel->Content(), u"page.htm"_s);
            localTree = dragSource(panel->Content(), u"folder"_s);
            column->addWidget(localList);
            column->addWidget(localTree);
            docks->RegisterDropControl(localList, C::LocalFilesList);
            docks->RegisterDropControl(localTree, C::LocalFilesTree);
        });
        docks->RegisterPanel({u"tpnlInternet"_s, u"Internet Files"_s, u"Internet"_s, false, 1, {}},
                             [this](TToolPanel *panel) {
                                 auto *column = new QVBoxLayout(panel->Content());
                                 remoteList = new TDropCounter(panel->Content());
                                 column->addWidget(remoteList);
                                 docks->RegisterDropControl(remoteList, C::InternetFilesList);
                             });
        form.setAcceptDrops(true);
        form.installEventFilter(&formDrops);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        docks->TogglePanel(u"tpnlFiles"_s);
        docks->TogglePanel(u"tpnlInternet"_s);
        ASSERT_TRUE(localList && localTree && remoteList);
        ASSERT_TRUE(waitFor([&] { return localList->isVisible() && remoteList->isVisible(); }));
        // The panels' windows mapped and laid out where the server has them before points are taken.
        kvtest::syncWithXServer();
    }
    static bool waitFor(const std::function<bool()> &condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 30000)
            QTest::qWait(20);
        return condition();
    }
    // Presses on the first item of the list, moves in steps to the point and lets go; the event loop
    // serves the drag while xdotool moves the mouse.
    void drag(QListWidget *from, QPoint to)
    {
        const QRect item = from->visualItemRect(from->item(0));
        const QPoint start = from->viewport()->mapToGlobal(item.center());
        QStringList args{u"mousemove"_s, QString::number(start.x()), QString::number(start.y()), u"mousedown"_s, u"1"_s};
        for (int step = 1; step <= 12; ++step) {
            const QPoint p = start + (to - start) * step / 12;
            args << u"sleep"_s << u"0.05"_s << u"mousemove"_s << QString::number(p.x()) << QString::number(p.y());
        }
        args << u"sleep"_s << u"0.3"_s << u"mouseup"_s << u"1"_s;
        QProcess mouse;
        mouse.start(u"xdotool"_s, args);
        ASSERT_TRUE(mouse.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return mouse.state() == QProcess::NotRunning; }));
        // Whatever the pointer did has been handled here, the drop included, before the counts.
        kvtest::syncWithXServer();
    }

    kvtest::ScopedKorvexHome home;
    QMainWindow form;
    TFormDrops formDrops;
    QWidget *area = nullptr;
    TResourceDocks *docks = nullptr;
    QListWidget *localList = nullptr, *localTree = nullptr;
    TDropCounter *remoteList = nullptr;
};

TEST_F(PanelDropsUnderX, APanelsDragReachesOnlyTheTargetsTheRouterSendsItTo)
{
    const QPoint remote = remoteList->viewport()->mapToGlobal(remoteList->viewport()->rect().center());
    const QPoint ground = area->mapToGlobal(area->rect().center());
    // The Local Files list hands its files to the Internet Files list, and to the main window,
    // which opens them.
    drag(localList, remote);
    EXPECT_EQ(remoteList->Drops, 1);
    drag(localList, ground);
    EXPECT_EQ(formDrops.Drops, 1);
    // The folder tree hands over to the site trees only: neither the Internet Files list nor the
    // main window takes its drag.
    drag(localTree, remote);
    EXPECT_EQ(remoteList->Drops, 1);
    drag(localTree, ground);
    EXPECT_EQ(formDrops.Drops, 1);
    // The gate let the lists' drags through again after the refusals.
    drag(localList, remote);
    EXPECT_EQ(remoteList->Drops, 2);
}

} // namespace
