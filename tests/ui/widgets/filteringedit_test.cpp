/*
 * Tests TTolvEdit from its key filter outwards: first FilterKey called directly on a text and
 * selection, then real key and focus events, then saving to and loading from the registry, and
 * last the browse button beside the edit. The tests that use the registry open a ScopedKorvexHome
 * before anything else. Message boxes and the browse dialog are replaced by lambdas that record
 * the request and answer at once, so no test waits for a user.
 */
#include "common/testsupport.h"
#include "core/scrambler.h"
#include "platform/dialogs.h"
#include "platform/registry.h"
#include "ui/widgets/filteringedit.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(FilteringEdit, KeyTable)
{
    // The maximum is checked against the text the key would produce: 25 with a 6 makes 256 and
    // fails, while 259 with the 9 selected and a 5 typed makes 255 and passes. A max of 0 sets no
    // limit, as the accepted 3.14 shows. Backspace gets through even when the text is over the
    // maximum or the key is not on the allowed list.
    struct Row {
        const char *name;
        bool numeric, decimal;
        int places, max;
        QString allow, block, text;
        int selStart, selLength;
        QChar key;
        bool accepted;
    } const rows[] = {
        {"max refuses 256", true, false, 0, 255, {}, {}, u"25"_s, 2, 0, u'6', false},
        {"max accepts 255", true, false, 0, 255, {}, {}, u"25"_s, 2, 0, u'5', true},
        {"max after removing the selection", true, false, 0, 255, {}, {}, u"259"_s, 2, 1, u'5', true},
        {"max refuses a point", true, true, 2, 255, {}, {}, u"25"_s, 2, 0, u'.', false},
        {"letter refused", true, false, 0, 0, {}, {}, u"1"_s, 1, 0, u'a', false},
        {"backspace passes", true, false, 0, 255, {}, {}, u"999"_s, 3, 0, u'\b', true},
        {"point without AllowDecimal", true, false, 0, 0, {}, {}, u"3"_s, 1, 0, u'.', false},
        {"first point", true, true, 2, 0, {}, {}, u"3"_s, 1, 0, u'.', true},
        {"second point", true, true, 2, 0, {}, {}, u"3.1"_s, 3, 0, u'.', false},
        {"third decimal", true, true, 2, 0, {}, {}, u"3.14"_s, 4, 0, u'5', false},
        {"decimals wherever the caret", true, true, 2, 0, {}, {}, u"3.14"_s, 0, 0, u'1', false},
        {"second decimal", true, true, 2, 0, {}, {}, u"3.1"_s, 3, 0, u'4', true},
        {"hex digit", false, false, 0, 0, u"1234567890ABCDEFabcdef"_s, {}, u""_s, 0, 0, u'e', true},
        {"not a hex digit", false, false, 0, 0, u"1234567890ABCDEFabcdef"_s, {}, u""_s, 0, 0, u'g', false},
        {"allowed list lets backspace by", false, false, 0, 0, u"abc"_s, {}, u"a"_s, 1, 0, u'\b', true},
        {"blocked", false, false, 0, 0, {}, u"<>"_s, u""_s, 0, 0, u'<', false},
        {"blocked is exact case", false, false, 0, 0, {}, u"x"_s, u""_s, 0, 0, u'X', true},
    };
    for (const Row &r : rows) {
        TTolvEdit e;
        e.SetNumericOnly(r.numeric);
        // Goes before SetDecimalPlaces because this switch sets the number of places itself, and
        // the row's own number has to be the last word.
        e.SetAllowDecimal(r.decimal);
        e.SetDecimalPlaces(r.places);
        e.SetMax(r.max);
        e.SetAllowChars(r.allow);
        e.SetBlockChars(r.block);
        // FilterKey takes pointers and the rows are const, so it gets copies.
        QString text = r.text;
        int start = r.selStart, length = r.selLength;
        EXPECT_EQ(e.FilterKey(r.key, &text, &start, &length), r.accepted) << r.name;
    }
}

// Switching decimals on gives a new edit 2 places, and switching them off resets even a chosen 3
// to 0. SetVersion leaves the reported version as it was.
TEST(FilteringEdit, DecimalSwitchSetsPlaces)
{
    TTolvEdit e;
    e.SetAllowDecimal(true);
    EXPECT_EQ(e.DecimalPlaces(), 2);
    e.SetDecimalPlaces(3);
    e.SetAllowDecimal(false);
    EXPECT_EQ(e.DecimalPlaces(), 0);
    EXPECT_EQ(e.Version(), u"1.4"_s);
    e.SetVersion(u"9"_s);
    EXPECT_EQ(e.Version(), u"1.4"_s);
}

TEST(FilteringEdit, TypingAndLeaving)
{
    QWidget form;
    auto *e = new TTolvEdit(&form);
    auto *other = new TTolvEdit(&form);
    other->move(0, 40);
    e->SetNumericOnly(true);
    e->SetMax(255);
    e->SetMin(20);
    form.show();
    e->setFocus();
    // The a is refused as a letter. The 2 is accepted although it is below the minimum of 20,
    // because the minimum is applied on leaving and not while typing.
    QTest::keyClicks(e, u"2a56"_s);
    EXPECT_EQ(e->text(), u"25"_s); // the 6 would make 256
    QTest::keyClick(e, Qt::Key_Backspace);
    EXPECT_EQ(e->text(), u"2"_s);
    // Sent straight to the edit, so the check does not depend on the window system moving the
    // focus. Leaving with 2 raises the text to the minimum.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(e, &out);
    EXPECT_EQ(e->text(), u"20"_s);
    EXPECT_EQ(e->GetIntegerValue(), 20);
    // An empty edit stays empty on leaving and is not filled with the minimum.
    e->clear();
    QApplication::sendEvent(e, &out);
    EXPECT_EQ(e->text(), u""_s);
    e->setText(u"x"_s);
    EXPECT_EQ(e->GetIntegerValue(), 0);
}

TEST(FilteringEdit, PasswordIsStoredScrambled)
{
    kvtest::ScopedKorvexHome home;
    {
        // With seOnChange the setText at the end is enough to save, so the registry settings have
        // to be in place before it. The block destroys this edit before the value is read back.
        TTolvEdit e;
        e.setEchoMode(QLineEdit::Password);
        e.SetRegStore(true);
        e.SetRegPath(u"Software\\Test\\Edit"_s);
        e.SetRegValue(u"Password"_s);
        e.SetOptions(seOnChange);
        e.setText(u"secret 1"_s);
    }
    TRegistry reg;
    // The edit was given this path without the leading backslash; both spellings reach the same
    // key.
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Test\\Edit"_s, false));
    const QString stored = reg.ReadString(u"Password"_s);
    EXPECT_NE(stored, u"secret 1"_s);
    EXPECT_EQ(stored, ScrambleEditPassword(u"secret 1"_s, u"ENC"_s));

    TTolvEdit back;
    back.setEchoMode(QLineEdit::Password);
    back.SetRegStore(true);
    back.SetRegPath(u"\\Software\\Test\\Edit"_s);
    back.SetRegValue(u"Password"_s);
    // Loading comes after echo mode, path and value name are set, and it has to undo the
    // scrambling to return the plain text.
    back.Loaded();
    EXPECT_EQ(back.text(), u"secret 1"_s);
}

TEST(FilteringEdit, EnterWritesTheWholeText)
{
    kvtest::ScopedKorvexHome home;
    TTolvEdit e;
    e.SetRegStore(true);
    e.SetRegPath(u"\\Software\\Test"_s);
    e.SetRegValue(u"Name"_s);
    // With this option typing alone writes nothing. The value must still be missing after abc and
    // appear in full once Return is pressed.
    e.SetOptions(seOnCarriageReturn);
    e.show();
    e.setFocus();
    QTest::keyClicks(&e, u"abc"_s);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Test"_s, true));
    EXPECT_FALSE(reg.ValueExists(u"Name"_s));
    QTest::keyClick(&e, Qt::Key_Return);
    EXPECT_EQ(reg.ReadString(u"Name"_s), u"abc"_s);

    QStringList shown;
    // The lambda holds shown by reference, so shown is declared first and outlives the hook.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return idOK;
    });
    TTolvEdit blank;
    blank.WriteToRegistry();
    EXPECT_EQ(shown, QStringList{u"TTolvEdit Internal Error : WriteToRegistry called while sRegPath was blank !"_s});
}

TEST(FilteringEdit, BrowseButtonFollowsAndRemembersTheFolder)
{
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(u"\\Software\\Test"_s, true));
        reg.WriteString(u"LastDir"_s, dir.path());
    }
    QWidget form;
    auto *e = new TTolvEdit(&form);
    e->setGeometry(10, 10, 100, 22);
    e->SetFileBrowser(true);
    e->SetFileGlyph(sgSave);
    e->SetFileFilter(u"Pages|*.htm;*.html"_s);
    e->SetFileBrowserInitDirRegPath(u"Software\\Test"_s);
    e->SetFileBrowserInitDirRegValue(u"LastDir"_s);
    form.show();
    // Fatal on a null button, since the following lines dereference it.
    ASSERT_TRUE(e->BrowseButton());
    // The button sits against the right edge of the edit with the same top and height: 10 + 100 =
    // 110. It follows both a move, 30 + 100 = 130, and a resize, 30 + 150 = 180.
    EXPECT_EQ(e->BrowseButton()->geometry(), QRect(110, 10, 24, 22));
    e->move(30, 50);
    EXPECT_EQ(e->BrowseButton()->geometry(), QRect(130, 50, 24, 22));
    e->resize(150, 22);
    EXPECT_EQ(e->BrowseButton()->geometry(), QRect(180, 50, 24, 22));
    e->setEnabled(false);
    EXPECT_FALSE(e->BrowseButton()->isEnabled());
    e->setEnabled(true);

    TBrowseRequest asked;
    const QString chosen = dir.path() + u"/sub/new.htm"_s;
    QDir(dir.path()).mkdir(u"sub"_s);
    // The lambda refers to locals of this test, so the previous dialog is put back right after the
    // click.
    TBrowseDialog old = SetBrowseDialog([&](QWidget *, const TBrowseRequest &r) {
        asked = r;
        return chosen;
    });
    e->BrowseButton()->click();
    SetBrowseDialog(old);
    // The save request comes from the sgSave glyph, the only setting here that tells saving from
    // opening.
    EXPECT_TRUE(asked.Save);
    EXPECT_EQ(asked.InitialDir, dir.path());
    EXPECT_EQ(asked.Filter, u"Pages|*.htm;*.html"_s);
    EXPECT_EQ(e->text(), chosen);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Test"_s, false));
    // The folder of the chosen file is remembered, not the file name, and replaces the start
    // folder written above.
    EXPECT_EQ(reg.ReadString(u"LastDir"_s), dir.path() + u"/sub"_s);

    e->SetFileBrowser(false);
    EXPECT_EQ(e->BrowseButton(), nullptr);
}

} // namespace
