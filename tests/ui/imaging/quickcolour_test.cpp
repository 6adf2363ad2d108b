/*
 * Sends mouse and key events to the quick colour pop-up and checks the colour it shows, the text
 * it passes to its callback and when it goes away. The fixture tests build the pop-up with
 * insert(), whose callback appends to inserted, and hold it in a QPointer. They drain the event
 * queue before they look whether the pop-up has freed itself. The picker is replaced through the
 * static RunPicker, and the last test checks the placement function against a made-up screen.
 */
#include "common/testsupport.h"
#include "core/colourhelpers.h"
#include "platform/registry.h"
#include "ui/common/glyphs.h"
#include "ui/imaging/imagingarea.h"
#include "ui/imaging/quickcolour.h"
#include "ui/widgets/colourpicker.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class QuickColour : public ::testing::Test {
protected:
    kvtest::ScopedKorvexHome home;
    QStringList inserted;
    // The callback captures the fixture, so it must not be called after the test has ended.
    std::function<void(const QString &)> insert() { return [this](const QString &t) { inserted.append(t); }; }
    // RunPicker is static: without this reset a picker set by one test would still be there in the
    // next.
    void TearDown() override { TfrmQuickColor::RunPicker = {}; }
};

TEST_F(QuickColour, PointingShowsAndAClickInsertsTheColour)
{
    // QPointer turns null when the pop-up is deleted; a plain pointer would dangle and could not
    // be tested.
    QPointer<TfrmQuickColor> popup = new TfrmQuickColor(insert());
    popup->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup.data()));
    EXPECT_EQ(popup->lblHex->text(), u"#000000"_s);
    // The grid and the custom colours show the dropper, screen cursor 1300.
    EXPECT_EQ(kv::ui::ScreenCursorNumber(popup->gridColors->cursor()), 1300);
    EXPECT_EQ(kv::ui::ScreenCursorNumber(popup->pnlCustom->cursor()), 1300);
    EXPECT_NE(kv::ui::ScreenCursor(1200).shape(), Qt::ArrowCursor);
    EXPECT_NE(kv::ui::ScreenCursor(1250).shape(), Qt::ArrowCursor);
    QTest::mouseMove(popup->gridColors, QPoint(5, 5));
    EXPECT_EQ(popup->lblRGB->text(), u"255,255,255"_s);
    EXPECT_EQ(popup->lblHex->text(), u"#FFFFFF"_s);
    // Between the cells nothing changes.
    QTest::mouseMove(popup->gridColors, QPoint(12, 25));
    EXPECT_EQ(popup->lblHex->text(), u"#FFFFFF"_s);
    QTest::mouseClick(popup->gridColors, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(inserted, QStringList{u"#FFFFFF"_s});
    kvtest::drainEvents();
    EXPECT_TRUE(popup.isNull()); // it freed itself
}

// The keys move through the grid and show the colour, as pointing does; they never choose one.
TEST_F(QuickColour, KeysShowAColourAndOnlyAClickInsertsIt)
{
    QPointer<TfrmQuickColor> popup = new TfrmQuickColor(insert());
    popup->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup.data()));
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_End, Qt::Key_Up})
        QTest::keyClick(popup->gridColors, key);
    kvtest::drainEvents();
    // Still there after the events have run, so no key closed it.
    ASSERT_FALSE(popup.isNull());
    EXPECT_TRUE(inserted.isEmpty());
    const QString shown = popup->lblHex->text();
    // ColorToHexText gives the digits without "#". The expected text is taken from the selected
    // cell, so the test does not depend on the grid's layout.
    EXPECT_EQ(shown, u"#"_s + ColorToHexText(popup->gridColors->CellColour(popup->gridColors->Selected())));
    EXPECT_NE(shown, u"#000000"_s);
    popup->close();
}

TEST_F(QuickColour, MoreColorsInsertsOnlyAfterOk)
{
    for (const bool ok : {false, true}) {
        inserted.clear();
        // The stub changes the colour even when it returns false, so the second check proves that
        // the answer, not a changed colour, decides about inserting.
        TfrmQuickColor::RunPicker = [ok](TColor *colour) {
            *colour = kv::colour::MakeColour(0x12, 0x34, 0x56);
            return ok;
        };
        QPointer<TfrmQuickColor> popup = new TfrmQuickColor(insert());
        popup->show();
        popup->btnColor->click();
        kvtest::drainEvents();
        EXPECT_TRUE(popup.isNull());
        EXPECT_EQ(inserted, ok ? QStringList{u"#123456"_s} : QStringList{});
    }
}

TEST_F(QuickColour, CustomColoursComeFromThePickerAndAreNeverWritten)
{
    {
        TRegIniFile reg(kv::colour::PickerKeyPath());
        // Stores the colours (0,2,3), (1,2,3) and (2,2,3) under the names 0 to 2.
        for (int i = 0; i < 3; ++i)
            reg.WriteString(u"Custom Colours"_s, QString::number(i), QString::number(kv::colour::MakeColour(i, 2, 3)));
    }
    QPointer<TfrmQuickColor> popup = new TfrmQuickColor(insert());
    popup->show();
    EXPECT_EQ(popup->CustomPanel(2)->Colour(), kv::colour::MakeColour(2, 2, 3));
    // Number 3 has no stored value, so its panel is white.
    EXPECT_EQ(popup->CustomPanel(3)->Colour(), kv::colour::MakeColour(255, 255, 255));
    QTest::mouseClick(popup->CustomPanel(1), Qt::LeftButton);
    EXPECT_EQ(inserted, QStringList{u"#010203"_s});
    kvtest::drainEvents();
    QStringList names;
    TRegIniFile(kv::colour::PickerKeyPath()).ReadSection(u"Custom Colours"_s, names);
    // Still the three names written above: the white panels were not stored.
    EXPECT_EQ(names.size(), 3);
    EXPECT_EQ(TRegIniFile(kv::colour::PickerKeyPath()).ReadString(QString(), u"Last File"_s, QString()), u"websafe.pal"_s);
}

TEST_F(QuickColour, CancelClosesWithoutInserting)
{
    QPointer<TfrmQuickColor> popup = new TfrmQuickColor(insert());
    popup->show();
    QTest::mouseClick(popup->panCancel, Qt::LeftButton);
    kvtest::drainEvents();
    EXPECT_TRUE(popup.isNull());
    EXPECT_TRUE(inserted.isEmpty());
}

TEST(QuickColourPlace, UnderItsButtonOrCentredAndAlwaysOnTheScreen)
{
    // A fixed screen and size keep the expected places independent of the machine's real screen.
    const QRect screen(0, 0, 1280, 600);
    const QSize size(219, 322);
    QWidget window;
    window.setGeometry(800, 100, 400, 300);
    auto *button = new QWidget(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Asked from the window instead of taken as (800, 100), because the window system may place it
    // elsewhere.
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    struct Case {
        const char *what;
        QRect button; // in the window; empty: opened from the menu
        QPoint expected;
    };
    // With the origin at (800, 100) the places are (810, 120), (1061, 120), (810, 278) and (890,
    // 130). The second would reach 1180 + 219 = 1399 and the third 400 + 322 = 722, both past the
    // screen.
    const Case cases[] = {
        {"under the button", QRect(10, 0, 20, 20), origin + QPoint(10, 20)},
        {"button at the screen's right edge: moved left until it fits", QRect(380, 0, 20, 20),
         QPoint(1280 - 219, origin.y() + 20)},
        {"button near the bottom: moved up", QRect(10, 280, 20, 20), QPoint(origin.x() + 10, 600 - 322)},
        {"from the menu: centred over the window at the dock's top", QRect(), QPoint(origin.x() + (400 - 219) / 2, 130)},
    };
    for (const Case &c : cases) {
        button->setGeometry(c.button);
        const QPoint at = kv::imaging::QuickColourPlace(size, c.button.isEmpty() ? nullptr : button, &window, 130, screen);
        EXPECT_EQ(at, c.expected) << c.what;
        EXPECT_TRUE(screen.contains(QRect(at, size))) << c.what;
    }
    // A window partly off the screen's left edge: the centred pop-up is moved right onto it.
    window.move(-390, 100);
    // Centred it would start near -390 + 90 = -300.
    EXPECT_EQ(kv::imaging::QuickColourPlace(size, nullptr, &window, 130, screen).x(), 0);
}

} // namespace
