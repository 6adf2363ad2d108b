/*
 * Presents one HTML element from the syntax manager as a tree of element, attributes and values,
 * with details that follow the current node. FillTree builds the tree and picks the node to
 * select; ShowSelectedNode then fills the description and the list of standards, and runs again on
 * each change of the current item. The nodes hold no pointers into the syntax data: the element
 * and attribute are looked up again by the node texts, which are upper case, so the manager has to
 * find names written that way.
 */
#include "ui/reference/tagproperty.h"

#include "components/syntaxmanagers.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TfrmTagProperty::TfrmTagProperty(IElementSyntaxManager *manager, QWidget *parent) : QDialog(parent), m_manager(manager)
{
    setObjectName(u"frmTagProperty"_s);
    setWindowTitle(u"Properties"_s);
    resize(417, 268);
    auto *grid = new QGridLayout(this);
    treeElement = new QTreeWidget(this);
    treeElement->setObjectName(u"treeElement"_s);
    treeElement->setHeaderHidden(true);
    treeElement->setRootIsDecorated(false);
    treeElement->setItemsExpandable(false);
    // The tree sorts itself, so the order in which FillTree adds nodes does not matter and nodes
    // have to be remembered by pointer, not by row.
    treeElement->setSortingEnabled(true);
    treeElement->sortByColumn(0, Qt::AscendingOrder);
    grid->addWidget(treeElement, 0, 0, 3, 1);
    auto *description = new QGroupBox(u"Description "_s, this);
    auto *d = new QVBoxLayout(description);
    lblDesc = new QLabel(description);
    lblDesc->setObjectName(u"lblDesc"_s);
    lblDesc->setWordWrap(true);
    d->addWidget(lblDesc);
    grid->addWidget(description, 0, 1);
    auto *defined = new QGroupBox(u"Defined in "_s, this);
    auto *l = new QVBoxLayout(defined);
    lstSyntaxDefined = new QListWidget(defined);
    lstSyntaxDefined->setObjectName(u"lstSyntaxDefined"_s);
    lstSyntaxDefined->setSortingEnabled(true);
    l->addWidget(lstSyntaxDefined);
    grid->addWidget(defined, 1, 1);
    lblExtraDesc = new QLabel(u"Closing tag required?"_s, this);
    lblExtraDesc->setObjectName(u"lblExtraDesc"_s);
    grid->addWidget(lblExtraDesc, 2, 1);
    btnClose = new QPushButton(u"&OK"_s, this);
    btnClose->setObjectName(u"btnClose"_s);
    btnClose->setDefault(true);
    grid->addWidget(btnClose, 3, 1, Qt::AlignRight);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(treeElement, &QTreeWidget::currentItemChanged, this, &TfrmTagProperty::ShowSelectedNode);
}

// Expects exactly one bit: a combination of flags or an unknown bit gives an empty string, which
// ListDefiningSyntaxes leaves out.
QString TfrmTagProperty::SyntaxName(quint32 flag)
{
    switch (flag) {
    case sfHtml401:
        return u"HTML 4.01"_s;
    case sfXhtml10:
        return u"XHTML 1.0"_s;
    case sfHtml5:
        return u"HTML5"_s;
    case sfDeprecated:
        return u"Deprecated or obsolete"_s;
    case sfExtension:
        return u"Browser extension"_s;
    default:
        return QString();
    }
}

bool TfrmTagProperty::FillTree(const QString &element, const QString &attribute, const QString &value)
{
    // Clearing may report a change to no current item, which ShowSelectedNode ignores. For an
    // unknown element the tree then stays empty.
    treeElement->clear();
    const TElementInfo *info = m_manager ? m_manager->FindElement(element) : nullptr;
    if (!info)
        return false;
    auto *root = new QTreeWidgetItem(treeElement, {info->Name.toUpper()});
    // The selection starts at the element and moves deeper only on a match, so an unknown
    // attribute leaves the element selected and an unknown value leaves its attribute selected.
    QTreeWidgetItem *select = root;
    for (const TAttributeInfo *a : info->Attributes) {
        auto *node = new QTreeWidgetItem(root, {a->Name.toUpper()});
        if (!attribute.isEmpty() && a->Name.compare(attribute, Qt::CaseInsensitive) == 0)
            select = node;
        for (const QString &v : a->Values) {
            auto *valueNode = new QTreeWidgetItem(node, {v});
            // Only values below the chosen attribute can match, since select equals node just
            // there. The first match moves select off the node, so a repeated value cannot take
            // over.
            if (select == node && !value.isEmpty() && v.compare(value, Qt::CaseInsensitive) == 0)
                select = valueNode;
        }
    }
    treeElement->expandAll();
    treeElement->setCurrentItem(select);
    // Called directly too, so that the details are filled even if setting the current item brings
    // no change signal.
    ShowSelectedNode();
    return true;
}

void TfrmTagProperty::ShowSelectedNode()
{
    QTreeWidgetItem *node = treeElement->currentItem();
    if (!node || !m_manager)
        return;
    // The number of parents tells the kind of node: 0 is the element, 1 an attribute, 2 a value.
    int level = 0;
    for (QTreeWidgetItem *p = node->parent(); p; p = p->parent())
        ++level;
    QTreeWidgetItem *root = node;
    while (root->parent())
        root = root->parent();
    const TElementInfo *element = m_manager->FindElement(root->text(0));
    QString description;
    quint32 flags = 0;
    if (element && level == 0) {
        description = element->Description;
        flags = element->Standards;
        lblExtraDesc->setText(element->EndTag == TEndTagRule::Required ? u"Closing tag required."_s
                                                                      : u"Closing tag not required."_s);
    } else if (element) {
        // A value node is looked up through its parent, the attribute it belongs to.
        const QString attributeName = level == 1 ? node->text(0) : node->parent()->text(0);
        const TAttributeInfo *attribute = m_manager->FindAttribute(*element, attributeName);
        if (attribute && level == 1) {
            description = attribute->Description;
            flags = attribute->Standards;
        } else if (attribute) {
            // Values have no description or standards of their own in the syntax data.
            lblExtraDesc->clear();
        }
    }
    // For a value the description is still empty and the flags are 0, so it shows this fallback
    // text and an empty list of standards.
    lblDesc->setText(description.isEmpty() ? u"No description available"_s : description);
    ListDefiningSyntaxes(flags);
}

void TfrmTagProperty::ListDefiningSyntaxes(quint32 flags)
{
    lstSyntaxDefined->clear();
    // Tests each of the 32 bits by itself; flags of 5, for example, ask SyntaxName for 1 and for
    // 4. The unsigned 1u keeps the shift to bit 31 well defined.
    for (int bit = 0; bit < 32; ++bit)
        if (flags & (1u << bit)) {
            const QString name = SyntaxName(1u << bit);
            if (!name.isEmpty())
                lstSyntaxDefined->addItem(name);
        }
}
