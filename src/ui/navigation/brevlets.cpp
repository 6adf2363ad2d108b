#include "ui/navigation/brevlets.h"

#include "core/fileutils.h"
#include "core/taghelpers.h"
#include "documents/kvdocument.h"
#include "ui/navigation/htmlstructure.h"
#include "ui/navigation/scriptlibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace kv::scripts {

namespace {

const QString kBlockStart = u"// Korvex Brevlet "_s;
const QString kBlockEnd = u"// end Brevlet"_s;
constexpr QChar kCR = u'\r';

struct TScriptElement {
    qsizetype Start, OpenEnd, CloseStart, End;
};

// The SCRIPT elements of the page that have their end tag, in document order.
std::vector<TScriptElement> scriptElements(const QString &text)
{
    kv::navigation::THtmlStructure structure;
    structure.Parse(text);
    std::vector<TScriptElement> out;
    for (const auto &element : structure.Elements())
        if (element.Kind == kv::navigation::TNavElement::Element && element.Name == u"script" &&
            element.EndTagStart >= 0)
            out.push_back({element.Start, element.TagEnd, element.EndTagStart, element.EndTagEnd});
    std::sort(out.begin(), out.end(), [](const TScriptElement &a, const TScriptElement &b) { return a.Start < b.Start; });
    return out;
}

// The ranges of the calls in an attribute value, split at ";" outside quoted strings.
struct TCallRange {
    qsizetype Start, End; // trimmed
};
std::vector<TCallRange> callRanges(const QString &value)
{
    std::vector<TCallRange> out;
    auto push = [&](qsizetype from, qsizetype to) {
        while (from < to && value[from].isSpace())
            ++from;
        while (to > from && value[to - 1].isSpace())
            --to;
        if (to > from)
            out.push_back({from, to});
    };
    QChar quote;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (!quote.isNull()) {
            if (c == u'\\')
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            push(start, i);
            start = i + 1;
        }
    }
    push(start, value.size());
    return out;
}

// The tag text with the attribute set; in a tag closed by "/>" it goes before the "/>".
void setAttribute(QString &tagText, const QString &name, const QString &value)
{
    if (!tagText.endsWith(u"/>"_s)) {
        SetTagAttribute(tagText, name, value);
        return;
    }
    QString head = tagText.chopped(2);
    qsizetype blanks = head.size();
    while (blanks > 0 && head[blanks - 1].isSpace())
        --blanks;
    const QString gap = head.mid(blanks);
    head.truncate(blanks);
    head += u'>';
    SetTagAttribute(head, name, value);
    head.chop(1);
    tagText = head + gap + u"/>"_s;
}

// The event attribute's value with the call appended after "; " (or the call alone).
void appendCall(QString &tagText, const QString &event, const QString &call)
{
    const QString value = EventAttribute(tagText, event).trimmed();
    setAttribute(tagText, event, value.isEmpty() ? call : value + u"; "_s + call);
}

// The event attribute without the call; an empty value removes the attribute.
void dropCall(QString &tagText, const QString &event, const QString &call)
{
    const QString value = RemoveEventCall(EventAttribute(tagText, event), call);
    if (value.isEmpty())
        RemoveTagAttribute(tagText, event);
    else
        setAttribute(tagText, event, value);
}

bool textAt(const TKVDocument &document, qsizetype start, const QString &expected)
{
    if (start < 0 || expected.isEmpty())
        return false;
    try {
        return document.GetTextRange(start, expected.size()) == expected;
    } catch (...) {
        return false;
    }
}

// The Brevlet as it stands now: the recorded one when its block is still at its range, else the
// one found again for the same tag, call and event; nullopt when it is gone.
std::optional<TBrevlet> current(const TKVDocument &document, const TBrevletTag &tag, const TBrevlet &brevlet)
{
    if (textAt(document, brevlet.BlockStart, brevlet.BlockText))
        return brevlet;
    for (const TBrevlet &b : ListBrevlets(document.GetText(), tag.Text))
        if (b.Call == brevlet.Call && b.Event.compare(brevlet.Event, Qt::CaseInsensitive) == 0)
            return b;
    return std::nullopt;
}

class UndoGroup {
public:
    explicit UndoGroup(TKVDocument &document) : m_document(document) { m_document.BeginUndoGroup(u"Script"_s); }
    ~UndoGroup() { m_document.EndUndoGroup(); }

private:
    TKVDocument &m_document;
};

} // namespace

QString BuildBrevletBlock(const QString &name, const QString &callTemplate)
{
    const QString function = TemplateFunction(callTemplate).trimmed();
    const QString parameters = TemplateParameters(callTemplate).join(u", "_s);
    QString block;
    block += kCR;
    block += kBlockStart + u"V1.0"_s + kCR;
    block += u"// This Brevlet is inserted by Korvex. DO NOT EDIT MANUALLY!"_s + kCR;
    block += u"// begin"_s + kCR;
    block += u"function "_s + name + u'(' + parameters + u')' + kCR;
    block += u'{' + QString(kCR);
    block += u'\t' + function + u'(' + parameters + u')' + kCR;
    block += u'}' + QString(kCR);
    block += kBlockEnd + kCR;
    return block;
}

QStringList SplitEventCalls(const QString &value)
{
    QStringList out;
    for (const TCallRange &r : callRanges(value))
        out << value.mid(r.Start, r.End - r.Start);
    return out;
}

QString RemoveEventCall(const QString &value, const QString &call)
{
    const std::vector<TCallRange> ranges = callRanges(value);
    const QString wanted = call.trimmed();
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (value.mid(ranges[i].Start, ranges[i].End - ranges[i].Start) != wanted)
            continue;
        QString out = value;
        if (i + 1 < ranges.size())
            out.remove(ranges[i].Start, ranges[i + 1].Start - ranges[i].Start);
        else if (i > 0)
            out.remove(ranges[i - 1].End, ranges[i].End - ranges[i - 1].End);
        else
            out.remove(ranges[i].Start, ranges[i].End - ranges[i].Start);
        return out.trimmed();
    }
    return value.trimmed();
}

QString EventAttribute(const QString &tagText, const QString &event)
{
    return GetTagAttribute(tagText, event).replace(u"&quot;"_s, u"\""_s);
}

QStringList TagEvents(const QString &tagText)
{
    QStringList parts;
    ParseTagParts(tagText, parts);
    QStringList events;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (!parts[i].contains(u'='))
            continue;
        const QString name = parts[i].section(u'=', 0, 0).trimmed();
        if (name.size() > 2 && name.startsWith(u"on"_s, Qt::CaseInsensitive) && !events.contains(name, Qt::CaseInsensitive))
            events << name;
    }
    return events;
}

std::vector<TBrevlet> ListBrevlets(const QString &text, const QString &tagText)
{
    return ListBrevlets(text, tagText, TagEvents(tagText));
}

std::vector<TBrevlet> ListBrevlets(const QString &text, const QString &tagText, const QStringList &elementEvents)
{
    std::vector<TBrevlet> out;
    // The element's events the tag has, in the element's order, each named as the tag writes it.
    QStringList events;
    const QStringList written = TagEvents(tagText);
    for (const QString &event : elementEvents)
        for (const QString &attribute : written)
            if (attribute.compare(event, Qt::CaseInsensitive) == 0 && !events.contains(attribute))
                events << attribute;
    std::vector<TScriptElement> scripts;
    bool scanned = false;
    for (const QString &event : events) {
        const QString value = EventAttribute(tagText, event);
        for (const QString &call : SplitEventCalls(value)) {
            const qsizetype open = call.indexOf(u'(');
            const QString name = (open < 0 ? call : call.left(open)).trimmed();
            if (name.isEmpty())
                continue;
            if (!scanned) {
                scripts = scriptElements(text);
                scanned = true;
            }
            const QString function = u"function "_s + name + u'(';
            for (const TScriptElement &script : scripts) {
                const QString body = text.mid(script.Start, script.End - script.Start);
                if (!body.contains(function))
                    continue;
                for (qsizetype at = body.indexOf(kBlockStart); at >= 0; at = body.indexOf(kBlockStart, at + 1)) {
                    const qsizetype end = body.indexOf(kBlockEnd, at);
                    if (end < 0)
                        break;
                    const QString block = body.mid(at, end + kBlockEnd.size() - at);
                    if (!block.contains(function))
                        continue;
                    TBrevlet b;
                    b.ScriptStart = script.Start;
                    b.ScriptEnd = script.End;
                    b.BlockStart = script.Start + at;
                    b.BlockEnd = b.BlockStart + block.size();
                    b.Call = call;
                    b.BlockText = block;
                    b.Event = event;
                    out.push_back(b);
                }
            }
        }
    }
    return out;
}

qsizetype FindWholeWord(const QString &text, const QString &word, qsizetype from)
{
    for (qsizetype at = text.indexOf(word, from, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(word, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + word.size();
        const bool before = at == 0 || text[at - 1].isSpace() || text[at - 1] == u'>';
        const bool after = end == text.size() || text[end].isSpace() || text[end] == u'<';
        if (before && after)
            return at;
    }
    return -1;
}

QString LibraryUrl(const QString &documentFile, const QString &libraryFile)
{
    const QString library = QDir::fromNativeSeparators(libraryFile);
    if (!documentFile.isEmpty()) {
        const QString relative = MakeRelativePath(QDir::fromNativeSeparators(documentFile), library);
        if (!relative.isEmpty() && !QDir::isAbsolutePath(relative))
            return relative;
    }
    return QUrl::fromLocalFile(library).toString(QUrl::FullyEncoded);
}

bool ProvideLibraryFile(const QString &libraryFile, const QString &installedFile)
{
    if (QFileInfo::exists(libraryFile))
        return true;
    if (installedFile.isEmpty() || !QFileInfo(installedFile).isFile())
        return false;
    if (!QDir().mkpath(QFileInfo(libraryFile).absolutePath()) || !QFile::copy(installedFile, libraryFile)) {
        qWarning("The script library could not be copied to %s", qPrintable(libraryFile));
        return false;
    }
    // A copy of a read-only installation is the user's to change.
    QFile::setPermissions(libraryFile, QFile::permissions(libraryFile) | QFileDevice::WriteOwner);
    return true;
}

bool HasLibraryLink(const QString &text)
{
    for (const TScriptElement &script : scriptElements(text))
        if (GetTagAttribute(text.mid(script.Start, script.OpenEnd - script.Start), u"src"_s)
                .contains(u"kvscrlib.js"_s, Qt::CaseInsensitive))
            return true;
    return false;
}

namespace {

// Inserts the library link unless the page has one; its offset, or -1 when nothing was inserted.
qsizetype insertLibraryLink(TKVDocument &document, const QString &libraryUrl, qsizetype &length)
{
    const QString text = document.GetText();
    if (HasLibraryLink(text))
        return -1;
    const qsizetype head = FindWholeWord(text, u"</HEAD>"_s);
    if (head < 0)
        return -1;
    const QString line = u"<SCRIPT SRC=\""_s + libraryUrl + u"\"></SCRIPT>"_s + kCR;
    document.InsertAt(head, line);
    length = line.size();
    return head;
}

// The library link, and the tag moved along when the link went before it.
void linkLibrary(TKVDocument &document, TBrevletTag &tag, const QString &libraryUrl)
{
    qsizetype length = 0;
    const qsizetype at = insertLibraryLink(document, libraryUrl, length);
    if (at >= 0 && at <= tag.Start)
        tag.Start += length;
}

} // namespace

bool EnsureLibraryLink(TKVDocument &document, const QString &libraryUrl)
{
    qsizetype length = 0;
    return insertLibraryLink(document, libraryUrl, length) >= 0;
}

bool AddBrevlet(TKVDocument &document, TBrevletTag &tag, const std::vector<TBrevlet> &listed,
                const TBrevletChoice &choice, const QString &libraryUrl)
{
    if (!textAt(document, tag.Start, tag.Text) || choice.Name.isEmpty() || choice.Event.isEmpty())
        return false;
    UndoGroup group(document);
    const QString text = document.GetText();
    const QString block = BuildBrevletBlock(choice.Name, choice.Template);
    qsizetype at = -1;
    QString insert = block;
    if (!listed.empty()) {
        if (auto last = current(document, tag, listed.back()))
            at = last->BlockEnd;
    }
    if (at < 0 && FindWholeWord(text, u"<SCRIPT>"_s) >= 0) {
        const std::vector<TScriptElement> scripts = scriptElements(text);
        if (!scripts.empty())
            at = std::min_element(scripts.begin(), scripts.end(), [](const auto &a, const auto &b) {
                     return a.CloseStart < b.CloseStart;
                 })->CloseStart;
    }
    if (at < 0) {
        insert = u"<SCRIPT>"_s + block + u"</SCRIPT>"_s + kCR;
        const qsizetype head = FindWholeWord(text, u"</HEAD>"_s);
        at = head >= 0 ? head : tag.Start;
    }
    try {
        document.InsertAt(at, insert);
    } catch (...) {
        insert.clear(); // the rest of the add goes on
    }
    if (at <= tag.Start)
        tag.Start += insert.size();

    QString newTag = tag.Text;
    appendCall(newTag, choice.Event, BrevletCall(choice));
    document.ReplaceRange(tag.Start, tag.Text.size(), newTag);
    tag.Text = newTag;
    linkLibrary(document, tag, libraryUrl);
    return true;
}

bool EditBrevlet(TKVDocument &document, TBrevletTag &tag, const TBrevlet &brevlet, const TBrevletChoice &choice,
                 const QString &libraryUrl)
{
    if (!textAt(document, tag.Start, tag.Text) || choice.Name.isEmpty() || choice.Event.isEmpty())
        return false;
    const std::optional<TBrevlet> found = current(document, tag, brevlet);
    if (!found)
        return false;
    UndoGroup group(document);
    QString block = BuildBrevletBlock(choice.Name, choice.Template);
    while (block.startsWith(kCR))
        block.remove(0, 1);
    while (block.endsWith(kCR))
        block.chop(1);
    document.ReplaceRange(found->BlockStart, found->BlockText.size(), block);
    if (found->BlockStart < tag.Start)
        tag.Start += block.size() - found->BlockText.size();

    QString newTag = tag.Text;
    dropCall(newTag, found->Event, found->Call);
    appendCall(newTag, choice.Event, BrevletCall(choice));
    document.ReplaceRange(tag.Start, tag.Text.size(), newTag);
    tag.Text = newTag;
    linkLibrary(document, tag, libraryUrl);
    return true;
}

bool RemoveBrevlet(TKVDocument &document, TBrevletTag &tag, const TBrevlet &brevlet)
{
    if (!textAt(document, tag.Start, tag.Text))
        return false;
    const std::optional<TBrevlet> found = current(document, tag, brevlet);
    if (!found)
        return false;
    UndoGroup group(document);
    // The block goes with the line breaks it was written with.
    qsizetype from = found->BlockStart, to = found->BlockEnd;
    const QString text = document.GetText();
    if (from > 0 && text[from - 1] == kCR && to < text.size() && text[to] == kCR)
        --from, ++to;
    document.ReplaceRange(from, to - from, QString());
    qsizetype removed = to - from;
    if (from < tag.Start)
        tag.Start -= removed;

    // An element left empty goes as a whole, with its line break.
    const QString after = document.GetText();
    const qsizetype open = after.indexOf(u'>', found->ScriptStart);
    const qsizetype close = open < 0 ? -1 : after.indexOf(u"</SCRIPT>"_s, open, Qt::CaseInsensitive);
    if (close >= 0 && after.mid(open + 1, close - open - 1).trimmed().isEmpty()) {
        qsizetype end = close + 9;
        if (end < after.size() && after[end] == kCR)
            ++end;
        if (end < after.size() && after[end] == u'\n')
            ++end;
        document.ReplaceRange(found->ScriptStart, end - found->ScriptStart, QString());
        if (found->ScriptStart < tag.Start)
            tag.Start -= end - found->ScriptStart;
    }

    QString newTag = tag.Text;
    dropCall(newTag, found->Event, found->Call);
    document.ReplaceRange(tag.Start, tag.Text.size(), newTag);
    tag.Text = newTag;
    return true;
}

} // namespace kv::scripts
