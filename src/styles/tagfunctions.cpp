/*
 * Edits HTML markup as plain text, without building a tree. Searches run on a lower-cased copy and
 * the cuts are made in the given text at the same indexes, so the code relies on lowering to keep
 * the length. The attribute functions share one path: LocateTagAttribute walks the tag and reports
 * 1-based positions, AttributeSpanEnd turns them into a span, and reading, writing or deleting
 * works on that piece. A location is valid for the exact text it was taken from, so any edit calls
 * for a new lookup.
 */
#include "styles/tagfunctions.h"

#include "core/ascii.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Position (0-based) of "<name " or else "<name>" in the folded text; -1 when neither occurs.
qsizetype findOpeningTag(const QString &folded, const QString &foldedName, qsizetype from = 0)
{
    // The name must be followed by a blank or ">", otherwise a search for "b" would stop at
    // "<br>".
    qsizetype at = folded.indexOf(u'<' + foldedName + u' ', from);
    if (at < 0)
        at = folded.indexOf(u'<' + foldedName + u'>', from);
    return at;
}

// Deletes from the "<" at `at` through the first ">" after it (to the end when there is none).
void cutTagAt(QString &text, qsizetype at)
{
    const qsizetype close = text.indexOf(u'>', at);
    text.remove(at, close < 0 ? text.size() - at : close - at + 1);
}

} // namespace

void SplitIntoTagList(QStringList &list, const QString &text)
{
    // One pass over the text: every item is cut where the consuming algorithm would cut it.
    qsizetype pos = 0;
    const qsizetype n = text.size();
    qsizetype lt = -2, gt = -2; // the next "<" and ">" at or after pos (-1: none; -2: not looked up)
    while (pos < n) {
        // A position is looked up again once the scan has passed it, and -1 is final, so no
        // stretch of text is searched repeatedly for a character that no longer occurs.
        if (lt != -1 && lt < pos)
            lt = text.indexOf(u'<', pos);
        if (gt != -1 && gt < pos)
            gt = text.indexOf(u'>', pos);
        // A ">" with no "<" before it closes a text item: "x>y<b>" gives "x>", "y", "<b>". Each
        // branch cuts at pos and moves pos right behind the cut, which is why joining restores the
        // text.
        if (gt >= 0 && (lt < 0 || gt < lt)) {
            list.append(text.mid(pos, gt - pos + 1));
            pos = gt + 1;
        } else if (lt < 0 && gt < 0) {
            list.append(text.mid(pos));
            pos = n;
        } else if (lt >= 0 && gt >= 0) {
            if (lt > pos)
                list.append(text.mid(pos, lt - pos));
            list.append(text.mid(lt, gt - lt + 1));
            pos = gt + 1;
        } else { // only "<"
            // With no ">" left, the "<" ends the item instead of starting one: "a<b" gives "a<"
            // and "b".
            list.append(text.mid(pos, lt - pos + 1));
            pos = lt + 1;
        }
    }
}

QString JoinTagList(const QStringList &list)
{
    return list.join(QString());
}

QString MakeClosingTag(const QString &tagOrName)
{
    const QString t = tagOrName.trimmed();
    if (t.isEmpty())
        return {};
    if (t.startsWith(u'<'))
        return t.left(1) + u'/' + t.mid(1);
    return u"</"_s + t + u'>';
}

QString ExtractTagName(const QString &text)
{
    const qsizetype lt = text.indexOf(u'<');
    if (lt < 0 || lt >= text.size() - 2)
        return {};
    for (qsizetype i = lt + 1; i < text.size(); ++i)
        if (text[i] == u' ' || text[i] == u'>')
            return text.mid(lt + 1, i - lt - 1);
    // An unfinished tag has no name here: "<FONT" gives empty, while GetTagNameOfTag gives "FONT".
    return {};
}

// The slash of a closing tag counts as part of the name: "</B>" gives "/B".
QString GetTagNameOfTag(const QString &tagOrName)
{
    const qsizetype lt = tagOrName.indexOf(u'<');
    const qsizetype from = lt < 0 ? 0 : lt + 1;
    qsizetype end = from;
    while (end < tagOrName.size() && tagOrName[end] != u' ' && tagOrName[end] != u'>')
        ++end;
    return tagOrName.mid(from, end - from).trimmed();
}

QString FindTagInText(const QString &text, const QString &name)
{
    if (name.isEmpty())
        return {};
    const qsizetype at = findOpeningTag(kv::ascii::lowered(text), kv::ascii::lowered(name));
    if (at < 0)
        return {};
    // Counts "<" characters still open inside the tag. In <a title="<b>"> the first ">" brings the
    // depth back to 0 and the second ends the tag. If the text ends before the balance is reached,
    // the result is empty.
    int depth = 0;
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        if (text[i] == u'<') {
            ++depth;
        } else if (text[i] == u'>') {
            if (depth == 0)
                return text.mid(at, i - at + 1);
            --depth;
        }
    }
    return {};
}

QString GetNextTagFrom(const QString &text, qsizetype &position, bool includeClosing)
{
    // Turns the 1-based position into an index. The position handed back is that of the ">", so a
    // loop can pass it in again: in "<b>x<i>" the calls give 3, then 7. Passing the final 0 would
    // start over.
    qsizetype p = position < 1 ? 0 : position - 1;
    while (true) {
        const qsizetype lt = text.indexOf(u'<', p);
        if (lt < 0)
            break;
        if (!includeClosing && lt + 1 < text.size() && text[lt + 1] == u'/') {
            p = lt + 2; // skip the closing tag's "</" and look again
            continue;
        }
        const qsizetype gt = text.indexOf(u'>', lt);
        if (gt < 0)
            break;
        position = gt + 1;
        return text.mid(lt, gt - lt + 1);
    }
    position = 0;
    return {};
}

void RemoveTagPair(QString &text, const QString &tagOrName)
{
    const QString name = kv::ascii::lowered(GetTagNameOfTag(tagOrName));
    if (name.isEmpty())
        return;
    const qsizetype open = findOpeningTag(kv::ascii::lowered(text), name);
    if (open >= 0)
        cutTagAt(text, open);
    // Folded anew because cutting the opening tag has shifted the indexes. The closing tag is
    // removed even when no opening tag was found.
    const QString folded = kv::ascii::lowered(text);
    qsizetype close = folded.indexOf(u"</"_s + name + u' ');
    if (close < 0)
        close = folded.indexOf(u"</"_s + name + u'>');
    if (close >= 0)
        cutTagAt(text, close);
}

void ReplaceTagInText(QString &text, const QString &newTag)
{
    const QString name = kv::ascii::lowered(GetTagNameOfTag(newTag));
    const qsizetype at = name.isEmpty() ? -1 : findOpeningTag(kv::ascii::lowered(text), name);
    if (at < 0) {
        text.prepend(newTag);
        return;
    }
    cutTagAt(text, at);
    text.insert(at, newTag);
}

void InsertAfterText(QString &text, const QString &marker, const QString &insertion)
{
    const qsizetype at = kv::ascii::lowered(text).indexOf(kv::ascii::lowered(marker));
    if (at >= 0)
        text.insert(at + marker.size(), insertion);
}

void InsertBeforeText(QString &text, const QString &marker, const QString &insertion)
{
    // An empty marker is treated as absent, so the insertion goes to the start.
    const qsizetype at = marker.isEmpty() ? -1 : kv::ascii::lowered(text).indexOf(kv::ascii::lowered(marker));
    text.insert(at < 0 ? 0 : at, insertion);
}

qsizetype FindFirstCharOfSet(const QString &set, const QString &text, qsizetype start)
{
    if (set.isEmpty())
        return 0;
    // The match has 1-based position i + 1, so the position after it is i + 2: set "=" in "a=b"
    // from 1 gives 3. The result can serve as the next start.
    for (qsizetype i = start < 1 ? 0 : start - 1; i < text.size(); ++i)
        if (set.contains(text[i]))
            return i + 2;
    return 0;
}

QString TextBeforeEquals(const QString &text)
{
    const qsizetype eq = text.left(text.size() - 1).indexOf(u'=');
    if (eq >= 0)
        return text.left(eq).trimmed();
    // Without an "=" a single word is the name. Several words give an empty name, which
    // LocateTagAttribute never finds, so WriteTagAttribute adds such a text as new.
    const QString trimmed = text.trimmed();
    return trimmed.contains(u' ') ? QString() : trimmed;
}

TTagAttributeLocation LocateTagAttribute(const QString &tag, const QString &name)
{
    TTagAttributeLocation where;
    const QString lname = kv::ascii::lowered(name.trimmed());
    const qsizetype n = tag.size();
    if (lname.isEmpty() || n == 0)
        return where;
    const QString folded = kv::ascii::lowered(tag);

    // Walk the tag outside quoted values and take the first attribute-name start that matches.
    qsizetype start = -1;
    // Null means outside quotes; otherwise it holds the quote character that ends the value, so
    // the other kind of quote is plain text inside it.
    QChar quote;
    for (qsizetype i = 1; i < n; ++i) {
        const QChar c = folded[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            continue;
        }
        if (!kv::ascii::isWhitespace(folded[i - 1]) || kv::ascii::isWhitespace(c))
            continue;
        if (QStringView(folded).mid(i, lname.size()) != lname)
            continue;
        const qsizetype after = i + lname.size();
        if (after >= n || kv::ascii::isWhitespace(folded[after]) || folded[after] == u'=' || folded[after] == u'>'
            || folded[after] == u'/') {
            start = i;
            break;
        }
    }
    if (start < 0)
        return where;

    const qsizetype last = n - 1; // 0-based index of the tag's last character
    where.nameStart = start + 1;
    where.nameEnd = start + lname.size(); // 1-based position of the name's last character
    qsizetype i = start + lname.size();
    while (i < n && kv::ascii::isWhitespace(tag[i]))
        ++i;
    if (i >= n || tag[i] != u'=' || i == last)
        return where; // no value
    where.equalsPos = i + 1;
    where.found = u'=';
    ++i;
    while (i < last && kv::ascii::isWhitespace(tag[i]))
        ++i;
    // An empty value has equal start and end, with found set: in <P ALIGN=> both are 10.
    // ReadTagAttribute then returns empty, and the span still covers "ALIGN=".
    if (tag[i] == u'<' || tag[i] == u'>' || i == last) {
        where.valueStart = where.valueEnd = i + 1;
        return where;
    }
    where.valueStart = i + 1;
    int depth = 0;
    bool inDouble = false, inSingle = false;
    for (; i < n; ++i) {
        const QChar c = tag[i];
        const bool enclosed = depth > 0 || inDouble || inSingle;
        // A quote or parenthesis still open at the last character ends the value there, so that
        // the tag's ">" is not swallowed.
        if (enclosed && i == last) {
            where.valueEnd = i + 1;
            return where;
        }
        if (!enclosed && (kv::ascii::isWhitespace(c) || c == u'<' || c == u'>')) {
            where.valueEnd = i + 1;
            return where;
        }
        if (c == u'"' && !inSingle)
            inDouble = !inDouble;
        else if (c == u'\'' && !inDouble)
            inSingle = !inSingle;
        else if (c == u'(' && !inDouble && !inSingle)
            ++depth;
        else if (c == u')' && !inDouble && !inSingle && depth > 0)
            --depth;
    }
    where.valueEnd = n + 1;
    return where;
}

// Fields that are not set are 0 and lose against the larger ones, so the maximum is the end of the
// last part present; nameEnd and equalsPos are inclusive and need the + 1. Callers check nameStart
// first, as an absent attribute gives 1.
qsizetype AttributeSpanEnd(const TTagAttributeLocation &where)
{
    qsizetype end = qMax(where.nameStart, where.nameEnd + 1);
    end = qMax(end, where.equalsPos + (where.equalsPos ? 1 : 0));
    end = qMax(end, where.valueStart);
    end = qMax(end, where.valueEnd);
    return end;
}

QString ReadTagAttribute(const QString &tag, const QString &name)
{
    const TTagAttributeLocation where = LocateTagAttribute(tag, TextBeforeEquals(name));
    if (where.valueStart == 0 || where.valueStart >= where.valueEnd)
        return {};
    QString value = tag.mid(where.valueStart - 1, where.valueEnd - where.valueStart).trimmed();
    qsizetype from = 0, to = value.size();
    while (from < to && value[from] == u'"')
        ++from;
    while (to > from && value[to - 1] == u'"')
        --to;
    return value.mid(from, to - from);
}

void WriteTagAttribute(const QString &attributeText, QString &tag)
{
    const TTagAttributeLocation where = LocateTagAttribute(tag, TextBeforeEquals(attributeText));
    if (where.nameStart == 0) {
        qsizetype at = qMax<qsizetype>(0, tag.size() - 1);
        // "<BR />" and <IMG SRC="x"/>: the new attribute goes before the "/>" (an unquoted value
        // followed by "/>" keeps the "/", as HTML reads it as part of the value).
        if (tag.size() > 2 && tag.endsWith(u"/>")) {
            const QChar before = tag[tag.size() - 3];
            if (kv::ascii::isWhitespace(before) || before == u'"' || before == u'\'') {
                // For "<BR />" this starts at 4 and steps back over the blank to 3, giving "<BR X
                // />" for the text "X".
                at = tag.size() - 2;
                while (at > 0 && kv::ascii::isWhitespace(tag[at - 1]))
                    --at;
            }
        }
        tag.insert(at, u' ' + attributeText);
        return;
    }
    // Both edits use the same start, which the removal does not move. The name is replaced too and
    // takes its case from the new text.
    tag.remove(where.nameStart - 1, AttributeSpanEnd(where) - where.nameStart);
    tag.insert(where.nameStart - 1, attributeText);
}

QString DeleteTagAttribute(const QString &tag, const QString &name)
{
    // The name is used as given, without the TextBeforeEquals step of reading and writing, so pass
    // a bare name.
    const TTagAttributeLocation where = LocateTagAttribute(tag, name);
    if (where.nameStart == 0)
        return tag;
    QString out = tag;
    out.remove(where.nameStart - 1, AttributeSpanEnd(where) - where.nameStart);
    return out;
}
