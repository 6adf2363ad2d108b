#include "ui/net/ftpprogress.h"
#include "ui/publish/publishcommands.h"
#include "ui/publish/sitecheck.h"
#include "ui/publish/websitedialogs.h"

#include "common/testsupport.h"
#include "core/options.h"
#include "ui/filedialogs/filedialog.h"
#include "platform/dialogs.h"
#include "website/project.h"

#include "../../website/websitefixture.h"

#include <QApplication>
#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void whenShown(std::function<void(QDialog *)> step)
{
    QTimer::singleShot(0, [step] { step(qobject_cast<QDialog *>(QApplication::activeModalWidget())); });
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers every message box with OK and keeps its text.
struct Boxes {
    QStringList texts;
    Boxes()
    {
        kv::setMessageBoxHook([this](const MessageBoxRequest &r) {
            texts << r.Text;
            return idOK;
        });
    }
    ~Boxes() { kv::setMessageBoxHook({}); }
};

} // namespace

TEST(PublishTo, ChoiceAfterContinue)
{
    TfrmPublishTo dialog;
    whenShown([&](QDialog *) {
        EXPECT_TRUE(dialog.rbServer->isChecked());
        dialog.rbDocument->setChecked(true);
        dialog.findChild<QPushButton *>(u"btnContinue"_s)->click();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.PublishChoice, 1);
    whenShown([&](QDialog *d) { d->reject(); });
    EXPECT_FALSE(dialog.Execute());
}

// A blank find text and one equal to the replacement keep the dialog open with their messages;
// two lines are kept with a single CR between them.
TEST(WSReplace, TextChecksAndLineBreaks)
{
    Boxes boxes;
    TfrmWSReplace dialog;
    dialog.ShowSelectedFolder(u"/srv/site"_s);
    whenShown([&](QDialog *) {
        dialog.btnText->click();
        auto *ok = dialog.findChild<QPushButton *>(u"btnOK"_s);
        ok->click();
        dialog.memFind->setPlainText(u"same"_s);
        dialog.memReplace->setPlainText(u"same"_s);
        ok->click();
        EXPECT_TRUE(dialog.isVisible());
        dialog.memFind->setPlainText(u"one\ntwo"_s);
        dialog.memReplace->setPlainText(u"three"_s);
        dialog.chkCase->setChecked(true);
        ok->click();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(boxes.texts, (QStringList{u"The search string cannot be blank."_s,
                                        u"Find and Replace text should be different."_s}));
    EXPECT_EQ(dialog.Action, int(TfrmWSReplace::raText));
    EXPECT_EQ(dialog.FindText, u"one\rtwo"_s);
    EXPECT_EQ(dialog.ReplaceText, u"three"_s);
    EXPECT_TRUE(dialog.MatchCase);
    EXPECT_FALSE(dialog.WholeWord);
    EXPECT_FALSE(dialog.btnPublishing->isVisible());
}

// Replacing a resource for the selected page only: that page's tag changes, the other page's use
// stays in the entry.
TEST(EditError, ReplaceForSelectedPagesKeepsTheOthers)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    writeFile(d + u"/a.htm"_s, "<p><img src=\"old.gif\"></p>");
    writeFile(d + u"/sub/b.htm"_s, "<img src=\"../old.gif\">");
    writeFile(d + u"/new.gif"_s, "GIF89a");
    TLinkDocList entry;
    entry.Target = d + u"/old.gif"_s;
    entry.AddDetails(d + u"/a.htm"_s, entry.Target, u"old.gif"_s, u"<img src=\"old.gif\">"_s, 3);
    entry.AddDetails(d + u"/sub/b.htm"_s, entry.Target, u"../old.gif"_s, u"<img src=\"../old.gif\">"_s, 0);
    TfrmEditError dialog(entry, TfrmEditError::emReplace, d);
    whenShown([&](QDialog *) {
        EXPECT_EQ(dialog.lvDocuments->count(), 2);
        EXPECT_EQ(dialog.lvDocuments->item(1)->text(), u"sub/b.htm"_s);
        dialog.lvDocuments->item(1)->setSelected(true);
        EXPECT_TRUE(dialog.rbSelected->isChecked());
        dialog.edtTarget->setText(d + u"/new.gif"_s);
        dialog.findChild<QPushButton *>(u"btnUpdate"_s)->click();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_FALSE(dialog.AllHandled);
    EXPECT_EQ(readFile(d + u"/sub/b.htm"_s), "<img src=\"../new.gif\">");
    EXPECT_EQ(readFile(d + u"/a.htm"_s), "<p><img src=\"old.gif\"></p>");
    ASSERT_EQ(entry.GetCount(), 1);
    EXPECT_EQ(entry.GetItem(0)->Document, d + u"/a.htm"_s);
}

// Collecting a resource used by three documents copies it once and points all three tags at it.
TEST(EditError, CollectCopiesOnceForAllPages)
{
    QTemporaryDir dir, outside;
    const QString d = dir.path();
    writeFile(outside.path() + u"/logo.png"_s, "PNG");
    TResourceDocList entry;
    entry.Target = outside.path() + u"/logo.png"_s;
    entry.Found = FoundFileAt(entry.Target); // as the check found it
    for (const char *name : {"a.htm", "b.htm", "s/c.htm"}) {
        const QString doc = d + u'/' + QString::fromLatin1(name);
        const QString tag = u"<img src=\"file://"_s + entry.Target + u"\">"_s;
        writeFile(doc, tag.toUtf8());
        entry.AddDetails(6, doc, entry.Target, u"file://"_s + entry.Target, tag, 0);
    }
    TfrmEditError dialog(entry, TfrmEditError::emCollect, d);
    whenShown([&](QDialog *) {
        EXPECT_FALSE(dialog.edtTarget->isVisible());
        EXPECT_EQ(dialog.rbAll->text(), u"Collect for All Pages"_s);
        dialog.findChild<QPushButton *>(u"btnUpdate"_s)->click();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_TRUE(dialog.AllHandled);
    EXPECT_EQ(QDir(d + u"/Resources"_s).entryList(QDir::Files), QStringList{u"logo.png"_s});
    EXPECT_EQ(readFile(d + u"/a.htm"_s), "<img src=\"Resources/logo.png\">");
    EXPECT_EQ(readFile(d + u"/s/c.htm"_s), "<img src=\"../Resources/logo.png\">");
}

TEST(GeneralProgress, CancelIsPolled)
{
    TfrmGeneralProgress progress;
    progress.SetCaption(u"Updating Documents..."_s);
    progress.SetMax(2);
    progress.SetText(u"a.htm"_s);
    progress.StepIt();
    progress.StepIt();
    progress.StepIt();
    EXPECT_EQ(progress.ProgressBar->value(), 2);
    EXPECT_FALSE(progress.Cancelled());
    progress.btnCancel->click();
    EXPECT_TRUE(progress.Cancelled());
    EXPECT_EQ(progress.windowTitle(), u"Updating Documents..."_s);
}

// The check window lists a broken link and an outside resource; collecting the resource from it
// leaves a new check without outside resources.
TEST(WebSiteCheck, CollectFromTheCheckWindow)
{
    QTemporaryDir dir, outside;
    const QString d = dir.path() + u"/site"_s;
    writeFile(outside.path() + u"/logo.gif"_s, "GIF89a");
    writeFile(d + u"/index.htm"_s,
              (u"<a href=\"gone.htm\">x</a><img src=\"file://"_s + outside.path() + u"/logo.gif\">"_s).toUtf8());
    TCheckSettings settings{d, {u"htm"_s}, {{u"IMG"_s, u"SRC,True"_s}}};
    TfrmWebSiteCheck check(settings);
    EXPECT_EQ(check.RunCheck(), 2);
    QTreeWidgetItem *links = check.tvChecks->topLevelItem(0);
    QTreeWidgetItem *resources = check.tvChecks->topLevelItem(1);
    ASSERT_EQ(links->childCount(), 1);
    EXPECT_EQ(links->child(0)->text(1), u"Not Found"_s);
    ASSERT_EQ(resources->childCount(), 1);
    whenShown([](QDialog *d) { d->findChild<QPushButton *>(u"btnUpdate"_s)->click(); });
    check.EditFinding(resources->child(0));
    EXPECT_EQ(check.tvChecks->topLevelItem(1)->childCount(), 0);
    EXPECT_EQ(check.RunCheck(), 1);
    EXPECT_EQ(check.tvChecks->topLevelItem(1)->childCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(d + u"/Resources/logo.gif"_s));
}

// Body and Information run over the folder or the chosen files with what the document dialogs
// answer, each after the multi-file question; without those dialogs the two are not offered.
TEST(WSReplace, BodyAndInformationUpdateTheChosenDocuments)
{
    QTemporaryDir home;
    const QString docs = home.filePath(u"docs"_s), a = docs + u"/a.htm"_s, b = docs + u"/sub/b.htm"_s,
                  notes = docs + u"/notes.txt"_s;
    writeFile(a, "<html><head><title>A</title></head><body>x</body></html>");
    writeFile(b, "<html><head></head><body bgcolor=red>y</body></html>");
    writeFile(notes, "<head></head><body>");
    kvtest::writeSmallWebSite(home.filePath(u"site.kws"_s), docs);
    TKorvexProject model;
    ASSERT_TRUE(model.OpenWebSite(home.filePath(u"site.kws"_s)));
    QStringList questions;
    kv::setMessageBoxHook([&](const MessageBoxRequest &r) {
        questions << r.Text;
        return idYes;
    });
    TPublishingHost host;
    host.ChooseBodyTag = [](QString &tag) {
        tag = u"<BODY BGCOLOR=\"#FFFFFF\">"_s;
        return true;
    };
    host.ChooseHeadBuilder = [] {
        return THeadBuilder([](const QString &head) { return head + u"<META NAME=\"Author\" CONTENT=\"Ann\">"_s; });
    };
    auto click = [](const char *button) {
        whenShown([button](QDialog *d) {
            ASSERT_TRUE(d);
            auto *b = d->findChild<QPushButton *>(QString::fromLatin1(button));
            EXPECT_TRUE(b->isEnabled());
            b->click();
        });
    };
    click("btnBody");
    kv::ui::ShowSiteReplace(&model, host, docs);
    EXPECT_EQ(readFile(a), QByteArray("<html><head><title>A</title></head><BODY BGCOLOR=\"#FFFFFF\">x</body></html>"));
    EXPECT_EQ(readFile(b), QByteArray("<html><head></head><BODY BGCOLOR=\"#FFFFFF\">y</body></html>"));
    click("btnInformation");
    kv::ui::ShowSiteReplace(&model, host, docs, {b, notes});
    EXPECT_EQ(readFile(a), QByteArray("<html><head><title>A</title></head><BODY BGCOLOR=\"#FFFFFF\">x</body></html>"));
    EXPECT_EQ(readFile(b), QByteArray("<html><HEAD><META NAME=\"Author\" CONTENT=\"Ann\"></HEAD>"
                                      "<BODY BGCOLOR=\"#FFFFFF\">y</body></html>"));
    EXPECT_EQ(readFile(notes), QByteArray("<head></head><body>"));
    const QString question = u"Are you sure you want to continue with this multi-file operation?"_s;
    EXPECT_EQ(questions, (QStringList{question, question}));

    TPublishingHost bare;
    bool offered = true;
    whenShown([&](QDialog *d) {
        ASSERT_TRUE(d);
        offered = d->findChild<QPushButton *>(u"btnBody"_s)->isEnabled() ||
                  d->findChild<QPushButton *>(u"btnInformation"_s)->isEnabled();
        d->reject();
    });
    kv::ui::ShowSiteReplace(&model, bare, docs);
    EXPECT_FALSE(offered);
    kv::setMessageBoxHook({});
    model.CloseWebSite(false);
}

// Collecting from the resources' root copies the resource once per use (the second copy under the
// next free name) and points every tag at its copy; the root is empty afterwards.
TEST(WebSiteCheck, CollectingAllResourcesFromTheRoot)
{
    QTemporaryDir dir, outside;
    const QString d = dir.path() + u"/site"_s;
    const QString logo = outside.path() + u"/logo.gif"_s;
    writeFile(logo, "GIF89a");
    const QByteArray tag = (u"<img src=\"file://"_s + logo + u"\">"_s).toUtf8();
    writeFile(d + u"/a.htm"_s, tag);
    writeFile(d + u"/sub/b.htm"_s, "<p>" + tag);
    TCheckSettings settings{d, {u"htm"_s}, {{u"IMG"_s, u"SRC,True"_s}}};
    QWidget main;
    TfrmWebSiteCheck check(settings, &main);
    ASSERT_EQ(check.RunCheck(), 1);
    EXPECT_EQ(check.lblStatus->text(), u"  WebSite Check Completed."_s);
    EXPECT_TRUE(main.isEnabled());
    check.EditFinding(check.tvChecks->topLevelItem(1));
    EXPECT_EQ(check.tvChecks->topLevelItem(1)->childCount(), 0);
    EXPECT_EQ(check.lblStatus->text(), u"  Resource Collection Completed."_s);
    EXPECT_TRUE(main.isEnabled());
    QStringList copies = QDir(d + u"/Resources"_s).entryList(QDir::Files);
    EXPECT_EQ(copies, (QStringList{u"logo.gif"_s, u"logo_1.gif"_s}));
    const QByteArray a = readFile(d + u"/a.htm"_s), b = readFile(d + u"/sub/b.htm"_s);
    EXPECT_TRUE(a == "<img src=\"Resources/logo.gif\">" || a == "<img src=\"Resources/logo_1.gif\">") << a.constData();
    EXPECT_TRUE(b == "<p><img src=\"../Resources/logo.gif\">" || b == "<p><img src=\"../Resources/logo_1.gif\">")
        << b.constData();
    EXPECT_NE(a.mid(a.indexOf("logo")), b.mid(b.indexOf("logo")));
}

// A server that takes connections and never answers them.
struct SilentServer {
    SilentServer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0 && ::listen(fd, 64) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
    int port = 0;
};

// The window that owns the check window can close while a run of the check window lets events
// through (the check, the collection of resources, the verification of links): the run ends, and
// nothing of the check window is read or written again.
TEST(WebSiteCheck, AnOwnerClosedWhileARunWaitsEndsTheRun)
{
    SilentServer silent;
    ASSERT_NE(silent.port, 0);
    QTemporaryDir dir, outside;
    const QString d = dir.path() + u"/site"_s;
    for (int i = 0; i < 3; ++i) {
        const QString logo = outside.path() + u"/logo%1.gif"_s.arg(i);
        writeFile(logo, "GIF89a");
        writeFile(d + u"/p%1.htm"_s.arg(i), (u"<img src=\"file://"_s + logo + u"\"><a href=\"http://127.0.0.1:"_s
                                            + QString::number(silent.port) + u"/p%1.htm\">x</a>"_s.arg(i))
                                               .toUtf8());
    }
    const TCheckSettings settings{d, {u"htm"_s}, {{u"IMG"_s, u"SRC,True"_s}}};
    auto progressShown = [](const QString &caption) {
        return [caption](TfrmWebSiteCheck *) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *progress = qobject_cast<TfrmFTPProgress *>(w);
                    progress && progress->isVisible() && progress->windowTitle() == caption)
                    return true;
            return false;
        };
    };
    struct Case {
        const char *name;
        bool checkedFirst;
        std::function<void(TfrmWebSiteCheck *)> run;
        std::function<bool(TfrmWebSiteCheck *)> waiting;
    } cases[] = {
        {"checking", false, [](TfrmWebSiteCheck *c) { c->RunCheck(); }, progressShown(u"Checking WebSite..."_s)},
        {"collecting", true, [](TfrmWebSiteCheck *c) { c->CollectAllResources(); },
         progressShown(u"Collecting Resources..."_s)},
        {"verifying", true, [](TfrmWebSiteCheck *c) { c->VerifyRemoteLinks(); },
         [](TfrmWebSiteCheck *c) { return c->lblStatus->text().startsWith(u"Verifying http"_s); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *main = new QWidget;
        const QPointer<TfrmWebSiteCheck> check = new TfrmWebSiteCheck(settings, main);
        if (c.checkedFirst) {
            ASSERT_EQ(check->RunCheck(), 6);
        }
        bool waited = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (check && c.waiting(check)) {
                waited = true;
                poll.stop();
                delete main;
            }
        });
        poll.start(0);
        c.run(check);
        poll.stop();
        EXPECT_TRUE(waited);
        EXPECT_TRUE(check.isNull());
        if (!waited)
            delete main;
    }
}

// The check runs under "Checking WebSite..." with the main window disabled; Cancel stops it at the
// next document and keeps what was found so far.
TEST(WebSiteCheck, ProgressWindowAndCancel)
{
    QTemporaryDir dir;
    const QString d = dir.path() + u"/site"_s;
    for (int i = 0; i < 30; ++i)
        writeFile(d + u"/p%1.htm"_s.arg(i, 2, 10, QChar(u'0')), (u"<a href=\"gone%1.htm\">x</a>"_s.arg(i)).toUtf8());
    TCheckSettings settings{d, {u"htm"_s}, {{u"IMG"_s, u"SRC,True"_s}}};
    QWidget main;
    TfrmWebSiteCheck check(settings, &main);
    QString caption;
    bool mainEnabled = true;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *progress = qobject_cast<TfrmFTPProgress *>(w); progress && progress->isVisible()) {
                caption = progress->windowTitle();
                mainEnabled = main.isEnabled();
                progress->CancelBtn->click();
                poll.stop();
            }
    });
    poll.start(0);
    const int count = check.RunCheck();
    EXPECT_EQ(caption, u"Checking WebSite..."_s);
    EXPECT_FALSE(mainEnabled);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_TRUE(check.Cancelled());
    EXPECT_LT(count, 30);
    EXPECT_EQ(check.tvChecks->topLevelItem(0)->childCount(), count);
}

// Check WebSite makes the WebSite backup first and ends with the question whether to see the
// findings (Yes shows them), or with the notice that there are none.
TEST(WebSiteCheck, CommandBacksUpAndAsksAtTheEnd)
{
    QTemporaryDir home;
    const QString docs = home.filePath(u"docs"_s), backup = home.filePath(u"backup"_s);
    writeFile(docs + u"/index.htm"_s, "<a href=\"gone.htm\">x</a>");
    {
        auto root = kvtest::writeSmallWebSite(home.filePath(u"site.kws"_s), docs);
        UpdateStgByte(root.get(), u"Directories"_s, u"MakeBackup"_s, 1);
        WriteStgString(root.get(), u"Directories"_s, u"Backup"_s, backup);
        root->Commit();
    }
    TKorvexProject model;
    ASSERT_TRUE(model.OpenWebSite(home.filePath(u"site.kws"_s)));
    QStringList texts;
    int answer = idNo;
    kv::setMessageBoxHook([&](const MessageBoxRequest &r) {
        texts << r.Text;
        return answer;
    });
    TPublishingHost host;
    EXPECT_EQ(kv::ui::CheckWebSite(&model, host), 1);
    EXPECT_TRUE(QFileInfo::exists(backup + u"/index.htm"_s));
    EXPECT_EQ(texts, QStringList{u"Korvex has found External Resources or Unverified Links. Would you like to view them now?"_s});

    // Yes shows the findings.
    answer = idYes;
    bool shown = false;
    QTimer poll; // the check's own progress window comes and goes first
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *d = QApplication::activeModalWidget();
        if (!d || d->objectName() != u"frmWebSiteCheck"_s)
            return;
        shown = d->findChild<QTreeWidget *>(u"tvChecks"_s)->topLevelItem(0)->childCount() == 1;
        poll.stop();
        qobject_cast<QDialog *>(d)->accept();
    });
    poll.start(10);
    EXPECT_EQ(kv::ui::CheckWebSite(&model, host), 1);
    EXPECT_TRUE(shown);

    writeFile(docs + u"/index.htm"_s, "<p>fine</p>");
    texts.clear();
    EXPECT_EQ(kv::ui::CheckWebSite(&model, host), 0);
    EXPECT_EQ(texts, QStringList{u"Korvex did not find any problems."_s});
    kv::setMessageBoxHook({});
}

// Browse in replace mode: the file dialog starts in the folder pictures came from last when the
// options follow the current folder, else in the Documents folder; several files may be chosen and
// the first goes into the field.
TEST(EditError, BrowseStartsWhereTheOptionsSayAndTakesTheFirstChosen)
{
    kvtest::ScopedKorvexHome home;
    QTemporaryDir docs, pictures;
    TLinkDocList entry;
    entry.Target = docs.filePath(u"old.gif"_s);
    entry.AddDetails(docs.filePath(u"a.htm"_s), entry.Target, u"old.gif"_s, u"<img src=\"old.gif\">"_s, 0);
    writeFile(pictures.filePath(u"first.gif"_s), "GIF89a");
    TKorvexOptions options;
    options.SetLastGraphicsDir(pictures.path());
    for (const bool followCurrent : {true, false}) {
        options.SetDlgCurrentDir(followCurrent);
        QString startedIn;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        const auto previous = TFileDialog::SetDialogHook([&](QFileDialog *dialog) {
            startedIn = dialog->directory().absolutePath();
            mode = dialog->fileMode();
            dialog->selectFile(pictures.filePath(u"first.gif"_s));
            return int(QDialog::Accepted);
        });
        TfrmEditError dialog(entry, TfrmEditError::emReplace, docs.path());
        dialog.btnBrowse->click();
        TFileDialog::SetDialogHook(previous);
        EXPECT_EQ(startedIn, QDir(followCurrent ? pictures.path() : docs.path()).absolutePath()) << followCurrent;
        EXPECT_EQ(mode, QFileDialog::ExistingFiles);
        EXPECT_EQ(QFileInfo(dialog.edtTarget->text()).fileName(), u"first.gif"_s);
    }
}
