/*
 * Tests the GIF reader, writer, colour tables, image object, clipboard and rendering. Reader tests
 * join small byte-building helpers into a stream and load it through a wrapper that turns
 * exceptions and warnings into a result. Writer tests start from an image built in memory, save
 * it, load it again and compare pixels, bytes or the textual dump. Warning and progress hooks
 * capture local variables by reference, and the display depth provider is global, so both have to
 * be reset or outlived by what they refer to.
 */
#include "common/testsupport.h"
#include "imaging/codec.h"
#include "imaging/gifimage.h"
#include "imaging/imagelab.h"

#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// --- hand-made streams --------------------------------------------------------------------------

QByteArray le16(int v) { return QByteArray(1, char(v & 255)) + QByteArray(1, char(v >> 8 & 255)); }

// "GIF89a", a logical screen of w × h with a two-colour global table (black, white).
QByteArray screen(int w = 1, int h = 1, QByteArray signature = "GIF89a"_ba)
{
    // The flag byte 0x80 announces a global table, and its size bits of 0 mean 2 entries, or 6
    // bytes. The colours need an explicit length because they begin with zero bytes. The whole
    // screen part takes 6 + 4 + 3 + 6 = 19 bytes, so the stream cut at 15 ends inside the table.
    return signature + le16(w) + le16(h) + "\x80\x00\x00"_ba + QByteArray("\x00\x00\x00\xff\xff\xff", 6);
}

// An image descriptor and LZW data; the default data is one pixel of value 0 (clear, 0, end).
QByteArray image(int w = 1, int h = 1, QByteArray lzw = QByteArray("\x02\x02\x44\x01\x00", 5), int packed = 0)
{
    // The frame sits at 0, 0, and a packed byte of 0 means no local table and no interlacing. The
    // default data packs codes 4, 0 and 5 in 3 bits each, lowest bits first: 4 + 0 x 8 + 5 x 64 =
    // 0x144, stored as 0x44 0x01.
    return ","_ba + le16(0) + le16(0) + le16(w) + le16(h) + QByteArray(1, char(packed)) + lzw;
}

// The text goes into a single sub-block with a one-byte length, so it may be at most 255 bytes
// long.
QByteArray comment(const QByteArray &text) { return "!\xfe"_ba + QByteArray(1, char(text.size())) + text + QByteArray(1, '\0'); }

// What one load produced: the code of the exception, or None if nothing was thrown, and the
// warnings in the order they came.
struct Loaded {
    GIFError error = GIFError::None;
    QStringList warnings;
};

Loaded load(TGIFImage &gif, const QByteArray &bytes)
{
    Loaded result;
    gif.OnFormatWarning = [&](const void *, int, const QString &message) { result.warnings << message; };
    try {
        gif.LoadFromBytes(bytes);
    } catch (const GIFException &e) {
        result.error = e.Code();
        // Each error raised here also has to carry the standard text for its code.
        EXPECT_EQ(e.Message(), GIFErrorMessage(e.Code()));
    }
    // The hook refers to the local result, so it must be gone before this function returns; a
    // later warning would write to a dead object.
    gif.OnFormatWarning = nullptr;
    return result;
}

// An image of one frame with the given pixels and a local table of `colours` grey levels.
std::unique_ptr<TGIFImage> makeImage(int w, int h, int colours, const std::vector<uchar> &pixels, bool interlaced = false)
{
    // The frame is created for this very image because AddFrame refuses a frame made for another.
    // The bounds are set before the pixels are copied in, and the caller may pass no more than w x
    // h values.
    auto gif = std::make_unique<TGIFImage>();
    auto frame = std::make_unique<TGIFSubImage>(gif.get());
    frame->SetBounds(0, 0, w, h);
    frame->SetInterlaced(interlaced);
    QList<QRgb> table;
    // Green rises and blue falls with the index, so no two entries are equal. The qMax avoids a
    // division by zero for a table of one colour; with three colours red is 0, 127 and 255.
    for (int i = 0; i < colours; ++i)
        table << qRgb(i * 255 / qMax(1, colours - 1), i, 255 - i);
    frame->ColorMap().ImportRGBQuads(table);
    std::copy(pixels.begin(), pixels.end(), frame->Pixels());
    gif->AddFrame(std::move(frame));
    return gif;
}

// A new random value is drawn at each multiple of runs and repeated in between: with 3, positions
// 0, 3 and 6 are drawn. Runs of 1 give noise that LZW can hardly shorten, while long runs compress
// well. The value of runs must not be 0.
std::vector<uchar> randomPixels(int n, int colours, quint32 seed, int runs = 1)
{
    QRandomGenerator rng(seed);
    std::vector<uchar> p(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        p[size_t(i)] = (i % runs == 0 || i == 0) ? uchar(rng.bounded(colours)) : p[size_t(i - 1)];
    return p;
}

// Offsets of the data sub-blocks of the first frame's LZW data of a stream written by us.
QList<int> subBlockSizes(const QByteArray &bytes, int lzwStart)
{
    QList<int> sizes;
    // The start points at the minimum code size byte, and the first length byte follows it. The
    // casts matter where char is signed: a length of 254 would otherwise read as -2 and move the
    // position backwards.
    for (int at = lzwStart + 1; at < bytes.size() && uchar(bytes[at]) != 0; at += uchar(bytes[at]) + 1)
        sizes << uchar(bytes[at]);
    return sizes;
}

// --- reading ------------------------------------------------------------------------------------

struct ReadCase {
    // The frame count is what remains after the load, also when it failed, since frames read
    // before the error are kept.
    const char *name;
    QByteArray bytes;
    GIFError error;
    QStringList warnings;
    int frames;
};

TEST(GIFReader, ErrorsAndWarningsOfHandMadeStreams)
{
    // The length byte and the letters are separate literals because a hex escape would swallow the
    // A to F that follow it. Ten and nine bytes stand on either side of what the reader accepts.
    const QByteArray app10 = "!\xff\x0a"_ba + "ABCDEFGHIJ"_ba + QByteArray("\x00", 1);
    const QByteArray app9 = "!\xff\x09"_ba + "ABCDEFGHI"_ba + QByteArray("\x00", 1);
    // The sub-block of 3 bytes starts with 2 where a loop extension has 1.
    const QByteArray badLoop = "!\xff\x0b"_ba + "NETSCAPE2.0"_ba + QByteArray("\x03\x02\x00\x00\x00", 5);
    const QList<ReadCase> cases = {
        {"lower-case signature, odd version", screen(1, 1, "gif99z"_ba) + image() + ";", GIFError::None, {}, 1},
        {"bad signature", screen(1, 1, "GIT89a"_ba) + image() + ";", GIFError::InvalidSignature, {}, 0},
        {"truncated screen descriptor", "GIF89a\x01\x00"_ba, GIFError::PrematureEnd, {}, 0},
        {"truncated global table", screen().left(15), GIFError::PrematureEnd, {}, 0},
        {"zero bytes between blocks", screen() + QByteArray(3, '\0') + image() + QByteArray(2, '\0') + ";", GIFError::None, {}, 1},
        {"no trailer", screen() + image(), GIFError::None, {}, 1},
        {"wrong trailer", screen() + image() + "x", GIFError::None, {u"Unknown GIF block type"_s, u"Invalid Image trailer"_s}, 1},
        {"comment after the last image makes an empty frame", screen() + image() + comment("hi") + ";", GIFError::None, {}, 2},
        {"width 0 takes the screen size", screen() + image(0, 1) + ";", GIFError::None, {u"Image exceeds Logical Screen size"_s}, 1},
        {"application block size 10", screen() + app10 + image() + ";", GIFError::None, {}, 1},
        {"application block size 9", screen() + app9 + image() + ";", GIFError::AppBlockSize, {}, 0},
        {"loop extension data not 3,1,n,0", screen() + badLoop + image() + ";", GIFError::InvalidData, {}, 0},
        {"unknown extension label", screen() + "!\x33\x00"_ba + image() + ";", GIFError::UnknownExtension, {}, 0},
        {"truncated graphic control", screen() + "!\xf9\x04\x01"_ba, GIFError::PrematureEnd, {}, 0},
        {"truncated image descriptor", screen() + ",\x00\x00"_ba, GIFError::PrematureEnd, {}, 0},
        {"code size 0", screen() + image(1, 1, QByteArray("\x00\x02\x44\x01\x00", 5)) + ";", GIFError::CodeSize, {}, 0},
        {"code size 12", screen() + image(1, 1, QByteArray("\x0c\x02\x44\x01\x00", 5)) + ";", GIFError::CodeSize, {}, 0},
        {"65535 x 65535 frame", screen() + image(65535, 65535) + ";", GIFError::TooLarge, {}, 0},
        {"8192 x 8192 frame of two data bytes", screen() + image(8192, 8192) + ";", GIFError::TooLarge, {}, 0},
        {"sub-block longer than the data", screen() + image(1, 1, QByteArray("\x02\x09\x44\x01", 4)), GIFError::None,
         {u"Premature end of data"_s}, 1},
        {"bad frame after a good one keeps the good one",
         screen() + image() + image(1, 1, QByteArray("\x0d\x00", 2)) + ";", GIFError::CodeSize, {}, 1},
    };
    // The error is checked twice, as the exception that was thrown and as the state the image
    // remembers. Warnings are compared as a whole list, so an extra one fails the case too.
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage gif;
        const Loaded r = load(gif, c.bytes);
        EXPECT_EQ(int(r.error), int(c.error));
        EXPECT_EQ(int(gif.LastError()), int(c.error));
        EXPECT_EQ(r.warnings, c.warnings);
        EXPECT_EQ(gif.Count(), c.frames);
    }
    // The logical screen is held to the frame cap when the first frame is drawn on it.
    TGIFImage wide;
    // The screen has 256 million pixels but the frame just one, so loading succeeds and the limit
    // shows only when a bitmap is asked for.
    load(wide, screen(16000, 16000) + image() + ";");
    ASSERT_EQ(wide.Count(), 1);
    EXPECT_THROW(wide.AsBitmap(), GIFException);
}

// A logical screen of 16000 × 65535 pixels around a frame of one pixel: no bitmap of the screen can
// be made, and every call that makes or draws one answers with the error instead of raising it.
TEST(GIFBoundary, AScreenTooLargeForABitmapIsAnErrorResult)
{
    const QByteArray bytes = screen(16000, 65535) + image() + ";";
    const QString tooLarge = u"Image is too large"_s;
    TGIFImage gif;
    ASSERT_EQ(int(load(gif, bytes).error), int(GIFError::None));
    ASSERT_EQ(gif.Count(), 1);
    // The bitmap starts out valid, so the null check below shows that the failed call cleared it.
    QImage bitmap(4, 4, QImage::Format_RGB32);
    EXPECT_FALSE(gif.AssignTo(bitmap));
    EXPECT_TRUE(bitmap.isNull());
    EXPECT_EQ(int(gif.LastError()), int(GIFError::TooLarge));
    EXPECT_EQ(gif.LastErrorMessage(), tooLarge);
    // The frame itself is one pixel and converts.
    EXPECT_TRUE(gif.Frames(0)->AssignTo(bitmap));
    EXPECT_EQ(bitmap.size(), QSize(1, 1));
    // The clipboard gets the GIF without the bitmap.
    QMimeData mime;
    // The result is false because the picture is missing, although the GIF bytes are in the
    // clipboard data.
    EXPECT_FALSE(gif.SaveToClipboardFormat(mime));
    EXPECT_FALSE(mime.hasImage());
    EXPECT_EQ(mime.data(u"image/gif"_s), gif.SaveToBytes());
    // Drawing draws the frame where it belongs; animated drawing, which needs the screen's bitmap,
    // draws nothing and keeps the error.
    QImage canvas(16, 16, QImage::Format_RGB32);
    canvas.fill(Qt::red);
    {
        // The inner block ends the painter, since an image can have one active painter at a time
        // and the canvas is painted again below.
        QPainter painter(&canvas);
        gif.Draw(painter, canvas.rect());
    }
    TGIFImage two;
    load(two, screen(16000, 65535) + image() + image() + ";");
    // Two frames make the image animated. Only gpThreaded is taken out of the flags, and the other
    // paint flags keep their values.
    two.SetPaintFlags(TGIFPaintFlags(two.PaintFlags() & ~gpThreaded));
    {
        QPainter painter(&canvas);
        EXPECT_NO_THROW(two.Draw(painter, canvas.rect()));
    }
    EXPECT_EQ(int(two.LastError()), int(GIFError::TooLarge));

    // The codec layer reads it as a failure with its own code and text.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"screen.gif"_s);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes + QByteArray(32, '\0')); // longer than the codec layer's least file
    // The file is closed first so that buffered bytes are on disk when the codec opens it by name.
    out.close();
    EXPECT_FALSE(DllReadGIF(file, 0, 0, bitmap));
    // Code and text belong to the last codec call, so they are read before another one is made.
    EXPECT_EQ(LastImageDllErrorCode(), ceTooLarge);
    EXPECT_EQ(LastImageDllErrorText(), ImageDllErrorText(quint16(ceTooLarge)));
    // A picture wider than a GIF can hold makes no image-lab GIF.
    QByteArray lab;
    QString error;
    // GIF stores a width in 16 bits, so 65535 is the most it can hold.
    QImage wide(70000, 1, QImage::Format_Indexed8);
    wide.setColorTable({qRgb(0, 0, 0)});
    wide.fill(0);
    EXPECT_FALSE(kv::imagelab::BuildLabGif(wide, false, 0, lab, error));
    EXPECT_EQ(error, tooLarge);
    EXPECT_TRUE(lab.isEmpty());
}

TEST(GIFReader, ExtensionsAndFrameShapes)
{
    // The packed byte 0x09 is 2 << 2 for the disposal plus 1 for the transparency flag. The delay
    // 0x32 0x00 has its low byte first.
    const QByteArray control = "!\xf9\x04\x09\x32\x00\x01\x00"_ba; // disposal 2, transparent index 1, delay 50
    const QByteArray loop = "!\xff\x0b"_ba + "NETSCAPE2.0"_ba + QByteArray("\x03\x01\x05\x00\x00", 5);
    const QByteArray app10 = "!\xff\x0a"_ba + "ABCDEFGHIJ"_ba + QByteArray("\x02xy\x00", 4);
    TGIFImage gif;
    // The frame gives its size as 0 by 0 and takes 3 by 2 from the screen. Its data holds one
    // pixel, and the rest stay 0. The three extensions stand before the image and so belong to
    // this frame, in stream order: loop, control, application.
    const Loaded r = load(gif, screen(3, 2) + loop + control + app10 + image(0, 0) + ";");
    ASSERT_EQ(int(r.error), int(GIFError::None));
    ASSERT_EQ(gif.Count(), 1);
    TGIFSubImage *frame = gif.Frames(0);
    EXPECT_EQ(frame->Width(), 3);
    EXPECT_EQ(frame->Height(), 2);
    ASSERT_EQ(frame->Extensions().size(), 3u);
    EXPECT_EQ(static_cast<TGIFAppExtNSLoop *>(frame->Extensions()[0].get())->LoopCount, 5);
    ASSERT_TRUE(frame->GraphicControl());
    EXPECT_TRUE(frame->Transparent());
    EXPECT_EQ(frame->GraphicControl()->Disposal(), 2);
    EXPECT_EQ(frame->GraphicControl()->Delay(), 50);
    EXPECT_EQ(frame->GraphicControl()->TransparentIndex(), 1);
    auto *unknown = dynamic_cast<TGIFUnknownAppExtension *>(frame->Extensions()[2].get());
    ASSERT_TRUE(unknown) << "block size 10 reads as an unknown application extension";
    EXPECT_EQ(unknown->Blocks, QList<QByteArray>{"xy"_ba});

    // The application block states 10 bytes, yet the dump prints 11. The last one, 02, is the
    // length byte of the sub-block "xy" that follows and is still used as such.
    EXPECT_EQ(gif.Dump(), u"screen 3x2 background=0 aspect=0\n"
                          "  global 2 sorted=0\n"
                          "    000000 ffffff\n"
                          "frame 0\n"
                          "  loop NETSCAPE2.0 count=5\n"
                          "  control disposal=2 user-input=0 transparent=1 index=1 delay=50\n"
                          "  application 4142434445464748494a02\n"
                          "    block 7879\n"
                          "  image 0,0 3x2 interlaced=0 reserved=0\n"
                          "    000000\n"
                          "    000000\n"_s);

    // Through the clipboard and back.
    QMimeData mime;
    gif.SaveToClipboardFormat(mime);
    TGIFImage pasted;
    pasted.LoadFromClipboardFormat(mime);
    EXPECT_EQ(pasted.Dump(), gif.Dump());
    EXPECT_TRUE(mime.hasImage());

    // Deleting the control extension clears the frame's transparency and its link.
    frame->DeleteExtension(1);
    EXPECT_FALSE(frame->Transparent());
    EXPECT_EQ(frame->GraphicControl(), nullptr);
}

TEST(GIFReader, EarlyEndCodeLeavesZerosAndTheNextFrameLoads)
{
    // 2 × 2 frame whose data says: clear, 1, end. Then a normal frame.
    // Codes in 3 bits, least significant first: 100 001 101 -> 0x0C 0x01.
    const QByteArray early("\x02\x02\x0c\x01\x00", 5);
    TGIFImage gif;
    const Loaded r = load(gif, screen(2, 2) + image(2, 2, early) + image() + ";");
    ASSERT_EQ(int(r.error), int(GIFError::None));
    // The second frame shows that reading goes on at the block after the damaged frame's data.
    ASSERT_EQ(gif.Count(), 2);
    const uchar *p = gif.Frames(0)->Pixels();
    EXPECT_EQ(std::vector<uchar>(p, p + 4), (std::vector<uchar>{1, 0, 0, 0}));
    EXPECT_EQ(gif.Frames(1)->Width(), 1);
}

// LZW data of the given codes, packed as the decoder reads them: the width grows as the table
// fills; a clear starts it again.
QByteArray packCodes(int minimum, const std::vector<int> &codes)
{
    // Values below the clear code are roots, the code after it ends the data, and the first free
    // entry is clear + 2. For a minimum of 2 that makes roots 0 to 3, clear 4, end 5 and first
    // free 6.
    const int clear = 1 << minimum;
    int width = minimum + 1, avail = clear + 2;
    bool first = true;
    QByteArray data;
    quint32 accumulator = 0;
    int bits = 0;
    for (int code : codes) {
        // Codes are packed from the lowest bit up. At most 7 bits wait in the accumulator when a
        // code of up to 12 bits is added, so 32 bits are plenty.
        accumulator |= quint32(code) << bits;
        bits += width;
        while (bits >= 8) {
            data.append(char(accumulator & 0xff));
            accumulator >>= 8;
            bits -= 8;
        }
        if (code == clear) {
            width = minimum + 1;
            avail = clear + 2;
            first = true;
        } else if (first) {
            // The first code after a clear adds no table entry, because a decoder has no earlier
            // code to extend.
            first = false;
        } else if (avail < 4096 && ++avail == (1 << width) && width < 12) {
            // The width grows once the next free entry no longer fits. With codes 4, 1, 6, 0, 5
            // and a minimum of 2, the 6 moves the free entry to 7 and the 0 moves it to 8, so the
            // closing 5 is written in 4 bits.
            ++width;
        }
    }
    if (bits > 0)
        data.append(char(accumulator & 0xff));
    // All data goes into one sub-block, so the codes may pack into no more than 255 bytes.
    return QByteArray(1, char(minimum)) + QByteArray(1, char(data.size())) + data + QByteArray(1, '\0');
}

// Codes no encoder writes read as far as they go, with a warning: the picture is damaged.
TEST(GIFReader, InvalidCodesAreReported)
{
    const QString invalid = GIFErrorMessage(GIFError::InvalidData), codeSize = GIFErrorMessage(GIFError::CodeSize);
    // In the first case 6 is the entry just being added after the 1, which stands for 1, 1, and
    // the data gives 1, 1, 1, 0. In the second, 7 is one past that entry. Damage of this kind must
    // show as a warning while the load succeeds and the frame stays.
    const struct {
        const char *name;
        QByteArray lzw;
        QStringList warnings;
    } cases[] = {
        {"valid, with the code being added", packCodes(2, {4, 1, 6, 0, 5}), {}},
        {"a code beyond the table", packCodes(2, {4, 1, 7, 0, 5}), {invalid}},
        {"a first code that is no root", packCodes(2, {4, 6, 1, 0, 5}), {invalid}},
        {"after a clear, a first code that is no root", packCodes(2, {4, 1, 2, 4, 7, 5}), {invalid}},
        {"code size 1", packCodes(1, {2, 1, 0, 1, 3}), {codeSize}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TGIFImage gif;
        const Loaded r = load(gif, screen(2, 2) + image(2, 2, c.lzw) + ";");
        ASSERT_EQ(int(r.error), int(GIFError::None));
        EXPECT_EQ(r.warnings, c.warnings);
        ASSERT_EQ(gif.Count(), 1);
    }
}

TEST(GIFReader, HostileLZWDataNeverLeavesTheTables)
{
    // Codes far beyond the table, repeated clears and a table that fills up: decoding must end
    // cleanly with every pixel a valid root value.
    QRandomGenerator rng(7);
    // The generator starts from a fixed seed, so a failing round can be repeated.
    for (int round = 0; round < 200; ++round) {
        QByteArray data;
        const int n = 1 + int(rng.bounded(600));
        while (data.size() < n) {
            // The size is at least 1 here, since the loop runs while bytes are still wanted. A
            // length of 0 would be the terminator and end the data early.
            const int size = qMin(255, n - int(data.size()));
            data.append(char(size));
            for (int i = 0; i < size; ++i)
                data.append(char(rng.bounded(256)));
        }
        const int minimum = 1 + int(rng.bounded(8));
        TGIFImage gif;
        // Odd rounds set the interlace bit 0x40, so both row orders meet the random data.
        const Loaded r = load(gif, screen(40, 40) + image(40, 40, QByteArray(1, char(minimum)) + data + QByteArray(1, '\0'), round % 2 ? 0x40 : 0) + ";");
        ASSERT_EQ(int(r.error), int(GIFError::None));
        ASSERT_EQ(gif.Count(), 1);
        const uchar *p = gif.Frames(0)->Pixels();
        // Each pixel must lie below the clear code: codes expand to roots, and pixels that are
        // never reached stay 0.
        EXPECT_TRUE(std::all_of(p, p + 1600, [&](uchar v) { return v < (1 << minimum); }));
    }
}

// --- writing and round trips --------------------------------------------------------------------

TEST(GIFWriter, RoundTripsKeepBytesAndDump)
{
    struct Shape {
        int w, h, colours, runs;
        bool interlaced;
    };
    // The small interlaced heights leave some of the four passes without rows: with 2 rows, the
    // passes that start at rows 4 and 2 are empty. The noise of 300 by 200 pixels puts heavy load
    // on the code table, and the 1000-pixel runs give rows of a single colour.
    const QList<Shape> shapes = {{1, 1, 2, 1, false}, {2, 2, 2, 1, true}, {5, 3, 4, 1, true}, {7, 4, 16, 3, true},
                                 {1, 9, 3, 1, true},  {300, 200, 256, 1, false}, {640, 480, 256, 40, true},
                                 {1000, 5, 2, 1000, false}, {257, 3, 128, 2, false}};
    for (const Shape &s : shapes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " colours " << s.colours << " runs " << s.runs);
        auto gif = makeImage(s.w, s.h, s.colours, randomPixels(s.w * s.h, s.colours, quint32(s.w * 31 + s.h), s.runs), s.interlaced);
        const std::vector<uchar> pixels(gif->Frames(0)->Pixels(), gif->Frames(0)->Pixels() + s.w * s.h);
        const QByteArray bytes = gif->SaveToBytes();
        TGIFImage back;
        ASSERT_EQ(int(load(back, bytes).error), int(GIFError::None));
        ASSERT_EQ(back.Count(), 1);
        EXPECT_EQ(std::vector<uchar>(back.Frames(0)->Pixels(), back.Frames(0)->Pixels() + s.w * s.h), pixels);
        EXPECT_EQ(back.Frames(0)->Interlaced(), s.interlaced);
        // bytes -> dump -> bytes -> dump (tables are padded to a power of two on writing)
        EXPECT_EQ(back.SaveToBytes(), bytes);
        // Two loaded images are compared, not the original: its table of 3 colours is padded to 4
        // on writing, so its dump would differ.
        TGIFImage again;
        load(again, back.SaveToBytes());
        EXPECT_EQ(again.Dump(), back.Dump());
    }
}

TEST(GIFWriter, VersionHeaderFieldsAndSubBlocks)
{
    // Two colours: minimum code size 2 and the first code is the clear code 4 in 3 bits.
    auto two = makeImage(4, 1, 2, {0, 1, 1, 0});
    QByteArray bytes = two->SaveToBytes();
    EXPECT_EQ(bytes.left(6), "GIF87a"_ba) << "no extension, no sorted table";
    // The position adds 6 signature and 7 screen bytes, the 10-byte image descriptor and 2 x 3
    // bytes of colours. The minimum code size stands there, then a length byte, then the first
    // packed codes.
    const int lzw = 13 + 10 + 6; // header, descriptor, local table of 2
    EXPECT_EQ(uchar(bytes[lzw]), 2);
    EXPECT_EQ(uchar(bytes[lzw + 2]) & 7, 4);

    auto note = std::make_unique<TGIFCommentExtension>(two->Frames(0));
    // A sub-block holds at most 255 bytes, so the 300 bytes come back as two pieces of 255 and 45.
    // The extension also raises the version to 89a.
    note->Text = {QByteArray(300, 'c')};
    two->Frames(0)->AddExtension(std::move(note));
    bytes = two->SaveToBytes();
    EXPECT_EQ(bytes.left(6), "GIF89a"_ba);
    TGIFImage back;
    load(back, bytes);
    EXPECT_EQ(static_cast<TGIFCommentExtension *>(back.Frames(0)->Extensions()[0].get())->Text,
              (QList<QByteArray>{QByteArray(255, 'c'), QByteArray(45, 'c')}));

    // A global table of 4 colours next to a local one of 256.
    auto mixed = makeImage(16, 16, 256, randomPixels(256, 256, 3));
    mixed->GlobalColorTable().ImportRGBQuads({qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9), qRgb(10, 11, 12)});
    bytes = mixed->SaveToBytes();
    // Byte 10 is the screen's packed field. The mask keeps the table flag and the three size bits,
    // and 0x81 means a table of 2 << 1 = 4 entries, 12 bytes, after which the image separator must
    // follow.
    EXPECT_EQ(uchar(bytes[10]) & 0x87, 0x81);
    EXPECT_EQ(uchar(bytes[13 + 12]), ',') << "exactly four global entries";

    // Data sub-blocks are 254 bytes, except the last.
    auto big = makeImage(200, 200, 256, randomPixels(40000, 256, 9));
    bytes = big->SaveToBytes();
    // The local table of 256 colours takes 768 bytes between the descriptor and the LZW data.
    // Random pixels hardly compress, so there are many full sub-blocks to check.
    const QList<int> sizes = subBlockSizes(bytes, 13 + 10 + 768);
    ASSERT_GT(sizes.size(), 2);
    for (int i = 0; i + 1 < sizes.size(); ++i)
        ASSERT_EQ(sizes[i], 254);
    EXPECT_LE(sizes.last(), 254);

    TGIFImage empty;
    try {
        empty.SaveToBytes();
        ADD_FAILURE() << "an image without frames was written";
    } catch (const GIFException &e) {
        EXPECT_EQ(e.Message(), u"Unsupported GIF version"_s);
    }
}

TEST(GIFWriter, AnEmptyFramesTableDoesNotShapeTheHeader)
{
    // An empty frame's table is never written, so it must not count for the header either, or
    // the file reads back as something that writes differently.
    auto gif = makeImage(4, 1, 2, {0, 1, 1, 0});
    auto empty = std::make_unique<TGIFSubImage>(gif.get());
    // Sixteen entries against the other frame's two would show in the header if they were counted.
    // The comment gives the empty frame something to write.
    empty->ColorMap().ImportRGBQuads(QList<QRgb>(16, qRgb(1, 2, 3)));
    empty->AddExtension(std::make_unique<TGIFCommentExtension>(empty.get()));
    gif->AddFrame(std::move(empty));
    const QByteArray bytes = gif->SaveToBytes();
    TGIFImage back;
    load(back, bytes);
    EXPECT_EQ(back.SaveToBytes(), bytes);
}

TEST(GIFWriter, PixelValuesBeyondTheTableStillRoundTrip)
{
    // A decoded file may hold values its table does not cover; the code size must cover them.
    auto gif = makeImage(4, 1, 2, {0, 1, 7, 3});
    TGIFImage back;
    ASSERT_EQ(int(load(back, gif->SaveToBytes()).error), int(GIFError::None));
    const uchar *p = back.Frames(0)->Pixels();
    EXPECT_EQ(std::vector<uchar>(p, p + 4), (std::vector<uchar>{0, 1, 7, 3}));
}

// --- colour tables ------------------------------------------------------------------------------

TEST(GIFColorTable, SortByUseTruncatesRemapsAndKeepsTransparency)
{
    // 16 colours, 5 used: 3 × 9, 2 × 7, 7 × 5, 12 × 3, 0 × 1.
    std::vector<uchar> pixels;
    for (auto [value, count] : std::vector<std::pair<int, int>>{{0, 1}, {12, 3}, {7, 5}, {2, 7}, {3, 9}})
        pixels.insert(pixels.end(), size_t(count), uchar(value));
    auto gif = makeImage(25, 1, 16, pixels);
    TGIFSubImage *frame = gif->Frames(0);
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    control->SetTransparent(true);
    control->SetTransparentIndex(7);
    frame->AddExtension(std::move(control));
    // The list is copied before sorting, which reorders the table in place.
    const QList<QRgb> before = frame->ColorMap().ToRgbList();

    ASSERT_TRUE(frame->ColorMap().SortByUse());
    EXPECT_TRUE(frame->ColorMap().SortedByUse());
    EXPECT_EQ(frame->ColorMap().Count(), 5);
    // The new order is by falling use, so the old indices 3, 2, 7, 12 and 0 become 0 to 4. The
    // first pixel held 0 and now holds 4, the last held 3 and now holds 0, and the transparent
    // index moves from 7 to 2.
    EXPECT_EQ(frame->ColorMap().ToRgbList(), (QList<QRgb>{before[3], before[2], before[7], before[12], before[0]}));
    EXPECT_EQ(frame->Pixel(0, 0), 4);
    EXPECT_EQ(frame->Pixel(24, 0), 0);
    EXPECT_EQ(frame->GraphicControl()->TransparentIndex(), 2);
    EXPECT_EQ(gif->SaveToBytes().left(6), "GIF89a"_ba);

    auto all = makeImage(3, 1, 3, {0, 1, 2});
    EXPECT_TRUE(all->Frames(0)->ColorMap().SortByUse());
    EXPECT_EQ(all->Frames(0)->ColorMap().Count(), 3);
    // With a single colour there is nothing to sort, and the call says so by returning false.
    auto one = makeImage(1, 1, 1, {0});
    EXPECT_FALSE(one->Frames(0)->ColorMap().SortByUse());
}

TEST(GIFColorTable, SortingTheGlobalTableKeepsEveryFramesColours)
{
    TGIFImage gif;
    QList<QRgb> table;
    for (int i = 0; i < 8; ++i)
        table << qRgb(i * 30, 0, 0);
    gif.GlobalColorTable().ImportRGBQuads(table);
    // These frames have no local table, so their values index the global one. Entries 2, 3 and 4
    // are unused but must survive.
    const std::vector<std::vector<uchar>> frames = {{0, 1, 1, 1}, {5, 5, 5, 5}, {7, 6, 7, 0}};
    for (const auto &pixels : frames) {
        auto frame = std::make_unique<TGIFSubImage>(&gif);
        frame->SetBounds(0, 0, 2, 2);
        std::copy(pixels.begin(), pixels.end(), frame->Pixels());
        gif.AddFrame(std::move(frame));
    }
    ASSERT_TRUE(gif.GlobalColorTable().SortByUse());
    EXPECT_EQ(gif.GlobalColorTable().Count(), 8) << "no truncation with several frames";
    for (size_t f = 0; f < frames.size(); ++f)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(gif.GlobalColorTable().Colors(gif.Frames(int(f))->Pixels()[i]), GIFRGB(frames[f][size_t(i)] * 30, 0, 0))
                << "frame " << f << " pixel " << i;
}

TEST(GIFColorTable, AddingFindingAndTransparentColours)
{
    auto gif = makeImage(1, 1, 256, {0});
    TGIFSubImage *frame = gif->Frames(0);
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    control->SetTransparentColor(GIFRGB(1, 2, 3));
    // The colour is not in the table, as red and green are equal in all its entries, and there is
    // no room to add it. The last index, 255, is the result.
    EXPECT_EQ(control->TransparentIndex(), 255) << "absent from a full table";
    EXPECT_THROW(frame->ColorMap().AddColor(GIFRGB(1, 2, 3)), GIFException);

    QStringList warnings;
    gif->OnFormatWarning = [&](const void *, int, const QString &m) { warnings << m; };
    auto small = makeImage(1, 1, 4, {0});
    small->OnFormatWarning = gif->OnFormatWarning;
    auto control2 = std::make_unique<TGIFGraphicControlExtension>(small->Frames(0));
    control2->SetTransparentIndex(9);
    // Index 9 lies outside the four entries, so it is replaced by 0 with a warning. The new colour
    // after it is appended behind entries 0 to 3 and brings no warning.
    EXPECT_EQ(control2->TransparentIndex(), 0);
    control2->SetTransparentColor(GIFRGB(9, 9, 9));
    EXPECT_EQ(control2->TransparentIndex(), 4) << "added to a table with room";
    EXPECT_EQ(warnings, QStringList{u"Invalid color index"_s});
}

// --- the image ----------------------------------------------------------------------------------

TEST(GIFImage, ScreenSizeAddFrameAndAssign)
{
    TGIFImage gif;
    QStringList warnings;
    gif.OnFormatWarning = [&](const void *, int, const QString &m) { warnings << m; };
    auto frame = std::make_unique<TGIFSubImage>(&gif);
    // The right and bottom edges are 5 + 10 = 15 and 6 + 4 = 10. The screen of the new image has
    // no room for them, so AddFrame enlarges it to 15 by 10 and warns.
    frame->SetBounds(5, 6, 10, 4);
    gif.AddFrame(std::move(frame));
    EXPECT_EQ(gif.Width(), 15);
    EXPECT_EQ(gif.Height(), 10);
    EXPECT_EQ(warnings, (QStringList{u"Image width too small for contained frames"_s, u"Image height too small for contained frames"_s,
                                     u"Image exceeds Logical Screen size"_s}));
    try {
        gif.SetWidth(14);
        ADD_FAILURE() << "width below a frame's right edge accepted";
    } catch (const GIFException &e) {
        EXPECT_EQ(e.Message(), u"Image width too small for contained frames"_s);
    }
    // The refused width must leave the old one in place.
    EXPECT_EQ(gif.Width(), 15);
    EXPECT_THROW(gif.SetHeight(9), GIFException);
    gif.SetWidth(20);
    EXPECT_EQ(gif.Width(), 20);

    TGIFImage other;
    auto foreign = std::make_unique<TGIFSubImage>(&other);
    EXPECT_THROW(gif.AddFrame(std::move(foreign)), GIFException);

    // The flags travel with Assign, while the run hook set next must not: a copy should not call
    // back into code set up for the source.
    gif.SetPaintFlags(gpAnimate | gpRepeat);
    int runStarts = 0;
    gif.OnRunStart = [&](TGIFPainter *) { ++runStarts; };
    TGIFImage copy;
    copy.Assign(gif);
    EXPECT_EQ(copy.Dump(), gif.Dump());
    EXPECT_EQ(copy.PaintFlags(), gif.PaintFlags());
    EXPECT_FALSE(copy.OnRunStart) << "painter hooks are not copied";
}

TEST(GIFImage, BitmapBecomesFrame)
{
    QImage rgb(40, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            rgb.setPixel(x, y, qRgb((x / 10) * 80, (y / 10) * 200, 0));
    // The source has four reds (0, 80, 160, 240) and two greens (0, 200), so its 8 colours fit the
    // table exactly. The sampling steps of 9 and 7 still reach each of them.
    TGIFImage gif;
    gif.Assign(rgb);
    ASSERT_EQ(gif.Count(), 1);
    TGIFSubImage *frame = gif.Frames(0);
    EXPECT_EQ(frame->Width(), 40);
    EXPECT_LE(frame->ColorMap().Count(), 256);
    for (int y = 0; y < 20; y += 7)
        for (int x = 0; x < 40; x += 9)
            EXPECT_EQ(frame->ColorMap().Colors(frame->Pixel(x, y)), GIFRGB((x / 10) * 80, (y / 10) * 200, 0));

    // Nine pixels at one bit each need a second byte per row, and pixel 8 is the first one in it.
    QImage mono(9, 2, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    mono.fill(0);
    mono.setPixel(8, 1, 1);
    TGIFImage two;
    two.Assign(mono);
    EXPECT_EQ(two.Frames(0)->ColorMap().Count(), 2);
    EXPECT_EQ(two.Frames(0)->Pixel(8, 1), 1);
    EXPECT_EQ(two.Frames(0)->Pixel(0, 0), 0);
}

// Loading, saving, copying and converting each report their stages under their own text; an error
// still ends the stage, at 0 %.
TEST(GIFImage, ProgressStagesAndTexts)
{
    struct Step {
        GIFProgressStage stage;
        int percent;
        QString text;
        bool operator==(const Step &) const = default;
    };
    QList<Step> steps;
    const auto record = [&](const void *, GIFProgressStage stage, int percent, bool, const QString &text) {
        steps.append({stage, percent, text});
    };
    // Steps are picked by their text, so stages that other work reports in between do not disturb
    // the comparison.
    const auto stagesOf = [&](const QString &text) {
        QList<Step> of;
        for (const Step &s : std::as_const(steps))
            if (s.text == text)
                of.append(s);
        return of;
    };
    using enum GIFProgressStage;

    TGIFImage gif;
    gif.OnProgress = record;
    gif.LoadFromBytes(screen(2, 1) + image(1, 1) + image(1, 1) + ";");
    QList<Step> loading = stagesOf(u"Loading..."_s);
    ASSERT_EQ(loading.size(), 4);
    EXPECT_EQ(loading.first(), (Step{Starting, 0, u"Loading..."_s}));
    EXPECT_EQ(loading[1].stage, Running);
    EXPECT_EQ(loading.last(), (Step{Ending, 100, u"Loading..."_s}));

    steps.clear();
    gif.SaveToBytes();
    // With two frames, each one written adds half: 50 and then 100.
    EXPECT_EQ(stagesOf(u"Saving..."_s), (QList<Step>{{Starting, 0, u"Saving..."_s}, {Running, 50, u"Saving..."_s},
                                                     {Running, 100, u"Saving..."_s}, {Ending, 100, u"Saving..."_s}}));

    steps.clear();
    TGIFImage copy;
    copy.Assign(gif);
    EXPECT_FALSE(copy.OnProgress == nullptr) << "the progress hook is taken from the source";
    EXPECT_EQ(stagesOf(u"Copying..."_s), (QList<Step>{{Starting, 0, u"Copying..."_s}, {Running, 50, u"Copying..."_s},
                                                      {Running, 100, u"Copying..."_s}, {Ending, 100, u"Copying..."_s}}));

    steps.clear();
    TGIFImage converted;
    converted.OnProgress = record;
    // The pixel values are not set because only the reports matter. The expected figures fit a
    // report at rows 0, 32 and 64 of 70, rounded down: 32 x 100 / 70 gives 45 and 64 x 100 / 70
    // gives 91.
    converted.Assign(QImage(4, 70, QImage::Format_RGB32));
    EXPECT_EQ(stagesOf(u"Converting..."_s),
              (QList<Step>{{Starting, 0, u"Converting..."_s}, {Running, 0, u"Converting..."_s}, {Running, 45, u"Converting..."_s},
                           {Running, 91, u"Converting..."_s}, {Ending, 100, u"Converting..."_s}}));

    steps.clear();
    TGIFImage empty;
    empty.OnProgress = record;
    EXPECT_THROW(empty.SaveToBytes(), GIFException);
    EXPECT_EQ(stagesOf(u"Saving..."_s), (QList<Step>{{Starting, 0, u"Saving..."_s}, {Ending, 0, u"Saving..."_s}}));
    steps.clear();
    // The seven zero bytes fill the 13-byte header, so the load fails on the signature and not on
    // a short stream.
    EXPECT_THROW(empty.LoadFromBytes("GIX89a"_ba + QByteArray(7, 0)), GIFException);
    EXPECT_EQ(stagesOf(u"Loading..."_s), (QList<Step>{{Starting, 0, u"Loading..."_s}, {Ending, 0, u"Loading..."_s}}));
}

// The clipboard carries the GIF's own bytes under "GIF Image" (and "image/gif" for other programs)
// beside its picture; pasting takes the bytes when they are there, else the picture.
TEST(GIFImage, ClipboardCarriesTheFileAndItsPicture)
{
    EXPECT_EQ(TGIFImage::kClipboardFormat, u"GIF Image"_s);
    const auto gif = makeImage(3, 2, 4, {0, 1, 2, 3, 2, 1});
    gif->Frames(0)->AddExtension(std::make_unique<TGIFCommentExtension>(gif->Frames(0)));
    QMimeData data;
    gif->SaveToClipboardFormat(data);
    EXPECT_EQ(data.data(TGIFImage::kClipboardFormat), gif->SaveToBytes());
    EXPECT_EQ(data.data(u"image/gif"_s), gif->SaveToBytes());
    ASSERT_TRUE(data.hasImage());
    EXPECT_EQ(qvariant_cast<QImage>(data.imageData()).size(), QSize(3, 2));

    TGIFImage pasted;
    pasted.LoadFromClipboardFormat(data);
    EXPECT_EQ(pasted.Dump(), gif->Dump()) << "the extensions and tables come with the bytes";

    // This clipboard holds just a picture, so pasting has to convert it. It goes into an image
    // that already has a frame, which must be replaced.
    QMimeData picture;
    QImage red(5, 4, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    picture.setImageData(red);
    pasted.LoadFromClipboardFormat(picture);
    ASSERT_EQ(pasted.Count(), 1);
    EXPECT_EQ(QSize(pasted.Width(), pasted.Height()), QSize(5, 4));
    EXPECT_EQ(pasted.Frames(0)->ColorMap().Colors(pasted.Frames(0)->Pixel(4, 3)), GIFRGB(255, 0, 0));

    QMimeData nothing;
    TGIFImage empty;
    empty.SaveToClipboardFormat(nothing);
    EXPECT_TRUE(nothing.formats().isEmpty()) << "an empty image offers nothing";
}

// --- rendering ----------------------------------------------------------------------------------

TEST(GIFRender, DitherTransparencyPlacementAndPalettes)
{
    // The depth provider is global. The destructor restores the default even when an ASSERT leaves
    // the test early, so later tests are not drawn at 8 bits.
    struct DepthGuard {
        ~DepthGuard() { SetGIFDisplayDepthProvider(nullptr); }
    } guard;
    SetGIFDisplayDepthProvider([] { return 8; });
    // The rows are 0 0 0 0, 0 1 1 0 and 0 0 0 2, so the transparent value 1 stands at (1, 1) and
    // (2, 1).
    auto gif = makeImage(4, 3, 3, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 2});
    TGIFSubImage *frame = gif->Frames(0);
    frame->ColorMap().ImportRGBQuads({qRgb(153, 0, 255), qRgb(200, 100, 30), qRgb(10, 10, 10)});
    auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
    control->SetTransparent(true);
    control->SetTransparentIndex(1);
    frame->AddExtension(std::move(control));
    ASSERT_TRUE(gif->UsesWebPalette());
    const QImage &bitmap = frame->Bitmap();
    ASSERT_EQ(bitmap.format(), QImage::Format_Indexed8);
    EXPECT_EQ(bitmap.colorTable(), GIFWebPalette());
    // Web palette indices are red x 36 + green x 6 + blue, with each level counted in steps of 51:
    // 153, 0, 255 becomes 3, 0, 5 and index 113.
    EXPECT_EQ(bitmap.pixelIndex(0, 0), 3 * 36 + 0 * 6 + 5) << "a web colour stays itself";
    EXPECT_EQ(bitmap.pixelIndex(1, 2), 3 * 36 + 5);
    // The nearest levels to 200, 100, 30 are 204, 102, 51, or steps 4, 2, 1 and index 157.
    EXPECT_EQ(bitmap.pixelIndex(1, 1), 4 * 36 + 2 * 6 + 1) << "transparent pixel";
    ASSERT_TRUE(frame->HasMask());
    EXPECT_EQ(frame->Mask().pixelIndex(1, 1), 1);
    EXPECT_EQ(frame->Mask().pixelIndex(0, 1), 0);

    SetGIFDisplayDepthProvider([] { return 24; });
    // A new depth takes effect through this refresh. The frame's bitmap is then fetched again, now
    // with its exact colours instead of the nearest web ones.
    gif->RefreshColorTables();
    EXPECT_FALSE(gif->UsesWebPalette());
    const QImage plain = gif->Frames(0)->Bitmap();
    EXPECT_EQ(plain.pixel(3, 2), qRgb(10, 10, 10));

    // Drawing with transparency leaves the target where the mask is set.
    QImage target(8, 6, QImage::Format_ARGB32);
    target.fill(qRgb(0, 255, 0));
    {
        QPainter painter(&target);
        gif->Frames(0)->Draw(painter, target.rect(), true);
    }
    // The target is twice the 4 by 3 frame in both directions, so its pixel (2, 2) shows the
    // frame's transparent pixel (1, 1).
    EXPECT_EQ(target.pixel(2, 2), qRgb(0, 255, 0));
    EXPECT_EQ(target.pixel(0, 0), qRgb(153, 0, 255));

    // Placement: (10, 10) in a 100 × 100 screen drawn into 200 × 200 lands at (20, 20).
    TGIFImage placed;
    auto small = std::make_unique<TGIFSubImage>(&placed);
    small->SetBounds(10, 10, 20, 20);
    placed.AddFrame(std::move(small));
    // The screen size is set after the frame is added, when 100 is wide enough to hold its right
    // edge at 30.
    placed.SetWidth(100);
    placed.SetHeight(100);
    EXPECT_EQ(placed.Frames(0)->FrameRect(QRect(0, 0, 200, 200)), QRect(20, 20, 40, 40));
    const QImage screenBitmap = placed.AsBitmap();
    EXPECT_EQ(screenBitmap.size(), QSize(100, 100));

    // A file without any colour table is shown in grey levels instead of failing.
    EXPECT_EQ(placed.GetPalette().size(), 256);
    // The pixels of a new frame are 0, which the substitute grey table shows as black.
    EXPECT_EQ(placed.Frames(0)->Bitmap().pixel(0, 0), qRgb(0, 0, 0));
}

} // namespace
