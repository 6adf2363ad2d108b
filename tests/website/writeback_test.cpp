// Every path that writes a document back (site-wide replace, the BODY tag, resource collection's tag
// rewrite, in-place publishing and the published copy an upload sends) leaves every byte it did not
// change as it was, and leaves a file it can not write back so untouched, saying so.

#include "common/bytefixtures.h"
#include "common/testsupport.h"
#include "website/leftout.h"
#include "website/publishing.h"
#include "website/resourcecollect.h"
#include "website/sitereplace.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using kvtest::fileBytes;

// The bytes with the first occurrence of one ASCII text (in the fixture's encoding) replaced.
QByteArray replacedOnce(const kvtest::ByteFixture &f, const QString &from, const QString &to)
{
    QByteArray bytes = f.bytes();
    const qsizetype at = bytes.indexOf(f.ascii(from));
    return at < 0 ? bytes : bytes.replace(at, f.ascii(from).size(), f.ascii(to));
}

} // namespace

TEST(WriteBack, EveryWriterKeepsTheBytesItDidNotChange)
{
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"page.htm"_s);
    for (const kvtest::ByteFixture &f : kvtest::ByteFixtures()) {
        SCOPED_TRACE(f.what);
        auto expectLeftAsItWas = [&](const QStringList &failures) {
            EXPECT_EQ(fileBytes(file), f.bytes());
            EXPECT_EQ(failures.size(), 1);
            EXPECT_TRUE(failures.value(0).contains(file)) << failures.value(0).toStdString();
        };

        ASSERT_TRUE(kvtest::writeFile(file, f.bytes()));
        TSiteReplace replace(dir.path(), {u"htm"_s});
        EXPECT_EQ(replace.ReplaceInFiles({file}, u"KEY"_s, true, true, u"DONE"_s), f.exact ? 1 : 0);
        if (f.exact) {
            EXPECT_EQ(fileBytes(file), f.with(u"DONE"_s)) << "site-wide replace";
            EXPECT_TRUE(replace.Failures().isEmpty());
        } else {
            expectLeftAsItWas(replace.Failures());
        }

        ASSERT_TRUE(kvtest::writeFile(file, f.bytes()));
        TSiteReplace body(dir.path(), {u"htm"_s});
        EXPECT_EQ(body.ReplaceFirstTagInFile(file, u"<p"_s, u"<P>"_s), f.exact);
        if (f.exact) {
            EXPECT_EQ(fileBytes(file), replacedOnce(f, u"<p>"_s, u"<P>"_s)) << "a new BODY tag";
        } else {
            expectLeftAsItWas(body.Failures());
        }

        ASSERT_TRUE(kvtest::writeFile(file, f.bytes()));
        QString error;
        EXPECT_EQ(ReplaceTagInDocument(-1, file, u"<P>"_s, u"<p>"_s, {}, &error), f.exact);
        if (f.exact) {
            EXPECT_EQ(fileBytes(file), replacedOnce(f, u"<p>"_s, u"<P>"_s)) << "resource collection";
        } else {
            expectLeftAsItWas({error});
        }

        ASSERT_TRUE(kvtest::writeFile(file, f.bytes()));
        TPublishSettings settings;
        settings.Replacements.append({u"KEY"_s, u"DONE"_s, QString(), false});
        error.clear();
        const QString copy = PublishToTempCopy(settings, file, {}, &error);
        EXPECT_EQ(!copy.isEmpty(), f.exact) << error.toStdString();
        if (!copy.isEmpty()) {
            EXPECT_EQ(fileBytes(copy), f.publishedBytes()) << "the copy an upload sends";
            QFile::remove(copy);
        }
        EXPECT_EQ(PublishInPlace(settings, file, {}, &error), f.exact) << error.toStdString();
        if (f.exact) {
            EXPECT_EQ(fileBytes(file), f.publishedBytes()) << "publishing in place";
        } else {
            expectLeftAsItWas({error});
        }
    }
}

// A change that brings a character the file's encoding can not hold leaves the file as it was and
// names it, in place of writing the whole file in another encoding.
TEST(WriteBack, AReplacementTheEncodingCanNotHoldLeavesTheFileAsItWas)
{
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"page.htm"_s);
    const QByteArray bytes = "<p>KEY caf\xE9</p>\r\n";
    ASSERT_TRUE(kvtest::writeFile(file, bytes));
    TSiteReplace replace(dir.path(), {u"htm"_s});
    EXPECT_EQ(replace.ReplaceInFiles({file}, u"KEY"_s, false, true, u"\u65E5"_s), 0);
    EXPECT_EQ(fileBytes(file), bytes);
    ASSERT_EQ(replace.Failures().size(), 1);
    EXPECT_TRUE(replace.Failures()[0].contains(u"Windows-1252"_s)) << replace.Failures()[0].toStdString();

    TPublishSettings settings;
    settings.Replacements.append({u"KEY"_s, u"\u65E5"_s, QString(), false});
    QString error;
    EXPECT_FALSE(PublishInPlace(settings, file, {}, &error));
    EXPECT_EQ(fileBytes(file), bytes);
    EXPECT_TRUE(error.contains(u"Windows-1252"_s)) << error.toStdString();
}

// A page the user may not write (here marked read-only, which holds even for root): resource
// collection's tag rewrite and publishing in place leave it as it was and name it as read-only.
TEST(WriteBack, APageTheUserMayNotWriteIsLeftAndNamedAsReadOnly)
{
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"page.htm"_s);
    const QByteArray bytes = "<p>KEY</p>\n";
    ASSERT_TRUE(kvtest::writeFile(file, bytes));
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    QString error;
    EXPECT_FALSE(ReplaceTagInDocument(-1, file, u"<P>"_s, u"<p>"_s, {}, &error));
    EXPECT_EQ(error, LeftOutUnwrittenText(file, u"it is read-only"_s));
    EXPECT_EQ(fileBytes(file), bytes);

    TPublishSettings settings;
    settings.Replacements.append({u"KEY"_s, u"DONE"_s, QString(), false});
    error.clear();
    EXPECT_FALSE(PublishInPlace(settings, file, {}, &error));
    EXPECT_EQ(error, u"Cannot write the published document %1: it is read-only."_s.arg(file));
    EXPECT_EQ(fileBytes(file), bytes);
}
