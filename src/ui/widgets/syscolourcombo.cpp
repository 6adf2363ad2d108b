/*
 * Lists the system colours, and below them colours added by the user, in a combo box with a swatch
 * beside each name. The colour of an item lives in its data under kColourRole, while its text
 * carries meaning too: a leading underscore asks for a separator line, and a comma marks a user
 * colour. ReloadColors builds the list and ends by adding the stored user colours; SaveUserColors
 * writes them back when called. The popup list and the closed field share one drawing function.
 */
#include "ui/widgets/syscolourcombo.h"

#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/registry.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace {

const int kColourRole = Qt::UserRole + 1;
const QString kKey = QStringLiteral("\\Software\\Tolvane\\SysColors");
const QString kValue = QStringLiteral("Colors");

class SysColourDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QVariant v = index.data(kColourRole);
        DrawSysColourItem(*p, option.rect, index.data(Qt::DisplayRole).toString(), v.isValid(), v.toInt(),
                          option.palette, option.state & QStyle::State_Selected);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The extra 20 is the room that DrawSysColourItem leaves for the swatch before the text.
        return {QStyledItemDelegate::sizeHint(option, index).width() + 20, 16};
    }
};

} // namespace

void DrawSysColourItem(QPainter &p, const QRect &r, const QString &itemText, bool hasColour, TColor colour,
                       const QPalette &pal, bool selected)
{
    // Pen and brush change below, and the painter belongs to the caller, so its state is put back
    // at the end.
    p.save();
    p.fillRect(r, pal.color(selected ? QPalette::Highlight : QPalette::Base));
    QString text = itemText;
    p.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    if (text.startsWith(u'_')) {
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom()); // R.Bottom - 1 in outside coordinates
        text.remove(0, 1);
    }
    // Swatch: R.Left + 3 to R.Left + 17, R.Top + 3 to R.Bottom - 3 (right and bottom outside).
    const QRect swatch(QPoint(r.left() + 3, r.top() + 3), QPoint(r.left() + 16, r.bottom() - 3));
    if (hasColour)
        p.fillRect(swatch, TColorToQColor(colour));
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the rectangle on the right and bottom; the
    // adjustment keeps it on the swatch.
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
    if (!text.isEmpty()) {
        p.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        p.drawText(QPoint(r.left() + 20, r.top() + 2 + p.fontMetrics().ascent()), text);
    }
    p.restore();
}

TSysColorCombo::TSysColorCombo(QWidget *parent, bool defaultAppearanceOption)
    : QComboBox(parent), m_defaultAppearanceOption(defaultAppearanceOption)
{
    setItemDelegate(new SysColourDelegate(this));
    resize(200, height());
    setObjectName(QStringLiteral("SysColorCombo"));
    setAccessibleName(QStringLiteral("Colour"));
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        setAccessibleDescription(ShownText());
        if (OnChange)
            OnChange(this);
    });
    ReloadColors();
}

void TSysColorCombo::SetDefaultAppearanceOption(bool on)
{
    if (on == m_defaultAppearanceOption)
        return;
    m_defaultAppearanceOption = on;
    // User colours are read from the registry again, so those added since the last SaveUserColors
    // do not survive the switch.
    ReloadColors();
}

void TSysColorCombo::ReloadColors()
{
    // Clearing and refilling move the current index, which would otherwise call OnChange during
    // the rebuild.
    const QSignalBlocker block(this);
    clear();
    if (m_defaultAppearanceOption)
        addItem(QStringLiteral("Default Editor Appearance"), QVariant(-1));
    for (int i = 0; i < SystemColourCount; ++i) {
        const QString name = SystemColourName(i);
        addItem(i == SystemColourCount - 1 ? u'_' + name : name);
        setItemData(count() - 1, QVariant(int(clSystemColor + i)), kColourRole);
    }
    // The value given to addItem went to Qt::UserRole; drawing and GetItemColor look under
    // kColourRole, so it is set there as well.
    if (m_defaultAppearanceOption)
        setItemData(0, QVariant(-1), kColourRole);
    LoadUserColors();
}

int TSysColorCombo::AddColor(TColor colour)
{
    // A negative value carries a system colour's index in its low byte. Items stand in index
    // order, so low byte 5 is item 6 when the default entry takes the first place. -1 without a
    // matching name gives item 0.
    if (colour < 0) {
        const int low = colour & 0xff;
        if (!SystemColourName(low).isEmpty())
            return low + (m_defaultAppearanceOption ? 1 : 0);
        if (colour == -1)
            return 0;
    }
    const QColor rgb = TColorToQColor(colour);
    const QString text = QStringLiteral("%1,%2,%3").arg(rgb.red()).arg(rgb.green()).arg(rgb.blue());
    // The text is the identity of a user colour: adding the same red, green and blue again returns
    // the existing item.
    const int found = findText(text, Qt::MatchExactly);
    if (found >= 0)
        return found;
    addItem(text);
    setItemData(count() - 1, QVariant(int(QColorToTColor(rgb))), kColourRole);
    return count() - 1;
}

TColor TSysColorCombo::GetItemColor(int index) const
{
    if (index < 0 || index >= count())
        return 0xFFFFFF;
    const QVariant v = itemData(index, kColourRole);
    return v.isValid() ? v.toInt() : 0xFFFFFF;
}

bool TSysColorCombo::RemoveColor(int index)
{
    bool removed = false;
    if (index >= 0 && index < FixedItemCount()) {
        MessageDlg(QStringLiteral("System Colors cannot be removed from the list."), mtError, mbOK);
    } else if (index >= FixedItemCount() && index < count()) {
        const QSignalBlocker block(this);
        // The selection moves to the first item before the removal, and with signals blocked the
        // caller gets a single OnChange, at the end.
        if (currentIndex() == index)
            setCurrentIndex(0);
        removeItem(index);
        removed = true;
    }
    if (OnChange)
        OnChange(this);
    return removed;
}

void TSysColorCombo::SaveUserColors()
{
    QStringList values;
    for (int i = 0; i < count(); ++i)
        if (itemText(i).contains(u','))
            values << QString::number(GetItemColor(i));
    TRegistry reg;
    if (reg.OpenKey(kKey, true))
        reg.WriteString(kValue, values.join(u','));
}

void TSysColorCombo::FreeColorObjects()
{
    // Items and texts stay, but GetItemColor now answers 0xFFFFFF for them, so SaveUserColors has
    // to run before this to keep the real values.
    for (int i = 0; i < count(); ++i)
        setItemData(i, QVariant(), kColourRole);
}

void TSysColorCombo::LoadUserColors()
{
    QString stored;
    try {
        TRegistry reg;
        if (reg.OpenKey(kKey, true))
            stored = reg.ReadString(kValue);
    } catch (const Exception &) {
        return;
    }
    const QString folded = stored.trimmed().toLower();
    if (folded == u"default" || folded == u"keynotexist")
        return;
    for (const QString &part : stored.split(u',', Qt::SkipEmptyParts)) {
        // A part that is not a number is skipped and the rest still load; AddColor drops repeats.
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (ok)
            AddColor(v);
    }
}

QString TSysColorCombo::ShownText() const
{
    QString t = currentText();
    if (t.startsWith(u'_'))
        t.remove(0, 1);
    return t;
}

void TSysColorCombo::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionComboBox o;
    initStyleOption(&o);
    o.currentText.clear();
    o.currentIcon = QIcon();
    p.drawComplexControl(QStyle::CC_ComboBox, o);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, this);
    const int i = currentIndex();
    if (i < 0)
        return;
    const QVariant v = itemData(i, kColourRole);
    // ShownText has removed the underscore, so the closed field gets no separator line.
    DrawSysColourItem(p, field, ShownText(), v.isValid(), v.toInt(), palette(), false);
}
