#include "common/testsupport.h"
#include "platform/dialogs.h"
#include "ui/widgets/formregion.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A borderless window of the splash window's size: window and client coordinates are the same.
TRegionMetrics Plain(int w = 484, int h = 308)
{
    TRegionMetrics m;
    m.R = m.W = w;
    m.B = m.H = h;
    return m;
}

std::optional<QRegion> Build(const QString &script, const TRegionMetrics &m = Plain())
{
    return BuildScriptRegion(script, m, {});
}

QString BuildError(const QString &script)
{
    try {
        Build(script);
    } catch (const ECannotTranslate &e) {
        return e.Message();
    }
    return u"(no error)"_s;
}

// Two regions cover the same pixels (however each splits them into rectangles).
::testing::AssertionResult SameArea(const QRegion &a, const QRegion &b)
{
    if ((a ^ b).isEmpty())
        return ::testing::AssertionSuccess();
    const QRect ab = a.boundingRect(), bb = b.boundingRect();
    return ::testing::AssertionFailure() << "regions differ; bounds " << ab.x() << "," << ab.y() << " " << ab.width() << "x"
                                         << ab.height() << " and " << bb.x() << "," << bb.y() << " " << bb.width() << "x"
                                         << bb.height();
}

std::unique_ptr<QWidget> Form(int w = 484, int h = 308)
{
    auto form = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    form->resize(w, h);
    return form;
}

TEST(RegionScript, EveryErrorNamesItsLine)
{
    QString fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen += u"{\r\n"_s;
    const struct {
        const char *name;
        QString script, error;
    } rows[] = {
        {"unknown command", u"R0,0,5,5\r\nQ1"_s, u"Unknown command in line 2"_s},
        {"rectangle with two commas", u"R0,0,10"_s, u"Invalid number of parameters in line 1"_s},
        {"ellipse with four commas", u"E0,0,10,10,1"_s, u"Invalid number of parameters in line 1"_s},
        {"rounded rectangle with four commas", u"U1,2,3,4,5"_s, u"Invalid number of parameters in line 1"_s},
        {"polygon of two points", u"L0,0,10,10"_s, u"Invalid number of parameters in line 1"_s},
        {"polygon with an even comma count", u"W0,0,10,10,5,5,6"_s, u"Invalid number of parameters in line 1"_s},
        {"T with too little", u"O\r\nTRB"_s, u"Syntax error in line 2"_s},
        {"T without the commas", u"TRB5"_s, u"Invalid number of parameters in line 1"_s},
        {"T with one comma", u"TRB5,6"_s, u"Invalid number of parameters in line 1"_s},
        {"T with a bad horizontal anchor", u"TQB5,6,pic"_s, u"Syntax error in line 1"_s},
        {"T with a bad vertical anchor", u"TRQ5,6,pic"_s, u"Syntax error in line 1"_s},
        {"character that starts no factor", u"R0,0,W+?,4"_s, u"Syntax error in position 3 in line 1"_s},
        {"empty parameter", u"R0,,5,5"_s, u"Syntax error in position 1 in line 1"_s},
        {"unknown letter", u"R0,0,Z,4"_s, u"Syntax error in position 1 in line 1"_s},
        {"missing parenthesis", u"R0,0,(W-1,4"_s, u"')' expected in position 5 in line 1"_s},
        {"closing brace first", u"}\r\nR0,0,1,1"_s, u"'}' without '{' in line 1"_s},
        {"fifteen open braces", fifteen, u"Too many brackets in line 15"_s},
        {"division by zero", u"R0,0,W/(H-H),4"_s, u"Division by zero in position 2 in line 1"_s},
        {"number beyond 32 bits", u"R0,0,4294967296,4"_s, u"Number too large in position 1 in line 1"_s},
        {"product beyond 32 bits", u"R0,0,65536*65536,4"_s, u"Number too large in position 6 in line 1"_s},
    };
    for (const auto &r : rows)
        EXPECT_EQ(BuildError(r.script), r.error) << r.name;
}

TEST(RegionScript, Expressions)
{
    const struct {
        QString text;
        int value;
    } rows[] = {
        {u"2+3*4"_s, 14},  {u"(2+3)*4"_s, 20}, {u"-7/2"_s, -3},   {u"--3"_s, 3},  {u"W-10"_s, 474},
        {u"R/2"_s, 242},   {u"B-C"_s, 308},    {u"5 junk"_s, 5},  {u"7)"_s, 7},   {u"2*-(3+1)"_s, -8},
        {u"H-Y"_s, 308 + 20},
    };
    TRegionMetrics m = Plain();
    m.Y = -20;
    for (const auto &r : rows)
        EXPECT_EQ(EvaluateRegionExpression(r.text, m), r.value) << r.text;
}

TEST(RegionScript, ShapesAndCombining)
{
    const QRegion hole = QRegion(0, 0, 484, 308).subtracted(QRegion(QRect(10, 10, 40, 40), QRegion::Ellipse));
    // Lower case is the same script; an empty line and a final line break add nothing.
    for (const QString &script : {u"R0,0,W,H\r\nD\r\nE10,10,50,50"_s, u"r0,0,w,h\r\n\r\nd\r\ne10,10,50,50\r\n"_s}) {
        const auto region = Build(script);
        ASSERT_TRUE(region) << script;
        EXPECT_EQ(*region, hole) << script;
        EXPECT_FALSE(region->contains(QPoint(30, 30)));
        EXPECT_TRUE(region->contains(QPoint(11, 11)));
    }
    // The mode sticks to its level; a group acts as one shape of the level around it.
    const auto grouped = Build(u"R0,0,100,100\r\nD\r\n{\r\nR10,10,30,30\r\nO\r\nR50,50,70,70\r\n}\r\nR90,0,100,10"_s);
    ASSERT_TRUE(grouped);
    EXPECT_EQ(*grouped, QRegion(0, 0, 100, 100) - QRegion(10, 10, 20, 20) - QRegion(50, 50, 20, 20) - QRegion(90, 0, 10, 10));
    EXPECT_EQ(*Build(u"R0,0,20,20\r\nA\r\nR10,10,30,30"_s), QRegion(10, 10, 10, 10));
    EXPECT_EQ(*Build(u"R0,0,20,20\r\nX\r\nR10,10,30,30"_s), QRegion(0, 0, 20, 20) ^ QRegion(10, 10, 20, 20));
    // A mode before the first shape does not combine it with nothing.
    EXPECT_EQ(*Build(u"D\r\nR0,0,20,20"_s), QRegion(0, 0, 20, 20));
    // Corners given the other way round make the same rectangle.
    EXPECT_EQ(*Build(u"R20,20,0,0"_s), QRegion(0, 0, 20, 20));
    // Polygons fill alternately or by winding: a pentagram has a hole only with alternate filling.
    const QString star = u"10,0,16,20,0,7,20,7,4,20"_s;
    EXPECT_FALSE(Build(u"L"_s + star)->contains(QPoint(10, 10)));
    EXPECT_TRUE(Build(u"W"_s + star)->contains(QPoint(10, 10)));
    // A rounded rectangle keeps its middle and loses its corners.
    const auto rounded = Build(u"U0,0,100,50,20,20"_s);
    EXPECT_TRUE(rounded->contains(QPoint(50, 0)));
    EXPECT_FALSE(rounded->contains(QPoint(0, 0)));
    EXPECT_EQ(rounded->boundingRect(), QRect(0, 0, 100, 50));
    // Modes, empty groups and open groups alone produce nothing.
    EXPECT_FALSE(Build(u"O\r\n{\r\n}"_s));
    EXPECT_FALSE(Build(u"{\r\nR0,0,5,5"_s));
}

TEST(RegionScript, FourteenBracesAreAccepted)
{
    QString script;
    for (int i = 0; i < 14; ++i)
        script += u"{\r\n"_s;
    script += u"R0,0,8,8\r\n"_s;
    for (int i = 0; i < 14; ++i)
        script += u"}\r\n"_s;
    EXPECT_EQ(*Build(script), QRegion(0, 0, 8, 8));
}

QImage NoiseImage(int w, int h, quint32 seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    const QRgb colours[] = {qRgb(0, 0, 255), qRgb(200, 30, 30), qRgb(0, 0, 254), qRgb(0, 0, 255)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, colours[random.bounded(4)]);
    // Some repeated rows and a row with nothing wanted.
    for (int y = 10; y < 20 && y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, image.pixel(x, 9));
    for (int x = 0; x < w; ++x)
        image.setPixel(x, 30, qRgb(0, 0, 255));
    return image;
}

QRegion ReferenceRegion(const QImage &image, QRgb trans, bool inverted)
{
    QImage mask(image.size(), QImage::Format_Mono);
    mask.setColor(0, qRgb(255, 255, 255));
    mask.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            mask.setPixel(x, y, ((image.pixel(x, y) & RGB_MASK) == (trans & RGB_MASK)) == inverted ? 1 : 0);
    return QRegion(QBitmap::fromImage(mask));
}

TEST(RegionFromBitmap, NoiseEqualsTheBitmapRegion)
{
    for (const bool inverted : {false, true}) {
        const QImage image = NoiseImage(97, 61, 23);
        const QRegion region = RegionFromImage(image, QColor(0, 0, 255), inverted);
        const QRegion reference = ReferenceRegion(image, qRgb(0, 0, 255), inverted);
        EXPECT_TRUE((region ^ reference).isEmpty()) << "inverted " << inverted;
        EXPECT_EQ(region, reference) << "inverted " << inverted;
    }
    // Inverted: exactly the pixels of the transparent colour.
    QImage two(4, 2, QImage::Format_RGB32);
    two.fill(qRgb(128, 128, 0));
    two.setPixel(1, 0, qRgb(1, 2, 3));
    two.setPixel(3, 1, qRgb(1, 2, 3));
    EXPECT_EQ(RegionFromImage(two, QColor(1, 2, 3), true), QRegion(1, 0, 1, 1) + QRegion(3, 1, 1, 1));
    EXPECT_EQ(RegionFromImage(two, QColor(1, 2, 3), false),
              QRegion(0, 0, 4, 2) - QRegion(1, 0, 1, 1) - QRegion(3, 1, 1, 1));
    // Alpha plays no part: a half-transparent blue pixel is blue.
    QImage alpha(2, 1, QImage::Format_ARGB32);
    alpha.fill(qRgba(0, 0, 255, 128));
    alpha.setPixel(1, 0, qRgba(9, 9, 9, 255));
    EXPECT_EQ(RegionFromImage(alpha, QColor(0, 0, 255)), QRegion(1, 0, 1, 1));
    EXPECT_TRUE(RegionFromImage(QImage(), QColor(0, 0, 255)).isEmpty());
}

// A picture of 100 by 50 whose wanted pixels sit in a frame of blue.
QImage FramedPicture()
{
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 255));
    QPainter(&image).fillRect(10, 5, 80, 40, QColor(200, 100, 0));
    return image;
}

TEST(FormRegion, PictureInTheBottomRightCorner)
{
    auto form = Form();
    auto *region = new TFormRegion(form.get());
    auto *pic = new TPictExtRgn(form.get(), u"picBackground"_s);
    pic->OwnRegion = false;
    pic->SetTransColor(QColor(0, 0, 255));
    pic->SetHorAlign(TRegionAlignment::raSource);
    pic->SetVertAlign(TRegionAlignment::raSource);
    // The script names a picture that is still empty: nothing is built and the window stays whole.
    region->SetRegion(u"TRBR,B,picbackground"_s);
    EXPECT_FALSE(region->BuiltRegion());
    EXPECT_TRUE(form->mask().isEmpty());
    // The picture arrives: its full box goes to the corner, shifted by (384, 258).
    pic->SetGlyph(FramedPicture());
    ASSERT_TRUE(region->BuiltRegion());
    EXPECT_TRUE(SameArea(*region->BuiltRegion(), QRegion(384 + 10, 258 + 5, 80, 40)));
    EXPECT_TRUE(SameArea(form->mask(), QRegion(394, 263, 80, 40)));
    // Aligned by the shape's own box, the shape itself goes to the corner.
    pic->SetHorAlign(TRegionAlignment::raResult);
    pic->SetVertAlign(TRegionAlignment::raResult);
    EXPECT_TRUE(SameArea(form->mask(), QRegion(404, 268, 80, 40)));
    // Centred on a point.
    region->SetRegion(u"TCC242,154,PICBACKGROUND"_s);
    EXPECT_TRUE(SameArea(form->mask(), QRegion(202, 134, 80, 40)));
    // A resize builds again.
    form->resize(600, 400);
    QResizeEvent resize(QSize(600, 400), QSize(484, 308));
    QCoreApplication::sendEvent(form.get(), &resize);
    region->SetRegion(u"TRBR,B,picBackground"_s);
    EXPECT_TRUE(SameArea(form->mask(), QRegion(520, 360, 80, 40)));
    // An empty picture builds nothing; the window keeps the shape it had.
    pic->SetGlyph(QImage());
    EXPECT_FALSE(region->BuiltRegion());
    EXPECT_TRUE(SameArea(form->mask(), QRegion(520, 360, 80, 40)));
}

TEST(FormRegion, NamedShapesFollowChangesAndNames)
{
    auto form = Form(200, 100);
    auto *region = new TFormRegion(form.get());
    auto *pic = new TPictExtRgn(form.get(), u"Shape"_s);
    pic->SetTransColor(QColor(0, 0, 255));
    pic->SetGlyph(FramedPicture());
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        boxes << r.Text;
        return idOK;
    });
    region->SetRegion(u"TLT0,0,shape\r\nTLT0,60,other"_s);
    EXPECT_EQ(boxes, QStringList{u"External region OTHER not found"_s});
    EXPECT_TRUE(SameArea(form->mask(), QRegion(0, 0, 80, 40)));
    // A rename rewrites every use of the old name in the script, whatever its case.
    boxes.clear();
    pic->SetName(u"Other"_s);
    EXPECT_EQ(region->Region(), u"TLT0,0,Other\r\nTLT0,60,other"_s);
    EXPECT_TRUE(SameArea(form->mask(), QRegion(0, 0, 80, 40) + QRegion(0, 60, 80, 40)));
    EXPECT_TRUE(boxes.isEmpty());
    // A change of a shape the script names builds again; with OwnRegion the shape is kept until then.
    pic->SetInverted(true);
    EXPECT_TRUE(SameArea(form->mask(), (QRegion(0, 0, 100, 50) - QRegion(10, 5, 80, 40)) + (QRegion(0, 60, 100, 50) - QRegion(10, 65, 80, 40))));
    // A script error reaches the writer with its line, and the window keeps its shape.
    const QRegion before = form->mask();
    EXPECT_THROW(region->SetRegion(u"R0,0,10,10\r\nTLT0,0"_s), ECannotTranslate);
    EXPECT_TRUE(SameArea(form->mask(), before));
}

TEST(FormRegion, OwnersAndDuplicates)
{
    auto form = Form();
    QWidget child(form.get());
    const auto message = [](auto &&make) -> QString {
        try {
            make();
        } catch (const Exception &e) {
            return e.Message();
        }
        return {};
    };
    EXPECT_EQ(message([&] { TFormRegion r(&child); }), u"The owner of TFormRegion component must be the TForm descendant"_s);
    EXPECT_EQ(message([&] { TPictExtRgn r(&child, u"p"_s); }), u"The owner of TPictExtRgn component must be the TForm descendant"_s);
    EXPECT_EQ(message([&] { TCaptionText r(&child); }), u"The owner of TCaptionText component must be TForm descendant"_s);
    EXPECT_EQ(message([&] { TFRManager r(&child); }), u"The owner of TFRManager component must be the TForm descendant"_s);
    new TFormRegion(form.get());
    new TFRManager(form.get());
    EXPECT_EQ(message([&] { new TFormRegion(form.get()); }), u"Only one TFormRegion component on a form is allowed"_s);
    EXPECT_EQ(message([&] { new TFRManager(form.get()); }), u"Only one TFRManager component on a form is allowed"_s);
}

TEST(FormRegion, ManagerSuspendsAndResumes)
{
    auto form = Form(100, 100);
    auto *region = new TFormRegion(form.get());
    auto *caption = new TCaptionText(form.get());
    auto *manager = new TFRManager(form.get());
    region->SetRegion(u"E0,0,W,H"_s);
    manager->SuspendHooks();
    manager->SuspendHooks();
    EXPECT_FALSE(region->Hooked());
    EXPECT_FALSE(caption->Hooked());
    // While suspended a resize changes nothing; the window is as if recreated without its mask.
    form->clearMask();
    manager->ResumeHooks();
    EXPECT_FALSE(region->Hooked());
    manager->ResumeHooks();
    EXPECT_TRUE(region->Hooked());
    EXPECT_TRUE(caption->Hooked());
    EXPECT_TRUE(SameArea(form->mask(), QRegion(QRect(0, 0, 100, 100), QRegion::Ellipse)));
    manager->ResumeHooks(); // one too many does nothing
    EXPECT_EQ(manager->SuspendCount(), 0);
}

TEST(CaptionText, AngleAndSize)
{
    auto form = Form();
    TCaptionText *text = new TCaptionText(form.get());
    text->SetCaption(u"Korvex"_s);
    const QSize flat = text->size();
    EXPECT_GT(flat.width(), flat.height());
    const struct {
        int set, read;
    } rows[] = {{-900, 2700}, {3600, 0}, {7250, 50}, {-1, 3599}, {900, 900}};
    for (const auto &r : rows) {
        text->SetAngle(r.set);
        EXPECT_EQ(text->Angle(), r.read) << r.set;
    }
    text->SetAngle(900);
    EXPECT_EQ(text->size(), flat.transposed());
    EXPECT_EQ(text->TextOrigin(), QPoint(0, flat.width()));
    text->SetAngle(1800);
    EXPECT_EQ(text->size(), flat);
    EXPECT_EQ(text->TextOrigin(), QPoint(flat.width(), flat.height()));
    text->SetAngle(2700);
    EXPECT_EQ(text->TextOrigin(), QPoint(flat.height(), 0));
    text->SetAutoSize(false);
    text->SetAngle(0);
    EXPECT_EQ(text->size(), flat.transposed());
    // Painting at an angle puts ink inside the control.
    text->SetAutoSize(true);
    text->SetAngle(450);
    text->SetInactiveColor(Qt::black);
    QImage image(text->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    text->render(&image);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(ink, 10);
}

} // namespace
