/*
 * Changes the text of a document or of a target's selection, with the text work kept in functions
 * that take and return strings and the edits made by thin commands around them. A command gets its
 * document from the IEditTarget, or is handed it, and makes its edit inside undoStep, which opens
 * and closes one undo group. The link commands first need the document to exist as a file, because
 * relative paths are counted from its folder. Commands that work on a target do nothing when it
 * has no document.
 */
#include "editing/conversions.h"

#include "core/ascii.h"
#include "core/fileutils.h"
#include "core/strutils.h"
#include "documents/textbuffersearch.h"
#include "editing/buffersearch.h"
#include "platform/dialogs.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace kv::editing {

namespace {

// Every line break (CR LF, a lone LF or a lone CR, as the clipboard of this system gives them) as
// CR LF.
QString crlfLines(const QString &text)
{
    // The extra 1/32 is only a guess at the room for added CRs. "a\nb\r\nc" comes out as
    // "a\r\nb\r\nc": the inner skip steps over the LF of a pair, which would otherwise count as a
    // second break.
    QString out;
    out.reserve(text.size() + text.size() / 32);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            out += u"\r\n"_s;
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Runs the edit between the begin and end of one undo group and hands back its result. The group
// is closed on an exception too, since an open group would take in later edits. The edit must
// return a value, because the result is stored in a variable; lambdas with nothing to report
// return 0.
template <typename F>
auto undoStep(TKVDocument &document, const QString &name, F edit)
{
    document.BeginUndoGroup(name);
    try {
        auto result = edit();
        document.EndUndoGroup();
        return result;
    } catch (...) {
        document.EndUndoGroup();
        throw;
    }
}

bool documentFileExists(IEditTarget &target, const SaveQuery &save)
{
    // The name is read again after the save, as saving may give an untitled document its first
    // one. The answer of save is not used: the file on disk decides.
    if (QFileInfo(target.FileName()).isFile())
        return true;
    if (MessageDlg(u"This document must be saved before relative links can be created. Do you want to save the document now?"_s,
                   mtInformation, mbYesNo) == idYes &&
        save)
        save();
    return QFileInfo(target.FileName()).isFile();
}

} // namespace

QString SmartPasteText(const QString &clipboardText)
{
    QStringList lines;
    SplitString(crlfLines(clipboardText), u"\r\n"_s, lines);
    QString joined;
    for (const QString &line : lines) {
        // A line of nothing but white space is trimmed to an empty one, so it too counts as a
        // blank line below.
        qsizetype k = 0;
        while (k < line.size() && line[k].isSpace())
            ++k;
        joined += QStringView(line).mid(k);
        joined += u"\r\n"_s;
    }
    // Left to right, never looking at written text again: a blank line stays a paragraph break,
    // any other line break becomes one blank.
    QString out;
    out.reserve(joined.size());
    // The four-character test must come first, or a paragraph break would turn into two blanks.
    // "a\r\nb\r\n\r\nc\r\n" becomes "a b\r\n\r\nc ", the last break giving the closing blank.
    for (qsizetype i = 0; i < joined.size();) {
        if (QStringView(joined).mid(i, 4) == u"\r\n\r\n") {
            out += u"\r\n\r\n"_s;
            i += 4;
        } else if (QStringView(joined).mid(i, 2) == u"\r\n") {
            out += u' ';
            i += 2;
        } else {
            out += joined[i++];
        }
    }
    return out;
}

QString TextToTable(const QString &text)
{
    // The breaks are made uniform first so that one separator finds each row. The row "a\tb" gives
    // one TR with two TD cells.
    QString out = u"<TABLE BORDER=\"1\">\r\n"_s;
    QStringList rows;
    SplitString(crlfLines(text), u"\r\n"_s, rows);
    for (const QString &row : rows) {
        out += u"\t<TR>\r\n"_s;
        QStringList cells;
        SplitString(row, u"\t"_s, cells);
        for (const QString &cell : cells)
            out += u"\t\t<TD>"_s + cell + u"</TD>\r\n"_s;
        out += u"\t</TR>\r\n"_s;
    }
    return out + u"</TABLE>\r\n"_s;
}

QString TitleCaseText(const QString &text)
{
    QString out = text;
    // The first character after a blank takes the upper-casing even when it is no letter: "3RD
    // PLACE" becomes "3rd Place", as the "3" uses up the flag.
    bool first = true;
    for (QChar &c : out) {
        if (c == u' ') {
            first = true;
            continue;
        }
        c = QChar(first ? kv::ascii::toUpper(c.unicode()) : kv::ascii::toLower(c.unicode()));
        first = false;
    }
    return out;
}

void SmartPaste(IEditTarget &target, const QString &clipboardText)
{
    if (TKVDocument *document = target.Document())
        undoStep(*document, u"Smart Paste"_s, [&] {
            // The text is worked out before the selection is replaced, and SetSelText leaves the
            // caret after it.
            target.SetSelText(SmartPasteText(clipboardText));
            return 0;
        });
}

void PasteAsTable(IEditTarget &target, const QString &clipboardText)
{
    if (TKVDocument *document = target.Document())
        undoStep(*document, u"Paste as Table"_s, [&] {
            target.SetSelText(TextToTable(clipboardText));
            return 0;
        });
}

void ConvertToTitleCase(IEditTarget &target)
{
    if (TKVDocument *document = target.Document())
        undoStep(*document, u"Title Case"_s, [&] {
            // The converted text stays selected, so another command can follow on the same words.
            target.ReplaceAndSelect(TitleCaseText(target.SelText()));
            return 0;
        });
}

void StripTags(TKVDocument &document)
{
    // Tags are found and removed one by one, all inside a single group, so one undo brings every
    // one of them back.
    undoStep(document, u"Strip Tags"_s, [&] {
        TTagSearch tags;
        tags.SetTextBuffer(document.GetTextBuffer());
        TSearchObj tag;
        while (tags.FindNextTag(tag))
            tags.ReplaceTag(tag, QString());
        return 0;
    });
}

qsizetype ReplaceAllIn(TKVDocument &document, const QString &find, const std::optional<QString> &replace,
                       const QString &description)
{
    // A missing replacement turns into an empty string, which deletes each match. The count passes
    // out through undoStep.
    return undoStep(document, description.isEmpty() ? u"Replace All"_s : description, [&] {
        return ReplaceAllInBuffer(*document.GetTextBuffer(), find, replace.value_or(QString()), {}).Count;
    });
}

QString CountMessage(qsizetype count)
{
    // Singular and plural are whole sentences of their own, so neither is pieced together from
    // parts.
    if (count > 0)
        return CountText(count, u"Document Formatted: %1 change was made."_s, u"Document Formatted: %1 changes were made."_s);
    return u"No changes were made to the current document."_s;
}

qsizetype ConvertBackslashes(TKVDocument &document)
{
    return ReplaceAllIn(document, u"\\"_s, u"/"_s, u"Replace Backslash"_s);
}

qsizetype RemoveCarriageReturns(IEditTarget &target, bool selection)
{
    TKVDocument *document = target.Document();
    if (!document)
        return 0;
    // The whole-document path gets its undo group from ReplaceAllIn; the selection path opens its
    // own further down.
    if (!selection)
        return ReplaceAllIn(*document, u"\r"_s, std::nullopt, u"Remove Carriage Returns"_s);
    QString text = target.SelText();
    text.remove(u'\r');
    undoStep(*document, u"Remove Carriage Returns"_s, [&] {
        target.ReplaceAndSelect(text);
        return 0;
    });
    return 0;
}

void ConvertSelectionCase(IEditTarget &target, bool lower)
{
    TKVDocument *document = target.Document();
    // Leaving early on an empty selection avoids an undo step that changes nothing.
    if (!document || target.SelLength() <= 0)
        return;
    const QString text = target.SelText();
    undoStep(*document, lower ? u"Lowercase"_s : u"Uppercase"_s, [&] {
        // QString's case mapping covers all of Unicode, unlike the title case above, and can
        // change the length: "ß" upper-cased is "SS". ReplaceAndSelect selects by the new length.
        target.ReplaceAndSelect(lower ? text.toLower() : text.toUpper());
        return 0;
    });
}

int MakeLinksRelative(IEditTarget &target, const SaveQuery &save)
{
    TKVDocument *document = target.Document();
    if (!document || !documentFileExists(target, save))
        return 0;
    // Read only after documentFileExists, which may have saved the document under a new name.
    const QString fileName = target.FileName();
    qsizetype start = target.SelStart();
    qsizetype end = target.SelLength() > 0 ? target.SelEnd() : document->GetLength();
    const qsizetype selStart = target.SelStart();
    const bool hadSelection = target.SelLength() > 0;
    return undoStep(*document, u"Absolute to Relative"_s, [&] {
        int count = 0;
        const QString marker = u"file:///"_s;
        for (;;) {
            const qsizetype at = FindInBuffer(*document->GetTextBuffer(), marker, start, end, {});
            if (at < 0)
                break;
            // The closing quote marks where the URL ends; without one the loop stops and leaves
            // the rest alone.
            const qsizetype quote = FindInBuffer(*document->GetTextBuffer(), u"\""_s, at, document->GetLength(), {});
            if (quote < 0)
                break;
            const QString url = document->GetTextRange(at, quote - at);
            const QString relative = BackslashesToSlashes(MakeRelativePath(fileName, FileURLToPath(url)));
            // The next search starts behind the new text. A URL of 30 characters at 100 that
            // shrinks to 8 moves start to 108 and an end of 500 to 478.
            document->ReplaceRange(at, url.size(), relative);
            start = at + relative.size();
            // The end moves with the text so that exactly the links of the selection change.
            end += relative.size() - url.size();
            ++count;
        }
        if (hadSelection)
            target.SetSelection(selStart, end - selStart);
        return count;
    });
}

bool MakeLinkAbsolute(IEditTarget &target, const SaveQuery &save)
{
    TKVDocument *document = target.Document();
    if (!document || !documentFileExists(target, save))
        return false;
    if (target.SelLength() <= 0) {
        MessageDlg(u"Please highlight the reference you wish to change."_s, mtError, mbOK);
        return false;
    }
    QString reference = target.SelText();
    if (reference.startsWith(u"file:///"_s, Qt::CaseInsensitive))
        reference = FileURLToPath(reference);
    QString result;
    if (reference.contains(u'|') || reference.contains(u':')) {
        MessageDlg(u"This does not appear to be a relative reference."_s, mtError, mbOK);
    } else {
        // MakeAbsolutePath resolves against a file, not a folder, so a made-up file name is added;
        // only its folder counts.
        const QString folder = QFileInfo(target.FileName()).absolutePath();
        QString url = PathToFileURL(MakeAbsolutePath(folder + u"/dummy.htm"_s, reference));
        if (!url.isEmpty() && !url.startsWith(u"file://"_s))
            url = u"file://"_s + url; // a link to a file that is missing is still a file URL
        result = reference.trimmed().startsWith(u'"') ? u'"' + url + u'"' : url;
    }
    if (result.isEmpty()) {
        MessageDlg(u"Korvex couldn't convert this reference."_s, mtError, mbOK);
        return false;
    }
    // The undo group opens only once a result is at hand, so a refused reference leaves the
    // document and its undo list alone.
    undoStep(*document, u"Relative to Absolute"_s, [&] {
        target.ReplaceAndSelect(result);
        return 0;
    });
    return true;
}

} // namespace kv::editing
