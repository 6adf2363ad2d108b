// A page's weight: its text plus each distinct local file it names as a background or an image.

#include "core/documentweight.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The sizes 100, 1000 and 10 fill different decimal digits, so a wrong sum shows which file was
// missed or counted twice: all three together give 1110.
class DocumentWeight : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(u"img"_s);
        write(u"img/a.gif"_s, 100);
        write(u"img/B.png"_s, 1000);
        write(u"back.jpg"_s, 10);
    }
    // A failed ASSERT here leaves just this helper. The file is flushed and closed when f goes out
    // of scope, so its full size is on disk before a test measures it.
    void write(const QString &name, int size)
    {
        QFile f(dir.path() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }
    // No file of this name is written by the fixture; the path serves to give relative links a
    // folder to start from.
    QString page() const { return dir.path() + u"/page.htm"_s; }
    QTemporaryDir dir;
};

TEST_F(DocumentWeight, AddsEachDistinctReferencedFileOnce)
{
    struct Case {
        const char *name;
        QString text;
        qint64 files; // the bytes of the referenced files
    };
    // The row with img/b.png relies on a file system that tells it apart from the existing
    // img/B.png.
    const Case cases[] = {
        {"no references", u"<p>plain</p>"_s, 0},
        {"one image beside the page", u"<img src=\"img/a.gif\">"_s, 100},
        {"the same image twice counts once", u"<img src=img/a.gif><img SRC=\"img/a.gif\">"_s, 100},
        {"background and low-resolution source", u"<body background=back.jpg><img src=img/a.gif lowsrc=\"img/B.png\">"_s,
         1110},
        {"a name keeps its case", u"<img src=\"img/b.png\">"_s, 0},
        {"a missing file adds nothing", u"<img src=\"img/gone.gif\">"_s, 0},
        {"a tag that never ends", u"<img src=\"img/a.gif\""_s, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The text counts by its length in characters, markup included: <img src="img/a.gif"> has
        // 21, so with its file the page weighs 121.
        EXPECT_EQ(GetDocumentSize(c.text, page()), c.text.size() + c.files);
    }
}

TEST_F(DocumentWeight, FileUrlsAndAbsolutePathsWithOrWithoutAPageName)
{
    const QString absolute = dir.path() + u"/img/B.png"_s;
    // The absolute path brings its own leading slash, which makes the usual three after "file:".
    const QString url = u"<img src=\"file://"_s + absolute + u"\">"_s;
    EXPECT_EQ(GetDocumentSize(url, page()), url.size() + 1000);
    EXPECT_EQ(GetDocumentSize(url, QString()), url.size() + 1000) << "untitled";
    const QString relative = u"<img src=\"img/a.gif\">"_s;
    EXPECT_EQ(GetDocumentSize(relative, QString()), relative.size()) << "untitled: nothing to be relative to";
    EXPECT_EQ(GetDocumentSize(QString(), QString()), 0);
}

} // namespace
