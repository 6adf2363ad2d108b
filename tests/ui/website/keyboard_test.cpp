// The WebSite windows as a keyboard user meets them, page by page: every label's letter leads to its
// field, no two controls share a letter, every control has a name a screen reader reads, Return in
// any single-line field presses the dialog's default button and Esc cancels.

#include "ui/publish/websitedialogs.h"
#include "ui/website/taskdialog.h"
#include "ui/website/websiteproperties.h"
#include "ui/website/websitewizard.h"
#include "../../website/websitefixture.h"
#include "common/dialogaudit.h"
#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "ui/filedialogs/filedialog.h"
#include "platform/programfolder.h"
#include "website/structuredfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

struct View {
    QString Name;
    std::function<void(QDialog *)> Show; // brings the page into view; may be empty
};

// One entry of the audit table. Make is called anew for each step, so a key that closes the dialog
// cannot affect the next step. A window without views would not be tested at all, so even a
// single-page window lists one.
struct Window {
    QString Name;
    std::function<std::unique_ptr<QDialog>()> Make;
    std::function<void(QDialog *)> Run; // shows it modally, as its caller does
    QList<View> Views;
};

// Returns the first default button that is visible, or null. The visibility test passes over
// buttons on pages not in view, so the answer holds for the current page and has to be asked for
// after the view is up.
QPushButton *defaultButton(QDialog *dialog)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->isDefault() && button->isVisible())
            return button;
    return nullptr;
}

// Makes the window, runs it and, once it shows, brings the view up and takes the step there; the
// window is closed afterwards when the step left it open.
void whileShown(const Window &w, const View &view, const std::function<void(QDialog *)> &step)
{
    std::unique_ptr<QDialog> dialog = w.Make();
    QDialog *d = dialog.get();
    // The step is queued first because Run blocks until the dialog closes. view and step are
    // captured by reference, which relies on Run being such a modal call. With d as context, the
    // timer is dropped if the dialog is destroyed before it fires.
    QTimer::singleShot(0, d, [d, &view, &step] {
        if (view.Show)
            view.Show(d);
        QApplication::processEvents();
        step(d);
        // Return or Esc may already have closed the dialog; otherwise this ends its modal loop so
        // that Run can return.
        if (d->isVisible())
            d->reject();
    });
    w.Run(d);
}

class KeyboardAudit : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(program.path() + u'/');
        QDir().mkpath(docs);
        kvtest::writeSmallWebSite(file, docs)->Commit();
        entry.Target = docs + u"/old.gif"_s;
        entry.AddDetails(docs + u"/index.htm"_s, entry.Target, u"old.gif"_s, u"<img src=\"old.gif\">"_s, 0);
    }

    // The entries capture this and read docs, file and entry when they are run, so the list must
    // not outlive the fixture.
    QList<Window> windows()
    {
        auto runKv = [](QDialog *d) { static_cast<TKvDialog *>(d)->Execute(); };
        auto pagesOf = [](const QStringList &captions, auto show) {
            QList<View> views;
            // Each caption becomes a view whose Show passes it on, for example Web Server to
            // ShowPage. The lambda copies caption and show, since both are gone once pagesOf
            // returns.
            for (const QString &caption : captions)
                views.append({caption, [caption, show](QDialog *d) { show(d, caption); }});
            return views;
        };
        QList<Window> list;
        list.append({u"WebSite Wizard"_s, [] { return std::make_unique<kv::website::TfrmProjectWiz>(); },
                     [](QDialog *d) { d->exec(); },
                     pagesOf({u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s},
                             [](QDialog *d, const QString &page) {
                                 // The wizard's views are named by page index as text, so "3"
                                 // selects index 3.
                                 static_cast<kv::website::TfrmProjectWiz *>(d)->pageLink->setCurrentIndex(page.toInt());
                             })});
        list.append({u"WebSite Properties"_s,
                     [this] {
                         auto d = std::make_unique<kv::website::TfrmProject>();
                         d->WebSiteNodeText = u"site"_s;
                         d->WebSiteNode = kv::website::TProjectNodeData{file, docs, 0};
                         d->WebSiteStorage = std::shared_ptr<TPTStgStorage>(
                             OpenStorageFile(file, STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE).release());
                         d->PID = u"{ME}"_s;
                         return std::unique_ptr<QDialog>(std::move(d));
                     },
                     [](QDialog *d) { static_cast<kv::website::TfrmProject *>(d)->Execute(); },
                     pagesOf({u"General"_s, u"Directories / Backups"_s, u"File Types"_s, u"Web Server"_s,
                              u"Upload Options"_s, u"Upload Tags"_s, u"Publishing"_s, u"AutoReplace"_s},
                             [](QDialog *d, const QString &page) {
                                 auto *p = static_cast<kv::website::TfrmProject *>(d);
                                 // The box is unticked before each page is shown, so the pages are
                                 // audited in the same state whatever the WebSite file holds.
                                 p->chkNoPublish->setChecked(false);
                                 p->ShowPage(page);
                             })});
        list.append({u"Task Properties"_s, [] { return std::make_unique<kv::website::TfrmProjTasks>(); },
                     [this](QDialog *d) {
                         TTaskDetails task;
                         static_cast<kv::website::TfrmProjTasks *>(d)->Documents = docs;
                         static_cast<kv::website::TfrmProjTasks *>(d)->Execute(task, true);
                     },
                     {{u"task"_s, {}}}});
        list.append({u"Publishing Options"_s, [] { return std::make_unique<TfrmPublishTo>(); }, runKv, {{u"choice"_s, {}}}});
        list.append({u"WebSite-Wide Replace"_s,
                     [this] {
                         auto d = std::make_unique<TfrmWSReplace>();
                         d->ShowSelectedFolder(docs);
                         return std::unique_ptr<QDialog>(std::move(d));
                     },
                     runKv,
                     {{u"folder"_s, {}}, {u"text"_s, [](QDialog *d) { static_cast<TfrmWSReplace *>(d)->btnText->click(); }}}});
        // The same window is listed once per mode; the mode is captured by value because Make runs
        // after the loop has ended.
        for (const int mode : {TfrmEditError::emReplace, TfrmEditError::emCollect})
            list.append({mode == TfrmEditError::emReplace ? u"Edit WebSite Resource (replace)"_s
                                                          : u"Edit WebSite Resource (collect)"_s,
                         [this, mode] { return std::make_unique<TfrmEditError>(entry, mode, docs); }, runKv,
                         {{u"resource"_s, {}}}});
        list.append({u"General progress"_s, [] { return std::make_unique<TfrmGeneralProgress>(); },
                     [](QDialog *d) { d->exec(); }, {{u"progress"_s, {}}}});
        return list;
    }

    void TearDown() override { TFileDialog::SetDialogHook(previousFileDialog); }

    kvtest::ScopedKorvexHome home;
    // A key that opens a file dialog instead of pressing the default button finds it cancelled.
    TFileDialog::TDialogHook previousFileDialog = TFileDialog::SetDialogHook([](QFileDialog *) { return int(QDialog::Rejected); });
    // Answers OK when that is the box's sole button and No otherwise, so a message raised by
    // Return neither holds up the test nor gets a yes.
    ScopedMessageBoxHook boxes{[](const MessageBoxRequest &r) { return r.Buttons == mbOK ? idOK : idNo; }};
    QTemporaryDir program, dir;
    QString docs = dir.filePath(u"docs"_s), file = dir.filePath(u"site.kws"_s);
    TLinkDocList entry;
};

} // namespace

TEST_F(KeyboardAudit, EveryPageOfEveryWebSiteWindow)
{
    for (const Window &w : windows()) {
        for (const View &view : w.Views) {
            const QString where = w.Name + u", "_s + view.Name;
            // Counted in the first run and used as the bound of the loop below. Each field is then
            // tried in a dialog of its own, since Return may close it: a view with three fields is
            // run 1 + 3 + 1 = 5 times.
            int fields = 0;
            whileShown(w, view, [&](QDialog *d) {
                const QStringList findings = kvtest::keyboardFindings(d);
                EXPECT_TRUE(findings.isEmpty()) << where.toStdString() << ":\n  "
                                                << findings.join(u"\n  "_s).toStdString();
                fields = int(kvtest::singleLineFields(d).size());
            });
            for (int i = 0; i < fields; ++i) {
                whileShown(w, view, [&](QDialog *d) {
                    QWidget *field = kvtest::singleLineFields(d).value(i);
                    QPushButton *button = defaultButton(d);
                    // Inside a lambda ASSERT leaves just the lambda; whileShown then closes the
                    // dialog and the audit goes on with the next field.
                    ASSERT_NE(button, nullptr) << where.toStdString();
                    // The spy is set before the key is sent, and exactly one click is expected: 0
                    // means Return did not reach the button, 2 that it was handled twice.
                    QSignalSpy pressed(button, &QPushButton::clicked);
                    kvtest::pressKeyIn(d, field, Qt::Key_Return);
                    EXPECT_EQ(pressed.size(), 1) << where.toStdString() << ": Return in "
                                                 << field->objectName().toStdString() << " "
                                                 << field->metaObject()->className();
                });
            }
            whileShown(w, view, [&](QDialog *d) {
                // Esc is tried once per view, in the first field; value(0) gives null where the
                // view has none. The outcomes are compared as text so that a failure prints their
                // names.
                const auto outcome = kvtest::pressKeyIn(d, kvtest::singleLineFields(d).value(0), Qt::Key_Escape);
                EXPECT_STREQ(kvtest::toString(outcome), kvtest::toString(kvtest::KeyOutcome::Rejected))
                    << where.toStdString();
            });
        }
    }
}
