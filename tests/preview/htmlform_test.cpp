/*
 * Checks how HTML forms are built, which name=value pairs they submit, how their controls answer
 * clicks, keys and resets, and where layout and painting put them. Most tests read HTML into a
 * Page, fetch a control by its index in the form and drive it directly. A submission comes back
 * through the OnFormSubmit handler that Page installs, which appends it to page.submissions. Tests
 * of sizes and positions call Arrange first, and Paint after it where visibility matters. The last
 * test replaces the factory for platform controls with a recording one and restores the previous
 * factory at the end.
 */
#include "common/testsupport.h"
#include "preview/htmlform.h"
#include "preview/formpage.h"
#include "preview/htmlparser.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using kvtest::Page;


TEST(HtmlForm, SubmitListPerKind)
{
    // Each row gives the controls inside one form and the pairs expected in document order; an
    // empty list means that nothing is sent. In the row about options without text, a single space
    // counts as no text, so the option with VALUE x disappears and "y" becomes the first option
    // and thereby the selected one.
    const struct {
        const char *what;
        QString html;
        QStringList pairs;
    } cases[] = {
        {"edit gives its text, empty too", u"<input name=a value=x><input name=b>"_s, {u"a=x"_s, u"b="_s}},
        {"password like an edit", u"<input type=password name=pw value=s3>"_s, {u"pw=s3"_s}},
        {"unknown TYPE is an edit", u"<input type=colour name=c value=red>"_s, {u"c=red"_s}},
        {"hidden gives its VALUE", u"<input type=hidden name=h value=\"a b\">"_s, {u"h=a b"_s}},
        {"check box without VALUE submits On", u"<input type=checkbox name=c checked>"_s, {u"c=On"_s}},
        {"unchecked check box submits nothing", u"<input type=checkbox name=c value=1>"_s, {}},
        {"checked radio only", u"<input type=radio name=r value=1><input type=radio name=r value=2 checked>"_s,
         {u"r=2"_s}},
        {"drop-down: the selected option's VALUE", u"<select name=s><option value=1>a<option selected value=2>b</select>"_s,
         {u"s=2"_s}},
        {"drop-down: the first when none is selected, its text without VALUE",
         u"<select name=s><option>first<option>second</select>"_s, {u"s=first"_s}},
        {"drop-down: the last selected counts", u"<select name=s><option selected>a<option selected>b</select>"_s,
         {u"s=b"_s}},
        {"list box MULTIPLE: every selected option in order",
         u"<select name=m multiple><option selected>a<option>b<option selected value=C>c</select>"_s,
         {u"m=a"_s, u"m=C"_s}},
        {"list box without MULTIPLE: the current item",
         u"<select name=m size=3><option>a<option selected>b<option>c</select>"_s, {u"m=b"_s}},
        {"options without text are dropped", u"<select name=s><option value=x> <option>y</select>"_s, {u"s=y"_s}},
        {"text area: one pair per line", u"<textarea name=t>one\ntwo\nthree</textarea>"_s,
         {u"t=one"_s, u"t=two"_s, u"t=three"_s}},
        {"buttons add nothing unless clicked", u"<input type=submit name=go><input type=reset name=r>"_s, {}},
        {"controls without NAME are not sent", u"<input value=x><input type=checkbox checked><textarea>a</textarea>"_s,
         {}},
    };
    for (const auto &c : cases) {
        Page page;
        page.Read(u"<form>"_s + c.html + u"</form>"_s);
        // An assertion that stops the test, because Form() reads the list with at(), which throws
        // when there is no form.
        ASSERT_EQ(page.doc.HtmlFormList.size(), 1u) << c.what;
        EXPECT_EQ(page.Form().SubmitList(), c.pairs) << c.what;
    }
}

// Controls outside a form element still need a form to belong to. The input before the tag gets
// one with method Get and no action, and the input after the end tag opens a third instead of
// joining the form just closed. METHOD=POSTED is stored as POST.
TEST(HtmlForm, FormsAndTheImplicitForm)
{
    Page page;
    page.Read(u"<input name=a><form method=POSTED action=\"/go\"><input name=b></form><input name=c>"_s);
    ASSERT_EQ(page.doc.HtmlFormList.size(), 3u);
    EXPECT_EQ(page.Form(0).Method, u"Get"_s);
    EXPECT_EQ(page.Form(0).Action, QString());
    EXPECT_EQ(page.Form(1).Method, u"POST"_s);
    EXPECT_EQ(page.Form(1).Action, u"/go"_s);
    EXPECT_EQ(page.Form(2).SubmitList(), QStringList{u"c="_s});
}

// Uses Python's urlencode as the reference for the form encoding. The values hold letters outside
// ASCII, spaces, a line break and the characters & + % = ; / ~, where a home-made encoder would be
// most likely to differ.
TEST(HtmlForm, SubmitEncodesLikeUrlencode)
{
    KVTEST_REQUIRE_PYTHON_MODULE("urllib", "python3");
    Page page;
    page.Read(u"<form method=get action=\"/cgi/find?old=1\">"
              "<input name=\"q\" value=\"caf\u00e9 & cr\u00e8me+50%\">"
              "<input type=hidden name=\"a/b\" value=\"x=y;z~\">"
              "<textarea name=note>line one\n\u00fcber \u20ac</textarea>"
              "<input type=submit name=go value=\"Search now\"></form>"_s);
    ThtmlForm &form = page.Form();
    // The index counts hidden fields too: q is 0, a/b is 1, note is 2 and the button is 3.
    auto *button = page.Control<TButtonFormControlObj>(3);
    ASSERT_TRUE(button);
    button->Click();
    ASSERT_EQ(page.submissions.size(), 1);
    // The clicked button's own pair comes last, after those of the other controls, and the text
    // area gives one pair for each of its two lines.
    const QStringList pairs = page.submissions[0].pairs;
    EXPECT_EQ(pairs, (QStringList{u"q=caf\u00e9 & cr\u00e8me+50%"_s, u"a/b=x=y;z~"_s, u"note=line one"_s,
                                  u"note=\u00fcber \u20ac"_s, u"go=Search now"_s}));

    QJsonArray list;
    // Each pair is cut at its first equals sign, since a value may contain more of them:
    // "a/b=x=y;z~" becomes the name "a/b" and the value "x=y;z~".
    for (const QString &pair : pairs) {
        const qsizetype eq = pair.indexOf(u'=');
        list.append(QJsonArray{pair.left(eq), pair.mid(eq + 1)});
    }
    int rc = -1;
    // The pairs travel as JSON on standard input, so none of the special characters has to be
    // quoted for a command line. Python turns each inner list into a tuple before encoding.
    const QByteArray expected = kvtest::runProgram(
        kvtest::python3With("urllib"),
        {u"-c"_s, u"import sys, json, urllib.parse; "
                  "sys.stdout.write(urllib.parse.urlencode([tuple(p) for p in json.load(sys.stdin)]))"_s},
        &rc, 60000, QJsonDocument(list).toJson());
    // Stops when Python failed; comparing with its output would say nothing about the encoder.
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(FormUrlEncode(pairs), expected);

    QString url;
    QByteArray body;
    // With GET the encoded pairs replace the query that the action already had, so old=1 is gone
    // and the body stays empty. With POST the action keeps its query and the same bytes go into
    // the body.
    form.SubmitRequest(pairs, url, body);
    EXPECT_EQ(url, u"/cgi/find?"_s + QString::fromLatin1(expected));
    EXPECT_TRUE(body.isEmpty());
    form.Method = u"POST"_s;
    form.SubmitRequest(pairs, url, body);
    EXPECT_EQ(url, u"/cgi/find?old=1"_s);
    EXPECT_EQ(body, expected);
}

// The controls are numbered in document order: the edit 0, the plain submit button 1, the named
// one 2, the image 3 and the reset button 4. Each click on a submitting button adds one entry to
// page.submissions, and a button's own pair is included when it has a NAME.
TEST(HtmlForm, ButtonsSubmitAndReset)
{
    Page page;
    page.Read(u"<form action=a.cgi method=post><input name=t value=v><input type=submit>"
              "<input type=submit name=b value=B><input type=image name=i value=I><input type=reset></form>"_s);
    auto *plain = page.Control<TButtonFormControlObj>(1);
    auto *named = page.Control<TButtonFormControlObj>(2);
    auto *image = page.Control<TImageFormControlObj>(3);
    auto *reset = page.Control<TButtonFormControlObj>(4);
    // Control() casts to the type asked for and gives null when the control at that index is of
    // another kind, so this also checks that each TYPE made the right class.
    ASSERT_TRUE(plain && named && image && reset);
    // A submit button without VALUE gets the caption "Submit", yet its click sends just t=v
    // because it has no NAME. A reset button gets no caption of its own.
    EXPECT_EQ(plain->Value, u"Submit"_s);
    EXPECT_EQ(reset->Value, QString());
    plain->Click();
    named->Click();
    image->Click();
    ASSERT_EQ(page.submissions.size(), 3);
    EXPECT_EQ(page.submissions[0].action, u"a.cgi"_s);
    EXPECT_EQ(page.submissions[0].method, u"post"_s);
    EXPECT_EQ(page.submissions[0].pairs, QStringList{u"t=v"_s});
    EXPECT_EQ(page.submissions[1].pairs, (QStringList{u"t=v"_s, u"b=B"_s}));
    EXPECT_EQ(page.submissions[2].pairs, (QStringList{u"t=v"_s, u"i=I"_s}));

    // The text is changed first so that the reset has something to undo. Resetting is not
    // submitting, so the count must stay at 3.
    page.Control<TEditFormControlObj>(0)->SetText(u"typed"_s);
    reset->Click();
    EXPECT_EQ(page.Control<TEditFormControlObj>(0)->Text, u"v"_s);
    EXPECT_EQ(page.submissions.size(), 3);

    // Without a handler nothing happens.
    page.doc.OnFormSubmit = nullptr;
    plain->Click();
    EXPECT_EQ(page.submissions.size(), 3);
}

// Changes every kind of control that holds a value, then expects Reset to bring back exactly the
// pairs sent at the start. MAXLENGTH limits text set later but not the initial VALUE: "start"
// keeps its five letters although the limit is 4.
TEST(HtmlForm, ResetRestoresEveryControl)
{
    Page page;
    page.Read(u"<form><input name=e value=start maxlength=4><input type=checkbox name=c checked>"
              "<input type=radio name=r value=1 checked><input type=radio name=r value=2>"
              "<select name=s><option>a<option selected>b</select>"
              "<select name=m multiple><option selected>x<option>y</select>"
              "<textarea name=t>one\ntwo</textarea></form>"_s);
    ThtmlForm &form = page.Form();
    // The first list is checked against written-out pairs before it serves as the reference, so a
    // wrong starting state cannot pass as a correct reset.
    const QStringList initial = form.SubmitList();
    EXPECT_EQ(initial, (QStringList{u"e=start"_s, u"c=On"_s, u"r=1"_s, u"s=b"_s, u"m=x"_s, u"t=one"_s, u"t=two"_s}));

    auto *edit = page.Control<TEditFormControlObj>(0);
    edit->SetText(u"changed"_s);
    EXPECT_EQ(edit->Text, u"chan"_s); // MAXLENGTH
    // The check box was on, so the click turns it off and its pair is missing from the next list.
    page.Control<TCheckBoxFormControlObj>(1)->Click();
    page.Control<TRadioButtonFormControlObj>(3)->Click();
    page.Control<TComboFormControlObj>(4)->SelectItem(0);
    // In a MULTIPLE list box SelectItem toggles: the first call takes the selection off "x", the
    // second puts it on "y", which leaves m=y.
    page.Control<TListBoxFormControlObj>(5)->SelectItem(0);
    page.Control<TListBoxFormControlObj>(5)->SelectItem(1);
    auto *area = page.Control<TTextAreaFormControlObj>(6);
    // The lines and the caret are set directly, as typing would leave them. The caret matters
    // because Reset must also move it to 0; position 3 may not exist in the restored text.
    area->Memo = QStringList{u"new"_s};
    area->Caret = 3;
    EXPECT_EQ(form.SubmitList(), (QStringList{u"e=chan"_s, u"r=2"_s, u"s=a"_s, u"m=y"_s, u"t=new"_s}));

    form.Reset();
    EXPECT_EQ(form.SubmitList(), initial);
    EXPECT_EQ(area->Caret, 0);
}

// A click on a radio button unchecks the others of its group. A group is the buttons of one form
// whose NAME is equal ignoring case, so Ship and SHIP belong together, while the ship button of
// the second form is on its own.
TEST(HtmlForm, RadioGroupsAreExclusiveByNameWithinAForm)
{
    Page page;
    page.Read(u"<form><input type=radio name=Ship value=air checked><input type=radio name=SHIP value=sea>"
              "<input type=radio name=other value=x checked><input type=radio value=nameless checked></form>"
              "<form><input type=radio name=ship value=rail checked></form>"_s);
    auto *air = page.Control<TRadioButtonFormControlObj>(0);
    auto *sea = page.Control<TRadioButtonFormControlObj>(1);
    auto *other = page.Control<TRadioButtonFormControlObj>(2);
    auto *nameless = page.Control<TRadioButtonFormControlObj>(3);
    // The second argument is the form: this is control 0 of form 1.
    auto *rail = page.Control<TRadioButtonFormControlObj>(0, 1);
    ASSERT_TRUE(air && sea && other && nameless && rail);
    sea->Click();
    EXPECT_TRUE(sea->Checked);
    EXPECT_FALSE(air->Checked); // the same NAME ignoring case
    EXPECT_TRUE(other->Checked);
    EXPECT_TRUE(nameless->Checked);
    EXPECT_TRUE(rail->Checked); // another form
    air->Click();
    EXPECT_TRUE(air->Checked);
    EXPECT_FALSE(sea->Checked);
    // A radio button without a NAME unchecks nobody.
    nameless->Click();
    EXPECT_TRUE(air->Checked);
    EXPECT_TRUE(other->Checked);
}

// The first form has an edit and a button, two visible controls, so Enter is not taken. The second
// has an edit and a hidden field; the hidden one does not count as visible, so Enter submits, and
// its pair is sent all the same.
TEST(HtmlForm, EnterSubmitsOnlyAFormWithOneVisibleControl)
{
    Page page;
    page.Read(u"<form><input name=a value=1><input type=submit></form>"
              "<form><input name=b value=2><input type=hidden name=h value=3></form>"
              "<form><textarea name=t>x</textarea></form>"_s);
    EXPECT_FALSE(page.Form(0).KeyDown(page.Control<TFormControlObj>(0, 0), Qt::Key_Return));
    EXPECT_TRUE(page.submissions.isEmpty());
    EXPECT_TRUE(page.Form(1).KeyDown(page.Control<TFormControlObj>(0, 1), Qt::Key_Return));
    ASSERT_EQ(page.submissions.size(), 1);
    EXPECT_EQ(page.submissions[0].pairs, (QStringList{u"b=2"_s, u"h=3"_s}));
    // Enter in a text area is a new line, not a submission.
    EXPECT_FALSE(page.Form(2).KeyDown(page.Control<TFormControlObj>(0, 2), Qt::Key_Return));
    // The page keys go to the viewer.
    QList<int> keys;
    // Page Down and Home reach the document's handler, from which a viewer can scroll, while an
    // ordinary letter does not.
    page.doc.OnControlKey = [&keys](int key) { keys << key; };
    for (int key : {Qt::Key_PageDown, Qt::Key_Home, Qt::Key_A})
        page.Form(0).KeyDown(page.Control<TFormControlObj>(0, 0), key);
    EXPECT_EQ(keys, (QList<int>{Qt::Key_PageDown, Qt::Key_Home}));
}

// With the fixed container: the fixed-pitch 10-point font is 7 by 15 pixels, the 8-point interface
// font 6 by 13.
TEST(HtmlForm, ControlSizes)
{
    // The expected values are written as character size times count plus the border, so a row
    // shows which part is wrong. An edit with SIZE 10 is 7 * 10 + 5 = 75 wide. In a list box,
    // options of one or two characters are given the width of three, 7 * 3 + 19 = 40, and ten
    // options with MULTIPLE still show 8 rows, 8 * 15 + 4 = 124.
    const struct {
        const char *what;
        QString html;
        int width, height;
    } cases[] = {
        {"edit: SIZE characters plus 5", u"<input size=10>"_s, 7 * 10 + 5, 20},
        {"edit: 20 characters without SIZE", u"<input>"_s, 7 * 20 + 5, 20},
        {"edit: a huge SIZE is bounded", u"<input size=2000000000>"_s, 32000, 20},
        {"submit: its caption plus 20", u"<input type=submit>"_s, 6 * 6 + 20, 13 + 8},
        {"reset without VALUE: an empty caption", u"<input type=reset>"_s, 20, 13 + 8},
        {"check box", u"<input type=checkbox>"_s, 13, 13},
        {"radio button", u"<input type=radio>"_s, 13, 14},
        {"list box MULTIPLE: one row per option", u"<select multiple><option>a<option>b</select>"_s, 7 * 3 + 19,
         2 * 15 + 4},
        {"list box MULTIPLE: at most 8 rows",
         u"<select multiple><option>1<option>2<option>3<option>4<option>5<option>6<option>7<option>8<option>9<option>"
         "10</select>"_s,
         7 * 3 + 19, 8 * 15 + 4},
        {"list box SIZE rows, the longest option", u"<select size=2><option>longer option<option>b</select>"_s,
         7 * 13 + 19, 2 * 15 + 4},
        {"drop-down: longest option in the interface font plus 30", u"<select><option>abcd</select>"_s, 6 * 4 + 30,
         13 + 8},
        {"text area: COLS and ROWS with scroll bars", u"<textarea rows=3 cols=10></textarea>"_s, 7 * 10 + 25,
         15 * 3 + 25},
    };
    for (const auto &c : cases) {
        Page page;
        // The rows have no form tag, so the control belongs to the implicit form, which is form 0
        // and the default of Control(). The sizes are read after the layout has run.
        page.Read(c.html);
        page.Arrange(600);
        TFormControlObj *control = page.Control<TFormControlObj>(0);
        ASSERT_TRUE(control) << c.what;
        EXPECT_EQ(control->Width, c.width) << c.what;
        EXPECT_EQ(control->Height, c.height) << c.what;
    }
}

// Follows one line of text with two controls through layout, width measurement, painting and
// scrolling. Letters are 9 pixels wide and the edit is 75, so the edit starts after "ab" at 18 and
// the check box after four letters and the edit at 111.
TEST(HtmlForm, ControlsArePlacedInTheLine)
{
    Page page;
    page.Read(u"ab<input name=e size=10>cd<input type=checkbox name=c>ef"_s);
    page.Arrange(600);
    auto *section = dynamic_cast<TSection *>(page.doc.Section(page.doc.Count() - 1));
    ASSERT_TRUE(section);
    ASSERT_EQ(section->Lines.size(), 1u);
    const LineRec &line = section->Lines[0];
    // The edit (20 high) stands on the line's bottom: 20 - 21 needs nothing above; the check box sits
    // on the baseline: 13 + 3 - 21 is less than nothing too.
    EXPECT_EQ(line.SpaceBefore, 0);
    int mn = 0, mx = 0;
    // The widest the text can get is everything on one line: six letters, the edit and the check
    // box, 54 + 75 + 13 = 142.
    section->WidthRange(page.canvas, mn, mx);
    EXPECT_EQ(mx, 6 * 9 + 75 + 13);

    QImage image(600, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    page.Paint(image);
    auto *edit = page.Control<TEditFormControlObj>(0);
    auto *check = page.Control<TCheckBoxFormControlObj>(1);
    EXPECT_TRUE(edit->Placed && edit->Shown && check->Placed);
    // The two controls hang from different heights of the line: the edit from its bottom, the
    // check box from the baseline, which lies line.Descent higher.
    const int textBottom = section->YValue + line.SpaceBefore + line.LineHt;
    EXPECT_EQ(edit->Left, 2 * 9);
    EXPECT_EQ(edit->Top, textBottom - 20);
    EXPECT_EQ(check->Left, 4 * 9 + 75);
    EXPECT_EQ(check->Top, textBottom - line.Descent - 13);
    // The edit box is drawn: its white inside is framed by the shadow colour.
    EXPECT_EQ(image.pixelColor(edit->Left, edit->Top + 5), QColor(128, 128, 128));

    // Scrolled out of view, the controls that the next paint does not place are hidden.
    page.doc.SetScrollOffset(500);
    // Scrolling clears Placed at once, but Shown changes in the next paint, which hides every
    // control it did not place. Hence the check on Placed before painting and on Shown after it.
    EXPECT_FALSE(edit->Placed);
    page.Paint(image);
    EXPECT_FALSE(edit->Shown);
    EXPECT_FALSE(check->Shown);
    page.doc.SetScrollOffset(0);
    page.Paint(image);
    EXPECT_TRUE(edit->Shown);
}

// At a width of 120, "a " takes 18 pixels and the text area 7 * 10 + 25 = 95, together 113, so
// both fit on the first line. The drop-down needs another 6 + 30 = 36 and moves to the second.
TEST(HtmlForm, TallControlsMakeRoomAndBreakLines)
{
    Page page;
    page.Read(u"<p>a <textarea name=t rows=4 cols=10></textarea> b <select name=s><option>x</select>"_s);
    page.Arrange(120);
    TSection *section = nullptr;
    // Takes the last text section that has content, passing over spacing sections and empty ones,
    // so the test does not depend on how many sections the paragraph tag produces.
    for (int i = 0; i < page.doc.Count(); ++i)
        if (auto *s = dynamic_cast<TSection *>(page.doc.Section(i)); s && s->Len > 0)
            section = s;
    ASSERT_TRUE(section);
    // The text area (95 wide) fits after "a "; the drop-down does not and goes to the next line.
    ASSERT_EQ(section->Lines.size(), 2u);
    EXPECT_EQ(section->Lines[0].SpaceBefore, 15 * 4 + 25 - 21);
    EXPECT_EQ(section->Lines[1].SpaceBefore, 0);
    EXPECT_EQ(section->SectionHeight, 15 * 4 + 25 + 21);
}

TEST(HtmlForm, PlatformControlsComeOnlyFromARegisteredFactory)
{
    // A factory that records what the engine asks of it and makes plain objects.
    struct Recorder : IFormControlFactory {
        QStringList calls;
        // Returning null for a hidden field tells the engine that there is no platform object, so
        // no sync, show or release may follow for it.
        QObject *Create(TFormControlObj &c, QObject *surface) override
        {
            calls.append(u"create "_s + c.KindName());
            return c.IsHidden() ? nullptr : new QObject(surface);
        }
        void Sync(TFormControlObj &c, QObject *) override { calls.append(u"sync "_s + c.KindName()); }
        void Show(QObject *, const QRect &rect) override { calls.append(u"show "_s + QString::number(rect.y())); }
        void Hide(QObject *) override { calls.append(u"hide"_s); }
        // The factory deletes what it created. The object leaves its parent as it is deleted, so
        // the surface does not delete it a second time.
        void Release(QObject *control) override
        {
            calls.append(u"release"_s);
            delete control;
        }
    } recorder;
    // A plain QObject is enough as the surface, since the recorder uses it just as a parent. It is
    // declared before the pages and so outlives their controls.
    QObject surface;
    // The factory is shared beyond this test, so the previous one is kept and put back at the end.
    // Setting null first gives the case without a factory.
    IFormControlFactory *previous = SetFormControlFactory(nullptr);
    {
        Page page;
        // The surface has to be set before Arrange, because that is where the platform controls
        // are asked for.
        page.doc.ControlParent = &surface;
        page.Read(u"<input name=e value=v>"_s);
        page.Arrange(400);
        EXPECT_EQ(page.Control<TFormControlObj>(0)->PlatformControl(), nullptr) << "no factory, no control";
    }
    SetFormControlFactory(&recorder);
    {
        Page page;
        page.Read(u"<input name=e value=v>"_s);
        page.Arrange(400);
        EXPECT_EQ(page.Control<TFormControlObj>(0)->PlatformControl(), nullptr) << "no surface, no control";
        EXPECT_TRUE(recorder.calls.isEmpty());
    }
    {
        Page page;
        page.doc.ControlParent = &surface;
        page.Read(u"<input type=hidden name=h value=1><input name=e value=v>"_s);
        page.Arrange(400);
        ASSERT_TRUE(page.Control<TFormControlObj>(1)->PlatformControl());
        // The hidden field is offered to the factory too, but nothing follows its null result. The
        // edit is created, given its state and then shown at y -400, above the visible area, as no
        // paint has placed it yet.
        EXPECT_EQ(recorder.calls, (QStringList{u"create Hidden"_s, u"create Edit"_s, u"sync Edit"_s, u"show -400"_s}));
        recorder.calls.clear();
        page.Form().Reset();
        EXPECT_EQ(recorder.calls, QStringList{u"sync Edit"_s}) << "only a control that was made is synced";
        recorder.calls.clear();
    }
    // The page has gone out of scope, and one release has been recorded: the edit's object. The
    // hidden field never had one to give back.
    EXPECT_EQ(recorder.calls, QStringList{u"release"_s});
    SetFormControlFactory(previous);
}
