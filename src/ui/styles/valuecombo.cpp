/*
 * Keeps two texts per combo item, the shown one and the stored one in kStoredTextRole, so that a
 * leading "_" steers the drawing but stays out of the values. The value combo lays a line edit
 * over its own face and pairs it with a unit list; m_editShown decides whether GetValue reads
 * these or the chosen item. User choices arrive through the activated signal, values from code
 * through SetValue. The unit switches have to be set before SetCreateUnitCombo, and the items and
 * the trigger text before SetItemImages, because both read them when called.
 */
#include "ui/styles/valuecombo.h"

#include "styles/csscolours.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

namespace {

// Draws the separator line under a "_" item of the open list.
class TItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString stored = index.data(kStoredTextRole).toString();
        if (stored.startsWith(u'_') && !(option.state & QStyle::State_Selected)) {
            painter->setPen(option.palette.color(QPalette::Text));
            painter->drawLine(option.rect.left(), option.rect.bottom(), option.rect.right(), option.rect.bottom());
        }
    }
};

// A lone "_" is kept as it is, since cutting it would leave an empty caption: "_thick" gives
// "thick", "_" gives "_".
QString shownText(const QString &stored) { return stored.startsWith(u'_') && stored.size() > 1 ? stored.mid(1) : stored; }

} // namespace

// --- TSeparatorCombo -------------------------------------------------------------------------------

TSeparatorCombo::TSeparatorCombo(QWidget *parent) : QComboBox(parent)
{
    setItemDelegate(new TItemDelegate(this));
}

void TSeparatorCombo::AddStoredItem(const QString &stored)
{
    addItem(shownText(stored));
    setItemData(count() - 1, stored, kStoredTextRole);
}

void TSeparatorCombo::SetStoredItems(const QStringList &stored)
{
    const QSignalBlocker block(this);
    clear();
    for (const QString &item : stored)
        AddStoredItem(item);
}

QStringList TSeparatorCombo::StoredItems() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << StoredText(i);
    return out;
}

QString TSeparatorCombo::StoredText(int index) const { return itemData(index, kStoredTextRole).toString(); }

int TSeparatorCombo::FindComboItem(const QString &text) const
{
    for (int i = 0; i < count(); ++i)
        if (itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// --- TEditComboBox ---------------------------------------------------------------------------------

TEditComboBox::TEditComboBox(QWidget *parent) : TSeparatorCombo(parent)
{
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(u"EditBox"_s);
    m_edit->setFrame(false);
    m_edit->hide();
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        if (!m_quiet)
            Q_EMIT Changed();
    });
    connect(this, &QComboBox::activated, this, &TEditComboBox::ListChosen);
}

// The unit list is a child of the page, not of this combo, so it has to be deleted here. If the
// page destroyed it first, the QPointer is already null and the delete does nothing.
TEditComboBox::~TEditComboBox() { delete m_units.data(); }

void TEditComboBox::SetCreateUnitCombo(bool on)
{
    if (!on) {
        delete m_units.data();
        m_units = nullptr;
        return;
    }
    // An existing list is kept as it is: later changes of the unit switches or of the width take
    // effect only after a call with false and another with true.
    if (m_units)
        return;
    m_units = new QComboBox(parentWidget());
    m_units->setObjectName(objectName() + u"Units"_s);
    m_units->setFixedWidth(qMax(40, pbComboUnitsWidth) + 16);
    if (pbzAbsUnits)
        m_units->addItems({u"pt"_s, u"mm"_s, u"cm"_s, u"in"_s, u"pc"_s});
    if (pbzRelUnits)
        m_units->addItems({u"em"_s, u"ex"_s, u"px"_s});
    if (pbzPCUnits)
        m_units->addItem(u"%"_s);
    m_units->setCurrentIndex(-1);
    m_units->setEnabled(false);
    connect(m_units, &QComboBox::activated, this, [this] {
        if (!m_quiet)
            Q_EMIT Changed();
    });
}

void TEditComboBox::SetItemImages(bool on)
{
    for (int i = 0; i < count(); ++i) {
        QIcon icon;
        if (on) {
            const bool trigger = i == count() - 1 && !pbTriggerText.isEmpty();
            icon = style()->standardIcon(i == 0 ? QStyle::SP_DialogResetButton
                                                : trigger ? QStyle::SP_FileDialogDetailedView
                                                          : QStyle::SP_ArrowRight);
        }
        setItemIcon(i, icon);
    }
}

void TEditComboBox::PlaceEditBox()
{
    const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The right end stays free for the drop-down arrow: a combo 120 wide with a scroll bar extent
    // of 16 gives a box from 3 to 100.
    m_edit->setGeometry(3, 3, qMax(10, width() - scroll - 7), qMax(10, height() - 6));
}

void TEditComboBox::resizeEvent(QResizeEvent *event)
{
    QComboBox::resizeEvent(event);
    PlaceEditBox();
}

bool TEditComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress && pbLimitChar) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Arrow keys carry no text and Enter carries a control character, so both pass; a
        // printable character outside pbAllowedChar is swallowed.
        if (key->key() != Qt::Key_Backspace && !text.isEmpty() && text[0].isPrint() && !pbAllowedChar.contains(text[0]))
            return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void TEditComboBox::ShowEditBox(bool show)
{
    // A flag of its own, because isVisible() is false while the page itself is hidden and GetValue
    // must still know which source to read.
    m_editShown = show;
    if (show) {
        PlaceEditBox();
        m_edit->show();
        m_edit->raise();
    } else {
        m_edit->hide();
    }
}

void TEditComboBox::ClearUnit()
{
    if (m_units) {
        m_units->setCurrentIndex(-1);
        m_units->setEnabled(false);
    }
}

void TEditComboBox::ListChosen(int index)
{
    const QString text = itemText(index);
    if (pbTriggerText.isEmpty() || text != pbTriggerText) {
        ShowEditBox(false);
        ClearUnit();
    } else if (pbAllowTextBox) {
        // Clearing the box would emit Changed with a half-set state; muted here, the choice is
        // reported once, at the end.
        m_quiet = true;
        m_edit->clear();
        m_quiet = false;
        ShowEditBox(true);
        if (m_units) {
            m_units->setEnabled(true);
            if (m_units->count() > 0)
                m_units->setCurrentIndex(0);
        }
        m_edit->setFocus();
    }
    Q_EMIT Changed();
}

void TEditComboBox::ChooseItem(int index)
{
    // setCurrentIndex does not emit activated, so the handling is called by hand and runs once.
    setCurrentIndex(index);
    ListChosen(index);
}

void TEditComboBox::SetValue(const QString &value)
{
    const QString text = value.trimmed();
    const auto selectFirst = [this] { setCurrentIndex(count() > 0 ? 0 : -1); };
    if (text.isEmpty() || text == u"*reset*"_s) {
        selectFirst();
        ShowEditBox(false);
        m_quiet = true;
        m_edit->clear();
        m_quiet = false;
        ClearUnit();
        return;
    }
    const int found = FindComboItem(text);
    if (found >= 0) {
        setCurrentIndex(found);
        ShowEditBox(false);
        ClearUnit();
        return;
    }
    if (!pbAllowTextBox) {
        selectFirst();
        return;
    }
    if (!m_units) {
        ShowEditBox(true);
        m_edit->setText(text);
        return;
    }
    // A number and its unit: the last character, else the last two.
    QString unit = text.right(1).toLower();
    QString number = text.left(text.size() - 1);
    // With px in the list, "12px" is first split into "12p" and "x", which is no unit, then into
    // "12" and "px". The unit is in lower case because findText compares case exactly.
    if (m_units->findText(unit) < 0 && text.size() > 1) {
        unit = text.right(2).toLower();
        number = text.left(text.size() - 2);
    }
    const int unitIndex = m_units->findText(unit);
    m_units->setEnabled(true);
    ShowEditBox(true);
    // The unit is set before the text, since setText can emit Changed and a listener then reads
    // both parts. A text without a known unit, such as "1.5", goes whole into the box with no
    // unit, so GetValue returns it unchanged.
    if (unitIndex >= 0) {
        m_units->setCurrentIndex(unitIndex);
        m_edit->setText(number.trimmed());
    } else {
        m_units->setCurrentIndex(-1);
        m_edit->setText(text);
    }
}

QString TEditComboBox::GetValue() const
{
    QString value;
    if (m_editShown) {
        const QString number = m_edit->text().trimmed();
        // An empty number is no value (not the unit alone).
        if (number.isEmpty())
            return {};
        value = m_units ? (number + m_units->currentText()).trimmed() : number;
    } else {
        value = currentIndex() >= 0 ? itemText(currentIndex()) : QString();
    }
    return shownText(value);
}

// --- TColourCombo ----------------------------------------------------------------------------------

TColourCombo::TColourCombo(QWidget *parent) : TSeparatorCombo(parent)
{
    // activated comes from the user's choice alone, so FillColours and SelectColour do not emit
    // Changed.
    connect(this, &QComboBox::activated, this, [this] { Q_EMIT Changed(); });
}

void TColourCombo::FillColours()
{
    QStringList items = {NotSpecifiedItem()};
    for (const QString &colour : LoadCssColours().split(u','))
        if (!colour.trimmed().isEmpty())
            items << colour.trimmed();
    SetStoredItems(items);
    for (int i = 1; i < count(); ++i) {
        TColor colour = 0;
        if (ColourOfComboItem(StoredText(i), colour)) {
            QPixmap swatch(16, 12);
            // TColor holds red in the lowest byte: 0x0080FF splits into red 255, green 128 and
            // blue 0.
            swatch.fill(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
            setItemIcon(i, QIcon(swatch));
        }
    }
    setCurrentIndex(0);
}

void TColourCombo::SelectColour(const QString &colourText)
{
    QStringList items = StoredItems();
    int index = currentIndex();
    // SelectColourInCombo works on a copy of the items and may append to it. Only the entries past
    // the old size are added to the box, so the present items keep their swatches, and the index
    // is applied last because it may point to a new one.
    const qsizetype before = items.size();
    SelectColourInCombo(colourText, items, index);
    for (qsizetype i = before; i < items.size(); ++i) {
        AddStoredItem(items[i]);
        TColor colour = 0;
        if (ColourOfComboItem(items[i], colour)) {
            QPixmap swatch(16, 12);
            swatch.fill(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
            setItemIcon(count() - 1, QIcon(swatch));
        }
    }
    setCurrentIndex(index);
}

QString TColourCombo::ColourText() const { return currentIndex() >= 0 ? itemText(currentIndex()) : NotSpecifiedItem(); }

} // namespace kv::styles
