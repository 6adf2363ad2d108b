// Opening, listing and writing below a folder that someone else changes while it is walked: names of
// any bytes, files opened once without following a link or blocking, read within the memory the
// system has, written back only where they were read.

#include "common/testsupport.h"
#include "core/filetext.h"
#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "platform/localname.h"
#include "platform/readlimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// "bad<0xFF>.htm" as the walk names it: the byte kept as U+DCFF.
QString badName()
{
    return u"bad"_s + QChar(char16_t(0xDCFF)) + u".htm"_s;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// renameat2 with RENAME_EXCHANGE: the two names trade places in one step, as a second account
// swapping a page for a link would.
bool exchange(const QByteArray &a, const QByteArray &b)
{
    return ::syscall(SYS_renameat2, AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), 2 /* RENAME_EXCHANGE */) == 0;
}

// Removes a folder with names of any bytes, which QTemporaryDir can not name, when it goes.
struct RemovedByBytes {
    QString path;
    ~RemovedByBytes()
    {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(kv::EncodeLocalName(path).toStdString()), ignored);
    }
};

// <root>/private/secret.txt holds what must never be read through the site; <root>/site is the
// folder walked.
struct Site {
    QTemporaryDir dir;
    RemovedByBytes cleanup{dir.path() + u"/site"_s};
    QString root = dir.path(), site = root + u"/site"_s, secret = root + u"/private/secret.txt"_s;
    Site()
    {
        kvtest::writeFile(secret, "PRIVATE");
        kvtest::writeFile(site + u"/page.html"_s, "<p>page</p>");
        kvtest::writeFile(site + u"/sub/inner.htm"_s, "<p>inner</p>");
    }
};

} // namespace

TEST(LocalNames, EveryNameComesBackAsItsBytes)
{
    struct Row {
        QByteArray bytes;
        bool notUtf8;
        QString shown;
    } rows[] = {
        {"plain.htm", false, u"plain.htm"_s},
        {"caf\xC3\xA9.htm", false, u"café.htm"_s},
        {"bad\xFF.htm", true, u"bad\\xFF.htm"_s},
        {"\xED\xB2\x80", true, u"\\xED\\xB2\\x80"_s},     // the UTF-8 form of a surrogate is no UTF-8
        {"\xC0\xAF", true, u"\\xC0\\xAF"_s},              // an overlong "/"
        {"\xF0\x9F\x98\x80.htm", false, u"\U0001F600.htm"_s},
        {"cut\xE2\x82", true, u"cut\\xE2\\x82"_s},
        {"\xEF\xBF\xBD", false, u"\uFFFD"_s},             // U+FFFD itself is a name of its own
    };
    for (const Row &row : rows) {
        const QString name = kv::DecodeLocalName(row.bytes);
        EXPECT_EQ(kv::EncodeLocalName(name), row.bytes) << row.shown;
        EXPECT_EQ(kv::HasNonUtf8Bytes(name), row.notUtf8) << row.shown;
        EXPECT_EQ(kv::ShownLocalName(name), row.shown);
    }
    // The name Qt gives such a file is another file's name; ours is not.
    EXPECT_NE(kv::EncodeLocalName(QFile::decodeName("bad\xFF.htm")), QByteArray("bad\xFF.htm"));
}

TEST(ReadLimit, TooBigIsRefusedWithItsSizes)
{
    QString error;
    EXPECT_TRUE(kv::FileFitsInMemory(u"a.htm"_s, 100, 100, &error));
    EXPECT_FALSE(kv::FileFitsInMemory(u"/s/big.htm"_s, qint64(100) << 30, qint64(45) << 26, &error));
    EXPECT_EQ(error, u"/s/big.htm is too big to read: it holds 100 GB (107,374,182,400 bytes), and this computer "
                     u"has memory for files of up to 2.8 GB now."_s);
    for (const auto &[bytes, shown] : std::initializer_list<std::pair<qint64, QString>>{
             {0, u"0 bytes"_s}, {1, u"1 byte"_s}, {1023, u"1023 bytes"_s}, {1024, u"1 KB"_s}, {1536, u"1.5 KB"_s},
             {qint64(300) << 20, u"300 MB"_s}, {(qint64(9) << 30) + (qint64(1) << 29), u"9.5 GB"_s}})
        EXPECT_EQ(kv::ShownByteSize(bytes), shown);
    EXPECT_GT(kv::ReadableFileLimit(), 0);
    EXPECT_LT(kv::ReadableFileLimit(), qint64(100) << 30);
}

TEST(ReadLimit, ASparseFileBiggerThanMemoryIsRefusedBeforeItIsRead)
{
    QTemporaryDir dir;
    const QString big = dir.path() + u"/big.htm"_s;
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(qint64(100) << 30)); // 100 GB that take no disk space
    f.close();
    QString text, error;
    EXPECT_FALSE(LoadFileToString(big, text, &error));
    EXPECT_TRUE(error.startsWith(big + u" is too big to read: it holds 100 GB"_s)) << error;
    kv::TFileText read;
    EXPECT_FALSE(kv::ReadFileText(big, read, &error));
    const TFolderBeneath folder(dir.path());
    QByteArray bytes;
    const TOpenedFile opened = folder.Open(big);
    ASSERT_TRUE(opened.IsOpen());
    EXPECT_FALSE(opened.ReadAll(bytes, &error));
    EXPECT_TRUE(error.contains(u"too big to read"_s));
}

TEST(FolderBeneath, OpensOnlyRegularFilesInsideWithoutFollowingOrBlocking)
{
    Site s;
    ASSERT_EQ(::symlink("../private/secret.txt", QFile::encodeName(s.site + u"/out.html"_s).constData()), 0);
    ASSERT_EQ(::symlink("../private", QFile::encodeName(s.site + u"/privdir"_s).constData()), 0);
    ASSERT_EQ(::symlink("page.html", QFile::encodeName(s.site + u"/alias.html"_s).constData()), 0);
    ASSERT_EQ(::symlink("nothing", QFile::encodeName(s.site + u"/gone.html"_s).constData()), 0);
    ASSERT_EQ(::symlink("loop.html", QFile::encodeName(s.site + u"/loop.html"_s).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(s.site + u"/pipe.html"_s).constData(), 0600), 0);
    // The file Qt would reach for the name: U+FFFD in place of the byte.
    ASSERT_TRUE(kvtest::writeFile(s.site + u"/bad\uFFFD.htm"_s, "NEIGHBOUR"));
    ASSERT_EQ(::close(::open(QByteArray(QFile::encodeName(s.site) + "/bad\xFF.htm").constData(), O_CREAT | O_WRONLY, 0644)), 0);

    const TFolderBeneath folder(s.site);
    ASSERT_TRUE(folder.IsOpen());
    struct Row {
        QString name;
        TOpenRefusal refusal;
    } rows[] = {
        {u"page.html"_s, TOpenRefusal::None},
        {u"alias.html"_s, TOpenRefusal::None},   // a link inside: read where it leads
        {u"sub/inner.htm"_s, TOpenRefusal::None},
        {u"sub/../page.html"_s, TOpenRefusal::None},
        {u"out.html"_s, TOpenRefusal::Outside},
        {u"privdir/secret.txt"_s, TOpenRefusal::Outside},
        {u"../private/secret.txt"_s, TOpenRefusal::Outside},
        {u"gone.html"_s, TOpenRefusal::Dangling},
        {u"loop.html"_s, TOpenRefusal::Dangling},
        {u"pipe.html"_s, TOpenRefusal::NotAFile}, // opened without blocking, then refused
        {u"sub"_s, TOpenRefusal::NotAFile},
        {u"missing.html"_s, TOpenRefusal::Missing},
        {badName(), TOpenRefusal::None}, // its own bytes, not the neighbour's
    };
    for (const Row &row : rows) {
        // Opened to be read only, the same is decided.
        for (const bool toRead : {false, true}) {
            const QString path = s.site + u'/' + row.name;
            const TOpenedFile file = toRead ? folder.OpenToRead(path) : folder.Open(path);
            EXPECT_EQ(file.Refusal(), row.refusal) << row.name << (toRead ? " to read" : "");
            EXPECT_EQ(file.IsOpen(), row.refusal == TOpenRefusal::None) << row.name << (toRead ? " to read" : "");
            if (row.refusal != TOpenRefusal::None) {
                EXPECT_FALSE(file.Error().isEmpty());
            }
        }
    }
    QByteArray bytes;
    ASSERT_TRUE(folder.Open(s.site + u"/alias.html"_s).ReadAll(bytes));
    EXPECT_EQ(bytes, "<p>page</p>");
    ASSERT_TRUE(folder.Open(s.site + u'/' + badName()).ReadAll(bytes));
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(folder.Open(s.site + u'/' + badName()).Path(), s.site + u'/' + badName());

    // The listing names each entry under its own bytes and leaves the decision to the opening.
    const TFolderInside level = folder.List(s.site);
    EXPECT_TRUE(level.Files.contains(s.site + u'/' + badName()));
    EXPECT_TRUE(level.Files.contains(s.site + u"/pipe.html"_s));
    // A link inside is another name of the page it leads to, which the walk takes at its place.
    EXPECT_FALSE(level.Files.contains(s.site + u"/alias.html"_s));
    EXPECT_EQ(level.Aliases, QStringList{u"alias.html"_s});
    EXPECT_EQ(level.Outside, (QStringList{u"out.html"_s, u"privdir"_s}));
    EXPECT_EQ(level.Dangling, (QStringList{u"gone.html"_s, u"loop.html"_s}));
    EXPECT_EQ(level.Folders, (QStringList{s.site + u"/sub"_s}));
}

TEST(FolderBeneath, APageSwappedForALinkAfterTheCheckIsNotRead)
{
    Site s;
    const QString page = s.site + u"/page.html"_s;
    const TFolderBeneath folder(s.site);
    const TFolderInside level = folder.List(s.site);
    ASSERT_TRUE(level.Files.contains(page));
    // Right after the walk listed it, the page becomes a link to the private file.
    ASSERT_TRUE(QFile::remove(page));
    ASSERT_EQ(::symlink(QFile::encodeName(s.secret).constData(), QFile::encodeName(page).constData()), 0);
    const TOpenedFile file = folder.Open(page);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Refusal(), TOpenRefusal::Outside);
    // The same with the folder on its way: sub becomes a link out after it was listed.
    ASSERT_TRUE(QDir(s.site + u"/sub"_s).removeRecursively());
    ASSERT_EQ(::symlink(QFile::encodeName(s.root + u"/private"_s).constData(), QFile::encodeName(s.site + u"/sub"_s).constData()), 0);
    EXPECT_EQ(folder.Open(s.site + u"/sub/secret.txt"_s).Refusal(), TOpenRefusal::Outside);
    EXPECT_EQ(folder.List(s.site + u"/sub"_s).Changed, (QStringList{u"sub"_s}));
    EXPECT_TRUE(folder.List(s.site + u"/sub"_s).Files.isEmpty());
}

// A second thread trades the page and a link to the private file back and forth in one step while
// the page is opened and read again and again: the private text is never read.
TEST(FolderBeneath, NoPrivateByteIsReadWhileASecondWriterSwapsAPageAndALink)
{
    Site s;
    const QByteArray page = QFile::encodeName(s.site + u"/page.html"_s);
    const QByteArray link = QFile::encodeName(s.site + u"/.swap"_s);
    ASSERT_EQ(::symlink(QFile::encodeName(s.secret).constData(), link.constData()), 0);
    ASSERT_TRUE(exchange(page, link)) << "renameat2 RENAME_EXCHANGE is not available";
    ASSERT_TRUE(exchange(page, link));
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop.load())
            exchange(page, link);
    });
    const TFolderBeneath folder(s.site);
    int read = 0, refused = 0;
    QByteArray wrong;
    for (int i = 0; i < 20000 && wrong.isEmpty(); ++i) {
        const TOpenedFile file = folder.Open(s.site + u"/page.html"_s);
        QByteArray bytes;
        if (file.IsOpen() && file.ReadAll(bytes)) {
            ++read;
            if (bytes != "<p>page</p>")
                wrong = bytes;
        } else {
            ++refused;
        }
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(wrong, QByteArray());
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(bytesOf(s.secret), "PRIVATE");
}

TEST(FolderBeneath, WritesBackOnlyTheFileItRead)
{
    Site s;
    const QString page = s.site + u"/page.html"_s;
    ASSERT_TRUE(QFile::setPermissions(page, QFile::ReadOwner | QFile::WriteOwner));
    const TFolderBeneath folder(s.site);
    {
        const TOpenedFile file = folder.Open(page);
        QString error;
        TOpenedFile now;
        ASSERT_TRUE(file.WriteBack("<p>new</p>", &error, &now)) << error;
        EXPECT_EQ(bytesOf(page), "<p>new</p>");
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(page).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        QByteArray bytes;
        ASSERT_TRUE(now.ReadAll(bytes));
        EXPECT_EQ(bytes, "<p>new</p>");
    }
    {
        // Opened to be read only: read as ever, never written back.
        const TOpenedFile file = folder.OpenToRead(page);
        QByteArray bytes;
        ASSERT_TRUE(file.ReadAll(bytes));
        EXPECT_EQ(bytes, "<p>new</p>");
        QString error;
        EXPECT_FALSE(file.WriteBack("<p>other</p>", &error));
        EXPECT_TRUE(error.contains(u"opened to be read"_s)) << error;
        EXPECT_EQ(bytesOf(page), "<p>new</p>");
    }
    {
        // Swapped for a link to the private file between the read and the write: nothing written.
        const TOpenedFile file = folder.Open(page);
        ASSERT_TRUE(file.IsOpen());
        ASSERT_TRUE(QFile::remove(page));
        ASSERT_EQ(::symlink(QFile::encodeName(s.secret).constData(), QFile::encodeName(page).constData()), 0);
        QString error;
        EXPECT_FALSE(file.WriteBack("REPLACED", &error));
        EXPECT_TRUE(error.contains(u"changed"_s)) << error;
        EXPECT_EQ(bytesOf(s.secret), "PRIVATE");
        EXPECT_TRUE(QFileInfo(page).isSymLink());
        kv::TFileText text;
        text.Text = u"REPLACED"_s;
        EXPECT_FALSE(kv::WriteFileText(file, text, &error));
        EXPECT_EQ(bytesOf(s.secret), "PRIVATE");
    }
}

TEST(FolderBeneath, WritesIntoAFolderNeverGoThroughALinkPlantedThere)
{
    Site s;
    QTemporaryDir target;
    const RemovedByBytes cleanup{target.path() + u"/a"_s};
    const TFolderBeneath into(target.path());
    // A link where a file is to go is replaced by the file; where it led stays as it was.
    ASSERT_EQ(::symlink(QFile::encodeName(s.secret).constData(), QFile::encodeName(target.path() + u"/page.html"_s).constData()), 0);
    // A link where a folder is to go is never gone through.
    ASSERT_EQ(::symlink(QFile::encodeName(s.root + u"/private"_s).constData(), QFile::encodeName(target.path() + u"/img"_s).constData()), 0);
    const auto bytes = [](const QByteArray &data) {
        return [data](const kv::FileChunkSink &sink) { return sink(data.constData(), data.size()); };
    };
    QString error;
    ASSERT_TRUE(into.WriteFile(u"page.html"_s, bytes("<p>up</p>"), 0644, &error)) << error;
    EXPECT_FALSE(QFileInfo(target.path() + u"/page.html"_s).isSymLink());
    EXPECT_EQ(bytesOf(target.path() + u"/page.html"_s), "<p>up</p>");
    EXPECT_FALSE(into.WriteFile(u"img/secret.txt"_s, bytes("OVER"), 0644, &error));
    EXPECT_TRUE(error.contains(u"is a link or a file"_s)) << error;
    EXPECT_FALSE(into.WriteFile(u"../escape.txt"_s, bytes("OUT"), 0644, &error));
    EXPECT_EQ(bytesOf(s.secret), "PRIVATE");
    EXPECT_EQ(QDir(s.root + u"/private"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
              QStringList{u"secret.txt"_s});
    // New folders are made one part at a time, and a name of any bytes is written under its bytes.
    ASSERT_TRUE(into.WriteFile(u"a/b/"_s + badName(), bytes("x"), -1, &error)) << error;
    struct stat st {};
    EXPECT_EQ(::stat(QByteArray(QFile::encodeName(target.path()) + "/a/b/bad\xFF.htm").constData(), &st), 0);
    EXPECT_TRUE(into.StatEntry(u"a/b/"_s + badName(), st));
    EXPECT_FALSE(into.StatEntry(u"img/secret.txt"_s, st));
}

TEST(SharedReader, APipeOrADeviceIsRefusedWithoutBlocking)
{
    QTemporaryDir dir;
    const QString pipe = dir.path() + u"/pipe.htm"_s;
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QString text, error;
    EXPECT_FALSE(LoadFileToString(pipe, text, &error));
    EXPECT_FALSE(LoadFileToString(u"/dev/zero"_s, text, &error));
    EXPECT_FALSE(LoadFileToString(dir.path(), text, &error));
    EXPECT_FALSE(LoadFileToString(dir.path() + u"/none.htm"_s, text, &error));
    EXPECT_EQ(error, dir.path() + u"/none.htm not found."_s);
}

// The names Qt hands on (a panel's folder list, a file dialog, the command line) say U+FFFD for a
// byte that is not UTF-8: such a name may be another file's, and is told.
TEST(LocalNames, ANameQtReadWithALostByteIsTold)
{
    QTemporaryDir dir;
    const RemovedByBytes cleanup{dir.path() + u"/pages"_s};
    const QString pages = dir.path() + u"/pages"_s, alone = dir.path() + u"/alone"_s;
    ASSERT_TRUE(kvtest::writeFile(alone + u"/bad\uFFFD.htm"_s, "own"));
    ASSERT_TRUE(QDir().mkpath(pages + u"/sub"_s));
    const QByteArray raw = QFile::encodeName(pages) + "/bad\xFF.htm";
    ASSERT_EQ(::close(::open(raw.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    const QByteArray rawFolder = QFile::encodeName(pages) + "/dir\xFE";
    ASSERT_EQ(::mkdir(rawFolder.constData(), 0755), 0);
    struct Row {
        QString path;
        bool mayBeAnother;
    } rows[] = {
        {QFile::decodeName(raw), true},
        {QFile::decodeName(rawFolder) + u"/x.htm"_s, true}, // a folder on the way
        {kv::DecodeLocalName(raw), true},                    // its bytes, which Qt can not hand on
        {alone + u"/bad\uFFFD.htm"_s, false},               // U+FFFD is its own name there
        {pages + u"/sub/plain.htm"_s, false},
        {pages + u"/gone\uFFFD.htm"_s, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(kv::NameMayBeAnotherFile(row.path), row.mayBeAnother) << row.path;
}

// A page is written back again and again while a second writer trades it with a pipe in one step:
// a write never takes the place of the pipe (it goes back where it was when it was swapped in at the
// last moment), so both entries are there at the end.
TEST(FolderBeneath, AWriteBackNeverTakesThePlaceOfAnEntrySwappedInAtTheLastMoment)
{
    Site s;
    const QByteArray page = QFile::encodeName(s.site + u"/page.html"_s);
    const QByteArray pipe = QFile::encodeName(s.site + u"/.pipe"_s);
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop.load())
            exchange(page, pipe);
    });
    const TFolderBeneath folder(s.site);
    int written = 0;
    for (int i = 0; i < 3000; ++i) {
        const TOpenedFile file = folder.Open(s.site + u"/page.html"_s);
        if (file.IsOpen() && file.WriteBack("<p>again</p>"))
            ++written;
    }
    stop = true;
    swapper.join();
    EXPECT_GT(written, 0);
    int pipes = 0, files = 0;
    for (const QByteArray &name : {page, pipe}) {
        struct stat st {};
        ASSERT_EQ(::lstat(name.constData(), &st), 0) << name.constData();
        pipes += S_ISFIFO(st.st_mode);
        files += S_ISREG(st.st_mode);
    }
    EXPECT_EQ(pipes, 1);
    EXPECT_EQ(files, 1);
}
