/*
 * Searches, replaces and walks tags in text buffers, first on short literals and then on large
 * generated files where grep, sed and cmp supply the expected answer. A search object is bound to
 * a buffer, given its options and then called repeatedly; it keeps its own position between calls.
 * Setting a replacement text turns the same calls into replacements, so the buffer changes while
 * it is being searched. The large tests therefore compare complete offset lists or complete files
 * and not single matches.
 */
#include "common/testsupport.h"
#include "documents/kvdocument.h"
#include "documents/textbuffersearch.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace Qt::Literals::StringLiterals;

namespace {

// A file that can't be opened reads as empty, the same as a file with no content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fatal assertion needs a void function and leaves only this one, so the calling test continues
// after a failure here.
void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A negative rangeEnd leaves the search's own range in place; 0 is a real limit, an empty range.
QList<qsizetype> findAll(ITextBuffer *buffer, const QString &find, bool matchCase, bool wholeWord,
                         qsizetype rangeEnd = -1)
{
    TTextBufferSearch search;
    search.SetTextBuffer(buffer);
    search.SetFindText(find);
    search.SetMatchCase(matchCase);
    search.SetWholeWord(wholeWord);
    if (rangeEnd >= 0)
        search.SetRange(0, rangeEnd);
    TSearchObj match;
    QList<qsizetype> found;
    while (search.FindNext(match))
        found << match.Start;
    return found;
}

TEST(TextBufferSearch, FindNextCases)
{
    struct Case {
        QString text, find;
        bool matchCase, wholeWord;
        qsizetype rangeEnd;
        QList<qsizetype> expected;
    } cases[] = {
        {u"aab"_s, u"ab"_s, false, false, -1, {1}},
        {u"abc xABC"_s, u"ABC"_s, false, false, -1, {0, 5}},
        {u"abc xABC"_s, u"ABC"_s, true, false, -1, {5}},
        {u"\u00E9\u00C9"_s, u"\u00C9"_s, false, false, -1, {1}},
        {u"a\tb a b"_s, u"a b"_s, false, false, -1, {4}},
        {u"foo a foo b foo"_s, u"foo"_s, false, true, -1, {0, 6, 12}},
        {u"foobar (foo) xfoo"_s, u"foo"_s, false, true, -1, {}},
        {u"abcabc"_s, u"abc"_s, false, false, 5, {0}},
        {u"aaaa"_s, u"aa"_s, false, false, -1, {0, 2}},
        {u"abc"_s, QString(), false, false, -1, {}},
    };
    for (const Case &c : cases) {
        TTextBuffer buffer(8);
        buffer.InsertText(0, c.text);
        EXPECT_EQ(findAll(&buffer, c.find, c.matchCase, c.wholeWord, c.rangeEnd), c.expected)
            << c.text << " / " << c.find;
    }
}

TEST(TextBufferSearch, ReplaceModeNeverSearchesInsertedTextAndKeepsLineBreaks)
{
    TTextBuffer buffer;
    buffer.InsertText(0, u"aaa"_s);
    TTextBufferSearch search;
    search.SetTextBuffer(&buffer);
    search.SetFindText(u"a"_s);
    search.SetReplaceText(u"aa"_s);
    TSearchObj match;
    int n = 0;
    while (search.FindNext(match))
        ++n;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(buffer.Text(), u"aaaaaa"_s);
    // The range end moves with the text: three replacements each add one character, so 3 becomes
    // 6. With a fixed end the later letters would fall outside the range.
    EXPECT_EQ(search.Range().End, 6);

    // A multi-line replacement is written with the document's own line breaks.
    for (qint32 type : {leUnix, leWindows, leMac}) {
        TTextBuffer lines;
        lines.InsertText(0, u"x;y;"_s);
        TTextBufferSearch replace;
        replace.SetTextBuffer(&lines);
        // The line end type is changed after the buffer was attached, so the search can't rely on
        // a value taken in SetTextBuffer.
        TTextBufferProperties p = lines.GetProperties();
        p.LineEndType = type;
        lines.SetProperties(p);
        replace.SetFindText(u";"_s);
        replace.SetReplaceText(u"\r\n"_s);
        TSearchObj m;
        ASSERT_TRUE(replace.FindNext(m));
        const QString eol = type == leUnix ? u"\n"_s : type == leMac ? u"\r"_s : u"\r\n"_s;
        // The ";" stands at 1, so End is 2 for a one-character line break and 3 for "\r\n". It
        // measures the text written, not the text found.
        EXPECT_EQ(m.End, 1 + eol.size()) << "the next search starts right after the written text";
        ASSERT_TRUE(replace.FindNext(m));
        EXPECT_EQ(lines.Text(), u"x"_s + eol + u"y"_s + eol);
        EXPECT_EQ(lines.GetLineCount(), 3);
    }
}

TEST(TextBufferSearch, EnclosingTag)
{
    TTextBuffer buffer;
    buffer.InsertText(0, u"<p class=x>text</p>"_s);
    struct Case {
        qsizetype offset;
        bool found;
        QString text;
    } cases[] = {{0, true, u"<p class=x>"_s}, {5, true, u"<p class=x>"_s}, {12, false, {}}, {10, false, {}},
                 {17, true, u"</p>"_s}};
    for (const Case &c : cases) {
        TTextBufferSearch search;
        search.SetTextBuffer(&buffer);
        TSearchObj match;
        EXPECT_EQ(search.FindEnclosingTag(match, c.offset), c.found) << c.offset;
        EXPECT_EQ(match.Text, c.text) << c.offset;
    }
    TTextBuffer empty;
    TTextBufferSearch search;
    search.SetTextBuffer(&empty);
    // Filled beforehand to show that a failed search in an empty buffer leaves the caller's match
    // as it was.
    TSearchObj kept{u"kept"_s, 3, 4};
    EXPECT_FALSE(search.FindEnclosingTag(kept, 0));
    EXPECT_EQ(kept.Text, u"kept"_s);
    EXPECT_EQ(kept.End, 4);
}

TEST(TagSearch, WalksTagsAndRewritesThem)
{
    TTextBuffer buffer(4);
    buffer.InsertText(0, u"<a><b x>t<c <d> e>"_s);
    TTagSearch tags;
    tags.SetTextBuffer(&buffer);
    TSearchObj tag;
    QStringList seen;
    while (tags.FindNextTag(tag)) {
        seen << tag.Text;
        // ReplaceTag also updates the match to the new text and its end, which the next line
        // checks. The walk then continues behind the added line break, so no rewritten tag is seen
        // twice.
        tags.ReplaceTag(tag, tag.Text.toUpper() + u"\n"_s);
        EXPECT_EQ(buffer.GetText(tag.Start, tag.End - tag.Start), tag.Text);
    }
    EXPECT_EQ(seen, QStringList({u"<a>"_s, u"<b x>"_s, u"<c <d>"_s})) << "a tag runs to the first >";
    EXPECT_EQ(buffer.Text(), u"<A>\n<B X>\nt<C <D>\n e>"_s);
    EXPECT_FALSE(tags.FindNextTag(tag)) << "after none, none again";

    TTagSearch from;
    from.SetTextBuffer(&buffer);
    // Offset 4 is the "<" of "<B X>", just after "<A>\n"; a tag beginning exactly at the start
    // position is found.
    from.SetStartPosition(4);
    ASSERT_TRUE(from.FindNextTag(tag));
    EXPECT_EQ(tag.Start, 4);
}

// A generated text of about 20 MB with multi-byte characters, searched by us and by grep.
class BigFile : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // The seed fixes the sequence, so a failure can be repeated. Besides the planted needles,
    // "nee" followed by "dle" forms further matches, and "Needle" matches only when case is
    // ignored.
    QString generate(qsizetype bytes, quint32 seed, const QByteArray &needle, int needleEvery)
    {
        std::mt19937 rng(seed);
        const QByteArray words[] = {"alpha", "Needle", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "nee", "dle", " ", "a"};
        QByteArray data;
        data.reserve(bytes + 64);
        int i = 0;
        while (data.size() < bytes) {
            if (++i % needleEvery == 0)
                data += needle;
            data += words[rng() % std::size(words)];
            if (rng() % 12 == 0)
                data += '\n';
        }
        const QString path = dir.filePath(u"big.txt"_s);
        writeAll(path, data);
        return path;
    }

    // grep's byte offsets in UTF-16 units of the decoded file.
    static QList<qsizetype> grepOffsets(const QString &path, const QString &needle, bool ignoreCase)
    {
        int code = -1;
        // The needle and path go in as $0 and $1, so the shell doesn't parse them. LC_ALL=C makes
        // grep count bytes and fold only ASCII letters, as the buffer search does. With -o, the
        // offset from -b is that of each match and not of its line.
        const QByteArray out = kvtest::runProgram(u"sh"_s,
                                                  {u"-c"_s, u"LC_ALL=C grep -ob %1 -F -- \"$0\" \"$1\""_s.arg(ignoreCase ? u"-i"_s : QString()), needle, path},
                                                  &code, 120000);
        // grep exits with 1 when nothing matches, so the needle must occur in the file.
        EXPECT_EQ(code, 0);
        const QByteArray data = readAll(path);
        QList<qsizetype> offsets;
        qsizetype byte = 0, unit = 0;
        for (const QByteArray &line : out.split('\n')) {
            if (line.isEmpty())
                continue;
            const qsizetype target = line.left(line.indexOf(':')).toLongLong();
            // Continuation bytes add nothing, lead bytes from 0xF0 add two for a surrogate pair,
            // and others add one: "caf\xC3\xA9" is 5 bytes but 4 units. Offsets rise, so byte and
            // unit carry over between lines and the file is walked once.
            for (; byte < target; ++byte) {
                const auto b = static_cast<unsigned char>(data[byte]);
                if ((b & 0xC0) != 0x80)
                    unit += b >= 0xF0 ? 2 : 1;
            }
            offsets << unit;
        }
        return offsets;
    }
};

TEST_F(BigFile, SearchFindsWhatGrepFinds)
{
    const QString path = generate(20 << 20, 7, "needle", 97);
    TTextBuffer buffer;
    buffer.Load(path);
    for (bool ignoreCase : {false, true}) {
        SCOPED_TRACE(ignoreCase);
        const QList<qsizetype> expected = grepOffsets(path, u"needle"_s, ignoreCase);
        // Guards against two empty or tiny lists agreeing.
        ASSERT_GT(expected.size(), 1000);
        EXPECT_EQ(findAll(&buffer, u"needle"_s, !ignoreCase, false), expected);
    }
}

TEST_F(BigFile, ReplaceAllGivesSedsBytesAndOneUndoRestoresTheFile)
{
    // Exactly 100,000 "a" characters among others.
    QByteArray data;
    // Both pieces hold exactly one "a", so the rounds of the loop equal the expected replacements.
    for (int i = 0; i < 100000; ++i)
        data += (i % 7 == 0) ? "a c\xC3\xA9\n" : "xa-";
    const QString original = dir.filePath(u"orig.txt"_s);
    writeAll(original, data);
    int code = -1;
    const QByteArray sed = kvtest::runProgram(u"sed"_s, {u"s/a/aa/g"_s, original}, &code);
    ASSERT_EQ(code, 0);
    const QString expected = dir.filePath(u"sed.txt"_s);
    writeAll(expected, sed);

    TKVDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(original));
    // The group must be open before the first replacement and closed before undoing, or the
    // 100,000 edits would not count as one step.
    doc.BeginUndoGroup(u"Replace All"_s);
    TTextBufferSearch search;
    search.SetTextBuffer(doc.GetTextBuffer());
    search.SetMatchCase(true);
    search.SetFindText(u"a"_s);
    search.SetReplaceText(u"aa"_s);
    TSearchObj match;
    int replaced = 0;
    while (search.FindNext(match))
        ++replaced;
    doc.EndUndoGroup();
    EXPECT_EQ(replaced, 100000);
    const QString ours = dir.filePath(u"ours.txt"_s);
    ASSERT_TRUE(doc.SaveToFile(ours));
    // cmp exits with 0 only when both files hold the same bytes, so line ends and encoding are
    // checked too.
    kvtest::runProgram(u"cmp"_s, {expected, ours}, &code);
    EXPECT_EQ(code, 0);

    EXPECT_EQ(doc.UndoCount(), 1);
    EXPECT_EQ(doc.GetUndoDescription(0), u"Replace All"_s);
    doc.Undo();
    ASSERT_TRUE(doc.SaveToFile(ours));
    kvtest::runProgram(u"cmp"_s, {original, ours}, &code);
    EXPECT_EQ(code, 0);
}

} // namespace
