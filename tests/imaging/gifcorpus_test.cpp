// GIF files made by ImageMagick and gifsicle go through our reader and writer; independent tools
// then check that every frame still shows the same pixels and that the output is well formed.

#include "common/testsupport.h"
#include "imaging/gifimage.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct CorpusFile {
    const char *name;
    const char *program; // "convert" or "gifsicle"
    QStringList arguments; // output name last, or "-o" name for gifsicle
};

bool run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr)
{
    int code = -1;
    const QByteArray text = kvtest::runProgram(program, arguments, &code);
    if (out)
        *out = text;
    return code == 0;
}

QStringList coalescedFrames(const QString &gif, const QString &prefix)
{
    run(u"convert"_s, {gif, u"-coalesce"_s, prefix + u"_%03d.png"_s});
    const QFileInfo info(prefix);
    QStringList frames = info.dir().entryList({info.fileName() + u"_*.png"_s}, QDir::Files, QDir::Name);
    for (QString &f : frames)
        f = info.dir().filePath(f);
    return frames;
}

TEST(GIFCorpus, ToolMadeFilesRoundTripPixelForPixel)
{
    KVTEST_REQUIRE_PROGRAM(u"convert"_s, "imagemagick");
    KVTEST_REQUIRE_PROGRAM(u"gifsicle"_s, "gifsicle");
    KVTEST_REQUIRE_PROGRAM(u"giftext"_s, "giflib-tools");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto at = [&](const QString &name) { return dir.filePath(name); };

    const QString plasma = u"plasma:fractal"_s;
    const QList<CorpusFile> corpus = {
        {"8bit", "convert", {u"-seed"_s, u"3"_s, u"-size"_s, u"80x60"_s, plasma, u"-colors"_s, u"256"_s, at(u"8bit.gif"_s)}},
        {"4bit", "convert", {u"-seed"_s, u"4"_s, u"-size"_s, u"33x17"_s, plasma, u"-colors"_s, u"16"_s, at(u"4bit.gif"_s)}},
        {"2bit", "convert", {u"-seed"_s, u"5"_s, u"-size"_s, u"31x9"_s, plasma, u"-colors"_s, u"4"_s, at(u"2bit.gif"_s)}},
        {"1bit", "convert", {u"-seed"_s, u"6"_s, u"-size"_s, u"29x31"_s, plasma, u"-monochrome"_s, at(u"1bit.gif"_s)}},
        {"interlaced", "convert", {u"-seed"_s, u"7"_s, u"-size"_s, u"45x37"_s, plasma, u"-colors"_s, u"200"_s,
                                   u"-interlace"_s, u"GIF"_s, at(u"interlaced.gif"_s)}},
        {"interlaced, 3 rows", "convert", {u"-seed"_s, u"8"_s, u"-size"_s, u"7x3"_s, plasma, u"-colors"_s, u"8"_s,
                                           u"-interlace"_s, u"GIF"_s, at(u"interlaced3.gif"_s)}},
        {"interlaced, 2 rows", "convert", {u"-seed"_s, u"9"_s, u"-size"_s, u"5x2"_s, plasma, u"-colors"_s, u"8"_s,
                                           u"-interlace"_s, u"GIF"_s, at(u"interlaced2.gif"_s)}},
        {"transparent", "convert", {u"-size"_s, u"32x32"_s, u"xc:none"_s, u"-fill"_s, u"red"_s, u"-draw"_s,
                                    u"circle 16,16 16,4"_s, at(u"transparent.gif"_s)}},
        {"disposals", "convert", {u"-delay"_s, u"4"_s, u"-size"_s, u"40x40"_s, u"xc:white"_s,
                                  u"-dispose"_s, u"None"_s, u"("_s, u"-size"_s, u"10x10"_s, u"xc:red"_s, u"-repage"_s, u"+0+0"_s, u")"_s,
                                  u"-dispose"_s, u"Background"_s, u"("_s, u"-size"_s, u"10x10"_s, u"xc:blue"_s, u"-repage"_s, u"+10+10"_s, u")"_s,
                                  u"-dispose"_s, u"Previous"_s, u"("_s, u"-size"_s, u"10x10"_s, u"xc:green"_s, u"-repage"_s, u"+20+20"_s, u")"_s,
                                  u"-dispose"_s, u"Undefined"_s, u"("_s, u"-size"_s, u"12x8"_s, u"xc:none"_s, u"-fill"_s, u"yellow"_s,
                                  u"-draw"_s, u"point 3,3"_s, u"-repage"_s, u"+5+25"_s, u")"_s,
                                  u"-loop"_s, u"3"_s, at(u"disposals.gif"_s)}},
        {"optimised", "gifsicle", {u"-O3"_s, u"--colors"_s, u"64"_s, at(u"disposals.gif"_s), u"-o"_s, at(u"optimised.gif"_s)}},
        {"gifsicle interlaced", "gifsicle", {u"--interlace"_s, at(u"8bit.gif"_s), u"-o"_s, at(u"gifsicle-interlaced.gif"_s)}},
        {"merged local tables", "gifsicle", {at(u"4bit.gif"_s), at(u"2bit.gif"_s), at(u"1bit.gif"_s), u"-o"_s, at(u"merged.gif"_s)}},
    };

    bool sawLocalTable = false, sawInterlace = false, sawTransparency = false;
    QSet<int> disposals;
    for (const CorpusFile &file : corpus) {
        SCOPED_TRACE(file.name);
        ASSERT_TRUE(run(QString::fromLatin1(file.program), file.arguments));
        const QString source = file.arguments.last();
        TGIFImage gif;
        gif.LoadFromFile(source);
        ASSERT_GT(gif.Count(), 0);
        for (int i = 0; i < gif.Count(); ++i) {
            TGIFSubImage *frame = gif.Frames(i);
            sawLocalTable |= frame->ColorMap().Count() > 0;
            sawInterlace |= frame->Interlaced();
            sawTransparency |= frame->Transparent();
            if (frame->GraphicControl())
                disposals.insert(frame->GraphicControl()->Disposal());
        }
        const QString output = source + u".out.gif"_s;
        gif.SaveToFile(output);

        EXPECT_TRUE(run(u"gifsicle"_s, {u"--info"_s, output}));
        EXPECT_TRUE(run(u"giftext"_s, {output}));
        const QStringList expected = coalescedFrames(source, source + u".a"_s);
        const QStringList actual = coalescedFrames(output, source + u".b"_s);
        ASSERT_EQ(actual.size(), expected.size());
        ASSERT_FALSE(expected.isEmpty());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            int code = -1;
            kvtest::runProgram(u"compare"_s, {u"-metric"_s, u"AE"_s, expected[i], actual[i], u"null:"_s}, &code);
            EXPECT_EQ(code, 0) << "frame " << i << " differs";
        }

        // Our reading of our own output gives the same object tree.
        TGIFImage back;
        back.LoadFromFile(output);
        EXPECT_EQ(back.Dump(), gif.Dump());
    }
    EXPECT_TRUE(sawLocalTable);
    EXPECT_TRUE(sawInterlace);
    EXPECT_TRUE(sawTransparency);
    EXPECT_TRUE(disposals.contains(1) && disposals.contains(2) && disposals.contains(3));
}

} // namespace
