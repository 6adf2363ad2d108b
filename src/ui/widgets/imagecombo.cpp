/*
 * Builds combo boxes whose rows carry a raw pointer under a private item role, and tells the owner
 * when a popup selection is accepted, cancelled or closed. Model signals route the pointer of a
 * row about to go into the virtual DeleteItem, where the image combo frees the item object it
 * made. The image combo leaves the row text empty and keeps caption, image and indent in that
 * object; the popup's delegate and the closed box's paintEvent both end in DrawItem. The row
 * height follows the font and the image list through UpdateItemHeight, and needs an owner-drawn
 * style to be set first.
 */
#include "ui/widgets/imagecombo.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace {

// Kept clear of Qt::UserRole itself, which addItem uses for its user data, so that data and this
// pointer do not overwrite each other.
const int kObjectRole = Qt::UserRole + 7;

class ImageComboDelegate : public QStyledItemDelegate {
public:
    explicit ImageComboDelegate(TPTCustomImageCombo *combo) : QStyledItemDelegate(combo), m_combo(combo) {}
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        m_combo->DrawItem(*p, index.row(), option.rect, option.state & QStyle::State_Selected, true);
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Example: indent 2 at 12 pixels per level with images 16 wide gives 24 + 0 + 16 + 4 + 1 =
        // 45, to which the caption's width and 4 are added; the null rectangle has left edge 0.
        TPTImageComboItem *item = m_combo->GetImageItem(index.row());
        const int w = item ? m_combo->CaptionLeft(item->Indent, QRect()) + option.fontMetrics.horizontalAdvance(item->Caption) + 4
                           : 20;
        return {w, m_combo->ItemHeight()};
    }

private:
    TPTCustomImageCombo *m_combo;
};

} // namespace

int TImageList::Add(const QPixmap &image)
{
    m_images << image;
    return int(m_images.size()) - 1;
}

// --- combo with selection events -----------------------------------------------------------------

TPTCustomCombobox::TPTCustomCombobox(QWidget *parent) : QComboBox(parent)
{
    // Every item that goes, by removal or clearing, passes its data through the hook once.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
        for (int i = first; i <= last; ++i)
            if (void *data = ItemObject(i)) {
                // The row lets go of the pointer before the hook runs, so a handler that looks the
                // row up finds null instead of an object about to be freed.
                SetItemObject(i, nullptr);
                DeleteItem(data);
            }
    });
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        for (int i = 0; i < count(); ++i)
            if (void *data = ItemObject(i))
                DeleteItem(data);
    });
    // A choice in the list (click or Enter) ends the selection with OK.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this] {
        // activated also comes for keys or the wheel on a closed list, so the flag can be left set
        // without a popup; showPopup clears it.
        m_chosen = true;
        DoSelEndOk();
    });
}

TPTCustomCombobox::~TPTCustomCombobox()
{
    // Items still there when the box goes pass their data through the hook too.
    const QSignalBlocker block(this);
    while (count() > 0)
        removeItem(count() - 1);
}

void TPTCustomCombobox::SetStyle(TComboBoxStyle style)
{
    m_style = style;
    setEditable(style == csDropDown || style == csSimple);
}

void TPTCustomCombobox::SetItemHeight(int height)
{
    if (height == m_itemHeight || (m_style != csOwnerDrawFixed && m_style != csOwnerDrawVariable))
        return;
    m_itemHeight = height;
    ApplyItemHeight();
}

void TPTCustomCombobox::ApplyItemHeight()
{
    updateGeometry();
    if (view())
        view()->doItemsLayout();
    update();
}

void *TPTCustomCombobox::ItemObject(int index) const
{
    return reinterpret_cast<void *>(itemData(index, kObjectRole).value<quintptr>());
}

void TPTCustomCombobox::SetItemObject(int index, void *data)
{
    setItemData(index, QVariant::fromValue(reinterpret_cast<quintptr>(data)), kObjectRole);
}

void TPTCustomCombobox::DeleteItem(void *data)
{
    if (OnDeleteItem)
        OnDeleteItem(this, data);
}

void TPTCustomCombobox::showPopup()
{
    m_chosen = false;
    QComboBox::showPopup();
}

void TPTCustomCombobox::hidePopup()
{
    QComboBox::hidePopup();
    // The list hides before the box reports the choice made in it; the end of the selection and the
    // closing are told once that report had its chance, in the order OK or cancel, then close-up.
    QMetaObject::invokeMethod(this, [this] {
        if (!m_chosen)
            DoSelEndCancel();
        DoCloseUp();
        m_chosen = false;
    }, Qt::QueuedConnection);
}

void TPTCustomCombobox::DoCloseUp()
{
    if (OnCloseUp)
        OnCloseUp(this);
}

void TPTCustomCombobox::DoSelEndCancel()
{
    if (OnSelEndCancel)
        OnSelEndCancel(this);
}

void TPTCustomCombobox::DoSelEndOk()
{
    if (OnSelEndOk)
        OnSelEndOk(this);
}

// --- image combo -----------------------------------------------------------------------------------

void TPTImageComboItem::SetOverlayIndex(int index)
{
    m_overlayIndex = index;
    if (m_owner)
        m_owner->update();
}

TPTCustomImageCombo::TPTCustomImageCombo(QWidget *parent) : TPTCustomCombobox(parent)
{
    // The style comes first because SetItemHeight, reached through UpdateItemHeight, ignores
    // styles that are not owner-drawn.
    SetStyle(csOwnerDrawFixed);
    setItemDelegate(new ImageComboDelegate(this));
    UpdateItemHeight();
}

// The rows are emptied here and not left to the base destructor: there the virtual call would
// reach only the base DeleteItem, and the item objects would not be freed.
TPTCustomImageCombo::~TPTCustomImageCombo()
{
    const QSignalBlocker block(this);
    while (count() > 0)
        removeItem(count() - 1); // every item passes the deletion hook
}

void TPTCustomImageCombo::SetAutoSizeHeight(bool on)
{
    m_autoSizeHeight = on;
    UpdateItemHeight();
}

void TPTCustomImageCombo::SetImageList(TImageList *list)
{
    m_imageList = list;
    update();
    UpdateItemHeight();
}

void TPTCustomImageCombo::SetIndentPixels(int n)
{
    if (n == m_indentPixels)
        return;
    m_indentPixels = n;
    update();
}

int TPTCustomImageCombo::AutoItemHeight() const
{
    // A font 15 high gives 17; an image list 32 high raises that to 32, one 16 high leaves it.
    int h = std::abs(fontMetrics().height()) + 2;
    if (m_imageList)
        h = std::max(h, m_imageList->Height());
    return h;
}

void TPTCustomImageCombo::UpdateItemHeight()
{
    if (m_autoSizeHeight)
        SetItemHeight(AutoItemHeight());
}

void TPTCustomImageCombo::changeEvent(QEvent *event)
{
    TPTCustomCombobox::changeEvent(event);
    if (event->type() == QEvent::FontChange && !m_inFontChange) {
        m_inFontChange = true;
        UpdateItemHeight();
        m_inFontChange = false;
    }
}

TPTImageComboItem *TPTCustomImageCombo::AddItem(const QString &caption, int imageIndex, int indent)
{
    auto *item = new TPTImageComboItem(this);
    item->Caption = caption;
    item->ImageIndex = imageIndex;
    item->Indent = indent;
    // The first row added to an empty box can become current at once, before the object is
    // attached; a handler of that change gets null from GetImageItem.
    addItem(QString());
    item->Index = count() - 1;
    SetItemObject(item->Index, item);
    setItemData(item->Index, caption, Qt::AccessibleTextRole);
    return item;
}

TPTImageComboItem *TPTCustomImageCombo::InsertItem(int position, const QString &caption, int imageIndex, int indent)
{
    auto *item = new TPTImageComboItem(this);
    item->Caption = caption;
    item->ImageIndex = imageIndex;
    item->Indent = indent;
    insertItem(position, QString());
    // Qt moves a position out of range to the nearest end, and the clamp finds the same row:
    // position 9 in a box of three goes to row 3.
    const int at = std::clamp(position, 0, count() - 1);
    SetItemObject(at, item);
    setItemData(at, caption, Qt::AccessibleTextRole);
    return item;
}

TPTImageComboItem *TPTCustomImageCombo::GetImageItem(int n) const
{
    return static_cast<TPTImageComboItem *>(ItemObject(n));
}

// Both handlers run while the object is still alive, and it is deleted last; a pointer put on a
// row with SetItemObject must therefore be a TPTImageComboItem made with new.
void TPTCustomImageCombo::DeleteItem(void *data)
{
    auto *item = static_cast<TPTImageComboItem *>(data);
    if (OnDeleteImageItem)
        OnDeleteImageItem(this, item);
    TPTCustomCombobox::DeleteItem(data);
    delete item;
}

int TPTCustomImageCombo::CaptionLeft(int level, const QRect &rect) const
{
    // Room for an image is kept even when the item has none, so captions of one level line up.
    return level * m_indentPixels + rect.left() + (m_imageList ? m_imageList->Width() + 4 : 4) + 1;
}

void TPTCustomImageCombo::DrawItem(QPainter &p, int index, const QRect &rect, bool selected, bool inList)
{
    if (OnDrawItem) {
        OnDrawItem(this, p, index, rect, selected);
        return;
    }
    TPTImageComboItem *item = GetImageItem(index);
    if (!item)
        return;
    const int level = inList ? item->Indent : 0;
    const QPalette &pal = palette();
    p.fillRect(rect, pal.color(QPalette::Base));
    if (m_imageList && item->ImageIndex >= 0) {
        const int x = level * m_indentPixels + rect.left() + 2;
        // bottom() is the last pixel row inside, hence the + 1: in a rectangle from 0 to 19 an
        // image 16 high starts at (0 + 19 + 1 - 16) / 2 = 2.
        const int y = (rect.top() + rect.bottom() + 1 - m_imageList->Height()) / 2;
        const QPixmap image = m_imageList->Image(item->ImageIndex);
        p.drawPixmap(x, y, image);
        if (selected) { // the image blended with the highlight colour
            QColor blend = pal.color(QPalette::Highlight);
            blend.setAlpha(96);
            p.fillRect(QRect(x, y, image.width(), image.height()), blend);
        }
        // Drawn after the tint, so the overlay keeps its own colours.
        if (item->OverlayIndex() >= 0)
            p.drawPixmap(x, y, m_imageList->Image(item->OverlayIndex()));
    }
    if (item->Caption.isEmpty())
        return;
    const int left = CaptionLeft(level, rect);
    // Only the caption's box is highlighted, not the whole row: a caption 40 wide starting at 45
    // fills 45 to 87, which is 43 pixels.
    const QRect box(QPoint(left, rect.top()), QPoint(left + p.fontMetrics().horizontalAdvance(item->Caption) + 3 - 1,
                                                     rect.bottom()));
    p.fillRect(box, pal.color(selected ? QPalette::Highlight : QPalette::Base));
    p.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    p.drawText(box.left() + 1, box.top() + 1 + (box.height() - 2 - p.fontMetrics().height()) / 2 + p.fontMetrics().ascent(),
               item->Caption);
}

void TPTCustomImageCombo::keyPressEvent(QKeyEvent *event)
{
    // The extended keyboard interface: the down arrow opens the list.
    if (event->key() == Qt::Key_Down && !(event->modifiers() & ~Qt::KeypadModifier)) {
        showPopup();
        event->accept();
        return;
    }
    TPTCustomCombobox::keyPressEvent(event);
}

void TPTCustomImageCombo::paintEvent(QPaintEvent *)
{
    QStylePainter p(this);
    QStyleOptionComboBox o;
    initStyleOption(&o);
    // Text and icon are emptied so that the style draws only the frame and the arrow; DrawItem
    // then fills the field.
    o.currentText.clear();
    o.currentIcon = QIcon();
    p.drawComplexControl(QStyle::CC_ComboBox, o);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, this);
    if (currentIndex() >= 0)
        DrawItem(p, currentIndex(), field, false, false);
}
