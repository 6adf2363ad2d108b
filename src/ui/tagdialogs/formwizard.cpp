/*
 * Builds the HTML of a form from a list of control models, and runs the five-page wizard that
 * edits those models. Adding an element makes a model and a list entry that carries the model's
 * address; the entry order is the order of the controls in the markup. Selecting an entry copies
 * its model into the shared page widgets, and the widgets' change signals write each edit straight
 * back, except while the copy is running. The last wizard page shown decides whether the answers
 * go to a mail address or a URL, and the finished text is compiled from the models and that
 * target.
 */
#include "ui/tagdialogs/formwizard.h"

#include "core/options.h"
#include "ui/common/interfacehelpers.h"
#include "ui/common/ownedwindow.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/tagdialogs/attributes.h"
#include "ui/tagdialogs/wizardpictures.h"
#include "ui/widgets/multiimage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace kv::tagdialogs {

namespace {

// What a list box's dragged entries carry.
const QString kListEntries = QStringLiteral("application/x-qabstractitemmodeldatalist");

// A cell editor whose text reaches the grid with every change, as the grid's own edit text does, so
// that a key coming up in it reads what was typed. In the "Selected" column the grid keeps the
// corrected text ("Y" becomes "Selected", anything else empty) while the editor keeps the typing.
// Its keys are watched as the grid's are.
class TLiveCellDelegate : public QStyledItemDelegate {
public:
    // The grid becomes the delegate's parent because an item view does not own the delegate it is
    // given; without a parent nothing here would delete it.
    TLiveCellDelegate(QObject *grid, QObject *keyWatcher) : QStyledItemDelegate(grid), m_keyWatcher(keyWatcher) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // While a cell is edited the keyboard focus is in the editor, not in the grid, so the
        // grid's own event filter would miss the key releases.
        if (editor)
            editor->installEventFilter(m_keyWatcher);
        // textEdited comes only from the user's typing, not from setText, so filling the editor
        // with the cell's text does not commit anything.
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            connect(line, &QLineEdit::textEdited, this, [this, line] {
                // createEditor is const but commitData is a non-const signal, hence the cast.
                Q_EMIT const_cast<TLiveCellDelegate *>(this)->commitData(line);
            });
        return editor;
    }

private:
    // Not owned; it only receives the editors' events.
    QObject *m_keyWatcher;
};

} // namespace

namespace {

// Gives NAME="a" without a leading blank, which the text box needs for its own spacing. The value
// is encoded here, so callers pass it as typed.
QString quoted(const QString &name, const QString &value)
{
    return name + u"=\""_s + EncodeAttributeValue(value) + u"\""_s;
}
// Writes the attribute even for an empty value, as NAME=""; whenGiven below leaves it out
// altogether in that case.
QString always(const QString &name, const QString &value) { return u" "_s + quoted(name, value); }
QString whenGiven(const QString &name, const QString &value) { return value.isEmpty() ? QString() : always(name, value); }

// Each attribute brings its own leading blank and is followed by the given text. ALT "Go" and tab
// index 3 give ` ALT="Go" TABINDEX="3"`. An ALT of blanks only counts as none, and other ALT text
// is trimmed here while the model keeps it as typed.
QString accessibility(const TFormFields &f, const QString &after = QString())
{
    QString text;
    if (!f.Alt.trimmed().isEmpty())
        text += always(u"ALT"_s, f.Alt.trimmed()) + after;
    if (!f.AccessKey.isNull())
        text += always(u"ACCESSKEY"_s, QString(f.AccessKey)) + after;
    // Zero stands for no tab index; a negative number would be written like any other.
    if (f.TabIndex != 0)
        text += always(u"TABINDEX"_s, QString::number(f.TabIndex)) + after;
    return text;
}

// Sets the order of the buttons, two to a row, and of the element pages. It need not match the
// order of kInfo, which is searched by kind.
const QList<TFormKind> kKinds = {TFormKind::Text,     TFormKind::List,   TFormKind::Radio,  TFormKind::CheckBox,
                                 TFormKind::TextArea, TFormKind::Push,   TFormKind::Reset,  TFormKind::Submit,
                                 TFormKind::Password, TFormKind::Hidden, TFormKind::Image,  TFormKind::File};

// The fixed texts of one kind; the pointers refer to string literals, so nothing has to be freed.
struct TKindInfo {
    TFormKind Kind;
    // Serves both as the button's text and as the entry's text in the element list.
    const char *Entry;
    const char *Button;
    // The part before the bar becomes the tool tip, the rest the status tip. An empty string gives
    // neither.
    const char *Hint;
    // Object name of the kind's page in the element stack.
    const char *Page;
    // Help topic set while an element of the kind is shown.
    const char *Help;
};

const TKindInfo kInfo[] = {
    {TFormKind::Text, "TextBox", "btnText", "Text Box | Click the button to add a Text Box to the list.", "tabTextBox", "frmFormWiz_Element_TextBox.htm"},
    {TFormKind::List, "ListBox", "btnList", "ListBox |Click the button to add a ListBox to the List", "tabListBox", "frmFormWiz_Element_ListBox.htm"},
    {TFormKind::Radio, "Radio Button", "btnRadio", "Radio Button |Click the button to add a RadioButton to the List.",
     "tabRadio", "frmFormWiz_Element_RadioButton.htm"},
    {TFormKind::CheckBox, "CheckBox", "btnCheck", "Check Box |Click the button to add a CheckBox to the List. ",
     "tabCheck", "frmCheckBox.htm"},
    {TFormKind::TextArea, "Text Area", "btnTextArea", "Text Area |Click the button to add a Text Area to the List.",
     "tabTextArea", "frmFormWiz_Elements_TextArea.htm"},
    {TFormKind::Push, "Push Button", "btnPush", "Push Button |Click the button to add a Push Button to the List",
     "tabPush", "frmFormWiz_Element_PushButton.htm"},
    {TFormKind::Reset, "Reset Button", "btnReset", "Reset Button |Click the button to add a Reset Button to the List",
     "tabReset", "frmFormWiz_Element_ResetButton.htm"},
    {TFormKind::Submit, "Submit Button", "btnSubmit",
     "Submit Button  |Click the button to add a Submit Button to the List", "tabSubmit", "frmFormWiz_Element_SubmitButton.htm"},
    {TFormKind::Password, "Password Box", "btnPassword", "Password Box |Click the button to add a Password to the List",
     "tabPassword", "frmFormWiz_Element_Password.htm"},
    {TFormKind::Hidden, "Hidden Box", "btnHidden", "Hidden Box|Click the button to add a Hidden Box to the List",
     "tabHidden", "frmFormWiz_Element_Hidden.htm"},
    {TFormKind::Image, "Image", "btnImage", "Image |Click the button to add an Image to the List", "tabImage", "frmFormWiz_Element_Image.htm"},
    {TFormKind::File, "File", "btnFile", "", "tabFile", "frmFormWiz_Element_File.htm"},
};

// Falls back to the text box row for a kind without a row, so the reference is valid for any
// argument. A new kind therefore needs a row here, or it shows the text box's labels and help.
const TKindInfo &info(TFormKind kind)
{
    for (const TKindInfo &i : kInfo)
        if (i.Kind == kind)
            return i;
    return kInfo[0];
}

} // namespace

// Each of the twelve kinds has a case, so null comes back only for a value outside the
// enumeration. There is no default label, which lets a compiler warn when a new kind is left out.
std::unique_ptr<TFormControl> MakeFormControl(TFormKind kind)
{
    switch (kind) {
    case TFormKind::Text: return std::make_unique<TCTextBox>();
    case TFormKind::File: return std::make_unique<TCFile>();
    case TFormKind::List: return std::make_unique<TCListBox>();
    case TFormKind::Radio: return std::make_unique<TCRadioButton>();
    case TFormKind::CheckBox: return std::make_unique<TCCheckBox>();
    case TFormKind::TextArea: return std::make_unique<TCTextArea>();
    case TFormKind::Push: return std::make_unique<TCPushButton>();
    case TFormKind::Reset: return std::make_unique<TCResetButton>();
    case TFormKind::Submit: return std::make_unique<TCSubmitButton>();
    case TFormKind::Password: return std::make_unique<TCPassword>();
    case TFormKind::Hidden: return std::make_unique<TCHidden>();
    case TFormKind::Image: return std::make_unique<TCImage>();
    }
    return nullptr;
}

// The text is the same for all elements of a kind: two text boxes both read "TextBox". Only the
// model pointer in the entry tells them apart.
QString FormControlEntry(TFormKind kind) { return QLatin1String(info(kind).Entry); }

// Each kind has its own attribute order and its own choice of what is written when empty, so the
// cases are kept apart rather than merged. CHECKED, for example, stands before the accessibility
// attributes on a radio button and after them on a check box.
QString CompileFormControl(const TFormControl &control)
{
    const TFormFields &f = control.Fields;
    const QString acc = accessibility(f);
    const QString checked = f.Checked ? u" CHECKED"_s : QString();
    switch (control.Kind) {
    case TFormKind::Text: {
        // The text box has its own spacing: a blank after NAME, SIZE and MAXLENGTH, none around
        // VALUE, and blanks on both sides of the accessibility attributes.
        QString text = u"<INPUT TYPE=\"text\" "_s + quoted(u"NAME"_s, f.Name) + u" "_s;
        if (!f.Size.isEmpty())
            text += quoted(u"SIZE"_s, f.Size) + u" "_s;
        if (!f.MaxLength.isEmpty())
            text += quoted(u"MAXLENGTH"_s, f.MaxLength) + u" "_s;
        if (!f.Value.isEmpty())
            text += quoted(u"VALUE"_s, f.Value);
        // With NAME "a", SIZE "5" and ALT "x" the tag is `<INPUT TYPE="text" NAME="a" SIZE="5"
        // ALT="x" >`: the blank after SIZE meets the one before ALT, and another follows ALT.
        return text + accessibility(f, u" "_s) + u">"_s;
    }
    // NAME is written even when empty; SIZE and MAXLENGTH only when filled. The page for this kind
    // offers no value, so none is written.
    case TFormKind::File:
        return u"<INPUT TYPE=\"file\""_s + always(u"NAME"_s, f.Name) + whenGiven(u"SIZE"_s, f.Size)
               + whenGiven(u"MAXLENGTH"_s, f.MaxLength) + acc + u">"_s;
    case TFormKind::List: {
        // MULTIPLE carries a blank on both sides, so a SIZE after it is preceded by two blanks.
        QString text = u"<SELECT NAME=\""_s + EncodeAttributeValue(f.Name) + u"\""_s
                       + (f.Multiple ? u" MULTIPLE "_s : QString()) + whenGiven(u"SIZE"_s, f.Size) + acc + u">"_s;
        for (const TListOptions &o : f.Options) {
            // Skips wholly empty options. One that is only marked as selected is kept and becomes
            // `<OPTION SELECTED>`.
            if (o.Text.isEmpty() && o.Value.isEmpty() && !o.Selected)
                continue;
            // Value "1", text "One" and the selected mark give `<OPTION VALUE="1" SELECTED>One` on
            // a line of its own. No end tag is written, since in HTML the next OPTION or the end
            // of the SELECT closes it.
            text += u"\r\n\t <OPTION"_s + whenGiven(u"VALUE"_s, o.Value) + (o.Selected ? u" SELECTED"_s : QString())
                    + u">"_s + o.Text;
        }
        return text + u"</SELECT>"_s;
    }
    case TFormKind::Radio:
        return u"<INPUT TYPE=\"radio\""_s + always(u"NAME"_s, f.Name) + whenGiven(u"VALUE"_s, f.Value) + checked + acc
               + u">"_s;
    case TFormKind::CheckBox:
        return u"<INPUT TYPE=\"checkbox\""_s + always(u"NAME"_s, f.Name) + whenGiven(u"VALUE"_s, f.Value) + acc
               + checked + u">"_s;
    case TFormKind::TextArea: {
        QString value = f.Value;
        // Line ends are first reduced to LF and then all made CR LF. Without the first step an
        // existing CR LF would turn into CR CR LF. A value "a\r\nb\nc" comes out as "a\r\nb\r\nc".
        value.replace(u"\r\n"_s, u"\n"_s);
        value.replace(u'\n', u"\r\n"_s);
        return u"<TEXTAREA"_s + always(u"NAME"_s, f.Name) + whenGiven(u"ROWS"_s, f.Rows) + whenGiven(u"COLS"_s, f.Cols)
               + acc + u">"_s + value + u"</TEXTAREA>"_s;
    }
    // Reset and push buttons are written without a NAME, and their pages have no field for one.
    case TFormKind::Reset:
        return u"<INPUT TYPE=\"reset\""_s + whenGiven(u"VALUE"_s, f.Value) + acc + u">"_s;
    case TFormKind::Push:
        return u"<INPUT TYPE=\"button\""_s + whenGiven(u"VALUE"_s, f.Value) + acc + u">"_s;
    // From here on NAME is optional: an empty one is left out, unlike for the text, file, list,
    // radio, check box and text area kinds.
    case TFormKind::Submit:
        return u"<INPUT TYPE=\"submit\""_s + whenGiven(u"NAME"_s, f.Name) + whenGiven(u"VALUE"_s, f.Value) + acc
               + u">"_s;
    case TFormKind::Password:
        return u"<INPUT TYPE=\"password\""_s + whenGiven(u"NAME"_s, f.Name) + whenGiven(u"SIZE"_s, f.Size)
               + whenGiven(u"MAXLENGTH"_s, f.MaxLength) + whenGiven(u"VALUE"_s, f.Value) + acc + u">"_s;
    case TFormKind::Hidden:
        return u"<INPUT TYPE=\"hidden\""_s + whenGiven(u"NAME"_s, f.Name) + whenGiven(u"VALUE"_s, f.Value) + acc
               + u">"_s;
    // SRC closes the tag and is written even when no picture has been chosen.
    case TFormKind::Image:
        return u"<INPUT TYPE=\"image\""_s + whenGiven(u"NAME"_s, f.Name) + acc + always(u"SRC"_s, f.Src) + u">"_s;
    }
    return {};
}

// The opening tag text ends in a blank and each attribute starts with one, so two blanks follow
// FORM. With nothing filled in, the URL form gives `<FORM >`.
QString CreateFormProperties(const TFormTarget &t)
{
    QString tag = u"<FORM "_s;
    const QString title = t.Title.trimmed();
    // A mail form is fixed to POST; the method, action and encoding type in the target are ignored
    // here, even if the user filled them in on the URL page before going back.
    if (t.Email) {
        tag += always(u"METHOD"_s, u"POST"_s) + whenGiven(u"TITLE"_s, title);
        // An address that already names the scheme, in any case, keeps it as typed.
        const QString action = t.EmailAddress.contains(u"mailto:"_s, Qt::CaseInsensitive)
                                   ? t.EmailAddress
                                   : u"MAILTO:"_s + t.EmailAddress;
        // ACTION is written for an empty address too and then holds just the scheme.
        tag += always(u"ACTION"_s, action);
    } else {
        tag += whenGiven(u"ACTION"_s, t.Action) + whenGiven(u"METHOD"_s, t.Method) + whenGiven(u"ENCTYPE"_s, t.Enctype)
               + whenGiven(u"TITLE"_s, title);
    }
    return tag + u">"_s;
}

// Puts every control on its own line, indented by a tab, in the order of the given list. The
// pointers must not be null. An empty list still gives a complete, empty form.
QString CompileForm(const TFormTarget &target, const QList<const TFormControl *> &controls)
{
    QString elements;
    for (const TFormControl *c : controls)
        elements += u"\r\n\t"_s + CompileFormControl(*c);
    return CreateFormProperties(target) + elements + u"\r\n</FORM>"_s;
}

// ----- the window ---------------------------------------------------------------------------------

// A field of an element page bound to one value of the current element.
struct TfrmFormWiz::TBinding {
    // Fields of all pages exist at the same time, so loadPage uses this to pick those of the
    // current element.
    TFormKind Kind;
    // One of Edit, Memo and Check is set in each binding and tells loadPage how to show the value.
    QLineEdit *Edit = nullptr;
    QPlainTextEdit *Memo = nullptr;
    QCheckBox *Check = nullptr;
    // Used with Edit or Memo; Flag is its counterpart for Check. Pointers to members let one piece
    // of code serve every field of TFormFields.
    QString TFormFields::*Text = nullptr;
    bool TFormFields::*Flag = nullptr;
};

namespace {

// The parent owns the panel.
QWidget *panel(QWidget *parent, const QString &name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    return w;
}

QLabel *note(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

} // namespace

// The order of the calls matters: the panels need the page stack as parent, the element pages go
// into the row that buildElementList returns, and connectFields needs the buttons and all the
// fields to exist.
TfrmFormWiz::TfrmFormWiz(QWidget *parent) : TTagDialog(u"TfrmFormWiz"_s, u"Form Wizard"_s, u"frmFormWiz"_s, parent)
{
    pages = new QStackedWidget(this);
    pages->setObjectName(u"pages"_s);
    buildIntroPanel();
    auto *mainRow = buildElementList();
    buildElementPages(mainRow);
    buildTargetPanel();
    buildMailPanel();
    buildUrlPanel();
    // The first page added becomes the current one, so the wizard opens on the introduction. Later
    // steps go by page pointer, not by index, so only this first place has a meaning.
    for (QWidget *p : {panIntro, panMain, panEmailintro, panEmailMail, panEmailForm})
        pages->addWidget(p);
    // The wizard picture beside the introduction, the target and the two address pages.
    auto *pictureAndPages = new QHBoxLayout;
    auto *picture = new TWizardPicture(this);
    pictureAndPages->addWidget(picture);
    pictureAndPages->addWidget(pages, 1);
    Column()->addLayout(pictureAndPages, 1);
    // The element page needs the whole width, so the picture gives way there and comes back on the
    // other pages.
    connect(pages, &QStackedWidget::currentChanged, picture,
            [this, picture] { picture->setVisible(pages->currentWidget() != panMain); });

    m_buttons = AddWizardButtons({u"BackButt", u"NextButt", u"btnOk", u"btnCancel"});
    BackButt = m_buttons.Back;
    NextButt = m_buttons.Next;
    btnOk = m_buttons.Finish;
    btnCancel = m_buttons.Cancel;
    connectFields();

    // Without an options object the accessibility pane counts as open.
    m_collapsed = KorvexOptions ? !KorvexOptions->ShowAccessibility() : false;
    // setChecked does not raise clicked, so this sets the button's look without running
    // ExpandForm.
    btnAccess->setChecked(!m_collapsed);
    // The height is the one without the accessibility pane, whatever m_collapsed says, because the
    // introduction page has no such pane. ExpandForm sets the other height on the element page.
    resize(620, 393);
}

void TfrmFormWiz::buildIntroPanel()
{
    panIntro = panel(pages, u"panIntro"_s);
    (new QVBoxLayout(panIntro))
        ->addWidget(note(u"This wizard builds a form: add its controls, set each one's values, and choose where the "
                         "visitors' answers are sent."_s,
                         panIntro));
}

// The element page's left side: a button per kind, the pane's toggle and the element list.
QHBoxLayout *TfrmFormWiz::buildElementList()
{
    panMain = panel(pages, u"panMain"_s);
    auto *mainRow = new QHBoxLayout(panMain);
    auto *buttonGrid = new QGridLayout;
    // Entry i goes to row i / 2 and column i % 2, so entry 5 lands in row 2, column 1. Twelve
    // kinds fill rows 0 to 5, which leaves row 6 for the accessibility button; more kinds would
    // need that row number raised.
    for (int i = 0; i < kKinds.size(); ++i) {
        const TKindInfo &k = info(kKinds[i]);
        auto *b = new QToolButton(panMain);
        b->setObjectName(QLatin1String(k.Button));
        b->setText(QLatin1String(k.Entry));
        // "Text Box | Click the button to add a Text Box to the list." gives the tool tip "Text
        // Box" and the sentence as status tip.
        const QString hint = QLatin1String(k.Hint);
        b->setToolTip(hint.section(u'|', 0, 0).trimmed());
        b->setStatusTip(hint.section(u'|', 1).trimmed());
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A copy of the kind for the click handler, which runs long after this loop has ended.
        const TFormKind kind = kKinds[i];
        connect(b, &QToolButton::clicked, this, [this, kind] { AddElement(kind); });
        buttonGrid->addWidget(b, i / 2, i % 2);
    }
    btnAccess = AccessButton(panMain);
    buttonGrid->addWidget(btnAccess, 6, 0, 1, 2);
    auto *left = new QVBoxLayout;
    left->addLayout(buttonGrid);
    listMain = new QListWidget(panMain);
    listMain->setObjectName(u"listMain"_s);
    listMain->setAccessibleName(u"Form elements"_s);
    // Entries are dragged from the list itself; a drop of any list box's entries on an entry moves
    // the current element there (DropOnList).
    listMain->setDragEnabled(true);
    listMain->setDragDropMode(QAbstractItemView::DragDrop);
    // With a copy action the list does not remove the dragged entry after the drop. The entry
    // holds the link to its model, and MoveCurrentTo alone does the moving.
    listMain->setDefaultDropAction(Qt::CopyAction);
    listMain->installEventFilter(this);
    listMain->viewport()->installEventFilter(this);
    // Makes the list report a right click by signal, which connectFields answers with the delete
    // menu.
    listMain->setContextMenuPolicy(Qt::CustomContextMenu);
    left->addWidget(listMain, 1);
    mainRow->addLayout(left);
    // The caller adds the right-hand side to this same row.
    return mainRow;
}

// The element page's right side: a page per kind, and the accessibility pane below them.
void TfrmFormWiz::buildElementPages(QHBoxLayout *mainRow)
{
    auto *right = new QVBoxLayout;
    pageMain = new QStackedWidget(panMain);
    pageMain->setObjectName(u"pageMain"_s);
    tabIntro = panel(pageMain, u"tabIntro"_s);
    (new QVBoxLayout(tabIntro))
        ->addWidget(note(u"Press a button on the left to add that control to the form. Drag an entry of the list to "
                         "move it; right-click it to delete it."_s,
                         tabIntro));
    // Added first, so this hint is what shows until there is an element.
    pageMain->addWidget(tabIntro);
    for (TFormKind kind : kKinds) {
        QWidget *page = makePage(kind);
        pageMain->addWidget(page);
        // loadPage finds the page of the current element's kind through this map.
        m_pageOf.insert(int(kind), page);
    }
    right->addWidget(pageMain, 1);
    pnlAccess = panel(panMain, u"pnlAccess"_s);
    // A single set of accessibility fields serves every element; loadPage refills it when another
    // entry becomes current.
    AddFormAccessFields(pnlAccess, *this);
    // Stays hidden while there is no element to which its values could belong.
    pnlAccess->hide();
    right->addWidget(pnlAccess);
    mainRow->addLayout(right, 1);
}

void TfrmFormWiz::buildTargetPanel()
{
    panEmailintro = panel(pages, u"panEmailintro"_s);
    auto *targetPage = new QVBoxLayout(panEmailintro);
    targetPage->addWidget(
        note(u"To complete the form, specify where the visitors feedback is going to be sent."_s, panEmailintro));
    txtTitle = new QLineEdit(panEmailintro);
    txtTitle->setObjectName(u"txtTitle"_s);
    txtTitle->setAccessibleName(u"Form title"_s);
    targetPage->addWidget(note(u"Recommended: Enter a title for your form. The title is recognised by non-visual (eg "
                               "audio based) browsers."_s,
                               panEmailintro));
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(txtTitle, 1);
    // Lights up when the title holds more than blanks; CheckAccess keeps it up to date.
    imgTitle = Indicator(u"img4"_s);
    titleRow->addWidget(imgTitle);
    targetPage->addLayout(titleRow);
    opt_Emailme = new QRadioButton(u"Send all form details to an &email address."_s, panEmailintro);
    opt_Emailme->setObjectName(u"opt_Emailme"_s);
    // Radio buttons with the same parent exclude each other, so one of the two is on at any time
    // and NextButtClick needs to ask only this one.
    opt_Emailme->setChecked(true);
    opt_SendElseWhere = new QRadioButton(u"Send form details to a &URL."_s, panEmailintro);
    opt_SendElseWhere->setObjectName(u"opt_SendElseWhere"_s);
    targetPage->addWidget(opt_Emailme);
    targetPage->addWidget(opt_SendElseWhere);
    targetPage->addStretch();
}

void TfrmFormWiz::buildMailPanel()
{
    panEmailMail = panel(pages, u"panEmailMail"_s);
    auto *mailPage = new QVBoxLayout(panEmailMail);
    mailPage->addWidget(note(u"Enter an email address in the box below. If you want the form submissions to be sent to "
                             "yourself, enter your own email address."_s,
                             panEmailMail));
    auto *mailLabel = new QLabel(u"Email &Address:"_s, panEmailMail);
    txtEmailAddress = new QLineEdit(panEmailMail);
    txtEmailAddress->setObjectName(u"txtEmailAddress"_s);
    // The label's mnemonic moves the focus to the address field only through this link.
    mailLabel->setBuddy(txtEmailAddress);
    mailPage->addWidget(mailLabel);
    mailPage->addWidget(txtEmailAddress);
    mailPage->addWidget(note(u"Form details sent by e-mail arrive as plain text, without the form's layout."_s,
                             panEmailMail));
    mailPage->addStretch();
}

void TfrmFormWiz::buildUrlPanel()
{
    panEmailForm = panel(pages, u"panEmailForm"_s);
    auto *urlPage = new QFormLayout(panEmailForm);
    cmbMethod = new QComboBox(panEmailForm);
    cmbMethod->setObjectName(u"cmbMethod"_s);
    // The user may type a method other than the two offered; Target takes the text as it stands.
    cmbMethod->setEditable(true);
    LetReturnReachTheDialog(cmbMethod);
    cmbMethod->addItems({u"GET"_s, u"POST"_s});
    cmbMethod->setCurrentIndex(0);
    urlPage->addRow(u"Format (&METHOD type):"_s, cmbMethod);
    txtAction = new QLineEdit(panEmailForm);
    txtAction->setObjectName(u"txtAction"_s);
    urlPage->addRow(u"URL to send data to (&ACTION):"_s, txtAction);
    txtEnctype = new QLineEdit(panEmailForm);
    txtEnctype->setObjectName(u"txtEnctype"_s);
    urlPage->addRow(u"Choose data type (&ENCTYPE):"_s, txtEnctype);
}

void TfrmFormWiz::connectFields()
{
    connect(NextButt, &QPushButton::clicked, this, &TfrmFormWiz::NextButtClick);
    connect(BackButt, &QPushButton::clicked, this, &TfrmFormWiz::BackButtClick);
    // Passing the collapsed state as the wish to show makes this a toggle: a collapsed pane opens
    // and an open one closes.
    connect(btnAccess, &QToolButton::clicked, this, [this] { ExpandForm(m_collapsed); });
    // Any change of the current row, by mouse, keyboard or code, loads the element's values. The
    // signal stays silent when the row number does not change, so methods that alter the list call
    // loadPage themselves as well.
    connect(listMain, &QListWidget::currentRowChanged, this, [this](int) { loadPage(); });
    connect(listMain, &QListWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // A right click below the last entry opens no menu.
        if (!listMain->itemAt(at))
            return;
        TOwnedWindow<QMenu> popDelete(this);
        popDelete->setObjectName(u"popDelete"_s);
        popDelete->addAction(u"Delete Form Element"_s, this, &TfrmFormWiz::DeleteFormElement1Click);
        // A list reports the menu position in coordinates of its viewport, so the viewport has to
        // do the conversion.
        popDelete->exec(listMain->viewport()->mapToGlobal(at));
    });
    connect(txtAlt, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The m_loading test keeps loadPage from writing back what it is just showing. Without it,
        // showing an ALT text would replace the typed one in the model by its trimmed form.
        if (TFormControl *c = Current(); c && !m_loading) {
            c->Fields.Alt = text;
            CheckAccess();
        }
    });
    connect(cmbAccessKey, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (TFormControl *c = Current(); c && !m_loading) {
            // Index -1 means that no key is chosen and stores the null character, for which no
            // ACCESSKEY is written.
            c->Fields.AccessKey = index >= 0 ? cmbAccessKey->itemText(index).at(0) : QChar();
            CheckAccess();
        }
    });
    connect(spnTabIndex, &QSpinBox::valueChanged, this, [this](int value) {
        if (TFormControl *c = Current(); c && !m_loading) {
            c->Fields.TabIndex = value;
            CheckAccess();
        }
    });
    // The title belongs to the form and not to an element, so there is no model to update. Target
    // reads it from the field.
    connect(txtTitle, &QLineEdit::textChanged, this, &TfrmFormWiz::CheckAccess);
}

// Defined here because m_bindings owns TBinding objects, and that type is complete only in this
// source file.
TfrmFormWiz::~TfrmFormWiz() = default;

// Makes the page of one kind once; all elements of that kind share it. Every field made through
// the helpers below gets a signal handler that stores edits in the current model and a binding by
// which loadPage shows the model's value. A field added without both would not be kept in step.
QWidget *TfrmFormWiz::makePage(TFormKind kind)
{
    QWidget *page = panel(pageMain, QLatin1String(info(kind).Page));
    auto *form = new QFormLayout(page);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    auto edit = [this, page, form, kind](const QString &name, const QString &label, QString TFormFields::*field) {
        auto *e = new QLineEdit(page);
        e->setObjectName(name);
        form->addRow(label, e);
        auto binding = std::make_unique<TBinding>();
        binding->Kind = kind;
        binding->Edit = e;
        binding->Text = field;
        connect(e, &QLineEdit::textChanged, this, [this, field, kind](const QString &text) {
            // The comparison of kinds matters because pages of several kinds write to the same
            // member, such as Name. A change in a page that is not the current element's must not
            // reach its model.
            if (TFormControl *c = Current(); c && c->Kind == kind && !m_loading)
                c->Fields.*field = text;
        });
        m_bindings.push_back(std::move(binding));
        return e;
    };
    auto check = [this, page, form, kind](const QString &name, const QString &label) {
        auto *box = new QCheckBox(label, page);
        box->setObjectName(name);
        form->addRow(box);
        auto binding = std::make_unique<TBinding>();
        binding->Kind = kind;
        binding->Check = box;
        // Only the list's check box means MULTIPLE; on radio buttons and check boxes the flag is
        // CHECKED.
        binding->Flag = kind == TFormKind::List ? &TFormFields::Multiple : &TFormFields::Checked;
        // Taken out before the binding is moved into m_bindings, so that the handler holds its own
        // copy.
        bool TFormFields::*flag = binding->Flag;
        connect(box, &QCheckBox::toggled, this, [this, flag, kind](bool on) {
            if (TFormControl *c = Current(); c && c->Kind == kind && !m_loading)
                c->Fields.*flag = on;
        });
        m_bindings.push_back(std::move(binding));
    };
    const QString numberLong = u"Text Element &Size  (number of characters In length): "_s;
    switch (kind) {
    case TFormKind::Text:
        edit(u"editTextName"_s, u"&Name: "_s, &TFormFields::Name);
        edit(u"editTextSize"_s, numberLong, &TFormFields::Size);
        edit(u"editTextlength"_s, u"Maximum number of &characters:"_s, &TFormFields::MaxLength);
        edit(u"editTextValue"_s, u"&Default text to appear:"_s, &TFormFields::Value);
        form->addRow(note(u"A text box takes one line of text."_s, page));
        break;
    case TFormKind::File:
        edit(u"editFileName"_s, u"&Name: "_s, &TFormFields::Name);
        edit(u"editFileSize"_s, numberLong, &TFormFields::Size);
        edit(u"editFileLength"_s, u"Maximum number of &characters:"_s, &TFormFields::MaxLength);
        form->addRow(note(u"A file element lets the visitor send a file."_s, page));
        break;
    case TFormKind::List: {
        edit(u"editListName"_s, u"&Name: "_s, &TFormFields::Name);
        edit(u"editListSize"_s, u"No. of &Items to display:"_s, &TFormFields::Size);
        // Two empty rows to start with, and the columns value, text and selected mark, which
        // rebuildOptions and loadPage address by number. The grid has no binding; those two
        // methods carry its contents.
        strOptions = new QTableWidget(2, 3, page);
        strOptions->setObjectName(u"strOptions"_s);
        strOptions->setAccessibleName(u"Options"_s);
        strOptions->horizontalHeader()->setAccessibleName(u"Option columns"_s);
        strOptions->setHorizontalHeaderLabels({u"Value"_s, u"Text"_s, u"Selected (Y)"_s});
        strOptions->horizontalHeader()->setStretchLastSection(true);
        strOptions->verticalHeader()->hide();
        form->addRow(strOptions);
        auto *rowButtons = new QHBoxLayout;
        auto *add = HintButton(page, u"spdAddRow"_s, u"+"_s, u"Add new row to list"_s);
        auto *remove = HintButton(page, u"spdRemoveRow"_s, u"-"_s, u"Remove last row from list"_s);
        rowButtons->addWidget(add);
        rowButtons->addWidget(remove);
        rowButtons->addStretch();
        form->addRow(rowButtons);
        connect(add, &QToolButton::clicked, this, &TfrmFormWiz::spdAddRowClick);
        connect(remove, &QToolButton::clicked, this, &TfrmFormWiz::spdRemoveRowClick);
        // Correcting the text raises itemChanged once more. The second call finds nothing to
        // correct, which ends the round.
        connect(strOptions, &QTableWidget::itemChanged, this, [](QTableWidgetItem *item) {
            if (item->column() == 2) {
                const QString text = item->text();
                // "y", "Y" and "Selected" all give "Selected"; anything else, even "selected" in
                // small letters, gives an empty cell. rebuildOptions can therefore take any text
                // in this column as a mark.
                const QString shown = text.compare(u"Y"_s, Qt::CaseInsensitive) == 0 || text == u"Selected"_s
                                          ? u"Selected"_s
                                          : QString();
                if (shown != text) {
                    item->setText(shown);
                    return; // the change comes back with the corrected text
                }
            }
        });
        // What is typed in a cell reaches the grid at once; the options are read again when a key
        // comes up (strOptionsKeyUp).
        strOptions->setItemDelegate(new TLiveCellDelegate(strOptions, this));
        // Covers keys released on the grid itself; those released in a cell editor come through
        // the delegate. Both end in eventFilter.
        strOptions->installEventFilter(this);
        check(u"chkListMultiple"_s, u"Allow &multiple selections"_s);
        break;
    }
    case TFormKind::Radio:
        edit(u"editRadioName"_s, u"&Name: "_s, &TFormFields::Name);
        edit(u"editRadioValue"_s, u"&Default value to return:"_s, &TFormFields::Value);
        check(u"chkRadioSelected"_s, u"&Selected"_s);
        break;
    case TFormKind::CheckBox:
        edit(u"editCheckName"_s, u"&Name: "_s, &TFormFields::Name);
        edit(u"editCheckValue"_s, u"&Default value to return :"_s, &TFormFields::Value);
        check(u"chkCheckBoxChecked"_s, u"&Checked"_s);
        break;
    case TFormKind::TextArea: {
        edit(u"editTextAName"_s, u"&Name: "_s, &TFormFields::Name);
        edit(u"editTextARows"_s, u"&Rows: "_s, &TFormFields::Rows);
        edit(u"editTextACols"_s, u"Number of &characters long: "_s, &TFormFields::Cols);
        auto *memo = new QPlainTextEdit(page);
        memo->setObjectName(u"memTextAValue"_s);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        form->addRow(u"&Default text to appear:"_s, memo);
        auto binding = std::make_unique<TBinding>();
        binding->Kind = kind;
        binding->Memo = memo;
        binding->Text = &TFormFields::Value;
        // toPlainText separates lines by LF alone; CompileFormControl turns them into CR LF when
        // the tag is written.
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo] {
            if (TFormControl *c = Current(); c && c->Kind == TFormKind::TextArea && !m_loading)
                c->Fields.Value = memo->toPlainText();
        });
        m_bindings.push_back(std::move(binding));
        break;
    }
    case TFormKind::Reset:
        edit(u"editResetValue"_s, u"Ca&ption: "_s, &TFormFields::Value);
        break;
    case TFormKind::Push:
        edit(u"editPushValue"_s, u"Ca&ption: "_s, &TFormFields::Value);
        break;
    case TFormKind::Submit:
        edit(u"editSubmitName"_s, u"&Name: "_s, &TFormFields::Name);
        edit(u"editSubmitValue"_s, u"&Caption:"_s, &TFormFields::Value);
        break;
    case TFormKind::Password:
        edit(u"editPasswordName"_s, u"&Name: "_s, &TFormFields::Name);
        edit(u"editPasswordSize"_s, u"Element &size  (in characters): "_s, &TFormFields::Size);
        edit(u"editPasswordlength"_s, u"Maximum number of &characters:"_s, &TFormFields::MaxLength);
        edit(u"editPasswordValue"_s, u"&Default value to return:"_s, &TFormFields::Value);
        break;
    case TFormKind::Hidden:
        edit(u"editHiddenName"_s, u"&Name: "_s, &TFormFields::Name);
        edit(u"editHiddenValue"_s, u"&Default value to return:"_s, &TFormFields::Value);
        break;
    case TFormKind::Image: {
        edit(u"editImageName"_s, u"&Name: "_s, &TFormFields::Name);
        // The field is kept at hand because the browse button fills it in.
        QLineEdit *file = edit(u"editImageFileName"_s, u"&Filename: "_s, &TFormFields::Src);
        auto *browse = BrowseButton(u"spdImgFile"_s);
        auto *preview = new TPMultiImage(page);
        preview->setObjectName(u"pmiPreview"_s);
        preview->setFixedSize(120, 90);
        preview->SetStretch(true);
        preview->SetStretchRatio(true);
        form->addRow(browse);
        form->addRow(preview);
        connect(browse, &QToolButton::clicked, this, [this, file, preview] {
            const QString chosen = kv::AskOpenFileName(
                this, {u"Choose File"_s, QString(), u"Graphic files |*.GIF;*.JPG|GIF (*.GIF)|*.GIF|JPEG(*.JPG)|*.JPG"_s,
                       QString(), QString()});
            // A cancelled dialog gives an empty name. A file that Qt cannot read as a picture is
            // dropped too, and the field and preview stay as they were. Otherwise setting the
            // field's text below raises textChanged, and that stores the reference in the model's
            // Src.
            if (chosen.isEmpty() || QImage(chosen).isNull())
                return;
            preview->SetImageName(chosen);
            // The reference keeps the file's case: names differ by case on this system.
            file->setText(FileReference(sFileName, chosen));
        });
        break;
    }
    }
    return page;
}

// The entry holds the model's address as an untyped pointer, stored from a TFormControl pointer by
// AddElement, so the cast back must use that same type. Null when no entry is current; callers
// have to check. The model remains owned by m_models.
TFormControl *TfrmFormWiz::Current() const
{
    QListWidgetItem *item = listMain->currentItem();
    return item ? static_cast<TFormControl *>(item->data(Qt::UserRole).value<void *>()) : nullptr;
}

// Follows the order of the entries, not that of m_models, which keeps the order of creation. After
// adding A and B and dragging B onto A, this gives B, A.
QList<const TFormControl *> TfrmFormWiz::Controls() const
{
    QList<const TFormControl *> controls;
    for (int i = 0; i < listMain->count(); ++i)
        controls.append(static_cast<const TFormControl *>(listMain->item(i)->data(Qt::UserRole).value<void *>()));
    return controls;
}

void TfrmFormWiz::AddElement(TFormKind kind)
{
    if (!m_collapsed)
        pnlAccess->show();
    // The model has to exist before its entry, which takes its address. The models live on the
    // heap, so the address stays good when m_models grows.
    m_models.push_back(MakeFormControl(kind));
    auto *item = new QListWidgetItem(FormControlEntry(kind));
    item->setData(Qt::UserRole, QVariant::fromValue<void *>(m_models.back().get()));
    item->setFlags(item->flags() | Qt::ItemIsDragEnabled);
    // An entry takes no drops of its own; eventFilter finds the entry under the mouse and does the
    // move.
    item->setFlags(item->flags() & ~Qt::ItemIsDropEnabled);
    listMain->addItem(item);
    listMain->setCurrentItem(item);
    // Also covers the case in which the current row did not change and no signal came.
    loadPage();
}

void TfrmFormWiz::SelectElement(int index)
{
    // Needed before the clamp too: with no entries its upper bound would be -1, below the lower
    // bound 0, which std::clamp does not allow.
    if (listMain->count() == 0)
        return;
    // A press below the last entry selects the last entry.
    listMain->setCurrentRow(std::clamp(index, 0, listMain->count() - 1));
    loadPage();
}

// The index is the row the entry has after the move. With A B C D, moving A to 2 takes it out,
// leaving B C D, and inserts it at 2: B C A D. Moving D to 1 gives A D B C.
void TfrmFormWiz::MoveCurrentTo(int index)
{
    const int from = listMain->currentRow();
    // No current entry, a row outside the list or the entry's own row leaves everything as it is.
    if (from < 0 || index < 0 || index >= listMain->count() || index == from)
        return;
    // takeItem hands the entry to the caller and insertItem gives it back to the list. The row
    // changes on the way may load a neighbour's page for a moment; setting the current row
    // afterwards brings the moved element back.
    QListWidgetItem *item = listMain->takeItem(from);
    listMain->insertItem(index, item);
    listMain->setCurrentRow(index);
    loadPage();
}

void TfrmFormWiz::DeleteFormElement1Click()
{
    const int row = listMain->currentRow();
    if (row < 0)
        return;
    QListWidgetItem *item = listMain->takeItem(row);
    // Read before the entry is deleted, since the entry holds the only link to its model.
    auto *model = static_cast<TFormControl *>(item->data(Qt::UserRole).value<void *>());
    delete item;
    // The model goes last, when no entry points to it any more. Taking the entry out may already
    // have loaded another element's page.
    std::erase_if(m_models, [model](const std::unique_ptr<TFormControl> &m) { return m.get() == model; });
    if (listMain->count() > 0) {
        // The last entry becomes current, wherever the deleted one stood. With A B C, deleting A
        // selects C.
        listMain->setCurrentRow(listMain->count() - 1);
    } else {
        listMain->setCurrentRow(-1);
        pnlAccess->hide();
    }
    loadPage();
}

// Copies the current model into the fields; the opposite direction is in the fields' own handlers.
// It may be called repeatedly for the same element, since it changes no model.
void TfrmFormWiz::loadPage()
{
    TFormControl *c = Current();
    if (!c) {
        pageMain->setCurrentWidget(tabIntro);
        SetHelpTopic(u"frmFormWiz.htm"_s);
        return;
    }
    // From here until it is cleared the handlers ignore the change signals that setting the fields
    // raises. It must be cleared on every way out, or later edits would be lost; the early return
    // above comes before it is set.
    m_loading = true;
    for (const auto &b : m_bindings) {
        if (b->Kind != c->Kind)
            continue;
        if (b->Edit)
            b->Edit->setText(c->Fields.*(b->Text));
        if (b->Memo) {
            // Works on a copy, so the model's own line ends stay untouched.
            QString text = c->Fields.*(b->Text);
            b->Memo->setPlainText(text.replace(u"\r\n"_s, u"\n"_s));
        }
        if (b->Check)
            b->Check->setChecked(c->Fields.*(b->Flag));
    }
    if (c->Kind == TFormKind::List) {
        // Empties the cells but keeps rows and headings. Without it, options of the list shown
        // before would stay in the rows the new one does not use.
        strOptions->clearContents();
        // The grid keeps its row count; it grows when the element has more options.
        if (strOptions->rowCount() < c->Fields.Options.size())
            strOptions->setRowCount(int(c->Fields.Options.size()));
        for (int r = 0; r < c->Fields.Options.size(); ++r) {
            const TListOptions &o = c->Fields.Options[r];
            strOptions->setItem(r, 0, new QTableWidgetItem(o.Value));
            strOptions->setItem(r, 1, new QTableWidgetItem(o.Text));
            strOptions->setItem(r, 2, new QTableWidgetItem(o.Selected ? u"Selected"_s : QString()));
        }
    }
    txtAlt->setText(c->Fields.Alt.trimmed());
    // Shows the key as a capital, so 'a' selects the entry "A". A key that is not among the
    // entries gives -1 and shows as none, but the model keeps it.
    cmbAccessKey->setCurrentIndex(c->Fields.AccessKey.isNull()
                                      ? -1
                                      : cmbAccessKey->findText(QString(c->Fields.AccessKey).toUpper(), Qt::MatchExactly));
    spnTabIndex->setValue(c->Fields.TabIndex);
    m_loading = false;
    // The handlers skipped their own call while loading, so the indicators are brought up to date
    // once here.
    CheckAccess();
    pageMain->setCurrentWidget(m_pageOf.value(int(c->Kind)));
    SetHelpTopic(QLatin1String(info(c->Kind).Help));
    // The element may be loaded while another wizard page is in front; the pane is opened only on
    // the element page and only if the user has not collapsed it.
    if (!m_collapsed && pages->currentWidget() == panMain)
        pnlAccess->show();
}

// Replaces all options by what the grid shows, instead of tracking single cells. Rows ("1", "One",
// "Selected"), an empty row and ("2", "Two", "") give two options, the first of them selected.
void TfrmFormWiz::rebuildOptions()
{
    TFormControl *c = Current();
    if (!c || c->Kind != TFormKind::List)
        return;
    c->Fields.Options.clear();
    auto cell = [this](int r, int col) {
        // A cell that was never filled has no item at all and reads as empty.
        const QTableWidgetItem *item = strOptions->item(r, col);
        return item ? item->text() : QString();
    };
    for (int r = 0; r < strOptions->rowCount(); ++r) {
        TListOptions o{cell(r, 0), cell(r, 1), !cell(r, 2).isEmpty()};
        // A row without value and text is no option, even if it is marked as selected.
        if (o.Value.trimmed().isEmpty() && o.Text.trimmed().isEmpty())
            continue;
        c->Fields.Options.append(o);
    }
}

void TfrmFormWiz::strOptionsKeyUp()
{
    if (!m_loading)
        rebuildOptions();
}

// The position is in viewport coordinates. Only the format of the data is checked, its content is
// not read: the element that moves is the current one. Dropping it on itself moves nothing but
// still counts as handled.
bool TfrmFormWiz::DropOnList(const QMimeData *data, const QPoint &at)
{
    if (!data || !data->hasFormat(kListEntries))
        return false;
    QListWidgetItem *target = listMain->itemAt(at);
    if (!target || !Current())
        return false;
    MoveCurrentTo(listMain->row(target));
    return true;
}

bool TfrmFormWiz::eventFilter(QObject *watched, QEvent *event)
{
    // The cell editors are descendants of the grid, so the ancestor test catches them. The check
    // for a widget has to come first because it makes the cast valid. Returning false lets the key
    // go on to its receiver.
    if (event->type() == QEvent::KeyRelease && watched->isWidgetType() &&
        (watched == strOptions || strOptions->isAncestorOf(static_cast<QWidget *>(watched)))) {
        strOptionsKeyUp();
        return false;
    }
    // Drag events reach the list's viewport or, when it takes no drops, the list itself.
    if (watched == listMain || watched == listMain->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // The enter event's class derives from the move event's, so one cast serves both.
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (drag->mimeData()->hasFormat(kListEntries)) {
                drag->setDropAction(Qt::CopyAction); // the source keeps its entries
                drag->accept();
            } else {
                drag->ignore();
            }
            // Answering true, even after a refusal, keeps the list's own drag handling out, which
            // could insert a second entry on a drop instead of moving the one there is.
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            QPoint at = drop->position().toPoint();
            // Positions sent to the list itself include its frame, while itemAt expects them
            // relative to the viewport.
            if (watched == listMain)
                at = listMain->viewport()->mapFrom(listMain, at);
            if (DropOnList(drop->mimeData(), at)) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
            } else {
                drop->ignore();
            }
            return true;
        }
        default:
            break;
        }
    }
    return TTagDialog::eventFilter(watched, event);
}

// The new row has no items yet; it becomes an option only once something is typed in it.
void TfrmFormWiz::spdAddRowClick() { strOptions->setRowCount(strOptions->rowCount() + 1); }

void TfrmFormWiz::spdRemoveRowClick()
{
    if (strOptions->rowCount() > 1)
        strOptions->setRowCount(strOptions->rowCount() - 1);
}

// Reads the fields, not the model, so it gives the right picture only after loadPage has filled
// them. Three of the marks are for the current element, the last one for the form's title.
void TfrmFormWiz::CheckAccess()
{
    SetIndicator(imgAlt, !txtAlt->text().trimmed().isEmpty());
    SetIndicator(imgKey, cmbAccessKey->currentIndex() >= 0);
    SetIndicator(imgTab, spnTabIndex->value() != 0);
    SetIndicator(imgTitle, !txtTitle->text().trimmed().isEmpty());
}

// m_collapsed keeps the user's choice even when there is no element and the pane therefore stays
// hidden; AddElement opens it later on that basis. The window is 86 pixels taller with the pane,
// in both cases.
void TfrmFormWiz::ExpandForm(bool shown)
{
    m_collapsed = !shown;
    btnAccess->setChecked(shown);
    pnlAccess->setVisible(shown && pageMain->currentWidget() != tabIntro);
    resize(width(), shown ? 479 : 393);
}

void TfrmFormWiz::NextButtClick()
{
    QWidget *from = pages->currentWidget();
    // Has to come before the page change, because loadPage then replaces it by the topic of the
    // current element's kind.
    SetHelpTopic(u"frmFormWiz.htm"_s);
    if (from == panIntro) {
        pages->setCurrentWidget(panMain);
        BackButt->setEnabled(true);
        // Applies the remembered choice again rather than toggling it, since the other pages use
        // the smaller height.
        ExpandForm(!m_collapsed);
        loadPage();
    } else if (from == panMain) {
        pages->setCurrentWidget(panEmailintro);
        // Hides the pane without touching m_collapsed, so that coming back restores the state the
        // user left.
        pnlAccess->hide();
        resize(width(), 393);
    } else if (from == panEmailintro) {
        // The choice made here is what Target later reads, by way of the page shown.
        pages->setCurrentWidget(opt_Emailme->isChecked() ? panEmailMail : panEmailForm);
        // Both address pages are the end of the way: Next is switched off and the finish button
        // appears. BackButtClick undoes both.
        NextButt->setEnabled(false);
        m_buttons.ShowFinish(true);
    }
}

void TfrmFormWiz::BackButtClick()
{
    QWidget *from = pages->currentWidget();
    SetHelpTopic(u"frmFormWiz.htm"_s);
    if (from == panMain) {
        pages->setCurrentWidget(panIntro);
        pnlAccess->hide();
        resize(width(), 393);
        BackButt->setEnabled(false);
    } else if (from == panEmailintro) {
        pages->setCurrentWidget(panMain);
        ExpandForm(!m_collapsed);
        // Brings back the page, the help topic and the pane of the element that was current.
        loadPage();
    } else if (from == panEmailMail || from == panEmailForm) {
        // Both address pages lead back to the choice between them, and the text typed on either is
        // kept in its fields.
        pages->setCurrentWidget(panEmailintro);
        NextButt->setEnabled(true);
        m_buttons.ShowFinish(false);
    }
}

// Mail or URL follows from the page in front, not from the radio buttons. It therefore has to be
// called while an address page is still shown; from any other page the result is a URL form. All
// fields are copied, and CreateFormProperties uses those that suit the kind.
TFormTarget TfrmFormWiz::Target() const
{
    TFormTarget t;
    t.Email = pages->currentWidget() == panEmailMail;
    t.Title = txtTitle->text();
    t.EmailAddress = txtEmailAddress->text();
    t.Action = txtAction->text();
    t.Method = cmbMethod->currentText();
    t.Enctype = txtEnctype->text();
    return t;
}

QString TfrmFormWiz::CompileHTML() const { return CompileForm(Target(), Controls()); }

// Nothing is read from the selection, unlike in the dialogs for single controls: the wizard writes
// new forms only.
void TfrmFormWiz::FormShow()
{
    for (QLabel *indicator : {imgAlt, imgKey, imgTab, imgTitle})
        SetIndicator(indicator, false);
}

// Compiles at the moment the result is asked for, so it includes the latest edits, which the
// handlers have already stored in the models.
void TfrmFormWiz::BuildResult() { sResult = CompileHTML(); }

} // namespace kv::tagdialogs
