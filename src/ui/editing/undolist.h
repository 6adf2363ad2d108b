#pragma once
// TfrmUndo: the drop-down list of the undo (or redo) steps of the active document, most recent
// first. Choosing an entry undoes (redoes) every step down to and including it; a click elsewhere
// closes the list.

#include <QWidget>

class QListWidget;
class TKVDocument;

class TfrmUndo : public QWidget {
    Q_OBJECT
public:
    explicit TfrmUndo(QWidget *parent = nullptr);
    // 1: undo steps; any other value: redo steps.
    int UndoMode = 1;
    // The document whose steps are listed (none: an empty list).
    void SetDocument(TKVDocument *document) { m_document = document; }
    // The most entries shown (the UndoLevel option).
    void SetLevel(int level) { m_level = level; }
    QListWidget *List() const { return m_list; }
    // Fills the list (FormShow).
    void FillList();
    // Undoes or redoes through the chosen entry and closes (lstUndoClick).
    void lstUndoClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QListWidget *m_list;
    TKVDocument *m_document = nullptr;
    int m_level = 10;
};
