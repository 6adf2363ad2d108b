// The form control dialogs and the Form Wizard: what each of the twelve kinds builds, what the
// dialogs read back from a selected element (and keep of it), the wizard's FORM element as an
// independent HTML parser reads it, and the context-menu edit of a selected control.

#include "common/testsupport.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "editing/edittarget.h"
#include "editing/tagdialogs.h"
#include "ui/tagdialogs/formdialogs.h"
#include "ui/tagdialogs/formwizard.h"
#include "ui/tagdialogs/tagdialogsarea.h"

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::tagdialogs;

namespace {

// Installs a hook for one scope. Unlike a hook that answers by itself, the one passed in must
// accept the dialog. The destructor sets null instead of restoring an earlier hook, so two of
// these must not be nested.
struct Hook {
    explicit Hook(TTagDialog::TModalHook hook) { TTagDialog::SetModalHook(std::move(hook)); }
    ~Hook() { TTagDialog::SetModalHook(nullptr); }
};

// Gives each test fresh options. The home member is constructed before SetUp and destroyed after
// TearDown, so the options are created and deleted while the scoped home is in place.
class Forms : public ::testing::Test {
protected:
    void SetUp() override { KorvexOptions = new TKorvexOptions(nullptr); }
    void TearDown() override
    {
        delete KorvexOptions;
        KorvexOptions = nullptr;
    }
    kvtest::ScopedKorvexHome home;
};

// Fills the fields of all kinds at once, so that a test shows which of them a kind writes and
// which it leaves out.
TFormFields everything()
{
    TFormFields f;
    f.Name = u"n"_s;
    f.Value = u"v"_s;
    f.Size = u"5"_s;
    f.MaxLength = u"9"_s;
    f.Rows = u"3"_s;
    f.Cols = u"20"_s;
    f.Src = u"a.gif"_s;
    f.Checked = true;
    f.Multiple = true;
    // The spaces around the text show that ALT is trimmed.
    f.Alt = u" alt "_s;
    f.AccessKey = u'K';
    f.TabIndex = 2;
    // The third option is blank and must not appear in the built list.
    f.Options = {{u"1"_s, u"One"_s, false}, {u"2"_s, u"Two"_s, true}, {QString(), QString(), false}};
    return f;
}

// Runs the dialog of the kind on the selection with the steps, then OK; its result.
template <class Dialog>
QString edit(const QString &selection, std::function<void(Dialog &)> steps)
{
    // Capturing steps by reference is enough, as the hook is gone before this function returns.
    // The cast holds because the dialog shown below is of type Dialog.
    Hook hook([&steps](TTagDialog &d) {
        steps(static_cast<Dialog &>(d));
        d.accept();
    });
    Dialog dialog;
    // Set before ShowModal, so the steps already find the fields filled from the selection.
    dialog.sTagText = selection;
    EXPECT_TRUE(dialog.ShowModal());
    return dialog.sResult;
}

} // namespace

TEST_F(Forms, TheTwelveDialogsBuild)
{
    // The tail that all twelve kinds share, with ALT trimmed from " alt ".
    const QString acc = u" ALT=\"alt\" ACCESSKEY=\"K\" TABINDEX=\"2\""_s;
    // All kinds get the same fields, so what is absent matters as much as what is there: File
    // drops the value, Push and Reset drop the name, and CHECKED appears for the check box and
    // radio button alone. The text area puts the value between its tags, and the list writes two
    // of the three options. Spacing is compared exactly, including the double spaces.
    const QList<QPair<TFormKind, QString>> cases = {
        {TFormKind::CheckBox, u"<INPUT TYPE=\"checkbox\" NAME=\"n\" VALUE=\"v\" CHECKED"_s + acc + u">"_s},
        {TFormKind::Text, u"<INPUT TYPE=\"text\" NAME=\"n\" SIZE=\"5\" MAXLENGTH=\"9\" VALUE=\"v\""_s + acc + u">"_s},
        {TFormKind::File, u"<INPUT TYPE=\"file\" NAME=\"n\" SIZE=\"5\" MAXLENGTH=\"9\""_s + acc + u">"_s},
        {TFormKind::Hidden, u"<INPUT TYPE=\"hidden\" NAME=\"n\" VALUE=\"v\""_s + acc + u">"_s},
        {TFormKind::Password,
         u"<INPUT TYPE=\"password\" NAME=\"n\" SIZE=\"5\" MAXLENGTH=\"9\" VALUE=\"v\""_s + acc + u">"_s},
        {TFormKind::Radio, u"<INPUT TYPE=\"radio\" NAME=\"n\" VALUE=\"v\" CHECKED"_s + acc + u">"_s},
        {TFormKind::Push, u"<INPUT TYPE=\"button\" VALUE=\"v\""_s + acc + u">"_s},
        {TFormKind::Reset, u"<INPUT TYPE=\"reset\" VALUE=\"v\""_s + acc + u">"_s},
        {TFormKind::Submit, u"<INPUT TYPE=\"submit\" NAME=\"n\" VALUE=\"v\""_s + acc + u">"_s},
        {TFormKind::TextArea, u"<TEXTAREA  NAME=\"n\" ROWS=\"3\" COLS=\"20\""_s + acc + u">v</TEXTAREA>"_s},
        {TFormKind::List, u"<SELECT NAME=\"n\" MULTIPLE  SIZE=\"5\""_s + acc
                              + u">\r\n<OPTION VALUE=\"1\">One\r\n<OPTION VALUE=\"2\" SELECTED>Two</SELECT>"_s},
        {TFormKind::Image, u"<INPUT TYPE=\"image\" NAME=\"n\" SRC=\"a.gif\""_s + acc + u">"_s},
    };
    for (const auto &[kind, expected] : cases)
        EXPECT_EQ(BuildFormElement(kind, everything()), expected) << int(kind);
    // Empty fields: the "always" attributes stay, with empty values.
    EXPECT_EQ(BuildFormElement(TFormKind::Text, {}), u"<INPUT TYPE=\"text\" NAME=\"\">"_s);
    // For the text area the attribute that stays is NAME, for the image it is SRC and not NAME. An
    // unset access key or tab index adds nothing.
    EXPECT_EQ(BuildFormElement(TFormKind::TextArea, {}), u"<TEXTAREA  NAME=\"\"></TEXTAREA>"_s);
    EXPECT_EQ(BuildFormElement(TFormKind::Image, {}), u"<INPUT TYPE=\"image\" SRC=\"\">"_s);
    // A double quote in a value is written as &quot;, and the empty value leaves no VALUE
    // attribute behind.
    TFormFields quoted;
    quoted.Name = u"say \"hi\""_s;
    EXPECT_EQ(BuildFormElement(TFormKind::Hidden, quoted), u"<INPUT TYPE=\"hidden\" NAME=\"say &quot;hi&quot;\">"_s);
}

TEST_F(Forms, DialogsReadTheSelectedElement)
{
    // Each kind reads back what it built.
    for (TFormKind kind : {TFormKind::CheckBox, TFormKind::Text, TFormKind::File, TFormKind::Hidden,
                           TFormKind::Password, TFormKind::Radio, TFormKind::Push, TFormKind::Reset,
                           TFormKind::Submit, TFormKind::TextArea, TFormKind::List, TFormKind::Image}) {
        // The built strings are compared, not the fields: a kind drops fields it does not write,
        // such as the value of File, so parsing cannot bring those back.
        const QString built = BuildFormElement(kind, everything());
        EXPECT_EQ(BuildFormElement(kind, ParseFormElement(kind, built)), built) << int(kind);
    }

    // CHECKED counts only as an attribute name inside the start tag. The first case has one; the
    // other three carry the word as a quoted value, as an unquoted value and as text after the
    // tag, where a plain search would find it.
    struct Case {
        const char *name;
        QString selection;
        bool ticked;
    };
    for (const Case &c : {Case{"bare CHECKED", u"<INPUT TYPE=checkbox NAME=x CHECKED>"_s, true},
                          Case{"a quoted value", u"<INPUT TYPE=\"checkbox\" VALUE=\"checked\">"_s, false},
                          Case{"an unquoted name", u"<input type=checkbox name=checked>"_s, false},
                          Case{"text after the tag", u"<input type=checkbox name=a> checked"_s, false}})
        EXPECT_EQ(ParseFormElement(TFormKind::CheckBox, c.selection).Checked, c.ticked) << c.name;
    // The same rule for MULTIPLE: here the word is an option's text.
    EXPECT_FALSE(ParseFormElement(TFormKind::List, u"<select name=a><option>multiple</select>"_s).Multiple);

    // An unquoted MAXLENGTH, a lower-case access key, an unknown TABINDEX.
    const QString text = edit<TfrmFText>(u"<input type=text name=q maxlength=20 accesskey=a tabindex=x>"_s,
                                         [](TfrmFText &d) {
                                             EXPECT_EQ(d.editlength->text(), u"20"_s);
                                             // The key is upper-cased on reading, so "a" in the
                                             // element shows as "A" and is written back that way.
                                             EXPECT_EQ(d.cmbAccessKey->currentText(), u"A"_s);
                                             // A TABINDEX that is no number reads as 0, and 0
                                             // means none, so the rebuilt element has no TABINDEX
                                             // at all.
                                             EXPECT_EQ(d.spnTabIndex->value(), 0);
                                         });
    EXPECT_EQ(text, u"<INPUT TYPE=\"text\" NAME=\"q\" MAXLENGTH=\"20\" ACCESSKEY=\"A\">"_s);

    // What the dialog has no field for stays, and the box reads the start tag.
    EXPECT_EQ(edit<TfrmCheckbox>(u"<input type=\"checkbox\" name=\"x\" class=\"big\" onclick='go(\"a\")' checked>"_s,
                                 [](TfrmCheckbox &d) {
                                     // The attributes known to the dialog are rewritten in its own
                                     // order. class and onclick are then appended as they stood,
                                     // so the double quotes inside the single-quoted onclick
                                     // survive, and CHECKED moves ahead of them.
                                     EXPECT_TRUE(d.chkChecked->isChecked());
                                     d.editValue->setText(u"yes"_s);
                                 }),
              u"<INPUT TYPE=\"checkbox\" NAME=\"x\" VALUE=\"yes\" CHECKED class=\"big\" onclick='go(\"a\")'>"_s);
}

TEST_F(Forms, SelectListAndTextAreaRoundTrips)
{
    TFormFields seven;
    seven.Name = u"pick"_s;
    // Item 4 is the selected one, which is row 3 of the grid, as rows count from 0.
    for (int i = 1; i <= 7; ++i)
        seven.Options.append({u"Val "_s + QString::number(i), u"Item "_s + QString::number(i), i == 4});
    const QString list = BuildFormElement(TFormKind::List, seven);
    const QString again = edit<TfrmList>(list, [](TfrmList &d) {
        EXPECT_EQ(d.strOptions->rowCount(), 7) << "the grid grows to every option";
        EXPECT_EQ(d.strOptions->item(3, 2)->text(), u"Selected"_s);
    });
    EXPECT_EQ(again, list);
    // A second edit of the dialog's own output must change nothing, so repeated editing does not
    // make the element drift.
    EXPECT_EQ(edit<TfrmList>(again, [](TfrmList &) {}), list);

    // The third column takes "y" as "Selected"; a row with only that is not an option.
    const QString marked = edit<TfrmList>(QString(), [](TfrmList &d) {
        // The empty selection starts a new list. Row 0 has a value but no text and gives an OPTION
        // with VALUE and SELECTED; row 1 has just the mark and is dropped; row 2 has just text and
        // gives a bare OPTION.
        d.editName->setText(u"m"_s);
        d.strOptions->setItem(0, 0, new QTableWidgetItem(u"a"_s));
        d.strOptions->setItem(0, 2, new QTableWidgetItem(u"y"_s));
        d.strOptions->setItem(1, 2, new QTableWidgetItem(u"Y"_s));
        d.strOptions->setItem(2, 1, new QTableWidgetItem(u"c"_s));
        d.strOptions->setItem(2, 2, new QTableWidgetItem(u"maybe"_s));
        // The mark is settled as soon as the cell is set, before OK: "y" turns into "Selected",
        // and "maybe" is cleared.
        EXPECT_EQ(d.strOptions->item(0, 2)->text(), u"Selected"_s);
        EXPECT_EQ(d.strOptions->item(2, 2)->text(), QString());
    });
    EXPECT_EQ(marked, u"<SELECT NAME=\"m\">\r\n<OPTION VALUE=\"a\" SELECTED>\r\n<OPTION>c</SELECT>"_s);

    // The indent and the blank line are part of the value and have to survive. The edit box holds
    // plain \n line ends, so the dialog must turn them back into \r\n for the result to equal the
    // source.
    const QString area = u"<TEXTAREA  NAME=\"t\" ROWS=\"3\">first line\r\n  second\r\n\r\nlast</TEXTAREA>"_s;
    EXPECT_EQ(edit<TfrmTextArea>(area, [](TfrmTextArea &d) {
                  EXPECT_EQ(d.memValue->toPlainText(), u"first line\n  second\n\nlast"_s);
              }),
              area);
}

namespace {

// A key released in the widget, as after typing.
void keyUp(QWidget *widget)
{
    // The event carries a letter but puts nothing into a cell; it just triggers whatever waits for
    // a key's release. sendEvent does not take ownership, so the event can live on the stack.
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, u"a"_s);
    QApplication::sendEvent(widget, &up);
}

} // namespace

TEST_F(Forms, WizardFormReadByAnIndependentParser)
{
    KVTEST_REQUIRE_PROGRAM(u"python3"_s, "python3");
    // kind, the field that names it (none for the buttons without a name), the TYPE the parser sees.
    struct Row {
        // A null nameField marks a kind without a name to fill in. An empty type stands for
        // elements that have no TYPE attribute, which read back as an empty string.
        TFormKind kind;
        const char *nameField;
        const char *tag;
        const char *type;
    };
    const QList<Row> rows = {
        {TFormKind::Text, "editTextName", "input", "text"},      {TFormKind::List, "editListName", "select", ""},
        {TFormKind::Radio, "editRadioName", "input", "radio"},   {TFormKind::CheckBox, "editCheckName", "input", "checkbox"},
        {TFormKind::TextArea, "editTextAName", "textarea", ""},  {TFormKind::Push, nullptr, "input", "button"},
        {TFormKind::Reset, nullptr, "input", "reset"},           {TFormKind::Submit, "editSubmitName", "input", "submit"},
        {TFormKind::Password, "editPasswordName", "input", "password"},
        {TFormKind::Hidden, "editHiddenName", "input", "hidden"}, {TFormKind::Image, "editImageName", "input", "image"},
        {TFormKind::File, "editFileName", "input", "file"},
    };
    TfrmFormWiz w;
    w.NextButtClick();
    for (int i = 0; i < rows.size(); ++i) {
        // The new element becomes the current one, so the name set next goes to it. Names are
        // numbered by row, f0 to f11, so a swapped order would show in the parsed form.
        w.AddElement(rows[i].kind);
        if (rows[i].nameField)
            w.findChild<QLineEdit *>(QLatin1String(rows[i].nameField))->setText(u"f"_s + QString::number(i));
    }
    // Element 1 is the list. Its options are taken from the grid at a key's release, so setting
    // the cells alone would leave it empty.
    w.SelectElement(1);
    w.strOptions->setItem(0, 0, new QTableWidgetItem(u"1"_s));
    w.strOptions->setItem(0, 1, new QTableWidgetItem(u"One"_s));
    keyUp(w.strOptions);
    w.findChild<QPlainTextEdit *>(u"memTextAValue"_s)->setPlainText(u"x"_s); // not current: ignored
    // Element 4 is the text area. Now that it is current, its value and the ALT text below are
    // stored in it and in no other element.
    w.SelectElement(4);
    w.findChild<QPlainTextEdit *>(u"memTextAValue"_s)->setPlainText(u"line 1\nline 2"_s);
    w.txtAlt->setText(u"Comments"_s);
    w.NextButtClick();
    w.txtTitle->setText(u"Feedback"_s);
    // This choice decides which page the next step opens, here the one with the mail address.
    w.opt_Emailme->setChecked(true);
    w.NextButtClick();
    ASSERT_EQ(w.pages->currentWidget(), w.panEmailMail);
    // The address already has its prefix, which must be neither doubled nor changed in case.
    w.txtEmailAddress->setText(u"mailto:me@example.com"_s);
    const QString form = w.CompileHTML();
    EXPECT_TRUE(form.startsWith(u"<FORM  METHOD=\"POST\" TITLE=\"Feedback\" ACTION=\"mailto:me@example.com\">\r\n\t"_s))
        << form.toStdString();
    // The \n typed into the edit box comes out as \r\n. The wizard writes one space after
    // TEXTAREA, where the dialog's builder writes two.
    EXPECT_TRUE(form.contains(u"<TEXTAREA NAME=\"f4\" ALT=\"Comments\">line 1\r\nline 2</TEXTAREA>"_s));
    EXPECT_TRUE(form.contains(u"\r\n\t <OPTION VALUE=\"1\">One</SELECT>"_s));
    EXPECT_TRUE(form.endsWith(u"\r\n</FORM>"_s));

    const QString file = home.path() + u"/form.html"_s;
    ASSERT_TRUE(kvtest::writeFile(file, form.toUtf8()));
    const QString script = u"import html.parser, json, sys\n"
                           "out = []\n"
                           "class P(html.parser.HTMLParser):\n"
                           "    def handle_starttag(self, tag, attrs):\n"
                           "        out.append([tag, dict(attrs)])\n"
                           "p = P()\n"
                           "p.feed(open(sys.argv[1]).read())\n"
                           "print(json.dumps(out))\n"_s;
    QProcess python;
    python.start(u"python3"_s, {u"-c"_s, script, file});
    // The exit code is not checked here: a script that failed prints no JSON, the array is then
    // empty, and the count of controls below fails.
    ASSERT_TRUE(python.waitForFinished(30000));
    const QJsonArray parsed = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QList<QJsonArray> controls;
    // The form and option tags are skipped, so that controls[i] lines up with rows[i].
    for (const QJsonValue &v : parsed) {
        const QString tag = v.toArray()[0].toString();
        if (tag == u"input"_s || tag == u"select"_s || tag == u"textarea"_s)
            controls.append(v.toArray());
    }
    // Fatal on a mismatch, because the loop below indexes controls by row.
    ASSERT_EQ(controls.size(), 12);
    // The FORM element is the first start tag of the file, hence index 0.
    EXPECT_EQ(parsed[0].toArray()[1].toObject()[u"action"_s].toString(), u"mailto:me@example.com"_s);
    EXPECT_EQ(parsed[0].toArray()[1].toObject()[u"method"_s].toString(), u"POST"_s);
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject attrs = controls[i][1].toObject();
        EXPECT_EQ(controls[i][0].toString(), QLatin1String(rows[i].tag)) << i;
        EXPECT_EQ(attrs[u"type"_s].toString(), QLatin1String(rows[i].type)) << i;
        // A button without a name must have no NAME text at all; a missing attribute reads as an
        // empty string.
        EXPECT_EQ(attrs[u"name"_s].toString(), rows[i].nameField ? u"f"_s + QString::number(i) : QString()) << i;
    }
}

TEST_F(Forms, WizardTargetsReorderingAndDeleting)
{
    // A new target is a mail target with the POST method. A prefix in capitals is recognised and
    // kept as typed.
    TFormTarget mail;
    mail.EmailAddress = u"MAILTO:a@b.c"_s;
    EXPECT_EQ(CreateFormProperties(mail), u"<FORM  METHOD=\"POST\" ACTION=\"MAILTO:a@b.c\">"_s);
    // A bare address gets "MAILTO:" in front. A title of spaces counts as empty, and the method
    // and encoding set here are ignored, since a mail form is written with POST.
    mail.EmailAddress = u"a@b.c"_s;
    mail.Title = u"   "_s;
    mail.Method = u"GET"_s;
    mail.Enctype = u"text/plain"_s;
    EXPECT_EQ(CreateFormProperties(mail), u"<FORM  METHOD=\"POST\" ACTION=\"MAILTO:a@b.c\">"_s);
    // Even without an address the prefix is written, so the ACTION attribute stays.
    mail.EmailAddress.clear();
    EXPECT_EQ(CreateFormProperties(mail), u"<FORM  METHOD=\"POST\" ACTION=\"MAILTO:\">"_s);
    TFormTarget url;
    // A form that is not mailed writes just what is filled in; with no action or method the tag is
    // empty except for its space.
    url.Email = false;
    url.Method.clear();
    EXPECT_EQ(CreateFormProperties(url), u"<FORM >"_s);
    url.Action = u"/cgi/send"_s;
    url.Method = u"GET"_s;
    // The title is trimmed. The order differs from mail forms: ACTION comes first here, whereas a
    // mail form puts it last.
    url.Title = u" T "_s;
    EXPECT_EQ(CreateFormProperties(url), u"<FORM  ACTION=\"/cgi/send\" METHOD=\"GET\" TITLE=\"T\">"_s);
    // With no controls, the form is its start tag, a line break and the end tag.
    EXPECT_EQ(CompileForm(url, {}), u"<FORM  ACTION=\"/cgi/send\" METHOD=\"GET\" TITLE=\"T\">\r\n</FORM>"_s);

    // The text box's spacing, the check box's CHECKED last, the image's SRC last and always.
    TCTextBox text;
    text.Fields = everything();
    // The spacing is compared exactly: two spaces before ACCESSKEY and TABINDEX, and one before
    // the closing bracket.
    EXPECT_EQ(CompileFormControl(text), u"<INPUT TYPE=\"text\" NAME=\"n\" SIZE=\"5\" MAXLENGTH=\"9\" VALUE=\"v\" "
                                        "ALT=\"alt\"  ACCESSKEY=\"K\"  TABINDEX=\"2\" >"_s);
    TCCheckBox check;
    check.Fields = everything();
    EXPECT_EQ(CompileFormControl(check),
              u"<INPUT TYPE=\"checkbox\" NAME=\"n\" VALUE=\"v\" ALT=\"alt\" ACCESSKEY=\"K\" TABINDEX=\"2\" CHECKED>"_s);
    TCImage image;
    EXPECT_EQ(CompileFormControl(image), u"<INPUT TYPE=\"image\" SRC=\"\">"_s);
    // Without a name the password box omits NAME, while the text box below keeps it with an empty
    // value.
    TCPassword password;
    EXPECT_EQ(CompileFormControl(password), u"<INPUT TYPE=\"password\">"_s);
    TCTextBox emptyText;
    EXPECT_EQ(CompileFormControl(emptyText), u"<INPUT TYPE=\"text\" NAME=\"\" >"_s);

    TfrmFormWiz w;
    w.NextButtClick();
    // With no elements yet, the introduction page is shown in place of an element's page.
    EXPECT_EQ(w.pageMain->currentWidget(), w.tabIntro);
    w.AddElement(TFormKind::Hidden);
    w.AddElement(TFormKind::Submit);
    w.AddElement(TFormKind::Reset);
    EXPECT_EQ(w.listMain->currentRow(), 2);
    // The last entry moves to the front and the others shift down, giving Reset, Hidden, Submit.
    // The moved element stays current.
    w.MoveCurrentTo(0);
    EXPECT_EQ(w.listMain->item(0)->text(), u"Reset Button"_s);
    EXPECT_EQ(w.listMain->item(1)->text(), u"Hidden Box"_s);
    EXPECT_EQ(w.Current()->Kind, TFormKind::Reset);
    // An index past the end selects the last entry, here 2, which is Submit.
    w.SelectElement(99); // below the last entry
    EXPECT_EQ(w.Current()->Kind, TFormKind::Submit);
    w.DeleteFormElement1Click();
    EXPECT_EQ(w.Current()->Kind, TFormKind::Hidden) << "the last remaining entry becomes current";
    // Hidden and then Reset are removed. With the list empty there is no current element, and the
    // introduction page returns.
    w.DeleteFormElement1Click();
    w.DeleteFormElement1Click();
    EXPECT_EQ(w.Current(), nullptr);
    EXPECT_EQ(w.pageMain->currentWidget(), w.tabIntro);
    // isHidden is asked because this wizard is never shown: isVisible would be false whatever the
    // panel's own state.
    EXPECT_TRUE(w.pnlAccess->isHidden());
    w.txtAlt->setText(u"nothing current"_s); // nothing to write into
    EXPECT_TRUE(w.Controls().isEmpty());
}

// The list box's options are read from the grid when a key comes up in it (also in the cell being
// typed in), not at each cell change; a row added or removed counts at the next key.
TEST_F(Forms, WizardOptionGridIsReadWhenAKeyComesUp)
{
    TfrmFormWiz w;
    w.show();
    w.NextButtClick();
    w.AddElement(TFormKind::List);
    // The options are read through this pointer after each step, to tell what is stored in the
    // element from what is merely in the grid.
    TFormControl *list = w.Current();
    // One row has just a value and the other just a text; either is enough to make an option.
    w.strOptions->setItem(0, 0, new QTableWidgetItem(u"a"_s));
    w.strOptions->setItem(1, 1, new QTableWidgetItem(u"B"_s));
    EXPECT_TRUE(list->Fields.Options.isEmpty()) << "no key yet";
    keyUp(w.strOptions);
    ASSERT_EQ(list->Fields.Options.size(), 2);
    EXPECT_EQ(list->Fields.Options[1].Text, u"B"_s);

    // Typed into a cell's editor: the text counts at the key's release, before the cell is left.
    w.spdAddRowClick();
    const QModelIndex cell = w.strOptions->model()->index(2, 0);
    w.strOptions->setCurrentIndex(cell);
    // Opens the cell's editor, so the keys below go to that line edit and not to the grid itself.
    w.strOptions->edit(cell);
    // indexWidget gives the open editor when the view knows it by its cell; otherwise it is looked
    // for among the viewport's children.
    auto *editor = qobject_cast<QLineEdit *>(w.strOptions->indexWidget(cell));
    if (!editor)
        editor = w.strOptions->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    // keyClicks sends a press and a release for each letter, so the options are read twice. The
    // second reading must see "cc" although the editor is still open.
    QTest::keyClicks(editor, u"cc"_s);
    ASSERT_EQ(list->Fields.Options.size(), 3);
    EXPECT_EQ(list->Fields.Options[2].Value, u"cc"_s);

    // So does a "y" typed into the "Selected" column: the option is selected at the key's release.
    const QModelIndex selected = w.strOptions->model()->index(2, 2);
    w.strOptions->setCurrentIndex(selected);
    w.strOptions->edit(selected);
    editor = qobject_cast<QLineEdit *>(w.strOptions->indexWidget(selected));
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, u"y"_s);
    ASSERT_EQ(list->Fields.Options.size(), 3);
    EXPECT_TRUE(list->Fields.Options[2].Selected);
    EXPECT_EQ(w.strOptions->item(2, 2)->text(), u"Selected"_s);
    // The mark is worked out again at each release, so a selection made by "y" is taken back when
    // more letters follow.
    QTest::keyClicks(editor, u"es"_s); // "yes" is not a choice: the cell empties
    EXPECT_FALSE(list->Fields.Options[2].Selected);

    // The row leaves the grid at once, but the element keeps its three options until the key
    // release below has them read again.
    w.spdRemoveRowClick();
    EXPECT_EQ(list->Fields.Options.size(), 3) << "until the next key";
    keyUp(w.strOptions);
    EXPECT_EQ(list->Fields.Options.size(), 2);
}

// A drop of list-box entries on an entry moves the current element there, whichever list the entries
// came from; a drop below the last entry, or of anything else, changes nothing.
TEST_F(Forms, WizardReordersOnADropFromAnyListBox)
{
    TfrmFormWiz w;
    // The window needs a size and a layout before item positions mean anything, and has to be tall
    // enough to leave free space below three entries.
    w.resize(700, 500);
    w.show();
    w.NextButtClick();
    w.AddElement(TFormKind::Hidden);
    w.AddElement(TFormKind::Submit);
    w.AddElement(TFormKind::Reset);
    QApplication::processEvents();
    QListWidget other;
    other.addItem(u"from elsewhere"_s);
    // Built by another list's model, the data is in the format that Qt's item views use for
    // dragged entries. The caller owns what mimeData returns.
    std::unique_ptr<QMimeData> entries(other.model()->mimeData({other.model()->index(0, 0)}));
    // The drag comes in over the list, then drops.
    auto drop = [&](const QMimeData *data, QPoint at) {
        // Item views receive drag events on their viewport. As in a real drag, the drop is sent
        // only if the entering drag was accepted.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.listMain->viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent event(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.listMain->viewport(), &event);
        // A drop counts when it ends as a copy. With a move, the view that started the drag would
        // remove its own entry.
        return event.isAccepted() && event.dropAction() == Qt::CopyAction;
    };
    const QPoint onFirst = w.listMain->visualItemRect(w.listMain->item(0)).center();
    // Makes sure the point really hits the first entry; otherwise the drop would test something
    // else.
    ASSERT_EQ(w.listMain->itemAt(onFirst), w.listMain->item(0));
    // Reset, added last, is current and moves to row 0. The dragged entry's text plays no part in
    // it.
    EXPECT_TRUE(drop(entries.get(), onFirst));
    EXPECT_EQ(w.listMain->item(0)->text(), u"Reset Button"_s);
    EXPECT_EQ(w.listMain->item(1)->text(), u"Hidden Box"_s);
    EXPECT_EQ(w.listMain->count(), 3) << "nothing is added";
    EXPECT_EQ(w.Current()->Kind, TFormKind::Reset);
    // The page shown follows the current element, as after a selection.
    EXPECT_EQ(w.pageMain->currentWidget(), w.findChild<QWidget *>(u"tabReset"_s));

    const QPoint below(5, w.listMain->viewport()->height() - 2);
    // The point must lie on free space for the next check to mean a drop below the last entry.
    ASSERT_EQ(w.listMain->itemAt(below), nullptr);
    EXPECT_FALSE(drop(entries.get(), below));
    QMimeData text;
    // Plain text is refused even when it names an existing entry and lands right on one, because
    // it is not list entry data.
    text.setText(u"Hidden Box"_s);
    EXPECT_FALSE(drop(&text, w.listMain->visualItemRect(w.listMain->item(2)).center()));
    EXPECT_EQ(w.listMain->item(0)->text(), u"Reset Button"_s);
    EXPECT_EQ(other.count(), 1) << "the other list keeps its entry";
}

TEST_F(Forms, ContextMenuEditOfACheckBox)
{
    TKVDocument document;
    const QString tag = u"<INPUT TYPE=checkbox NAME=x CHECKED>"_s;
    document.SetText(u"a "_s + tag + u" b"_s);
    TDocumentTarget target(&document);
    // The tag starts at offset 2, after "a ", and the selection covers exactly the tag.
    target.SetSelection(2, tag.size());
    TTagDialogRunner runner(nullptr);
    // Registered before the edit below, which asks for the dialog without being handed its type.
    runner.RegisterDialog<TfrmCheckbox>(u"TfrmCheckbox"_s, false);
    Hook hook([](TTagDialog &d) {
        // The cast is checked at run time, because which dialog opens is part of what is tested. A
        // failed ASSERT leaves just this lambda, before the dialog is accepted.
        auto *box = dynamic_cast<TfrmCheckbox *>(&d);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->chkChecked->isChecked());
        d.accept();
    });
    // TYPE=checkbox leads to the check box command, whose name is returned. Accepting the
    // unchanged dialog still rewrites the tag in the builder's quoted form, and the text on either
    // side stays.
    EXPECT_EQ(kv::editing::EditInputTag(target), u"InsertCheckBoxField"_s);
    EXPECT_EQ(document.GetText(), u"a <INPUT TYPE=\"checkbox\" NAME=\"x\" CHECKED> b"_s);
}
