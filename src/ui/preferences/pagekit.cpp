#include "ui/preferences/pagekit.h"

#include <QIcon>

using namespace Qt::Literals::StringLiterals;

namespace kv::preferences {

QToolButton *MakeOpenButton(QWidget *parent, const QString &name)
{
    auto *button = Named(new QToolButton(parent), name);
    button->setIcon(QIcon::fromTheme(u"document-open"_s, QIcon::fromTheme(u"folder-open"_s)));
    if (button->icon().isNull())
        button->setText(u"..."_s);
    button->setToolTip(u"Browse"_s);
    return button;
}

QHBoxLayout *Row(QBoxLayout *layout, const QList<QWidget *> &widgets, bool stretch)
{
    auto *row = new QHBoxLayout;
    for (QWidget *w : widgets)
        row->addWidget(w);
    if (stretch)
        row->addStretch(1);
    layout->addLayout(row);
    return row;
}

} // namespace kv::preferences
