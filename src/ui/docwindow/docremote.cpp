// The document window's remote documents: opening the local copy of a file from an FTP site, saving
// it back to that site, and saving a document to a site chosen in the remote dialog.

#include "ui/docwindow/docwindow.h"

#include "ui/common/ownedwindow.h"
#include "ui/docwindow/mdi.h"
#include "core/fileutils.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/net/remotedlg.h"
#include "ui/net/remotesave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

bool TfrmDoc::OpenRemoteFile(const QString &localCopy, const QString &remoteName, const FTP_SITE_INFO &site)
{
    if (!QFileInfo(localCopy).isFile())
        return false;
    const int before = m_mdi->DocumentCount();
    // Remote files always open as HTML documents.
    if (!m_mdi->OpenDocument(localCopy, 1))
        return false;
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (!doc)
        return false;
    doc->IsRemote = true;
    doc->RemoteName = remoteName;
    doc->Modified = false;
    m_remoteSites[doc] = site;
    if (m_mdi->DocumentCount() > before) {
        NewBackupFor(doc, false);
        if (KorvexOptions && KorvexOptions->BackupFiles())
            copyToBackup(doc);
    }
    m_mdi->RefreshTabs();
    return true;
}

bool TfrmDoc::OpenRemote()
{
    TOwnedWindow<TfrmRemoteDlg> dlg(m_owner);
    dlg->Mode = TfrmRemoteDlg::rmOpen;
    dlg->Filter = kv::DocumentFileFilter();
    if (KorvexOptions)
        dlg->DefaultExt = KorvexOptions->DefaultDocExtension();
    const QPointer<TfrmDoc> self(this);
    if (dlg->exec() != QDialog::Accepted || !dlg || !self)
        return false;
    return OpenRemoteFile(dlg->LocalFile, dlg->RemoteFile, dlg->Site);
}

bool TfrmDoc::SaveRemote(TKVDocument *document)
{
    // A save while an upload runs (a second Save from the menu) waits for that one.
    if (m_uploading)
        return false;
    const auto site = m_remoteSites.find(document);
    if (site == m_remoteSites.end() || document->FileName.isEmpty())
        return SaveDocumentAs(document);
    // The working copy is what goes to the server: a failed write sends nothing.
    if (!WriteDocumentFile(document, document->FileName))
        return false;
    m_uploading = true;
    const bool backup = KorvexOptions && KorvexOptions->BackupFiles();
    // The upload lets events through: the window or the document may be closed meanwhile.
    const QPointer<TfrmDoc> self(this);
    const bool stored = SaveRemoteDocument(m_owner, document->FileName, document->RemoteName, site->second, backup);
    if (!self)
        return false;
    m_uploading = false;
    // The document is clean only when the server has it: a failed upload is no save, so closing
    // the document after it does not lose the edits.
    if (!stored || !m_mdi->IsOpen(document))
        return false;
    document->Modified = false;
    m_mdi->RefreshTabs();
    Q_EMIT DocumentSaved();
    return true;
}

bool TfrmDoc::SaveRemoteAs()
{
    TKVDocument *document = m_mdi->ActiveDocument();
    if (!document)
        return false;
    // The document goes up from a working copy in a folder of its own.
    QTemporaryDir folder(GetTempFolder() + u"~kvrXXXXXX"_s);
    if (!folder.isValid())
        return false;
    folder.setAutoRemove(false);
    QString ext = QFileInfo(document->FileName).suffix();
    if (ext.isEmpty())
        ext = KorvexOptions ? KorvexOptions->DefaultDocExtension() : u"html"_s;
    const QString copy = QDir(folder.path()).filePath(u"document."_s + ext);
    if (!WriteDocumentFile(document, copy)) {
        QDir(folder.path()).removeRecursively();
        return false;
    }
    TOwnedWindow<TfrmRemoteDlg> dlg(m_owner);
    dlg->Mode = TfrmRemoteDlg::rmSave;
    dlg->LocalFile = copy;
    dlg->DefaultExt = ext;
    // The document files' filter, and the remote name the document has now as the name offered.
    dlg->Filter = kv::DocumentFileFilter();
    dlg->FilterIndex = 0;
    dlg->FileName = document->RemoteName.section(u'/', -1);
    // The dialog belongs to the owner: this window, or the document, may be closed while it waits.
    const QPointer<TfrmDoc> self(this);
    if (dlg->exec() != QDialog::Accepted || !dlg || !self || !m_mdi->IsOpen(document)) {
        QDir(folder.path()).removeRecursively();
        return false;
    }
    // From now on the document is the remote file: Save sends it there.
    document->FileName = copy;
    document->IsRemote = true;
    document->Untitled = false;
    document->RemoteName = dlg->RemoteFile;
    m_remoteSites[document] = dlg->Site;
    NewBackupFor(document, KorvexOptions && KorvexOptions->BackupFiles());
    document->Modified = false;
    m_mdi->RefreshTabs();
    Q_EMIT DocumentSaved();
    return true;
}
