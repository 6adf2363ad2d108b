/*
 * Lets the user switch between open documents, either from numbered menu items or from a modal
 * list. Both take the documents from TMDI in index order and pass the chosen index to
 * SwitchToDocument, so a row or item number must stay equal to the document's index. The menu is
 * filled afresh on each call, after the items of the previous call are removed, and its last item
 * opens the list when there are more than ten documents.
 */
#include "ui/docwindow/windowlist.h"

#include "ui/common/ownedwindow.h"
#include "ui/docwindow/mdi.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TfrmWindowList::TfrmWindowList(TMDI *mdi, QWidget *parent) : QDialog(parent), m_mdi(mdi)
{
    setObjectName(u"frmWindowList"_s);
    setWindowTitle(u"Select Window"_s);
    resize(249, 232);
    auto *column = new QVBoxLayout(this);
    lstWindows = new QListWidget(this);
    lstWindows->setObjectName(u"lstWindows"_s);
    column->addWidget(lstWindows, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    btnOk = new QPushButton(u"&Ok"_s, this);
    btnOk->setObjectName(u"btnOk"_s);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(u"&Cancel"_s, this);
    btnCancel->setObjectName(u"btnCancel"_s);
    row->addWidget(btnOk);
    row->addWidget(btnCancel);
    column->addLayout(row);
    connect(btnOk, &QPushButton::clicked, this, &TfrmWindowList::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lstWindows, &QListWidget::itemDoubleClicked, this, &TfrmWindowList::lstWindowsDblClick);

    // Rows are added in index order and must not be sorted, because btnOkClick uses the row as the
    // document index.
    for (int i = 0; i < m_mdi->DocumentCount(); ++i)
        lstWindows->addItem(TMDI::ListNameOf(m_mdi->Document(i)));
    if (lstWindows->count() > 0)
        lstWindows->setCurrentRow(0);
}

void TfrmWindowList::btnOkClick()
{
    const int row = lstWindows->currentRow();
    // An empty list has row -1: nothing is switched, but the dialog still closes.
    if (row >= 0 && row < m_mdi->DocumentCount())
        m_mdi->SwitchToDocument(row);
    accept();
}

void TfrmWindowList::lstWindowsDblClick()
{
    btnOkClick();
}

void ShowWindowList(TMDI *mdi, QWidget *parent)
{
    TOwnedWindow<TfrmWindowList> list(mdi, parent);
    list->exec();
}

void FillWindowMenu(QMenu *menu, TMDI *mdi, QWidget *owner)
{
    const char *const dynamicItem = "kvWindowItem";
    // The loop runs over a returned copy of the action list, so removing from the menu does not
    // disturb it. The property marks the items added here; other menu entries stay.
    for (QAction *action : menu->actions()) {
        if (action->property(dynamicItem).toBool()) {
            menu->removeAction(action);
            action->deleteLater();
        }
    }
    const int active = mdi->ActiveIndex();
    for (int i = 0; i < mdi->DocumentCount(); ++i) {
        // With 12 documents, indexes 0 to 9 get items and index 10 adds this entry and ends the
        // loop. Exactly ten documents never reach it.
        if (i == 10) {
            auto *more = menu->addAction(u"&More Windows..."_s);
            more->setObjectName(u"mnuWindowMore"_s);
            more->setProperty(dynamicItem, true);
            QObject::connect(more, &QAction::triggered, owner, [mdi, owner] { ShowWindowList(mdi, owner); });
            break;
        }
        auto *item = menu->addAction(u"&"_s + QString::number(i + 1) + u' ' + TMDI::ListNameOf(mdi->Document(i)));
        // The number counts every action in the menu, fixed ones included: after three existing
        // actions the first item is pop3.
        item->setObjectName(u"pop"_s + QString::number(menu->actions().size() - 1));
        item->setProperty(dynamicItem, true);
        item->setCheckable(true);
        item->setChecked(i == active);
        // The index is captured, not the document, so the menu has to be filled again once
        // documents open, close or change places.
        QObject::connect(item, &QAction::triggered, owner, [mdi, i] { mdi->SwitchToDocument(i); });
    }
}
