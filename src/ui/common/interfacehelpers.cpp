#include "ui/common/interfacehelpers.h"

#include <QWidget>

#include <algorithm>

QChar DigitKeyFilter(QChar key)
{
    if ((key >= u'0' && key <= u'9') || key == QChar(8))
        return key;
    return QChar(0);
}

void EnableChildControls(QWidget *control, bool enabled)
{
    if (!control)
        return;
    const QList<QWidget *> children = control->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        child->setEnabled(enabled);
    control->setEnabled(enabled);
}

void CenterImageInParent(QWidget *picture)
{
    if (!picture || !picture->parentWidget())
        return;
    const QWidget *parent = picture->parentWidget();
    const int left = std::max(0, parent->width() / 2 - picture->width() / 2);
    const int top = std::max(0, parent->height() / 2 - picture->height() / 2);
    picture->setGeometry(left, top, picture->width(), picture->height());
}
