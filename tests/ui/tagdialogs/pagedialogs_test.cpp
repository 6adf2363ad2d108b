// The page dialogs: the head the document information dialog builds, the colour schemes file and
// the BODY tag of the document properties, the style-sheet links, and the animation generator's
// page, checked with independent readers (Python's html.parser and struct, node's syntax check).

#include "common/testsupport.h"
#include "core/colourhelpers.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "ui/tagdialogs/animation.h"
#include "ui/tagdialogs/docproperties.h"
#include "ui/tagdialogs/metadialog.h"
#include "ui/widgets/colourentry.h"
#include "ui/widgets/historycombo.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::tagdialogs;

namespace {

// Runs the tool with the script on its standard input; its output, or nullopt when the tool is
// missing.
std::optional<QString> runTool(const QString &tool, const QStringList &args, const QString &input, int *exitCode = nullptr)
{
    // findExecutable() searches PATH and returns an empty string when nothing is found, so a tool
    // that is not installed (nullopt) stays distinct from one that ran and printed nothing (an
    // empty string).
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(path, args);
    process.write(input.toUtf8());
    // Gives the child end-of-file on its input. A script that reads its input to the end, as the
    // one in countHeadParts() does, would otherwise block until the 30-second wait runs out.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    // Written once the tool was started; the early return above leaves the caller's variable as it
    // was, so a caller should set it to a failing value first.
    if (exitCode)
        *exitCode = process.exitCode();
    // The error output is appended to the normal output, so a Python traceback lands in the text
    // being compared and shows up in the failure message.
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// Python's html.parser over the head: "title generator resource" counts.
QString countHeadParts(const QString &head)
{
    // The parser hands over tag and attribute names in lower case, so TITLE and title count alike.
    // An attribute without a value arrives as None, which `v or ''` turns into text so that
    // lower() works on it. The NAME value is lowered here, since the parser leaves values as
    // written.
    const QString script = uR"(import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(); self.t = 0; self.g = 0; self.r = 0
    def handle_starttag(self, tag, attrs):
        a = {k.lower(): (v or '') for k, v in attrs}
        if tag == 'title': self.t += 1
        if tag == 'meta' and a.get('name', '').lower() == 'generator': self.g += 1
        if tag == 'meta' and a.get('name', '').lower() == 'resource-type': self.r += 1
p = P(); p.feed(sys.stdin.read()); p.close()
print(p.t, p.g, p.r)
)"_s;
    // The script goes into a file because the child's standard input is taken by the head that it
    // has to parse.
    QTemporaryDir dir;
    QFile file(dir.filePath(u"count.py"_s));
    file.open(QIODevice::WriteOnly);
    file.write(script.toUtf8());
    file.close();
    // The head is wrapped in html and head tags to make it a document. Without python3 the result
    // is "none", which equals no expected count, and trimmed() drops the line break that print()
    // adds.
    return runTool(u"python3"_s, {file.fileName()}, u"<html><head>"_s + head + u"</head></html>"_s).value_or(u"none"_s).trimmed();
}

// The remaining fields keep the defaults of TMetaFields, so what a test sees beyond the title
// comes from those defaults.
TMetaFields fieldsWithTitle(const QString &title)
{
    TMetaFields f;
    f.Title = title;
    return f;
}

} // namespace

TEST(DocumentInformation, HeadsBuiltHoldOneTitleGeneratorAndResourceType)
{
    KVTEST_REQUIRE_PROGRAM(u"python3"_s, "python3");
    // The heads in order: empty; a title alone; a title with a generator line of Professional 5,
    // which must be replaced and not joined by a second; an unclosed title before a resource-type
    // line; and another editor's generator with a BASE whose quote and bracket are never closed.
    const QString heads[] = {
        u""_s,
        u"\r\n<TITLE>Old</TITLE>\r\n"_s,
        u"<title>Old</title>\r\n<META NAME=\"generator\" CONTENT=\"Tolvane Software Korvex Professional 5\">\r\n"_s,
        u"<TITLE>Unclosed\r\n<META NAME=\"resource-type\" CONTENT=\"document\">\r\n<LINK REL=\"StyleSheet\" HREF=\"a.css\">\r\n"_s,
        u"<META NAME=\"generator\" CONTENT=\"Other Editor\">\r\n<BASE HREF=\"http://x/\r\n<TITLE>T</TITLE>\r\n"_s,
    };
    for (const QString &head : heads) {
        // The typed title holds quotes and a tag of its own. Written unescaped, that <title> could
        // be counted as a second start tag and the first number would be 2.
        const QString built = BuildHeadText(head, fieldsWithTitle(u"New \"quoted\" <title>"_s), false);
        // The other product's generator line stays beside ours.
        const QString expected = head.contains(u"Other Editor"_s) ? u"1 2 1"_s : u"1 1 1"_s;
        EXPECT_EQ(countHeadParts(built), expected) << head << "\n->\n" << built;
    }
}

TEST(DocumentInformation, UnclosedMarkersTouchOnlyTheirOwnTag)
{
    // The title has no end tag, so the builder cannot tell where its text stops. It replaces just
    // the <TITLE> marker: "Old" stays behind as plain text, and the author and script lines after
    // it survive. Taking everything up to some later tag would delete the user's lines.
    const QString head = u"<TITLE>Old\r\n<META NAME=\"author\" CONTENT=\"me\">\r\n<SCRIPT SRC=\"a.js\"></SCRIPT>\r\n"_s;
    const QString built = BuildHeadText(head, fieldsWithTitle(u"New"_s), false);
    EXPECT_TRUE(built.startsWith(u"<TITLE>New</TITLE>Old\r\n"_s)) << built;
    EXPECT_TRUE(built.contains(u"<SCRIPT SRC=\"a.js\"></SCRIPT>"_s));

    // The same rule for a tag without its closing quote and bracket: the replacement ends at the
    // line break, so the STYLE element on the next line is kept whole.
    TMetaFields base;
    base.Base = u"http://new/"_s;
    const QString withBase = BuildHeadText(u"<BASE HREF=\"http://old/\r\n<STYLE>p{}</STYLE>\r\n"_s, base, false);
    EXPECT_TRUE(withBase.startsWith(u"<BASE HREF=\"http://new/\">\r\n<STYLE>p{}</STYLE>"_s)) << withBase;
}

TEST(DocumentInformation, BuildingFollowsTheFields)
{
    // The new title stands where the old one stood.
    EXPECT_EQ(BuildHeadText(u"A\r\n<TITLE>Old</TITLE>\r\nB\r\n"_s, fieldsWithTitle(u"New"_s), false).section(u"\r\n"_s, 0, 2),
              u"A\r\n<TITLE>New</TITLE>\r\nB"_s);
    // No title and a blank box: no TITLE.
    EXPECT_FALSE(BuildHeadText(u"\r\n"_s, TMetaFields{}, false).contains(u"<TITLE"_s, Qt::CaseInsensitive));
    // A blank box with "delete" removes the title; with "no change" keeps it.
    TMetaFields keep;
    // DeleteBlank is on by default, which is why the plain TMetaFields{} in the next check removes
    // the title while this copy keeps it.
    keep.DeleteBlank = false;
    EXPECT_FALSE(BuildHeadText(u"<TITLE>Old</TITLE>"_s, TMetaFields{}, false).contains(u"Old"_s));
    EXPECT_TRUE(BuildHeadText(u"<TITLE>Old</TITLE>"_s, keep, false).contains(u"<TITLE>Old</TITLE>"_s));

    // The NAME option rewrites an HTTP-EQUIV author line in its place.
    TMetaFields named;
    // UseName selects NAME over HTTP-EQUIV for the line written. The old line is still recognised
    // under HTTP-EQUIV, and X and Y around it show that the new one takes its place and is not
    // appended at the end.
    named.UseName = true;
    named.Author = u"Ann"_s;
    const QString rewritten = BuildHeadText(u"X\r\n<META HTTP-EQUIV=\"author\" CONTENT=\"Bob\">\r\nY\r\n"_s, named, false);
    EXPECT_TRUE(rewritten.startsWith(u"X\r\n<META NAME=\"author\" CONTENT=\"Ann\">\r\nY\r\n"_s)) << rewritten;

    // Appended keywords: typed, lower, upper; replaced keywords: typed only.
    TMetaFields kw;
    // Keywords are typed one to a line. Each is written with a CRLF after it, and the lower-case
    // and upper-case groups start with a comma: "Foo\nBar" becomes "Foo, Bar" by lines, then ",
    // foo" and "bar", then ", FOO" and "BAR".
    kw.Keywords = u"Foo\nBar"_s;
    kw.KeywordsLower = kw.KeywordsUpper = true;
    EXPECT_TRUE(BuildHeadText(QString(), kw, false)
                    .contains(u"<META HTTP-EQUIV=\"keywords\" CONTENT=\"Foo\r\nBar\r\n, foo\r\nbar\r\n, FOO\r\nBAR\r\n\">"_s));
    // Both case flags are still set here, yet a keywords line that already exists gets the typed
    // words alone.
    EXPECT_TRUE(BuildHeadText(u"<META HTTP-EQUIV=\"keywords\" CONTENT=\"x\">"_s, kw, false)
                    .startsWith(u"<META HTTP-EQUIV=\"keywords\" CONTENT=\"Foo\r\nBar\r\n\">"_s));

    // A head with none of the lines gains resource type, generator and a Global distribution.
    EXPECT_EQ(BuildHeadText(QString(), TMetaFields{}, false),
              u"<META NAME=\"resource-type\" CONTENT=\"document\">\r\n"
              u"<META NAME=\"generator\" CONTENT=\"Tolvane Software Korvex Professional 6\">\r\n"
              u"<META HTTP-EQUIV=\"distribution\" CONTENT=\"Global\">\r\n"_s);

    // Multi-file mode leaves title, base and refresh alone.
    TMetaFields all = fieldsWithTitle(u"New"_s);
    // Base, redirection and title are all filled in, so each of the three has a new value that
    // could wrongly reach the page.
    all.Base = u"http://b/"_s;
    all.Redirection = true;
    all.RedirectUrl = u"http://r/"_s;
    const QString page = u"<TITLE>Old</TITLE>\r\n<BASE HREF=\"http://a/\">\r\n<META HTTP-EQUIV=\"refresh\" CONTENT=\"3 ;URL=x\">\r\n"_s;
    const QString multi = BuildHeadText(page, all, true);
    // Beginning with the whole old page proves that the three lines are untouched, down to the odd
    // spacing in "3 ;URL=x"; the lines that are added come after them.
    EXPECT_TRUE(multi.startsWith(page)) << multi;
    EXPECT_TRUE(multi.contains(u"resource-type"_s));
}

TEST(DocumentInformation, ParsesWhatItWritesWithQuotesEscaped)
{
    // The values hold an ampersand, quotes and an opening bracket, the characters that have to be
    // escaped on writing and restored on reading for the comparison to hold.
    TMetaFields f;
    f.Title = u"A & \"B\""_s;
    f.Author = u"Jo \"JJ\" Smith"_s;
    f.Description = u"x < y"_s;
    f.Local = true;
    f.Redirection = true;
    f.Delay = 7;
    f.RedirectUrl = u"http://n/"_s;
    const QString head = BuildHeadText(QString(), f, false);
    // A raw quote would end the CONTENT value after "Jo ". Checking the written text as well as
    // the parsed one matters, because a writer and a reader with the same mistake would still
    // agree with each other.
    EXPECT_FALSE(head.contains(u"Jo \"JJ"_s)) << head;
    const TMetaFields back = ParseHeadText(head);
    EXPECT_EQ(back.Title, f.Title);
    EXPECT_EQ(back.Author, f.Author);
    EXPECT_EQ(back.Description, f.Description);
    EXPECT_TRUE(back.Local);
    EXPECT_TRUE(back.Redirection);
    EXPECT_EQ(back.Delay, 7);
    EXPECT_EQ(back.RedirectUrl, u"http://n/"_s);
    // A refresh delay that is not a number, here "soon", is read as 0.
    EXPECT_EQ(ParseHeadText(u"<META HTTP-EQUIV=\"refresh\" CONTENT=\"soon;URL=a\">"_s).Delay, 0);
}

TEST(DocumentProperties, SchemesFileReadsBackWithPythonStruct)
{
    KVTEST_REQUIRE_PROGRAM(u"python3"_s, "python3");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Schemes.data"_s);
    // The second scheme differs from the default in name, image and background, so records that
    // were swapped or read with a shifted offset cannot pass for one another.
    TColourScheme dark = DefaultScheme();
    dark.Name = u"Dark"_s;
    dark.Image = u"images/back.gif"_s;
    dark.Back = HexToColor(u"102030"_s);
    ASSERT_TRUE(WriteSchemesFile(path, {DefaultScheme(), dark}));
    // The layout that the reader expects: a little-endian 32-bit number holding the count of
    // schemes minus one, then seven strings per scheme, each a 32-bit length minus one followed by
    // its bytes. Two schemes are stored as 1, and the seven letters of "Default" as 6. The assert
    // at the end makes sure that no bytes are left over.
    const QString script = uR"(import struct, sys
d = open(sys.argv[1], 'rb').read(); at = 0
def i32():
    global at; v = struct.unpack_from('<i', d, at)[0]; at += 4; return v
def s():
    global at; n = i32() + 1; v = d[at:at+n].decode(); at += n; return v
out = []
for _ in range(i32() + 1):
    out.append('|'.join(s() for _ in range(7)))
assert at == len(d)
print(';'.join(out))
)"_s;
    QFile py(dir.filePath(u"read.py"_s));
    py.open(QIODevice::WriteOnly);
    py.write(script.toUtf8());
    py.close();
    const auto out = runTool(u"python3"_s, {py.fileName(), path}, QString());
    ASSERT_TRUE(out);
    // The fields come in the order name, image, background, text, link, active link, visited link.
    // The default has no image, which leaves two bars side by side. Reordering them would change
    // the format of files already saved.
    EXPECT_EQ(out->trimmed(), u"Default||C0C0C0|000000|0000FF|FF0000|FF00FF;Dark|images/back.gif|102030|000000|0000FF|FF0000|FF00FF"_s);
    const auto back = ReadSchemesFile(path);
    ASSERT_TRUE(back);
    // The program's own reader has to agree with the independent one, down to the empty image of
    // the first scheme.
    EXPECT_EQ(*back, (QList<TColourScheme>{DefaultScheme(), dark}));

    // An empty image is stored as the length -1 and no bytes.
    QFile raw(path);
    raw.open(QIODevice::ReadOnly);
    const QByteArray bytes = raw.readAll();
    // Offset 15 is where the first scheme's image begins: 4 bytes for the count, 4 for the length
    // of the name and 7 for "Default". The length 0 minus one is -1, which is four ff bytes.
    EXPECT_EQ(bytes.mid(4 + 4 + 7, 4), QByteArray("\xff\xff\xff\xff", 4));
}

TEST(DocumentProperties, DamagedSchemesFileOpensOnDefault)
{
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    // The dialog is given no path, so the damaged file has to lie where the dialog looks for its
    // schemes.
    const QString path = SchemesFilePath();
    ASSERT_TRUE(WriteSchemesFile(path, {DefaultScheme(), DefaultScheme()}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The first 4 bytes hold the count, so the length of the first name starts at offset 4. The
    // bytes written there read as 0x7f000000, over two thousand million, far more than the file
    // holds. The reader must check a length against what is left before it uses it.
    file.seek(4);
    file.write(QByteArray("\x00\x00\x00\x7f", 4)); // a huge length for the first name
    // Closing writes the buffered bytes out; the reader and the dialog below open the file anew
    // and would otherwise see the old contents.
    file.close();
    EXPECT_FALSE(ReadSchemesFile(path));
    TfrmDocProperties dialog;
    // The file announced two schemes. One entry shows that the dialog fell back to its built-in
    // default and did not keep part of a damaged list.
    ASSERT_EQ(dialog.cmbScheme->count(), 1);
    EXPECT_EQ(dialog.cmbScheme->itemText(0), u"Default"_s);
    EXPECT_FALSE(dialog.butRemove->isEnabled());
    // The first scheme is never removable; a saved one is.
    dialog.ChooseScheme(0);
    EXPECT_FALSE(dialog.butRemove->isEnabled());
    // Saving also selects the new scheme, which is what enables the Remove button, and rewrites
    // the damaged file: it can be read again and holds two schemes, the default and "Mine".
    dialog.SaveSchemeAs(u"Mine"_s, false);
    EXPECT_TRUE(dialog.butRemove->isEnabled());
    EXPECT_EQ(ReadSchemesFile(path)->size(), 2);
}

TEST(DocumentProperties, BodyTagColours)
{
    // A plain BODY opens on the defaults; the built tag holds all five colours.
    const TColourScheme plain = ReadBodyTag(u"<BODY>"_s);
    EXPECT_EQ(plain.Back, DefaultScheme().Back);
    EXPECT_TRUE(plain.Image.isEmpty());
    // The scheme has no image, so the tag gets no attribute for one. The five colours are written
    // even though they equal the defaults.
    const QString built = BuildBodyTag(u"<BODY>"_s, plain, u"/w/a.html"_s);
    EXPECT_EQ(built, u"<BODY BGCOLOR=\"#C0C0C0\" TEXT=\"#000000\" ALINK=\"#FF0000\" VLINK=\"#FF00FF\" LINK=\"#0000FF\">"_s);

    // LINK, ALINK and VLINK stay apart; a colour name is read as that colour.
    const QString tag = u"<body alink=\"#111111\" vlink=\"#222222\" link=\"#333333\" bgcolor=\"white\" onload=\"go()\">"_s;
    // "link=" is also the tail of "alink=" and "vlink=", and both stand before it in this tag. A
    // plain text search for "link=" would stop at the wrong one; the three different values would
    // show it.
    TColourScheme f = ReadBodyTag(tag);
    EXPECT_EQ(ColorToHexText(f.ALink), u"111111"_s);
    EXPECT_EQ(ColorToHexText(f.VLink), u"222222"_s);
    EXPECT_EQ(ColorToHexText(f.Link), u"333333"_s);
    EXPECT_EQ(ColorToHexText(f.Back), u"FFFFFF"_s);
    f.Link = HexToColor(u"ABCDEF"_s);
    // Attributes already in the tag are changed in place, so they keep their lower-case names, and
    // one that the dialog does not know, such as onload, is carried over.
    const QString changed = BuildBodyTag(tag, f, u"/w/a.html"_s);
    EXPECT_TRUE(changed.contains(u"alink=\"#111111\""_s)) << changed;
    EXPECT_TRUE(changed.contains(u"vlink=\"#222222\""_s));
    // This text could also be found inside alink or vlink. The two checks above, which find the
    // old values there, are what tie it to the link attribute.
    EXPECT_TRUE(changed.contains(u"link=\"#ABCDEF\""_s));
    EXPECT_TRUE(changed.contains(u"onload=\"go()\""_s));
}

TEST(DocumentProperties, StyleSheetLinksAndSizes)
{
    // The two links differ in case, in attribute quoting and in the spelling of the REL value, and
    // both must be recognised as style sheets.
    const QString head = u"\r\n<TITLE>T</TITLE>\r\n<LINK REL=\"StyleSheet\" HREF=\"a.css\">\r\n<link rel=stylesheet href=\"b.css\">\r\n"_s;
    EXPECT_EQ(LinkedStyleSheets(head), (QStringList{u"a.css"_s, u"b.css"_s}));
    // The list passed in is the complete new set of style sheets, so an empty one removes both
    // links.
    const QString none = UpdateHeadLinks(head, {}, u"/css"_s, {}, u"/w/a.html"_s);
    EXPECT_FALSE(none.contains(u"<link"_s, Qt::CaseInsensitive)) << none;
    // The link is written relative to the page: folder /w/css seen from /w/a.html gives
    // css/site.css. Both old links go, which leaves a count of one.
    const QString one = UpdateHeadLinks(head, {u"site.css"_s}, u"/w/css"_s, {u"site.css"_s}, u"/w/a.html"_s);
    EXPECT_EQ(one.count(u"<LINK"_s, Qt::CaseInsensitive), 1);
    EXPECT_TRUE(one.contains(u"\r\n<LINK REL=\"StyleSheet\" HREF=\"css/site.css\">\r\n"_s)) << one;
    // An empty head still gets its link.
    EXPECT_TRUE(UpdateHeadLinks(QString(), {u"x.css"_s}, QString(), {}, QString()).contains(u"HREF=\"x.css\""_s));

    // Size divided by speed gives seconds, shown as minutes and the rest: 3500 * 125 at 3500 is
    // 125 seconds, so 2m 5s.
    EXPECT_EQ(DownloadTimeText(5592000 * 10, 5592000), u"0m 10s"_s);
    EXPECT_EQ(DownloadTimeText(3500 * 125, 3500), u"2m 5s"_s);
    EXPECT_EQ(DocumentSizeText(4096), u"4Kb"_s);
}

TEST(DocumentProperties, PicturesBesideTheSizeLinesAndOnTheLinkButton)
{
    TfrmDocProperties dialog(nullptr, 4096);
    QList<QImage> seen;
    const struct {
        const char *Label, *Picture;
        QWidget *Value;
    } lines[] = {{"imgSpeed", "bmpSpeed", dialog.cmbDownload},
                 {"imgSize", "bmpSize", dialog.lblTotalSize},
                 {"imgTime", "bmpTime", dialog.lblDownTime}};
    for (const auto &line : lines) {
        // The label is looked up by its object name, so renaming it in the dialog breaks this
        // test. findChild() returns null when there is no such label, hence the ASSERT before it
        // is used.
        const auto *label = dialog.findChild<QLabel *>(QString::fromLatin1(line.Label));
        ASSERT_NE(label, nullptr) << line.Label;
        EXPECT_EQ(label->property("kvPicture").toString(), QString::fromLatin1(line.Picture));
        // Sharing a parent with the value widget puts the picture on the same page as the value it
        // belongs to.
        EXPECT_EQ(label->parentWidget(), line.Value->parentWidget()) << line.Label << " on the value's page";
        const QImage picture = label->pixmap().toImage();
        ASSERT_FALSE(picture.isNull()) << line.Label;
        // QImage compares by pixels, so two labels with pixmaps of their own but the same drawing
        // are caught here.
        EXPECT_FALSE(seen.contains(picture)) << line.Label << " drawn like another line's picture";
        seen << picture;
    }
    EXPECT_EQ(dialog.btnMultiStyle->property("kvPicture").toString(), u"bmpInsert"_s);
    EXPECT_FALSE(dialog.btnMultiStyle->icon().isNull());
}

namespace {

// The tests select by text, and each paragraph occurs once. </HEAD> stands on a line of its own,
// which AnimatePage() needs to find it.
const QString kPage = u"<HTML>\n<HEAD>\n<TITLE>T</TITLE>\n</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\">\n<P>Hello</P>\n<P>World</P>\n</BODY>\n</HTML>\n"_s;

// Animates the first occurrence of the text in the page.
QString animate(QString &page, const QString &text, const QString &name, const QString &effect)
{
    // Returns what AnimatePage() returns: an empty string when the page was changed, or some text
    // when it refused. The page is edited in place, so a second call works on the result of the
    // first.
    const qsizetype at = page.indexOf(text);
    return AnimatePage(page, at, text.size(), text, name, effect, u"6"_s);
}

QStringList scriptBlocks(const QString &page)
{
    // The lazy group stops at the first closing marker, so two scripts in a page give two blocks
    // and not one that runs across both. The dot has to match line breaks because scripts span
    // lines.
    static const QRegularExpression block(u"<SCRIPT[^>]*>\\s*<!--(.*?)//-->"_s,
                                          QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    QStringList blocks;
    for (auto it = block.globalMatch(page); it.hasNext();)
        blocks << it.next().captured(1);
    return blocks;
}

} // namespace

TEST(Animation, TwoEffectsMakeAValidPage)
{
    QString page = kPage;
    // ASSERT, since the second effect is added to the page that the first one left; on a failure
    // the text returned appears in the output.
    ASSERT_EQ(animate(page, u"<P>Hello</P>"_s, u"first"_s, u"glideBottom"_s), QString());
    ASSERT_EQ(animate(page, u"<P>World</P>"_s, u"second"_s, u"glideLeft"_s), QString());
    // The quote at the end of the search text limits the count to places where the call closes a
    // quoted value, so a definition of the function is not counted.
    EXPECT_EQ(page.count(u"initAnimation()\""_s), 1) << "set up once";
    EXPECT_EQ(page.count(u"%KORVEX_ANIM_BEGIN%"_s), 1);
    EXPECT_TRUE(page.contains(u"<SPAN ID=\"first\"><P>Hello</P></SPAN>"_s));
    EXPECT_TRUE(page.contains(u"Korvex 6"_s));
    // The later call stands above the earlier one.
    EXPECT_LT(page.indexOf(u"glideLeft(\"second\");"_s), page.indexOf(u"glideBottom(\"first\");"_s));
    EXPECT_TRUE(page.contains(u"  #second { position: relative; left:10000; top:10000; }"_s));
    // The slot holds each function once.
    const QRegularExpression slot(u"ssg\\(\"([0-9a-f]*)\", \"([^\"]*)\"\\)"_s);
    // The page carries the scrambled functions as hex digits with their key beside them; the two
    // captures are passed to UnscrambleText() in that order.
    const auto match = slot.match(page);
    ASSERT_TRUE(match.hasMatch());
    const QString plain = UnscrambleText(match.captured(1), match.captured(2));
    // Both glide effects need doGlide, so adding the second effect has to notice that the function
    // is already there.
    EXPECT_EQ(plain.count(u"function doGlide("_s), 1);
    EXPECT_EQ(plain.count(u"function glideBottom("_s), 1);
    EXPECT_EQ(plain.count(u"function glideLeft("_s), 1);

    // Stands after the checks that need no outside program, so those have run by the time node is
    // asked for.
    KVTEST_REQUIRE_PROGRAM(u"node"_s, "nodejs");
    QTemporaryDir dir;
    QStringList blocks = scriptBlocks(page);
    blocks << plain; // what the page writes at load time
    for (const QString &block : blocks) {
        QString js = block;
        js.replace(u"<!--"_s, u""_s).replace(u"//-->"_s, u""_s);
        QFile file(dir.filePath(u"block.js"_s));
        // The blocks share one file name, so the old contents must go first; otherwise the tail of
        // a longer block would be checked along with a shorter one.
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(js.toUtf8());
        file.close();
        // Starts at a failing value, because runTool() leaves it alone when node cannot be found.
        // The --check option parses the script without running it, so no browser objects are
        // needed.
        int code = -1;
        const auto out = runTool(u"node"_s, {u"--check"_s, file.fileName()}, QString(), &code);
        EXPECT_EQ(code, 0) << *out << "\n" << js;
    }
}

TEST(Animation, ChangingAnEffectAndRefusals)
{
    QString page = kPage;
    ASSERT_EQ(animate(page, u"<P>Hello</P>"_s, u"obj"_s, u"swirlLeft"_s), QString());
    const QString before = page;
    // The same object again with another effect: only the call's word changes (and the new functions).
    ASSERT_EQ(animate(page, u"<SPAN ID=\"obj\"><P>Hello</P></SPAN>"_s, u"obj"_s, u"swirlRight"_s), QString());
    EXPECT_EQ(FindAnimationCall(page, u"obj"_s), u"swirlRight"_s);
    // The counts of one show that the second call reused the span, the call line and the style
    // rule of the object and did not add a second set.
    EXPECT_EQ(page.count(u"<SPAN ID=\"obj\">"_s), 1);
    EXPECT_EQ(page.count(u"swirlRight(\"obj\");"_s), 1);
    EXPECT_FALSE(page.contains(u"swirlLeft(\"obj\");"_s));
    EXPECT_EQ(page.count(u"#obj {"_s), 1);
    EXPECT_NE(page, before);

    // A name in use, a bad name, and a page without a whole-word </HEAD> change nothing.
    QString again = page;
    // The three refused names in turn: one already used by an object in the page, one that starts
    // with a digit, and one with a space in it.
    EXPECT_NE(animate(again, u"<P>World</P>"_s, u"obj"_s, u"glideTop"_s), QString());
    EXPECT_NE(animate(again, u"<P>World</P>"_s, u"1st"_s, u"glideTop"_s), QString());
    EXPECT_NE(animate(again, u"<P>World</P>"_s, u"a b"_s, u"glideTop"_s), QString());
    // The refused calls all ran on the same copy, so a half-finished edit by one of them would be
    // seen here.
    EXPECT_EQ(again, page);
    // Here </HEAD> touches a tag on both sides, whereas in kPage it has a line to itself.
    QString noHead = u"<HEAD><TITLE>x</TITLE></HEAD><BODY>text</BODY>"_s;
    const QString kept = noHead;
    EXPECT_NE(animate(noHead, u"text"_s, u"a"_s, u"glideTop"_s), QString());
    EXPECT_EQ(noHead, kept);
}

TEST(Animation, ScramblingRoundTrips)
{
    // Each character is combined with the key by exclusive or and written as two hex digits: A
    // with A gives 00, B (42 hex) with A (41 hex) gives 03. The key is shorter than the text, so
    // it is used again from its start.
    EXPECT_EQ(ScrambleText(u"AB"_s, u"A"_s), u"0003"_s);
    EXPECT_EQ(UnscrambleText(ScrambleText(u"function f(){}"_s, u"Ysibmr6"_s), u"Ysibmr6"_s), u"function f(){}"_s);
    // Text that is not made of hex digits, as the l and h here, gives an empty string and not
    // garbage.
    EXPECT_EQ(UnscrambleText(u"blah"_s, u"Ysibmr6"_s), QString());
    EXPECT_EQ(ScrambleText(QString(), u"k"_s), QString());
}

namespace {

// A settings home and options for a dialog's run, answered by the steps (then OK).
struct DialogRun {
    explicit DialogRun(std::function<void(TTagDialog &)> steps)
    {
        // The home member is built before this body runs and destroyed after the destructor's
        // body, so the options live entirely inside the temporary home.
        KorvexOptions = new TKorvexOptions(nullptr);
        // The hook answers the dialog in place of a user: it runs the test's steps and then
        // accepts. The steps are moved into the hook because the constructor's parameter is gone
        // by the time a dialog opens.
        TTagDialog::SetModalHook([steps = std::move(steps)](TTagDialog &d) {
            steps(d);
            d.accept();
        });
    }
    ~DialogRun()
    {
        // The hook is shared by all dialogs and holds references to the test's local variables, so
        // it must be gone before those are.
        TTagDialog::SetModalHook(nullptr);
        delete KorvexOptions;
        KorvexOptions = nullptr;
    }
    kvtest::ScopedKorvexHome home;
};

} // namespace

// A page without a HEAD opens the dialog too, and gets a HEAD with what was typed: after its HTML
// start tag, or at its start without one. A HEAD start tag with attributes is read and kept.
TEST(DocumentInformation, APageWithoutHeadGetsOne)
{
    struct Case {
        QString page, expectedStart;
    };
    // The first page has an HTML tag but no HEAD, the second has neither, and the third has a HEAD
    // with an attribute that must survive while its title is replaced.
    const Case cases[] = {
        {u"<HTML>\r\n<BODY>x</BODY>\r\n</HTML>"_s, u"<HTML>\r\n<HEAD>\r\n<TITLE>Hello</TITLE>\r\n"_s},
        {u"<P>x</P>"_s, u"<HEAD>\r\n<TITLE>Hello</TITLE>\r\n"_s},
        {u"<html><head profile=\"p\"><title>Old</title></head><body>x"_s,
         u"<html><head profile=\"p\"><TITLE>Hello</TITLE>"_s},
    };
    for (const Case &c : cases) {
        TKVDocument document;
        document.SetText(c.page);
        // A value that no page has as its title, so a dialog that never opened is told apart from
        // one that opened with an empty title box.
        QString shownTitle = u"(not shown)"_s;
        {
            // The inner braces end the run before the document is examined. shownTitle is declared
            // outside them because the steps write to it.
            DialogRun run([&shownTitle](TTagDialog &d) {
                auto &meta = static_cast<TfrmMeta &>(d);
                shownTitle = meta.cmbTitle->currentText();
                meta.cmbTitle->setEditText(u"Hello"_s);
            });
            EXPECT_TRUE(ShowMetaTagsDialog(&document, nullptr)) << c.page.toStdString();
        }
        const QString text = document.GetText();
        EXPECT_TRUE(text.startsWith(c.expectedStart)) << text.toStdString();
        EXPECT_EQ(text.count(u"<head"_s, Qt::CaseInsensitive), 1) << text.toStdString();
        // The generator line must lie inside the one HEAD. Its position is compared with the end
        // tag because a line put after it would still be found by a plain search.
        const qsizetype generator = text.indexOf(u"generator"_s);
        EXPECT_TRUE(generator > 0 && generator < text.indexOf(u"</head>"_s, 0, Qt::CaseInsensitive))
            << text.toStdString();
        EXPECT_EQ(shownTitle, c.page.contains(u"Old"_s) ? u"Old"_s : QString());
    }
}

// The five colour fields are as tall as their entry boxes need, so their values can be read and
// typed; each has a name a screen reader says.
TEST(DocumentProperties, ColourFieldsShowTheirValues)
{
    kvtest::ScopedKorvexHome home;
    TfrmDocProperties dialog(nullptr);
    // The sizes are real only after the dialog is shown and its layout has run, which
    // processEvents() lets happen.
    dialog.show();
    QApplication::processEvents();
    for (TTolvColourPicker *field :
         {dialog.pnlBack, dialog.pnlDoc, dialog.pnlStandard, dialog.pnlActive, dialog.pnlVisited}) {
        EXPECT_GE(field->Entry()->height(), field->Entry()->minimumSizeHint().height())
            << field->objectName().toStdString();
        EXPECT_GE(field->Entry()->width(), field->Entry()->fontMetrics().horizontalAdvance(u"FFFFFF"_s))
            << field->objectName().toStdString();
        EXPECT_FALSE(field->Entry()->accessibleName().isEmpty());
    }
    // The values are shown as red, green, blue in hex, so 0000FF is the blue that the default
    // scheme uses for links.
    EXPECT_EQ(dialog.pnlStandard->Entry()->currentText(), u"0000FF"_s);
}

// What the user changed reaches a page that lacks the BODY or HEAD it belongs in: a BODY tag after
// the head, a HEAD for a linked style sheet. Nothing changed: nothing is added.
TEST(DocumentProperties, APageWithoutBodyOrHeadGetsWhatWasChosen)
{
    const QString page = u"<HTML>\r\n<P>x</P>\r\n</HTML>"_s;
    TKVDocument untouched;
    untouched.SetText(page);
    {
        // Empty steps: the dialog is confirmed with OK as it opened. The call still reports true,
        // so the text comparison below is what shows that nothing was written.
        DialogRun run([](TTagDialog &) {});
        EXPECT_TRUE(ShowDocumentProperties(&untouched, 0, nullptr));
    }
    EXPECT_EQ(untouched.GetText(), page);

    TKVDocument document;
    document.SetText(page);
    {
        DialogRun run([](TTagDialog &d) {
            auto &properties = static_cast<TfrmDocProperties &>(d);
            // White differs from the default background C0C0C0, so it counts as a change and
            // brings a BODY tag into the page.
            properties.pnlBack->SetColour(HexToColor(u"FFFFFF"_s));
            properties.ChooseStyleSheet(u"site.css"_s);
        });
        EXPECT_TRUE(ShowDocumentProperties(&document, 0, nullptr));
    }
    const QString text = document.GetText();
    EXPECT_TRUE(text.startsWith(u"<HTML>\r\n<HEAD>"_s)) << text.toStdString();
    // indexOf() gives -1 when the link is not there, so the position is checked as well as its
    // order before </HEAD>.
    const qsizetype link = text.indexOf(u"HREF=\"site.css\""_s);
    EXPECT_TRUE(link > 0 && link < text.indexOf(u"</HEAD>"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"</HEAD>\r\n<BODY BGCOLOR=\"#FFFFFF\""_s)) << text.toStdString();
    // The old contents end the text unchanged, and there is no </BODY> among them: what the page
    // already had is left as it was.
    EXPECT_TRUE(text.endsWith(u"\r\n<P>x</P>\r\n</HTML>"_s)) << text.toStdString();
}
