/*
 * Runs the text panels' modal dialogs and defines two of them, the macro editor and the shortcut
 * list. RunModal() is the common way in: it shows a dialog, or asks an installed hook in its
 * place, and reports success only if the dialog and its caller are still there. InputBox() builds
 * on it for a single line of text. The macro editor turns line ends to LF for its fields and back
 * to CR LF on reading; the shortcut list is filled by Fill().
 */
#include "ui/textpanels/macrodialogs.h"

#include "ui/common/commandtable.h"

#include "core/helpservice.h"
#include "ui/common/ownedwindow.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace Qt::Literals::StringLiterals;

namespace kv::textpanels {

namespace {
// A static inside the function is created on first use, so SetModalHook() can be called during
// start-up in any order. An empty hook means the dialog is really shown.
TModalHook &modalHook()
{
    static TModalHook hook;
    return hook;
}
} // namespace

void SetModalHook(TModalHook hook) { modalHook() = std::move(hook); }

// True only if the dialog was accepted and both objects survived. exec() runs an event loop in
// which either can be destroyed: if the user accepts but the caller has gone, ok is true, asking
// is null and the result is false. A null caller is not checked. After true, the caller may go on
// using its own members.
bool RunModal(QDialog &dialog, const QObject *caller)
{
    const QPointer<QDialog> shown(&dialog);
    const QPointer<const QObject> asking(caller);
    bool ok = false;
    if (modalHook()) {
        ok = modalHook()(dialog);
    } else {
        const int result = dialog.exec();
        ok = result == QDialog::Accepted || result == 1;
    }
    return ok && shown && (!caller || asking);
}

// No value means cancelled, or that the parent has gone; accepting an empty field gives an empty
// string instead.
std::optional<QString> InputBox(QWidget *parent, const QString &caption, const QString &prompt, const QString &text)
{
    TOwnedWindow<QInputDialog> box(parent);
    box->setObjectName(u"InputBox"_s);
    box->setWindowTitle(caption);
    box->setLabelText(prompt);
    box->setTextValue(text);
    box->setInputMode(QInputDialog::TextInput);
    if (!RunModal(*box, parent))
        return std::nullopt;
    return box->textValue();
}

// --- Edit Macro -----------------------------------------------------------------------------------

TfrmEditMacro::TfrmEditMacro(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmEditMacro"_s);
    setWindowTitle(u"Edit Macro"_s);
    auto *column = new QVBoxLayout(this);
    auto *nameBox = new QGroupBox(u" Macro Name "_s, this);
    txtMacroName = new QLineEdit(nameBox);
    txtMacroName->setObjectName(u"txtMacroName"_s);
    (new QVBoxLayout(nameBox))->addWidget(txtMacroName);
    auto memo = [this, column](const QString &caption, const QString &name) {
        auto *box = new QGroupBox(caption, this);
        auto *edit = new QPlainTextEdit(box);
        edit->setObjectName(name);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Tab moves to the next field and so cannot be typed into the macro text.
        edit->setTabChangesFocus(true);
        (new QVBoxLayout(box))->addWidget(edit);
        column->addWidget(box, 1);
        return edit;
    };
    // Added before the memo() calls because each of them appends its own box: the order here is
    // the order on screen.
    column->addWidget(nameBox);
    txtBefore = memo(u" Text to enter before currently selected text "_s, u"txtBefore"_s);
    txtAfter = memo(u" Text to enter after currently selected text "_s, u"txtAfter"_s);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    btnOk = new QPushButton(u"&Ok"_s, this);
    btnOk->setObjectName(u"btnOk"_s);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(u"&Cancel"_s, this);
    btnCancel->setObjectName(u"btnCancel"_s);
    btnHelp = new QPushButton(u"&Help"_s, this);
    btnHelp->setObjectName(u"btnHelp"_s);
    row->addWidget(btnOk);
    row->addWidget(btnCancel);
    row->addWidget(btnHelp);
    column->addLayout(row);
    connect(btnOk, &QPushButton::clicked, this, &TfrmEditMacro::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmEditMacro::btnCancelClick);
    connect(btnHelp, &QPushButton::clicked, this, &TfrmEditMacro::btnHelpClick);
    resize(420, 380);
}

void TfrmEditMacro::btnHelpClick() { ShowHelpTopic(HelpStringForTopic(u"rp_m_Defining_a_New_Macro.htm"_s)); }

namespace {
// Gives every line end the form CR LF. All kinds are first brought to LF: "a\r\nb\rc" becomes
// "a\nb\nc", then "a\r\nb\r\nc". Replacing LF straight away would turn an existing "\r\n" into
// "\r\r\n".
QString withCrLf(const QString &text)
{
    QString out = text;
    out.replace(u"\r\n"_s, u"\n"_s);
    out.replace(u'\r', u'\n');
    out.replace(u"\n"_s, u"\r\n"_s);
    return out;
}
} // namespace

QString TfrmEditMacro::BeforeText() const { return withCrLf(txtBefore->toPlainText()); }
QString TfrmEditMacro::AfterText() const { return withCrLf(txtAfter->toPlainText()); }

void TfrmEditMacro::SetTexts(const QString &name, const QString &before, const QString &after)
{
    txtMacroName->setText(name);
    // replace() works in place, so it is given a copy of the constant argument.
    txtBefore->setPlainText(QString(before).replace(u"\r\n"_s, u"\n"_s));
    txtAfter->setPlainText(QString(after).replace(u"\r\n"_s, u"\n"_s));
}

// --- Shortcuts ------------------------------------------------------------------------------------

TfrmListShortcuts::TfrmListShortcuts(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmListShortcuts"_s);
    setWindowTitle(u"Shortcuts"_s);
    auto *column = new QVBoxLayout(this);
    auto grid = [this, column](const QString &caption, const QString &name, const QString &first) {
        auto *label = new QLabel(caption, this);
        auto *g = new QTableWidget(1, 2, this);
        g->setObjectName(name);
        // The buddy makes the letter marked in the caption move the focus to the grid.
        label->setBuddy(g);
        g->setHorizontalHeaderLabels({first, u"Shortcut"_s});
        g->verticalHeader()->hide();
        g->verticalHeader()->setDefaultSectionSize(15 + 4);
        g->horizontalHeader()->setDefaultSectionSize(97);
        g->horizontalHeader()->setStretchLastSection(true);
        g->setSelectionMode(QAbstractItemView::NoSelection);
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setShowGrid(true);
        column->addWidget(label);
        column->addWidget(g, 1);
        return g;
    };
    grdSC = grid(u"&Fixed shortcuts"_s, u"grdSC"_s, u"Function/Tag"_s);
    grdUserSC = grid(u"&User defined shortcuts"_s, u"grdUserSC"_s, u"Tag/Macro"_s);
    btnOk = new QPushButton(u"&OK"_s, this);
    btnOk->setObjectName(u"btnOk"_s);
    btnOk->setDefault(true);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(btnOk);
    column->addLayout(row);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    resize(260, 460);
}

void TfrmListShortcuts::Fill(const TShortcutList &list)
{
    // Each grid has its header and one empty row; every entry adds a row and fills the one before
    // the last; the last, empty row goes at the end.
    for (QTableWidget *g : {grdSC, grdUserSC})
        g->setRowCount(1);
    auto add = [](QTableWidget *g, const QString &name, const QString &key) {
        g->setRowCount(g->rowCount() + 1);
        // Adding to a grid of one row makes two, and the entry goes into row 0, leaving row 1
        // empty for the next.
        const int row = g->rowCount() - 2;
        g->setItem(row, 0, new QTableWidgetItem(name));
        g->setItem(row, 1, new QTableWidgetItem(key));
    };
    // The program's keys, from the command table: one row per command, its digit keys as a range.
    const QList<kv::ui::TProgramKey> &keys = kv::ui::programKeys();
    // Joins neighbouring keys with the same command. If entries 4 to 6 share one, last stops at 6,
    // the row reads "first to last" from keys 4 and 6, and i goes on at 7. Keys of one command
    // that are not next to each other get separate rows.
    for (qsizetype i = 0; i < keys.size();) {
        qsizetype last = i;
        while (last + 1 < keys.size() && keys[last + 1].Command == keys[i].Command)
            ++last;
        const QString first = KeyText(keys[i].Key);
        add(grdSC, keys[i].Owner, last == i ? first : first + u" to "_s + KeyText(keys[last].Key));
        i = last + 1;
    }
    // A macro's name is shown without its first two characters, a tag's name as it is.
    for (const TShortcutEntry &e : list.Items)
        add(grdUserSC, TShortcutList::IsMacroEntry(e.Name) ? e.Name.mid(2) : e.Name, ShortcutText(e.Value));
    // Also leaves a grid without entries at no rows, and so drops anything an earlier fill left in
    // row 0.
    for (QTableWidget *g : {grdSC, grdUserSC})
        g->setRowCount(g->rowCount() - 1);
}

} // namespace kv::textpanels
