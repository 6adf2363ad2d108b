// The readers of whole files from outside (style sheets, colour and keyword files, help pages, the
// grabber's page, the files the panels copy): a file too big for memory is refused with its name and
// size before anything is read, a pipe or a device is refused without blocking, a name that is not
// UTF-8 reads its own file, and a copy keeps every byte and the file's permissions.

#include "common/testsupport.h"
#include "core/wholefile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The name of a file with the byte 0xFF, as the walks keep it (platform/localname.h).
QString nonUtf8Name(const QString &folder)
{
    return folder + u"/bad"_s + QChar(char16_t(0xDCFF)) + u".css"_s;
}

class WholeFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        big = dir.path() + u"/big.css"_s;
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(100) << 30)); // 100 GB that take no disk space
        f.close();
        pipe = dir.path() + u"/pipe.css"_s;
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // Qt would reach this neighbour for the name with the byte 0xFF.
        ASSERT_TRUE(kvtest::writeFile(dir.path() + u"/bad\uFFFD.css"_s, "NEIGHBOUR"));
        const int fd = ::open(QByteArray(QFile::encodeName(dir.path()) + "/bad\xFF.css").constData(),
                              O_CREAT | O_WRONLY | O_TRUNC, 0640);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "p { color: red }", 16), 16);
        ::close(fd);
    }

    void TearDown() override
    {
        // Qt's clean-up would reach the neighbour's name.
        ::unlink(QByteArray(QFile::encodeName(dir.path()) + "/bad\xFF.css").constData());
    }

    QTemporaryDir dir;
    QString big, pipe;
};

// Each reader, in a child with little memory to spare and an alarm: what it answered ("ok|<text>" or
// "refused|<message>"), or how the child ended.
TEST_F(WholeFiles, TooBigOrNoFileIsRefusedAtOnceWithItsNameAndANonUtf8NameReadsItsOwnFile)
{
    const QString notAFile = u" is not a file (a folder, a pipe, a device or a socket)."_s;
    const struct {
        QString path;
        QString answer; // the whole answer, or its start when it ends in "..."
    } rows[] = {
        {big, u"refused|"_s + big + u" is too big to read: it holds 100 GB (107,374,182,400 bytes), and this computer has "
                                     u"memory for files of up to ..."_s},
        {pipe, u"refused|"_s + pipe + notAFile},
        {u"/dev/zero"_s, u"refused|/dev/zero"_s + notAFile},
        {dir.path(), u"refused|"_s + dir.path() + notAFile},
        {dir.path() + u"/none.css"_s, u"refused|"_s + dir.path() + u"/none.css not found."_s},
        {nonUtf8Name(dir.path()), u"ok|p { color: red }"_s},
    };
    for (const auto &row : rows) {
        for (const bool asText : {false, true}) {
            const QString answer = kvtest::runInSmallChild([&] {
                QString text, error;
                QByteArray bytes;
                const bool read = asText ? kv::ReadWholeFileUtf8(row.path, text, &error)
                                         : kv::ReadWholeFile(row.path, bytes, &error);
                if (!asText)
                    text = QString::fromUtf8(bytes);
                return read ? u"ok|"_s + text : u"refused|"_s + error;
            });
            if (row.answer.endsWith(u"..."_s)) {
                EXPECT_TRUE(answer.startsWith(row.answer.chopped(3))) << row.path << (asText ? " as text: " : ": ") << answer;
            } else {
                EXPECT_EQ(answer, row.answer) << row.path << (asText ? " as text" : "");
            }
        }
    }
}

// A copy streams (a file of any size), keeps the bytes and the permissions; a pipe, a device or a
// missing file is refused without blocking and leaves the target as it was.
TEST_F(WholeFiles, ACopyKeepsBytesAndPermissionsAndRefusesWhatIsNoFile)
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < (3 << 20); ++i)
        bytes += "p.row" + QByteArray::number(i) + " { margin: 0 }\r\n";
    const QString sheet = dir.path() + u"/site.css"_s;
    ASSERT_TRUE(kvtest::writeFile(sheet, bytes));
    ASSERT_EQ(::chmod(QFile::encodeName(sheet).constData(), 0604), 0);
    const QString target = dir.path() + u"/copy.css"_s;
    QString error;
    ASSERT_TRUE(kv::CopyWholeFile(sheet, target, &error)) << error;
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll() == bytes);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);

    ASSERT_TRUE(kv::CopyWholeFile(nonUtf8Name(dir.path()), target, &error)) << error;
    copy.seek(0);
    copy.close();
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("p { color: red }"));
    EXPECT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    for (const QString &source : {pipe, u"/dev/zero"_s, dir.path() + u"/none.css"_s}) {
        const QString answer = kvtest::runInSmallChild([&] {
            QString why;
            return kv::CopyWholeFile(source, target, &why) ? u"copied"_s : u"refused|"_s + why;
        });
        EXPECT_TRUE(answer.startsWith(u"refused|"_s + source)) << answer;
        copy.close();
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), QByteArray("p { color: red }")) << source;
    }
}

} // namespace
