/*
 * Shows the parsed structure of an HTML buffer as a tree and turns tree items back into text
 * ranges. The buffer's notifications reach the view through Listener: an edit the structure can
 * follow shifts its ranges in place, while others leave the parsed revision behind the buffer's.
 * Nearly every query first calls ensureParsed, which compares the two revisions and parses only
 * when they differ. Tree items hold indexes into the structure's element list, so a new parse must
 * be followed by a rebuild before an item is used again. View options and the filter change only
 * the tree, never the structure.
 */
#include "ui/navigation/navview.h"

#include "components/syntaxmanagers.h"
#include "components/textbuffer.h"
#include "documents/languagedocuments.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using kv::navigation::TNavElement;

namespace {
// Both the start and the end tag item carry their element's index; only end tag items also carry
// the second role, which makes GetSelectedRange report the end tag's range.
constexpr int kIndexRole = Qt::UserRole;
constexpr int kEndTagRole = Qt::UserRole + 1;
} // namespace

// Follows the buffer's edits: an edit of the text between tags moves the ranges after it at once;
// any other edit (and a load) marks the structure stale, read again once the edits rest.
class TKVNavView::Listener : public TTextBufferListener {
public:
    explicit Listener(TKVNavView *view) : m_view(view) {}
    // Has to arrive before the buffer changes, because the text about to be removed is read from
    // it here.
    qint32 Notify1(qint32 start, qint32 removed, qint32) override
    {
        m_view->aboutToReplace(start, removed);
        return kv::S_OK;
    }
    // The second half of the same edit, after the new text is in the buffer; it relies on what
    // Notify1 saved.
    qint32 Notify17(qint32 start, qint32, qint32 inserted, qint32 revision) override
    {
        m_view->replaced(start, inserted, revision);
        return kv::S_OK;
    }
    qint32 Notify18() override
    {
        m_view->textChanged();
        return kv::S_OK;
    }
    qint32 Notify20() override
    {
        m_view->textChanged();
        return kv::S_OK;
    }

private:
    TKVNavView *m_view;
};

TKVNavView::TKVNavView(QWidget *parent, const IElementSyntaxManager *syntax)
    : QWidget(parent), m_syntax(syntax), m_tree(new QTreeWidget(this)), m_updateTimer(new QTimer(this)),
      m_listener(new Listener(this))
{
    setObjectName(u"KVNavView"_s);
    m_tree->setObjectName(u"tvNavigation"_s);
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setExpandsOnDoubleClick(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);
    m_updateTimer->setSingleShot(true);
    // Starting a running timer begins its 300 ms again, so a burst of typing costs one parse after
    // the last edit. A hidden view skips even that and catches up in showEvent.
    m_updateTimer->setInterval(300);
    connect(m_updateTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            ensureParsed();
    });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (!item)
            return;
        qsizetype start = 0, length = 0;
        // The last argument is false while SelectAtPosition is choosing the item, and true when
        // the user or a right click does.
        if (GetSelectedRange(start, length))
            Q_EMIT OnSelectionChanged(start, length, !m_selecting);
    });
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // Makes the item under the pointer current first, so the range sent belongs to it. A click
        // on empty space keeps the current item; with none, offset and length go out as 0.
        if (QTreeWidgetItem *item = m_tree->itemAt(pos))
            m_tree->setCurrentItem(item);
        qsizetype start = 0, length = 0;
        GetSelectedRange(start, length);
        const QPoint global = m_tree->viewport()->mapToGlobal(pos);
        Q_EMIT OnRightClick(global.x(), global.y(), start, length);
    });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        m_tree->setCurrentItem(item);
        qsizetype start = 0, length = 0;
        if (!GetSelectedRange(start, length))
            return;
        // The tree's signal carries no position, so the mouse pointer's is used.
        const QPoint global = QCursor::pos();
        Q_EMIT OnDblClick(global.x(), global.y(), start, length);
    });
}

const IElementSyntaxManager *TKVNavView::syntax() const
{
    return m_syntax ? m_syntax : kv::LanguageHost().GetRuzodirUvarodEzi();
}

TKVNavView::~TKVNavView()
{
    // Unadvises the listener before it is deleted, so the buffer keeps no pointer to it.
    SetTextBuffer(nullptr);
    delete m_listener;
}

void TKVNavView::SetTextBuffer(ITextBuffer *buffer)
{
    if (buffer == m_buffer)
        return;
    if (m_buffer)
        m_buffer->Unadvise(m_cookie);
    m_buffer = buffer;
    m_cookie = m_buffer ? m_buffer->Advise(m_listener) : 0;
    // Revision -1 stands for never parsed. A hidden view leaves the new buffer unread until it is
    // shown or asked; with no buffer the tree is emptied at once.
    m_parsedRevision = -1;
    m_structure.Clear();
    m_treeStale = true;
    m_caretWhenShown = -1;
    if (!m_buffer || isVisible())
        ensureParsed();
}

// Must not touch the buffer, not even to unadvise. The old items stay in the tree for now, but
// with the structure empty GetSelectedRange rejects their indexes, and the next ensureParsed
// clears them.
void TKVNavView::ForgetTextBuffer()
{
    m_buffer = nullptr;
    m_cookie = 0;
    m_parsedRevision = -1;
    m_structure.Clear();
    m_treeStale = true;
}

void TKVNavView::aboutToReplace(qsizetype start, qsizetype removed)
{
    m_pendingEdit = false;
    // Ranges can only be shifted if they match the text before the edit. If the structure already
    // lags, no edit is pending and the next parse settles it.
    if (!m_buffer || m_parsedRevision < 0 || m_buffer->GetRevision() != m_parsedRevision)
        return;
    // Saves up to two characters ahead of the edit as context: for start 5 those at 3 and 4, for
    // start 1 only the one at 0.
    const qsizetype from = std::max<qsizetype>(0, start - 2);
    m_pendingBefore = m_buffer->GetText(from, start - from);
    m_pendingRemoved = m_buffer->GetText(start, removed);
    m_pendingEdit = true;
}

void TKVNavView::replaced(qsizetype start, qsizetype inserted, qint64 revision)
{
    if (!m_pendingEdit || !m_buffer)
        return;
    m_pendingEdit = false;
    const QString text = m_buffer->GetText(start, inserted);
    int changed = -1;
    ITextBuffer *buffer = m_buffer;
    // On refusal the parsed revision stays as it was, so the next ensureParsed sees a mismatch and
    // reads everything again.
    if (!m_structure.FollowTextEdit(start, m_pendingRemoved, text, m_pendingBefore,
                                    [buffer](qsizetype at, qsizetype length) { return buffer->GetText(at, length); }, &changed))
        return;
    // Taking over the new revision is what spares the parse: parsed at 7 and followed to 8, the
    // structure counts as current when the timer fires.
    m_parsedRevision = revision;
    // A start tag whose attributes changed shows them anew.
    if (changed >= 0 && size_t(changed) < m_items.size() && m_items[size_t(changed)])
        decorate(m_items[size_t(changed)], m_structure.Elements()[size_t(changed)]);
}

void TKVNavView::textChanged()
{
    m_updateTimer->start();
}

void TKVNavView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ensureParsed();
    // Catches up with the caret position FollowCaret stored while the view was hidden.
    if (m_caretWhenShown >= 0)
        SelectAtPosition(m_caretWhenShown);
}

const kv::navigation::THtmlStructure &TKVNavView::Structure()
{
    ensureParsed();
    return m_structure;
}

void TKVNavView::Refresh()
{
    m_parsedRevision = -1;
    ensureParsed();
}

void TKVNavView::ensureParsed()
{
    if (m_buffer && m_buffer->GetRevision() != m_parsedRevision) {
        Q_EMIT OnStartParsing();
        const QString text = m_buffer->GetText(0, m_buffer->GetLength());
        m_structure.Parse(text, syntax());
        m_parsedRevision = m_buffer->GetRevision();
        m_treeStale = true;
        Q_EMIT OnStopParsing();
    } else if (!m_buffer && !m_structure.Elements().empty()) {
        m_structure.Clear();
        m_treeStale = true;
    }
    // A hidden tree that is still empty can wait. One with items is rebuilt even when hidden,
    // since its items hold indexes into the previous element list.
    if (m_treeStale && (isVisible() || m_tree->topLevelItemCount() > 0 || !m_buffer))
        rebuildTree();
}

QString TKVNavView::captionOf(const TNavElement &element) const
{
    switch (element.Kind) {
    case TNavElement::Comment:
        return u"<!-- -->"_s;
    case TNavElement::Declaration:
        return u"<"_s + element.Name.toUpper() + u">"_s;
    case TNavElement::StrayEndTag:
        return u"</"_s + element.Name.toUpper() + u">"_s;
    case TNavElement::Element:
        break;
    }
    QString caption;
    if (m_view == 1) {
        // The object view names an element by its id or name, then its kind.
        QString id;
        // A later id replaces a name found earlier, but a name never replaces an id that has a
        // value. An a element with name top and id x reads x (A).
        for (const auto &attribute : element.Attributes)
            if (attribute.first == u"id" || (id.isEmpty() && attribute.first == u"name"))
                id = attribute.second;
        caption = id.isEmpty() ? element.Name.toUpper() : id + u" ("_s + element.Name.toUpper() + u")"_s;
        if (id.isEmpty() && syntax())
            if (const TElementInfo *info = syntax()->FindElement(element.Name))
                if (!info->Description.isEmpty())
                    caption += u" - "_s + info->Description;
    } else {
        caption = u"<"_s + element.Name.toUpper();
        if (m_showAttributes)
            for (const auto &attribute : element.Attributes) {
                // An attribute with an empty value shows as its bare name, so an empty alt appears
                // as alt.
                caption += u' ' + attribute.first;
                if (!attribute.second.isEmpty())
                    caption += u"=\""_s + attribute.second + u'"';
            }
        caption += u'>';
    }
    return caption;
}

bool TKVNavView::lacksAccessibility(const TNavElement &element)
{
    // Tests presence, not value: an image with an empty alt is not marked. Names are compared
    // exactly, so they are expected in lower case.
    auto has = [&element](const QString &name) {
        for (const auto &attribute : element.Attributes)
            if (attribute.first == name)
                return true;
        return false;
    };
    const QString &name = element.Name;
    if (name == u"img" || name == u"area" || name == u"applet")
        return !has(u"alt"_s);
    if (name == u"input") {
        for (const auto &attribute : element.Attributes)
            if (attribute.first == u"type" && attribute.second.compare(u"image"_s, Qt::CaseInsensitive) == 0)
                return !has(u"alt"_s);
        return false;
    }
    if (name == u"frame" || name == u"iframe")
        return !has(u"title"_s);
    if (name == u"table")
        return !has(u"summary"_s) && !has(u"aria-label"_s);
    return false;
}

void TKVNavView::decorate(QTreeWidgetItem *item, const TNavElement &element)
{
    item->setText(0, captionOf(element));
    if (m_showAccessibility && element.Kind == TNavElement::Element && lacksAccessibility(element)) {
        // One look-up in the icon theme, not one per element of a long page.
        if (m_accessibilityIcon.isNull())
            m_accessibilityIcon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
        item->setIcon(0, m_accessibilityIcon);
        item->setToolTip(0, tr("Missing accessibility attributes"));
    } else {
        // An item can be decorated again after an attribute edit, so an earlier mark has to be
        // cleared.
        item->setIcon(0, QIcon());
        item->setToolTip(0, QString());
    }
}

void TKVNavView::addElement(QTreeWidgetItem *parent, int index)
{
    const TNavElement &element = m_structure.Elements()[size_t(index)];
    // A filtered-out element gets no item but its children are still visited with the parent
    // passed through. If body is hidden, its p hangs directly under html.
    const bool shown = (element.Group & m_filter) != 0;
    QTreeWidgetItem *item = parent;
    if (shown) {
        item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        item->setData(0, kIndexRole, index);
        if (element.Error) {
            item->setForeground(0, m_errorFore);
            item->setBackground(0, m_errorBack);
        }
        decorate(item, element);
        m_items[size_t(index)] = item;
    }
    for (int child : element.Children)
        addElement(item, child);
    // Comes after the children so that an embedded end tag is the last child, and otherwise the
    // next sibling. End tag items are not entered in m_items, so itemOf leads to start tags only.
    if (shown && m_showEndTags && element.Kind == TNavElement::Element && element.EndTagStart >= 0) {
        QTreeWidgetItem *endParent = m_embedEndTags ? item : parent;
        auto *end = endParent ? new QTreeWidgetItem(endParent) : new QTreeWidgetItem(m_tree);
        end->setText(0, u"</"_s + element.Name.toUpper() + u">"_s);
        end->setData(0, kIndexRole, index);
        end->setData(0, kEndTagRole, true);
    }
}

void TKVNavView::rebuildTree()
{
    Q_EMIT OnStartUpdating();
    // Clearing the tree changes its current item; blocking the signals keeps that from going out
    // as a selection. The former selection is not restored.
    const QSignalBlocker block(m_tree);
    m_tree->setUpdatesEnabled(false);
    m_tree->clear();
    // The clear above deleted the items, so the old pointers are dropped; elements without an item
    // keep a null here.
    m_items.assign(m_structure.Elements().size(), nullptr);
    for (int root : m_structure.Roots())
        addElement(nullptr, root);
    m_tree->expandAll();
    m_tree->setUpdatesEnabled(true);
    m_treeStale = false;
    Q_EMIT OnStopUpdating();
}

QTreeWidgetItem *TKVNavView::itemOf(int index) const
{
    // The nearest shown element holding it.
    for (; index >= 0; index = m_structure.Elements()[size_t(index)].Parent)
        if (size_t(index) < m_items.size() && m_items[size_t(index)])
            return m_items[size_t(index)];
    return nullptr;
}

void TKVNavView::FollowCaret(qsizetype offset)
{
    if (isVisible())
        SelectAtPosition(offset);
    else
        m_caretWhenShown = offset;
}

void TKVNavView::SelectAtPosition(qsizetype offset)
{
    // A direct request overrides a caret position remembered earlier.
    m_caretWhenShown = -1;
    ensureParsed();
    if (m_treeStale)
        rebuildTree();
    QTreeWidgetItem *item = itemOf(m_structure.ElementAt(offset));
    if (!item || item == m_tree->currentItem())
        return;
    // The tree emits its change signal inside setCurrentItem, so the flag needs to be set only
    // around these calls.
    m_selecting = true;
    m_tree->setCurrentItem(item);
    m_tree->scrollToItem(item);
    m_selecting = false;
}

bool TKVNavView::GetElementRange(qsizetype offset, qsizetype &start, qsizetype &end)
{
    ensureParsed();
    return m_buffer && m_structure.GetElementRange(offset, start, end);
}

bool TKVNavView::GetMatchingTagRange(qsizetype offset, qsizetype &start, qsizetype &end)
{
    ensureParsed();
    return m_buffer && m_structure.GetMatchingTagRange(offset, start, end);
}

bool TKVNavView::GetSelectedRange(qsizetype &start, qsizetype &length) const
{
    const QTreeWidgetItem *item = m_tree->currentItem();
    if (!item || !item->data(0, kIndexRole).isValid())
        return false;
    const int index = item->data(0, kIndexRole).toInt();
    // The index may outlive the structure it came from, for instance after ForgetTextBuffer, so it
    // is checked against the present list.
    if (index < 0 || size_t(index) >= m_structure.Elements().size())
        return false;
    const TNavElement &element = m_structure.Elements()[size_t(index)];
    if (item->data(0, kEndTagRole).toBool()) {
        start = element.EndTagStart;
        // The callers get a length, not an end: an end tag from 40 to 44 gives start 40 and length
        // 4.
        length = element.EndTagEnd - element.EndTagStart;
    } else {
        start = element.Start;
        length = element.End - element.Start;
    }
    return true;
}

void TKVNavView::SetCurrentView(int view)
{
    if (view == m_view)
        return;
    m_view = view;
    m_treeStale = true;
    rebuildTree();
}

// An unchanged value returns early, which saves a full rebuild for each option the panel sets at
// start.
#define KV_NAV_OPTION(Setter, member)                                                                 \
    void TKVNavView::Setter(bool on)                                                                  \
    {                                                                                                 \
        if (on == member)                                                                             \
            return;                                                                                   \
        member = on;                                                                                  \
        m_treeStale = true;                                                                           \
        rebuildTree();                                                                                \
    }
KV_NAV_OPTION(SetShowEndTags, m_showEndTags)
KV_NAV_OPTION(SetDoveDudiZuvi, m_embedEndTags)
KV_NAV_OPTION(SetShowAttributes, m_showAttributes)
KV_NAV_OPTION(SetShowAccessibility, m_showAccessibility)
#undef KV_NAV_OPTION

void TKVNavView::SetTagFilter(int filter)
{
    // Bits outside the known groups are dropped before the comparison, so they cannot cause a
    // rebuild by themselves.
    filter &= kv::navigation::tgAll;
    if (filter == m_filter)
        return;
    m_filter = filter;
    m_treeStale = true;
    rebuildTree();
}

// Colours are put on items only in addElement, so a new one shows after a rebuild.
void TKVNavView::SetErrorForeColor(const QColor &colour)
{
    m_errorFore = colour;
    m_treeStale = true;
    rebuildTree();
}

void TKVNavView::SetErrorBackColor(const QColor &colour)
{
    m_errorBack = colour;
    m_treeStale = true;
    rebuildTree();
}
