/*
 * Checks the page viewer's helpers for addresses, image maps and image loading against small
 * inputs with known answers. Address tests feed strings straight to the helpers, while image-map
 * tests push tags through the real lexer and then ask which area lies under a point. Image tests
 * write GIF and PNG files into a temporary folder, load them directly or through GetBitmap, and
 * look at the picture, the mask and the transparency kind that come back. The cache tests also
 * depend on call order, since Age is what makes an entry grow old.
 */
#include "common/testsupport.h"
#include "preview/htmlimages.h"
#include "preview/htmllexer.h"
#include "preview/htmlutils.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(ViewerAddresses, ResolveURL)
{
    // The last name of the base counts as a page when it has a dot and as a folder when it has
    // none, so img.gif lands in /dir/ for page.htm but in /dir/sub/ for sub. A leading ./ is
    // dropped while ../ stays in the result. A lone #top, or a name with its own scheme, comes
    // back unchanged, and an empty name gives the base itself.
    const struct {
        QString base, relative, result;
    } rows[] = {
        {u"http://h/dir/page.htm"_s, u"img.gif"_s, u"http://h/dir/img.gif"_s},
        {u"http://h/dir/sub"_s, u"img.gif"_s, u"http://h/dir/sub/img.gif"_s},
        {u"http://h"_s, u"a.htm"_s, u"http://h/a.htm"_s},
        {u"http://h/dir/"_s, u"./a.htm"_s, u"http://h/dir/a.htm"_s},
        {u"http://h/dir/page.htm"_s, u"/x.gif"_s, u"http://h/x.gif"_s},
        {u"http://h/d/p.htm"_s, u"../a.gif"_s, u"http://h/d/../a.gif"_s},
        {u"http://h/d/p.htm"_s, u"#top"_s, u"#top"_s},
        {u"http://h/d/p.htm"_s, u"ftp://o/x"_s, u"ftp://o/x"_s},
        {u"http://h/d/p.htm"_s, u"mailto:a@b"_s, u"mailto:a@b"_s},
        {QString(), u"a.gif"_s, u"a.gif"_s},
        {u"http://h/d/p.htm"_s, QString(), u"http://h/d/p.htm"_s},
        // Local pages keep the letter case, and a root-relative name is an absolute path.
        {u"/Home/U/Page.htm"_s, u"Img/A.GIF"_s, u"/Home/U/Img/A.GIF"_s},
        {u"/Home/U/Page.htm"_s, u"/Abs/B.gif"_s, u"/Abs/B.gif"_s},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ResolveURL(row.base, row.relative), row.result) << row.base << " + " << row.relative;
}

TEST(ViewerAddresses, PartsOfAddresses)
{
    EXPECT_EQ(URLFolder(u"http://h"_s), u"http://h/"_s);
    EXPECT_EQ(URLFolder(u"http://h/d/p.htm"_s), u"http://h/d/"_s);
    // A last name without an extension is taken as a folder and returned as it stands, with no
    // slash added, whereas a bare host does get one.
    EXPECT_EQ(URLFolder(u"http://h/d/sub"_s), u"http://h/d/sub"_s);
    EXPECT_EQ(URLExtension(u"a/b.GIF"_s), u".GIF"_s);
    EXPECT_EQ(URLExtension(u"x.tar.gz"_s), u".gz"_s);
    // The dot belongs to a folder here, and to no path at all in the next case, so neither counts
    // as an extension.
    EXPECT_EQ(URLExtension(u"a.b/c"_s), QString());
    EXPECT_EQ(URLExtension(u"http://h"_s), QString());
    EXPECT_EQ(ServerPart(u"http://h:80/d/p"_s), u"http://h:80"_s);
    EXPECT_EQ(ServerPart(u"page.htm"_s), u"page.htm"_s);
    // The scheme may stand anywhere in the text, but its letters must be lower case.
    EXPECT_TRUE(IsRemoteName(u"see http://h/x"_s));
    EXPECT_TRUE(IsRemoteName(u"ftp://h/x"_s));
    EXPECT_FALSE(IsRemoteName(u"HTTP://h/x"_s));
    // Positions count from 1 and 0 means not found. In "abcb" the letter b stands at 2 and 4, so a
    // search from 3 gives 4; a start of 0 searches from the beginning, and a start past the end
    // finds nothing.
    EXPECT_EQ(PosFrom(u"b"_s, u"abcb"_s, 3), 4);
    EXPECT_EQ(PosFrom(u"b"_s, u"abcb"_s, 0), 2);
    EXPECT_EQ(PosFrom(u"z"_s, u"abc"_s, 1), 0);
    EXPECT_EQ(PosFrom(u"a"_s, u"abc"_s, 10), 0);
    // Letter case is ignored in the search, so both X and x are replaced.
    EXPECT_EQ(ReplaceText(u"aXbxc"_s, u"x"_s, u"-"_s), u"a-b-c"_s);
    // Control characters are trimmed at both ends along with spaces; the inner blank stays.
    EXPECT_EQ(TrimBlanks(u"\t\r\n a b \x01"_s), u"a b"_s);
}

TEST(ViewerAddresses, LocalPathsKeepTheirCase)
{
    // The scheme and a localhost host are removed and %20 becomes a space; a plain path or a bare
    // name passes through untouched.
    const struct {
        QString address, path;
    } rows[] = {
        {u"file:///Home/U/My%20Page.HTM"_s, u"/Home/U/My Page.HTM"_s},
        {u"file://localhost/Docs/A.htm"_s, u"/Docs/A.htm"_s},
        {u"/Home/U/Index.HTML"_s, u"/Home/U/Index.HTML"_s},
        {u"NoSlash.htm"_s, u"NoSlash.htm"_s},
    };
    for (const auto &row : rows)
        EXPECT_EQ(URLToDosPath(row.address), row.path) << row.address;
    EXPECT_EQ(FileURLToDosPath(u"  file:///Home/Ab.htm "_s), u"/Home/Ab.htm"_s);
    EXPECT_EQ(FileURLToDosPath(u"/Home/Ab.htm"_s), u"/Home/Ab.htm"_s);
}

TEST(ViewerAddresses, TempFilesAreNewAndPrivate)
{
    kvtest::ScopedKorvexHome home;
    // The same suffix twice must still give two names. Each file already exists when its name is
    // returned, so the caller has to remove it, as the end of this test does.
    const QString a = NewTempFileName(u".gif"_s), b = NewTempFileName(u".gif"_s);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith(u"~kv"_s));
    EXPECT_TRUE(a.endsWith(u".gif"_s));
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_EQ(QFileInfo(a).absolutePath() + u'/', QDir(TempFolder()).absolutePath() + u'/');
    QFile::remove(a);
    QFile::remove(b);
}

// Runs the lexer over a single tag: set the text, fetch a character, then read one token, which
// fills Attributes. The list is returned by value because the lexer ends with this function.
TAttributeList AreaAttributes(const QString &tag)
{
    THtmlLexer lx;
    lx.StartText(tag);
    lx.NextChar();
    lx.NextToken();
    return lx.Attributes;
}

TEST(ViewerImageMaps, AreasAndHits)
{
    // Six areas go in and four stay: a polygon of two points and a rectangle of three numbers are
    // refused. Order matters, as the nohref rectangle over x 20 to 29 is added before the linked
    // one over 20 to 39 and hides its left part.
    TMapItem map;
    map.AddArea(AreaAttributes(u"<area shape=CIRCLE coords=\"10,10,5\" href=c.htm target=f>"_s));
    map.AddArea(AreaAttributes(u"<area shape=rect coords=\"20,0,29,9\" href=x.htm nohref>"_s));
    map.AddArea(AreaAttributes(u"<area coords=\"20,0,39,9\" href=r.htm>"_s));
    map.AddArea(AreaAttributes(u"<area shape=poly coords=\"0,20,10,20,0,30\" href=p.htm>"_s));
    map.AddArea(AreaAttributes(u"<area shape=poly coords=\"0,0,5,5\" href=short.htm>"_s));
    map.AddArea(AreaAttributes(u"<area coords=\"1,2,3\" href=short.htm>"_s));
    EXPECT_EQ(map.Areas.size(), 4u);

    // Edges belong to an area: with centre 10,10 and radius 5, x = 5 hits and x = 4 misses, and
    // the rectangle still hits at 39,9 but not at 40,9. At 25,5 the nohref area answers with no
    // link. The point 9,29 is inside the triangle's bounding box but beyond its slanted side.
    const struct {
        int x, y;
        QString url; // empty: no link
    } rows[] = {
        {5, 10, u"c.htm"_s}, {15, 10, u"c.htm"_s}, {10, 5, u"c.htm"_s}, {10, 15, u"c.htm"_s},
        {4, 10, QString()},  {16, 10, QString()},  {25, 5, QString()},  {30, 5, u"r.htm"_s},
        {39, 9, u"r.htm"_s}, {40, 9, QString()},   {1, 22, u"p.htm"_s}, {9, 29, QString()},
    };
    for (const auto &row : rows) {
        TUrlTarget target;
        const bool hit = map.AreaAt(row.x, row.y, target);
        EXPECT_EQ(hit, !row.url.isEmpty()) << row.x << "," << row.y;
        if (hit) {
            EXPECT_EQ(target.Url, row.url);
        }
    }
    TUrlTarget t;
    ASSERT_TRUE(map.AreaAt(10, 10, t));
    EXPECT_EQ(t.Target, u"f"_s);
}

// Small GIFs: 2 by 2, global colour table red, black; pixel (0,1) has index 1.
QByteArray Gif(const char *hex) { return QByteArray::fromHex(hex); }
const char *kGif89Transparent =
    "47494638396102000200f00000ff000000000021f90401000001002c0000000002000200000203040205003b";
const char *kGif89LoopFirst = "47494638396102000200f00000ff000000000021ff0b4e45545343415045322e3003010000"
                              "0021f90401000001002c0000000002000200000203040205003b";
const char *kGif87 = "47494638376102000200f00000ff000000000021f90401000001002c0000000002000200000203040205003b";
const char *kGif89NoFlag =
    "47494638396102000200f00000ff000000000021f90400000001002c0000000002000200000203040205003b";

class ViewerImages : public ::testing::Test {
protected:
    // Returns the full path of the new file. The QFile closes when it goes out of scope, so the
    // bytes are on disk before the caller opens the path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(ViewerImages, GifTransparentColour)
{
    // The answer is a colour, not a palette index, and black is a valid one; the optional keeps it
    // apart from having no transparent colour.
    EXPECT_EQ(GifTransparentColour(write(u"t.gif"_s, Gif(kGif89Transparent))), std::optional<QRgb>(qRgb(0, 0, 0)));
    EXPECT_EQ(GifTransparentColour(write(u"l.gif"_s, Gif(kGif89LoopFirst))), std::nullopt);
    EXPECT_EQ(GifTransparentColour(write(u"o.gif"_s, Gif(kGif87))), std::nullopt);
    EXPECT_EQ(GifTransparentColour(write(u"n.gif"_s, Gif(kGif89NoFlag))), std::nullopt);
    // A file that stops after its signature gives no colour, just like a missing one.
    EXPECT_EQ(GifTransparentColour(write(u"s.gif"_s, QByteArray("GIF89a"))), std::nullopt);
    EXPECT_EQ(GifTransparentColour(dir.filePath(u"missing.gif"_s)), std::nullopt);
}

TEST_F(ViewerImages, LocalLoadWithMasks)
{
    // kind goes in as the request and comes out as what was found: TranspNone turns into TranspGif
    // when the GIF names a transparent colour.
    int kind = TranspNone;
    QImage mask;
    const QImage gif = LoadLocalImage(DefaultImageCodecs(), write(u"T.GIF"_s, Gif(kGif89Transparent)), kind, mask);
    ASSERT_FALSE(gif.isNull());
    EXPECT_EQ(kind, TranspGif);
    ASSERT_FALSE(mask.isNull());
    // In a mask, 1 marks a transparent pixel and 0 one that is kept; ApplyMask turns the 1 into
    // alpha 0 and leaves the red pixel opaque.
    EXPECT_EQ(mask.pixelIndex(0, 1), 1);
    EXPECT_EQ(mask.pixelIndex(0, 0), 0);
    EXPECT_EQ(qAlpha(ApplyMask(gif, mask).pixel(0, 1)), 0);
    EXPECT_EQ(ApplyMask(gif, mask).pixel(1, 1), qRgb(255, 0, 0));

    // TRANSP: the bottom-left pixel's colour is transparent, here in a PNG.
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 255));
    picture.setPixel(0, 1, qRgb(0, 255, 0));
    // The same green away from the corner shows that the mask goes by colour: 2,0 is masked
    // although only 0,1 was sampled, and the blue 1,0 is not.
    picture.setPixel(2, 0, qRgb(0, 255, 0));
    const QString png = dir.filePath(u"p.png"_s);
    ASSERT_TRUE(picture.save(png));
    kind = TranspAttribute;
    const QImage loaded = LoadLocalImage(DefaultImageCodecs(), png, kind, mask);
    EXPECT_EQ(loaded.size(), QSize(3, 2));
    EXPECT_EQ(kind, TranspAttribute);
    EXPECT_EQ(mask.pixelIndex(2, 0), 1);
    EXPECT_EQ(mask.pixelIndex(1, 0), 0);

    kind = TranspNone;
    EXPECT_TRUE(LoadLocalImage(DefaultImageCodecs(), dir.filePath(u"none.png"_s), kind, mask).isNull());
    EXPECT_TRUE(LoadLocalImage(DefaultImageCodecs(), write(u"bad.png"_s, "not a picture"), kind, mask).isNull());
}

// Counts the files the cache really reads.
class CountingCodecs : public TQtImageCodecs {
public:
    // Counts before reading, so a failed read counts too. Other formats are not counted, which is
    // why the cache test uses a GIF.
    bool DllReadGIF(const QString &fileName, QImage &image) override
    {
        ++reads;
        return TQtImageCodecs::DllReadGIF(fileName, image);
    }
    int reads = 0;
};

TEST_F(ViewerImages, CacheAgesOutAfterItsLimit)
{
    const QString gif = write(u"a.gif"_s, Gif(kGif89Transparent));
    CountingCodecs codecs;
    TStringBitmapList cache;
    cache.SetLimit(5);
    TImageHooks hooks;
    int readsAt[8] = {};
    // Load 1 reads the file, loads 2 to 6 only age the cache, and load 7 ages it a sixth time
    // since the last use. That is past the limit of 5, so the file is read again and the count
    // goes from 1 to 2.
    for (int load = 1; load <= 7; ++load) {
        cache.Age();
        if (load == 1 || load == 7) {
            int kind = TranspNone;
            QImage mask;
            EXPECT_FALSE(GetBitmap(cache, codecs, hooks, gif, kind, mask).isNull());
            EXPECT_EQ(kind, TranspGif);
            EXPECT_FALSE(mask.isNull());
        }
        readsAt[load] = codecs.reads;
    }
    EXPECT_EQ(readsAt[1], 1);
    EXPECT_EQ(readsAt[6], 1);
    EXPECT_EQ(readsAt[7], 2);

    // A second look-up within the limit reads nothing; a missing file is not cached.
    int kind = TranspNone;
    QImage mask;
    (void)GetBitmap(cache, codecs, hooks, gif, kind, mask);
    EXPECT_EQ(codecs.reads, 2);
    EXPECT_TRUE(GetBitmap(cache, codecs, hooks, dir.filePath(u"gone.gif"_s), kind, mask).isNull());
    // One entry also shows that the second read of a.gif did not leave the aged entry beside the
    // new one.
    EXPECT_EQ(cache.Count(), 1);
}

TEST_F(ViewerImages, RequestEventRemoteAndAbort)
{
    kvtest::ScopedKorvexHome home;
    const QString gif = write(u"a.gif"_s, Gif(kGif89Transparent));
    TStringBitmapList cache;
    QImage mask;

    TImageHooks request;
    // The hook supplies the picture itself, so the name need not be a file. The colour it reports
    // fills the whole bitmap, hence a mask of 1 even at the far corner and a kind of TranspGif.
    request.OnBitmapRequest = [](const QString &, QImage &bitmap, qint64 &colour) {
        bitmap = QImage(4, 4, QImage::Format_RGB32);
        bitmap.fill(qRgb(1, 2, 3));
        colour = qRgb(1, 2, 3);
    };
    int kind = TranspNone;
    EXPECT_EQ(GetBitmap(cache, DefaultImageCodecs(), request, u"any"_s, kind, mask).size(), QSize(4, 4));
    EXPECT_EQ(kind, TranspGif);
    EXPECT_EQ(mask.pixelIndex(3, 3), 1);

    QString downloadedTo;
    TImageHooks remote;
    remote.Download = [&](const QString &, const QString &file) {
        downloadedTo = file;
        // QFile::copy refuses to overwrite, so a file already at the target has to go first.
        QFile::remove(file);
        return QFile::copy(gif, file);
    };
    kind = TranspNone;
    EXPECT_FALSE(GetBitmap(cache, DefaultImageCodecs(), remote, u"http://h/i/b.gif"_s, kind, mask).isNull());
    EXPECT_TRUE(downloadedTo.endsWith(u".gif"_s));
    // The download target is temporary: GetBitmap removes it after loading, and after a failed
    // download as well. Its name keeps the suffix of the address.
    EXPECT_FALSE(QFile::exists(downloadedTo));

    remote.Download = [&](const QString &, const QString &file) {
        downloadedTo = file;
        return false;
    };
    EXPECT_TRUE(GetBitmap(cache, DefaultImageCodecs(), remote, u"http://h/i/c.gif"_s, kind, mask).isNull());
    EXPECT_FALSE(QFile::exists(downloadedTo));

    TImageHooks aborted;
    aborted.Aborted = [] { return true; };
    // A valid file under a name not looked up before, so neither a bad picture nor the cache can
    // explain the result: the abort alone gives a null image.
    EXPECT_TRUE(GetBitmap(cache, DefaultImageCodecs(), aborted, write(u"n.gif"_s, Gif(kGif89Transparent)), kind, mask)
                    .isNull());
}

} // namespace
