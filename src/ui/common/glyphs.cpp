#include "ui/common/glyphs.h"

#include "platform/programfolder.h"

#include <QHash>

using namespace Qt::Literals::StringLiterals;

namespace kv::ui {

namespace {

// Kept as an image, which outlives the application object without harm.
const QImage &strip()
{
    static const QImage image(kv::programFile(u"pictures/glyphs.png"_s));
    return image;
}

QString resourceFile(const QString &name)
{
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
    return strip().isNull() ? 0 : strip().width() / kGlyphSize;
}

QPixmap glyph(int index)
{
    if (index < 0 || index >= glyphCount())
        return {};
    return QPixmap::fromImage(strip().copy(index * kGlyphSize, 0, kGlyphSize, qMin(kGlyphSize, strip().height())));
}

QIcon glyphIcon(int index)
{
    const QPixmap pixmap = glyph(index);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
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
    if (pixmap.isNull())
        return drawnCursor(name);
    return QCursor(pixmap, pixmap.width() / 2, pixmap.height() / 2);
}

} // namespace kv::ui
