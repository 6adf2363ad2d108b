/*
 * Runs find and replace sessions over the document of the edit target and leaves the matching
 * itself to the buffer search functions. The dialog handlers store the texts and options in
 * members and hand control to FindNext, ReplaceOne or ReplaceAll, which read them there. A run is
 * described by m_origin, m_searchPos and m_wrapped, so ShowFind, ShowReplace or FindAgain has to
 * set these before the first search. FindNext and ReplaceOne then move m_searchPos forward, and
 * finishedRun compares it with m_origin once the run has wrapped.
 */
#include "editing/findreplace.h"

#include "core/strutils.h"
#include "core/ascii.h"
#include "platform/dialogs.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kFinished = u"Finished Searching Document."_s;

// Works on one UTF-16 unit at a time, so the result has the same length as the input.
QString asciiLower(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        c = QChar(kv::ascii::toLower(c.unicode()));
    return out;
}

} // namespace

TFindReplace::TFindReplace(IEditTarget *target, IFindReplaceDialogs *dialogs) : m_target(target), m_dialogs(dialogs) {}

void TFindReplace::ShowFind()
{
    if (!m_target || !m_target->Document())
        return;
    // The run begins at the start of the selection, so a match that is already selected is found
    // first.
    m_origin = m_searchPos = m_target->SelStart();
    m_wrapped = false;
    m_count = 0;
    QString preset = m_target->SelText();
    // A selection of several lines presets its first line: "one", CR LF, "two" gives "one".
    const qsizetype cut = preset.indexOf(QRegularExpression(u"[\r\n]"_s));
    if (cut >= 0)
        preset.truncate(cut);
    if (m_dialogs)
        m_dialogs->ShowFindDialog(preset);
}

void TFindReplace::ShowReplace()
{
    if (!m_target || !m_target->Document())
        return;
    m_origin = m_searchPos = m_target->SelStart();
    m_wrapped = false;
    m_count = 0;
    if (m_dialogs)
        m_dialogs->ShowReplaceDialog();
}

void TFindReplace::FindAgain()
{
    m_wrapped = false;
    if (m_findText.isEmpty()) {
        ShowFind();
        return;
    }
    if (!m_target || !m_target->Document())
        return;
    // Starts behind the selection, otherwise the match selected by the last search would be found
    // again.
    m_origin = m_searchPos = m_target->SelEnd();
    m_count = 0;
    FindNext();
}

// Before the wrap the position is normally at or beyond the origin, so the flag has to be tested
// too. With origin 100, a wrapped run that selects a match of 5 characters at 95 moves to 100, and
// the next call ends it.
bool TFindReplace::finishedRun() { return m_wrapped && m_searchPos >= m_origin; }

void TFindReplace::finished(bool closeReplace)
{
    MessageDlg(kFinished, mtInformation, mbOK);
    if (m_dialogs) {
        if (closeReplace)
            m_dialogs->CloseReplaceDialog();
        else
            m_dialogs->CloseFindDialog();
    }
}

void TFindReplace::FindNext()
{
    TKVDocument *document = m_target ? m_target->Document() : nullptr;
    if (!document)
        return;
    if (finishedRun()) {
        finished(false);
        return;
    }
    const qsizetype found = FindInBuffer(*document->GetTextBuffer(), m_findText, m_searchPos, document->GetLength(),
                                         TBufferSearchOptions{m_matchCase, m_wholeWord});
    if (found >= 0) {
        m_target->SetSelection(found, m_findText.size());
        // Going on behind the match keeps matches from overlapping: "aa" in "aaaa" is found at 0
        // and 2.
        m_searchPos = found + m_findText.size();
        return;
    }
    // No offer is made when the run began at 0 and has covered the whole document, or when it has
    // already gone back to the beginning once.
    if (m_origin == 0 || m_wrapped) {
        if (m_dialogs)
            m_dialogs->CloseFindDialog();
        MessageDlg(kFinished, mtInformation, mbOK);
        m_searchPos = 0;
        return;
    }
    if (MessageDlg(u"The end of the document has been reached. Do you wish to continue searching from the beginning?"_s,
                   mtConfirmation, mbYesNo) == idYes) {
        m_wrapped = true;
        m_searchPos = 0;
        // Goes one level deep at most: m_wrapped is now set, so a failed search ends in the branch
        // above.
        FindNext();
    }
}

void TFindReplace::ReplaceOne()
{
    if (!m_target || !m_target->Document())
        return;
    if (finishedRun()) {
        finished(true);
        return;
    }
    if (m_target->SelLength() > 0) {
        const QString selected = m_target->SelText();
        // The selection is replaced when it equals the find text; any other selection is left
        // alone and the call just finds the next match.
        const bool same = m_matchCase ? selected == m_findText : asciiLower(selected) == asciiLower(m_findText);
        if (same) {
            const qsizetype start = m_target->SelStart();
            m_target->SetSelText(m_replaceText);
            // Continues behind the new text, so a replacement that contains the find text is not
            // matched again: "a" replaced by "aa" at 10 goes on at 12.
            m_searchPos = start + m_replaceText.size();
        }
    }
    FindNext();
}

void TFindReplace::ReplaceAll()
{
    TKVDocument *document = m_target ? m_target->Document() : nullptr;
    if (!document)
        return;
    TReplaceAllResult result;
    {
        THourGlass hourglass;
        document->BeginUndoGroup(u"Replace All"_s);
        try {
            result = ReplaceAllInBuffer(*document->GetTextBuffer(), m_findText, m_replaceText,
                                        TBufferSearchOptions{m_matchCase, m_wholeWord},
                                        m_progress ? m_progress() : TSearchProgress());
        } catch (...) {
            // The group has to be closed on this path as well, or it would stay open for later
            // edits.
            document->EndUndoGroup();
            throw;
        }
        document->EndUndoGroup();
    }
    if (m_status)
        m_status(QString());
    // The undo group is closed by now, so a single Undo takes back the replacements of the
    // cancelled run.
    if (result.Cancelled) {
        if (result.Changed)
            document->Undo(); // the part made before the cancel
        return;
    }
    m_count = result.Count;
    MessageDlg(CountText(result.Count, u"%1 replacement made."_s, u"%1 replacements made."_s), mtInformation, mbOK);
}

bool TFindReplace::CloseFindIfVisible() { return m_dialogs && m_dialogs->CloseFindDialog(); }
bool TFindReplace::CloseReplaceIfVisible() { return m_dialogs && m_dialogs->CloseReplaceDialog(); }

void TFindReplace::FindDialogFind(const QString &findText, bool matchCase, bool wholeWord)
{
    m_findText = findText;
    m_matchCase = matchCase;
    m_wholeWord = wholeWord;
    FindNext();
}

void TFindReplace::ReplaceDialogFind(const QString &findText, bool matchCase, bool wholeWord)
{
    FindDialogFind(findText, matchCase, wholeWord);
}

void TFindReplace::ReplaceDialogReplace(const QString &findText, const QString &replaceText, bool matchCase,
                                        bool wholeWord, bool all)
{
    m_findText = findText;
    m_replaceText = replaceText;
    m_matchCase = matchCase;
    m_wholeWord = wholeWord;
    if (all) {
        if (m_dialogs)
            m_dialogs->CloseReplaceDialog();
        ReplaceAll();
    } else {
        ReplaceOne();
    }
}
