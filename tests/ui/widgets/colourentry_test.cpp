/*
 * Drives the colour entry through its text, its keys and a replaced picker dialog. Text goes in by
 * SetText or key clicks, the entry decides between hex and decimal form, and Colour() falls back
 * to clBtnFace while the text gives no colour. Message boxes are diverted to a counter, so a test
 * can tell a silent rejection from one that is reported, and no box waits for an answer.
 */
#include "common/testsupport.h"
#include "core/colourhelpers.h"
#include "platform/dialogs.h"
#include "ui/widgets/colourentry.h"
#include "ui/widgets/historycombo.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Red sits in the low byte, so rgb(255, 128, 0) is 0x0080FF, the reverse of the hex text ff8000.
constexpr TColor rgb(int r, int g, int b) { return TColor(r + 256 * g + 65536 * b); }

// The hook holds this object's address, so the object must stay where it was built; the destructor
// puts the earlier hook back.
struct Boxes {
    int count = 0;
    MessageBoxHook previous;
    Boxes() { previous = kv::setMessageBoxHook([this](const MessageBoxRequest &) { ++count; return idOK; }); }
    ~Boxes() { kv::setMessageBoxHook(previous); }
};

TEST(ColourEntry, TypingSwitchesBetweenHexAndDecimal)
{
    Boxes boxes;
    TTolvColourPicker entry;
    entry.show();
    int changes = 0;
    entry.OnChange = [&changes](TTolvColourPicker *) { ++changes; };

    entry.SetText(u"#ff8000"_s);
    EXPECT_EQ(entry.Text(), u"ff8000"_s);
    EXPECT_TRUE(entry.IsColourValid());
    EXPECT_EQ(entry.Colour(), rgb(255, 128, 0));
    EXPECT_GT(changes, 0);

    entry.Entry()->setFocus();
    // The key goes in at the cursor, so the cursor is first put behind the text.
    entry.Entry()->lineEdit()->end(false);
    QTest::keyClick(entry.Entry(), Qt::Key_Comma, Qt::NoModifier);
    EXPECT_EQ(entry.Text(), u"255,128,0"_s); // the comma is not typed
    EXPECT_TRUE(entry.DecimalMode());
    EXPECT_EQ(entry.Colour(), rgb(255, 128, 0));
    EXPECT_EQ(entry.DropDownItems(), (QStringList{u"FF8000"_s, u"255,128,0"_s}));

    // A hex letter ends decimal mode: the commas go and the text is held to six characters.
    QTest::keyClicks(entry.Entry(), u"a"_s);
    EXPECT_EQ(entry.Text(), u"25512a"_s);
    EXPECT_FALSE(entry.DecimalMode());

    // Digits only: no conversion, and the comma is typed.
    entry.SetText(u"123"_s);
    entry.Entry()->lineEdit()->end(false);
    QTest::keyClick(entry.Entry(), Qt::Key_Comma, Qt::NoModifier);
    EXPECT_EQ(entry.Text(), u"123,"_s);
    EXPECT_TRUE(entry.DecimalMode());
    EXPECT_EQ(entry.Colour(), clBtnFace);

    // An unfinished triple is rejected silently even with warnings on; an out-of-range part such
    // as 300 shows a box only when they are on.
    struct Row {
        QString text;
        bool valid;
        bool warnings;
        int boxes;
    } const rows[] = {
        {u"1,2"_s, false, true, 0},
        {u"1,2,300"_s, false, false, 0},
        {u"1,2,300"_s, false, true, 1},
        {u"1,2,3"_s, true, true, 0},
    };
    for (const Row &r : rows) {
        boxes.count = 0;
        entry.SetWarnings(r.warnings);
        entry.SetText(r.text);
        EXPECT_EQ(entry.TextValid(), r.valid) << r.text;
        EXPECT_EQ(entry.Colour(), r.valid ? rgb(1, 2, 3) : clBtnFace) << r.text;
        EXPECT_EQ(boxes.count, r.boxes) << r.text;
    }
    EXPECT_EQ(entry.Version(), u"1.29"_s);
}

TEST(ColourEntry, PickerOkSetsTheColourCancelKeepsTheText)
{
    TTolvColourPicker entry;
    entry.SetText(u"102030"_s);
    bool answer = false;
    TColor started = -1;
    bool usedInitial = false;
    entry.PickColourDialog = [&](QWidget *, TColor *colour, bool useInitial) {
        started = *colour;
        usedInitial = useInitial;
        *colour = rgb(1, 2, 3);
        return answer;
    };
    int clicks = 0;
    entry.OnClick = [&clicks](TTolvColourPicker *) { ++clicks; };
    entry.RunPicker();
    EXPECT_EQ(entry.Text(), u"102030"_s);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(usedInitial);
    EXPECT_EQ(started, rgb(0x10, 0x20, 0x30));
    answer = true;
    entry.RunPicker();
    EXPECT_EQ(entry.Text(), u"010203"_s);
    EXPECT_EQ(clicks, 2);
}

TEST(ColourEntry, NonHexTextThroughTextShowsTheMessage)
{
    Boxes boxes;
    TTolvColourPicker entry;
    entry.SetText(u"12zz56"_s);
    EXPECT_EQ(boxes.count, 1);
    EXPECT_EQ(entry.Colour(), clBtnFace);
    EXPECT_TRUE(entry.IsColourValid()); // six characters, as the flag counts them
}

} // namespace
