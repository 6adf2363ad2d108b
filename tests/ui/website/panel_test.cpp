// The WebSites panel: its stored layout, its buttons following the open WebSite, the documents
// list, tree labels, the task page and the task dialog, and the documents' check-outs shared with a
// second program.

#include "core/previewfiles.h"
#include "ui/net/ftpprogress.h"
#include "ui/net/internetfiles.h"
#include "ui/preview/frameviewer.h"
#include "ui/preview/webviewer.h"
#include "ui/common/areas.h"
#include "ui/website/taskdialog.h"
#include "ui/website/websitearea.h"
#include "ui/website/websitepictures.h"
#include "ui/website/websitespanel.h"
#include "ui/website/websitetree.h"
#include "../../net/ftpservers.h"
#include "../../website/sitetoolclient.h"
#include "../../website/websitefixture.h"
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/scrambler.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/shell/shelllist.h"
#include "website/checkfile.h"
#include "website/foldercopy.h"
#include "website/project.h"
#include "website/structuredfile.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSet>
#include <QTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using kv::website::TfrmProjTasks;
using kv::website::TWebSitesPanel;

namespace {

struct Boxes {
    explicit Boxes(QList<int> replies = {})
        : hook([this, replies](const MessageBoxRequest &r) mutable {
              texts << r.Text;
              return replies.isEmpty() ? (r.Buttons == mbOK ? idOK : idNo) : replies.takeFirst();
          })
    {
    }
    QStringList texts;
    ScopedMessageBoxHook hook;
};

// Answers the task dialog.
struct TaskAnswer {
    explicit TaskAnswer(std::function<bool(TfrmProjTasks &)> answer) : previous(TfrmProjTasks::SetQuery(std::move(answer))) {}
    ~TaskAnswer() { TfrmProjTasks::SetQuery(previous); }
    TfrmProjTasks::TQuery previous;
};

qint32 storedInteger(const QString &key, const QString &name, qint32 def = -1)
{
    TKorvexReg &reg = kv::CreateGateway();
    qint32 value = def;
    if (OpenProductKey(reg, key, false))
        value = ReadSettingInteger(reg, name, def);
    CloseProductKey(reg);
    return value;
}

void storeInteger(const QString &key, const QString &name, qint32 value)
{
    TKorvexReg &reg = kv::CreateGateway();
    if (OpenProductKey(reg, key, true))
        reg.WriteInteger(name, value);
    CloseProductKey(reg);
}

QStringList listedNames(TPTShellList &files)
{
    QStringList names;
    for (int i = 0; i < files.Model()->rowCount(); ++i)
        names << files.Model()->Item(i).Name;
    names.sort();
    return names;
}

class Panel : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(program.path() + u'/');
        env.set("XDG_DATA_HOME", dir.filePath(u"xdg"_s));
        QDir().mkpath(dir.filePath(u"xdg"_s));
        QDir().mkpath(docs + u"/pages"_s);
        kvtest::writeFile(docs + u"/index.htm"_s, "<p>home</p>");
        kvtest::writeFile(docs + u"/dareve.htm"_s, QByteArray(kv::preview::kPreviewMark) + "\n<p>preview</p>");
        kvtest::writeFile(docs + u"/~kv4prev.htm"_s, QByteArray(kv::preview::kPreviewMark) + "\n<p>preview</p>");
        kvtest::writeFile(docs + u"/pages/a.htm"_s, "<p>a</p>");
        kvtest::writeSmallWebSite(file, docs)->Commit();
        model.Host.IsDocumentOpen = [this](const QString &f) { return opened.contains(f); };
        model.Host.OpenDocumentFile = [this](const QString &f) { return opened << f, true; };
    }
    void TearDown() override
    {
        if (model.IsOpen())
            model.CloseWebSite(false);
    }

    kvtest::ScopedKorvexHome home;
    kvtest::ScopedEnv env;
    QTemporaryDir program, dir;
    QString docs = dir.filePath(u"docs"_s), file = dir.filePath(u"site.kws"_s);
    QStringList opened;
    TKorvexProject model;
};

const QString kProjects = u"Config\\Resource\\Projects"_s;

// Runs the step on the modal dialog once it shows.
void whenShown(std::function<void(QDialog *)> step)
{
    QTimer::singleShot(0, [step] { step(qobject_cast<QDialog *>(QApplication::activeModalWidget())); });
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The stored layout: a first run shows the user's file filters (whose masks the documents list
// takes by index) with none chosen, and large icons; a stored filter
// beyond the list selects the first; a view style outside 0 to 3 is kept without a new picture;
// the view-style button cycles 1, 2, 3, 0 and stores each.
TEST_F(Panel, StoredLayout)
{
    {
        TWebSitesPanel panel(&model);
        QStringList captions;
        TKorvexOptions().GetFilterCaptions(captions);
        ASSERT_EQ(captions.size(), 8);
        QStringList shown;
        for (int i = 0; i < panel.FilterCombo()->count(); ++i)
            shown << panel.FilterCombo()->itemText(i);
        EXPECT_EQ(shown, captions);
        EXPECT_EQ(panel.FilterCombo()->itemText(6), u"ASP Files (*.asp)"_s);
        // None chosen on a first run; the documents list takes every file.
        EXPECT_EQ(panel.FilterCombo()->currentIndex(), -1);
        EXPECT_EQ(panel.FilterCombo()->currentText(), QString());
        EXPECT_EQ(panel.WebSiteTree()->FilterText(), u"*.*"_s);
        EXPECT_EQ(panel.ViewStyle(), 0);
        EXPECT_EQ(panel.Files()->ViewStyle(), TPTShellList::vsIcon);
        EXPECT_EQ(storedInteger(kProjects, u"List State"_s), -1); // nothing written by restoring
        for (int expected : {1, 2, 3, 0}) {
            panel.Button(u"spdWebSiteIcon"_s)->click();
            EXPECT_EQ(storedInteger(kProjects, u"List State"_s), expected);
            EXPECT_EQ(panel.Button(u"spdWebSiteIcon"_s)->toolTip(), kv::website::ViewStyleName(expected));
        }
    }
    storeInteger(kProjects, u"Filter"_s, 99);
    storeInteger(kProjects, u"List State"_s, 7);
    TWebSitesPanel panel(&model);
    EXPECT_EQ(panel.FilterCombo()->currentIndex(), 0);
    EXPECT_EQ(panel.ViewStyle(), 7);
    EXPECT_EQ(panel.Button(u"spdWebSiteIcon"_s)->toolTip(), u"Large Icons"_s);
    EXPECT_EQ(kv::website::NextViewStyle(7), 0);

    // The layout written at shut-down is read back: the documents list's widths under "Columns",
    // the task widths under the key nested in it.
    panel.TaskList()->setColumnWidth(2, 77);
    panel.Files()->SetColumnWidth(0, 123);
    panel.Files()->SetColumnWidth(3, 91);
    panel.SaveState();
    EXPECT_EQ(storedInteger(kProjects + u"\\Columns\\TaskColumns"_s, u"To"_s), 77);
    EXPECT_EQ(storedInteger(kProjects + u"\\Columns"_s, u"Name"_s), 123);
    EXPECT_EQ(storedInteger(kProjects + u"\\Columns"_s, u"Modified"_s), 91);
    panel.Files()->SetColumnWidth(0, 60); // what another list of the program shows meanwhile
    TWebSitesPanel again(&model);
    EXPECT_EQ(again.TaskList()->columnWidth(2), 77);
    EXPECT_EQ(again.Files()->ColumnWidth(0), 123);
    EXPECT_EQ(again.Files()->ColumnWidth(3), 91);
}

// The buttons and pages follow the open WebSite; the wizard button runs the wizard.
TEST_F(Panel, ButtonsFollowTheWebSite)
{
    TWebSitesPanel panel(&model);
    int wizards = 0;
    panel.Host.RunWizard = [&] { return ++wizards, true; };
    const QStringList needsSite{u"spdWebSiteClose"_s, u"spdWebSiteProp"_s, u"spdWebSiteUpload"_s,
                                u"spdWebSiteAddTask"_s, u"spdTaskNew"_s};
    for (const QString &name : needsSite)
        EXPECT_FALSE(panel.Button(name)->isEnabled()) << name.toStdString();
    EXPECT_TRUE(panel.Button(u"spdWizard"_s)->isEnabled());
    EXPECT_TRUE(panel.Button(u"btnWebOpen"_s)->isEnabled());
    EXPECT_FALSE(panel.Pages()->isTabVisible(1));
    panel.Button(u"spdWizard"_s)->click();
    EXPECT_EQ(wizards, 1);

    ASSERT_TRUE(model.OpenWebSite(file));
    for (const QString &name : needsSite)
        EXPECT_TRUE(panel.Button(name)->isEnabled()) << name.toStdString();
    EXPECT_TRUE(panel.Pages()->isTabVisible(1));
    ASSERT_EQ(panel.Tree()->topLevelItemCount(), 1);

    panel.Pages()->setCurrentIndex(1);
    panel.Button(u"spdWebSiteClose"_s)->click();
    EXPECT_FALSE(model.IsOpen());
    EXPECT_EQ(panel.Tree()->topLevelItemCount(), 0);
    EXPECT_EQ(panel.Pages()->currentIndex(), 0);
    for (const QString &name : needsSite)
        EXPECT_FALSE(panel.Button(name)->isEnabled()) << name.toStdString();
}

// The documents list never shows the preview files; a double-click opens the document checked
// out to this program; tree labels with a character no name may hold are refused and revert.
TEST_F(Panel, DocumentsListAndLabels)
{
    TWebSitesPanel panel(&model);
    ASSERT_TRUE(model.OpenWebSite(file));
    // The WebSite's folder shows as soon as it opens.
    EXPECT_EQ(listedNames(*panel.Files()), (QStringList{u"index.htm"_s, u"pages"_s}));
    QTreeWidgetItem *root = panel.Tree()->topLevelItem(0);
    panel.Tree()->setCurrentItem(nullptr);
    panel.Tree()->setCurrentItem(root);
    EXPECT_EQ(listedNames(*panel.Files()), (QStringList{u"index.htm"_s, u"pages"_s}));
    EXPECT_TRUE(panel.Files()->OnDblClickOpen(docs + u"/index.htm"_s));
    EXPECT_EQ(opened, QStringList{docs + u"/index.htm"_s});
    EXPECT_EQ(model.GetCheckOutOwner(docs + u"/index.htm"_s), model.PID());
    EXPECT_EQ(model.GetDocumentStateIcon(docs + u"/index.htm"_s), 4);

    root->setExpanded(true);
    QTreeWidgetItem *pages = root->child(0);
    ASSERT_EQ(pages->text(0), u"pages"_s);
    {
        Boxes boxes;
        pages->setText(0, u"a/b"_s);
        EXPECT_EQ(pages->text(0), u"pages"_s);
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(boxes.texts[0], u"Folder names cannot contain any of the following characters :\r\n\\ / : * ? \" < > |"_s);
    }
    pages->setText(0, u"chapters"_s);
    EXPECT_TRUE(QFileInfo::exists(docs + u"/chapters/a.htm"_s));
    {
        Boxes boxes;
        EXPECT_FALSE(panel.RenameNode(root, u"my|site"_s));
        EXPECT_TRUE(boxes.texts.value(0).startsWith(u"WebSite Names cannot contain"_s));
    }
    EXPECT_TRUE(panel.RenameNode(root, u"renamed"_s));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(u"renamed.kws"_s)));
    ASSERT_EQ(panel.Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(kv::website::NodeData(panel.Tree()->topLevelItem(0))->Path, dir.filePath(u"renamed.kws"_s));
}

// A closed document is checked in only when this program holds it; Save As moves the check-out.
TEST_F(Panel, DocumentReactions)
{
    QTemporaryDir otherHome;
    kvtest::SiteTool tool(otherHome.path());
    ASSERT_TRUE(model.OpenWebSite(file));
    ASSERT_EQ(tool.ask(u"open "_s + file), u"ok"_s);
    const QString mine = docs + u"/index.htm"_s, theirs = docs + u"/pages/a.htm"_s;
    model.OpenListDocument(mine, true);
    EXPECT_EQ(tool.ask(u"opendoc "_s + theirs), u"opened"_s);
    EXPECT_EQ(model.GetDocumentStateIcon(theirs), 1);
    {
        Boxes boxes;
        model.OpenListDocument(theirs, true);
        EXPECT_EQ(boxes.texts, QStringList{u"This document is currently being edited by another user."_s});
    }
    model.DocumentClosed(theirs);
    EXPECT_TRUE(model.IsDocumentCheckedOut(theirs));

    const QString copy = docs + u"/copy.htm"_s;
    kvtest::writeFile(copy, "<p>copy</p>");
    model.DocumentRenamed(mine, copy);
    EXPECT_FALSE(model.IsDocumentCheckedOut(mine));
    EXPECT_EQ(model.GetCheckOutOwner(copy), model.PID());
    model.DocumentClosed(copy);
    EXPECT_FALSE(model.IsDocumentCheckedOut(copy));
    EXPECT_EQ(tool.ask(u"close"_s), u"ok"_s);
}

// A server that refuses every upload with "Permission denied": the warning after the run is worded
// for what was uploaded (the WebSite, one selected document, several) and reaches the user.
TEST_F(Panel, ARefusedUploadEndsInItsWarning)
{
    KVTEST_REQUIRE_PYTHON_MODULE("socket", "python3");
    ftptest::ScriptedFtpd server;
    ASSERT_TRUE(server.Start(u"stor_refused"_s)) << server.Output().toStdString();
    kvtest::writeFile(docs + u"/pages/b.htm"_s, "<p>b</p>");
    {
        auto root = kvtest::writeSmallWebSite(file, docs);
        WriteStgString(root.get(), u"Internet"_s, u"Server"_s, u"127.0.0.1"_s);
        WriteStgInteger(root.get(), u"Internet"_s, u"Port"_s, server.port);
        WriteStgString(root.get(), u"Internet"_s, u"User"_s, u"user"_s);
        WriteStgString(root.get(), u"Internet"_s, u"Password"_s, ScramblePassword(u"pw"_s, u"ENC"_s));
        WriteStgByte(root.get(), u"Publishing"_s, u"NoPublish"_s, 1);
        root->Commit();
    }
    TWebSitesPanel panel(&model);
    ASSERT_TRUE(model.OpenWebSite(file));
    const QString some = u"The server refused Korvex write permission "_s;
    const struct {
        const char *what;
        QString folder;
        QString warning;
    } cases[] = {
        {"the WebSite", QString(), some + u"for at least one of your documents.\r\nAt least one document was not successfully uploaded."_s},
        {"one document", docs, some + u"for your document. Your document was not successfully uploaded."_s},
        {"two documents", docs + u"/pages"_s, some + u"to at least one of your documents.\r\nAt least one document was not successfully uploaded."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int storsBefore = server.Commands().count(u"STOR"_s);
        QList<MessageBoxRequest> shown;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            shown << r;
            return r.Buttons == mbOK ? idOK : idYes;
        });
        if (c.folder.isEmpty()) {
            panel.Button(u"spdWebSiteUpload"_s)->click();
        } else {
            panel.Files()->SetFolder(c.folder);
            if (c.folder == docs)
                panel.Files()->SelectRow(panel.Files()->Model()->RowOf(u"index.htm"_s));
            else
                panel.Files()->SelectAll();
            panel.RunDocumentsMenuItem(kv::website::dmUpload);
        }
        EXPECT_GT(server.Commands().count(u"STOR"_s), storsBefore) << "the files reached the server";
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.last().Text, c.warning);
        EXPECT_EQ(shown.last().Type, mtWarning);
    }
}

// The task page: a task added here through the dialog, and one added by a second program, are
// listed; the first click on Priority puts High first; a deleted task leaves the list.
TEST_F(Panel, TasksPage)
{
    TWebSitesPanel panel(&model);
    model.Host.EditTask = [this](TTaskDetails &task, bool isNew) {
        TfrmProjTasks dialog;
        dialog.Documents = docs;
        return dialog.Execute(task, isNew);
    };
    QTemporaryDir otherHome;
    kvtest::SiteTool tool(otherHome.path());
    ASSERT_TRUE(model.OpenWebSite(file));
    ASSERT_EQ(tool.ask(u"open "_s + file), u"ok"_s);
    {
        TaskAnswer answer([](TfrmProjTasks &d) {
            d.Subject()->setText(u"Fix the home page"_s);
            d.Priority()->setCurrentIndex(2);
            d.FileBox()->setText(u"index.htm"_s);
            return true;
        });
        panel.Button(u"spdTaskNew"_s)->click();
    }
    ASSERT_EQ(model.Tasks().size(), 1);
    EXPECT_EQ(model.Tasks()[0].FileName, docs + u"/index.htm"_s);
    EXPECT_EQ(tool.ask(u"addtask Urgent"_s).isEmpty(), false);
    ASSERT_TRUE(kvtest::waitFor([&] {
        model.PollSharedFile();
        return panel.TaskList()->topLevelItemCount() == 2;
    }));
    panel.SortTasks(1);
    EXPECT_EQ(panel.TaskList()->topLevelItem(0)->text(1), u"Normal"_s);
    EXPECT_EQ(panel.TaskList()->topLevelItem(1)->text(1), u"Low"_s);

    panel.TaskList()->setCurrentItem(panel.TaskList()->topLevelItem(1));
    EXPECT_TRUE(panel.Button(u"spdTaskDelete"_s)->isEnabled());
    panel.Button(u"spdTaskEdit"_s)->click();
    EXPECT_EQ(opened, QStringList{docs + u"/index.htm"_s});
    {
        Boxes boxes({idYes});
        panel.Button(u"spdTaskDelete"_s)->click();
    }
    EXPECT_EQ(panel.TaskList()->topLevelItemCount(), 1);
    EXPECT_EQ(tool.ask(u"close"_s), u"ok"_s);
}

namespace {
// The picture a task row shows for its status: the left square of the row's picture.
QImage statusShown(const QTreeWidgetItem *row)
{
    return row->icon(0).pixmap(QSize(kv::website::kTaskRowPictureWidth, 16)).toImage().copy(0, 0, 16, 16)
        .convertToFormat(QImage::Format_ARGB32);
}
QImage picture(const QIcon &icon) { return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32); }
} // namespace

// Every status shows its picture in the task list, changed by Change Status; the Task Properties
// dialog lists the statuses and priorities with the same pictures.
TEST_F(Panel, TaskStatusesShowTheirPictures)
{
    TWebSitesPanel panel(&model);
    model.Host.EditTask = [this](TTaskDetails &task, bool isNew) {
        TfrmProjTasks dialog;
        dialog.Documents = docs;
        return dialog.Execute(task, isNew);
    };
    ASSERT_TRUE(model.OpenWebSite(file));
    {
        TaskAnswer answer([](TfrmProjTasks &d) {
            d.Subject()->setText(u"Write the news page"_s);
            d.FileBox()->setText(u"index.htm"_s);
            return true;
        });
        panel.Button(u"spdTaskNew"_s)->click();
    }
    ASSERT_EQ(panel.TaskList()->topLevelItemCount(), 1);
    EXPECT_EQ(statusShown(panel.TaskList()->topLevelItem(0)), picture(kv::website::TaskStatusPicture(0)));
    for (const int status : {1, 2, 0}) {
        panel.TaskList()->setCurrentItem(panel.TaskList()->topLevelItem(0));
        panel.SetTaskStatus(status);
        ASSERT_EQ(panel.TaskList()->topLevelItemCount(), 1);
        EXPECT_EQ(statusShown(panel.TaskList()->topLevelItem(0)), picture(kv::website::TaskStatusPicture(status)))
            << status;
        EXPECT_EQ(model.Tasks()[0].Status, status);
    }
    EXPECT_NE(picture(kv::website::TaskStatusPicture(1)), picture(kv::website::TaskStatusPicture(2)));

    TfrmProjTasks dialog;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(picture(dialog.Status()->itemIcon(i)), picture(kv::website::TaskStatusPicture(i))) << i;
        EXPECT_EQ(picture(dialog.Priority()->itemIcon(i)), picture(kv::website::TaskPriorityPicture(i))) << i;
    }
}

// The task dialog shows files inside the Documents folder relative to it, refuses a task without
// a subject, and keeps only the dates.
TEST_F(Panel, TaskDialog)
{
    const QString inside = docs + u"/pages/a.htm"_s;
    EXPECT_EQ(kv::website::TaskFileShown(inside, docs), u"pages/a.htm"_s);
    EXPECT_EQ(kv::website::TaskFileShown(inside, docs.toUpper()), u"pages/a.htm"_s);
    EXPECT_EQ(kv::website::TaskFileShown(file, docs), file);
    EXPECT_EQ(kv::website::TaskFileShown(docs + u"/gone.htm"_s, docs), QString());
    EXPECT_EQ(kv::website::TaskFileStored(u"pages/a.htm"_s, docs), inside);
    EXPECT_EQ(kv::website::TaskFileStored(u"  "_s, docs), QString());
    EXPECT_EQ(kv::website::TaskFileStored(file, docs), file);

    TfrmProjTasks dialog;
    dialog.Documents = docs;
    TTaskDetails task;
    task.Description = u"Please edit this file."_s;
    task.FileName = inside;
    dialog.ShowTask(task, true);
    // Every field's label carries its access key (none shows a literal "&").
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->text().contains(u'&')) {
            EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
        }
    }
    EXPECT_EQ(dialog.Priority()->currentText(), u"Normal"_s);
    EXPECT_EQ(dialog.Status()->currentText(), u"Not Started"_s);
    EXPECT_EQ(dialog.FileBox()->text(), u"pages/a.htm"_s);
    {
        Boxes boxes;
        EXPECT_FALSE(dialog.TakeTask(task));
        EXPECT_EQ(boxes.texts, QStringList{u"Please enter a Subject for this task."_s});
        dialog.Subject()->setText(u"s"_s);
        dialog.Status()->setCurrentIndex(-1);
        EXPECT_FALSE(dialog.TakeTask(task));
        EXPECT_EQ(boxes.texts.value(1), u"Please enter a Status for this task."_s);
    }
    dialog.Status()->setCurrentIndex(1);
    dialog.Notes()->setPlainText(u"one\ntwo"_s);
    ASSERT_TRUE(dialog.TakeTask(task));
    EXPECT_EQ(task.Status, 1);
    EXPECT_EQ(task.Description, u"one\r\ntwo"_s);
    EXPECT_EQ(task.Summary, u"one"_s);
    EXPECT_EQ(task.Due.time(), QTime(0, 0));
    EXPECT_EQ(task.FileName, inside);
}

TEST(WebSitesPanelRules, TreeLabelsAndListedFiles)
{
    for (const QString &bad : {u"a\\b"_s, u"a/b"_s, u"a:b"_s, u"a*"_s, u"?"_s, u"\"x\""_s, u"<"_s, u">"_s, u"|"_s})
        EXPECT_FALSE(kv::website::ValidTreeLabel(bad, false)) << bad.toStdString();
    EXPECT_TRUE(kv::website::ValidTreeLabel(u"my pages.v2"_s, true));
    // The preview pages the program wrote, whatever the extension of the document they preview,
    // never show; the user's own files with those names show like any other.
    QTemporaryDir dir;
    const QByteArray preview = QByteArray(kv::preview::kPreviewMark) + "\n<p>preview</p>";
    for (const QString &name : {u"dareve.htm"_s, u"~dareve.htm"_s, u"~kv4prev.htm"_s, u"dareve.html"_s,
                                u"dareve.php"_s, u".dareve.html.kvnew-1"_s}) {
        ASSERT_TRUE(kvtest::writeFile(dir.filePath(u"program/"_s + name), preview));
        ASSERT_TRUE(kvtest::writeFile(dir.filePath(u"user/"_s + name), "<p>the user's</p>"));
        EXPECT_FALSE(kv::website::ShowsInDocumentsList(dir.filePath(u"program/"_s + name))) << name.toStdString();
        EXPECT_TRUE(kv::website::ShowsInDocumentsList(dir.filePath(u"user/"_s + name))) << name.toStdString();
    }
    for (const QString &name : {u"dareve-notes.html"_s, u"index.html"_s, u"dareve.html.bak"_s}) {
        ASSERT_TRUE(kvtest::writeFile(dir.filePath(u"program/"_s + name), preview));
        EXPECT_TRUE(kv::website::ShowsInDocumentsList(dir.filePath(u"program/"_s + name))) << name.toStdString();
    }
}

// A refused upload is worded after what was uploaded: the WebSite or a folder, several selected
// documents ("to", not "for"), or the one selected document.
TEST(WebSitesPanelRules, RefusedUploadText)
{
    const struct {
        int selected;
        QString text;
    } cases[] = {
        {0, u"The server refused Korvex write permission for at least one of your documents.\r\n"
            "At least one document was not successfully uploaded."_s},
        {2, u"The server refused Korvex write permission to at least one of your documents.\r\n"
            "At least one document was not successfully uploaded."_s},
        {1, u"The server refused Korvex write permission for your document. Your document was not successfully uploaded."_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kv::website::UploadRefusedText(c.selected), c.text) << c.selected;
}

// The Checks page lists the broken and unverified links of the WebSite under "Errors" and the
// files used from outside it under "Resources"; a link's target is replaced in the pages that use
// it, the resources are collected into the WebSite, and a folder is checked without its subfolders.
TEST_F(Panel, ChecksPage)
{
    QTemporaryDir outside;
    const QString logo = outside.filePath(u"logo.png"_s);
    kvtest::writeFile(logo, "PNG");
    kvtest::writeFile(docs + u"/index.htm"_s,
                      "<a href=\"pages/a.htm\">a</a> <a href=\"missing.htm\">m</a> <img src=\"gone.gif\"> <img src=\"file://"
                          + logo.toUtf8() + "\">");
    kvtest::writeFile(docs + u"/pages/a.htm"_s, "<a href=\"../index.htm\">home</a> <a href=\"../nothere.html\">x</a>");
    // The same picture from another folder, its way spelt otherwise.
    kvtest::writeFile(docs + u"/more/b.htm"_s,
                      "<p><img src=\"" + QDir(docs + u"/more"_s).relativeFilePath(logo).toUtf8() + "\"></p>");
    TWebSitesPanel panel(&model);
    ASSERT_TRUE(model.OpenWebSite(file));
    EXPECT_TRUE(panel.Pages()->isTabVisible(2));
    QTreeWidgetItem *errors = panel.ChecksTree()->topLevelItem(0), *resources = panel.ChecksTree()->topLevelItem(1);
    EXPECT_EQ(errors->text(0), u"Errors"_s);
    EXPECT_EQ(resources->text(0), u"Resources"_s);
    panel.ChecksTree()->setCurrentItem(errors);
    for (const char *name : {"spdSnifferEdit", "spdSnifferVerify", "spdResourceCollect", "spdSnifferRefresh", "spdProjStop"})
        EXPECT_FALSE(panel.Button(QString::fromLatin1(name))->isEnabled()) << name;
    auto names = [](QTreeWidgetItem *root) {
        QStringList list;
        for (int i = 0; i < root->childCount(); ++i)
            list << QFileInfo(root->child(i)->text(0)).fileName();
        list.sort();
        return list;
    };
    {
        Boxes boxes({idYes});
        EXPECT_EQ(panel.CheckWebSite(), 4);
        EXPECT_EQ(boxes.texts.value(0),
                  u"Korvex has found External Resources or Unverified Links. Would you like to view them now?"_s);
    }
    EXPECT_EQ(names(errors), (QStringList{u"gone.gif"_s, u"missing.htm"_s, u"nothere.html"_s}));
    EXPECT_EQ(names(resources), QStringList{u"logo.png"_s});
    EXPECT_EQ(panel.Pages()->currentIndex(), 2);

    // The folder alone: only its own page's finding.
    {
        Boxes boxes({idNo});
        EXPECT_EQ(panel.CheckFolder(docs + u"/pages"_s, false), 1);
        EXPECT_EQ(names(errors), QStringList{u"nothere.html"_s});
        // One document: the batch question says "links" (asked while another page shows).
        panel.Pages()->setCurrentIndex(0);
        EXPECT_EQ(panel.CheckDocuments({docs + u"/index.htm"_s}), 3);
        EXPECT_TRUE(boxes.texts.value(boxes.texts.size() - 1).contains(u"Unverified links."_s)) << boxes.texts.join(u'|');
    }
    QTreeWidgetItem *missing = nullptr;
    for (int i = 0; i < errors->childCount(); ++i)
        if (errors->child(i)->text(0).endsWith(u"missing.htm"_s))
            missing = errors->child(i);
    ASSERT_TRUE(missing);
    panel.ChecksTree()->setCurrentItem(missing);
    EXPECT_TRUE(panel.Button(u"spdSnifferEdit"_s)->isEnabled());
    EXPECT_FALSE(panel.Button(u"spdResourceCollect"_s)->isEnabled());
    // The link is pointed at an existing page in every page that uses it; the node shows it.
    whenShown([&](QDialog *dialog) {
        ASSERT_TRUE(dialog);
        auto *edit = dialog->findChild<QLineEdit *>(u"edtTarget"_s);
        ASSERT_TRUE(edit);
        edit->setText(docs + u"/pages/a.htm"_s);
        dialog->findChild<QPushButton *>(u"btnUpdate"_s)->click();
    });
    panel.Button(u"spdSnifferEdit"_s)->click();
    EXPECT_EQ(readFile(docs + u"/index.htm"_s).count("href=\"pages/a.htm\""), 2);
    EXPECT_EQ(missing->text(0), docs + u"/pages/a.htm"_s);

    // Collect on the root: every resource copied into "Resources", its node gone, under the
    // progress window "Collecting Resources..."; each step and the end reach the main status bar.
    {
        Boxes boxes({idNo});
        EXPECT_EQ(panel.CheckWebSite(), 3);
    }
    panel.ChecksTree()->setCurrentItem(resources);
    ASSERT_TRUE(panel.Button(u"spdResourceCollect"_s)->isEnabled());
    QStringList statusBar, captions;
    model.Host.ShowStatus = [&](const QString &text) { statusBar << text; };
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (TfrmFTPProgress *form = FTPProgressForm(); form && form->isVisible())
            captions << form->windowTitle() + u'|' + form->lblFileName->text() + u'|' + (panel.isEnabled() ? u"on"_s : u"off"_s);
    });
    watch.start();
    panel.Button(u"spdResourceCollect"_s)->click();
    watch.stop();
    EXPECT_EQ(statusBar, (QStringList{u"Resource Collected."_s, u"Resource Collected."_s, u"Resource Collection Completed."_s}));
    EXPECT_EQ(panel.findChild<QLabel *>(u"lblCheckStatus"_s)->text(), u"  Resource Collection Completed."_s);
    EXPECT_TRUE(captions.contains(u"Collecting Resources...|logo.png|off"_s)) << captions.join(u' ').toStdString();
    EXPECT_TRUE(panel.isEnabled());
    EXPECT_EQ(resources->childCount(), 0);
    // One copy, which both pages use.
    EXPECT_EQ(QDir(docs + u"/Resources"_s).entryList(QDir::Files), QStringList{u"logo.png"_s});
    EXPECT_TRUE(readFile(docs + u"/index.htm"_s).contains("src=\"Resources/logo.png\""));
    EXPECT_EQ(readFile(docs + u"/more/b.htm"_s), QByteArray("<p><img src=\"../Resources/logo.png\"></p>"));

    model.CloseWebSite(false);
    EXPECT_EQ(errors->childCount(), 0);
    EXPECT_FALSE(panel.Pages()->isTabVisible(2));
}

// A check of the WebSite makes the WebSite backup first and ends with the question whether to view
// the findings: Yes shows the Checks page, No leaves the page shown, and the findings are listed
// either way; with none it says so. A check that left a page out and found nothing says only that.
// While another run holds the WebSite the check does not run, and says nothing of what it did not find.
TEST_F(Panel, ACheckBacksUpAndAsksAtTheEnd)
{
    const QString backup = dir.filePath(u"backup"_s);
    kvtest::writeFile(docs + u"/index.htm"_s, "<a href=\"gone.htm\">x</a>");
    {
        auto root = kvtest::writeSmallWebSite(file, docs);
        UpdateStgByte(root.get(), u"Directories"_s, u"MakeBackup"_s, 1);
        WriteStgString(root.get(), u"Directories"_s, u"Backup"_s, backup);
        root->Commit();
    }
    TWebSitesPanel panel(&model);
    ASSERT_TRUE(model.OpenWebSite(file));
    QTreeWidgetItem *errors = panel.ChecksTree()->topLevelItem(0);
    const QString question = u"Korvex has found External Resources or Unverified Links. Would you like to view them now?"_s;
    {
        Boxes boxes({idNo});
        EXPECT_EQ(panel.CheckWebSite(), 1);
        EXPECT_EQ(boxes.texts, QStringList{question});
    }
    EXPECT_TRUE(QFileInfo::exists(backup + u"/index.htm"_s));
    EXPECT_EQ(errors->childCount(), 1);
    EXPECT_EQ(panel.Pages()->currentIndex(), 0);
    {
        Boxes boxes({idYes});
        EXPECT_EQ(panel.CheckWebSite(), 1);
        EXPECT_EQ(boxes.texts, QStringList{question});
    }
    EXPECT_EQ(panel.Pages()->currentIndex(), 2);
    EXPECT_EQ(errors->childCount(), 1);

    kvtest::writeFile(docs + u"/index.htm"_s, "<p>fine</p>");
    {
        Boxes boxes;
        EXPECT_EQ(panel.CheckWebSite(), 0);
        EXPECT_EQ(boxes.texts, QStringList{u"Korvex did not find any problems."_s});
    }
    EXPECT_EQ(errors->childCount(), 0);

    // A page that leads out of the WebSite is left out: the warning names it, and nothing else is said.
    QTemporaryDir outside;
    kvtest::writeFile(outside.filePath(u"elsewhere.htm"_s), "<p>elsewhere</p>");
    ASSERT_TRUE(QFile::link(outside.filePath(u"elsewhere.htm"_s), docs + u"/out.htm"_s));
    {
        Boxes boxes;
        EXPECT_EQ(panel.CheckWebSite(), 0);
        ASSERT_FALSE(boxes.texts.isEmpty());
        // (The backup before the check names it too.)
        for (const QString &text : std::as_const(boxes.texts))
            EXPECT_TRUE(text.contains(u"out.htm (outside the WebSite's folder)"_s)) << text.toStdString();
    }

    model.SetBusy(true);
    {
        Boxes boxes;
        EXPECT_EQ(panel.CheckWebSite(), 0);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    }
    model.SetBusy(false);
}

// The window that holds the panel can close while a run of the checks page lets events through (the
// check, the collection of resources, the verification of links): the run ends, and nothing of the
// panel is read or written again; the model is left as it was found.
TEST_F(Panel, AWindowClosedWhileACheckRunWaitsEndsTheRun)
{
    QTcpServer silent; // takes connections and never answers them
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QTemporaryDir outside;
    for (int i = 0; i < 3; ++i) {
        const QString logo = outside.filePath(u"logo%1.gif"_s.arg(i));
        kvtest::writeFile(logo, "GIF89a");
        kvtest::writeFile(docs + u"/pages/p%1.htm"_s.arg(i),
                          (u"<img src=\"file://"_s + logo + u"\"><a href=\"http://127.0.0.1:"_s
                           + QString::number(silent.serverPort()) + u"/p%1.htm\">x</a>"_s.arg(i))
                              .toUtf8());
    }
    ASSERT_TRUE(model.OpenWebSite(file));
    auto progressShown = [](const QString &caption) {
        return [caption](TWebSitesPanel *) {
            TfrmFTPProgress *form = FTPProgressForm();
            return form && form->isVisible() && form->windowTitle() == caption;
        };
    };
    struct Case {
        const char *name;
        bool checkedFirst;
        std::function<void(TWebSitesPanel *)> run;
        std::function<bool(TWebSitesPanel *)> waiting;
    } cases[] = {
        {"checking", false, [](TWebSitesPanel *p) { p->CheckWebSite(); }, progressShown(u"Checking WebSite..."_s)},
        {"collecting", true, [](TWebSitesPanel *p) { p->CollectResources(p->ChecksTree()->topLevelItem(1)); },
         progressShown(u"Collecting Resources..."_s)},
        {"verifying", true, [](TWebSitesPanel *p) { p->VerifyLinks(p->ChecksTree()->topLevelItem(0)); },
         [](TWebSitesPanel *p) { return p->findChild<QLabel *>(u"lblCheckStatus"_s)->text().contains(u"Verifying http"_s); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *main = new QWidget;
        const QPointer<TWebSitesPanel> panel = new TWebSitesPanel(&model, main);
        Boxes boxes;
        if (c.checkedFirst) {
            ASSERT_EQ(panel->CheckWebSite(), 6);
        }
        bool waited = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (panel && c.waiting(panel)) {
                waited = true;
                poll.stop();
                delete main;
            }
        });
        poll.start(0);
        c.run(panel);
        poll.stop();
        EXPECT_TRUE(waited);
        EXPECT_TRUE(panel.isNull());
        if (!waited)
            delete main;
        EXPECT_FALSE(model.Busy());
        EXPECT_EQ(model.SnifferState(), ssIdle);
    }
}

// A check shows the shared progress window "Checking WebSite..." that follows the scan: the document
// (relative to the Documents folder) as its item, "Checking Document..." as its status, the bar over
// the document. The panel waits meanwhile. Cancel stops the check at the next document: what was
// found so far is listed and no question follows; the status bar ends with "WebSite Check Completed.".
TEST_F(Panel, CheckProgressFollowsTheScanAndCancelStopsIt)
{
    QByteArray page;
    for (int i = 0; i < 200; ++i)
        page += "<p>filler text " + QByteArray::number(i) + "</p>\n";
    for (int i = 0; i < 30; ++i)
        kvtest::writeFile(docs + u"/many/p%1.htm"_s.arg(i, 2, 10, QChar(u'0')),
                          page + "<a href=\"gone" + QByteArray::number(100 + i) + ".htm\">x</a>");
    QStringList statusBar;
    model.Host.ShowStatus = [&](const QString &text) { statusBar << text; };
    TWebSitesPanel panel(&model);
    ASSERT_TRUE(model.OpenWebSite(file));
    QTreeWidgetItem *errors = panel.ChecksTree()->topLevelItem(0);

    struct Seen {
        QString caption, item, status;
        int maximum = 0;
        bool panelEnabled = true;
        etSnifferState state = ssIdle;
    };
    QList<Seen> seen;
    QStringList items;
    bool cancelAtTheFifth = true;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        TfrmFTPProgress *form = FTPProgressForm();
        if (!form || !form->isVisible())
            return;
        seen.append({form->windowTitle(), form->lblFileName->text(), form->TransferLbl->text(),
                     form->ProgressBar->maximum(), panel.isEnabled(), model.SnifferState()});
        if (!items.contains(seen.last().item))
            items << seen.last().item;
        if (cancelAtTheFifth && items.size() == 5)
            form->CancelBtn->click();
    });
    watch.start();
    int found = 0;
    {
        Boxes boxes;
        found = panel.CheckWebSite();
        EXPECT_TRUE(boxes.texts.isEmpty()) << "no question after Cancel: " << boxes.texts.join(u'|').toStdString();
    }
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen[0].caption, u"Checking WebSite..."_s);
    EXPECT_EQ(seen[0].status, u"Checking Document..."_s);
    EXPECT_EQ(seen[0].state, ssParsing);
    EXPECT_FALSE(seen[0].panelEnabled) << "the main window waits while the check runs";
    // Files first (the preview page is no document of the WebSite), then the folders, in name order.
    EXPECT_EQ(items, (QStringList{u"index.htm"_s, u"many/p00.htm"_s, u"many/p01.htm"_s, u"many/p02.htm"_s,
                                  u"many/p03.htm"_s}));
    EXPECT_EQ(seen.last().maximum, page.size() + 27) << "the bar runs over the document being read";
    EXPECT_GE(found, 2);
    EXPECT_LE(found, 3) << "Cancel stopped the check at the next document";
    EXPECT_EQ(errors->childCount(), found) << "what was found so far is listed";
    EXPECT_TRUE(panel.isEnabled());
    EXPECT_EQ(model.SnifferState(), ssIdle);
    EXPECT_EQ(FTPProgressForm(), nullptr);
    EXPECT_EQ(statusBar.value(statusBar.size() - 1), u"WebSite Check Completed."_s);
    EXPECT_TRUE(statusBar.contains(u"Checking Documents..."_s));
    ASSERT_TRUE(panel.findChild<QLabel *>(u"lblCheckStatus"_s));
    EXPECT_EQ(panel.findChild<QLabel *>(u"lblCheckStatus"_s)->text(), u"  WebSite Check Completed."_s);

    // Left to run, the check lists every finding and asks about them.
    cancelAtTheFifth = false;
    items.clear();
    Boxes boxes({idNo});
    EXPECT_EQ(panel.CheckWebSite(), 30);
    EXPECT_EQ(boxes.texts.value(0), u"Korvex has found External Resources or Unverified Links. Would you like to view them now?"_s);
    EXPECT_EQ(items.size(), 32) << "every document was shown: " << items.join(u' ').toStdString();
}

// Verifying the listed links: a link the server answers becomes verified and may be removed from
// the list; one the server refuses stays; the menus follow the node.
TEST_F(Panel, ChecksVerifyAndMenus)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The first answer for "/here" waits until that link has blinked (its state icon went from 10
    // to 1 and back), noting the states it saw.
    QTreeWidgetItem *blinking = nullptr;
    QSet<int> blinkStates;
    bool heldOnce = false;
    etSnifferState stateWhileVerifying = ssIdle;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
            const bool known = socket->readAll().contains("/here");
            if (known && blinking && !heldOnce) {
                heldOnce = true;
                stateWhileVerifying = model.SnifferState();
                QElapsedTimer clock;
                clock.start();
                int last = 0;
                int changes = 0;
                while (changes < 2 && clock.elapsed() < 10000) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                    const int state = TWebSitesPanel::CheckNodeState(blinking);
                    blinkStates.insert(state);
                    changes += last && state != last;
                    last = state;
                }
            }
            socket->write(known ? "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"
                                : "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
        });
    });
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    kvtest::writeFile(docs + u"/index.htm"_s, "<a href=\"" + base + "/here\">a</a> <a href=\"" + base + "/gone\">b</a>");
    TWebSitesPanel panel(&model);
    ASSERT_TRUE(model.OpenWebSite(file));
    {
        Boxes boxes({idNo});
        ASSERT_EQ(panel.CheckWebSite(), 2);
    }
    QTreeWidgetItem *errors = panel.ChecksTree()->topLevelItem(0);
    auto captions = [](const QList<kv::website::TMenuItemState> &items) {
        QStringList list;
        for (const auto &item : items)
            if (item.Visible)
                list << item.Caption + (item.Enabled ? QString() : u" (off)"_s);
        return list;
    };
    EXPECT_EQ(captions(panel.ChecksMenuItems(errors)), (QStringList{u"Edit Link (off)"_s, u"Verify All Links"_s}));
    EXPECT_EQ(captions(panel.ChecksMenuItems(panel.ChecksTree()->topLevelItem(1))),
              (QStringList{u"Edit Link (off)"_s, u"Collect All External Resources"_s}));
    EXPECT_TRUE(panel.ChecksMenuItems(new QTreeWidgetItem(errors->child(0))).isEmpty());
    qDeleteAll(errors->child(0)->takeChildren());

    QTreeWidgetItem *here = nullptr, *gone = nullptr;
    auto findNodes = [&] {
        here = gone = nullptr;
        for (int i = 0; i < errors->childCount(); ++i)
            (errors->child(i)->text(0).endsWith(u"/here"_s) ? here : gone) = errors->child(i);
    };
    findNodes();
    ASSERT_TRUE(here && gone);
    blinking = here;
    panel.ChooseMenuItem = [](const QList<kv::website::TMenuItemState> &) { return 1; };
    panel.ShowChecksMenu(errors, QPoint());
    EXPECT_EQ(blinkStates, (QSet<int>{10, 1}));
    EXPECT_EQ(stateWhileVerifying, ssVerifying);
    EXPECT_EQ(model.SnifferState(), ssIdle);
    EXPECT_FALSE(panel.BlinkTimer()->isActive());
    EXPECT_EQ(TWebSitesPanel::CheckNodeState(here), 2);
    EXPECT_EQ(TWebSitesPanel::CheckNodeState(gone), 3);
    EXPECT_TRUE(panel.CleanupTimer()->isActive());
    EXPECT_EQ(panel.CleanupTimer()->interval(), 10000);
    EXPECT_EQ(captions(panel.ChecksMenuItems(here)), (QStringList{u"Edit Link"_s, u"Verify Link"_s, u"-"_s, u"Remove Link"_s}));
    EXPECT_EQ(captions(panel.ChecksMenuItems(gone)), (QStringList{u"Edit Link"_s, u"Verify Link"_s}));
    panel.ChooseMenuItem = [](const QList<kv::website::TMenuItemState> &) { return 3; };
    panel.ShowChecksMenu(gone, QPoint());
    panel.ShowChecksMenu(here, QPoint());
    ASSERT_EQ(errors->childCount(), 1);
    EXPECT_TRUE(errors->child(0)->text(0).endsWith(u"/gone"_s));

    // Left alone, verified links leave the list when the clean-up time is over; failed ones stay.
    {
        Boxes boxes({idNo});
        ASSERT_EQ(panel.CheckWebSite(), 2);
    }
    panel.ChooseMenuItem = [](const QList<kv::website::TMenuItemState> &) { return 1; };
    panel.ShowChecksMenu(errors, QPoint());
    ASSERT_EQ(errors->childCount(), 2);
    ASSERT_TRUE(panel.CleanupTimer()->isActive());
    panel.CleanupTimer()->start(1);
    QElapsedTimer clock;
    clock.start();
    while (errors->childCount() == 2 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(errors->childCount(), 1);
    EXPECT_TRUE(errors->child(0)->text(0).endsWith(u"/gone"_s));
}

// The tree menu's items for the WebSite node and for a folder, collapsed and expanded.
TEST(WebSitesPanelRules, TreeMenuItems)
{
    auto visible = [](const QList<kv::website::TMenuItemState> &items) {
        QList<int> shown;
        for (int i = 0; i < items.size(); ++i)
            if (items[i].Visible)
                shown << i;
        return shown;
    };
    const auto none = kv::website::WebSiteTreeMenuItems(false, false, false, true);
    EXPECT_EQ(visible(none), (QList<int>{0, 1, 7}));
    const auto site = kv::website::WebSiteTreeMenuItems(true, true, false, true);
    EXPECT_EQ(visible(site), (QList<int>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(site[2].Caption, u"Close WebSite"_s);
    EXPECT_EQ(site[6].Caption, u"Check WebSite Links"_s);
    EXPECT_EQ(site[10].Caption, u"Add Current Document to Folder"_s);
    const auto closedFolder = kv::website::WebSiteTreeMenuItems(true, false, false, false);
    EXPECT_EQ(visible(closedFolder), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(closedFolder[2].Caption, u"Open Folder"_s);
    EXPECT_EQ(closedFolder[3].Caption, u"Remove Folder"_s);
    EXPECT_EQ(closedFolder[9].Caption, u"Add Documents to Folder..."_s);
    EXPECT_EQ(kv::website::WebSiteTreeMenuItems(true, false, true, false)[2].Caption, u"Close Folder"_s);
}

// Files dropped from another panel are copied into the WebSite folder, a folder as a whole tree;
// nothing is taken while no WebSite is open; a folder already there is replaced only on Yes.
// The check list can be filled again while its menu is up (another check run meanwhile): the item
// chosen then is not acted on through the node the menu was opened on, which has gone.
TEST_F(Panel, AChecksMenuOverAListFilledAgainDoesNothing)
{
    kvtest::writeFile(docs + u"/index.htm"_s, "<a href=\"missing.htm\">m</a>");
    TWebSitesPanel panel(&model);
    ASSERT_TRUE(model.OpenWebSite(file));
    Boxes boxes({idNo, idNo});
    ASSERT_EQ(panel.CheckWebSite(), 1);
    QTreeWidgetItem *errors = panel.ChecksTree()->topLevelItem(0);
    ASSERT_EQ(errors->childCount(), 1);
    QTreeWidgetItem *link = errors->child(0);
    bool chose = false;
    panel.ChooseMenuItem = [&](const QList<kv::website::TMenuItemState> &items) {
        chose = true;
        EXPECT_EQ(items.value(0).Caption, u"Edit Link"_s);
        EXPECT_EQ(panel.CheckWebSite(), 1);
        return 0;
    };
    int dialogs = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            ++dialogs;
            modal->close();
        }
    });
    poll.start(0);
    panel.ShowChecksMenu(link, QPoint());
    poll.stop();
    EXPECT_TRUE(chose);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(panel.ChecksTree()->topLevelItem(0)->childCount(), 1);
}

TEST_F(Panel, DropsFromOtherPanels)
{
    QTemporaryDir outside;
    QStringList sources;
    for (int i = 0; i < 5; ++i) {
        sources << outside.filePath(u"f%1.htm"_s.arg(i));
        kvtest::writeFile(sources.last(), QByteArray("<p>") + QByteArray::number(i * 7919) + "</p>");
    }
    QDir().mkpath(outside.filePath(u"tree/sub"_s));
    kvtest::writeFile(outside.filePath(u"tree/sub/deep.htm"_s), "deep");

    TWebSitesPanel panel(&model);
    EXPECT_EQ(panel.DropPaths(docs, sources), 0);
    EXPECT_FALSE(QFileInfo::exists(docs + u"/f0.htm"_s));
    ASSERT_TRUE(model.OpenWebSite(file));
    EXPECT_EQ(panel.DropPaths(docs + u"/"_s, sources), 5);
    for (const QString &source : sources) {
        QFile a(source), b(docs + u'/' + QFileInfo(source).fileName());
        ASSERT_TRUE(a.open(QIODevice::ReadOnly));
        ASSERT_TRUE(b.open(QIODevice::ReadOnly));
        EXPECT_EQ(a.readAll(), b.readAll());
    }
    EXPECT_EQ(panel.DropPaths(docs + u"/pages"_s, {outside.filePath(u"tree"_s)}), 1);
    EXPECT_TRUE(QFileInfo::exists(docs + u"/pages/tree/sub/deep.htm"_s));

    QStringList questions;
    panel.AskReplace = [&](const QString &q, bool) { return questions << q, int(faNo); };
    kvtest::writeFile(outside.filePath(u"tree/sub/deep.htm"_s), "changed");
    panel.DropPaths(docs + u"/pages"_s, {outside.filePath(u"tree"_s)});
    EXPECT_FALSE(questions.isEmpty());
    QFile kept(docs + u"/pages/tree/sub/deep.htm"_s);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("deep"));

    // A drag of the Local Files panel (its own list of paths, no file URLs) dropped on the list.
    panel.Tree()->setCurrentItem(nullptr);
    panel.Tree()->setCurrentItem(panel.Tree()->topLevelItem(0));
    kvtest::writeFile(outside.filePath(u"local.htm"_s), "local");
    QMimeData data;
    data.setData(QString::fromLatin1(kLocalFilesFormat), outside.filePath(u"local.htm"_s).toUtf8());
    QWidget *viewport = panel.Files()->CurrentView()->viewport();
    QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(readFile(docs + u"/local.htm"_s), QByteArray("local"));
}

// Folders dropped into an opened folder join it; the folders it shows opened stay opened.
TEST_F(Panel, ADropKeepsTheOpenedFoldersOpen)
{
    QDir().mkpath(docs + u"/pages/deep"_s);
    QTemporaryDir outside;
    kvtest::writeFile(outside.filePath(u"tree/sub/x.htm"_s), "x");
    TWebSitesPanel panel(&model);
    ASSERT_TRUE(model.OpenWebSite(file));
    QTreeWidgetItem *root = panel.Tree()->topLevelItem(0);
    root->setExpanded(true);
    auto child = [](QTreeWidgetItem *node, const QString &name) -> QTreeWidgetItem * {
        for (int i = 0; i < node->childCount(); ++i)
            if (node->child(i)->text(0) == name)
                return node->child(i);
        return nullptr;
    };
    ASSERT_NE(child(root, u"pages"_s), nullptr);
    child(root, u"pages"_s)->setExpanded(true);
    panel.Tree()->setCurrentItem(root);
    EXPECT_EQ(panel.DropPaths(docs, {outside.filePath(u"tree"_s)}), 1);
    ASSERT_NE(child(root, u"tree"_s), nullptr);
    QTreeWidgetItem *pages = child(root, u"pages"_s);
    ASSERT_NE(pages, nullptr);
    EXPECT_TRUE(pages->isExpanded());
    EXPECT_NE(child(pages, u"deep"_s), nullptr);
    EXPECT_EQ(listedNames(*panel.Files()), (QStringList{u"index.htm"_s, u"pages"_s, u"tree"_s}));
}

// A finding shown in the status bar goes with the WebSite it was found in.
TEST_F(Panel, AFindingLeavesTheStatusBarWithItsWebSite)
{
    kvtest::writeFile(docs + u"/index.htm"_s, "<a href=\"missing.htm\">m</a>");
    QStringList statusBar;
    model.Host.ShowStatus = [&](const QString &text) { statusBar << text; };
    TWebSitesPanel panel(&model);
    ASSERT_TRUE(model.OpenWebSite(file));
    {
        Boxes boxes({idNo});
        ASSERT_EQ(panel.CheckWebSite(), 1);
    }
    QTreeWidgetItem *finding = panel.ChecksTree()->topLevelItem(0)->child(0);
    ASSERT_NE(finding, nullptr);
    Q_EMIT panel.ChecksTree()->itemEntered(finding, 0);
    ASSERT_FALSE(statusBar.isEmpty());
    EXPECT_FALSE(statusBar.last().trimmed().isEmpty());
    model.CloseWebSite(false);
    EXPECT_EQ(statusBar.last(), QString());
}

// The documents list's menu for no entry, a page, a web image, several entries, a prevented file
// and no open document.
TEST(WebSitesPanelRules, DocumentsMenuItems)
{
    using kv::website::TDocumentsMenuInput;
    auto shown = [](const TDocumentsMenuInput &input) {
        QList<int> list;
        const auto items = kv::website::DocumentsMenuItems(input);
        for (int i = 0; i < items.size(); ++i)
            if (items[i].Visible)
                list << i;
        return list;
    };
    EXPECT_EQ(shown({}), (QList<int>{0, 1, 2, 8, 15, 18, 21, 22}));
    TDocumentsMenuInput page;
    page.Selected = 1;
    page.Path = u"/d/index.htm"_s;
    page.DocumentExtension = page.DocumentOpen = page.CanUpload = true;
    EXPECT_EQ(shown(page), (QList<int>{0, 2, 3, 4, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}));
    auto items = kv::website::DocumentsMenuItems(page);
    EXPECT_EQ(items[3].Caption, u"Insert as &Link"_s);
    EXPECT_EQ(items[10].Caption, u"Upload Document"_s);
    EXPECT_EQ(items[14].Caption, u"Prevent Upload"_s);
    EXPECT_TRUE(items[4].Enabled && items[10].Enabled && items[11].Enabled);

    TDocumentsMenuInput image = page;
    image.Path = u"/d/pic.gif"_s;
    image.DocumentExtension = false;
    image.WebImage = image.Image = true;
    items = kv::website::DocumentsMenuItems(image);
    EXPECT_EQ(items[3].Caption, u"Insert Image"_s);
    EXPECT_TRUE(items[5].Visible);
    EXPECT_FALSE(items[4].Enabled || items[11].Enabled);
    EXPECT_EQ(items[10].Caption, u"Upload File"_s);
    image.TextSelected = true;
    EXPECT_EQ(kv::website::DocumentsMenuItems(image)[3].Caption, u"Insert as &Link"_s);

    TDocumentsMenuInput many = page;
    many.Selected = 2;
    many.HorizontalSplit = false;
    items = kv::website::DocumentsMenuItems(many);
    EXPECT_EQ(items[4].Caption, u"Open Selected Documents"_s);
    EXPECT_EQ(items[11].Caption, u"Check Selected Documents For Errors"_s);
    EXPECT_EQ(items[10].Caption, u"Upload Selected Files"_s);
    EXPECT_EQ(items[0].Caption, u"&Horizontal Alignment"_s);

    TDocumentsMenuInput prevented = page;
    prevented.UploadPrevented = true;
    prevented.CanUpload = false;
    prevented.DocumentOpen = false;
    items = kv::website::DocumentsMenuItems(prevented);
    EXPECT_EQ(items[14].Caption, u"Allow Upload"_s);
    EXPECT_FALSE(items[10].Enabled);
    EXPECT_FALSE(items[3].Visible);
}

// The site browser follows only links into the Documents folder.
TEST(WebSitesPanelRules, SiteBrowserLinks)
{
    const struct {
        const char *Link, *Expanded;
        bool Follows;
    } cases[] = {
        {"pages/a.htm", "/site/Docs/pages/a.htm", true},
        {"A.HTM#top", "/SITE/DOCS/A.HTM#top", true},
        {"http://example.com/a.htm", "/site/docs/http://example.com/a.htm", false},
        {"see ftp://host/f", "/site/docs/ftp://host/f", false},
        {"../other.htm", "/site/other.htm", false},
        {"pages/../../x.htm", "/site/docs/pages/../../x.htm", false},
        {"../docs2/a.htm", "/site/docs2/a.htm", false},
        {"../docs.htm", "/site/docs.htm", false},
        {"../docs/b.htm", "/site/docs/b.htm", true},
    };
    for (const auto &c : cases)
        for (const QString &folder : {u"/site/docs"_s, u"/site/docs/"_s})
            EXPECT_EQ(kv::website::FollowsSiteLink(QString::fromLatin1(c.Link), QString::fromLatin1(c.Expanded), folder),
                      c.Follows)
                << c.Link << " in " << folder.toStdString();
    EXPECT_FALSE(kv::website::FollowsSiteLink(u"a.htm"_s, u"/a.htm"_s, QString()));
}

// With a document open, a double-clicked web image goes into it as an image, or as a link around
// the selected text; a page opens; without a document anything opens. Drags carry the same text.
TEST_F(Panel, DocumentsIntoTheOpenDocument)
{
    kvtest::writeFile(docs + u"/pic.gif"_s, "GIF89a");
    kvtest::writeFile(docs + u"/notes.zip"_s, "PK");
    TWebSitesPanel panel(&model);
    ASSERT_TRUE(model.OpenWebSite(file));
    bool documentOpen = true;
    QString selection;
    QStringList inserted;
    panel.Host.DocumentOpen = [&] { return documentOpen; };
    panel.Host.DocumentFileName = [&] { return docs + u"/pages/a.htm"_s; };
    panel.Host.SelectedText = [&] { return selection; };
    panel.Host.InsertText = [&](const QString &text) { inserted << text; };

    panel.DocumentsDoubleClick(docs + u"/pic.gif"_s);
    selection = u"see"_s;
    panel.DocumentsDoubleClick(docs + u"/pic.gif"_s);
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_TRUE(inserted[0].startsWith(u"<IMG"_s, Qt::CaseInsensitive)) << inserted[0];
    EXPECT_TRUE(inserted[0].contains(u"../pic.gif"_s));
    EXPECT_TRUE(inserted[1].startsWith(u"<A "_s, Qt::CaseInsensitive)) << inserted[1];
    EXPECT_EQ(panel.DocumentsDragText(docs + u"/index.htm"_s).left(3).toUpper(), u"<A "_s);
    panel.DocumentsDoubleClick(docs + u"/notes.zip"_s);
    panel.DocumentsDoubleClick(docs + u"/index.htm"_s);
    EXPECT_EQ(opened, QStringList{docs + u"/index.htm"_s});
    documentOpen = false;
    EXPECT_EQ(panel.DocumentsDragText(docs + u"/pic.gif"_s), docs + u"/pic.gif"_s);
    panel.DocumentsDoubleClick(docs + u"/pages/a.htm"_s);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(inserted.size(), 2);
}

// The command "popProjDocsStyles" (run by name, no menu item) links the WebSite's style sheets
// into the selected pages of the documents list, relative to the Documents folder.
TEST_F(Panel, LinkStyleSheetsCommandTakesTheSelectedPages)
{
    struct Routes : kv::ui::ICommandRoutes {
        bool Route(const QString &name, std::function<void()> handler, bool) override
        {
            return handlers.insert(name, std::move(handler)), true;
        }
        bool IsHandled(const QString &name) const override { return handlers.contains(name); }
        bool Run(const QString &name) override
        {
            if (!handlers.contains(name))
                return false;
            handlers[name]();
            return true;
        }
        QHash<QString, std::function<void()>> handlers;
    } routes;
    kvtest::writeFile(docs + u"/second.html"_s, "<p>2</p>");
    kvtest::writeFile(docs + u"/notes.txt"_s, "notes");
    QMainWindow window;
    kv::ui::TAreaSetup setup;
    setup.Window = &window;
    setup.Commands = &routes;
    kv::website::TWebSiteParts parts;
    parts.Model = [this] { return &model; };
    const kv::website::TWebSiteArea area = kv::website::SetupArea(setup, parts);
    ASSERT_TRUE(routes.IsHandled(u"popProjDocsStyles"_s));
    EXPECT_TRUE(routes.Run(u"popProjDocsStyles"_s)) << "without a panel it does nothing";

    TWebSitesPanel *panel = area.Commands->CreatePanel(&window);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(model.OpenWebSite(file));
    model.SetStyleSheetList(u"main.css,print.css"_s);
    QStringList pages, sheets;
    QString folder;
    int calls = 0;
    panel->Host.LinkStyleSheets = [&](const QStringList &p, const QStringList &s, const QString &f) {
        ++calls;
        pages = p;
        sheets = s;
        folder = f;
    };
    panel->Files()->SelectAll();
    routes.Run(u"popProjDocsStyles"_s);
    ASSERT_EQ(calls, 1);
    pages.sort();
    EXPECT_EQ(pages, (QStringList{docs + u"/index.htm"_s, docs + u"/second.html"_s}));
    EXPECT_EQ(sheets, (QStringList{u"main.css"_s, u"print.css"_s}));
    EXPECT_EQ(folder, model.HTMLDirectory());
}

namespace {
bool waitIdle(TFramePexor *browser)
{
    QElapsedTimer clock;
    clock.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    while ((clock.elapsed() < 100 || browser->Busy() || browser->GetCurrentFile().isEmpty()) && clock.elapsed() < 5000);
    return !browser->Busy();
}
} // namespace

// The browse page: no home page and No to the question loads nothing; the home page, then a page,
// Back and Forward; links that leave the Documents folder are not followed; a saved page shows
// afresh; Clear empties it.
TEST_F(Panel, BrowsePage)
{
    TWebSitesPanel panel(&model);
    ASSERT_TRUE(model.OpenWebSite(file));
    EXPECT_TRUE(panel.Pages()->isTabVisible(3));
    TFramePexor *browser = panel.Browser();
    {
        Boxes boxes({idNo});
        EXPECT_FALSE(panel.LoadHomePage());
        EXPECT_TRUE(boxes.texts.value(0).startsWith(u"You don't currently have a Home Page"_s));
    }
    EXPECT_TRUE(browser->GetCurrentFile().isEmpty());
    const QString home = docs + u"/index.html"_s;
    kvtest::writeFile(home, "<title>Home</title><a href=\"pages/a.htm\">a</a>");
    kvtest::writeFile(docs + u"/pages/a.htm"_s, "<title>Page A</title><p>a</p>");
    ASSERT_TRUE(panel.LoadHomePage());
    ASSERT_TRUE(waitIdle(browser));
    EXPECT_EQ(QFileInfo(browser->GetCurrentFile()).fileName(), u"index.html"_s);
    EXPECT_EQ(panel.BrowseTitle()->text(), u"  Home"_s);
    EXPECT_FALSE(panel.Button(u"spdWebViewBack"_s)->isEnabled());
    EXPECT_FALSE(panel.Button(u"spdWebViewForward"_s)->isEnabled());
    for (const char *name : {"spdWebViewRefresh", "spdWebViewTask", "spdWebViewEdit", "spdWebViewClear"})
        EXPECT_TRUE(panel.Button(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_TRUE(browser->OnHotSpotTargetClick(browser, QString(), u"http://example.com/"_s));
    EXPECT_TRUE(browser->OnHotSpotTargetClick(browser, QString(), u"../outside.htm"_s));
    EXPECT_FALSE(browser->OnHotSpotTargetClick(browser, QString(), u"pages/a.htm"_s));

    browser->LoadFromFile(docs + u"/pages/a.htm"_s);
    waitIdle(browser);
    EXPECT_EQ(panel.BrowseTitle()->text(), u"  Page A"_s);
    ASSERT_TRUE(panel.Button(u"spdWebViewBack"_s)->isEnabled());
    panel.Button(u"spdWebViewBack"_s)->click();
    waitIdle(browser);
    EXPECT_EQ(panel.BrowseTitle()->text(), u"  Home"_s);
    EXPECT_TRUE(panel.Button(u"spdWebViewForward"_s)->isEnabled());

    kvtest::writeFile(home, "<title>Home again</title>");
    panel.DocumentSaved(docs + u"/pages/a.htm"_s);
    waitIdle(browser);
    ASSERT_TRUE(browser->GetActiveViewer());
    EXPECT_EQ(browser->GetActiveViewer()->Title(), u"Home"_s);
    panel.DocumentSaved(home);
    waitIdle(browser);
    EXPECT_EQ(browser->GetActiveViewer()->Title(), u"Home again"_s);
    EXPECT_EQ(panel.BrowseTitle()->text(), u"  Home again"_s);
    kvtest::writeFile(home, "<title>Home, third</title>");
    panel.Button(u"spdWebViewRefresh"_s)->click();
    waitIdle(browser);
    EXPECT_EQ(panel.BrowseTitle()->text(), u"  Home, third"_s);

    panel.ClearBrowser();
    EXPECT_TRUE(panel.BrowseTitle()->text().isEmpty());
    EXPECT_FALSE(panel.Button(u"spdWebViewBack"_s)->isEnabled());
    EXPECT_TRUE(panel.Button(u"spdWebSiteHome"_s)->isEnabled());
    model.CloseWebSite(false);
    EXPECT_FALSE(panel.Pages()->isTabVisible(3));
}

// The history list shown before the panel has its size still leaves the tree and the documents
// list the larger part of the page.
TEST_F(Panel, HistoryLeavesRoomForTheTree)
{
    TWebSitesPanel panel(&model);
    panel.ShowHistory(true);
    panel.resize(300, 700);
    panel.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.HistoryList()->isVisible());
    EXPECT_GT(panel.Tree()->height() + panel.Files()->height(), 3 * panel.HistoryList()->height());
}

// The tree keeps the height stored for it once the panel, built hidden, is shown at its size.
TEST_F(Panel, TheTreeKeepsItsStoredHeight)
{
    storeInteger(kProjects, u"Split"_s, 120);
    TWebSitesPanel panel(&model);
    panel.resize(300, 700);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    kvtest::drainEvents();
    auto *splitter = panel.findChild<QSplitter *>(u"splitWebSiteFiles"_s);
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->sizes().value(0), 120);
    EXPECT_GT(splitter->sizes().value(1), 300);
}

// Neither the tree nor the documents list comes back shut: a stored position of 0, or one past the
// panel's height, leaves each pane at least three lines; a panel never shown in a run (built hidden
// with a WebSite from the command line) keeps the stored position rather than writing its own 0.
TEST_F(Panel, NoPaneComesBackShut)
{
    for (const int stored : {0, 5, 100000}) {
        SCOPED_TRACE(stored);
        storeInteger(kProjects, u"Split"_s, stored);
        TWebSitesPanel panel(&model);
        panel.resize(300, 700);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        kvtest::drainEvents();
        const int least = 3 * panel.Tree()->fontMetrics().height();
        EXPECT_GE(panel.Tree()->height(), least);
        EXPECT_GE(panel.Files()->height(), least);
    }
    storeInteger(kProjects, u"Split"_s, 140);
    {
        TWebSitesPanel hidden(&model);
        hidden.SaveState();
    }
    EXPECT_EQ(storedInteger(kProjects, u"Split"_s), 140);
}

// A WebSite opened before the panel is built (from the command line, by a second program copy)
// shows in the new panel: its node and its documents.
TEST_F(Panel, BuiltWhileAWebSiteIsOpen)
{
    ASSERT_TRUE(model.OpenWebSite(file));
    TWebSitesPanel panel(&model);
    ASSERT_EQ(panel.Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(panel.Tree()->topLevelItem(0)->text(0), u"site"_s);
    EXPECT_EQ(listedNames(*panel.Files()), (QStringList{u"index.htm"_s, u"pages"_s}));
}

// The filter combo is 147 pixels wide, also in the narrowest dock the panel allows, and never
// covers the view-style buttons beside it.
TEST_F(Panel, FilterComboKeepsItsWidth)
{
    TWebSitesPanel panel(&model);
    for (const int width : {400, 0}) {
        panel.resize(std::max(width, panel.minimumSizeHint().width()), 500);
        panel.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(panel.FilterCombo()->width(), 147) << width;
        EXPECT_LE(panel.FilterCombo()->geometry().right(), panel.Button(u"spdWebSiteIcon"_s)->geometry().left()) << width;
        EXPECT_LE(panel.Button(u"spdWebSiteHistory"_s)->geometry().right(), panel.FilterCombo()->parentWidget()->width())
            << width;
    }
}
