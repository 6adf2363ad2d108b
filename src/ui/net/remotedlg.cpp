/*
 * Lets the user pick a file or folder on an FTP server: the list shows the stored sites first and,
 * once one is open, the folders and files of the server's working folder. Rows, combo box and
 * buttons lead to OpenSite, ChangeDir or butOpenClick; the first two rebuild the folder entries
 * and then list the files. Mode, Filter and the other inputs must be set before the dialog is
 * shown; RemoteFile, Site and LocalFile carry the result. The methods share m_ftp, m_sites and
 * m_siteIndex, where -1 means no site is chosen. Waiting on the server or a box can end or destroy
 * the dialog, so methods that wait often hold a QPointer and test it before touching members
 * again.
 */
#include "ui/net/remotedlg.h"

#include "core/fileutils.h"
#include "core/helpservice.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "net/tolvftp.h"
#include "net/transfers.h"
#include "platform/dialogs.h"
#include "platform/localname.h"
#include "ui/common/glyphs.h"
#include "ui/common/ownedwindow.h"
#include "ui/net/sitedialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

// True as soon as one mask fits the whole name, without regard to case: "*.htm" takes "INDEX.HTM"
// but not "index.html". Blank masks are skipped, so an empty or all-blank list matches nothing.
bool RemoteMaskMatches(const QString &name, const QStringList &masks)
{
    // A name's byte that is not UTF-8 is matched as it is shown ("\xFF"): a pattern matches no text
    // that holds a lone surrogate.
    const QString shown = kv::ShownLocalName(name);
    for (const QString &mask : masks) {
        const QString m = mask.trimmed();
        if (m.isEmpty())
            continue;
        // The conversion leaves the pattern open at both ends, and anchoredPattern closes it
        // below. Without that step "*.htm" would also be found inside "index.html".
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(m, QRegularExpression::UnanchoredWildcardConversion),
                                    QRegularExpression::CaseInsensitiveOption);
        const QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()), re.patternOptions());
        // "*.*" stands for every name, also one without a dot.
        if (m == u"*.*"_s || anchored.match(shown).hasMatch())
            return true;
    }
    return false;
}

// Only the part after the last dot counts, in any case: "notes.v2.TXT" gives "txt" and is true.
// FinishOpen asks with the remote name and FinishSave with the local one, to choose between ASCII
// and binary transfer.
bool RemoteAsciiExtension(const QString &fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    return ext == u"html"_s || ext == u"htm"_s || ext == u"txt"_s || ext == u"doc"_s || ext == u"shtml"_s;
}

// Gives the root and then one longer path per folder, each ending in a slash: "/www/site" becomes
// "/", "/www/", "/www/site/". Repeated slashes add nothing, and an empty answer from the server
// counts as the root. butUpOneClick relies on the root alone giving a single entry.
QStringList RemotePathEntries(const QString &pwd)
{
    QStringList entries{u"/"_s};
    QString path = u"/"_s;
    for (const QString &part : pwd.split(u'/', Qt::SkipEmptyParts)) {
        path += part + u'/';
        entries << path;
    }
    return entries;
}

// Brings a server's date text into one form for the Modified column. Text that cannot be read as a
// date gets a fixed date, so the column is not left blank.
QString NormaliseListingDate(const QString &date, const QDateTime &now)
{
    const QString text = date.simplified();
    QDateTime when = ListingDateToDateTime(text, now);
    if (!when.isValid())
        return u"01/01/1981 12:00"_s;
    // A colon is the sign that the listing gave a time of day. Without one only the day is known,
    // and noon is put in its place.
    if (!text.contains(u':'))
        when.setTime(QTime(12, 0));
    return when.toString(u"dd/MM/yyyy hh:mm"_s);
}

// Puts exactly one slash between folder and name when neither or both bring one: "/www" with
// "a.txt" and "/www/" with "/a.txt" both give "/www/a.txt". An empty folder leaves the name
// relative, less one leading slash.
QString RemoteJoin(const QString &folder, const QString &name)
{
    QString n = name;
    if (n.startsWith(u'/'))
        n.remove(0, 1);
    if (folder.isEmpty())
        return n;
    return folder.endsWith(u'/') ? folder + n : folder + u'/' + n;
}

namespace {

// Data kept beside the visible text. roleKind tells what a list row is, roleIndex is a site row's
// place in m_sites, rolePath marks the folder entries of the combo box, and roleName holds the
// server's own name for a folder or file row.
enum { roleKind = Qt::UserRole, roleIndex, rolePath, roleName };

// Whole kilobytes plus one, so that a small file does not show as nothing: 500 gives "1KB" and
// 5000 gives 5000 / 1024 + 1 = "5KB". Zero stays "0KB", and text that is no number gives an empty
// cell.
QString sizeText(const QString &size)
{
    bool ok = false;
    const qint64 n = size.toLongLong(&ok);
    if (!ok)
        return QString();
    return QLocale::system().toString(n == 0 ? 0 : n / 1024 + 1) + u"KB"_s;
}

} // namespace

// The connection is held by a shared pointer because FinishOpen and FinishSave take a second hold
// on it during a transfer, which may outlast the dialog.
TfrmRemoteDlg::TfrmRemoteDlg(QWidget *parent) : QDialog(parent), m_ftp(std::make_shared<TTolvaneFTP>())
{
    setObjectName(u"frmRemoteDlg"_s);
    setWindowTitle(u"Open"_s);
    resize(620, 420);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *serverLabel = new QLabel(u"&FTP Server"_s, this);
    top->addWidget(serverLabel);
    cmbSites = new QComboBox(this);
    cmbSites->setObjectName(u"ptiServers"_s);
    serverLabel->setBuddy(cmbSites);
    top->addWidget(cmbSites, 1);
    butUpOne = new QPushButton(u"Up One Level"_s, this);
    butNewFolder = new QPushButton(u"New Folder"_s, this);
    butList = new QPushButton(u"List"_s, this);
    butList->setObjectName(u"butList"_s);
    butDetails = new QPushButton(u"Details"_s, this);
    butDetails->setObjectName(u"butDetails"_s);
    // A click on a checkable button toggles it by itself. ShowViewStyle sets both buttons
    // afterwards, so clicking the style already in use does not leave it unchecked.
    for (QPushButton *b : {butList, butDetails})
        b->setCheckable(true);
    top->addWidget(butUpOne);
    top->addWidget(butNewFolder);
    top->addWidget(butList);
    top->addWidget(butDetails);
    layout->addLayout(top);

    lvMain = new QTreeWidget(this);
    lvMain->setObjectName(u"lvMain"_s);
    lvMain->setRootIsDecorated(false);
    lvMain->setHeaderLabels({u"Name"_s, u"Size"_s, u"Type"_s, u"Modified"_s, u"Owner"_s, u"Permissions"_s, u"Group"_s});
    lvMain->setColumnWidth(0, 100);
    lvMain->setColumnWidth(2, 100);
    lvMain->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(lvMain, 1);
    // Must follow the header labels and default widths above: stored widths replace those defaults
    // column by column. The style is only remembered here, since the site list is what gets shown
    // first.
    ReadViewSettings();
    // A change of style stores the style alone; column widths are written when the dialog is
    // accepted.
    connect(butList, &QPushButton::clicked, this, [this] {
        SetViewStyle(2);
        WriteViewSettings(false);
    });
    connect(butDetails, &QPushButton::clicked, this, [this] {
        SetViewStyle(3);
        WriteViewSettings(false);
    });

    auto *nameRow = new QHBoxLayout;
    auto *nameLabel = new QLabel(u"File &name:"_s, this);
    nameRow->addWidget(nameLabel);
    txtFileName = new QLineEdit(this);
    nameLabel->setBuddy(txtFileName);
    nameRow->addWidget(txtFileName, 1);
    butOpen = new QPushButton(u"&Open"_s, this);
    butOpen->setDefault(true);
    nameRow->addWidget(butOpen);
    layout->addLayout(nameRow);
    auto *typeRow = new QHBoxLayout;
    auto *typeLabel = new QLabel(u"Files of &type:"_s, this);
    typeRow->addWidget(typeLabel);
    cmbFileType = new QComboBox(this);
    typeLabel->setBuddy(cmbFileType);
    typeRow->addWidget(cmbFileType, 1);
    butCancel = new QPushButton(u"Cancel"_s, this);
    typeRow->addWidget(butCancel);
    // Kept hidden, as the dialog has always had it.
    butHelp = new QPushButton(u"&Help"_s, this);
    butHelp->setObjectName(u"butHelp"_s);
    butHelp->hide();
    typeRow->addWidget(butHelp);
    connect(butHelp, &QPushButton::clicked, this,
            [] { ShowHelpTopic(HelpStringForTopic(u"dlg_Select_Create_A_Remote_Server.htm"_s)); });
    layout->addLayout(typeRow);
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(new QLabel(u"FTP Status:"_s, this));
    lblStatus = new QLabel(this);
    lblStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusRow->addWidget(lblStatus, 1);
    layout->addLayout(statusRow);

    // Starting values only. OpenSite replaces port and timeout with those of the site, and the
    // transfer mode is chosen again for each file.
    m_ftp->SetPort(21);
    m_ftp->SetTimeOut(0);
    m_ftp->SetTransferMode(ttBinaryTransfer);

    // Sites added, changed or removed anywhere show at once while the site list is shown; an open
    // site reads its profile again when it is next opened.
    connect(&SiteProfilesNotifier(), &TSiteProfilesNotifier::Changed, this, [this] {
        if (!SiteOpen()) {
            LoadSites();
            return;
        }
        // Positions in m_sites may shift when it is read again, so the open site is kept by value
        // and found by its profile's file name.
        const FTP_SITE_INFO open = m_sites.value(m_siteIndex);
        m_sites = ReadSites();
        m_siteIndex = -1;
        for (int i = 0; i < m_sites.size() && m_siteIndex < 0; ++i)
            if (m_sites[i].FileName == open.FileName)
                m_siteIndex = i;
        // The open site's profile was removed. Its copy goes back at the end of the list, so that
        // m_siteIndex still points at the site the connection belongs to.
        if (m_siteIndex < 0) {
            m_sites.append(open);
            m_siteIndex = int(m_sites.size()) - 1;
        }
    });
    connect(butOpen, &QPushButton::clicked, this, &TfrmRemoteDlg::butOpenClick);
    connect(butCancel, &QPushButton::clicked, this, &TfrmRemoteDlg::reject);
    connect(butUpOne, &QPushButton::clicked, this, &TfrmRemoteDlg::butUpOneClick);
    connect(butNewFolder, &QPushButton::clicked, this, &TfrmRemoteDlg::butNewFolderClick);
    connect(lvMain, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) { ItemActivated(item); });
    // The item is null when the list is cleared. Only file rows fill the name box, so moving over
    // folders leaves a typed name alone.
    connect(lvMain, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item && item->data(0, roleKind).toInt() == ikFile)
            txtFileName->setText(item->text(0));
    });
    connect(lvMain, &QTreeWidget::customContextMenuRequested, this, &TfrmRemoteDlg::ShowListMenu);
    // The activated signal comes from the user's choice, not from setCurrentIndex.
    // RebuildPathEntries and showEvent can therefore move the selection without opening a folder
    // or changing the mask again.
    connect(cmbSites, &QComboBox::activated, this, &TfrmRemoteDlg::SiteComboChosen);
    connect(cmbFileType, &QComboBox::activated, this, [this](int i) { SetMask(cmbFileType->itemData(i).toString()); });
    connect(txtFileName, &QLineEdit::returnPressed, this, &TfrmRemoteDlg::butOpenClick);
    // Comes last because it fills widgets and sets buttons that are created above.
    LoadSites();
}

TfrmRemoteDlg::~TfrmRemoteDlg()
{
    // A transfer still waiting on the server runs to its end on the connection it keeps; the
    // connection closes when that transfer lets it go.
    if (m_ftp->IsConnected() && !m_ftp->InCall())
        m_ftp->Disconnect();
}

// Applies Mode, FileName, Filter and FilterIndex, which are not known to the constructor. Changing
// them while the dialog is on screen has no effect on the title, buttons or type list by itself.
void TfrmRemoteDlg::showEvent(QShowEvent *event)
{
    if (Mode == rmSave) {
        setWindowTitle(u"Save"_s);
        butOpen->setText(u"&Save"_s);
        txtFileName->setText(FileName);
    } else if (Mode == rmDirectory) {
        setWindowTitle(u"Choose Directory..."_s);
    }
    butNewFolder->setEnabled(Mode == rmSave);
    cmbFileType->clear();
    // Labels and masks alternate: "Web pages|*.htm;*.html|All files|*.*" gives two entries, each
    // with its mask as item data. A last label without a mask is dropped.
    const QStringList parts = Filter.split(u'|');
    for (int i = 0; i + 1 < parts.size(); i += 2)
        cmbFileType->addItem(parts[i], parts[i + 1]);
    // With a folder wanted, the name and type boxes are out of use, yet files are still listed,
    // all of them, to help recognise the place.
    if (Mode == rmDirectory) {
        txtFileName->setEnabled(false);
        cmbFileType->setEnabled(false);
        SetMask(u"*.*"_s);
    } else if (cmbFileType->count() > 0) {
        // FilterIndex counts from 0 and is held within the list: 5 with two entries selects the
        // second. setCurrentIndex does not raise the activated signal, so the mask is set by hand.
        cmbFileType->setCurrentIndex(qBound(0, FilterIndex, cmbFileType->count() - 1));
        SetMask(cmbFileType->currentData().toString());
    }
    QDialog::showEvent(event);
}

void TfrmRemoteDlg::Status(const QString &text)
{
    lblStatus->setText(text);
}

// Reads the profiles again and returns to the site list, which also closes an open connection. The
// notifier's handler avoids this call while a site is open for that reason.
void TfrmRemoteDlg::LoadSites()
{
    m_sites = ReadSites();
    ShowSiteList();
}

// Takes the dialog back to its starting state: disconnected, no site chosen, and both the combo
// box and the list refilled from m_sites as it stands, without reading the profiles.
void TfrmRemoteDlg::ShowSiteList()
{
    if (m_ftp->IsConnected()) {
        Status(u"Disconnecting from Internet Site."_s);
        m_ftp->Disconnect();
        Status(QString());
    }
    m_siteIndex = -1;
    const QIcon siteIcon = style()->standardIcon(QStyle::SP_DriveNetIcon);
    const QIcon addIcon = style()->standardIcon(QStyle::SP_FileDialogNewFolder);
    cmbSites->clear();
    cmbSites->addItem(siteIcon, u"Internet Sites (FTP)"_s);
    cmbSites->addItem(addIcon, u"   Add Internet Site"_s);
    for (const FTP_SITE_INFO &site : m_sites)
        cmbSites->addItem(siteIcon, u"   "_s + SiteDisplayName(site.FileName, true));
    cmbSites->setCurrentIndex(0);
    lvMain->clear();
    auto *add = new QTreeWidgetItem(lvMain, {u"Add Internet Site"_s});
    add->setData(0, roleKind, ikAddSite);
    add->setIcon(0, addIcon);
    // The row carries its position in m_sites, which OpenSite and the context menu use. The rows
    // are thus tied to this reading of the list and must be rebuilt when m_sites is read anew.
    for (int i = 0; i < m_sites.size(); ++i) {
        auto *item = new QTreeWidgetItem(lvMain, {SiteDisplayName(m_sites[i].FileName, true)});
        item->setData(0, roleKind, ikSite);
        item->setData(0, roleIndex, i);
        item->setIcon(0, siteIcon);
    }
    butUpOne->setEnabled(false);
    // The sites by name only; Details waits for a site.
    ShowViewStyle(2);
    butDetails->setEnabled(false);
}

// Closes any old connection, connects, enters the site's initial folder, then fills the combo box
// and the list. The result tells whether the connection was made: a failed initial folder or
// listing is reported to the user but still returns true. An index outside m_sites returns false
// with nothing changed.
bool TfrmRemoteDlg::OpenSite(int index)
{
    if (index < 0 || index >= m_sites.size())
        return false;
    // A copy: the list is read again when a profile changes, which can happen while the server is
    // waited for, and the dialog itself can go with its owner meanwhile.
    const FTP_SITE_INFO site = m_sites[index];
    const QPointer<TfrmRemoteDlg> self(this);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard puts the cursor back on every way out, including the early returns after the
    // dialog has gone. The override belongs to the application, so it would otherwise stay.
    const auto cursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    Status(u"Connecting to Internet Site : "_s + SiteDisplayName(site.FileName, true));
    if (m_ftp->IsConnected())
        m_ftp->Disconnect();
    // Cleared before the wait, so that the former site is not taken for the open one while
    // connecting, nor after a failure.
    m_siteIndex = -1;
    m_ftp->SetServer(site.Server);
    m_ftp->SetUserName(site.Login);
    m_ftp->SetUserPassword(site.Password);
    m_ftp->SetPort(site.Port);
    m_ftp->SetTimeOut(site.TimeOut);
    Status(u"Connecting to Internet Site..."_s);
    bool ok = m_ftp->Connect();
    if (!self)
        return false;
    if (ok) {
        // The pointer is tested after ChangeDir returns, because the dialog may go during that
        // call. A folder that cannot be entered is no reason to stop: the listing goes on in the
        // folder the server is in.
        if (!site.Directory.isEmpty() && !m_ftp->ChangeDir(site.Directory) && self)
            MessageDlg(u"Couldn't change to initial directory"_s, mtError, mbOK);
        if (!self)
            return false;
        Status(u"Connected to Internet Site."_s);
        // The list may have been read again meanwhile: the site is found by its profile.
        m_siteIndex = -1;
        for (int i = 0; i < m_sites.size() && m_siteIndex < 0; ++i)
            if (m_sites[i].FileName == site.FileName)
                m_siteIndex = i;
        // The profile went away while connecting; the copy is added so that the open connection
        // still has an entry in m_sites.
        if (m_siteIndex < 0) {
            m_sites.append(site);
            m_siteIndex = int(m_sites.size()) - 1;
        }
        RebuildPathEntries();
        if (self)
            ListFiles();
        if (!self)
            return false;
        butUpOne->setEnabled(true);
        butDetails->setEnabled(true);
        // The site list forced the plain style without touching m_viewStyle, so the user's own
        // choice can be brought back here.
        ShowViewStyle(m_viewStyle);
    } else {
        Status(QString());
    }
    return ok;
}

void TfrmRemoteDlg::RebuildPathEntries()
{
    // Keep "Internet Sites (FTP)", "Add Internet Site" and the site entries; the folders of the
    // working folder follow the open site's entry, each one step further in.
    const int siteEntry = 2 + m_siteIndex;
    // Runs from the end because removing an entry shifts the ones after it. A non-empty path is
    // what tells a folder entry from a site entry.
    for (int i = cmbSites->count() - 1; i >= 0; --i)
        if (!cmbSites->itemData(i, rolePath).toString().isEmpty())
            cmbSites->removeItem(i);
    // The dialog can go with its owner while the server is asked.
    const QPointer<TfrmRemoteDlg> self(this);
    const QStringList paths = RemotePathEntries(m_ftp->PWD());
    if (!self)
        return;
    // With m_siteIndex 1 the site is entry 3. For "/www/site" the entries "/", "www" and "site" go
    // in at 4, 5 and 6, indented by 6, 9 and 12 spaces, and entry 6, the working folder, becomes
    // current.
    int at = siteEntry + 1;
    int depth = 2;
    for (const QString &path : paths) {
        // Takes the last folder of the path: "/www/site/" loses its final slash and gives "site".
        // The root would be left empty by this and is kept as it is.
        const QString name = path == u"/"_s ? path : path.chopped(1).section(u'/', -1);
        cmbSites->insertItem(at, style()->standardIcon(QStyle::SP_DirIcon), QString(depth * 3, u' ') + kv::ShownLocalName(name));
        cmbSites->setItemData(at, path, rolePath);
        ++at;
        ++depth;
    }
    cmbSites->setCurrentIndex(at - 1);
}

// Asks the server for the working folder's listing and shows it. When that fails the rows already
// in the list stay, and the user is told.
bool TfrmRemoteDlg::ListFiles()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    Status(u"Retrieving file list..."_s);
    const QPointer<TfrmRemoteDlg> self(this);
    const bool ok = m_ftp->List();
    // Restored before the test of the dialog, since the cursor is the application's and must come
    // back even when the dialog has gone.
    QGuiApplication::restoreOverrideCursor();
    if (!self)
        return false;
    if (ok)
        FillFileList();
    Status(QString());
    if (!ok)
        MessageDlg(u"Couldn't receive file list from Site."_s, mtError, mbOK);
    return ok;
}

// Builds the rows from the listing m_ftp already holds, without calling List. SetMask can
// therefore filter anew without another request. m_fileNames is rebuilt along with the rows and
// holds only the files that pass the masks.
void TfrmRemoteDlg::FillFileList()
{
    lvMain->clear();
    m_fileNames.clear();
    QList<QStringList> links, folders, files;
    const tFTPServerType type = m_ftp->ServerType();
    for (const QString &line : m_ftp->GetRawListing()) {
        int kind = 0;
        QString group, owner, permissions, date, size, name;
        if (!m_ftp->ParseListingLine(type, line, kind, group, owner, permissions, date, size, name))
            continue;
        // A name that is not one plain entry of this folder is never offered.
        if (!IsSafeListingName(name))
            continue;
        // Links and folders skip the masks, or a filter such as "*.htm" would hide the way to
        // other folders. The values in a row must keep the order of the header labels: name, size,
        // type, modified, owner, permissions, group.
        if (kind == ftpkLink)
            links << QStringList{name, size, u"Symbolic Link"_s, date, owner, permissions, group};
        else if (kind == ftpkDirectory)
            folders << QStringList{name, size, u"File Folder"_s, date, owner, permissions, group};
        else if (kind == ftpkFile && RemoteMaskMatches(name, m_masks))
            files << QStringList{name, sizeText(size), QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).comment(),
                                 NormaliseListingDate(date), owner, permissions, group};
    }
    // Each entry keeps the server's name (its bytes kept) and shows it for people to read.
    auto add = [this](QStringList row, int kind) {
        // The row is a copy, so putting the shown name into it leaves the caller's row with the
        // server's name, which is used below for the icon and m_fileNames.
        const QString name = row[0];
        row[0] = kv::ShownLocalName(name);
        auto *item = new QTreeWidgetItem(lvMain, row);
        item->setData(0, roleKind, kind);
        item->setData(0, roleName, name);
        return item;
    };
    // Links come first, then folders, then files. A link is given the folder kind, so activating
    // it tries to enter it; the type text in column 2 only decides the icon.
    for (const QStringList &row : links + folders)
        add(row, ikFolder)->setIcon(0, style()->standardIcon(row[2] == u"File Folder"_s ? QStyle::SP_DirIcon : QStyle::SP_DirLinkIcon));
    for (const QStringList &row : files) {
        add(row, ikFile)->setIcon(0, kv::ui::FileTypeIcon(row[0]));
        m_fileNames << row[0];
    }
}

// The path may be a full one from the combo box, a name from a folder row, or "..". If the server
// refuses, the list and the folder entries stay as they were. The result is true only when the new
// folder was also listed.
bool TfrmRemoteDlg::ChangeDir(const QString &path)
{
    const QPointer<TfrmRemoteDlg> self(this);
    if (!m_ftp->ChangeDir(path)) {
        if (self)
            MessageDlg(u"Couldn't change to directory."_s, mtError, mbOK);
        return false;
    }
    if (self)
        RebuildPathEntries();
    return self && ListFiles();
}

// Splits a filter at semicolons: "*.HTM; *.html" gives "*.htm" and "*.html". An open folder is
// filtered again at once; otherwise the masks wait for the next listing.
void TfrmRemoteDlg::SetMask(const QString &mask)
{
    m_masks.clear();
    for (const QString &m : mask.split(u';', Qt::SkipEmptyParts))
        m_masks << m.trimmed().toLower();
    if (SiteOpen() && m_ftp->IsConnected())
        FillFileList();
}

// The wizard is a child of this dialog. The sites are read again only if it was accepted; a
// cancelled wizard leaves the view untouched.
void TfrmRemoteDlg::AddSite()
{
    TOwnedWindow<TfrmServerWizard> wizard(this);
    if (wizard->exec() == QDialog::Accepted)
        LoadSites();
}

void TfrmRemoteDlg::SiteComboChosen(int index)
{
    const QString path = cmbSites->itemData(index, rolePath).toString();
    // Folder entries are recognised by their path, not by position, because they sit in among the
    // site entries while a site is open.
    if (!path.isEmpty()) {
        ChangeDir(path);
    } else if (index == 0) {
        ShowSiteList();
    } else if (index == 1) {
        // The wizard goes with this dialog, which can go with its owner while the wizard waits.
        const QPointer<TfrmRemoteDlg> self(this);
        AddSite();
        if (self)
            cmbSites->setCurrentIndex(0);
    } else {
        OpenSite(index - 2);
    }
}

// Acts on a row by its kind. What is needed from the item is read before the call, because opening
// a site or entering a folder clears the list and deletes the item.
void TfrmRemoteDlg::ItemActivated(QTreeWidgetItem *item)
{
    if (!item)
        return;
    switch (item->data(0, roleKind).toInt()) {
    case ikAddSite:
        AddSite();
        break;
    case ikSite:
        OpenSite(item->data(0, roleIndex).toInt());
        break;
    case ikFolder:
        // Uses the server's own name, not the label: the label may show a byte as "\xFF", which
        // the server would not know.
        ChangeDir(item->data(0, roleName).toString());
        break;
    case ikFile:
        // The label goes into the name box as if typed, and butOpenClick turns it back into the
        // server's name.
        txtFileName->setText(item->text(0));
        butOpenClick();
        break;
    default:
        break;
    }
}

// The menu depends on the kind of row under the pointer; empty space gets none. The position is
// relative to the list's viewport, which is why that widget maps it to the screen at the end.
void TfrmRemoteDlg::ShowListMenu(const QPoint &pos)
{
    QTreeWidgetItem *item = lvMain->itemAt(pos);
    if (!item)
        return;
    const int kind = item->data(0, roleKind).toInt();
    TOwnedWindow<QMenu> menu(this);
    if (kind == ikAddSite) {
        menu->addAction(u"Add Internet Site"_s, this, [this] { AddSite(); });
    } else if (kind == ikSite) {
        const int i = item->data(0, roleIndex).toInt();
        menu->addAction(u"Open Site"_s, this, [this, i] { OpenSite(i); });
        menu->addAction(u"Remove Site"_s, this, [this, i] {
            // The site asked about is removed, whatever the list shows by the time it is answered.
            const QPointer<TfrmRemoteDlg> self(this);
            // The file name is taken before the question, as the list may be read again while it
            // stands. An index no longer in m_sites gives an empty name, and then nothing is
            // removed.
            const QString file = m_sites.value(i).FileName;
            if (MessageDlg(u"Are you sure you want to remove this Internet Site?"_s, mtConfirmation, mbYesNo) != mrYes
                || !self || file.isEmpty())
                return;
            RemoveSiteProfile(file);
            LoadSites();
        });
        menu->addAction(u"Modify Site"_s, this, [this, i] {
            TOwnedWindow<TfrmFTPServer> properties(this);
            // Site and SiteGiven have to be in place before LoadSite is called.
            properties->SiteGiven = true;
            properties->Site = m_sites[i];
            properties->LoadSite();
            if (properties->exec() == QDialog::Accepted)
                LoadSites();
        });
    } else {
        menu->addAction(u"Open"_s, this, [this, item] { ItemActivated(item); });
    }
    menu->exec(lvMain->viewport()->mapToGlobal(pos));
}

// From the root there is no higher folder, so the button leads back to the site list and closes
// the connection. Elsewhere it asks the server for "..".
void TfrmRemoteDlg::butUpOneClick()
{
    if (!SiteOpen())
        return;
    const QPointer<TfrmRemoteDlg> self(this);
    const bool top = RemotePathEntries(m_ftp->PWD()).size() <= 1;
    if (!self)
        return;
    if (top)
        ShowSiteList();
    else
        ChangeDir(u".."_s);
}

void TfrmRemoteDlg::butNewFolderClick()
{
    if (Mode != rmSave || !SiteOpen())
        return;
    const QString name = QInputDialog::getText(this, u"Create Folder"_s, u"Please enter New Folder name:"_s);
    if (name.isEmpty())
        return;
    static const QString bad = u"\\/:*?\"<>|"_s;
    // The whole name is refused at the first such character, before the server is asked. This also
    // keeps a path such as "a/b" from being taken as a name.
    for (const QChar c : name) {
        if (bad.contains(c)) {
            MessageDlg(u"Folder names cannot contain any of the following characters :\r\n\\ / : * ? \" < > or |"_s,
                       mtWarning, mbOK);
            return;
        }
    }
    // "." and ".." pass the character check but name existing folders, so they end in the same
    // message without a request to the server.
    if (name == u"."_s || name == u".."_s || !m_ftp->MakeDir(name)) {
        MessageDlg(u"Couldn't create the New Folder."_s, mtError, mbOK);
        return;
    }
    // The row is added at the end by hand, which saves a new listing. It needs the same kind and
    // name data as the rows of FillFileList, or activating it would do nothing.
    auto *item = new QTreeWidgetItem(lvMain, {name, QString(), u"File Folder"_s});
    item->setData(0, roleKind, ikFolder);
    item->setData(0, roleName, name);
    item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
}

namespace {
const QString kViewKey = u"Config\\RemoteDlg"_s;
// Names under which the column widths are stored. Their order is the column order, since the index
// serves as the column number both when reading and when writing.
const QStringList kColumnValues{u"Name"_s, u"Size"_s, u"Type"_s, u"Modified"_s, u"Owner"_s, u"Permissions"_s, u"Group"_s};
} // namespace

// Records the user's choice and shows it. Code that needs another look for a while, such as the
// site list, calls ShowViewStyle alone so that the choice survives. Any value but 3 counts as the
// plain style, 2.
void TfrmRemoteDlg::SetViewStyle(int style)
{
    m_viewStyle = style == 3 ? 3 : 2;
    ShowViewStyle(m_viewStyle);
}

void TfrmRemoteDlg::ShowViewStyle(int style)
{
    const bool details = style == 3;
    lvMain->setHeaderHidden(!details);
    // Starts at 1 because the name column stays visible in both styles.
    for (int c = 1; c < lvMain->columnCount(); ++c)
        lvMain->setColumnHidden(c, !details);
    butList->setChecked(!details);
    butDetails->setChecked(details);
}

// Loads the style and the column widths. With no stored key the plain style and the constructor's
// widths remain, and an exception from the settings store does not keep the dialog from opening.
void TfrmRemoteDlg::ReadViewSettings()
{
    int style = 2;
    try {
        TKorvexReg &reg = kv::CreateGateway();
        if (OpenProductKey(reg, kViewKey, false)) {
            style = ReadSettingInteger(reg, u"View"_s, 2);
            for (int c = 0; c < kColumnValues.size(); ++c) {
                // 0 stands for a width that was not stored. Only 1 to 9999 is used, so a damaged
                // value cannot make a column vanish or grow out of reach.
                const qint32 width = ReadSettingInteger(reg, kColumnValues[c], 0);
                if (width > 0 && width < 10000)
                    lvMain->setColumnWidth(c, width);
            }
        }
        CloseProductKey(reg);
    } catch (const std::exception &) {
    }
    m_viewStyle = style == 3 ? 3 : 2;
}

// Stores the style and, if asked, the widths of the visible columns. A hidden column reports a
// width of 0, which would overwrite the one stored earlier. A failed write is ignored, as it must
// not stop the dialog from closing.
void TfrmRemoteDlg::WriteViewSettings(bool widths)
{
    try {
        TKorvexReg &reg = kv::CreateGateway();
        if (OpenProductKey(reg, kViewKey, true)) {
            reg.WriteInteger(u"View"_s, m_viewStyle);
            if (widths)
                for (int c = 0; c < kColumnValues.size(); ++c)
                    if (!lvMain->isColumnHidden(c))
                        reg.WriteInteger(kColumnValues[c], lvMain->columnWidth(c));
        }
        CloseProductKey(reg);
    } catch (const std::exception &) {
    }
}

// The base call goes on to done(), which disconnects and resets m_siteIndex. RemoteFile and Site
// must therefore be filled before this is called.
void TfrmRemoteDlg::accept()
{
    WriteViewSettings(true);
    QDialog::accept();
}

// Runs for the button, for Enter in the name box and for an activated file. Depending on the state
// it opens the current site row, returns the working folder, applies a typed mask, or checks the
// name and hands it to FinishOpen or FinishSave.
void TfrmRemoteDlg::butOpenClick()
{
    QString name = txtFileName->text().trimmed();
    if (Mode == rmSave && name.isEmpty() && SiteOpen()) {
        MessageDlg(u"You have not specified a filename to save. Please specify one before saving."_s, mtError, mbOK);
        return;
    }
    // While the sites are shown, the button acts on the current row and the name box plays no
    // part.
    if (!SiteOpen()) {
        QTreeWidgetItem *item = lvMain->currentItem();
        if (item)
            ItemActivated(item);
        return;
    }
    // The dialog can be cancelled, or go with its owner, while the server or a box is waited for.
    const QPointer<TfrmRemoteDlg> self(this);
    if (Mode == rmDirectory) {
        const QString folder = m_ftp->PWD();
        // Asking for the folder is a wait. If the dialog was cancelled meanwhile, m_siteIndex is
        // -1 and must not be used as an index.
        if (!self || !SiteOpen())
            return;
        RemoteFile = folder;
        Site = m_sites[m_siteIndex];
        accept();
        return;
    }
    if (name.isEmpty())
        return;
    // A typed wildcard such as "*.css" is a filter, not a file. The dialog stays open with the
    // text selected, ready to be typed over.
    if (name.contains(u'*') || name.contains(u'?')) {
        SetMask(name);
        txtFileName->selectAll();
        return;
    }
    // A listed file's label shows a byte of its name that is not UTF-8 as "\xFF": the name as shown
    // stands for that file, unless a file is called so as it is written.
    if (!m_fileNames.contains(name)) {
        const auto listed = std::find_if(m_fileNames.cbegin(), m_fileNames.cend(),
                                         [&](const QString &n) { return kv::ShownLocalName(n) == name; });
        if (listed != m_fileNames.cend())
            name = *listed;
    }
    const QString shown = kv::ShownLocalName(name);
    // A name is one entry of the open folder.
    if (!TFtpTransfers::IsSafeRemoteName(name)) {
        MessageDlg(shown + u"\rThis file cannot be found.\rMake sure the correct path and filename are given."_s,
                   mtWarning, mbOK);
        return;
    }
    // With DefaultExt "html" and the mask "*.html", a typed "index" becomes "index.html". A listed
    // file called just "index" is taken as it is, and so is any name while "*.*" is the filter.
    if (QFileInfo(name).suffix().isEmpty() && !DefaultExt.isEmpty() && !m_masks.contains(u"*.*"_s) &&
        !m_fileNames.contains(name))
        name += u'.' + DefaultExt;
    txtFileName->setText(kv::ShownLocalName(name));
    // A name not in the list may be created when saving, after a question. When opening it is
    // refused at once, without trying the server.
    if (!m_fileNames.contains(name)) {
        if (Mode == rmSave) {
            if (MessageBoxWithCaption(kv::ShownLocalName(name) + u"\rThis file does not exist.\rDo you wish to create it?"_s,
                                      windowTitle(), mtConfirmation, mbYesNo) != mrYes)
                return;
        } else {
            MessageDlg(kv::ShownLocalName(name) + u"\rThis file cannot be found.\rMake sure the correct path and filename are given."_s,
                       mtWarning, mbOK);
            return;
        }
    }
    // A file of a type the program does not edit is opened only when the user wants it so.
    if (Mode == rmOpen && KorvexOptions && !KorvexOptions->IsDocumentExtension(QFileInfo(name).suffix()) &&
        MessageDlg(u"Korvex may not be able to edit files of this type.\r\nWould you like to edit this remote file anyway?"_s,
                   mtConfirmation, mbYesNo) != mrYes)
        return;
    if (!self || !SiteOpen())
        return;
    // A file that did not come down or go up ends the dialog as Cancel.
    const bool finished = Mode == rmOpen ? FinishOpen(name) : FinishSave(name);
    if (!self)
        return;
    if (finished)
        accept();
    else
        reject();
}

// Sets the two results that say where the file is: with working folder "/www" and name "a.htm",
// RemoteFile becomes "/www/a.htm", and Site is a copy of the open site. On false both keep their
// former values.
bool TfrmRemoteDlg::NameRemoteFile(const QString &name)
{
    // The dialog can be cancelled, or go with its owner, while the server is asked.
    const QPointer<TfrmRemoteDlg> self(this);
    const QString remoteFolder = m_ftp->PWD();
    if (!self || !SiteOpen())
        return false;
    RemoteFile = RemoteJoin(remoteFolder, name);
    Site = m_sites[m_siteIndex];
    return true;
}

bool TfrmRemoteDlg::FinishOpen(const QString &name)
{
    const QPointer<TfrmRemoteDlg> self(this);
    if (!NameRemoteFile(name))
        return false;
    // Without Transfer the caller wants only the place, so RemoteFile and Site are enough and
    // nothing is fetched.
    if (!Transfer)
        return true;
    // Each remote file gets a folder of its own: two files of the same name never share a copy.
    QTemporaryDir folder(GetTempFolder() + u"~kvrXXXXXX"_s);
    if (!folder.isValid()) {
        MessageDlg(u"Korvex could not write to the file "_s + kv::ShownLocalName(name) + u'.', mtError, mbOK);
        return false;
    }
    // The copy must outlive this method, as LocalFile is handed to the caller. From here on the
    // folder no longer deletes itself, so a failed transfer has to remove it.
    folder.setAutoRemove(false);
    // The copy is named as the file is shown, a name the editor opens as it reads it; RemoteFile keeps
    // the server's bytes.
    LocalFile = JoinPath(folder.path(), kv::ShownLocalName(name));
    m_ftp->SetTransferMode(RemoteAsciiExtension(name) ? ttAsciiTransfer : ttBinaryTransfer);
    Status(u"Retrieving file..."_s);
    // The transfer object works on a reference to the connection. This second hold keeps the
    // connection alive if the dialog is destroyed while the file is coming in.
    const std::shared_ptr<TTolvaneFTP> ftp = m_ftp;
    TFtpTransfers transfers(*ftp);
    // If the dialog has gone, even a complete copy is removed, since there is no one left to
    // receive its path. Only local variables are used until the dialog has been tested.
    if (!transfers.ReceiveFile(LocalFile, name) || !self) {
        QDir(folder.path()).removeRecursively();
        if (!self)
            return false;
        // Emptied so that the caller does not find the path of a copy that was just deleted.
        LocalFile.clear();
        Status(QString());
        return false;
    }
    Status(u"File successfully retrieved."_s);
    return true;
}

// The counterpart of FinishOpen: names the remote file, then sends LocalFile to it if Transfer is
// set. A false result makes butOpenClick end the dialog as Cancel.
bool TfrmRemoteDlg::FinishSave(const QString &name)
{
    const QPointer<TfrmRemoteDlg> self(this);
    if (!NameRemoteFile(name))
        return false;
    if (!Transfer)
        return true;
    // LocalFile is the caller's to supply here and must be an existing file; otherwise nothing is
    // sent and no message appears.
    if (!QFileInfo(LocalFile).isFile())
        return false;
    m_ftp->SetTransferMode(RemoteAsciiExtension(LocalFile) ? ttAsciiTransfer : ttBinaryTransfer);
    Status(u"Saving file..."_s);
    // Keeps the connection alive through the upload even if the dialog is destroyed meanwhile, as
    // when receiving.
    const std::shared_ptr<TTolvaneFTP> ftp = m_ftp;
    TFtpTransfers transfers(*ftp);
    const bool sent = transfers.SendFile(LocalFile, name);
    if (!self)
        return false;
    if (!sent) {
        Status(u"File could not be saved."_s);
        MessageDlg(u"Korvex could not save the file \""_s + kv::ShownLocalName(name) +
                       u"\".\r\nMake sure your Internet connection details are correct and that you have write permission to your server."_s,
                   mtError, mbOK);
        return false;
    }
    Status(u"File successfully saved."_s);
    return true;
}

// Aborts first, because the base call leads to done(), which disconnects.
void TfrmRemoteDlg::reject()
{
    m_ftp->Abort();
    QDialog::reject();
}

// Both accept and reject end here. Clearing m_siteIndex is what lets a method that was waiting on
// the server, such as NameRemoteFile, see that the dialog has ended and stop. Site and RemoteFile
// are separate copies and stay readable for the caller.
void TfrmRemoteDlg::done(int result)
{
    if (m_ftp->IsConnected())
        m_ftp->Disconnect();
    m_siteIndex = -1;
    QDialog::done(result);
}
