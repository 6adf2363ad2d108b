/*
 * Shows a picture in a frame, plain, stretched, fitted, tiled or scrolled, or else moves a text
 * banner across it. SetImageName chooses a reader by file extension; results go through SetPicture
 * to pictureChanged, which resets the zoom only while m_loading is set. Painting and mouse code
 * share m_origin in picture pixels, m_zoom, and m_offset in control pixels, and UpdateScrollBars
 * brings the bars in line with them. Banner files set m_horizontal or m_vertical, and events of
 * two registered types then move the text step by step. EndTextMode has to run before another
 * banner loads, or the control's own colour is lost.
 */
#include "ui/widgets/multiimage.h"

#include "core/wholefile.h"
#include "imaging/codec.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "ui/common/glyphs.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextStream>
#include <QThread>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Red sits in the low byte and blue in the third: 255 gives pure red, 128 a dark red and 0xFF0000
// blue.
QColor colourValue(int value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

// Blanks at the ends are accepted, while empty text or anything else that is not a whole number
// throws EConvertError, quoting the text as it was given.
int toInteger(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(u"'%1' is not a valid integer value"_s.arg(text));
    return value;
}

void applyStyle(TBannerSettings &settings, const QString &style)
{
    // One character per style in the order bold, italic, underline, strike-out: "1010" gives bold
    // and underline. Positions past the end of a short text count as off.
    const auto flag = [&style](int i) { return i < style.size() && style[i] == u'1'; };
    settings.Bold = flag(0);
    settings.Italic = flag(1);
    settings.Underline = flag(2);
    settings.StrikeOut = flag(3);
}

// Windows messages the annotation input is numbered by.
constexpr int kMouseMove = TAnnotations::kMouseMove, kLeftDown = TAnnotations::kLeftDown,
              kLeftUp = TAnnotations::kLeftUp, kRightDown = TAnnotations::kRightDown,
              kRightUp = TAnnotations::kRightUp;

} // namespace

// Whoever drives a banner sends these events to the control, and event() turns each into one call
// of ScrollTextStep or CreditsStep.
const QEvent::Type TPMultiImage::ScrollTextEvent = QEvent::Type(QEvent::registerEventType());
const QEvent::Type TPMultiImage::CreditsEvent = QEvent::Type(QEvent::registerEventType());

// --- banners ---------------------------------------------------------------------------------------

QFont TBannerSettings::Font() const
{
    QFont font = FontName.compare(u"SYSTEM"_s, Qt::CaseInsensitive) == 0 ? QApplication::font() : QFont(FontName);
    // A point size wins over the pixel height. The sign of the height is dropped, so -13 becomes
    // 13 pixels, and with both at 0 the font keeps its own size.
    if (FontSize > 0)
        font.setPointSize(FontSize);
    else if (FontHeight != 0)
        font.setPixelSize(std::abs(FontHeight));
    font.setBold(Bold);
    font.setItalic(Italic);
    font.setUnderline(Underline);
    font.setStrikeOut(StrikeOut);
    return font;
}

// Fields lie between four-character markers, the closing marker of one being the opening marker of
// the next: "/fc|255/fh|" has them at 0 and 7, and the three characters from 4 on give 255. Most
// missing fields take a default, but a missing size or style, like an empty field, leaves what
// settings held before, so the argument is input as well as output. A number that does not parse
// throws after the earlier fields have been stored.
bool ReadScrollTextFile(const QString &fileName, TBannerSettings &settings, QString &message)
{
    QByteArray bytes;
    if (!kv::ReadWholeFile(fileName, bytes))
        return false;
    const QString text = QString::fromLatin1(bytes);
    // A field is there when both its delimiters are; a closing delimiter before the opening one
    // gives an empty field.
    const auto field = [&text](const char *open, const char *close, QString &value) {
        const qsizetype a = text.indexOf(QLatin1String(open));
        const qsizetype b = text.indexOf(QLatin1String(close));
        if (a < 0 || b < 0)
            return false;
        value = b > a + 4 ? text.mid(a + 4, b - a - 4) : QString();
        return true;
    };
    QString v;
    if (field("/fc|", "/fh|", v)) {
        if (!v.isEmpty())
            settings.FontColour = toInteger(v);
    } else {
        settings.FontColour = 255;
    }
    if (field("/fh|", "/fn|", v)) {
        if (!v.isEmpty())
            settings.FontHeight = toInteger(v);
    } else {
        settings.FontHeight = -13;
    }
    if (field("/fn|", "/fs|", v)) {
        if (!v.isEmpty())
            settings.FontName = v;
    } else {
        settings.FontName = u"SYSTEM"_s;
    }
    if (field("/fs|", "/ft|", v) && !v.isEmpty())
        settings.FontSize = toInteger(v);
    if (field("/ft|", "/bc|", v))
        applyStyle(settings, v);
    if (field("/bc|", "/sp|", v)) {
        if (!v.isEmpty())
            settings.Background = toInteger(v);
    } else {
        settings.Background = 128;
    }
    if (field("/sp|", "/sm|", v)) {
        if (!v.isEmpty())
            settings.Speed = toInteger(v);
    } else {
        settings.Speed = 1;
    }
    if (field("/sm|", "/eo|", v)) {
        if (!v.isEmpty())
            message = v;
    } else {
        message = u" Invallid message format ! "_s;
    }
    return true;
}

bool ReadCreditsFile(const QString &fileName, TBannerSettings &settings, QStringList &lines)
{
    // Emptied first and filled last, so a file that cannot be read or a number that does not parse
    // leaves no lines behind.
    lines.clear();
    QByteArray bytes;
    if (!kv::ReadWholeFile(fileName, bytes))
        return false;
    QStringList all = QString::fromLatin1(bytes).split(u'\n');
    for (QString &line : all)
        if (line.endsWith(u'\r'))
            line.chop(1);
    // A newline at the end of the file makes one empty entry in the split, which is not a credit
    // line; further empty lines before it stay.
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast();
    if (all.size() < 8)
        throw EStringListError(u"List index out of bounds (%1)"_s.arg(all.size()));
    // The line at index 0 is not read; 1 to 7 hold the settings and the credits start at 8. An
    // empty number line throws here, unlike an empty field in the scroll text file.
    settings.FontColour = toInteger(all[1]);
    settings.FontHeight = toInteger(all[2]);
    settings.FontName = all[3];
    settings.FontSize = toInteger(all[4]);
    applyStyle(settings, all[5].left(4));
    settings.Background = toInteger(all[6]);
    settings.Speed = toInteger(all[7]);
    lines = all.mid(8);
    return true;
}

// --- the control -----------------------------------------------------------------------------------

TPMultiImage::TPMultiImage(QWidget *parent) : QFrame(parent)
{
    resize(105, 105);
    m_color = palette().color(QPalette::Button);
    m_rotateBackColor = m_color;
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background with this set, so paintContents has to cover the area
    // itself. It also lets runTransition keep the old picture on screen outside the part revealed
    // so far.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_vBar = new QScrollBar(Qt::Vertical, this);
    m_hBar = new QScrollBar(Qt::Horizontal, this);
    m_corner = new QWidget(this);
    m_corner->setAutoFillBackground(true);
    for (QWidget *w : {static_cast<QWidget *>(m_vBar), static_cast<QWidget *>(m_hBar), m_corner}) {
        w->setFocusPolicy(Qt::NoFocus);
        w->setGeometry(-1, -1, 0, 0);
        w->hide();
    }
    for (QScrollBar *bar : {m_vBar, m_hBar}) {
        bar->setRange(0, 100);
        bar->setSingleStep(5);
        bar->setPageStep(25);
    }
    connect(m_vBar, &QScrollBar::valueChanged, this, [this](int value) {
        // Bar values count zoomed pixels and the origin counts picture pixels: a value of 100 at
        // zoom 2 is origin 50. UpdateScrollBars blocks the bars' signals, so the values it sets do
        // not come back through here.
        m_origin.setY(int(value / m_zoom));
        repaint();
    });
    connect(m_hBar, &QScrollBar::valueChanged, this, [this](int value) {
        m_origin.setX(int(value / m_zoom));
        repaint();
    });
    // The control drags with the hand it loaded itself, so that another window registering its
    // own cursor under the same number does not change it.
    m_grabHand = kv::ui::resourceCursor(u"GRABHAND"_s);
    kv::ui::RegisterScreenCursor(m_grabHandCursor, m_grabHand);
}

void TPMultiImage::SetGrabHandCursor(int slot)
{
    if (slot == m_grabHandCursor)
        return;
    m_grabHandCursor = slot;
    kv::ui::RegisterScreenCursor(slot, m_grabHand);
}

TPMultiImage::~TPMultiImage()
{
    // SetImageName saves annotations only when the next picture comes, so those of the last one
    // are written here.
    if (m_autoSaveAnno)
        m_annotations.Save(AnnotationFileName(m_annoFileName, m_imageName));
}

bool TPMultiImage::event(QEvent *event)
{
    if (event->type() == ScrollTextEvent) {
        ScrollTextStep();
        return true;
    }
    if (event->type() == CreditsEvent) {
        CreditsStep();
        return true;
    }
    return QFrame::event(event);
}

void TPMultiImage::SetPicture(const QImage &picture, TGraphicKind kind)
{
    m_picture = picture;
    // A null picture forces the kind to None, so code that finds Bitmap, Icon or Metafile can
    // count on a picture being there.
    m_kind = picture.isNull() ? TGraphicKind::None : kind;
    pictureChanged();
}

void TPMultiImage::ClearPicture() { SetPicture(QImage()); }

// Runs for a new picture and also for changed settings such as SetAutoSize or SetScrolling, so
// OnPictureChanged is sent for those too. Zoom and origin, with their saved copies, are reset only
// during SetImageName; a picture set in another way keeps them. The resize comes first because
// FitZoom measures the control, and the zoom comes before UpdateScrollBars, which takes the ranges
// from it.
void TPMultiImage::pictureChanged()
{
    if (m_autoSize && m_picture.width() > 0 && m_picture.height() > 0)
        resize(m_picture.size());
    if (m_loading) {
        m_zoom = m_savedZoom = 1.0;
        m_origin = m_savedOrigin = QPoint();
        if (m_stretchRatio)
            FitZoom();
    }
    if (OnPictureChanged)
        OnPictureChanged(this);
    UpdateScrollBars();
    update();
}

// Gives 1 to go on and 0 when the handler asked to cancel; the codec calls get this number back
// from their progress callback.
int TPMultiImage::DoProgress(int progress)
{
    if (!OnProgress)
        return 1;
    bool cancel = false;
    OnProgress(this, progress, ImageProgressText().toLower(), cancel);
    return cancel ? 0 : 1;
}

// The code and text are those of the library's latest error, so this has to follow the failing
// call directly.
void TPMultiImage::ReportImageError()
{
    if (OnImageError)
        OnImageError(this, LastImageDllErrorCode(), LastImageDllErrorText());
    else
        MessageDlg(LastImageDllErrorText(), mtError, mbOK);
}

void TPMultiImage::SetImageName(const QString &name)
{
    // Worked out before m_imageName changes, since the annotations in memory still belong to the
    // old picture.
    const QString oldAnnotations = AnnotationFileName(m_annoFileName, m_imageName);
    m_imageName = name;
    m_loading = true;
    // Only the last suffix counts, in upper case with its dot: "scan.old.tif" gives ".TIF". A .RES
    // name stands for a bitmap among the program's resources, so it needs no file on disk.
    const QString ext = u'.' + QFileInfo(name).suffix().toUpper();
    if (ext != u".RES"_s && !QFileInfo(name).isFile()) {
        ClearPicture();
        m_loading = false;
        return;
    }
    // Saved under the old name before Clear, or the marks drawn on the previous picture would be
    // lost.
    if (m_autoSaveAnno)
        m_annotations.Save(oldAnnotations);
    m_annotations.Clear();
    DoProgress(0);
    int bits = 0;
    // Only lAutoMatic looks at the display; the other settings ask for a fixed number.
    switch (m_readRes) {
    case lColorVga: bits = 0; break;
    case lMonoChrome: bits = 1; break;
    case lColor16: bits = 4; break;
    case lColor256: bits = 8; break;
    case lColorTrue: bits = 24; break;
    case lAutoMatic: bits = GetDisplayColorDepth(DisplayBitsPerPixel()); break;
    }

    if (ext == u".WMF"_s || ext == u".ICO"_s) {
        EndTextMode(false);
        // These two are read by Qt and not by the codec library; a file Qt cannot read gives a
        // null image, and so an empty control without an error report.
        const QImage image(name);
        SetPicture(image, ext == u".ICO"_s ? TGraphicKind::Icon : TGraphicKind::Metafile);
        GetImageInfo(name);
        m_loading = false;
        return;
    }
    if (ext == u".SCM"_s || ext == u".CMS"_s) {
        try {
            // A banner already running is ended first: loadScrollText copies m_color into
            // m_savedColor, and with the old banner's background still in m_color the control's
            // own colour would be lost.
            EndTextMode(true);
            if (ext == u".SCM"_s)
                loadScrollText(name);
            else
                loadCredits(name);
        } catch (const std::exception &) {
            // Puts colour and mode flags back and leaves the control empty when the banner file
            // could not be taken in.
            EndTextMode(true);
            finishLoad();
            return;
        }
        GetImageInfo(name);
        m_loading = false;
        return;
    }
    if (ext == u".THB"_s || ext == u".THJ"_s || ext == u".RES"_s) {
        EndTextMode(false);
        try {
            QImage bitmap;
            bool ok = false;
            if (ext == u".RES"_s) {
                // Takes the part after the last slash or colon, at most 64 characters, up to its
                // first dot: "C:/art/LOGO.RES" becomes LOGO and is loaded from :/BITMAP/LOGO. With
                // neither separator both searches give -1, and the name is taken from 0.
                QString resource = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u':')) + 1).left(64);
                resource = resource.left(resource.indexOf(u'.') < 0 ? resource.size() : resource.indexOf(u'.'));
                ok = bitmap.load(u":/BITMAP/"_s + resource);
                if (!ok)
                    ReportImageError();
            } else {
                const TImageProgressCallback progress = [this](qint16 p, QObject *) { return qint16(DoProgress(p)); };
                ok = ext == u".THB"_s ? DllReadBMP(name, bits, m_dither, bitmap, this, progress)
                                      : DllReadJPG(name, bits, m_dither, bitmap, this, progress);
                if (!ok)
                    ReportImageError();
            }
            SetPicture(bitmap);
        } catch (const std::exception &) {
            ClearPicture();
            finishLoad();
            return;
        }
        GetImageInfo(name);
        m_loading = false;
        return;
    }

    QString format;
    // Several extensions share a format: .TIF and .TIFF give TIF, .JPG and .JPEG give JPEG. The
    // names on the right have to match the list of readable formats below and the ones readBitmap
    // compares with.
    static const QList<std::pair<QString, QString>> table = {
        {u".BMP"_s, u"BMP"_s}, {u".PNG"_s, u"PNG"_s}, {u".GIF"_s, u"GIF"_s}, {u".TIF"_s, u"TIF"_s},
        {u".TIFF"_s, u"TIF"_s}, {u".TGA"_s, u"TGA"_s}, {u".PCX"_s, u"PCX"_s}, {u".EPS"_s, u"EPS"_s},
        {u".PCD"_s, u"PCD"_s}, {u".DXF"_s, u"DXF"_s}, {u".JPEG"_s, u"JPEG"_s}, {u".JPG"_s, u"JPEG"_s}};
    for (const auto &[e, f] : table)
        if (e == ext)
            format = f;
    if (format.isEmpty()) {
        // A file of an extension the table does not list is what the codec library says it is; one
        // it does not know is reported (a file too short to be a picture as one of no known format).
        TCodecFileInfo info;
        if (DllGetFileInfo(name, info)) {
            format = info.Format == u"TIFF"_s ? u"TIF"_s : info.Format;
        } else {
            if (!IsImageFileLongEnough(name))
                LoadImageDllErrorText(ceNotThisFormat);
            ReportImageError();
        }
    }
    static const QStringList readable = {u"BMP"_s, u"PNG"_s, u"GIF"_s, u"TIF"_s, u"TGA"_s, u"PCX"_s,
                                         u"EPS"_s, u"PCD"_s, u"DXF"_s, u"JPEG"_s};
    if (readable.contains(format))
        readBitmap(format, bits);
    finishLoad();
}

// The size a picture file will be shown at when the control shows it smaller than it is (stretched
// into the control, or fitted into it), else an empty size: a picture that is only shown smaller
// need not be decoded whole.
QSize TPMultiImage::shownSizeOfFile(const QString &fileName) const
{
    // With m_autoSize the control takes on the picture's size, so the full picture is needed
    // whatever the control measures now.
    if (m_autoSize || (!m_stretch && !m_stretchRatio) || width() <= 0 || height() <= 0)
        return QSize();
    TCodecFileInfo info;
    if (!DllGetFileInfo(fileName, info) || info.Width <= 0 || info.Height <= 0)
        return QSize();
    if (m_stretch)
        return info.Width > width() || info.Height > height() ? size() : QSize();
    const double zoom = std::min(double(width()) / info.Width, double(height()) / info.Height);
    if (zoom >= 1.0)
        return QSize();
    // Rounded up so that the size asked for is not below the shown one: 4001 x 3000 in a control
    // of 2000 x 750 has zoom 0.25 and asks for 1001 x 750.
    return QSize(std::max(1, int(std::ceil(info.Width * zoom))), std::max(1, int(std::ceil(info.Height * zoom))));
}

bool TPMultiImage::readBitmap(const QString &format, int bits)
{
    // The old picture stays until the new one is decoded; only the banner state goes.
    EndTextMode(false);
    QImage bitmap;
    const QString &name = m_imageName;
    const TImageProgressCallback progress = [this](qint16 p, QObject *) { return qint16(DoProgress(p)); };
    try {
        bool ok = false;
        if (format == u"TIF"_s) {
            // A page beyond the file's last has no information of its own: the page count then
            // comes from the first page.
            if (!GetImageInfo(name) && m_tiffPage > 1) {
                // GetImageInfo asks about the page in m_tiffPage, so page 1 is put in for one call
                // and the wanted page is restored for the limit below.
                const quint16 asked = m_tiffPage;
                m_tiffPage = 1;
                GetImageInfo(name);
                m_tiffPage = asked;
            }
            // Page 9 of a file with three becomes page 3 and is read at index 2. GetImageInfo has
            // also set m_bits, and a page of fewer than 4 bits is read at 1 bit whatever depth was
            // asked for.
            if (m_tiffPage > m_tiffPageCount)
                m_tiffPage = quint16(m_tiffPageCount);
            // Pages are counted from 1; page 0 reads the first as well.
            ok = DllReadTIF(name, m_bits < 4 ? 1 : bits, m_dither, std::max(0, m_tiffPage - 1), bitmap, this, progress);
        } else if (format == u"BMP"_s) {
            ok = DllReadBMP(name, bits, m_dither, bitmap, this, progress);
        } else if (format == u"PNG"_s) {
            ok = DllReadPNG(name, bits, m_dither, bitmap, this, progress);
        } else if (format == u"GIF"_s) {
            ok = DllReadGIF(name, bits, m_dither, bitmap, this, progress);
        } else if (format == u"TGA"_s) {
            ok = DllReadTGA(name, bits, m_dither, bitmap, this, progress);
        } else if (format == u"PCX"_s) {
            ok = DllReadPCX(name, bits, m_dither, bitmap, this, progress);
        } else if (format == u"EPS"_s) {
            ok = DllReadEPS(name, bits, m_dither, bitmap, this, progress);
        } else if (format == u"PCD"_s) {
            ok = DllReadPCD(name, bits, m_dither, int(m_pcdMode), bitmap, this, progress);
        } else if (format == u"DXF"_s) {
            ok = DllReadDXF(name, bits, m_dither, bitmap, this, progress);
        } else if (format == u"JPEG"_s) {
            // Of the formats here only JPEG is read at a reduced size. m_picture may then have
            // fewer pixels than m_width and m_height, which come from the file.
            const QSize cover = shownSizeOfFile(name);
            ok = cover.isEmpty() ? DllReadJPG(name, bits, m_dither, bitmap, this, progress)
                                 : DllReadJPGToCover(name, cover, bits, m_dither, bitmap, this, progress);
        }
        if (!ok) {
            ReportImageError();
            // Emptied so that the SetPicture below clears the control instead of showing whatever
            // part was decoded.
            bitmap = QImage();
        }
    } catch (const std::exception &) {
        ClearPicture();
        return false;
    }
    if (m_fxMethod != FXNone && !bitmap.isNull())
        runTransition(bitmap);
    else
        SetPicture(bitmap);
    // The information is read again only for a picture that was read: a failed read has been
    // reported once already.
    if (!bitmap.isNull())
        GetImageInfo(name);
    return !bitmap.isNull();
}

void TPMultiImage::finishLoad()
{
    // Dropped before the handler runs, so a picture the handler sets does not count as part of
    // this load and leaves the zoom alone. The event is sent after failed loads as well.
    m_loading = false;
    if (m_autoLoadAnno) {
        const QString file = AnnotationFileName(m_annoFileName, m_imageName);
        if (QFileInfo::exists(file))
            m_annotations.Load(file);
    }
    if (OnFinishedLoadSave)
        OnFinishedLoadSave(this);
}

bool TPMultiImage::GetImageInfo(const QString &fileName)
{
    // Cut to four characters, so .TIFF is handled as .TIF; .JPEG becomes .JPE and goes on to the
    // general query at the end.
    const QString ext = (u'.' + QFileInfo(fileName).suffix().toUpper()).left(4);
    if (ext == u".RES"_s) {
        m_format = u"RES"_s;
        // The size comes from m_picture and not from a file, so SetPicture has to run before this;
        // the same holds for the icon and metafile branch below.
        m_width = m_picture.width();
        m_height = m_picture.height();
        m_bits = m_info1 = m_info2 = 0;
        m_description = u"BMP"_s;
        m_fileSize = int(m_picture.sizeInBytes() + 40);
        return true;
    }
    if (ext == u".WMF"_s || ext == u".ICO"_s || ext == u".SCM"_s || ext == u".CMS"_s) {
        const QFileInfo info(fileName);
        if (info.exists()) {
            m_format = ext.mid(1);
            m_width = m_picture.width();
            m_height = m_picture.height();
            m_bits = m_info1 = m_info2 = 0;
            m_description = m_format;
            m_fileSize = int(info.size());
            return true;
        }
        m_format = m_description = u"ERR"_s;
        // A file that is not there is marked by -1 in the numbers and ERR in the two texts.
        m_width = m_height = m_bits = m_info1 = m_info2 = m_fileSize = -1;
        return false;
    }
    m_fileSize = int(QFileInfo(fileName).size());
    // Zeroed so that the count of the previous file does not linger; readBitmap uses the new count
    // to limit the page.
    m_tiffPageCount = 0;
    if (ext == u".TIF"_s) {
        m_format = u"TIF"_s;
        m_info1 = m_info2 = 0;
        return DllGetTIFInfo(fileName, std::max(0, m_tiffPage - 1), m_width, m_height, m_description,
                             m_tiffPageCount, m_bits);
    }
    if (ext == u".DXF"_s) {
        m_format = m_description = u"DXF"_s;
        m_width = m_height = m_bits = m_info1 = m_info2 = 0;
        // The zeros set above stand in case the call fills in nothing, and a DXF file counts as
        // known either way.
        DllGetDXFInfo(fileName, m_width, m_height, m_bits);
        return true;
    }
    TCodecFileInfo info;
    const bool ok = DllGetFileInfo(fileName, info);
    if (ok) {
        m_format = info.Format;
        m_width = info.Width;
        m_height = info.Height;
        m_bits = info.Bits;
        m_info1 = info.Pages;
        m_info2 = info.Compression;
        m_description = info.Description;
    } else {
        ReportImageError();
    }
    return ok;
}

void TPMultiImage::SaveAsJPG(const QString &fileName)
{
    // A name given here becomes the default for later saves, even if this one fails; an empty name
    // saves to that default again.
    if (!fileName.isEmpty())
        m_defSaveFilename = fileName;
    DoProgress(0);
    try {
        const int bits = GetSaveBitsPerPixel(u"jpg"_s, TImageWriteRes(m_writeRes), DisplayBitsPerPixel());
        if (!DllWriteJPG(m_defSaveFilename, m_jpegQuality, m_jpegSmooth, bits, m_picture, this,
                         [this](qint16 p, QObject *) { return qint16(DoProgress(p)); }))
            ReportImageError();
    } catch (const std::exception &e) {
        // An exception carries no library error code, so it goes to the handler as ceInternal with
        // its own text instead of passing through ReportImageError.
        if (OnImageError)
            OnImageError(this, ceInternal, QString::fromUtf8(e.what()));
        else
            MessageDlg(QString::fromUtf8(e.what()), mtError, mbOK);
    }
    if (OnFinishedLoadSave)
        OnFinishedLoadSave(this);
}

void TPMultiImage::SaveAsGIF(const QString &fileName)
{
    if (!fileName.isEmpty())
        m_defSaveFilename = fileName;
    try {
        // The depth is worked out for the gif type from m_writeRes and the display. The default
        // name, both error paths and the closing event work as in SaveAsJPG.
        const int bits = GetSaveBitsPerPixel(u"gif"_s, TImageWriteRes(m_writeRes), DisplayBitsPerPixel());
        if (!DllWriteGIF(m_defSaveFilename, bits, m_picture, this,
                         [this](qint16 p, QObject *) { return qint16(DoProgress(p)); }))
            ReportImageError();
    } catch (const std::exception &e) {
        if (OnImageError)
            OnImageError(this, ceInternal, QString::fromUtf8(e.what()));
        else
            MessageDlg(QString::fromUtf8(e.what()), mtError, mbOK);
    }
    if (OnFinishedLoadSave)
        OnFinishedLoadSave(this);
}

// --- display settings ------------------------------------------------------------------------------

void TPMultiImage::SetAutoSize(bool on)
{
    m_autoSize = on;
    pictureChanged();
}

void TPMultiImage::SetStretch(bool on)
{
    if (on == m_stretch)
        return;
    m_stretch = on;
    // Stretching and fitting exclude each other; SetStretchRatio clears m_stretch in turn.
    if (on)
        m_stretchRatio = false;
    UpdateScrollBars();
    update();
}

void TPMultiImage::SetStretchRatio(bool on)
{
    // Turning the fit on stores origin and zoom, and turning it off brings them back: a view at
    // zoom 2 and origin (40, 10) returns to exactly that. A load in between sets the stored pair
    // to 1 and (0, 0) through pictureChanged. m_stretchRatio is already set when the fit is turned
    // on here, so the second test serves switching off and kinds other than Bitmap.
    if (m_kind == TGraphicKind::Bitmap && on != m_stretchRatio) {
        if (on && !m_picture.isNull()) {
            m_savedOrigin = m_origin;
            m_savedZoom = m_zoom;
            m_origin = QPoint();
            m_stretchRatio = true;
            FitZoom();
        } else {
            m_origin = m_savedOrigin;
            m_zoom = m_savedZoom;
        }
    }
    if (on != m_stretchRatio || m_kind != TGraphicKind::Bitmap) {
        m_stretchRatio = on;
        if (on)
            m_stretch = false;
    }
    if (on)
        m_stretch = false;
    UpdateScrollBars();
    update();
}

void TPMultiImage::SetCenter(bool on)
{
    if (on != m_center) {
        m_center = on;
        update();
    }
}

void TPMultiImage::SetScrolling(bool on)
{
    m_scrolling = on;
    UpdateScrollBars();
    m_vBar->setEnabled(on);
    m_hBar->setEnabled(on);
    m_corner->setEnabled(on);
    pictureChanged();
}

void TPMultiImage::SetShowScrollbars(bool on)
{
    if (m_kind == TGraphicKind::Metafile)
        return;
    if (!on && m_zoom > 0) {
        // Pull the origin back so that no empty strip is left where the bars were.
        if (zoomedWidth() > width()) {
            // Example: a picture 1000 wide at zoom 1 in a control 300 wide with bars of 16,
            // scrolled fully right, has origin 716. Without bars the gap is 300 - (1000 - 716) =
            // 16, and the origin becomes 716 - 16 - 1 = 699; the extra 1 makes up for fractions
            // cut off.
            const int gap = int(width() - (m_picture.width() - m_origin.x()) * m_zoom);
            if (gap > 0)
                m_origin.setX(std::max(0, int(m_origin.x() - gap / m_zoom) - 1));
        }
        if (zoomedHeight() > height()) {
            const int gap = int(height() - (m_picture.height() - m_origin.y()) * m_zoom);
            if (gap > 0)
                m_origin.setY(std::max(0, int(m_origin.y() - gap / m_zoom) - 1));
        }
    }
    m_showScrollbars = on;
    UpdateScrollBars();
    pictureChanged();
}

void TPMultiImage::SetScrollbarWidth(int width)
{
    if (width != m_scrollbarWidth) {
        m_scrollbarWidth = width;
        UpdateScrollBars();
        repaint();
    }
}

void TPMultiImage::SetTileWindow(bool on)
{
    m_tile = on;
    update();
}

void TPMultiImage::SetBorderStyle(TImageBorderStyle style)
{
    if (style == m_borderStyle)
        return;
    m_borderStyle = style;
    setFrameStyle(style == bsSingle ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
    update();
}

void TPMultiImage::SetColor(const QColor &colour)
{
    if (colour != m_color) {
        m_color = colour;
        update();
    }
}

// Picks one source pixel for each destination pixel: the darkest of its block for sDark, the
// lightest for modes other than sDark and sLight. A thin black line thus survives sDark, where
// plain sampling could step over it. sLight uses Qt's fast scaling, and a source wholly outside
// the picture gives a null image.
QImage StretchOneBit(const QImage &picture, const QRect &source, const QSize &size, TBlitMode mode)
{
    const QRect from = source & picture.rect();
    if (from.isEmpty() || size.isEmpty())
        return QImage();
    if (mode == sLight)
        return picture.copy(from).scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage src = picture.convertToFormat(QImage::Format_RGB32);
    QImage out(size, QImage::Format_RGB32);
    const int sw = from.width(), sh = from.height(), dw = size.width(), dh = size.height();
    // The source columns (rows) destination column (row) i stands for: [first[i], first[i+1]), at least one.
    auto spans = [](int s, int d) {
        std::vector<int> first(size_t(d) + 1);
        // The product is 64 bits wide so that large sizes do not overflow it. Ten columns into
        // four give the bounds 0, 2, 5, 7, 10, hence blocks of 2, 3, 2 and 3 columns.
        for (int i = 0; i <= d; ++i)
            first[size_t(i)] = int(qint64(i) * s / d);
        for (int i = 0; i < d; ++i)
            if (first[size_t(i) + 1] <= first[size_t(i)])
                first[size_t(i) + 1] = std::min(first[size_t(i)] + 1, s);
        return first;
    };
    const std::vector<int> xs = spans(sw, dw), ys = spans(sh, dh);
    const bool darkest = mode == sDark;
    for (int y = 0; y < dh; ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        // The limits matter when one side is enlarged while the other shrinks: two rows into four
        // give the starts 0, 1, 2, 2, and row 2 would lie outside the source.
        const int y0 = std::min(ys[size_t(y)], sh - 1), y1 = std::max(ys[size_t(y) + 1], y0 + 1);
        for (int x = 0; x < dw; ++x) {
            const int x0 = std::min(xs[size_t(x)], sw - 1), x1 = std::max(xs[size_t(x) + 1], x0 + 1);
            QRgb pick = 0;
            // Both starting values lie outside the grey range 0 to 255, so the first pixel of a
            // block is taken in either mode; on a tie the earlier pixel stays.
            int best = darkest ? 256 : -1;
            for (int sy = y0; sy < y1; ++sy) {
                const auto *row = reinterpret_cast<const QRgb *>(src.constScanLine(from.top() + sy)) + from.left();
                for (int sx = x0; sx < x1; ++sx) {
                    const int grey = qGray(row[sx]);
                    if (darkest ? grey < best : grey > best) {
                        best = grey;
                        pick = row[sx];
                    }
                }
            }
            line[x] = pick;
        }
    }
    return out;
}

void TPMultiImage::SetBlitMode(TBlitMode mode)
{
    m_blitMode = mode;
    repaint();
}

void TPMultiImage::SetText(const QString &text)
{
    m_text = text;
    update();
}

void TPMultiImage::SetTextPosition(int left, int top)
{
    m_textLeft = left;
    m_textTop = top;
    update();
}

void TPMultiImage::SetTextRotate(int degrees)
{
    m_textRotate = degrees;
    update();
}

void TPMultiImage::SetTextShadow(bool on, const QColor &colour)
{
    m_textShadow = on;
    m_textShadowColor = colour;
    update();
}

void TPMultiImage::SetTextTransParent(bool on)
{
    m_textTransparent = on;
    update();
}

void TPMultiImage::SetEditAnnotat(bool on)
{
    if (on == m_editAnnotat)
        return;
    m_editAnnotat = on;
    if (!on)
        m_annotations.RubberBandOFF();
    update();
}

QMenu *TPMultiImage::AnnotationMenu()
{
    // Built at the first call and kept; it belongs to the control, and its tool ticks last from
    // one call to the next.
    if (m_annotationMenu)
        return m_annotationMenu;
    m_annotationMenu = new QMenu(this);
    m_annotationMenu->setObjectName(u"popAnnotation"_s);
    const struct {
        int command;
        QString caption;
    } items[] = {{TAnnotations::cmRectangle, u"&Rectangle"_s}, {TAnnotations::cmEllipse, u"&Ellipse"_s},
                 {TAnnotations::cmHilite, u"&Highlighter"_s},  {TAnnotations::cmLine, u"&Line"_s},
                 {TAnnotations::cmPointer, u"&Pointer"_s},     {TAnnotations::cmFreehand, u"&Freehand"_s},
                 {TAnnotations::cmNote, u"&Note..."_s},        {0, QString()},
                 {TAnnotations::cmRemoveLast, u"Remove &Last"_s}, {TAnnotations::cmClearAll, u"&Clear All"_s}};
    auto *tools = new QActionGroup(m_annotationMenu);
    for (const auto &item : items) {
        if (item.command == 0) {
            m_annotationMenu->addSeparator();
            continue;
        }
        QAction *action = m_annotationMenu->addAction(item.caption);
        action->setData(item.command);
        // Commands up to cmNote are tools and share one exclusive tick; removing and clearing are
        // plain actions. A new tool needs a number in that range, in the order of the Tool()
        // values, since AnnotationCommand finds a tool's entry by adding cmRectangle.
        if (item.command <= TAnnotations::cmNote) {
            action->setCheckable(true);
            action->setChecked(item.command == TAnnotations::cmRectangle);
            tools->addAction(action);
        }
        // The command is copied into the lambda because the item table is gone once this method
        // returns.
        connect(action, &QAction::triggered, this, [this, command = item.command] { AnnotationCommand(command); });
    }
    return m_annotationMenu;
}

void TPMultiImage::AnnotationCommand(int command)
{
    // The note text is asked for before the tool changes, through AskNoteText when it is set and
    // else in a dialog. Cancelling or an empty text leaves both the tool and the old note text as
    // they were.
    if (command == TAnnotations::cmNote) {
        bool ok = false;
        const QString current = m_annotations.NoteText();
        const QString text = AskNoteText ? AskNoteText(current, ok)
                                         : QInputDialog::getText(this, u"Note"_s, u"Text of the note:"_s,
                                                                 QLineEdit::Normal, current, &ok);
        if (!ok || text.isEmpty()) {
            // The tool stays as it was; so does its tick in the menu.
            for (QAction *action : AnnotationMenu()->actions())
                if (action->data().toInt() == int(m_annotations.Tool()) + TAnnotations::cmRectangle)
                    action->setChecked(true);
            return;
        }
        m_annotations.SetNoteText(text);
    }
    if (m_annotations.MenuMsg(command))
        update();
}

void TPMultiImage::FitZoom()
{
    if (m_kind != TGraphicKind::Bitmap || m_picture.width() <= 0 || m_picture.height() <= 0)
        return;
    // The smaller ratio lets both sides fit: 800 x 600 in 400 x 400 gives 0.5 from the width
    // against 0.67 from the height. The value may exceed 1, so small pictures are enlarged. A
    // control without width or height would give 0, and other methods divide by m_zoom, hence the
    // 1.0.
    m_zoom = std::min(double(height()) / m_picture.height(), double(width()) / m_picture.width());
    if (m_zoom <= 0)
        m_zoom = 1.0;
}

bool TPMultiImage::needsBars() const
{
    // One side being too large is enough, and then both bars appear, since UpdateScrollBars shows
    // or hides them together.
    return HasGraphic() && !m_stretch && !m_stretchRatio
        && (m_kind == TGraphicKind::Bitmap || m_kind == TGraphicKind::Metafile)
        && (width() < zoomedWidth() || height() < zoomedHeight()) && m_scrolling && m_showScrollbars;
}

void TPMultiImage::UpdateScrollBars()
{
    // Without the blockers setRange and setValue would reach the valueChanged handlers, which
    // write the origin back and call repaint, and paintZoomed calls this method in the middle of
    // painting.
    const QSignalBlocker blockV(m_vBar), blockH(m_hBar);
    if (!needsBars()) {
        for (QWidget *w : {static_cast<QWidget *>(m_vBar), static_cast<QWidget *>(m_hBar), m_corner}) {
            w->setGeometry(-1, -1, 0, 0);
            w->hide();
        }
        return;
    }
    const int sb = m_scrollbarWidth, w = width(), h = height();
    m_vBar->setGeometry(w - sb, 1, sb, h - sb - 1);
    m_hBar->setGeometry(1, h - sb, w - sb - 1, sb);
    m_corner->setGeometry(w - sb, h - sb, sb, sb);
    // The bars join the Tab order only if the control itself takes the focus.
    m_vBar->setFocusPolicy(focusPolicy() == Qt::NoFocus ? Qt::NoFocus : Qt::TabFocus);
    m_hBar->setFocusPolicy(m_vBar->focusPolicy());
    // The strip covered by the other bar adds to the range: 1000 pixels at zoom 2 in a control 300
    // wide with bars of 16 give 2000 - 300 + 16 = 1716. That is origin 858, from where the visible
    // 284 / 2 = 142 columns end exactly at 1000.
    const int hMax = std::max(0, int(m_picture.width() * m_zoom - w + sb));
    const int vMax = std::max(0, int(m_picture.height() * m_zoom - h + sb));
    m_hBar->setRange(0, hMax);
    m_vBar->setRange(0, vMax);
    m_hBar->setPageStep(std::max(1, w - sb));
    m_vBar->setPageStep(std::max(1, h - sb));
    m_hBar->setValue(hMax == 0 ? 0 : std::min(hMax, int(m_origin.x() * m_zoom)));
    m_vBar->setValue(vMax == 0 ? 0 : std::min(vMax, int(m_origin.y() * m_zoom)));
    m_vBar->show();
    m_hBar->show();
    m_corner->show();
}

void TPMultiImage::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    UpdateScrollBars();
    if (m_stretchRatio && !m_picture.isNull())
        FitZoom();
}

// --- painting --------------------------------------------------------------------------------------

void TPMultiImage::fillOutsideImage(QPainter &p, const QRect &area, bool barsShown)
{
    const int b = barsShown ? m_scrollbarWidth : 0;
    // With the picture inside the control the exclusive-or leaves just the surround, so the
    // picture's own area is not painted twice and does not flicker; the strips of the bars are
    // left out.
    const QRegion outside = QRegion(area).xored(QRegion(0, 0, width() - b, height() - b));
    for (const QRect &r : outside)
        p.fillRect(r, m_color);
}

void TPMultiImage::drawText(QPainter &p)
{
    if (m_text.isEmpty())
        return;
    p.save();
    p.setFont(font());
    p.translate(m_textLeft, m_textTop);
    // QPainter turns clockwise for positive angles, so the minus makes m_textRotate run
    // counter-clockwise, around the text's upper left corner.
    p.rotate(-m_textRotate);
    const QFontMetrics metrics(font());
    if (!m_textTransparent)
        p.fillRect(QRect(QPoint(0, 0), metrics.size(0, m_text)), palette().color(QPalette::Window));
    if (m_textShadow) {
        p.setPen(m_textShadowColor);
        p.drawText(2, 2 + metrics.ascent(), m_text);
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(0, metrics.ascent(), m_text);
    p.restore();
}

// A one-bit picture drawn smaller than it is goes through the stretch mode of BlitMode; any other
// picture, or one drawn at its size or larger, is drawn as it is.
void TPMultiImage::drawStretched(QPainter &p, const QRect &dest, const QRect &source)
{
    // m_bits comes from the file's information, and just a depth of 1 passes this test; being
    // smaller on one side is enough.
    if (m_bits > 0 && m_bits < 2 && (dest.width() < source.width() || dest.height() < source.height()))
        p.drawImage(dest.topLeft(), StretchOneBit(m_picture, source, dest.size(), m_blitMode));
    else
        p.drawImage(dest, m_picture, source);
}

void TPMultiImage::paintZoomed(QPainter &p)
{
    const int sb = m_showScrollbars ? m_scrollbarWidth : 0;
    const int w = width(), h = height(), zw = zoomedWidth(), zh = zoomedHeight();
    // Kept for the mouse code, which turns a control point into a picture point by (point -
    // m_offset) / m_zoom + m_origin: with offset (10, 10), zoom 2 and origin (0, 0) the point
    // (110, 60) is (50, 25).
    m_offset = QPoint();
    QRect source, dest;
    bool fits = false;
    if (w >= zw && h >= zh) {
        fits = true;
        source = m_picture.rect();
        dest = QRect(0, 0, zw, zh);
        if (m_center) {
            m_offset = QPoint((w - zw) / 2, (h - zh) / 2);
            dest.translate(m_offset);
        }
    } else if (w < zw && h < zh) {
        // The source is measured in picture pixels and the destination in control pixels: 300 wide
        // less 16 for the bar at zoom 2 shows 142 columns in 284 pixels.
        source = QRect(m_origin.x(), m_origin.y(), int((w - sb) / m_zoom), int((h - sb) / m_zoom));
        dest = QRect(0, 0, w - sb, h - sb);
    } else if (w < zw) {
        // Only the side that fits is shown whole and can be centred; the other follows the origin.
        // The last branch does the same with the sides exchanged.
        source = QRect(m_origin.x(), m_origin.y(), int((w - sb) / m_zoom), m_picture.height());
        dest = QRect(0, 0, w - sb, zh);
        if (m_center) {
            m_offset.setY((h - zh) / 2);
            dest.translate(0, m_offset.y());
        }
    } else {
        source = QRect(m_origin.x(), m_origin.y(), m_picture.width(), int((h - sb) / m_zoom));
        dest = QRect(0, 0, zw, h - sb);
        if (m_center) {
            m_offset.setX((w - zw) / 2);
            dest.translate(m_offset.x(), 0);
        }
    }
    const bool barsShown = !fits && m_showScrollbars && m_scrolling;
    fillOutsideImage(p, dest, barsShown);
    drawStretched(p, dest, source);
    UpdateScrollBars();
    // The annotations over the picture, zoomed like it.
    if (m_annotations.IsAnnotation() || m_annotations.Drawing()) {
        p.save();
        // The reverse of the mouse mapping: picture point q lands at (q - m_origin) * m_zoom +
        // m_offset, so marks stay on the pixels they were drawn on while the picture is scrolled
        // or zoomed.
        p.translate(m_offset);
        p.scale(m_zoom, m_zoom);
        p.translate(-m_origin);
        m_annotations.DrawAnnotation(p);
        p.restore();
    }
    if (OnPaintArea)
        OnPaintArea(this, dest.left(), dest.top(), dest.width(), dest.height());
}

void TPMultiImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintContents(p);
    if (m_borderStyle == bsSingle) {
        // The plain border is drawn over the control's edge.
        p.setClipping(false);
        drawFrame(&p);
    }
}

void TPMultiImage::paintContents(QPainter &p)
{
    // During a transition only the steps revealed so far are painted, and the former content stays
    // visible elsewhere.
    if (m_revealing)
        p.setClipRegion(m_reveal);
    // A running banner hides the picture and returns before the text, the rubber band and the
    // paint events. m_color is the banner's background during that time.
    if (m_horizontal || m_vertical) {
        p.fillRect(rect(), m_color);
        if (!m_bannerBitmap.isNull())
            p.drawImage(m_bannerPos, m_bannerBitmap);
        return;
    }
    if (m_kind == TGraphicKind::Icon || m_kind == TGraphicKind::Metafile) {
        // Icons and metafiles are shown in their own size or stretched; zoom, origin and scroll
        // bars play no part.
        p.fillRect(rect(), m_color);
        QRect area(0, 0, m_picture.width(), m_picture.height());
        if (m_stretch)
            area = rect();
        else if (m_center)
            area.moveTo((width() - m_picture.width()) / 2, (height() - m_picture.height()) / 2);
        p.drawImage(area, m_picture);
        drawText(p);
        if (OnPaintArea)
            OnPaintArea(this, area.left(), area.top(), area.right() + 1, area.bottom() + 1);
        if (OnPaint)
            OnPaint(this);
        return;
    }
    if (m_tile) {
        p.fillRect(rect(), m_color);
        // The picture's sides are the steps of the loops, so with an empty picture they would be 0
        // and the loops would not end.
        if (m_picture.width() >= 1 && m_picture.height() >= 1)
            for (int y = 0; y < height(); y += m_picture.height())
                for (int x = 0; x < width(); x += m_picture.width())
                    p.drawImage(x, y, m_picture);
        return;
    }
    if (!HasGraphic()) {
        p.fillRect(rect(), m_color);
    } else if (m_stretch) {
        drawStretched(p, rect(), m_picture.rect());
        UpdateScrollBars();
        if (OnPaintArea)
            OnPaintArea(this, 0, 0, m_picture.width(), m_picture.height());
    } else if (!m_stretchRatio && !m_scrolling) {
        // With scrolling off the zoom is not applied: the picture appears in its own size and is
        // cut at the control's edges.
        QPoint at;
        if (m_center)
            at = QPoint((width() - m_picture.width()) / 2, (height() - m_picture.height()) / 2);
        const QRect area(at, m_picture.size());
        fillOutsideImage(p, area, false);
        p.drawImage(at, m_picture);
        if (OnPaintArea)
            OnPaintArea(this, at.x(), at.y(), m_picture.width(), m_picture.height());
    } else {
        paintZoomed(p);
    }
    drawText(p);
    if (m_leftBand || m_rightBand) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // The first corner is repeated at the end to close the outline, which drawPolyline does
        // not do itself.
        p.drawPolyline(QPolygon({m_bandStart, QPoint(m_bandStart.x(), m_bandEnd.y()), m_bandEnd,
                                 QPoint(m_bandEnd.x(), m_bandStart.y()), m_bandStart}));
    }
    if (OnPaint)
        OnPaint(this);
}

// --- transitions -----------------------------------------------------------------------------------

void TPMultiImage::runTransition(const QImage &pending)
{
    if (pending.isNull())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // When stretched or fitted, the picture handed to SetPicture is already in control size, so a
    // step has nothing left to scale. The control then holds that scaled copy and not the decoded
    // picture.
    QImage shown = pending;
    const int w = width(), h = height();
    if (m_stretch && w > 0 && h > 0) {
        shown = pending.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    } else if (m_stretchRatio && w > 0 && h > 0) {
        // Example: 400 x 200 in a control of 200 x 200 gives 0.5, so it is drawn as 200 x 100, 50
        // pixels down, over the control's colour.
        const double r = std::min(double(w) / pending.width(), double(h) / pending.height());
        const QSize size(int(pending.width() * r), int(pending.height() * r));
        QImage work(w, h, QImage::Format_RGB32);
        work.fill(m_color);
        QPainter p(&work);
        p.drawImage(QRect(QPoint((w - size.width()) / 2, (h - size.height()) / 2), size), pending);
        p.end();
        shown = work;
    }
    // The picture is revealed in steps: strips, diagonals, squares or growing rectangles.
    QList<QRegion> steps;
    // Must be above 0, being a divisor and the step of the loops below.
    const int t = m_fxThick;
    switch (m_fxMethod) {
    case FXHorizontal:
        // The first pass takes every other strip and the second the ones between: with t = 10 and
        // a height of 40 the strips start at 0, 20, 10, 30.
        for (int pass = 0; pass < 2; ++pass)
            for (int y = pass * t; y < h; y += 2 * t)
                steps.append(QRegion(0, y, w, t));
        break;
    case FXVertical:
        for (int pass = 0; pass < 2; ++pass)
            for (int x = pass * t; x < w; x += 2 * t)
                steps.append(QRegion(x, 0, t, h));
        break;
    case FXDiagonal:
    case FXDiagonalSquares:
        // Step d holds the cells whose column and row add up to d. For squares, (i + d) even means
        // an even row, so the odd rows are still open after the loop and the full-size step fills
        // them in one go.
        for (int d = 0; d <= (w + h) / t; ++d) {
            QRegion band;
            for (int i = 0; i <= d; ++i) {
                const int x = i * t, y = (d - i) * t;
                if (x < w && y < h && (m_fxMethod == FXDiagonal || (i + d) % 2 == 0))
                    band += QRect(x, y, t, t);
            }
            steps.append(band);
        }
        if (m_fxMethod == FXDiagonalSquares)
            steps.append(QRegion(0, 0, w, h));
        break;
    case FXRectangles:
        for (int i = 1; i <= 16; ++i) {
            // Centred and growing by sixteenths: step 8 has half the width and height, and step 16
            // covers the control.
            const int rw = w * i / 16, rh = h * i / 16;
            steps.append(QRegion((w - rw) / 2, (h - rh) / 2, rw, rh));
        }
        break;
    case FXNone:
        break;
    }
    SetImageProgressText(u"Transition Image "_s);
    // The update() in this call only schedules a paint, so the old picture can stay on screen
    // until the first step is drawn.
    SetPicture(shown);
    if (isVisible() && !steps.isEmpty()) {
        // The whole transition takes no more than two seconds, whatever the delay asks.
        const int delay = std::min(m_fxDelay, int(2000 / steps.size()));
        m_revealing = true;
        m_reveal = QRegion();
        for (const QRegion &step : steps) {
            m_reveal += step;
            // repaint draws at once; update would wait for the event loop, which does not run
            // while this loop sleeps between steps.
            repaint();
            if (delay > 0)
                QThread::msleep(ulong(delay));
        }
        m_revealing = false;
        update();
    }
    QApplication::restoreOverrideCursor();
}

// --- mouse and keys --------------------------------------------------------------------------------

QRect TPMultiImage::RubberBand() const { return QRect(m_bandStart, m_bandEnd).normalized(); }

void TPMultiImage::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    if (m_kind == TGraphicKind::Metafile)
        return;
    const QPoint at = event->position().toPoint();
    if (m_editAnnotat) {
        const int message = event->button() == Qt::RightButton ? kRightDown : kLeftDown;
        if (m_annotations.MouseMon(message, (at - m_offset) / m_zoom + m_origin))
            update();
        if (message == kRightDown)
            AnnotationMenu()->popup(event->globalPosition().toPoint());
        return;
    }
    if (m_allowRubberBand) {
        // Only the button chosen in m_rubberBandBtn starts a band, and while bands are allowed a
        // press does not start dragging the picture.
        if (event->button() == Qt::RightButton && m_rubberBandBtn == Qt::RightButton)
            m_rightBand = true;
        else if (event->button() == Qt::LeftButton && m_rubberBandBtn == Qt::LeftButton)
            m_leftBand = true;
        else
            return;
        m_bandStart = m_bandEnd = at;
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_lastMouse = at;
    if (HasGraphic() && !m_stretch && m_kind == TGraphicKind::Bitmap
        && (width() < zoomedWidth() || height() < zoomedHeight())) {
        m_dragging = true;
        // Remembered for the release, which puts this cursor back in place of the hand.
        m_cursorBeforeDrag = cursor();
        setCursor(m_grabHand);
    }
}

void TPMultiImage::mouseMoveEvent(QMouseEvent *event)
{
    QFrame::mouseMoveEvent(event);
    if (m_kind == TGraphicKind::Metafile)
        return;
    const QPoint at = event->position().toPoint();
    if (m_editAnnotat) {
        if (m_annotations.MouseMon(kMouseMove, (at - m_offset) / m_zoom + m_origin))
            update();
        return;
    }
    if (m_leftBand || m_rightBand) {
        // The band keeps the control's proportions whichever way the mouse goes. With d = height /
        // width, a diagonal of length dist has the width dist / sqrt(d * d + 1): in a control of
        // 400 x 300 a pointer 50 pixels away gives 50 / 1.25 = 40 and a height of 30. The four
        // tests below then set the signs for the quadrant, and max keeps a width of 0 from being
        // divided by.
        const double W = std::max(1, width()), H = height();
        const double d = H / W;
        const double dist = std::hypot(at.x() - m_bandStart.x(), at.y() - m_bandStart.y());
        const double e = std::abs(dist / std::sqrt(d * d + 1));
        const double f = d * e;
        double ex = e, fy = f;
        const bool right = at.x() >= m_bandStart.x(), left = at.x() <= m_bandStart.x();
        const bool above = at.y() <= m_bandStart.y(), below = at.y() >= m_bandStart.y();
        if (right && above) { ex = e; fy = -f; }
        if (left && above) { ex = -e; fy = -f; }
        if (left && below) { ex = -e; fy = f; }
        if (right && below) { ex = e; fy = f; }
        m_bandEnd = QPoint(int(m_bandStart.x() + ex), int(m_bandStart.y() + fy));
        update();
        return;
    }
    if (!m_dragging)
        return;
    const auto step = [this](int d) {
        // At zoom 4 a move of 3 pixels would be cut to 0 and slow dragging would stand still, so a
        // real move goes at least one picture pixel.
        int s = int(d / m_zoom);
        if (d != 0 && s == 0)
            s = d > 0 ? 1 : -1;
        return s;
    };
    const int dx = m_lastMouse.x() - at.x(), dy = m_lastMouse.y() - at.y();
    const int sx = step(dx), sy = step(dy);
    m_lastMouse = at;
    const bool bars = m_showScrollbars && m_scrolling && (width() < zoomedWidth() || height() < zoomedHeight());
    const int b = bars ? m_scrollbarWidth : 0;
    const int pw = m_picture.width(), ph = m_picture.height();
    // The origin stays between 0 and the last position that fills the view: 1000 columns at zoom 1
    // in a control 300 wide with a bar of 16 stop at 1000 - 284 = 716. A side smaller than the
    // control gets origin 0.
    int ox = m_origin.x(), oy = m_origin.y();
    if (ox + sx < 0 || width() > pw * m_zoom)
        ox = 0;
    else if (width() - b > (pw - ox - sx) * m_zoom)
        ox = pw - int((width() - b) / m_zoom);
    else
        ox += sx;
    if (oy + sy < 0 || height() > ph * m_zoom)
        oy = 0;
    else if (height() - b > (ph - oy - sy) * m_zoom)
        oy = ph - int((height() - b) / m_zoom);
    else
        oy += sy;
    m_origin = QPoint(ox, oy);
    repaint();
}

void TPMultiImage::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    if (m_editAnnotat) {
        const int message = event->button() == Qt::LeftButton ? kLeftUp : kRightUp;
        if (m_annotations.MouseMon(message, (at - m_offset) / m_zoom + m_origin)) {
            update();
            if (message == kLeftUp && OnAnnoDone)
                OnAnnoDone(this);
        }
        return;
    }
    if (m_allowRubberBand) {
        const bool ends = (event->button() == Qt::RightButton && m_rightBand)
            || (event->button() == Qt::LeftButton && m_leftBand);
        if (!ends)
            return;
        // Cleared before OnRubberband, so a paint set off by the handler shows no band. The
        // corners are passed as they were drawn, and the end may lie left of or above the start;
        // RubberBand() gives them in order.
        m_leftBand = m_rightBand = false;
        update();
        if (OnRubberband)
            OnRubberband(this, event->button(), event->modifiers(), m_bandStart.x(), m_bandStart.y(),
                         m_bandEnd.x(), m_bandEnd.y());
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        m_lastMouse = at;
        setCursor(m_cursorBeforeDrag);
    }
}

void TPMultiImage::keyPressEvent(QKeyEvent *event)
{
    QFrame::keyPressEvent(event);
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if ((ctrl && event->key() == Qt::Key_C) || (ctrl && event->key() == Qt::Key_Insert))
        CopyToClipboard();
    else if ((ctrl && event->key() == Qt::Key_V) || (shift && event->key() == Qt::Key_Insert))
        PasteFromClipboard();
    else if ((ctrl && event->key() == Qt::Key_X) || (shift && event->key() == Qt::Key_Delete))
        CutToClipboard();
}

// --- clipboard -------------------------------------------------------------------------------------

void TPMultiImage::CopyToClipboard()
{
    if (HasGraphic())
        QApplication::clipboard()->setImage(m_picture);
}

void TPMultiImage::CutToClipboard()
{
    if (!HasGraphic())
        return;
    CopyToClipboard();
    ClearPicture();
}

void TPMultiImage::PasteFromClipboard()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull())
        return;
    m_horizontal = m_vertical = false;
    SetPicture(image);
    // SetPicture fits the zoom only during a load by file name, so a pasted picture is fitted
    // here.
    if (m_stretchRatio)
        FitZoom();
    update();
}

// --- banner modes ----------------------------------------------------------------------------------

void TPMultiImage::EndTextMode(bool clearPicture)
{
    // The saved colour counts only while a banner runs; without the test a call at another time
    // would put back a stale colour. A second call finds both flags off and leaves the colour
    // alone.
    if (m_horizontal || m_vertical)
        m_color = m_savedColor;
    m_horizontal = m_vertical = false;
    m_bannerBitmap = QImage();
    if (clearPicture)
        ClearPicture();
    update();
}

bool TPMultiImage::BannerTick()
{
    // A larger Speed is slower: the text moves once in Speed + 1 calls, so 0 moves it on every
    // call and 1 on every second one.
    ++m_tick;
    if (m_tick > m_banner.Speed) {
        m_tick = 0;
        return true;
    }
    return false;
}

void TPMultiImage::loadScrollText(const QString &fileName)
{
    ClearPicture();
    m_startX = width();
    m_areaHeight = height();
    ReadScrollTextFile(fileName, m_banner, m_bannerMessage);
    const QFont font = m_banner.Font();
    const QFontMetrics metrics(font);
    m_textWidth = std::max(1, metrics.horizontalAdvance(m_bannerMessage));
    const int textHeight = std::max(1, metrics.height());
    // Starts just outside the right edge as measured at loading, centred in height. m_bannerEnd
    // follows the right end of the text, which ScrollTextStep watches.
    m_bannerPos = QPoint(m_startX, (m_areaHeight - textHeight) / 2);
    m_bannerEnd = m_bannerPos.x() + m_textWidth;
    // The message is drawn once into its own image; the later steps only move that image.
    m_bannerBitmap = QImage(m_textWidth, textHeight, QImage::Format_RGB32);
    m_savedColor = m_color;
    m_color = colourValue(m_banner.Background);
    m_bannerBitmap.fill(m_color);
    QPainter p(&m_bannerBitmap);
    p.setFont(font);
    p.setPen(colourValue(m_banner.FontColour));
    p.drawText(0, metrics.ascent(), m_bannerMessage);
    p.end();
    // Set last, so an exception while reading leaves the control out of banner mode.
    m_horizontal = true;
    update();
}

void TPMultiImage::loadCredits(const QString &fileName)
{
    ClearPicture();
    ReadCreditsFile(fileName, m_banner, m_credits);
    // An empty list leaves m_vertical off, and CreditsStep then does nothing.
    m_creditIndex = 0;
    if (!m_credits.isEmpty())
        renderCreditLine();
}

void TPMultiImage::renderCreditLine()
{
    if (m_creditIndex >= m_credits.size())
        m_creditIndex = 0;
    QString text = m_credits.value(m_creditIndex);
    // When CreditsStep comes to an empty line, nothing is drawn and the old position stays above
    // the top, so its next step moves on to the following line.
    if (text.isEmpty())
        return;
    if (!text.startsWith(u' '))
        text = u"  "_s + text;
    if (!text.endsWith(u' '))
        text += u' ';
    m_startX = width();
    m_areaHeight = height();
    const QFont font = m_banner.Font();
    const QFontMetrics metrics(font);
    // The room added below is this width divided by the length less 2: "Hi" has grown to 5
    // characters with its blanks, so a third of the width is added.
    const int measured = metrics.horizontalAdvance(text);
    // One more average character; a line of only two blanks has none to average.
    const int average = text.size() > 2 ? measured / int(text.size() - 2) : 0;
    const int w = std::max(1, measured + average);
    m_lineHeight = std::max(1, metrics.height());
    // Centred across and just below the lower edge, from where it moves up. Width and height are
    // read anew for each line, so a resized control takes effect with the next one.
    m_bannerPos = QPoint((m_startX - w) / 2, m_areaHeight);
    m_bannerEnd = m_bannerPos.y() + m_lineHeight;
    m_bannerBitmap = QImage(w, m_lineHeight + 5, QImage::Format_RGB32);
    // From the second line on m_color already holds the banner's background; saving it again would
    // lose the control's own colour.
    if (!m_vertical)
        m_savedColor = m_color;
    m_color = colourValue(m_banner.Background);
    m_bannerBitmap.fill(m_color);
    QPainter p(&m_bannerBitmap);
    p.setFont(font);
    p.setPen(colourValue(m_banner.FontColour));
    p.drawText(0, metrics.ascent(), text);
    p.end();
    m_vertical = true;
    update();
}

void TPMultiImage::ScrollTextStep()
{
    if (!m_horizontal || !BannerTick())
        return;
    m_bannerPos.rx() -= 1;
    m_bannerEnd -= 1;
    // Once the right end is past the left edge the text starts again at the right: in a control
    // 300 wide a text of 120 begins with its end at 420 and wraps after 421 steps.
    if (m_bannerEnd < 0) {
        m_bannerPos.setX(m_startX);
        m_bannerEnd = m_startX + m_textWidth;
    }
    update();
}

void TPMultiImage::CreditsStep()
{
    if (!m_vertical || !BannerTick())
        return;
    m_bannerPos.ry() -= 1;
    m_bannerEnd -= 1;
    // The image is m_lineHeight + 5 high, so with a line height of 15 it is out of sight at -20,
    // and the next line is taken at -21.
    if (m_bannerPos.y() < -m_lineHeight - 5) {
        if (m_credits.isEmpty()) {
            m_bannerPos.setY(m_areaHeight);
            m_bannerEnd = m_bannerPos.y() + m_lineHeight;
        } else {
            m_creditIndex = m_creditIndex + 1 >= m_credits.size() ? 0 : m_creditIndex + 1;
            renderCreditLine();
        }
    }
    update();
}
