// The viewer reads its images through the image codec layer.

#include "common/testsupport.h"
#include "preview/htmlimages.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(ViewerImageCodecs, DefaultSetReadsThroughTheCodecLayer)
{
    TImageCodecs &codecs = DefaultImageCodecs();
    // Checks the concrete type first, since the reads below would prove little about the codec
    // layer if the default set were another class.
    ASSERT_NE(dynamic_cast<TCodecLayerImageCodecs *>(&codecs), nullptr);

    QTemporaryDir dir;
    QImage source(5, 3, QImage::Format_ARGB32);
    source.fill(qRgba(10, 20, 30, 255));
    // A single transparent pixel in the last corner of the 5 by 3 picture lets the PNG read show
    // that alpha is kept. The BMP is saved from RGB888, without alpha, so its check masks the top
    // byte away and compares colour alone.
    source.setPixel(4, 2, qRgba(200, 100, 50, 0));
    const QString png = dir.filePath(u"a.png"_s);
    const QString bmp = dir.filePath(u"a.bmp"_s);
    ASSERT_TRUE(source.save(png));
    ASSERT_TRUE(source.convertToFormat(QImage::Format_RGB888).save(bmp));

    QImage read;
    ASSERT_TRUE(codecs.DllReadPNG(png, read));
    EXPECT_EQ(read.size(), QSize(5, 3));
    EXPECT_EQ(QColor(read.pixel(0, 0)).rgb() & 0xFFFFFF, qRgb(10, 20, 30) & 0xFFFFFF);
    EXPECT_EQ(qAlpha(read.pixel(4, 2)), 0) << "the alpha channel survives";
    ASSERT_TRUE(codecs.DllReadBMP(bmp, read));
    EXPECT_EQ(read.size(), QSize(5, 3));
    EXPECT_EQ(read.pixel(1, 1) & 0xFFFFFF, qRgb(10, 20, 30) & 0xFFFFFF);

    const QString broken = dir.filePath(u"broken.jpg"_s);
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(64, 'x'));
    // Closing flushes the buffered bytes, so the reader meets 64 bytes of junk and not an empty
    // file.
    f.close();
    EXPECT_FALSE(codecs.DllReadJPG(broken, read)) << "a bad file fails, with no message box";
}

} // namespace
