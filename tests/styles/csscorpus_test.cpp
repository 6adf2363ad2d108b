// The style sheets of the CSS corpus, read and written back through the rule engine and the style
// record, checked by an independent CSS reader (tinycss2) and, for attribute edits, HTML parsing by
// html5lib.

#include "common/testsupport.h"
#include "styles/cssrules.h"
#include "styles/cssstyle.h"
#include "styles/tagfunctions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include "buildpaths.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A style sheet as the style-sheet store reads and writes it: every rule, one per selector,
// normalised, parsed into a record and written back; everything else as it stands.
QString rewriteSheet(const QString &sheet)
{
    QString out;
    for (const TCssSheetItem &item : SplitStyleSheet(sheet)) {
        if (!item.isRule) {
            out += item.text;
            continue;
        }
        // One item can yield several rules: "h1, h2 {...}" becomes one rule for h1 and one for h2,
        // each parsed into its own record and joined by a line break below.
        QStringList rules{item.text};
        SplitGroupedSelectors(rules);
        QStringList written;
        for (const QString &rule : std::as_const(rules)) {
            TStyle style;
            style.ParseRule(NormaliseCssRule(rule));
            const QString text = style.WriteRule();
            // When the record has nothing to write, the split rule goes out in its wording from
            // before normalising, so a rule the record cannot hold is not lost from the sheet.
            written << (text.isEmpty() ? rule : text);
        }
        out += written.join(u'\n');
    }
    return out;
}

// Helper scripts are looked up beside the running test program, so they must be in that directory
// before a test starts, whatever the working directory is.
QString scriptPath(const char *name)
{
    return QCoreApplication::applicationDirPath() + u'/' + QString::fromUtf8(name);
}

// Writes a rewritten copy of each readable corpus sheet and hands all pairs to one run of the
// checker. The argument list is flat: the script, then original, copy, original, copy and so on,
// so the two paths of a pair must be appended together.
TEST(CssCorpusTest, SheetsOfTheCorpusKeepTheirDeclarations)
{
    KVTEST_REQUIRE_PYTHON_MODULE("tinycss2", "python3-tinycss2");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList arguments{scriptPath("csscheck.py")};
    QStringList sheets;
    KVTEST_REQUIRE_PACKAGES(sheets, kvtest::cssCorpusPackages(), QStringList{u".css"_s});
    int count = 0;
    for (const QString &path : std::as_const(sheets)) {
        QFile file(path);
        // A sheet that cannot be opened is passed over before the counter moves, so the copies are
        // numbered without gaps and count is the number of sheets really compared.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        auto utf8 = QStringDecoder(QStringDecoder::Utf8);
        QString text = utf8.decode(bytes);
        // The decoder's error state is known only after decode has run. Bytes that are not valid
        // UTF-8 are read as Latin-1 instead, where each byte maps to one character, so that no
        // input is lost to replacement characters.
        const bool isUtf8 = !utf8.hasError();
        if (!isUtf8)
            text = QString::fromLatin1(bytes);
        const QString rewritten = rewriteSheet(text);
        const QString copy = dir.filePath(QString::number(count++) + u".css"_s);
        QFile out(copy);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The copy goes out in the encoding the original was read in. Writing a Latin-1 sheet back
        // as UTF-8 would show up as changed text for characters beyond ASCII.
        out.write(isUtf8 ? rewritten.toUtf8() : rewritten.toLatin1());
        out.close();
        arguments << path << copy;
    }
    int code = -1;
    const QByteArray report = kvtest::runProgram(kvtest::python3With("tinycss2"), arguments, &code, 600000);
    // Exit code 2 is the checker's own failure and is tested first, so that it is not reported as
    // a difference between sheets. The starting value -1 makes the next expectation fail if no
    // exit code is ever stored.
    ASSERT_NE(code, 2) << "the checker failed";
    EXPECT_EQ(code, 0) << count << " sheets; differences:\n" << report.toStdString();
}

// Decodes a sheet as UTF-8 or, failing that, as Latin-1, and reports which through the optional
// flag. A file that cannot be opened gives an empty string and leaves the flag as it was, so the
// caller must give it a value first.
QString readSheet(const QString &path, bool *isUtf8 = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    auto utf8 = QStringDecoder(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (isUtf8)
        *isUtf8 = !utf8.hasError();
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// Succeeds only if every byte was accepted. The file object is destroyed on return, which closes
// the file, so another program can read the full contents straight after the call.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Lays out a page built from each original sheet's selectors (and the extra ones) in Chromium, once
// with the original and once with the written-back sheet, and answers the computed styles that differ.
QString browserDifferences(const QTemporaryDir &dir, const QList<QPair<QString, QStringList>> &sheets,
                           const QStringList &names)
{
    // The manifest tells the script which two sheets to compare, under what name, and which extra
    // elements to build. Entries are made by index, so names needs at least as many items as
    // sheets, in the same order.
    QJsonArray manifest;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        bool isUtf8 = true;
        const QString text = readSheet(sheets[i].first, &isUtf8);
        const QString rewritten = rewriteSheet(text);
        // Copies are named by index and not after the original, since sheets from different
        // packages may share a file name and would overwrite each other in the one directory.
        const QString copy = dir.filePath(u"rewritten-"_s + QString::number(i) + u".css"_s);
        if (!writeFile(copy, isUtf8 ? rewritten.toUtf8() : rewritten.toLatin1()))
            return u"cannot write "_s + copy;
        manifest.append(QJsonObject{{u"name"_s, names[i]},
                                    {u"original"_s, sheets[i].first},
                                    {u"rewritten"_s, copy},
                                    {u"elements"_s, QJsonArray::fromStringList(sheets[i].second)}});
    }
    const QString manifestPath = dir.filePath(u"manifest.json"_s);
    // Failures to write are answered as text in the same way as differences, so a caller has one
    // test to make: an empty answer means the comparison ran and found nothing.
    if (!writeFile(manifestPath, QJsonDocument(manifest).toJson()))
        return u"cannot write the manifest"_s;
    int code = -1;
    const QByteArray report =
        kvtest::runProgram(kvtest::python3With("tinycss2"), {scriptPath("computedstyle.py"), manifestPath}, &code, 900000);
    if (code == 0)
        return {};
    // The exit code goes in front of the report so that a script that stopped without printing
    // anything still gives a non-empty answer and fails the test.
    return u"exit code "_s + QString::number(code) + u"\n"_s + QString::fromUtf8(report);
}

// Being a macro, it expands the two requirement checks inside the test body itself. The do/while
// wrapper makes the pair one statement that takes a semicolon.
#define REQUIRE_CHROMIUM()                                                                         \
    do {                                                                                          \
        KVTEST_REQUIRE_PYTHON_MODULE("tinycss2", "python3-tinycss2");                                \
        KVTEST_REQUIRE_PROGRAM(u"chromium"_s, "chromium");                                        \
    } while (false)

TEST(CssBrowserTest, WrittenBackRulesLookTheSame)
{
    REQUIRE_CHROMIUM();
    // Each sheet holds a conflict that taking shorthands apart could decide differently. In
    // "p{color:red !important;color:blue}" red must still win although blue comes later; in
    // "p{margin-top:1px !important;margin:0}" the top margin stays 1px while the other three
    // become 0. Values a browser rejects, such as "#ggg", must not displace the valid one before
    // them.
    const struct {
        const char *name;
        QString sheet;
        QStringList elements; // extra elements, for rules that meet on one element
    } cases[] = {
        {"side width beside a side shorthand", u"th{border-bottom:1px solid #ddd} .table th{border-bottom-width:2px}"_s, {}},
        {"border colours beside a border", u".btn{border:1px solid #adadad} .btn-default{border-color:#ccc}"_s,
         {u".btn.btn-default"_s}},
        {"important side width", u"p{border:2px solid red} p.x{border-top-width:0px !important}"_s, {}},
        {"important before a shorthand", u"p{margin-top:1px !important;margin:0}"_s, {}},
        {"important before a plain value", u"p{color:red !important;color:blue}"_s, {}},
        {"important shorthands", u"p{border:1px solid red !important;border-top-color:blue;margin:0 auto !important}"_s, {}},
        {"hacks after a value", u"p{width:100px;width:90px\\9;margin:0 auto;margin:0 auto\\9;*zoom:1;_height:1px}"_s, {}},
        {"values a browser drops", u"p{padding:2px;padding-top:-1px;color:red;color:#ggg;display:block;display:run-in}"_s, {}},
        {"vendor fallbacks", u"p{display:-webkit-box;display:-ms-flexbox;display:flex;"
                             u"background-image:-webkit-linear-gradient(top,#fff,#000);"
                             u"background-image:linear-gradient(to bottom,#fff,#000)}"_s, {}},
        {"grouped rule with a rejected selector", u"p::-moz-selection,.x{color:red} ::-moz-selection,.y{background:red}"_s, {}},
        {"shorthands reset what they leave out",
         u"div{font-weight:bold;line-height:3;list-style-image:url(x.png)} div p{font:12px serif} "
         u".a{background-color:red;border-color:red;list-style-position:inside} "
         u".a.b{background:no-repeat;border:1px solid} div ul{list-style:square}"_s,
         {u"div .a.b"_s}},
        {"a shorthand beside an unmodelled longhand", u"p{background-size:10px;background:url(x.png)} "
                                                      u"q{border-image:none;border:1px solid;margin-inline-start:3px;margin-left:1px}"_s, {}},
        {"var and inherit in shorthands", u":root{--c:red} p{border:1px solid var(--c);background:inherit}"_s, {}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QList<QPair<QString, QStringList>> sheets;
    QStringList names;
    int i = 0;
    for (const auto &c : cases) {
        const QString path = dir.filePath(u"case-"_s + QString::number(i++) + u".css"_s);
        ASSERT_TRUE(writeFile(path, c.sheet.toUtf8()));
        // The sheet and its name are appended side by side, because browserDifferences matches
        // them by position.
        sheets.append({path, c.elements});
        names.append(QString::fromUtf8(c.name));
    }
    const QString differences = browserDifferences(dir, sheets, names);
    EXPECT_TRUE(differences.isEmpty()) << differences.toStdString();
}

TEST(CssBrowserTest, CorpusSheetsLookTheSame)
{
    REQUIRE_CHROMIUM();
    QStringList paths;
    KVTEST_REQUIRE_PACKAGES(paths, kvtest::cssCorpusPackages(), QStringList{u".css"_s});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QList<QPair<QString, QStringList>> sheets;
    // Corpus sheets need no extra elements, and their paths double as the names shown in the
    // report.
    for (const QString &path : paths)
        sheets.append({path, {}});
    const QString differences = browserDifferences(dir, sheets, paths);
    EXPECT_TRUE(differences.isEmpty()) << paths.size() << " sheets\n" << differences.toStdString();
}

TEST(CssCorpusTest, RewrittenSheetKeepsWhatTheRecordDoesNotModel)
{
    // Mixes what the record holds with what it does not. The at-rules and the comment must come
    // back letter for letter, and the vendor property gets tidied spacing but keeps its capital
    // "Red". In the font list the quoted name keeps its case while Arial becomes arial.
    const QString sheet = u"@import url(\"Base.css\") screen;\n/* Colours — ünïcode */\n"
                          u"@media print { p { color: black } }\n"
                          u"p { color: Red; -webkit-box-shadow: 0 0 1px Red; background: url(Images/Bg.PNG) no-repeat; }\n"
                          u"h1, h2 { font: bold 12px/1.2 \"Helvetica Neue\", Arial, sans-serif; }\n"
                          u"a { color: red; } a { color: blue; }\n"_s;
    const QString out = rewriteSheet(sheet);
    for (const QString &kept : {u"@import url(\"Base.css\") screen;"_s, u"/* Colours — ünïcode */"_s,
                               u"@media print { p { color: black } }"_s, u"-webkit-box-shadow : 0 0 1px Red;"_s,
                               u"url(Images/Bg.PNG)"_s, u"\"Helvetica Neue\", arial, sans-serif"_s})
        EXPECT_TRUE(out.contains(kept)) << kept << "\n" << out;

    // Two rules for one selector: merged in order, the later declaration wins.
    QStringList rules;
    for (const TCssSheetItem &item : SplitStyleSheet(sheet))
        if (item.isRule && GetRuleSelector(item.text) == u"a"_s)
            rules << NormaliseCssRule(item.text);
    // Both rules are plain element rules, which keep their relative order here, so red is still
    // overlaid before blue.
    OrderRulesElementsFirst(rules);
    TStyle merged;
    for (const QString &rule : std::as_const(rules)) {
        TStyle one;
        one.ParseRule(rule);
        // A value in the overlaid record replaces the one already merged. The loop must therefore
        // run from the earliest rule to the latest; the other way round, red would be left at the
        // end.
        merged.OverlayFrom(one);
    }
    EXPECT_EQ(merged.Value(TCssProperty::Color), u"blue"_s);
}

// Applies each edit to a tag and lets an HTML parser say which attributes result, so quoting,
// spacing and attribute order in the edited text are free to vary as long as the meaning is right.
TEST(TagAttributeHtmlTest, EditsParseToTheExpectedAttributes)
{
    KVTEST_REQUIRE_PYTHON_MODULE("html5lib", "python3-html5lib");
    // Several tags carry an attribute's name inside another's value, as in TITLE="align=left
    // size=2". An edit of ALIGN must leave that text alone and change only the real attribute.
    // Names are matched without regard to case: deleting "valign" removes VALIGN. The expected
    // names are in lower case, as the parser reports them.
    const struct {
        QString tag;
        QString write;  // «NAME="value"» to write, or empty
        QString remove; // name to delete, or empty
        QJsonObject expected;
    } cases[] = {
        {u"<TD VALIGN=top>"_s, u"ALIGN=\"left\""_s, {}, {{u"valign"_s, u"top"_s}, {u"align"_s, u"left"_s}}},
        {u"<TD VALIGN=top ALIGN=right>"_s, u"ALIGN=\"center\""_s, {}, {{u"valign"_s, u"top"_s}, {u"align"_s, u"center"_s}}},
        {u"<TD ALIGN=right VALIGN=top>"_s, {}, u"ALIGN"_s, {{u"valign"_s, u"top"_s}}},
        {u"<TD VALIGN=top ALIGN=right>"_s, {}, u"valign"_s, {{u"align"_s, u"right"_s}}},
        {u"<P TITLE=\"align=left size=2\" ALIGN=right>"_s, u"ALIGN=\"left\""_s, {},
         {{u"title"_s, u"align=left size=2"_s}, {u"align"_s, u"left"_s}}},
        {u"<P TITLE='ALIGN me'>"_s, u"ALIGN=\"left\""_s, {}, {{u"title"_s, u"ALIGN me"_s}, {u"align"_s, u"left"_s}}},
        {u"<FONT FACE='Times New Roman' COLOR=\"red\" SIZE=2>"_s, u"FACE=\"Arial\""_s, {},
         {{u"face"_s, u"Arial"_s}, {u"color"_s, u"red"_s}, {u"size"_s, u"2"_s}}},
        {u"<FONT FACE='Times New Roman' COLOR=\"red\" SIZE=2>"_s, {}, u"COLOR"_s,
         {{u"face"_s, u"Times New Roman"_s}, {u"size"_s, u"2"_s}}},
        {u"<FONT COLOR=red>"_s, u"SIZE=\"3\""_s, {}, {{u"color"_s, u"red"_s}, {u"size"_s, u"3"_s}}},
        {u"<SPAN STYLE=\"color: red; font-size: 2px\" CLASS=x>"_s, u"STYLE=\"color : blue;\""_s, {},
         {{u"style"_s, u"color : blue;"_s}, {u"class"_s, u"x"_s}}},
        {u"<DIV CLASS=\"size\" STYLE='x'>"_s, {}, u"STYLE"_s, {{u"class"_s, u"size"_s}}},
        {u"<BR />"_s, u"CLEAR=\"all\""_s, {}, {{u"clear"_s, u"all"_s}}},
        {u"<IMG\nSRC=\"a.gif\"\nALT=\"x\">"_s, u"ALT=\"y\""_s, {}, {{u"src"_s, u"a.gif"_s}, {u"alt"_s, u"y"_s}}},
    };
    QJsonArray input;
    for (const auto &c : cases) {
        // Work on a copy, since the two calls differ: WriteTagAttribute changes the tag in place,
        // while DeleteTagAttribute returns the changed text and needs the assignment.
        QString tag = c.tag;
        if (!c.write.isEmpty())
            WriteTagAttribute(c.write, tag);
        if (!c.remove.isEmpty())
            tag = DeleteTagAttribute(tag, c.remove);
        input.append(tag);
    }
    // A td or th is wrapped in a table row because an HTML parser drops cells found outside a
    // table. Turning element namespaces off lets find match the bare tag name. A tag that vanished
    // in parsing is reported as null, which reads as an empty object below and so fails against
    // every case, as each expects at least one attribute.
    const QByteArray script =
        "import html5lib, json, sys\n"
        "out = []\n"
        "for tag in json.load(sys.stdin):\n"
        "    name = tag[1:].split()[0].rstrip('>/').lower()\n"
        "    doc = ('<table><tr>%s</tr></table>' if name in ('td', 'th') else '%s') % tag\n"
        "    tree = html5lib.parse(doc, namespaceHTMLElements=False)\n"
        "    node = tree.find('.//' + name)\n"
        "    out.append(None if node is None else dict(node.attrib))\n"
        "json.dump(out, sys.stdout)\n";
    int code = -1;
    const QByteArray reply = kvtest::runProgram(kvtest::python3With("html5lib"), {u"-c"_s, QString::fromUtf8(script)}, &code, 60000,
                                                QJsonDocument(input).toJson());
    ASSERT_EQ(code, 0) << reply.toStdString();
    const QJsonArray parsed = QJsonDocument::fromJson(reply).array();
    // The replies are matched to the cases by position, so the lengths must agree before the loop
    // indexes both lists.
    ASSERT_EQ(parsed.size(), input.size());
    for (qsizetype i = 0; i < parsed.size(); ++i)
        EXPECT_EQ(parsed[i].toObject(), cases[i].expected) << input[i].toString();
}

} // namespace
