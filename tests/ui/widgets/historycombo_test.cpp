/*
 * Checks the history combo from its text format up to its behaviour in a dialog. The first tests
 * call the comma text functions and the character filter directly; the later ones drive a
 * TTolvCombo through its setters, signals and key events, and read the result from its item list
 * or the registry. Tests that use the registry create a ScopedKorvexHome first, so it is destroyed
 * after the combo.
 */
#include "common/dialogaudit.h"
#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "platform/registry.h"
#include "ui/widgets/historycombo.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(HistoryComboCommaText, EncodeAndDecode)
{
    // These rows must hold in both directions. A blank, tab, comma or quote puts an item in
    // quotes, and inner quotes are doubled. A single empty item is written as two quotes, because
    // an empty text already means a list without items.
    struct Row {
        QStringList items;
        QString text;
    } const rows[] = {
        {{}, u""_s},
        {{u""_s}, u"\"\""_s},
        {{u"a"_s, u"b"_s}, u"a,b"_s},
        {{u"my page.htm"_s, u"x"_s}, u"\"my page.htm\",x"_s},
        {{u"say \"hi\""_s}, u"\"say \"\"hi\"\"\""_s},
        {{u"a,b"_s, u"c"_s}, u"\"a,b\",c"_s},
        {{u"a"_s, u""_s, u"b"_s}, u"a,,b"_s},
        {{u"tab\there"_s}, u"\"tab\there\""_s},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(EncodeCommaText(r.items), r.text);
        EXPECT_EQ(DecodeCommaText(r.text), r.items) << r.text;
    }
    // Reading only: unquoted blanks split, blanks around separators are skipped, a last comma adds
    // nothing, an unclosed quote runs to the end.
    struct ReadRow {
        QString text;
        QStringList items;
    } const reads[] = {
        {u"a b"_s, {u"a"_s, u"b"_s}},
        {u"  a ,  b  "_s, {u"a"_s, u"b"_s}},
        {u"a,"_s, {u"a"_s}},
        {u"\"open"_s, {u"open"_s}},
        {u"\"x\"y"_s, {u"x"_s, u"y"_s}},
    };
    // Only decoding is checked, as encoding would give another text: a b is read as two items,
    // which are written as a,b. The last row shows that a closing quote ends its item even without
    // a separator.
    for (const ReadRow &r : reads)
        EXPECT_EQ(DecodeCommaText(r.text), r.items) << r.text;
}

TEST(HistoryComboFilter, AllowAndBlockCharacters)
{
    // An empty allow list lets everything through and an empty block list stops nothing. Backspace
    // passes although the allow list does not name it, otherwise typed text could not be
    // corrected.
    struct Row {
        QString allow, block;
        QChar c;
        bool passes;
    } const rows[] = {
        {u"0123456789"_s, u""_s, u'7', true},
        {u"0123456789"_s, u""_s, u'a', false},
        {u"0123456789"_s, u""_s, u'.', true},
        {u"0123456789"_s, u""_s, u'\b', true},
        {u"abc"_s, u""_s, u'B', true}, // letter case is ignored
        {u""_s, u"xyz"_s, u'Y', false},
        {u""_s, u"."_s, u'.', false},  // the full stop passes AllowChars, not BlockChars
        {u""_s, u""_s, u'?', true},
    };
    for (const Row &r : rows)
        EXPECT_EQ(TTolvCombo::CharPasses(r.c, r.allow, r.block), r.passes) << r.allow << " " << r.block << " " << r.c;
}

TEST(HistoryCombo, ReadsTrimsAndWritesTheHistory)
{
    kvtest::ScopedKorvexHome home;
    {
        // The inner scope destroys this registry object before the combo reads the same key.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(u"\\Software\\Tolvane\\Korvex6\\Config\\Recent"_s, true));
        // Twelve titles are two more than the limit of 10 set below, so loading has to trim the
        // list while page 1 stays first.
        QStringList twelve;
        for (int i = 1; i <= 12; ++i)
            twelve << u"page %1.htm"_s.arg(i);
        reg.WriteString(u"Titles"_s, EncodeCommaText(twelve));
    }
    TTolvCombo combo;
    // The path is given without its leading backslash, which the setter is expected to add.
    combo.SetRegPath(u"Software\\Tolvane\\Korvex6\\Config\\Recent"_s);
    EXPECT_EQ(combo.RegPath(), u"\\Software\\Tolvane\\Korvex6\\Config\\Recent"_s);
    combo.SetRegValue(u"Titles"_s);
    combo.SetRegStore(true);
    // A negative limit counts by its absolute value: -10 becomes 10.
    combo.SetMaxItems(-10);
    EXPECT_EQ(combo.MaxItems(), 10);
    // Path, value name, store flag and limit are all set before Loaded, after which the stored
    // list must be there with its first item selected.
    combo.Loaded();
    ASSERT_EQ(combo.count(), 10);
    EXPECT_EQ(combo.itemText(0), u"page 1.htm"_s);
    EXPECT_EQ(combo.currentIndex(), 0);

    combo.SetItems({u"my page.htm"_s, u"b"_s});
    combo.WriteToRegistry();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Tolvane\\Korvex6\\Config\\Recent"_s, false));
    EXPECT_EQ(reg.ReadString(u"Titles"_s), u"\"my page.htm\",b"_s);
    EXPECT_EQ(combo.Version(), u"1.05"_s);
}

TEST(HistoryCombo, WriteWithoutPathOrValueShowsTheMessage)
{
    QStringList shown;
    // The hook answers the message box itself, so the test does not wait for a user.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return idOK;
    });
    TTolvCombo combo;
    // Only the value name is set; one blank property of the two is enough for the message.
    combo.SetRegValue(u"x"_s);
    combo.WriteToRegistry();
    // This has to be an ASSERT, because the next check reads shown[0], which does not exist in an
    // empty list.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], u"Internal TolvCombo Error : You have called WriteToRegistry while the RegPath or RegValue "
                        "properties are blank."_s);
}

TEST(HistoryCombo, AddingDuplicatesAndMovingToTop)
{
    TTolvCombo combo;
    combo.SetItems({u"index.htm"_s, u"a.htm"_s, u"b.htm"_s});
    combo.SetPreventDuplicates(true);
    // Neither call may change the list: the first differs from an existing item only in letter
    // case, the second is empty.
    combo.AddHistoryItem(u"Index.htm"_s);
    combo.AddHistoryItem(u""_s);
    EXPECT_EQ(combo.Items(), (QStringList{u"index.htm"_s, u"a.htm"_s, u"b.htm"_s}));
    combo.SetMoveSelectedToTop(true);
    combo.AddHistoryItem(u"new.htm"_s);
    EXPECT_EQ(combo.Items().first(), u"new.htm"_s);

    int clicks = 0;
    combo.OnClick = [&](TTolvCombo *) { ++clicks; };
    // The list is now new, index, a, b, so index 2 is a.htm. It moves to the front, the selection
    // follows it to index 0, and OnClick runs once.
    Q_EMIT combo.activated(2); // the user chose the third item
    EXPECT_EQ(combo.Items(), (QStringList{u"a.htm"_s, u"new.htm"_s, u"index.htm"_s, u"b.htm"_s}));
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(clicks, 1);
}

TEST(HistoryCombo, EnterAddsAndWritesKeysAreFiltered)
{
    kvtest::ScopedKorvexHome home;
    TTolvCombo combo;
    combo.SetRegPath(u"\\Software\\Test"_s);
    combo.SetRegValue(u"Sizes"_s);
    combo.SetRegStore(true);
    combo.SetMaxItems(2);
    combo.SetMoveSelectedToTop(true);
    combo.SetAllowChars(u"0123456789"_s);
    combo.SetOptions(scAddOnCR | scWriteOnCR | scAddOnExit);
    combo.SetItems({u"1"_s, u"2"_s});
    combo.show();
    combo.setFocus();
    // The edit is emptied so that the text checked below comes from the typed keys alone.
    combo.lineEdit()->clear();
    // The x is dropped by the filter while the full stop passes, which leaves 42.5.
    QTest::keyClicks(&combo, u"4x2.5"_s);
    EXPECT_EQ(combo.currentText(), u"42.5"_s);
    QTest::keyClick(&combo, Qt::Key_Backspace);
    // Backspace has left 42. in the edit. Enter puts it on top, giving 42., 1, 2; the limit of 2
    // drops the last item, and the shortened list is what reaches the registry.
    QTest::keyClick(&combo, Qt::Key_Return);
    EXPECT_EQ(combo.Items(), (QStringList{u"42."_s, u"1"_s}));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Test"_s, false));
    EXPECT_EQ(reg.ReadString(u"Sizes"_s), u"42.,1"_s);

    // Leaving the box adds without trimming: one more than MaxItems until the next Enter.
    combo.setEditText(u"7"_s);
    QEvent leave(QEvent::FocusOut);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    // The event is sent straight to the combo, so the result does not depend on the window system
    // moving the focus.
    QApplication::sendEvent(&combo, &out);
    EXPECT_EQ(combo.count(), 3);
}

TEST(HistoryCombo, EnterInADialogKeepsTheHistoryAndPressesTheDefaultButton)
{
    kvtest::ScopedKorvexHome home;
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *combo = new TTolvCombo(&dialog);
    combo->SetOptions(scAddOnCR);
    layout->addWidget(combo);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // A button box only emits signals; without these connections its buttons would not close the
    // dialog.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    combo->setEditText(u"typed"_s);
    // One key press has to do both jobs. If the combo kept Enter to itself, the text would be
    // added but the dialog would not be accepted.
    EXPECT_EQ(kvtest::pressKeyIn(&dialog, combo, Qt::Key_Return), kvtest::KeyOutcome::Accepted);
    EXPECT_EQ(combo->Items(), QStringList{u"typed"_s});
}

} // namespace
