#pragma once
// The path combo: the places above a folder, indented by level (Desktop, Home, the file system's
// root, then the chain of folders down to the current one, shown with an open folder), linked to a
// shell file list.

#include <QComboBox>
#include <QPointer>

class TPTShellList;

class TPTShellCombo : public QComboBox {
    Q_OBJECT
public:
    explicit TPTShellCombo(QWidget *parent = nullptr);

    // Fills the items for the folder and selects it; the linked list follows.
    void SetPath(const QString &folder);
    QString Path() const { return m_path; }
    // Goes up the given number of levels of the chain (never above the file system's root).
    void GoUp(int levels = 1);
    void SetShellList(TPTShellList *list);

    // The rows the combo shows for a folder: display text, path, indent.
    struct TItem {
        QString Text, Path;
        int Indent = 0;
    };
    static QList<TItem> ItemsFor(const QString &folder);

Q_SIGNALS:
    void PathChanged(const QString &folder);

private:
    void fill();

    QString m_path;
    QPointer<TPTShellList> m_list;
    bool m_filling = false;
};
