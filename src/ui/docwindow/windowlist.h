#pragma once
// TfrmWindowList: the "Select Window" dialog. It lists the open documents in tab order, each by its
// remote name, else its file name, else "Untitled", and switches to the one chosen; the choice goes
// by position, so that two untitled documents stay apart.

#include <QDialog>

class QListWidget;
class QMenu;
class QPushButton;
class TMDI;

class TfrmWindowList : public QDialog {
    Q_OBJECT
public:
    TfrmWindowList(TMDI *mdi, QWidget *parent = nullptr);

    QListWidget *lstWindows;
    QPushButton *btnOk;
    QPushButton *btnCancel;

public Q_SLOTS:
    void btnOkClick();
    void lstWindowsDblClick();

private:
    TMDI *m_mdi;
};

// Shows the dialog modally over the parent and frees it.
void ShowWindowList(TMDI *mdi, QWidget *parent);

// Fills the Window menu after its separator: one item per document in tab order ("&1 name"), the
// active one checked, at most ten, then "&More Windows..." for the rest.
void FillWindowMenu(QMenu *menu, TMDI *mdi, QWidget *owner);
