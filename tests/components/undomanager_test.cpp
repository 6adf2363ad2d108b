/*
 * Runs the undo manager on units that each append one letter to a shared string, so the string
 * shows which edits are in force and the descriptions show what each list holds. Units are added
 * singly or inside groups, then undone and redone through the pointers that EnumUndoable and
 * EnumRedoable return.
 */
#include "common/testsupport.h"
#include "components/undomanager.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A unit that appends to / removes from a shared log string.
class LetterUnit : public IUndoUnit {
public:
    // The edit happens on construction, so Add gets a unit whose work is done; a Redo at that
    // point would double the letter.
    LetterUnit(QString &text, QChar letter) : m_text(text), m_letter(letter) { m_text.append(letter); }
    QString GetDescription() const override { return QString(m_letter); }
    // Removes whatever letter is last, so the text comes out right only if units are undone newest
    // first.
    void Undo() override { m_text.chop(1); }
    void Redo() override { m_text.append(m_letter); }

private:
    QString &m_text;
    QChar m_letter;
};

QStringList descriptions(const QList<const IUndoUnit *> &units)
{
    QStringList out;
    for (const IUndoUnit *u : units)
        out << u->GetDescription();
    return out;
}

class UndoManager : public ::testing::Test {
protected:
    void add(QChar letter) { undo.Add(std::make_unique<LetterUnit>(text, letter)); }
    TGenericUndoManager undo;
    QString text;
};

TEST_F(UndoManager, GroupsUndoAsOneStepUnderTheirDescription)
{
    add(u'a');
    undo.Open(std::make_unique<TUndoGroup>(u"Replace All"_s));
    add(u'b');
    undo.Open(std::make_unique<TUndoGroup>(u"inner"_s));
    add(u'c');
    undo.Close(true);
    add(u'd');
    EXPECT_TRUE(undo.IsGroupOpen());
    EXPECT_THROW(undo.UndoTo(undo.EnumUndoable()[0]), EUndoError);
    undo.Close(true);
    undo.Open(std::make_unique<TUndoGroup>(u"empty"_s));
    undo.Close(true);
    EXPECT_EQ(descriptions(undo.EnumUndoable()), QStringList({u"Replace All"_s, u"a"_s}))
        << "newest first; an empty group leaves no step";

    undo.UndoTo(undo.EnumUndoable()[0]);
    EXPECT_EQ(text, u"a"_s);
    EXPECT_EQ(descriptions(undo.EnumRedoable()), QStringList({u"Replace All"_s}));
    undo.RedoTo(undo.EnumRedoable()[0]);
    EXPECT_EQ(text, u"abcd"_s);
    EXPECT_THROW(undo.Close(true), EUndoError);
}

TEST_F(UndoManager, UndoToAndRedoToTakeEveryNewerUnit)
{
    for (QChar c : u"abcde"_s)
        add(c);
    // Index 2 of e, d, c, b, a is c, so e, d and c are undone and "ab" stays.
    undo.UndoTo(undo.EnumUndoable()[2]);
    EXPECT_EQ(text, u"ab"_s);
    EXPECT_EQ(descriptions(undo.EnumRedoable()), QStringList({u"c"_s, u"d"_s, u"e"_s}));
    // The redo list starts with the step undone last: index 1 of c, d, e is d, so c and d return
    // while e waits.
    undo.RedoTo(undo.EnumRedoable()[1]);
    EXPECT_EQ(text, u"abcd"_s);
    EXPECT_EQ(descriptions(undo.EnumUndoable()), QStringList({u"d"_s, u"c"_s, u"b"_s, u"a"_s}));
    add(u'x');
    EXPECT_TRUE(undo.EnumRedoable().isEmpty()) << "a new edit drops the redo steps";
    LetterUnit stranger(text, u'z');
    EXPECT_THROW(undo.UndoTo(&stranger), EUndoError);
}

TEST_F(UndoManager, LevelLimitAbortAndDisable)
{
    for (QChar c : u"abcde"_s)
        add(c);
    undo.SetUndoLevel(3);
    EXPECT_EQ(descriptions(undo.EnumUndoable()), QStringList({u"e"_s, u"d"_s, u"c"_s}));
    add(u'f');
    EXPECT_EQ(undo.EnumUndoable().size(), 3);

    undo.Open(std::make_unique<TUndoGroup>(u"g"_s));
    add(u'g');
    add(u'h');
    undo.Close(false);
    EXPECT_EQ(text, u"abcdef"_s) << "an aborted group is reverted";
    EXPECT_EQ(undo.EnumUndoable()[0]->GetDescription(), u"f"_s);

    undo.Enable(false);
    // The constructor still appends i to the text, but the manager records no step for it.
    add(u'i');
    EXPECT_EQ(undo.EnumUndoable()[0]->GetDescription(), u"f"_s);
    undo.DiscardAll();
    EXPECT_TRUE(undo.EnumUndoable().isEmpty());
}

} // namespace
