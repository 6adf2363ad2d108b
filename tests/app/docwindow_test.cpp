// The document window's file commands in the main window: bytes written back in the file's own
// encoding and line ends after typing, the backup rotation, failed saves that leave the document
// dirty and the file untouched, Save As, auto-save and the save question.

#include "ui/docwindow/docpanes.h"
#include "ui/docwindow/docwindow.h"
#include "app/initialise.h"
#include "app/mainwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/docwindow/windowlist.h"
#include "common/teamaccounts.h"
#include "common/testsupport.h"
#include "ui/widgets/statusgadget.h"
#include "components/languageexpert.h"
#include "components/syntaxmanagers.h"
#include "core/fileutils.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class DocWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecentFiles().Clear();
        InitialiseApplication({});
        // Only the documents each test opens: no new Normal document at the start.
        KorvexOptions->SetStartWithNewDoc(false);
        KorvexOptions->SetAutoSaveDirectory(QString());
        KorvexOptions->SetBackupFiles(true);
        KorvexOptions->SetBackupToCurrentDir(false);
        window = std::make_unique<TfrmMain>();
        window->show();
        window->timConfigTimer();
        // The splash had the focus; the keys below go to the active main window.
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
        doc = window->DocWindow();
    }
    void TearDown() override
    {
        TfrmDoc::SetSaveNameQuery({});
        window.reset();
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(home.path() + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return QFileInfo(f).absoluteFilePath();
    }
    static QByteArray bytesOf(const QString &name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    TGenericTextEditor *editor() { return window->findChild<TGenericTextEditor *>(u"txtDocument"_s); }
    // Types at the very start of the active document, as a person would.
    void typeAtStart(const QString &text)
    {
        // Into the active pane.
        TGenericTextEditor *pane = window->MDI()->ActiveEditor();
        pane->setFocus();
        QTest::keyClick(pane, Qt::Key_Home, Qt::ControlModifier);
        // One key press per character, with its text, as a keyboard layout delivers it.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(pane, &press);
            QApplication::sendEvent(pane, &release);
        }
    }

    kvtest::ScopedKorvexHome home;
    std::unique_ptr<TfrmMain> window;
    TfrmDoc *doc = nullptr;
};

TEST_F(DocWindowTest, TypingAndSavingKeepsEachFilesEncodingAndLineEnds)
{
    struct Case {
        const char *name;
        QByteArray before, after;
    };
    const Case cases[] = {
        {"crlf.htm", "<p>a</p>\r\n<p>b</p>\r\n", "Zé<p>a</p>\r\n<p>b</p>\r\n"},
        {"lf.css", "p { color: red }\nb { }\n", "Zé" "p { color: red }\nb { }\n"},
        {"latin.txt", "caf\xe9\r\nna\xefve\r\n", "Z\xe9" "caf\xe9\r\nna\xefve\r\n"},
        {"bom.htm", "\xef\xbb\xbf<p>\xc3\xbc</p>\n", "\xef\xbb\xbfZ\xc3\xa9<p>\xc3\xbc</p>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = writeFile(QString::fromLatin1(c.name), c.before);
        ASSERT_TRUE(window->OpenDocumentFile(file));
        typeAtStart(u"Zé"_s);
        EXPECT_TRUE(doc->Dirty());
        window->mnuFileSaveClick();
        EXPECT_FALSE(doc->Dirty());
        EXPECT_EQ(bytesOf(file), c.after);
    }
    // Colouring where the kind has a language: the style sheet and the pages, not the text file.
    ASSERT_EQ(window->MDI()->DocumentCount(), 4);
    const bool coloured[] = {true, true, false, true};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(window->MDI()->Document(i)->GetColourAgent() != nullptr, coloured[i]) << cases[i].name;
}

TEST_F(DocWindowTest, TwoSavesLeaveTheFirstSaveInTheBackupAndTheSecondInTheFile)
{
    KorvexOptions->SetBackupToCurrentDir(true);
    const QString file = writeFile(u"a.htm"_s, "<p>0</p>\n");
    ASSERT_TRUE(doc->OpenLocalFile(file));
    EXPECT_EQ(bytesOf(doc->BackupFilename()), "<p>0</p>\n") << "the copy as opened";
    typeAtStart(u"1"_s);
    ASSERT_TRUE(doc->Save());
    typeAtStart(u"2"_s);
    ASSERT_TRUE(doc->Save());
    EXPECT_EQ(bytesOf(home.path() + u"/a.bak"_s), "1<p>0</p>\n");
    EXPECT_EQ(bytesOf(file), "21<p>0</p>\n");

    // Backups off: the backup beside the file is left as it was.
    KorvexOptions->SetBackupFiles(false);
    typeAtStart(u"3"_s);
    ASSERT_TRUE(doc->Save());
    EXPECT_EQ(bytesOf(home.path() + u"/a.bak"_s), "1<p>0</p>\n");

    // A backup folder that does not exist: no backup copy, the document is saved all the same.
    KorvexOptions->SetBackupFiles(true);
    KorvexOptions->SetBackupToCurrentDir(false);
    KorvexOptions->SetAutoSaveDirectory(home.path() + u"/missing"_s);
    EXPECT_EQ(TfrmDoc::LocalBackupName(file), QString());
    typeAtStart(u"4"_s);
    ASSERT_TRUE(doc->Save());
    EXPECT_EQ(bytesOf(file), "4321<p>0</p>\n");
    EXPECT_FALSE(QFileInfo::exists(home.path() + u"/missing"_s));

    // The previous-version copy goes with the document.
    const QString copy = doc->BackupFilename();
    ASSERT_TRUE(QFileInfo::exists(copy));
    window->mnuFileCloseClick();
    EXPECT_FALSE(QFileInfo::exists(copy));
}

// The backup beside a page in a folder others may write in: links put at the backup's name and at
// the name its copy is made under are replaced, never written through, and the backup of a private
// page is private too.
TEST_F(DocWindowTest, TheBackupBesideAPageWritesThroughNoLinkAndKeepsThePagePrivate)
{
    KorvexOptions->SetBackupToCurrentDir(true);
    const QString file = writeFile(u"a.htm"_s, "<p>0</p>\n");
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString secret = writeFile(u"secret.txt"_s, "SECRET");
    const QString other = writeFile(u"other.txt"_s, "OTHER");
    const QString backup = home.path() + u"/a.bak"_s;
    ASSERT_TRUE(QFile::link(secret, backup + u".part"_s));
    ASSERT_TRUE(QFile::link(other, backup));
    ASSERT_TRUE(doc->OpenLocalFile(file));
    typeAtStart(u"1"_s);
    ASSERT_TRUE(doc->Save());
    EXPECT_EQ(bytesOf(secret), "SECRET");
    EXPECT_EQ(bytesOf(other), "OTHER");
    EXPECT_FALSE(QFileInfo(backup).isSymLink());
    EXPECT_EQ(bytesOf(backup), "<p>0</p>\n");
    EXPECT_FALSE(QFileInfo(backup).permissions().testAnyFlags(QFileDevice::ReadGroup | QFileDevice::ReadOther));
    EXPECT_FALSE(QFileInfo::exists(backup + u".part"_s));
}

// The backup is read by whoever reads the page and by no one else, beside the page and in the
// personal backup folder alike: a page whose ACL shuts its group out gives a backup the group can
// not read (in a folder that gives its new files the team's group), and the backup of a page only its
// team reads is not read by the user's own group. Played by root with the team's accounts.
TEST_F(DocWindowTest, ABackupIsReadByWhoeverReadsThePageAndNoOneElse)
{
    using namespace kvtest::team;
    KVTEST_REQUIRE(::geteuid() == 0, "the team's accounts and group are played by root");
    QTemporaryDir shared;
    ::chmod(QFile::encodeName(shared.path()).constData(), 0755);
    const QString site = shared.filePath(u"site"_s), personal = shared.filePath(u"backups"_s);
    ASSERT_TRUE(makeTeamFolder(site, 0, 02775)) << "new files take the team's group";
    ASSERT_TRUE(QDir().mkpath(personal));
    ::chmod(QFile::encodeName(personal).constData(), 0755);
    // Someone in the user's own group (root's), but not in the team.
    const TAccount usersGroup{kStranger, {0}};
    const struct {
        const char *name;
        bool besideThePage;
        QByteArray acl;
        bool writer, member, inUsersGroup; // who reads the backup
    } rows[] = {
        {"beside the page, the ACL shutting the group out", true, aclNaming(kWriter, 4, 6, 0, 0), true, false, false},
        {"in the personal backup folder, a page its team reads", false, {}, true, true, false},
        {"in the personal backup folder, the ACL shutting the group out", false, aclNaming(kWriter, 4, 6, 0, 0), true,
         false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        KorvexOptions->SetBackupToCurrentDir(row.besideThePage);
        KorvexOptions->SetAutoSaveDirectory(row.besideThePage ? QString() : personal);
        const QString page = site + u"/page.htm"_s;
        const QString backup = (row.besideThePage ? site : personal) + u"/page.bak"_s;
        QFile::remove(page);
        QFile::remove(backup);
        ASSERT_TRUE(makeTeamFile(page, "<p>0</p>\n", 0, kTeam, 0640));
        if (!row.acl.isEmpty()) {
            ASSERT_TRUE(setAcl(page, row.acl)) << std::strerror(errno);
        }
        ASSERT_TRUE(doc->OpenLocalFile(page));
        typeAtStart(u"1"_s);
        ASSERT_TRUE(doc->Save());
        ASSERT_EQ(bytesOf(backup), "<p>0</p>\n");
        EXPECT_EQ(readAs(kWriterAccount, backup).isEmpty(), row.writer) << "the member the page lets read";
        EXPECT_EQ(readAs(kMemberAccount, backup).isEmpty(), row.member) << "another member of the team";
        EXPECT_EQ(readAs(usersGroup, backup).isEmpty(), row.inUsersGroup) << "the user's own group";
        EXPECT_FALSE(readAs(kStrangerAccount, backup).isEmpty()) << "someone else";
        window->mnuFileCloseClick();
    }
}

// A long page's copy as opened is made while the page is already shown: a save at once still
// leaves exactly the page as opened in the backup, and a close at once leaves no copy behind.
TEST_F(DocWindowTest, ALongPagesCopyAsOpenedIsWaitedForBySaveAndClose)
{
    KorvexOptions->SetBackupToCurrentDir(true);
    QByteArray page = "<p>0</p>\n";
    while (page.size() < 3 * 1024 * 1024)
        page += "<p>some text of a long page</p>\n";
    const QString file = writeFile(u"long.htm"_s, page);
    ASSERT_TRUE(doc->OpenLocalFile(file));
    typeAtStart(u"1"_s);
    ASSERT_TRUE(doc->Save());
    EXPECT_TRUE(bytesOf(home.path() + u"/long.bak"_s) == page) << "the backup is the page as opened";
    EXPECT_TRUE(bytesOf(doc->BackupFilename()) == "1" + page) << "the next previous version is the save";

    const QDir temp(GetTempPathText());
    const QStringList before = temp.entryList(QDir::Files);
    ASSERT_TRUE(doc->OpenLocalFile(writeFile(u"other.htm"_s, page)));
    window->mnuFileCloseClick();
    EXPECT_EQ(temp.entryList(QDir::Files), before) << "no copy and no part of one is left";
}

TEST_F(DocWindowTest, SaveOverAReadOnlyFileFailsWithTheMessageAndLeavesTheFileAndTheDirtyMark)
{
    const QString file = writeFile(u"locked.htm"_s, "<p>keep</p>\n");
    ASSERT_TRUE(doc->OpenLocalFile(file));
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    const QByteArray hash = QCryptographicHash::hash(bytesOf(file), QCryptographicHash::Sha256);
    typeAtStart(u"x"_s);
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) { return boxes << box.Text, idOK; });
    EXPECT_FALSE(doc->Save());
    EXPECT_EQ(boxes, QStringList{u"An error occurred while trying to save the file "_s + file
                                 + u". It is currently marked as read only."_s});
    EXPECT_EQ(QCryptographicHash::hash(bytesOf(file), QCryptographicHash::Sha256), hash);
    EXPECT_TRUE(doc->Dirty());
    EXPECT_TRUE(window->findChild<QTabBar *>(u"tabDocuments"_s)->tabText(0).endsWith(u" *"_s));

    // The save question: Yes and a failed save cancels the close; the document stays open.
    boxes.clear();
    ScopedMessageBoxHook yes([&](const MessageBoxRequest &box) {
        boxes << box.Text;
        return box.Text.startsWith(u"Save changes"_s) ? idYes : idOK;
    });
    EXPECT_FALSE(window->MDI()->CloseActiveDocument());
    EXPECT_EQ(boxes.value(0), u"Save changes to locked.htm?"_s);
    EXPECT_EQ(window->MDI()->DocumentCount(), 1);
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The disk fills up after the first mebibyte of a save: the save says so and why, the file on disc is the
// old one, and the document stays modified; with room again it saves. (Without backups: their
// copies would meet the full disk first.)
TEST_F(DocWindowTest, ASaveThatFillsTheDiskFailsAndLeavesTheFileAndTheDirtyMark)
{
    KorvexOptions->SetBackupFiles(false);
    const QByteArray old = QByteArray("<p>an old line of a long page</p>\n").repeated(80000);
    const QString file = writeFile(u"long.htm"_s, old);
    ASSERT_TRUE(doc->OpenLocalFile(file));
    typeAtStart(u"x"_s);
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) { return boxes << box.Text, idOK; });
    {
        kvtest::ScopedFileSizeLimit full(1 << 20);
        ASSERT_TRUE(full.valid());
        EXPECT_FALSE(doc->Save());
    }
    EXPECT_EQ(boxes, QStringList{u"An error occurred while trying to save the file %1.\n\nCannot write %1: File too large"_s
                                     .arg(file)});
    EXPECT_TRUE(bytesOf(file) == old) << "the file holds " << bytesOf(file).size() << " bytes";
    EXPECT_TRUE(doc->Dirty());
    EXPECT_TRUE(window->findChild<QTabBar *>(u"tabDocuments"_s)->tabText(0).endsWith(u" *"_s));

    EXPECT_TRUE(doc->Save());
    EXPECT_FALSE(doc->Dirty());
    EXPECT_TRUE(bytesOf(file) == "x" + old);
}

TEST_F(DocWindowTest, SaveAsNamesTheDocumentOnlyWhenTheTextReachedTheFile)
{
    const QString file = writeFile(u"page.htm"_s, "<p>x</p>\n");
    ASSERT_TRUE(doc->OpenLocalFile(file));
    typeAtStart(u"y"_s);

    // Cancelled: nothing changes.
    TfrmDoc::SetSaveNameQuery([](const QString &, const QString &) { return QString(); });
    EXPECT_FALSE(doc->SaveAs());
    EXPECT_EQ(doc->FileName(), file);
    EXPECT_TRUE(doc->Dirty());

    // Into a folder that does not exist: reported, and the document keeps its name and its mark.
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) { return boxes << box.Text, idOK; });
    TfrmDoc::SetSaveNameQuery([&](const QString &, const QString &) { return home.path() + u"/no/such.htm"_s; });
    EXPECT_FALSE(doc->SaveAs());
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(doc->FileName(), file);
    EXPECT_TRUE(doc->Dirty());

    const QString other = home.path() + u"/other.htm"_s;
    TfrmDoc::SetSaveNameQuery([&](const QString &folder, const QString &ext) {
        EXPECT_EQ(folder, home.path());
        EXPECT_EQ(ext, u"html"_s);
        return other;
    });
    EXPECT_TRUE(doc->SaveAs());
    EXPECT_EQ(doc->FileName(), other);
    EXPECT_FALSE(doc->Dirty());
    EXPECT_EQ(bytesOf(other), "y<p>x</p>\n");
    EXPECT_EQ(bytesOf(file), "<p>x</p>\n");
    EXPECT_EQ(window->findChild<QTabBar *>(u"tabDocuments"_s)->tabText(0), u"other.htm"_s);
    EXPECT_EQ(RecentFiles().Files().value(0), other);
    EXPECT_EQ(doc->PreviewFileName(), home.path() + u"/dareve.htm"_s);
}

TEST_F(DocWindowTest, AutoSaveWritesTheActiveFileAndSkipsOneThatHasGone)
{
    const QString file = writeFile(u"auto.htm"_s, "<p>x</p>\n");
    ASSERT_TRUE(doc->OpenLocalFile(file));
    typeAtStart(u"A"_s);
    doc->AutoSave();
    EXPECT_EQ(bytesOf(file), "A<p>x</p>\n");
    EXPECT_FALSE(doc->Dirty());

    typeAtStart(u"B"_s);
    QFile::remove(file);
    doc->AutoSave();
    EXPECT_FALSE(QFileInfo::exists(file)) << "a file that has gone is not made again";
    EXPECT_TRUE(doc->Dirty());

    // The timer follows the options.
    KorvexOptions->SetAutoSave(true);
    KorvexOptions->SetAutoSaveTime(3);
    doc->SetDisplay();
    auto *timer = doc->findChild<QTimer *>(u"timAutoSave"_s);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 180000);
    KorvexOptions->SetAutoSave(false);
    doc->SetDisplay();
    EXPECT_FALSE(timer->isActive());
}

// Auto-save never writes over a page another program changed since it was read (in place, or a
// copy of the same bytes put in its place), nor a page the user may not write: nothing is written,
// no box is shown, the document stays changed, and the status bar says why once, not at each tick.
// The user's own Save still asks or tells.
TEST_F(DocWindowTest, AutoSaveLeavesAPageItMayNotWriteWithoutABoxAndSaysSoOnce)
{
    const struct {
        const char *name;
        std::function<void(const QString &page)> change;
        const char *said;
        int boxesAtSave; // the user's Save: the question or the message
        bool savedAtSave;
    } cases[] = {
        {"written in place by another program", [](const QString &page) {
             QFile f(page);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
             f.write("<p>their line</p>\n");
         }, "it has been changed by another program since it was read", 1, false},
        {"a copy of the same bytes moved over it", [](const QString &page) {
             ASSERT_TRUE(QFile::copy(page, page + u".new"_s));
             ASSERT_EQ(::rename(QFile::encodeName(page + u".new"_s).constData(), QFile::encodeName(page).constData()), 0);
         }, "it has been changed by another program since it was read", 0, true},
        {"made read-only", [](const QString &page) {
             ASSERT_TRUE(QFile::setPermissions(page, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
         }, "it is read-only", 1, false},
    };
    auto *status = window->findChild<QLabel *>(u"pnlStatus"_s);
    ASSERT_NE(status, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString page = writeFile(u"left.htm"_s, "<p>page</p>\n");
        ASSERT_TRUE(QFile::setPermissions(page, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        ASSERT_TRUE(doc->OpenLocalFile(page));
        typeAtStart(u"A"_s);
        c.change(page);
        const QByteArray onDisk = bytesOf(page);
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(page).constData(), &before), 0);

        QStringList boxes;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) { return boxes << box.Text, idNo; });
        doc->AutoSave();
        EXPECT_EQ(boxes, QStringList());
        EXPECT_EQ(bytesOf(page), onDisk);
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(page).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        EXPECT_TRUE(doc->Dirty());
        EXPECT_FALSE(QFileInfo::exists(home.path() + u"/left.bak"_s)) << "no backup moved for a page left";
        EXPECT_EQ(status->text(), u"  left.htm was not auto-saved: %1. It waits for your next Save."_s.arg(QLatin1String(c.said)));

        // The next tick leaves it again, without a word.
        status->setText(u"other"_s);
        doc->AutoSave();
        EXPECT_EQ(status->text(), u"other"_s);
        EXPECT_EQ(boxes, QStringList());
        EXPECT_EQ(bytesOf(page), onDisk);

        // The user's Save is still the place where it is asked or told (No keeps their file).
        EXPECT_EQ(doc->Save(), c.savedAtSave);
        EXPECT_EQ(boxes.size(), c.boxesAtSave) << boxes.join(u'|').toStdString();
        EXPECT_EQ(bytesOf(page), c.savedAtSave ? "A" + onDisk : onDisk);
        QFile::setPermissions(page, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        window->MDI()->CloseAllDocuments();
        QFile::remove(page);
        QFile::remove(home.path() + u"/left.bak"_s);
    }
}

// A page on a file system mounted read-only since it was opened (a disk remounted after an error,
// a share the server made read-only): auto-save leaves it without a box and says why. (The disk is a
// small tmpfs the test mounts: root, for whom permissions do not stop writes.)
TEST_F(DocWindowTest, AutoSaveLeavesAPageOnAReadOnlyFileSystemWithoutABox)
{
    const QString folder = home.path() + u"/disk"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray mountPoint = QFile::encodeName(folder);
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs (needs root with CAP_SYS_ADMIN): " << std::strerror(errno);
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{mountPoint};
    const QString page = folder + u"/page.htm"_s;
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p>page</p>\n");
    }
    ASSERT_TRUE(doc->OpenLocalFile(page));
    typeAtStart(u"A"_s);
    ASSERT_EQ(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, "size=256k"), 0) << std::strerror(errno);

    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) { return boxes << box.Text, idNo; });
    doc->AutoSave();
    EXPECT_EQ(boxes, QStringList());
    EXPECT_EQ(bytesOf(page), "<p>page</p>\n");
    EXPECT_TRUE(doc->Dirty());
    EXPECT_EQ(window->findChild<QLabel *>(u"pnlStatus"_s)->text(),
              u"  page.htm was not auto-saved: it is on a read-only file system. It waits for your next Save."_s);
    window->MDI()->CloseAllDocuments();
}

// A page the user has not changed is left as it is: no write, not even of the same bytes (the file
// keeps its inode and times), and the backup keeps the version before.
TEST_F(DocWindowTest, AutoSaveLeavesAnUnchangedPageAndItsBackupAsTheyAre)
{
    const QString page = writeFile(u"same.htm"_s, "<p>same</p>\n");
    ASSERT_TRUE(doc->OpenLocalFile(page));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(page).constData(), &before), 0);
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) { return boxes << box.Text, idNo; });
    doc->AutoSave();
    doc->AutoSave();
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(page).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_FALSE(QFileInfo::exists(home.path() + u"/same.bak"_s)) << "no backup made of an unchanged page";
    EXPECT_EQ(boxes, QStringList());
    EXPECT_FALSE(doc->Dirty());
}

TEST_F(DocWindowTest, SwitchingKeepsEachDocumentsSelectionScrollFoldsAndBookmarks)
{
    QByteArray text;
    for (int i = 0; i < 400; ++i)
        text += "<p>line " + QByteArray::number(i) + "</p>\n";
    const QString a = writeFile(u"a.htm"_s, text), b = writeFile(u"b.htm"_s, text), c = writeFile(u"c.txt"_s, "c\n");
    ASSERT_TRUE(doc->OpenLocalFile(a));
    TGenericTextEditor *ed = editor();
    ed->GetViewState()->Collapse(0, 5 * 14);
    ed->GetBookmarks()->Set(u"mark"_s, 2000, 2004, 2);
    window->Select(3000, 7);
    ed->verticalScrollBar()->setValue(120);
    const int scrollA = ed->verticalScrollBar()->value();
    const auto foldsA = ed->GetViewState()->Folds();
    ASSERT_EQ(foldsA.size(), 1);

    ASSERT_TRUE(doc->OpenLocalFile(b));
    EXPECT_TRUE(ed->GetViewState()->Folds().isEmpty()) << "the other document has its own view";
    EXPECT_TRUE(ed->GetBookmarks()->List().isEmpty());
    window->Select(10, 2);
    ASSERT_TRUE(doc->OpenLocalFile(c));

    // Ctrl+Tab from the last tab wraps to the first; Ctrl+Shift+Tab from the first to the last.
    ed->setFocus();
    QTest::keyClick(ed, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(window->MDI()->ActiveIndex(), 0);
    EXPECT_EQ(window->SelStart(), 3000);
    EXPECT_EQ(window->SelLength(), 7);
    EXPECT_EQ(ed->verticalScrollBar()->value(), scrollA);
    EXPECT_EQ(ed->GetViewState()->Folds(), foldsA);
    TEditorBookmark mark;
    ASSERT_TRUE(ed->GetBookmarks()->Find(u"mark"_s, mark));
    EXPECT_EQ(mark.Start, 2000);
    EXPECT_EQ(mark.End, 2004);
    EXPECT_EQ(mark.Kind, 2);

    QTest::keyClick(ed, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->MDI()->ActiveIndex(), 2);
    QTest::keyClick(ed, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->MDI()->ActiveIndex(), 1);
    EXPECT_EQ(window->SelStart(), 10);
    EXPECT_EQ(window->SelLength(), 2);
    EXPECT_EQ(window->MDI()->Document(1)->GetText(), QString::fromUtf8(text)) << "no tab was typed";
}

TEST_F(DocWindowTest, TheCaretDisplayFollowsAtOnceAndTheRestSignalComesOnceTheCaretRests)
{
    ASSERT_TRUE(doc->OpenLocalFile(writeFile(u"caret.htm"_s, "ab\ncdef\n")));
    auto *panel = window->findChild<TCoolEyes *>(u"pnlCooleyes"_s);
    ASSERT_NE(panel, nullptr);
    QSignalSpy rested(doc, &TfrmDoc::SelectionRested);
    window->Select(6, 0);
    EXPECT_EQ(panel->ShownText(), u"4 : 2"_s) << "column : line";
    editor()->setFocus();
    QTest::keyClick(editor(), Qt::Key_Left);
    EXPECT_EQ(panel->ShownText(), u"3 : 2"_s) << "shown on every step";
    QTest::keyClick(editor(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(panel->ShownText(), u"1 : 1"_s);
    EXPECT_EQ(rested.count(), 0) << "not while the caret moves";
    ASSERT_TRUE(rested.wait(2000));
    EXPECT_EQ(rested.count(), 1) << "one catch-up for the whole run of moves";
    EXPECT_EQ(rested.first().first().toLongLong(), 0);

    doc->SetSelectionSyncLock(true);
    window->Select(4, 0);
    EXPECT_EQ(panel->ShownText(), u"2 : 2"_s);
    EXPECT_FALSE(rested.wait(500)) << "locked: the views are not moved";
}

TEST_F(DocWindowTest, BookmarkKeysCloseTagTypingNonBreakingSpaceAndFoldKeys)
{
    ASSERT_TRUE(doc->OpenLocalFile(writeFile(u"keys.htm"_s, "one\ntwo\nthree\nfour\n")));
    TGenericTextEditor *ed = editor();
    ed->setFocus();
    TKVDocument *active = window->MDI()->ActiveDocument();

    // Ctrl+Shift+digit sets a bookmark over the selection, and on the same line removes it.
    window->Select(4, 3);
    QTest::keyClick(ed, Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    TEditorBookmark mark;
    ASSERT_TRUE(ed->GetBookmarks()->Find(u"2"_s, mark));
    EXPECT_EQ(std::pair(mark.Start, mark.End), std::pair(qsizetype(4), qsizetype(7)));
    QTest::keyClick(ed, Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(ed->GetBookmarks()->Find(u"2"_s, mark));
    QTest::keyClick(ed, Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+digit goes there from elsewhere.
    window->Select(15, 0);
    QTest::keyClick(ed, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(window->SelStart(), 4);
    EXPECT_EQ(active->GetText(), u"one\ntwo\nthree\nfour\n"_s) << "no digit was typed";
    // The menu shortcuts still reach their commands after the window's own keys.
    doc->SetDirty(true);
    QTest::keyClick(ed, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(doc->Dirty()) << "Ctrl+S saved";

    // "<" with closing tags on: the pair, the caret between, the selection replaced.
    KorvexOptions->SetHTMLCloseTag(true);
    window->Select(0, 3);
    QKeyEvent less(QEvent::KeyPress, Qt::Key_Less, Qt::ShiftModifier, u"<"_s);
    QApplication::sendEvent(ed, &less);
    EXPECT_EQ(active->GetText().left(3), u"<>\n"_s);
    EXPECT_EQ(ed->Caret(), 1);
    KorvexOptions->SetHTMLCloseTag(false);
    QApplication::sendEvent(ed, &less);
    EXPECT_EQ(active->GetText().left(4), u"<<>\n"_s) << "off: the editor types the bracket alone";

    // Ctrl+Shift+Space: a non-breaking space at the caret; the selected text stays.
    window->Select(4, 3);
    QTest::keyClick(ed, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(active->GetText().contains(u"two"_s));
    EXPECT_EQ(active->GetText().count(u"&nbsp;"_s), 1);

    // Ctrl+minus folds the selected lines, Ctrl+equals unfolds them; the fold is kept for the document.
    const QString text = active->GetText();
    const qsizetype three = text.indexOf(u"three"_s);
    window->Select(three, text.size() - three);
    QTest::keyClick(ed, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(ed->GetViewState()->Folds().size(), 1);
    EXPECT_FALSE(active->ViewState.isEmpty());
    QTest::keyClick(ed, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_TRUE(ed->GetViewState()->Folds().isEmpty());
}

TEST_F(DocWindowTest, EnterWithShiftBreaksTheLineAndWithAltMakesAParagraph)
{
    struct Case {
        const char *name;
        Qt::KeyboardModifiers mods;
        bool paraContainer;
        QString expected;
    };
    const Case cases[] = {
        {"Shift+Enter", Qt::ShiftModifier, false, u"one two<BR>\n"_s},
        {"Alt+Enter, paragraph after", Qt::AltModifier, false, u"one two<P>\n"_s},
        {"Alt+Enter, paragraph around", Qt::AltModifier, true, u"one <P>two</P>\n"_s},
        {"Alt+Shift+Enter", Qt::AltModifier | Qt::ShiftModifier, false, u"one two<P>\n"_s},
        {"Enter alone goes to the editor", Qt::NoModifier, false, u"one \n\n"_s},
    };
    ASSERT_TRUE(doc->OpenLocalFile(writeFile(u"enter.htm"_s, "one two\n")));
    TGenericTextEditor *ed = editor();
    ed->setFocus();
    TKVDocument *active = window->MDI()->ActiveDocument();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        active->SetText(u"one two\n"_s);
        KorvexOptions->SetParaContainer(c.paraContainer);
        window->Select(4, 3);
        QTest::keyClick(ed, Qt::Key_Return, c.mods);
        EXPECT_EQ(active->GetText(), c.expected);
    }
}

TEST_F(DocWindowTest, ClosingTheLastDocumentAndOpeningAnotherWorksAgain)
{
    const QString a = writeFile(u"a.htm"_s, "<p>a</p>\n"), b = writeFile(u"b.css"_s, "b { }\n");
    ASSERT_TRUE(doc->OpenLocalFile(a));
    const QString copy = doc->BackupFilename();
    window->mnuFileCloseClick();
    EXPECT_EQ(window->MDI()->DocumentCount(), 0);
    EXPECT_FALSE(editor()->isVisible());
    EXPECT_FALSE(QFileInfo::exists(copy)) << "the previous-version copy went with the document";
    EXPECT_FALSE(doc->Dirty());
    EXPECT_TRUE(doc->FileName().isEmpty());

    ASSERT_TRUE(doc->OpenLocalFile(b));
    EXPECT_TRUE(editor()->isVisible());
    typeAtStart(u"x"_s);
    ASSERT_TRUE(doc->Save());
    EXPECT_EQ(bytesOf(b), "xb { }\n");
    // A file that has gone opens nothing and says nothing.
    EXPECT_FALSE(doc->OpenLocalFile(home.path() + u"/gone.htm"_s));
    EXPECT_EQ(window->MDI()->DocumentCount(), 1);
}

TEST_F(DocWindowTest, LineEndTypeCyclesMacUnixWindows)
{
    const QString file = writeFile(u"ends.txt"_s, "a\r\nb\r\n");
    ASSERT_TRUE(doc->OpenLocalFile(file));
    TKVDocument *active = window->MDI()->ActiveDocument();
    EXPECT_EQ(active->GetLineEndType(), 2);
    doc->CycleLineEndType();
    EXPECT_EQ(active->GetLineEndType(), 0);
    ASSERT_TRUE(doc->Save());
    EXPECT_EQ(bytesOf(file), "a\rb\r");
    doc->CycleLineEndType();
    doc->CycleLineEndType();
    EXPECT_EQ(active->GetLineEndType(), 2);
}

TEST_F(DocWindowTest, ClosingTheFirstPanesDocumentMovesTheSecondPanesDocumentUpAndClosesTheSplit)
{
    TMDI *mdi = window->MDI();
    auto *pane1 = window->findChild<TGenericTextEditor *>(u"txtDocument"_s);
    auto *pane2 = window->findChild<TGenericTextEditor *>(u"txtDocument2"_s);
    ASSERT_TRUE(pane1 && pane2);
    const QString a = writeFile(u"a.htm"_s, "<p>a</p>\n"), b = writeFile(u"b.css"_s, "b { }\n"),
                  c = writeFile(u"c.txt"_s, "c\n");
    for (const QString &f : {a, b, c})
        ASSERT_TRUE(doc->OpenLocalFile(f));
    EXPECT_FALSE(pane2->isVisible());
    TKVDocument *docA = mdi->Document(0), *docC = mdi->Document(2);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // A in the second pane, C in the first: both shown, the second pane active and focused.
    mdi->ShowInSecondPane(0);
    QApplication::processEvents();
    EXPECT_TRUE(pane2->isVisible());
    EXPECT_EQ(mdi->PaneDocument(0), docC);
    EXPECT_EQ(mdi->PaneDocument(1), docA);
    EXPECT_EQ(mdi->ActiveEditor(), pane2);
    EXPECT_EQ(window->findChild<QLabel *>(u"lblTitle2"_s)->text(), a);
    EXPECT_EQ(window->findChild<QLabel *>(u"lblTitle"_s)->text(), c);
    // The pane that gets the focus becomes the active one; the keys edit its document.
    pane1->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(mdi->ActiveEditor(), pane1);
    EXPECT_EQ(mdi->ActiveDocument(), docC);
    typeAtStart(u"1"_s);
    EXPECT_EQ(docC->GetText(), u"1c\n"_s);
    pane2->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(mdi->ActiveDocument(), docA);
    typeAtStart(u"2"_s);
    EXPECT_EQ(docA->GetText(), u"2<p>a</p>\n"_s);
    EXPECT_EQ(docC->GetText(), u"1c\n"_s);

    // Close the first pane's document (C, answering No): A moves up and the split closes.
    ScopedMessageBoxHook no([](const MessageBoxRequest &) { return idNo; });
    window->findChild<QToolButton *>(u"spdClose"_s)->click();
    QApplication::processEvents();
    EXPECT_EQ(mdi->DocumentCount(), 2);
    EXPECT_FALSE(mdi->IsSecondPaneVisible());
    EXPECT_FALSE(pane2->isVisible());
    EXPECT_EQ(mdi->ActiveEditor(), pane1);
    EXPECT_EQ(mdi->ActiveDocument(), docA);
    EXPECT_EQ(mdi->PaneDocument(0), docA);
    EXPECT_EQ(window->findChild<QLabel *>(u"lblTitle"_s)->text(), a);
    pane1->setFocus();
    typeAtStart(u"3"_s);
    EXPECT_EQ(docA->GetText(), u"32<p>a</p>\n"_s);
    EXPECT_EQ(mdi->ActiveIndex(), 0);
    EXPECT_EQ(window->findChild<QTabBar *>(u"tabDocuments"_s)->currentIndex(), 0);

    // The second pane active and its document closed: the first pane's document stays.
    mdi->ShowInSecondPane(1);
    EXPECT_EQ(mdi->ActiveEditor(), pane2);
    window->findChild<QToolButton *>(u"spdClose2"_s)->click();
    EXPECT_EQ(mdi->DocumentCount(), 1);
    EXPECT_FALSE(mdi->IsSecondPaneVisible());
    EXPECT_EQ(mdi->ActiveEditor(), pane1);
    EXPECT_EQ(mdi->ActiveDocument(), docA);
}

TEST_F(DocWindowTest, TheSameDocumentInBothPanesClosesOnlyTheSplit)
{
    TMDI *mdi = window->MDI();
    const QString a = writeFile(u"a.htm"_s, "<p>a</p>\n");
    ASSERT_TRUE(doc->OpenLocalFile(a));
    typeAtStart(u"x"_s); // dirty: a real close would ask
    mdi->ShowInSecondPane(0);
    EXPECT_EQ(mdi->PaneDocument(0), mdi->PaneDocument(1));
    int boxes = 0;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &) { return ++boxes, idCancel; });
    const QString copy = doc->BackupFilename();
    EXPECT_TRUE(mdi->CloseActiveDocument());
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(mdi->DocumentCount(), 1);
    EXPECT_FALSE(mdi->IsSecondPaneVisible());
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_TRUE(doc->Dirty());
}

TEST_F(DocWindowTest, WindowListChoosesByPositionAndCancelChangesNothing)
{
    TMDI *mdi = window->MDI();
    const QString tpl = writeFile(u"t.tpl"_s, "<p>t</p>\n");
    ASSERT_TRUE(doc->NewFromTemplate(tpl));
    ASSERT_TRUE(doc->NewFromTemplate(tpl));
    ASSERT_TRUE(doc->OpenLocalFile(writeFile(u"c.htm"_s, "c\n")));
    {
        TfrmWindowList list(mdi, window.get());
        ASSERT_EQ(list.lstWindows->count(), 3);
        EXPECT_EQ(list.lstWindows->item(0)->text(), u"Untitled"_s);
        EXPECT_EQ(list.lstWindows->item(1)->text(), u"Untitled"_s);
        EXPECT_EQ(list.lstWindows->currentRow(), 0);
        list.lstWindows->setCurrentRow(1);
        list.btnCancel->click();
        EXPECT_EQ(mdi->ActiveIndex(), 2);
    }
    TfrmWindowList list(mdi, window.get());
    list.lstWindows->setCurrentRow(1);
    list.btnOk->click();
    EXPECT_EQ(mdi->ActiveIndex(), 1);
    EXPECT_EQ(list.result(), QDialog::Accepted);
}

TEST_F(DocWindowTest, NewFromTemplateOpensAnUntitledCopyAndAMissingTemplateNeverTouchesTheActiveDocument)
{
    TMDI *mdi = window->MDI();
    const QString tpl = writeFile(u"page.tpl"_s, "<p>{{CREATE AUTO[[Korvex Version]]}}</p>\n");
    ASSERT_TRUE(doc->NewFromTemplate(tpl));
    TKVDocument *made = mdi->ActiveDocument();
    EXPECT_TRUE(made->Untitled);
    EXPECT_TRUE(made->FileName.isEmpty());
    EXPECT_FALSE(made->Modified);
    EXPECT_FALSE(made->GetText().contains(u"{{"_s)) << made->GetText().toStdString();
    EXPECT_EQ(bytesOf(tpl), "<p>{{CREATE AUTO[[Korvex Version]]}}</p>\n");

    // A template that has gone: a new document with the default page; the open one keeps its text.
    const QString mine = writeFile(u"mine.htm"_s, "<p>mine</p>\n");
    ASSERT_TRUE(doc->OpenLocalFile(mine));
    TKVDocument *kept = mdi->ActiveDocument();
    ASSERT_TRUE(doc->NewFromTemplate(home.path() + u"/gone.tpl"_s));
    EXPECT_EQ(mdi->DocumentCount(), 3);
    EXPECT_EQ(kept->GetText(), u"<p>mine</p>\n"_s);
    EXPECT_TRUE(mdi->ActiveDocument()->GetText().contains(u"<BODY>"_s));
    EXPECT_TRUE(mdi->ActiveDocument()->Untitled);
}

// A template's CREATE fields are bounded as publishing's are, and a FILE field reads a file outside
// the template's folder only after the user has agreed to it for that template.
TEST_F(DocWindowTest, ATemplatesFieldsAreBoundedAndAskBeforeReadingFromOutside)
{
    TMDI *mdi = window->MDI();
    QTemporaryDir elsewhere;
    const QString secret = elsewhere.filePath(u"secret.txt"_s);
    ASSERT_TRUE(kvtest::writeFile(secret, "SECRET"));
    const QString tpl = home.path() + u"/self.tpl"_s;
    const QByteArray self = "{{CREATE FILE[[" + tpl.toUtf8() + "]][[]]}}";
    writeFile(u"self.tpl"_s, "t" + self + self + "{{CREATE FILE[[" + secret.toUtf8() + "]][[]]}}");
    QStringList questions, warnings;
    bool agree = false;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        (r.Type == mtConfirmation ? questions : warnings) << r.Text;
        return r.Type == mtConfirmation ? (agree ? idYes : idNo) : idOK;
    });
    ASSERT_TRUE(doc->NewFromTemplate(tpl));
    EXPECT_EQ(mdi->ActiveDocument()->GetText(), u"t{{CREATE FILE[["_s + secret + u"]][[]]}}"_s);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(u"\n"_s + secret + u"\n"_s)) << questions[0].toStdString();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(u"already being included"_s)) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(secret + u" lies outside the folder "_s + home.path())) << warnings[0].toStdString();

    agree = true;
    ASSERT_TRUE(doc->NewFromTemplate(tpl));
    EXPECT_EQ(mdi->ActiveDocument()->GetText(), u"tSECRET\r\n"_s);
    agree = false;
    ASSERT_TRUE(doc->NewFromTemplate(tpl));
    EXPECT_EQ(mdi->ActiveDocument()->GetText(), u"tSECRET\r\n"_s) << "agreed once for this template";
    EXPECT_EQ(questions.size(), 2);
}

TEST_F(DocWindowTest, TextOperations)
{
    // GoToBody: the start of the line after the BODY tag, for CR LF and LF; no line break, no move.
    struct Case {
        const char *name;
        QByteArray text;
        qsizetype caret;
    };
    const Case cases[] = {
        {"crlf.htm", "<html>\r\n<BODY bgcolor=white>\r\n<p>", 30},
        {"lf.htm", "<html>\n<body>\n<p>", 14},
        {"inline.htm", "<html><body><p>x</p>", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(doc->OpenLocalFile(writeFile(QString::fromLatin1(c.name), c.text)));
        doc->SetCaretPos(3);
        doc->GoToBody();
        EXPECT_EQ(doc->GetSelStart(), c.caret);
    }

    ASSERT_TRUE(doc->OpenLocalFile(writeFile(u"tags.htm"_s, "<p>one <b>two</b></p>\n")));
    // Tag tokens: "<p" 0, "<b" 7, "</b" 13 (an end tag counts as a tag). From inside the first tag of
    // the document there is nothing before: offset 0 itself is never looked at.
    EXPECT_EQ(doc->FindPrevTokenOfKind(5, 1), -1);
    EXPECT_EQ(doc->FindPrevTokenOfKind(5, 8), 0);
    EXPECT_EQ(doc->FindNextTokenOfKind(5, 1), 7);
    EXPECT_EQ(doc->FindNextTokenOfKind(5, 8), 13);
    EXPECT_EQ(doc->FindNextTokenOfKind(5, 18), -1);

    // FindTagRange: nothing found leaves the selection; found, replaced and selected.
    doc->SetSelection(2, 3);
    TfrmDoc::TagRangeOptions select;
    select.SelectIt = true;
    EXPECT_TRUE(doc->FindTagRange(u"<BODY"_s, u">"_s, select).isEmpty());
    EXPECT_EQ(doc->GetSelStart(), 2);
    EXPECT_EQ(doc->GetSelLength(), 3);
    TfrmDoc::TagRangeOptions replace;
    replace.SelectIt = true;
    replace.Replace = true;
    replace.ReplaceText = u"<B class=x>"_s;
    EXPECT_EQ(doc->FindTagRange(u"<b"_s, u">"_s, replace), u"<b>"_s);
    EXPECT_EQ(doc->Text(), u"<p>one <B class=x>two</b></p>\n"_s);
    EXPECT_EQ(doc->GetSelStart(), 7);
    EXPECT_EQ(doc->GetSelLength(), 11);
    EXPECT_EQ(doc->SelText(), u"<B class=x>"_s);
}

TEST_F(DocWindowTest, PreviewTextAndOptionBar)
{
    ASSERT_TRUE(doc->OpenLocalFile(writeFile(u"unix.htm"_s, "a\nb\n")));
    EXPECT_EQ(doc->GetPreviewText(), u"a\nb\n"_s);
    window->MDI()->ActiveDocument()->InsertAt(0, u"z\r"_s);
    doc->SetLineEndType(2);
    EXPECT_EQ(doc->GetPreviewText(), u"z\r\na\r\nb\r\n"_s);

    auto *format = window->findChild<QToolButton *>(u"spdFormat"_s);
    const QString before = format->text();
    const int type = window->MDI()->ActiveDocument()->GetLineEndType();
    for (int i = 0; i < 3; ++i)
        format->click();
    EXPECT_EQ(window->MDI()->ActiveDocument()->GetLineEndType(), type);
    EXPECT_EQ(format->text(), before);

    auto *gutter = window->findChild<QToolButton *>(u"spdGutter"_s);
    if (gutter->isChecked())
        gutter->click();
    EXPECT_FALSE(KorvexOptions->ShowGutter());
    for (const char *name : {"txtDocument", "txtDocument2"})
        EXPECT_EQ(window->findChild<TGenericTextEditor *>(QString::fromLatin1(name))->GetGutterWidth(), 0) << name;
    gutter->click();
    EXPECT_TRUE(KorvexOptions->ShowGutter());
    EXPECT_EQ(window->findChild<TGenericTextEditor *>(u"txtDocument2"_s)->GetGutterWidth(), KorvexOptions->GutterWidth());
}

// A view of its own, to read the colouring through.
class QuietView : public ITextFormatter {
public:
    void ClearFormatting() override {}
    void InvalidateLines(qsizetype, qsizetype) override {}
};

TEST_F(DocWindowTest, TheTagButtonLoadsTheTagColoursAndColoursTheTagsAgain)
{
    ASSERT_TRUE(doc->OpenLocalFile(writeFile(u"tags.htm"_s, "<table><tr><td>x</td></tr></table>\n")));
    TKVDocument *active = window->MDI()->ActiveDocument();
    ASSERT_NE(active->GetColourAgent(), nullptr);
    QuietView view;
    ISyntaxColourConnection *connection = active->GetColourAgent()->ConnectView(&view);
    auto foregroundAtStart = [&] {
        const QList<TStyleRun> runs = connection->LineStyles(0);
        return runs.isEmpty() ? QColor() : connection->GetColourManager()->GetStyle(runs.first().Style).Foreground;
    };
    auto *tag = window->findChild<QToolButton *>(u"spdTag"_s);
    ASSERT_FALSE(tag->isChecked()) << "tag colouring starts off";
    const QColor plain = foregroundAtStart();
    ASSERT_TRUE(window->GetTagColourManager()->IsEmpty());

    tag->click();
    EXPECT_TRUE(KorvexOptions->HTMLTagColor());
    EXPECT_EQ(window->GetTagColourManager()->ColourOf(u"TABLE"), QColor(u"#008080"_s)) << "from SyntaxColoring/tags.col";
    EXPECT_EQ(foregroundAtStart(), QColor(u"#008080"_s));

    tag->click();
    EXPECT_FALSE(KorvexOptions->HTMLTagColor());
    EXPECT_TRUE(window->GetTagColourManager()->IsEmpty());
    EXPECT_EQ(foregroundAtStart(), plain);
    active->GetColourAgent()->DisconnectView(connection);
}

TEST_F(DocWindowTest, OptionBarPicturesAndTheWeightOfTheTextWithItsPictures)
{
    {
        QFile picture(home.path() + u"/photo.jpg"_s);
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write(QByteArray(3000, 'j'));
    }
    const QByteArray page = "<img src=\"photo.jpg\"><img src=photo.jpg>\n";
    ASSERT_TRUE(doc->OpenLocalFile(writeFile(u"weight.htm"_s, page)));
    auto *weight = window->findChild<QLabel *>(u"lblDocWeight"_s);
    QTest::mouseClick(weight, Qt::LeftButton);
    EXPECT_EQ(weight->text(), QString::number((page.size() + 3000) / 1024) + u"Kb "_s) << "the picture counted once";
    window->MDI()->ActiveDocument()->SetText(QString(1023, u'x'));
    QTest::mouseClick(weight, Qt::RightButton);
    EXPECT_NE(weight->text(), u"1023 Bytes "_s) << "only the left button refreshes";
    QTest::mouseClick(weight, Qt::LeftButton);
    EXPECT_EQ(weight->text(), u"1023 Bytes "_s);
    window->MDI()->ActiveDocument()->SetText(QString(1024, u'x'));
    QTest::mouseClick(weight, Qt::LeftButton);
    EXPECT_EQ(weight->text(), u"1Kb "_s);

    // The line-end pictures follow the type; every toggle shows a picture.
    auto *format = window->findChild<QToolButton *>(u"spdFormat"_s);
    const char *glyphs[] = {"bmpMAC", "bmpUNIX", "bmpWIN"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(format->property("glyph").toString(),
                  QString::fromLatin1(glyphs[window->MDI()->ActiveDocument()->GetLineEndType()]));
        EXPECT_FALSE(format->icon().isNull());
        format->click();
    }
    for (const char *name : {"spdSyntax", "spdTag", "spdGutter", "spdWordWrap", "spdFields", "spdInsert"})
        EXPECT_FALSE(window->findChild<QToolButton *>(QString::fromLatin1(name))->icon().isNull()) << name;

    // The option bar opens from its thin strip and folds back, and the choice is kept.
    auto *toggle = window->findChild<QToolButton *>(u"btnShowButtons"_s);
    auto *bar = window->findChild<QWidget *>(u"panButtons"_s);
    ASSERT_FALSE(KorvexOptions->EditorToolbarLarge()) << "small at first";
    EXPECT_EQ(toggle->property("glyph").toString(), u"bmpDocToolbarExpand"_s);
    EXPECT_EQ(bar->height(), 8);
    EXPECT_FALSE(weight->isVisibleTo(bar));
    toggle->click();
    EXPECT_EQ(toggle->property("glyph").toString(), u"bmpDocToolbarCollapse"_s);
    EXPECT_EQ(bar->height(), 23);
    EXPECT_TRUE(weight->isVisibleTo(bar));
    EXPECT_TRUE(KorvexOptions->EditorToolbarLarge());
    toggle->click();
    EXPECT_EQ(bar->height(), 8);
    EXPECT_FALSE(KorvexOptions->EditorToolbarLarge());
}

TEST_F(DocWindowTest, ShiftDeleteCutsCtrlInsertCopiesShiftInsertPastes)
{
    ASSERT_TRUE(doc->OpenLocalFile(writeFile(u"clip.txt"_s, "alpha beta\n")));
    TGenericTextEditor *pane = window->MDI()->ActiveEditor();
    QApplication::clipboard()->clear();
    doc->SetSelection(0, 5);
    QTest::keyClick(pane, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), u"alpha"_s);
    EXPECT_EQ(doc->Text(), u"alpha beta\n"_s);
    doc->SetSelection(6, 4);
    QTest::keyClick(pane, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), u"beta"_s);
    EXPECT_EQ(doc->Text(), u"alpha \n"_s);
    doc->SetCaretPos(0);
    QTest::keyClick(pane, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(doc->Text(), u"betaalpha \n"_s);
}

} // namespace
