/*
 * Gives the tag dialogs a shared frame: a modal window with one vertical column, factories for
 * common fields, and a single way of running it. A derived constructor fills the column and then
 * closes it with FinishLayout or AddWizardButtons, so that the buttons come last. ShowModal
 * prepares the form, waits for the answer, writes the histories and has BuildResult fill sResult
 * only after acceptance. On the first show, and in a wizard on each page change, button captions
 * give up Alt letters that the fields already use.
 */
#include "ui/tagdialogs/tagdialog.h"

#include "core/helpservice.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "ui/common/formposition.h"
#include "ui/common/glyphs.h"
#include "ui/common/steppingaside.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/tagdialogs/attributes.h"
#include "ui/widgets/historycombo.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace kv::tagdialogs {

namespace {
// One hook for all tag dialogs: while it is set, ShowModal calls it instead of exec and neither
// loads nor saves the form position.
TTagDialog::TModalHook g_modalHook;
} // namespace

TTagDialog::TTagDialog(const QString &formName, const QString &caption, const QString &helpTopic, QWidget *parent)
    : TKvDialog(formName, parent)
{
    setWindowTitle(caption);
    setModal(true);
    if (!helpTopic.isEmpty())
        SetHelpTopic(helpTopic + u".htm"_s);
    m_column = new QVBoxLayout(this);
}

void TTagDialog::SetModalHook(TModalHook hook) { g_modalHook = std::move(hook); }

void TTagDialog::FinishLayout() { AddButtons(m_column); }

// Next and Finish take turns in the same place. The default moves with them, so Enter presses the
// one that is visible.
void TWizardButtons::ShowFinish(bool finish) const
{
    Next->setVisible(!finish);
    Finish->setVisible(finish);
    (finish ? Finish : Next)->setDefault(true);
}

// Call this after the page stacks exist: only stacks found here are connected, and the row goes to
// the current end of the column. Back and Next get no click handler here, so the wizard must
// connect them itself and enable Back when there is a page to return to.
TWizardButtons TTagDialog::AddWizardButtons(const TWizardButtonNames &names)
{
    auto *row = new QHBoxLayout;
    auto button = [this, row](const QString &name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Push buttons in a QDialog become the default when focused. Turning that off leaves the
        // choice to ShowFinish.
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    TWizardButtons buttons;
    if (!HelpTopic().isEmpty()) {
        buttons.Help = button(u"btnHelp"_s, u"&Help"_s);
        connect(buttons.Help, &QPushButton::clicked, this, &TKvDialog::ShowHelp);
    }
    row->addStretch();
    buttons.Back = button(QString::fromUtf16(names.Back), u"&<< Back"_s);
    buttons.Next = button(QString::fromUtf16(names.Next), u"Next >&>"_s);
    buttons.Finish = button(QString::fromUtf16(names.Finish), u"&Finish"_s);
    buttons.Cancel = button(QString::fromUtf16(names.Cancel), u"&Cancel"_s);
    buttons.Back->setEnabled(false);
    buttons.ShowFinish(false);
    // The order is the priority: an earlier button claims a shared letter first. Back and Next
    // stay out, as their mnemonics are the signs < and >, not letters.
    m_yielding = {buttons.Finish, buttons.Cancel};
    if (buttons.Help)
        m_yielding << buttons.Help;
    // Each page has letters of its own: the buttons give way anew once a page shows (and Finish has
    // taken its place or left it).
    m_wizard = true;
    for (QStackedWidget *pages : findChildren<QStackedWidget *>())
        connect(pages, &QStackedWidget::currentChanged, this,
                [this] { QTimer::singleShot(0, this, [this] { yieldButtonLetters(); }); });
    connect(buttons.Finish, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons.Cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_column->addLayout(row);
    return buttons;
}

// The number is kept as a dynamic property, so a context set on a page or group also serves the
// controls inside it. Zero or less counts as none.
void TTagDialog::SetHelpContext(QWidget *control, int context) { control->setProperty("helpContext", context); }

// Climbs from the control through its parents, and the nearest positive context wins: a field
// without one, in a group with 120, gives 120. The climb ends before the dialog itself, so a
// context set on the dialog is not found. A null control, as when nothing has the focus, gives 0.
int TTagDialog::HelpContextOf(const QWidget *control) const
{
    for (const QWidget *w = control; w && w != this; w = w->parentWidget())
        if (const int context = w->property("helpContext").toInt(); context > 0)
            return context;
    return 0;
}

void TTagDialog::keyPressEvent(QKeyEvent *event)
{
    // Only plain F1 on a control with a context is handled here; everything else goes on to the
    // base class.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        if (const int context = HelpContextOf(focusWidget())) {
            ShowHelpContext(context);
            event->accept();
            return;
        }
    }
    TKvDialog::keyPressEvent(event);
}

void TTagDialog::showEvent(QShowEvent *event)
{
    // Done at the first show because by then the derived constructor has made the fields whose
    // letters must be known.
    if (!m_lettersYielded) {
        m_lettersYielded = true;
        yieldButtonLetters();
    }
    TKvDialog::showEvent(event);
    // The dialog opens with its first field ready for typing: a page's tab is not a field.
    if (!focusWidget() || qobject_cast<QTabBar *>(focusWidget())) {
        // The focus chain is a ring, so coming back to the dialog ends the search. Controls on
        // hidden pages are passed over by the visibility test; if nothing qualifies, the focus
        // stays as it was.
        for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
            if (w->window() == this && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
                && !qobject_cast<QTabBar *>(w) && !qobject_cast<QTabWidget *>(w)) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
}

// Works in three passes: restore the buttons' captions, collect the letters of the fields, then
// let each button keep or lose its own. With a field label "&File:" the button "&Finish" becomes
// "Finish", and Alt+F belongs to the field; once a page without F shows, the button gets its
// letter back.
void TTagDialog::yieldButtonLetters()
{
    QList<QPushButton *> yielding = m_yielding;
    if (QDialogButtonBox *box = Buttons())
        for (QAbstractButton *button : box->buttons())
            if (auto *push = qobject_cast<QPushButton *>(button))
                yielding << push;
    // Each button starts again from its own caption.
    for (QPushButton *button : yielding) {
        // The full caption is saved once, before any letter is removed; saving it again would
        // store the stripped text. A caption changed later with setText alone is overwritten at
        // the next pass.
        if (!button->property("kvCaption").isValid())
            button->setProperty("kvCaption", button->text());
        button->setText(button->property("kvCaption").toString());
    }
    // Gives the shortcut in one comparable form, "&Help" as "ALT+H", and an empty string for a
    // text without a mnemonic.
    auto letter = [](const QString &text) {
        return QKeySequence::mnemonic(text).toString(QKeySequence::PortableText).toUpper();
    };
    QSet<QString> taken;
    for (const QWidget *w : findChildren<QWidget *>()) {
        // A wizard counts only what shows now, since it comes back here for each page. Other
        // dialogs settle the letters once, so the fields on hidden tabs must count too.
        if (m_wizard && !w->isVisibleTo(this))
            continue;
        QString text;
        if (const auto *label = qobject_cast<const QLabel *>(w); label && label->buddy())
            text = label->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            text = yielding.contains(button) ? QString() : button->text();
        else if (const auto *group = qobject_cast<const QGroupBox *>(w))
            text = group->title();
        if (const QString l = letter(text); !l.isEmpty())
            taken.insert(l);
    }
    for (QPushButton *button : yielding) {
        const QString l = letter(button->text());
        if (l.isEmpty() || (m_wizard && !button->isVisibleTo(this)))
            continue;
        // Letters claimed by earlier buttons are in the set as well, so two buttons never keep the
        // same one. Only the ampersand goes; the caption still reads the same.
        if (taken.contains(l)) {
            QString text = button->text();
            text.remove(text.indexOf(u'&'), 1);
            button->setText(text);
        } else {
            taken.insert(l);
        }
    }
}

bool TTagDialog::ShowModal()
{
    FormShow();
    bool ok;
    if (g_modalHook) {
        // A hook that neither accepts nor rejects counts as a cancel, even if an earlier use of
        // this dialog was accepted.
        setResult(QDialog::Rejected);
        g_modalHook(*this);
        ok = result() == QDialog::Accepted;
    } else {
        // The form's place is kept from one use to the next, as every dialog of the program does.
        std::unique_ptr<TRegIniFile> positions;
        // Failing to read the position only logs a warning, and the dialog still opens. If the
        // registry object itself could not be made, saving is skipped later; if only the loading
        // failed, saving is still tried.
        try {
            positions = std::make_unique<TRegIniFile>(ProductKeyPath());
            LoadFormPosition(*positions, this, objectName());
        } catch (const std::exception &e) {
            qWarning("%s: %s", qPrintable(objectName()), e.what());
        }
        // exec runs an event loop in which the parent may delete this dialog. No member may be
        // touched afterwards until this pointer has been checked.
        const QPointer<TTagDialog> self(this);
        ok = exec() == QDialog::Accepted;
        if (!self)
            return false; // gone with its owner: nothing to keep
        if (positions) {
            try {
                SaveFormPosition(*positions, this, objectName());
            } catch (const std::exception &e) {
                qWarning("%s: %s", qPrintable(objectName()), e.what());
            }
        }
    }
    // The histories are kept whatever the answer; a failure to write one is not the user's concern.
    for (TTolvCombo *history : m_histories) {
        // An empty list is not written, so what is stored for it stays untouched.
        if (history->count() == 0)
            continue;
        try {
            history->WriteToRegistry();
        } catch (...) {
        }
    }
    // Cleared on every run, so a cancelled dialog does not hand out the text of its previous use.
    sResult.clear();
    if (ok)
        BuildResult();
    return ok;
}

bool TTagDialog::ValidateValues() { return true; }

// The match is exact and case-sensitive: "none" does not find "None". A text that is not in the
// list gives -1, which leaves nothing selected.
void TTagDialog::SelectEntry(QComboBox *list, const QString &text)
{
    list->setCurrentIndex(list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void TTagDialog::SetIndicator(QLabel *indicator, bool filled)
{
    const QString picture = filled ? QString::fromUtf16(kAccessOk) : QString::fromUtf16(kAccessBad);
    if (indicator->property("kvPicture").toString() == picture)
        return; // the picture is loaded only when the state changes
    indicator->setProperty("kvPicture", picture);
    indicator->setPixmap(AccessPicture(filled).pixmap(16, 16));
    indicator->setToolTip(filled ? u"Filled in"_s : u"Not filled in"_s);
}

QIcon TTagDialog::AccessPicture(bool filled)
{
    // The theme's pair, or our own pair: never one of each.
    const QIcon ok = QIcon::fromTheme(u"dialog-ok-apply"_s);
    const QIcon bad = QIcon::fromTheme(u"dialog-warning"_s);
    if (!ok.isNull() && !bad.isNull())
        return filled ? ok : bad;
    return QIcon(DrawnAccessPicture(filled));
}

// Draws a green tick or a red cross. With a pen 3 wide, the outermost points 2.5 and 13.5 reach
// from 1 to 15, so the strokes are not cut off by the 16-pixel edge.
QPixmap TTagDialog::DrawnAccessPicture(bool filled)
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(filled ? QColor(0x1e, 0x8c, 0x2e) : QColor(0xd0, 0x20, 0x20), 3, Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    if (filled) {
        p.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5)}));
    } else {
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    }
    return picture;
}

void TTagDialog::RunHidden(const std::function<void()> &step)
{
    kv::ui::RunSteppingAside(this, step);
}

QToolButton *TTagDialog::AccessButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(u"btnAccess"_s);
    button->setProperty("kvPicture", QString::fromUtf16(kAccessOk));
    button->setIcon(AccessPicture(true));
    button->setText(u"Accessibility"_s);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setCheckable(true);
    return button;
}

QLabel *TTagDialog::Indicator(const QString &name)
{
    auto *label = new QLabel(this);
    label->setObjectName(name);
    label->setFixedSize(16, 16);
    SetIndicator(label, false);
    return label;
}

// The combo is also entered in m_histories, which is how ShowModal comes to write it at the close.
// The edit text is emptied after Loaded, so the field starts blank whatever the list holds.
TTolvCombo *TTagDialog::HistoryCombo(const QString &name, const QString &regPath, const QString &regValue,
                                     int maxItems, bool preventDuplicates, bool moveSelectedToTop)
{
    auto *combo = new TTolvCombo(this);
    combo->setObjectName(name);
    combo->SetRegPath(regPath);
    combo->SetRegValue(regValue);
    combo->SetRegStore(true);
    combo->SetMaxItems(maxItems);
    combo->SetPreventDuplicates(preventDuplicates);
    combo->SetMoveSelectedToTop(moveSelectedToTop);
    // Leaving the field puts a new text at the top of the list; the list is written at the close.
    combo->SetOptions(scAddOnExit | scAddOnCR);
    combo->Loaded();
    combo->setEditText(QString());
    m_histories.append(combo);
    return combo;
}

QToolButton *TTagDialog::BrowseButton(const QString &name)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setProperty("kvPicture", u"bmpOpen"_s);
    button->setIcon(kv::ui::glyphIcon(1));
    button->setToolTip(u"Choose File"_s);
    button->setAccessibleName(u"Choose File"_s);
    return button;
}

// Graphics start in the last graphics folder if DlgCurrentDir is on, otherwise in the fixed
// graphics folder; other files start in the document folder. Without options, folder and extension
// stay empty. A cancel returns an empty string, which callers must tell from a choice.
QString TTagDialog::ChooseFile(const QString &filter, bool graphics)
{
    QString folder;
    QString extension;
    if (KorvexOptions) {
        if (graphics)
            folder = KorvexOptions->DlgCurrentDir() ? KorvexOptions->LastGraphicsDir() : KorvexOptions->GraphicsDirectory();
        else
            folder = KorvexOptions->DocumentDirectory();
        extension = KorvexOptions->DefaultDocExtension();
    }
    const QString chosen = kv::AskOpenFileName(this, {u"Choose File"_s, folder, filter, QString(), extension});
    if (chosen.isEmpty())
        return {};
    return FileReference(sFileName, chosen);
}

// The order fixes the indexes: A to Z are 0 to 25, 1 to 9 are 26 to 34, 0 is 35 and the optional
// empty entry 36.
QComboBox *TTagDialog::AccessKeyList(bool withEmptyEntry)
{
    auto *list = new QComboBox(this);
    list->setObjectName(u"cmbAccessKey"_s);
    for (char c = 'A'; c <= 'Z'; ++c)
        list->addItem(QString(QChar(c)));
    for (char c = '1'; c <= '9'; ++c)
        list->addItem(QString(QChar(c)));
    list->addItem(u"0"_s);
    if (withEmptyEntry)
        list->addItem(QString());
    // Adding the first item to a combo box selects it, so the selection is removed for the list to
    // start without a key.
    list->setCurrentIndex(-1);
    return list;
}

QSpinBox *TTagDialog::TabIndexField()
{
    auto *spin = new QSpinBox(this);
    spin->setObjectName(u"spnTabIndex"_s);
    spin->setRange(0, 500);
    return spin;
}

// Fills the structure with the three fields and their indicators. The indicators start as not
// filled and are not connected to the fields, so the dialog has to update them through
// SetIndicator.
void TTagDialog::AddFormAccessFields(QWidget *pane, TFormAccessFields &f)
{
    auto *form = new QFormLayout(pane);
    auto row = [this, form](const QString &label, QWidget *field, QLabel *&indicator, const QString &name) {
        indicator = Indicator(name);
        auto *line = new QHBoxLayout;
        line->addWidget(field, 1);
        line->addWidget(indicator);
        AddBuddyRow(form, label, field, line);
    };
    f.txtAlt = new QLineEdit(pane);
    f.txtAlt->setObjectName(u"txtAlt"_s);
    row(u"Alternative Text Description:"_s, f.txtAlt, f.imgAlt, u"img1"_s);
    f.cmbAccessKey = AccessKeyList(false);
    row(u"Accesskey:"_s, f.cmbAccessKey, f.imgKey, u"img2"_s);
    f.spnTabIndex = TabIndexField();
    row(u"Tab Index:"_s, f.spnTabIndex, f.imgTab, u"img3"_s);
}

// Checks that the text is a whole number, not that it is in some range: " 12 " and "-5" pass,
// while an empty text, "12px" and "3000000000", which overflows an int, fail. On failure the user
// sees the untrimmed text, and the focus goes to the field.
bool TTagDialog::CheckNumber(QWidget *field, const QString &text, const QString &caption)
{
    bool ok = false;
    text.trimmed().toInt(&ok);
    if (ok)
        return true;
    MessageDlg(u"'"_s + text + u"' is not a valid whole number for "_s + caption, mtError, mbOK);
    field->setFocus();
    return false;
}

QToolButton *HintButton(QWidget *parent, const QString &name, const QString &text, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(hint);
    button->setAccessibleName(hint.trimmed());
    return button;
}

// QFormLayout sets a buddy by itself only when the field is a widget, not a layout, so it is set
// here. Without it the label's Alt letter would not reach the field, and yieldButtonLetters would
// not count it.
void AddBuddyRow(QFormLayout *form, const QString &label, QWidget *buddy, QLayout *row)
{
    auto *caption = new QLabel(label);
    caption->setBuddy(buddy);
    form->addRow(caption, row);
}

} // namespace kv::tagdialogs
