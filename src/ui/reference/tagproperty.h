#pragma once
// The tag property viewer ("Properties"): one HTML element as the element-syntax manager describes
// it, in a tree (the element, its attributes in upper case, their predefined values), with the
// description of the selected node, the standards that define it and, for the element, whether its
// closing tag is required.

#include <QDialog>

class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class IElementSyntaxManager;

class TfrmTagProperty : public QDialog {
    Q_OBJECT
public:
    // The manager is not owned.
    explicit TfrmTagProperty(IElementSyntaxManager *manager, QWidget *parent = nullptr);

    // Fills the tree for an element (false when the manager does not know it) and selects the node
    // of the attribute and value given (empty: the element, the attribute).
    bool FillTree(const QString &element, const QString &attribute = QString(), const QString &value = QString());
    void ShowSelectedNode();
    // The names of the standards of the set flags, bit 0 first (the list sorts them).
    void ListDefiningSyntaxes(quint32 flags);
    // The name of the standard of one flag bit.
    static QString SyntaxName(quint32 flag);

    QTreeWidget *treeElement;
    QLabel *lblDesc;
    QListWidget *lstSyntaxDefined;
    QLabel *lblExtraDesc;
    QPushButton *btnClose;

private:
    IElementSyntaxManager *m_manager;
};
