#include "core/taghelpers.h"

#include "core/ascii.h"
#include "core/strutils.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// One attribute as the scanner sees it: 0-based, ends exclusive.
struct AttrSpan {
    qsizetype name = -1;
    qsizetype nameEnd = -1;
    bool hasValue = false;   // a "=" follows the name
    qsizetype value = -1;    // the raw value, quotes included
    qsizetype valueEnd = -1;
    char16_t quote = 0;      // the value's quote, 0 for a bare value
    bool closed = false;     // the quote is closed
};

// The raw extent of the value that starts at or after from (blanks skipped).
void ScanValue(const QString &t, qsizetype from, AttrSpan &span)
{
    const qsizetype n = t.size();
    qsizetype k = from;
    while (k < n && kv::ascii::isWhitespace(t[k]))
        ++k;
    span.value = k;
    if (k < n && (t[k] == u'"' || t[k] == u'\'')) {
        span.quote = t[k].unicode();
        const qsizetype close = t.indexOf(t[k], k + 1);
        if (close >= 0) {
            span.closed = true;
            span.valueEnd = close + 1;
        } else {
            const qsizetype gt = t.indexOf(u'>', k + 1);
            span.valueEnd = gt >= 0 ? gt : n;
        }
        return;
    }
    while (k < n && !kv::ascii::isWhitespace(t[k]) && t[k] != u'>' && t[k] != u'"')
        ++k;
    span.valueEnd = k;
}

// Walks the text's words and values. An attribute name is a word that starts at the beginning of
// the text or after a blank, "/" or a value; values are stepped over whole, so nothing inside a
// value is taken for a name. Calls visit(span) for every name at such a place, with or without a
// value, until visit returns true; returns whether it did.
template <typename Visit>
bool ScanAttributes(const QString &t, Visit visit)
{
    const qsizetype n = t.size();
    qsizetype i = 0;
    bool boundary = true;
    while (i < n) {
        const QChar c = t[i];
        if (kv::ascii::isWhitespace(c) || c == u'/') {
            boundary = true;
            ++i;
            continue;
        }
        if (c == u'=') { // a value without a name: step over it
            AttrSpan stray;
            ScanValue(t, i + 1, stray);
            i = std::max(stray.valueEnd, i + 1);
            boundary = true;
            continue;
        }
        if (c == u'<' || c == u'>') {
            boundary = false;
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && !kv::ascii::isWhitespace(t[j]) && t[j] != u'=' && t[j] != u'<' && t[j] != u'>' && t[j] != u'/')
            ++j;
        qsizetype k = j;
        while (k < n && kv::ascii::isWhitespace(t[k]))
            ++k;
        AttrSpan span;
        span.name = i;
        span.nameEnd = j;
        if (k < n && t[k] == u'=') {
            span.hasValue = true;
            ScanValue(t, k + 1, span);
            if (boundary && visit(span))
                return true;
            i = std::max(span.valueEnd, k + 1);
            boundary = true;
        } else {
            if (boundary && visit(span))
                return true;
            i = j;
            boundary = false;
        }
    }
    return false;
}

// The first attribute of that name with a value (withValue) or without one.
bool FindAttribute(const QString &t, const QString &name, bool withValue, AttrSpan &found)
{
    if (name.isEmpty())
        return false;
    return ScanAttributes(t, [&](const AttrSpan &span) {
        const QStringView spanName = QStringView(t).sliced(span.name, span.nameEnd - span.name);
        if (span.hasValue != withValue || !kv::ascii::equalsIgnoringCase(spanName, name))
            return false;
        found = span;
        return true;
    });
}

// The value inside its quotes (or the bare value).
QString InnerValue(const QString &t, const AttrSpan &span)
{
    if (span.quote == 0)
        return t.mid(span.value, span.valueEnd - span.value);
    const qsizetype end = span.closed ? span.valueEnd - 1 : span.valueEnd;
    return t.mid(span.value + 1, end - span.value - 1);
}

// Deletes from `from` up to `to` and, when a blank stands just before `from`, that blank too.
void DeleteWithBlank(QString &t, qsizetype from, qsizetype to)
{
    if (from > 0 && t[from - 1] == u' ')
        --from;
    t.remove(from, to - from);
}

} // namespace

QString GetTagAttribute(const QString &tagText, const QString &name)
{
    const QString t = kv::ascii::trimmedControls(tagText).toString();
    AttrSpan span;
    if (!FindAttribute(t, name, true, span))
        return QString();
    return InnerValue(t, span);
}

void SetTagAttribute(QString &tagText, const QString &name, const QString &value)
{
    if (name.isEmpty())
        return;
    QString quoted = value;
    quoted.replace(u'"', u"&quot;"_s);
    quoted = u'"' + quoted + u'"';

    AttrSpan span;
    if (FindAttribute(tagText, name, true, span)) {
        tagText.replace(span.value, span.valueEnd - span.value, quoted);
        return;
    }
    if (FindAttribute(tagText, name, false, span)) {
        if (!value.isEmpty())
            tagText.insert(span.nameEnd, u'=' + quoted);
        return;
    }
    const QString insert = value.isEmpty() ? u' ' + name : u' ' + name + u'=' + quoted;
    tagText.insert(std::max<qsizetype>(0, tagText.size() - 1), insert);
}

void RemoveTagAttribute(QString &tagText, const QString &name)
{
    AttrSpan span;
    if (FindAttribute(tagText, name, true, span))
        DeleteWithBlank(tagText, span.name, span.valueEnd);
    else if (FindAttribute(tagText, name, false, span))
        DeleteWithBlank(tagText, span.name, span.nameEnd);
}

bool IsInsideQuotes(const QString &text, qsizetype position)
{
    const qsizetype last = std::min(position, text.size());
    bool inside = false;
    for (qsizetype i = 0; i < last; ++i) {
        if (text[i] == u'"')
            inside = !inside;
    }
    return inside;
}

QString ExtractAttributeValue(const QString &tagText, const QString &name)
{
    AttrSpan span;
    if (!FindAttribute(tagText, name.trimmed(), true, span))
        return QString();
    QString value = InnerValue(tagText, span);
    if (span.quote == 0) {
        const qsizetype apostrophe = value.indexOf(u'\'');
        if (apostrophe >= 0)
            value.truncate(apostrophe);
    }
    return TrimCharSet(value, u" "_s, true);
}

qsizetype SkipBlanks(qsizetype start, const QString &text)
{
    for (qsizetype p = std::max<qsizetype>(start, 1); p <= text.size(); ++p) {
        if (text[p - 1] != u' ')
            return p;
    }
    return start;
}

qsizetype TagEndAt(QStringView html, qsizetype start)
{
    if (html.mid(start, 4) == u"<!--") {
        const qsizetype close = html.indexOf(u"-->", start + 2);
        return close < 0 ? -1 : close + 3;
    }
    const qsizetype close = html.indexOf(u'>', start + 1);
    return close < 0 ? -1 : close + 1;
}

int SplitTags(const QString &html, QStringList &list, bool withOffsets, bool includeText)
{
    list.clear();
    qsizetype pos = 0;
    for (;;) {
        const qsizetype p = html.indexOf(u'<', pos);
        if (p < 0)
            break;
        // The text before a tag is listed even when the tag has no end.
        if (includeText) {
            const QString before = html.mid(pos, p - pos);
            if (!kv::ascii::trimmedControls(before).isEmpty())
                list.append(before);
        }
        const qsizetype end = TagEndAt(html, p);
        if (end < 0)
            break;
        const QStringView tag = QStringView(html).mid(p, end - p);
        if (withOffsets) {
            QString entry = QString::number(p);
            entry += u',';
            entry += tag;
            list.append(std::move(entry));
        } else {
            list.append(tag.toString());
        }
        pos = end;
    }
    return int(list.size()) - 1;
}

void ParseTagParts(const QString &tagText, QStringList &list)
{
    list.clear();
    const qsizetype lt = tagText.indexOf(u'<');
    QString d = lt >= 0 ? tagText.mid(lt + 1) : tagText;
    if (d.endsWith(u'>'))
        d.chop(1);
    if (!d.contains(u'=') && std::none_of(d.begin(), d.end(), [](QChar c) { return kv::ascii::isWhitespace(c); })) {
        list.append(d);
        return;
    }
    QString part;
    char16_t quote = 0;
    for (const QChar c : d) {
        if (quote != 0) {
            part += c;
            if (c == quote) {
                list.append(part);
                part.clear();
                quote = 0;
            }
        } else if (kv::ascii::isWhitespace(c)) {
            if (!part.isEmpty())
                list.append(part);
            part.clear();
        } else {
            // A double quote opens quotes anywhere; a single quote only where a value starts.
            if (c == u'"' || (c == u'\'' && part.endsWith(u'=')))
                quote = c.unicode();
            part += c;
        }
    }
    if (!part.isEmpty())
        list.append(part);
}

QString StripTagsFromText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype depth = 0;
    for (const QChar c : text) {
        if (c == u'<')
            ++depth;
        else if (c == u'>')
            depth = std::max<qsizetype>(0, depth - 1);
        else if (depth == 0)
            out += c;
    }
    return TrimCharSet(out, u" \r\n"_s, true);
}

qsizetype FindMiddleTagEnd(const QString &text)
{
    const qsizetype half = text.count(u'>') / 2;
    qsizetype seen = 0;
    for (qsizetype pos = 1; pos < text.size(); ++pos) {
        if (text[pos - 1] == u'>')
            ++seen;
        if (seen == half)
            return pos;
    }
    return 0;
}

QString RemoveEmptyStyleAttr(const QString &tagText)
{
    return ReplaceAllNoCase(tagText, u" style=\"{}\""_s, QString());
}
