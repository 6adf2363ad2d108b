/*
 * Ties a text buffer, its undo manager and an optional language expert together as one document.
 * An edit goes to the buffer, which notifies the sink; the sink calls BufferChanged, which marks
 * the document modified and tells the outside only if this is the active document. Two
 * process-wide queries, set from outside, answer which document is active and what is selected.
 * Loading and saving turn exceptions into dialogs, while the unattended save turns them into a
 * result and a reason. The expert's agents are plain pointers that may be null, so the methods
 * using them check first and do without them.
 */
#include "documents/kvdocument.h"

#include "core/options.h"
#include "platform/localname.h"
#include "platform/dialogs.h"
#include "platform/messages.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A function-local static is built on first use, so the query can be set or read even during
// static initialisation. It stays empty until SetActiveDocumentQuery is called, so callers test it
// before calling it.
std::function<TKVDocument *()> &activeDocumentQuery()
{
    static std::function<TKVDocument *()> query;
    return query;
}

// Decides which token kinds ChangeTagCase converts; text of another kind is copied unchanged.
bool isMarkupToken(int kind)
{
    switch (kind) {
    case 5: case 6: case 7: case 8: case 11: case 16: case 17:
        return true;
    default:
        return false;
    }
}

} // namespace

std::function<bool(qsizetype &, qsizetype &)> &activeSelectionQuery()
{
    static std::function<bool(qsizetype &, qsizetype &)> query;
    return query;
}

void TKVDocument::SetActiveSelectionQuery(std::function<bool(qsizetype &, qsizetype &)> query)
{
    activeSelectionQuery() = std::move(query);
}

void TKVDocument::SetActiveDocumentQuery(std::function<TKVDocument *()> query)
{
    activeDocumentQuery() = std::move(query);
}

TKVDocument::TKVDocument() : m_buffer(std::make_unique<TTextBuffer>()), m_undo(std::make_unique<TGenericUndoManager>())
{
    // The sink is registered before its handler is set. A notification arriving in between would
    // meet an empty handler and be skipped with S_OK.
    m_sinkCookie = m_buffer->Advise(&m_sink);
    m_buffer->SetUndoManager(m_undo.get());
    // The handler captures this, so the document must stay at its address while the sink is
    // registered.
    m_sink.OnNotify17 = [this](qint32 a, qint32 b, qint32 c, qint32 d) { BufferChanged(a, b, c, d); };
}

// The buffer is told to let go of the undo manager and the sink while all three still exist. The
// expert is released here too, because it is handed a null buffer and undo manager before the
// members are destroyed.
TKVDocument::~TKVDocument()
{
    m_buffer->SetUndoManager(nullptr);
    m_buffer->Unadvise(m_sinkCookie);
    ReleaseExpert();
}

void TKVDocument::ReleaseExpert()
{
    // The agents are cleared before the expert goes, so that every method testing them afterwards
    // behaves as if there were no expert.
    m_colourManager = nullptr;
    m_colourAgent = nullptr;
    m_propertyAgent = nullptr;
    m_completion = nullptr;
    m_completionAgent = nullptr;
    m_candidateList = nullptr;
    if (m_expert) {
        try {
            m_expert->SetUndoManager(nullptr);
            m_expert->SetTextBuffer(nullptr);
        } catch (const std::exception &) {
        }
        // Reached even when detaching threw: the expert is dropped in any case, and a second call
        // finds nothing to do.
        m_expert.reset();
    }
}

// The base answer is that there is no style; the caller's style is left untouched.
bool TKVDocument::GetStyle(int, TSyntaxStyle &) const
{
    return false;
}

void TKVDocument::EnableSyntaxCheck(bool enable)
{
    if (m_expert)
        m_expert->EnableSyntaxCheck(enable);
}

// An existing connection is kept, so calling this twice does not connect a view twice. After a
// failure the connection is null and a later call can try again.
void TKVDocument::ConnectView(ITextFormatter *view, ISyntaxColourConnection *&connection)
{
    if (connection || !m_colourAgent)
        return;
    try {
        connection = m_colourAgent->ConnectView(view);
    } catch (const std::exception &) {
        connection = nullptr;
    }
}

void TKVDocument::DisconnectView(ISyntaxColourConnection *&connection)
{
    if (!connection)
        return;
    try {
        if (m_colourAgent)
            m_colourAgent->DisconnectView(connection);
    } catch (const std::exception &) {
    }
    // Cleared even when the agent is already gone or has thrown, so the caller never keeps a
    // connection it believes to be live.
    connection = nullptr;
}

// Null means either that there is no expert or that asking it failed; callers can't tell the two
// apart.
IExpertEditHook *TKVDocument::GetExpertHook() const
{
    try {
        return m_expert ? m_expert->GetEditHook() : nullptr;
    } catch (const std::exception &) {
        return nullptr;
    }
}

// Without a colour manager the style keeps what the caller put in it, so pass one that already
// holds usable defaults.
void TKVDocument::GetMarkerStyle(int index, TMarkerStyle &style) const
{
    try {
        if (m_colourManager)
            style = m_colourManager->GetMarkerStyle(index);
    } catch (const std::exception &) {
    }
}

void TKVDocument::SetMarkerStyle(int index, const TMarkerStyle &style)
{
    try {
        if (m_colourManager)
            m_colourManager->SetMarkerStyle(index, style);
    } catch (const std::exception &) {
    }
}

void TKVDocument::ApplyMarkerStyles()
{
    try {
        if (m_colourManager)
            m_colourManager->ApplyStyles();
    } catch (const std::exception &) {
    }
}

void TKVDocument::GetSelectionProperties(QList<TPropertyRow> &rows)
{
    // Emptied first, so that each early return below answers with no rows rather than those of an
    // earlier selection.
    rows.clear();
    const auto &active = activeDocumentQuery();
    const auto &selection = activeSelectionQuery();
    if (!m_propertyAgent || !active || active() == nullptr || !selection)
        return;
    qsizetype start = 0, length = 0;
    if (!selection(start, length))
        return;
    try {
        // The agent may have added some rows before it failed, so a partial list is thrown away.
        if (!m_propertyAgent->GetProperties(start, length, rows))
            rows.clear();
    } catch (const std::exception &) {
        rows.clear();
    }
}

void TKVDocument::StartCodeCompletion(qsizetype start, qsizetype end)
{
    if (!m_completion)
        return;
    // CurrentOptions returns a reference and may use own to hold the object behind it, so own has
    // to live until the last use of options.
    std::unique_ptr<TKorvexOptions> own;
    const TKorvexOptions &options = CurrentOptions(own);
    m_completion->SetCandidateList(m_candidateList);
    m_completion->SetOptions(quint32(options.CodeCompletionTextStyle()));
    // The flag is added, not or-ed, to the options set just above. This works as long as the text
    // style does not contain that bit already: 4 + 4 would give 8, a different bit.
    if (options.CodeCompletionHexColors())
        m_completion->SetOptions(m_completion->GetOptions() + kv::completion::HexColours);
    m_completion->SetMatchCase(options.CodeCompletionMatchCase());
    // Started last, once the candidates, options and case rule are in place.
    m_completion->Start(start, end, 1);
}

void TKVDocument::CancelCodeCompletion()
{
    if (m_completion)
        m_completion->Cancel();
}

qint32 TKVDocument::UpdateCodeCompletion()
{
    return m_completion ? m_completion->Update() : kv::S_OK;
}

// Without a completion engine both values stay as they came in, so callers should initialise them.
void TKVDocument::GetCompletionRange(qsizetype &start, qsizetype &end) const
{
    if (m_completion)
        m_completion->GetRange(start, end);
}

// Modified is set for every document, active or not. OnTextChange is held back for documents in
// the background, and also as long as no active document query has been set.
void TKVDocument::BufferChanged(qint32 start, qint32 removed, qint32 inserted, qint32 revision)
{
    Modified = true;
    const auto &active = activeDocumentQuery();
    if (OnTextChange && active && active() == this)
        OnTextChange(start, removed, inserted, revision);
}

bool TKVDocument::LoadFromFile(const QString &fileName)
{
    THourGlass hourglass;
    ProcessMessages();
    // The buffer keeps the text it had when a load fails; every failure is told, naming the file (a
    // file too big for memory with its size), and the other documents stay as they are.
    const QString shown = kv::ShownLocalName(fileName);
    // The first matching clause wins, so the special out-of-memory error stands before the general
    // Exception, and the plain standard errors, which have no Message to show, come last.
    try {
        m_buffer->Load(fileName);
        return true;
    } catch (const ETextBufferOutOfMemory &e) {
        MessageDlg(u"There was insufficient memory available to open the file %1.\n\n%2"_s.arg(shown, e.Message()), mtError,
                   mbOK);
    } catch (const Exception &e) {
        MessageDlg(u"An error occurred while trying to open the file %1.\n\n%2"_s.arg(shown, e.Message()), mtError, mbOK);
    } catch (const std::bad_alloc &) {
        MessageDlg(u"There was insufficient memory available to open the file %1."_s.arg(shown), mtError, mbOK);
    } catch (const std::exception &) {
        MessageDlg(u"An error occurred while trying to open the file %1."_s.arg(shown), mtError, mbOK);
    }
    return false;
}

namespace {

// The division turns nanoseconds into the milliseconds Qt expects: 1700000000123456789 becomes
// 1700000000123. The result is shown in local time, to the second.
QString shownTime(qint64 nanoseconds)
{
    return QDateTime::fromMSecsSinceEpoch(nanoseconds / 1000000).toString(u"yyyy-MM-dd hh:mm:ss"_s);
}

// What became of the file written since it was read: when, and its size.
QString changeDetail(const TFileIdentity *then, const TFileIdentity &now)
{
    // A negative size marks an identity without usable details, so neither a time nor a size is
    // named.
    if (now.Size < 0)
        return u"it was written again"_s;
    // The same times all round: another text of the same size written in the second it was read.
    QString detail = then && then->Modified == now.Modified && then->Size == now.Size &&
                             then->StatusChanged != now.StatusChanged
                         ? u"it was replaced or its permissions were changed at %1"_s.arg(shownTime(now.StatusChanged))
                         : u"it was written again at %1"_s.arg(shownTime(now.Modified));
    // The size is mentioned only when both are known and differ: 100 bytes before and 120 now adds
    // "and now holds 120 bytes instead of 100".
    if (then && then->Size >= 0 && then->Size != now.Size)
        detail += u" and now holds %1 bytes instead of %2"_s.arg(now.Size).arg(then->Size);
    return detail;
}

// The question before a save over what is not the file that was read or last written any more.
QString swapQuestion(const QString &fileName, TFileSwap swap, const TFileIdentity *then, const TFileIdentity &now)
{
    // The texts below are filled by a single arg call with all the values. Chained calls would
    // also replace a "%2" that happens to occur in a file name.
    const QString shown = kv::ShownLocalName(fileName);
    if (swap == TFileSwap::NowLink || swap == TFileSwap::Relinked) {
        const QString target = kv::ShownLocalName(kv::DecodeLocalName(now.LinkText));
        return u"The file %1 has been changed since it was read: it is now a link to %2.\n\nSave over it anyway? "
               "The link is replaced by the document; %2 is left as it is."_s.arg(shown, target);
    }
    // Only this case needs the earlier identity, which may be null; changeDetail then leaves out
    // the comparison.
    if (swap == TFileSwap::Changed)
        return u"The file %1 has been changed by another program since it was read: %2.\n\nSave over it anyway? "
               "Its text on disk is then replaced by the document's, and the changes made there are lost."_s
            .arg(shown, changeDetail(then, now));
    return u"The file %1 has been changed since it was read: it is now another file.\n\nSave over it anyway? "
           "The document then takes that file's place, with the permissions the page had; that file is not "
           "written into."_s.arg(shown);
}

} // namespace

// Looks up this document's FileName in the other buffer, so FileName has to be set first. With the
// identity taken over, a later save here compares the file with what the other document read; if
// the other buffer does not know the name, nothing changes.
void TKVDocument::TakeFileIdentity(const TKVDocument &from)
{
    if (const TFileIdentity *read = from.m_buffer->KnownFile(FileName))
        m_buffer->RememberFile(FileName, *read);
}

// Saves with questions and error dialogs, and returns true only when the text was written. False
// covers both a refusal by the user and a failure. With an empty file name the error dialogs are
// left out and only the result tells.
bool TKVDocument::SaveToFile(const QString &fileName)
{
    THourGlass hourglass;
    try {
        // The file's own encoding cannot hold a character that was typed in: the encoding changes
        // only when the user says so, else nothing is written.
        if (m_buffer->GetUnencodable() == TUnencodable::Refuse && m_buffer->FirstUnencodable() >= 0) {
            const QString text = u"The file %1 is written in %2, which cannot hold some of the characters "
                                 "it now contains.\n\nSave it as UTF-8 instead? Its other non-ASCII characters are "
                                 "then written in UTF-8 too."_s.arg(fileName, m_buffer->EncodingName());
            if (MessageDlg(text, mtConfirmation, mbYesNo) != mrYes)
                return false;
            // Changed before the save, since the buffer would otherwise still refuse the
            // characters.
            m_buffer->SetEncoding(TTextEncoding::Utf8);
        }
        try {
            m_buffer->Save(fileName);
        } catch (const ETextFileSwapped &e) {
            // Another file stands at the name since it was read (a link put in its place, another
            // file): nothing is written unless the user says so, and then over what stands there.
            TFileIdentity agreed = e.Now;
            TFileSwap swap = e.Swap;
            // Null when the buffer remembers no identity for this name; swapQuestion allows for
            // that.
            const TFileIdentity *then = m_buffer->KnownFile(fileName);
            // A Yes counts only for the file that was described. If another one takes its place
            // while the dialog is open, SaveOver throws, the new identity is taken over and the
            // question is put again.
            for (;;) {
                // Return answers No: what stands at the name now is left alone unless Yes is chosen.
                if (MessageDlg(swapQuestion(fileName, swap, then, agreed), mtWarning, mbYesNo, 0, mrNo) != mrYes)
                    return false;
                // Any other error from SaveOver leaves the loop and is reported by the outer
                // handlers, like one from the first Save.
                try {
                    m_buffer->SaveOver(fileName, agreed);
                    break;
                } catch (const ETextFileSwapped &again) {
                    agreed = again.Now;
                    swap = again.Swap;
                }
            }
        }
        return true;
    } catch (const ETextFileReadOnly &) {
        // A file the user may not write (the system's answer, or no write permission at all).
        if (!fileName.isEmpty())
            MessageDlg(u"An error occurred while trying to save the file %1. It is currently marked as read only."_s.arg(
                           kv::ShownLocalName(fileName)),
                       mtError, mbOK);
    } catch (const Exception &e) {
        // The system's reason, and where the old text was kept when a copy of it was.
        if (!fileName.isEmpty())
            MessageDlg(u"An error occurred while trying to save the file %1.\n\n%2"_s.arg(kv::ShownLocalName(fileName),
                                                                                             e.Message()),
                       mtError, mbOK);
    } catch (const std::exception &) {
        if (!fileName.isEmpty())
            MessageDlg(u"An error occurred while trying to save the file %1."_s.arg(kv::ShownLocalName(fileName)), mtError,
                       mbOK);
    }
    return false;
}

// Tells without writing or asking whether a save could go ahead. The order of the tests decides
// which reason is given: encoding first, then whether the file is known, then whether it changed,
// and write permission last. Done here means only that nothing stands in the way, and it empties
// *why.
TKVDocument::TUnattendedSave TKVDocument::CheckUnattendedSave(const QString &fileName, QString *why) const
{
    const auto say = [why](TUnattendedSave result, const QString &text) {
        if (why)
            *why = text;
        return result;
    };
    // FirstUnencodable gives an offset, so 0 is a real finding and only a negative value means
    // none. No switch to UTF-8 is made here, because that needs the user's consent.
    if (m_buffer->GetUnencodable() == TUnencodable::Refuse && m_buffer->FirstUnencodable() >= 0)
        return say(TUnattendedSave::Failed,
                   u"it holds characters that %1, its encoding, cannot write"_s.arg(m_buffer->EncodingName()));
    TFileIdentity now;
    bool writable = false;
    const std::optional<TFileSwap> swap = m_buffer->CompareKnownFile(fileName, now, writable);
    // No value means the buffer has no remembered identity to compare with, so overwriting is not
    // allowed without a question.
    if (!swap)
        return say(TUnattendedSave::Changed, u"it was not read from that file"_s);
    // A file that was not reached counts as changed even if no swap was reported, so a deleted
    // file is not silently created again.
    if (*swap != TFileSwap::None || !now.Reached)
        return say(TUnattendedSave::Changed, now.Reached ? u"it has been changed by another program since it was read"_s
                                                        : u"it is no longer there"_s);
    if (!writable) {
        // The words only: the decision was made on the file itself.
        struct statvfs system {};
        const bool readOnlySystem = ::statvfs(kv::EncodeLocalName(fileName).constData(), &system) == 0 &&
                                    (system.f_flag & ST_RDONLY) != 0;
        return say(TUnattendedSave::ReadOnly, readOnlySystem ? u"it is on a read-only file system"_s : u"it is read-only"_s);
    }
    return say(TUnattendedSave::Done, QString());
}

// Saves without any dialog, for callers that cannot wait for an answer. Only a Done from the check
// leads to the write, and *why has then been emptied already, so a success needs no text.
TKVDocument::TUnattendedSave TKVDocument::SaveUnattended(const QString &fileName, QString *why)
{
    const TUnattendedSave check = CheckUnattendedSave(fileName, why);
    if (check != TUnattendedSave::Done)
        return check;
    const auto say = [why](TUnattendedSave result, const QString &text) {
        if (why)
            *why = text;
        return result;
    };
    // What changes between the look and the write is found by the save itself, which then writes
    // nothing; it is answered here instead of asked.
    try {
        // Save, not SaveOver: nobody has agreed to replace a file that changed in the meantime.
        m_buffer->Save(fileName);
        return TUnattendedSave::Done;
    } catch (const ETextFileSwapped &) {
        return say(TUnattendedSave::Changed, u"it has been changed by another program since it was read"_s);
    } catch (const ETextFileReadOnly &) {
        return say(TUnattendedSave::ReadOnly, u"it is read-only"_s);
    } catch (const Exception &e) {
        return say(TUnattendedSave::Failed, e.Message());
    } catch (const std::exception &) {
        return say(TUnattendedSave::Failed, u"it could not be written"_s);
    }
}

qsizetype TKVDocument::GetLength() const
{
    return m_buffer->GetLength();
}

QString TKVDocument::GetTextRange(qsizetype start, qsizetype count) const
{
    return m_buffer->GetText(start, count);
}

QString TKVDocument::GetText() const
{
    return GetTextRange(0, GetLength());
}

// An Exception from the buffer, for instance over a bad range, is dropped and the caller is not
// told. Code that depends on the change has to look at the text afterwards.
void TKVDocument::ReplaceRange(qsizetype start, qsizetype count, const QString &text)
{
    try {
        m_buffer->ReplaceText(start, count, text);
    } catch (const Exception &) {
    }
}

void TKVDocument::SetText(const QString &text)
{
    ReplaceRange(0, GetLength(), text);
}

// Fails silently in the same way as ReplaceRange.
void TKVDocument::InsertAt(qsizetype offset, const QString &text)
{
    try {
        m_buffer->InsertText(offset, text);
    } catch (const Exception &) {
    }
}

void TKVDocument::AppendText(const QString &text)
{
    InsertAt(GetLength(), text);
}

qsizetype TKVDocument::GetLineCount() const
{
    return m_buffer->GetLineCount();
}

qsizetype TKVDocument::GetLineFromOffset(qsizetype offset) const
{
    try {
        return m_buffer->GetLineFromOffset(offset);
    } catch (const Exception &) {
        // 0 is also the valid number of the first line, so this answer does not prove that the
        // offset was good. GetLineStart and GetLineLength share this ambiguity.
        return 0;
    }
}

qsizetype TKVDocument::GetLineStart(qsizetype line) const
{
    try {
        return m_buffer->GetLineStart(line);
    } catch (const Exception &) {
        return 0;
    }
}

qsizetype TKVDocument::GetLineLength(qsizetype line) const
{
    try {
        return m_buffer->GetLineLength(line);
    } catch (const Exception &) {
        return 0;
    }
}

bool TKVDocument::FindWord(qsizetype offset, qsizetype &start, qsizetype &length) const
{
    // Unlike the line queries, the word searches catch nothing, so an error from the buffer
    // reaches the caller.
    return m_buffer->FindWord(offset, start, length);
}

bool TKVDocument::FindWordStart(qsizetype offset, qsizetype &start) const
{
    return m_buffer->FindWordStart(offset, start);
}

bool TKVDocument::FindWordEnd(qsizetype offset, qsizetype &end) const
{
    return m_buffer->FindWordEnd(offset, end);
}

qint32 TKVDocument::GetLineEndType() const
{
    return m_buffer->GetProperties().LineEndType;
}

void TKVDocument::SetLineEndType(qint32 type)
{
    try {
        // The properties are read, changed and written back as a whole, so the other settings
        // survive.
        TTextBufferProperties properties = m_buffer->GetProperties();
        properties.LineEndType = type;
        m_buffer->SetProperties(properties);
    } catch (const Exception &) {
    }
}

// Index 0 is the first unit the manager lists. With nothing to undo, UndoSteps finds the index out
// of range and returns.
void TKVDocument::Undo()
{
    UndoSteps(0);
}

void TKVDocument::Redo()
{
    RedoSteps(0);
}

int TKVDocument::UndoCount() const
{
    return int(m_undo->EnumUndoable().size());
}

int TKVDocument::RedoCount() const
{
    return int(m_undo->EnumRedoable().size());
}

QString TKVDocument::GetUndoDescription(int index) const
{
    const auto units = m_undo->EnumUndoable();
    // An index outside the list gives an empty text instead of an error, so a menu may ask with a
    // stale index.
    return index >= 0 && index < units.size() ? units[index]->GetDescription() : QString();
}

QString TKVDocument::GetRedoDescription(int index) const
{
    const auto units = m_undo->EnumRedoable();
    return index >= 0 && index < units.size() ? units[index]->GetDescription() : QString();
}

// The index is a position in the list as it is now, in the same order as GetUndoDescription uses:
// 2 passes the third unit to UndoTo. The list is fetched anew each time, because edits change it.
void TKVDocument::UndoSteps(int index)
{
    const auto units = m_undo->EnumUndoable();
    if (index < 0 || index >= units.size())
        return;
    try {
        m_undo->UndoTo(units[index]);
    } catch (const Exception &) {
    }
}

void TKVDocument::RedoSteps(int index)
{
    const auto units = m_undo->EnumRedoable();
    if (index < 0 || index >= units.size())
        return;
    try {
        m_undo->RedoTo(units[index]);
    } catch (const Exception &) {
    }
}

void TKVDocument::BeginUndoGroup(const QString &description)
{
    m_undo->Open(std::make_unique<TUndoGroup>(description));
    // Counted only after Open has succeeded, so a failed start needs no EndUndoGroup.
    ++m_openGroups;
}

void TKVDocument::EndUndoGroup()
{
    // An end without a begin is ignored: after two begins, the third end finds the count at 0 and
    // closes nothing.
    if (m_openGroups == 0)
        return;
    --m_openGroups;
    m_undo->Close(true);
}

// The word around the offset supplies start and length, but the kind depends only on the character
// at the offset: 'a' gives 1, while a space (32), a tab (9) or the end of the text gives 0. The
// start may lie before the offset.
int TKVDocument::TokenAt(qsizetype offset, qsizetype &start, qsizetype &length)
{
    m_buffer->FindWord(offset, start, length);
    const QString ch = GetTextRange(offset, 1);
    return !ch.isEmpty() && ch[0].unicode() > 32 ? 1 : 0;
}

// Throws when there is no expert, unlike the other methods here that do without one. Refresh tests
// for an expert first and so avoids it.
void TKVDocument::RefreshExpert(bool flag)
{
    if (!m_expert)
        throw Exception(u"The document has no language expert"_s);
    m_expert->Refresh(flag);
}

void TKVDocument::Refresh()
{
    if (HasExpert())
        RefreshExpert(true);
}

// Walks the text token by token, builds a converted copy and puts it back in one piece. Without an
// expert it throws before anything is changed. The count is of markup tokens visited, including
// those already in the wanted case.
int TKVDocument::ChangeTagCase(bool upper)
{
    RefreshExpert(true);
    QString result;
    int count = 0;
    const qsizetype length = GetLength();
    qsizetype offset = 0;
    while (offset < length) {
        qsizetype start = offset, tokenLength = 0;
        const int kind = TokenAt(offset, start, tokenLength);
        // Take the token from the offset on, and always at least one character, so that the walk
        // ends even where no token is reported.
        const qsizetype end = qMax(start + tokenLength, offset + 1);
        QString text = GetTextRange(offset, end - offset);
        if (isMarkupToken(kind)) {
            text = upper ? text.toUpper() : text.toLower();
            ++count;
        }
        result += text;
        offset = end;
    }
    // The buffer stays unchanged until here, so the offsets hold even where a conversion alters
    // the length, as when "ß" becomes "SS".
    SetText(result);
    return count;
}
