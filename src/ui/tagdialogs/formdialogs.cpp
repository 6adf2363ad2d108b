/*
 * Converts HTML form elements between markup and a set of plain fields, and drives one dialog
 * class that serves all the kinds of element through a table with a row for each kind. When the
 * dialog is shown, the element is split out of the selection, parsed into fields and put into the
 * widgets. On OK the widgets are read back, a new tag is built from them, the old tag's attributes
 * that the dialog does not handle are carried over, and the surrounding text is put back.
 * BuildFormElement, ParseFormElement and KeepOtherAttributes work on strings alone and have to
 * agree with the table about which attributes belong to a kind.
 */
#include "ui/tagdialogs/formdialogs.h"

#include "core/fileutils.h"
#include "core/options.h"
#include "ui/tagdialogs/attributes.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/widgets/multiimage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace kv::tagdialogs {

namespace {

// The row's texts follow two case rules. Opening is lower case because it is searched for in a
// lower-cased copy of the text, and Written is upper case because attribute names are upper-cased
// before they are compared with it.
struct TMember {
    TFormKind Kind;
    const char *Form;
    const char *Caption;
    const char *Help;
    // Heights of the dialog with the accessibility panel hidden and shown; ExpandForm switches
    // between them.
    int Collapsed, Expanded;
    const char *Opening; // the element's name as the parse looks for it
    // This list must match what BuildFormElement writes for the kind. A name listed here but not
    // built would be lost when an element is edited, and a name built but not listed would appear
    // twice, since KeepOtherAttributes would copy the old one in as well.
    QStringList Written; // the attributes the build writes (TYPE included)
};

// The table is built on the first call and lives until the program ends, so the references that
// member() hands out stay valid.
const QList<TMember> &members()
{
    // Added to each row, since the build appends the accessibility attributes whatever the kind.
    static const QStringList acc = {u"ALT"_s, u"ACCESSKEY"_s, u"TABINDEX"_s};
    static const QList<TMember> list = {
        {TFormKind::CheckBox, "TfrmCheckbox", "Insert CheckBox Form Element", "frmCheckBox", 187, 345, "<input",
         QStringList{u"TYPE"_s, u"NAME"_s, u"VALUE"_s, u"CHECKED"_s} + acc},
        {TFormKind::Text, "TfrmFText", "Insert Text Form Element", "frmFormWiz_Element_TextBox", 292, 451, "<input",
         QStringList{u"TYPE"_s, u"NAME"_s, u"SIZE"_s, u"MAXLENGTH"_s, u"VALUE"_s} + acc},
        {TFormKind::File, "TfrmFFile", "Insert File Form Element", "frmFormWiz_Element_File", 249, 422, "<input",
         QStringList{u"TYPE"_s, u"NAME"_s, u"SIZE"_s, u"MAXLENGTH"_s} + acc},
        {TFormKind::Hidden, "TfrmHidden", "Insert Hidden Box Form Element", "frmFormWiz_Element_Hidden", 206, 362,
         "<input", QStringList{u"TYPE"_s, u"NAME"_s, u"VALUE"_s} + acc},
        {TFormKind::Password, "TfrmPassword", "Insert Password Form Element", "frmFormWiz_Element_Password", 290, 447,
         "<input", QStringList{u"TYPE"_s, u"NAME"_s, u"SIZE"_s, u"MAXLENGTH"_s, u"VALUE"_s} + acc},
        {TFormKind::Radio, "TfrmRadio", "Insert Radio Button Form Element", "frmFormWiz_Element_RadioButton", 194, 351,
         "<input", QStringList{u"TYPE"_s, u"NAME"_s, u"VALUE"_s, u"CHECKED"_s} + acc},
        {TFormKind::Push, "TfrmPush", "Insert Push Button Form Element", "frmFormWiz_Element_PushButton", 177, 335,
         "<input", QStringList{u"TYPE"_s, u"VALUE"_s} + acc},
        {TFormKind::Reset, "TfrmReset", "Insert Reset Button Form Element", "frmFormWiz_Element_ResetButton", 177, 335,
         "<input", QStringList{u"TYPE"_s, u"VALUE"_s} + acc},
        {TFormKind::Submit, "TfrmSubmit", "Insert Submit Button Form Element", "frmFormWiz_Element_SubmitButton", 202,
         357, "<input", QStringList{u"TYPE"_s, u"NAME"_s, u"VALUE"_s} + acc},
        {TFormKind::TextArea, "TfrmTextArea", "Insert Text Area Form Element", "frmFormWiz_Elements_TextArea", 298, 454,
         "<textarea", QStringList{u"NAME"_s, u"ROWS"_s, u"COLS"_s} + acc},
        {TFormKind::List, "TfrmList", "Insert Select (List) Form Element", "frmFormWiz_Element_ListBox", 275, 431,
         "<select", QStringList{u"NAME"_s, u"MULTIPLE"_s, u"SIZE"_s} + acc},
        {TFormKind::Image, "TfrmFImage", "Insert Image Form Element", "frmFormWiz_Element_Image", 218, 374, "<input",
         QStringList{u"TYPE"_s, u"NAME"_s, u"SRC"_s} + acc},
    };
    return list;
}

// A kind without a row gets the first row, the check box, so callers have a valid reference in any
// case and need no test.
const TMember &member(TFormKind kind)
{
    for (const TMember &m : members())
        if (m.Kind == kind)
            return m;
    return members().front();
}

// A blank, the name, "=" and the value in double quotes.
QString always(const QString &name, const QString &value)
{
    return u" "_s + name + u"=\""_s + EncodeAttributeValue(value) + u"\""_s;
}

// Leaves the attribute out when the value is empty, where always() would write it with empty
// quotes. The value is not trimmed, so one made of blanks still counts as given.
QString whenGiven(const QString &name, const QString &value) { return value.isEmpty() ? QString() : always(name, value); }

// Uses "not given" values to leave attributes out: an ALT of blanks, a null key and a tab index of
// 0. With Alt "Go", no key and TabIndex 3 the result is ALT="Go" TABINDEX="3", with a blank in
// front of each.
QString accessibility(const TFormFields &f)
{
    QString text = whenGiven(u"ALT"_s, f.Alt.trimmed());
    if (!f.AccessKey.isNull())
        text += always(u"ACCESSKEY"_s, QString(f.AccessKey));
    if (f.TabIndex != 0)
        text += always(u"TABINDEX"_s, QString::number(f.TabIndex));
    return text;
}

QString withCrLf(QString text)
{
    // Pairs must be reduced first. If lone carriage returns were replaced before that, each pair
    // would become two line feeds and end as two line breaks. Text that already has paired breaks
    // comes out unchanged.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    return text.replace(u'\n', u"\r\n"_s);
}

// Breaks are dropped and not turned into blanks, so an option's text that ends with a line break
// in the source becomes just its word, while "a", a break and "b" become "ab".
QString withoutBreaks(QString text)
{
    text.remove(u'\r');
    return text.remove(u'\n');
}

} // namespace

// Uses just the fields that belong to the kind and ignores the others. NAME is written even when
// empty, except for Submit and Image, which leave out an empty one, and for Push and Reset, which
// have none.
QString BuildFormElement(TFormKind kind, const TFormFields &f)
{
    const QString acc = accessibility(f);
    const QString checked = f.Checked ? u" CHECKED"_s : QString();
    switch (kind) {
    case TFormKind::CheckBox:
        return u"<INPUT TYPE=\"checkbox\""_s + always(u"NAME"_s, f.Name) + whenGiven(u"VALUE"_s, f.Value) + checked + acc
               + u">"_s;
    case TFormKind::Text:
        return u"<INPUT TYPE=\"text\" NAME=\""_s + EncodeAttributeValue(f.Name) + u"\""_s + whenGiven(u"SIZE"_s, f.Size)
               + whenGiven(u"MAXLENGTH"_s, f.MaxLength) + whenGiven(u"VALUE"_s, f.Value) + acc + u">"_s;
    case TFormKind::File:
        return u"<INPUT TYPE=\"file\" NAME=\""_s + EncodeAttributeValue(f.Name) + u"\""_s + whenGiven(u"SIZE"_s, f.Size)
               + whenGiven(u"MAXLENGTH"_s, f.MaxLength) + acc + u">"_s;
    case TFormKind::Hidden:
        return u"<INPUT TYPE=\"hidden\""_s + always(u"NAME"_s, f.Name) + whenGiven(u"VALUE"_s, f.Value) + acc + u">"_s;
    case TFormKind::Password:
        return u"<INPUT TYPE=\"password\""_s + always(u"NAME"_s, f.Name) + whenGiven(u"SIZE"_s, f.Size)
               + whenGiven(u"MAXLENGTH"_s, f.MaxLength) + whenGiven(u"VALUE"_s, f.Value) + acc + u">"_s;
    case TFormKind::Radio:
        return u"<INPUT TYPE=\"radio\""_s + always(u"NAME"_s, f.Name) + whenGiven(u"VALUE"_s, f.Value) + checked + acc
               + u">"_s;
    case TFormKind::Push:
        return u"<INPUT TYPE=\"button\""_s + whenGiven(u"VALUE"_s, f.Value) + acc + u">"_s;
    case TFormKind::Reset:
        return u"<INPUT TYPE=\"reset\""_s + whenGiven(u"VALUE"_s, f.Value) + acc + u">"_s;
    case TFormKind::Submit:
        return u"<INPUT TYPE=\"submit\""_s + whenGiven(u"NAME"_s, f.Name) + whenGiven(u"VALUE"_s, f.Value) + acc
               + u">"_s;
    case TFormKind::TextArea:
        // The content goes in as it was typed, apart from the line breaks. ParseFormElement takes
        // it out in the same way, so character references in the text survive an edit unchanged.
        return u"<TEXTAREA "_s + always(u"NAME"_s, f.Name) + whenGiven(u"ROWS"_s, f.Rows) + whenGiven(u"COLS"_s, f.Cols)
               + acc + u">"_s + withCrLf(f.Value) + u"</TEXTAREA>"_s;
    case TFormKind::Image:
        return u"<INPUT TYPE=\"image\""_s + whenGiven(u"NAME"_s, f.Name) + always(u"SRC"_s, f.Src) + acc + u">"_s;
    case TFormKind::List: {
        QString text = u"<SELECT NAME=\""_s + EncodeAttributeValue(f.Name) + u"\""_s
                       + (f.Multiple ? u" MULTIPLE "_s : QString()) + whenGiven(u"SIZE"_s, f.Size) + acc + u">"_s;
        for (const TListOptions &o : f.Options) {
            // An option with neither value nor text is still written when it is marked as
            // selected.
            if (o.Text.isEmpty() && o.Value.isEmpty() && !o.Selected)
                continue;
            // Options get no end tag; each starts on a new line, and the parse takes an option's
            // text up to the next tag. Value "1" and text "One", selected, give an OPTION tag with
            // VALUE="1" SELECTED, followed by One.
            text += u"\r\n<OPTION"_s + whenGiven(u"VALUE"_s, o.Value) + (o.Selected ? u" SELECTED"_s : QString())
                    + u">"_s + o.Text;
        }
        return text + u"</SELECT>"_s;
    }
    }
    return {};
}

// The reverse of BuildFormElement. It finds the element by its name and does not look at TYPE, so
// an INPUT of another type is read too and gets this kind's TYPE when it is built again. Text
// without the element gives the default fields, which is how a new element starts.
TFormFields ParseFormElement(TFormKind kind, const QString &text)
{
    TFormFields f;
    const TMember &m = member(kind);
    const QString lower = text.toLower();
    const qsizetype at = lower.indexOf(QLatin1String(m.Opening));
    if (at < 0)
        return f;
    // Cut from the original text and not from the lower-cased copy, so that values keep their
    // case.
    const QString element = text.mid(at);
    const QStringList &written = m.Written;
    // An attribute the kind does not write is left unread. A SIZE on a check box, for example,
    // never reaches the fields and is carried over by KeepOtherAttributes instead.
    auto read = [&](const QString &name) { return written.contains(name) ? ReadAttribute(element, name) : QString(); };
    f.Name = read(u"NAME"_s);
    f.Value = read(u"VALUE"_s);
    f.Size = read(u"SIZE"_s);
    f.MaxLength = read(u"MAXLENGTH"_s);
    f.Rows = read(u"ROWS"_s);
    f.Cols = read(u"COLS"_s);
    f.Src = read(u"SRC"_s);
    // The accessibility attributes need no test against the list, because each row of the table
    // contains them.
    f.Alt = ReadAttribute(element, u"ALT"_s);
    const QString key = ReadAttribute(element, u"ACCESSKEY"_s);
    // Just the first character counts: "Save" gives the key S. The test for an empty value
    // protects the index.
    if (!key.isEmpty())
        f.AccessKey = key[0];
    f.TabIndex = ReadNumberAttribute(element, u"TABINDEX"_s);
    // The flags are attributes of the start tag, not a word anywhere in the selection.
    if (written.contains(u"CHECKED"_s))
        f.Checked = HasAttribute(element, u"CHECKED"_s);
    if (kind == TFormKind::List)
        f.Multiple = HasAttribute(element, u"MULTIPLE"_s);

    const qsizetype startEnd = StartTagEnd(element);
    if (kind == TFormKind::TextArea && startEnd >= 0) {
        // VALUE is not in the list for a text area, so Value is still empty here and comes from
        // the content alone. Without an end tag it stays empty.
        const qsizetype close = element.indexOf(u"</textarea"_s, startEnd + 1, Qt::CaseInsensitive);
        if (close >= 0)
            f.Value = withCrLf(element.mid(startEnd + 1, close - startEnd - 1));
    }
    if (kind == TFormKind::List && startEnd >= 0) {
        QString rest = element.mid(startEnd + 1);
        // Options after the end of this list belong to something else in the text. Without an end
        // tag everything up to the end of the text is searched.
        const qsizetype closeSelect = rest.indexOf(u"</select"_s, 0, Qt::CaseInsensitive);
        if (closeSelect >= 0)
            rest.truncate(closeSelect);
        qsizetype from = 0;
        while (true) {
            const qsizetype option = rest.indexOf(u"<option"_s, from, Qt::CaseInsensitive);
            if (option < 0)
                break;
            const QString optionText = rest.mid(option);
            const qsizetype end = StartTagEnd(optionText);
            // An OPTION tag that is never closed ends the reading; the options found before it are
            // kept.
            if (end < 0)
                break;
            TListOptions o;
            o.Value = withoutBreaks(ReadAttribute(optionText, u"VALUE"_s));
            o.Selected = HasAttribute(optionText, u"SELECTED"_s);
            // Positions count from the start of this OPTION tag. For a 16-character tag followed
            // by "One" and another tag, end is 15 and next is 19, so the text is the 3 characters
            // from 16 on. With no further tag the length -1 takes the rest.
            const qsizetype next = optionText.indexOf(u'<', end + 1);
            o.Text = withoutBreaks(optionText.mid(end + 1, next < 0 ? -1 : next - end - 1));
            f.Options.append(o);
            // Continues just behind this start tag, 16 characters further in that example. The
            // position grows with each round, so the loop ends.
            from = option + end + 1;
        }
    }
    return f;
}

// Carries over what the dialog has no field for, such as CLASS or an event handler. A name in the
// Written list is not copied even when the new tag lacks it, so clearing the Size field really
// removes SIZE from the element.
QString KeepOtherAttributes(TFormKind kind, const QString &original, const QString &built)
{
    const TMember &m = member(kind);
    const qsizetype at = original.toLower().indexOf(QLatin1String(m.Opening));
    if (at < 0)
        return built;
    QString others;
    for (const TTagAttribute &a : ListAttributes(original.mid(at)))
        if (!m.Written.contains(a.Name.toUpper()))
            others += u" "_s + a.Text;
    if (others.isEmpty())
        return built;
    // The attributes go in at the end of the start tag and not at the end of the string, because a
    // SELECT or TEXTAREA has content and an end tag after it.
    const qsizetype end = StartTagEnd(built);
    return end < 0 ? built : built.left(end) + others + built.mid(end);
}

// ----- the dialogs -------------------------------------------------------------------------------

namespace {

QLineEdit *lineEdit(QWidget *parent, const QString &name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}


} // namespace

// Creates the widgets the kind needs and leaves the other pointers alone. Those have to be null,
// because Fields, ShowFields and the slots test them to find out what the kind has.
TFormElementDialog::TFormElementDialog(TFormKind kind, QWidget *parent)
    : TTagDialog(QLatin1String(member(kind).Form), QLatin1String(member(kind).Caption),
                 QLatin1String(member(kind).Help), parent),
      m_kind(kind)
{
    auto *form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The field is passed by reference so that the member itself is set. Adding the row with a
    // text label also makes the field the label's buddy, so the & shortcut moves the focus to it.
    auto add = [this, form](QLineEdit *&field, const QString &name, const QString &label) {
        field = lineEdit(this, name);
        form->addRow(label, field);
    };
    using K = TFormKind;
    switch (kind) {
    case K::CheckBox:
    case K::Radio:
    case K::Hidden:
        add(editName, u"editName"_s, u"&Name : "_s);
        add(editValue, u"editValue"_s, u"&Default Value To Return :"_s);
        if (kind != K::Hidden) {
            // Both kinds share this one member under different captions and object names, so
            // reading and showing the state needs no distinction.
            chkChecked = new QCheckBox(kind == K::CheckBox ? u"C&hecked"_s : u"&Selected"_s, this);
            chkChecked->setObjectName(kind == K::CheckBox ? u"chkChecked"_s : u"chkSelected"_s);
            form->addRow(chkChecked);
        }
        break;
    case K::Text:
        add(editName, u"editName"_s, u"&Name : "_s);
        add(editSize, u"editSize"_s, u"Text Element &Size  (Number of Characters In Length) : "_s);
        add(editlength, u"editlength"_s, u"Maximum Number of &Characters :"_s);
        add(editValue, u"editValue"_s, u"&Default Text To Appear :"_s);
        break;
    case K::File:
        add(editName, u"editName"_s, u"&Name : "_s);
        add(editSize, u"editSize"_s, u"Text Element &Size  (Number of Characters In Length) : "_s);
        add(editlength, u"editlength"_s, u"Maximum Number of &Characters :"_s);
        break;
    case K::Password:
        add(editName, u"editName"_s, u"&Name : "_s);
        add(editSize, u"editSize"_s, u"Element &Size  (In Characters) : "_s);
        add(editlength, u"editlength"_s, u"&Maximum Number of Characters :"_s);
        add(editValue, u"editValue"_s, u"&Default Value To Return :"_s);
        break;
    case K::Push:
    case K::Reset:
        add(editValue, u"editValue"_s, u"&Caption : "_s);
        break;
    case K::Submit:
        add(editName, u"editName"_s, u"&Name : "_s);
        add(editValue, u"editValue"_s, u"&Caption :"_s);
        break;
    case K::TextArea:
        add(editName, u"editName"_s, u"&Name : "_s);
        add(editRows, u"editRows"_s, u"&Rows : "_s);
        add(editCols, u"editCols"_s, u"Number of &Characters Long : "_s);
        memValue = new QPlainTextEdit(this);
        memValue->setObjectName(u"memValue"_s);
        memValue->setLineWrapMode(QPlainTextEdit::NoWrap);
        form->addRow(u"&Default Text To Appear :"_s, memValue);
        break;
    case K::Image: {
        add(editName, u"editName"_s, u"&Name : "_s);
        editImageName = lineEdit(this, u"editImageName"_s);
        spdImgFile = BrowseButton(u"spdImgFile"_s);
        auto *row = new QHBoxLayout;
        row->addWidget(editImageName, 1);
        row->addWidget(spdImgFile);
        // A row that holds a layout gets no buddy by itself, so the label is made by hand to keep
        // its shortcut working.
        auto *caption = new QLabel(u"&File : "_s, this);
        caption->setBuddy(editImageName);
        form->addRow(caption, row);
        pmiPreview = new TPMultiImage(this);
        pmiPreview->setObjectName(u"pmiPreview"_s);
        pmiPreview->setFixedSize(120, 90);
        pmiPreview->SetStretch(true);
        pmiPreview->SetStretchRatio(true);
        form->addRow(pmiPreview);
        connect(spdImgFile, &QToolButton::clicked, this, [this] {
            const QString chosen = kv::AskOpenFileName(
                this, {u"Choose File"_s, QString(), u"Graphic files |*.GIF;*.JPG|GIF (*.GIF)|*.GIF|JPEG(*.JPG)|*.JPG"_s,
                       QString(), QString()});
            // An empty name means that no file was chosen, and the field and the preview stay as
            // they are.
            if (!chosen.isEmpty())
                ChooseImage(chosen);
        });
        break;
    }
    case K::List: {
        add(editName, u"editName"_s, u"&Name : "_s);
        add(editSize, u"editSize"_s, u"No. of &Items to Display :"_s);
        // The column order (value, text, selected) is relied on by Fields, ShowFields and the
        // handler below.
        strOptions = new QTableWidget(3, 3, this);
        strOptions->setObjectName(u"strOptions"_s);
        strOptions->setAccessibleName(u"Options"_s);
        strOptions->horizontalHeader()->setAccessibleName(u"Option columns"_s);
        strOptions->setHorizontalHeaderLabels({u"Value To Return"_s, u"Text To Display"_s, u"Selected (Press Y)"_s});
        strOptions->horizontalHeader()->setStretchLastSection(true);
        strOptions->verticalHeader()->hide();
        form->addRow(strOptions);
        spdAddRow = HintButton(this, u"spdAddRow"_s, u"+"_s, u"Add new row to list. "_s);
        spdRemoveRow = HintButton(this, u"spdRemoveRow"_s, u"-"_s, u"Remove last row from list. "_s);
        chkMultiple = new QCheckBox(u"Allow &Multiple Selections"_s, this);
        chkMultiple->setObjectName(u"chkMultiple"_s);
        auto *row = new QHBoxLayout;
        row->addWidget(spdAddRow);
        row->addWidget(spdRemoveRow);
        row->addStretch();
        row->addWidget(chkMultiple);
        form->addRow(row);
        connect(spdAddRow, &QToolButton::clicked, this, &TFormElementDialog::spdAddRowClick);
        connect(spdRemoveRow, &QToolButton::clicked, this, &TFormElementDialog::spdRemoveRowClick);
        connect(strOptions, &QTableWidget::itemChanged, this, [](QTableWidgetItem *item) {
            if (item->column() != 2)
                return;
            // "Y" in either case or "Selected" marks the option; anything else clears the cell.
            const QString text = item->text();
            const QString shown = text.compare(u"Y"_s, Qt::CaseInsensitive) == 0 || text == u"Selected"_s
                                      ? u"Selected"_s
                                      : QString();
            // Setting the text raises itemChanged again. The second pass finds the text already in
            // its final form and stops here; without this test the handler would call itself
            // endlessly.
            if (shown != text)
                item->setText(shown);
        });
        break;
    }
    }
    Column()->addLayout(form);

    btnAccess = AccessButton(this);
    Column()->addWidget(btnAccess, 0, Qt::AlignLeft);
    pnlAccess = new QWidget(this);
    pnlAccess->setObjectName(u"pnlAccess"_s);
    AddFormAccessFields(pnlAccess, *this);
    Column()->addWidget(pnlAccess);
    FinishLayout();
    SetHelpContext(txtAlt, 17);
    SetHelpContext(cmbAccessKey, 18);
    SetHelpContext(spnTabIndex, 19);

    connect(btnAccess, &QToolButton::toggled, this, &TFormElementDialog::ExpandForm);
    connect(txtAlt, &QLineEdit::textChanged, this, &TFormElementDialog::CheckAccess);
    connect(cmbAccessKey, &QComboBox::currentIndexChanged, this, &TFormElementDialog::CheckAccess);
    connect(spnTabIndex, &QSpinBox::valueChanged, this, &TFormElementDialog::CheckAccess);
    resize(440, member(kind).Expanded);
    // ExpandForm needs the width set just before, since it changes the height alone. Without an
    // options object the panel is shown.
    ExpandForm(KorvexOptions ? KorvexOptions->ShowAccessibility() : true);
}

void TFormElementDialog::ExpandForm(bool shown)
{
    pnlAccess->setVisible(shown);
    // Keeps the button in step when the call comes from the constructor. When it comes from the
    // button itself, the state is already the same and no further signal follows.
    btnAccess->setChecked(shown);
    resize(width(), shown ? member(m_kind).Expanded : member(m_kind).Collapsed);
}

// Applies the same tests as the build: an indicator is on when its attribute will be written.
void TFormElementDialog::CheckAccess()
{
    SetIndicator(imgAlt, !txtAlt->text().trimmed().isEmpty());
    SetIndicator(imgKey, cmbAccessKey->currentIndex() >= 0);
    SetIndicator(imgTab, spnTabIndex->value() != 0);
}

// The new row has no cell items yet; Fields reads such cells as empty.
void TFormElementDialog::spdAddRowClick()
{
    if (strOptions)
        strOptions->setRowCount(strOptions->rowCount() + 1);
}

// Removes the last row together with whatever it holds, but leaves at least one.
void TFormElementDialog::spdRemoveRowClick()
{
    if (strOptions && strOptions->rowCount() > 1)
        strOptions->setRowCount(strOptions->rowCount() - 1);
}

// Shows the picture of an element that is already there. Where the source can not be found or
// loaded, the preview is left alone, and the reference in the field is not touched in any case.
void TFormElementDialog::showPreview(const QString &source)
{
    if (!pmiPreview || source.isEmpty())
        return;
    QString path = ReferenceToPath(sFileName, source);
    // Second attempt, made when the first path does not exist and the document has a name to
    // resolve the reference against.
    if (!QFileInfo::exists(path) && !sFileName.isEmpty())
        path = MakeAbsolutePath(sFileName, source);
    if (!QFileInfo(path).isFile())
        return;
    QImage probe(path);
    if (probe.isNull())
        return; // the preview stays as it was
    pmiPreview->SetImageName(path);
}

void TFormElementDialog::ChooseImage(const QString &path)
{
    // Tested before anything is changed, so the preview and the field change together or not at
    // all.
    if (QImage(path).isNull())
        return; // a picture the preview can not load ends the browse; the field keeps its text
    pmiPreview->SetImageName(path);
    // The reference keeps the file's case: names differ by case on this system.
    editImageName->setText(FileReference(sFileName, path));
}

// Gathers the widgets into fields for BuildFormElement. A widget the kind does not have gives an
// empty text or false. The text area's editor takes the place of editValue and returns single line
// feeds, which the build turns into pairs.
TFormFields TFormElementDialog::Fields() const
{
    TFormFields f;
    auto text = [](const QLineEdit *e) { return e ? e->text() : QString(); };
    f.Name = text(editName);
    f.Value = memValue ? memValue->toPlainText() : text(editValue);
    f.Size = text(editSize);
    f.MaxLength = text(editlength);
    f.Rows = text(editRows);
    f.Cols = text(editCols);
    f.Src = text(editImageName);
    f.Checked = chkChecked && chkChecked->isChecked();
    f.Multiple = chkMultiple && chkMultiple->isChecked();
    f.Alt = txtAlt->text();
    // at(0) needs a text that is not empty, so the key is read just when an entry is chosen;
    // otherwise it stays null and no ACCESSKEY is written.
    if (cmbAccessKey->currentIndex() >= 0)
        f.AccessKey = cmbAccessKey->currentText().at(0);
    f.TabIndex = spnTabIndex->value();
    if (strOptions) {
        auto cell = [this](int r, int c) {
            // A cell that was never filled has no item, hence the null test.
            const QTableWidgetItem *item = strOptions->item(r, c);
            return item ? item->text() : QString();
        };
        for (int r = 0; r < strOptions->rowCount(); ++r) {
            TListOptions o{cell(r, 0), cell(r, 1), !cell(r, 2).isEmpty()};
            // Rows without value and text are dropped even when they are marked as selected. The
            // trimming serves this test alone; blanks around a real value are kept.
            if (o.Value.trimmed().isEmpty() && o.Text.trimmed().isEmpty())
                continue;
            f.Options.append(o);
        }
    }
    return f;
}

// The counterpart of Fields. It overwrites every widget the kind has, so nothing of an earlier
// element remains.
void TFormElementDialog::ShowFields(const TFormFields &f)
{
    auto set = [](QLineEdit *e, const QString &t) {
        if (e)
            e->setText(t);
    };
    set(editName, f.Name);
    set(editValue, f.Value);
    set(editSize, f.Size);
    set(editlength, f.MaxLength);
    set(editRows, f.Rows);
    set(editCols, f.Cols);
    set(editImageName, f.Src);
    if (memValue) {
        QString text = f.Value;
        // Works on a copy, because replace changes the string in place and the fields are constant
        // here.
        memValue->setPlainText(text.replace(u"\r\n"_s, u"\n"_s));
    }
    if (chkChecked)
        chkChecked->setChecked(f.Checked);
    if (chkMultiple)
        chkMultiple->setChecked(f.Multiple);
    if (strOptions) {
        // Old cells have to go first, as the grid may have more rows than there are options. One
        // option gives three rows, the last two empty and skipped again by Fields; five options
        // give five rows.
        strOptions->clearContents();
        // The grid grows to show every option, so that OK writes them all back.
        strOptions->setRowCount(std::max<int>(3, int(f.Options.size())));
        for (int r = 0; r < f.Options.size(); ++r) {
            const TListOptions &o = f.Options[r];
            strOptions->setItem(r, 0, new QTableWidgetItem(o.Value));
            strOptions->setItem(r, 1, new QTableWidgetItem(o.Text));
            // Filling a cell also triggers the itemChanged handler, which lets exactly this word
            // or an empty text stand.
            strOptions->setItem(r, 2, new QTableWidgetItem(o.Selected ? u"Selected"_s : QString()));
        }
    }
    txtAlt->setText(f.Alt);
    // The key is upper-cased for the exact match, so "g" finds G. A key that is not in the list
    // gives -1, the same as no key.
    cmbAccessKey->setCurrentIndex(
        f.AccessKey.isNull() ? -1 : cmbAccessKey->findText(QString(f.AccessKey).toUpper(), Qt::MatchExactly));
    // Limits what the source contains: -5 becomes 0, which counts as no index, and 900 becomes
    // 500.
    spnTabIndex->setValue(std::clamp(f.TabIndex, 0, 500));
    // Needed because widgets whose value did not change send no signal, and the indicators would
    // then not be set for this element.
    CheckAccess();
}

void TFormElementDialog::FormShow()
{
    // The element of the selection is edited in its place; the selected text around it stays (a new
    // element follows it).
    const bool withContent = m_kind == TFormKind::TextArea || m_kind == TFormKind::List;
    // The leading bracket is cut off, so "<select" is passed as "select". Text areas and lists are
    // taken with their content up to the end tag, since their text or options have to be parsed
    // and replaced too.
    m_parts = SplitSelection(sTagText, QLatin1String(member(m_kind).Opening).mid(1), withContent);
    const TFormFields fields = ParseFormElement(m_kind, m_parts.Element);
    ShowFields(fields);
    // Does nothing for kinds without a preview.
    showPreview(fields.Src);
}

void TFormElementDialog::BuildResult()
{
    // Relies on the parts FormShow stored: the old element supplies the attributes to keep, and
    // Around puts the text of the selection back about the new one.
    sResult = m_parts.Around(KeepOtherAttributes(m_kind, m_parts.Element, BuildFormElement(m_kind, Fields())));
    // FormShow reads its selection from here, so showing the dialog again would start from the new
    // element.
    sTagText = sResult;
}

} // namespace kv::tagdialogs
