/*
 * Runs a modal dialog for picking a colour from a 256-cell palette, sixteen custom colours,
 * decimal and hexadecimal edits, a spectrum, or the screen. Functions in kv::colour do the palette
 * reading, sorting, colour searches and spectrum drawing; small widgets show the results and
 * report picks by signals or callbacks. Those picks end in SetCurrentColor, which fills the
 * decimal edits, and their change signals fill the hexadecimal ones; typing updates the swatch
 * through the same handlers. The swatch value becomes the result only on OK. Settings are read
 * during construction, after the controls are built and before they are connected.
 */
#include "ui/widgets/colourpicker.h"

#include "core/colourhelpers.h"
#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/reghelpers.h"
#include "core/strutils.h"
#include "imaging/palettes.h"
#include "platform/dialogs.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"
#include "platform/registry.h"
#include "ui/common/formposition.h"
#include "ui/common/interfacehelpers.h"
#include "ui/common/ownedwindow.h"
#include "ui/widgets/colourzoom.h"
#include "ui/widgets/filteringedit.h"
#include "ui/common/glyphs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// One flag for every picker of the run; each new picker reads it from the settings again.
bool g_fade = false;

constexpr int kCell = 11;
// Cells of 11 pixels at a pitch of 13 leave a gap of 2, where the selection frame is drawn; the
// whole grid is 16 * 13 = 208 pixels square.
constexpr int kPitch = 13;
constexpr int kNarrowWidth = 240;
constexpr int kWideWidth = 367;
constexpr int kHeight = 409;

// Red is the lowest byte, the reverse of QRgb: 0x0080FF is red 255, green 128, blue 0. Convert
// with ToQColor and FromQColor rather than passing the number on.
int red(TColor c) { return c & 0xFF; }
int green(TColor c) { return (c >> 8) & 0xFF; }
int blue(TColor c) { return (c >> 16) & 0xFF; }

int channelDistance(TColor a, TColor b)
{
    // Ranges from 0 for equal colours to 765 between black and white.
    return std::abs(red(a) - red(b)) + std::abs(green(a) - green(b)) + std::abs(blue(a) - blue(b));
}

QString gifPaletteError()
{
    return u"An error occurred while reading this file.  It is either not a valid GIF file or it has no Global Palette."_s;
}

// A small glyph drawn at run time.
QIcon glyph(const std::function<void(QPainter &)> &draw)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return QIcon(pixmap);
}

} // namespace

namespace kv::colour {

QString PickerKeyPath() { return u"Software\\Tolvane\\Color Picker"_s; }

QColor ToQColor(TColor colour) { return QColor(red(colour), green(colour), blue(colour)); }
TColor FromQColor(const QColor &colour) { return MakeColour(colour.red(), colour.green(), colour.blue()); }

QString CellText(TColor colour)
{
    return u"%1,%2,%3"_s.arg(red(colour)).arg(green(colour)).arg(blue(colour));
}

TColor CellTextColour(const QString &text)
{
    const QStringList parts = text.split(u',');
    // A missing part or one that is not a number counts as 0.
    const auto part = [&parts](int i) { return i < parts.size() ? parts[i].trimmed().toInt() : 0; };
    // Values wrap into a byte instead of being limited: "300,5" gives red 44, green 5 and blue 0.
    return MakeColour(part(0) & 0xFF, part(1) & 0xFF, part(2) & 0xFF);
}

QString WebSafePaletteFile()
{
    const QString fileName = JoinPathOrURL(GetTempFolder(), QString::fromLatin1(kWebSafeItem));
    if (!QFileInfo::exists(fileName)) {
        QString why;
        if (!kv::writeFileAtomically(fileName, WebSafePaletteResource(), &why))
            MessageDlg(u"An error occurred while trying to extract WEBSAFE to "_s + fileName + u".\n\n"_s + why,
                       mtError, mbOK);
    }
    // The name is returned even if writing failed; loading it then is ReadPickerPalette's problem
    // to report.
    return fileName;
}

// Turns a list item into a file to load. The caller must go on with chosen, not item: when the
// file is gone, the web-safe palette takes its place and chosen names it.
QString ResolvePaletteItem(const QString &folder, const QString &item, QString &chosen)
{
    chosen = item;
    if (item != QLatin1String(kWebSafeItem)) {
        const QString file = JoinPathOrURL(folder, item);
        if (QFileInfo::exists(file))
            return file;
        MessageDlg(u"The file "_s + EnsureQuoted(file)
                       + u" does not exist.  The default websafe palette will be displayed instead."_s,
                   mtWarning, mbOK);
        chosen = QString::fromLatin1(kWebSafeItem);
    }
    return WebSafePaletteFile();
}

QStringList PaletteListItems(const QString &folder)
{
    QStringList items{QString::fromLatin1(kWebSafeItem)};
    QDir dir(folder);
    for (const QString &mask : {u"pal"_s, u"gif"_s, u"act"_s}) {
        // All files are listed and the suffix is compared in code, so that "X.PAL" is found on
        // file systems that distinguish case. A name has one suffix and so is added at most once.
        const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &name : names)
            if (QFileInfo(name).suffix().compare(mask, Qt::CaseInsensitive) == 0)
                items.append(name);
    }
    // The web-safe item is sorted in with the files, so it need not be first. Names that differ
    // only in case keep the order of the directory listing.
    std::stable_sort(items.begin(), items.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return items;
}

// Works on a local palette and copies it out only on success, so after false the caller's palette
// is as it was and the user has seen a message.
bool ReadPickerPalette(const QString &fileName, TPickerPalette &palette)
{
    // Opened without blocking, a regular file only; no more than a palette needs is read.
    const TOpenedFile opened = OpenRegularFile(fileName);
    QFile file;
    // The QFile only borrows the descriptor, hence DontCloseHandle. opened is declared before file
    // and so outlives it.
    if (!opened.IsOpen() || !file.open(opened.Descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        MessageDlg(u"Cannot open file \"%1\". %2"_s.arg(fileName, opened.IsOpen() ? file.errorString() : opened.Error()),
                   mtError, mbOK);
        return false;
    }
    const QByteArray data = file.read(1024 * 1024);
    const TPaletteFileKind kind = PaletteFileKind(fileName);
    TPickerPalette read;
    read.Colours.fill(0);
    if (kind == TPaletteFileKind::Gif) {
        // Byte 10 of a GIF holds the flags of its logical screen, and the top bit says that a
        // global colour table follows. The size is tested first so that the byte exists.
        if (!data.startsWith("GIF") || data.size() <= 10 || !(quint8(data[10]) & 0x80)) {
            MessageDlg(gifPaletteError(), mtError, mbOK);
            return false;
        }
    }
    // A file of another kind skips this block: it gives 256 black cells and still counts as read.
    if (kind != TPaletteFileKind::Other) {
        TPaletteRecord record;
        // The palette reader reports bad data by throwing; here that becomes a message and a false
        // result.
        try {
            record = ReadPaletteData(data, kind);
        } catch (const std::exception &e) {
            MessageDlg(QString::fromUtf8(e.what()), mtError, mbOK);
            return false;
        }
        // All 256 entries are copied, whatever the count; Counted only limits how many of them
        // take part in sorting.
        for (int i = 0; i < 256; ++i) {
            const TPaletteEntry &e = record.palPalEntry[i];
            read.Colours[i] = MakeColour(e.peRed, e.peGreen, e.peBlue);
        }
        read.Counted = kind == TPaletteFileKind::Gif ? 256 : std::min<int>(record.palNumEntries, 256);
        // A RIFF or JASC file that is neither leaves the default record: nothing of it counts.
        if (kind == TPaletteFileKind::Pal && !data.startsWith("JASC-PAL") && !data.startsWith("RIFF"))
            read.Counted = 0;
    }
    palette = read;
    return true;
}

// The lightness of a colour as half the sum of its largest and smallest channels, from 0 to 255.
int LightnessKey(TColor colour)
{
    const int hi = std::max({red(colour), green(colour), blue(colour)});
    const int lo = std::min({red(colour), green(colour), blue(colour)});
    const int sum = hi + lo;
    // Halves go to the even neighbour.
    const int half = sum / 2;
    if (sum % 2 == 0)
        return half;
    // Black and pure red add up to 0 and 255: the latter is 127.5 and goes to 128, while a sum of
    // 5 is 2.5 and goes to 2.
    return half % 2 == 0 ? half : half + 1;
}

// A quicksort in place, darkest first, over the counted entries; those after them stay where they
// are. It is not stable, so colours of equal lightness may change places.
void SortByLightness(TPickerPalette &palette)
{
    auto &c = palette.Colours;
    const std::function<void(int, int)> sort = [&](int low, int high) {
        int i = low, j = high;
        // The key is copied, not the position, because the swaps below can move the pivot's entry.
        const int pivot = LightnessKey(c[(low + high) / 2]);
        do {
            // Both scans stop at a key equal to the pivot's, which keeps them inside the range
            // without an index test.
            while (LightnessKey(c[i]) < pivot)
                ++i;
            while (LightnessKey(c[j]) > pivot)
                --j;
            if (i <= j) {
                std::swap(c[i], c[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (low < j)
            sort(low, j);
        if (i < high)
            sort(i, high);
    };
    // The loop reads entries before it tests any bound, so an empty range must not reach it; a
    // single entry needs no sorting.
    if (palette.Counted > 1)
        sort(0, palette.Counted - 1);
}

TColor FadeStep(TColor from, TColor to, int step)
{
    // Step 0 gives the old colour and step 15 the new one, in whole numbers: from 0 to 255, step 5
    // gives 85.
    const auto ch = [step](int o, int n) { return o - (o - n) * step / 15; };
    return MakeColour(ch(red(from), red(to)), ch(green(from), green(to)), ch(blue(from), blue(to)));
}

int FindNearestCell(const std::array<TColor, 256> &cells, TColor colour)
{
    int best = 0;
    int bestSum = INT_MAX;
    // Goes down each column in turn, and only a smaller distance replaces the best. Of two equal
    // matches the one further left wins: cell 16 is preferred to cell 1.
    for (int c = 0; c < 16; ++c)
        for (int r = 0; r < 16; ++r) {
            const int sum = channelDistance(cells[16 * r + c], colour);
            if (sum < bestSum) {
                bestSum = sum;
                best = 16 * r + c;
                if (sum == 0)
                    return best;
            }
        }
    return best;
}

// Draws hues from top to bottom; each row runs from black at the left through the full hue in the
// middle to white at the right. A border of one black pixel surrounds it.
QImage SpectrumPicture()
{
    constexpr int w = 91, h = 369;
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int y = 1; y < h - 1; ++y) {
        // The 367 inner rows spread over the hue circle: row 1 is hue 0 and row 184 is hue 180.
        // The limit keeps the result within fromHsv's range, whose largest hue is 359.
        const int hue = std::min(359, int(std::lround((y - 1) * 360.0 / (h - 2))));
        const QColor full = QColor::fromHsv(hue, 255, 255);
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 1; x < w - 1; ++x) {
            int r, g, b;
            if (x <= 45) {
                // t runs from 0 at x = 1 to 1 at x = 45, where the full hue is reached.
                const double t = (x - 1) / 44.0;
                r = int(std::lround(full.red() * t));
                g = int(std::lround(full.green() * t));
                b = int(std::lround(full.blue() * t));
            } else {
                // The second half continues from there, reaching white at x = 89, the last column
                // inside the border.
                const double t = (x - 45) / 44.0;
                r = int(std::lround(full.red() + (255 - full.red()) * t));
                g = int(std::lround(full.green() + (255 - full.green()) * t));
                b = int(std::lround(full.blue() + (255 - full.blue()) * t));
            }
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

QPoint FindOnSpectrum(const QImage &spectrum, TColor colour, bool nearest)
{
    const int w = spectrum.width(), h = spectrum.height();
    // White fills a whole inner column and black the border, so the scan would end at a corner;
    // these two are placed at half height instead.
    if (colour == MakeColour(255, 255, 255))
        return {w - 2, h / 2};
    if (colour == 0)
        return {0, h / 2};
    QPoint best(-1, -1);
    int bestSum = INT_MAX;
    // Scans from the right and from the bottom up, so among equal matches the rightmost and then
    // the lowest wins. The bottom border row is left out.
    for (int x = w - 1; x >= 0; --x)
        for (int y = h - 2; y >= 0; --y) {
            const TColor pixel = FromQColor(QColor(spectrum.pixel(x, y)));
            if (pixel == colour)
                return {x, y};
            const int sum = channelDistance(pixel, colour);
            if (sum < bestSum) {
                bestSum = sum;
                best = {x, y};
            }
        }
    // Without nearest only an exact match counts, and (-1, -1) says there was none.
    return nearest ? best : QPoint(-1, -1);
}

std::array<TColor, 16> ReadCustomColours(TRegIniFile &reg)
{
    std::array<TColor, 16> colours;
    colours.fill(MakeColour(255, 255, 255));
    QStringList names;
    reg.ReadSection(u"Custom Colours"_s, names);
    for (int i = 0; i < 16; ++i)
        if (names.size() > i)
            colours[i] = reg.ReadInteger(u"Custom Colours"_s, QString::number(i), 0xFFFFFF);
    return colours;
}

} // namespace kv::colour

using namespace kv::colour;

// --- the palette grid ------------------------------------------------------------------------------

TPaletteGrid::TPaletteGrid(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(u"Palette"_s);
    setFixedSize(16 * kPitch, 16 * kPitch);
    setFocusPolicy(Qt::StrongFocus);
    // Each cell keeps its colour as text in the form "red,green,blue"; the grid starts out all
    // black.
    m_texts.fill(CellText(0));
}

std::array<TColor, 256> TPaletteGrid::Colours() const
{
    std::array<TColor, 256> colours;
    for (int i = 0; i < 256; ++i)
        colours[i] = CellColour(i);
    return colours;
}

void TPaletteGrid::SetColours(const std::array<TColor, 256> &colours)
{
    for (int i = 0; i < 256; ++i)
        m_texts[i] = CellText(colours[i]);
    // Ends a fade: painting goes back to the cells' own colours and shows the selection frame
    // again.
    m_fading = false;
    update();
}

void TPaletteGrid::PaintColours(const std::array<TColor, 256> &colours)
{
    // Only the painted colours change, not the cells' texts, so Colours() still gives the old
    // palette during a fade.
    m_painted = colours;
    m_fading = true;
    // repaint() draws at once. update() would wait for the event loop, which the fade loop does
    // not return to between steps.
    repaint();
}

// An index outside 0-255 is ignored. The signal is sent even if the cell was already selected, so
// picking it again makes its colour current once more.
void TPaletteGrid::Select(int index)
{
    if (index < 0 || index > 255)
        return;
    m_selected = index;
    update();
    Q_EMIT CellSelected(index);
}

int TPaletteGrid::CellAt(QPoint point)
{
    // Needed before the division, which rounds towards zero: x = -5 would otherwise count as
    // column 0.
    if (point.x() < 0 || point.y() < 0)
        return -1;
    const int c = point.x() / kPitch, r = point.y() / kPitch;
    // The gaps belong to no cell: x = 23 is the last pixel of column 1, and x = 24 has the
    // remainder 11 and gives -1.
    if (c > 15 || r > 15 || point.x() % kPitch >= kCell || point.y() % kPitch >= kCell)
        return -1;
    return 16 * r + c;
}

void TPaletteGrid::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    for (int i = 0; i < 256; ++i) {
        const QRect cell((i % 16) * kPitch, (i / 16) * kPitch, kCell, kCell);
        p.fillRect(cell, ToQColor(m_fading ? m_painted[i] : CellColour(i)));
    }
    if (!m_fading) {
        // One pixel outside the cell on each side, so the frame lies in the gap and does not cover
        // the colour.
        const QRect cell((m_selected % 16) * kPitch - 1, (m_selected / 16) * kPitch - 1, kCell + 1, kCell + 1);
        p.setPen(QPen(hasFocus() ? Qt::black : Qt::darkGray, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(cell);
    }
}

void TPaletteGrid::mousePressEvent(QMouseEvent *event)
{
    const int cell = CellAt(event->position().toPoint());
    if (cell >= 0 && event->button() == Qt::LeftButton) {
        // Selecting comes first, so CellSelected has made the colour current before CellClicked is
        // sent.
        Select(cell);
        Q_EMIT CellClicked(cell);
    }
    QWidget::mousePressEvent(event);
}

void TPaletteGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    const int cell = CellAt(event->position().toPoint());
    if (cell >= 0)
        Q_EMIT CellDoubleClicked(cell);
}

void TPaletteGrid::mouseMoveEvent(QMouseEvent *event)
{
    const int cell = CellAt(event->position().toPoint());
    if (cell >= 0)
        Q_EMIT CellPointed(cell);
}

void TPaletteGrid::keyPressEvent(QKeyEvent *event)
{
    // Arrow keys stop at the edges instead of wrapping, and Home and End stay in the row. Select
    // then announces the cell, so moving by keyboard also changes the current colour.
    int c = m_selected % 16, r = m_selected / 16;
    switch (event->key()) {
    case Qt::Key_Left: c = std::max(0, c - 1); break;
    case Qt::Key_Right: c = std::min(15, c + 1); break;
    case Qt::Key_Up: r = std::max(0, r - 1); break;
    case Qt::Key_Down: r = std::min(15, r + 1); break;
    case Qt::Key_Home: c = 0; break;
    case Qt::Key_End: c = 15; break;
    // Passed on so that keys such as Enter and Escape can reach the dialog.
    default: QWidget::keyPressEvent(event); return;
    }
    Select(16 * r + c);
}

// --- custom colour panels ----------------------------------------------------------------------------

TCustomColourPanel::TCustomColourPanel(int index, QWidget *parent) : QFrame(parent), m_index(index)
{
    setObjectName(u"pnlCustom%1"_s.arg(index));
    // Panels of 11 pixels at steps of 12: the last one ends at 192, inside the strip of 194 that
    // buildCustomColours makes.
    setGeometry(1 + 12 * index, 2, kCell, kCell);
    SetColour(m_colour, false);
}

void TCustomColourPanel::SetColour(TColor colour, bool withHint)
{
    m_colour = colour;
    // Without a hint the tooltip is emptied, so that no text of the former colour remains.
    setToolTip(withHint ? u"#"_s + ColorToHexText(colour) + u"\r\n"_s + ColorToRGBText(colour) : QString());
    update();
}

void TCustomColourPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ToQColor(m_colour));
}

void TCustomColourPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT Clicked(m_index);
    QFrame::mousePressEvent(event);
}

void TCustomColourPanel::enterEvent(QEnterEvent *event)
{
    Q_EMIT Pointed(m_index);
    QFrame::enterEvent(event);
}

// --- the triangle handles ----------------------------------------------------------------------------

TTriangle::TTriangle(QWidget *parent) : QWidget(parent) { resize(14, 8); }

void TTriangle::SetHorizontal(bool on)
{
    m_horizontal = on;
    update();
}

void TTriangle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::gray);
    // Half a pixel of inset keeps the one-pixel outline wholly inside the widget.
    const double in = 0.5, w = width() - 0.5, h = height() - 0.5;
    QPolygonF shape;
    // The horizontal handle sits above the picture and points down; the other sits at its left and
    // points right.
    if (m_horizontal)
        shape << QPointF(in, in) << QPointF(w, in) << QPointF(width() / 2.0, h);
    else
        shape << QPointF(in, in) << QPointF(w, height() / 2.0) << QPointF(in, h);
    p.drawPolygon(shape);
}

void TTriangle::mousePressEvent(QMouseEvent *event)
{
    // The triangle has no behaviour of its own; its owner sets these callbacks, and an empty one
    // is skipped.
    if (OnMouseDown)
        OnMouseDown(this, event);
}

void TTriangle::mouseMoveEvent(QMouseEvent *event)
{
    if (OnMouseMove)
        OnMouseMove(this, event);
}

void TTriangle::mouseReleaseEvent(QMouseEvent *event)
{
    if (OnMouseUp)
        OnMouseUp(this, event);
}

// --- the spectrum ------------------------------------------------------------------------------------

TSpectrumPanel::TSpectrumPanel(QWidget *parent) : QWidget(parent), m_picture(SpectrumPicture())
{
    setObjectName(u"pnlSpectrum"_s);
    resize(kPictureLeft + m_picture.width() + 4, kPictureTop + m_picture.height() + 4);
    m_hHandle = new TTriangle(this);
    m_hHandle->setObjectName(u"trHorizontal"_s);
    m_hHandle->resize(17, 9);
    m_hHandle->SetHorizontal(true);
    m_vHandle = new TTriangle(this);
    m_vHandle->setObjectName(u"trVertical"_s);
    m_vHandle->resize(9, 17);
    m_vHandle->SetHorizontal(false);
    // Until there is a cross-hair the handles rest near the middle of each side; placeHandles
    // positions them from then on.
    m_hHandle->move(kPictureLeft + m_picture.width() / 2, kPictureTop - 9);
    m_vHandle->move(kPictureLeft - 9, kPictureTop + m_picture.height() / 2);
    // Dragging a handle moves the cross-hair along its axis.
    const auto drag = [this](TTriangle *handle, QMouseEvent *event) {
        // The same function serves presses and moves, so a press with another button and a move
        // without the left one are dropped here.
        if (!(event->buttons() & Qt::LeftButton))
            return;
        // Taken from the global position, because the handle itself moves during the drag and
        // positions relative to it would shift.
        const QPoint at = mapFromGlobal(event->globalPosition().toPoint()) - QPoint(kPictureLeft, kPictureTop);
        // A negative x means there is no cross-hair yet; the axis that is not dragged then starts
        // from the middle.
        QPoint target = m_cross.x() < 0 ? QPoint(m_picture.width() / 2, m_picture.height() / 2) : m_cross;
        if (handle == m_hHandle)
            target.setX(at.x());
        else
            target.setY(at.y());
        MoveCrossHair(pictureClamp(target));
    };
    m_hHandle->OnMouseMove = drag;
    m_vHandle->OnMouseMove = drag;
    m_hHandle->OnMouseDown = drag;
    m_vHandle->OnMouseDown = drag;
}

QPoint TSpectrumPanel::pictureClamp(QPoint point) const
{
    // Keeps the point off the black border: in the 91 by 369 picture, x stays within 1-89 and y
    // within 1-367.
    return {std::clamp(point.x(), 1, m_picture.width() - 2), std::clamp(point.y(), 1, m_picture.height() - 2)};
}

// The one place where the cross-hair changes. A point outside the picture returns false and
// changes nothing; otherwise the handles follow and OnColour gets the colour of the pixel, even if
// the point is the same.
bool TSpectrumPanel::MoveCrossHair(QPoint point)
{
    if (point.x() < 0 || point.y() < 0 || point.x() >= m_picture.width() || point.y() >= m_picture.height())
        return false;
    m_cross = point;
    placeHandles();
    update();
    if (OnColour)
        OnColour(FromQColor(QColor(m_picture.pixel(point))));
    return true;
}

void TSpectrumPanel::placeHandles()
{
    // Centres the handle on the cross-hair: a width of 17 puts its left edge 8 pixels to the left,
    // with the tip on the picture's top edge.
    m_hHandle->move(kPictureLeft + m_cross.x() - m_hHandle->width() / 2, kPictureTop - m_hHandle->height());
    m_vHandle->move(kPictureLeft - m_vHandle->width(), kPictureTop + m_cross.y() - m_vHandle->height() / 2);
}

void TSpectrumPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(kPictureLeft, kPictureTop, m_picture);
    if (m_cross.x() < 0)
        return;
    // The cross is drawn over the picture, inverting what is under it; the picture itself is kept.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(Qt::white);
    const QPoint c = m_cross + QPoint(kPictureLeft, kPictureTop);
    // The arms run from 2 to 5 pixels away, leaving the picked pixel itself uncovered.
    p.drawLine(c.x(), c.y() - 5, c.x(), c.y() - 2);
    p.drawLine(c.x(), c.y() + 2, c.x(), c.y() + 5);
    p.drawLine(c.x() - 5, c.y(), c.x() - 2, c.y());
    p.drawLine(c.x() + 2, c.y(), c.x() + 5, c.y());
}

void TSpectrumPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const QPoint inPicture = at - QPoint(kPictureLeft, kPictureTop);
    // A press in the strip above the picture changes only x, and one in the strip at the left only
    // y. Neither sets m_pressed, so neither starts a drag.
    if (at.y() < 15 && at.x() > 15) {
        MoveCrossHair(pictureClamp({inPicture.x(), m_cross.y() < 0 ? m_picture.height() / 2 : m_cross.y()}));
        return;
    }
    if (at.x() <= 14 && at.y() >= 16) {
        MoveCrossHair(pictureClamp({m_cross.x() < 0 ? m_picture.width() / 2 : m_cross.x(), inPicture.y()}));
        return;
    }
    if (QRect(QPoint(0, 0), m_picture.size()).contains(inPicture)) {
        // Only a press inside the picture starts a drag; after that the pointer may leave it, and
        // the clamp holds the cross-hair at the edge.
        m_pressed = true;
        MoveCrossHair(pictureClamp(inPicture));
    }
}

void TSpectrumPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed && (event->buttons() & Qt::LeftButton))
        MoveCrossHair(pictureClamp(event->position().toPoint() - QPoint(kPictureLeft, kPictureTop)));
}

void TSpectrumPanel::mouseReleaseEvent(QMouseEvent *) { m_pressed = false; }

// --- the dialog --------------------------------------------------------------------------------------

TfrmColorPicker::TfrmColorPicker(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmColorPicker"_s);
    setWindowTitle(u"Color Picker"_s);
    // While sampling, the colour follows the pointer with no button held, and such moves are
    // delivered only with mouse tracking on.
    setMouseTracking(true);
    kv::ui::RegisterScreenCursor(kv::ui::crSample, kv::ui::resourceCursor(u"SAMPLECURSOR"_s));
    kv::ui::RegisterScreenCursor(kv::ui::crMagnify, kv::ui::resourceCursor(u"MAGNIFYCURSOR"_s));

    m_leftPart = new QWidget(this);
    m_leftPart->setGeometry(0, 0, kNarrowWidth, kHeight);
    buildPaletteControls();
    buildCustomColours();
    buildCurrentColour();
    buildButtons();
    buildMenus();
    // Settings come after the controls they fill and before the connections, so filling them
    // starts no handlers. SetCurrentColor must follow the connections, because the hexadecimal
    // edits are filled by the decimal ones' signals.
    readSettings();
    connectControls();
    SetCurrentColor(MakeColour(255, 255, 255));
    // Installed on the application, so that arrow keys can be taken for the spectrum whichever
    // control has the focus; the destructor removes it.
    qApp->installEventFilter(this);
}

// The palette list with its buttons, the sort order and the palette grid.
void TfrmColorPicker::buildPaletteControls()
{
    cmbPal = new QComboBox(m_leftPart);
    cmbPal->setObjectName(u"cmbPal"_s);
    cmbPal->setToolTip(u"Select palette or GIF"_s);
    cmbPal->setAccessibleName(u"Select palette or GIF"_s);
    cmbPal->setGeometry(8, 8, 150, 22);
    btnLoadFile = new QToolButton(m_leftPart);
    btnLoadFile->setObjectName(u"btnLoadFile"_s);
    btnLoadFile->setToolTip(u"Load palette"_s);
    btnLoadFile->setAccessibleName(u"Load palette"_s);
    btnLoadFile->setGeometry(162, 8, 23, 22);
    btnLoadFile->setIcon(glyph([](QPainter &p) {
        p.setPen(Qt::black);
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(2, 5, 12, 8);
        p.drawRect(2, 3, 5, 2);
    }));
    btnMoreColor = new QToolButton(m_leftPart);
    btnMoreColor->setObjectName(u"btnMoreColor"_s);
    btnMoreColor->setToolTip(u"More colors"_s);
    btnMoreColor->setAccessibleName(u"More colors"_s);
    btnMoreColor->setCheckable(true);
    btnMoreColor->setGeometry(188, 8, 23, 22);
    btnMoreColor->setIcon(glyph([](QPainter &p) {
        QLinearGradient g(0, 0, 0, 16);
        g.setColorAt(0, Qt::red);
        g.setColorAt(0.33, Qt::green);
        g.setColorAt(0.66, Qt::blue);
        g.setColorAt(1, Qt::red);
        p.fillRect(3, 1, 10, 14, g);
    }));
    auto *sortLabel = new QLabel(u"Sort By"_s, m_leftPart);
    sortLabel->setGeometry(8, 36, 50, 20);
    cmbSort = new QComboBox(m_leftPart);
    cmbSort->setObjectName(u"cmbSort"_s);
    cmbSort->setAccessibleName(u"Sort By"_s);
    cmbSort->addItems({u"Palette Order"_s, u"Luminance"_s});
    cmbSort->setGeometry(60, 35, 125, 22);

    grid1 = new TPaletteGrid(m_leftPart);
    grid1->setObjectName(u"grid1"_s);
    grid1->move(16, 64);
}

// The sixteen custom colours, each with its menu.
void TfrmColorPicker::buildCustomColours()
{
    auto *customBox = new QGroupBox(u"Custom Colors"_s, m_leftPart);
    customBox->setGeometry(8, 276, 224, 38);
    pnlCustom = new QWidget(customBox);
    pnlCustom->setObjectName(u"pnlCustom"_s);
    pnlCustom->setGeometry(14, 18, 16 * 12 + 2, 15);
    for (int i = 0; i < 16; ++i) {
        m_custom[i] = new TCustomColourPanel(i, pnlCustom);
        connect(m_custom[i], &TCustomColourPanel::Clicked, this, [this](int i) { SetCurrentColor(m_custom[i]->Colour()); });
        m_custom[i]->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_custom[i], &QWidget::customContextMenuRequested, this, [this, i](QPoint at) {
            // One menu serves all sixteen panels, so the panel it was opened on is remembered for
            // its actions. The menu is created later, in buildMenus, and is read only when this
            // runs.
            m_popupPanel = i;
            mnuPop->popup(m_custom[i]->mapToGlobal(at));
        });
    }
}

// The current colour: its swatch, red, green and blue in decimal and hexadecimal, the samplers.
void TfrmColorPicker::buildCurrentColour()
{
    auto *currentBox = new QGroupBox(u"Current Color"_s, m_leftPart);
    currentBox->setGeometry(8, 316, 224, 58);
    shColor = new QFrame(currentBox);
    shColor->setObjectName(u"shColor"_s);
    shColor->setToolTip(u"Selected color"_s);
    shColor->setGeometry(8, 18, 34, 34);
    shColor->setFrameShape(QFrame::Box);
    shColor->setAutoFillBackground(true);
    // Keeps Qt from turning the right button into a context menu event, so that eventFilter gets
    // the press itself.
    shColor->setContextMenuPolicy(Qt::PreventContextMenu);
    shColor->installEventFilter(this);
    auto *rgbLabel = new QLabel(u"RGB"_s, currentBox);
    rgbLabel->setGeometry(48, 18, 26, 16);
    auto *hexLabel = new QLabel(u"Hex"_s, currentBox);
    hexLabel->setGeometry(48, 36, 26, 16);
    const auto makeEdit = [currentBox](const QString &name, int x, int y, bool hex) {
        auto *edit = new TTolvEdit(currentBox);
        edit->setObjectName(name);
        edit->setGeometry(x, y, 28, 17);
        // A hexadecimal edit takes two digits and a decimal one three, with 255 as its maximum, so
        // each holds one byte.
        if (hex) {
            edit->setMaxLength(2);
            edit->SetAllowChars(u"1234567890ABCDEFabcdef"_s);
        } else {
            edit->setMaxLength(3);
            edit->SetNumericOnly(true);
            edit->SetMax(255);
        }
        edit->Loaded();
        return edit;
    };
    txtRed = makeEdit(u"txtRed"_s, 76, 17, false);
    txtGreen = makeEdit(u"txtGreen"_s, 105, 17, false);
    txtBlue = makeEdit(u"txtBlue"_s, 134, 17, false);
    txtHexRed = makeEdit(u"txtHexRed"_s, 76, 36, true);
    txtHexGreen = makeEdit(u"txtHexGreen"_s, 105, 36, true);
    txtHexBlue = makeEdit(u"txtHexBlue"_s, 134, 36, true);
    const std::pair<TTolvEdit *, const char *> editNames[] = {
        {txtRed, "Red"}, {txtGreen, "Green"}, {txtBlue, "Blue"},
        {txtHexRed, "Red (hex)"}, {txtHexGreen, "Green (hex)"}, {txtHexBlue, "Blue (hex)"}};
    for (const auto &[edit, name] : editNames)
        edit->setAccessibleName(QString::fromLatin1(name));
    btnSample = new QPushButton(u"Sample"_s, currentBox);
    btnSample->setObjectName(u"btnSample"_s);
    btnSample->setToolTip(u"Sample a color from the screen"_s);
    btnSample->setGeometry(166, 14, 52, 21);
    btnSample->installEventFilter(this);
    btnZoom = new QToolButton(currentBox);
    btnZoom->setObjectName(u"btnZoom"_s);
    btnZoom->setToolTip(u"Sample a color from a magnified window"_s);
    btnZoom->setAccessibleName(u"Sample a color from a magnified window"_s);
    btnZoom->setGeometry(166, 36, 25, 19);
    btnZoom->setIcon(glyph([](QPainter &p) {
        p.setPen(QPen(Qt::black, 2));
        p.drawEllipse(2, 2, 8, 8);
        p.drawLine(10, 10, 14, 14);
    }));
    btnFind = new QToolButton(currentBox);
    btnFind->setObjectName(u"btnFind"_s);
    btnFind->setToolTip(u"Find nearest color in the palette"_s);
    btnFind->setAccessibleName(u"Find nearest color in the palette"_s);
    btnFind->setGeometry(193, 36, 25, 19);
    btnFind->setText(u"?"_s);
}

// OK, Cancel and the spectrum shown beside them when "More colors" is down.
void TfrmColorPicker::buildButtons()
{
    btnOK = new QPushButton(u"&OK"_s, m_leftPart);
    btnOK->setObjectName(u"btnOK"_s);
    btnOK->setDefault(true);
    btnOK->setGeometry(40, 380, 75, 24);
    btnCancel = new QPushButton(u"&Cancel"_s, m_leftPart);
    btnCancel->setObjectName(u"btnCancel"_s);
    btnCancel->setGeometry(125, 380, 75, 24);

    // A child of the dialog, not of the left part, placed just right of the narrow width;
    // ShowSpectrum widens the window to make room for it.
    pnlSpectrum = new TSpectrumPanel(this);
    pnlSpectrum->move(kNarrowWidth + 2, 8);
    pnlSpectrum->hide();
    pnlSpectrum->OnColour = [this](TColor colour) { SetCurrentColor(colour); };
}

// The custom colours' menu and the fade switch.
void TfrmColorPicker::buildMenus()
{
    mnuPop = new QMenu(this);
    mnuPop->setObjectName(u"mnuPop"_s);
    mnuPop->addAction(u"&Set Current Color"_s, this, [this] {
        if (m_popupPanel >= 0)
            m_custom[m_popupPanel]->SetColour(CurrentColor());
    })->setObjectName(u"mnuSetCurrent"_s);
    mnuPop->addAction(u"&Delete Color"_s, this, [this] {
        if (m_popupPanel >= 0)
            m_custom[m_popupPanel]->SetColour(MakeColour(255, 255, 255));
    })->setObjectName(u"mnuDelete"_s);
    mnuPop->addSeparator();
    mnuPop->addAction(u"&Clear All Colors"_s, this, [this] {
        if (ConfirmYesNo(u"Are you sure you want to clear all custom colors ?"_s))
            for (TCustomColourPanel *panel : m_custom)
                panel->SetColour(MakeColour(255, 255, 255), false);
    })->setObjectName(u"mnuClearAll"_s);
    mnuCool = new QMenu(this);
    mnuCool->setObjectName(u"mnuCool"_s);
    QAction *fade = mnuCool->addAction(u"&Fade"_s);
    fade->setObjectName(u"mnuFade"_s);
    fade->setCheckable(true);
    // triggered comes only from the user, not from setChecked(), so reading the setting at start
    // does not write it back.
    connect(fade, &QAction::triggered, this, [this](bool on) {
        g_fade = on;
        m_reg->WriteString(QString(), u"Fade"_s, on ? u"true"_s : u"false"_s);
    });
}

// Creation, in the dialog's order: the settings, the custom colours, the palette list.
void TfrmColorPicker::readSettings()
{
    cmbSort->setCurrentIndex(0);
    // The flag is shared by all pickers and may still be on from an earlier one; it stays off
    // while the first palette loads and is read from the settings at the end.
    g_fade = false;
    setFixedSize(kNarrowWidth, kHeight);
    m_exeFolder = GetExeFolder();
    m_reg = std::make_unique<TRegIniFile>(PickerKeyPath());
    const std::array<TColor, 16> customs = ReadCustomColours(*m_reg);
    for (int i = 0; i < 16; ++i)
        m_custom[i]->SetColour(customs[i]);
    m_paletteFile = WebSafePaletteFile();
    FillPaletteList(m_reg->ReadString(QString(), u"InitialDir"_s, QString()));
    const QString last = m_reg->ReadString(QString(), u"Last file"_s, QString::fromLatin1(kWebSafeItem));
    // A remembered item that is not in the list is replaced here, before ResolvePaletteItem could
    // warn about a missing file.
    ChoosePalette(cmbPal->findText(last) >= 0 ? last : QString::fromLatin1(kWebSafeItem));
    if (ReadRegIniBool(*m_reg, QString(), u"Show Spectrum"_s, u"false"_s)) {
        btnMoreColor->setChecked(true);
        // The button's signal is not connected yet, so checking it alone would not open the
        // spectrum.
        ShowSpectrum(true);
    }
    g_fade = ReadRegIniBool(*m_reg, QString(), u"Fade"_s, u"false"_s);
    mnuCool->findChild<QAction *>(u"mnuFade"_s)->setChecked(g_fade);
}

void TfrmColorPicker::connectControls()
{
    // activated is sent only for the user's choices, so the indexes set by FillPaletteList and
    // ChoosePalette do not load a palette again.
    connect(cmbPal, &QComboBox::activated, this, [this](int index) { ChoosePalette(cmbPal->itemText(index)); });
    // Reads the file again, because the grid keeps only the colours as shown and the palette's own
    // order is lost once sorted.
    connect(cmbSort, &QComboBox::activated, this, [this] { loadIntoGrid(); });
    connect(btnLoadFile, &QToolButton::clicked, this, [this] {
        const QString ext = QFileInfo(m_paletteFile).suffix().toLower();
        // Counts from 1 in the order of the filter below, so the dialog opens on the kind of file
        // now loaded; other extensions get GIF.
        const int index = ext == u"pal"_s ? 2 : ext == u"act"_s ? 3 : 1;
        const QString filter = u"GIF files (*.gif);;Palette Files (RIFF & JASC) (*.pal);;Photoshop Palettes (*.act)"_s;
        const QString dir = m_reg->ReadString(QString(), u"InitialDir"_s, QString());
        // Looked up at each click, so a replacement put in ChooseFile is used; an empty function
        // acts like Cancel.
        const QString chosen = ChooseFile ? ChooseFile(this, dir, filter, index) : QString();
        if (!chosen.isEmpty())
            LoadPaletteFromFile(chosen);
    });
    ChooseFile = [](QWidget *parent, const QString &dir, const QString &filter, int index) {
        TOwnedWindow<QFileDialog> dialog(parent, QString(), dir, filter);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->selectNameFilter(filter.split(u";;"_s).value(index - 1));
        return dialog->exec() == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    };
    connect(btnMoreColor, &QToolButton::toggled, this, [this](bool on) { ShowSpectrum(on); });
    connect(grid1, &TPaletteGrid::CellSelected, this, [this](int i) { SetCurrentColor(grid1->CellColour(i)); });
    // A double click selects and closes with OK, so done() takes this cell's colour as the result.
    connect(grid1, &TPaletteGrid::CellDoubleClicked, this, [this](int i) {
        SetCurrentColor(grid1->CellColour(i));
        accept();
    });
    // Each decimal edit and its hexadecimal partner update each other. The handlers write only a
    // text that differs, which ends the exchange.
    connect(txtRed, &QLineEdit::textChanged, this, [this] { decimalChanged(txtRed, txtHexRed); });
    connect(txtGreen, &QLineEdit::textChanged, this, [this] { decimalChanged(txtGreen, txtHexGreen); });
    connect(txtBlue, &QLineEdit::textChanged, this, [this] { decimalChanged(txtBlue, txtHexBlue); });
    connect(txtHexRed, &QLineEdit::textChanged, this, [this] { hexChanged(txtHexRed, txtRed); });
    connect(txtHexGreen, &QLineEdit::textChanged, this, [this] { hexChanged(txtHexGreen, txtGreen); });
    connect(txtHexBlue, &QLineEdit::textChanged, this, [this] { hexChanged(txtHexBlue, txtBlue); });
    connect(btnSample, &QPushButton::clicked, this, [this] { StartSampling(); });
    connect(btnZoom, &QToolButton::clicked, this, [this] { ShowMagnifier(); });
    connect(btnFind, &QToolButton::clicked, this, [this] { FindNearest(); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmColorPicker::~TfrmColorPicker()
{
    qApp->removeEventFilter(this);
    if (m_sampling)
        endSampling();
    // Deleted here while m_reg still exists: the zoom was given a plain pointer to it, and members
    // are destroyed before QWidget deletes its children.
    delete m_zoom;
}

bool TfrmColorPicker::Fade() const { return g_fade; }

TfrmZoom *TfrmColorPicker::Magnifier() const { return m_zoom; }

TColor TfrmColorPicker::CurrentColor() const { return m_swatch; }

void TfrmColorPicker::SetCurrentColor(TColor colour)
{
    // Drops the top byte, so the swatch holds only the three channels and compares equal to
    // colours read from pixels.
    colour &= 0xFFFFFF;
    // Red, blue and green, in that order, each edit updating its partner and the swatch.
    txtRed->setText(QString::number(red(colour)));
    txtBlue->setText(QString::number(blue(colour)));
    txtGreen->setText(QString::number(green(colour)));
    // Each edit's signal rebuilds the swatch from all three edits, so in between it mixes old and
    // new channels. Setting it last leaves exactly the given colour.
    m_swatch = colour;
    QPalette pal = shColor->palette();
    pal.setColor(QPalette::Window, ToQColor(colour));
    shColor->setPalette(pal);
}

void TfrmColorPicker::SetInitialColor(TColor colour) { SetCurrentColor(colour); }

void TfrmColorPicker::swatchFromEdits()
{
    const auto value = [](TTolvEdit *e) {
        bool ok = false;
        const int v = e->text().toInt(&ok);
        // An empty or unreadable edit counts as 0.
        return ok ? std::clamp(v, 0, 255) : 0;
    };
    m_swatch = MakeColour(value(txtRed), value(txtGreen), value(txtBlue));
    QPalette pal = shColor->palette();
    pal.setColor(QPalette::Window, ToQColor(m_swatch));
    shColor->setPalette(pal);
}

void TfrmColorPicker::decimalChanged(TTolvEdit *edit, TTolvEdit *hex)
{
    // While the edit is empty its partner and the swatch keep their values, so the user can clear
    // it and type a new number.
    if (edit->text().isEmpty())
        return;
    // Two capital digits in every case: 5 becomes "05" and 171 becomes "AB".
    const QString text = QString::number(edit->text().toInt() & 0xFF, 16).toUpper().rightJustified(2, u'0');
    if (hex->text() != text) {
        // setText moves the caret to the end. Restoring it matters when the change began in this
        // edit: typing "ab" sets 171, which comes back here as "AB".
        const int caret = hex->cursorPosition();
        hex->setText(text);
        hex->setCursorPosition(std::min(caret, int(text.size())));
    }
    swatchFromEdits();
}

void TfrmColorPicker::hexChanged(TTolvEdit *hex, TTolvEdit *edit)
{
    // Half a number is not converted: after the first digit the decimal edit and the swatch still
    // show the old value.
    if (hex->text().size() != 2)
        return;
    bool ok = false;
    const int value = hex->text().toInt(&ok, 16);
    const QString text = QString::number(ok ? value : 0);
    if (edit->text() != text) {
        const int caret = edit->cursorPosition();
        edit->setText(text);
        edit->setCursorPosition(std::min(caret, int(text.size())));
    }
    swatchFromEdits();
}

void TfrmColorPicker::FillPaletteList(const QString &folder)
{
    // With no folder given, the program's own folder is listed. The folder is kept because
    // ChoosePalette joins it with the item's name.
    m_listFolder = folder.isEmpty() ? m_exeFolder : folder;
    cmbPal->clear();
    cmbPal->addItems(PaletteListItems(m_listFolder));
}

// Loads an item of the list and remembers it. The list index and the setting take chosen, so after
// a missing file both show the web-safe palette that was loaded instead.
void TfrmColorPicker::ChoosePalette(const QString &item)
{
    QString chosen;
    m_paletteFile = ResolvePaletteItem(m_listFolder, item, chosen);
    cmbPal->setCurrentIndex(cmbPal->findText(chosen));
    loadIntoGrid();
    m_reg->WriteString(QString(), u"Last File"_s, chosen);
}

void TfrmColorPicker::LoadPaletteFromFile(const QString &fileName)
{
    m_paletteFile = fileName;
    loadIntoGrid();
    QString folder = QFileInfo(fileName).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    m_reg->WriteString(QString(), u"InitialDir"_s, folder);
    // The list now shows the file's own folder, and m_listFolder with it, so its other palettes
    // can be chosen directly.
    FillPaletteList(folder);
    cmbPal->setCurrentIndex(cmbPal->findText(QFileInfo(fileName).fileName()));
}

void TfrmColorPicker::loadIntoGrid()
{
    TPickerPalette palette;
    // The reader has already shown its message; the grid keeps the colours it had.
    if (!ReadPickerPalette(m_paletteFile, palette))
        return;
    if (cmbSort->currentIndex() == 1)
        SortByLightness(palette);
    // A hidden grid has nothing to fade, so the steps are skipped and the colours set directly.
    if (g_fade && isVisible()) {
        const std::array<TColor, 256> old = grid1->Colours();
        std::array<TColor, 256> step;
        // Steps 0 to 13 of FadeStep's 15; the last jump to the exact new colours is made by
        // SetColours below.
        for (int k = 0; k <= 13; ++k) {
            for (int i = 0; i < 256; ++i)
                step[i] = FadeStep(old[i], palette.Colours[i], k);
            grid1->PaintColours(step);
        }
    }
    grid1->SetColours(palette.Colours);
}

void TfrmColorPicker::ShowSpectrum(bool on)
{
    if (on) {
        setFixedSize(kWideWidth, kHeight);
        pnlSpectrum->show();
        lookOnSpectrum(true);
        btnFind->setToolTip(u"Find nearest color in palette and spectrum"_s);
    } else {
        pnlSpectrum->hide();
        setFixedSize(kNarrowWidth, kHeight);
        btnFind->setToolTip(u"Find nearest color in palette"_s);
    }
    if (btnMoreColor->isChecked() != on) {
        // Without the block, setChecked would send toggled, which calls this method again.
        const QSignalBlocker block(btnMoreColor);
        btnMoreColor->setChecked(on);
    }
    m_reg->WriteString(QString(), u"Show Spectrum"_s, on ? u"true"_s : u"false"_s);
}

void TfrmColorPicker::lookOnSpectrum(bool nearest)
{
    const QImage &picture = pnlSpectrum->Picture();
    const QPoint cross = pnlSpectrum->CrossHair();
    // A cross-hair already on this colour stays put, since other pixels may have the same colour
    // and a new search could make it jump. It also saves the search.
    if (cross.x() >= 0 && FromQColor(QColor(picture.pixel(cross))) == m_swatch)
        return;
    // The search may visit 91 * 368 = 33488 pixels before it ends.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QPoint found = FindOnSpectrum(picture, m_swatch, nearest);
    QApplication::restoreOverrideCursor();
    if (found.x() >= 0)
        pnlSpectrum->MoveCrossHair(found);
}

void TfrmColorPicker::FindNearest()
{
    if (pnlSpectrum->isVisible())
        lookOnSpectrum(false);
    // Select announces the cell, so the palette's nearest colour becomes the current one.
    grid1->Select(FindNearestCell(grid1->Colours(), m_swatch));
    grid1->setFocus();
}

// From here the dialog gets the mouse events, with the sampling cursor, until endSampling. The two
// must be paired, or the mouse stays grabbed; a button release, done() and the destructor all see
// to it.
void TfrmColorPicker::StartSampling()
{
    m_sampling = true;
    grabMouse(kv::ui::ScreenCursor(kv::ui::crSample));
}

void TfrmColorPicker::endSampling()
{
    m_sampling = false;
    releaseMouse();
}

void TfrmColorPicker::sampleAt(QPoint global)
{
    // A point that lies on no screen falls back to the primary one.
    QScreen *screen = QGuiApplication::screenAt(global);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // grabWindow with window 0 counts from the screen's own corner, not from the desktop's: on a
    // second screen starting at x = 1920, the global x 2000 becomes 80.
    const QPoint local = global - screen->geometry().topLeft();
    const QImage pixel = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
    // If the platform returns no image, the current colour stays as it is.
    if (!pixel.isNull())
        SetCurrentColor(FromQColor(QColor(pixel.pixel(0, 0))));
}

void TfrmColorPicker::mouseMoveEvent(QMouseEvent *event)
{
    if (m_sampling)
        sampleAt(event->globalPosition().toPoint());
    QDialog::mouseMoveEvent(event);
}

void TfrmColorPicker::mousePressEvent(QMouseEvent *event)
{
    if (m_sampling) {
        sampleAt(event->globalPosition().toPoint());
        // The press is used up by the sampling and does not go on to QDialog; the release that
        // follows ends it.
        return;
    }
    QDialog::mousePressEvent(event);
}

void TfrmColorPicker::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_sampling) {
        // A last sample at the point of release, so the result is the colour there and not that of
        // the last move.
        sampleAt(event->globalPosition().toPoint());
        endSampling();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void TfrmColorPicker::ShowMagnifier()
{
    activateWindow();
    // One magnifier is kept and used again; the callback and the registry are set before each run.
    if (!m_zoom)
        m_zoom = new TfrmZoom(this);
    m_zoom->OnColour = [this](TColor colour) { SetCurrentColor(colour); };
    m_zoom->SetRegistry(m_reg.get());
    // The zoom belongs to the picker, which can go with its owner while the zoom waits.
    const QPointer<TfrmColorPicker> self(this);
    m_zoom->exec();
    // If the picker was destroyed during exec(), its members are gone, and nothing of it may be
    // touched after this.
    if (!self)
        return;
    LoadFormPosition(*m_reg, m_zoom, u"Color Picker Zoom"_s);
}

// Moves the cross-hair by one pixel, or with Ctrl by the step in the settings. True means the key
// is used up, even if the cross-hair could not move, so that it does not also move the focused
// control.
bool TfrmColorPicker::spectrumKey(QKeyEvent *event)
{
    int dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    default: return false;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        const int step = m_reg->ReadInteger(QString(), u"Spectrum Arrow Key Movement"_s, 10);
        dx *= step;
        dy *= step;
    }
    const QPoint target = pnlSpectrum->CrossHair() + QPoint(dx, dy);
    const QImage &picture = pnlSpectrum->Picture();
    // A move past the edge is dropped, not shortened: at x = 5 a step of 10 to the left does
    // nothing. Nothing moves either before a cross-hair exists.
    if (pnlSpectrum->CrossHair().x() >= 0 && target.x() >= 1 && target.x() <= picture.width() - 1
        && target.y() >= 1 && target.y() <= picture.height() - 1)
        pnlSpectrum->MoveCrossHair(target);
    return true;
}

bool TfrmColorPicker::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    // The filter sees events of the whole application; those of other windows, such as the
    // magnifier, pass through untouched.
    if (!widget || widget->window() != this)
        return QDialog::eventFilter(watched, event);
    // While the spectrum is shown it takes the arrow keys from every control of the dialog, the
    // palette grid and the edits included.
    if (event->type() == QEvent::KeyPress && pnlSpectrum->isVisible()) {
        if (spectrumKey(static_cast<QKeyEvent *>(event)))
            return true;
    }
    if (watched == btnSample && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Starts on the press, so the user can drag to a point and let go there. A plain click
        // starts sampling through clicked, and the next release ends it.
        if (mouse->button() == Qt::RightButton || (mouse->modifiers() & Qt::ShiftModifier)) {
            StartSampling();
            return true;
        }
    }
    if (watched == shColor && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Shift with the right button on the swatch opens the menu that holds the fade switch.
        if (mouse->button() == Qt::RightButton && (mouse->modifiers() & Qt::ShiftModifier)) {
            mnuCool->popup(shColor->mapToGlobal(QPoint(shColor->width(), 0)));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmColorPicker::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    grid1->setFocus();
    if (!m_zoom)
        m_zoom = new TfrmZoom(this);
}

void TfrmColorPicker::done(int result)
{
    // OK and Cancel both come through here, so the mouse is released however the dialog closes.
    if (m_sampling)
        endSampling();
    if (result == QDialog::Accepted) {
        // The result is taken only on OK, and the custom colours are stored only then, so Cancel
        // drops changes made to them.
        m_chosen = m_swatch;
        for (int i = 0; i < 16; ++i)
            m_reg->WriteString(u"Custom Colours"_s, QString::number(i), QString::number(m_custom[i]->Colour()));
    }
    QDialog::done(result);
}

// Runs the picker once and returns true after OK. colour may be null: then there is no starting
// colour and the choice is not handed back. After Cancel *colour is unchanged.
bool PickColour(QWidget *parent, TColor *colour, bool useInitial)
{
    TOwnedWindow<TfrmColorPicker> picker(parent);
    if (useInitial && colour)
        picker->SetInitialColor(*colour);
    if (picker->exec() != QDialog::Accepted)
        return false;
    if (colour)
        *colour = picker->ChosenColor();
    return true;
}
