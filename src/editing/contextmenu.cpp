/*
 * Works out, for one offset in a document, which context menu items apply, filling a fresh
 * TEditorContext and returning as soon as the case is settled. The kind of token at the offset
 * picks the path: a colour value ends the work at once, kinds other than 1 look for the enclosing
 * tag, and kind 1 goes on to the spelling check. A tag found that way replaces the token's range
 * with its own, which may then be widened through its end tag.
 */
#include "editing/contextmenu.h"

#include "core/fileutils.h"
#include "core/strutils.h"
#include "core/taghelpers.h"
#include "documents/tagtext.h"
#include "documents/textbuffersearch.h"
#include "editing/buffersearch.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

// Widens the context range from its start through the first end text after it.
void widenThrough(TKVDocument &document, TEditorContext &context, const QString &endText)
{
    // The search begins at the context start and the length is counted from there: a start of 10
    // with "</a>" found at 30 gives 30 + 4 - 10 = 24. Without a match the range stays as it was.
    const qsizetype at = FindInBuffer(*document.GetTextBuffer(), endText, context.ContextStart, document.GetLength(), {});
    if (at >= 0)
        context.ContextLength = at + endText.size() - context.ContextStart;
}

} // namespace

TEditorContext ComputeEditorContext(TKVDocument &document, qsizetype offset, bool isHtml, bool hasSelection,
                                    const QString &fileName, const IWordChecker *checker)
{
    TEditorContext context;
    context.SelectElementItems = isHtml && !hasSelection;
    // An offset equal to the length is already past the last character. SelectElementItems is set
    // before this test, so it can be true while PopUp is false.
    if (offset < 0 || offset >= document.GetLength())
        return context;
    context.PopUp = true;

    qsizetype start = 0, length = 0;
    const int kind = document.TokenAt(offset, start, length);
    context.ContextTokenKind = kind;
    context.ContextStart = start;
    context.ContextLength = length;
    const QString tokenText = length > 0 ? document.GetTextRange(start, length) : QString();
    context.ContextTagKind = tokenText.trimmed();

    // A colour value: "#" and six digits.
    const qsizetype hash = tokenText.indexOf(u'#');
    // The "#" need not open the token: in a token that starts at 40 with "#" at index 1,
    // ColourStart is 41.
    if (kind == 16 && hash >= 0 && tokenText.size() > 6) {
        context.EditColor = true;
        context.ColourStart = start + hash;
        return context;
    }

    if (kind != 1) {
        TTextBufferSearch search;
        search.SetTextBuffer(document.GetTextBuffer());
        TSearchObj tag;
        // Outside a tag the context keeps the token's own range and text.
        if (!search.FindEnclosingTag(tag, offset))
            return context;
        context.ContextStart = tag.Start;
        context.ContextLength = tag.End - tag.Start;
        context.ContextTagKind = tag.Text;
        if (IsEditableTagKind(tag.Text)) {
            context.ContextTagKind = ClassifyTagText(tag.Text);
            context.EditTag = true;
            context.EditTagCaption = u"Edit "_s + context.ContextTagKind + u" Tag"_s;
            context.ImageItems = context.ContextTagKind == u"Image"_s;
        }
        const QString lower = tag.Text.toLower();
        if (lower.startsWith(u"<a href"_s) || lower.startsWith(u"<a href ="_s)) {
            widenThrough(document, context, u"</a>"_s);
            QString text = tag.Text;
            // The two replacements work in this order: "<a href = " first becomes "<a href= " and
            // then "<a href=", so the attribute is looked up in one spelling.
            text.replace(u"<a href ="_s, u"<a href="_s, Qt::CaseInsensitive);
            text.replace(u"<a href= "_s, u"<a href="_s, Qt::CaseInsensitive);
            QString href = FileURLToPath(GetTagAttribute(text, u"HREF"_s));
            // The file test needs a bare path: "page.htm#top" is cut to "page.htm", and a lone
            // "#top" becomes empty and offers no file.
            const qsizetype fragment = href.indexOf(u'#');
            if (fragment >= 0)
                href.truncate(fragment);
            if (!href.isEmpty() && !fileName.isEmpty()) {
                const QString path = MakeAbsolutePath(fileName, href);
                if (QFileInfo(path).isFile())
                    context.OpenFilePath = path;
            }
        } else if (lower.startsWith(u"<font"_s)) {
            widenThrough(document, context, u"</font>"_s);
        } else if (lower.startsWith(u"<textarea"_s)) {
            widenThrough(document, context, u"</textarea>"_s);
        } else if (lower.startsWith(u"<select"_s)) {
            widenThrough(document, context, u"</select>"_s);
        } else if (lower.startsWith(u"<p"_s)) {
            widenThrough(document, context, u"</P>"_s);
        }
        return context;
    }

    if (checker && checker->IsAvailable()) {
        qsizetype wordStart = 0, wordLength = 0;
        if (document.FindWord(offset, wordStart, wordLength) && wordLength > 0) {
            const QString word = document.GetTextRange(wordStart, wordLength);
            if (checker->IsMisspelled(word)) {
                context.MisspelledWord = word;
                context.WordStart = wordStart;
                context.Suggestions = checker->Suggestions(word);
            }
        }
    }
    return context;
}
