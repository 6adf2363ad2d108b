/*
 * Checks small helpers shared by the windows: key filtering, enabling, centring, questions,
 * clipboard, busy cursor and picture drawing. Each test sets up its own widgets or images and
 * reads the result back from them. Message boxes are answered by a hook, so no window waits for a
 * user, and the pictures come from files the test writes itself.
 */
#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/common/interfacehelpers.h"

#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(InterfaceHelpersTest, DigitKeyFilterPassesDigitsAndBackspace)
{
    // A key that passes comes back unchanged, and a refused one becomes character 0. Character 8
    // is Backspace, without which a field using the filter could not be corrected.
    for (char16_t key : {u'0', u'5', u'9', char16_t(8)})
        EXPECT_EQ(DigitKeyFilter(QChar(key)), QChar(key)) << int(key);
    // The Arabic-Indic 3 is a digit to Unicode, so a filter built on QChar::isDigit would wrongly
    // let it through.
    for (char16_t key : {u'a', u'Z', u'-', u' ', u'.', char16_t(13), char16_t(0x0663) /* Arabic-Indic 3 */})
        EXPECT_EQ(DigitKeyFilter(QChar(key)), QChar(0)) << int(key);
}

TEST(InterfaceHelpersTest, EnableChildControlsSetsTheDirectChildrenAndTheControl)
{
    QWidget group;
    QWidget *child = new QWidget(&group);
    QWidget *grandchild = new QWidget(child);
    // Disabled by its own call, so Qt does not enable it again when its parents are enabled. That
    // makes it show whether the helper went deeper than one level.
    grandchild->setEnabled(false);

    EnableChildControls(&group, false);
    EXPECT_FALSE(group.isEnabled());
    EXPECT_TRUE(child->testAttribute(Qt::WA_ForceDisabled)) << "disabled itself, not only through its parent";
    EnableChildControls(&group, true);
    EXPECT_TRUE(group.isEnabled());
    EXPECT_TRUE(child->isEnabled());
    EXPECT_FALSE(grandchild->isEnabled()) << "only direct children are set";
    // A null control must be accepted and do nothing.
    EnableChildControls(nullptr, true);
}

TEST(InterfaceHelpersTest, CenterImageInParentKeepsTheSizeAndStaysInside)
{
    struct Case {
        QSize parent;
        QSize picture;
        QPoint expected;
    };
    // In the second case 101 / 2 - 21 / 2 is 50 - 10 = 40 across, and 51 / 2 - 11 / 2 is 25 - 5 =
    // 20 down. In the fourth the width gives 10 - 30 = -20, which is raised to 0.
    const Case cases[] = {
        {{100, 50}, {20, 10}, {40, 20}},
        {{101, 51}, {21, 11}, {40, 20}}, // each half drops its remainder
        {{11, 11}, {4, 4}, {3, 3}},
        {{20, 20}, {60, 10}, {0, 5}},    // wider than the parent: left edge at 0
        {{20, 20}, {60, 60}, {0, 0}},
    };
    for (const Case &c : cases) {
        QWidget parent;
        parent.resize(c.parent);
        QWidget *picture = new QWidget(&parent);
        picture->setGeometry(7, 9, c.picture.width(), c.picture.height());
        CenterImageInParent(picture);
        EXPECT_EQ(picture->geometry(), QRect(c.expected, c.picture)) << c.parent.width() << "x" << c.parent.height();
    }
    // Without a parent there is nothing to centre in, so the widget keeps its place.
    QWidget alone;
    alone.setGeometry(7, 9, 30, 30);
    CenterImageInParent(&alone);
    EXPECT_EQ(alone.geometry(), QRect(7, 9, 30, 30));
}

} // namespace

TEST(InterfaceHelpersTest, ConfirmationClipboardAndBusyCursor)
{
    QStringList asked;
    // The hook captures this by reference, so changing it between two calls changes the next
    // answer.
    int answer = idYes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        asked << r.Text;
        EXPECT_EQ(r.Buttons, mbYesNo);
        EXPECT_EQ(r.Type, mtConfirmation);
        return answer;
    });
    EXPECT_TRUE(ConfirmYesNo(u"Go on?"_s));
    answer = idNo;
    EXPECT_FALSE(ConfirmYesNo(u"Go on?"_s));
    EXPECT_EQ(asked.size(), 2);

    // The text is cut at the first null character, as a C string would be.
    QGuiApplication::clipboard()->setText(u"before"_s + QChar(0) + u"after"_s);
    EXPECT_EQ(GetClipboardText(), u"before"_s);
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(GetClipboardText(), QString());

    BeginBusyCursor();
    SetHourglassCursor();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), kv::busyCursorShape());
    EndBusyCursor(); // the default again, however many were set
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(InterfaceHelpersTest, PictureForTheColourDepthIsDrawnWithItsTransparentColour)
{
    kvtest::ScopedKorvexHome home;
    QDir().mkpath(kv::userFolder() + u"pictures"_s);
    // A red square on a green field; green (the bottom-left pixel) is the transparent colour.
    QImage picture(8, 8, QImage::Format_RGB32);
    // Green is left as a border two pixels wide, so the bottom-left pixel at (0, 7) is green and
    // the red square covers 2 to 5 both ways.
    picture.fill(Qt::green);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            picture.setPixelColor(x, y, Qt::red);
    ASSERT_TRUE(picture.save(kv::userFolder() + u"pictures/testhigh.png"_s));
    // All blue, so a wrong choice between the two pictures would show at (3, 3).
    QImage low = picture;
    low.fill(Qt::blue);
    ASSERT_TRUE(low.save(kv::userFolder() + u"pictures/testlow.png"_s));

    QImage canvas(16, 16, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    EXPECT_TRUE(DrawBitmapForColorDepth(u"testlow"_s, u"testhigh"_s, painter));
    // With neither picture to be found the answer is false.
    EXPECT_FALSE(DrawBitmapForColorDepth(u"nolow"_s, u"nohigh"_s, painter));
    painter.end();
    // The screens of the tests have more than 8 bits per pixel: the high-colour picture.
    EXPECT_EQ(canvas.pixelColor(3, 3), QColor(Qt::red));
    // This pixel lies under the green border, so white here proves that the border was left out.
    // The one at (10, 10) is beyond the 8 by 8 picture and shows that it was not stretched.
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(10, 10), QColor(Qt::white));
}
