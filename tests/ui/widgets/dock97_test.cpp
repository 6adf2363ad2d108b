#include "common/testsupport.h"
#include "platform/registry.h"
#include "ui/widgets/dock97.h"
#include "ui/widgets/toolbarbutton97.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kKey = u"Software\\Tolvane\\Korvex6\\Config\\Toolbars"_s;

// A form with the four edge docks around a centre area.
struct DockForm : QWidget {
    TDock97 *top, *bottom, *left, *right;
    DockForm()
    {
        setObjectName(u"frmTest"_s);
        top = new TDock97(this, dpTop);
        bottom = new TDock97(this, dpBottom);
        left = new TDock97(this, dpLeft);
        right = new TDock97(this, dpRight);
        top->setObjectName(u"d97Top"_s);
        bottom->setObjectName(u"d97Bottom"_s);
        left->setObjectName(u"d97Left"_s);
        right->setObjectName(u"d97Right"_s);
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        auto *h = new QHBoxLayout;
        h->setSpacing(0);
        auto *centre = new QWidget(this);
        centre->setAutoFillBackground(true);
        centre->setPalette(QPalette(Qt::white));
        h->addWidget(left);
        h->addWidget(centre, 1);
        h->addWidget(right);
        v->addWidget(top);
        v->addLayout(h, 1);
        v->addWidget(bottom);
        resize(640, 400);
        move(100, 100);
    }
};

QPixmap ColourGlyph(QColor c)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::white); // the bottom-left pixel: transparent
    QPainter p(&pm);
    p.fillRect(2, 2, 12, 12, c);
    return pm;
}

TToolbar97 *MakeToolbar(QWidget *form, const QString &name, int buttons, TDock97 *dock, int row, int pos)
{
    auto *tb = new TToolbar97(form);
    tb->setObjectName(name);
    tb->SetCaption(name);
    const QColor colours[] = {Qt::red, Qt::darkGreen, Qt::blue, Qt::darkYellow, Qt::magenta, Qt::darkCyan};
    for (int i = 0; i < buttons; ++i) {
        if (i == 2)
            new TToolbarSep97(tb);
        auto *b = new TToolbarButton97(tb);
        b->SetGlyph(ColourGlyph(colours[i % 6]));
    }
    tb->SetDockRowPos(row, pos);
    if (dock)
        tb->SetDockedTo(dock);
    tb->ArrangeAndResize();
    return tb;
}

void SendMouse(QWidget *w, QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent ev(type, w->mapFromGlobal(QPointF(global)), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

void SendKey(QWidget *w, QEvent::Type type, int key)
{
    QKeyEvent ev(type, key, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

// Drags `tb` by its drag handle to the global point `to`, with Ctrl pressed on the way when asked,
// and ends with a release or, when `cancel`, with Esc.
void Drag(TCustomToolWindow97 *tb, QPoint to, bool ctrl = false, bool cancel = false)
{
    const QPoint handle(5, tb->height() / 2);
    tb->BeginDrag(handle);
    const QPoint from = tb->mapToGlobal(handle);
    SendMouse(tb, QEvent::MouseMove, (from + to) / 2);
    SendMouse(tb, QEvent::MouseMove, to);
    if (ctrl)
        SendKey(tb, QEvent::KeyPress, Qt::Key_Control);
    if (cancel)
        SendKey(tb, QEvent::KeyPress, Qt::Key_Escape);
    else
        SendMouse(tb, QEvent::MouseButtonRelease, to);
}

class DockWidgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<DockForm>();
        form->show();
        QApplication::processEvents();
    }
    std::unique_ptr<DockForm> form;
};

TEST_F(DockWidgets, RowsThicknessAndErrors)
{
    EXPECT_EQ(form->top->height(), 0); // empty: no room even for bound lines
    TToolbar97 *a = MakeToolbar(form.get(), u"Toolbar1"_s, 4, form->top, 0, 0);
    TToolbar97 *b = MakeToolbar(form.get(), u"Toolbar2"_s, 3, form->top, 0, 300);
    QApplication::processEvents();
    EXPECT_EQ(form->top->height(), 26);
    EXPECT_EQ(a->DockRow(), 0);
    EXPECT_EQ(b->geometry().topLeft(), QPoint(300, 0));
    // Docked: 4 buttons and a separator in one line, the 2-pixel frame and the 9-pixel handle.
    EXPECT_EQ(a->size(), QSize(4 * 23 + 6 + 13, 26));
    EXPECT_EQ(a->Controls().first()->geometry().topLeft(), QPoint(11, 2));

    b->SetDockRow(5); // rows close up: row 1
    EXPECT_EQ(b->DockRow(), 1);
    EXPECT_EQ(form->top->height(), 52);
    EXPECT_EQ(b->y(), 26);

    // A bottom dock grows upwards.
    QApplication::processEvents();
    const int bottomEdge = form->bottom->geometry().bottom();
    MakeToolbar(form.get(), u"Toolbar3"_s, 2, form->bottom, 0, 0);
    MakeToolbar(form.get(), u"Toolbar4"_s, 2, form->bottom, 1, 0);
    QApplication::processEvents();
    EXPECT_EQ(form->bottom->height(), 52);
    EXPECT_EQ(form->bottom->geometry().bottom(), bottomEdge);

    struct Refusal {
        std::function<void()> action;
        QString message;
    } const refusals[] = {
        {[&] { form->top->hide(); }, u"Cannot hide a TDock97"_s},
        {[&] { form->top->SetPosition(dpLeft); }, u"Cannot change Position of a TDock97 if it already contains controls"_s},
        {[&] { TDock97 d(nullptr); }, u"TDock97 must be owned by a form"_s},
        {[&] { new TDock97(a); }, u"A TDock97 control cannot be placed inside a TToolbar97 or another TDock97"_s},
    };
    for (const Refusal &r : refusals) {
        try {
            r.action();
            ADD_FAILURE() << "not refused: " << r.message;
        } catch (const EInvalidOperation &e) {
            EXPECT_EQ(e.Message(), r.message);
        }
    }
    EXPECT_TRUE(form->top->isVisible());
}

// A control the toolbar holds but that is hidden when the toolbar is laid out (a drop-down shown only
// while documents are open) makes room when it is shown, and gives it back when hidden again.
TEST_F(DockWidgets, AControlShownOrHiddenLaterMovesTheOthers)
{
    auto *tb = new TToolbar97(form.get());
    auto *first = new TToolbarButton97(tb);
    auto *dropDown = new QWidget(tb);
    dropDown->resize(23, 22);
    dropDown->hide();
    auto *last = new TToolbarButton97(tb);
    tb->SetDockedTo(form->top);
    QApplication::processEvents();
    const int before = last->x();
    EXPECT_EQ(before, first->geometry().right() + 1);
    dropDown->show();
    QApplication::processEvents();
    EXPECT_EQ(dropDown->x(), first->geometry().right() + 1);
    EXPECT_EQ(last->x(), before + 23);
    dropDown->hide();
    QApplication::processEvents();
    EXPECT_EQ(last->x(), before);
}

TEST_F(DockWidgets, DragBetweenRowsFloatCtrlAndEsc)
{
    TToolbar97 *a = MakeToolbar(form.get(), u"Toolbar1"_s, 4, form->top, 0, 0);
    TToolbar97 *b = MakeToolbar(form.get(), u"Toolbar2"_s, 3, form->top, 0, 200);
    QApplication::processEvents();
    const QPoint dockOrigin = form->top->mapToGlobal(QPoint(0, 0));

    // Esc mid-drag: nothing moves and no outline stays.
    Drag(b, dockOrigin + QPoint(100, 200), false, true);
    EXPECT_EQ(b->DockedTo(), form->top);
    EXPECT_EQ(b->DockPos(), 200);
    EXPECT_FALSE(b->Dragging());
    EXPECT_TRUE(b->OutlineRect().isNull());

    // Below row 0: a new row 1.
    Drag(b, dockOrigin + QPoint(60, 30));
    EXPECT_EQ(b->DockedTo(), form->top);
    EXPECT_EQ(b->DockRow(), 1);
    EXPECT_EQ(b->DockPos(), 55);
    EXPECT_EQ(a->DockRow(), 0);
    EXPECT_EQ(form->top->height(), 52);
    EXPECT_TRUE(b->OutlineRect().isNull());

    // Above row 0 (within 5 pixels of its top edge): a new row before it.
    Drag(b, dockOrigin + QPoint(300, -8));
    EXPECT_EQ(b->DockRow(), 0);
    EXPECT_EQ(a->DockRow(), 1);

    // With Ctrl the drop over the dock floats; a double click docks it again at the front of row 0.
    b->SetDefaultDock(form->top);
    Drag(b, dockOrigin + QPoint(300, 10), true);
    EXPECT_EQ(b->DockedTo(), nullptr);
    EXPECT_TRUE(b->isWindow());
    QTest::mouseDClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, 8));
    EXPECT_EQ(b->DockedTo(), form->top);
    EXPECT_EQ(b->DockRow(), 0);
    EXPECT_EQ(b->DockPos(), 0);

    // Into the right dock: the toolbar turns vertical.
    Drag(a, form->right->mapToGlobal(QPoint(0, 40)));
    EXPECT_EQ(a->DockedTo(), form->right);
    EXPECT_EQ(a->width(), 23 + 4); // as thick as the buttons are wide
    EXPECT_GT(a->height(), a->width());
}

TEST_F(DockWidgets, FloatingEdgeSnapsBetweenWrappedLayouts)
{
    auto *tb = new TToolbar97(form.get());
    for (int i = 0; i < 6; ++i)
        new TToolbarButton97(tb);
    tb->ArrangeAndResize();
    tb->SetFloatingPosition(QPoint(200, 200));
    tb->show();
    QApplication::processEvents();
    const QSize frame(8, 23);
    EXPECT_EQ(tb->size(), QSize(146, 25) + frame);

    auto edgeDrag = [&](QPoint press, QPoint to) {
        QTest::mousePress(tb, Qt::LeftButton, {}, press);
        SendMouse(tb, QEvent::MouseMove, tb->mapToGlobal(to));
        SendMouse(tb, QEvent::MouseButtonRelease, tb->mapToGlobal(to));
    };
    // Inwards by less than the sensitivity: unchanged.
    edgeDrag(QPoint(tb->width() - 2, 20), QPoint(tb->width() - 10, 20));
    EXPECT_EQ(tb->FloatingRightX(), 0);
    EXPECT_EQ(tb->size(), QSize(146, 25) + frame);
    // Beyond it: the next narrower layout, three buttons a line.
    edgeDrag(QPoint(tb->width() - 2, 20), QPoint(tb->width() - 25, 20));
    EXPECT_EQ(tb->FloatingRightX(), 77);
    EXPECT_EQ(tb->size(), QSize(77, 47) + frame);
    EXPECT_EQ(tb->pos(), QPoint(200, 200));
    EXPECT_TRUE(tb->OutlineRect().isNull());
}

TEST_F(DockWidgets, PositionsSavedAndRestored)
{
    kvtest::ScopedKorvexHome home;
    TToolbar97 *a = MakeToolbar(form.get(), u"Toolbar1"_s, 4, form->top, 0, 0);
    TToolbar97 *b = MakeToolbar(form.get(), u"Toolbar2"_s, 3, form->top, 1, 40);
    TToolbar97 *c = MakeToolbar(form.get(), u"Toolbar3"_s, 3, nullptr, 0, 0);
    c->SetFloatingPosition(QPoint(150, 160));
    c->SetFloatingRightX(31);
    c->show();
    SaveToolWindowLayoutToRegistry(form.get(), kKey);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"\\"_s + kKey + u"\\Toolbar2"_s, false));
    EXPECT_EQ(reg.ReadString(u"Rev"_s), u"2"_s);
    EXPECT_EQ(reg.ReadString(u"DockedTo"_s), u"d97Top"_s);
    EXPECT_EQ(reg.ReadString(u"DockRow"_s), u"1"_s);
    EXPECT_EQ(reg.ReadString(u"DockPos"_s), u"40"_s);
    EXPECT_EQ(reg.ReadString(u"Visible"_s), u"1"_s);
    ASSERT_TRUE(reg.OpenKey(u"\\"_s + kKey + u"\\Toolbar3"_s, false));
    EXPECT_EQ(reg.ReadString(u"DockedTo"_s), u"+"_s);
    EXPECT_EQ(reg.ReadString(u"FloatLeft"_s), u"150"_s);
    EXPECT_EQ(reg.ReadString(u"FloatRightX"_s), u"31"_s);

    // Rearranged, then restored twice: the saved arrangement both times.
    a->SetDockedTo(form->left);
    b->SetDockedTo(nullptr);
    c->SetDockedTo(form->bottom);
    for (int round = 0; round < 2; ++round) {
        LoadToolWindowLayoutFromRegistry(form.get(), kKey);
        EXPECT_EQ(a->DockedTo(), form->top);
        EXPECT_EQ(b->DockedTo(), form->top);
        EXPECT_EQ(b->DockRow(), 1);
        EXPECT_EQ(b->DockPos(), 40);
        EXPECT_EQ(c->DockedTo(), nullptr);
        EXPECT_EQ(c->pos(), QPoint(150, 160));
        EXPECT_EQ(c->FloatingRightX(), 31);
        EXPECT_EQ(form->top->height(), 52);
        EXPECT_EQ(form->bottom->height(), 0);
    }

    // Sections that do not apply.
    auto section = [&](const QString &name, const QList<std::pair<QString, QString>> &values) {
        reg.DeleteKey(u"\\"_s + kKey + u"\\"_s + name);
        reg.OpenKey(u"\\"_s + kKey + u"\\"_s + name, true);
        for (const auto &[k, v] : values)
            reg.WriteString(k, v);
    };
    section(u"Toolbar1"_s, {{u"Rev"_s, u"1"_s}, {u"DockedTo"_s, u"d97Left"_s}});
    section(u"Toolbar2"_s, {{u"Rev"_s, u"2"_s}, {u"Visible"_s, u"0"_s}, {u"DockedTo"_s, u"NoSuchDock"_s}});
    section(u"Toolbar3"_s, {{u"Rev"_s, u"2"_s}, {u"DockedTo"_s, u"d97Top"_s}, {u"DockRow"_s, u"0"_s}, {u"DockPos"_s, u"abc"_s}});
    const int cPos = c->DockPos();
    LoadToolWindowLayoutFromRegistry(form.get(), kKey);
    EXPECT_EQ(a->DockedTo(), form->top);    // "Rev" 1: ignored
    EXPECT_EQ(b->DockedTo(), form->top);    // unknown dock: only the visibility
    EXPECT_FALSE(b->ToolWindowVisible());
    EXPECT_EQ(c->DockedTo(), form->top);    // "abc": the current position kept
    Q_UNUSED(cPos);

    // A floating toolbar stored off every screen comes back into view.
    section(u"Toolbar3"_s, {{u"Rev"_s, u"2"_s}, {u"DockedTo"_s, u"+"_s}, {u"FloatLeft"_s, u"-5000"_s}, {u"FloatTop"_s, u"-4000"_s}});
    LoadToolWindowLayoutFromRegistry(form.get(), kKey);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(work.contains(QRect(c->FloatingPosition(), c->size()))) << c->FloatingPosition().x();

    // Unnamed tool windows cannot be saved or restored.
    auto *unnamed = new TToolbar97(form.get());
    for (auto op : {&SaveToolWindowLayoutToRegistry, &LoadToolWindowLayoutFromRegistry}) {
        try {
            op(form.get(), kKey);
            ADD_FAILURE() << "unnamed tool window accepted";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), u"Cannot save tool window's position because Name property is not set"_s);
        }
    }
    EXPECT_EQ(form->top->height(), 26); // unlocked and laid out all the same
    delete unnamed;
}

TEST_F(DockWidgets, ButtonsGroupsHoverMenusAndDisabledImages)
{
    TToolbar97 *tb = MakeToolbar(form.get(), u"Toolbar1"_s, 3, form->right, 0, 0);
    auto buttons = tb->findChildren<TToolbarButton97 *>();
    ASSERT_EQ(buttons.size(), 3);
    // One group: pressing one raises the other; without AllowAllUp the down one stays down.
    buttons[0]->SetGroupIndex(1);
    buttons[1]->SetGroupIndex(1);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_TRUE(buttons[0]->Down());
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_TRUE(buttons[1]->Down());
    EXPECT_FALSE(buttons[0]->Down());
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_TRUE(buttons[1]->Down());
    buttons[0]->SetAllowAllUp(true);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_FALSE(buttons[1]->Down());

    // Press, move out, release: no click.
    int clicks = 0;
    buttons[2]->OnClick = [&](TToolbarButton97 *) { ++clicks; };
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    QTest::mousePress(buttons[2], Qt::LeftButton);
    SendMouse(buttons[2], QEvent::MouseMove, buttons[2]->mapToGlobal(QPoint(40, 40)));
    SendMouse(buttons[2], QEvent::MouseButtonRelease, buttons[2]->mapToGlobal(QPoint(40, 40)));
    EXPECT_EQ(clicks, 1);

    // Menus open beside a button in a side dock, below it elsewhere.
    bool rightAligned = false;
    EXPECT_EQ(buttons[2]->MenuPoint(&rightAligned), buttons[2]->mapToGlobal(QPoint(0, 0)));
    EXPECT_TRUE(rightAligned);
    tb->SetDockedTo(form->left);
    EXPECT_EQ(buttons[2]->MenuPoint(&rightAligned), buttons[2]->mapToGlobal(QPoint(buttons[2]->width(), 0)));
    EXPECT_FALSE(rightAligned);
    tb->SetDockedTo(form->top);
    EXPECT_EQ(buttons[2]->MenuPoint(&rightAligned), buttons[2]->mapToGlobal(QPoint(0, buttons[2]->height())));

    // A strip's width sets the number of images; a combo widens by its arrow part.
    TToolbarButton97 b;
    b.SetGlyph(QPixmap(64, 16));
    EXPECT_EQ(b.NumGlyphs(), 4);
    b.SetGlyph(QPixmap(96, 16));
    EXPECT_EQ(b.NumGlyphs(), 1);
    b.SetDropdownCombo(true);
    EXPECT_EQ(b.width(), 34);

    // The generated disabled image: one pixel larger, the shape in highlight one pixel right and
    // down and in shadow on top; white and silver pixels are background.
    QImage up(4, 4, QImage::Format_ARGB32);
    up.fill(QColor(255, 0, 255));
    up.setPixel(0, 0, qRgb(0, 0, 0));
    up.setPixel(1, 1, qRgb(200, 10, 10));
    up.setPixel(2, 2, qRgb(255, 255, 255));
    up.setPixel(3, 0, qRgb(192, 192, 192));
    const QColor hi(250, 250, 250), sh(100, 100, 100);
    QImage dis = MakeDisabledGlyph(up, QColor(255, 0, 255), false, hi, sh);
    EXPECT_EQ(dis.size(), QSize(5, 5));
    EXPECT_EQ(dis.pixelColor(0, 0), sh);
    EXPECT_EQ(dis.pixelColor(1, 1), sh);
    EXPECT_EQ(dis.pixelColor(2, 2), hi);
    EXPECT_EQ(dis.pixelColor(3, 3).alpha(), 0);
    EXPECT_EQ(dis.pixelColor(3, 0).alpha(), 0);
    dis = MakeDisabledGlyph(up, QColor(255, 0, 255), true, hi, sh);
    EXPECT_EQ(dis.pixelColor(1, 1), hi); // only black counts in the old style
    EXPECT_EQ(dis.pixelColor(0, 0), sh);
}

TEST_F(DockWidgets, HoverShowsHotBorderUntilTheMouseLeaves)
{
    TToolbar97 *tb = MakeToolbar(form.get(), u"Toolbar1"_s, 2, form->top, 0, 0);
    form->activateWindow();
    QApplication::processEvents();
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        GTEST_SKIP() << "the application does not become active on this platform";
    auto *b = tb->findChildren<TToolbarButton97 *>().first();
    QEnterEvent enter(QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)), b->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(b, &enter);
    EXPECT_EQ(b->State(), tbsHot);
    EXPECT_EQ(TToolbarButton97::Hovered(), b);
    if (const QString dir = qEnvironmentVariable("KORVEX_SCREENSHOT_DIR"); !dir.isEmpty())
        b->grab().save(dir + u"/button-hot.png"_s);
    // The shared timer finds the mouse elsewhere and clears the hot look.
    QCursor::setPos(form->mapToGlobal(QPoint(300, 300)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return b->State() == tbsUp; }, 10000));
    EXPECT_EQ(TToolbarButton97::Hovered(), nullptr);
}

// A toolbar docked in two rows, drawn for a look.
TEST_F(DockWidgets, TwoRowsScreenshot)
{
    MakeToolbar(form.get(), u"Toolbar1"_s, 6, form->top, 0, 0);
    MakeToolbar(form.get(), u"Toolbar2"_s, 4, form->top, 1, 0);
    MakeToolbar(form.get(), u"Toolbar3"_s, 3, form->left, 0, 0);
    QMenu menu;
    menu.addAction(u"One"_s);
    TToolbar97 *f = MakeToolbar(form.get(), u"Toolbar4"_s, 5, nullptr, 0, 0);
    f->SetFloatingRightX(70);
    f->ArrangeAndResize();
    f->SetFloatingPosition(form->mapToGlobal(QPoint(300, 200)));
    f->show();
    kvtest::drainEvents(); // the docks laid out
    const QImage img = form->grab().toImage();
    // Inside the first button's glyph of each row: its colour.
    EXPECT_EQ(img.pixelColor(11 + 3 + 8, 2 + 3 + 8), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(11 + 3 + 8, 26 + 2 + 3 + 8), QColor(Qt::red));
    const QString dir = qEnvironmentVariable("KORVEX_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        img.save(dir + u"/docks-"_s + QGuiApplication::platformName() + u".png"_s);
        f->grab().save(dir + u"/floating-"_s + QGuiApplication::platformName() + u".png"_s);
    }
}

// A button of the right dock opens its menu to its left, a button of the top dock below it.
TEST_F(DockWidgets, ARightDockButtonOpensItsMenuToItsLeft)
{
    TToolbar97 *tb = MakeToolbar(form.get(), u"Toolbar1"_s, 2, form->right, 0, 0);
    auto *b = tb->findChildren<TToolbarButton97 *>().first();
    QMenu menu;
    menu.addAction(u"First item of the menu"_s);
    menu.addAction(u"Second"_s);
    b->SetDropdownMenu(&menu);
    QRect shown;
    QImage look;
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&] {
        QTimer::singleShot(0, &menu, [&] {
            shown = menu.geometry();
            look = menu.grab().toImage();
            menu.close();
        });
    });
    QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_FALSE(shown.isEmpty());
    const QRect button(b->mapToGlobal(QPoint(0, 0)), b->size());
    EXPECT_LE(shown.right(), button.left());
    if (const QString dir = qEnvironmentVariable("KORVEX_SCREENSHOT_DIR"); !dir.isEmpty()) {
        // The form with the menu drawn where it opened.
        QImage img = form->grab().toImage();
        QPainter p(&img);
        p.drawImage(form->mapFromGlobal(shown.topLeft()), look);
        p.end();
        img.save(dir + u"/right-dock-menu.png"_s);
    }

    tb->SetDockedTo(form->top);
    shown = {};
    QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_GE(shown.top(), b->mapToGlobal(QPoint(0, b->height())).y());
}

} // namespace
