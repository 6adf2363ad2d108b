/*
 * Classifies and edits tag text held in plain strings, without a parser. Classification lowers the
 * fragment once, tries an ordered marker table against it and turns the first marker present into
 * a kind name; the editable test is a look-up on that name. Unwrapping joins head and tail, cuts
 * off the outermost tags and runs the case-ignoring replacement on what lies between them.
 */
#include "documents/tagtext.h"

#include "core/ascii.h"

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

// The marker is in the (folded) text with a ">" somewhere after it.
bool HasMarked(const QString &folded, QStringView marker)
{
    // Testing the first occurrence is enough, since a ">" after a later one also lies after the
    // first.
    const qsizetype at = folded.indexOf(marker);
    return at >= 0 && folded.indexOf(u'>', at + marker.size()) >= 0;
}

struct KindMarker {
    QStringView marker;
    QStringView kind;
};

// In the order they are tried; the first present gives the kind. An empty kind marks the link.
constexpr std::array<KindMarker, 20> kKindMarkers{{
    {u"<body", u"Body"},
    {u"<html", u"HTML"},
    {u"<tbody", u"TBody"},
    {u"<script", u"Script"},
    {u"<noscript", u"NoScript"},
    {u"<frame", u"Frame"},
    {u"<a href", u""},
    {u"<hr", u"Line"},
    {u"<table", u"Table"},
    {u"<tr", u"TR"},
    {u"<td", u"TD"},
    {u"<font", u"Font"},
    {u"<img", u"Image"},
    {u"<p", u"Paragraph"},
    {u"<ul", u"Bulleted List"},
    {u"<ol", u"Numbered List"},
    {u"<dl", u"Definition List"},
    {u"<textarea", u"TextArea"},
    {u"<select", u"Select"},
    {u"<input", u"Input"},
}};

QString LinkKind(const QString &folded)
{
    if (HasMarked(folded, u"http://") || HasMarked(folded, u"href="))
        return u"Hypertext Link"_s;
    if (HasMarked(folded, u"mailto:"))
        return u"Email Link"_s;
    if (HasMarked(folded, u"ftp://"))
        return u"FTP Link"_s;
    if (HasMarked(folded, u"news://"))
        return u"News Link"_s;
    return QString();
}

bool ContainsNoCase(const QString &text, const QString &pattern)
{
    return kv::ascii::lowered(text).contains(kv::ascii::lowered(pattern));
}

} // namespace

QString ClassifyTagText(const QString &fragment)
{
    const QString folded = kv::ascii::lowered(fragment);
    // Table order decides, not the position in the fragment: a paragraph tag followed by an image
    // tag gives "Image", because the image marker is tried earlier.
    for (const KindMarker &m : kKindMarkers) {
        if (!HasMarked(folded, m.marker))
            continue;
        return m.kind.isEmpty() ? LinkKind(folded) : m.kind.toString();
    }
    return QString();
}

bool IsEditableTagKind(const QString &fragment)
{
    static const QStringList editable{u"Image"_s,     u"Hypertext Link"_s, u"Email Link"_s, u"FTP Link"_s,
                                      u"News Link"_s, u"Line"_s,           u"Font"_s,       u"Body"_s,
                                      u"Paragraph"_s, u"TextArea"_s,       u"Select"_s,     u"Input"_s};
    const QString kind = ClassifyTagText(fragment);
    // The three list kinds are caught by the word in their names. A fragment of no known kind
    // gives an empty name, which fails both tests.
    return editable.contains(kind) || kind.contains(u"List");
}

bool IsTag(const QString &text)
{
    // Only the two ends are looked at, so "<b>x</b>" passes as well.
    return text.startsWith(u'<') && text.endsWith(u'>');
}

bool UnwrapTagPair(QString &head, QString &tail)
{
    // With head "<b>a<b>b</b>c" and tail "</b>", the outer tags are "<b>" and "</b>" and the inner
    // text is "a<b>b</b>c". The first removal leaves "ab</b>c", the second "abc"; head becomes
    // "abc" and tail empty.
    const QString joined = head + tail;
    const qsizetype firstEnd = joined.indexOf(u'>');
    const qsizetype lastStart = joined.lastIndexOf(u'<');
    if (firstEnd < 0 || lastStart < 0)
        return false;
    const QString firstTag = joined.left(firstEnd + 1);
    const QString lastTag = joined.mid(lastStart);
    if (!IsTag(firstTag) || !IsTag(lastTag))
        return false;
    // A lone tag is both the first and the last: there is no inner text then.
    const qsizetype innerLength = joined.size() - firstTag.size() - lastTag.size();
    QString inner = innerLength > 0 ? joined.mid(firstTag.size(), innerLength) : QString();

    bool unwrapped = false;
    if (ContainsNoCase(inner, firstTag)) {
        QString rest;
        ReplaceAllText(inner, firstTag, QString(), rest, true);
        inner = rest;
        head = inner;
        unwrapped = true;
    }
    if (ContainsNoCase(inner, lastTag)) {
        QString rest;
        ReplaceAllText(inner, lastTag, QString(), rest, true);
        inner = rest;
        head = inner;
        tail.clear();
        unwrapped = true;
    }
    return unwrapped;
}

void ReplaceAllText(const QString &text, const QString &pattern, const QString &replacement, QString &result,
                    bool ignoreCase)
{
    if (pattern.isEmpty()) {
        result = text;
        return;
    }
    // Hits are found in the folded copy but cut from the original text, so folding must keep every
    // character at its offset.
    const QString haystack = ignoreCase ? kv::ascii::lowered(text) : text;
    const QString needle = ignoreCase ? kv::ascii::lowered(pattern) : pattern;
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    for (qsizetype hit = haystack.indexOf(needle); hit >= 0; hit = haystack.indexOf(needle, pos)) {
        out += QStringView(text).mid(pos, hit - pos);
        out += replacement;
        pos = hit + needle.size();
    }
    out += QStringView(text).mid(pos);
    // Assigned last, so result may be the same string as one of the inputs.
    result = out;
}
