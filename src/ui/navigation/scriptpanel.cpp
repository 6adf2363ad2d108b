/*
 * Lets the user see, add, edit and remove the Brevlets bound to the HTML tag at the caret.
 * ShowTagAtCursor takes the tag, listBrevlets reads its Brevlets from the document, and
 * showSelected splits the chosen one into read-only fields. Add and Edit put the starting values
 * in a TNewBrevletRequest, run the new-Brevlet dialog on it and, after OK, write its Choice to the
 * document. That dialog can open an object dialog which edits the document while the panel waits;
 * the IDs given there come back with their offsets, so that the panel's tag position can follow.
 */
#include "ui/navigation/scriptpanel.h"

#include "components/syntaxmanagers.h"
#include "core/taghelpers.h"
#include "documents/kvdocument.h"
#include "documents/languagedocuments.h"
#include "platform/dialogs.h"
#include "ui/common/glyphs.h"
#include "ui/common/ownedwindow.h"
#include "ui/navigation/htmlstructure.h"
#include "ui/navigation/navview.h"
#include "ui/navigation/scriptlibrary.h"
#include "ui/common/buttonhint.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace kv::scripts {

namespace {

// Positions in the category table of the script library; they have to change together with its
// order.
constexpr int kObjectCategory = 0, kSetPropertyCategory = 4, kLocationCategory = 5, kDialogCategory = 6,
              kWindowCategory = 7;

// Holds the function that runDialog calls in place of TfrmNewBit when one is set. Being static, it
// is shared by the panels.
TfrmScriptPanel::TNewBrevletRunner &newBrevletRunner()
{
    static TfrmScriptPanel::TNewBrevletRunner runner;
    return runner;
}


// The events of an element's entry in the object model (lower case) with their descriptions: the
// event attributes the element-syntax data gives the element, in its order (the script languages'
// models share the document object model's element events); for an element the data does not
// know, the Brevlet events.
QList<QPair<QString, QString>> elementEvents(const QString &tagName)
{
    QList<QPair<QString, QString>> out;
    if (const IElementSyntaxManager *syntax = kv::LanguageHost().GetRuzodirUvarodEzi())
        if (const TElementInfo *element = syntax->FindElement(tagName.toLower()))
            for (const TAttributeInfo *attribute : element->Attributes)
                if (attribute->Type == TValueType::Script && attribute->Name.startsWith(u"on"_s))
                    out << qMakePair(attribute->Name, attribute->Description);
    // An element that the data knows but gives no "on..." script attribute ends up here too. Entry
    // 0 is empty and is passed over; entry 1 gives "onclick" with "Mouse Click".
    if (out.isEmpty())
        for (int i = 1; i < kEventCount; ++i)
            out << qMakePair(ScriptEventAttributes()[i].toLower(), ScriptEventNames()[i]);
    return out;
}

QString eventCaption(const QString &attribute)
{
    // Case doesn't matter for a table event, so "onclick" gives "Mouse Click"; another attribute
    // is shown as it is written.
    const int index = FindScriptEvent(attribute);
    return index > 0 ? ScriptEventNames()[index] : attribute;
}

// The library call of a block: from "kvscr" after the block's opening brace through the next ")".
QString blockAction(const QString &block)
{
    const qsizetype brace = block.indexOf(u'{');
    // Starting at the brace passes over the function's own header, whose name could begin with
    // "kvscr" too. The block "function go() { kvscrClose('w'); }" gives "kvscrClose('w')".
    const qsizetype at = block.indexOf(u"kvscr"_s, brace < 0 ? 0 : brace);
    if (at < 0)
        return QString();
    const qsizetype close = block.indexOf(u')', at);
    return close < 0 ? block.mid(at) : block.mid(at, close - at + 1);
}

QToolButton *dropButton(QWidget *parent, QMenu *menu)
{
    auto *button = new QToolButton(parent);
    button->setText(u"..."_s);
    // A tool button doesn't take ownership of its menu; the menus belong to the dialog that
    // created them.
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
}

} // namespace

// --- the new-Brevlet dialog ----------------------------------------------------------------------

TfrmNewBit::TfrmNewBit(TNewBrevletRequest &request, QWidget *parent)
    : QDialog(parent), m_request(request), m_name(new QLineEdit(this)), m_event(new QLineEdit(this)),
      m_object(new QLineEdit(this)), m_action(new QLineEdit(this)), m_parameters(new QLineEdit(this)),
      m_values(new QTableWidget(0, 2, this)), m_eventMenu(new QMenu(this)), m_objectMenu(new QMenu(this)),
      m_actionMenu(new QMenu(this)), m_parameterMenu(new QMenu(this))
{
    // The dialog works on the caller's request: it reads the starting values from it and writes
    // Choice and AddedIds back, so the request has to outlive the dialog.
    setObjectName(u"frmNewBit"_s);
    setWindowTitle(u"Create a new Brevlet"_s);
    m_name->setObjectName(u"txtName"_s);
    m_event->setObjectName(u"txtEvent"_s);
    m_object->setObjectName(u"txtObject"_s);
    m_action->setObjectName(u"txtAction"_s);
    m_parameters->setObjectName(u"txtParameters"_s);
    m_values->setObjectName(u"sgValues"_s);
    // These fields just display a choice. What counts for the event and the action is kept in
    // m_eventAttribute, m_category and m_actionIndex, and free typing would let text and choice
    // drift apart.
    for (QLineEdit *field : {m_event, m_object, m_action, m_parameters})
        field->setReadOnly(true);
    m_values->horizontalHeader()->hide();
    m_values->verticalHeader()->hide();
    m_values->horizontalHeader()->setStretchLastSection(true);

    auto *form = new QGridLayout;
    auto row = [&](int r, const QString &caption, QLineEdit *field, QToolButton *button) {
        form->addWidget(new QLabel(caption, this), r, 0);
        form->addWidget(field, r, 1);
        if (button)
            form->addWidget(button, r, 2);
    };
    row(0, u"Type a name for your Brevlet"_s, m_name, nullptr);
    row(1, u"Event"_s, m_event, dropButton(this, m_eventMenu));
    row(2, u"Object"_s, m_object, dropButton(this, m_objectMenu));
    row(3, u"Action"_s, m_action, dropButton(this, m_actionMenu));
    m_parameterButton = dropButton(this, m_parameterMenu);
    row(4, u"Parameters"_s, m_parameters, m_parameterButton);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // QDialog::accept is virtual, so OK reaches TfrmNewBit::accept and its checks although the
    // base class is named here.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_values);
    layout->addWidget(buttons);
    setFixedSize(420, 360);

    buildEventMenu();
    // The object menu depends on the document's text and the action menu on the tag of the chosen
    // object, so both are built again just before they open.
    connect(m_objectMenu, &QMenu::aboutToShow, this, &TfrmNewBit::RebuildObjectMenu);
    connect(m_actionMenu, &QMenu::aboutToShow, this, &TfrmNewBit::buildActionMenu);
    RebuildObjectMenu();
    buildActionMenu();
    showParameters();

    // An edit starts from the Brevlet as written.
    m_name->setText(request.Name.section(u'(', 0, 0));
    if (!request.Event.isEmpty())
        ChooseEvent(request.Event);
    // The action has to come before the values of the call: ChooseAction creates the rows that the
    // loop further down fills. It also puts in the first preset, which the written values then
    // replace.
    if (!request.Action.isEmpty()) {
        int category = 9, action = 0;
        FindScriptAction(request.Action, category, action);
        if (category != 9) {
            ChooseAction(category, action);
        } else {
            // A function outside the library has no template to take parameters from, so its bare
            // name is shown and no value rows are made.
            m_action->setText(TemplateFunction(request.Action));
        }
    }
    if (!request.Call.isEmpty()) {
        const QStringList arguments = SplitCallArguments(request.Call);
        if (!arguments.isEmpty())
            m_object->setText(arguments.first());
        // Argument 0 is the object, so row r takes argument r + 1: a call with 'box', 10, 20 puts
        // 10 in row 0 and 20 in row 1. Surplus rows or arguments are left alone.
        for (int r = 0; r < m_values->rowCount() && r + 1 < arguments.size(); ++r)
            m_values->item(r, 1)->setText(arguments[r + 1]);
        // Presets are stored with the word "Object" in front, so it stands in for the real ID in
        // the comparison. Values that match no preset are labelled "Values...".
        QStringList presetList{u"Object"_s};
        presetList += arguments.mid(1);
        const int preset = FindActionPreset(presetList, m_category, m_actionIndex);
        if (preset >= 0)
            m_parameters->setText(ScriptActions(m_category)[size_t(m_actionIndex)].Presets[size_t(preset)].Name);
        else if (m_values->rowCount() > 0)
            m_parameters->setText(u"Values..."_s);
    }
}

// Items are tied to the event table by offset: mouse item i is entry i + 1 and object item i is
// entry i + 7. "Mouse Exit" (5) gives entry 6, onMouseOut, and "Loaded" (3) gives entry 10,
// onLoad. The captions are worded apart from the table's names, but their order must follow it.
void TfrmNewBit::buildEventMenu()
{
    QMenu *mouse = m_eventMenu->addMenu(u"Mouse"_s);
    const char *mouseItems[] = {"Clicked", "Double Clicked", "Mouse Up", "Mouse Down", "Mouse Move", "Mouse Exit"};
    for (int i = 0; i < 6; ++i)
        connect(mouse->addAction(QString::fromLatin1(mouseItems[i])), &QAction::triggered, this,
                [this, i] { ChooseEvent(ScriptEventAttributes()[i + 1]); });
    QMenu *object = m_eventMenu->addMenu(u"Object"_s);
    const char *objectItems[] = {"Blur", "Focus", "Error", "Loaded"};
    for (int i = 0; i < 4; ++i)
        connect(object->addAction(QString::fromLatin1(objectItems[i])), &QAction::triggered, this,
                [this, i] { ChooseEvent(ScriptEventAttributes()[i + 7]); });
    m_eventMenu->addSeparator();
    connect(m_eventMenu->addAction(u"Custom..."_s), &QAction::triggered, this, [this] {
        // Offers the events that elementEvents finds for the request's tag, which may lie outside
        // the table. Accepting without an event leaves the earlier choice.
        TOwnedWindow<TfrmDescription> dialog(m_request.TagName, this);
        if (dialog->exec() == QDialog::Accepted && !dialog->Event().isEmpty())
            ChooseEvent(dialog->Event());
    });
}

void TfrmNewBit::ChooseEvent(const QString &attribute)
{
    // A table event is stored in the table's spelling, "onclick" as "onClick", and another one as
    // given. Check reads m_eventAttribute; the field holds just the caption.
    const int index = FindScriptEvent(attribute);
    m_eventAttribute = index > 0 ? ScriptEventAttributes()[index] : attribute;
    m_event->setText(eventCaption(attribute));
}

void TfrmNewBit::RebuildObjectMenu()
{
    m_objectMenu->clear();
    const QString text = m_request.Document ? m_request.Document->GetText() : QString();
    bool any = false;
    kv::navigation::THtmlStructure structure;
    structure.Parse(text);
    // Start offsets already handled, so that two parsed entries beginning at the same tag give one
    // menu item.
    QList<qsizetype> seen;
    for (const auto &element : structure.Elements()) {
        if (element.Kind != kv::navigation::TNavElement::Element || seen.contains(element.Start))
            continue;
        seen << element.Start;
        QString id;
        // With two id attributes the later one wins. A tag whose ID is empty is left out of the
        // menu.
        for (const auto &attribute : element.Attributes)
            if (attribute.first == u"id")
                id = attribute.second;
        if (id.isEmpty())
            continue;
        any = true;
        // Cut from the text behind the "<" to keep the spelling of the source: a tag Img with the
        // ID logo is listed as "logo : Img".
        const QString name = text.mid(element.Start + 1, element.Name.size());
        connect(m_objectMenu->addAction(id + u" : "_s + name), &QAction::triggered, this,
                [this, id, name] { ChooseObject(id, name); });
    }
    if (any)
        m_objectMenu->addSeparator();
    connect(m_objectMenu->addAction(u"Add Object ID..."_s), &QAction::triggered, this, [this] {
        TOwnedWindow<TfrmObjectDlg> dialog(m_request.Document, this);
        // The result of exec isn't looked at: the object dialog edits the document as it goes, so
        // IDs given before it closes are already written.
        dialog->exec();
        if (!dialog)
            return; // gone with this dialog's window
        // Handed to the panel through the request. runDialog applies them even when this dialog is
        // cancelled, because the document has changed either way.
        m_request.AddedIds += dialog->Added();
        // The ID given last becomes the object. If none was given, the object field and its tag
        // are emptied.
        if (!dialog->Added().isEmpty())
            ChooseObject(dialog->Added().last().Id, dialog->Added().last().TagName);
        else
            ChooseObject(QString(), QString());
        RebuildObjectMenu();
    });
}

void TfrmNewBit::ChooseObject(const QString &id, const QString &tagName)
{
    // The tag is kept beside the ID because buildActionMenu offers the image actions for IMG
    // alone. An action chosen earlier is not touched.
    m_object->setText(id);
    m_objectTag = tagName.trimmed();
}

void TfrmNewBit::buildActionMenu()
{
    m_actionMenu->clear();
    const bool image = m_objectTag.compare(u"IMG"_s, Qt::CaseInsensitive) == 0;
    struct TShown {
        int Category;
        QList<int> Hidden;
        QList<int> ImageOnly;
    };
    // The numbers are positions in the library's action groups. In Object, 4 and 5 are "Bring
    // Object To Front" and "Send Object To Back", and 6 and 7 need an image. Categories without a
    // row here, such as Motion, get no menu, yet ChooseAction accepts them, so an existing Brevlet
    // that uses one can still be edited.
    const TShown shown[] = {
        {kObjectCategory, {4, 5}, {6, 7}},
        {kSetPropertyCategory, {4, 5, 6, 7}, {9, 10}},
        {kLocationCategory, {}, {}},
        {kDialogCategory, {}, {}},
        {kWindowCategory, {10, 11, 14}, {}},
    };
    // Some items are worded differently from the library: "Go To URL" chooses "Set Page Location".
    // After the choice, the action field shows the library's name.
    auto caption = [](int category, int action) {
        if (category == kLocationCategory && action == 0)
            return u"Go To URL"_s;
        if (category == kDialogCategory && action == 1)
            return u"Confirm"_s;
        if (category == kWindowCategory && action == 0)
            return u"Set Status Bar"_s;
        if (category == kWindowCategory && action == 13)
            return u"Open Window"_s;
        if (category == kSetPropertyCategory && action == 9)
            return u"Set Src"_s;
        if (category == kSetPropertyCategory && action == 10)
            return u"Set Lowsrc"_s;
        return ScriptActions(category)[size_t(action)].Name;
    };
    for (const TShown &group : shown) {
        QMenu *menu = m_actionMenu->addMenu(ScriptCategoryNames()[group.Category]);
        const auto &actions = ScriptActions(group.Category);
        for (int a = 0; a < int(actions.size()); ++a) {
            if (group.Hidden.contains(a) || (group.ImageOnly.contains(a) && !image))
                continue;
            // Category and action are captured by value, since the table they come from is gone by
            // the time the item is clicked.
            connect(menu->addAction(caption(group.Category, a)), &QAction::triggered, this,
                    [this, c = group.Category, a] { ChooseAction(c, a); });
        }
    }
}

void TfrmNewBit::ChooseAction(int category, int action)
{
    const auto &actions = ScriptActions(category);
    // ScriptActions gives an empty list for a category outside the table, so this test turns that
    // away as well. The earlier choice then stays.
    if (action < 0 || size_t(action) >= actions.size())
        return;
    m_category = category;
    m_actionIndex = action;
    const TScriptAction &chosen = actions[size_t(action)];
    m_action->setText(chosen.Name);
    const QStringList parameters = TemplateParameters(chosen.Template);
    // Values entered for the previous action are dropped with their rows. The object has its own
    // field, so mid(1) leaves it out: "kvscrMoveTo(Object, X, Y)" gives the rows X and Y.
    m_values->setRowCount(0);
    for (const QString &parameter : parameters.mid(1)) {
        const int r = m_values->rowCount();
        m_values->insertRow(r);
        auto *name = new QTableWidgetItem(parameter);
        // Without the editable flag the name cell acts as a label.
        name->setFlags(Qt::ItemIsEnabled);
        m_values->setItem(r, 0, name);
        // The empty cell has to exist: Check, ChoosePreset and the constructor use item(r, 1)
        // without testing it for null.
        m_values->setItem(r, 1, new QTableWidgetItem());
    }
    m_parameterMenu->clear();
    for (size_t p = 0; p < chosen.Presets.size(); ++p)
        connect(m_parameterMenu->addAction(chosen.Presets[p].Name), &QAction::triggered, this,
                [this, p] { ChoosePreset(int(p)); });
    if (!chosen.Presets.empty())
        m_parameterMenu->addSeparator();
    connect(m_parameterMenu->addAction(u"Values..."_s), &QAction::triggered, this, [this] {
        m_parameters->setText(u"Values..."_s);
        m_values->setFocus();
        if (m_values->rowCount() > 0)
            m_values->setCurrentCell(0, 1);
    });
    m_parameters->clear();
    showParameters();
    // Has to follow the creation of the rows, because ChoosePreset writes into them.
    if (!chosen.Presets.empty())
        ChoosePreset(0);
}

void TfrmNewBit::ChoosePreset(int preset)
{
    if (m_category < 0)
        return;
    const TScriptAction &chosen = ScriptActions(m_category)[size_t(m_actionIndex)];
    if (preset < 0 || size_t(preset) >= chosen.Presets.size())
        return;
    // Preset 1 of Fly is "Object, 2, 4, 6, 8". Item 0 is passed over, so StartX, StopX, StartY and
    // StopY become 2, 4, 6 and 8; trimming removes the blank behind the comma.
    const QStringList values = chosen.Presets[size_t(preset)].Arguments.split(u',');
    for (int r = 0; r < m_values->rowCount() && r + 1 < values.size(); ++r)
        m_values->item(r, 1)->setText(values[r + 1].trimmed());
    m_parameters->setText(chosen.Presets[size_t(preset)].Name);
}

void TfrmNewBit::showParameters()
{
    // An action such as "kvscrClose(Object)" has no rows, so there is nothing to choose or type
    // and the three widgets are disabled together.
    const bool enabled = m_values->rowCount() > 0;
    m_parameters->setEnabled(enabled);
    m_parameterButton->setEnabled(enabled);
    m_values->setEnabled(enabled);
    QPalette palette = m_parameters->palette();
    // Enabled, the field gets the window colour at twice its brightness; disabled, it takes the
    // plain window colour and blends into the dialog.
    palette.setColor(QPalette::Base, enabled ? palette.color(QPalette::Active, QPalette::Window).lighter(200)
                                             : palette.color(QPalette::Inactive, QPalette::Window));
    m_parameters->setPalette(palette);
}

// Returns the message for the first thing that is missing, or an empty string when the input is
// complete. Choice is written after the last test, so a failed check leaves it as it was.
QString TfrmNewBit::Check()
{
    if (m_name->text().trimmed().isEmpty())
        return u"Please enter a Name for your new Brevlet."_s;
    if (m_eventAttribute.isEmpty())
        return u"Please enter an Event for your new Brevlet."_s;
    if (m_object->text().isEmpty())
        return u"Please enter an Object for your new Brevlet."_s;
    if (m_category < 0)
        return u"Please enter an Action for your new Brevlet."_s;
    // The order must be that of the template, object first, because BuildCallArguments pairs
    // values and parameters by position. Move To with box, 10 and 20 gives the arguments 'box',
    // 10, 20.
    QStringList values{m_object->text()};
    for (int r = 0; r < m_values->rowCount(); ++r) {
        const QString value = m_values->item(r, 1)->text();
        if (value.isEmpty())
            return u"Please enter some Values for your new Brevlet."_s;
        values << value;
    }
    const TScriptAction &chosen = ScriptActions(m_category)[size_t(m_actionIndex)];
    m_request.Choice.Name = m_name->text().trimmed();
    m_request.Choice.Event = m_eventAttribute;
    m_request.Choice.Template = chosen.Template;
    m_request.Choice.Arguments = BuildCallArguments(TemplateParameters(chosen.Template), values);
    return QString();
}

void TfrmNewBit::accept()
{
    const QString problem = Check();
    if (!problem.isEmpty()) {
        // The dialog stays open after the message, with what was entered still in place.
        MessageDlg(problem, mtInformation, mbOK);
        return;
    }
    QDialog::accept();
}

// --- the object dialog ---------------------------------------------------------------------------

namespace {
// Lets the panel reach the object dialog while it is still open, so ShowTagAtCursor can follow its
// edits before the request is returned.
TfrmObjectDlg *g_openObjectDialog = nullptr;
} // namespace

TfrmObjectDlg::TfrmObjectDlg(TKVDocument *document, QWidget *parent)
    : QDialog(parent), m_document(document), m_view(new TKVNavView(this))
{
    setObjectName(u"frmObjectDlg"_s);
    setWindowTitle(u"Add Object ID"_s);
    auto *add = new QPushButton(u"&Add ID"_s, this);
    auto *close = new QPushButton(u"&Close"_s, this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addLayout(buttons);
    resize(360, 420);
    auto busy = [] { QApplication::setOverrideCursor(Qt::WaitCursor); };
    auto idle = [] { QApplication::restoreOverrideCursor(); };
    // Qt stacks override cursors, so a start signal needs its matching stop. The connections are
    // made before SetTextBuffer, so that work it sets off is covered too.
    connect(m_view, &TKVNavView::OnStartParsing, this, busy);
    connect(m_view, &TKVNavView::OnStopParsing, this, idle);
    connect(m_view, &TKVNavView::OnStartUpdating, this, busy);
    connect(m_view, &TKVNavView::OnStopUpdating, this, idle);
    m_view->SetTextBuffer(document ? document->GetTextBuffer() : nullptr);
    connect(add, &QPushButton::clicked, this, [this] { AddId(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_view, &TKVNavView::OnDblClick, this, [this] { AddId(); });
    g_openObjectDialog = this;
}

TfrmObjectDlg *TfrmObjectDlg::Open() { return g_openObjectDialog; }

TfrmObjectDlg::~TfrmObjectDlg()
{
    // An older dialog that goes after a newer one has opened must not clear the newer one's entry.
    if (g_openObjectDialog == this)
        g_openObjectDialog = nullptr;
    // Detaches the view from the document's text buffer before the dialog is torn down.
    m_view->SetTextBuffer(nullptr);
}

// With given set, the ID is taken from the caller and no prompt appears. False means that the
// document was left as it was: no document, no suitable selection, or a cancelled prompt.
bool TfrmObjectDlg::AddId(const QString *given)
{
    qsizetype start = 0, length = 0;
    if (!m_document || !m_view->GetSelectedRange(start, length) || start < 0 || length <= 0)
        return false;
    const auto &structure = m_view->Structure();
    // ElementAt may find an element that merely surrounds the position, so the test below asks for
    // one that starts exactly where the selection does.
    const int index = structure.ElementAt(start);
    if (index < 0)
        return false;
    const auto &element = structure.Elements()[size_t(index)];
    if (element.Kind != kv::navigation::TNavElement::Element || element.Start != start)
        return false;
    const QString tagText = m_document->GetTextRange(element.Start, element.TagEnd - element.Start);
    QString id;
    if (given) {
        id = *given;
    } else {
        bool ok = false;
        // The prompt starts with the tag's present ID, so confirming without typing keeps it.
        id = QInputDialog::getText(this, u"Enter ID Value"_s, u"Please enter an ID for this tag"_s, QLineEdit::Normal,
                                   GetTagAttribute(tagText, u"id"_s), &ok);
        if (!ok)
            return false;
    }
    QString newTag = tagText;
    SetTagAttribute(newTag, u"id"_s, id);
    // The length to replace is that of the old tag, read before the attribute was set.
    m_document->ReplaceRange(element.Start, tagText.size(), newTag);
    m_view->Refresh();
    m_view->SelectAtPosition(element.Start);
    m_added << TObjectId{element.Start, newTag.size() - tagText.size(), id, element.Name.toUpper()};
    return true;
}

// --- the event dialog ----------------------------------------------------------------------------

TfrmDescription::TfrmDescription(const QString &tagName, QWidget *parent)
    : QDialog(parent), m_list(new QListWidget(this)), m_description(new QLabel(this))
{
    setObjectName(u"frmDescription"_s);
    setWindowTitle(u"Script Event"_s);
    m_description->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"Event"_s, this));
    layout->addWidget(m_list);
    layout->addWidget(new QLabel(u"Description"_s, this));
    layout->addWidget(m_description);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(u"&OK"_s, QDialogButtonBox::AcceptRole);
    buttons->addButton(u"&Cancel"_s, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    for (const auto &[name, description] : elementEvents(tagName)) {
        auto *item = new QListWidgetItem(name, m_list);
        // The description travels with its item, so a change of row needs no second lookup.
        item->setData(Qt::UserRole, description);
    }
    // The item is null when the list has no current row; the last chosen event is then kept.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (!item)
            return;
        m_chosen = item->text();
        m_description->setText(item->data(Qt::UserRole).toString());
    });
}

// --- the panel -----------------------------------------------------------------------------------

void TfrmScriptPanel::SetNewBrevletRunner(TNewBrevletRunner runner)
{
    newBrevletRunner() = std::move(runner);
}

TfrmScriptPanel::TfrmScriptPanel(std::function<TKVDocument *()> document, QString libraryFile, QWidget *parent,
                                 QString installedLibrary)
    : QWidget(parent), m_document(std::move(document)), m_libraryFile(std::move(libraryFile)),
      m_installedLibrary(std::move(installedLibrary)), m_tag(new QLabel(this)),
      m_objectId(new QLineEdit(this)), m_name(new QLineEdit(this)), m_event(new QLineEdit(this)),
      m_object(new QLineEdit(this)), m_action(new QLineEdit(this)), m_parameters(new QLineEdit(this)),
      m_list(new QListWidget(this)), m_add(new QToolButton(this)), m_remove(new QToolButton(this)),
      m_edit(new QToolButton(this)), m_language(new QComboBox(this))
{
    setObjectName(u"frmScriptPanel"_s);
    m_tag->setObjectName(u"lblTag"_s);
    // The caption contains a tag such as "<P>", which automatic format detection could take for
    // markup.
    m_tag->setTextFormat(Qt::PlainText);
    // An ignored width keeps a long tag name from forcing the panel wider.
    m_tag->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_tag->setMinimumHeight(m_tag->fontMetrics().height() + 4);
    m_tag->setStyleSheet(u"QLabel { background: black; color: white; }"_s);
    m_list->setObjectName(u"lstTagEvents"_s);
    m_language->setObjectName(u"cmbLanguage"_s);
    m_language->addItems({u"DOM"_s, u"JAVASCRIPT"_s, u"VBSCRIPT"_s, u"ASP"_s});
    m_language->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tag);
    // Each field under its caption, as wide as the panel.
    auto *fields = new QVBoxLayout;
    fields->setContentsMargins(8, 4, 8, 0);
    fields->setSpacing(1);
    // The object names are the keys that Field looks up. The order here must match the captions
    // below, which are paired with the fields by index.
    const std::pair<QLineEdit *, const char *> rows[] = {
        {m_objectId, "txtObjectID"}, {m_name, "txtName"},     {m_event, "txtEvent"},
        {m_object, "txtObject"},     {m_action, "txtAction"}, {m_parameters, "txtParameters"}};
    const QString captions[] = {u"Object ID"_s, u"Brevlet Name"_s, u"When"_s, u"Object"_s, u"Action"_s, u"Parameters"_s};
    for (int i = 0; i < 6; ++i) {
        rows[i].first->setObjectName(QString::fromLatin1(rows[i].second));
        rows[i].first->setReadOnly(true);
        fields->addWidget(new QLabel(captions[i], this));
        fields->addWidget(rows[i].first);
        if (i < 5)
            fields->addSpacing(3);
    }
    layout->addLayout(fields);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 0, 8, 0);
    const std::tuple<QToolButton *, const char *, QString, QString> bar[] = {
        {m_add, "spdAdd", u"Add"_s, u"list-add"_s},
        {m_remove, "spdRemove", u"Remove"_s, u"list-remove"_s},
        {m_edit, "spdEdit", u"Edit"_s, u"document-properties"_s}};
    for (const auto &[button, name, hint, picture] : bar) {
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(kv::ui::StripGlyph(picture, button));
        button->setIconSize(QSize(16, 16));
        kv::ui::SetButtonHint(button, hint);
        button->setAutoRaise(true);
        // Off until there is something to work on: listBrevlets enables Add for a tag, and a
        // selected row enables the other two.
        button->setEnabled(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    auto *listBox = new QVBoxLayout;
    listBox->setContentsMargins(8, 8, 8, 0);
    listBox->addWidget(m_list);
    layout->addLayout(listBox, 1);

    connect(m_add, &QToolButton::clicked, this, &TfrmScriptPanel::Add);
    connect(m_edit, &QToolButton::clicked, this, &TfrmScriptPanel::Edit);
    connect(m_remove, &QToolButton::clicked, this, &TfrmScriptPanel::Remove);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &TfrmScriptPanel::Edit);
    // Clearing the list reports row -1, which disables both buttons and lets showSelected empty
    // the fields.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        m_remove->setEnabled(row >= 0);
        m_edit->setEnabled(row >= 0);
        showSelected();
    });
}

QString TfrmScriptPanel::Field(const char *name) const
{
    // Searches the panel's children by object name, such as "txtAction"; an unknown name gives an
    // empty string.
    const auto *field = findChild<QLineEdit *>(QString::fromLatin1(name));
    return field ? field->text() : QString();
}

TBrevletTag TfrmScriptPanel::TagAt(const QString &text, qsizetype offset)
{
    kv::navigation::THtmlStructure structure;
    structure.Parse(text);
    const int index = structure.ElementAt(offset);
    if (index < 0)
        return {};
    const auto &element = structure.Elements()[size_t(index)];
    // The position has to lie in the opening tag, not in the element's content. For an element
    // with Start 0 and TagEnd 3, offset 2 gives the tag and offset 3 gives nothing.
    if (element.Kind != kv::navigation::TNavElement::Element || offset >= element.TagEnd)
        return {};
    return {text.mid(element.Start, element.TagEnd - element.Start), element.Start};
}

void TfrmScriptPanel::clearFields()
{
    for (QLineEdit *field : {m_objectId, m_name, m_event, m_object, m_action, m_parameters})
        field->clear();
    m_list->clear();
    m_brevlets.clear();
    // Add doesn't follow the list's row, so it has to be switched off here. listBrevlets turns it
    // on again when there is a tag.
    m_add->setEnabled(false);
    m_remove->setEnabled(false);
    m_edit->setEnabled(false);
}

void TfrmScriptPanel::ShowTagAtCursor(const QString &tagText, qsizetype tagStart)
{
    if (m_picking) {
        // The caret moves with the object dialog's edits: the panel keeps its element, and follows
        // the IDs the dialog gave since it last looked (its tag re-read, or moved along).
        TfrmObjectDlg *dialog = TfrmObjectDlg::Open();
        if (!dialog)
            return;
        // Added() starts empty in a new dialog, so the count of IDs already followed starts again
        // with it.
        if (dialog != m_followedDialog) {
            m_followedDialog = dialog;
            m_followedOfDialog = 0;
        }
        // Takes what lies beyond the IDs already followed. AddId records an ID after its edit is
        // done, so a caret move during that edit finds nothing new and returns here.
        const QList<TObjectId> added = dialog->Added().mid(m_followedOfDialog);
        if (added.isEmpty())
            return;
        m_followedOfDialog += added.size();
        // Counts across the dialogs of one run, whereas m_followedOfDialog counts within one.
        // After 2 IDs from a first object dialog and 1 from a second it is 3, and runDialog then
        // skips the first 3 entries of AddedIds.
        m_followedIds += added.size();
        applyAddedIds(added);
        return;
    }
    // Without this a caret move inside the same tag would rebuild the list and lose the selected
    // row.
    if (tagText == m_current.Text && tagStart == m_current.Start)
        return;
    // A start of -1 marks that there is no tag; applyAddedIds tests for it.
    m_current = {tagText, tagText.isEmpty() ? -1 : tagStart};
    // Cuts the name out of the raw tag: "<P ALIGN=left>" becomes "<P" and then "P". The cuts at
    // tab and line ends below handle a tag whose attributes are not set off by a blank, such as
    // "<IMG" followed by a new line.
    QString name = tagText.section(u' ', 0, 0).section(u'>', 0, 0).trimmed();
    if (name.startsWith(u'<'))
        name.remove(0, 1);
    m_tagName = name.section(u'\t', 0, 0).section(u'\r', 0, 0).section(u'\n', 0, 0);
    clearFields();
    m_tag->setText(m_tagName.isEmpty() ? QString() : u" Element <"_s + m_tagName + u'>');
    if (!m_tagName.isEmpty())
        listBrevlets();
}

void TfrmScriptPanel::listBrevlets()
{
    // Read before clear(), which resets the current row to -1.
    const int keep = m_list->currentRow();
    m_list->clear();
    m_add->setEnabled(!m_tagName.isEmpty());
    TKVDocument *document = m_document ? m_document() : nullptr;
    // The Brevlets of the element's events: an "on..." attribute that is no event of the element
    // calls none.
    QStringList events;
    for (const auto &event : elementEvents(m_tagName))
        events << event.first;
    // Rows of the list and entries of m_brevlets share their index; showSelected, Edit and Remove
    // rely on that, so the two must be filled together.
    m_brevlets = document ? ListBrevlets(document->GetText(), m_current.Text, events) : std::vector<TBrevlet>();
    {
        // Keeps row signals from reaching showSelected while the list is being filled. The
        // setCurrentRow call below then selects with signals on.
        const QSignalBlocker block(m_list);
        for (const TBrevlet &b : m_brevlets)
            m_list->addItem(u"Korvex Brevlet : "_s + b.Call + u" : "_s + b.Event);
    }
    m_objectId->setText(GetTagAttribute(m_current.Text, u"id"_s));
    // Stays on the same row if it still exists, otherwise goes to the first. With an empty list
    // there is no row to select, so the fields are cleared directly.
    if (m_list->count() > 0)
        m_list->setCurrentRow(keep >= 0 && keep < m_list->count() ? keep : 0);
    else
        showSelected();
}

void TfrmScriptPanel::showSelected()
{
    const int row = m_list->currentRow();
    for (QLineEdit *field : {m_name, m_event, m_object, m_action, m_parameters})
        field->clear();
    if (row < 0 || size_t(row) >= m_brevlets.size())
        return;
    const TBrevlet &b = m_brevlets[size_t(row)];
    // Two texts are used here: b.Call supplies the name and the argument values, while the library
    // function is found in the Brevlet's block.
    m_name->setText(b.Call);
    m_event->setText(eventCaption(b.Event));
    const QString call = blockAction(b.BlockText);
    int category = 9, action = 0;
    FindScriptAction(call, category, action);
    // Category 9 means that the library doesn't know the function, so the name is shown as
    // written.
    m_action->setText(category == 9 ? TemplateFunction(call) : ScriptActions(category)[size_t(action)].Name);
    const QStringList arguments = SplitCallArguments(b.Call);
    if (!arguments.isEmpty())
        m_object->setText(arguments.first());
    // As in the new-Brevlet dialog, "Object" replaces the real ID for the comparison with the
    // presets. A call with no more than the object leaves the parameter field empty.
    QStringList presetList{u"Object"_s};
    presetList += arguments.mid(1);
    const int preset = FindActionPreset(presetList, category, action);
    if (preset >= 0)
        m_parameters->setText(ScriptActions(category)[size_t(action)].Presets[size_t(preset)].Name);
    else if (arguments.size() > 1)
        m_parameters->setText(u"Values..."_s);
}

bool TfrmScriptPanel::runDialog(TNewBrevletRequest &request)
{
    // The panel can go while the dialog waits (rebuilt, or its window closed): then the dialog has
    // gone with it, and nothing of the panel is read again.
    const QPointer<TfrmScriptPanel> self(this);
    // While this is set, ShowTagAtCursor keeps the present element and merely follows new IDs.
    // Otherwise the caret moving with the object dialog's edits would switch the panel to another
    // tag.
    m_picking = true;
    // The counts belong to one run, matching the AddedIds of the new request.
    m_followedIds = 0;
    m_followedDialog = nullptr;
    bool ok = false;
    try {
        if (newBrevletRunner()) {
            ok = newBrevletRunner()(request, this);
        } else {
            TOwnedWindow<TfrmNewBit> dialog(request, this);
            ok = dialog->exec() == QDialog::Accepted;
        }
    } catch (...) {
        // An exception counts as a cancel. Letting it through would skip the reset of m_picking,
        // and the panel would stop following the caret.
        ok = false;
    }
    // Has to come before the first use of a member, since this object may be gone.
    if (!self)
        return false;
    m_picking = false;
    // The IDs given since the panel last followed the dialogs.
    applyAddedIds(request.AddedIds.mid(m_followedIds));
    return ok;
}

// A document closed while a dialog waited is not written to: the panel follows the document shown now.
bool TfrmScriptPanel::stillShowing(const TKVDocument *document) const
{
    // Compares pointers and doesn't look into the old document, which may no longer exist.
    return (m_document ? m_document() : nullptr) == document;
}

// IDs the object dialog gave while the dialog was open: the panel's tag is read again when it was
// the one changed, and moved along when a tag before it grew.
void TfrmScriptPanel::applyAddedIds(const QList<TObjectId> &added)
{
    TKVDocument *document = m_document ? m_document() : nullptr;
    if (added.isEmpty() || !document || m_current.Start < 0)
        return;
    // Taken in the order given, because a later TagStart counts from the text as the earlier edits
    // left it. With the panel's tag at 100, an ID that adds 9 characters to a tag at 40 moves it
    // to 109, and a later entry with TagStart 109 means the panel's own tag. Tags behind it need
    // no change.
    for (const TObjectId &id : added) {
        if (id.TagStart == m_current.Start) {
            // The tag grows behind its "<", so its start stays and its text is read again up to
            // the first ">".
            const QString rest = document->GetTextRange(m_current.Start, document->GetLength() - m_current.Start);
            const qsizetype close = rest.indexOf(u'>');
            m_current.Text = close < 0 ? rest : rest.left(close + 1);
        } else if (id.TagStart < m_current.Start) {
            m_current.Start += id.Delta;
        }
    }
    // The tag's text may have changed, and with it the object ID and the calls shown.
    listBrevlets();
}

void TfrmScriptPanel::Add()
{
    TKVDocument *document = m_document ? m_document() : nullptr;
    if (!document || m_tagName.isEmpty())
        return;
    TNewBrevletRequest request;
    request.TagName = m_tagName;
    request.Document = document;
    // The order matters: runDialog returns false when the panel is gone, and stillShowing, which
    // reads a member, is then not reached.
    if (!runDialog(request) || !stillShowing(document))
        return;
    // A copy, taken after the dialog because applyAddedIds may have reloaded the list.
    // ShowTagAtCursor is free to refill m_brevlets again from here on, which would change a
    // reference under AddBrevlet.
    const std::vector<TBrevlet> listed = m_brevlets;
    // Runs after OK, so a cancelled dialog doesn't touch the library file.
    ProvideLibraryFile(m_libraryFile, m_installedLibrary);
    if (!AddBrevlet(*document, m_current, listed, request.Choice, LibraryUrl(document->FileName, m_libraryFile)))
        return;
    listBrevlets();
    // listBrevlets keeps the earlier row, so the last one is selected explicitly.
    m_list->setCurrentRow(m_list->count() - 1);
    Q_EMIT DocumentEdited();
}

void TfrmScriptPanel::Edit()
{
    TKVDocument *document = m_document ? m_document() : nullptr;
    const int row = m_list->currentRow();
    if (!document || row < 0 || size_t(row) >= m_brevlets.size())
        return;
    // Copied before the dialog runs: IDs given meanwhile make listBrevlets replace m_brevlets, and
    // a reference would dangle.
    const TBrevlet brevlet = m_brevlets[size_t(row)];
    TNewBrevletRequest request;
    request.TagName = m_tagName;
    request.Document = document;
    // Call holds the name with its arguments, so "moveIt('box', 10, 20)" gives "moveIt". The
    // dialog takes the values from request.Call and the action from the block's library call.
    request.Name = brevlet.Call.section(u'(', 0, 0).trimmed();
    request.Event = brevlet.Event;
    request.Call = brevlet.Call;
    request.Action = blockAction(brevlet.BlockText);
    if (!runDialog(request) || !stillShowing(document))
        return;
    ProvideLibraryFile(m_libraryFile, m_installedLibrary);
    if (!EditBrevlet(*document, m_current, brevlet, request.Choice, LibraryUrl(document->FileName, m_libraryFile)))
        return;
    listBrevlets();
    // Sent after a successful edit only; a cancelled dialog or a failed EditBrevlet returns
    // earlier.
    Q_EMIT DocumentEdited();
}

void TfrmScriptPanel::Remove()
{
    TKVDocument *document = m_document ? m_document() : nullptr;
    const int row = m_list->currentRow();
    if (!document || row < 0 || size_t(row) >= m_brevlets.size())
        return;
    // The message box runs its own event loop, in which the panel can be destroyed. The pointer is
    // tested after the answer and before a member is read.
    const QPointer<TfrmScriptPanel> self(this);
    if (MessageDlg(u"Are you sure you want to remove this Brevlet?"_s, mtConfirmation, mbYesNo) != idYes || !self)
        return;
    if (!RemoveBrevlet(*document, m_current, m_brevlets[size_t(row)]))
        return;
    // The row is kept if one still exists at that index, so the entry that followed the removed
    // one becomes current; otherwise the first does.
    listBrevlets();
    Q_EMIT DocumentEdited();
}

} // namespace kv::scripts
