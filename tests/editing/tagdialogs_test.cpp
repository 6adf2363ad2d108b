// The dialog-based insertion and tag-editing commands with a fake set of tag dialogs: what each
// dialog is given, and what the document gets back.

#include "common/testsupport.h"
#include "documents/kvdocument.h"
#include "editing/tagdialogs.h"
#include "platform/dialogs.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::editing;

namespace {

// Stands in for the dialogs: each run is answered with the preset ok and result and then recorded.
// The copy is made after both are filled in, so it holds what the command passed and what it got
// back.
struct FakeDialogs : ITagDialogs {
    QList<TTagDialogRun> runs;
    bool ok = true;
    QString result;
    void Run(TTagDialogRun &run) override
    {
        run.Ok = ok;
        run.Result = result;
        runs.append(run);
    }
};

// Registers its dialogs for the whole program, so only the fixture built last receives the runs. A
// test with two fixtures must finish its commands on the first before it builds the second.
struct Fixture {
    TKVDocument document;
    TDocumentTarget target{&document};
    FakeDialogs dialogs;
    explicit Fixture(const QString &text)
    {
        document.SetText(text);
        SetTagDialogs(&dialogs);
    }
    // The registered pointer leads into this object and has to be withdrawn before the dialogs are
    // destroyed.
    ~Fixture() { SetTagDialogs(nullptr); }
};

} // namespace

TEST(TagDialogs, DispatchByKindNameAndObjectKind)
{
    Fixture f(u"text"_s);
    InsertObjectOfKind(f.target, 5);
    EXPECT_TRUE(f.dialogs.runs.isEmpty()) << "kind 5 does nothing";
    TTagContext context;
    // The returned name tells which command the kind led to; an unknown kind gives an empty
    // string.
    EXPECT_EQ(EditTagOfKind(f.target, context, u"Numbered List"_s), u"ShowListDialog"_s);
    EXPECT_EQ(f.dialogs.runs.last().DialogClass, u"TfrmDocList"_s);
    EXPECT_EQ(EditTagOfKind(f.target, context, u"Font"_s), u"FormatFont"_s) << "the exact test comes first";
    EXPECT_EQ(EditTagOfKind(f.target, context, u"Unknown"_s), QString());
}

TEST(TagDialogs, AFormElementEditsTheSelectedTagAndItsResultReplacesIt)
{
    const QString tag = u"<INPUT TYPE=\"checkbox\" NAME=\"a\">"_s;
    Fixture f(u"x "_s + tag + u" y"_s);
    f.dialogs.result = u"<INPUT TYPE=\"checkbox\" NAME=\"b\">"_s;
    f.target.SetSelection(2, tag.size());
    // The TYPE value of the selected tag picks the command and its dialog. The dialog gets the
    // whole tag, and its result takes the tag's place while the text on both sides stays.
    EXPECT_EQ(EditInputTag(f.target), u"InsertCheckBoxField"_s);
    ASSERT_EQ(f.dialogs.runs.size(), 1);
    EXPECT_EQ(f.dialogs.runs[0].DialogClass, u"TfrmCheckbox"_s);
    EXPECT_EQ(f.dialogs.runs[0].Input, tag);
    EXPECT_EQ(f.document.GetText(), u"x <INPUT TYPE=\"checkbox\" NAME=\"b\"> y"_s);

    Fixture empty(u""_s);
    empty.dialogs.result.clear();
    // The dialog was closed with OK but gave an empty result, so the command has nothing to insert
    // and returns false.
    EXPECT_FALSE(RunInsertCommand(empty.target, u"InsertTextField"_s));
    EXPECT_EQ(empty.dialogs.runs[0].Input, QString()) << "no selection: the dialog opens empty";
}

TEST(TagDialogs, ABulletedListWithoutItsEndTagOpensTheListDialogEmpty)
{
    Fixture f(u"<ul><li>a</li>"_s);
    TTagContext context{0, 4, 5, u"Bulleted List"_s};
    ShowListDialog(f.target, context);
    ASSERT_EQ(f.dialogs.runs.size(), 1);
    // Without an end tag the extent of the list is unknown, so nothing is handed to the dialog and
    // nothing is left selected.
    EXPECT_EQ(f.dialogs.runs[0].Input, QString());
    EXPECT_EQ(f.target.SelLength(), 0);

    Fixture whole(u"<ul><li>a</li></ul> after"_s);
    TTagContext found{0, 4, 5, u"Bulleted List"_s};
    ShowListDialog(whole.target, found);
    // With an end tag the input runs from the opening tag through the end tag and leaves out the
    // text after it.
    EXPECT_EQ(whole.dialogs.runs[0].Input, u"<ul><li>a</li></ul>"_s);
}

TEST(TagDialogs, LinkDialogGetsTheLinkTextOfAWholeLink)
{
    Fixture f(u"see <a href=\"x.htm\">there</a>"_s);
    f.dialogs.result = u"<A HREF=\"y.htm\">there</A>"_s;
    // The 25 characters from 4 are exactly the link: 16 for the opening tag, 5 for its text and 4
    // for the end tag.
    f.target.SetSelection(4, 25);
    EXPECT_TRUE(InsertLink(f.target, 1));
    // The dialog gets the link in two forms, its inner text as the input and the complete element
    // as the link tag.
    EXPECT_EQ(f.dialogs.runs[0].Input, u"there"_s);
    EXPECT_EQ(f.dialogs.runs[0].LinkTag, u"<a href=\"x.htm\">there</a>"_s);
    EXPECT_EQ(f.document.GetText(), u"see <A HREF=\"y.htm\">there</A>"_s);
}

// Nothing selected is lost: the link is edited between the text around it, and what a dialog that
// reads no selection builds follows the selected text.
TEST(TagDialogs, TheSelectedTextAroundTheResultStays)
{
    Fixture link(u"[see <a href=\"x.htm\">there</a> now]"_s);
    link.dialogs.result = u"<A HREF=\"y.htm\">there</A>"_s;
    // The selection leaves out only the two brackets, so it holds words before and after the link,
    // and these must survive the edit.
    link.target.SetSelection(1, link.document.GetLength() - 2);
    EXPECT_TRUE(InsertLink(link.target, 1));
    EXPECT_EQ(link.document.GetText(), u"[see <A HREF=\"y.htm\">there</A> now]"_s);

    Fixture form(u"Your name: please"_s);
    form.dialogs.result = u"<FORM  ACTION=\"x\">\r\n</FORM>"_s;
    // Selects "please", the last 6 characters. The form is put behind them instead of replacing
    // them.
    form.target.SetSelection(11, 6);
    EXPECT_TRUE(RunInsertCommand(form.target, u"ShowFormWizard"_s));
    EXPECT_EQ(form.dialogs.runs[0].Input, QString()) << "the wizard reads no selection";
    EXPECT_EQ(form.document.GetText(), u"Your name: please<FORM  ACTION=\"x\">\r\n</FORM>"_s);
}

TEST(TagDialogs, CommentMarkersAreAddedAndRemovedWithoutTheDialog)
{
    Fixture f(u"text"_s);
    f.target.SetSelection(0, 4);
    EXPECT_TRUE(InsertComment(f.target));
    EXPECT_EQ(f.document.GetText(), u"<!--text-->"_s);
    // The selection is now 4 + 4 + 3 = 11 characters, the text with both markers. The same command
    // takes them off because the selection as a whole is a comment.
    f.target.SetSelection(0, 11);
    EXPECT_TRUE(InsertComment(f.target));
    EXPECT_EQ(f.document.GetText(), u"text"_s);
    EXPECT_TRUE(f.dialogs.runs.isEmpty());
}

TEST(TagDialogs, ACommentInsideOtherTextIsRefusedWithAWarning)
{
    Fixture f(u"a <!-- b --> c"_s);
    // All 14 characters are selected, with a comment in the middle. Adding markers around it would
    // nest comments, so the command refuses and returns false.
    f.target.SetSelection(0, 14);
    QStringList boxes;
    const auto previous = kv::setMessageBoxHook([&boxes](const MessageBoxRequest &box) {
        boxes << box.Text;
        return int(idOK);
    });
    EXPECT_FALSE(InsertComment(f.target));
    // The hook refers to the local list of boxes, so the previous one is put back before the test
    // ends.
    kv::setMessageBoxHook(previous);
    EXPECT_EQ(boxes, QStringList{u"Cannot have nested comments"_s});
    EXPECT_EQ(f.document.GetText(), u"a <!-- b --> c"_s);
}
