/*
 * Makes new WebSites: a wizard gathers the answers page by page, and one function turns them into
 * the WebSite file. Each page is built by its own function, butNextClick checks the page being
 * left and picks the next one, and accept hands a snapshot of the widgets to CreateWebSiteFile.
 * What that needs on the disk (folders, "default.css") is made first and is taken away again
 * unless the file is committed. RunWebSiteWizard drives this for the model: it seeds the wizard,
 * downloads the remote site when that start was chosen, and offers to open the result.
 */
#include "ui/website/websitewizard.h"

#include "ui/common/ownedwindow.h"
#include "ui/common/steppingaside.h"
#include "ui/website/websitehooks.h"

#include "core/helpservice.h"
#include "core/options.h"
#include "core/scrambler.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/programfolder.h"
#include "ui/common/wizardpicture.h"
#include "ui/docwindow/newdialogs.h"
#include "ui/filedialogs/folderbrowse.h"
#include "ui/net/remotedlg.h"
#include "ui/net/sitedialogs.h"
#include "ui/publish/publishcommands.h"
#include "website/checkfile.h"
#include "website/outsidefiles.h"
#include "website/project.h"
#include "website/structuredfile.h"
#include "website/websitefile.h"
#include "core/insidefolder.h"
#include "platform/localname.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace kv::website {

namespace {

// The first entry of the site box. LoadServerFromSite compares against it to tell "no site chosen"
// from a site's name, and FillSites falls back to it through index 0.
const QString kNone = u"[None]"_s;

// The button shows only an icon, so its tool tip text doubles as the name a screen reader reads
// out.
QToolButton *folderButton(const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(parent->style()->standardIcon(QStyle::SP_DirOpenIcon));
    b->setToolTip(u"Choose Directory"_s);
    b->setAccessibleName(b->toolTip());
    return b;
}

QLabel *wrappedLabel(const QString &text)
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    return l;
}

// A label that gives its letter (and its text, to a screen reader) to the field.
QLabel *labelFor(const QString &text, QWidget *field)
{
    QLabel *l = wrappedLabel(text);
    l->setBuddy(field);
    return l;
}

QLineEdit *edit(const QString &name)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    return e;
}

// Radio buttons exclude each other among the children of one parent. As each wizard page is a
// widget of its own, the choices on one page don't disturb those on another.
QRadioButton *radio(const QString &name, const QString &caption)
{
    auto *b = new QRadioButton(caption);
    b->setObjectName(name);
    return b;
}

// The code must be read from errno before other calls can change it, so callers pass it in instead
// of having it looked up here.
QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// What Finish makes before it writes the WebSite file: the local upload folder (with the folders
// above it that are missing) and "default.css". Should the WebSite not be written after all, what
// was made goes again (a folder only while it is still empty).
class TMadeForWebSite {
public:
    TMadeForWebSite() = default;
    // Not copyable: the destructor deletes from the disk and closes a descriptor, and a copy would
    // do both a second time.
    TMadeForWebSite(const TMadeForWebSite &) = delete;
    TMadeForWebSite &operator=(const TMadeForWebSite &) = delete;
    ~TMadeForWebSite()
    {
        // The style sheet goes before the folders, as rmdir refuses a folder that still holds
        // something. The folders then go from the last made to the first, the deepest before its
        // parent.
        if (!m_kept) {
            // Removed relative to the open folder, so it is the sheet in the folder it was made
            // in, even if the path has come to mean another folder meanwhile.
            if (m_styleFolder >= 0 && m_madeStyleSheet)
                ::unlinkat(m_styleFolder, "default.css", 0);
            for (qsizetype i = m_folders.size() - 1; i >= 0; --i)
                ::rmdir(m_folders[i].constData());
        }
        if (m_styleFolder >= 0)
            ::close(m_styleFolder);
    }
    // To be called once the WebSite file is committed; until then any return or exception undoes
    // what was made.
    void Keep() { m_kept = true; }

    // The folder and those above it that are missing, made one at a time; a part that is a file,
    // or a link to nothing, stops it (nothing is made through it). Raises with what went wrong.
    void MakeFolder(const QString &folder, const QString &what)
    {
        // Cleaning drops a trailing slash, without which the walk upwards would see the same
        // folder twice: the path() of "/a/b/" is "/a/b", not "/a".
        const QString clean = QDir::cleanPath(folder);
        // Filled from the bottom up but prepended, so the outermost folder comes first. With only
        // "/home/a" there, "/home/a/site/up" gives "/home/a/site", then "/home/a/site/up", and
        // each mkdir finds its parent in place.
        QStringList missing;
        for (QString at = clean; !at.isEmpty() && at != u"/"_s && !EntryExists(at);
             at = QFileInfo(at).path())
            missing.prepend(at);
        for (const QString &part : std::as_const(missing)) {
            const QByteArray name = kv::EncodeLocalName(part);
            if (::mkdir(name.constData(), 0777) != 0) {
                // Kept at once, because building the message below can itself change errno.
                const int saved = errno;
                throw Exception(u"Korvex could not create "_s + what + u" "_s + kv::ShownLocalName(clean) + u".\r\n"_s +
                                systemError(saved) + u" : "_s + kv::ShownLocalName(part));
            }
            // Recorded only after mkdir succeeded, so a failure halfway leaves just the folders
            // really made to be removed by the destructor.
            m_folders << name;
        }
        // Catches the case where nothing was missing because a file already has this name: the
        // loop above then had nothing to do and raised nothing.
        if (!QFileInfo(clean).isDir())
            throw Exception(u"Korvex could not create "_s + what + u" "_s + kv::ShownLocalName(clean) + u".\r\n"_s +
                            kv::ShownLocalName(clean) + u" is not a folder."_s);
    }

    // "default.css" holding one blank in the documents folder, unless something of that name is
    // there already (a link there is neither followed nor replaced). Raises when it can not be made.
    void MakeStyleSheet(const QString &documents)
    {
        // Usually finds the folder there, as the wizard asks for an existing one; it matters when
        // the folder has gone since that page was left.
        MakeFolder(documents, u"your base directory"_s);
        const QString sheet = QDir(documents).filePath(u"default.css"_s);
        const auto fail = [&](int code) {
            throw Exception(u"Korvex could not create the style sheet "_s + kv::ShownLocalName(sheet) + u".\r\n"_s +
                            systemError(code));
        };
        // The folder stays open for the object's lifetime: the sheet is created through this
        // descriptor and, if need be, removed through it. The destructor closes it on every way
        // out, so the early return and the raises below need not.
        m_styleFolder = ::open(kv::EncodeLocalName(documents).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_styleFolder < 0)
            fail(errno);
        // O_EXCL makes the test for an existing name and the creation one step, so nothing can
        // slip in between and be overwritten.
        const int fd = ::openat(m_styleFolder, "default.css", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            // An existing sheet is a success, but m_madeStyleSheet stays false, so the destructor
            // won't delete a file that was there before.
            if (errno == EEXIST)
                return;
            fail(errno);
        }
        // Set before the blank is written: if the write or the close fails, the incomplete sheet
        // is still removed.
        m_madeStyleSheet = true;
        const bool written = ::write(fd, " ", 1) == 1;
        // close can change errno, so the write's code is kept first. A failed write reports this
        // one, a failed close after a good write its own.
        const int saved = errno;
        if (::close(fd) != 0 || !written)
            fail(written ? errno : saved);
    }

private:
    // The local file names as they were given to mkdir, outermost first; the destructor relies on
    // that order.
    QList<QByteArray> m_folders;
    // -1 until MakeStyleSheet has opened the documents folder.
    int m_styleFolder = -1;
    // True only when this object created "default.css", not when it found one.
    bool m_madeStyleSheet = false;
    bool m_kept = false;
};

} // namespace

// Slashes at the end are dropped before one is added: the folder "/home/a/site//" and the name
// "Shop" give "/home/a/site/Shop.kws". Both CreateWebSiteFile and accept use this, so the file
// written and the file reported can't differ.
QString NewWebSiteFileName(const TNewWebSite &site)
{
    QString folder = site.Documents;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder + u'/' + site.Name + u".kws"_s;
}

// "[None]" comes first, which makes index 0 of the box mean no site; FillSites depends on that.
QStringList SiteBoxNames()
{
    QStringList names{kNone};
    for (const FTP_SITE_INFO &site : ReadSites())
        names << SiteDisplayName(site.FileName);
    return names;
}

// Returns true when the WebSite was written, and false when the user declines to overwrite or the
// old WebSite is in use. Failures to make or remove something raise an Exception, which the
// wizard's accept shows. An empty showStatus is allowed.
bool CreateWebSiteFile(const TNewWebSite &site, const std::function<void(const QString &)> &showStatus)
{
    auto status = [&](const QString &text) {
        if (showStatus)
            showStatus(text);
    };
    struct Finally {
        std::function<void(const QString &)> status;
        ~Finally() { status(u"WebSite Created."_s); }
    } finally{status};

    // The program's own WebSites folder is there for the WebSites kept with the program.
    QDir().mkpath(ProgramFolder() + u"WebSites"_s);
    const QString file = NewWebSiteFileName(site);
    // exists() follows links and says no for a link to nothing, so the link is asked about
    // separately; such an entry also occupies the name.
    if (QFileInfo::exists(file) || QFileInfo(file).isSymLink()) {
        if (MessageDlg(u"A WebSite of the name "_s + site.Name + u" already exists. Do you wish to overwrite it?"_s,
                       mtConfirmation, mbYesNo) != mrYes)
            return false;
        // The old WebSite goes with its companions, unless someone has it open: its ".chk" lists
        // the processes that do.
        const QString check = TKorvexProject::CheckFileName(file);
        // Our own open WebSite is recognised by comparing files, as the scan of the ".chk" below
        // skips our own process.
        bool inUse = !site.OpenWebSite.isEmpty() && QFileInfo(site.OpenWebSite) == QFileInfo(file);
        if (!inUse && QFileInfo::exists(check)) {
            const TCheckFile chk(check);
            // Each entry pairs a process id with its state. One "Active" entry of another process
            // is enough to refuse; entries with another state don't count.
            for (const auto &[pid, state] : chk.ReadSectionValues(u"Processes"_s))
                if (pid != site.PID && state == u"Active"_s)
                    inUse = true;
        }
        if (inUse) {
            MessageDlg(u"Sorry. This WebSite is currently in use. It cannot be overwritten at this time."_s,
                       mtInformation, mbOK);
            return false;
        }
    }
    // What the WebSite needs on the disk comes first, so that an old WebSite goes only when it can
    // be made; should the WebSite file fail after all, what was made here goes again.
    TMadeForWebSite made;
    if (site.DefaultStyleSheet)
        made.MakeStyleSheet(site.Documents);
    // A folder that is there is left alone and isn't recorded, so it can't be removed should a
    // later step fail.
    if (site.PublishLocal && !QFileInfo(site.LocalFolder).isDir())
        made.MakeFolder(site.LocalFolder, u"your local upload directory"_s);
    if (QFileInfo::exists(file) || QFileInfo(file).isSymLink()) {
        const QString check = TKorvexProject::CheckFileName(file);
        // Removing a link removes the link and not the file it points to.
        if (!QFile::remove(file))
            throw Exception(u"Korvex could not remove the WebSite file "_s + file + u"."_s);
        // The results are not looked at: a WebSite need not have these companions, and a missing
        // one is no reason to stop.
        QFile::remove(check);
        QFile::remove(TKorvexProject::SharedFileName(file));
    }

    // Never replacing: an existing file was removed above, after asking.
    auto root = CreateStorageFile(file, STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE);
    TPTStgStorage *r = root.get();
    status(u"Creating WebSite."_s);
    std::unique_ptr<TKorvexOptions> own;
    const TKorvexOptions &options = CurrentOptions(own);
    // An empty version or revision in the options is written as "6" or "0", so that neither value
    // is blank in the file.
    WriteStgString(r, u"Version"_s, u"Version"_s, options.Version.isEmpty() ? u"6"_s : options.Version);
    WriteStgString(r, u"Version"_s, u"Revision"_s, options.Revision.isEmpty() ? u"0"_s : options.Revision);
    WriteStgString(r, u"History"_s, u"Created"_s, FormatWebSiteDate(QDateTime::currentDateTime()));
    status(u"Creating WebSite.."_s);
    WriteStgString(r, u"Directories"_s, u"Documents"_s, site.Documents);
    // One destination is stored, not both: a local WebSite gets the UploadLocal mark and its
    // folder, a remote one the server's details. What was typed for the other choice isn't
    // written.
    if (site.PublishLocal) {
        WriteStgByte(r, u"Uploading"_s, u"UploadLocal"_s, 1);
        WriteStgString(r, u"Directories"_s, u"Upload"_s, site.LocalFolder);
    } else {
        WriteStgString(r, u"Internet"_s, u"Server"_s, site.Server);
        WriteStgString(r, u"Internet"_s, u"Directory"_s, site.Directory);
        WriteStgString(r, u"Internet"_s, u"User"_s, site.User);
        WriteStgString(r, u"Internet"_s, u"Password"_s, ScramblePassword(site.Password, u"ENC"_s));
        WriteStgInteger(r, u"Internet"_s, u"Port"_s, site.Port);
        WriteStgInteger(r, u"Internet"_s, u"TimeOut"_s, site.TimeOut);
        // The text of the site box as it stands, so "[None]" is stored when no site was chosen.
        WriteStgString(r, u"Internet"_s, u"Name"_s, site.SiteName);
    }
    status(u"Creating WebSite..."_s);
    // Each value is the attribute that names the file in that tag, followed by the choice: with
    // images off, IMG gets "SRC,False"; with links on, A gets "HREF,True".
    auto flag = [](const QString &attribute, bool on) { return attribute + (on ? u",True"_s : u",False"_s); };
    WriteStgString(r, u"UploadTags"_s, u"IMG"_s, flag(u"SRC"_s, site.UploadImages));
    WriteStgString(r, u"UploadTags"_s, u"APPLET"_s, flag(u"CODE"_s, site.UploadJava));
    WriteStgString(r, u"UploadTags"_s, u"A"_s, flag(u"HREF"_s, site.UploadLinks));
    status(u"Creating WebSite...."_s);
    WriteStgString(r, u"UploadTags"_s, u"EMBED"_s, flag(u"SRC"_s, site.UploadEmbed));
    WriteStgString(r, u"UploadTags"_s, u"BGSOUND"_s, flag(u"SRC"_s, site.UploadSound));
    // The style sheets a page links go up with it whenever its images do.
    WriteStgString(r, u"UploadTags"_s, u"LINK"_s, flag(u"HREF"_s, site.UploadImages));
    // 0 always overwrites, 1 asks, 2 uploads only newer files; Values() derives the number from
    // the radio buttons.
    WriteStgInteger(r, u"Internet"_s, u"Upload"_s, site.UploadOption);
    status(u"Creating WebSite...."_s);

    const QString documents = QDir(site.Documents).absolutePath();
    if (site.CreateHomePage) {
        const QString index = documents + u"/index.html"_s;
        // The question is put only when there is an index page to lose; without one the page is
        // written straight away.
        const bool write = !QFileInfo::exists(index)
            || MessageDlg(u"Korvex has found an Index page in your WebSite directory. Do you want to overwrite it with a new one?"_s,
                          mtWarning, mbYesNo) != mrNo;
        if (write) {
            QFile page(index);
            if (page.open(QIODevice::WriteOnly | QIODevice::Truncate))
                page.write(DefaultNormalTemplate().toUtf8());
        }
    }
    // The first of these names that is a file becomes the home page, so the order is the
    // preference. In a folder holding "index.htm" and "default.html", "index.htm" is taken. This
    // must follow the step above, so that a page just made is found; with none of the four, no
    // HomePage is written.
    for (const QString &name : {u"index.html"_s, u"index.htm"_s, u"default.html"_s, u"default.htm"_s}) {
        if (QFileInfo(documents + u'/' + name).isFile()) {
            WriteStgString(r, u"Directories"_s, u"HomePage"_s, documents + u'/' + name);
            break;
        }
    }

    status(u"Creating WebSite."_s);
    // The keys are the positions in the list, and blank extensions are passed over without
    // renumbering: "htm", "", "shtml" are stored under 0 and 2.
    DeleteStgElement(r, u"Extensions"_s);
    for (int i = 0; i < site.Extensions.size(); ++i)
        if (!site.Extensions[i].isEmpty())
            WriteStgString(r, u"Extensions"_s, QString::number(i), site.Extensions[i]);
    if (site.DefaultStyleSheet) {
        if (std::unique_ptr<TPTStgStorage> css = OpenValueStorage(r, u"CSS"_s, true)) {
            WriteStgString(css.get(), u"CSS"_s, u"Files"_s, u"default.css"_s);
            // The inner storage is committed on its own and before the root, whose Commit() below
            // then takes its contents along.
            css->Commit();
        }
    }
    status(u"Creating WebSite.."_s);
    // The storage was opened transacted, so this commit is what puts the values written above into
    // the file. The storage is closed right after it.
    root->Commit();
    root.reset();
    // Only now, with the commit behind it, do the folders and the style sheet stay. Moved any
    // higher, a later failure would leave them without their WebSite.
    made.Keep();

    // The user made this WebSite on this machine: it uploads without a question, as it is now.
    tWWWServerType server;
    // These have to be the same values as were written to the file, since the agreement is given
    // for this exact destination.
    server.Server = site.Server;
    server.User = site.User;
    server.Directory = site.Directory;
    server.Port = site.Port;
    AgreeToWebSite(TWebSiteScope::Of(file, site.Documents, server, site.PublishLocal, site.LocalFolder));
    return true;
}

// --- the wizard -----------------------------------------------------------------------------------

TfrmProjectWiz::TfrmProjectWiz(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmProjectWiz"_s);
    setWindowTitle(u"WebSite Wizard"_s);
    auto *outer = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    outer->addLayout(body, 1);
    imgWizard = new QLabel(this);
    imgWizard->setObjectName(u"imgWizard"_s);
    imgWizard->setPixmap(kv::ui::WizardPicture(imgWizard->depth() <= 8));
    imgWizard->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    imgWizard->setMinimumWidth(120);
    body->addWidget(imgWizard);
    pageLink = new QStackedWidget(this);
    pageLink->setObjectName(u"pageLink"_s);
    body->addWidget(pageLink, 1);

    // The order of these calls is the order of the pages in the stack. The page constants (tab1,
    // tab2, tabServers and so on) are used as indexes into it, so a page added or moved here needs
    // its constant changed to match.
    buildIntroPage();
    buildSelectPage();
    buildNamePage();
    buildServersPage();
    buildServerDetailsPage();
    buildFileTypesPage();
    buildUploadPage();
    buildOverwritePage();
    buildStylesPage();
    buildHomePage();
    buildButtons(outer);

    // These come after the pages are built, because they work on the widgets of the servers page.
    FillSites(kNone);
    UpdateLocalControls();
    ShowPage(tab1);
    resize(560, 380);
}

// Appends the page to the stack, so its index is the number of pages before it, and returns its
// layout for the caller to fill. With an empty text there is no heading label.
QVBoxLayout *TfrmProjectWiz::addPage(const QString &name, const QString &text)
{
    auto *w = new QWidget(pageLink);
    w->setObjectName(name);
    auto *l = new QVBoxLayout(w);
    pageLink->addWidget(w);
    if (!text.isEmpty())
        l->addWidget(wrappedLabel(text));
    return l;
}

void TfrmProjectWiz::buildIntroPage()
{
    QVBoxLayout *l = addPage(u"tab1"_s, u"This wizard creates a new WebSite: a file that keeps your site's folders, its "
                                        u"Web server, what is uploaded with each document and how, and the site's "
                                        u"tasks.\n\nClick Next to begin."_s);
    l->addStretch();
}

void TfrmProjectWiz::buildSelectPage()
{
    QVBoxLayout *l = addPage(u"tabSelect"_s, u"How would you like to create your WebSite?"_s);
    radNew = radio(u"radNew"_s, u"Create new WebSite"_s);
    radNew->setChecked(true);
    radDir = radio(u"radDir"_s, u"Create from local directory structure"_s);
    radFTP = radio(u"radFTP"_s, u"Create from WebServer (FTP)"_s);
    for (QRadioButton *b : {radNew, radDir, radFTP})
        l->addWidget(b);
    l->addStretch();
}

void TfrmProjectWiz::buildNamePage()
{
    QVBoxLayout *l = addPage(u"tab2"_s, u"Give your WebSite a name and choose the folder that holds (or will hold) its "
                                        u"documents."_s);
    auto *grid = new QGridLayout;
    txtName = edit(u"txtName"_s);
    // Lets eventFilter see the focus enter and leave the name, which is when the name is
    // remembered and checked.
    txtName->installEventFilter(this);
    txtDocuments = edit(u"txtDocuments"_s);
    spdDoc = folderButton(u"spdDoc"_s, this);
    grid->addWidget(labelFor(u"WebSite &Name :"_s, txtName), 0, 0);
    grid->addWidget(txtName, 0, 1, 1, 2);
    grid->addWidget(labelFor(u"&Documents :"_s, txtDocuments), 1, 0);
    grid->addWidget(txtDocuments, 1, 1);
    grid->addWidget(spdDoc, 1, 2);
    l->addLayout(grid);
    l->addStretch();
    connect(spdDoc, &QToolButton::clicked, this, [this] {
        // An empty answer means the chooser was cancelled, and the folder already in the field
        // stays.
        const QString folder = kv::BrowseForFolder(this, u"Choose Directory"_s, txtDocuments->text());
        if (!folder.isEmpty())
            txtDocuments->setText(folder);
    });
}

void TfrmProjectWiz::buildServersPage()
{
    QVBoxLayout *l = addPage(u"tabServers"_s, u"Where will this WebSite be published?"_s);
    radPublishRemote = radio(u"radPublishRemote"_s, u"Publish to Remote Web Server"_s);
    radPublishRemote->setChecked(true);
    cmbServers = new QComboBox;
    cmbServers->setObjectName(u"cmbServers"_s);
    cmbServers->setAccessibleName(u"Internet Site"_s);
    butServers = new QPushButton(u"&Add Site"_s);
    butServers->setObjectName(u"butServers"_s);
    radPublishLocal = radio(u"radPublishLocal"_s, u"Publish to Local Directory"_s);
    txtPublishLocal = edit(u"txtPublishLocal"_s);
    txtPublishLocal->setAccessibleName(u"Local Directory"_s);
    spdPublishLocal = folderButton(u"spdPublishLocal"_s, this);
    l->addWidget(radPublishRemote);
    auto *row = new QHBoxLayout;
    row->addWidget(cmbServers, 1);
    row->addWidget(butServers);
    l->addLayout(row);
    l->addWidget(radPublishLocal);
    auto *row2 = new QHBoxLayout;
    row2->addWidget(txtPublishLocal, 1);
    row2->addWidget(spdPublishLocal);
    l->addLayout(row2);
    l->addStretch();
    // Connected only after all the widgets of the page exist, as UpdateLocalControls touches four
    // of them. Switching the choice toggles both buttons and runs it twice, with the same final
    // result.
    connect(radPublishRemote, &QRadioButton::toggled, this, &TfrmProjectWiz::UpdateLocalControls);
    connect(radPublishLocal, &QRadioButton::toggled, this, &TfrmProjectWiz::UpdateLocalControls);
    connect(butServers, &QPushButton::clicked, this, &TfrmProjectWiz::butServersClick);
    connect(spdPublishLocal, &QToolButton::clicked, this, [this] {
        const QString folder = kv::BrowseForFolder(this, u"Choose Directory"_s, txtPublishLocal->text());
        if (!folder.isEmpty())
            txtPublishLocal->setText(folder);
    });
}

void TfrmProjectWiz::buildServerDetailsPage()
{
    QVBoxLayout *l = addPage(u"tabServerDetails"_s, u"Enter the details of the Web server this WebSite is uploaded to."_s);
    auto *grid = new QGridLayout;
    txtWebServer = edit(u"txtWebServer"_s);
    txtWebDir = edit(u"txtWebDir"_s);
    txtUser = edit(u"txtUser"_s);
    txtPassword = edit(u"txtPassword"_s);
    txtPassword->setEchoMode(QLineEdit::Password);
    spinPort = new QSpinBox;
    spinPort->setObjectName(u"spinPort"_s);
    spinPort->setRange(1, 999999999);
    spinPort->setValue(21);
    spinTimeOut = new QSpinBox;
    spinTimeOut->setObjectName(u"spinTimeOut"_s);
    spinTimeOut->setRange(1, 60);
    spinTimeOut->setValue(10);
    const QList<QPair<QString, QWidget *>> rows{{u"&Web Server :"_s, txtWebServer}, {u"&Directory :"_s, txtWebDir},
                                                {u"&User Name :"_s, txtUser},        {u"&Password :"_s, txtPassword},
                                                {u"Port:"_s, spinPort},              {u"Timeout (Seconds):"_s, spinTimeOut}};
    // The position in the list is the row of the grid, so a new field needs only an entry above.
    for (int i = 0; i < rows.size(); ++i) {
        grid->addWidget(labelFor(rows[i].first, rows[i].second), i, 0);
        grid->addWidget(rows[i].second, i, 1);
    }
    l->addLayout(grid);
    l->addStretch();
}

void TfrmProjectWiz::buildFileTypesPage()
{
    // No heading text here: the label added below serves as the heading and belongs to the list,
    // which addPage's own label could not.
    QVBoxLayout *l = addPage(u"tabFileTypes"_s, QString());
    lstExtensions = new QListWidget;
    lstExtensions->setObjectName(u"lstExtensions"_s);
    lstExtensions->setAccessibleName(u"File Extensions"_s);
    lstExtensions->addItems({u"htm"_s, u"html"_s, u"shtm"_s, u"shtml"_s});
    l->addWidget(labelFor(u"Korvex will treat files with these extensions as HTML Documents."_s, lstExtensions));
    butAddExt = new QPushButton(u"&Add"_s);
    butAddExt->setObjectName(u"butAddExt"_s);
    butRemoveExt = new QPushButton(u"&Remove"_s);
    butRemoveExt->setObjectName(u"butRemoveExt"_s);
    auto *row = new QHBoxLayout;
    row->addWidget(lstExtensions, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(butAddExt);
    buttons->addWidget(butRemoveExt);
    buttons->addStretch();
    row->addLayout(buttons);
    l->addLayout(row);
    connect(butAddExt, &QPushButton::clicked, this, &TfrmProjectWiz::butAddExtClick);
    connect(butRemoveExt, &QPushButton::clicked, this, &TfrmProjectWiz::butRemoveExtClick);
}

void TfrmProjectWiz::buildUploadPage()
{
    QVBoxLayout *l = addPage(u"tabUpload"_s, u"When a document is uploaded, Korvex can upload the files it uses as well. "
                                             u"Which files should go with it?"_s);
    // Each box starts checked, so a user who just clicks Next uploads every kind of file listed
    // here.
    auto check = [l](const QString &name, const QString &caption) {
        auto *c = new QCheckBox(caption);
        c->setObjectName(name);
        c->setChecked(true);
        l->addWidget(c);
        return c;
    };
    chkUploadImages = check(u"chkUploadImages"_s, u"Inline Image Files"_s);
    chkUploadJava = check(u"chkUploadJava"_s, u"Java Class Files"_s);
    chkUploadEmbed = check(u"chkUploadEmbed"_s, u"Embedded Files"_s);
    chkUploadSound = check(u"chkUploadSound"_s, u"Background Sounds"_s);
    chkUploadLinks = check(u"chkUploadLinks"_s, u"All Linked Files"_s);
    l->addStretch();
}

void TfrmProjectWiz::buildOverwritePage()
{
    QVBoxLayout *l = addPage(u"tab4"_s, u"What should Korvex do with files that are already on the server?"_s);
    radAlways = radio(u"radAlways"_s, u"Always &overwrite existing files"_s);
    radAlways->setChecked(true);
    radAsk = radio(u"radAsk"_s, u"&Ask whether to overwrite existing files"_s);
    radNewer = radio(u"radNewer"_s, u"Only upload files &newer than those on WebServer"_s);
    for (QRadioButton *b : {radAlways, radAsk, radNewer})
        l->addWidget(b);
    l->addStretch();
}

void TfrmProjectWiz::buildStylesPage()
{
    QVBoxLayout *l = addPage(u"tabStyles"_s, u"Korvex can make a style sheet for the whole WebSite, \"default.css\" in "
                                             u"the documents folder, and link it to the WebSite."_s);
    cbxCreateDefaultStyle = new QCheckBox(u"Create Default Style Sheet."_s);
    cbxCreateDefaultStyle->setObjectName(u"cbxCreateDefaultStyle"_s);
    cbxCreateDefaultStyle->setChecked(true);
    l->addWidget(cbxCreateDefaultStyle);
    l->addStretch();
}

void TfrmProjectWiz::buildHomePage()
{
    QVBoxLayout *l = addPage(u"tab5"_s, u"Korvex now has everything it needs. Click Finish to create your WebSite."_s);
    chkPage = new QCheckBox(u"Create WebSite home page"_s);
    chkPage->setObjectName(u"chkPage"_s);
    chkPage->setChecked(true);
    l->addWidget(chkPage);
    l->addStretch();
}

void TfrmProjectWiz::buildButtons(QVBoxLayout *outer)
{
    auto *buttons = new QHBoxLayout;
    auto button = [this, buttons](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Otherwise Enter could press whichever of these buttons has the focus, such as Back or
        // Cancel. The default is instead moved by hand between Next and Finish as the pages
        // change.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnHelp = button(u"btnHelp"_s, u"&Help"_s);
    buttons->addStretch();
    butBack = button(u"butBack"_s, u"&<< Back"_s);
    butNext = button(u"butNext"_s, u"Next >&>"_s);
    butFinish = button(u"butFinish"_s, u"&Finish"_s);
    butCancel = button(u"butCancel"_s, u"&Cancel"_s);
    outer->addLayout(buttons);
    butBack->setEnabled(false);
    // Finish shares the row with Next but shows only on the last page; butNextClick and
    // butBackClick swap the two.
    butFinish->hide();
    butNext->setDefault(true);
    connect(btnHelp, &QPushButton::clicked, this, &TfrmProjectWiz::btnHelpClick);
    connect(butBack, &QPushButton::clicked, this, &TfrmProjectWiz::butBackClick);
    connect(butNext, &QPushButton::clicked, this, &TfrmProjectWiz::butNextClick);
    connect(butFinish, &QPushButton::clicked, this, &TfrmProjectWiz::accept);
    connect(butCancel, &QPushButton::clicked, this, &TfrmProjectWiz::reject);
}

TfrmProjectWiz::~TfrmProjectWiz() = default;

int TfrmProjectWiz::CurrentPage() const { return pageLink->currentIndex(); }

QString TfrmProjectWiz::DocumentsFolder() const { return txtDocuments->text(); }

void TfrmProjectWiz::ShowPage(int page)
{
    pageLink->setCurrentIndex(page);
}

// Reads the sites anew, so one just added by a wizard or dialog is found. A name that isn't in the
// box selects "[None]".
void TfrmProjectWiz::FillSites(const QString &select)
{
    cmbServers->clear();
    cmbServers->addItems(SiteBoxNames());
    const int at = cmbServers->findText(select);
    cmbServers->setCurrentIndex(at >= 0 ? at : 0);
}

void TfrmProjectWiz::UpdateLocalControls()
{
    const bool local = radPublishLocal->isChecked();
    txtPublishLocal->setEnabled(local);
    spdPublishLocal->setEnabled(local);
    cmbServers->setEnabled(!local);
    butServers->setEnabled(!local);
}

bool TfrmProjectWiz::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtName) {
        // The name is remembered on entering the field, so that txtNameExit has something to go
        // back to. The event is still passed on below, since the field needs it for its own focus
        // handling.
        if (event->type() == QEvent::FocusIn)
            m_enteredName = txtName->text();
        else if (event->type() == QEvent::FocusOut)
            txtNameExit();
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmProjectWiz::txtNameExit()
{
    if (!HasBadNameCharacter(txtName->text()))
        return;
    MessageDlg(u"WebSite Names cannot contain any of the following characters :\r\n"_s + BadNameCharacterList(), mtWarning,
               mbOK);
    // The whole edit is undone, not just the bad character: "Shop" changed to a name that is
    // refused becomes "Shop" again.
    txtName->setText(m_enteredName);
}

void TfrmProjectWiz::btnHelpClick()
{
    ShowHelpTopic(HelpStringForTopic(u"frmRC_WebSites_Wizard.htm"_s));
}

void TfrmProjectWiz::LoadServerFromSite()
{
    const QString name = cmbServers->currentText();
    // With no site chosen, the details typed by hand on the next page are left as they are. With
    // one chosen, its profile replaces them whenever Next leaves the servers page.
    if (name.isEmpty() || name == kNone)
        return;
    const TSiteProfile profile = ReadSiteProfile(SiteProfileFile(name));
    txtWebServer->setText(profile.Server);
    txtWebDir->setText(profile.Directory);
    txtUser->setText(profile.Login);
    txtPassword->setText(profile.Password);
    spinPort->setValue(profile.Port);
    spinTimeOut->setValue(profile.TimeOut);
}

// False when the dialog is cancelled, which keeps the wizard on its page. Otherwise the folder and
// site are kept for the download that RunWebSiteWizard starts after Finish, and the site is
// preselected on the servers page.
bool TfrmProjectWiz::ChooseRemoteSite()
{
    TOwnedWindow<TfrmRemoteDlg> dialog(this);
    dialog->Mode = TfrmRemoteDlg::rmDirectory;
    dialog->Filter = u"All Files(*.*)|*.*"_s;
    if (RunDialog(dialog.get()) != QDialog::Accepted)
        return false;
    RemoteFolder = dialog->RemoteFile;
    RemoteSite = dialog->Site;
    FillSites(SiteDisplayName(RemoteSite.FileName));
    return true;
}

void TfrmProjectWiz::butServersClick()
{
    if (MessageDlg(u"You are about to add a new Internet Site using the Internet Site Wizard. When you have added a "
                   u"new Internet Site, you will return to the WebSite Wizard."_s,
                   mtInformation, mbOKCancel) != mrOk)
        return;
    // The WebSite wizard steps aside while the Internet Site wizard runs and comes back, still in its
    // own modal run, with the new site chosen.
    QString site;
    const bool here = kv::ui::RunSteppingAside(this, [this, &site] {
        TOwnedWindow<TfrmServerWizard> wizard(parentWidget());
        // The window is tested again after its run, as it may no longer be there to be asked for
        // the name.
        if (RunDialog(wizard.get()) == QDialog::Accepted && wizard)
            site = wizard->SiteName;
    });
    // The wizard's own members are touched only when the call reports that it is still here.
    if (here && !site.isEmpty())
        FillSites(site);
}

void TfrmProjectWiz::butAddExtClick()
{
    // Nothing is added on cancel. The text goes in as typed; an empty one shows in the list but is
    // skipped when the WebSite is written.
    if (const std::optional<QString> ext = AskText(this, u"Add File Extension"_s, u"Enter new File Extension"_s))
        lstExtensions->addItem(*ext);
}

void TfrmProjectWiz::butRemoveExtClick()
{
    if (MessageDlg(u"Do you want to remove this File Extension?"_s, mtConfirmation, mbYesNo) != mrYes)
        return;
    // Deleting an item also takes it out of its list widget. Without a current item nothing
    // happens.
    if (QListWidgetItem *item = lstExtensions->currentItem())
        delete item;
}

void TfrmProjectWiz::butNextClick()
{
    setUpdatesEnabled(false);
    // Several checks below return early; the guard turns painting back on at each of those exits.
    struct Unlock {
        QWidget *w;
        ~Unlock() { w->setUpdatesEnabled(true); }
    } unlock{this};
    int next = CurrentPage() + 1;
    switch (CurrentPage()) {
    case tab2:
        // A return inside this switch keeps the user on the page with the focus on the field to be
        // mended; a break lets the wizard go on to next.
        if (txtName->text().isEmpty()) {
            ShowMessage(u"Please give your WebSite a name"_s);
            txtName->setFocus();
            return;
        }
        if (!QFileInfo(txtDocuments->text()).isDir()) {
            ShowMessage(u"Korvex could not find your base directory. Please enter a new directory."_s);
            txtDocuments->setFocus();
            return;
        }
        break;
    case tabServers:
        if (radPublishLocal->isChecked()) {
            const QString local = txtPublishLocal->text();
            if (!QFileInfo(local).isDir()) {
                // A folder not made yet is made with the WebSite, when the user wants it; anything
                // else there, or no full path, is no upload folder.
                const bool makeable = QDir::isAbsolutePath(local) && !EntryExists(local);
                if (!makeable) {
                    ShowMessage(u"Korvex could not find your local upload directory. Please enter a new directory."_s);
                    txtPublishLocal->setFocus();
                    return;
                }
                // Only the consent is taken here. The folder itself is made by CreateWebSiteFile,
                // so cancelling the wizard later leaves no folder behind.
                if (MessageDlg(u"Korvex could not find your local upload directory "_s + kv::ShownLocalName(local)
                                   + u".\r\nDo you want Korvex to create it when it creates the WebSite?"_s,
                               mtConfirmation, mbYesNo) != mrYes) {
                    txtPublishLocal->setFocus();
                    return;
                }
            }
            // Publishing to a local folder needs no server details, so that page is jumped over;
            // butBackClick makes the same jump the other way.
            next = tabFileTypes;
        } else {
            LoadServerFromSite();
        }
        break;
    case tabSelect:
        // 0 starts empty, 1 from a local folder, 2 from a server. The number decides below whether
        // a home page is offered, and in RunWebSiteWizard whether the site is downloaded.
        StartMode = radFTP->isChecked() ? 2 : radDir->isChecked() ? 1 : 0;
        if (StartMode == 2 && !ChooseRemoteSite())
            return;
        break;
    case tabStyles:
        // Made with the WebSite on Finish: a wizard cancelled leaves nothing behind.
        m_defaultStyle = cbxCreateDefaultStyle->isChecked();
        break;
    default:
        break;
    }
    if (next >= pageLink->count())
        return;
    ShowPage(next);
    butBack->setEnabled(true);
    if (next == tab5) {
        // A downloaded site brings its own pages, so none is offered. For a local folder, a single
        // file in it, even a hidden one, is enough to withdraw the offer; subfolders don't count.
        // It is worked out on each arrival, as the user may have gone back and chosen another
        // folder.
        bool hidePage = StartMode == 2;
        if (StartMode == 1)
            hidePage = !QDir(txtDocuments->text()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty();
        // Kept in a field for Values(), so that the answer doesn't depend on whether the box
        // happens to be visible at that moment.
        m_homePageHidden = hidePage;
        chkPage->setChecked(!hidePage);
        chkPage->setVisible(!hidePage);
        butNext->hide();
        butFinish->show();
        butFinish->setDefault(true);
    }
}

void TfrmProjectWiz::butBackClick()
{
    setUpdatesEnabled(false);
    // Done whatever page is being left: off the last page it restores Next, and on the others it
    // changes nothing.
    butFinish->hide();
    butNext->show();
    butNext->setDefault(true);
    int previous = CurrentPage() - 1;
    // The page before the file types depends on the route taken: the servers page for a local
    // folder, where the details were skipped, and the details page otherwise.
    if (CurrentPage() == tabFileTypes)
        previous = radPublishLocal->isChecked() ? tabServers : tabServerDetails;
    if (previous < 0)
        previous = 0;
    ShowPage(previous);
    if (previous == 0)
        butBack->setEnabled(false);
    setUpdatesEnabled(true);
}

// Takes the answers as they stand, without checking them; the checks were made by butNextClick as
// the pages were left.
TNewWebSite TfrmProjectWiz::Values() const
{
    TNewWebSite v;
    v.Name = txtName->text();
    v.Documents = txtDocuments->text();
    v.PublishLocal = radPublishLocal->isChecked();
    v.LocalFolder = txtPublishLocal->text();
    v.SiteName = cmbServers->currentText();
    v.Server = txtWebServer->text();
    v.Directory = txtWebDir->text();
    v.User = txtUser->text();
    v.Password = txtPassword->text();
    v.Port = spinPort->value();
    v.TimeOut = spinTimeOut->value();
    for (int i = 0; i < lstExtensions->count(); ++i)
        v.Extensions << lstExtensions->item(i)->text();
    v.UploadImages = chkUploadImages->isChecked();
    v.UploadJava = chkUploadJava->isChecked();
    v.UploadEmbed = chkUploadEmbed->isChecked();
    v.UploadSound = chkUploadSound->isChecked();
    v.UploadLinks = chkUploadLinks->isChecked();
    // The numbers are those stored as the Upload value: 2 newer only, 1 ask, 0 always.
    v.UploadOption = radNewer->isChecked() ? 2 : radAsk->isChecked() ? 1 : 0;
    // The choice as it was when Next left the styles page, not the present state of the box.
    v.DefaultStyleSheet = m_defaultStyle;
    v.CreateHomePage = !m_homePageHidden && chkPage->isChecked();
    v.PID = PID;
    v.OpenWebSite = OpenWebSite;
    return v;
}

// The dialog closes only when the WebSite was written. After a refusal or an error it stays open
// with the answers intact, so the user can go back, change them and click Finish again.
void TfrmProjectWiz::accept()
{
    const TNewWebSite values = Values();
    try {
        if (!CreateWebSiteFile(values, StatusHook))
            return;
    } catch (const Exception &e) {
        MessageDlg(e.Message(), mtError, mbOK);
        return;
    }
    // Worked out from the same snapshot that was written, and read by RunWebSiteWizard to open the
    // WebSite.
    WebSiteFile = NewWebSiteFileName(values);
    QDialog::accept();
}

// --- the model's side -----------------------------------------------------------------------------

bool RunWebSiteWizard(TKorvexProject *model, QWidget *parent)
{
    if (!model)
        return false;
    TOwnedWindow<TfrmProjectWiz> wizard(parent);
    // The process id and the open file let CreateWebSiteFile tell our own use of an old WebSite
    // from that of other processes, so both must be set before the dialog runs.
    wizard->PID = model->PID();
    wizard->OpenWebSite = model->FileName();
    wizard->StatusHook = model->Host.ShowStatus;
    if (RunDialog(wizard.get()) != QDialog::Accepted)
        return false;
    // The download comes after the wizard's run, when the WebSite file is already written, and
    // goes into the documents folder chosen there. The publishing windows are installed first,
    // before the model starts its transfer.
    if (wizard->StartMode == 2) {
        TSiteRecord site;
        site.Server = wizard->RemoteSite.Server;
        site.Login = wizard->RemoteSite.Login;
        site.Password = wizard->RemoteSite.Password;
        site.Port = wizard->RemoteSite.Port;
        site.TimeOutMs = wizard->RemoteSite.TimeOut;
        kv::ui::InstallPublishingWindows(model, parent);
        model->DownloadWebSite(site, wizard->RemoteFolder, wizard->DocumentsFolder());
    }
    // The window is checked after the question, since it may have gone while the message was up.
    // Declining to open the WebSite still returns true: it was created.
    if (MessageDlg(u"Would you like to open the new WebSite?"_s, mtConfirmation, mbYesNo) == mrYes && wizard)
        model->OpenAndRememberWebSite(wizard->WebSiteFile);
    return true;
}

} // namespace kv::website
