// GIF files made by ImageMagick and gifsicle (made by the build, tests/imaging/make-fixtures.sh) go through our reader and writer; independent tools
// then check that every frame still shows the same pixels and that the output is well formed.

#include "common/testsupport.h"
#include "imaging/gifimage.h"
#include "buildpaths.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

bool run(const QString &program, const QStringList &arguments)
{
    int code = -1;
    kvtest::runProgram(program, arguments, &code);
    return code == 0;
}

// The frames of a GIF file coalesced to PNG files "<prefix>_NNN.png", in order.
QStringList framesOf(const QString &prefix)
{
    const QFileInfo info(prefix);
    QStringList frames = info.dir().entryList({info.fileName() + u"_*.png"_s}, QDir::Files, QDir::Name);
    for (QString &f : frames)
        f = info.dir().filePath(f);
    return frames;
}

QStringList coalescedFrames(const QString &gif, const QString &prefix)
{
    run(u"convert"_s, {gif, u"-coalesce"_s, prefix + u"_%03d.png"_s});
    return framesOf(prefix);
}

TEST(GIFCorpus, ToolMadeFilesRoundTripPixelForPixel)
{
    KVTEST_REQUIRE_PROGRAM(u"convert"_s, "imagemagick");
    KVTEST_REQUIRE_PROGRAM(u"gifsicle"_s, "gifsicle");
    KVTEST_REQUIRE_PROGRAM(u"giftext"_s, "giflib-tools");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The corpus and each file's frames as ImageMagick coalesces them (<name>.gif.a_NNN.png).
    const QString corpusFolder = QStringLiteral(KORVEX_IMAGING_FIXTURES "/gif/");
    const QList<std::pair<const char *, QString>> corpus = {
        {"8bit", u"8bit.gif"_s}, {"4bit", u"4bit.gif"_s}, {"2bit", u"2bit.gif"_s}, {"1bit", u"1bit.gif"_s},
        {"interlaced", u"interlaced.gif"_s}, {"interlaced, 3 rows", u"interlaced3.gif"_s},
        {"interlaced, 2 rows", u"interlaced2.gif"_s}, {"transparent", u"transparent.gif"_s},
        {"disposals", u"disposals.gif"_s}, {"optimised", u"optimised.gif"_s},
        {"gifsicle interlaced", u"gifsicle-interlaced.gif"_s}, {"merged local tables", u"merged.gif"_s},
    };

    bool sawLocalTable = false, sawInterlace = false, sawTransparency = false;
    QSet<int> disposals;
    for (const auto &[what, name] : corpus) {
        SCOPED_TRACE(what);
        const QString source = corpusFolder + name;
        ASSERT_TRUE(QFile::exists(source)) << source << " is missing: build the test_imaging target";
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
        const QString output = dir.filePath(name + u".out.gif"_s);
        gif.SaveToFile(output);

        EXPECT_TRUE(run(u"gifsicle"_s, {u"--info"_s, output}));
        EXPECT_TRUE(run(u"giftext"_s, {output}));
        const QStringList expected = framesOf(source + u".a"_s);
        const QStringList actual = coalescedFrames(output, dir.filePath(name + u".b"_s));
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
