/*
 * Shows a document's undo or redo steps in a pop-up list and hands the chosen row number back to
 * the document. Mode, document and level have to be set before the window is shown, because
 * showEvent fills the list from them. The window deletes itself on closing, so no pointer to it
 * may be used after that.
 */
#include "ui/editing/undolist.h"

#include "documents/kvdocument.h"

#include <QListWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TfrmUndo::TfrmUndo(QWidget *parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(u"frmUndo"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(144, 121);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setObjectName(u"lstUndo"_s);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this, [this] { lstUndoClick(); });
    connect(m_list, &QListWidget::itemActivated, this, [this] { lstUndoClick(); });
}

void TfrmUndo::showEvent(QShowEvent *event)
{
    FillList();
    QWidget::showEvent(event);
}

void TfrmUndo::FillList()
{
    m_list->clear();
    if (m_document) {
        const int count = UndoMode == 1 ? m_document->UndoCount() : m_document->RedoCount();
        // With 25 steps and a level of 10, rows 0 to 9 are listed, and a row number is also the
        // step's index.
        for (int i = 0; i < qMin(count, m_level); ++i)
            m_list->addItem(UndoMode == 1 ? m_document->GetUndoDescription(i) : m_document->GetRedoDescription(i));
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

void TfrmUndo::lstUndoClick()
{
    const int n = m_list->currentRow();
    // An empty list has row -1: no step is run and the window just closes.
    if (n >= 0 && m_document) {
        if (UndoMode == 1)
            m_document->UndoSteps(n);
        else
            m_document->RedoSteps(n);
    }
    close();
}
