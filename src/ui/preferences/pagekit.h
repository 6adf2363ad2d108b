#pragma once
// Small makers for the controls of the preference pages: each control carries its component name as
// its object name.

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::preferences {

template <class W>
W *Named(W *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

inline QCheckBox *AddCheck(QWidget *parent, QBoxLayout *layout, const QString &name, const QString &caption)
{
    auto *box = Named(new QCheckBox(caption, parent), name);
    layout->addWidget(box);
    return box;
}

inline QSpinBox *MakeSpin(QWidget *parent, const QString &name, int low, int high)
{
    auto *spin = Named(new QSpinBox(parent), name);
    spin->setRange(low, high);
    return spin;
}

inline QPushButton *MakeButton(QWidget *parent, const QString &name, const QString &caption)
{
    return Named(new QPushButton(caption, parent), name);
}

// The open button beside a path box (the "open" picture).
QToolButton *MakeOpenButton(QWidget *parent, const QString &name);

// The help context of a control (the context-help topic its "What's This" shows).
inline void SetHelpContext(QWidget *control, int context) { control->setProperty("helpContext", context); }

// A row of the label, the widgets and a stretch.
QHBoxLayout *Row(QBoxLayout *layout, const QList<QWidget *> &widgets, bool stretch = true);

} // namespace kv::preferences
