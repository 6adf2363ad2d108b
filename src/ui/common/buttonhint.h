#pragma once
// The hint of a button that shows a picture alone: its tool tip, and the name a screen reader reads
// for it (Qt names a button by its caption only).

#include <QAbstractButton>
#include <QString>

namespace kv::ui {

inline void SetButtonHint(QAbstractButton *button, const QString &hint)
{
    button->setToolTip(hint);
    button->setAccessibleName(hint);
}

} // namespace kv::ui
