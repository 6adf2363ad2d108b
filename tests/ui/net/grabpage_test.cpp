// The "Download Web Page" window against real HTTP servers on 127.0.0.1: it runs by itself, names
// the file in flight, Cancel mid-file leaves neither that file nor the ones after it, and a page
// that can not be fetched is reported.

#include "ui/net/grabpage.h"

#include "../../net/httpservers.h"
#include "common/testsupport.h"
#include "platform/dialogs.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {


struct BoxRecorder {
    BoxRecorder()
    {
        previous = kv::setMessageBoxHook([this](const MessageBoxRequest &r) {
            texts << r.Text;
            return mrOk;
        });
    }
    ~BoxRecorder() { kv::setMessageBoxHook(previous); }
    QStringList texts;
    MessageBoxHook previous;
};

} // namespace

TEST(GrabPageWindow, RunsByItselfAndCopiesThePageAndItsResources)
{
    KVTEST_REQUIRE_TEST_SERVER(httptest::Lighttpd::Program());
    httptest::Lighttpd web;
    ASSERT_TRUE(web.Start()) << web.Errors();
    QDir().mkpath(web.Root() + u"/site/img"_s);
    httptest::WriteFile(web.Root() + u"/site/index.html"_s,
                        "<html><body background=\"bg.gif\"><img src=\"img/a.png\"><a href=\"other.html\">x</a>");
    httptest::WriteFile(web.Root() + u"/site/bg.gif"_s, "GIF89a");
    httptest::WriteFile(web.Root() + u"/site/img/a.png"_s, "PNG");
    const QString address = u"http://127.0.0.1:%1/site/"_s.arg(web.Port());

    const struct {
        bool pageOnly;
        QStringList files;
    } cases[] = {
        {false, {u"site/bg.gif"_s, u"site/img/a.png"_s, u"site/index.html"_s}},
        {true, {u"site/index.html"_s}},
    };
    for (const auto &c : cases) {
        QTemporaryDir folder;
        TfrmGrabPage form;
        EXPECT_EQ(form.windowTitle(), u"Download Web Page"_s);
        EXPECT_TRUE(form.lblFile->text().isEmpty());
        form.LocalFolder = folder.path();
        form.PageURL = address;
        form.PageOnly = c.pageOnly;
        EXPECT_EQ(form.exec(), QDialog::Accepted);
        EXPECT_FALSE(form.Cancelled());
        EXPECT_EQ(kvtest::pathsBelow(folder.path()), c.files) << c.pageOnly;
        EXPECT_EQ(form.PageFile(), folder.path() + u"/site/index.html"_s);
        EXPECT_TRUE(form.lblFile->text().isEmpty());
        EXPECT_EQ(httptest::ReadFile(folder.path() + u"/site/index.html"_s).left(6), "<html>");
    }
}

TEST(GrabPageWindow, CancelDropsTheFileInFlightAndSkipsTheRest)
{
    httptest::Scripted server;
    ASSERT_TRUE(server.Start()) << server.Errors();
    const QString base = u"http://127.0.0.1:%1"_s.arg(server.Port());
    QTemporaryDir folder;
    TfrmGrabPage form;
    form.LocalFolder = folder.path();
    form.PageURL = base + u"/grab/page.html"_s;

    // Cancel once the slow file is being fetched: its name is on the label and the server has its
    // request (the server then sends part of it and stalls).
    QStringList labels;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, &form, [&] {
        if (labels.isEmpty() || labels.last() != form.lblFile->text())
            labels << form.lblFile->text();
        if (!form.lblFile->text().endsWith(u"/slow/two.png"_s) || !form.butStop->isEnabled())
            return;
        for (const QByteArray &r : server.Requests())
            if (r.startsWith("GET /slow/two.png")) {
                form.butStop->click();
                return;
            }
    });
    watch.start();
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    watch.stop();

    EXPECT_TRUE(form.Cancelled());
    EXPECT_FALSE(form.butStop->isEnabled());
    EXPECT_TRUE(labels.contains(u"Downloading : "_s + base + u"/slow/two.png"_s)) << labels.join(u", "_s);
    // The page and the first image are kept, the page opens; nothing of the cancelled file or after.
    EXPECT_EQ(kvtest::pathsBelow(folder.path()), (QStringList{u"grab/one.png"_s, u"grab/page.html"_s}));
    EXPECT_EQ(form.PageFile(), folder.path() + u"/grab/page.html"_s);
    for (const QByteArray &r : server.Requests())
        EXPECT_FALSE(r.startsWith("GET /grab/three.png"));
}

TEST(GrabPageWindow, APageThatCanNotBeFetchedIsReported)
{
    httptest::Scripted server;
    ASSERT_TRUE(server.Start()) << server.Errors();
    const QString address = u"http://127.0.0.1:%1/notfound"_s.arg(server.Port());
    QTemporaryDir folder;
    BoxRecorder boxes;
    TfrmGrabPage form;
    form.LocalFolder = folder.path();
    form.PageURL = address;
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_EQ(boxes.texts, QStringList{u"Korvex was unable to download the page "_s + address});
    EXPECT_TRUE(form.PageFile().isEmpty());
    EXPECT_TRUE(kvtest::pathsBelow(folder.path()).isEmpty());
}
