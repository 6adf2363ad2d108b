/*
 * Owns the open documents and shows them in one or two editor panes, with the tab at an index
 * standing for the document at that index. Opening and creating both end in AddDocument, and
 * showing goes through ShowDocumentInPane, which stores the state of the document that leaves
 * before it attaches the next. m_editor is the active pane, m_paneDocs holds what the panes show,
 * and m_switching mutes the tab bar while code changes it. Closing asks through CheckSave;
 * RemoveActiveDocument then detaches the panes before it frees the document, and
 * FixPanesAfterClose folds the split.
 */
#include "ui/docwindow/mdi.h"

#include "components/languageexpert.h"
#include "core/options.h"
#include "core/sounds.h"
#include "components/undomanager.h"
#include "core/sounds.h"
#include "documents/kvdocument.h"
#include "documents/languagedocuments.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "platform/filewrites.h"
#include "platform/localname.h"
#include "ui/widgets/syscolours.h"

#include <QFileInfo>
#include <QTabBar>

#include <algorithm>
#include <map>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The inactive pane keeps painting its document in colour through a connection of its own.
struct PassiveColouring {
    // The three fields are set together once a connection exists; a null connection means there is
    // nothing to undo.
    ISyntaxColorAgent *agent = nullptr;
    ISyntaxColourConnection *connection = nullptr;
    TGenericTextEditor *pane = nullptr;

    // The pane lets go of the connection before the agent ends it. An exception is swallowed and
    // the fields are cleared all the same, so a second call does nothing.
    void disconnect()
    {
        if (!connection)
            return;
        try {
            pane->SetColourConnection(nullptr);
            agent->DisconnectView(connection);
        } catch (const std::exception &) {
        }
        *this = {};
    }
    // Drops the former connection first, so one window holds at most one. A document without a
    // colour agent, or an agent that gives no connection, leaves the pane unconnected.
    void connect(TGenericTextEditor *editor, TKVDocument *document)
    {
        disconnect();
        if (!editor || !document)
            return;
        try {
            ISyntaxColorAgent *colours = document->GetColourAgent();
            if (!colours)
                return;
            connection = colours->ConnectView(editor);
            if (!connection)
                return;
            agent = colours;
            pane = editor;
            editor->SetColourConnection(connection);
        } catch (const std::exception &) {
            *this = {};
        }
    }
};

// One entry per window, made on first use and erased by the destructor, so that a later window at
// the same address does not find an old connection. References into a std::map survive inserts,
// which lets ShowDocumentInPane hold one while it calls out.
std::map<const TMDI *, PassiveColouring> &passiveColourings()
{
    static std::map<const TMDI *, PassiveColouring> map;
    return map;
}

QString documentName(const TKVDocument &doc)
{
    // The part after the last slash: "site/docs/page.html" gives "page.html".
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
    m_panes[0] = editor;
    m_active.SetEditorHost(editor);
    // Text changes of the shown document reach its tab (the modified mark) at once.
    TKVDocument::SetActiveDocumentQuery([this] { return ActiveDocument(); });
    // The signal also comes when code adds, removes or selects a tab; m_switching is set around
    // those calls so that the handler acts on the user's choice.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_switching)
            SwitchToDocument(index);
    });
}

TMDI::~TMDI()
{
    // The query holds this object's address, so it is cleared before the teardown starts.
    TKVDocument::SetActiveDocumentQuery({});
    passiveColourings()[this].disconnect();
    passiveColourings().erase(this);
    m_active.Deactivate();
    // The documents are members and outlive this body, so the panes drop them while they still
    // exist.
    for (TGenericTextEditor *pane : m_panes) {
        if (pane) {
            pane->SetDocument(nullptr);
            pane->SetExpertHook(nullptr);
        }
    }
}

// Stores the pane and shows nothing; the split opens through ShowSecondPane or ShowInSecondPane,
// which do nothing while this pane is null.
void TMDI::SetSecondPane(TGenericTextEditor *editor)
{
    m_panes[1] = editor;
}

// The Untitled flag wins over any name here, whereas ListNameOf ignores the flag and goes by the
// names alone. In both a remote name comes before the local file name.
QString TMDI::TitleOf(const TKVDocument *document)
{
    if (!document || document->Untitled || (document->FileName.isEmpty() && document->RemoteName.isEmpty()))
        return u"Untitled"_s;
    return document->RemoteName.isEmpty() ? document->FileName : document->RemoteName;
}

QString TMDI::ListNameOf(const TKVDocument *document)
{
    if (!document)
        return u"Untitled"_s;
    if (!document->RemoteName.isEmpty())
        return document->RemoteName;
    return document->FileName.isEmpty() ? u"Untitled"_s : document->FileName;
}

// Makes the pane the active one and shows again the document m_paneDocs holds for it. That entry
// may be null; then no document is activated.
void TMDI::SetActivePane(int index, bool restore)
{
    TGenericTextEditor *pane = Pane(index);
    if (!pane)
        return;
    if (pane != m_editor) {
        // Must come before m_editor changes, because StoreViewState reads the view from m_editor.
        if (m_active.HasDocument()) {
            m_active.SaveSelection();
            StoreViewState();
        }
        // The facade lets go of the pane it leaves; that pane keeps its own colouring.
        m_active.Deactivate();
        m_editor = pane;
    }
    ShowDocumentInPane(m_paneDocs[index == 0 ? 0 : 1], restore);
    Q_EMIT PanesChanged();
}

void TMDI::ShowSecondPane(bool show)
{
    if (!m_panes[1] || show == m_secondVisible)
        return;
    // Cleared before SetActivePane below, so that ShowDocumentInPane does not connect colouring to
    // the pane that is closing.
    m_secondVisible = show;
    if (!show) {
        passiveColourings()[this].disconnect();
        if (!IsFirstPaneActive())
            SetActivePane(0, true);
        m_paneDocs[1] = nullptr;
        m_panes[1]->SetDocument(nullptr);
        m_panes[1]->SetExpertHook(nullptr);
    }
    Q_EMIT PanesChanged();
}

void TMDI::ShowInSecondPane(int index)
{
    TKVDocument *doc = Document(index);
    if (!doc || !m_panes[1])
        return;
    if (!m_secondVisible) {
        m_secondVisible = true;
        Q_EMIT PanesChanged();
    }
    // Set before SetActivePane, which takes the document to show from this entry.
    m_paneDocs[1] = doc;
    if (IsFirstPaneActive())
        SetActivePane(1, true);
    else
        ShowDocumentInPane(doc, true);
    Q_EMIT PanesChanged();
}

// Attaches the document to the active pane and brings the tab bar and the other pane's colouring
// into line. A null document attaches nothing, but the host, the tab and the colouring are still
// updated.
void TMDI::ShowDocumentInPane(TKVDocument *document, bool restore)
{
    PassiveColouring &passive = passiveColourings()[this];
    // Either pane may change its role or its document below, so the old connection goes first and
    // a new one is made at the end.
    passive.disconnect();
    // The leaving document's selection and view are saved while the pane still shows it.
    if (m_active.HasDocument() && m_active.GetDocument() != document) {
        m_active.SaveSelection();
        StoreViewState();
    }
    m_active.SetEditorHost(m_editor);
    if (document) {
        // A document already attached is not activated again, so its caret and scroll position
        // stay where they are.
        const bool shown = m_active.GetDocument() == document;
        if (!shown) {
            m_active.ClearEditorHost();
            // A document shown for the first time has no earlier selection to restore, whatever
            // the caller asks.
            m_active.Activate(document, restore && document->ShownBefore);
            RestoreViewState(document);
            const bool first = !document->ShownBefore;
            // Set before the signal, so that a handler that shows the document again does not
            // cause a second FirstShown.
            document->ShownBefore = true;
            if (first)
                Q_EMIT FirstShown(document);
        }
        m_paneDocs[IsFirstPaneActive() ? 0 : 1] = document;
        // The selection stays shown while a dialog (Find, Spelling) has the focus.
        for (TGenericTextEditor *pane : m_panes)
            if (pane)
                pane->SetProperty(dispHideSelection, false);
    }
    const int index = ActiveIndex();
    if (index >= 0) {
        // Without the flag, setCurrentIndex would call back into SwitchToDocument.
        m_switching = true;
        m_tabs->setCurrentIndex(index);
        m_switching = false;
    }
    // The other pane, when it shows a document, keeps it coloured.
    const int other = IsFirstPaneActive() ? 1 : 0;
    // When both panes show the same document, the other pane gets no connection of its own here.
    if (m_secondVisible && m_paneDocs[other] && m_paneDocs[other] != document)
        passive.connect(m_panes[other], m_paneDocs[other]);
}

TKVDocument *TMDI::Document(int index) const
{
    // The vector keeps ownership: the pointer is valid until the document is removed. An index out
    // of range, such as the -1 of ActiveIndex, gives null.
    return index >= 0 && index < DocumentCount() ? m_documents[size_t(index)].get() : nullptr;
}

bool TMDI::IsOpen(const TKVDocument *document) const
{
    // Compares addresses without following the pointer, so it can be asked about a document that
    // may have been freed.
    return document && std::any_of(m_documents.cbegin(), m_documents.cend(),
                                   [document](const std::unique_ptr<TKVDocument> &d) { return d.get() == document; });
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

namespace {

// The file a name leads to now, its links followed; nothing when it leads to none.
std::optional<TFileKey> fileAt(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    const TFileIdentity now = TFileIdentity::Of(QFileInfo(name).absoluteFilePath());
    if (!now.Reached)
        return std::nullopt;
    return TFileKey{now.Device, now.Inode};
}

// Whether the name leads to that file now.
bool sameFileAt(const QString &name, const TFileKey &file)
{
    const std::optional<TFileKey> now = fileAt(name);
    return now && now->SameFile(file);
}

// Whether the document read (or last wrote) the file read.
bool documentRead(const TKVDocument &document, const TFileKey &read)
{
    if (document.FileName.isEmpty() || document.Untitled)
        return false;
    // With another kind of buffer, or no identity recorded for this name, the document counts as
    // not having read the file.
    const auto *buffer = dynamic_cast<const TTextBuffer *>(document.GetTextBuffer());
    const TFileIdentity *known = buffer ? buffer->KnownFile(document.FileName) : nullptr;
    return known && known->Reached && read.SameFile(TFileKey{known->Device, known->Inode});
}

} // namespace

int TMDI::FindDocument(const QString &fileName) const
{
    // First by file identity: a link to an open page finds that page's tab. The document must have
    // read this very file, and its name must still lead there.
    if (const std::optional<TFileKey> file = fileAt(fileName)) {
        for (int i = 0; i < DocumentCount(); ++i) {
            const TKVDocument &document = *m_documents[size_t(i)];
            if (documentRead(document, *file) && sameFileAt(document.FileName, *file))
                return i;
        }
    }
    // Then by path, which still finds the document when its file was replaced on disk or is gone,
    // where the identities no longer agree.
    const QString wanted = QFileInfo(fileName).absoluteFilePath();
    for (int i = 0; i < DocumentCount(); ++i) {
        const QString &name = m_documents[size_t(i)]->FileName;
        if (!name.isEmpty() && QFileInfo(name).absoluteFilePath() == wanted)
            return i;
    }
    return -1;
}

// Finds the documents that read the old file and whose name now leads where the page leads. If
// saving replaced inode 10 by inode 11, read is 10 and the page leads to 11: a document that read
// 10 and whose name leads to 11 is found. The list is empty when the page leads to no file.
QList<TKVDocument *> TMDI::DocumentsOfChangedFile(const QString &page, const TFileKey &read) const
{
    QList<TKVDocument *> found;
    const std::optional<TFileKey> now = fileAt(page);
    if (!now)
        return found;
    for (const std::unique_ptr<TKVDocument> &document : m_documents)
        if (documentRead(*document, read) && sameFileAt(document->FileName, *now))
            found << document.get();
    return found;
}

// The test of DocumentsOfChangedFile for a single document.
bool TMDI::HoldsChangedFile(const TKVDocument &document, const QString &page, const TFileKey &read)
{
    if (!documentRead(document, read))
        return false;
    const std::optional<TFileKey> now = fileAt(page);
    return now && sameFileAt(document.FileName, *now);
}

bool TMDI::OpenDocument(const QString &fileName, int kind, bool asTemplate, const QString &remoteName)
{
    // A name that is not UTF-8 as Qt read it could be another file's: opening (and later saving)
    // it by that name could reach the other file.
    if (kv::NameMayBeAnotherFile(fileName)) {
        MessageDlg(kv::NameNotUtf8Message(fileName), mtError, mbOK);
        return false;
    }
    if (!QFileInfo::exists(fileName)) {
        MessageDlg(QString(u"The file %1 could not be found"_s).arg(fileName), mtError, mbOK);
        return true;
    }
    // A template makes a new document each time and a remote file is not matched by its local
    // name, so neither switches to an open tab.
    const int open = asTemplate || !remoteName.isEmpty() ? -1 : FindDocument(fileName);
    if (open >= 0) {
        SwitchToDocument(open);
        return true;
    }
    std::unique_ptr<TKVDocument> doc;
    try {
        // A kind of 0 or less is chosen from the file name.
        doc = kv::CreateDocumentOfKind(kind > 0 ? kind : kv::DocumentKindForFile(fileName));
    } catch (const std::exception &e) {
        MessageDlg(QString::fromUtf8(e.what()), mtError, mbOK);
        return false;
    }
    if (!doc->LoadFromFile(fileName))
        return false;
    if (asTemplate) {
        doc->Untitled = true;
    } else {
        doc->FileName = QFileInfo(fileName).absoluteFilePath();
        if (!remoteName.isEmpty()) {
            doc->IsRemote = true;
            doc->RemoteName = remoteName;
        }
    }
    // Cleared before AddDocument, which writes the tab text, so that the tab starts without the "
    // *" mark.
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
    // Ownership moves to the list on the next line; the caller gets a borrowed pointer, or null
    // when the document could not be created.
    TKVDocument *raw = doc.get();
    AddDocument(std::move(doc));
    return raw;
}

void TMDI::ApplyValidationStyles(TKVDocument *document)
{
    if (!document || !KorvexOptions)
        return;
    // Colour bit 3, effects bit 0 of the style's mask; effects 4 underline, 8 wavy underline.
    const auto apply = [document](int index, quint32 colour, bool underline, bool curly) {
        TMarkerStyle style;
        document->GetMarkerStyle(index, style);
        // A style whose mask lacks the colour bit is left wholly as it is, effects included.
        if (!(style.Mask & 8u))
            return;
        // The engine takes plain colours: a system colour is given as the desktop shows it now;
        // -1 (the editor's own) is kept.
        if (colour != 0xFFFFFFFFu && (colour & 0x80000000u))
            colour = quint32(QColorToTColor(TColorToQColor(TColor(colour))));
        style.Colour = colour;
        // With both options on the effects are 4 + 8 = 12, with both off 0.
        if (style.Mask & 1u)
            style.Effects = (underline ? 4u : 0u) + (curly ? 8u : 0u);
        document->SetMarkerStyle(index, style);
    };
    try {
        apply(kv::markers::Valid, KorvexOptions->ValidColour(), KorvexOptions->ValidUnderline(),
              KorvexOptions->ValidCurlyUnderline());
        apply(kv::markers::Invalid, KorvexOptions->InValidColour(), KorvexOptions->InValidUnderline(),
              KorvexOptions->InValidCurlyUnderline());
        document->ApplyMarkerStyles();
    } catch (const std::exception &) {
    }
}

// Takes ownership, appends the document and its tab together, and shows it in the active pane.
void TMDI::AddDocument(std::unique_ptr<TKVDocument> doc)
{
    TKVDocument *raw = doc.get();
    ApplyValidationStyles(raw);
    // An edit matters to the tabs (and to the windows that follow the documents) when it marks the
    // document modified; the keystrokes after that change nothing they show.
    raw->OnTextChange = [this, raw](qint32, qint32, qint32, qint32) {
        bool changed = false;
        // The index is looked up at each change, because closing another document shifts it.
        for (int i = 0; i < DocumentCount(); ++i) {
            if (m_documents[size_t(i)].get() != raw)
                continue;
            const QString before = m_tabs->tabText(i);
            UpdateTab(i);
            changed |= m_tabs->tabText(i) != before;
        }
        // The first edit turns "page.html" into "page.html *" and emits; the next leaves the text
        // the same and emits nothing.
        if (changed)
            Q_EMIT DocumentsChanged();
    };
    m_documents.push_back(std::move(doc));
    // The first tab added to an empty bar becomes current and signals it; the switch is made
    // below, once the tab has its text.
    m_switching = true;
    m_tabs->addTab(QString());
    m_switching = false;
    UpdateTab(DocumentCount() - 1);
    SwitchToDocument(DocumentCount() - 1);
    if (m_eventSounds)
        PlayEventSound(u"KorvexOpen"_s);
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

// Shows the document in the active pane and tells the listeners, even when it was shown already;
// an index out of range is ignored.
void TMDI::SwitchToDocument(int index)
{
    TKVDocument *doc = Document(index);
    if (!doc)
        return;
    ShowDocumentInPane(doc, true);
    Q_EMIT PanesChanged();
    Q_EMIT DocumentsChanged();
}

void TMDI::CycleDocumentTab(bool forward)
{
    const int count = DocumentCount();
    if (count == 0)
        return;
    const int index = ActiveIndex();
    // With three documents, forward from 2 gives 3 % 3 = 0 and back from 0 gives 2. With none
    // active (-1), forward gives the first and back the last.
    SwitchToDocument(forward ? (index + 1) % count : (index <= 0 ? count - 1 : index - 1));
}

// Keeps the view and bookmarks as bytes in the document, so they follow it to whichever pane shows
// it next. Call it while m_editor still shows that document.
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
    // The two states are read separately, so a view state that can not be read does not cost the
    // bookmarks.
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

// Answers idYes when nothing is left to save, idNo when the changes may be dropped and idCancel
// when the document must stay open. A save that fails counts as idCancel.
int TMDI::CheckSave(TKVDocument *document)
{
    if (!document || !document->Modified)
        return idYes;
    const qint64 revision = document->GetTextBuffer()->GetRevision();
    // A No given in AskToSaveAll holds for the revision it was given at; at another revision the
    // question is asked again.
    for (const auto &[letGo, at] : m_letGo)
        if (letGo == document && at == revision)
            return idNo;
    const int answer =
        MessageDlg(u"Save changes to "_s + documentName(*document) + u"?"_s, mtConfirmation, mbYesNoCancel);
    if (answer != idYes)
        return answer == idNo ? idNo : idCancel;
    if (m_saveHandler)
        return m_saveHandler(document) && !document->Modified ? idYes : idCancel;
    // Without the document window an untitled document can not be named: it is not closed.
    if (document->FileName.isEmpty() || !document->SaveToFile(document->FileName))
        return idCancel;
    document->Modified = false;
    return idYes;
}

// Asks about the modified documents without closing any, and remembers each No so that a close
// that follows does not ask again. A Cancel stops it; what was saved before then stays saved.
bool TMDI::AskToSaveAll()
{
    m_letGo.clear();
    for (int i = 0; i < DocumentCount(); ++i) {
        TKVDocument *doc = Document(i);
        if (!doc->Modified)
            continue;
        SwitchToDocument(i);
        // The question lets events through: the document is looked for again after it.
        const qint64 revision = doc->GetTextBuffer()->GetRevision();
        // The revision was taken before the question, so an edit made while it is open is not
        // covered by the No.
        const int answer = CheckSave(doc);
        if (answer == idCancel)
            return false;
        if (answer == idNo && IsOpen(doc))
            m_letGo.emplace_back(doc, revision);
    }
    return true;
}

bool TMDI::CloseActiveDocument()
{
    TKVDocument *doc = ActiveDocument();
    if (!doc)
        return true;
    // The same document in both panes: closing asks nothing and frees nothing; the split closes.
    if (m_secondVisible && m_paneDocs[0] == doc && m_paneDocs[1] == doc) {
        ShowSecondPane(false);
        return true;
    }
    // Both idYes and idNo go on to the removal; with idNo the changes are dropped.
    if (CheckSave(doc) == idCancel)
        return false;
    RemoveActiveDocument();
    PlayEventSound(u"KorvexClose"_s);
    return true;
}

bool TMDI::CloseAllDocuments(QStringList *closedFiles)
{
    while (DocumentCount() > 0) {
        // Removal moves the later documents down, so the next one to close is again at 0.
        SwitchToDocument(0);
        TKVDocument *doc = ActiveDocument();
        // Copied now, because closing frees the document. A remote document gives an empty name
        // and is left out of the list.
        const QString name = doc->IsRemote ? QString() : doc->FileName;
        if (!CloseActiveDocument())
            return false;
        if (closedFiles && !name.isEmpty())
            closedFiles->append(name);
    }
    return true;
}

bool TMDI::CloseOtherDocuments()
{
    TKVDocument *keep = ActiveDocument();
    if (!keep)
        return true;
    // Searches by address, since the kept document's index drops when one before it closes.
    const auto selectKept = [&] {
        for (int i = 0; i < DocumentCount(); ++i)
            if (Document(i) == keep && ActiveDocument() != keep)
                SwitchToDocument(i);
    };
    // From the last one back, so that the indexes before stay as they are.
    for (int i = DocumentCount() - 1; i >= 0; --i) {
        // With four documents and the kept one at 1, this closes 3, 2 and 0. The count is tested
        // again because it may have shrunk by more than one since the last round.
        if (i >= DocumentCount() || Document(i) == keep)
            continue;
        SwitchToDocument(i);
        if (!CloseActiveDocument()) {
            selectKept();
            return false;
        }
    }
    selectKept();
    return true;
}

// Replaces the document's text with the file's, unsaved changes included. The file is read into a
// temporary document first, so a failed read leaves the open one untouched.
bool TMDI::ReadDocumentAgain(TKVDocument *document)
{
    if (!IsOpen(document) || document->FileName.isEmpty())
        return false;
    QString text;
    qint32 lineEnds = 0;
    std::unique_ptr<TKVDocument> fresh;
    try {
        fresh = std::make_unique<TKVDocument>();
        if (!fresh->LoadFromFile(document->FileName))
            return false;
        text = fresh->GetText();
        lineEnds = fresh->GetLineEndType();
    } catch (const std::exception &) {
        MessageDlg(u"An error occurred while trying to open the file %1."_s.arg(document->FileName), mtError, mbOK);
        return false;
    }
    // Asked again before the pointer is used, so that a document closed during the read is not
    // touched.
    if (!IsOpen(document))
        return false;
    // The file read again is the one the next save writes over.
    document->TakeFileIdentity(*fresh);
    // Equal text is not set again, which leaves the view and the caret alone.
    if (text != document->GetText()) {
        TGenericTextEditor *view = document == ActiveDocument() ? m_editor : nullptr;
        const qsizetype caret = view ? view->GetStart() : 0;
        document->SetText(text);
        if (view) {
            // The new text may be shorter: a caret at 900 in a text of 500 goes to 500.
            const qsizetype at = qMin(caret, document->GetLength());
            view->SetRange(at, at);
        }
    }
    document->SetLineEndType(lineEnds);
    document->Modified = false;
    RefreshTabs();
    Q_EMIT DocumentsChanged();
    return true;
}

// Removes the active document without asking; callers settle unsaved changes through CheckSave
// first. Colouring, the facade and the panes let go before the document is freed.
void TMDI::RemoveActiveDocument()
{
    const int index = ActiveIndex();
    if (index < 0)
        return;
    TKVDocument *closing = m_documents[size_t(index)].get();
    passiveColourings()[this].disconnect();
    m_active.Deactivate();
    // No pane keeps the buffer of a document that goes.
    for (int pane = 0; pane < 2; ++pane) {
        if (m_panes[pane] && (m_paneDocs[pane] == closing || m_panes[pane] == m_editor)) {
            m_panes[pane]->SetDocument(nullptr);
            m_panes[pane]->SetExpertHook(nullptr);
        }
    }
    // The last moment at which listeners can use the pointer: the document is still alive and in
    // the list.
    Q_EMIT DocumentClosing(closing);
    // This frees the document; from here on the pointer serves for comparison alone.
    m_documents.erase(m_documents.begin() + index);
    m_switching = true;
    m_tabs->removeTab(index);
    m_switching = false;
    FixPanesAfterClose(closing);
    // FixPanesAfterClose may have shown the other pane's document already. Otherwise the neighbour
    // is shown: closing index 2 of three gives min(2, 1) = 1, closing index 0 gives the one that
    // followed. SwitchToDocument emits DocumentsChanged itself.
    if (DocumentCount() > 0 && !m_active.HasDocument())
        SwitchToDocument(qMin(index, DocumentCount() - 1));
    else
        Q_EMIT DocumentsChanged();
    Q_EMIT PanesChanged();
}

// Clears the closed document from the pane entries and folds an open split into the first pane.
// The pointer is compared and not followed, as the document is already freed.
void TMDI::FixPanesAfterClose(TKVDocument *closed)
{
    for (TKVDocument *&doc : m_paneDocs) {
        if (doc == closed)
            doc = nullptr;
    }
    // With nothing left, the first pane becomes the active one again and the split is closed.
    if (DocumentCount() == 0) {
        m_paneDocs[0] = m_paneDocs[1] = nullptr;
        m_secondVisible = false;
        m_editor = m_panes[0];
        m_active.SetEditorHost(m_editor);
        return;
    }
    if (!m_secondVisible)
        return;
    // The split closes; the document that stays shown moves to the first pane.
    TKVDocument *staying = IsFirstPaneActive() ? m_paneDocs[1] : m_paneDocs[0];
    m_secondVisible = false;
    m_paneDocs[1] = nullptr;
    m_panes[1]->SetDocument(nullptr);
    m_panes[1]->SetExpertHook(nullptr);
    // Set before ShowDocumentInPane, which attaches the document to whichever pane m_editor names.
    m_editor = m_panes[0];
    m_paneDocs[0] = staying;
    if (staying) {
        m_panes[0]->SetDocument(nullptr);
        ShowDocumentInPane(staying, true);
    }
}
