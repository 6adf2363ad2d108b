/*
 * Drives a document through its public calls and checks text, undo history, line and token
 * queries, notifications and files. Message boxes are caught by a hook that records their texts
 * and gives a chosen answer, so a test can read what the user would be told and steer what a save
 * does next. The file tests work in temporary folders and compare the bytes on disk afterwards,
 * because a refused or failed save has to leave the old file alone. A small subclass with its own
 * token rule covers the change of tag case without a real language expert.
 */
#include "common/testsupport.h"
#include "documents/kvdocument.h"
#include "platform/dialogs.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that can not be opened reads as empty, so an expected text must be non-empty to prove
    // that the file is there.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A failed ASSERT leaves this helper only; the calling test is marked as failed but goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Collects the texts of the message boxes instead of showing them.
class Boxes {
public:
    // The hook keeps a pointer to this object and is in force from here until the object goes out
    // of scope, so the scope of a Boxes variable decides which message boxes it collects. Each box
    // is answered with OK.
    Boxes()
        : m_hook([this](const MessageBoxRequest &r) {
              texts << r.Text;
              return idOK;
          })
    {
    }
    QStringList texts;

private:
    // Declared after the list of texts on purpose: members are built in order and destroyed in
    // reverse, so the list exists for as long as the hook can write to it.
    ScopedMessageBoxHook m_hook;
};

TEST(KVDocument, UndoStepsAreNewestFirst)
{
    TKVDocument doc;
    doc.SetText(u"one"_s);
    doc.AppendText(u" two"_s);
    doc.ReplaceRange(0, 3, u"ONE"_s);
    doc.BeginUndoGroup(u"Replace All"_s);
    // Offset 4 is the start of "two" in "ONE two". The insertion at 0 has to come second, as it
    // moves everything behind it by two characters.
    doc.ReplaceRange(4, 3, u"TWO"_s);
    doc.InsertAt(0, u"> "_s);
    doc.EndUndoGroup();
    doc.SetText(u"whole"_s);
    // Seven calls change the text or the group, but the two edits inside the group count as one
    // step: first text, append, replace, group, whole text.
    EXPECT_EQ(doc.UndoCount(), 5);
    EXPECT_EQ(doc.GetUndoDescription(0), u"Replace"_s) << "the step the next Undo takes";
    EXPECT_EQ(doc.GetUndoDescription(1), u"Replace All"_s);
    // Index 4 is the oldest step. Setting a text in an empty document is described as an
    // insertion, while setting one over existing text, as at index 0, is a replacement.
    EXPECT_EQ(doc.GetUndoDescription(4), u"Insert"_s);
    EXPECT_EQ(doc.GetUndoDescription(5), QString());
    EXPECT_EQ(doc.GetRedoDescription(0), QString());

    doc.Undo();
    EXPECT_EQ(doc.GetText(), u"> ONE TWO"_s);
    doc.Undo();
    EXPECT_EQ(doc.GetText(), u"ONE two"_s) << "the group undoes as one step";
    EXPECT_EQ(doc.GetRedoDescription(0), u"Replace All"_s);
    doc.Redo();
    EXPECT_EQ(doc.GetText(), u"> ONE TWO"_s);

    // The argument is an index counted from the newest step, so 2 takes the steps 0, 1 and 2: the
    // group, the replacement and the append. Four steps were on the undo side and one on the redo
    // side, which leaves one and four.
    doc.UndoSteps(2);
    EXPECT_EQ(doc.GetText(), u"one"_s) << "UndoSteps(2) undoes the three newest steps";
    EXPECT_EQ(doc.UndoCount(), 1);
    EXPECT_EQ(doc.RedoCount(), 4);
    // Redo counts the same way: index 2 brings back the append, the replacement and the group, and
    // the step that set the whole text stays undone.
    doc.RedoSteps(2);
    EXPECT_EQ(doc.GetText(), u"> ONE TWO"_s);
    doc.UndoSteps(9);
    doc.EndUndoGroup();
    EXPECT_EQ(doc.GetText(), u"> ONE TWO"_s) << "indexes past the end and a stray close do nothing";
}

TEST(KVDocument, TextLinesAndDefaults)
{
    TKVDocument doc;
    EXPECT_EQ(doc.StyleCount(), -1);
    EXPECT_EQ(doc.GetLineCount(), 1);
    EXPECT_EQ(doc.GetLineEndType(), leUnix);
    doc.SetText(u"ab\r\ncd"_s);
    // Only two characters follow offset 4, so the asked length of 10 is cut to the end of the
    // text.
    EXPECT_EQ(doc.GetTextRange(4, 10), u"cd"_s);
    EXPECT_EQ(doc.GetLineCount(), 2);
    EXPECT_EQ(doc.GetLineStart(1), 4);
    EXPECT_EQ(doc.GetLineLength(0), 2);
    EXPECT_EQ(doc.GetLineFromOffset(5), 1);
    EXPECT_EQ(doc.GetLineStart(7), 0) << "failures answer 0";
    EXPECT_EQ(doc.GetLineFromOffset(-3), 0);
    doc.InsertAt(99, u"x"_s);
    EXPECT_EQ(doc.GetText(), u"ab\r\ncd"_s) << "a bad offset is swallowed";
    doc.SetLineEndType(leWindows);
    EXPECT_EQ(doc.GetLineEndType(), leWindows);
    // The number 7 is no line end type, so the earlier setting must survive.
    doc.SetLineEndType(7);
    EXPECT_EQ(doc.GetLineEndType(), leWindows);
    qsizetype start = 0, length = 0;
    EXPECT_TRUE(doc.FindWord(5, start, length));
    EXPECT_EQ(start, 4);
    EXPECT_THROW(doc.FindWord(99, start, length), ETextBufferError) << "word errors are raised";
    EXPECT_EQ(doc.TokenAt(4, start, length), 1);
    // Offset 2 is the carriage return, which belongs to no word and so gives kind 0, while the
    // letter at offset 4 gives kind 1.
    EXPECT_EQ(doc.TokenAt(2, start, length), 0);
}

TEST(KVDocument, FileErrorsAreReportedAndTheOldFileStays)
{
    QTemporaryDir dir;
    TKVDocument doc;
    doc.SetText(u"new text"_s);
    {
        // The box says why: the file is missing, or it is a folder.
        Boxes boxes;
        const QString missing = dir.filePath(u"missing.htm"_s);
        EXPECT_FALSE(doc.LoadFromFile(missing));
        EXPECT_FALSE(doc.LoadFromFile(dir.path()));
        EXPECT_EQ(boxes.texts,
                  QStringList({u"An error occurred while trying to open the file %1.\n\n%1 not found."_s.arg(missing),
                               u"An error occurred while trying to open the file %1.\n\n%1 is not a file (a folder, a "
                               u"pipe, a device or a socket)."_s.arg(dir.path())}));
        EXPECT_EQ(doc.GetText(), u"new text"_s) << "a failed open keeps the text";
    }
    const QString readOnly = dir.filePath(u"ro.htm"_s);
    writeAll(readOnly, "old text");
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
    const QString noFolder = dir.filePath(u"nowhere/x.htm"_s);
    {
        Boxes boxes;
        EXPECT_FALSE(doc.SaveToFile(readOnly));
        EXPECT_FALSE(doc.SaveToFile(noFolder));
        // An empty name fails without a message box, which is why three failed saves leave just
        // two texts in the list.
        EXPECT_FALSE(doc.SaveToFile(QString()));
        EXPECT_EQ(boxes.texts,
                  QStringList({u"An error occurred while trying to save the file %1. It is currently marked as read only."_s.arg(readOnly),
                               u"An error occurred while trying to save the file %1.\n\nCannot create a file in %2: No such "
                               u"file or directory"_s.arg(noFolder, dir.filePath(u"nowhere"_s))}));
    }
    EXPECT_EQ(readAll(readOnly), QByteArray("old text"));

    {
        // A page of 100 GB that takes no disk space, opened with little memory to spare (in a child
        // process, so that a reader that read it would fail there): the box names it and its size,
        // and the text stays.
        const QString big = dir.filePath(u"big.htm"_s);
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(100) << 30));
        f.close();
        // The child's memory is its own, so the box texts, the result and the document's text have
        // to come back joined in one string.
        const QString shown = kvtest::runInSmallChild([&] {
            Boxes boxes;
            const bool opened = doc.LoadFromFile(big);
            return boxes.texts.join(u'|') + (opened ? u"|opened"_s : QString()) + u"|"_s + doc.GetText();
        });
        // The limit named at the end of the message depends on the memory of the machine, so the
        // test compares the text before it and the text after it and leaves out the number between
        // them.
        EXPECT_TRUE(shown.startsWith(u"There was insufficient memory available to open the file %1.\n\n%1 is too big to "
                                     u"read: it holds 100 GB (107,374,182,400 bytes), and this computer has memory for "
                                     u"files of up to "_s.arg(big)))
            << shown;
        EXPECT_TRUE(shown.endsWith(u" now.|new text"_s)) << shown;
    }

    const QString good = dir.filePath(u"good.htm"_s);
    ASSERT_TRUE(doc.SaveToFile(good));
    TKVDocument other;
    ASSERT_TRUE(other.LoadFromFile(good));
    EXPECT_EQ(other.GetText(), u"new text"_s);
    EXPECT_FALSE(other.Modified) << "loading leaves the modified flag alone";
}

TEST(KVDocument, ChangesReachTheHandlers)
{
    TKVDocument active, other;
    // The query is set for the class, not for one document, and it refers to a local variable. It
    // is therefore cleared at the end of the test, before that document is destroyed.
    TKVDocument::SetActiveDocumentQuery([&] { return &active; });
    QStringList calls;
    for (TKVDocument *doc : {&active, &other}) {
        const QString name = doc == &active ? u"active"_s : u"other"_s;
        // The name is captured by value because it ends with each round of the loop, while the
        // list of calls outlives both handlers' use here.
        doc->SetOnTextChange([&calls, name](qint32 s, qint32 r, qint32 i, qint32) { calls << u"%1 %2 %3 %4"_s.arg(name).arg(s).arg(r).arg(i); });
        doc->SetOnNotify15([&calls, name](qint32, qint32, qint32) { calls << name + u" 15"_s; });
    }
    other.InsertAt(0, u"abc"_s);
    EXPECT_TRUE(other.Modified);
    EXPECT_EQ(calls, QStringList({u"other 15"_s})) << "OnTextChange only for the active document";
    calls.clear();
    active.InsertAt(0, u"xy"_s);
    EXPECT_TRUE(active.Modified);
    // The numbered notification comes first, then the text change with its start, removed and
    // inserted lengths: at 0, nothing removed, two characters added.
    EXPECT_EQ(calls, QStringList({u"active 15"_s, u"active 0 0 2"_s}));
    TKVDocument::SetActiveDocumentQuery({});
}

TEST(KorvexSinks, EmptyHandlersSucceedAndErrorsBecomeAStatus)
{
    TKorvexTextBufferSink sink;
    EXPECT_EQ(sink.Notify17(1, 2, 3, 4), kv::S_OK);
    EXPECT_EQ(sink.Notify4(), kv::S_OK);
    int reached = 0;
    // The handler does its work before it throws, so the test can tell a handler that ran and
    // failed from one that was not called.
    sink.OnNotify16 = [&](qint32 a, qint32 b) {
        reached = a + b;
        throw Exception(u"handler failed"_s);
    };
    EXPECT_EQ(sink.Notify16(2, 3), kv::E_UNEXPECTED);
    EXPECT_EQ(reached, 5) << "what the handler did before the error stays done";
    // Starts as an address that is not null and is not dereferenced, so the check below proves
    // that the sink passed a null sender and did not merely skip the handler.
    QObject *sender = reinterpret_cast<QObject *>(1);
    sink.OnNotify18 = [&](QObject *s) { sender = s; };
    EXPECT_EQ(sink.Notify18(), kv::S_OK);
    EXPECT_EQ(sender, nullptr);

    TKorvexCodeCompletionSink completion;
    EXPECT_EQ(completion.CompletionNotify2(), kv::S_OK);
    // An exception from the standard library, unlike the program's own type above, must be turned
    // into the same status.
    completion.OnCompletionNotify2 = [](QObject *) { throw std::runtime_error("x"); };
    EXPECT_EQ(completion.CompletionNotify2(), kv::E_UNEXPECTED);
}

// A document with a stand-in language expert: "<...>" is one token of kind 5, a word outside tags
// kind 1, and punctuation outside tags reports no token at all (length 0).
class TaggedDocument : public TKVDocument {
public:
    bool HasExpert() const override { return true; }
    // Nothing has to be refreshed, as the tokens are worked out from the current text at each
    // call.
    void RefreshExpert(bool) override {}
    // The offset must lie inside the text. The reported start is the offset itself, so asking in
    // the middle of a word gives the rest of that word.
    int TokenAt(qsizetype offset, qsizetype &start, qsizetype &length) override
    {
        const QString text = GetText();
        if (text[offset] == u'<') {
            start = offset;
            // The token includes the closing bracket: for "<br>" at offset 0 the bracket is found
            // at 3 and the length is 4. The text must have a closing bracket after each opening
            // one.
            length = text.indexOf(u'>', offset) + 1 - offset;
            return 5;
        }
        if (!text[offset].isLetter()) {
            start = offset;
            // A caller that moves on by the token's length would stand still here, so the tag-case
            // change has to step over such characters itself to reach the end.
            length = 0;
            return 0;
        }
        qsizetype end = offset;
        while (end < text.size() && text[end].isLetter())
            ++end;
        start = offset;
        length = end - offset;
        return 1;
    }
};

TEST(KVDocument, TagCaseChangesMarkupOnlyInOneStepAndAlwaysEnds)
{
    TaggedDocument doc;
    doc.SetText(u"<p class=x>Some, text.</P><br>"_s);
    const int before = doc.UndoCount();
    // Counts the three markup tokens, among them the closing tag that is already in upper case.
    EXPECT_EQ(doc.ChangeTagCase(true), 3);
    EXPECT_EQ(doc.GetText(), u"<P CLASS=X>Some, text.</P><BR>"_s);
    EXPECT_EQ(doc.UndoCount(), before + 1);
    doc.Undo();
    EXPECT_EQ(doc.GetText(), u"<p class=x>Some, text.</P><br>"_s);

    TKVDocument plain;
    plain.SetText(u"<p>"_s);
    EXPECT_THROW(plain.ChangeTagCase(true), Exception) << "a document without an expert cannot do it";
}

// A link put in place of an open page before it is saved: the user is asked, naming the page and
// where the link leads. No writes nothing; Yes replaces the link by the page and leaves where it
// led as it was.
TEST(KVDocument, SavingOverAPageSwappedForALinkAsksFirst)
{
    for (const int answer : {idNo, idYes}) {
        SCOPED_TRACE(answer == idYes ? "Yes" : "No");
        QTemporaryDir dir;
        const QString page = dir.filePath(u"page.htm"_s), secret = dir.filePath(u"secret.txt"_s);
        writeAll(page, "<p>page</p>");
        writeAll(secret, "SECRET");
        TKVDocument doc;
        ASSERT_TRUE(doc.LoadFromFile(page));
        doc.InsertAt(0, u"NEW "_s);
        // The page is swapped only after it was loaded, so the document still remembers an
        // ordinary file under this name.
        ASSERT_TRUE(QFile::remove(page));
        ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(page).constData()), 0);

        QStringList asked;
        const ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            asked << r.Text;
            return answer;
        });
        EXPECT_EQ(doc.SaveToFile(page), answer == idYes);
        EXPECT_EQ(asked, QStringList({u"The file %1 has been changed since it was read: it is now a link to %2.\n\nSave "
                                      u"over it anyway? The link is replaced by the document; %2 is left as it is."_s
                                          .arg(page, secret)}));
        EXPECT_EQ(readAll(secret), QByteArray("SECRET"));
        // Under Yes the name now belongs to a real file. Had the save written through the link,
        // the other file would have lost its text, which the check above rules out.
        EXPECT_EQ(QFileInfo(page).isSymLink(), answer == idNo);
        if (answer == idYes) {
            EXPECT_EQ(readAll(page), QByteArray("NEW <p>page</p>"));
        }
    }
}

// A save that fails says why, after the sentence that names the file: here the disk is full (the
// system's reason for a file that can not grow). The file keeps its old text.
TEST(KVDocument, ASaveErrorNamesTheSystemsReason)
{
    QTemporaryDir dir;
    const QString page = dir.filePath(u"page.htm"_s);
    writeAll(page, "<p>old</p>");
    TKVDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(page));
    // With 8192 characters more, the page can not fit into the 4096 bytes allowed below, so the
    // write must fail.
    doc.InsertAt(0, QString(8192, u'x'));
    Boxes boxes;
    {
        // The limit lasts for this block only, so it is lifted again before the results are
        // checked.
        const kvtest::ScopedFileSizeLimit full(4096);
        KVTEST_REQUIRE(full.valid(), "the file size limit could not be set");
        EXPECT_FALSE(doc.SaveToFile(page));
    }
    EXPECT_EQ(boxes.texts, QStringList({u"An error occurred while trying to save the file %1.\n\nCannot write %1: File too large"_s
                                            .arg(page)}));
    EXPECT_EQ(readAll(page), QByteArray("<p>old</p>"));
}

// Another program writes the open page in place before it is saved: the question names the page and
// says when it was written and how its size changed. No writes nothing (the document stays changed);
// Yes writes the document.
TEST(KVDocument, SavingOverAPageChangedInPlaceAsksFirst)
{
    for (const int answer : {idNo, idYes}) {
        SCOPED_TRACE(answer == idYes ? "Yes" : "No");
        QTemporaryDir dir;
        const QString page = dir.filePath(u"page.htm"_s);
        writeAll(page, "<p>page</p>");
        TKVDocument doc;
        ASSERT_TRUE(doc.LoadFromFile(page));
        doc.InsertAt(0, u"NEW "_s);
        {
            // The block closes the file, which puts the buffered bytes on disk before the time is
            // read and the document is saved.
            QFile f(page);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
            f.write("<p>theirs</p>");
        }
        // Taken after the other write and in the format of the message, so that the two texts can
        // be compared exactly.
        const QString when = QFileInfo(page).lastModified().toString(u"yyyy-MM-dd hh:mm:ss"_s);

        QStringList asked;
        const ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            asked << r.Text;
            return answer;
        });
        EXPECT_EQ(doc.SaveToFile(page), answer == idYes);
        // The page had 11 bytes and the appended paragraph has 13, which makes the 24 in the
        // message.
        EXPECT_EQ(asked, QStringList({u"The file %1 has been changed by another program since it was read: it was written "
                                      u"again at %2 and now holds 24 bytes instead of 11.\n\nSave over it anyway? Its text "
                                      u"on disk is then replaced by the document's, and the changes made there are lost."_s
                                          .arg(page, when)}));
        EXPECT_TRUE(doc.Modified) << "saving leaves the flag to the window";
        EXPECT_EQ(readAll(page), answer == idYes ? QByteArray("NEW <p>page</p>") : QByteArray("<p>page</p><p>theirs</p>"));
    }
}

} // namespace
