/*
 * Turns the readable syntax sources into one SyntaxData and moves that data to and from a compact
 * binary file. ReadSyntaxSources parses and cross-checks the text files, EncodeSyntaxFile writes a
 * header and a payload, and DecodeSyntaxFile takes them apart again, with LoadSyntaxFile as the
 * entry for a path. Encoder and decoder share no field table, so both must list the same fields in
 * the same order for each version. Elements refer to attributes by their position in a shared
 * list, so that list is written and read first. Bad input of either kind ends in EFileError, and
 * no partly filled data is returned.
 */
#include "syntax/syntaxdata.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <array>
#include <cctype>
#include <functional>
#include <cstring>

#include "platform/exception.h"

namespace kv::syntax {

// Folds each UTF-16 unit before mixing it in, so "Table" and "TABLE" get the same hash without a
// folded copy being made. Letters outside ASCII are hashed as they are; a comparison used with
// this hash must fold in the same way, or equal keys could land in different buckets.
size_t HashFolded(QStringView s)
{
    size_t h = 1469598103934665603ull; // FNV-1a
    for (QChar c : s) {
        h ^= kv::ascii::toLower(c.unicode());
        h *= 1099511628211ull;
    }
    return h;
}

// The common reflected CRC-32: the register starts with all bits set, takes one table step a byte,
// and is inverted at the end. Empty input therefore gives 0. The result is stored in compiled
// files, so a change to the polynomial, start value or final inversion would make existing files
// fail their check.
quint32 Crc32(const char *data, qsizetype size)
{
    // Built on the first call and kept for later ones; C++ runs the initialiser of a local static
    // once even when several threads arrive together.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        // Each entry is the effect of one byte value on the register, worked out bit by bit,
        // lowest bit first. That direction has to match the right shift in the loop over the data.
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// A comparison of contents in which order counts: the same attributes in another order are
// different data, which also keeps the positions stored in the elements comparable. Sizes are
// compared before each loop, so the indexing into the other side stays in range. A field added to
// one of these types has to be added here too, or a difference in it goes unnoticed.
bool SyntaxData::operator==(const SyntaxData &o) const
{
    auto attrEq = [](const TAttributeInfo &a, const TAttributeInfo &b) {
        return a.Name == b.Name && a.Description == b.Description && a.Type == b.Type && a.Values == b.Values &&
               a.Standards == b.Standards && a.Required == b.Required && a.OfferedOn == b.OfferedOn &&
               a.NotListed == b.NotListed && a.NotListedValues == b.NotListedValues;
    };
    if (Attributes.size() != o.Attributes.size())
        return false;
    for (qsizetype i = 0; i < Attributes.size(); ++i)
        if (!attrEq(Attributes[i], o.Attributes[i]))
            return false;
    if (Elements.size() != o.Elements.size())
        return false;
    for (qsizetype i = 0; i < Elements.size(); ++i) {
        const auto &a = Elements[i], &b = o.Elements[i];
        if (a.Name != b.Name || a.Description != b.Description || a.EndTag != b.EndTag || a.Standards != b.Standards ||
            a.Block != b.Block || a.Attributes != b.Attributes || a.OwnAttributes != b.OwnAttributes ||
            a.NotListed != b.NotListed)
            return false;
    }
    if (CssProperties.size() != o.CssProperties.size())
        return false;
    for (qsizetype i = 0; i < CssProperties.size(); ++i) {
        const auto &a = CssProperties[i], &b = o.CssProperties[i];
        if (a.Name != b.Name || a.Description != b.Description || a.Type != b.Type || a.Values != b.Values ||
            a.Inherited != b.Inherited)
            return false;
    }
    if (Colours != o.Colours || Entities != o.Entities)
        return false;
    for (int l = 0; l < 2; ++l) {
        const auto &a = Scripts[l], &b = o.Scripts[l];
        if (a.Keywords != b.Keywords || a.Global != b.Global || a.Objects.size() != b.Objects.size())
            return false;
        // value() gives an empty list past the end, so data without rule lists, as decoded from a
        // format before version 4, equals data in which each keyword has an empty list.
        for (qsizetype i = 0; i < a.Keywords.size(); ++i)
            if (a.KeywordStandards.value(i) != b.KeywordStandards.value(i))
                return false;
        for (qsizetype i = 0; i < a.Objects.size(); ++i) {
            const auto &x = a.Objects[i], &y = b.Objects[i];
            if (x.Name != y.Name || x.Description != y.Description || x.Members.size() != y.Members.size() ||
                x.Filter != y.Filter || x.Standards != y.Standards)
                return false;
            for (qsizetype m = 0; m < x.Members.size(); ++m) {
                const auto &p = x.Members[m], &q = y.Members[m];
                if (p.Name != q.Name || p.Description != q.Description || p.Method != q.Method ||
                    p.TypeName != q.TypeName)
                    return false;
            }
        }
    }
    return true;
}

// ----- Reading the sources -----------------------------------------------------------------------

namespace {

// One meaningful line of a source file, already split but not yet interpreted; the read functions
// give the words their meaning by position.
struct SourceLine {
    QStringList words;   // the words before " | "
    QString description; // the text after " | "
    // Counted from 1 over all lines of the file, blank ones and comments included, so that
    // messages point to the line an editor shows.
    int number = 0;
};

// Reads a whole source file on construction and keeps the split lines. It also remembers the file
// name, so fail can say where a fault is without the callers passing it along.
class SourceFile {
public:
    SourceFile(const QString &folder, const QString &name) : m_name(name)
    {
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            throw EFileError(QStringLiteral("The syntax source \"%1\" cannot be read: %2").arg(file.fileName(), file.errorString()));
        const QString text = QString::fromUtf8(file.readAll());
        int number = 0;
        for (QStringView raw : QStringView(text).split(u'\n')) {
            ++number;
            // Trimming also removes the carriage return that stays at the end of a line after
            // splitting a file with Windows line ends.
            QStringView line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            SourceLine l;
            l.number = number;
            // The first bar with a blank on both sides divides the line; later bars belong to the
            // description. For "attr x text 45 | a | b" the words are attr, x, text and 45, and
            // the description is "a | b".
            const qsizetype bar = line.indexOf(u" | ");
            QStringView head = line;
            if (bar >= 0) {
                head = line.left(bar);
                l.description = line.mid(bar + 3).trimmed().toString();
            } else if (line.endsWith(u" |") || line == u"|") {
                head = line.left(line.size() - 1);
            }
            for (QStringView w : head.split(u' ', Qt::SkipEmptyParts))
                l.words.append(w.toString());
            m_lines.append(l);
        }
    }
    const QList<SourceLine> &lines() const { return m_lines; }
    // Throws, so callers can go on as if the check had passed, with no return after a failed one.
    [[noreturn]] void fail(const SourceLine &line, const QString &what) const
    {
        throw EFileError(QStringLiteral("%1, line %2: %3").arg(m_name).arg(line.number).arg(what));
    }

private:
    QString m_name;
    QList<SourceLine> m_lines;
};

// Combines the flags of the letters, in whatever order they come: "45d" gives sfHtml401, sfHtml5
// and sfDeprecated together. A repeated letter changes nothing and an empty text gives 0.
quint8 parseStandards(const SourceFile &f, const SourceLine &l, const QString &text)
{
    quint8 bits = 0;
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'4': bits |= sfHtml401; break;
        case u'x': bits |= sfXhtml10; break;
        case u'5': bits |= sfHtml5; break;
        case u'd': bits |= sfDeprecated; break;
        case u'e': bits |= sfExtension; break;
        default: f.fail(l, QStringLiteral("unknown standard letter \"%1\"").arg(c));
        }
    }
    return bits;
}

// The names match exactly, letter case included. A new TValueType needs a name here before a
// source can use it, and the decoder's upper limit for types has to cover it.
TValueType parseType(const SourceFile &f, const SourceLine &l, const QString &text)
{
    static const QHash<QString, TValueType> types = {
        {QStringLiteral("text"), TValueType::Text},       {QStringLiteral("enum"), TValueType::Enum},
        {QStringLiteral("boolean"), TValueType::Boolean}, {QStringLiteral("number"), TValueType::Number},
        {QStringLiteral("length"), TValueType::Length},   {QStringLiteral("colour"), TValueType::Colour},
        {QStringLiteral("url"), TValueType::Url},         {QStringLiteral("script"), TValueType::Script},
        {QStringLiteral("style"), TValueType::Style},     {QStringLiteral("keywords"), TValueType::Keywords}};
    auto it = types.find(text);
    if (it == types.end())
        f.fail(l, QStringLiteral("unknown value type \"%1\"").arg(text));
    return *it;
}

void requireDescription(const SourceFile &f, const SourceLine &l)
{
    if (l.description.isEmpty())
        f.fail(l, QStringLiteral("the description is missing"));
}

// A name written with a leading "-" is known but left out of the lists the user picks from.
bool takeNotListedMark(QString &name)
{
    if (!name.startsWith(u'-'))
        return false;
    // Changes the caller's string, so what follows works with the bare name. One mark is taken
    // only: "--x" becomes "-x", and a lone "-" becomes empty, which callers must check for.
    name.remove(0, 1);
    return true;
}

// Works in two passes. The attribute file is read completely into groups, definitions and
// postponed lines; then each element line is expanded against them. Attributes reach data only
// when an element uses them, so a definition that no element names leaves no trace in the result.
void readHtml(const QString &folder, SyntaxData &data)
{
    // Attribute definitions and groups.
    SourceFile af(folder, QStringLiteral("html-attributes.txt"));
    QHash<QString, QStringList> groups;
    QList<SourceLine> sharedLines; // the groups every element shares (not an element's own)
    // The form with an element overrides the plain one for that element alone.
    QHash<QString, TAttributeInfo> definitions; // "name" or "name@element"
    // Kept until the file has been read, so that an offer may stand before the definition it
    // refers to.
    QList<SourceLine> offers;
    for (const SourceLine &l : af.lines()) {
        const QString &kind = l.words.value(0);
        if (kind == u"group") {
            if (l.words.size() < 3)
                af.fail(l, QStringLiteral("a group needs a name and members"));
            if (groups.contains(l.words[1]))
                af.fail(l, QStringLiteral("group \"%1\" is defined twice").arg(l.words[1]));
            groups.insert(l.words[1], l.words.mid(2));
        } else if (kind == u"shared") {
            if (l.words.size() < 2)
                af.fail(l, QStringLiteral("expected: shared <group> ..."));
            sharedLines.append(l);
        } else if (kind == u"attr") {
            if (l.words.size() < 3)
                af.fail(l, QStringLiteral("an attribute needs a name, a type and its standards"));
            requireDescription(af, l);
            QString key = l.words[1];
            // The mark comes off before the duplicate check, so "-x" and "x" count as the same
            // attribute and cannot both be defined.
            const bool notListed = takeNotListedMark(key);
            if (definitions.contains(key))
                af.fail(l, QStringLiteral("attribute \"%1\" is defined twice").arg(key));
            TAttributeInfo a;
            // For "type@input" the name is "type", while the definition stays filed under the full
            // key. A key without "@" is its own name.
            a.Name = key.section(u'@', 0, 0);
            if (a.Name.isEmpty() || a.Name != a.Name.toLower())
                af.fail(l, QStringLiteral("attribute names are written in lower case"));
            a.Type = parseType(af, l, l.words[2]);
            a.Standards = parseStandards(af, l, l.words.value(3));
            a.NotListed = notListed;
            // Each value is a copy because taking the mark changes it. A marked value goes into
            // both lists: "a -b" gives Values a, b and NotListedValues b. The decoder relies on
            // this and rejects a hidden value that is not among the values.
            for (QString value : l.words.mid(4)) {
                if (takeNotListedMark(value))
                    a.NotListedValues.append(value);
                if (value.isEmpty())
                    af.fail(l, QStringLiteral("a value mark without a value"));
                a.Values.append(value);
            }
            if (!a.Values.isEmpty() && a.Type != TValueType::Enum && a.Type != TValueType::Text)
                af.fail(l, QStringLiteral("only enumerated and text attributes list values"));
            if (a.Type == TValueType::Enum && a.Values.isEmpty())
                af.fail(l, QStringLiteral("an enumerated attribute needs values"));
            a.Description = l.description;
            definitions.insert(key, a);
        } else if (kind == u"offer") {
            if (l.words.size() < 3)
                af.fail(l, QStringLiteral("expected: offer <attribute> <element> ..."));
            offers.append(l);
        } else {
            af.fail(l, QStringLiteral("unknown entry \"%1\"").arg(kind));
        }
    }
    // Where completion offers an attribute: every definition of that name.
    for (const SourceLine &l : offers) {
        bool defined = false;
        // One offer line covers the plain definition and each "name@element" form, since all of
        // them carry the same Name; hence the walk over the whole table instead of a look-up by
        // key.
        for (auto it = definitions.begin(); it != definitions.end(); ++it) {
            if (it->Name != l.words[1])
                continue;
            // An offer line has at least one element, so a list that is not empty means an earlier
            // line has already set it.
            if (!it->OfferedOn.isEmpty())
                af.fail(l, QStringLiteral("attribute \"%1\" is offered twice").arg(l.words[1]));
            it->OfferedOn = l.words.mid(2);
            defined = true;
        }
        if (!defined)
            af.fail(l, QStringLiteral("attribute \"%1\" is not defined").arg(l.words[1]));
    }

    // Collected after the whole file has been read, so a shared line may name a group that is
    // defined further down.
    QSet<QString> shared;
    for (const SourceLine &l : sharedLines)
        for (const QString &name : l.words.mid(1)) {
            if (!groups.contains(name))
                af.fail(l, QStringLiteral("unknown attribute group \"%1\"").arg(name));
            shared.insert(name);
        }

    SourceFile ef(folder, QStringLiteral("html-elements.txt"));
    // Lets elements share attribute entries. An attribute that is optional on two elements and
    // required on a third takes two entries, filed under "x" and "x!", because Required is part of
    // the entry itself.
    QHash<QString, quint32> attributeIndex; // definition key + "!" when required
    QSet<QString> names;
    for (const SourceLine &l : ef.lines()) {
        if (l.words.value(0) != u"elem" || l.words.size() < 5)
            ef.fail(l, QStringLiteral("expected: elem <name> <end tag> <standards> <flow> <attributes>"));
        requireDescription(ef, l);
        ElementData e;
        e.Name = l.words[1];
        e.NotListed = takeNotListedMark(e.Name);
        if (e.Name.isEmpty() || e.Name != e.Name.toLower())
            ef.fail(l, QStringLiteral("element names are written in lower case"));
        if (names.contains(e.Name))
            ef.fail(l, QStringLiteral("element \"%1\" is defined twice").arg(e.Name));
        names.insert(e.Name);
        const QString &end = l.words[2];
        if (end == u"required")
            e.EndTag = TEndTagRule::Required;
        else if (end == u"optional")
            e.EndTag = TEndTagRule::Optional;
        else if (end == u"forbidden")
            e.EndTag = TEndTagRule::Forbidden;
        else
            ef.fail(l, QStringLiteral("unknown end-tag rule \"%1\"").arg(end));
        e.Standards = parseStandards(ef, l, l.words[3]);
        if (l.words[4] != u"block" && l.words[4] != u"inline")
            ef.fail(l, QStringLiteral("the flow is block or inline"));
        e.Block = l.words[4] == u"block";
        e.Description = l.description;

        // Expand the groups, keep the first mention of each attribute, and note the required ones and
        // the element's own ones (named on its line or through a group that is not shared).
        QStringList order;
        // Asked only after the expansion is finished, so the mark works wherever it stands. With a
        // group g that holds x, the tokens "%g x!" list x once, at its first place, and still make
        // it required.
        QSet<QString> required;
        QStringList own; // in the order of their first mention of that kind
        // A std::function because the lambda calls itself for nested groups. viaShared passes
        // down: everything inside a shared group counts as shared, including the groups nested in
        // it.
        std::function<void(const QStringList &, int, bool)> expand = [&](const QStringList &tokens, int depth, bool viaShared) {
            // Also what ends a group that contains itself: the words of the line are depth 0, and
            // the ninth level of nesting fails instead of recursing without end.
            if (depth > 8)
                ef.fail(l, QStringLiteral("attribute groups nest too deeply"));
            for (QString t : tokens) {
                if (t.startsWith(u'%')) {
                    auto g = groups.find(t.mid(1));
                    if (g == groups.end())
                        ef.fail(l, QStringLiteral("unknown attribute group \"%1\"").arg(t));
                    expand(*g, depth + 1, viaShared || shared.contains(t.mid(1)));
                    continue;
                }
                if (t.endsWith(u'!')) {
                    t.chop(1);
                    required.insert(t);
                }
                // Tested apart from order, because an attribute may come first through a shared
                // group and later by name; it then keeps its first place in order and still counts
                // as the element's own.
                if (!viaShared && !own.contains(t))
                    own.append(t);
                if (!order.contains(t))
                    order.append(t);
            }
        };
        expand(l.words.mid(5), 0, false);
        QHash<QString, quint32> indexOf;
        for (const QString &name : order) {
            // The definition made for this element wins over the general one. For type on input,
            // "type@input" is tried first and "type" after it.
            QString key = name + u'@' + e.Name;
            if (!definitions.contains(key))
                key = name;
            auto def = definitions.find(key);
            if (def == definitions.end())
                ef.fail(l, QStringLiteral("attribute \"%1\" of \"%2\" is not defined").arg(name, e.Name));
            const bool req = required.contains(name);
            const QString indexKey = req ? key + u'!' : key;
            auto it = attributeIndex.find(indexKey);
            if (it == attributeIndex.end()) {
                // A copy, so that setting Required does not touch the definition, which other
                // elements may use without the mark.
                TAttributeInfo a = *def;
                a.Required = req;
                // The size before the append is the position the new entry is about to take, so
                // these two steps must keep their order.
                it = attributeIndex.insert(indexKey, quint32(data.Attributes.size()));
                data.Attributes.append(a);
            }
            e.Attributes.append(*it);
            indexOf.insert(name, *it);
        }
        // Each own name is also in order, so the look-up finds it. This keeps OwnAttributes within
        // Attributes, which the decoder checks when it reads the file back.
        for (const QString &name : own)
            e.OwnAttributes.append(indexOf.value(name));
        data.Elements.append(e);
    }
    // Possible only now that all element names are known; the message still points to the
    // attribute file, where the offer stands.
    for (const SourceLine &l : offers)
        for (const QString &element : l.words.mid(2))
            if (!names.contains(element))
                af.fail(l, QStringLiteral("element \"%1\" is not defined").arg(element));
}

// One property a line, kept in file order. The keywords are optional, and unlike attributes a
// property may list them with any value type.
void readCss(const QString &folder, SyntaxData &data)
{
    SourceFile f(folder, QStringLiteral("css-properties.txt"));
    QSet<QString> names;
    for (const SourceLine &l : f.lines()) {
        if (l.words.value(0) != u"prop" || l.words.size() < 4)
            f.fail(l, QStringLiteral("expected: prop <name> <type> <inherited> <keywords>"));
        requireDescription(f, l);
        TCssPropertyInfo p;
        p.Name = l.words[1];
        if (p.Name != p.Name.toLower() || names.contains(p.Name))
            f.fail(l, QStringLiteral("property \"%1\" is not lower case or is defined twice").arg(p.Name));
        names.insert(p.Name);
        p.Type = parseType(f, l, l.words[2]);
        if (l.words[3] != u"yes" && l.words[3] != u"no")
            f.fail(l, QStringLiteral("inherited is yes or no"));
        p.Inherited = l.words[3] == u"yes";
        p.Values = l.words.mid(4);
        p.Description = l.description;
        data.CssProperties.append(p);
    }
}

// Accepts "#ffcc00" but neither "#FFCC00" nor the short "#fc0", so stored colours have one
// spelling.
bool isHexColour(const QString &s)
{
    if (s.size() != 7 || s[0] != u'#')
        return false;
    for (qsizetype i = 1; i < 7; ++i)
        if (!isxdigit(s[i].toLatin1()) || s[i].isUpper())
            return false;
    return true;
}

// Both lists are kept as pairs in file order, a name with its colour or with its finished text.
void readColoursAndEntities(const QString &folder, SyntaxData &data)
{
    SourceFile cf(folder, QStringLiteral("colours.txt"));
    for (const SourceLine &l : cf.lines()) {
        if (l.words.size() != 2 || !isHexColour(l.words[1]))
            cf.fail(l, QStringLiteral("expected: <name> #rrggbb in lower case"));
        data.Colours.append({l.words[0], l.words[1]});
    }
    SourceFile ef(folder, QStringLiteral("entities.txt"));
    QSet<QString> names;
    for (const SourceLine &l : ef.lines()) {
        if (l.words.size() < 2 || l.words.size() > 3)
            ef.fail(l, QStringLiteral("expected: <name> <code point> [<code point>]"));
        // Compared exactly, since HTML entity names differ by letter case: "Aacute" and "aacute"
        // are two entities.
        if (names.contains(l.words[0]))
            ef.fail(l, QStringLiteral("entity \"%1\" is defined twice").arg(l.words[0]));
        names.insert(l.words[0]);
        QString text;
        for (qsizetype i = 1; i < l.words.size(); ++i) {
            bool ok = false;
            // Decimal only. Zero, the surrogate range and values above 0x10FFFF are refused
            // because they do not stand for a usable character; "38" gives "&".
            const uint cp = l.words[i].toUInt(&ok);
            if (!ok || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                ef.fail(l, QStringLiteral("\"%1\" is not a code point").arg(l.words[i]));
            const char32_t c = cp;
            // Appends, so an entity of two code points becomes one text. A code point above 0xFFFF
            // adds two UTF-16 units.
            text += QString::fromUcs4(&c, 1);
        }
        data.Entities.append({l.words[0], text});
    }
}

// Reads the file of one language. A member line belongs to the object or type line last seen, so
// the order of lines matters here.
void readScript(const QString &folder, const QString &name, ScriptData &script)
{
    SourceFile f(folder, name);
    for (const SourceLine &l : f.lines()) {
        const QString &kind = l.words.value(0);
        if (kind == u"keyword") {
            // The rules after the bar: under these only (none: under every rule).
            const QStringList rules = l.description.split(u' ', Qt::SkipEmptyParts);
            // The two lists grow together, and position ties a keyword to its rules. "keyword a b
            // | r1 r2" adds two keywords, each with the list r1, r2.
            for (qsizetype i = 1; i < l.words.size(); ++i) {
                script.Keywords.append(l.words[i]);
                script.KeywordStandards.append(rules);
            }
        } else if (kind == u"object" || kind == u"type") {
            if (l.words.size() < 2)
                f.fail(l, QStringLiteral("expected: %1 <name> [@dom | @asp] [<rule> ...] | <description>").arg(kind));
            requireDescription(f, l);
            TScriptObject o;
            o.Name = l.words[1];
            o.Description = l.description;
            for (qsizetype i = 2; i < l.words.size(); ++i) {
                const QString &word = l.words[i];
                // The words after the name are rule names, except that the first of them may be a
                // filter. Because "@" is refused in later places, a misplaced filter is reported
                // and not stored as a rule.
                if (!word.startsWith(u'@')) {
                    o.Standards.append(word);
                } else if (i != 2) {
                    f.fail(l, QStringLiteral("the filter comes right after the name"));
                } else if (word == u"@dom") {
                    o.Filter = TScriptFilter::Dom;
                } else if (word == u"@asp") {
                    o.Filter = TScriptFilter::Asp;
                } else {
                    f.fail(l, QStringLiteral("unknown filter \"%1\"").arg(word));
                }
            }
            script.Objects.append(o);
            // Runs parallel to Objects: an object line is also global, while a type line only
            // describes what members can answer with.
            script.Global.append(kind == u"object");
        } else if (kind == u"member") {
            if (script.Objects.isEmpty())
                f.fail(l, QStringLiteral("a member before any object"));
            // Either two words, or four with a lone ":" as the third. The colon needs blanks
            // around it: "member x: T" has three words and fails.
            if (l.words.size() != 2 && !(l.words.size() == 4 && l.words[2] == u":"))
                f.fail(l, QStringLiteral("expected: member <name>[()] [: <type>] | <description>"));
            requireDescription(f, l);
            TScriptMember m;
            m.Name = l.words[1];
            // The brackets only mark a method and are not part of the stored name: "open()" is
            // kept as "open" with Method set.
            if (m.Name.endsWith(u"()")) {
                m.Method = true;
                m.Name.chop(2);
            }
            // Empty when the line names no type, which the check at the end skips.
            m.TypeName = l.words.value(3);
            m.Description = l.description;
            script.Objects.last().Members.append(m);
        } else {
            f.fail(l, QStringLiteral("unknown entry \"%1\"").arg(kind));
        }
    }
    // Every answer type must be one of the objects.
    QSet<QString> known;
    // Done after the last line, so a member may answer with an object defined later in the file,
    // or with its own. Letter case is ignored, and the message has no line number because the
    // lines are no longer at hand.
    for (const TScriptObject &o : script.Objects)
        known.insert(o.Name.toLower());
    for (const TScriptObject &o : script.Objects)
        for (const TScriptMember &m : o.Members)
            if (!m.TypeName.isEmpty() && !known.contains(m.TypeName.toLower()))
                throw EFileError(QStringLiteral("%1: the type \"%2\" of %3.%4 is not defined").arg(name, m.TypeName, o.Name, m.Name));
}

} // namespace

// Reads all the sources from one folder, each of which must be there. The index in Scripts is the
// language, 0 for JavaScript and 1 for VBScript, and the compiled file keeps that order.
SyntaxData ReadSyntaxSources(const QString &folder)
{
    SyntaxData data;
    readHtml(folder, data);
    readCss(folder, data);
    readColoursAndEntities(folder, data);
    readScript(folder, QStringLiteral("javascript.txt"), data.Scripts[0]);
    readScript(folder, QStringLiteral("vbscript.txt"), data.Scripts[1]);
    return data;
}

// ----- The compiled file -------------------------------------------------------------------------

namespace {

// Builds the bytes of the compiled file in memory. Numbers go out lowest byte first whatever the
// machine's own order is, so a file can be read on any platform.
class Writer {
public:
    void u8(quint8 v) { m_bytes.append(char(v)); }
    void u32(quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.append(char((v >> (8 * i)) & 0xFF));
    }
    // The length in UTF-16 units, then two bytes for each unit, low byte first. "A" becomes 01 00
    // 00 00 41 00, and an empty string is four zero bytes.
    void str(const QString &s)
    {
        u32(quint32(s.size()));
        for (QChar c : s) {
            m_bytes.append(char(c.unicode() & 0xFF));
            m_bytes.append(char(c.unicode() >> 8));
        }
    }
    void strings(const QStringList &l)
    {
        u32(quint32(l.size()));
        for (const QString &s : l)
            str(s);
    }
    QByteArray &bytes() { return m_bytes; }

private:
    QByteArray m_bytes;
};

// The counterpart of Writer: takes values off the front of a block of bytes and checks what is
// left before each read. It holds only a pointer to the block, which must outlive it.
class Reader {
public:
    Reader(const char *data, qsizetype size, const QString &name) : m_p(data), m_left(size), m_name(name) {}
    [[noreturn]] void damaged() const
    {
        throw EFileError(QStringLiteral("The syntax file \"%1\" is damaged.").arg(m_name));
    }
    quint8 u8()
    {
        need(1);
        const quint8 v = quint8(*m_p);
        ++m_p;
        --m_left;
        return v;
    }
    quint32 u32()
    {
        need(4);
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v |= quint32(quint8(m_p[i])) << (8 * i);
        m_p += 4;
        m_left -= 4;
        return v;
    }
    // Accepts just the 0 and 1 that Writer produces for a bool, so a reader that is out of step
    // with the data tends to stop early.
    bool boolean()
    {
        const quint8 v = u8();
        if (v > 1)
            damaged();
        return v != 0;
    }
    // A count of items that take at least minBytes each: never more than what is left can hold.
    quint32 count(qsizetype minBytes)
    {
        const quint32 n = u32();
        // Dividing what is left avoids a product that could overflow. With 100 bytes left and
        // items of at least 15 bytes, a count of 6 passes and 7 is damaged.
        if (qsizetype(n) > m_left / minBytes)
            damaged();
        return n;
    }
    QString str()
    {
        const quint32 n = count(2);
        // Every unit is filled in the loop below, and count has already made sure that two bytes
        // are there for each, so the loop needs no checks of its own.
        QString s(qsizetype(n), Qt::Uninitialized);
        for (quint32 i = 0; i < n; ++i)
            s[i] = QChar(char16_t(quint8(m_p[2 * i]) | (quint8(m_p[2 * i + 1]) << 8)));
        m_p += 2 * qsizetype(n);
        m_left -= 2 * qsizetype(n);
        return s;
    }
    QStringList strings()
    {
        // Four bytes is the least a string takes, its length alone.
        const quint32 n = count(4);
        QStringList l;
        for (quint32 i = 0; i < n; ++i)
            l.append(str());
        return l;
    }
    // The values of E must run from 0 to last without gaps, as only the upper end is checked. When
    // a type gets a new final value, the callers' argument has to move with it.
    template <typename E> E enumeration(E last)
    {
        const quint8 v = u8();
        if (v > quint8(last))
            damaged();
        return E(v);
    }
    qsizetype left() const { return m_left; }

private:
    void need(qsizetype n) const
    {
        if (m_left < n)
            damaged();
    }
    const char *m_p;
    qsizetype m_left;
    QString m_name;
};

} // namespace

// Writes the payload first, as the header needs its size and checksum. An older version can be
// asked for; what that version has no place for is left out. A new field needs a new version
// number and a condition both here and in DecodeSyntaxFile, or files already written would be read
// out of step.
QByteArray EncodeSyntaxFile(const SyntaxData &data, quint32 version)
{
    // A version outside the supported range gives the current format instead of an error.
    if (version < OldestSyntaxFormatVersion || version > SyntaxFormatVersion)
        version = SyntaxFormatVersion;
    const bool marks = version >= 3;
    const bool keywordRules = version >= 4;
    Writer w;
    w.u32(quint32(data.Attributes.size()));
    for (const TAttributeInfo &a : data.Attributes) {
        w.str(a.Name);
        w.str(a.Description);
        w.u8(quint8(a.Type));
        w.strings(a.Values);
        w.u8(a.Standards);
        w.u8(a.Required);
        w.strings(a.OfferedOn);
        if (marks) {
            w.u8(a.NotListed);
            w.strings(a.NotListedValues);
        }
    }
    w.u32(quint32(data.Elements.size()));
    for (const ElementData &e : data.Elements) {
        w.str(e.Name);
        w.str(e.Description);
        w.u8(quint8(e.EndTag));
        w.u8(e.Standards);
        w.u8(e.Block);
        // Positions in the attribute list written above, not names, so that list must be encoded
        // in its present order.
        w.u32(quint32(e.Attributes.size()));
        for (quint32 i : e.Attributes)
            w.u32(i);
        if (marks) {
            w.u8(e.NotListed);
            w.u32(quint32(e.OwnAttributes.size()));
            for (quint32 i : e.OwnAttributes)
                w.u32(i);
        }
    }
    w.u32(quint32(data.CssProperties.size()));
    for (const TCssPropertyInfo &p : data.CssProperties) {
        w.str(p.Name);
        w.str(p.Description);
        w.u8(quint8(p.Type));
        w.strings(p.Values);
        w.u8(p.Inherited);
    }
    for (const auto *pairs : {&data.Colours, &data.Entities}) {
        w.u32(quint32(pairs->size()));
        for (const auto &p : *pairs) {
            w.str(p.first);
            w.str(p.second);
        }
    }
    for (const ScriptData &s : data.Scripts) {
        w.strings(s.Keywords);
        if (keywordRules)
            for (qsizetype i = 0; i < s.Keywords.size(); ++i)
                w.strings(s.KeywordStandards.value(i));
        w.u32(quint32(s.Objects.size()));
        for (qsizetype i = 0; i < s.Objects.size(); ++i) {
            const TScriptObject &o = s.Objects[i];
            w.str(o.Name);
            w.str(o.Description);
            w.u8(s.Global.value(i));
            if (marks) {
                w.u8(quint8(o.Filter));
                w.strings(o.Standards);
            }
            w.u32(quint32(o.Members.size()));
            for (const TScriptMember &m : o.Members) {
                w.str(m.Name);
                w.str(m.Description);
                w.u8(m.Method);
                w.str(m.TypeName);
            }
        }
    }

    const QByteArray &payload = w.bytes();
    Writer h;
    h.bytes().append(SyntaxMagic, sizeof SyntaxMagic);
    h.u32(version);
    h.u32(quint32(payload.size()));
    // Covers the payload only; the magic, the version and the size are checked on their own when
    // the file is read.
    h.u32(Crc32(payload.constData(), payload.size()));
    return h.bytes() + payload;
}

// Checks from the outside in: magic, version, size and checksum, then the fields. The checksum
// finds accidental damage, but the payload is still read with every count, index and enumeration
// checked, since a matching checksum does not prove that the contents fit together. The name is
// used in messages only.
SyntaxData DecodeSyntaxFile(const QByteArray &bytes, const QString &name)
{
    Reader header(bytes.constData(), bytes.size(), name);
    // The size comes first, so that the comparison and the header reads below stay within the
    // bytes.
    if (bytes.size() < SyntaxHeaderSize || std::memcmp(bytes.constData(), SyntaxMagic, sizeof SyntaxMagic) != 0)
        throw EFileError(QStringLiteral("\"%1\" is not a syntax file.").arg(name));
    // Steps over the magic, which has just been compared.
    for (int i = 0; i < 8; ++i)
        header.u8();
    const quint32 version = header.u32();
    if (version < OldestSyntaxFormatVersion || version > SyntaxFormatVersion)
        throw EFileError(QStringLiteral("The syntax file \"%1\" has version %2; this program reads version %3.")
                             .arg(name)
                             .arg(version)
                             .arg(SyntaxFormatVersion));
    const bool marks = version >= 3;
    const bool keywordRules = version >= 4;
    const quint32 size = header.u32();
    const quint32 crc = header.u32();
    // The size must match exactly, so a cut-off file and one with extra bytes both fail. It is
    // tested before the checksum, which would otherwise read as many bytes as the header claims.
    if (qsizetype(size) != bytes.size() - SyntaxHeaderSize ||
        Crc32(bytes.constData() + SyntaxHeaderSize, size) != crc)
        header.damaged();

    Reader r(bytes.constData() + SyntaxHeaderSize, size, name);
    SyntaxData d;
    quint32 n = r.count(15);
    for (quint32 i = 0; i < n; ++i) {
        TAttributeInfo a;
        a.Name = r.str();
        a.Description = r.str();
        a.Type = r.enumeration(TValueType::Keywords);
        a.Values = r.strings();
        a.Standards = r.u8();
        a.Required = r.boolean();
        a.OfferedOn = r.strings();
        if (marks) {
            a.NotListed = r.boolean();
            a.NotListedValues = r.strings();
            for (const QString &value : a.NotListedValues)
                if (!a.Values.contains(value))
                    r.damaged();
        }
        d.Attributes.append(a);
    }
    // The least an element takes in any version: two empty strings of 4 bytes, three single bytes
    // and a 4-byte attribute count make 15. The minimum must not exceed the true one, or a valid
    // file whose last records are small would be refused.
    n = r.count(15);
    for (quint32 i = 0; i < n; ++i) {
        ElementData e;
        e.Name = r.str();
        e.Description = r.str();
        e.EndTag = r.enumeration(TEndTagRule::Forbidden);
        e.Standards = r.u8();
        e.Block = r.boolean();
        const quint32 count = r.count(4);
        for (quint32 k = 0; k < count; ++k) {
            const quint32 index = r.u32();
            // Later code can use these positions without a check of its own; this works because
            // all attributes have been read by now.
            if (index >= quint32(d.Attributes.size()))
                r.damaged();
            e.Attributes.append(index);
        }
        // Before version 3 the file does not tell own attributes from shared ones, so
        // OwnAttributes stays empty for such files.
        if (marks) {
            e.NotListed = r.boolean();
            const quint32 own = r.count(4);
            for (quint32 k = 0; k < own; ++k) {
                const quint32 index = r.u32();
                if (!e.Attributes.contains(index))
                    r.damaged();
                e.OwnAttributes.append(index);
            }
        }
        d.Elements.append(e);
    }
    n = r.count(14);
    for (quint32 i = 0; i < n; ++i) {
        TCssPropertyInfo p;
        p.Name = r.str();
        p.Description = r.str();
        p.Type = r.enumeration(TValueType::Keywords);
        p.Values = r.strings();
        p.Inherited = r.boolean();
        d.CssProperties.append(p);
    }
    for (auto *pairs : {&d.Colours, &d.Entities}) {
        n = r.count(8);
        for (quint32 i = 0; i < n; ++i) {
            QString a = r.str();
            QString b = r.str();
            pairs->append({a, b});
        }
    }
    for (ScriptData &s : d.Scripts) {
        s.Keywords = r.strings();
        // For files before version 4 KeywordStandards stays empty and shorter than Keywords, so it
        // has to be read with value(i), as the comparison and the encoder do.
        if (keywordRules)
            for (qsizetype i = 0; i < s.Keywords.size(); ++i)
                s.KeywordStandards.append(r.strings());
        n = r.count(13);
        for (quint32 i = 0; i < n; ++i) {
            TScriptObject o;
            o.Name = r.str();
            o.Description = r.str();
            s.Global.append(r.boolean());
            if (marks) {
                o.Filter = r.enumeration(TScriptFilter::Asp);
                o.Standards = r.strings();
            }
            const quint32 members = r.count(13);
            for (quint32 k = 0; k < members; ++k) {
                TScriptMember m;
                m.Name = r.str();
                m.Description = r.str();
                m.Method = r.boolean();
                m.TypeName = r.str();
                o.Members.append(m);
            }
            s.Objects.append(o);
        }
    }
    // Bytes left over mean that the fields were not read as they were written, even if each value
    // looked valid by itself.
    if (r.left() != 0)
        r.damaged();
    return d;
}

// Leaves the attributes, elements, properties, colours and entities empty. Encoded, the result is
// an ordinary file with zero counts in those places, so the same decoder reads it.
SyntaxData ScriptPart(const SyntaxData &data)
{
    SyntaxData scripts;
    for (int l = 0; l < 2; ++l)
        scripts.Scripts[l] = data.Scripts[l];
    return scripts;
}

// The size is checked before readAll, so an oversized file is refused without being brought into
// memory. Failures to open and failures to decode both arrive as EFileError with the path in the
// message.
SyntaxData LoadSyntaxFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("The syntax file \"%1\" cannot be read: %2").arg(path, file.errorString()));
    // The compiled file is well under a megabyte; anything far larger is not one. (Counts in the
    // file are checked against its size and never reserve memory ahead.)
    if (file.size() > MaxSyntaxFileSize)
        throw EFileError(QStringLiteral("\"%1\" is not a syntax file.").arg(path));
    return DecodeSyntaxFile(file.readAll(), path);
}

} // namespace kv::syntax
