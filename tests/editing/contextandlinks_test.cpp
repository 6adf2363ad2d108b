// The context menu's item sets at points of a real HTML document, links made relative over a
// generated site (checked by python3's urljoin) and absolute again, and the entity conversion
// (checked by python3's html.parser and by tidy).

#include "common/testsupport.h"
#include "core/documenttype.h"
#include "documents/languagedocuments.h"
#include "editing/contextmenu.h"
#include "editing/conversions.h"
#include "editing/extendedchars.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::editing;

namespace {

// A fixed checker that knows two misspelled words, so the results don't depend on an installed
// dictionary.
struct Checker : IWordChecker {
    bool IsAvailable() const override { return true; }
    bool IsMisspelled(const QString &word) const override { return word == u"wrld"_s || word == u"teh"_s; }
    QStringList Suggestions(const QString &word) const override
    {
        return word == u"teh"_s ? QStringList{u"the"_s} : QStringList{u"world"_s, u"weld"_s};
    }
};

// Refresh comes after SetText so that it works on the new text; the caller owns the document.
std::unique_ptr<TKVDocument> htmlDocument(const QString &text)
{
    auto document = kv::CreateDocumentOfKind(dtHTML);
    document->SetText(text);
    document->Refresh();
    return document;
}

} // namespace

TEST(EditorContext, ItemSetsAtAColourAnImageALinkAndAMisspelledWord)
{
    QTemporaryDir dir;
    // Only the existence of this file matters. Neither gone.htm nor a.gif is written, and page.htm
    // itself is only a name whose folder serves as the base for links.
    ASSERT_TRUE(kvtest::writeFile(dir.filePath(u"there.htm"_s), "x"));
    const QString page = u"<body bgcolor=\"#FF0000\">\n<img src=\"a.gif\" alt=\"x\">\n"
                         u"<a href=\"there.htm#top\">go</a> <a href=\"gone.htm\">no</a>\nhello wrld\n</body>"_s;
    auto document = htmlDocument(page);
    const QString file = dir.filePath(u"page.htm"_s);
    Checker checker;
    // Gives the offset of the first occurrence plus a few characters. A needle absent from the
    // page would give -1 plus into without any error, so keep the needles in step with the page
    // text.
    auto at = [&](const QString &needle, int into) { return page.indexOf(needle) + into; };

    // The point lies inside the digits, yet ColourStart must be the "#", hence 7 characters: the
    // sign and six digits. The colour wins over the BODY tag around it, so EditTag stays false.
    const TEditorContext colour = ComputeEditorContext(*document, at(u"FF0000"_s, 2), true, false, file, &checker);
    EXPECT_TRUE(colour.EditColor);
    EXPECT_EQ(page.mid(colour.ColourStart, 7), u"#FF0000"_s);
    EXPECT_FALSE(colour.EditTag);

    const TEditorContext image = ComputeEditorContext(*document, at(u"src=\"a"_s, 1), true, false, file, &checker);
    EXPECT_FALSE(image.EditColor);
    EXPECT_EQ(image.EditTagCaption, u"Edit Image Tag"_s);
    EXPECT_TRUE(image.ImageItems);
    EXPECT_TRUE(image.OpenFilePath.isEmpty());

    // "there" first occurs inside the href. The fragment "#top" has to be dropped before the file
    // is looked up, and the context reaches from the opening tag through "</a>", not just the tag
    // under the point.
    const TEditorContext link = ComputeEditorContext(*document, at(u"there"_s, 0), true, false, file, &checker);
    EXPECT_EQ(link.EditTagCaption, u"Edit Hypertext Link Tag"_s);
    EXPECT_EQ(link.OpenFilePath, dir.filePath(u"there.htm"_s));
    EXPECT_EQ(page.mid(link.ContextStart, link.ContextLength), u"<a href=\"there.htm#top\">go</a>"_s);

    const TEditorContext missing = ComputeEditorContext(*document, at(u"gone"_s, 0), true, false, file, &checker);
    EXPECT_EQ(missing.EditTagCaption, u"Edit Hypertext Link Tag"_s);
    EXPECT_TRUE(missing.OpenFilePath.isEmpty()) << "no Open File for a missing target";

    const TEditorContext word = ComputeEditorContext(*document, at(u"wrld"_s, 2), true, false, file, &checker);
    EXPECT_FALSE(word.EditTag);
    EXPECT_EQ(word.MisspelledWord, u"wrld"_s);
    EXPECT_EQ(word.Suggestions, (QStringList{u"world"_s, u"weld"_s}));

    // An offset behind the end of the text must give no menu instead of reading past it.
    const TEditorContext past = ComputeEditorContext(*document, page.size() + 3, true, false, file, &checker);
    EXPECT_FALSE(past.PopUp);
}

// A generated site: pages in nested folders link to each other and to images by file URLs. After
// Absolute to Relative every href names an existing file when python3's urljoin resolves it from the
// document's folder, and none holds a backslash; Relative to Absolute gives the file URL back.
TEST(LinkConversion, RelativeLinksOverAGeneratedSiteResolveToExistingFiles)
{
    const QString python = kvtest::python3With("urllib");
    KVTEST_REQUIRE(!python.isEmpty(), "python3 is missing: install the Debian package python3");
    QTemporaryDir dir;
    // A temporary folder may be reached through a symbolic link. Resolving it once gives the
    // links, the document's name and the final comparison the same spelling of the path.
    const QString root = QDir(dir.path()).canonicalPath();
    // Seen from docs/a these cover each direction: two folders up, up and into another branch, the
    // same folder and a folder below. "other page.htm" adds a space.
    const QStringList targets = {u"index.htm"_s, u"img/logo.gif"_s, u"docs/a/deep.htm"_s, u"docs/b/other page.htm"_s,
                                 u"docs/a/img/pic.png"_s};
    for (const QString &target : targets)
        ASSERT_TRUE(kvtest::writeFile(root + u'/' + target, "x"));
    const QString documentFile = root + u"/docs/a/page.htm"_s;
    QString page = u"<html><body>\n"_s;
    for (const QString &target : targets)
        page += u"<a href=\"file://"_s + root + u'/' + target + u"\">"_s + target + u"</a>\n"_s;
    page += u"</body></html>\n"_s;
    ASSERT_TRUE(kvtest::writeFile(documentFile, page.toUtf8()));

    auto document = htmlDocument(page);
    // The document's file name supplies the folder that the links are made relative to, so it must
    // be set before the conversion.
    document->FileName = documentFile;
    TDocumentTarget target(document.get());
    EXPECT_EQ(MakeLinksRelative(target, {}), int(targets.size()));
    const QString converted = document->GetText();
    EXPECT_FALSE(converted.contains(u'\\'));
    EXPECT_FALSE(converted.contains(u"file:"_s));

    QStringList hrefs;
    const QRegularExpression href(u"href=\"([^\"]*)\""_s);
    for (auto it = href.globalMatch(converted); it.hasNext();)
        hrefs << it.next().captured(1);
    // A lost or damaged href would otherwise only shorten the list passed to the script.
    ASSERT_EQ(hrefs.size(), targets.size());
    // The base needs its final "/", since urljoin drops whatever follows the last slash: without
    // it "deep.htm" would resolve in docs and not in docs/a. Each href is quoted here and unquoted
    // once, so a link already holding %20 would be looked up under that literal name and reported
    // missing.
    const QString script = u"import sys, os, urllib.parse\n"
                           u"base = 'file://' + urllib.parse.quote(sys.argv[1]) + '/'\n"
                           u"for h in sys.argv[2:]:\n"
                           u"    u = urllib.parse.urljoin(base, urllib.parse.quote(h))\n"
                           u"    p = urllib.parse.unquote(urllib.parse.urlparse(u).path)\n"
                           u"    print(('ok ' if os.path.isfile(p) else 'missing ') + p)\n"_s;
    int code = -1;
    const QString out = QString::fromUtf8(
        kvtest::runProgram(python, QStringList{u"-c"_s, script, root + u"/docs/a"_s} + hrefs, &code));
    EXPECT_EQ(code, 0);
    // The script also exits with 0 when files are missing, so the "ok" lines have to be counted.
    EXPECT_EQ(out.count(u"ok "_s), targets.size()) << out;

    // Back to absolute, one reference at a time.
    const qsizetype at = converted.indexOf(u"../../img/logo.gif"_s);
    ASSERT_GE(at, 0);
    // "../../img/logo.gif" is 18 characters long; the selection must cover exactly the reference,
    // without its quotes.
    target.SetSelection(at, 18);
    // Any message box fails the test, and answering it here keeps the test from waiting for a
    // user.
    ScopedMessageBoxHook noBoxes([](const MessageBoxRequest &request) {
        ADD_FAILURE() << request.Text.toStdString();
        return idOK;
    });
    EXPECT_TRUE(MakeLinkAbsolute(target, {}));
    // The new reference stays selected after the replacement, so SelText returns the complete URL.
    EXPECT_EQ(target.SelText(), u"file://"_s + root + u"/img/logo.gif"_s);
}

TEST(LinkConversion, AnAbsoluteReferenceIsRefusedWithBothMessages)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"p.htm"_s);
    // The document has a name and an existing file, so the refusal can only come from the
    // reference itself.
    ASSERT_TRUE(kvtest::writeFile(file, "x"));
    TKVDocument document;
    document.SetText(u"C:/x.gif"_s);
    document.FileName = file;
    TDocumentTarget target(&document);
    target.SetSelection(0, 8);
    QStringList texts;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &request) {
        texts << request.Text;
        return idOK;
    });
    EXPECT_FALSE(MakeLinkAbsolute(target, {}));
    // The order counts: first the reason, then the general failure. The text must remain untouched
    // afterwards.
    EXPECT_EQ(texts, (QStringList{u"This does not appear to be a relative reference."_s,
                                  u"Korvex couldn't convert this reference."_s}));
    EXPECT_EQ(document.GetText(), u"C:/x.gif"_s);
}

TEST(ExtendedChars, TableFileRoundTripsAndTheBuiltInTableHas69Entries)
{
    kvtest::ScopedKorvexHome home;
    // The folder must be set before loading. The home holds no table file of its own, so the
    // built-in entries are used.
    SetProgramFolder(home.path());
    LoadExtendedChars();
    EXPECT_EQ(ExtendedChars().size(), 69);
    EXPECT_EQ(GetEntityForChar(u"\u00e9"_s), u"&eacute;"_s);
    // A replacement need not be an entity; this one is markup.
    EXPECT_EQ(GetEntityForChar(u"\u2122"_s), u"<SUP>tm</SUP>"_s);
    EXPECT_TRUE(IsKnownEntity(u"&copy;"_s));
    EXPECT_TRUE(IsKnownEntity(u"&#169;"_s));
    // The closing semicolon is part of a known entity.
    EXPECT_FALSE(IsKnownEntity(u"&copy "_s));
    ASSERT_TRUE(SaveExtendedChars());
    QFile file(home.path() + u"/extended.res"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One line per entry, each ended by "\r\n".
    EXPECT_EQ(file.readAll().count("\r\n"), 69);
    AddExtendedChar(u"x"_s, u"&x"_s, u"test"_s);
    SaveExtendedChars();
    // Dropping the table in memory means that the 70 entries counted next, 69 and the added one,
    // must come from the saved file.
    FreeExtendedChars();
    LoadExtendedChars();
    EXPECT_EQ(ExtendedChars().size(), 70);
    EXPECT_EQ(ExtendedChars().last().Description, u"test"_s);
    // The program folder outlives this test, while the temporary home does not, so it is reset.
    SetProgramFolder(QString());
}

// A page with accented text, a lone "&", a "<" that starts no tag, existing references, an IMG
// ALT text and a script: decoded back by python3's html.parser the text is the original; the
// references and the script stay as they were; tidy reports no new errors.
TEST(ExtendedChars, ConvertedPageDecodesToTheOriginalText)
{
    // The table is shared by the whole process, and the test above leaves it with an extra entry.
    // Assigning the built-in table makes the result independent of test order and of any saved
    // file.
    FreeExtendedChars();
    ExtendedChars() = BuiltInExtendedChars();
    const QString page =
        u"<!DOCTYPE html>\n<html><head><title>Caf\u00e9</title>\n"
        u"<script>if (a < b && c > d) { s = \"\u00e9\"; }</script></head>\n"
        u"<body><p>Cr\u00e8me br\u00fbl\u00e9e &copy; 2024 &amp; more &hellip; &#233; Tom & Jerry, 1 < 2, \u00a9 \u00ae \u00c0</p>\n"
        u"<p><img src=\"a.gif\" alt=\"\u00e9t\u00e9 \u00a9\"></p>\n<!-- \u00e9 in a comment --></body></html>\n"_s;
    auto document = htmlDocument(page);
    const int count = ConvertExtendedCharsInDocument(*document);
    const QString converted = document->GetText();
    // Outside the script and the comment the page holds twelve candidates: nine in the title and
    // paragraph, counting the lone "&" and "<", and three in the ALT text.
    EXPECT_GT(count, 10);
    EXPECT_TRUE(converted.contains(u"<script>if (a < b && c > d) { s = \"\u00e9\"; }</script>"_s)) << "script kept";
    EXPECT_TRUE(converted.contains(u"&copy; 2024 &amp; more &hellip; &#233; Tom &amp; Jerry, 1 &lt; 2"_s));
    EXPECT_TRUE(converted.contains(u"alt=\"&eacute;t&eacute; &copy;\""_s)) << converted.toStdString();
    EXPECT_TRUE(converted.contains(u"<!-- \u00e9 in a comment -->"_s));
    // Index 0 must name the whole conversion, however many characters it changed.
    EXPECT_EQ(document->GetUndoDescription(0), u"Convert Extended Characters"_s);

    const QString python = kvtest::python3With("html");
    KVTEST_REQUIRE(!python.isEmpty(), "python3 is missing: install the Debian package python3");
    QTemporaryDir dir;
    ASSERT_TRUE(kvtest::writeFile(dir.filePath(u"before.htm"_s), page.toUtf8()));
    ASSERT_TRUE(kvtest::writeFile(dir.filePath(u"after.htm"_s), converted.toUtf8()));
    // The parser decodes references in text and in attribute values but leaves script and comments
    // raw, so a reference wrongly written into either shows up as a difference. The pieces are
    // joined before comparing, because the parser may split the same text at different places.
    const QString script = u"import sys\nfrom html.parser import HTMLParser\n"
                           u"class P(HTMLParser):\n"
                           u"    def __init__(s):\n        super().__init__(convert_charrefs=True); s.out=[]\n"
                           u"    def handle_data(s, d): s.out.append(d)\n"
                           u"    def handle_starttag(s, t, a): s.out.append(repr((t, a)))\n"
                           u"    def handle_comment(s, d): s.out.append(d)\n"
                           u"def run(f):\n    p = P(); p.feed(open(f, encoding='utf-8').read()); p.close(); return ''.join(p.out)\n"
                           u"print('same' if run(sys.argv[1]) == run(sys.argv[2]) else 'differ')\n"_s;
    int code = -1;
    const QByteArray out = kvtest::runProgram(
        python, {u"-c"_s, script, dir.filePath(u"before.htm"_s), dir.filePath(u"after.htm"_s)}, &code);
    EXPECT_EQ(out.trimmed(), "same");

    // tidy is optional: without it the test ends here with the checks above already made.
    if (!kvtest::programAvailable(u"tidy"_s))
        return;
    auto errors = [&](const QString &file) {
        // grep exits with 1 when it counts no line, so "|| true" keeps an error-free page from
        // looking like a failed command. Only the printed count is used.
        const QByteArray report = kvtest::runProgram(
            u"sh"_s, {u"-c"_s, u"tidy -q -e \"$0\" 2>&1 | grep -c Error || true"_s, dir.filePath(file)});
        return report.trimmed().toInt();
    };
    // Compared with the page before conversion, so errors that it already had don't count against
    // the result.
    EXPECT_LE(errors(u"after.htm"_s), errors(u"before.htm"_s));
}
