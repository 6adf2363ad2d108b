#include "common/testsupport.h"
#include "ui/common/interfacehelpers.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(InterfaceHelpersTest, DigitKeyFilterPassesDigitsAndBackspace)
{
    for (char16_t key : {u'0', u'5', u'9', char16_t(8)})
        EXPECT_EQ(DigitKeyFilter(QChar(key)), QChar(key)) << int(key);
    for (char16_t key : {u'a', u'Z', u'-', u' ', u'.', char16_t(13), char16_t(0x0663) /* Arabic-Indic 3 */})
        EXPECT_EQ(DigitKeyFilter(QChar(key)), QChar(0)) << int(key);
}

TEST(InterfaceHelpersTest, EnableChildControlsSetsTheDirectChildrenAndTheControl)
{
    QWidget group;
    QWidget *child = new QWidget(&group);
    QWidget *grandchild = new QWidget(child);
    grandchild->setEnabled(false);

    EnableChildControls(&group, false);
    EXPECT_FALSE(group.isEnabled());
    EXPECT_TRUE(child->testAttribute(Qt::WA_ForceDisabled)) << "disabled itself, not only through its parent";
    EnableChildControls(&group, true);
    EXPECT_TRUE(group.isEnabled());
    EXPECT_TRUE(child->isEnabled());
    EXPECT_FALSE(grandchild->isEnabled()) << "only direct children are set";
    EnableChildControls(nullptr, true);
}

TEST(InterfaceHelpersTest, CenterImageInParentKeepsTheSizeAndStaysInside)
{
    struct Case {
        QSize parent;
        QSize picture;
        QPoint expected;
    };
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
    QWidget alone;
    alone.setGeometry(7, 9, 30, 30);
    CenterImageInParent(&alone);
    EXPECT_EQ(alone.geometry(), QRect(7, 9, 30, 30));
}

} // namespace
