#include "net/grabber.h"

#include "common/testsupport.h"
#include "httpservers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

TEST(LinkExtraction, TagsAreFoundAsTheyStand)
{
    QStringList tags;
    ExtractLinkTags(u"<p>x</p><A HREF=\"a.gif\">t</a><img\r\n src=b.png><imgx src=c.png><table background='t.gif'>"
                    "<link rel=x href=\"s.css\"></img><script src=j.js></script><img src=\"d>e.png\">"
                    "<applet code=A.class codebase=\"cls\">"_s,
                    tags);
    EXPECT_EQ(tags, (QStringList{u"<A HREF=\"a.gif\">"_s, u"<img src=b.png>"_s, u"<table background='t.gif'>"_s,
                                 u"<link rel=x href=\"s.css\">"_s, u"<script src=j.js>"_s, u"<img src=\"d>"_s,
                                 u"<applet code=A.class codebase=\"cls\">"_s}));
    EXPECT_EQ(GetTagURL(u"<applet code=A.class codebase=\"cls\">"_s), u"cls/A.class"_s);
    EXPECT_EQ(GetTagURL(u"<td background=x.gif src=y.gif>"_s), u"y.gif"_s);
}

TEST(LinkExtraction, LinksResolveToResourcesOnce)
{
    struct Case {
        const char *html;
        QStringList expected;
    } cases[] = {
        {"<img src=a.gif><img src=A.GIF><img src='a.gif?x=1'><img src=a.gif#top>", {u"http://h/d/a.gif"_s}},
        {"<a href=p.htm><a href=p.html><a href=r.txt><a href=z.zip><a href=s.shtml><a href=x.exe><a href=sub/>",
         {}},
        {"<link href=s.css><script src=j.js>", {u"http://h/d/s.css"_s, u"http://h/d/j.js"_s}},
        {"<img src=../up.png><img src=/top.png><img src=./here.png>",
         {u"http://h/up.png"_s, u"http://h/top.png"_s, u"http://h/d/here.png"_s}},
        {"<img src=a.gif><base href=\"http://other/x/\"><img src=b.gif>",
         {u"http://h/d/a.gif"_s, u"http://other/x/b.gif"_s}},
    };
    for (const Case &c : cases) {
        QStringList list;
        ExtractLinkTags(QString::fromLatin1(c.html), list);
        ResolveLinkList(u"http://h/d/page.html"_s, list);
        EXPECT_EQ(list, c.expected) << c.html;
    }
}

TEST(LinkExtraction, LocalPathsStayBelowTheRoot)
{
    const struct {
        QString url, file;
    } cases[] = {
        {u"http://h/a/b/c.png"_s, u"/r/a/b/c.png"_s},
        {u"http://h/a/../../../x.png"_s, u"/r/x.png"_s},
        {u"http://h/./a/./b/../c.png"_s, u"/r/a/c.png"_s},
        {u"http://h/"_s, u"/r/index.html"_s},
        {u"http://h/dir/"_s, u"/r/dir/index.html"_s},
        {u"http://h/a\\..\\..\\y.png"_s, u"/r/y.png"_s},
        {u"http://h/a/.."_s, u"/r/index.html"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GrabLocalFile(u"/r/"_s, c.url), c.file) << c.url;
}

class GrabberAgainstLighttpd : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVTEST_REQUIRE_TEST_SERVER(httptest::Lighttpd::Program());
        ASSERT_TRUE(web.Start()) << web.Errors();
        const QString r = web.Root();
        base = u"http://127.0.0.1:%1"_s.arg(web.Port());
        QDir().mkpath(r + u"/docs/css"_s);
        QDir().mkpath(r + u"/docs/js"_s);
        QDir().mkpath(r + u"/docs/img"_s);
        QDir().mkpath(r + u"/docs/files"_s);
        httptest::WriteFile(r + u"/docs/index.html"_s,
                            ("<html><head><link rel=\"stylesheet\" href=\"css/site.css\">\n"
                             "<script src=\"js/app.js\"></script></head>\n"
                             "<body background=\"img/bg.gif\">\n"
                             "<img src=\"img/logo.png\"><img src=\"img/logo.png\"><IMG SRC=\"img/logo.png\">\n"
                             "<img src=\"../up.png\"><img src=\"img/missing.png\">\n"
                             "<a href=\"other.htm\">page</a> <a href=\"files/a.zip\">zip</a> <a href=\"notes.txt\">t</a>\n"
                             "<img src=\"" + base + "/a/../../../x.png\">\n"
                             "</body></html>\n").toUtf8());
        for (const char *f : {"/docs/css/site.css", "/docs/js/app.js", "/docs/img/bg.gif", "/docs/img/logo.png",
                              "/up.png", "/x.png", "/docs/other.htm", "/docs/files/a.zip", "/docs/notes.txt"})
            httptest::WriteFile(r + QLatin1String(f), QByteArray("content of ") + f);
    }

    httptest::Lighttpd web;
    QString base;
    QTemporaryDir outer;
};

TEST_F(GrabberAgainstLighttpd, WritesWhatWgetWritesAndNothingOutsideTheFolder)
{
    const QString chosen = outer.filePath(u"in/chosen"_s);
    QDir().mkpath(chosen);
    TPageGrabber grabber;
    grabber.LocalFolder = chosen;
    grabber.PageURL = base + u"/docs/index.html"_s;
    QStringList fetched;
    grabber.OnFile = [&](const QString &url) { fetched << url; };
    ASSERT_TRUE(grabber.GrabPage()) << grabber.ErrorText();
    EXPECT_EQ(grabber.PageFile(), chosen + u"/docs/index.html"_s);
    EXPECT_EQ(fetched.count(base + u"/docs/img/logo.png"_s), 1);
    EXPECT_EQ(grabber.Failures(), QStringList{base + u"/docs/img/missing.png"_s});
    const QStringList ours = kvtest::pathsBelow(chosen);
    EXPECT_EQ(ours, (QStringList{u"docs/css/site.css"_s, u"docs/img/bg.gif"_s, u"docs/img/logo.png"_s,
                                 u"docs/index.html"_s, u"docs/js/app.js"_s, u"up.png"_s, u"x.png"_s}));
    // Nothing outside the chosen folder.
    QStringList outside = kvtest::pathsBelow(outer.path());
    outside.removeIf([](const QString &f) { return f.startsWith(u"in/chosen/"_s); });
    EXPECT_TRUE(outside.isEmpty()) << outside.join(u", "_s).toStdString();
    EXPECT_EQ(httptest::ReadFile(chosen + u"/docs/img/logo.png"_s), "content of /docs/img/logo.png");

    // wget -p -nH writes the same set (it skips no page types: none are requisites here).
    KVTEST_REQUIRE_PROGRAM(u"wget"_s, "wget");
    QTemporaryDir w;
    int code = -1;
    kvtest::runProgram(u"wget"_s, {u"-q"_s, u"-p"_s, u"-nH"_s, u"-e"_s, u"robots=off"_s, u"-P"_s, w.path(),
                                    base + u"/docs/index.html"_s},
                       &code);
    EXPECT_EQ(kvtest::pathsBelow(w.path()), ours);
}

TEST_F(GrabberAgainstLighttpd, PageOnlyAndFailures)
{
    TPageGrabber grabber;
    grabber.LocalFolder = outer.path();
    grabber.PageURL = base + u"/docs/index.html"_s;
    grabber.PageOnly = true;
    ASSERT_TRUE(grabber.GrabPage()) << grabber.ErrorText();
    EXPECT_EQ(kvtest::pathsBelow(outer.path()), QStringList{u"docs/index.html"_s});

    grabber.PageURL = base + u"/nothing/here.html"_s;
    EXPECT_FALSE(grabber.GrabPage());
    EXPECT_EQ(grabber.ErrorText(), u"Korvex was unable to download the page "_s + base + u"/nothing/here.html"_s);
    EXPECT_EQ(kvtest::pathsBelow(outer.path()), QStringList{u"docs/index.html"_s});
}

// A chosen folder that already holds links out of it (a folder link, a file link, a link to a file
// not made yet): the page's resources are never written through them; a file link is replaced by
// the file, and what is behind the links stays as it was.
TEST_F(GrabberAgainstLighttpd, NothingIsWrittenThroughALinkOutOfTheChosenFolder)
{
    const QString chosen = outer.filePath(u"chosen"_s), secret = outer.filePath(u"private"_s);
    ASSERT_TRUE(QDir().mkpath(chosen + u"/docs"_s));
    ASSERT_TRUE(QDir().mkpath(secret));
    httptest::WriteFile(secret + u"/x.png"_s, "mine");
    ASSERT_TRUE(QFile::link(secret, chosen + u"/docs/img"_s));
    ASSERT_TRUE(QFile::link(secret + u"/x.png"_s, chosen + u"/x.png"_s));
    ASSERT_TRUE(QFile::link(u"../../private/made"_s, chosen + u"/docs/js"_s));
    TPageGrabber grabber;
    grabber.LocalFolder = chosen;
    grabber.PageURL = base + u"/docs/index.html"_s;
    ASSERT_TRUE(grabber.GrabPage()) << grabber.ErrorText();
    QStringList failures = grabber.Failures();
    failures.sort();
    EXPECT_EQ(failures, (QStringList{base + u"/docs/img/bg.gif"_s, base + u"/docs/img/logo.png"_s,
                                     base + u"/docs/img/missing.png"_s, base + u"/docs/js/app.js"_s}));
    EXPECT_EQ(kvtest::pathsBelow(secret), QStringList{u"x.png"_s});
    EXPECT_EQ(httptest::ReadFile(secret + u"/x.png"_s), "mine");
    EXPECT_FALSE(QFileInfo(chosen + u"/x.png"_s).isSymLink());
    EXPECT_EQ(httptest::ReadFile(chosen + u"/x.png"_s), "content of /x.png");
    EXPECT_EQ(httptest::ReadFile(chosen + u"/docs/css/site.css"_s), "content of /docs/css/site.css");
}

// A folder of the chosen folder trades places with a link to a private folder all the time (one
// step, renameat2 RENAME_EXCHANGE) while the page is grabbed again and again: no file is ever
// written where the link leads.
TEST_F(GrabberAgainstLighttpd, AFolderTradingPlacesWithALinkIsNeverWrittenThrough)
{
    const QString chosen = outer.filePath(u"chosen"_s), secret = outer.filePath(u"private"_s);
    ASSERT_TRUE(QDir().mkpath(chosen + u"/docs/img"_s));
    ASSERT_TRUE(QDir().mkpath(secret));
    httptest::WriteFile(secret + u"/mine.txt"_s, "mine");
    ASSERT_TRUE(QFile::link(secret, chosen + u"/docs/.swap"_s));
    const QByteArray folder = QFile::encodeName(chosen + u"/docs/img"_s), link = QFile::encodeName(chosen + u"/docs/.swap"_s);
    const auto exchange = [&] {
        return ::syscall(SYS_renameat2, AT_FDCWD, folder.constData(), AT_FDCWD, link.constData(), 2 /* RENAME_EXCHANGE */) == 0;
    };
    ASSERT_TRUE(exchange()) << "renameat2 RENAME_EXCHANGE is not available";
    ASSERT_TRUE(exchange());
    std::atomic<bool> stop{false};
    long swaps = 0;
    std::thread swapper([&] {
        while (!stop.load())
            swaps += exchange() ? 1 : 0;
    });
    for (int run = 0; run < 50; ++run) {
        TPageGrabber grabber;
        grabber.LocalFolder = chosen;
        grabber.PageURL = base + u"/docs/index.html"_s;
        EXPECT_TRUE(grabber.GrabPage()) << grabber.ErrorText();
        if (kvtest::pathsBelow(secret) != QStringList{u"mine.txt"_s})
            break;
    }
    stop = true;
    swapper.join();
    if (swaps % 2)
        exchange();
    EXPECT_EQ(kvtest::pathsBelow(secret, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList{u"mine.txt"_s});
    EXPECT_EQ(httptest::ReadFile(secret + u"/mine.txt"_s), "mine");
    EXPECT_EQ(httptest::ReadFile(chosen + u"/docs/css/site.css"_s), "content of /docs/css/site.css");
}
