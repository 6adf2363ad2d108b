/*
 * Serves automation clients by passing their calls to the host and to the facade of the active
 * document, with some helpers for paths, tags and images. The application object hands out the
 * documents collection and the utility object, and the collection's Item and Add hand out text
 * documents. Text-document calls take different routes: whole-document calls go through
 * Document(), which throws when there is nothing to work on, while caret and selection calls go
 * through Caret(), which lets them pass quietly. A text document keeps only its bound flag and a
 * host pointer that it does not own, so the host must outlive these objects.
 */
#include "automation/objects.h"

#include "automation/automationhost.h"
#include "core/fileutils.h"
#include "core/options.h"
#include "core/taghelpers.h"
#include "documents/kvdocument.h"
#include "editor/activedocument.h"
#include "imaging/codec.h"
#include "platform/dialogs.h"
#include "platform/exception.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

// ----- utility ------------------------------------------------------------------------------------

namespace {

// Gives -1 when neither character occurs, so the + 1 in both callers turns "not found" into 0:
// mid(0) is the whole text and left(0) is empty. For "C:pics/a.gif" the result is 6, which splits
// it into "C:pics/" and "a.gif". A backslash does not count as a separator.
qsizetype lastSeparator(const QString &fileName)
{
    return qMax(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u':'));
}

} // namespace

QString TKVUtility::ExtractFileName(const QString &fileName) { return fileName.mid(lastSeparator(fileName) + 1); }

QString TKVUtility::ExtractFilePath(const QString &fileName) { return fileName.left(lastSeparator(fileName) + 1); }

QString TKVUtility::GetRelativePath(const QString &baseUrl, const QString &folderUrl)
{
    return MakeRelativePath(baseUrl, folderUrl);
}

QString TKVUtility::HTMLGetAttribute(const QString &htmlTag, const QString &attribute)
{
    return GetTagAttribute(htmlTag, attribute);
}

// An empty name or a missing file is answered without a message, while a failed read shows one.
// The outputs are written after any successful read, even when the answer is false: a picture
// reported as 0 by 40 still sets both values.
bool TKVUtility::GetImageSize(const QString &fileName, qint32 &height, qint32 &width)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    TCodecFileInfo info;
    bool read = false;
    QString failure;
    // A thrown error and a plain false end in the same message box, since read stays false when
    // the call throws. The generic sentence is used when neither path supplied a text.
    try {
        read = DllGetFileInfo(fileName, info);
        if (!read)
            failure = LastImageDllErrorText();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!read) {
        MessageDlg(failure.isEmpty() ? u"The file %1 is not a picture that can be read."_s.arg(fileName) : failure,
                   mtError, mbOK);
        return false;
    }
    height = info.Height;
    width = info.Width;
    return height > 0 && width > 0;
}

// ----- generic document -----------------------------------------------------------------------------

QString TKVGenericDocument::UnboundMessage() { return u"The document object is not bound to a document"_s; }

// These are the answers of a document object with nothing behind it. TKVTextDocument overrides
// them all and reuses UnboundMessage, so a client gets the same reason from either class.
bool TKVGenericDocument::CanUndo() { throw Exception(UnboundMessage()); }
bool TKVGenericDocument::CanRedo() { throw Exception(UnboundMessage()); }
QString TKVGenericDocument::Filename() { throw Exception(UnboundMessage()); }
bool TKVGenericDocument::Modified() { throw Exception(UnboundMessage()); }
bool TKVGenericDocument::Close() { throw Exception(UnboundMessage()); }
void TKVGenericDocument::Print() {}
bool TKVGenericDocument::Redo() { throw Exception(UnboundMessage()); }
bool TKVGenericDocument::Save() { throw Exception(UnboundMessage()); }
bool TKVGenericDocument::SaveAs(const QString &) { throw Exception(UnboundMessage()); }
bool TKVGenericDocument::Undo() { throw Exception(UnboundMessage()); }

void TKVGenericDocument::SetDocument(quint32)
{
    throw Exception(u"A document can not be bound by its address from outside the program"_s);
}

// ----- text document --------------------------------------------------------------------------------

QString TKVTextDocument::NoDocumentMessage() { return u"There is no active document"_s; }

// Looks the document up anew at every call, so no pointer is kept between two client calls, during
// which the document may have been closed. The two messages tell an unbound object from a program
// with no open document.
TKVDocument &TKVTextDocument::Document()
{
    if (!m_bound)
        throw Exception(UnboundMessage());
    TKVDocument *doc = m_host->DocumentCount() > 0 ? m_host->Facade()->GetDocument() : nullptr;
    if (!doc)
        throw Exception(NoDocumentMessage());
    return *doc;
}

// Tests the same conditions as Document() but reports them as nullptr, so a caret call without a
// document has no effect instead of becoming an error reply.
TKVActiveDocument *TKVTextDocument::Caret()
{
    if (!m_bound || m_host->DocumentCount() <= 0 || !m_host->Facade()->HasDocument())
        return nullptr;
    return m_host->Facade();
}

void TKVTextDocument::RequireWindow() const
{
    if (!m_host->HasDocumentWindow())
        throw Exception(u"There is no document window"_s);
}

bool TKVTextDocument::CanUndo() { return Document().UndoCount() > 0; }
bool TKVTextDocument::CanRedo() { return Document().RedoCount() > 0; }
QString TKVTextDocument::Filename() { return Document().FileName; }
bool TKVTextDocument::Modified() { return Document().Modified; }

// Needs a document window, not a bound object. The pointer taken before the close serves only for
// comparison afterwards and must not be dereferenced, because the document may be gone.
bool TKVTextDocument::Close()
{
    RequireWindow();
    TKVDocument *before = m_host->DocumentCount() > 0 ? m_host->Facade()->GetDocument() : nullptr;
    const int countBefore = m_host->DocumentCount();
    m_host->CloseActiveDocument();
    // The answer is whether the document went: a Cancel in the save question keeps it, and the
    // object stays bound.
    bool closed = m_host->DocumentCount() < countBefore;
    // An unchanged count does not prove that the document stayed: with one document closed and a
    // new one put in its place, the count goes from 1 to 1. The close then counts as done if the
    // old pointer is no longer in the list.
    if (!closed && before) {
        closed = true;
        for (int i = 0; i < m_host->DocumentCount(); ++i)
            closed = closed && m_host->Document(i) != before;
    }
    if (closed)
        m_bound = false;
    return closed;
}

void TKVTextDocument::Print()
{
    RequireWindow();
    m_host->PrintDocumentWindow();
}

bool TKVTextDocument::Redo()
{
    Document().Redo();
    // The answer is true whenever the call returns; CanRedo is the way to learn whether there is a
    // step to redo. Undo and CanUndo pair up the same way.
    return true;
}

bool TKVTextDocument::Undo()
{
    Document().Undo();
    return true;
}

// Asks the user nothing: a document without a file name answers false, and the client has to call
// SaveAs. Modified is cleared only after a successful write, so a failed save keeps the document
// marked as changed.
bool TKVTextDocument::Save()
{
    TKVDocument &doc = Document();
    if (doc.FileName.isEmpty())
        return false;
    if (!doc.SaveToFile(doc.FileName))
        return false;
    doc.Modified = false;
    m_host->RefreshDocuments();
    return true;
}

bool TKVTextDocument::SaveAs(const QString &fileName)
{
    TKVDocument &doc = Document();
    if (fileName.isEmpty() || !doc.SaveToFile(fileName))
        return false;
    // Name and flags change only once the file is written, so a failure leaves the document under
    // its old name. The name is stored as an absolute path, which keeps a later Save on the same
    // file if the working directory changes.
    doc.Modified = false;
    doc.FileName = QFileInfo(fileName).absoluteFilePath();
    doc.Untitled = false;
    // The tab shows the new name.
    m_host->RefreshDocuments();
    return true;
}

void TKVTextDocument::SetDocument(quint32 doc) { m_bound = doc != 0; }

void TKVTextDocument::ClearAll() { Document().SetText(QString()); }

qint32 TKVTextDocument::SelStart()
{
    TKVActiveDocument *caret = Caret();
    // 0 means either a selection at the very start or no document to ask.
    return caret ? qint32(caret->GetSelStart()) : 0;
}

qint32 TKVTextDocument::SelLength()
{
    TKVActiveDocument *caret = Caret();
    return caret ? qint32(caret->GetSelLength()) : 0;
}

QString TKVTextDocument::SelText()
{
    QString text;
    if (TKVActiveDocument *caret = Caret())
        caret->GetSelText(text);
    return text;
}

void TKVTextDocument::InsertContainer(const QString &startBlock, const QString &endBlock, bool overwriteSelection)
{
    if (TKVActiveDocument *caret = Caret())
        caret->InsertContainer(startBlock, endBlock, overwriteSelection);
}

void TKVTextDocument::InsertText(const QString &insertString, bool overwriteSelection)
{
    if (TKVActiveDocument *caret = Caret())
        caret->InsertText(insertString, overwriteSelection);
}

// Lines count from 0, so a document of three lines accepts 0 to 2 and answers false for -1 and 3
// without moving the caret.
bool TKVTextDocument::SelectLine(qint32 line)
{
    TKVActiveDocument *caret = Caret();
    if (!caret || line < 0 || line >= caret->GetDocument()->GetLineCount())
        return false;
    caret->SelectLine(line);
    return true;
}

void TKVTextDocument::SelectCurrentLine()
{
    if (TKVActiveDocument *caret = Caret())
        caret->SelectCurrentLine();
}

// Generates one forwarding method per name. The name must match both the declaration in the class
// and the facade's own method, so a new caret move needs all three.
#define KV_CARET_MOVE(name)                                                                                \
    void TKVTextDocument::name(bool select)                                                                \
    {                                                                                                      \
        if (TKVActiveDocument *caret = Caret())                                                            \
            caret->name(select);                                                                           \
    }
KV_CARET_MOVE(CursorLeft)
KV_CARET_MOVE(CursorRight)
KV_CARET_MOVE(CursorWordLeft)
KV_CARET_MOVE(CursorWordRight)
KV_CARET_MOVE(CursorDown)
KV_CARET_MOVE(CursorUp)
KV_CARET_MOVE(CursorPageDown)
KV_CARET_MOVE(CursorPageUp)
KV_CARET_MOVE(CursorDocStart)
KV_CARET_MOVE(CursorDocEnd)
KV_CARET_MOVE(CursorLineStart)
KV_CARET_MOVE(CursorLineEnd)
#undef KV_CARET_MOVE

void TKVTextDocument::SelectAll()
{
    if (TKVActiveDocument *caret = Caret())
        caret->SelectAll();
}

QString TKVTextDocument::Text() { return Document().GetText(); }

void TKVTextDocument::SetText(const QString &text) { Document().SetText(text); }

// ----- documents ----------------------------------------------------------------------------------

int TKVDocuments::DocumentKind(const QString &docType)
{
    const QString type = docType.toLower();
    static const std::pair<const char16_t *, int> kinds[] = {
        {u"html", 1}, {u"css", 2}, {u"asp", 5}, {u"javascript", 3}, {u"vbscript", 4}, {u"text", 6}};
    // The lowered word must match in full: "HTML" gives 1, while "htm" falls through to 6, the
    // same kind as "text".
    for (const auto &[word, kind] : kinds) {
        if (type == QStringView(word))
            return kind;
    }
    return 6;
}

// The host call's own outcome is not used. Both names are made absolute before comparing, so a
// relative name finds a document stored under its full path, and untitled documents are passed
// over.
bool TKVDocuments::Open(const QString &fileName)
{
    m_host->OpenDocumentFile(fileName);
    // The answer is whether a document of that file is open afterwards.
    const QString wanted = QFileInfo(fileName).absoluteFilePath();
    for (int i = 0; i < m_host->DocumentCount(); ++i) {
        if (TKVDocument *doc = m_host->Document(i); doc && !doc->FileName.isEmpty()
            && QFileInfo(doc->FileName).absoluteFilePath() == wanted)
            return true;
    }
    return false;
}

bool TKVDocuments::CloseAll() { return m_host->CloseAllDocuments(); }

bool TKVDocuments::SaveAll()
{
    m_host->SaveAllDocuments();
    return true;
}

// With two documents open, -1 throws, 2 gives nullptr and 1 activates the second. Activation has
// to come first, because the returned object speaks for whichever document is active; text
// documents handed out earlier then speak for this one too.
std::shared_ptr<TKVTextDocument> TKVDocuments::Item(qint32 index)
{
    if (index < 0)
        throw EStringListError(u"List index out of bounds (%1)"_s.arg(index));
    if (index >= m_host->DocumentCount())
        return nullptr;
    m_host->ActivateDocument(index);
    return std::make_shared<TKVTextDocument>(m_host, true);
}

qint32 TKVDocuments::Count() { return m_host->DocumentCount(); }

std::shared_ptr<TKVTextDocument> TKVDocuments::Add(const QString &docType)
{
    if (!m_host->NewDocument(DocumentKind(docType)))
        return nullptr;
    return std::make_shared<TKVTextDocument>(m_host, true);
}

// ----- application ----------------------------------------------------------------------------------

void TKVApplication::BringToFront() { m_host->BringToFront(); }

QString TKVApplication::Version()
{
    // Missing options and a failed read both end in an empty text, so the client gets an answer
    // rather than an error reply.
    try {
        if (KorvexOptions)
            return KorvexOptions->Version + u'.' + KorvexOptions->Revision;
    } catch (const std::exception &) {
    }
    return {};
}

QString TKVApplication::AppPath()
{
    try {
        return m_host->AppPath();
    } catch (const std::exception &) {
    }
    return {};
}

// The application keeps its own share of the object, so it survives a client letting go of it, and
// repeated requests return the same one. Utility() works alike.
std::shared_ptr<TKVDocuments> TKVApplication::Documents()
{
    if (!m_documents)
        m_documents = std::make_shared<TKVDocuments>(m_host);
    return m_documents;
}

std::shared_ptr<TKVUtility> TKVApplication::Utility()
{
    if (!m_utility)
        m_utility = std::make_shared<TKVUtility>(m_host);
    return m_utility;
}
