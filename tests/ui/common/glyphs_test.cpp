/*
 * Checks the pictures the user interface draws with: command glyphs by index, named pictures and
 * cursors, and the icons shown for file types. The first two tests call the lookup functions
 * directly and look at size, pixels, shape and hot spot. The file type test needs a known icon
 * theme, so its fixture writes one into a temporary folder, makes it the current theme for the
 * test and then restores the old settings. Search paths and theme name belong to the whole
 * process, so a change left behind would reach later tests.
 */
#include "common/testsupport.h"
#include "ui/common/commandtable.h"
#include "ui/common/glyphs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QStyle>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Whether the picture has any pixel that is not fully transparent.
bool HasInk(const QImage &image)
{
    // An image without rows or columns skips the loops and counts as having no ink.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

TEST(Glyphs, EveryIndexOfTheCommandTableHasAPicture)
{
    // The indexes below follow from this count: 135 is the last valid one and 136 the first past
    // the end.
    ASSERT_EQ(kv::ui::glyphCount(), 136);
    for (const int index : {0, 61, 135}) {
        const QPixmap pixmap = kv::ui::glyph(index);
        EXPECT_EQ(pixmap.size(), QSize(16, 16)) << index;
        EXPECT_TRUE(HasInk(pixmap.toImage())) << index;
    }
    // An index outside the range gives a null picture or icon, so a caller may pass a row's
    // negative glyph.
    EXPECT_TRUE(kv::ui::glyph(-1).isNull());
    EXPECT_TRUE(kv::ui::glyph(136).isNull());
    EXPECT_TRUE(kv::ui::glyphIcon(136).isNull());
    // Neighbouring commands get different pictures.
    EXPECT_NE(kv::ui::glyph(4).toImage(), kv::ui::glyph(5).toImage());

    // The menus show the glyph of each command that has one, and only those.
    QMenuBar bar;
    // The actions are looked up under this object by command name, so buildMenus must give them
    // both the owner and the object name.
    QObject owner;
    kv::ui::buildMenus(&bar, &owner);
    int withIcon = 0;
    for (const TCommandDef &row : kv::ui::commandTable()) {
        if (row.Kind != TCommandKind::Command)
            continue;
        // Only the upper bound is checked here, because a negative glyph is a valid way to say
        // that the command has no picture.
        EXPECT_LT(row.Glyph, kv::ui::glyphCount()) << row.Name;
        auto *action = owner.findChild<QAction *>(QString::fromLatin1(row.Name));
        ASSERT_TRUE(action) << row.Name;
        // The comparison works both ways: a missing icon fails, and so does an icon on a command
        // whose glyph is negative.
        EXPECT_EQ(!action->icon().isNull(), row.Glyph >= 0) << row.Name;
        withIcon += !action->icon().isNull();
    }
    // Without this floor the loop would also pass if no command had a glyph at all.
    EXPECT_GT(withIcon, 60);
}

TEST(Glyphs, NamedPicturesAndCursors)
{
    const struct {
        QString name;
        QSize size;
    } rows[] = {
        {u"bmpSplashBack"_s, {484, 308}}, {u"bmpSmallSaved"_s, {16, 16}},
        {u"BMPSMALLUNSAVED"_s, {16, 16}}, {u"bmpMainBackground"_s, {48, 48}},
    };
    for (const auto &r : rows)
        EXPECT_EQ(kv::ui::resourcePicture(r.name).size(), r.size) << r.name;
    EXPECT_TRUE(kv::ui::resourcePicture(u"bmpNoSuchPicture"_s).isNull());
    // The splash picture's cut-out colour is pure blue.
    EXPECT_EQ(kv::ui::resourcePicture(u"bmpSplashBack"_s).pixel(483, 0) & RGB_MASK, qRgb(0, 0, 255) & RGB_MASK);

    for (const QString &name : {u"curResourceGrab"_s, u"curResourceGrabOpen"_s}) {
        const QCursor cursor = kv::ui::resourceCursor(name);
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << name;
        EXPECT_EQ(cursor.hotSpot(), QPoint(16, 16)) << name;
    }
    // An unknown cursor name gives the ordinary arrow, whereas an unknown picture name gives a
    // null picture.
    EXPECT_EQ(kv::ui::resourceCursor(u"curNone"_s).shape(), Qt::ArrowCursor);

    // The image control's grab hand is the program's closed hand; the cursors without a picture
    // are drawn, each pointing where it acts.
    const struct {
        QString name;
        QPoint hot;
    } drawn[] = {{u"GRABHAND"_s, {16, 16}},      {u"curDropper"_s, {1, 30}},   {u"SAMPLECURSOR"_s, {0, 31}},
                 {u"MAGNIFYCURSOR"_s, {10, 10}}, {u"curzoom"_s, {10, 10}},     {u"curzoomPlus"_s, {10, 10}},
                 {u"curzoomMinus"_s, {10, 10}}};
    // Collects the distinct pictures. Seven names are tried and two share one, so six remain.
    QList<QImage> pictures;
    for (const auto &c : drawn) {
        const QCursor cursor = kv::ui::resourceCursor(c.name);
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << c.name.toStdString();
        EXPECT_EQ(cursor.hotSpot(), c.hot) << c.name.toStdString();
        const QImage picture = cursor.pixmap().toImage();
        if (!pictures.contains(picture))
            pictures.append(picture);
    }
    EXPECT_EQ(pictures.size(), 6) << "one picture each; curzoom is the magnifier";
    for (const QString &tip : {u"curDropper"_s, u"SAMPLECURSOR"_s}) {
        const QCursor cursor = kv::ui::resourceCursor(tip);
        // A transparent pixel at the hot spot would mean that the cursor acts beside the tip the
        // user sees.
        EXPECT_GT(cursor.pixmap().toImage().pixelColor(cursor.hotSpot()).alpha(), 0) << "the tip is the hot spot";
    }
    EXPECT_EQ(kv::ui::drawnCursor(u"GRABHAND"_s).shape(), Qt::ClosedHandCursor) << "without its picture";
}

// A small icon theme of its own: a picture for HTML pages and one for text in general only.
class FileTypeIcons : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString folder = themes.filePath(u"kvtypes/16x16/mimetypes"_s);
        ASSERT_TRUE(QDir().mkpath(folder));
        // The index has to list the folder, or the theme lookup does not search it. The fixed size
        // of 16 matches the images below and the size the test asks for.
        ASSERT_TRUE(kvtest::writeFile(themes.filePath(u"kvtypes/index.theme"_s),
                                      "[Icon Theme]\nName=kvtypes\nDirectories=16x16/mimetypes\n\n"
                                      "[16x16/mimetypes]\nSize=16\nType=Fixed\n"));
        // Two plain colours let a single pixel tell which of the icons was chosen.
        for (const auto &[name, colour] : {std::pair{u"text-html"_s, Qt::red}, std::pair{u"text-x-generic"_s, Qt::blue}}) {
            QImage image(16, 16, QImage::Format_ARGB32);
            image.fill(colour);
            ASSERT_TRUE(image.save(folder + u'/' + name + u".png"_s));
        }
        oldPaths = QIcon::themeSearchPaths();
        oldTheme = QIcon::themeName();
        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(u"kvtypes"_s);
    }
    void TearDown() override
    {
        QIcon::setThemeSearchPaths(oldPaths);
        QIcon::setThemeName(oldTheme);
    }
    QTemporaryDir themes;
    QStringList oldPaths;
    QString oldTheme;
};

TEST_F(FileTypeIcons, TheTypesPictureElseItsGroupsElseThePlainFile)
{
    // Taken while the test theme is already current, so it is the same fallback that FileTypeIcon
    // can reach.
    const QImage plainFile = QApplication::style()->standardIcon(QStyle::SP_FileIcon).pixmap(16).toImage();
    struct Case {
        QString file;
        // Zero cannot clash with a real colour, since qRgb sets the alpha to 255: red is
        // 0xffff0000.
        QRgb colour; // 0: the style's plain file
    };
    // HTML files find their own red picture, also with a capital .HTM. The csv and txt files have
    // none in this theme and take the blue one for text. An unknown or absent extension ends at
    // the style's file icon.
    for (const Case &c : {Case{u"page.html"_s, qRgb(255, 0, 0)}, Case{u"OLD.HTM"_s, qRgb(255, 0, 0)},
                          Case{u"table.csv"_s, qRgb(0, 0, 255)}, Case{u"/some/folder/notes.txt"_s, qRgb(0, 0, 255)},
                          Case{u"archive.zzqx"_s, 0}, Case{u"no-extension"_s, 0}}) {
        const QImage shown = kv::ui::FileTypeIcon(c.file).pixmap(16).toImage();
        ASSERT_FALSE(shown.isNull()) << c.file.toStdString();
        if (c.colour)
            EXPECT_EQ(shown.pixel(8, 8), c.colour) << c.file.toStdString();
        else
            EXPECT_EQ(shown, plainFile) << c.file.toStdString();
    }
    // Another theme gives its own pictures, not the first theme's kept ones (the style's plain file
    // may itself come from the theme).
    QIcon::setThemeName(u"missing-theme"_s);
    EXPECT_EQ(kv::ui::FileTypeIcon(u"page.html"_s).pixmap(16).toImage(),
              QApplication::style()->standardIcon(QStyle::SP_FileIcon).pixmap(16).toImage());
}

} // namespace
