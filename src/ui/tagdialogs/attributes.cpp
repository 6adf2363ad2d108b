/*
 * Reads and changes attributes in the first tag of a piece of HTML text, and cuts a selection into
 * the element a dialog edits and the text around it. StartTagEnd finds where that tag closes; the
 * readers work on the text up to there, and the writers change that part and join the rest back
 * untouched. Values are encoded on their way into a tag and decoded on their way out, while a
 * removal is passed down as a null value. Apart from the constant entity table the functions share
 * no state, so they can be called in any order.
 */
#include "ui/tagdialogs/attributes.h"

#include "core/fileutils.h"
#include "core/taghelpers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace kv::tagdialogs {

namespace {

struct EntityRow {
    const char *name;
    char32_t code;
};

// The named references of HTML 4, sorted by name (shared with the preview's reader).
const EntityRow kEntities[] = {
#include "preview/htmlentities.inc"
};

// The test for ASCII comes first because std::isalnum is defined only for small values; a letter
// such as "é" therefore counts as no letter here.
bool isAlnum(QChar c) { return c.unicode() < 128 && std::isalnum(int(c.unicode())); }

// The reference that starts at the "&" at `at`: its character(s) and its length, or false.
bool readReference(const QString &text, qsizetype at, QString &out, qsizetype &length)
{
    const qsizetype n = text.size();
    qsizetype p = at + 1;
    // A numeric reference: for "&#x41;" the digits are "41", the value is 65, so out is "A" and
    // length is 6.
    if (p < n && text[p] == u'#') {
        ++p;
        const bool hex = p < n && (text[p] == u'x' || text[p] == u'X');
        if (hex)
            ++p;
        const qsizetype digits = p;
        // At most eight digits are taken, so even "FFFFFFFF" fits the 32-bit value. A ninth digit
        // then stands where the ";" must be and the text is no reference.
        while (p < n && p - digits < 8
               && (hex ? std::isxdigit(int(text[p].unicode() < 128 ? text[p].unicode() : 0)) != 0
                       : (text[p] >= u'0' && text[p] <= u'9')))
            ++p;
        if (p == digits || p >= n || text[p] != u';')
            return false;
        char32_t value = char32_t(text.mid(digits, p - digits).toUInt(nullptr, hex ? 16 : 10));
        // Values past the last Unicode character, zero and lone surrogates become U+FFFD, as they
        // are no characters that could stand in a string.
        if (value > 0x10FFFF)
            value = 0xFFFD;
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF))
            value = 0xFFFD;
        out = QString::fromUcs4(&value, 1);
        length = p + 1 - at;
        return true;
    }
    const qsizetype start = p;
    // At most eight characters are taken as the name. If a letter or digit follows the eighth, the
    // check after the lookup refuses the reference.
    while (p < n && isAlnum(text[p]) && p - start < 8)
        ++p;
    if (p == start)
        return false;
    const QByteArray key = text.mid(start, p - start).toLatin1();
    const auto end = std::end(kEntities);
    // The binary search needs the table in strcmp order, in which capitals come before small
    // letters. Names are matched with their case, as "&Auml;" and "&auml;" are different
    // characters.
    const auto it = std::lower_bound(std::begin(kEntities), end, key, [](const EntityRow &row, const QByteArray &k) {
        return std::strcmp(row.name, k.constData()) < 0;
    });
    if (it == end || key != it->name)
        return false;
    // Without its ";" a name counts only when nothing follows that could continue it, so the
    // address "?a=1&copy=2" keeps its "&copy" as text.
    if (p < n && text[p] == u';')
        ++p;
    else if (p < n && (isAlnum(text[p]) || text[p] == u'='))
        return false;
    out = QString::fromUcs4(&it->code, 1);
    length = p - at;
    return true;
}

// Sets or removes on one closed start tag.
void applyToTag(QString &tag, const QString &name, const QString *value)
{
    // A null value means remove, which is not the same as an empty value: that one is set.
    if (value)
        SetTagAttribute(tag, name, *value);
    else
        RemoveTagAttribute(tag, name);
}

void applyInStartTag(QString &text, const QString &name, const QString *value)
{
    const qsizetype end = StartTagEnd(text);
    if (end < 0) {
        // A lone tag without its ">" (as a dialog's seed never is): change it as it stands.
        applyToTag(text, name, value);
        return;
    }
    // Only the start tag is handed on for the change, so an attribute of the same name in a nested
    // element stays as it is.
    QString tag = text.left(end + 1);
    const QString rest = text.mid(end + 1);
    applyToTag(tag, name, value);
    text = tag + rest;
}

} // namespace

// An "&" is encoded only before a letter, digit or "#": "a & b" stays as it is, "a&b" becomes
// "a&amp;b".
QString EncodeAttributeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'"')
            out += u"&quot;"_s;
        else if (c == u'<')
            out += u"&lt;"_s;
        else if (c == u'>')
            out += u"&gt;"_s;
        else if (c == u'&' && i + 1 < value.size() && (isAlnum(value[i + 1]) || value[i + 1] == u'#'))
            out += u"&amp;"_s;
        else
            out += c;
    }
    return out;
}

QString DecodeAttributeValue(const QString &value)
{
    if (!value.contains(u'&'))
        return value;
    QString out;
    out.reserve(value.size());
    // An "&" that starts no reference is copied and the scan moves on by one character. Decoded
    // characters are not scanned again, so "&amp;lt;" gives "&lt;" and not "<".
    for (qsizetype i = 0; i < value.size();) {
        QString decoded;
        qsizetype length = 0;
        if (value[i] == u'&' && readReference(value, i, decoded, length)) {
            out += decoded;
            i += length;
        } else {
            out += value[i++];
        }
    }
    return out;
}

qsizetype StartTagEnd(const QString &text)
{
    const qsizetype open = text.indexOf(u'<');
    if (open < 0)
        return -1;
    // A quote opens a value only after "=" or a blank, so the apostrophe in TITLE=it's does not
    // hide the ">" behind it. Inside TITLE="a>b" the ">" is skipped, and only the same quote
    // character ends the value.
    QChar quote;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if ((c == u'"' || c == u'\'') && i > 0 && (text[i - 1] == u'=' || text[i - 1].isSpace())) {
            quote = c;
        } else if (c == u'>') {
            return i;
        }
    }
    return -1;
}

QString StartTag(const QString &text)
{
    const qsizetype end = StartTagEnd(text);
    return end < 0 ? text : text.left(end + 1);
}

QString ReadAttribute(const QString &text, const QString &name)
{
    return DecodeAttributeValue(GetTagAttribute(StartTag(text), name));
}

bool HasAttribute(const QString &text, const QString &name)
{
    // Tries the removal on a copy and looks for a difference, so that this answer and
    // RemoveAttribute follow the same rules for names.
    QString tag = StartTag(text);
    const QString before = tag;
    RemoveTagAttribute(tag, name);
    return tag != before;
}

int ReadNumberAttribute(const QString &text, const QString &name)
{
    bool ok = false;
    // The whole trimmed value must be a number: " 12 " gives 12, but "12px" gives 0.
    const int n = ReadAttribute(text, name).trimmed().toInt(&ok);
    return ok ? n : 0;
}

void WriteAttribute(QString &text, const QString &name, const QString &value)
{
    if (value.isEmpty()) {
        RemoveAttribute(text, name);
        return;
    }
    const QString encoded = EncodeAttributeValue(value);
    applyInStartTag(text, name, &encoded);
}

void SetAttributeValue(QString &text, const QString &name, const QString &value)
{
    const QString encoded = EncodeAttributeValue(value);
    applyInStartTag(text, name, &encoded);
}

// The bound of 64 rounds makes the loop end whatever the tag holds.
void RemoveAttribute(QString &text, const QString &name)
{
    // Every copy goes (a tag may carry a name twice); each removal takes its blank.
    for (int guard = 0; guard < 64 && HasAttribute(text, name); ++guard)
        applyInStartTag(text, name, nullptr);
}

void WriteFlagAttribute(QString &text, const QString &name, bool present)
{
    // A flag already there is left as written, even when it carries a value, so an unchanged
    // dialog does not rewrite the tag.
    if (present && HasAttribute(text, name))
        return;
    RemoveAttribute(text, name);
    if (present) {
        const QString empty;
        applyInStartTag(text, name, &empty);
    }
}

// Walks the tag once from left to right: "<A HREF=x ID>" gives HREF with the text "HREF=x" and ID
// with the text "ID".
QList<TTagAttribute> ListAttributes(const QString &text)
{
    QList<TTagAttribute> attributes;
    const QString tag = StartTag(text);
    const qsizetype n = tag.size();
    qsizetype p = tag.indexOf(u'<');
    if (p < 0)
        return attributes;
    ++p;
    while (p < n && !tag[p].isSpace() && tag[p] != u'>')
        ++p; // the element's name
    while (p < n) {
        while (p < n && (tag[p].isSpace() || tag[p] == u'/'))
            ++p;
        if (p >= n || tag[p] == u'>')
            break;
        const qsizetype start = p;
        while (p < n && !tag[p].isSpace() && tag[p] != u'=' && tag[p] != u'>')
            ++p;
        const QString name = tag.mid(start, p - start);
        qsizetype end = p;
        // q looks ahead over blanks for a "=". When there is none, end stays at the end of the
        // name, and the next round starts with the next attribute.
        qsizetype q = p;
        while (q < n && tag[q].isSpace())
            ++q;
        if (q < n && tag[q] == u'=') {
            ++q;
            while (q < n && tag[q].isSpace())
                ++q;
            if (q < n && (tag[q] == u'"' || tag[q] == u'\'')) {
                // A value whose quote is not closed runs to the end of the tag.
                const qsizetype close = tag.indexOf(tag[q], q + 1);
                q = close < 0 ? n : close + 1;
            } else {
                while (q < n && !tag[q].isSpace() && tag[q] != u'>')
                    ++q;
            }
            end = q;
        }
        p = std::max(end, p);
        // A "=" with no name before it gives an empty name and is dropped together with its value.
        if (name.isEmpty()) {
            ++p;
            continue;
        }
        attributes.append({name, tag.mid(start, end - start)});
    }
    return attributes;
}

namespace {

// Where the tag of that name opens at or after `from` ("<" then the name, then a blank, "/" or ">"
// or the end); -1 when it does not.
qsizetype findTagOpening(const QString &text, const QString &opening, qsizetype from)
{
    for (qsizetype at = text.indexOf(opening, from, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(opening, at + 1, Qt::CaseInsensitive)) {
        // The character after the name decides: a search for "<a" passes over "<area" and goes on
        // to the next match.
        const qsizetype next = at + opening.size();
        if (next >= text.size() || text[next].isSpace() || text[next] == u'>' || text[next] == u'/')
            return at;
    }
    return -1;
}

} // namespace

TSelectionParts SplitSelection(const QString &selection, const QString &tagName, bool withContent)
{
    TSelectionParts parts;
    const qsizetype at = findTagOpening(selection, u"<"_s + tagName, 0);
    if (at < 0) {
        parts.Before = selection;
        return parts;
    }
    // Without the ">" of its start tag, or without its end tag when the content is wanted, the
    // element runs to the end of the selection.
    qsizetype end = selection.size();
    if (const qsizetype startEnd = StartTagEnd(selection.mid(at)); startEnd >= 0) {
        end = at + startEnd + 1;
        if (withContent) {
            const qsizetype close = findTagOpening(selection, u"</"_s + tagName, end);
            const qsizetype closeEnd = close < 0 ? -1 : selection.indexOf(u'>', close);
            end = closeEnd < 0 ? selection.size() : closeEnd + 1;
        }
    }
    parts.Before = selection.left(at);
    parts.Element = selection.mid(at, end - at);
    parts.After = selection.mid(end);
    return parts;
}

QString FileReference(const QString &documentFile, const QString &path)
{
    QString reference = path;
    // A relative path needs the document's place; for a document without a name the path stays as
    // chosen.
    if (!documentFile.isEmpty())
        reference = MakeRelativePath(documentFile, path);
    return PathToFileURL(reference);
}

QString ReferenceToPath(const QString &documentFile, const QString &reference)
{
    if (!reference.contains(u"file://"_s, Qt::CaseInsensitive))
        return reference;
    const QString path = FileURLToPath(reference);
    return documentFile.isEmpty() ? path : MakeAbsolutePath(documentFile, path);
}

} // namespace kv::tagdialogs
