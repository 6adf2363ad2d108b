/*
 * Maps token kinds to style numbers, supplies the default styles and markers, and keeps them in a
 * text file with a section for each. The style list begins with a fixed part of kv::styles::Count
 * entries, and TagColourStyle appends more behind it, so numbers already handed out stay valid.
 * Load and Save deal only with the fixed part and the markers. Changing a style or loading a file
 * tells nobody; ApplyStyles does that through OnApply.
 */
#include "experts/colourmanager.h"

#include "core/wholefile.h"
#include "experts/tokenkinds.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;
using namespace kv::tokens;

namespace {

// Indexed by the kv::styles constants, so the order must match theirs. The names are also the keys
// in the colour file: after a rename, Load would silently skip the old entries.
const char *const StyleNames[kv::styles::Count] = {
    "Text",  "Tag",      "Attribute", "String", "Comment",      "Entity",      "Number",      "Keyword",
    "Operator", "Colour", "URL",      "Script", "ServerScript", "CssSelector", "CssProperty", "CssValue",
    "Invalid", "Declaration"};

// What each style colours, shown to the user beside its name.
const char *const StyleDescriptions[kv::styles::Count] = {
    "Text outside tags, comments and scripts",
    "Tag names and the brackets around them",
    "Attribute names inside tags",
    "Quoted attribute values and string literals",
    "Comments",
    "Character and entity references",
    "Numbers in scripts and style sheets",
    "Script keywords and style sheet at-rules",
    "Operators and punctuation in scripts and style sheets",
    "Colour values",
    "Addresses in style sheets",
    "Names in scripts",
    "The delimiters of server-side scripts",
    "Style sheet selectors",
    "Style sheet property names",
    "Style sheet property values",
    "Text that the syntax check marks as invalid",
    "Document type declarations and processing instructions"};

QColor rgb(const char *hex) { return QColor(QString::fromLatin1("#") + QLatin1StringView(hex)); }

// An invalid QColor stands for a colour that is not set and is written as "default", which
// parseColour reads back as invalid.
QString colourText(const QColor &c) { return c.isValid() ? c.name(QColor::HexRgb).toUpper() : u"default"_s; }

// Accepts "default" in either case or a # with six hexadecimal digits, and leaves the result
// untouched when it returns false.
bool parseColour(QStringView text, QColor &out)
{
    text = text.trimmed();
    if (text.compare(u"default"_s, Qt::CaseInsensitive) == 0) {
        out = QColor();
        return true;
    }
    if (text.size() != 7 || text[0] != u'#')
        return false;
    bool ok = false;
    const uint v = text.mid(1).toUInt(&ok, 16);
    if (!ok)
        return false;
    out = QColor(QRgb(v));
    return true;
}

// TMarkerStyle keeps colours as 0x00BBGGRR.
quint32 toBgr(const QColor &c) { return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16); }
// The lowest byte is red: 0x000000FF gives red 255 and is written to the file as #FF0000.
QColor fromBgr(quint32 v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }

} // namespace

// Several kinds share a style, so the kind cannot be recovered from it. A kind without a case here
// falls to Text and gets no colouring of its own.
int StyleOfKind(int kind)
{
    using namespace kv::styles;
    switch (kind) {
    case tkError:
        return Invalid;
    case tkComment:
    case tkScriptComment:
    case tkCssComment:
        return Comment;
    case tkEntity:
        return Entity;
    case tkTagOpen:
    case tkEndTagOpen:
    case tkTagClose:
    case tkEquals:
        return Tag;
    case tkDeclaration:
    case tkDeclarationOpen:
    case tkProcessing:
        return Declaration;
    case tkAttributeName:
        return Attribute;
    case tkAttributeValue:
    case tkScriptString:
    case tkScriptRegex:
    case tkScriptTemplate:
    case tkCssString:
        return String;
    case tkColourValue:
        return Colour;
    case tkServerDelimiter:
        return ServerScript;
    case tkScriptIdentifier:
        return Script;
    case tkScriptKeyword:
    case tkCssAtRule:
        return Keyword;
    case tkScriptNumber:
    case tkCssNumber:
        return Number;
    case tkScriptOperator:
    case tkCssPunctuation:
        return Operator;
    case tkCssSelector:
        return CssSelector;
    case tkCssProperty:
        return CssProperty;
    case tkCssValue:
        return CssValue;
    case tkCssUrl:
        return Url;
    default: // text, raw text, white space
        return Text;
    }
}

// Builds a fresh list on each call, which Load and Save also use as the reference for masks. Text
// alone is given no colour here and keeps what a new TSyntaxStyle holds.
QList<TSyntaxStyle> TColourManager::DefaultStyles()
{
    using namespace kv::styles;
    QList<TSyntaxStyle> s(Count);
    for (int i = 0; i < Count; ++i) {
        s[i].Name = QString::fromLatin1(StyleNames[i]);
        s[i].Description = QString::fromLatin1(StyleDescriptions[i]);
    }
    // The colours of the Options colour table where a kind appears there.
    s[Tag].Foreground = rgb("0000FF");
    s[Attribute].Foreground = rgb("FF00FF");
    s[String].Foreground = rgb("008000");
    s[Comment].Foreground = rgb("C0C0C0");
    s[Comment].Italic = true;
    s[Entity].Foreground = rgb("800080");
    s[Number].Foreground = rgb("000080");
    s[Keyword].Foreground = rgb("000080");
    s[Keyword].Bold = true;
    s[Operator].Foreground = rgb("000080");
    s[Colour].Foreground = rgb("008080");
    s[Url].Foreground = rgb("800000");
    s[Url].Underline = true;
    s[Script].Foreground = rgb("000000");
    s[ServerScript].Foreground = rgb("000000");
    s[ServerScript].Background = rgb("FFFF99");
    s[CssSelector].Foreground = rgb("0000FF");
    s[CssProperty].Foreground = rgb("FF00FF");
    s[CssValue].Foreground = rgb("800080");
    s[Invalid].Foreground = rgb("FFFFFF");
    s[Invalid].Background = rgb("FF0000");
    s[Declaration].Foreground = rgb("808080");
    return s;
}

QList<TMarkerStyle> TColourManager::DefaultMarkers()
{
    QList<TMarkerStyle> m(MarkerCount);
    // 0, valid markup: no decoration (white, no underline), but its colour and effects may be set
    // (the validation options). 3, invalid markup: a wavy red underline.
    m[kv::markers::Valid].Mask = 1 | 8;
    m[kv::markers::Valid].Colour = 0x00FFFFFF;
    m[kv::markers::Invalid].Mask = 1 | 8;
    // Red, not blue, because of the byte order of marker colours.
    m[kv::markers::Invalid].Colour = 0x000000FF;
    m[kv::markers::Invalid].Effects = 8;
    return m;
}

TColourManager::TColourManager(TExpertLanguage language)
    : m_language(language), m_styles(DefaultStyles()), m_markers(DefaultMarkers())
{
}

TSyntaxStyle TColourManager::GetStyle(int index) const
{
    // The bound is the present length of the list, so the styles added by TagColourStyle can be
    // read and set here as well.
    if (index < 0 || index >= m_styles.size())
        throw EExpertError(u"Style index %1 out of range"_s.arg(index));
    return m_styles[index];
}

void TColourManager::SetStyle(int index, const TSyntaxStyle &style)
{
    if (index < 0 || index >= m_styles.size())
        throw EExpertError(u"Style index %1 out of range"_s.arg(index));
    m_styles[index] = style;
}

TMarkerStyle TColourManager::GetMarkerStyle(int index) const
{
    if (index < 0 || index >= m_markers.size())
        throw EExpertError(u"Marker index %1 out of range"_s.arg(index));
    return m_markers[index];
}

void TColourManager::SetMarkerStyle(int index, const TMarkerStyle &style)
{
    if (index < 0 || index >= m_markers.size())
        throw EExpertError(u"Marker index %1 out of range"_s.arg(index));
    m_markers[index] = style;
}

void TColourManager::ApplyStyles()
{
    // Without a handler the call does nothing; calling an empty function object would throw.
    if (OnApply)
        OnApply();
}

// Returns the number of a style for this pair of tag colours, adding one only when the pair is
// new. Asking again with the same pair gives the same number, so the list grows with the distinct
// pairs and not with the calls.
int TColourManager::TagColourStyle(const QColor &colour, const QColor &background)
{
    // Alpha 0 stands for "not set": a set colour is opaque.
    const std::pair<QRgb, QRgb> key{colour.isValid() ? colour.rgb() : 0u, background.isValid() ? background.rgb() : 0u};
    for (const auto &[rgbValue, index] : m_tagStyles)
        if (rgbValue == key)
            return index;
    // A copy of the Tag style as it is now: a colour that is not set keeps Tag's own, and later
    // changes to Tag do not reach styles already made.
    TSyntaxStyle style = m_styles[kv::styles::Tag];
    style.Name = u"Tag "_s + (colour.isValid() ? colour.name(QColor::HexRgb).toUpper() : u"default"_s)
        + (background.isValid() ? u" on "_s + background.name(QColor::HexRgb).toUpper() : QString());
    if (colour.isValid()) {
        style.Foreground = colour;
        style.Mask |= kv::stylemask::Text;
    }
    if (background.isValid()) {
        style.Background = background;
        style.Mask |= kv::stylemask::Background;
    }
    m_styles.append(style);
    // The key is stored with the position just filled; entries are only appended, so the number
    // stays right.
    m_tagStyles.append({key, int(m_styles.size() - 1)});
    return int(m_styles.size() - 1);
}

// Reads a colour file over the present settings. Unknown sections, style names and marker numbers
// are skipped, while a malformed line throws EFileError with its line number.
void TColourManager::Load(const QString &path)
{
    QString text, error;
    if (!kv::ReadWholeFileUtf8(path, text, &error))
        throw EFileError(u"Cannot open file \"%1\". %2"_s.arg(path, error));
    // Lines are applied to copies, so a file that fails halfway changes nothing. Entries the file
    // does not mention keep their present values.
    QList<TSyntaxStyle> styles = m_styles;
    QList<TMarkerStyle> markers = m_markers;
    const QList<TSyntaxStyle> defaults = DefaultStyles();
    QString section;
    int lineNo = 0;
    // Throws and never returns, which the code after each call relies on. It captures lineNo by
    // reference and so reports the line being read.
    const auto fail = [&](const QString &why) {
        throw EFileError(u"The colour file \"%1\" is not valid (line %2: %3)"_s.arg(path).arg(lineNo).arg(why));
    };
    for (QStringView line : QStringView(text).split(u'\n')) {
        ++lineNo;
        // Also removes the carriage return left by splitting a file with CR LF breaks.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                fail(u"unclosed section name"_s);
            section = line.mid(1, line.size() - 2).trimmed().toString().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // A line with nothing before the equals sign is refused too. This test comes before the
        // section is looked at, so it holds in unknown sections as well.
        if (eq <= 0)
            fail(u"no \"=\""_s);
        const QStringView name = line.left(eq).trimmed();
        const QList<QStringView> fields = line.mid(eq + 1).split(u',');
        if (section == u"styles"_s) {
            int index = -1;
            for (int i = 0; i < kv::styles::Count; ++i)
                if (name.compare(QLatin1StringView(StyleNames[i]), Qt::CaseInsensitive) == 0)
                    index = i;
            if (index < 0)
                continue;
            if (fields.size() < 2)
                fail(u"a style needs a foreground and a background"_s);
            // The style's own name, description and mask; the line gives colours and effects.
            TSyntaxStyle s = defaults[index];
            // The line states the effects in full, so the default ones must go first:
            // "Comment=#C0C0C0,default" yields a comment style that is no longer italic.
            s.Bold = s.Italic = s.Underline = s.Curly = false;
            if (!parseColour(fields[0], s.Foreground) || !parseColour(fields[1], s.Background))
                fail(u"bad colour"_s);
            // Flags may come in any order, and empty ones, as after a trailing comma, are ignored.
            for (qsizetype f = 2; f < fields.size(); ++f) {
                const QString flag = fields[f].trimmed().toString().toLower();
                if (flag == u"bold"_s)
                    s.Bold = true;
                else if (flag == u"italic"_s)
                    s.Italic = true;
                else if (flag == u"underline"_s)
                    s.Underline = true;
                else if (flag == u"curly"_s)
                    s.Curly = true;
                else if (flag.startsWith(u"mask="_s)) {
                    bool ok = false;
                    // A decimal number. Without this flag the default mask stays, which is why
                    // Save writes it only when it differs.
                    s.Mask = flag.mid(5).toUInt(&ok);
                    if (!ok)
                        fail(u"bad mask \"%1\""_s.arg(flag));
                } else if (!flag.isEmpty())
                    fail(u"unknown flag \"%1\""_s.arg(flag));
            }
            styles[index] = s;
        } else if (section == u"markers"_s) {
            if (!name.startsWith(u"marker"_s, Qt::CaseInsensitive))
                continue;
            bool ok = false;
            // "Marker3" gives 3. A number that is missing or out of range skips the line without
            // an error, before its fields are counted.
            const int index = name.mid(6).toInt(&ok);
            if (!ok || index < 0 || index >= MarkerCount)
                continue;
            if (fields.size() != 3)
                fail(u"a marker needs mask, colour and effects"_s);
            TMarkerStyle m = markers[index];
            bool okMask = false, okEffects = false;
            QColor colour;
            m.Mask = fields[0].trimmed().toUInt(&okMask);
            m.Effects = fields[2].trimmed().toUInt(&okEffects);
            if (!okMask || !okEffects || !parseColour(fields[1], colour))
                fail(u"bad marker"_s);
            // A marker has no way to say that its colour is not set, so "default" becomes 0, which
            // is black.
            m.Colour = colour.isValid() ? toBgr(colour) : 0;
            markers[index] = m;
        }
    }
    // The tag-colour styles stay after the fixed list.
    for (int i = 0; i < kv::styles::Count; ++i)
        m_styles[i] = styles[i];
    // Reached only when every line was accepted.
    m_markers = markers;
}

// Writes the form Load reads. Tag-colour styles are left out, since the loop stops at the fixed
// part.
void TColourManager::Save(const QString &path) const
{
    // Indexed by the numeric value of TExpertLanguage, so the order must follow that enumeration.
    // The name goes into a comment line that Load ignores.
    static const char *const LanguageNames[] = {"HTML", "ASP", "CSS", "JavaScript", "VBScript"};
    QString out = u"; Korvex syntax colours: %1\n[Styles]\n"_s.arg(QLatin1StringView(LanguageNames[int(m_language)]));
    const QList<TSyntaxStyle> defaults = DefaultStyles();
    for (int i = 0; i < kv::styles::Count; ++i) {
        // Both colours are always written, because Load refuses a style with fewer than two
        // fields; effects appear only when they are on.
        const TSyntaxStyle &s = m_styles[i];
        out += QLatin1StringView(StyleNames[i]) + u'=' + colourText(s.Foreground) + u',' + colourText(s.Background);
        if (s.Bold)
            out += u",bold"_s;
        if (s.Italic)
            out += u",italic"_s;
        if (s.Underline)
            out += u",underline"_s;
        if (s.Curly)
            out += u",curly"_s;
        if (s.Mask != defaults[i].Mask)
            out += u",mask=%1"_s.arg(s.Mask);
        out += u'\n';
    }
    out += u"[Markers]\n"_s;
    for (int i = 0; i < m_markers.size(); ++i) {
        const TMarkerStyle &m = m_markers[i];
        // The colour is turned from marker order to the usual one and back again by Load, so
        // 0x000000FF travels as #FF0000. All three fields are needed, as Load accepts no other
        // number.
        out += u"Marker%1=%2,%3,%4\n"_s.arg(i).arg(m.Mask).arg(colourText(fromBgr(m.Colour))).arg(m.Effects);
    }
    QString error;
    if (!kv::writeFileAtomically(path, out.toUtf8(), &error))
        throw EFileError(u"Cannot write file \"%1\". %2"_s.arg(path, error));
}
