#include "ui/preview/formwidgets.h"

#include "preview/htmlform.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace {

// An edit or a text area: each key goes to its form first (Enter may submit; the form sends the page
// keys on to the viewer), then to the control, and no further: the viewer hears of the page keys
// only from the form, once.
class TFormKeyTarget {
public:
    explicit TFormKeyTarget(TFormControlObj *control) : Control(control) {}
    virtual ~TFormKeyTarget() = default;
    TFormControlObj *Control;
};

template <class Base> class TFormKeyWidget : public Base, public TFormKeyTarget {
public:
    TFormKeyWidget(TFormControlObj *control, QWidget *parent) : Base(parent), TFormKeyTarget(control) {}

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (Control && Control->Form)
            Control->Form->KeyDown(Control, event->key());
        Base::keyPressEvent(event);
        event->accept();
    }
};

QWidget *create(TEditFormControlObj &c, QWidget *parent)
{
    auto *edit = new TFormKeyWidget<QLineEdit>(&c, parent);
    edit->setFont(c.ControlFont(true));
    if (c.MaxLength > 0)
        edit->setMaxLength(c.MaxLength);
    if (c.Password)
        edit->setEchoMode(QLineEdit::Password);
    QObject::connect(edit, &QLineEdit::textEdited, [&c](const QString &text) { c.Text = text; });
    return edit;
}

void sync(TEditFormControlObj &c, QObject *platformControl)
{
    if (auto *edit = qobject_cast<QLineEdit *>(platformControl)) {
        const QSignalBlocker block(edit);
        edit->setText(c.Text);
    }
}

QWidget *create(TButtonFormControlObj &c, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    QObject::connect(button, &QPushButton::clicked, [&c] { c.Click(); });
    return button;
}

void sync(TButtonFormControlObj &c, QObject *platformControl)
{
    if (auto *button = qobject_cast<QPushButton *>(platformControl))
        button->setText(c.Value);
}

QWidget *create(TImageFormControlObj &c, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    QObject::connect(button, &QPushButton::clicked, [&c] { c.Click(); });
    return button;
}

void sync(TImageFormControlObj &c, QObject *platformControl)
{
    if (auto *button = qobject_cast<QPushButton *>(platformControl))
        button->setText(c.Value);
}

QWidget *create(TCheckBoxFormControlObj &c, QWidget *parent)
{
    auto *box = new QCheckBox(parent);
    QObject::connect(box, &QCheckBox::toggled, [&c](bool on) { c.Checked = on; });
    return box;
}

void sync(TCheckBoxFormControlObj &c, QObject *platformControl)
{
    if (auto *box = qobject_cast<QCheckBox *>(platformControl)) {
        const QSignalBlocker block(box);
        box->setChecked(c.Checked);
    }
}

QWidget *create(TRadioButtonFormControlObj &c, QWidget *parent)
{
    auto *radio = new QRadioButton(parent);
    // The form keeps the group by NAME; a click on a checked button leaves it checked.
    radio->setAutoExclusive(false);
    QObject::connect(radio, &QRadioButton::clicked, [&c] {
        c.Click();
        c.SyncPlatformControl();
    });
    return radio;
}

void sync(TRadioButtonFormControlObj &c, QObject *platformControl)
{
    if (auto *radio = qobject_cast<QRadioButton *>(platformControl)) {
        const QSignalBlocker block(radio);
        radio->setChecked(c.Checked);
    }
}

QWidget *create(TListBoxFormControlObj &c, QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setFont(c.ControlFont(true));
    list->setSelectionMode(c.Multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    QObject::connect(list, &QListWidget::currentRowChanged, [&c](int row) { c.Current = row; });
    QObject::connect(list, &QListWidget::itemSelectionChanged, [&c, list] {
        for (int i = 0; i < list->count() && size_t(i) < c.ItemSelected.size(); ++i)
            c.ItemSelected[size_t(i)] = list->item(i)->isSelected();
    });
    return list;
}

void sync(TListBoxFormControlObj &c, QObject *platformControl)
{
    auto *list = qobject_cast<QListWidget *>(platformControl);
    if (!list)
        return;
    const QSignalBlocker block(list);
    list->clear();
    list->addItems(c.Items);
    if (c.MultiSelect()) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setSelected(c.ItemSelected[size_t(i)]);
        if (c.Current >= 0)
            list->setCurrentRow(c.Current, QItemSelectionModel::NoUpdate);
    } else if (c.Current >= 0) {
        list->setCurrentRow(c.Current);
    }
    list->scrollToTop();
}

QWidget *create(TComboFormControlObj &c, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setEditable(false);
    QObject::connect(combo, &QComboBox::currentIndexChanged, [&c](int index) { c.Current = index; });
    return combo;
}

void sync(TComboFormControlObj &c, QObject *platformControl)
{
    auto *combo = qobject_cast<QComboBox *>(platformControl);
    if (!combo)
        return;
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(c.Items);
    combo->setCurrentIndex(c.Current);
}

QWidget *create(TTextAreaFormControlObj &c, QWidget *parent)
{
    auto *memo = new TFormKeyWidget<QPlainTextEdit>(&c, parent);
    memo->setFont(c.ControlFont(true));
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QObject::connect(memo, &QPlainTextEdit::textChanged, [&c, memo] {
        c.Memo = memo->toPlainText().split(u'\n');
    });
    return memo;
}

void sync(TTextAreaFormControlObj &c, QObject *platformControl)
{
    auto *memo = qobject_cast<QPlainTextEdit *>(platformControl);
    if (!memo)
        return;
    const QSignalBlocker block(memo);
    memo->setPlainText(c.Memo.join(u'\n'));
    memo->moveCursor(QTextCursor::Start);
}

// Runs f with the form control as its most derived kind that has a platform control; false when it
// has none.
template <typename F> bool withKind(TFormControlObj &control, F &&f)
{
    // The drop-down derives from the list box: it is asked first.
    if (auto *c = dynamic_cast<TComboFormControlObj *>(&control))
        return f(*c), true;
    if (auto *c = dynamic_cast<TListBoxFormControlObj *>(&control))
        return f(*c), true;
    if (auto *c = dynamic_cast<TEditFormControlObj *>(&control))
        return f(*c), true;
    if (auto *c = dynamic_cast<TButtonFormControlObj *>(&control))
        return f(*c), true;
    if (auto *c = dynamic_cast<TImageFormControlObj *>(&control))
        return f(*c), true;
    if (auto *c = dynamic_cast<TCheckBoxFormControlObj *>(&control))
        return f(*c), true;
    if (auto *c = dynamic_cast<TRadioButtonFormControlObj *>(&control))
        return f(*c), true;
    if (auto *c = dynamic_cast<TTextAreaFormControlObj *>(&control))
        return f(*c), true;
    return false;
}

class TFormWidgetFactory : public IFormControlFactory {
public:
    QObject *Create(TFormControlObj &control, QObject *surface) override
    {
        auto *parent = qobject_cast<QWidget *>(surface);
        if (!parent)
            return nullptr;
        QWidget *made = nullptr;
        withKind(control, [&](auto &c) { made = create(c, parent); });
        return made;
    }

    void Sync(TFormControlObj &control, QObject *platformControl) override
    {
        withKind(control, [&](auto &c) { sync(c, platformControl); });
    }

    void Show(QObject *platformControl, const QRect &rect) override
    {
        if (auto *widget = qobject_cast<QWidget *>(platformControl)) {
            widget->setGeometry(rect);
            widget->show();
            widget->update();
        }
    }

    void Hide(QObject *platformControl) override
    {
        auto *widget = qobject_cast<QWidget *>(platformControl);
        if (!widget)
            return;
        // A control that leaves the view with the focus hands it to the viewer it is shown on: left
        // to itself the focus would pass to the next control of the page, out of sight, and the
        // user's typing would land in another field.
        if (QWidget *focus = QApplication::focusWidget(); focus && (focus == widget || widget->isAncestorOf(focus))) {
            for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
                if (up->focusPolicy() != Qt::NoFocus) {
                    up->setFocus(Qt::OtherFocusReason);
                    break;
                }
        }
        widget->hide();
    }

    void Release(QObject *platformControl) override
    {
        // The widget may be busy delivering the event that led here (a submit that cleared the
        // document): it is cut off from its form control now and deleted by the event loop.
        QObject::disconnect(platformControl, nullptr, nullptr, nullptr);
        if (auto *keys = dynamic_cast<TFormKeyTarget *>(platformControl))
            keys->Control = nullptr;
        Hide(platformControl);
        platformControl->deleteLater();
    }
};

} // namespace

namespace kv::ui {
void InstallFormControlWidgets()
{
    static TFormWidgetFactory factory;
    SetFormControlFactory(&factory);
}
} // namespace kv::ui
