// Find, Replace and Replace All over real documents, with the message boxes answered by a script,
// and Replace All checked byte for byte against grep and sed on a generated 20 MB file.

#include "common/testsupport.h"
#include "documents/kvdocument.h"
#include "editing/buffersearch.h"
#include "editing/findreplace.h"
#include "platform/dialogs.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The dialogs, recording what the engine asked of them.
struct FakeDialogs : IFindReplaceDialogs {
    QStringList calls;
    void ShowFindDialog(const QString &text) override { calls << u"ShowFind:"_s + text; }
    void ShowReplaceDialog() override { calls << u"ShowReplace"_s; }
    bool CloseFindDialog() override
    {
        calls << u"CloseFind"_s;
        return true;
    }
    bool CloseReplaceDialog() override
    {
        calls << u"CloseReplace"_s;
        return true;
    }
};

// Answers the boxes from a list and records their texts.
struct ScriptedBoxes {
    // Answers are taken from the front, one for each box. Once the list is empty, a box gets the
    // close answer for its buttons, so a test need only script the answers that matter to it.
    QList<int> answers;
    QStringList texts;
    // The lambda captures this, so the object must stay where it was built. The hook is declared
    // last: both lists exist before it is installed and outlive it.
    ScopedMessageBoxHook hook{[this](const MessageBoxRequest &request) {
        texts << request.Text;
        return answers.isEmpty() ? kv::messageBoxCloseAnswer(request.Buttons) : answers.takeFirst();
    }};
};

// Member order matters here: the target keeps the document's address and the engine takes the
// addresses of the target and the dialogs, so each is built before what points to it and destroyed
// after it.
struct Fixture {
    TKVDocument document;
    TDocumentTarget target{&document};
    FakeDialogs dialogs;
    TFindReplace engine{&target, &dialogs};
    explicit Fixture(const QString &text) { document.SetText(text); }
};

const QString kFinished = u"Finished Searching Document."_s;
const QString kWrap =
    u"The end of the document has been reached. Do you wish to continue searching from the beginning?"_s;

} // namespace

// The search starts at 0, so no earlier text is left to offer and the only box is the finishing
// one. The search position stays at 0.
TEST(FindReplace, NoMatchFromTheStartReportsFinishedWithoutTheWrapQuestion)
{
    Fixture f(u"alpha beta"_s);
    ScriptedBoxes boxes;
    f.engine.ShowFind();
    f.engine.FindDialogFind(u"gamma"_s, false, false);
    EXPECT_EQ(boxes.texts, QStringList{kFinished});
    EXPECT_EQ(f.engine.SearchPosition(), 0);
}

TEST(FindReplace, MatchBeforeTheCaretAsksToWrapThenFinishes)
{
    Fixture f(u"needle and hay and hay"_s);
    ScriptedBoxes boxes;
    // Only the wrap question has a scripted answer. The finishing box of the second search finds
    // the list empty and gets its close answer.
    boxes.answers = {idYes};
    // Position 12 lies past the only match, at 0 to 5, so that match can be reached only by
    // wrapping.
    f.target.SetSelection(12, 0);
    f.engine.ShowFind();
    f.engine.FindDialogFind(u"NEEDLE"_s, false, false);
    EXPECT_EQ(boxes.texts, QStringList{kWrap});
    EXPECT_EQ(f.target.SelStart(), 0);
    EXPECT_EQ(f.target.SelLength(), 6);
    // The same search again starts behind the match just selected. The wrap was already agreed to,
    // so the end of the text now brings the finishing message instead of a second question, and
    // the Find dialog has been told to close.
    f.engine.FindDialogFind(u"NEEDLE"_s, false, false);
    EXPECT_EQ(boxes.texts, (QStringList{kWrap, kFinished}));
    EXPECT_TRUE(f.dialogs.calls.contains(u"CloseFind"_s));
}

TEST(FindReplace, NoToTheWrapQuestionChangesNothing)
{
    Fixture f(u"needle and hay"_s);
    ScriptedBoxes boxes;
    boxes.answers = {idNo};
    f.target.SetSelection(8, 0);
    f.engine.ShowFind();
    f.engine.FindDialogFind(u"needle"_s, false, false);
    EXPECT_EQ(boxes.texts, QStringList{kWrap});
    // Caret and search position both stay at 8, so the next search would start from the same
    // place.
    EXPECT_EQ(f.target.SelStart(), 8);
    EXPECT_EQ(f.engine.SearchPosition(), 8);
}

TEST(FindReplace, FindPresetsOnlyTheFirstLineOfTheSelection)
{
    Fixture f(u"first line\r\nsecond line"_s);
    // Twelve characters from 6 cover "line", the CR LF pair and "second"; the dialog is given only
    // the part before the break.
    f.target.SetSelection(6, 12);
    f.engine.ShowFind();
    EXPECT_EQ(f.dialogs.calls, QStringList{u"ShowFind:line"_s});
}

TEST(FindReplace, FindAgainWithoutTextOpensTheFindDialog)
{
    Fixture f(u"abc"_s);
    f.engine.FindAgain();
    EXPECT_EQ(f.dialogs.calls, QStringList{u"ShowFind:"_s});
}

TEST(FindReplace, WholeWordNeedsBlanksAroundTheMatch)
{
    Fixture f(u"(foo) foobar foo"_s);
    ScriptedBoxes boxes;
    f.engine.ShowFind();
    f.engine.FindDialogFind(u"foo"_s, false, true);
    // The foo at 1 stands between parentheses, which do not count as blanks, and the one at 6 runs
    // on into "bar". The one at 13 has a blank before it and the end of the text after it, which
    // is accepted as a border.
    EXPECT_EQ(f.target.SelStart(), 13);
}

// Replace with a selection that differs only in letter case: replaced without match case, kept
// with it; the next match is searched in both cases.
TEST(FindReplace, ReplaceOneComparesTheSelectionByTheCaseRule)
{
    for (const bool matchCase : {false, true}) {
        Fixture f(u"Cat cat"_s);
        ScriptedBoxes boxes;
        f.engine.ShowReplace();
        f.target.SetSelection(0, 3);
        // The last argument chooses between one replacement (false) and Replace All (true); the
        // two before it are match case and whole word.
        f.engine.ReplaceDialogReplace(u"cat"_s, u"dog"_s, matchCase, false, false);
        EXPECT_EQ(f.document.GetText(), matchCase ? u"Cat cat"_s : u"dog cat"_s) << matchCase;
        // "dog" is as long as "Cat", so the second word starts at 4 whether or not the first was
        // replaced.
        EXPECT_EQ(f.target.SelStart(), 4) << "the next match is selected";
        EXPECT_EQ(f.target.SelLength(), 3);
    }
}

TEST(FindReplace, ReplaceAllAfterTwoFindsCountsEveryMatchAndUndoesInOneStep)
{
    const QString text = u"one x two x three x"_s;
    Fixture f(text);
    ScriptedBoxes boxes;
    f.engine.ShowReplace();
    // Two finds move the search position past the first matches. Replace All must still count all
    // three, so it may not start from where the last find stopped.
    f.engine.ReplaceDialogFind(u"x"_s, false, false);
    f.engine.ReplaceDialogFind(u"x"_s, false, false);
    // The replacement contains the pattern. Text just written must not be searched again, or the
    // count would go beyond 3.
    f.engine.ReplaceDialogReplace(u"x"_s, u"xx"_s, false, false, true);
    EXPECT_EQ(f.document.GetText(), u"one xx two xx three xx"_s);
    EXPECT_EQ(boxes.texts.last(), u"3 replacements made."_s);
    EXPECT_EQ(f.document.GetUndoDescription(0), u"Replace All"_s);
    f.document.Undo();
    EXPECT_EQ(f.document.GetText(), text);
    // One replacement is told in the singular.
    f.engine.ReplaceDialogReplace(u"two"_s, u"2"_s, false, false, true);
    EXPECT_EQ(boxes.texts.last(), u"1 replacement made."_s);
}

TEST(FindReplace, ReplaceAllWritesLineBreaksInTheDocumentsType)
{
    Fixture f(u"a;b;c"_s);
    // The properties are read into a local, changed and set back as a whole, so the buffer's other
    // settings stay as they were.
    TTextBufferProperties properties = f.document.GetTextBuffer()->GetProperties();
    properties.LineEndType = leWindows;
    f.document.GetTextBuffer()->SetProperties(properties);
    const auto result = ReplaceAllInBuffer(*f.document.GetTextBuffer(), u";"_s, u"\n"_s, {});
    // The count is of matches, not of characters written: two semicolons give 2 although each
    // becomes CR LF.
    EXPECT_EQ(result.Count, 2);
    EXPECT_EQ(f.document.GetText(), u"a\r\nb\r\nc"_s);
}

TEST(FindReplace, ReplaceAllCancelledByProgressChangesNothing)
{
    QString text;
    // 300,000 times six characters makes 1.8 million, long enough for the progress callback to be
    // called, and its first false stops the run.
    for (int i = 0; i < 300000; ++i)
        text += u"abc x "_s;
    Fixture f(text);
    const auto result =
        ReplaceAllInBuffer(*f.document.GetTextBuffer(), u"x"_s, u"y"_s, {}, [](qsizetype, qsizetype) { return false; });
    EXPECT_TRUE(result.Cancelled);
    EXPECT_EQ(f.document.GetText(), text);
    EXPECT_EQ(f.document.UndoCount(), 1) << "only the SetText step";
}

// Matches across the chunk borders of the scanner, case folding of A-Z only, and a replacement that
// contains the pattern (it must not be searched again).
TEST(FindReplace, ReplaceAllAgreesWithAStringReplaceAcrossChunkBorders)
{
    QString text;
    // Seven rounds add 7 + 6 * 10 = 67 characters. That is an odd number, so the matches keep
    // shifting against chunks of an even size. The accented word differs from the pattern only in
    // its last letter and must not count.
    for (int i = 0; i < 200000; ++i)
        text += (i % 7 == 0) ? u"NeEdLe "_s : u"needlé xx "_s;
    Fixture f(text);
    const auto result = ReplaceAllInBuffer(*f.document.GetTextBuffer(), u"needle"_s, u"needle-needle"_s, {});
    QString expected = text;
    qsizetype count = 0;
    for (qsizetype at = 0; (at = expected.indexOf(u"needle"_s, at, Qt::CaseInsensitive)) >= 0;) {
        expected.replace(at, 6, u"needle-needle"_s);
        // The replacement is 13 characters long; stepping over all of it keeps this reference loop
        // from finding the pattern in its own output.
        at += 13;
        ++count;
    }
    EXPECT_EQ(result.Count, count);
    // A plain truth check keeps a failure from printing two texts of well over a million
    // characters.
    EXPECT_TRUE(f.document.GetText() == expected);
}

// Replace All over a generated 20 MB file: the count equals grep -o -F | wc -l, the saved bytes
// equal sed's output, and one Undo gives back the original bytes.
TEST(FindReplaceFile, ReplaceAllMatchesGrepAndSedAndUndoRestoresTheFile)
{
    KVTEST_REQUIRE_PROGRAM(u"sed"_s, "sed");
    KVTEST_REQUIRE_PROGRAM(u"grep"_s, "grep");
    KVTEST_REQUIRE_PROGRAM(u"cmp"_s, "diffutils");
    QTemporaryDir dir;
    const QString original = dir.filePath(u"page.htm"_s);
    {
        QByteArray data;
        // Reserved a little above the loop's limit, so the last line, which may run past 20
        // million bytes, needs no new allocation.
        data.reserve(21 * 1000 * 1000);
        int i = 0;
        while (data.size() < 20 * 1000 * 1000) {
            data += "<p class=\"row\">line " + QByteArray::number(i) + " of the needle page";
            // Every line holds one needle and every third line two more, five for three lines.
            // With lines of about 57 bytes that gives more than 580,000 matches.
            data += (i % 3 == 0) ? " needle needle</p>\n" : " hay</p>\n";
            ++i;
        }
        ASSERT_TRUE(kvtest::writeFile(original, data));
    }
    const QString expected = dir.filePath(u"sed.htm"_s);
    int code = -1;
    const QByteArray sedOut = kvtest::runProgram(u"sed"_s, {u"-e"_s, u"s/needle/thread/g"_s, original}, &code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(kvtest::writeFile(expected, sedOut));
    // The path is passed as $0 of the shell script and quoted there, so its characters are not
    // read as shell code. With -o grep prints each match on its own line, so wc counts matches and
    // not lines.
    const QByteArray grepOut = kvtest::runProgram(u"sh"_s, {u"-c"_s, u"grep -o -F needle \"$0\" | wc -l"_s, original});
    const qsizetype grepCount = grepOut.trimmed().toLongLong();
    // Text that is not a number converts to 0, so this also stops the test when the pipeline gave
    // no usable count.
    ASSERT_GT(grepCount, 500000);

    TKVDocument document;
    ScriptedBoxes boxes;
    ASSERT_TRUE(document.LoadFromFile(original));
    TDocumentTarget target(&document);
    FakeDialogs dialogs;
    TFindReplace engine(&target, &dialogs);
    engine.ShowReplace();
    // Match case is on and whole word off, because that is how grep and sed search with the
    // options used above.
    engine.ReplaceDialogReplace(u"needle"_s, u"thread"_s, true, false, true);
    EXPECT_EQ(boxes.texts.last(), QString::number(grepCount) + u" replacements made."_s);
    const QString replaced = dir.filePath(u"replaced.htm"_s);
    ASSERT_TRUE(document.SaveToFile(replaced));
    // cmp ends with 0 only when the files are equal byte for byte, which also covers the line ends
    // and the encoding of the saved file.
    kvtest::runProgram(u"cmp"_s, {expected, replaced}, &code);
    EXPECT_EQ(code, 0) << "the replaced file differs from sed's";

    document.Undo();
    const QString undone = dir.filePath(u"undone.htm"_s);
    ASSERT_TRUE(document.SaveToFile(undone));
    kvtest::runProgram(u"cmp"_s, {original, undone}, &code);
    EXPECT_EQ(code, 0) << "one Undo does not give back the original";
}
