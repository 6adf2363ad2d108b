// The WebSite file: its layout as written, read by an independent reader, and its date encodings.

#include "common/olefiledump.h"
#include "common/testsupport.h"
#include "platform/compoundfile.h"
#include "website/websitefile.h"
#include "websitefixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const char *const SmallWebSiteDump = R"(D Desktop
D Desktop/0
D Directories
D Extensions
D History
D Internet
D Replace
D Replace/0
D UploadTags
D Uploading
D Version
F Desktop/0/DocumentName 20 fcde0d42627bd777
F Desktop/0/DocumentProperties 4 b1bce8c5c74a8afe
F Desktop/0/DocumentPropertiesSize 4 fb5e512425fc9449
F Directories/Documents 9 3cd3201de5fe686c
F Directories/HomePage 20 fcde0d42627bd777
F Directories/MakeBackup 1 6e340b9cffb37a98
F Extensions/0 3 7b4e77a36659a41d
F Extensions/1 4 e5e239560bc125a2
F Extensions/2 4 baf342ea679ac9e0
F Extensions/3 5 e01d39d93cbd928b
F History/Created 29 7fef92d777144554
F Internet/Server 15 8a59b0a30caeff0f
F Internet/User 3 49915e0d7d4b402e
F Replace/0/From 1 2d711642b726b044
F Replace/0/ReplaceText 4 9bf35cf612eb6d41
F UploadTags/A 10 059234c24a1fe63f
F UploadTags/APPLET 9 1d65ce99e251633c
F UploadTags/BGSOUND 8 157159d27500fd0c
F UploadTags/EMBED 8 157159d27500fd0c
F UploadTags/IMG 8 157159d27500fd0c
F Uploading/UploadLocal 1 6e340b9cffb37a98
F Version/Revision 1 5feceb66ffc86f38
F Version/Version 1 e7f6c011776e8db7
)";

TEST(WebSiteFileTest, SmallWebSiteHasItsLayoutInOurDumpAndInOlefile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"site.kws"_s);
    {
        auto root = kvtest::writeSmallWebSite(file, u"/srv/site"_s);
        for (const QString &section : {u"Replace"_s, u"Desktop"_s}) {
            auto s = root->CreateStorage(section, false);
            s->CreateStorage(u"0"_s, false)->Commit();
            s->Commit();
        }
        WriteStgString(root.get(), u"Replace\\0"_s, u"From"_s, u"x"_s);
        WriteStgString(root.get(), u"Replace\\0"_s, u"ReplaceText"_s, u"y\r\nz"_s);
        const QByteArray view("\x01\x00\x02\xff", 4);
        WriteStgString(root.get(), u"Desktop\\0"_s, u"DocumentName"_s, u"/srv/site/index.html"_s);
        WriteStgInteger(root.get(), u"Desktop\\0"_s, u"DocumentPropertiesSize"_s, qint32(view.size()));
        WriteStgBlob(root.get(), u"Desktop\\0"_s, u"DocumentProperties"_s, qint32(view.size()), view.constData());
        root->Commit();
    }
    const QString dump = kv::cfb::dumpFile(file);
    // One storage per section, one stream per value; a text is its bytes alone, an integer 4 bytes,
    // a Boolean 1 byte, a block its raw bytes.
    EXPECT_EQ(dump, QString::fromUtf8(SmallWebSiteDump));

    KVTEST_REQUIRE_PYTHON_MODULE("olefile", "python3-olefile");
    int rc = -1;
    const QByteArray theirs = kvtest::olefileDump(kvtest::python3With("olefile"), file, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(QString::fromUtf8(theirs), dump);
}

} // namespace

namespace {

TEST(WebSiteFileTest, DateTextAndDateNumber)
{
    const struct {
        QDateTime when;
        const char *text;
    } dates[] = {
        {QDateTime(QDate(2022, 3, 5), QTime(15, 7)), "Saturday 5 March 2022, 3:07pm"},
        {QDateTime(QDate(2021, 12, 29), QTime(0, 0)), "Wednesday 29 December 2021, 12:00am"},
        {QDateTime(QDate(2021, 12, 29), QTime(12, 30)), "Wednesday 29 December 2021, 12:30pm"},
        {QDateTime(QDate(2000, 1, 1), QTime(9, 5)), "Saturday 1 January 2000, 9:05am"},
    };
    for (const auto &d : dates)
        EXPECT_EQ(FormatWebSiteDate(d.when), QString::fromUtf8(d.text));

    // Days since 30 December 1899, the time of day as the fraction.
    EXPECT_EQ(DateTimeToNumberText(QDateTime(QDate(1899, 12, 31), QTime(18, 0))), u"1.75"_s);
    EXPECT_EQ(NumberTextToDateTime(u"1.75"_s), QDateTime(QDate(1899, 12, 31), QTime(18, 0)));
    const QDateTime when(QDate(2024, 2, 29), QTime(23, 59, 30));
    EXPECT_EQ(NumberTextToDateTime(DateTimeToNumberText(when)), when);

    // A comma as the decimal separator, as older programs wrote it in some languages, reads too.
    EXPECT_EQ(NumberTextToDateTime(u"1,75"_s), QDateTime(QDate(1899, 12, 31), QTime(18, 0)));
    // A text that does not convert (nothing, garbage, two separators) reads as now.
    for (const QString &bad : {u"1,000.5"_s, u"1,2,3"_s, QString(), u"soon"_s, u"1e300"_s}) {
        const qint64 off = NumberTextToDateTime(bad).secsTo(QDateTime::currentDateTime());
        EXPECT_LE(std::abs(off), 60) << bad;
    }
}

} // namespace
