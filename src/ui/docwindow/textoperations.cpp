// The document window's operations on the text of the active document and the selection of the
// active pane: what the commands, dialogs and panels call to read and change the text.

#include "ui/docwindow/docwindow.h"

#include "ui/docwindow/mdi.h"
#include "core/taghelpers.h"
#include "documents/kvdocument.h"
#include "documents/tagtext.h"
#include "documents/textbuffersearch.h"
#include "editor/generictexteditor.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs a read of the document; failures answer the fallback.
template <typename T, typename F>
T guardedRead(T fallback, F &&read)
{
    // Only std::exception is caught; anything else thrown still reaches the caller. The return
    // type comes from the fallback alone, so callers write qsizetype(0) rather than 0 to keep a
    // large offset from being narrowed to int.
    try {
        return read();
    } catch (const std::exception &) {
        return fallback;
    }
}

} // namespace

// --- text and selection -----------------------------------------------------------------------------

QString TfrmDoc::SelText() const
{
    const TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc)
        return QString();
    // The selection is read inside the guarded call, and an empty selection asks for a range of
    // length 0.
    return guardedRead(QString(), [&] { return doc->GetTextRange(GetSelStart(), GetSelLength()); });
}

void TfrmDoc::SetSelText(const QString &text)
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc)
        return;
    // The start is taken before the text changes, because the edit may move the editor's
    // selection. Replacing 4 characters at offset 10 with 6 new ones then selects 10 to 16; an
    // empty text leaves a caret at 10. If the replacement throws, the line that sets the new range
    // is skipped.
    const qsizetype start = GetSelStart();
    try {
        doc->ReplaceRange(start, GetSelLength(), text);
        editor()->SetRange(start, start + text.size());
    } catch (const std::exception &) {
    }
}

QString TfrmDoc::Text() const
{
    const TKVDocument *doc = m_mdi->ActiveDocument();
    return doc ? guardedRead(QString(), [&] { return doc->GetText(); }) : QString();
}

void TfrmDoc::SetText(const QString &text)
{
    if (TKVDocument *doc = m_mdi->ActiveDocument()) {
        try {
            doc->SetText(text);
        } catch (const std::exception &) {
        }
    }
}

qsizetype TfrmDoc::DocLength() const
{
    const TKVDocument *doc = m_mdi->ActiveDocument();
    return doc ? guardedRead(qsizetype(0), [&] { return doc->GetLength(); }) : 0;
}

QString TfrmDoc::GetTextRange(qsizetype start, qsizetype count) const
{
    const TKVDocument *doc = m_mdi->ActiveDocument();
    return doc ? guardedRead(QString(), [&] { return doc->GetTextRange(start, count); }) : QString();
}

// The offset is in the document's text, and the selection is not set here, unlike in SetSelText.
void TfrmDoc::InsertTextAt(const QString &text, qsizetype offset)
{
    if (TKVDocument *doc = m_mdi->ActiveDocument()) {
        try {
            doc->InsertAt(offset, text);
        } catch (const std::exception &) {
        }
    }
}

qsizetype TfrmDoc::GetSelStart() const
{
    // The editor is asked only while a document is active; without one the start and the length
    // are both 0, which reads as a caret at the top.
    return m_mdi->ActiveDocument() ? editor()->GetStart() : 0;
}

qsizetype TfrmDoc::GetSelLength() const
{
    return m_mdi->ActiveDocument() ? editor()->GetLength() : 0;
}

qsizetype TfrmDoc::GetSelEnd() const
{
    return GetSelStart() + GetSelLength();
}

void TfrmDoc::SetCaretPos(qsizetype offset)
{
    if (m_mdi->ActiveDocument())
        editor()->SetRange(offset, offset);
}

void TfrmDoc::SetSelection(qsizetype start, qsizetype length)
{
    // SetRange takes a start and an end, not a length, hence the sum.
    if (m_mdi->ActiveDocument())
        editor()->SetRange(start, start + length);
}

void TfrmDoc::DeleteSelection()
{
    // With nothing selected no replacement is sent to the document at all.
    if (GetSelLength() > 0)
        SetSelText(QString());
}

void TfrmDoc::SelectAll()
{
    if (m_mdi->ActiveDocument())
        editor()->SetRange(0, DocLength());
}

// Searches from start to the end of the document and answers the offset of the first match. The
// answer is -1 for no match, an empty search text, no active document or a failed read, so callers
// test for a negative value before using it as an offset.
qsizetype TfrmDoc::FindText(const QString &text, qsizetype start, bool wholeWord, bool matchCase) const
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc || text.isEmpty())
        return -1;
    return guardedRead(qsizetype(-1), [&]() -> qsizetype {
        TTextBufferSearch search;
        search.SetTextBuffer(doc->GetTextBuffer());
        search.SetFindText(text);
        search.SetWholeWord(wholeWord);
        search.SetMatchCase(matchCase);
        search.SetRange(start, doc->GetLength());
        TSearchObj match;
        return search.FindNext(match) ? match.Start : -1;
    });
}

// --- words, lines and tokens ------------------------------------------------------------------------

qsizetype TfrmDoc::FindWordEnd(qsizetype position) const
{
    const TKVDocument *doc = m_mdi->ActiveDocument();
    qsizetype end = 0;
    // The document's own yes or no is folded into the result: 0 stands for no word, no document or
    // a failed read.
    if (!doc || !guardedRead(false, [&] { return doc->FindWordEnd(position, end); }))
        return 0;
    return end;
}

qsizetype TfrmDoc::FindWordStart(qsizetype position) const
{
    const TKVDocument *doc = m_mdi->ActiveDocument();
    qsizetype start = 0;
    // As in FindWordEnd, 0 covers every failure, but here it is also a real answer for a word that
    // opens the document.
    if (!doc || !guardedRead(false, [&] { return doc->FindWordStart(position, start); }))
        return 0;
    return start;
}

qsizetype TfrmDoc::NextLineStart(qsizetype position) const
{
    const TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc)
        return 0;
    return guardedRead(qsizetype(0), [&] {
        qsizetype line = doc->GetLineFromOffset(position);
        // The last line has no next one: its own start.
        if (line + 1 < doc->GetLineCount())
            ++line;
        return doc->GetLineStart(line);
    });
}

qsizetype TfrmDoc::GetCaretLine() const
{
    const TKVDocument *doc = m_mdi->ActiveDocument();
    // For a selection over several lines this is the line where it starts, not where it ends.
    return doc ? guardedRead(qsizetype(0), [&] { return doc->GetLineFromOffset(GetSelStart()); }) : 0;
}

qsizetype TfrmDoc::GetLineStart(qsizetype line) const
{
    const TKVDocument *doc = m_mdi->ActiveDocument();
    return doc ? guardedRead(qsizetype(0), [&] { return doc->GetLineStart(line); }) : 0;
}

void TfrmDoc::ReplaceTextRange(qsizetype start, qsizetype length, const QString &text)
{
    // An exception from the document is not caught here, unlike in SetSelText, so the caller has
    // to expect one. The selection is not set either.
    if (TKVDocument *doc = m_mdi->ActiveDocument())
        doc->ReplaceRange(start, length, text);
}

void TfrmDoc::RepaintEditor()
{
    editor()->viewport()->update();
}

int TfrmDoc::TokenAt(qsizetype position, qsizetype &start, qsizetype &length) const
{
    // Both results are cleared first, so they are defined even when no document is active. A
    // negative return means there is no token to use, and the two scans below stop on it.
    start = length = 0;
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc)
        return -1;
    return guardedRead(-1, [&] { return doc->TokenAt(position, start, length); });
}

namespace {

bool kindMatches(int wanted, int kind)
{
    // The match is one-sided: a search for kind 5 also accepts kind 6, but a search for 6 accepts
    // only 6.
    return kind == wanted || (wanted == 5 && kind == 6);
}

} // namespace

// Walks forward token by token and answers the start of the first match, or -1. The token that
// holds from is never the answer. With tokens at 0-4, 4-10 and 10-12 and from at 6, the first call
// gives start 4 and size 6, so the first token tested is the one at 10.
qsizetype TfrmDoc::FindNextTokenOfKind(int kind, qsizetype from) const
{
    const qsizetype length = DocLength();
    qsizetype start = 0, size = 0;
    if (TokenAt(from, start, size) < 0)
        return -1;
    qsizetype p = start;
    while (p < length) {
        // A token of no length would never advance: the scan ends there.
        if (size <= 0)
            return -1;
        p += size;
        if (p >= length)
            break;
        const int found = TokenAt(p, start, size);
        if (found < 0)
            return -1;
        p = start;
        if (kindMatches(kind, found))
            return p;
    }
    return -1;
}

// Walks backward: one step left of a token's start lands on the last character of the token before
// it, and TokenAt turns that into its start. With tokens at 0-4 and 4-8 and from at 5, the scan
// goes from 4 to 3 and tests the token that starts at 0. The token that holds from is not tested.
qsizetype TfrmDoc::FindPrevTokenOfKind(int kind, qsizetype from) const
{
    qsizetype start = 0, size = 0;
    if (TokenAt(from, start, size) < 0)
        return -1;
    qsizetype p = start;
    while (p > 0) {
        --p;
        // Offset 0 itself is never looked at.
        if (p < 1)
            break;
        const int found = TokenAt(p, start, size);
        if (found < 0)
            return -1;
        p = start;
        if (kindMatches(kind, found))
            return p;
    }
    return -1;
}

// --- tags and the body ----------------------------------------------------------------------------

QString TfrmDoc::FindTagRange(const QString &openText, const QString &closeText, const TagRangeOptions &options)
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc || openText.isEmpty() || closeText.isEmpty())
        return QString();
    try {
        const qsizetype length = doc->GetLength();
        TTextBufferSearch opening;
        opening.SetTextBuffer(doc->GetTextBuffer());
        opening.SetFindText(openText);
        opening.SetRange(0, length);
        TSearchObj open;
        if (!opening.FindNext(open))
            return QString();
        TTextBufferSearch closing;
        closing.SetTextBuffer(doc->GetTextBuffer());
        closing.SetFindText(closeText);
        // The closing text is looked for only after the opening text, so an earlier occurrence of
        // it cannot end the range.
        closing.SetRange(open.End, length);
        TSearchObj close;
        if (!closing.FindNext(close))
            return QString();
        const qsizetype start = open.Start;
        qsizetype end = close.End;
        // The text is copied before any replacement, so the caller gets the old range with both
        // markers. For an opening at 10-16 and a closing at 20-27 that is 17 characters; a
        // replacement of 5 characters then moves end from 27 to 15.
        const QString found = doc->GetTextRange(start, end - start);
        if (options.Replace) {
            doc->ReplaceRange(start, end - start, options.ReplaceText);
            end = start + options.ReplaceText.size();
        }
        // SelectIt wins when both options are set; with neither, this method leaves the selection
        // alone. Both use the end as adjusted for the replacement.
        if (options.SelectIt)
            SetSelection(start, end - start);
        else if (options.CaretAfter)
            SetCaretPos(end);
        return found;
    } catch (const std::exception &) {
        return QString();
    }
}

void TfrmDoc::GoToBody()
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc)
        return;
    try {
        // The tag name is matched in either case, and the search for ">" starts at the tag itself
        // so that earlier tags do not count.
        const qsizetype body = FindText(u"<body"_s, 0, false, false);
        if (body < 0)
            return;
        const qsizetype close = FindText(u">"_s, body, false, true);
        // With nothing after the ">" there is no next line to go to, and the caret stays where it
        // is.
        if (close < 0 || close + 1 >= doc->GetLength())
            return;
        // Only a start tag that ends its line: the caret goes to the start of the next line, past
        // the whole line break whether it is CR LF, LF or CR.
        const QString after = doc->GetTextRange(close + 1, 1);
        if (after != u"\r"_s && after != u"\n"_s)
            return;
        SetCaretPos(NextLineStart(close + 1));
    } catch (const std::exception &) {
    }
}

QString TfrmDoc::GetPreviewText() const
{
    const TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc)
        return QString();
    QString text = Text();
    // Only line-end type 2 is converted. The fallback 0 differs from it, so a failed read of the
    // type returns the text unchanged.
    if (guardedRead(0, [&] { return int(doc->GetLineEndType()); }) != 2)
        return text;
    // Every line break (CR LF, a lone LF, a lone CR) becomes CR LF.
    QString result;
    // Room for one added character in sixteen: 1600 characters reserve 1700. More line breaks than
    // that only make the string grow again.
    result.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r') {
            result += u"\r\n"_s;
            // The LF of a CR LF pair is skipped, since the pair has already been written. CR LF LF
            // therefore gives two line breaks, not three.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (c == u'\n') {
            result += u"\r\n"_s;
        } else {
            result += c;
        }
    }
    return result;
}

// --- the tag under the pointer ----------------------------------------------------------------------

QString TfrmDoc::GetTagAtPoint(const QPoint &screenPoint) const
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc)
        return QString();
    try {
        const QPoint local = editor()->viewport()->mapFromGlobal(screenPoint);
        const TEditorHitTest hit = editor()->HitTest(local.x(), local.y());
        // Only a hit in area 9 with an offset inside the text goes on to the tag search. An offset
        // equal to the document's length is past the last character and is refused.
        if (hit.Area != 9 || hit.Offset < 0 || hit.Offset >= doc->GetLength())
            return QString();
        TTextBufferSearch search;
        search.SetTextBuffer(doc->GetTextBuffer());
        TSearchObj tag;
        if (!search.FindEnclosingTag(tag, hit.Offset))
            return QString();
        return doc->GetTextRange(tag.Start, tag.End - tag.Start);
    } catch (const std::exception &) {
        return QString();
    }
}

QString TfrmDoc::ImageFileAtPoint(const QPoint &screenPoint) const
{
    const QString tag = GetTagAtPoint(screenPoint);
    if (tag.isEmpty() || ClassifyTagText(tag) != u"Image"_s)
        return QString();
    QString source = GetTagAttribute(tag, u"SRC"_s);
    if (source.isEmpty())
        return QString();
    // This test comes first because a file URL also contains "://" and would otherwise be turned
    // away as a web address.
    if (source.contains(u"file://"_s, Qt::CaseInsensitive))
        source = QUrl(source).toLocalFile();
    else if (source.contains(u"://"_s))
        return QString(); // a picture on the web is not fetched for a hint
    const TKVDocument *doc = m_mdi->ActiveDocument();
    // Relative paths start at the document's folder, or at the current directory while the
    // document has no file name.
    const QString folder = doc && !doc->FileName.isEmpty() ? QFileInfo(doc->FileName).absolutePath() : QDir::currentPath();
    const QString path = QFileInfo(source).isAbsolute() ? source : QDir(folder).absoluteFilePath(source);
    // A missing file or a folder gives an empty answer. From /site/pages, the source ../img/a.png
    // comes back as /site/img/a.png.
    return QFileInfo(path).isFile() ? QDir::cleanPath(path) : QString();
}

