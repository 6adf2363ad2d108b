/*
 * Keeps a row or column of colour swatches inside a toolbar. Loading discards the old swatch
 * widgets, builds new ones from stored numbers and ties them to one shared context menu and to the
 * insert callback; a swatch itself paints, starts drags and reports double clicks. Edits and
 * palette resets change only the swatches on screen, and reach the store through
 * SaveColourSwatches. A load deletes the swatches, so a pointer to one must not be kept across it.
 */
#include "app/colourtoolbar.h"

#include "core/korvexreg.h"
#include "platform/dialogs.h"
#include "ui/widgets/dock97.h"

#include <QApplication>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

using namespace Qt::Literals::StringLiterals;

namespace kv::app {

namespace {
const QString kPickerKey = u"\\Software\\Tolvane\\Color Picker\\Custom Colours"_s;
} // namespace

// Two hex digits per channel, without alpha: red 255, green 128, blue 0 gives #FF8000. Tooltip,
// dragged text and inserted text all come from here, so a change of format shows in all three.
QString swatchHint(QColor colour)
{
    return u"#%1%2%3"_s.arg(colour.red(), 2, 16, QLatin1Char('0')).arg(colour.green(), 2, 16, QLatin1Char('0')).arg(colour.blue(), 2, 16, QLatin1Char('0')).toUpper();
}

// Takes decimal text only; other text, a negative number or one beyond 32 bits gives no colour.
// 33023 is 0x80FF, so red 0xFF, green 0x80, blue 0. The top byte is accepted but ignored.
std::optional<QColor> storedSwatchColour(const QString &text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok || n < 0 || n > 0xFFFFFFFFLL)
        return std::nullopt;
    // A stored colour is $00BBGGRR.
    return QColor(int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF));
}

// The inverse of storedSwatchColour: red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
// Alpha is dropped.
QString storedSwatchText(QColor colour)
{
    return QString::number(colour.red() | (colour.green() << 8) | (colour.blue() << 16));
}

const QList<QColor> &defaultSwatchColours()
{
    // The order matters, since a reset gives entry i to swatch i.
    static const QList<QColor> colours = [] {
        QList<QColor> out;
        for (const char *hex : {"#000000", "#800000", "#008000", "#808000", "#000080", "#800080", "#008080", "#C0C0C0",
                                "#808080", "#FF0000", "#00FF00", "#FFFF00", "#0000FF", "#FF00FF", "#00FFFF", "#FFFFFF"})
            out.append(QColor(QString::fromLatin1(hex)));
        return out;
    }();
    return colours;
}

// --- one swatch ----------------------------------------------------------------------------------

TColourSwatch::TColourSwatch(QWidget *parent) : QFrame(parent)
{
    setFixedSize(TColourSwatches::kSwatchSize, TColourSwatches::kSwatchSize);
    SetColor(Qt::white);
}

void TColourSwatch::SetColor(QColor colour)
{
    m_colour = colour;
    setToolTip(swatchHint(colour));
    update();
}

void TColourSwatch::paintEvent(QPaintEvent *)
{
    // Outer bevel raised, inner bevel lowered, one pixel each.
    QPainter p(this);
    const QPalette &pal = palette();
    const QRect r = rect();
    qDrawShadeRect(&p, r, pal, false, 1);
    qDrawShadeRect(&p, r.adjusted(1, 1, -1, -1), pal, true, 1);
    p.fillRect(r.adjusted(2, 2, -2, -2), m_colour);
}

void TColourSwatch::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_press = event->position().toPoint();
        m_pressed = true;
    }
    QFrame::mousePressEvent(event);
}

void TColourSwatch::mouseMoveEvent(QMouseEvent *event)
{
    // No release handler clears m_pressed, so it can outlast a click; the button check keeps a
    // later move without the button from starting a drag.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - m_press).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before exec, which holds this handler until the drag ends: the release may not
    // arrive here, and a further move must not start a second drag from the same press.
    m_pressed = false;
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    data->setText(swatchHint(m_colour));
    data->setColorData(m_colour);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

void TColourSwatch::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first press of the double click armed a drag; without this, a slip of the mouse with the
    // button still down would start it.
    m_pressed = false;
    if (event->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(this);
}

// --- the swatches --------------------------------------------------------------------------------

TColourSwatches::TColourSwatches(TToolbar97 *toolbar) : QWidget(toolbar)
{
    setObjectName(u"panColours"_s);
    BuildPopupMenu();
    ArrangeSwatches(false);
}

void TColourSwatches::BuildPopupMenu()
{
    m_popup = new QMenu(this);
    m_popup->setObjectName(u"popClipColours"_s);
    QAction *edit = m_popup->addAction(u"Edit Color"_s);
    edit->setObjectName(u"popEditColour"_s);
    connect(edit, &QAction::triggered, this, [this] {
        // The swatch is noted when the menu pops up; the list is checked so that one deleted since
        // then is not edited.
        if (m_popupSwatch && m_swatches.contains(m_popupSwatch))
            popEditColourClick(m_popupSwatch);
    });
    QAction *reload = m_popup->addAction(u"Load Color Picker Custom Colors"_s);
    reload->setObjectName(u"popReload"_s);
    connect(reload, &QAction::triggered, this, &TColourSwatches::popReloadClick);
    QAction *palette = m_popup->addAction(u"Load 16 Color Palette"_s);
    palette->setObjectName(u"pop16ColorPalette"_s);
    connect(palette, &QAction::triggered, this, [this] {
        if (MessageDlg(u"if you load the 16 Color Palette, all your current colours will be overwritten. Do you "
                       u"still wish to load the 16 Color Palette?"_s,
                       mtWarning, mbYesNo) == idYes)
            ResetColourSwatches();
    });
}

void TColourSwatches::SetSwatchColour(TColourSwatch *swatch, QColor colour)
{
    if (swatch)
        swatch->SetColor(colour);
}

void TColourSwatches::ClearColourSwatches()
{
    qDeleteAll(m_swatches);
    m_swatches.clear();
    // The menu's target was among the deleted swatches.
    m_popupSwatch = nullptr;
}

// Reads the program's own key first; when that does not open, or fromPicker is set, the picker's
// key is read instead. With neither open, or for a value that is missing or malformed, a swatch
// stays white.
void TColourSwatches::LoadColourSwatches(bool fromPicker)
{
    try {
        ClearColourSwatches();
        TKorvexReg reg;
        bool open = false;
        if (!fromPicker && OpenProductKey(reg, u"Config\\ClipColors"_s, false))
            open = true;
        else
            open = OpenProductKey(reg, kPickerKey, false);
        bool allWhite = true;
        for (int i = 0; i < kCount; ++i) {
            auto *swatch = new TColourSwatch(this);
            swatch->setObjectName(u"Swatch"_s + QString::number(i));
            QColor colour = Qt::white;
            if (open) {
                if (const std::optional<kv::RegValue> v = reg.ReadValue(QString::number(i)))
                    if (const std::optional<QColor> c = storedSwatchColour(RegValueAsText(*v)))
                        colour = *c;
            }
            SetSwatchColour(swatch, colour);
            // All white counts as nothing stored and is replaced by the default palette below, so
            // a palette saved as all white also comes back as the defaults.
            allWhite = allWhite && colour == QColor(Qt::white);
            swatch->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(swatch, &QWidget::customContextMenuRequested, this, [this, swatch](QPoint p) {
                m_popupSwatch = swatch;
                m_popup->popup(swatch->mapToGlobal(p));
            });
            swatch->OnDblClick = [this](TColourSwatch *s) {
                if (OnInsert)
                    OnInsert(swatchHint(s->Color()));
            };
            // A child added to a parent that is already visible stays hidden until it is shown, as
            // on a reload from the menu.
            swatch->show();
            m_swatches.append(swatch);
        }
        CloseProductKey(reg);
        if (allWhite)
            ResetColourSwatches();
        // New swatches lie on top of each other until placed; the current orientation is kept.
        ArrangeSwatches(m_vertical);
    } catch (const std::exception &) {
        // swatches that could not be made are left out
    }
}

// Recolours the existing widgets, so pointers to them stay valid, unlike after a load.
void TColourSwatches::ResetColourSwatches()
{
    const QList<QColor> &colours = defaultSwatchColours();
    for (int i = 0; i < m_swatches.size() && i < colours.size(); ++i)
        SetSwatchColour(m_swatches[i], colours[i]);
}

void TColourSwatches::SaveColourSwatches()
{
    TKorvexReg reg;
    if (!OpenProductKey(reg, u"Config\\ClipColors"_s, true))
        return;
    try {
        // The value names are the indexes that LoadColourSwatches reads back, so position in the
        // list decides which colour returns where.
        for (int i = 0; i < m_swatches.size(); ++i)
            reg.WriteString(QString::number(i), storedSwatchText(m_swatches[i]->Color()));
    } catch (const std::exception &) {
        // the store refused: the palette of the last save stays
    }
    // Reached after a failed write too, because the exception ends in the catch above.
    CloseProductKey(reg);
}

// Swatches touch each other after a one-pixel margin: the third in a row starts at x = 1 + 2 *
// kSwatchSize. The length adds a pixel at both ends, so an empty list still gives 2.
void TColourSwatches::ArrangeSwatches(bool vertical)
{
    m_vertical = vertical;
    for (int i = 0; i < m_swatches.size(); ++i)
        m_swatches[i]->move(vertical ? QPoint(1, 1 + kSwatchSize * i) : QPoint(1 + kSwatchSize * i, 1));
    const int n = int(m_swatches.size());
    if (vertical)
        resize(kSwatchSize, kSwatchSize * n + 2);
    else
        resize(kSwatchSize * n + 2, kSwatchSize);
    // The toolbar must lay itself out again, as its content has just changed size.
    if (auto *bar = qobject_cast<TToolbar97 *>(parentWidget()))
        bar->ArrangeAndResize();
}

void TColourSwatches::popEditColourClick(TColourSwatch *swatch)
{
    if (!swatch || !PickColour)
        return;
    const QColor chosen = PickColour(swatch->Color());
    // An invalid colour means nothing was chosen, and the swatch keeps its own.
    if (chosen.isValid())
        SetSwatchColour(swatch, chosen);
}

void TColourSwatches::popReloadClick()
{
    if (MessageDlg(u"if you load the Color Picker Custom Colors, all your current colours will be overwritten. Do you "
                   u"still wish to load the Color Picker Custom Colors?"_s,
                   mtWarning, mbYesNo) != idYes)
        return;
    ClearColourSwatches();
    // Passing true skips the program's own key, which would otherwise win over the picker's
    // colours.
    LoadColourSwatches(true);
}

} // namespace kv::app
