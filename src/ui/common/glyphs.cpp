/*
 * Supplies pictures from image files in the program folder, from the icon theme or widget style,
 * and from small drawings made here. The glyph strip is loaded once and cut into squares by index,
 * while named pictures and cursors go through one table from name to file. The icon functions ask
 * the theme first and fall back step by step. A missing file leads to a null picture, a glyph
 * count of 0 or a drawn cursor, not to an error.
 */
#include "ui/common/glyphs.h"

#include "platform/programfolder.h"

#include <QApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QPolygonF>
#include <QStyle>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace kv::ui {

namespace {

// Kept as an image, which outlives the application object without harm.
const QImage &strip()
{
    // Loaded at the first call and kept until the program ends, so a picture replaced on disk
    // later isn't noticed.
    static const QImage image(kv::programFile(u"pictures/glyphs.png"_s));
    return image;
}

QString resourceFile(const QString &name)
{
    // The keys must be written in lower case, because the name is lowered before the lookup. Two
    // cursor names share resourcegrab.png.
    static const QHash<QString, QString> files = {
        {u"bmpsplashback"_s, u"pictures/splashback.png"_s},
        {u"bmpsmallsaved"_s, u"pictures/smallsaved.png"_s},
        {u"bmpsmallunsaved"_s, u"pictures/smallunsaved.png"_s},
        {u"bmpmainbackground"_s, u"pictures/mainbackground.png"_s},
        {u"curresourcegrab"_s, u"pictures/resourcegrab.png"_s},
        {u"curresourcegrabopen"_s, u"pictures/resourcegrabopen.png"_s},
        {u"grabhand"_s, u"pictures/resourcegrab.png"_s},
    };
    // Resource names are looked up without regard to case.
    const QString relative = files.value(name.toLower());
    return relative.isEmpty() ? QString() : kv::programFile(relative);
}

} // namespace

int glyphCount()
{
    // The division drops an incomplete glyph at the right end: a strip 330 pixels wide holds 20.
    return strip().isNull() ? 0 : strip().width() / kGlyphSize;
}

QPixmap glyph(int index)
{
    if (index < 0 || index >= glyphCount())
        return {};
    // Glyph 3 starts at x = 48. The height is limited to the strip's own, since copy() would fill
    // rows beyond the picture with blank pixels.
    return QPixmap::fromImage(strip().copy(index * kGlyphSize, 0, kGlyphSize, qMin(kGlyphSize, strip().height())));
}

QIcon glyphIcon(int index)
{
    const QPixmap pixmap = glyph(index);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QIcon FileTypeIcon(const QString &fileName)
{
    static const QMimeDatabase db;
    // One picture per type and theme: a list view asks for it on every paint of every row.
    static QHash<QString, QIcon> known;
    // Matching by extension looks only at the name, so the file is not opened and need not exist.
    const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    // With the theme name in the key, a change of theme leads to a fresh lookup instead of an icon
    // of the old theme.
    const QString key = QIcon::themeName() + u'\n' + type.name();
    auto it = known.constFind(key);
    if (it != known.cend())
        return *it;
    // The exact type comes first, then its group: for plain text, "text-plain" and then
    // "text-x-generic".
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    known.insert(key, icon);
    return icon;
}

// The widget must not be null: the style fallback and the drawing both take style, palette or font
// from it.
QIcon StripGlyph(const QString &icon, const QWidget *widget)
{
    QIcon picture = QIcon::fromTheme(icon);
    if (!picture.isNull())
        return picture;
    // The style's own picture where it has one.
    static const QHash<QString, QStyle::StandardPixmap> standard = {
        {u"folder-new"_s, QStyle::SP_FileDialogNewFolder},
        {u"document-new"_s, QStyle::SP_FileIcon},
        {u"edit-delete"_s, QStyle::SP_TrashIcon},
        {u"document-properties"_s, QStyle::SP_FileDialogDetailedView},
        {u"view-refresh"_s, QStyle::SP_BrowserReload},
    };
    if (const auto it = standard.constFind(icon); it != standard.cend())
        return widget->style()->standardIcon(*it, nullptr, widget);
    // Else a glyph of our own in the text colour.
    QPixmap pixmap(16, 16);
    // A new pixmap's content is undefined until it is filled, so this comes before any drawing.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The colour is taken once and becomes part of the pixmap; after a palette change the caller
    // has to ask for the icon again.
    const QColor ink = widget->palette().color(QPalette::ButtonText);
    p.setPen(QPen(ink, 1.5));
    if (icon == u"list-add"_s || icon == u"list-remove"_s) {
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        if (icon == u"list-add"_s)
            p.drawLine(QPointF(8, 3), QPointF(8, 13));
    } else if (icon == u"edit-copy"_s) {
        p.drawRect(QRectF(2.5, 2.5, 7, 9));
        // Blanks the front sheet's area with the button colour, so that the lines of the sheet
        // behind don't show through it.
        p.fillRect(QRectF(6, 5.5, 7.5, 9.5), widget->palette().color(QPalette::Button));
        p.drawRect(QRectF(6.5, 5.5, 7, 9));
    } else if (icon == u"edit-paste"_s) {
        p.drawRect(QRectF(3.5, 3.5, 9, 11));
        p.fillRect(QRectF(6, 2, 4, 3), ink);
    } else if (icon == u"bmpNavViewShowObjects"_s) {
        // A tree of boxes: a parent and two children hanging from it.
        p.drawRect(QRectF(1.5, 1.5, 5, 4));
        // The trunk runs down from the parent box and turns right to the lower child; the next
        // line branches off to the upper one.
        p.drawPolyline(QPolygonF({QPointF(4, 6), QPointF(4, 13.5), QPointF(8, 13.5)}));
        p.drawLine(QPointF(4, 8.5), QPointF(8, 8.5));
        p.drawRect(QRectF(8.5, 6.5, 5.5, 4));
        p.drawRect(QRectF(8.5, 11.5, 5.5, 4));
    } else if (icon == u"bmpNavViewShowTags"_s) {
        p.drawPolyline(QPolygonF({QPointF(6, 3.5), QPointF(1.5, 8), QPointF(6, 12.5)}));
        p.drawPolyline(QPolygonF({QPointF(10, 3.5), QPointF(14.5, 8), QPointF(10, 12.5)}));
    } else if (icon == u"view-filter"_s) {
        p.drawPolygon(QPolygonF({QPointF(1.5, 2.5), QPointF(14.5, 2.5), QPointF(9.5, 8.5), QPointF(9.5, 14),
                                 QPointF(6.5, 12.5), QPointF(6.5, 8.5)}));
    } else if (icon == u"bmpNavEndTags"_s) {
        p.drawPolyline(QPolygonF({QPointF(5, 4.5), QPointF(1.5, 8), QPointF(5, 11.5)}));
        p.drawLine(QPointF(10, 3), QPointF(6, 13));
        p.drawPolyline(QPolygonF({QPointF(11, 4.5), QPointF(14.5, 8), QPointF(11, 11.5)}));
    } else if (icon == u"bmpNavEmbedEndTags"_s) {
        // An element's frame holding its end tag.
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.drawPolyline(QPolygonF({QPointF(6.5, 5.5), QPointF(4, 8), QPointF(6.5, 10.5)}));
        p.drawLine(QPointF(10.5, 5), QPointF(8, 11));
        p.drawLine(QPointF(11.5, 5.5), QPointF(11.5, 10.5));
    } else if (icon == u"bmpNavAttributes"_s) {
        // A tag with a name and its value.
        p.drawPolyline(QPolygonF({QPointF(4.5, 4.5), QPointF(1.5, 8), QPointF(4.5, 11.5)}));
        p.drawLine(QPointF(6.5, 6.5), QPointF(10.5, 6.5));
        p.drawLine(QPointF(6.5, 9.5), QPointF(10.5, 9.5));
        p.setBrush(ink);
        p.drawEllipse(QPointF(13.5, 8), 1.5, 1.5);
    } else if (icon == u"preferences-desktop-accessibility"_s) {
        // A figure with open arms.
        p.setBrush(ink);
        p.drawEllipse(QPointF(8, 2.75), 1.75, 1.75);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(2, 6), QPointF(14, 6));
        p.drawLine(QPointF(8, 6), QPointF(8, 10));
        p.drawPolyline(QPolygonF({QPointF(4.5, 15), QPointF(8, 10), QPointF(11.5, 15)}));
    } else if (icon == u"format-text-bold"_s || icon == u"format-text-italic"_s
               || icon == u"format-text-underline"_s) {
        // The font effects: a heavy, a slanted and an underlined capital.
        QFont font = widget->font();
        // A fixed pixel size keeps the letter within the 16 by 16 picture whatever the size of the
        // widget's font.
        font.setPixelSize(13);
        font.setBold(icon == u"format-text-bold"_s);
        font.setItalic(icon == u"format-text-italic"_s);
        p.setFont(font);
        const bool underline = icon == u"format-text-underline"_s;
        // The underlined letter sits one pixel higher, to make room for the line at y = 14.5.
        p.drawText(QRect(0, underline ? -1 : 0, 16, 16), Qt::AlignCenter,
                   icon == u"format-text-bold"_s ? u"B"_s : underline ? u"U"_s : u"I"_s);
        if (underline)
            p.drawLine(QPointF(4, 14.5), QPointF(12, 14.5));
    } else {
        // Inserting and converting characters: the code's ampersand.
        QFont font = widget->font();
        font.setPixelSize(13);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, u"&"_s);
        if (icon != u"insert-text"_s)
            p.drawLine(QPointF(10, 13.5), QPointF(15, 13.5));
    }
    // The painter must let go of the pixmap before the icon is made from it.
    p.end();
    return QIcon(pixmap);
}

QIcon ThemeOrStyleIcon(const QString &themeName, QStyle::StandardPixmap standard, const QWidget *widget)
{
    // The style's picture is fetched even when the theme has the name, so the widget must not be
    // null in either case.
    return QIcon::fromTheme(themeName, widget->style()->standardIcon(standard, nullptr, widget));
}

QImage resourcePicture(const QString &name)
{
    const QString file = resourceFile(name);
    return file.isEmpty() ? QImage() : QImage(file);
}

QCursor resourceCursor(const QString &name)
{
    const QString file = resourceFile(name);
    const QPixmap pixmap = file.isEmpty() ? QPixmap() : QPixmap(file);
    // Covers a name without a file as well as a file that is missing or unreadable; drawnCursor
    // then settles the name, with the arrow as its last resort.
    if (pixmap.isNull())
        return drawnCursor(name);
    // The hot spot is the middle, rounded down: (16, 16) for a 32 by 32 picture.
    return QCursor(pixmap, pixmap.width() / 2, pixmap.height() / 2);
}

} // namespace kv::ui
