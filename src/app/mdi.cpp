/*
 * Keeps a list of owned documents and a tab bar in step, so that a document's position in the list
 * is also its tab's index. Opening, creating and cycling all end in SwitchToDocument, which saves
 * the outgoing document's view, hands the new document to the facade and then moves the tab.
 * Closing first puts the save question, then detaches the document from the editor before it is
 * freed. Changes made to the tab bar in code run with m_switching set, so that the bar's own
 * signal does not start a second switch.
 */
#include "app/mdi.h"

#include "components/undomanager.h"
#include "documents/kvdocument.h"
#include "documents/languagedocuments.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"

#include <QFileInfo>
#include <QTabBar>

using namespace Qt::Literals::StringLiterals;

namespace {

// The result is a short label, not a path: a remote name "site/docs/a.html" gives "a.html". A
// remote document without a remote name falls through to its local file name.
QString documentName(const TKVDocument &doc)
{
    if (doc.IsRemote && !doc.RemoteName.isEmpty())
        return doc.RemoteName.section(u'/', -1);
    if (!doc.FileName.isEmpty())
        return QFileInfo(doc.FileName).fileName();
    return u"Untitled"_s;
}

} // namespace

TMDI::TMDI(QTabBar *tabs, TGenericTextEditor *editor, QObject *parent)
    : QObject(parent), m_tabs(tabs), m_editor(editor)
{
    m_active.SetEditorHost(editor);
    // Text changes of the shown document reach its tab (the modified mark) at once.
    TKVDocument::SetActiveDocumentQuery([this] { return ActiveDocument(); });
    // QTabBar emits currentChanged for changes made in code as well as for the user's clicks;
    // m_switching tells the two apart.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_switching)
            SwitchToDocument(index);
    });
}

TMDI::~TMDI()
{
    // The query is static and its lambda holds this object, so it must be cleared before the
    // object goes away.
    TKVDocument::SetActiveDocumentQuery({});
    // m_documents is declared after m_active and so is destroyed before it; the facade and the
    // editor have to let go of the document first.
    m_active.Deactivate();
    m_editor->SetDocument(nullptr);
}

// An index outside the list, including the -1 of a failed search, gives null, so callers can pass
// an index on unchecked and test the result.
TKVDocument *TMDI::Document(int index) const
{
    return index >= 0 && index < DocumentCount() ? m_documents[size_t(index)].get() : nullptr;
}

int TMDI::ActiveIndex() const
{
    for (int i = 0; i < DocumentCount(); ++i) {
        if (m_documents[size_t(i)].get() == m_active.GetDocument())
            return i;
    }
    return -1;
}

TKVDocument *TMDI::ActiveDocument() const
{
    return m_active.GetDocument();
}

// Both sides are made absolute, so a relative path finds a document stored under its full path.
// The comparison is case-sensitive, and documents without a file name never match.
int TMDI::FindDocument(const QString &fileName) const
{
    const QString wanted = QFileInfo(fileName).absoluteFilePath();
    for (int i = 0; i < DocumentCount(); ++i) {
        const QString &name = m_documents[size_t(i)]->FileName;
        if (!name.isEmpty() && QFileInfo(name).absoluteFilePath() == wanted)
            return i;
    }
    return -1;
}

bool TMDI::OpenDocument(const QString &fileName, int kind)
{
    // A file that is already open is only brought to the front: it is not read again, and the kind
    // asked for has no effect.
    const int open = FindDocument(fileName);
    if (open >= 0) {
        SwitchToDocument(open);
        return true;
    }
    std::unique_ptr<TKVDocument> doc;
    try {
        doc = kv::CreateDocumentOfKind(kind > 0 ? kind : kv::DocumentKindForFile(fileName));
    } catch (const std::exception &e) {
        MessageDlg(QString::fromUtf8(e.what()), mtError, mbOK);
        return false;
    }
    if (!doc->LoadFromFile(fileName))
        return false;
    doc->FileName = QFileInfo(fileName).absoluteFilePath();
    // Cleared before the document is added, so that its tab is first labelled without the modified
    // mark.
    doc->Modified = false;
    AddDocument(std::move(doc));
    return true;
}

TKVDocument *TMDI::NewDocument(int kind, const QString &text)
{
    std::unique_ptr<TKVDocument> doc;
    try {
        doc = kv::CreateDocumentOfKind(kind > 0 ? kind : int(dtHTML));
    } catch (const std::exception &e) {
        MessageDlg(QString::fromUtf8(e.what()), mtError, mbOK);
        return nullptr;
    }
    doc->Untitled = true;
    doc->SetText(text);
    // The starting text is no step to undo.
    if (doc->GetUndoManager())
        doc->GetUndoManager()->DiscardAll();
    doc->Modified = false;
    // The plain pointer is taken before the move, which leaves doc empty. The list owns the
    // document, so the caller must not delete the result.
    TKVDocument *raw = doc.get();
    AddDocument(std::move(doc));
    return raw;
}

void TMDI::AddDocument(std::unique_ptr<TKVDocument> doc)
{
    TKVDocument *raw = doc.get();
    // The index is looked up at each change instead of being captured, because closing an earlier
    // tab moves the later ones down.
    raw->OnTextChange = [this, raw](qint32, qint32, qint32, qint32) {
        for (int i = 0; i < DocumentCount(); ++i) {
            if (m_documents[size_t(i)].get() == raw)
                UpdateTab(i);
        }
        Q_EMIT DocumentsChanged();
    };
    m_documents.push_back(std::move(doc));
    // The first tab added to an empty bar becomes current at once and emits currentChanged;
    // without the flag that would switch to the document before its tab has a label.
    m_switching = true;
    m_tabs->addTab(QString());
    m_switching = false;
    UpdateTab(DocumentCount() - 1);
    SwitchToDocument(DocumentCount() - 1);
}

void TMDI::RefreshTabs()
{
    for (int i = 0; i < DocumentCount(); ++i)
        UpdateTab(i);
    Q_EMIT DocumentsChanged();
}

void TMDI::UpdateTab(int index)
{
    const TKVDocument *doc = Document(index);
    if (!doc)
        return;
    m_tabs->setTabText(index, documentName(*doc) + (doc->Modified ? u" *"_s : QString()));
    m_tabs->setTabToolTip(index, doc->FileName);
}

// Selecting the document that is already shown skips the save and restore of the view, but still
// sets the tab and emits DocumentsChanged. An invalid index does nothing.
void TMDI::SwitchToDocument(int index)
{
    TKVDocument *doc = Document(index);
    if (!doc)
        return;
    if (doc != m_active.GetDocument()) {
        if (m_active.HasDocument()) {
            // Selection, folds and bookmarks are read while the old document is still in the
            // editor; after Activate they would belong to the new one.
            m_active.SaveSelection();
            StoreViewState();
        }
        m_active.Activate(doc, doc->ShownBefore);
        RestoreViewState(doc);
        // Set only after Activate has been given the old value, which is how a first showing is
        // told from a later one.
        doc->ShownBefore = true;
    }
    m_switching = true;
    m_tabs->setCurrentIndex(index);
    m_switching = false;
    Q_EMIT DocumentsChanged();
}

void TMDI::CycleDocumentTab(bool forward)
{
    const int count = DocumentCount();
    if (count == 0)
        return;
    const int index = ActiveIndex();
    // With three documents, forward from index 2 gives (2 + 1) % 3 = 0, and back from index 0
    // gives 2.
    SwitchToDocument(forward ? (index + 1) % count : (index <= 0 ? count - 1 : index - 1));
}

void TMDI::StoreViewState()
{
    TKVDocument *doc = m_active.GetDocument();
    if (!doc)
        return;
    doc->ViewState = m_editor->GetViewState()->SaveToBytes();
    doc->BookmarkState = m_editor->GetBookmarks()->SaveToBytes();
}

void TMDI::RestoreViewState(TKVDocument *document)
{
    // View state and bookmarks are loaded in separate try blocks, so bytes that can not be read in
    // one reset that part alone and leave the other as stored.
    try {
        m_editor->GetViewState()->LoadFromBytes(document->ViewState);
    } catch (const std::exception &) {
        m_editor->GetViewState()->InitNew();
    }
    try {
        m_editor->GetBookmarks()->LoadFromBytes(document->BookmarkState);
    } catch (const std::exception &) {
        m_editor->GetBookmarks()->InitNew();
    }
}

int TMDI::CheckSave(TKVDocument *document)
{
    if (!document || !document->Modified)
        return idYes;
    const int answer =
        MessageDlg(u"Save changes to "_s + documentName(*document) + u"?"_s, mtConfirmation, mbYesNoCancel);
    if (answer != idYes)
        return answer == idNo ? idNo : idCancel;
    // A handler that reports success but leaves the document modified counts as a cancel, so the
    // document stays open.
    if (m_saveHandler)
        return m_saveHandler(document) && !document->Modified ? idYes : idCancel;
    // Without the document window an untitled document can not be named: it is not closed.
    if (document->FileName.isEmpty() || !document->SaveToFile(document->FileName))
        return idCancel;
    document->Modified = false;
    return idYes;
}

bool TMDI::CloseActiveDocument()
{
    TKVDocument *doc = ActiveDocument();
    if (!doc)
        return true;
    // Both idYes and idNo go on to close; after No the changes are dropped with the document.
    if (CheckSave(doc) == idCancel)
        return false;
    RemoveActiveDocument();
    return true;
}

bool TMDI::CloseAllDocuments(QStringList *closedFiles)
{
    while (DocumentCount() > 0) {
        SwitchToDocument(0);
        TKVDocument *doc = ActiveDocument();
        // The name is copied now because closing frees the document. Remote and untitled documents
        // give an empty name and are left out of the list.
        const QString name = doc->IsRemote ? QString() : doc->FileName;
        if (!CloseActiveDocument())
            return false;
        if (closedFiles && !name.isEmpty())
            closedFiles->append(name);
    }
    return true;
}

void TMDI::RemoveActiveDocument()
{
    const int index = ActiveIndex();
    if (index < 0)
        return;
    // Deactivating first also means that the SwitchToDocument below finds no active document, and
    // so does not try to store the view of one already freed.
    m_active.Deactivate();
    m_editor->SetDocument(nullptr);
    // Receivers still get a live document here, as it is freed by the erase that follows. They
    // must not add or remove documents, since the index was taken earlier.
    Q_EMIT DocumentClosing(m_documents[size_t(index)].get());
    m_documents.erase(m_documents.begin() + index);
    m_switching = true;
    m_tabs->removeTab(index);
    m_switching = false;
    // The tab that moves into the gap is shown next, or the new last one: closing index 2 of three
    // gives min(2, 1) = 1.
    if (DocumentCount() > 0)
        SwitchToDocument(qMin(index, DocumentCount() - 1));
    else
        Q_EMIT DocumentsChanged();
}
