#include "ui/net/internetfiles.h"

#include "core/fileutils.h"
#include "net/tolvftp.h"
#include "net/transfers.h"
#include "platform/dialogs.h"
#include "ui/net/ftpprogress.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/filedialogs/folderbrowse.h"
#include "ui/net/remotedlg.h"
#include "ui/net/remotesave.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
enum { roleSite = Qt::UserRole, rolePath };
constexpr int logLimit = 32768;
} // namespace

TInternetFiles::TInternetFiles(QWidget *parent) : QWidget(parent), m_ftp(new TTolvaneFTP(this))
{
    setObjectName(u"InternetFiles"_s);
    setWindowTitle(u"Internet Files"_s);
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    auto *download = new QPushButton(u"&Download..."_s, this);
    auto *upload = new QPushButton(u"&Upload..."_s, this);
    auto *edit = new QPushButton(u"&Edit"_s, this);
    auto *refresh = new QPushButton(u"&Refresh"_s, this);
    auto *properties = new QPushButton(u"&Properties..."_s, this);
    auto *disconnect = new QPushButton(u"Dis&connect"_s, this);
    for (QPushButton *b : {download, upload, edit, refresh, properties, disconnect})
        buttons->addWidget(b);
    buttons->addStretch();
    layout->addLayout(buttons);
    auto *split = new QSplitter(Qt::Vertical, this);
    auto *top = new QSplitter(Qt::Horizontal, split);
    tvInternet = new QTreeWidget(top);
    tvInternet->setObjectName(u"tvInternet"_s);
    tvInternet->setHeaderHidden(true);
    // A double click opens a site or folder (which expands it); it does not fold it again.
    tvInternet->setExpandsOnDoubleClick(false);
    lvInternetFiles = new QTreeWidget(top);
    lvInternetFiles->setObjectName(u"lvInternetFiles"_s);
    lvInternetFiles->setRootIsDecorated(false);
    lvInternetFiles->setHeaderLabels(
        {u"Name"_s, u"Size"_s, u"Type"_s, u"Modified"_s, u"Permissions"_s, u"Owner"_s, u"Group"_s});
    top->setStretchFactor(1, 2);
    memLog = new QPlainTextEdit(split);
    memLog->setObjectName(u"memLog"_s);
    memLog->setReadOnly(true);
    split->setStretchFactor(0, 3);
    layout->addWidget(split, 1);
    resize(760, 480);

    m_ftp->OnFtpInfo = [this](QObject *, tFtpInfo, const QString &text) { Log(text); };
    m_ftp->OnFtpError = [this](QObject *, tFtpError error, const QString &) {
        // The first failure of a connection is shown; the ones it causes only go to the log.
        const QString text = UploadErrorText(error, m_ftp->Server(), QString(), QString());
        Log(text.isEmpty() ? m_ftp->LastErrorString() : text);
        if (!text.isEmpty() && !m_errorShown) {
            m_errorShown = true;
            MessageDlg(text, mtError, mbOK);
        }
    };
    connect(tvInternet, &QTreeWidget::itemActivated, this, &TInternetFiles::NodeActivated);
    connect(lvInternetFiles, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        if (item->data(0, roleSite).toBool())
            ShowFolder(RemoteJoin(m_path, item->text(0)));
        else
            EditSelected();
    });
    connect(download, &QPushButton::clicked, this, [this] {
        const QString folder = kv::BrowseForFolder(this, u"Download to"_s);
        if (!folder.isEmpty())
            DownloadSelected(folder);
    });
    connect(upload, &QPushButton::clicked, this, [this] {
        const QString file = kv::AskOpenFileName(this, {u"Upload"_s, QString(), QString(), QString(), QString()});
        if (!file.isEmpty())
            Upload(file);
    });
    connect(edit, &QPushButton::clicked, this, &TInternetFiles::EditSelected);
    connect(refresh, &QPushButton::clicked, this, [this] {
        if (Connected())
            ShowFolder(m_path, true);
    });
    connect(properties, &QPushButton::clicked, this, &TInternetFiles::ShowProperties);
    connect(disconnect, &QPushButton::clicked, this, &TInternetFiles::CloseSite);
    auto *keepAlive = new QTimer(this);
    keepAlive->setInterval(60000);
    connect(keepAlive, &QTimer::timeout, this, &TInternetFiles::KeepAlive);
    keepAlive->start();
    ReadSiteNodes();
}

TInternetFiles::~TInternetFiles()
{
    if (m_ftp->IsConnected())
        m_ftp->Disconnect();
}

bool TInternetFiles::Connected() const
{
    return m_open >= 0 && m_ftp->IsConnected();
}

void TInternetFiles::Log(const QString &text)
{
    QString line = text;
    // Passwords never reach the log.
    if (line.startsWith(u"PASS"_s, Qt::CaseInsensitive))
        line = u"PASS *"_s;
    memLog->appendPlainText(line);
    if (memLog->document()->characterCount() > logLimit) {
        const QString all = memLog->toPlainText();
        memLog->setPlainText(all.right(logLimit / 2));
    }
}

void TInternetFiles::ReadSiteNodes()
{
    CloseSite();
    m_sites = ReadSites();
    tvInternet->clear();
    auto *root = new QTreeWidgetItem(tvInternet, {u"Internet"_s});
    for (int i = 0; i < m_sites.size(); ++i) {
        auto *site = new QTreeWidgetItem(root, {SiteDisplayName(m_sites[i].FileName)});
        site->setData(0, roleSite, i);
    }
    root->setExpanded(true);
}

void TInternetFiles::KeepAlive()
{
    if (Connected() && !m_busy && !m_ftp->InCall())
        m_ftp->Noop();
}

bool TInternetFiles::OpenSite(int index)
{
    if (m_busy || index < 0 || index >= m_sites.size())
        return false;
    CloseSite();
    const FTP_SITE_INFO &site = m_sites[index];
    m_busy = true;
    m_errorShown = false;
    m_ftp->SetServer(site.Server);
    m_ftp->SetUserName(site.Login);
    m_ftp->SetUserPassword(site.Password);
    m_ftp->SetPort(site.Port);
    m_ftp->SetTimeOut(site.TimeOut);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = m_ftp->Connect();
    QGuiApplication::restoreOverrideCursor();
    m_busy = false;
    if (!ok)
        return false;
    m_open = index;
    m_sites[index].Open = true;
    if (!site.Directory.isEmpty() && !m_ftp->ChangeDir(site.Directory))
        Log(u"Couldn't change to initial directory"_s);
    return ShowFolder(m_ftp->PWD());
}

void TInternetFiles::CloseSite()
{
    if (m_ftp->IsConnected())
        m_ftp->Disconnect();
    if (m_open >= 0 && m_open < m_sites.size())
        m_sites[m_open].Open = false;
    m_open = -1;
    m_path.clear();
    m_cache.clear();
    lvInternetFiles->clear();
    if (QTreeWidgetItem *root = tvInternet->topLevelItem(0))
        for (int i = 0; i < root->childCount(); ++i)
            qDeleteAll(root->child(i)->takeChildren());
}

QTreeWidgetItem *TInternetFiles::FolderNode(const QString &path)
{
    QTreeWidgetItem *root = tvInternet->topLevelItem(0);
    if (!root || m_open < 0 || m_open >= root->childCount())
        return nullptr;
    QTreeWidgetItem *node = root->child(m_open);
    if (node->childCount() == 0) {
        auto *slash = new QTreeWidgetItem(node, {u"/"_s});
        slash->setData(0, rolePath, u"/"_s);
    }
    node = node->child(0);
    QString at = u"/"_s;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        at += part + u'/';
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < node->childCount() && !next; ++i)
            if (node->child(i)->text(0) == part)
                next = node->child(i);
        if (!next) {
            next = new QTreeWidgetItem(node, {part});
            next->setData(0, rolePath, at);
        }
        node = next;
    }
    return node;
}

bool TInternetFiles::ShowFolder(const QString &path, bool refresh)
{
    if (!Connected() || m_busy)
        return false;
    m_busy = true;
    bool ok = m_ftp->ChangeDir(path);
    // Each folder is listed once; Refresh lists it again.
    const QString key = ok ? RemotePathEntries(m_ftp->PWD()).constLast() : QString();
    if (ok && (refresh || !m_cache.contains(key))) {
        ok = m_ftp->List();
        if (ok) {
            QList<TEntry> listed;
            const tFTPServerType type = m_ftp->ServerType();
            for (const QString &line : m_ftp->GetRawListing()) {
                TEntry e;
                int kind = 0;
                if (!m_ftp->ParseListingLine(type, line, kind, e.Group, e.Owner, e.Permissions, e.Date, e.Size, e.Name))
                    continue;
                // Hostile names ("..", "a/b") never become entries.
                if (!IsSafeListingName(e.Name) || kind == ftpkNone)
                    continue;
                e.Folder = kind == ftpkDirectory || kind == ftpkLink;
                e.IsLink = kind == ftpkLink;
                listed << e;
            }
            m_cache.insert(key, listed);
        }
    }
    const QList<TEntry> entries = m_cache.value(key);
    m_busy = false;
    if (!ok)
        return false;
    m_path = m_ftp->PWD();
    QTreeWidgetItem *node = FolderNode(m_path);
    for (const TEntry &e : entries)
        if (e.Folder && node)
            FolderNode(RemoteJoin(m_path, e.Name));
    if (node) {
        for (QTreeWidgetItem *up = node; up; up = up->parent())
            up->setExpanded(true);
        tvInternet->setCurrentItem(node);
    }
    FillList(entries);
    return true;
}

void TInternetFiles::FillList(const QList<TEntry> &entries)
{
    lvInternetFiles->clear();
    for (const TEntry &e : entries) {
        const QString type = e.IsLink ? u"Symbolic Link"_s
                             : e.Folder ? u"File Folder"_s
                                        : QMimeDatabase().mimeTypeForFile(e.Name, QMimeDatabase::MatchExtension).comment();
        bool numeric = false;
        const qint64 n = e.Size.toLongLong(&numeric);
        const QString size = e.Folder || !numeric ? QString() : QLocale::system().toString(n == 0 ? 0 : n / 1024 + 1) + u"KB"_s;
        auto *item = new QTreeWidgetItem(lvInternetFiles, {e.Name, size, type, e.Date, e.Permissions, e.Owner, e.Group});
        item->setData(0, roleSite, e.Folder);
        item->setData(1, Qt::UserRole, numeric ? n : 0);
    }
}

void TInternetFiles::NodeActivated(QTreeWidgetItem *item)
{
    if (!item)
        return;
    if (!item->parent())
        return;
    if (!item->parent()->parent()) {
        OpenSite(item->data(0, roleSite).toInt());
        return;
    }
    ShowFolder(item->data(0, rolePath).toString());
}

namespace {

// The progress window of one command: each file as it starts and after each block; Cancel stops the
// transfer at its next check. Gone when the command ends.
class TransferProgress {
public:
    TransferProgress(QWidget *owner, TFtpTransfers &transfers, std::function<qint64(const QString &)> sizeOf)
        : m_window(new TfrmFTPProgress(owner))
    {
        m_window->OnCancel = [&transfers] { transfers.Cancel(); };
        transfers.OnProgress = [this, sizeOf](TFtpTransfers::TTransferDirection direction, const QString &name,
                                              qint64 bytes) {
            if (bytes == 0) {
                if (m_started)
                    m_window->EndFile();
                m_started = true;
                m_clock.restart();
                m_window->StartFile(name, sizeOf(name), direction == TFtpTransfers::tdUpload);
            } else {
                m_window->UpdateProgress(bytes, m_clock.elapsed());
            }
        };
        m_window->show();
    }
    ~TransferProgress() { delete m_window; }

private:
    TfrmFTPProgress *m_window;
    QElapsedTimer m_clock;
    bool m_started = false;
};

} // namespace

bool TInternetFiles::DownloadSelected(const QString &localFolder)
{
    QTreeWidgetItem *item = lvInternetFiles->currentItem();
    if (!item || !Connected() || m_busy)
        return false;
    m_busy = true;
    TFtpTransfers transfers(*m_ftp);
    transfers.OnCaption = [this](const QString &text) { Log(text); };
    bool ok;
    const QString name = item->text(0);
    // The listed size of a file; the files of a tree show without one.
    const qint64 size = item->data(0, roleSite).toBool() ? 0 : item->data(1, Qt::UserRole).toLongLong();
    TransferProgress progress(this, transfers, [size](const QString &) { return size; });
    if (item->data(0, roleSite).toBool()) {
        ok = transfers.DownloadDirTree(RemoteJoin(m_path, name), localFolder) != TFtpTransfers::faCancel &&
             transfers.Failures().isEmpty();
    } else {
        m_ftp->SetTransferMode(RemoteAsciiExtension(name) ? ttAsciiTransfer : ttBinaryTransfer);
        ok = TFtpTransfers::IsSafeRemoteName(name) && transfers.ReceiveFile(QDir(localFolder).filePath(name), name);
    }
    m_busy = false;
    return ok;
}

bool TInternetFiles::Upload(const QString &localPath)
{
    if (!Connected() || m_busy)
        return false;
    m_busy = true;
    TFtpTransfers transfers(*m_ftp);
    transfers.OnCaption = [this](const QString &text) { Log(text); };
    const QFileInfo info(localPath);
    // The size of a single file; the files of a tree show without one.
    const qint64 size = info.isDir() ? 0 : info.size();
    TransferProgress progress(this, transfers, [size](const QString &) { return size; });
    bool ok;
    if (info.isDir()) {
        ok = transfers.UploadDirTree(localPath) != TFtpTransfers::faCancel && transfers.Failures().isEmpty();
    } else {
        m_ftp->SetTransferMode(RemoteAsciiExtension(localPath) ? ttAsciiTransfer : ttBinaryTransfer);
        ok = transfers.SendFile(localPath, info.fileName());
    }
    m_busy = false;
    if (ok)
        ShowFolder(m_path, true);
    return ok;
}

bool TInternetFiles::EditSelected()
{
    QTreeWidgetItem *item = lvInternetFiles->currentItem();
    if (!item || item->data(0, roleSite).toBool() || !Connected() || m_busy)
        return false;
    const QString name = item->text(0);
    if (!TFtpTransfers::IsSafeRemoteName(name))
        return false;
    QTemporaryDir folder(GetTempFolder() + u"~kvrXXXXXX"_s);
    if (!folder.isValid())
        return false;
    folder.setAutoRemove(false);
    const QString local = QDir(folder.path()).filePath(name);
    m_busy = true;
    m_ftp->SetTransferMode(RemoteAsciiExtension(name) ? ttAsciiTransfer : ttBinaryTransfer);
    TFtpTransfers transfers(*m_ftp);
    const bool ok = transfers.ReceiveFile(local, name);
    m_busy = false;
    if (!ok) {
        QDir(folder.path()).removeRecursively();
        return false;
    }
    if (OnEditFile)
        OnEditFile(local, RemoteJoin(m_path, name), m_sites[m_open]);
    return true;
}

bool TInternetFiles::ChangePermissions(const QString &mode)
{
    QTreeWidgetItem *item = lvInternetFiles->currentItem();
    static const QRegularExpression octal(u"^[0-7]{3}$"_s);
    if (!item || !Connected() || m_busy || !octal.match(mode).hasMatch() || !IsSafeListingName(item->text(0)))
        return false;
    m_busy = true;
    const bool ok = m_ftp->Chmod(item->text(0), mode);
    m_busy = false;
    if (ok)
        ShowFolder(m_path, true);
    return ok;
}

void TInternetFiles::ShowProperties()
{
    QTreeWidgetItem *item = lvInternetFiles->currentItem();
    if (!item || !Connected())
        return;
    TfrmFTPProperties dialog(this);
    dialog.FileName = item->text(0);
    dialog.Size = item->text(1);
    dialog.FileType = item->text(2);
    dialog.Date = item->text(3);
    dialog.Permissions = item->text(4);
    dialog.Owner = item->text(5);
    dialog.Group = item->text(6);
    dialog.Location = m_path;
    if (dialog.Execute() && !dialog.NewMode().isEmpty())
        ChangePermissions(dialog.NewMode());
}
