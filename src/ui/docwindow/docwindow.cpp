#include "ui/docwindow/docwindow.h"

#include "ui/common/ownedwindow.h"
#include "ui/docwindow/mdi.h"
#include "core/appservices.h"
#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/options.h"
#include "core/previewfiles.h"
#include "documents/kvdocument.h"
#include "editing/edittarget.h"
#include "editing/tagcommands.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "platform/filewrites.h"
#include "platform/localname.h"
#include "platform/programfolder.h"
#include "ui/common/interfacehelpers.h"
#include "ui/filedialogs/filedialog.h"
#include "website/outsidefiles.h"
#include "website/publishfields.h"

#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QFileInfo>
#include <QScopeGuard>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TfrmDoc::SaveNameQuery &saveNameQuery()
{
    static TfrmDoc::SaveNameQuery query;
    return query;
}

QString askSaveName(QWidget *owner, const QString &folder, const QString &defaultExt)
{
    if (saveNameQuery())
        return saveNameQuery()(folder, defaultExt);
    TOwnedWindow<TFileDialog> dialog(owner);
    dialog->OpenFile = false;
    dialog->Filter = kv::DocumentFileFilter();
    dialog->InitialDir = folder;
    dialog->DefaultExt = defaultExt;
    dialog->WinOptions = ofHideReadOnly | ofOverwritePrompt | ofPathMustExist;
    dialog->CustomOptions = ptofHideReadOnly | ptofOverwritePrompt | ptofNoReadOnlyReturn | ptofPathMustExist;
    if (!dialog->Execute() || dialog->Files.isEmpty())
        return QString();
    return dialog->Files.first();
}

// The documents folder of the options (it follows the last folder or the open WebSite when the
// options say so), made when it is missing; the home folder when it can not be made.
QString documentsFolder()
{
    if (!KorvexOptions)
        return QDir::homePath();
    const QString documents = KorvexOptions->DocumentDirectory();
    if (!documents.isEmpty() && !QFileInfo(documents).isDir())
        QDir().mkpath(documents);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// Copies a file's bytes over another file: the previous-version copy of a document in the private
// temporary folder, and the backup made from it at a save. The copy is written beside its name and
// renamed over it, so that a failed copy never leaves a cut-short previous version; it is not
// flushed to disk, as the copy lives only as long as the program holds the document (the folder is
// swept at the next start), and opening a long page does not wait for the disk. Failures are silent
// (backups are best effort). The file is opened once without blocking, a regular file only, and
// copied through that descriptor. The copy is no more readable than the page it is of (protectedAs,
// else from itself): its mode without set-id bits, its group where the writer may give it, its ACL,
// and else its owner's bits alone (kv::GiveCopyProtection).
void copyOver(const QString &from, const QString &to, const QString &protectedAs = QString())
{
    if (from.isEmpty() || to.isEmpty())
        return;
    const TOpenedFile opened = OpenRegularFile(from);
    QFile source;
    if (!opened.IsOpen() || !source.open(opened.Descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return;
    // What the copy may be read by: the page as it stands (the backup of its last version is no
    // more open than the page is now), else the file copied.
    std::optional<kv::TFileProtection> protection;
    if (!protectedAs.isEmpty()) {
        const TOpenedFile page = OpenRegularFile(protectedAs);
        if (page.IsOpen())
            protection = kv::TFileProtection::Of(page.Descriptor());
    }
    if (!protection)
        protection = kv::TFileProtection::Of(opened.Descriptor());
    const QString part = to + u".part"_s;
    const QByteArray partName = QFile::encodeName(part);
    // The copy goes into a file of its own, made here: whatever stood at its name (a copy left
    // half made, a link someone put there) is removed, not written through. It is its writer's
    // alone until it is whole and given the page's protection.
    ::unlink(partName.constData());
    const int made = ::open(partName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0)
        return;
    QFile target;
    if (!target.open(made, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(made);
        ::unlink(partName.constData());
        return;
    }
    bool ok = true;
    // The system copies the bytes itself where it can (a long page is not read into the program
    // and written out again); where it stops, the rest is copied here.
    qint64 copied = 0;
    for (const qint64 size = source.size(); ok && copied < size;) {
        const ssize_t n = ::copy_file_range(source.handle(), nullptr, target.handle(), nullptr, size_t(size - copied), 0);
        if (n <= 0)
            break;
        copied += n;
    }
    ok = ok && source.seek(copied) && target.seek(copied);
    QByteArray chunk;
    while (ok && !(chunk = source.read(1 << 16)).isEmpty())
        ok = target.write(chunk) == chunk.size();
    ok = ok && target.flush();
    if (ok && protection)
        kv::GiveCopyProtection(made, *protection);
    target.close();
    ok = ok && source.error() == QFileDevice::NoError && target.error() == QFileDevice::NoError;
    if (!ok || ::rename(partName.constData(), QFile::encodeName(to).constData()) != 0)
        ::unlink(partName.constData());
}

} // namespace

TfrmDoc::TfrmDoc(TMDI *mdi, QWidget *owner, QObject *parent) : QObject(parent), m_mdi(mdi), m_owner(owner)
{
    setObjectName(u"frmDoc"_s);
    m_timAutoSave = new QTimer(this);
    m_timAutoSave->setObjectName(u"timAutoSave"_s);
    connect(m_timAutoSave, &QTimer::timeout, this, &TfrmDoc::AutoSave);
    m_timSelectionChanged = new QTimer(this);
    m_timSelectionChanged->setObjectName(u"timSelectionChanged"_s);
    m_timSelectionChanged->setInterval(200);
    connect(m_timSelectionChanged, &QTimer::timeout, this, [this] {
        m_timSelectionChanged->stop();
        // Still moving: wait for the next tick.
        if (m_lastSelectionTick.isValid() && m_lastSelectionTick.elapsed() <= 100) {
            m_timSelectionChanged->start();
            return;
        }
        Q_EMIT SelectionRested(m_lastSelectionPos);
    });
    connect(m_mdi, &TMDI::DocumentClosing, this, &TfrmDoc::ForgetDocument);
    connect(m_mdi, &TMDI::FirstShown, this, [this](TKVDocument *document) {
        if (document == m_mdi->ActiveDocument())
            GoToBody();
    });
    // With "Refresh external Browser Preview on save" a save previews in the last browser.
    connect(this, &TfrmDoc::DocumentSaved, this, [this] {
        if (KorvexOptions && KorvexOptions->SaveBrowserRefresh() && m_preview) {
            try {
                m_preview(Qt::NoModifier);
            } catch (const std::exception &) {
            }
        }
    });
    m_mdi->SetSaveHandler([this](TKVDocument *doc) { return SaveDocument(doc); });
    SetDisplay();
}

TfrmDoc::~TfrmDoc()
{
    m_mdi->SetSaveHandler({});
    for (auto &[doc, copying] : m_copying)
        copying.wait();
    for (const auto &[doc, name] : m_backups)
        QFile::remove(name);
}

TfrmDoc::SaveNameQuery TfrmDoc::SetSaveNameQuery(SaveNameQuery query)
{
    SaveNameQuery previous = std::move(saveNameQuery());
    saveNameQuery() = std::move(query);
    return previous;
}

void TfrmDoc::SetDisplay()
{
    if (!KorvexOptions)
        return;
    m_timAutoSave->setInterval(qMax(1, KorvexOptions->AutoSaveTime()) * 60000);
    if (KorvexOptions->AutoSave())
        m_timAutoSave->start();
    else
        m_timAutoSave->stop();
}

// --- opening --------------------------------------------------------------------------------------

bool TfrmDoc::OpenLocalFile(const QString &fileName, int kind)
{
    if (IsExpressFile(fileName))
        return OpenConvertedFile(fileName);
    // (A name that may be another file's is told by the manager's open.)
    if (!kv::NameMayBeAnotherFile(fileName) && !QFileInfo(fileName).isFile())
        return false;
    const int before = m_mdi->DocumentCount();
    if (!m_mdi->OpenDocument(fileName, kind))
        return false;
    TKVDocument *doc = m_mdi->ActiveDocument();
    // A file that was open already is only switched to: its previous-version copy stays.
    if (doc && m_mdi->DocumentCount() > before) {
        NewBackupFor(doc, false);
        if (KorvexOptions && KorvexOptions->BackupFiles())
            copyToBackup(doc);
    }
    Q_EMIT FileNamed(QFileInfo(fileName).absoluteFilePath());
    return true;
}

FTP_SITE_INFO TfrmDoc::RemoteSite() const
{
    auto it = m_remoteSites.find(m_mdi->ActiveDocument());
    return it == m_remoteSites.end() ? FTP_SITE_INFO() : it->second;
}

bool TfrmDoc::NewFromTemplate(const QString &templateFile)
{
    try {
        QString source = templateFile;
        // A template that has gone: the default page, from the Normal template that the options
        // re-create when it is missing, in a new document (never over the active one).
        if (!QFileInfo(source).isFile() && KorvexOptions)
            source = KorvexOptions->NormalTemplate();
        if (!QFileInfo(source).isFile())
            return false;
        if (!m_mdi->OpenDocument(source, 1, true))
            return false;
        ExpandCreateFields(source);
        TKVDocument *doc = m_mdi->ActiveDocument();
        if (!doc)
            return false;
        doc->Modified = false;
        NewBackupFor(doc, false);
        m_mdi->RefreshTabs();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TfrmDoc::ExpandCreateFields(const QString &templateFile)
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc)
        return;
    const QString text = doc->GetText();
    // Most templates hold no field: their text and undo history stay as they are.
    if (!text.contains(u"CREATE"_s, Qt::CaseInsensitive))
        return;
    // A template may come from someone else: a FILE field reads a file outside the template's own
    // folder only after the user has agreed to it for that template.
    const TOutsideFileRule rule(templateFile, templateFile.isEmpty() ? QString() : QFileInfo(templateFile).absolutePath());
    TPublishFieldRun run;
    run.Document = templateFile;
    run.MayReadFile = [&](const QString &file, QString *why) { return rule.MayRead(file, templateFile, why); };
    QString result;
    int count = 0;
    ExpandPublishFields(text, u"CREATE"_s, doc->FileName, result, count, run);
    if (!result.isEmpty() && result != text)
        doc->SetText(result);
    if (!run.Notes.isEmpty())
        MessageDlg(u"The template's fields left these out of the new document:\n\n"_s + run.Notes.join(u'\n'),
                   mtWarning, mbOK);
}

void TfrmDoc::copyToBackup(TKVDocument *document)
{
    finishCopy(document);
    const QString from = document->FileName;
    const QString to = m_backups[document];
    // A long page is on the screen without waiting for its copy (a 200 MB page takes 0.1 s).
    constexpr qint64 BackgroundMin = qint64(1) << 20;
    if (QFileInfo(from).size() >= BackgroundMin) {
        try {
            m_copying[document] = std::async(std::launch::async, [from, to] { copyOver(from, to); });
            return;
        } catch (const std::system_error &) {
            // no thread to be had: copied here
        }
    }
    copyOver(from, to);
}

void TfrmDoc::finishCopy(TKVDocument *document) const
{
    if (auto it = m_copying.find(document); it != m_copying.end()) {
        it->second.wait();
        m_copying.erase(it);
    }
}

void TfrmDoc::NewBackupFor(TKVDocument *document, bool fill)
{
    finishCopy(document);
    if (auto it = m_backups.find(document); it != m_backups.end())
        QFile::remove(it->second);
    const QString name = CreateTempFileIn(GetTempPathText());
    m_backups[document] = name;
    if (fill && !name.isEmpty() && !document->FileName.isEmpty())
        copyOver(document->FileName, name);
}

void TfrmDoc::ForgetDocument(TKVDocument *document)
{
    // The closing document's preview file goes with it (unless it is shown in both panes, when
    // only the split closes and the document stays): only one this run wrote, never a file of
    // that name that was there already (the user's own, or one that came with the folder).
    if (document) {
        const QString preview = PreviewFileNameOf(document->FileName);
        if (!preview.isEmpty() && preview != document->FileName)
            kv::preview::RemovePreviewFile(preview);
    }
    // A remote document's working copy lives in a private folder of its own ("~kvr..." in the
    // temporary folder): the copy goes with the document, and the folder with it once empty. A
    // file anywhere else is never touched.
    if (document && document->IsRemote && !document->FileName.isEmpty()) {
        const QFileInfo copy(document->FileName);
        QDir folder = copy.absoluteDir();
        const QString temp = QDir(GetTempFolder()).canonicalPath();
        const bool own = folder.dirName().startsWith(u"~kvr"_s) && QFileInfo(folder.absolutePath()).isDir() &&
                         !temp.isEmpty() && QFileInfo(folder.canonicalPath()).dir().canonicalPath() == temp;
        if (own && copy.isFile()) {
            QFile::remove(copy.absoluteFilePath());
            const QString name = folder.dirName();
            if (folder.cdUp())
                folder.rmdir(name);
        }
    }
    m_remoteSites.erase(document);
    m_autoSaveLeft.erase(document);
    finishCopy(document);
    if (auto it = m_backups.find(document); it != m_backups.end()) {
        QFile::remove(it->second);
        m_backups.erase(it);
    }
}

// --- saving ---------------------------------------------------------------------------------------

QString TfrmDoc::LocalBackupName(const QString &fileName)
{
    if (fileName.isEmpty() || !KorvexOptions)
        return QString();
    const QFileInfo info(fileName);
    QString folder = info.absolutePath();
    if (!KorvexOptions->BackupToCurrentDir()) {
        const QString autoSave = KorvexOptions->AutoSaveDirectory();
        if (!autoSave.isEmpty()) {
            if (!QFileInfo(autoSave).isDir())
                return QString();
            folder = autoSave;
        }
    }
    return JoinPath(folder, info.completeBaseName() + u'.' + KorvexOptions->BackupExt());
}

bool TfrmDoc::WriteDocumentFile(TKVDocument *document, const QString &fileName)
{
    return !document || document->SaveToFile(fileName);
}

bool TfrmDoc::Save()
{
    return SaveDocument(m_mdi->ActiveDocument());
}

bool TfrmDoc::SaveDocument(TKVDocument *document)
{
    if (!document)
        return true;
    if (document->IsRemote)
        return SaveRemote(document);
    if (document->FileName.isEmpty())
        return SaveDocumentAs(document);

    const bool backups = KorvexOptions && KorvexOptions->BackupFiles();
    finishCopy(document);
    if (backups) {
        // The copy of the last save (or of the file as opened) becomes the backup beside the file.
        auto it = m_backups.find(document);
        if (it != m_backups.end())
            copyOver(it->second, LocalBackupName(document->FileName), document->FileName);
    }
    if (!WriteDocumentFile(document, document->FileName))
        return false;
    savedToFile(document, backups);
    return true;
}

void TfrmDoc::savedToFile(TKVDocument *document, bool backups)
{
    // Only text that reached the file becomes the next previous version.
    if (backups) {
        if (m_backups.find(document) == m_backups.end())
            NewBackupFor(document, false);
        copyOver(document->FileName, m_backups[document]);
    }
    document->Modified = false;
    m_autoSaveLeft.erase(document);
    m_mdi->RefreshTabs();
    Q_EMIT DocumentSaved();
}

TKVDocument::TUnattendedSave TfrmDoc::SaveDocumentUnattended(TKVDocument *document, QString *why)
{
    const bool backups = KorvexOptions && KorvexOptions->BackupFiles();
    finishCopy(document);
    const TKVDocument::TUnattendedSave result = document->SaveUnattended(document->FileName, why);
    if (result != TKVDocument::TUnattendedSave::Done)
        return result;
    // The backups as a Save leaves them: the previous version beside the file, and the text just
    // written the next previous version; nothing of them moves for a document that was left.
    if (backups) {
        if (auto it = m_backups.find(document); it != m_backups.end())
            copyOver(it->second, LocalBackupName(document->FileName), document->FileName);
    }
    savedToFile(document, backups);
    return result;
}

void TfrmDoc::noteAutoSaveLeft(TKVDocument *document, TKVDocument::TUnattendedSave reason, const QString &why)
{
    const auto it = m_autoSaveLeft.find(document);
    if (it != m_autoSaveLeft.end() && it->second == reason)
        return;
    m_autoSaveLeft[document] = reason;
    ShowStatusText(u"%1 was not auto-saved: %2. It waits for your next Save."_s.arg(
        kv::ShownLocalName(QFileInfo(document->FileName).fileName()), why));
}

bool TfrmDoc::SaveAs()
{
    return SaveDocumentAs(m_mdi->ActiveDocument());
}

bool TfrmDoc::SaveDocumentAs(TKVDocument *document)
{
    if (!document)
        return false;
    // A named document is saved again beside itself; an untitled one starts in the documents folder.
    QString folder = document->FileName.isEmpty() ? QString() : QFileInfo(document->FileName).absolutePath();
    if (folder.isEmpty())
        folder = documentsFolder();
    const QString chosen = askSaveName(m_owner, folder, KorvexOptions ? KorvexOptions->DefaultDocExtension() : u"html"_s);
    if (chosen.isEmpty())
        return false;
    const QString newName = QFileInfo(chosen).absoluteFilePath();
    if (KorvexOptions)
        KorvexOptions->SetLastHTMLDir(QFileInfo(newName).absolutePath());
    // The name changes only with the text on disk: a failed write leaves the document as it was.
    if (!WriteDocumentFile(document, newName))
        return false;
    const QString oldName = document->IsRemote || document->Untitled ? QString() : document->FileName;
    document->IsRemote = false;
    document->RemoteName.clear();
    document->Untitled = false;
    document->FileName = newName;
    NewBackupFor(document, KorvexOptions && KorvexOptions->BackupFiles());
    document->Modified = false;
    m_autoSaveLeft.erase(document);
    m_mdi->RefreshTabs();
    Q_EMIT FileNamed(newName);
    if (!oldName.isEmpty() && oldName != newName)
        Q_EMIT DocumentRenamed(oldName, newName);
    Q_EMIT DocumentSaved();
    return true;
}

QString TfrmDoc::StartFolder()
{
    if (!KorvexOptions)
        return QDir::homePath();
    const QString last = KorvexOptions->LastHTMLDir();
    if (QFileInfo(last).isDir())
        return last;
    return documentsFolder();
}

int TfrmDoc::CheckSave(TKVDocument *document)
{
    return m_mdi->CheckSave(document);
}

void TfrmDoc::AutoSave()
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc || doc->FileName.isEmpty() || !QFileInfo(doc->FileName).isFile())
        return;
    // A document without changes is left as it is: its file is not written again (no new file, no
    // new times for those who share it), and the backup keeps the version before the last save.
    if (!doc->Modified)
        return;
    // A remote save lets events through while it uploads: the next tick does not start another.
    if (m_autoSaving)
        return;
    m_autoSaving = true;
    const QPointer<TfrmDoc> self(this);
    const auto done = qScopeGuard([this, self] {
        if (self)
            m_autoSaving = false;
    });
    if (doc->IsRemote) {
        ShowStatusText(u"AutoSaving Document..."_s);
        SaveDocument(doc);
        if (self)
            ShowStatusText(u"None"_s);
        return;
    }
    // Nothing is asked and no box is shown: a file changed by someone else, or one the user may not
    // write, is left for the user's next Save, which asks or tells.
    QString why;
    TKVDocument::TUnattendedSave reason = doc->CheckUnattendedSave(doc->FileName, &why);
    if (reason == TKVDocument::TUnattendedSave::Done) {
        ShowStatusText(u"AutoSaving Document..."_s);
        reason = SaveDocumentUnattended(doc, &why);
        if (reason == TKVDocument::TUnattendedSave::Done) {
            ShowStatusText(u"None"_s);
            return;
        }
    }
    noteAutoSaveLeft(doc, reason, why);
}

void TfrmDoc::DocumentSelectionChange(qint64 caret)
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc)
        return;
    try {
        if (caret <= 0 || caret > doc->GetLength()) {
            ReportCaretPosition(0, 0);
        } else {
            const qsizetype line = doc->GetLineFromOffset(caret);
            ReportCaretPosition(int(caret - doc->GetLineStart(line)), int(line));
        }
    } catch (const std::exception &) {
    }
    m_lastSelectionPos = caret;
    m_lastSelectionTick.start();
    if (!m_selectionSyncLocked && !m_timSelectionChanged->isActive())
        m_timSelectionChanged->start();
}

// --- keyboard ---------------------------------------------------------------------------------------

namespace {

// The digit of a digit key whatever the layout makes of it with Shift: by the key, else by the
// key's position (the X server's key codes 10-19 are the row 1 ... 9, 0).
int digitOf(const QKeyEvent *key)
{
    if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9)
        return key->key() - Qt::Key_0;
    const quint32 code = key->nativeScanCode();
    if (code >= 10 && code <= 19)
        return code == 19 ? 0 : int(code) - 9;
    return -1;
}

// The active document with the active pane's selection, for the tag commands of the keys.
class PaneTarget : public IEditTarget {
public:
    PaneTarget(TKVDocument *document, TGenericTextEditor *pane) : m_document(document), m_pane(pane) {}
    TKVDocument *Document() const override { return m_document; }
    qsizetype SelStart() const override { return m_pane->GetStart(); }
    qsizetype SelLength() const override { return m_pane->GetLength(); }
    void SetSelection(qsizetype start, qsizetype length) override
    {
        m_pane->SetRange(start, start + length);
        m_pane->EnsureCaretVisible();
    }

private:
    TKVDocument *m_document;
    TGenericTextEditor *m_pane;
};

} // namespace

void TfrmDoc::AddEditorPane(TGenericTextEditor *editor)
{
    if (!editor || m_panes.contains(editor))
        return;
    m_panes.append(editor);
    editor->installEventFilter(this);
    connect(editor, &QObject::destroyed, this, [this, editor] { m_panes.removeAll(editor); });
    const QPointer<TfrmDoc> self(this);
    editor->On_IGenericTextEditorEvents_MouseDown = [self, editor](int button, int, int x, int y) {
        if (self)
            self->EditorMouseDown(editor, button, x, y);
    };
    editor->OnMouseDblClk = [self, editor](int, int shift, int, int, bool &handled) {
        if (self)
            self->EditorMouseDblClk(editor, shift, handled);
    };
}

void TfrmDoc::EditorMouseDown(TGenericTextEditor *pane, int button, int x, int y)
{
    // The press that makes a pane the active one (or gives it the focus) neither folds nor opens a menu.
    const bool focusing = m_ignoreNextMouseDown == pane;
    m_ignoreNextMouseDown = nullptr;
    if (focusing || !pane || pane != editor() || !m_mdi->ActiveDocument())
        return;
    if (button == 2) {
        if (x < pane->TextAreaLeft()) {
            if (m_gutterMenu)
                m_gutterMenu(pane->viewport()->mapToGlobal(QPoint(x, y)));
            return;
        }
        if (!m_contextMenu)
            return;
        struct Hourglass {
            Hourglass() { SetHourglassCursor(); }
            ~Hourglass() { RestoreDefaultCursor(); }
        } hourglass;
        m_contextMenu(pane, x, y);
        return;
    }
    if (button != 1)
        return;
    const TEditorHitTest hit = pane->HitTest(x, y);
    if (hit.Area == 4) {
        // The marker of a folded block.
        SetSelection(hit.Start, hit.End - hit.Start);
        ExpandSelectedText();
    } else if (hit.Area == 5 || hit.Area == 6) {
        // The markers of a block that can fold: the block folds under its first line.
        SetSelection(hit.Start, hit.End - hit.Start);
        CollapseSelectedText();
    }
}

void TfrmDoc::EditorMouseDblClk(TGenericTextEditor *pane, int shift, bool &handled)
{
    if (!pane || pane != editor() || !m_mdi->ActiveDocument() || !(shift & 2) || !m_navigationSync)
        return;
    qsizetype start = 0, length = 0;
    if (!m_navigationSync(pane->GetStart(), start, length))
        return;
    SetSelection(start, length);
    handled = true;
}

TGenericTextEditor *TfrmDoc::editor() const
{
    return m_mdi->ActiveEditor();
}

bool TfrmDoc::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && qobject_cast<TGenericTextEditor *>(watched) &&
        static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason)
        m_ignoreNextMouseDown = watched;
    if (watched != editor() || !m_mdi->ActiveDocument())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // F9 in a pane previews the document, whatever the menus give the key to elsewhere.
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_F9 && m_preview) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_F9 && m_preview) {
        try {
            m_preview(key->modifiers());
        } catch (const std::exception &) {
        }
        return true;
    }
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const bool ctrl = mods.testFlag(Qt::ControlModifier), shift = mods.testFlag(Qt::ShiftModifier);
    const bool alt = mods.testFlag(Qt::AltModifier);
    const int digit = digitOf(key);
    if (alt && !ctrl && digit >= 0 && m_clipSlots && m_clipSlotsActive && m_clipSlotsActive()) {
        m_clipSlots(digit, shift);
        return true;
    }
    if (ctrl && !alt && digit >= 0) {
        if (shift)
            ToggleBookmark(QString::number(digit));
        else
            GoToBookmark(QString::number(digit));
        return true;
    }
    // "<" by the character it types, so that every keyboard layout closes the tag.
    if (!ctrl && !alt && key->text() == u"<"_s && KorvexOptions && KorvexOptions->HTMLCloseTag()) {
        TKVDocument *doc = m_mdi->ActiveDocument();
        ITextEditorSelection *sel = editor()->GetSelection();
        const qsizetype start = sel->GetStart();
        doc->BeginUndoGroup(u"Typing"_s);
        doc->ReplaceRange(start, sel->GetLength(), u"<>"_s);
        doc->EndUndoGroup();
        sel->SetRange(start + 1, start + 1);
        return true;
    }
    if (ctrl && shift && !alt && key->key() == Qt::Key_Space) {
        // At the caret, without replacing the selection.
        m_mdi->ActiveDocument()->InsertAt(editor()->Caret(), u"&nbsp;"_s);
        return true;
    }
    // The old clipboard keys: Shift+Delete cuts, Ctrl+Insert copies, Shift+Insert pastes.
    if (shift && !ctrl && !alt && key->key() == Qt::Key_Delete) {
        editor()->Cut();
        return true;
    }
    if (key->key() == Qt::Key_Delete)
        Q_EMIT PropertySheetRefreshRequested();
    if (ctrl && !shift && !alt && key->key() == Qt::Key_Insert) {
        editor()->Copy();
        return true;
    }
    if (shift && !ctrl && !alt && key->key() == Qt::Key_Insert) {
        editor()->Paste();
        return true;
    }
    // Enter with Alt: a paragraph; with Shift alone: a line break.
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && (alt || (shift && !ctrl))) {
        PaneTarget target(m_mdi->ActiveDocument(), editor());
        if (alt)
            kv::editing::InsertParagraphTags(target, KorvexOptions && KorvexOptions->ParaContainer());
        else
            kv::editing::InsertLineBreak(target);
        return true;
    }
    if (enter && ctrl && !alt && !shift) {
        Q_EMIT PropertySheetFocusRequested();
        return true;
    }
    if (ctrl && !alt && (key->key() == Qt::Key_Equal || key->key() == Qt::Key_Plus)) {
        ExpandSelectedText();
        return true;
    }
    if (ctrl && !alt && key->key() == Qt::Key_Minus) {
        CollapseSelectedText();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TfrmDoc::ToggleBookmark(const QString &name)
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!editor() || !doc)
        return;
    TEditorBookmarks *marks = editor()->GetBookmarks();
    TEditorBookmark mark;
    ITextEditorSelection *sel = editor()->GetSelection();
    // The caret's line is the line where the selection starts.
    if (marks->Find(name, mark) && doc->GetLineFromOffset(mark.Start) == doc->GetLineFromOffset(sel->GetStart())) {
        marks->Remove(name);
    } else {
        const qsizetype start = sel->GetStart();
        marks->Set(name, start, start + sel->GetLength(), 2);
    }
    doc->BookmarkState = marks->SaveToBytes();
}

QString TfrmDoc::GetBookmarkList() const
{
    QString list;
    if (!editor() || !m_mdi->ActiveDocument())
        return list;
    for (const TEditorBookmark &mark : editor()->GetBookmarks()->List())
        list += u',' + mark.Name;
    return list;
}

void TfrmDoc::GoToBookmark(const QString &name)
{
    if (editor() && m_mdi->ActiveDocument() && !name.trimmed().isEmpty())
        editor()->GetBookmarks()->GoTo(name);
}

void TfrmDoc::CollapseSelectedText()
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!editor() || !doc)
        return;
    ITextEditorSelection *sel = editor()->GetSelection();
    editor()->GetViewState()->Collapse(sel->GetStart(), sel->GetStart() + sel->GetLength());
    doc->ViewState = editor()->GetViewState()->SaveToBytes();
}

void TfrmDoc::ExpandSelectedText()
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!editor() || !doc)
        return;
    ITextEditorSelection *sel = editor()->GetSelection();
    editor()->GetViewState()->Expand(sel->GetStart(), sel->GetStart() + sel->GetLength());
    doc->ViewState = editor()->GetViewState()->SaveToBytes();
}

// --- state ----------------------------------------------------------------------------------------

bool TfrmDoc::Dirty() const
{
    const TKVDocument *doc = m_mdi->ActiveDocument();
    return doc && doc->Modified;
}

void TfrmDoc::SetDirty(bool dirty)
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc)
        return;
    doc->Modified = dirty;
    m_mdi->RefreshTabs();
}

QString TfrmDoc::FileName() const
{
    const TKVDocument *doc = m_mdi->ActiveDocument();
    return doc ? doc->FileName : QString();
}

QString TfrmDoc::PreviewFileName() const
{
    return PreviewFileNameOf(FileName());
}

QString TfrmDoc::PreviewFileNameOf(const QString &name)
{
    if (name.isEmpty())
        return GetPreviewTempFile();
    const QFileInfo info(name);
    const QString suffix = info.suffix();
    return info.absolutePath() + u"/dareve"_s + (suffix.isEmpty() ? QString() : u'.' + suffix);
}

QString TfrmDoc::BackupFilename() const
{
    finishCopy(m_mdi->ActiveDocument());
    auto it = m_backups.find(m_mdi->ActiveDocument());
    return it == m_backups.end() ? QString() : it->second;
}

void TfrmDoc::DeleteBackupFile()
{
    finishCopy(m_mdi->ActiveDocument());
    auto it = m_backups.find(m_mdi->ActiveDocument());
    if (it != m_backups.end() && QFileInfo::exists(it->second))
        QFile::remove(it->second);
}

void TfrmDoc::SetLineEndType(int type)
{
    if (TKVDocument *doc = m_mdi->ActiveDocument(); doc && type >= 0 && type <= 2) {
        doc->SetLineEndType(type);
        // The option bar shows the new type.
        m_mdi->RefreshTabs();
    }
}

void TfrmDoc::CycleLineEndType()
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc)
        return;
    const int type = doc->GetLineEndType();
    SetLineEndType(type == 0 ? 1 : type == 1 ? 2 : 0);
}

TGenericTextEditor *TfrmDoc::ActiveEditor() const
{
    return m_mdi->ActiveEditor();
}
