// The image control showing a 24-megapixel JPEG fitted into a 200 x 200 control (load, fit and the
// first paint), beside Qt's own QImageReader reading the same file scaled to the fitted size, and
// ImageMagick's `convert` making the same thumbnail in one process, all in one run.

#include "benchmain.h"
#include "imaging/codec.h"
#include "ui/widgets/multiimage.h"

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Photo {
    Photo()
    {
        // 6000 x 4000 of smooth gradients with some detail, as a photograph compresses.
        QImage image(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x / 24) & 0xFF, (y / 16) & 0xFF, ((x ^ y) >> 3) & 0xFF);
        }
        file = dir.filePath(u"photo.jpg"_s);
        DllWriteJPG(file, 85, 1, 24, image);
    }
    QTemporaryDir dir;
    QString file;
};

Photo &photo()
{
    static Photo p;
    return p;
}

void ImageControlFitted(benchmark::State &state)
{
    const QString file = photo().file;
    for (auto _ : state) {
        TPMultiImage control;
        control.resize(200, 200);
        control.SetStretchRatio(true);
        control.SetCenter(true);
        control.SetImageName(file);
        QImage shown(200, 200, QImage::Format_RGB32);
        control.render(&shown);
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(ImageControlFitted)->Unit(benchmark::kMillisecond)->UseRealTime();

void QtScaledRead(benchmark::State &state)
{
    const QString file = photo().file;
    for (auto _ : state) {
        QImageReader reader(file);
        reader.setScaledSize(QSize(200, 133));
        QImage image = reader.read();
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(QtScaledRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void ImageMagickThumbnail(benchmark::State &state)
{
    if (QStandardPaths::findExecutable(u"convert"_s).isEmpty()) {
        state.SkipWithError("convert (imagemagick) is not installed");
        return;
    }
    const QString file = photo().file;
    for (auto _ : state)
        QProcess::execute(u"convert"_s, {file, u"-resize"_s, u"200x200"_s, u"null:"_s});
}
BENCHMARK(ImageMagickThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) { return kvbench::runWithApplication<QApplication>(argc, argv); }
