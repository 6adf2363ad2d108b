/*
 * Drives ChooseFileLink through the modal file dialog it opens and checks the link text it
 * returns. A stub host supplies the document's file name, which decides between a relative link
 * and a file URL. A queued callback plays the user, so it has to be set up before each call, which
 * blocks until the dialog closes.
 */
#include "common/testsupport.h"
#include "core/partners.h"
#include "ui/help/filelink.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class DocumentHost : public IPartnerHost {
public:
    int DocumentCount() const override { return 1; }
    QString ActiveText() const override { return QString(); }
    int SelStart() const override { return 0; }
    int SelLength() const override { return 0; }
    void Select(int, int) override {}
    QString ActiveFileName() const override { return fileName; }
    void OpenDownloadPage(const QString &) override {}
    QString fileName;
};

// Answers the next "Choose File" dialog with the file (or cancels it for an empty name), and
// records the file name it offered first.
void answerChooser(const QString &file, QString *offered)
{
    // The zero timer fires only once an event loop runs, here the dialog's own, so the dialog is
    // already the active modal widget. The string behind offered must still exist then.
    QTimer::singleShot(0, [file, offered] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), u"Choose File"_s);
        *offered = dialog->selectedFiles().value(0);
        if (file.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(file);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, through the public base
    });
}

} // namespace

TEST(ChooseFileLink, LinksRelativeToTheDocumentOrAsFileUrl)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + u"/site/pages"_s);
    QFile gif(root + u"/site/img/b.gif"_s);
    // Opening a file for writing does not create missing folders, so this must come before open().
    QDir().mkpath(root + u"/site/img"_s);
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write("GIF89a");
    gif.close();

    DocumentHost host;
    host.fileName = root + u"/site/pages/a.htm"_s;
    SetPartnerHost(&host);
    QString folder = root + u"/site/img"_s;
    QString offered;
    answerChooser(gif.fileName(), &offered);
    // The current link is passed with its quotes, while the expected result has none. From
    // site/pages, one step up and into img gives ../img/b.gif.
    EXPECT_EQ(ChooseFileLink(nullptr, u"Images (*.gif)"_s, u"\"../img/b.gif\""_s, folder), u"../img/b.gif"_s);
    EXPECT_EQ(QFileInfo(offered).fileName(), u"b.gif"_s) << "the current link's file is offered";
    EXPECT_EQ(folder, root + u"/site/img"_s);

    host.fileName.clear(); // an untitled document
    folder = u"/"_s;
    answerChooser(gif.fileName(), &offered);
    EXPECT_EQ(ChooseFileLink(nullptr, QString(), QString(), folder), u"file://"_s + gif.fileName());
    // The chosen file lies in site/img, yet folder is expected to keep the value passed in.
    EXPECT_EQ(folder, u"/"_s);

    // An empty name rejects the dialog, and cancelling must yield an empty link.
    answerChooser(QString(), &offered);
    EXPECT_EQ(ChooseFileLink(nullptr, QString(), QString(), folder), QString());
    // The host is a local, so it is unregistered before it goes out of scope.
    SetPartnerHost(nullptr);
}
