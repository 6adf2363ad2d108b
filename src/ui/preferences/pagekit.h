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

#include <functional>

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

// A font-effect toggle of the colouring pages: the picture of a "format-text-..." name (bold,
// italic, underline), else the caption as given ("~"); the hint says what it does and is its name
// for a screen reader.
QToolButton *EffectButton(QWidget *parent, const QString &name, const QString &picture, const QString &hint);

// The open button beside a path box (the "open" picture).
QToolButton *MakeOpenButton(QWidget *parent, const QString &name);

// The help context of a control (the context-help topic its "What's This" shows).
inline void SetHelpContext(QWidget *control, int context) { control->setProperty("helpContext", context); }
// Gives the controls of a preference page their help contexts, found by the page's and their names;
// controls the page does not have are passed over. The number of a page's control, 0 for none.
void ApplyHelpContexts(QWidget *page);
int HelpContextOfControl(const QString &page, const QString &name);
// Lists and views that a label names ("Current &Tags :") get the label's text as their name for
// screen readers (a view takes no name from its label by itself); named ones keep theirs.
void NameListsByTheirLabels(QWidget *page);

// The bytes a store's own save writes: `save` is given a file in the private temporary folder, which
// is read back and removed. Null when the file could not be made or written. OK compares what a
// store would write with what it read, so that a store the user did not change is not written.
QByteArray SavedBytes(const std::function<void(const QString &path)> &save);

// A row of the label, the widgets and a stretch.
QHBoxLayout *Row(QBoxLayout *layout, const QList<QWidget *> &widgets, bool stretch = true);

} // namespace kv::preferences
