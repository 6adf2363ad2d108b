// The preview pages: which names are theirs, and their life. A page is the program's own only while
// it is exactly what the program wrote; such a page goes when asked and at the end of the program;
// a page a killed run left goes at the next preview, while nobody changed it
// and that run is over; a file of that name the program did not write is never written over nor
// removed.

#include "common/testsupport.h"
#include "core/previewfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::preview;

namespace {

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A page as the program writes it: the mark first.
QByteArray marked(const QByteArray &page) { return QByteArray(kPreviewMark) + '\n' + page; }

// A copy of this process writes the page and ends without removing it, as a killed run does.
// goOn, when given, receives a pipe's end: the copy goes on until a byte is written to it (a run that
// still goes on), and the caller waits for it.
pid_t writeInAnotherRun(const QString &page, int *goOn = nullptr)
{
    int ready[2], wait[2];
    if (::pipe(ready) != 0 || ::pipe(wait) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const bool written = WritePreviewText(page, u"<p>another run</p>"_s);
        const char byte = written ? 1 : 0;
        [[maybe_unused]] ssize_t n = ::write(ready[1], &byte, 1);
        if (goOn) {
            char any = 0;
            n = ::read(wait[0], &any, 1);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(wait[0]);
    char byte = 0;
    const bool written = ::read(ready[0], &byte, 1) == 1 && byte == 1;
    ::close(ready[0]);
    if (goOn)
        *goOn = wait[1];
    else
        ::close(wait[1]);
    if (!goOn) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return written ? child : -1;
}

} // namespace

// A file is one of the program's preview pages by the mark the program writes in it, never by its
// name alone: a file of the user's with a preview page's name is the user's.
TEST(PreviewFiles, APreviewPageIsTheProgramsByItsMarkNotByItsName)
{
    const struct {
        QString name;
        bool previewName;
    } rows[] = {
        {u"dareve.htm"_s, true},       {u"dareve.html"_s, true},      {u"dareve.php"_s, true},
        {u"dareve.HTML"_s, true},      {u"dareve"_s, true},           {u"~dareve.htm"_s, true},
        {u"~kv4prev.htm"_s, true},     {u"KVTMP.HTM"_s, true},        {u".dareve.html.kvnew-a1b2"_s, true},
        {u".~dareve.htm.kvnew-9"_s, true}, {u"dareve.png"_s, true},
        {u"dareve.html.bak"_s, false}, {u"dareve-notes.html"_s, false}, {u"mydareve.html"_s, false},
        {u"Dareve.html"_s, false},     {u"dareve."_s, false},         {u"~dareve.html"_s, false},
        {u".dareve.html"_s, false},    {u"dareve.d.kvnew-1"_s, false}, {u"index.html"_s, false},
        {u"kvtmp.htm"_s, false},
    };
    QTemporaryDir dir;
    const QByteArray mark = marked("<html><body>preview</body></html>");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(IsPreviewFileName(row.name), row.previewName);
        // The user's file of that name, and the same name marked by the program.
        const QString users = dir.filePath(u"user/"_s + row.name), programs = dir.filePath(u"program/"_s + row.name);
        ASSERT_TRUE(kvtest::writeFile(users, "<html><body>the user's</body></html>"));
        ASSERT_TRUE(kvtest::writeFile(programs, mark));
        EXPECT_FALSE(IsOwnPreviewPage(users));
        EXPECT_EQ(IsOwnPreviewPage(programs), row.previewName);
        QFile opened(programs);
        ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
        EXPECT_EQ(IsOwnPreviewPage(programs, opened.handle()), row.previewName);
    }
    // The mark after an XML declaration, as the program writes it in such a page; a link to a marked
    // page is no page; a mark further down is the user's text.
    const QString xml = dir.filePath(u"x/dareve.xhtml"_s), link = dir.filePath(u"x/dareve.htm"_s),
                  later = dir.filePath(u"x/dareve.html"_s);
    ASSERT_TRUE(kvtest::writeFile(xml, "<?xml version=\"1.0\"?>\n" + mark));
    EXPECT_TRUE(IsOwnPreviewPage(xml));
    ASSERT_TRUE(QFile::link(xml, link));
    EXPECT_FALSE(IsOwnPreviewPage(link));
    ASSERT_TRUE(kvtest::writeFile(later, "<p>quoted:</p>\n" + mark));
    EXPECT_FALSE(IsOwnPreviewPage(later));
    // What the program writes carries the mark, after an XML declaration where there is one.
    const kvtest::ScopedKorvexHome home;
    const QString written = dir.filePath(u"w/dareve.xhtml"_s);
    QDir().mkpath(dir.filePath(u"w"_s));
    ASSERT_TRUE(WritePreviewText(written, u"<?xml version=\"1.0\"?><html/>"_s));
    EXPECT_EQ(contentOf(written), "<?xml version=\"1.0\"?>\n" + marked("<html/>"));
    EXPECT_TRUE(IsOwnPreviewPage(written));
    // Read back for its source, it is the document's text again.
    EXPECT_EQ(WithoutPreviewMark(QString::fromUtf8(contentOf(written))), u"<?xml version=\"1.0\"?><html/>"_s);
    EXPECT_EQ(WithoutPreviewMark(QString::fromUtf8(marked("<p>x</p>"))), u"<p>x</p>"_s);
    EXPECT_EQ(WithoutPreviewMark(u"<p>no mark</p>"_s), u"<p>no mark</p>"_s);
    EXPECT_TRUE(RemovePreviewFile(written));
}

// This run's page: written, then removed when asked; a page that someone changed since is no longer
// the program's, and stays; a user's file of that name is never written over nor removed.
TEST(PreviewFiles, OnlyThePageAsTheProgramWroteItIsWrittenOverAndRemoved)
{
    const kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    const QString page = dir.filePath(u"dareve.html"_s);
    ASSERT_TRUE(WritePreviewText(page, u"<p>one</p>"_s));
    EXPECT_TRUE(CreatedThisRun(page));
    EXPECT_EQ(contentOf(page), marked("<p>one</p>"));
    ASSERT_TRUE(WritePreviewText(page, u"<p>two</p>"_s));
    EXPECT_EQ(contentOf(page), marked("<p>two</p>"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() == 1) << "no working file left";
    EXPECT_TRUE(RemovePreviewFile(page));
    EXPECT_FALSE(QFileInfo::exists(page));

    // Changed by someone else in place (its change time moves), or replaced: the user's now.
    ASSERT_TRUE(WritePreviewText(page, u"<p>three</p>"_s));
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("<p>the user's line</p>");
    }
    EXPECT_FALSE(CreatedThisRun(page));
    EXPECT_FALSE(MayWritePreview(page));
    EXPECT_FALSE(WritePreviewText(page, u"<p>four</p>"_s));
    EXPECT_FALSE(RemovePreviewFile(page));
    RemoveAllPreviewFiles();
    EXPECT_EQ(contentOf(page), marked("<p>three</p>") + "<p>the user's line</p>");

    // A user's file of a preview's name that the program never wrote.
    const QString own = dir.filePath(u"dareve.htm"_s);
    kvtest::writeFile(own, "<p>mine</p>");
    EXPECT_FALSE(MayWritePreview(own));
    EXPECT_FALSE(WritePreviewText(own, u"<p>preview</p>"_s));
    EXPECT_FALSE(RemovePreviewFile(own));
    EXPECT_EQ(contentOf(own), "<p>mine</p>");

    // The end of the program takes every page of this run that is still as written.
    const QString a = dir.filePath(u"a/dareve.htm"_s), b = dir.filePath(u"b/dareve.php"_s);
    QDir().mkpath(dir.filePath(u"a"_s));
    QDir().mkpath(dir.filePath(u"b"_s));
    ASSERT_TRUE(WritePreviewText(a, u"a"_s));
    ASSERT_TRUE(WritePreviewText(b, u"b"_s));
    RemoveAllPreviewFiles();
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_EQ(contentOf(own), "<p>mine</p>");
}

// A page a run that was killed left: the next preview there removes it and writes its own, while it
// is exactly what that run wrote and that run is over. One changed since, or one whose run still goes
// on (another copy of the program), stays.
TEST(PreviewFiles, APageAKilledRunLeftGoesAtTheNextPreview)
{
    const kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    const QString page = dir.filePath(u"dareve.html"_s);
    ASSERT_GT(writeInAnotherRun(page), 0);
    ASSERT_EQ(contentOf(page), marked("<p>another run</p>"));
    EXPECT_FALSE(CreatedThisRun(page));
    ASSERT_TRUE(WritePreviewText(page, u"<p>this run</p>"_s));
    EXPECT_EQ(contentOf(page), marked("<p>this run</p>"));
    EXPECT_TRUE(RemovePreviewFile(page));
    EXPECT_FALSE(QFileInfo::exists(page));

    // Changed after the run that wrote it was killed: the user's now.
    ASSERT_GT(writeInAnotherRun(page), 0);
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("<p>kept</p>");
    }
    EXPECT_FALSE(MayWritePreview(page));
    EXPECT_FALSE(WritePreviewText(page, u"<p>this run</p>"_s));
    EXPECT_EQ(contentOf(page), marked("<p>another run</p>") + "<p>kept</p>");
    ASSERT_TRUE(QFile::remove(page));

    // Another copy of the program that still runs: its page is in use.
    int goOn = -1;
    const pid_t other = writeInAnotherRun(page, &goOn);
    ASSERT_GT(other, 0);
    EXPECT_FALSE(MayWritePreview(page));
    EXPECT_EQ(contentOf(page), marked("<p>another run</p>"));
    const char byte = 1;
    EXPECT_EQ(::write(goOn, &byte, 1), 1);
    ::close(goOn);
    int status = 0;
    ::waitpid(other, &status, 0);
    EXPECT_TRUE(MayWritePreview(page)) << "that run is over";
    EXPECT_FALSE(QFileInfo::exists(page));
}
