// The WebSite properties dialog: what it loads and writes back, its enabling rules, its list
// editing, the refused change of the Documents folder, and a second program that sees the saved
// values after the change signal.

#include "ui/website/websitehooks.h"
#include "ui/website/websiteproperties.h"
#include "../../website/sitetoolclient.h"
#include "../../website/websitefixture.h"
#include "common/testsupport.h"
#include "core/scrambler.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "website/checkfile.h"
#include "website/project.h"
#include "website/structuredfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using kv::website::TfrmProject;

namespace {

// Answers every message box raised while it lives and keeps each text in order of appearance.
// Queued replies are used first to last. Once they run out, a yes/no box gets No and any other
// gets OK, so a test that queues nothing agrees to nothing. The hook holds a pointer to this
// object, so the object must stay where it was built.
struct Boxes {
    explicit Boxes(QList<int> replies = {})
        : hook([this, replies](const MessageBoxRequest &r) mutable {
              texts << r.Text;
              return replies.isEmpty() ? (r.Buttons == mbYesNo ? idNo : idOK) : replies.takeFirst();
          })
    {
    }
    // Declared before the hook, so it exists before the first box can be recorded and is destroyed
    // only after the hook is gone.
    QStringList texts;
    ScopedMessageBoxHook hook;
};

// Answers input prompts from a list, one entry per prompt, and puts the earlier query function
// back when it goes out of scope. An exhausted list gives nullopt, which is not the same as an
// empty QString in the list: that is returned as an answer with no text.
struct Answers {
    explicit Answers(QStringList answers)
        : previous(kv::website::SetInputQuery([this, answers](const QString &, const QString &) mutable -> std::optional<QString> {
              if (answers.isEmpty())
                  return std::nullopt;
              return answers.takeFirst();
          }))
    {
    }
    ~Answers() { kv::website::SetInputQuery(previous); }
    kv::website::TInputQuery previous;
};

// Gives each test its own home, program folder and WebSite file. A test edits through open() and
// then checks the outcome through reread() or bytes(), which go to the file rather than to the
// dialog's own storage.
class Properties : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(program.path() + u'/');
        QDir().mkpath(docs);
        auto root = kvtest::writeSmallWebSite(file, docs);
        // Stored in lower case on purpose: loading has to show the attribute as "SRC" with the tag
        // checked, and saving has to rewrite the entry as "SCRIPT" with "SRC,True".
        WriteStgString(root.get(), u"UploadTags"_s, u"script"_s, u"src,true"_s);
        WriteStgString(root.get(), u"Internet"_s, u"Password"_s, ScramblePassword(u"pw"_s, u"ENC"_s));
        // Counted in minutes: 125 is 2 * 60 + 5, shown as "2 hours 5 minutes".
        WriteStgInteger(root.get(), u"History"_s, u"Time Open"_s, 125);
        root->Commit();
    }
    // The dialog on the WebSite, loaded.
    std::unique_ptr<TfrmProject> open()
    {
        auto d = std::make_unique<TfrmProject>();
        d->WebSiteNodeText = u"site"_s;
        d->WebSiteNode = kv::website::TProjectNodeData{file, docs, 0};
        // Opened for writing in transacted mode, so edits stay out of the file until they are
        // committed. The unique_ptr gives up ownership here because the dialog holds a shared
        // pointer.
        d->WebSiteStorage = std::shared_ptr<TPTStgStorage>(
            OpenStorageFile(file, STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE).release());
        // Has to differ from the "{OTHER}" entry that DocumentsFolderChange puts in the check
        // file, or that entry would not stand for another process.
        d->PID = u"{ME}"_s;
        d->LoadSettings();
        return d;
    }
    // A new storage on each call, so it shows what has been committed and not what an open dialog
    // still holds.
    std::unique_ptr<TPTStgStorage> reread() { return OpenStorageFile(file, STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED); }
    // The whole file as raw bytes, so a test for "nothing written" also notices changes to values
    // it does not name.
    QByteArray bytes()
    {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    kvtest::ScopedKorvexHome home;
    QTemporaryDir program, dir;
    // Both paths are built from dir, which must therefore be declared before them.
    QString docs = dir.filePath(u"docs"_s), file = dir.filePath(u"site.kws"_s);
};

QStringList storedNames(TPTStgStorage *r, const QString &section)
{
    QStringList names;
    ListStgStreams(r, section, names);
    // Sorted so that the comparison does not depend on the order in which the storage lists its
    // streams.
    names.sort();
    return names;
}

} // namespace

// What the dialog shows of a WebSite, with the defaults of missing values.
TEST_F(Properties, LoadsEveryPage)
{
    Boxes boxes;
    auto d = open();
    EXPECT_EQ(d->windowTitle(), u"WebSite Properties"_s);
    EXPECT_EQ(d->pages->currentIndex(), 1) << "opens on Directories / Backups";
    EXPECT_EQ(d->lblName->text(), u"site"_s);
    EXPECT_EQ(d->lblCreated->text(), u"Saturday 5 March 2022, 3:07pm"_s);
    EXPECT_EQ(d->lblTime->text(), u"2 hours 5 minutes"_s);
    EXPECT_EQ(d->txtDocuments->text(), docs);
    EXPECT_EQ(d->txtBackup->text(), ProgramFolder() + u"site Backup"_s);
    EXPECT_FALSE(d->txtBackup->isEnabled());
    EXPECT_EQ(d->txtWebServer->text(), u"www.example.org"_s);
    EXPECT_EQ(d->txtPassword->text(), u"pw"_s);
    EXPECT_EQ(d->spinPort->value(), 21);
    EXPECT_EQ(d->spinTimeOut->value(), 10);
    EXPECT_EQ(d->cmbServers->currentText(), u"[None]"_s);
    EXPECT_TRUE(d->chkNoPublish->isChecked());
    // Disabled because "NoPublish" is checked; SavesWhatWasChanged unchecks that box and sees this
    // one become enabled.
    EXPECT_FALSE(d->chkRemoveCR->isEnabled());
    EXPECT_FALSE(d->radTagCase->isEnabled());
    EXPECT_EQ(d->lstExtensions->count(), 4);
    // A tag stored in lower case: the attribute upper-cased, checked for "true" in any case.
    QTreeWidgetItem *script = d->lvUploadTags->findItems(u"script"_s, Qt::MatchExactly).value(0);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->checkState(0), Qt::Checked);
    d->lvUploadTags->setCurrentItem(script);
    EXPECT_EQ(d->txtUpAtt->text(), u"SRC"_s);
    QTreeWidgetItem *a = d->lvUploadTags->findItems(u"A"_s, Qt::MatchExactly).value(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->checkState(0), Qt::Unchecked);
    // Loading alone must not raise a message box.
    EXPECT_TRUE(boxes.texts.isEmpty());
}

// The changes of several pages written back: port, upload tags (upper-cased), extensions with a
// gap, replacements, the timer reset and "[None]".
TEST_F(Properties, SavesWhatWasChanged)
{
    {
        // The second Yes is used up by the refusal of the repeated "<b>", whose text is expected
        // at index 1 below.
        Boxes boxes({idYes, idYes});
        auto d = open();
        d->spinPort->setValue(2121);
        d->chkNoPublish->setChecked(false);
        EXPECT_TRUE(d->chkRemoveCR->isEnabled());
        d->chkRemoveCR->setChecked(true);
        d->spdTimeClick();
        EXPECT_EQ(d->lblTime->text(), u"0 hours 0 minutes"_s);
        {
            // Taken strictly in the order of the clicks: "embed2" for the tag, "<b>", "<i>" and
            // "<b>" for the replacements, then "ext", an empty answer and "last" for the
            // extensions. Adding or moving a click shifts every later answer.
            Answers answers({u"embed2"_s, u"<b>"_s, u"<i>"_s, u"<b>"_s, u"ext"_s, QString(), u"last"_s});
            d->butAddTagClick();
            d->txtUpAtt->setText(u"data"_s);
            // QLineEdit sends textEdited only for typing, not for setText, so the signal is raised
            // by hand to imitate the user.
            Q_EMIT d->txtUpAtt->textEdited(u"data"_s);
            d->butAddReplaceClick();
            // Goes to the "<b>" item just added, which is why Replace\0 is later expected to hold
            // "<strong>".
            d->memWith->setPlainText(u"<strong>"_s);
            d->butAddReplaceClick();
            d->butAddReplaceClick(); // "<b>" again: refused
            // Removes the four loaded extensions, so the three added next take rows 0, 1 and 2.
            d->lstExtensions->clear();
            d->butAddExtClick();
            d->butAddExtClick();
            d->butAddExtClick();
        }
        d->cmbServers->setCurrentIndex(0);
        // Choosing "[None]" empties the server and puts the port back to 21. The 2121 set earlier
        // is lost, so the server and port meant to be saved are entered after this call.
        d->cmbServersChange();
        EXPECT_TRUE(d->txtWebServer->text().isEmpty());
        EXPECT_EQ(d->spinPort->value(), 21);
        d->txtWebServer->setText(u"ftp.example.org"_s);
        d->spinPort->setValue(2121);
        d->accept();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(boxes.texts.value(1), u"There is already a Replace item for this string."_s);
    }
    // Read only after the block has ended and the dialog has released its storage.
    auto r = reread();
    EXPECT_EQ(ReadStgInteger(r.get(), u"Internet"_s, u"Port"_s, 0), 2121);
    EXPECT_EQ(ReadStgString(r.get(), u"Internet"_s, u"Server"_s), u"ftp.example.org"_s);
    EXPECT_EQ(ReadStgString(r.get(), u"Internet"_s, u"Name"_s), u"[None]"_s);
    EXPECT_EQ(ReadStgString(r.get(), u"Internet"_s, u"User"_s), QString());
    EXPECT_EQ(ReadStgInteger(r.get(), u"History"_s, u"Time Open"_s, -1), 0);
    // The fallback 9 is neither 0 nor 1, so a value that was never written fails the check instead
    // of passing as unchecked.
    EXPECT_EQ(ReadStgByte(r.get(), u"Publishing"_s, u"NoPublish"_s, 9), 0);
    EXPECT_EQ(ReadStgByte(r.get(), u"Publishing"_s, u"RemoveCR"_s, 9), 1);
    EXPECT_EQ(ReadStgString(r.get(), u"UploadTags"_s, u"SCRIPT"_s), u"SRC,True"_s);
    EXPECT_EQ(ReadStgString(r.get(), u"UploadTags"_s, u"EMBED2"_s), u"DATA,True"_s);
    EXPECT_EQ(ReadStgString(r.get(), u"UploadTags"_s, u"A"_s), u"HREF,False"_s);
    // The empty answer in row 1 is not stored, yet the rows after it keep their numbers: "ext" is
    // 0 and "last" is 2.
    EXPECT_EQ(storedNames(r.get(), u"Extensions"_s), (QStringList{u"0"_s, u"2"_s}));
    EXPECT_EQ(ReadStgString(r.get(), u"Extensions"_s, u"2"_s), u"last"_s);
    EXPECT_EQ(ReadStgString(r.get(), u"Replace\\0"_s, u"From"_s), u"<b>"_s);
    EXPECT_EQ(ReadStgString(r.get(), u"Replace\\0"_s, u"ReplaceText"_s), u"<strong>"_s);
    EXPECT_EQ(ReadStgString(r.get(), u"Replace\\1"_s, u"From"_s), u"<i>"_s);
    // The default backup path is written out even though the user never touched it.
    EXPECT_EQ(ReadStgString(r.get(), u"Directories"_s, u"Backup"_s), ProgramFolder() + u"site Backup"_s);
}

// Cancel writes nothing, a reset timer included.
TEST_F(Properties, CancelWritesNothing)
{
    const QByteArray before = bytes();
    {
        Boxes boxes({idYes});
        auto d = open();
        d->spdTimeClick();
        d->spinPort->setValue(99);
        d->reject();
    }
    // Compared once the dialog is destroyed, so a write made during its teardown would show as
    // well.
    EXPECT_EQ(bytes(), before);
}

// Another user's process in the ".chk": the Documents folder can not change, the field reverts,
// the dialog stays open and nothing is written. With only this process listed it is asked for and,
// after Yes, the model reopens the WebSite.
TEST_F(Properties, DocumentsFolderChange)
{
    const QString other = dir.filePath(u"other"_s);
    QDir().mkpath(other);
    TCheckFile(TKorvexProject::CheckFileName(file)).WriteString(u"Processes"_s, u"{OTHER}"_s, u"Active"_s);
    const QByteArray before = bytes();
    {
        Boxes boxes;
        auto d = open();
        d->txtDocuments->setText(other);
        // An unrelated edit made alongside the folder change: the refusal has to hold back the
        // whole save, not just the folder.
        d->spinPort->setValue(2121);
        d->accept();
        EXPECT_NE(d->result(), QDialog::Accepted);
        // Comparing the whole list also proves that no confirmation was asked before or after the
        // refusal.
        EXPECT_EQ(boxes.texts, QStringList{u"Sorry. This WebSite is currently in use by another user. You cannot change it's base directory at the moment."_s});
        EXPECT_EQ(d->txtDocuments->text(), docs);
    }
    EXPECT_EQ(bytes(), before);

    TCheckFile(TKorvexProject::CheckFileName(file)).DeleteKey(u"Processes"_s, u"{OTHER}"_s);
    int reopened = 0;
    {
        Boxes boxes({idYes});
        auto d = open();
        d->ReopenWebSite = [&] { ++reopened; };
        d->txtDocuments->setText(other);
        d->accept();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_TRUE(boxes.texts.value(0).startsWith(u"Changing the WebSite directory will remap the WebSite"_s));
    }
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(ReadStgString(reread().get(), u"Directories"_s, u"Documents"_s), other);
}

// The user's own change of the documents folder or of where uploads go, made here, counts as agreed
// to for a WebSite whose documents folder lies outside its own folder; an OK that changes neither
// agrees to nothing.
TEST_F(Properties, TheUsersChangeOfTheFolderOrTheServerIsAgreedTo)
{
    // A separate temporary directory, because the documents folder must not lie under the one that
    // holds the WebSite file.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(u"docs"_s), other = elsewhere.filePath(u"other"_s);
    QDir().mkpath(outside);
    QDir().mkpath(other);
    // The time-out row is the control: it saves a real change but must leave the WebSite not
    // agreed to. The other rows each change the folder or the place uploads go to.
    const struct {
        const char *name;
        std::function<void(TfrmProject &)> change;
        bool agreed;
    } rows[] = {
        {"the time-out only", [](TfrmProject &d) { d.spinTimeOut->setValue(30); }, false},
        {"the documents folder", [&](TfrmProject &d) { d.txtDocuments->setText(other); }, true},
        {"the server", [](TfrmProject &d) { d.txtWebServer->setText(u"www.example.net"_s); }, true},
        {"the port", [](TfrmProject &d) { d.spinPort->setValue(2121); }, true},
        {"a local upload folder", [&](TfrmProject &d) {
             d.chkLocal->setChecked(true);
             d.txtUpload->setText(other);
         }, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A new home and a rewritten WebSite for each row keep the result of one row from deciding
        // the next.
        kvtest::ScopedKorvexHome fresh;
        kvtest::writeSmallWebSite(file, outside)->Commit();
        {
            Boxes boxes({idYes}); // the change of the documents folder
            auto d = open();
            row.change(*d);
            d->accept();
            EXPECT_EQ(d->result(), QDialog::Accepted);
        }
        // A new project opened from the file, so the agreement must have outlived the dialog.
        TKorvexProject project;
        ASSERT_TRUE(project.OpenWebSite(file));
        EXPECT_EQ(project.IsAgreedTo(), row.agreed);
        project.CloseWebSite(false);
    }
}

// The page tree and AutoReplace's enabling and selection rules.
TEST_F(Properties, PagesAndReplaceList)
{
    Boxes boxes({idYes, idYes});
    auto d = open();
    d->ShowPage(u"AutoReplace"_s);
    EXPECT_EQ(d->pages->currentIndex(), 6) << "Publishing while Don't Publish is checked";
    EXPECT_EQ(d->tvProject->currentItem()->text(0), u"Publishing"_s);
    d->chkNoPublish->setChecked(false);
    d->ShowPage(u"AutoReplace"_s);
    EXPECT_EQ(d->pages->currentIndex(), 7);
    // An unknown page name leaves the current page showing.
    d->ShowPage(u"Nothing"_s);
    EXPECT_EQ(d->pages->currentIndex(), 7);
    EXPECT_FALSE(d->butDeleteReplace->isEnabled());
    EXPECT_FALSE(d->memWith->isEnabled());
    Answers answers({u"one"_s, u"two"_s, u"three"_s});
    for (int i = 0; i < 3; ++i)
        d->butAddReplaceClick();
    EXPECT_TRUE(d->butDeleteReplace->isEnabled());
    // With one, two, three in the list, deleting row 1 moves "three" up into the selection.
    // Deleting that last row makes the selection fall back to "one".
    d->lstReplace->setCurrentRow(1);
    d->butDeleteReplaceClick();
    EXPECT_EQ(d->lstReplace->currentItem()->text(), u"three"_s);
    d->butDeleteReplaceClick();
    EXPECT_EQ(d->lstReplace->currentItem()->text(), u"one"_s);
    ASSERT_EQ(d->Replacements().size(), 1);
    d->chkReplaceFile->setChecked(true);
    EXPECT_TRUE(d->txtReplaceFile->isEnabled());
    EXPECT_TRUE(d->memWith->isReadOnly());
    // The checkbox changes the item in memory at once, without waiting for OK.
    EXPECT_TRUE(d->Replacements()[0].UseFile);
    d->chkBackup->setChecked(true);
    EXPECT_TRUE(d->txtBackup->isEnabled());
    EXPECT_TRUE(d->chkBackupPrompt->isEnabled());
}

// The dialog opens on the folders, with no page chosen in the tree. A click on AutoReplace while
// "Don't Publish on Upload" is ticked shows Publishing and chooses it in the tree.
TEST_F(Properties, OpensOnTheFoldersAndAutoReplaceGivesWayToPublishing)
{
    auto d = open();
    d->show();
    QApplication::setActiveWindow(d.get());
    d->activateWindow();
    QApplication::processEvents();
    EXPECT_EQ(d->pages->currentWidget()->objectName(), u"tabDirectories"_s);
    EXPECT_TRUE(d->tvProject->selectedItems().isEmpty());

    // The recursive flag is needed to find items below the top level of the tree.
    QTreeWidgetItem *replace = d->tvProject->findItems(u"AutoReplace"_s, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(replace, nullptr);
    ASSERT_TRUE(d->chkNoPublish->isChecked());
    // Item views take mouse events on their viewport, and visualItemRect gives viewport
    // coordinates, so this follows the same path as a user's click.
    QTest::mouseClick(d->tvProject->viewport(), Qt::LeftButton, {}, d->tvProject->visualItemRect(replace).center());
    EXPECT_EQ(d->pages->currentWidget()->objectName(), u"tabPublishing"_s);
    ASSERT_EQ(d->tvProject->selectedItems().size(), 1);
    EXPECT_EQ(d->tvProject->selectedItems()[0]->text(0), u"Publishing"_s);
    // Selection and current item are separate in Qt, so both must have moved to Publishing.
    EXPECT_EQ(d->tvProject->currentItem()->text(0), u"Publishing"_s);

    d->chkNoPublish->setChecked(false);
    QTest::mouseClick(d->tvProject->viewport(), Qt::LeftButton, {}, d->tvProject->visualItemRect(replace).center());
    EXPECT_EQ(d->pages->currentWidget()->objectName(), u"tabReplace"_s);
    d->reject();
}

// A second program with the WebSite open sees the saved values once it has had the change signal.
TEST_F(Properties, SecondProgramSeesTheChangeAfterTheSignal)
{
    QTemporaryDir otherHome;
    // The tool runs with its own home, apart from the one this test uses.
    kvtest::SiteTool tool(otherHome.path());
    ASSERT_EQ(tool.ask(u"open "_s + file), u"ok"_s);
    // No port is stored yet, so the tool reports -1 where the dialog would show its default of 21.
    EXPECT_EQ(tool.ask(u"getint Internet Port"_s), u"-1"_s);

    TKorvexProject model;
    ASSERT_TRUE(model.OpenWebSite(file));
    // The dialog works on the model's own storage and process id instead of a second opening of
    // the file, and its return value tells the model whether OK was accepted.
    model.Host.RunPropertiesDialog = [&] {
        auto d = std::make_unique<TfrmProject>();
        d->WebSiteNodeText = u"site"_s;
        d->WebSiteNode = kv::website::TProjectNodeData{file, docs, 0};
        d->WebSiteStorage = model.Root();
        d->PID = model.PID();
        d->LoadSettings();
        d->spinPort->setValue(2121);
        QTreeWidgetItem *img = d->lvUploadTags->findItems(u"IMG"_s, Qt::MatchExactly).value(0);
        img->setCheckState(0, Qt::Unchecked);
        d->accept();
        return d->result() == QDialog::Accepted;
    };
    model.ShowPropertiesDialog();
    // A separate opening of the file sees the port, so the change was committed and not merely
    // held in the model's storage.
    EXPECT_EQ(ReadStgInteger(reread().get(), u"Internet"_s, u"Port"_s, 0), 2121);
    EXPECT_EQ(ReadStgString(reread().get(), u"UploadTags"_s, u"IMG"_s), u"SRC,False"_s);
    // The other copy reads its own snapshot until its poll sees the change signal.
    ASSERT_TRUE(kvtest::waitFor([&] {
        // Polled on each attempt, since the tool keeps answering from its old snapshot until a
        // poll notices the signal.
        tool.ask(u"poll"_s);
        return tool.ask(u"getint Internet Port"_s) == u"2121"_s;
    }));
    EXPECT_EQ(tool.ask(u"get UploadTags IMG"_s), u"SRC,False"_s);
    EXPECT_EQ(tool.ask(u"close"_s), u"ok"_s);
    model.CloseWebSite(false);
}
