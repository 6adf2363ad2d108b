/*
 * Runs the web site dialogs as a user would and checks the files they leave on disk. Dialogs that
 * block are steered by a step queued with whenShown, which has to come before the call that opens
 * the dialog. Message boxes and file dialogs are answered through hooks, and a hook must be
 * removed or restored before the locals it refers to go away. The page tests write real files into
 * temporary directories, let the dialog work on them and then compare the bytes.
 */
#include "ui/net/ftpprogress.h"
#include "ui/publish/publishcommands.h"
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
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>


using namespace Qt::StringLiterals;

namespace {

// The timer has no delay but needs an event loop, so the step first runs once the dialog has
// started its own. The step is copied into the timer, while the locals it refers to must live
// until the dialog closes. It gets null if the active modal widget is no QDialog.
void whenShown(std::function<void(QDialog *)> step)
{
    QTimer::singleShot(0, [step] { step(qobject_cast<QDialog *>(QApplication::activeModalWidget())); });
}

void writeFile(const QString &path, const QByteArray &data)
{
    // Creates the folders on the way, so "sub/b.htm" can be written into a fresh directory. A
    // failed open is reported as a failure but ends just this helper, not the test that called it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a comparison with the expected markup fails
    // rather than the read itself.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers every message box with OK and keeps its text.
struct Boxes {
    QStringList texts;
    Boxes()
    {
        // The hook keeps a pointer to this object, so the object must stay where it was built for
        // as long as the hook is set.
        kv::setMessageBoxHook([this](const MessageBoxRequest &r) {
            texts << r.Text;
            return idOK;
        });
    }
    // Without this, a message box in a later test would write into a destroyed list.
    ~Boxes() { kv::setMessageBoxHook({}); }
};

} // namespace

TEST(PublishTo, ChoiceAfterContinue)
{
    TfrmPublishTo dialog;
    // Reading and clicking happen inside the step because Execute returns no earlier than the
    // dialog closes. The choice is read from PublishChoice afterwards.
    whenShown([&](QDialog *) {
        EXPECT_TRUE(dialog.rbServer->isChecked());
        dialog.rbDocument->setChecked(true);
        dialog.findChild<QPushButton *>(u"btnContinue"_s)->click();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.PublishChoice, 1);
    // The same dialog object is executed again: rejecting makes Execute return false, even after
    // an earlier run that was accepted.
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
        // Pressed with both fields still empty, which gives the first of the two messages checked
        // below.
        ok->click();
        dialog.memFind->setPlainText(u"same"_s);
        dialog.memReplace->setPlainText(u"same"_s);
        ok->click();
        // Both refusals must leave the dialog open, otherwise the valid texts that follow could
        // not be entered.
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
    // The edit holds the line break as "\n" and the dialog hands it on as "\r", so code that
    // searches with FindText has to expect a CR.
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
    // The last argument matches where the tag starts in the page: 3 in a.htm, behind "<p>", and 0
    // in b.htm. The reference is given as the page spells it, so the same target is "old.gif" here
    // and "../old.gif" one folder down.
    entry.AddDetails(d + u"/a.htm"_s, entry.Target, u"old.gif"_s, u"<img src=\"old.gif\">"_s, 3);
    entry.AddDetails(d + u"/sub/b.htm"_s, entry.Target, u"../old.gif"_s, u"<img src=\"../old.gif\">"_s, 0);
    TfrmEditError dialog(entry, TfrmEditError::emReplace, d);
    whenShown([&](QDialog *) {
        EXPECT_EQ(dialog.lvDocuments->count(), 2);
        EXPECT_EQ(dialog.lvDocuments->item(1)->text(), u"sub/b.htm"_s);
        // Selecting a row is enough to switch the dialog to "selected"; the radio button is
        // checked and not clicked.
        dialog.lvDocuments->item(1)->setSelected(true);
        EXPECT_TRUE(dialog.rbSelected->isChecked());
        dialog.edtTarget->setText(d + u"/new.gif"_s);
        dialog.findChild<QPushButton *>(u"btnUpdate"_s)->click();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_FALSE(dialog.AllHandled);
    // The full path typed as the target is written relative to the page's own folder, so from sub
    // the new file is "../new.gif".
    EXPECT_EQ(readFile(d + u"/sub/b.htm"_s), "<img src=\"../new.gif\">");
    EXPECT_EQ(readFile(d + u"/a.htm"_s), "<p><img src=\"old.gif\"></p>");
    // The dialog works on the caller's entry and takes out the uses it has dealt with. One of two
    // is left, which is why AllHandled is false.
    ASSERT_EQ(entry.GetCount(), 1);
    EXPECT_EQ(entry.GetItem(0)->Document, d + u"/a.htm"_s);
}

// Collecting a resource used by three documents copies it once and points all three tags at it.
TEST(EditError, CollectCopiesOnceForAllPages)
{
    // Two separate directories, so the picture lies outside the site and has to be collected.
    QTemporaryDir dir, outside;
    const QString d = dir.path();
    writeFile(outside.path() + u"/logo.png"_s, "PNG");
    TResourceDocList entry;
    entry.Target = outside.path() + u"/logo.png"_s;
    entry.Found = FoundFileAt(entry.Target); // as the check found it
    // The third page is one folder deeper, to show that the path to the shared copy is worked out
    // for each page.
    for (const char *name : {"a.htm", "b.htm", "s/c.htm"}) {
        const QString doc = d + u'/' + QString::fromLatin1(name);
        const QString tag = u"<img src=\"file://"_s + entry.Target + u"\">"_s;
        writeFile(doc, tag.toUtf8());
        entry.AddDetails(6, doc, entry.Target, u"file://"_s + entry.Target, tag, 0);
    }
    TfrmEditError dialog(entry, TfrmEditError::emCollect, d);
    whenShown([&](QDialog *) {
        // Collecting needs no target from the user, so the field for it stays hidden.
        EXPECT_FALSE(dialog.edtTarget->isVisible());
        EXPECT_EQ(dialog.rbAll->text(), u"Collect for All Pages"_s);
        dialog.findChild<QPushButton *>(u"btnUpdate"_s)->click();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_TRUE(dialog.AllHandled);
    // The list must equal exactly one name: a second copy under another name would fail here.
    EXPECT_EQ(QDir(d + u"/Resources"_s).entryList(QDir::Files), QStringList{u"logo.png"_s});
    EXPECT_EQ(readFile(d + u"/a.htm"_s), "<img src=\"Resources/logo.png\">");
    EXPECT_EQ(readFile(d + u"/s/c.htm"_s), "<img src=\"../Resources/logo.png\">");
}

// Three steps are taken with a maximum of 2, and the bar stays at 2. Cancelling closes nothing by
// itself here: the click sets a state that the working loop has to ask for through Cancelled().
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

// Body and Information run over the folder or the chosen files with what the document dialogs
// answer, each after the multi-file question; without those dialogs the two are not offered.
TEST(WSReplace, BodyAndInformationUpdateTheChosenDocuments)
{
    QTemporaryDir home;
    const QString docs = home.filePath(u"docs"_s), a = docs + u"/a.htm"_s, b = docs + u"/sub/b.htm"_s,
                  notes = docs + u"/notes.txt"_s;
    writeFile(a, "<html><head><title>A</title></head><body>x</body></html>");
    writeFile(b, "<html><head></head><body bgcolor=red>y</body></html>");
    // A text file with head and body tags in it: if it were treated as a page, its contents would
    // change, so the check on it means something.
    writeFile(notes, "<head></head><body>");
    kvtest::writeSmallWebSite(home.filePath(u"site.kws"_s), docs);
    TKorvexProject model;
    ASSERT_TRUE(model.OpenWebSite(home.filePath(u"site.kws"_s)));
    QStringList questions;
    // Answers Yes to the multi-file question and keeps the wording. It refers to a local list, so
    // it is cleared again at the end of the test.
    kv::setMessageBoxHook([&](const MessageBoxRequest &r) {
        questions << r.Text;
        return idYes;
    });
    TPublishingHost host;
    host.ChooseBodyTag = [](QString &tag) {
        tag = u"<BODY BGCOLOR=\"#FFFFFF\">"_s;
        return true;
    };
    // The host hands over a function and not a finished head, because the new head depends on each
    // document's old one. It gets what stands in the head and returns what shall stand there: for
    // the empty head of b.htm, just the META tag.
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
    // Without a list of files the run covers the folder and its subfolder. The old body tag is
    // replaced whole, so "bgcolor=red" does not survive, while the text behind it does.
    kv::ui::ShowSiteReplace(&model, host, docs);
    EXPECT_EQ(readFile(a), QByteArray("<html><head><title>A</title></head><BODY BGCOLOR=\"#FFFFFF\">x</body></html>"));
    EXPECT_EQ(readFile(b), QByteArray("<html><head></head><BODY BGCOLOR=\"#FFFFFF\">y</body></html>"));
    click("btnInformation");
    // With a list, the folder no longer decides: a.htm lies in it but is not listed and must stay
    // as the first run left it.
    kv::ui::ShowSiteReplace(&model, host, docs, {b, notes});
    EXPECT_EQ(readFile(a), QByteArray("<html><head><title>A</title></head><BODY BGCOLOR=\"#FFFFFF\">x</body></html>"));
    EXPECT_EQ(readFile(b), QByteArray("<html><HEAD><META NAME=\"Author\" CONTENT=\"Ann\"></HEAD>"
                                      "<BODY BGCOLOR=\"#FFFFFF\">y</body></html>"));
    EXPECT_EQ(readFile(notes), QByteArray("<head></head><body>"));
    const QString question = u"Are you sure you want to continue with this multi-file operation?"_s;
    // One question for each run, not one for each document.
    EXPECT_EQ(questions, (QStringList{question, question}));

    TPublishingHost bare;
    // Starts as true so that the check below fails if the step never ran, rather than passing
    // unnoticed.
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
        // Set before the dialog is built and Browse is pressed, so each round sees its own
        // setting.
        options.SetDlgCurrentDir(followCurrent);
        QString startedIn;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        // The hook takes the place of running the file dialog: it notes how the dialog was set up,
        // selects a file and reports acceptance. SetDialogHook returns the hook that was set
        // before, which goes back right after the click.
        const auto previous = TFileDialog::SetDialogHook([&](QFileDialog *dialog) {
            startedIn = dialog->directory().absolutePath();
            mode = dialog->fileMode();
            dialog->selectFile(pictures.filePath(u"first.gif"_s));
            return int(QDialog::Accepted);
        });
        TfrmEditError dialog(entry, TfrmEditError::emReplace, docs.path());
        dialog.btnBrowse->click();
        TFileDialog::SetDialogHook(previous);
        // Both sides go through absolutePath(), so they are compared in the same form. Following
        // the current folder gives the pictures folder, otherwise the folder passed to the
        // dialog's constructor.
        EXPECT_EQ(startedIn, QDir(followCurrent ? pictures.path() : docs.path()).absolutePath()) << followCurrent;
        EXPECT_EQ(mode, QFileDialog::ExistingFiles);
        // Compares the file name alone, so the test does not depend on how the field writes the
        // folder.
        EXPECT_EQ(QFileInfo(dialog.edtTarget->text()).fileName(), u"first.gif"_s);
    }
}
