/*
 * Checks the version-resource reader of PE files against an independent one, the Python module
 * pefile, and then against files with missing, broken or damaged version data. The first test
 * compares a fixture's strings, numbers and flags with what a pefile script prints. The later
 * tests expect an exception from the constructor of TVerInfoRes, while the plain functions fall
 * back to zeros or to the numbers that are still readable. The last one calls the lower-level
 * block functions directly on cut and altered bytes, where most results are dropped because
 * returning at all is the point.
 */
#include "common/testsupport.h"
#include "core/versioninfo.h"

#include "buildpaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Made by tests/fixtures/versioninfo/make-fixtures.sh with the mingw-w64 resource compiler and linker.
QString fixture(const char *name)
{
    // The source folder is joined in at compile time, so the tests find their fixtures whatever
    // the working directory is.
    return QStringLiteral(KORVEX_SOURCE_DIR "/tests/fixtures/versioninfo/") + QString::fromLatin1(name);
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // A file that can not be opened gives the same empty array as an empty file, so a caller that
    // loops over the bytes has to check for that first.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString writeTemp(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    // The file lies inside the caller's temporary folder, so the returned path is good only as
    // long as that folder object lives.
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// What python3-pefile reads from a PE file, one "key=value" per line.
QMap<QString, QString> pefileFacts(const QString &file)
{
    // Translation is printed as two groups of four hex digits to match the key form of the
    // resource: 0x0409 and 0x04e4 come out as 040904e4. The flags are masked here, as the test
    // also does on its side, so bits the file does not declare valid are left out of the
    // comparison.
    const QString script = uR"(
import sys, pefile
pe = pefile.PE(sys.argv[1])
f = pe.VS_FIXEDFILEINFO[0]
print("FileVersion=%d.%d.%d.%d" % (f.FileVersionMS >> 16, f.FileVersionMS & 0xffff, f.FileVersionLS >> 16, f.FileVersionLS & 0xffff))
print("ProductVersionMS=%d" % f.ProductVersionMS)
print("ProductVersionLS=%d" % f.ProductVersionLS)
print("Flags=%d" % (f.FileFlags & f.FileFlagsMask))
for info in pe.FileInfo[0]:
    if info.Key == b"VarFileInfo":
        for var in info.Var:
            lang, cp = var.entry[b"Translation"].split()
            print("Translation=%04x%04x" % (int(lang, 16), int(cp, 16)))
    if info.Key == b"StringFileInfo":
        for table in info.StringTable:
            for k, v in table.entries.items():
                print("%s=%s" % (k.decode(), v.decode()))
)"_s;
    int code = -1;
    const QByteArray out = kvtest::runProgram(kvtest::python3With("pefile"), {u"-c"_s, script, file}, &code);
    QMap<QString, QString> facts;
    for (const QString &line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts)) {
        // The line is cut at its first equals sign, so a value may hold more of them: "a=b=c"
        // gives the key "a" with the value "b=c".
        const qsizetype eq = line.indexOf(u'=');
        facts.insert(line.left(eq), line.mid(eq + 1));
    }
    return facts;
}

} // namespace

TEST(VersionInfo, ReadsWhatPefileReads)
{
    KVTEST_REQUIRE_PYTHON_MODULE("pefile", "python3-pefile");
    const QString file = fixture("sample.dll");
    const auto facts = pefileFacts(file);
    // Looking up an absent key gives an empty string, so the comparisons below would be of little
    // use if the script had printed nothing.
    ASSERT_TRUE(facts.contains(u"Translation"_s)) << "pefile read nothing";

    const TVerInfoRes info(file);
    // Both numbers are padded to four hex digits; without the padding 0x409 would give "409" and
    // could not match.
    EXPECT_EQ(u"%1%2"_s.arg(uint(info.Language()), 4, 16, QChar(u'0')).arg(uint(info.CodePage()), 4, 16, QChar(u'0')), facts[u"Translation"_s]);
    EXPECT_EQ(u"040904e4"_s, facts[u"Translation"_s]); // the query goes to \StringFileInfo\040904e4\...
    EXPECT_EQ(info.GetVersionString(viProductVersion), facts[u"ProductVersion"_s]);
    EXPECT_EQ(info.GetVersionString(viCompanyName), facts[u"CompanyName"_s]);
    EXPECT_EQ(info.GetVersionString(viFileDescription), facts[u"FileDescription"_s]);
    EXPECT_EQ(QString::number(info.FixedInfo().dwProductVersionMS), facts[u"ProductVersionMS"_s]);
    EXPECT_EQ(QString::number(info.FixedInfo().dwProductVersionLS), facts[u"ProductVersionLS"_s]);
    EXPECT_EQ(QString::number(info.FixedInfo().dwFileFlags & info.FixedInfo().dwFileFlagsMask), facts[u"Flags"_s]);
    EXPECT_EQ(GetFileVersionText(file), facts[u"FileVersion"_s]);
    // Pre-release + special build + debug, in the fixed order.
    EXPECT_EQ(info.Flags(), (QStringList{u"Pre-release"_s, u"Special build"_s, u"Debug"_s}));
    // A string the file does not have, and a kind that is no string name.
    EXPECT_EQ(info.GetVersionString(viLegalTrademarks), QString());
    EXPECT_EQ(info.GetVersionString(42), QString());
}

TEST(VersionInfo, FilesWithoutVersionInformation)
{
    QTemporaryDir dir;
    const QString elf = QCoreApplication::applicationFilePath(); // this test program: an ELF file
    const QString missing = dir.filePath(u"missing.exe"_s);
    // The text starts with the letters MZ, so a reader that looked no further than the first two
    // bytes would take it for a program.
    const QString text = writeTemp(dir, "notes.txt", "MZ but not really a program\n");
    for (const QString &file : {elf, missing, text}) {
        SCOPED_TRACE(file.toStdString());
        try {
            TVerInfoRes info(file);
            // This line is reached only when the constructor returns normally. An exception of
            // another type is not caught here and fails the test by itself.
            ADD_FAILURE() << "no error";
        } catch (const ENoVerInfoError &e) {
            EXPECT_EQ(e.Message(), u"No Version Info Available."_s);
        }
        // The same three files must not make the plain functions throw: they answer with zeros.
        EXPECT_EQ(GetFileVersionText(file), u"0.0.0.0"_s);
        EXPECT_EQ(GetFixedFileInfo(file).dwFileVersionMS, 0u);
    }
}

TEST(VersionInfo, BrokenVersionResources)
{
    // Without a translation table.
    try {
        TVerInfoRes info(fixture("notranslation.dll"));
        ADD_FAILURE() << "no error";
    } catch (const EVerInfoError &e) {
        EXPECT_EQ(e.Message(), u"No language info."_s);
    }
    // The fixed numbers do not depend on the translation table, so the file version is still found
    // where the class refuses the file.
    EXPECT_EQ(GetFileVersionText(fixture("notranslation.dll")), u"1.2.3.4"_s);

    // A resource whose size reaches past the end of the file.
    QByteArray bytes = readBytes(fixture("sample.dll"));
    QByteArray block;
    ASSERT_EQ(kv::versionBlockOf(bytes, &block), kv::VersionBlockStatus::Found);
    const quint32 size = quint32(block.size());
    const QByteArray sizeBytes(reinterpret_cast<const char *>(&size), 4);
    // The place of the size field is found by searching for the block's size as four bytes in the
    // machine's own order. The search therefore relies on a little-endian machine, the order PE
    // files use.
    const qsizetype at = bytes.indexOf(sizeBytes);
    ASSERT_GE(at, 0);
    // These bytes are 0x7fffffff in little-endian order, far past the end of the file. Four bytes
    // replace four, so everything else keeps its offset.
    bytes.replace(at, 4, QByteArray("\xff\xff\xff\x7f", 4));
    QTemporaryDir dir;
    try {
        TVerInfoRes info(writeTemp(dir, "oversized.dll", bytes));
        ADD_FAILURE() << "no error";
    } catch (const EVerInfoError &e) {
        EXPECT_EQ(e.Message(), u"Cannot obtain version info."_s);
    }
}

TEST(VersionInfo, TruncatedAndDamagedFilesNeverFault)
{
    const QByteArray bytes = readBytes(fixture("sample.dll"));
    // With an empty array the loop below would run zero times and prove nothing.
    ASSERT_FALSE(bytes.isEmpty());
    QByteArray block;
    for (qsizetype n = 0; n < bytes.size(); n += 7)
        (void)kv::versionBlockOf(bytes.left(n), &block);
    // Every byte of the version block turned to 0xff, one at a time: queries answer or fail.
    ASSERT_EQ(kv::versionBlockOf(bytes, &block), kv::VersionBlockStatus::Found);
    for (qsizetype i = 0; i < block.size(); ++i) {
        // Each round starts from a fresh copy, so exactly one position differs from the good
        // block.
        QByteArray damaged = block;
        damaged[i] = char(0xff);
        (void)kv::verQueryValue(damaged, u"\\StringFileInfo\\040904e4\\ProductVersion"_s);
        (void)kv::verQueryValue(damaged, u"\\"_s);
    }
    // Keys compare without case.
    EXPECT_TRUE(kv::verQueryValue(block, u"\\stringfileinfo\\040904E4\\productversion"_s).has_value());
    EXPECT_FALSE(kv::verQueryValue(block, u"\\StringFileInfo\\040904e4\\NoSuchName"_s).has_value());
}
