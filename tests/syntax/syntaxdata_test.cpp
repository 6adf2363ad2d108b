/*
 * Tests the syntax data along its whole path: text sources are read into a SyntaxData, encoded to
 * bytes, decoded again and loaded into managers that answer lookups under a filter. The element
 * tests share one loaded manager whose filter is set back before each test, while the script and
 * tag colour tests build their own. Expected values come from a small second reader of the
 * sources, from literal tables, and from html5lib and tidy. Tests that need damaged or altered
 * input write it to a temporary folder, so the source folder and the compiled file are only read.
 */
#include "common/testsupport.h"
#include "platform/exception.h"
#include "platform/programfolder.h"
#include "syntax/elementsyntax.h"
#include "syntax/syntaxdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include "buildpaths.h"

using namespace Qt::Literals::StringLiterals;
using namespace kv::syntax;

namespace {

// Turns the UTF-16 literals of the tables into strings that a failure message can print. The text
// is read up to its terminating zero, so the pointer must be to a terminated literal.
QString u16(const char16_t *s) { return QString::fromUtf16(s); }

// The folder is fixed at build time by the macro, which the preprocessor joins with the literal
// beside it. Tests that add lines to the sources copy this folder first and change the copy.
const QString sourceFolder = QStringLiteral(KORVEX_SOURCE_DATA_DIR "/Syntax");

// Gives the raw bytes of the file the program itself would load. An unreadable file yields an
// empty array, so callers that index into the bytes must check the size first, as the damage test
// does.
QByteArray compiledBytes()
{
    QFile f(DefaultSyntaxFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The lines of a source file that start with a word, split at blanks up to " | " (a reference
// reader independent of the compiler's).
QList<QStringList> sourceEntries(const QString &file, const QString &kind)
{
    QFile f(sourceFolder + u'/' + file);
    // A fatal assertion needs a function that returns nothing, so this one only records the
    // failure. Reading then gives no bytes and the caller gets an empty list.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file;
    QList<QStringList> entries;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // The description goes first, so that its words are not taken for fields. "attr pick enum
        // 5 one -two three | Another." becomes attr, pick, enum, 5, one, -two, three.
        line = line.section(u" | "_s, 0, 0);
        QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        // An empty kind takes all remaining lines, for files such as the colours whose lines do
        // not start with a common word. value(0) gives an empty string where an index into an
        // empty list would fail.
        if (kind.isEmpty() || words.value(0) == kind)
            entries.append(words);
    }
    return entries;
}

// Loading happens once for the suite, and the tests use the same manager. They may change its
// filter but must not reload it or delete it, since pointers to elements and attributes are taken
// from it throughout.
class SyntaxDataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        manager = new TElementSyntaxManager;
        manager->Load(DefaultSyntaxFile());
    }
    static void TearDownTestSuite()
    {
        delete manager;
        manager = nullptr;
    }
    // The filter outlives the test that set it: the tidy test, for one, ends with HTML4 in place.
    // Without this reset, a later test would miss elements such as article depending on the order
    // the tests run in.
    void SetUp() override { manager->SetFilter(u"ANY"_s); }
    static TElementSyntaxManager *manager;
};
TElementSyntaxManager *SyntaxDataTest::manager = nullptr;

// Loading itself is done by the fixture. Path and existence are checked apart from it, so that a
// file put in the wrong folder shows up with its path in the message.
TEST_F(SyntaxDataTest, TheBuildPutsTheCompiledFileWhereTheProgramLooks)
{
    const QString path = DefaultSyntaxFile();
    EXPECT_TRUE(path.endsWith(u"Syntax/Syntax.bin"_s)) << path;
    EXPECT_TRUE(QFile::exists(path)) << path;
    EXPECT_TRUE(manager->IsLoaded());
}

TEST_F(SyntaxDataTest, TheCompiledFileHoldsExactlyWhatTheSourcesSay)
{
    const SyntaxData fromSources = ReadSyntaxSources(sourceFolder);
    // Decoding the file directly, without a manager, lets the whole data be compared with what the
    // sources give now. A source edited without compiling again therefore fails here.
    const SyntaxData fromFile = DecodeSyntaxFile(compiledBytes(), u"Syntax.bin"_s);
    EXPECT_TRUE(fromSources == fromFile) << "the compiled file is older than its sources or lost data";
    EXPECT_EQ(EncodeSyntaxFile(fromFile), compiledBytes()) << "bytes, data, bytes give the same bytes";

    // Counts and spot values, read with the reference reader.
    const auto elements = sourceEntries(u"html-elements.txt"_s, u"elem"_s);
    // Comparing counts with the second reader catches lines that the compiler's reader skips.
    // Comparing the two SyntaxData could not show this, since both come from that same reader.
    EXPECT_EQ(manager->Elements().size(), elements.size());
    EXPECT_EQ(manager->CssProperties().size(), sourceEntries(u"css-properties.txt"_s, u"prop"_s).size());
    EXPECT_EQ(manager->NamedColours().size(), 147);
    EXPECT_EQ(manager->NamedColours().size(), sourceEntries(u"colours.txt"_s, {}).size());
    EXPECT_EQ(manager->EntityNames().size(), sourceEntries(u"entities.txt"_s, {}).size());
    // The comparison above still holds when lines vanish from the source itself, because both
    // counts shrink together. This fixed lower limit does not move with them.
    EXPECT_GE(manager->EntityNames().size(), 252);

    const QHash<QString, TEndTagRule> rules = {{u"required"_s, TEndTagRule::Required},
                                               {u"optional"_s, TEndTagRule::Optional},
                                               {u"forbidden"_s, TEndTagRule::Forbidden}};
    // Fields go by position: 1 is the name, 2 the end tag rule, 4 block or inline, and attributes
    // start at 5. "elem -widget required 5 inline %attrs zoom pick" is looked up as widget, with
    // NotListed set, a required end tag, Block false and the attributes zoom and pick.
    for (const QStringList &e : elements) {
        const QString elementName = e[1].startsWith(u'-') ? e[1].mid(1) : e[1];
        const TElementInfo *info = manager->FindElement(elementName);
        ASSERT_NE(info, nullptr) << e[1];
        EXPECT_EQ(info->NotListed, e[1].startsWith(u'-')) << e[1];
        // A word that is not in the table gives the enum's zero value instead of an error, so a
        // new end tag word in the sources has to be added to the table too.
        EXPECT_EQ(info->EndTag, rules.value(e[2])) << e[1];
        EXPECT_EQ(info->Block, e[4] == u"block") << e[1];
        for (const QString &word : e.mid(5)) {
            // A word with % names a group of attributes. This reader does not expand groups, so
            // only attributes written out on the line are compared.
            if (word.startsWith(u'%'))
                continue;
            // A trailing ! marks the attribute as required and is not part of its name: "alt!" is
            // looked up as alt and must have Required set.
            const bool required = word.endsWith(u'!');
            const QString name = required ? word.chopped(1) : word;
            const TAttributeInfo *a = manager->FindAttribute(*info, name);
            ASSERT_NE(a, nullptr) << e[1] << " " << name;
            EXPECT_EQ(a->Required, required) << e[1] << " " << name;
            // This compares pointers, not names: the lookup and the element's own list must lead
            // to the same attribute object, so a copy with equal content would fail.
            EXPECT_TRUE(info->OwnAttributes.contains(a)) << e[1] << " names " << name << " on its own line";
        }
        for (const TAttributeInfo *own : info->OwnAttributes)
            EXPECT_TRUE(info->Attributes.contains(own)) << e[1] << " " << own->Name;
    }
    EXPECT_EQ(manager->EntityText(u"euro"), u"€"_s);
    // An empty string is the answer for a name that is not known. The lookup below ignores letter
    // case and gives the value in lower case.
    EXPECT_EQ(manager->ColourValue(u"rebeccapurple"), QString());
    EXPECT_EQ(manager->ColourValue(u"CornflowerBlue"), u"#6495ed"_s);
}

TEST_F(SyntaxDataTest, EveryAttributeOfEveryElementResolves)
{
    // Counts the attributes visited. Without it, an empty element list would let the loops below
    // pass without checking anything.
    int checked = 0;
    for (const TElementInfo *e : manager->Elements()) {
        EXPECT_FALSE(e->Description.isEmpty()) << e->Name;
        for (const TAttributeInfo *a : e->Attributes) {
            // The lookup must return this very entry. If an element held two attributes of one
            // name, the lookup could return only one of them and the other would fail here.
            EXPECT_EQ(manager->FindAttribute(*e, a->Name), a) << e->Name << " " << a->Name;
            EXPECT_EQ(manager->FindAttribute(*e, a->Name.toUpper()), a) << "letter case does not matter";
            EXPECT_FALSE(a->Description.isEmpty()) << a->Name;
            if (a->Type == TValueType::Enum) {
                // IsValidValue must accept what the data itself lists, including values that are
                // marked as not listed, because those stay in Values as well.
                for (const QString &v : a->Values)
                    EXPECT_TRUE(manager->IsValidValue(*a, v)) << e->Name << " " << a->Name << "=" << v;
            }
            ++checked;
        }
        // The core attributes of the standards are on every element that has any of them.
        if (manager->FindAttribute(*e, u"onclick")) {
            // Having onclick serves as the sign that an element takes the shared attributes.
            // Elements without it are left out of this check.
            for (const char16_t *global : {u"id", u"class", u"style", u"title", u"lang", u"dir"})
                EXPECT_NE(manager->FindAttribute(*e, QStringView(global)), nullptr) << e->Name << " " << u16(global);
        }
    }
    EXPECT_GT(checked, 5000);

    // Element-specific definitions win over the general one.
    const TAttributeInfo *inputType = manager->FindAttribute(*manager->FindElement(u"input"), u"type");
    const TAttributeInfo *olType = manager->FindAttribute(*manager->FindElement(u"ol"), u"type");
    // The same name leads to different definitions by element: type on input takes checkbox, type
    // on ol takes i. In the same way alt is required on img but not on input, so an attribute must
    // be looked up with its element.
    ASSERT_TRUE(inputType && olType);
    EXPECT_TRUE(inputType->Values.contains(u"checkbox"_s));
    EXPECT_TRUE(olType->Values.contains(u"i"_s));
    EXPECT_FALSE(olType->Values.contains(u"checkbox"_s));
    EXPECT_TRUE(manager->FindAttribute(*manager->FindElement(u"img"), u"alt")->Required);
    EXPECT_FALSE(manager->FindAttribute(*manager->FindElement(u"input"), u"alt")->Required);
    EXPECT_EQ(manager->FindAttribute(*manager->FindElement(u"br"), u"href"), nullptr);
}

TEST_F(SyntaxDataTest, FiltersNarrowElementsAndAttributesToAStandard)
{
    struct Case {
        const char16_t *filter;
        QStringList known;
        QStringList unknown;
    };
    // Known names must be found and unknown ones must give null under the filter of the row. The
    // third row writes its filter in lower case, so the filter name must match in any letter case.
    const Case cases[] = {
        {u"ANY", {u"article"_s, u"font"_s, u"marquee"_s, u"embed"_s}, {u"blah"_s}},
        {u"HTML4", {u"font"_s, u"center"_s, u"frameset"_s, u"table"_s}, {u"article"_s, u"marquee"_s, u"embed"_s, u"video"_s}},
        {u"html5", {u"article"_s, u"video"_s, u"embed"_s, u"table"_s}, {u"font"_s, u"center"_s, u"frameset"_s, u"marquee"_s}},
        {u"Netscape 3", {u"article"_s, u"font"_s, u"marquee"_s}, {}}, // unknown filters act as ANY
    };
    for (const Case &c : cases) {
        manager->SetFilter(QString::fromUtf16(c.filter));
        // The filter is given back as it was set, even when no standard has that name. A caller
        // can thus store and restore a setting without it being changed to ANY.
        EXPECT_EQ(manager->GetFilter(), QString::fromUtf16(c.filter));
        for (const QString &name : c.known) {
            EXPECT_NE(manager->FindElement(name), nullptr) << u16(c.filter) << " " << name;
        }
        for (const QString &name : c.unknown) {
            EXPECT_EQ(manager->FindElement(name), nullptr) << u16(c.filter) << " " << name;
        }
        // The list must be narrowed by the same filter as the lookup by name; otherwise a list
        // shown to the user would offer elements that FindElement then denies.
        for (const TElementInfo *e : manager->Elements()) {
            EXPECT_TRUE(manager->IsKnown(e->Standards)) << e->Name;
        }
    }
    manager->SetFilter(u"HTML4"_s);
    const TElementInfo *input = manager->FindElement(u"INPUT");
    ASSERT_NE(input, nullptr);
    EXPECT_NE(manager->FindAttribute(*input, u"maxlength"), nullptr);
    // The element is known in HTML 4 while this attribute of it is not, so the filter must be
    // applied to attributes separately from their element.
    EXPECT_EQ(manager->FindAttribute(*input, u"placeholder"), nullptr);
    EXPECT_EQ(manager->FindAttribute(*input, u"data-id"), nullptr);
    // The change takes effect on the next lookup without loading again: the same attribute that
    // gave null under HTML4 is now found.
    manager->SetFilter(u"HTML5"_s);
    EXPECT_NE(manager->FindAttribute(*manager->FindElement(u"input"), u"placeholder"), nullptr);
    // Custom data and accessibility attributes are known on every element under any name.
    const TElementInfo *div = manager->FindElement(u"div");
    // The data- prefix matches in any letter case, and what follows it is free.
    for (const char16_t *name : {u"data-user-id", u"DATA-x", u"aria-label", u"aria-hidden", u"role"})
        EXPECT_NE(manager->FindAttribute(*div, QStringView(name)), nullptr) << u16(name);
    // The prefix needs its hyphen and at least one character after it: "data-" has nothing after
    // the hyphen, and in "datax-y" the hyphen comes too late.
    for (const char16_t *name : {u"data-", u"data", u"aria", u"datax-y"})
        EXPECT_EQ(manager->FindAttribute(*div, QStringView(name)), nullptr) << u16(name);
    // The filter is still HTML5 here. The cell element is known, but its old colour attribute is
    // not.
    EXPECT_EQ(manager->FindAttribute(*manager->FindElement(u"td"), u"bgcolor"), nullptr);
}

TEST_F(SyntaxDataTest, ValuesAreCheckedByTheirType)
{
    const TElementInfo *input = manager->FindElement(u"input");
    const TElementInfo *body = manager->FindElement(u"body");
    const TElementInfo *td = manager->FindElement(u"td");
    struct Case {
        const TElementInfo *element;
        const char16_t *attribute;
        const char16_t *value;
        bool valid;
    };
    // The rows come in pairs around a limit. Enum values ignore letter case and surrounding
    // blanks; a boolean takes an empty value or its own name; maxlength takes whole numbers and
    // not an empty value; a width may have a fraction or one percent sign. A colour is a known
    // name or # with three or six hex digits, so "#ff00" with four is refused. The value attribute
    // accepts free text.
    const Case cases[] = {
        {input, u"type", u"checkbox", true},    {input, u"type", u" CheckBox ", true},
        {input, u"type", u"checkboxes", false}, {input, u"checked", u"", true},
        {input, u"checked", u"CHECKED", true},  {input, u"checked", u"yes", false},
        {input, u"maxlength", u"20", true},     {input, u"maxlength", u"2x", false},
        {input, u"maxlength", u"", false},      {input, u"tabindex", u"-1", true},
        {td, u"width", u"50%", true},           {td, u"width", u"12.5", true},
        {td, u"width", u"wide", false},         {td, u"width", u"50%%", false},
        {body, u"bgcolor", u"#ff00AA", true},   {body, u"bgcolor", u"#fa0", true},
        {body, u"bgcolor", u"Red", true},       {body, u"bgcolor", u"#ff00zz", false},
        {body, u"bgcolor", u"reddish", false},  {body, u"bgcolor", u"#ff00", false},
        {input, u"value", u"anything <at> all", true},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.element, nullptr);
        const TAttributeInfo *a = manager->FindAttribute(*c.element, QStringView(c.attribute));
        // Fatal, because the attribute is dereferenced in the next line. A row with a misspelt
        // name stops the test here instead of crashing it.
        ASSERT_NE(a, nullptr) << u16(c.attribute);
        EXPECT_EQ(manager->IsValidValue(*a, QStringView(c.value)), c.valid) << u16(c.attribute) << "=" << u16(c.value);
    }
}

TEST_F(SyntaxDataTest, CssPropertiesColoursAndEntitiesLookUp)
{
    const TCssPropertyInfo *radius = manager->FindCssProperty(u"Border-Radius");
    ASSERT_NE(radius, nullptr);
    // The spelling that comes back is the one in the data, not the one asked for.
    EXPECT_EQ(radius->Name, u"border-radius"_s);
    for (const char16_t *name : {u"box-shadow", u"display", u"flex-wrap", u"grid-template-columns", u"transform",
                                 u"transition", u"animation-name", u"opacity", u"text-shadow", u"overflow-x",
                                 u"box-sizing", u"z-index"})
        EXPECT_NE(manager->FindCssProperty(QStringView(name)), nullptr) << u16(name);
    EXPECT_TRUE(manager->FindCssProperty(u"display")->Values.contains(u"flex"_s));
    EXPECT_TRUE(manager->FindCssProperty(u"color")->Inherited);
    EXPECT_EQ(manager->FindCssProperty(u"colour"), nullptr);

    // Every named colour has the value Qt gives it.
    for (const auto &[name, value] : manager->NamedColours()) {
        // QColor::name() gives # and six lower-case hex digits, so the stored value must have
        // exactly that form: "#6495ed" passes for cornflowerblue and "#6495ED" would not.
        EXPECT_EQ(QColor::fromString(name).name(), value) << name;
    }

    // Entity names keep their letter case.
    EXPECT_EQ(manager->EntityText(u"Agrave"), u"À"_s);
    EXPECT_EQ(manager->EntityText(u"agrave"), u"à"_s);
    // Only the lower-case amp is an entity here. Folding the case of entity names would also merge
    // Agrave and agrave, which stand for two different letters.
    EXPECT_EQ(manager->EntityText(u"AMP"), QString());
    EXPECT_EQ(manager->EntityText(u"nbsp"), QString(QChar(0xA0)));
}

TEST_F(SyntaxDataTest, AgreesWithHtml5libOnVoidElementsEntitiesAndBooleans)
{
    KVTEST_REQUIRE_PYTHON_MODULE("html5lib", "python3-html5lib");
    // The script prints one JSON object with three parts: the void elements, the entity texts by
    // name, and the boolean attributes by element. Sets are turned into sorted lists because JSON
    // has no sets. Entities are limited to the spelling with a semicolon, as html5lib also holds
    // some without it.
    const QByteArray script = R"(
import json, html5lib.constants as c
print(json.dumps({"void": sorted(c.voidElements),
                  "entities": {k: v for k, v in c.entities.items() if k.endswith(';')},
                  "booleans": {k: sorted(v) for k, v in c.booleanAttributes.items()}}))
)";
    // Starts as a failure, so that a run which does not set the code cannot pass the check below.
    int code = -1;
    const QByteArray out = kvtest::runProgram(kvtest::python3With("html5lib"), {u"-c"_s, QString::fromUtf8(script)}, &code);
    ASSERT_EQ(code, 0);
    const QJsonObject json = QJsonDocument::fromJson(out).object();

    QSet<QString> voids;
    for (const QJsonValue &v : json.value(u"void").toArray())
        voids.insert(v.toString());
    // html5lib lists the empty elements of the standard, and drafts' ones we do not know.
    for (const QString &name : voids)
        if (const TElementInfo *e = manager->FindElement(name)) {
            // A void name that is unknown to the manager is passed over, since the loop asks only
            // about elements both sides have.
            EXPECT_EQ(e->EndTag, TEndTagRule::Forbidden) << name;
        }
    // This is the opposite direction: an element that may not have an end tag here must be void
    // there as well. It covers HTML5 elements only, because older empty elements need not be in
    // html5lib's set, and it leaves out wbr.
    for (const TElementInfo *e : manager->Elements())
        if (e->EndTag == TEndTagRule::Forbidden && (e->Standards & sfHtml5) && e->Name != u"wbr") {
            EXPECT_TRUE(voids.contains(e->Name)) << e->Name << " is empty here but not in html5lib";
        }

    const QJsonObject entities = json.value(u"entities").toObject();
    for (const QString &name : manager->EntityNames()) {
        // The keys of html5lib end in a semicolon and the names here do not, so "euro" is compared
        // with "euro;". A name missing there gives an empty string and fails.
        EXPECT_EQ(manager->EntityText(name), entities.value(name + u';').toString()) << name;
    }

    const QJsonObject booleans = json.value(u"booleans").toObject();
    int compared = 0;
    for (auto it = booleans.begin(); it != booleans.end(); ++it) {
        // An empty key holds attributes that apply to all elements, so it is tried on the full
        // list. Any other key gives a list of one, which holds null when the element is not known;
        // the loop checks for that.
        const QList<const TElementInfo *> elements =
            it.key().isEmpty() ? manager->Elements() : QList<const TElementInfo *>{manager->FindElement(it.key())};
        for (const TElementInfo *e : elements) {
            if (!e)
                continue;
            for (const QJsonValue &v : it.value().toArray()) {
                // Attributes that only html5lib knows are skipped. Since skipping too much would
                // make the test meaningless, the comparisons made are counted and checked at the
                // end.
                if (const TAttributeInfo *a = manager->FindAttribute(*e, v.toString())) {
                    EXPECT_EQ(a->Type, TValueType::Boolean) << e->Name << " " << v.toString();
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 20);
}

TEST_F(SyntaxDataTest, TidyKnowsEveryElementAndAttributeOfTheHtml4View)
{
    KVTEST_REQUIRE_PROGRAM(u"tidy"_s, "tidy");
    // One page with every element of the HTML 4.01 view, each with every attribute it has there;
    // tidy's knowledge of HTML 4.01 Transitional must call none of them unknown or proprietary.
    manager->SetFilter(u"HTML4"_s);
    QString page = u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
                   u"<html><head><title>x</title></head><body>\n"_s;
    for (const TElementInfo *e : manager->Elements()) {
        page += u'<' + e->Name;
        // The element's list is put through FindAttribute again because the lookup applies the
        // HTML4 filter. Names with a colon and xmlns belong to XML and are left off the page. The
        // value "x" is wrong for many attributes, which does no harm, as only complaints about
        // names are looked for.
        for (const TAttributeInfo *a : e->Attributes)
            if (manager->FindAttribute(*e, a->Name) && !a->Name.contains(u':') && a->Name != u"xmlns")
                page += u' ' + a->Name + u"=\"x\""_s;
        // An element without an end tag is closed by > alone, as in <br clear="x">. Others get an
        // empty body and an end tag, as in <b></b>.
        page += e->EndTag == TEndTagRule::Forbidden ? u">\n"_s : u"></"_s + e->Name + u">\n"_s;
    }
    page += u"</body></html>\n"_s;
    QTemporaryDir dir;
    QFile file(dir.filePath(u"page.html"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(page.toUtf8());
    // Closing writes out what is still buffered; tidy opens the file by name and would otherwise
    // see only part of the page.
    file.close();
    QProcess tidy;
    tidy.start(u"tidy"_s, {u"-e"_s, u"-q"_s, u"--doctype"_s, u"loose"_s, file.fileName()});
    // False also when tidy could not be started or took longer than a minute. Its exit code is not
    // checked, since a page like this one brings warnings and errors that do not matter here.
    ASSERT_TRUE(tidy.waitForFinished(60000));
    const QString report = QString::fromUtf8(tidy.readAllStandardError());
    for (const QString &line : report.split(u'\n')) {
        // The check rests on tidy's English wording. Other complaints, such as those about bad
        // values or nesting, do not contain these phrases and pass.
        EXPECT_FALSE(line.contains(u"proprietary attribute"_s) || line.contains(u"is not recognized"_s) ||
                     line.contains(u"is not approved"_s))
            << line;
    }
}

TEST_F(SyntaxDataTest, ElementsKnowTheirOwnAttributesApartFromTheSharedOnes)
{
    struct Case {
        const char *element;
        QStringList own; // in the order its line names them
    } cases[] = {
        {"br", {u"clear"_s}},
        {"b", {}},
        {"param", {u"id"_s, u"name"_s, u"value"_s, u"valuetype"_s, u"type"_s}},
        // A group that is not shared counts as the element's own.
        {"tr", {u"align"_s, u"char"_s, u"charoff"_s, u"valign"_s, u"bgcolor"_s}},
        // An event attribute every element shares is still its own when its line names it.
        {"select", {u"name"_s, u"size"_s, u"multiple"_s, u"disabled"_s, u"tabindex"_s, u"onfocus"_s, u"onblur"_s,
                    u"onchange"_s, u"autocomplete"_s, u"form"_s, u"required"_s}},
    };
    for (const Case &c : cases) {
        const TElementInfo *e = manager->FindElement(QString::fromLatin1(c.element));
        ASSERT_NE(e, nullptr) << c.element;
        QStringList own;
        for (const TAttributeInfo *a : e->OwnAttributes)
            own << a->Name;
        // Lists are equal only when their order is too, so this also checks that OwnAttributes
        // keeps the order of the source line.
        EXPECT_EQ(own, c.own) << c.element;
    }
    // The line of select names eleven attributes of its own; the rest of the more than ninety come
    // from shared groups. Own and shared must therefore be kept apart without the shared ones
    // being dropped.
    EXPECT_GT(manager->FindElement(u"select")->Attributes.size(), 90) << "the shared ones still count";
    for (const char *relic : {"nextid", "plaintext"})
        EXPECT_TRUE(manager->FindElement(QString::fromLatin1(relic))->NotListed) << relic;
    EXPECT_FALSE(manager->FindElement(u"p")->NotListed);
}

TEST_F(SyntaxDataTest, MarksInTheSourcesSurviveTheCompiledFileAndAnOlderFileStillReads)
{
    QTemporaryDir dir;
    for (const QString &name : QDir(sourceFolder).entryList({u"*.txt"_s}))
        ASSERT_TRUE(QFile::copy(sourceFolder + u'/' + name, dir.filePath(name)));
    // The file is closed when the lambda ends, so the added lines are on disk before the sources
    // are read. An ASSERT in here leaves only the lambda, not the test.
    auto append = [&](const QString &name, const QByteArray &text) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(text);
    };
    // A hyphen before the attribute name marks the attribute, and one before a value marks that
    // value. The hyphen is not part of the name: "-out" is stored as out, in Values and again in
    // NotListedValues.
    append(u"html-attributes.txt"_s, "attr -zoom enum 5 in -out | A test attribute.\nattr pick enum 5 one -two three | Another.\n");
    append(u"html-elements.txt"_s, "elem -widget required 5 inline %attrs zoom pick | A test element.\n");
    const SyntaxData data = ReadSyntaxSources(dir.path());
    // The new line is the last one in its file and elements keep the order of their lines, so the
    // last entry is the added one. The name is asserted before the rest relies on it.
    const ElementData &widget = data.Elements.constLast();
    ASSERT_EQ(widget.Name, u"widget"_s);
    EXPECT_TRUE(widget.NotListed);
    // Two and not more: the attributes that %attrs brings are shared ones and do not count as the
    // element's own.
    ASSERT_EQ(widget.OwnAttributes.size(), 2);
    // In SyntaxData the own attributes are numbers that index data.Attributes, unlike the pointers
    // that the manager hands out.
    const TAttributeInfo &zoom = data.Attributes[widget.OwnAttributes[0]];
    const TAttributeInfo &pick = data.Attributes[widget.OwnAttributes[1]];
    EXPECT_EQ(zoom.Name, u"zoom"_s);
    EXPECT_TRUE(zoom.NotListed);
    EXPECT_EQ(zoom.Values, (QStringList{u"in"_s, u"out"_s}));
    EXPECT_EQ(zoom.NotListedValues, QStringList{u"out"_s});
    EXPECT_FALSE(pick.NotListed);
    EXPECT_EQ(pick.Values, (QStringList{u"one"_s, u"two"_s, u"three"_s}));
    EXPECT_EQ(pick.NotListedValues, QStringList{u"two"_s});
    EXPECT_TRUE(DecodeSyntaxFile(EncodeSyntaxFile(data)) == data);

    // A file of the previous version (a per-user copy) reads without the marks and the own lists.
    const QByteArray old = EncodeSyntaxFile(data, 2);
    // The version follows the eight bytes of the magic, lowest byte first, so byte 8 holds a small
    // version number in full.
    EXPECT_EQ(quint8(old[8]), 2);
    const SyntaxData read = DecodeSyntaxFile(old, u"old"_s);
    EXPECT_FALSE(read.Elements.constLast().NotListed);
    EXPECT_TRUE(read.Elements.constLast().OwnAttributes.isEmpty());
    // The numbers taken from widget fit the older data as well, because the attributes keep their
    // order in both versions. The value two must still be allowed; only the mark on it is gone.
    EXPECT_TRUE(read.Attributes[widget.OwnAttributes[1]].NotListedValues.isEmpty());
    EXPECT_EQ(read.Attributes[widget.OwnAttributes[1]].Values, pick.Values);
    TElementSyntaxManager m;
    // Data without own lists and marks must still work in a manager. Both lookups succeed, since
    // they depend on the full attribute list and not on the own one.
    m.LoadData(read);
    ASSERT_NE(m.FindElement(u"widget"), nullptr);
    EXPECT_NE(m.FindAttribute(*m.FindElement(u"widget"), u"zoom"), nullptr);

    // A shared group must exist.
    append(u"html-attributes.txt"_s, "shared nosuchgroup\n");
    // This comes last because the added line leaves the copied sources unreadable for anything
    // after it.
    EXPECT_THROW(ReadSyntaxSources(dir.path()), EFileError);
}

// ----- The compiled file refuses damage ----------------------------------------------------------

QByteArray withHeaderFor(const QByteArray &payload)
{
    // Puts a correct header before any payload: magic, version, payload size and checksum. The
    // decoder then gets past the header checks and has to find the fault in the content itself.
    QByteArray b(SyntaxMagic, sizeof SyntaxMagic);
    // Appends the lowest byte first, whatever the byte order of the machine: 300, which is 0x12C,
    // becomes 2C 01 00 00.
    auto u32 = [&b](quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    u32(SyntaxFormatVersion);
    u32(quint32(payload.size()));
    // The checksum covers the payload alone, so the header fields have to be checked by their own
    // values.
    u32(Crc32(payload.constData(), payload.size()));
    return b + payload;
}

TEST_F(SyntaxDataTest, DamagedOrTruncatedFilesAreRefusedWithAFileError)
{
    const QByteArray good = compiledBytes();
    // Guarantees that the positions used below exist. A third of more than 1000 bytes also lies
    // well past the 20 bytes of the header, so the flipped byte is in the payload.
    ASSERT_GT(good.size(), 1000);
    ASSERT_NO_THROW(DecodeSyntaxFile(good));

    QList<QPair<QString, QByteArray>> bad;
    // The lengths sit at the borders: nothing, inside the magic, one byte short of the header, the
    // header alone, one payload byte, half the file, and all but the last byte. The casts give the
    // list a single type.
    for (qsizetype n : {qsizetype(0), qsizetype(7), qsizetype(19), qsizetype(20), qsizetype(21), good.size() / 2, good.size() - 1})
        bad.append({u"truncated to %1"_s.arg(n), good.left(n)});
    QByteArray flipped = good;
    // The exclusive or turns over one bit, so the byte is certain to differ. The size stays right,
    // which leaves the checksum to find the change.
    flipped[good.size() / 3] = char(flipped[good.size() / 3] ^ 0x40);
    bad.append({u"a flipped payload byte"_s, flipped});
    QByteArray magic = good;
    magic[0] = 'X';
    bad.append({u"another magic"_s, magic});
    QByteArray version = good;
    // One above the current version must be refused, whereas older versions such as 2 and 3 are
    // still read.
    version[8] = char(SyntaxFormatVersion + 1);
    bad.append({u"another version"_s, version});
    bad.append({u"bytes appended"_s, good + "x"});
    // Payloads with a correct checksum but impossible content.
    bad.append({u"a huge count"_s, withHeaderFor(QByteArray("\xff\xff\xff\x7f", 4))});
    // Read lowest byte first, this is a count of 1 and then a length of 65535 with no bytes behind
    // it. The explicit size of 8 is needed because the literal contains zeros, at which a plain
    // conversion would stop.
    bad.append({u"a string past the end"_s, withHeaderFor(QByteArray("\x01\0\0\0\xff\xff\0\0", 8))});
    bad.append({u"an empty payload"_s, withHeaderFor(QByteArray())});
    QByteArray payload = good.mid(SyntaxHeaderSize);
    // The header is made anew for the shortened payload, so size and checksum agree. The decoder
    // must notice on its own that the content ends too early.
    bad.append({u"a valid payload cut short"_s, withHeaderFor(payload.left(payload.size() - 3))});
    // The reverse case: all content decodes, but four bytes are left over. The decoder must insist
    // on using up the payload.
    bad.append({u"a valid payload with trailing bytes"_s, withHeaderFor(payload + QByteArray(4, '\0'))});

    for (const auto &[what, bytes] : bad) {
        EXPECT_THROW(DecodeSyntaxFile(bytes, u"test"_s), EFileError) << what;
    }
    EXPECT_NO_THROW(DecodeSyntaxFile(withHeaderFor(payload))) << "the header helper itself is right";
}

TEST_F(SyntaxDataTest, AFailedLoadKeepsWhatWasLoaded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Syntax.bin"_s);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first 500 bytes keep a header that states the full size, so the file looks right at its
    // start and only fails when the content is compared with it.
    f.write(compiledBytes().left(500));
    f.close();

    // A manager of its own, since a failing load on the shared one could affect the other tests.
    // The first failure must leave it unloaded; the one after a good load must leave it loaded.
    TElementSyntaxManager m;
    EXPECT_THROW(m.Load(dir.filePath(u"missing.bin"_s)), EFileError);
    EXPECT_FALSE(m.IsLoaded());
    m.Load(DefaultSyntaxFile());
    EXPECT_THROW(m.Load(path), EFileError);
    EXPECT_TRUE(m.IsLoaded());
    // The flag alone could stay set while the data was already cleared, so an element is looked up
    // as well.
    EXPECT_NE(m.FindElement(u"table"), nullptr);
}

TEST_F(SyntaxDataTest, SourceFaultsNameTheFileAndLine)
{
    QTemporaryDir dir;
    for (const QString &name : QDir(sourceFolder).entryList({u"*.txt"_s}))
        ASSERT_TRUE(QFile::copy(sourceFolder + u'/' + name, dir.filePath(name)));
    QFile f(dir.filePath(u"html-elements.txt"_s));
    ASSERT_TRUE(f.open(QIODevice::Append));
    // The line is well formed apart from its attribute, which no attribute file defines. The error
    // can therefore only come from resolving the names.
    f.write("elem blink2 required 5 inline nosuchattribute | A test element.\n");
    f.close();
    try {
        ReadSyntaxSources(dir.path());
        FAIL() << "an undefined attribute was accepted";
    } catch (const EFileError &e) {
        // The number after "line" is not compared, since it moves whenever the element source
        // grows.
        EXPECT_TRUE(e.Message().contains(u"html-elements.txt, line"_s)) << e.Message();
        EXPECT_TRUE(e.Message().contains(u"nosuchattribute"_s)) << e.Message();
    }
}

// ----- Script syntax manager ---------------------------------------------------------------------

TEST(ScriptSyntaxManagerTest, KeywordsAndObjectsByLanguage)
{
    TScriptSyntaxManager m;
    // Asking before anything is loaded must give a plain no.
    EXPECT_FALSE(m.IsKeyword(TScriptLanguage::JavaScript, u"var"));
    m.Load(DefaultSyntaxFile());

    EXPECT_TRUE(m.IsKeyword(TScriptLanguage::JavaScript, u"function"));
    EXPECT_FALSE(m.IsKeyword(TScriptLanguage::JavaScript, u"Function")) << "JavaScript compares exactly";
    EXPECT_TRUE(m.IsKeyword(TScriptLanguage::VBScript, u"dim"));
    // VBScript ignores letter case, for keywords here and for objects further down, where
    // "response" finds Response with the spelling of the data.
    EXPECT_TRUE(m.IsKeyword(TScriptLanguage::VBScript, u"END"));
    EXPECT_FALSE(m.IsKeyword(TScriptLanguage::VBScript, u"function2"));

    EXPECT_NE(m.FindObject(TScriptLanguage::JavaScript, u"document"), nullptr);
    EXPECT_EQ(m.FindObject(TScriptLanguage::JavaScript, u"Document"), nullptr);
    const TScriptObject *response = m.FindObject(TScriptLanguage::VBScript, u"response");
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->Name, u"Response"_s);
    EXPECT_EQ(m.FindObject(TScriptLanguage::VBScript, u"document"), nullptr);

    QStringList globals;
    for (const TScriptObject *o : m.GlobalObjects(TScriptLanguage::JavaScript))
        globals.append(o->Name);
    for (const char16_t *name : {u"window", u"document", u"navigator", u"location", u"history", u"screen", u"Math",
                                 u"JSON", u"console", u"Array", u"String", u"Date"})
        EXPECT_TRUE(globals.contains(u16(name))) << u16(name);
    EXPECT_FALSE(globals.contains(u"HTMLElement"_s)) << "a type is reached through members only";
    QStringList server;
    for (const TScriptObject *o : m.GlobalObjects(TScriptLanguage::VBScript))
        server.append(o->Name);
    for (const char16_t *name : {u"Response", u"Request", u"Server", u"Session", u"Application", u"ObjectContext"}) {
        EXPECT_TRUE(server.contains(u16(name))) << u16(name);
    }

    // Every answer type is an object of its language.
    for (TScriptLanguage l : {TScriptLanguage::JavaScript, TScriptLanguage::VBScript})
        for (const TScriptObject *o : m.GlobalObjects(l))
            for (const TScriptMember &member : o->Members)
                if (!member.TypeName.isEmpty()) {
                    // A member's type name is what leads from one object to the next, so a name
                    // that no object bears would end the chain. All filters are still ANY here, so
                    // nothing can be missing because it is hidden.
                    EXPECT_NE(m.FindObject(l, member.TypeName), nullptr) << o->Name << "." << member.Name;
                }

    // The languages and ASP keep separate filters: setting two of them leaves JavaScript's at ANY.
    // The names are given back as set, even though they need not match a rule in the data.
    m.SetFilter(TScriptLanguage::VBScript, u"IIS 5"_s);
    m.SetAspFilter(u"ASP 3"_s);
    EXPECT_EQ(m.GetFilter(TScriptLanguage::VBScript), u"IIS 5"_s);
    EXPECT_EQ(m.GetFilter(TScriptLanguage::JavaScript), u"ANY"_s);
    EXPECT_EQ(m.GetAspFilter(), u"ASP 3"_s);
}

TEST(ScriptSyntaxManagerTest, TheFiltersNarrowTheObjectsTheyDecide)
{
    TScriptSyntaxManager m;
    m.Load(DefaultSyntaxFile());
    using L = TScriptLanguage;
    // Turns the lookup into yes or no, so that a row can state its result as a bool.
    auto known = [&](L language, const char16_t *name) { return m.FindObject(language, QStringView(name)) != nullptr; };
    const struct {
        const char *what;
        std::function<void()> set;
        L language;
        const char16_t *object;
        bool found;
    } rows[] = {
        {"ES5 leaves out Promise", [&] { m.SetFilter(L::JavaScript, u"ES5"_s); }, L::JavaScript, u"Promise", false},
        {"ES5 keeps JSON", [&] {}, L::JavaScript, u"JSON", true},
        {"the JavaScript filter leaves the DOM's objects", [&] {}, L::JavaScript, u"console", true},
        {"ES2015 takes Promise", [&] { m.SetFilter(L::JavaScript, u"es2015"_s); }, L::JavaScript, u"Promise", true},
        {"DOM Level 2 leaves out the console", [&] { m.SetDomFilter(u"DOM2"_s); }, L::JavaScript, u"console", false},
        {"DOM Level 2 keeps the document", [&] {}, L::JavaScript, u"document", true},
        {"the DOM filter leaves the language's objects", [&] {}, L::JavaScript, u"Promise", true},
        {"ASP 2.0 leaves out ASPError", [&] { m.SetAspFilter(u"ASP2"_s); }, L::VBScript, u"ASPError", false},
        {"ASP 2.0 keeps Response", [&] {}, L::VBScript, u"Response", true},
        {"the ASP filter leaves VBScript's own Err", [&] {}, L::VBScript, u"Err", true},
        {"ASP 3.0 takes ASPError", [&] { m.SetAspFilter(u"ASP3"_s); }, L::VBScript, u"ASPError", true},
        {"a rule the data does not name narrows nothing", [&] { m.SetDomFilter(u"DOM1"_s); }, L::JavaScript, u"console", true},
        {"ANY takes everything", [&] { m.SetFilter(L::JavaScript, u"ANY"_s); }, L::JavaScript, u"Promise", true},
    };
    // The rows build on each other and must stay in this order. One with an empty function runs
    // under the filters left by those before it: ES5 from the first row still holds for JSON and
    // console, until es2015 replaces it.
    for (const auto &row : rows) {
        row.set();
        EXPECT_EQ(known(row.language, row.object), row.found) << row.what;
    }
    m.SetFilter(L::JavaScript, u"ES5"_s);
    QStringList globals;
    for (const TScriptObject *o : m.GlobalObjects(L::JavaScript))
        globals << o->Name;
    EXPECT_FALSE(globals.contains(u"Promise"_s));
    // Math belongs to the language and is there in ES5. The window object belongs to the DOM,
    // which the language filter does not touch. The list must agree with what the lookup said
    // about Promise.
    EXPECT_TRUE(globals.contains(u"Math"_s) && globals.contains(u"window"_s));
}

// The language filters narrow the keywords as they narrow the objects, each language by its own.
TEST(ScriptSyntaxManagerTest, TheLanguageFiltersNarrowTheKeywords)
{
    TScriptSyntaxManager m;
    m.Load(DefaultSyntaxFile());
    using L = TScriptLanguage;
    const struct {
        L language;
        const char16_t *filter;
        const char16_t *word;
        bool keyword;
    } rows[] = {
        {L::JavaScript, u"ANY", u"let", true},
        {L::JavaScript, u"ANY", u"await", true},
        {L::JavaScript, u"ES5", u"function", true},
        {L::JavaScript, u"ES5", u"class", true}, // reserved already
        {L::JavaScript, u"ES5", u"let", false},
        {L::JavaScript, u"es5", u"yield", false},
        {L::JavaScript, u"ES5", u"async", false},
        {L::JavaScript, u"ES2015", u"let", true},
        {L::JavaScript, u"ES2015", u"await", false},
        {L::JavaScript, u"ES3", u"await", true}, // a rule no keyword names narrows nothing
        {L::VBScript, u"ANY", u"Class", true},
        {L::VBScript, u"VBS3", u"Dim", true},
        {L::VBScript, u"VBS3", u"class", false},
        {L::VBScript, u"VBS3", u"WITH", false},
        {L::VBScript, u"VBS5", u"With", true},
    };
    for (const auto &row : rows) {
        // Both filters go back to ANY first, so these rows do not depend on each other and can be
        // moved or added freely, unlike those of the objects test.
        m.SetFilter(L::JavaScript, u"ANY"_s);
        m.SetFilter(L::VBScript, u"ANY"_s);
        m.SetFilter(row.language, QString::fromUtf16(row.filter));
        EXPECT_EQ(m.IsKeyword(row.language, QStringView(row.word)), row.keyword)
            << QString::fromUtf16(row.filter).toStdString() << " " << QString::fromUtf16(row.word).toStdString();
        // The word list must agree with the single question. Letter case is ignored because a row
        // may write a VBScript word differently from the data, such as WITH.
        EXPECT_EQ(m.Keywords(row.language).contains(QString::fromUtf16(row.word), Qt::CaseInsensitive), row.keyword);
    }
    // One language's filter leaves the other's keywords.
    m.SetFilter(L::JavaScript, u"ES5"_s);
    m.SetFilter(L::VBScript, u"ANY"_s);
    EXPECT_TRUE(m.IsKeyword(L::VBScript, u"With"));
    m.SetFilter(L::VBScript, u"VBS3"_s);
    // Both languages have this word. VBS3 hides it in VBScript, and that must not reach into
    // JavaScript's list.
    EXPECT_TRUE(m.IsKeyword(L::JavaScript, u"with"));
}

// The keywords' rules travel through the compiled file; a file of version 3 has none, so its
// keywords count under every rule.
TEST(ScriptSyntaxManagerTest, KeywordRulesInTheCompiledFile)
{
    // The smallest data that shows the rules: KeywordStandards runs parallel to Keywords, and an
    // empty entry means the word counts under all rules. So always has no rule, later has R2 and
    // before has R3. Global runs parallel to Objects in the same way, so an object added to one
    // needs an entry in the other.
    SyntaxData data;
    data.Scripts[0].Keywords = QStringList{u"always"_s, u"later"_s, u"before"_s};
    data.Scripts[0].KeywordStandards = {QStringList(), QStringList{u"R2"_s}, QStringList{u"R3"_s}};
    data.Scripts[0].Objects.append(TScriptObject{u"thing"_s, QString(), {}, TScriptFilter::Language, {u"R1"_s}});
    data.Scripts[0].Global.append(true);
    const SyntaxData read = DecodeSyntaxFile(EncodeSyntaxFile(data));
    EXPECT_TRUE(read == data);
    EXPECT_EQ(read.Scripts[0].KeywordStandards.value(1), QStringList{u"R2"_s});
    TScriptSyntaxManager m;
    m.LoadData(read);
    auto keywords = [&](const QString &filter) {
        m.SetFilter(TScriptLanguage::JavaScript, filter);
        return m.Keywords(TScriptLanguage::JavaScript);
    };
    // No keyword names R1, so it does not narrow the keywords and all three remain. Keywords and
    // objects each decide by themselves whether a rule means anything to them.
    EXPECT_EQ(keywords(u"R1"_s), data.Scripts[0].Keywords) << "a rule named by an object only";
    // R2 is named by later, so it does narrow: always stays for lack of a rule, later matches, and
    // before drops out because it has only R3.
    EXPECT_EQ(keywords(u"R2"_s), (QStringList{u"always"_s, u"later"_s}));
    EXPECT_NE(m.FindObject(TScriptLanguage::JavaScript, u"thing"), nullptr) << "R2 is no object's rule";
    EXPECT_EQ(keywords(u"r3"_s), (QStringList{u"always"_s, u"before"_s}));

    const QByteArray old = EncodeSyntaxFile(data, 3);
    EXPECT_EQ(quint8(old[8]), 3);
    const SyntaxData three = DecodeSyntaxFile(old, u"old"_s);
    EXPECT_TRUE(three.Scripts[0].KeywordStandards.isEmpty());
    EXPECT_EQ(three.Scripts[0].Keywords, data.Scripts[0].Keywords);
    // Loading again replaces the rules from before. R2, which left two keywords above, now leaves
    // all three, since nothing names it any more.
    m.LoadData(three);
    EXPECT_EQ(keywords(u"R2"_s), data.Scripts[0].Keywords);
}

// Every script rule the Syntax Filters page offers narrows something: the data names it under the
// filter of the rule's language (an object's rule, or for the language filter a keyword's).
TEST(ScriptSyntaxManagerTest, EveryScriptRuleOfTheRuleFileIsNamedByTheData)
{
    QFile rules(sourceFolder + u"/Rules.xml"_s);
    ASSERT_TRUE(rules.open(QIODevice::ReadOnly));
    const SyntaxData data = ReadSyntaxSources(sourceFolder);
    // The pattern wants language before rule within one tag, with a single blank between them. A
    // tag written in the other order is not matched and so not checked; the count at the end only
    // notices when too few remain.
    const QRegularExpression ruleTag(uR"re(<rule [^>]*language="([^"]+)" rule="([^"]+)")re"_s);
    int checked = 0;
    for (auto it = ruleTag.globalMatch(QString::fromUtf8(rules.readAll())); it.hasNext();) {
        const auto match = it.next();
        const QString language = match.captured(1), rule = match.captured(2);
        // HTML rules concern elements and not scripts, and ANY stands for no narrowing, so no
        // entry has to name it.
        if (language == u"HTML"_s || rule == u"ANY"_s)
            continue;
        const TScriptFilter filter = language == u"ASP"_s ? TScriptFilter::Asp
                                     : language == u"DOM"_s ? TScriptFilter::Dom
                                                            : TScriptFilter::Language;
        // ASP's objects are kept with VBScript in the second set, those of the DOM with JavaScript
        // in the first. A DOM rule is thus searched in set 0 among objects with the Dom filter.
        const int scripts = language == u"VBScript"_s || language == u"ASP"_s ? 1 : 0;
        bool named = false;
        for (const TScriptObject &o : data.Scripts[scripts].Objects)
            named = named || (o.Filter == filter && o.Standards.contains(rule));
        // Keywords have no filter kind of their own and are narrowed by the language filter only,
        // so they cannot vouch for an ASP or DOM rule.
        if (filter == TScriptFilter::Language)
            for (const QStringList &rules : data.Scripts[scripts].KeywordStandards)
                named = named || rules.contains(rule);
        EXPECT_TRUE(named) << language.toStdString() << " " << rule.toStdString();
        ++checked;
    }
    // Fails when the pattern no longer fits the rule file, as the loop would then check little or
    // nothing.
    EXPECT_GE(checked, 5);
}

// The build's script syntax file holds the script knowledge of the syntax file and nothing else; the
// manager takes it in place of what it had, and refuses a compiled file without script knowledge.
TEST(ScriptSyntaxManagerTest, TheScriptSyntaxFileHoldsTheScriptKnowledgeOnly)
{
    const SyntaxData all = LoadSyntaxFile(DefaultSyntaxFile());
    const QString scriptFile = kv::programFile(QString::fromLatin1(ScriptSyntaxFileName));
    ASSERT_TRUE(QFileInfo::exists(scriptFile)) << scriptFile.toStdString();
    const SyntaxData scripts = LoadSyntaxFile(scriptFile);
    // Taking the script part out of the full file must give the same data as the separate file, so
    // the two cannot drift apart unnoticed.
    EXPECT_TRUE(scripts == ScriptPart(all));
    EXPECT_TRUE(scripts.Elements.isEmpty() && scripts.Attributes.isEmpty() && scripts.CssProperties.isEmpty());
    ASSERT_FALSE(scripts.Scripts[0].Keywords.isEmpty());

    TScriptSyntaxManager m;
    m.Load(scriptFile);
    EXPECT_TRUE(m.IsKeyword(TScriptLanguage::JavaScript, u"function"));
    EXPECT_NE(m.FindObject(TScriptLanguage::VBScript, u"Response"), nullptr);

    QTemporaryDir dir;
    SyntaxData own;
    // A word that no real language has shows clearly which file an answer came from.
    own.Scripts[0].Keywords = QStringList{u"korvexonly"_s};
    const QString ownFile = dir.filePath(u"Script.bin"_s);
    const QString noScripts = dir.filePath(u"Elements.bin"_s);
    {
        // The inner block closes both files at its end, which puts their content on disk before
        // the manager reads them.
        QFile out(ownFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(EncodeSyntaxFile(own));
        QFile other(noScripts);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        SyntaxData elements = all;
        // Both script sets are emptied and the elements stay, so the file is valid in itself. Only
        // the lack of script knowledge can be the reason for refusing it.
        elements.Scripts[0] = elements.Scripts[1] = ScriptData();
        other.write(EncodeSyntaxFile(elements));
    }
    m.Load(ownFile);
    EXPECT_TRUE(m.IsKeyword(TScriptLanguage::JavaScript, u"korvexonly"));
    EXPECT_FALSE(m.IsKeyword(TScriptLanguage::JavaScript, u"function")) << "replaced, not added to";
    EXPECT_THROW(m.Load(noScripts), EFileError);
    EXPECT_TRUE(m.IsKeyword(TScriptLanguage::JavaScript, u"korvexonly")) << "a refused file changes nothing";
}

// ----- Tag colours -------------------------------------------------------------------------------

TEST(TagColourManagerTest, LoadsSavesAndRefusesBadFiles)
{
    TTagColourManager m;
    m.Load(QStringLiteral(KORVEX_SOURCE_DATA_DIR "/SyntaxColoring/tags.col"));
    ASSERT_FALSE(m.IsEmpty());
    EXPECT_TRUE(m.ColourOf(u"A").isValid());
    EXPECT_EQ(m.ColourOf(u"a"), m.ColourOf(u"A"));
    // This tag has no colour in the file the program brings, so the colour found later can only
    // come from the SetColour below.
    EXPECT_FALSE(m.ColourOf(u"blockquote").isValid());

    QTemporaryDir dir;
    const QString path = dir.filePath(u"tags.col"_s);
    m.SetColour(u"BlockQuote"_s, QColor(0x12, 0x34, 0x56));
    m.SetColour(u"a"_s, QColor());
    m.Save(path);
    TTagColourManager copy;
    copy.Load(path);
    EXPECT_EQ(copy.ColourOf(u"blockquote"), QColor(0x12, 0x34, 0x56));
    EXPECT_FALSE(copy.ColourOf(u"a").isValid()) << "an invalid colour removes the tag";
    EXPECT_EQ(copy.ColourOf(u"table"), m.ColourOf(u"table"));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // A colour set on a single tag goes to a category named after the colour itself: 0x12, 0x34,
    // 0x56 gives [#123456]. The tag is written in lower case although it was set as BlockQuote.
    EXPECT_TRUE(saved.readAll().contains("[#123456]\nText = #123456\nTags = blockquote\n"));

    // A bad line: refused, the colours stay as they were.
    for (const QByteArray &text : {QByteArray("p = red\n"), QByteArray("= #123456\n"), QByteArray("p #123456\n"),
                                   QByteArray("p = #12345g\n"), QByteArray("[Forms\nTags = form\n"),
                                   QByteArray("[Forms]\nText = yellow\n"), QByteArray("[Forms]\nBold = 1\n"),
                                   QByteArray("[Forms]\nTags = form, in put\n")}) {
        QFile bad(dir.filePath(u"bad.col"_s));
        // The loop uses one file name again and again. Truncating removes the longer text of an
        // earlier round, which would otherwise remain behind a shorter one.
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write("# comment\n\n" + text);
        bad.close();
        // The texts cover colours given by name or with a wrong digit, a missing tag or equals
        // sign, an open bracket, an unknown key, and a blank inside a tag name.
        EXPECT_THROW(copy.Load(bad.fileName()), EFileError) << text.constData();
        // Asked after each refused file, so a load that clears the colours before it has read
        // everything would be caught.
        EXPECT_EQ(copy.ColourOf(u"blockquote"), QColor(0x12, 0x34, 0x56));
    }

    // Saving does not create missing folders; it reports the failure to the caller.
    EXPECT_THROW(copy.Save(dir.filePath(u"no/such/folder/tags.col"_s)), EFileError);
    // Unlike a syntax file, a missing colour file is no error. The manager held colours until now,
    // so being empty afterwards shows that the load cleared them.
    copy.Load(dir.filePath(u"missing.col"_s));
    EXPECT_TRUE(copy.IsEmpty()) << "a missing file leaves the manager empty";
    m.Clear();
    EXPECT_TRUE(m.IsEmpty());
}

// Tag names compare with A-Z folded only, and are kept so: two names that differ in the case of
// other letters ("\u049C" and "\u049D") stay two tags through the file, as they were read.
TEST(TagColourManagerTest, NamesThatDifferOnlyInTheCaseOfOtherLettersStayTwo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"tags.col"_s);
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(u"[Mixed]\nText = #102030\nTags = X\u049C, x\u049D, TD\n"_s.toUtf8());
    in.close();
    TTagColourManager m;
    m.Load(path);
    EXPECT_EQ(m.Categories()->CategoryTags(0), (QStringList{u"x\u049C"_s, u"x\u049D"_s, u"td"_s}));
    EXPECT_EQ(m.ColourOf(u"X\u049C"), QColor(0x10, 0x20, 0x30));
    m.Save(path);
    TTagColourManager copy;
    copy.Load(path);
    // The second pass goes through Save, so writing must not fold the names further than reading
    // did.
    EXPECT_EQ(copy.Categories()->CategoryTags(0), m.Categories()->CategoryTags(0));
}

TEST(TagColourManagerTest, CategoriesKeepTheirNamesTagsAndColoursThroughTheFile)
{
    TTagColourManager m;
    ITagColourCategories *c = m.Categories();
    ASSERT_NE(c, nullptr);
    // The returned number identifies the category in the calls that follow. The blanks are given
    // on purpose, for the check after loading.
    const int forms = c->CreateCategory(u" Forms "_s);
    c->AddTag(u"FORM"_s, forms);
    c->AddTag(u"input"_s, forms);
    c->AddTag(u"input"_s, forms); // once only
    // An invalid colour in a style means that none is set, which is why the text colour below is
    // not valid while the background is yellow.
    c->SetCategoryStyle(forms, {6, QColor(), QColor(Qt::yellow)});
    const int empty = c->CreateCategory(u"Nothing yet"_s);
    // A tag belongs to one category at most. Adding it to a second does not move it, so this
    // category stays empty and CategoryOf still gives the first.
    c->AddTag(u"form"_s, empty); // held by Forms already
    EXPECT_EQ(c->CategoryOf(u"Form"), forms);
    EXPECT_EQ(c->CategoryTags(forms), QStringList({u"form"_s, u"input"_s}));
    EXPECT_TRUE(c->CategoryTags(empty).isEmpty());
    EXPECT_FALSE(m.ColourOf(u"input").isValid()) << "the text colour is the editor's own";
    EXPECT_EQ(m.BackgroundOf(u"INPUT"), QColor(Qt::yellow));

    QTemporaryDir dir;
    const QString path = dir.filePath(u"tags.col"_s);
    m.Save(path);
    TTagColourManager copy;
    copy.Load(path);
    ITagColourCategories *k = copy.Categories();
    // The category without tags must be written as well, so two are expected. Fatal, because the
    // checks below use both numbers.
    ASSERT_EQ(k->CategoryCount(), 2);
    EXPECT_EQ(k->CategoryName(0), u" Forms "_s) << "blanks around a name are kept";
    EXPECT_EQ(k->CategoryTags(0), QStringList({u"form"_s, u"input"_s}));
    EXPECT_EQ(k->CategoryStyle(0), (TTagCategoryStyle{6, QColor(), QColor(Qt::yellow)}));
    EXPECT_EQ(k->CategoryName(1), u"Nothing yet"_s);

    // Tags are removed in any letter case. The answer for a tag without a category is -1, which a
    // caller must check before using it as a number.
    k->RemoveTag(u"FORM");
    EXPECT_EQ(k->CategoryOf(u"form"), -1);
    // Its remaining tag, input, goes with the category and is not handed to the one that is left.
    k->RemoveCategory(0);
    EXPECT_EQ(k->CategoryCount(), 1);
    EXPECT_EQ(k->CategoryOf(u"input"), -1);
    // A manager counts as empty when it has no tags to colour, even though the category "Nothing
    // yet" is still there.
    EXPECT_TRUE(copy.IsEmpty());
}

} // namespace
