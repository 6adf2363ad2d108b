/*
 * Runs a TKVActiveDocument against a real document and a real editor pane, with fakes only for a
 * failing selection, the formatter connection and the expert hook. The fixture gives the active
 * document its pane before it activates the document, since activation is what ties the two
 * together. From then on a test acts through the active document and reads the result from the
 * document's text or the pane's selection. Clean-up deactivates first and then detaches the pane
 * from the document's buffer.
 */
#include "common/testsupport.h"
#include "documents/kvdocument.h"
#include "editor/activedocument.h"
#include "editor/generictexteditor.h"
#include "editorfakes.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A selection object whose every call fails.
class FailingSelection : public ITextEditorSelection {
public:
    // Marked noreturn so that GetStart and GetLength, which have to return a number, can consist
    // of this call alone.
    [[noreturn]] static void fail() { throw Exception(u"the pane is gone"_s); }
    void MoveDocStart(bool) override { fail(); }
    void SelectAll() override { fail(); }
    void MoveCharLeft(int, bool) override { fail(); }
    void MoveCharRight(int, bool) override { fail(); }
    void MoveLineUp(int, bool) override { fail(); }
    void MoveLineDown(int, bool) override { fail(); }
    void MovePageUp(int, bool) override { fail(); }
    void MovePageDown(int, bool) override { fail(); }
    void MoveWordLeft(int, bool) override { fail(); }
    void MoveWordRight(int, bool) override { fail(); }
    void MoveLineEnd(bool) override { fail(); }
    void MoveLineStart(bool) override { fail(); }
    void MoveDocEnd(bool) override { fail(); }
    qsizetype GetStart() const override { fail(); }
    void Copy() override { fail(); }
    void Cut() override { fail(); }
    void Paste() override { fail(); }
    void SetRange(qsizetype, qsizetype) override { fail(); }
    void AfterDrop() override { fail(); }
    qsizetype GetLength() const override { fail(); }
};

// The members are built in the order written and destroyed in reverse, so the home exists before
// the document and the pane are constructed and outlives both.
class ActiveDocumentTest : public ::testing::Test {
protected:
    kvtest::ScopedKorvexHome home;
    TKVDocument doc;
    TGenericTextEditor pane;
    TKVActiveDocument active;

    void SetUp() override
    {
        pane.resize(400, 300);
        doc.SetText(u"hello brave world\nsecond line\n"_s);
        active.SetEditorHost(&pane);
        active.Activate(&doc, false);
    }
    void TearDown() override
    {
        active.Deactivate();
        pane.SetDocument(nullptr);
    }
};

TEST_F(ActiveDocumentTest, WithoutADocumentTheTextOperationsDoNothing)
{
    active.Deactivate();
    // The pane gets a selection of its own and is handed back as the selection object. An
    // operation that reached it without a document would show below as a change of the text or of
    // the range 0, 5.
    pane.SetRange(0, 5);
    active.SetSelectionObject(&pane);
    QString text = u"unchanged"_s;
    active.GetSelText(text);
    EXPECT_EQ(text, u"unchanged"_s);
    active.SetSelText(u"x"_s);
    active.InsertText(u"x"_s, true);
    active.InsertContainer(u"<b>"_s, u"</b>"_s, true);
    active.SelectLine(1);
    active.SelectCurrentLine();
    EXPECT_EQ(doc.GetText(), u"hello brave world\nsecond line\n"_s);
    EXPECT_EQ(pane.GetStart(), 0);
    EXPECT_EQ(pane.GetLength(), 5);

    // A selection object that throws from each call: the getters must answer 0 instead, and the
    // moves must swallow the exception.
    FailingSelection failing;
    active.SetSelectionObject(&failing);
    EXPECT_EQ(active.GetSelStart(), 0);
    EXPECT_EQ(active.GetSelLength(), 0);
    EXPECT_NO_THROW(active.CursorWordRight(true));
    EXPECT_NO_THROW(active.SetSelection(1, 2));
    EXPECT_NO_THROW(active.AfterDrop());

    TKVActiveDocument empty;
    // Starting from 7 shows that the calls write zeros and do not just leave the arguments alone.
    int x = 7, y = 7;
    empty.GetScrollPosition(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 0));
    empty.GetCharCellSize(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 0));
}

TEST_F(ActiveDocumentTest, SelectionTextAndCaretMovesGoThroughThePane)
{
    EXPECT_EQ(active.GetSelectionObject(), static_cast<ITextEditorSelection *>(&pane));
    EXPECT_EQ(pane.GetDocument(), doc.GetTextBuffer());
    active.SetSelection(0, 0);
    // "hello " is six characters, so the word move lands at 6, on the "b" of "brave".
    active.CursorWordRight(false);
    EXPECT_EQ(active.GetSelStart(), 6);
    EXPECT_EQ(active.GetSelLength(), 0);
    active.CursorWordRight(true);
    EXPECT_EQ(active.GetSelStart(), 6);
    EXPECT_EQ(active.GetSelLength(), 6) << "the selection grew by the word and its blank";
    QString text;
    active.GetSelText(text);
    EXPECT_EQ(text, u"brave "_s);
    // The anchor stays at 6 while the caret goes back from 12 to 11, which leaves 5 selected.
    active.CursorLeft(true);
    EXPECT_EQ(active.GetSelLength(), 5);
    active.CursorDocEnd(false);
    EXPECT_EQ(active.GetSelStart(), doc.GetLength());

    active.SelectLine(1);
    active.GetSelText(text);
    EXPECT_EQ(text, u"second line"_s);
    active.SetSelection(2, 0);
    active.SelectCurrentLine();
    active.GetSelText(text);
    EXPECT_EQ(text, u"hello brave world"_s);

    active.SetSelection(6, 5);
    active.SetSelText(u"bold"_s);
    EXPECT_EQ(doc.GetText(), u"hello bold world\nsecond line\n"_s);
    // With false the text goes in at the start of the selection and "hello" stays. With true,
    // below, it replaces the selection: "oh," becomes "Ah" and the blank after it remains.
    active.SetSelection(0, 5);
    active.InsertText(u"oh, "_s, false);
    EXPECT_EQ(doc.GetText(), u"oh, hello bold world\nsecond line\n"_s) << "inserted before the selection";
    active.SetSelection(0, 3);
    active.InsertText(u"Ah"_s, true);
    EXPECT_EQ(doc.GetText(), u"Ah hello bold world\nsecond line\n"_s);

    // SaveSelection stores the pane's selection in the document; activating with restore brings it back.
    active.SetSelection(3, 5);
    active.SaveSelection();
    EXPECT_EQ(doc.SavedSelStart, 3);
    EXPECT_EQ(doc.SavedSelLength, 5);
    // The selection is moved away first, so that 3 and 5 can only come back from the values saved
    // in the document.
    active.SetSelection(0, 0);
    active.Activate(&doc, true);
    EXPECT_EQ(active.GetSelStart(), 3);
    EXPECT_EQ(active.GetSelLength(), 5);
}

TEST_F(ActiveDocumentTest, InsertContainerCases)
{
    struct Row {
        const char *name;
        qsizetype start, length;
        bool selectWhole;
        QString want;
        qsizetype wantStart, wantLength;
    };
    // "<b>" has 3 characters and "</b>" has 4. Around "brave" at 6 the inner selection starts at 6
    // + 3 = 9, and the whole one is 3 + 5 + 4 = 12 long. Without a selection the caret ends
    // between the tags at 9, or behind both at 6 + 7 = 13.
    const Row rows[] = {
        {"word, not whole", 6, 5, false, u"hello <b>brave</b> world"_s, 9, 5},
        {"word, whole", 6, 5, true, u"hello <b>brave</b> world"_s, 6, 12},
        {"no selection, whole", 6, 0, true, u"hello <b></b>brave world"_s, 13, 0},
        {"no selection, not whole", 6, 0, false, u"hello <b></b>brave world"_s, 9, 0},
    };
    for (const Row &row : rows) {
        doc.SetText(u"hello brave world"_s);
        active.SetSelection(row.start, row.length);
        active.InsertContainer(u"<b>"_s, u"</b>"_s, row.selectWhole);
        EXPECT_EQ(doc.GetText(), row.want) << row.name;
        EXPECT_EQ(active.GetSelStart(), row.wantStart) << row.name;
        EXPECT_EQ(active.GetSelLength(), row.wantLength) << row.name;
    }
}

TEST_F(ActiveDocumentTest, ActivationConnectsTheFormatterAndClearEditorHostQueriesTheNewPane)
{
    kvtest::FakeAgent agent;
    struct Hook : IExpertEditHook {
        QString ToolTipAt(qsizetype) override { return QString(); }
    } hook;
    // The callbacks refer to locals of this test while the fixture's active document lives on, so
    // the test has to deactivate before it returns.
    active.ColourAgentOf = [&](TKVDocument *) { return &agent; };
    active.EditHookOf = [&](TKVDocument *) -> IExpertEditHook * { return &hook; };
    active.Activate(&doc, false);
    EXPECT_EQ(pane.GetExpertHook(), &hook);
    // The activation in SetUp ran before an agent was set, so this is the first connection the
    // agent sees.
    ASSERT_EQ(agent.connected.size(), 1);
    EXPECT_EQ(agent.connected[0], static_cast<ITextFormatter *>(&pane));
    EXPECT_EQ(active.GetViewConnection(), &agent.connection);
    active.RefreshView();
    EXPECT_EQ(agent.connection.refreshes, 1);

    // Another pane becomes the host; without ClearEditorHost the held formatter is reused.
    TGenericTextEditor other;
    active.SetEditorHost(&other);
    active.Activate(&doc, false);
    EXPECT_EQ(agent.disconnects, 1);
    EXPECT_EQ(agent.connected.last(), static_cast<ITextFormatter *>(&pane));
    active.ClearEditorHost();
    active.Activate(&doc, false);
    EXPECT_EQ(agent.connected.last(), static_cast<ITextFormatter *>(&other));
    EXPECT_EQ(other.GetDocument(), doc.GetTextBuffer());

    active.Deactivate();
    // The two activations after the first each gave up the previous connection, and Deactivate
    // gives up the last one: three in all. Activating no document afterwards has nothing to
    // disconnect, so the count stays.
    EXPECT_EQ(agent.disconnects, 3);
    EXPECT_FALSE(active.HasDocument());
    EXPECT_EQ(active.GetSelectionObject(), nullptr);
    EXPECT_EQ(active.GetViewConnection(), nullptr);
    active.Activate(nullptr, false);
    EXPECT_EQ(agent.disconnects, 3);
    other.SetDocument(nullptr);
}

} // namespace
