/*
 * Carries out the commands that put tags and text at the selection, and reads or replaces the body
 * and head parts of a page. The formatting commands pass through WrapSelection to InsertTag, which
 * replaces the selection and sets the new one, while AppendAfterSelection leaves the selected text
 * in place. Commands that make their own edits use undoStep to keep them together. Two hooks,
 * shared by the whole program, inform a listener after InsertTag and after a header part was
 * really replaced. The header functions rest on FindTagRange, which turns one-based positions into
 * a zero-based start and a length.
 */
#include "editing/tagcommands.h"
#include "editing/taginserted.h"

#include "core/fileutils.h"
#include "core/strutils.h"
#include "documents/tagtext.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace kv::editing {

namespace {

// Runs the edits of one command as one undo step.
template <typename F>
void undoStep(IEditTarget &target, const QString &name, F edit)
{
    TKVDocument *document = target.Document();
    if (!document)
        return;
    document->BeginUndoGroup(name);
    try {
        edit(*document);
    } catch (...) {
        // Closes the group before the exception goes on, so that later edits do not fall into it.
        document->EndUndoGroup();
        throw;
    }
    document->EndUndoGroup();
}

// The link to a file, as an attribute's value: a quote in a name never ends the attribute.
QString hrefFor(const QString &documentFile, const QString &targetFile)
{
    // The quote is replaced after the path has become a URL, so the "&" of the reference is not
    // itself converted.
    return PathToFileURL(MakeRelativePath(documentFile, targetFile)).replace(u'"', u"&quot;"_s);
}

} // namespace

namespace {
TTagInsertedHook &tagInsertedHook()
{
    // A local static is built on first use, so the hook can be set at any time, even while other
    // static objects are being constructed.
    static TTagInsertedHook hook;
    return hook;
}
} // namespace

void SetTagInsertedHook(TTagInsertedHook hook) { tagInsertedHook() = std::move(hook); }

namespace {
THeaderRewrittenHook &headerRewrittenHook()
{
    static THeaderRewrittenHook hook;
    return hook;
}

// The page's header went back into the document: the listener hears of it.
bool headerRewritten(TKVDocument &document, bool replaced)
{
    // A setter that found nothing to replace stays silent, and an empty hook is skipped.
    if (replaced) {
        if (const THeaderRewrittenHook &hook = headerRewrittenHook())
            hook(document);
    }
    return replaced;
}
} // namespace

void SetHeaderRewrittenHook(THeaderRewrittenHook hook) { headerRewrittenHook() = std::move(hook); }

void InsertTag(IEditTarget &target, QString open, QString close, bool noUnwrap)
{
    TKVDocument *document = target.Document();
    if (!document)
        return;
    const qsizetype start = target.SelStart();
    const qsizetype length = target.SelLength();
    const bool hadSelection = length > 0;
    // Worked out before UnwrapTagPair is called with the two strings, so it reflects what the
    // caller passed in.
    const bool caretBetween = !open.isEmpty() && !close.isEmpty() && length == 0;
    bool unwrapped = false;
    if (!noUnwrap)
        unwrapped = UnwrapTagPair(open, close);
    // After an unwrap, open alone is the new text and close is left out.
    const QString text = unwrapped ? open : open + close;
    document->ReplaceRange(start, length, text);
    // The new text stays selected, so the same command can be given again on it. Without a
    // selection the caret goes between the two parts, or behind the text when one part is empty.
    if (hadSelection)
        target.SetSelection(start, text.size());
    else if (caretBetween)
        target.SetSelection(start + open.size(), 0);
    else
        target.SetSelection(start + text.size(), 0);
    if (const TTagInsertedHook &hook = tagInsertedHook())
        hook(*document);
}

void AppendAfterSelection(IEditTarget &target, const QString &text)
{
    TKVDocument *document = target.Document();
    if (!document)
        return;
    const qsizetype start = target.SelStart();
    const qsizetype length = target.SelLength();
    document->InsertAt(start + length, text);
    // The selection grows by the added text: 4 characters at 10 followed by "<P>" become 7
    // characters at 10.
    if (length == 0)
        target.SetSelection(start + text.size(), 0);
    else
        target.SetSelection(start, length + text.size());
}

void WrapSelection(IEditTarget &target, const QString &openTag, const QString &closeTag)
{
    // InsertTag overwrites the selection, so the selected text has to travel in the opening part:
    // for "word" in bold, open is "<B>word" and close is "</B>".
    InsertTag(target, openTag + target.SelText(), closeTag);
}

void InsertBoldTags(IEditTarget &target, bool strongTag)
{
    WrapSelection(target, strongTag ? u"<STRONG>"_s : u"<B>"_s, strongTag ? u"</STRONG>"_s : u"</B>"_s);
}

void InsertItalicTags(IEditTarget &target, bool emTag)
{
    WrapSelection(target, emTag ? u"<EM>"_s : u"<I>"_s, emTag ? u"</EM>"_s : u"</I>"_s);
}

void InsertUnderlineTags(IEditTarget &target) { WrapSelection(target, u"<U>"_s, u"</U>"_s); }
void InsertCenterTags(IEditTarget &target) { WrapSelection(target, u"<CENTER>"_s, u"</CENTER>"_s); }

void InsertParagraphTags(IEditTarget &target, bool paraContainer)
{
    if (paraContainer)
        WrapSelection(target, u"<P>"_s, u"</P>"_s);
    else
        AppendAfterSelection(target, u"<P>"_s);
}

void InsertNonBreakingSpace(IEditTarget &target) { AppendAfterSelection(target, u"&nbsp;"_s); }

QString RemoveHeadingText(const QString &selection)
{
    const qsizetype p = selection.toLower().indexOf(u"<h"_s);
    if (p < 0)
        return selection;
    // Skips four characters, the length of a heading tag with a one-digit level and no attributes.
    // For "<H2>Title</H2>" the rest is "Title</H2>", the end tag is at the one-based position 6,
    // and cutting to 5 leaves "Title". Text in front of the heading is dropped, and without an end
    // tag the whole rest is kept.
    QString rest = selection.mid(p + 4);
    const qsizetype end = PosNoCase(u"</h"_s, rest);
    if (end > 0)
        rest.truncate(end - 1);
    return rest;
}

void InsertHeading(IEditTarget &target, int level)
{
    // Level 0 or below removes the heading instead of adding one.
    if (level > 0) {
        const QString n = QString::number(level);
        WrapSelection(target, u"<H"_s + n + u">"_s, u"</H"_s + n + u">"_s);
        return;
    }
    if (target.SelLength() <= 0)
        return;
    const QString selection = target.SelText();
    const QString text = RemoveHeadingText(selection);
    // Equal texts mean there was no heading, so no undo step is made.
    if (text == selection)
        return;
    undoStep(target, u"Heading"_s, [&](TKVDocument &) { target.ReplaceAndSelect(text); });
}

void InsertLineBreak(IEditTarget &target)
{
    const QString selected = target.SelText();
    undoStep(target, u"Line Break"_s, [&](TKVDocument &document) {
        const qsizetype start = target.SelStart();
        QString text;
        if (selected.isEmpty()) {
            text = u"<BR>"_s;
        } else if (selected.contains(u"\r\n"_s)) {
            // Each line break gets the tag in front of it, and the last line, which has no break
            // of its own, gets one at the end: lines "a" and "b" both end in BR.
            text = ReplaceAllNoCase(selected, u"\r\n"_s, u"<BR>\r\n"_s) + u"<BR>"_s;
        } else {
            // A document with LF or CR line ends: each of its line breaks gets the tag the same way.
            for (qsizetype i = 0; i < selected.size(); ++i) {
                if (selected[i] == u'\n' || selected[i] == u'\r')
                    text += u"<BR>"_s;
                text += selected[i];
            }
            text += u"<BR>"_s;
        }
        // Removing and inserting are two edits, which is why they run inside undoStep.
        document.ReplaceRange(start, selected.size(), QString());
        document.InsertAt(start, text);
        // The caret goes in front of the inserted text, with nothing selected.
        target.SetSelection(start, 0);
    });
}

QString DateTimeText(const QLocale &locale, const QDateTime &when)
{
    // A short time is hours and minutes: some locales' short format still shows the seconds or the
    // zone (the C locale's is "HH:mm:ss").
    static const QRegularExpression seconds(u"[:.]?s{1,2}([.,]z{1,3})?"_s);
    static const QRegularExpression zone(u"\\s*t+"_s);
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Turns "HH:mm:ss" into "HH:mm"; the separator goes together with the seconds.
    timeFormat.remove(seconds);
    timeFormat.remove(zone);
    return locale.toString(when.date(), QLocale::ShortFormat) + u' '
           + locale.toString(when.time(), timeFormat.trimmed());
}

void InsertDateTime(IEditTarget &target)
{
    // With an empty closing part the caret ends up behind the text; a selection is replaced by it.
    InsertTag(target, DateTimeText(QLocale::system(), QDateTime::currentDateTime()), QString());
}

void InsertAppTitle(IEditTarget &target) { InsertTag(target, u"Korvex Professional 6"_s, QString()); }

void InsertFileName(IEditTarget &target)
{
    const QString name = target.FileName();
    InsertTag(target, name.isEmpty() ? u"Untitled"_s : name, QString());
}

QString BuildLinkTag(const QString &documentFile, const QString &targetFile, const QString &selection)
{
    const QString href = hrefFor(documentFile, targetFile);
    // A selection with visible text becomes the link text as it stands, since it may hold markup.
    // A blank one is kept behind the link, which then shows the escaped file name.
    if (!selection.trimmed().isEmpty())
        return u"<A HREF=\""_s + href + u"\">"_s + selection + u"</A>"_s;
    return u"<A HREF=\""_s + href + u"\">"_s + QFileInfo(targetFile).fileName().toHtmlEscaped() + u"</A>"_s + selection;
}

QString BuildImageTag(const QString &documentFile, const QString &imageFile, const QString &selection)
{
    const QString href = hrefFor(documentFile, imageFile);
    // With text selected the result is a link to the image file, not an image tag.
    if (!selection.trimmed().isEmpty())
        return u"<A HREF=\""_s + href + u"\">"_s + selection + u"</A>"_s;
    QString tag = u"<IMG SRC=\""_s + href + u'"';
    const QSize size = QImageReader(imageFile).size();
    // A file whose size cannot be read still gets its tag, just without WIDTH and HEIGHT.
    if (size.isValid()) {
        tag += u" WIDTH=\""_s + QString::number(size.width()) + u'"';
        tag += u" HEIGHT=\""_s + QString::number(size.height()) + u'"';
    }
    tag += u" BORDER=\"0\""_s;
    const QFileInfo info(imageFile);
    // The ALT text holds name and file size, such as "logo.gif - 2048 Bytes".
    if (info.exists())
        tag += u" ALT=\""_s + info.fileName().toHtmlEscaped() + u" - "_s + QString::number(info.size()) + u" Bytes\""_s;
    return tag + u'>' + selection;
}

bool FindTagRange(TKVDocument &document, const QString &open, const QString &close, qsizetype &start,
                  qsizetype &length)
{
    const QString text = document.GetText();
    const qsizetype from = PosNoCase(open, text);
    if (from <= 0)
        return false;
    // The search for close starts right behind open. In "<P><BODY>" with "<BODY" and ">", from is
    // 4 and the search begins at 4 - 1 + 5 + 1 = 9, where the ">" is; start becomes 3 and length 9
    // - 1 + 1 - 3 = 6. When either part is missing, start and length keep their values.
    const qsizetype to = PosFrom(close.toLower(), text.toLower(), from - 1 + open.size() + 1);
    if (to <= 0)
        return false;
    start = from - 1;
    length = to - 1 + close.size() - start;
    return true;
}

namespace {

// The text of the first range from open through close, empty when there is none.
QString RangeText(TKVDocument &document, const QString &open, const QString &close)
{
    qsizetype start = 0, length = 0;
    if (!FindTagRange(document, open, close, start, length))
        return {};
    return document.GetTextRange(start, length);
}

// The first range from open through close replaced by text; false (nothing changed) without one.
bool ReplaceFirstRange(TKVDocument &document, const QString &open, const QString &close, const QString &text)
{
    qsizetype start = 0, length = 0;
    if (!FindTagRange(document, open, close, start, length))
        return false;
    document.ReplaceRange(start, length, text);
    return true;
}

} // namespace

QString GetBodyTag(TKVDocument &document)
{
    // The opening part has no ">", so a tag with attributes is found too, and the range ends at
    // the first ">" after it.
    return RangeText(document, u"<BODY"_s, u">"_s);
}

bool SetBodyTag(TKVDocument &document, const QString &tag)
{
    // The whole tag is replaced, so the new one must bring its own angle brackets and attributes.
    return headerRewritten(document, ReplaceFirstRange(document, u"<BODY"_s, u">"_s, tag));
}

QString GetHeadTag(TKVDocument &document)
{
    return RangeText(document, u"<HEAD"_s, u">"_s);
}

bool SetHead(TKVDocument &document, const QString &head)
{
    // Replaces everything through the end tag, so head must contain both HEAD tags; GetHeadTag
    // returns just the opening one.
    return headerRewritten(document, ReplaceFirstRange(document, u"<HEAD"_s, u"</HEAD>"_s, head));
}

bool SetHeadContent(TKVDocument &document, const QString &content)
{
    // Looks for the opening tag without attributes and puts both tags back around content. Where
    // the page has no such tag, the answer is false and nothing changes.
    return headerRewritten(document,
                           ReplaceFirstRange(document, u"<HEAD>"_s, u"</HEAD>"_s, u"<HEAD>"_s + content + u"</HEAD>"_s));
}

} // namespace kv::editing
