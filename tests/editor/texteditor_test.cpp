/*
 * Exercises the text editor pane through the same routes as its users: key, mouse, drop, input
 * method and tooltip events, the selection interface, properties by id, saved state and printing.
 * Most tests put text in a buffer, attach one or two panes and compare the text, the caret, hit
 * tests or grabbed pixels with values worked out from that text. Places are offsets into the
 * buffer, which OffsetToDocPoint and DocPointToClient turn into pixels. Panes are detached from
 * their buffer before it is destroyed, and handlers or fakes held by a pane are usually removed
 * first.
 */
#include "common/testsupport.h"
#include "components/textbuffer.h"
#include "components/undomanager.h"
#include "editor/editorprint.h"
#include "editor/generictexteditor.h"
#include "editorfakes.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QClipboard>
#include <QDataStream>
#include <QHash>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// A buffer with its undo manager.
struct Doc {
    // The buffer is given this object's address, so it is declared first and outlives the buffer.
    TGenericUndoManager undo;
    TTextBuffer buffer{16}; // tiny blocks: edits cross block boundaries
    explicit Doc(const QString &text)
    {
        // The text goes in before the undo manager is attached, so that filling the buffer cannot
        // become an undo step.
        buffer.SetTextSilently(text);
        buffer.SetUndoManager(&undo);
    }
};

// Each line ends with a break, so the buffer counts one line more than asked for: 400 gives 401,
// the last one empty.
QString numberedLines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += u"line %1 of the text\n"_s.arg(i);
    return text;
}

// A shown top-level window holding one pane, or two over one buffer.
struct Window {
    QWidget window;
    // The splitter and the panes are created without a parent. The layout and the splitter adopt
    // them in the constructor, and the window then deletes them.
    QSplitter *splitter = new QSplitter(Qt::Vertical);
    TGenericTextEditor *pane1 = new TGenericTextEditor;
    TGenericTextEditor *pane2 = new TGenericTextEditor;
    explicit Window(TTextBuffer *buffer, QSize size = QSize(500, 400))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        splitter->addWidget(pane1);
        splitter->addWidget(pane2);
        layout->addWidget(splitter);
        pane1->SetDocument(buffer);
        pane2->SetDocument(buffer);
        window.resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Keyboard focus belongs to the active window, so the window is activated before the first
        // pane asks for the focus.
        QApplication::setActiveWindow(&window);
        // Without a window manager (a bare X server) nothing activates windows: best effort.
        (void)QTest::qWaitForWindowActive(&window, 1000);
        pane1->setFocus();
        QApplication::processEvents();
    }
    ~Window()
    {
        // A test's handlers usually refer to locals declared after the window, which are gone by
        // the time this runs. They are removed before SetDocument, so that detaching cannot call
        // them.
        for (TGenericTextEditor *pane : {pane1, pane2}) {
            pane->OnSelectionChange = nullptr;
            pane->OnOverTypeChange = nullptr;
            pane->OnPreTranslateMessage = nullptr;
        }
        pane1->SetDocument(nullptr);
        pane2->SetDocument(nullptr);
    }
};

// ----- two panes, keys, overtype ---------------------------------------------------------------------

TEST(TextEditorWindow, KeysEditTheBufferAndTheSecondPaneShowsTheEditAtOnce)
{
    Doc doc(u"hello world\nsecond line\n"_s);
    Window w(&doc.buffer);
    ASSERT_TRUE(w.pane1->hasFocus());
    const QImage before = w.pane2->viewport()->grab().toImage();

    // End goes to offset 11, the length of "hello world". The two characters typed there take the
    // caret to 13.
    QTest::keyClick(w.pane1, Qt::Key_End);
    QTest::keyClicks(w.pane1, u"!!"_s);
    EXPECT_EQ(doc.buffer.Text(), u"hello world!!\nsecond line\n"_s);
    EXPECT_EQ(w.pane1->Caret(), 13);
    // The other pane has its own caret, which the edit after it moved along... it stood at 0.
    EXPECT_EQ(w.pane2->Caret(), 0);
    EXPECT_EQ(w.pane2->LineText(0), u"hello world!!"_s);
    const QImage after = w.pane2->viewport()->grab().toImage();
    EXPECT_NE(before, after) << "the second pane repaints the edited line";

    // Insert toggles overtype; a typed character then replaces the one at the caret, not a line break.
    bool overType = false;
    // Counts the notifications: one when Insert turns overtype on and one when it turns it off
    // again.
    int changes = 0;
    w.pane1->OnOverTypeChange = [&](bool on) {
        overType = on;
        ++changes;
    };
    QTest::keyClick(w.pane1, Qt::Key_Home);
    QTest::keyClick(w.pane1, Qt::Key_Insert);
    EXPECT_TRUE(w.pane1->GetOverType());
    EXPECT_TRUE(overType);
    QTest::keyClicks(w.pane1, u"HE"_s);
    EXPECT_EQ(doc.buffer.Text(), u"HEllo world!!\nsecond line\n"_s);
    QTest::keyClick(w.pane1, Qt::Key_End);
    QTest::keyClicks(w.pane1, u"?"_s);
    EXPECT_EQ(doc.buffer.Text(), u"HEllo world!!?\nsecond line\n"_s) << "at a line end overtype inserts";
    QTest::keyClick(w.pane1, Qt::Key_Insert);
    EXPECT_FALSE(w.pane1->GetOverType());
    EXPECT_EQ(changes, 2);

    // Backspace, Delete, Enter with auto-indent, Tab as spaces, undo and redo.
    doc.buffer.ReplaceText(0, doc.buffer.GetLength(), u"    indented"_s);
    // Four blanks and "indented" make 12 characters, so this is the end of the text.
    w.pane1->SetRange(12, 12);
    // The new line takes over the four blanks that the line above starts with.
    QTest::keyClick(w.pane1, Qt::Key_Return);
    EXPECT_EQ(doc.buffer.Text(), u"    indented\n    "_s);
    QTest::keyClick(w.pane1, Qt::Key_Backspace);
    EXPECT_EQ(doc.buffer.Text(), u"    indented\n   "_s);
    w.pane1->SetTabAsSpaces(true);
    w.pane1->SetTabSize(4);
    // Backspace left the caret in column 3, and the next stop for a tab size of 4 is column 4, so
    // one space is enough.
    QTest::keyClick(w.pane1, Qt::Key_Tab);
    EXPECT_EQ(doc.buffer.Text(), u"    indented\n    "_s) << "spaces to the next tab stop";
    QTest::keyClick(w.pane1, Qt::Key_Home);
    QTest::keyClick(w.pane1, Qt::Key_Delete);
    EXPECT_EQ(doc.buffer.Text(), u"    indented\n   "_s);
    w.pane1->Undo();
    EXPECT_EQ(doc.buffer.Text(), u"    indented\n    "_s);
    // The second line starts at 13, after twelve characters and a break. Undo leaves the caret
    // behind the blank it restored, at 14.
    EXPECT_EQ(w.pane1->Caret(), 14);
    w.pane1->Redo();
    EXPECT_EQ(doc.buffer.Text(), u"    indented\n   "_s);

    // A buffer filled without notifications is taken up again at the next paint.
    doc.buffer.SetTextSilently(u"x"_s);
    // Grabbing paints the pane, and this is where it notices the new text. The caret stood beyond
    // the one character left and is cut back to 1.
    w.pane1->viewport()->grab();
    EXPECT_EQ(w.pane1->Caret(), 1);
    QTest::keyClick(w.pane1, Qt::Key_Y);
    EXPECT_EQ(doc.buffer.Text(), u"xy"_s);
}

TEST(TextEditorWindow, ReadOnlyPaneIgnoresTypingAndCutButCopies)
{
    Doc doc(u"fixed text"_s);
    Window w(&doc.buffer);
    w.pane1->SetProperty(dispReadOnly, true);
    w.pane1->SetRange(0, 5);
    // Typing, Backspace and Cut would each have replaced or removed the selected "fixed", so the
    // unchanged text covers all three. The selection survives them, and Copy still finds it.
    QTest::keyClicks(w.pane1, u"xy"_s);
    QTest::keyClick(w.pane1, Qt::Key_Backspace);
    w.pane1->Cut();
    EXPECT_EQ(doc.buffer.Text(), u"fixed text"_s);
    w.pane1->Copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"fixed"_s);
}

// ----- the selection object --------------------------------------------------------------------------

TEST(TextEditorSelection, OperationsTableExtendKeepsTheAnchor)
{
    // The offsets behind the table: "alpha" starts at 0, "beta_2" at 6 and "gamma" at 13. CR LF
    // takes 18 and 19, the second line runs from 20 to 36, "third" from 37 to 42, and the text
    // ends at 43.
    Doc doc(u"alpha beta_2 gamma\r\nsecond line here\nthird\n"_s);
    Window w(&doc.buffer);
    ITextEditorSelection *s = w.pane1->GetSelection();
    // The anchor is the end of the selection that stays and the caret the end that moves. A move
    // without extending puts both in the same place.
    struct Row {
        const char *name;
        qsizetype anchor, caret;
        std::function<void(ITextEditorSelection &)> op;
        qsizetype wantAnchor, wantCaret;
    };
    const std::vector<Row> rows = {
        {"char right collapses", 0, 0, [](auto &s) { s.MoveCharRight(1, false); }, 1, 1},
        {"char right extends", 0, 0, [](auto &s) { s.MoveCharRight(3, true); }, 0, 3},
        {"char left over CR LF is one step", 20, 20, [](auto &s) { s.MoveCharLeft(1, false); }, 18, 18},
        {"char right over CR LF is one step", 18, 18, [](auto &s) { s.MoveCharRight(1, true); }, 18, 20},
        {"char left stops at 0", 1, 1, [](auto &s) { s.MoveCharLeft(5, true); }, 1, 0},
        {"word right", 0, 0, [](auto &s) { s.MoveWordRight(1, false); }, 6, 6},
        {"word right extends twice", 0, 0, [](auto &s) { s.MoveWordRight(2, true); }, 0, 13},
        {"word right at line end goes to the next line", 18, 18, [](auto &s) { s.MoveWordRight(1, false); }, 20, 20},
        {"word left", 13, 13, [](auto &s) { s.MoveWordLeft(1, true); }, 13, 6},
        {"word left at line start goes to the line end above", 20, 20, [](auto &s) { s.MoveWordLeft(1, false); }, 18, 18},
        {"line down keeps the column", 3, 3, [](auto &s) { s.MoveLineDown(1, true); }, 3, 23},
        {"line down past a short line", 33, 33, [](auto &s) { s.MoveLineDown(1, false); }, 42, 42},
        {"line up from the first line", 3, 3, [](auto &s) { s.MoveLineUp(1, false); }, 0, 0},
        {"line end", 2, 2, [](auto &s) { s.MoveLineEnd(true); }, 2, 18},
        {"line start", 25, 25, [](auto &s) { s.MoveLineStart(true); }, 25, 20},
        {"doc end", 5, 5, [](auto &s) { s.MoveDocEnd(true); }, 5, 43},
        {"doc start collapses", 5, 9, [](auto &s) { s.MoveDocStart(false); }, 0, 0},
        {"select all", 7, 7, [](auto &s) { s.SelectAll(); }, 0, 43},
        {"set range backwards", 0, 0, [](auto &s) { s.SetRange(10, 4); }, 10, 4},
        {"set range is clipped", 0, 0, [](auto &s) { s.SetRange(-3, 999); }, 0, 43},
    };
    // Each row sets its own range first, so the rows do not depend on their order.
    for (const Row &row : rows) {
        s->SetRange(row.anchor, row.caret);
        row.op(*s);
        EXPECT_EQ(w.pane1->Anchor(), row.wantAnchor) << row.name;
        EXPECT_EQ(w.pane1->Caret(), row.wantCaret) << row.name;
        // The interface reports the selection without its direction. For the range from 10 back to
        // 4 it gives start 4 and length 6, while Anchor and Caret keep the order.
        EXPECT_EQ(s->GetStart(), std::min(row.wantAnchor, row.wantCaret)) << row.name;
        EXPECT_EQ(s->GetLength(), std::abs(row.wantCaret - row.wantAnchor)) << row.name;
    }
}

// The caret and Backspace step over whole grapheme clusters.
TEST(TextEditorSelection, CaretAndBackspaceMoveByGraphemeCluster)
{
    // Stops count UTF-16 units. The sequence with a skin tone takes 2 + 2 for the person and the
    // tone, 1 for the joiner and 2 for the second emoji, so its one stop is at 7. A flag is two
    // pairs, hence 4 and 8.
    struct Row {
        const char *name;
        QString text;
        QList<qsizetype> stops; // the caret's places stepping right from 0
    } rows[] = {
        {"combining marks", u"e\u0301\u0323x"_s, {0, 3, 4}},
        {"surrogate pair", u"a\U0001F600b"_s, {0, 1, 3, 4}},
        {"emoji ZWJ sequence with a skin tone", u"\U0001F469\U0001F3FD\u200D\U0001F4BBz"_s, {0, 7, 8}},
        {"two flags", u"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA"_s, {0, 4, 8}},
        {"keycap", u"1\uFE0F\u20E3!"_s, {0, 3, 4}},
        {"CR LF", u"a\r\nb"_s, {0, 1, 3, 4}},
        {"Hangul jamo", u"\u1100\u1161\u11A8."_s, {0, 3, 4}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Doc doc(row.text);
        Window w(&doc.buffer);
        ITextEditorSelection *s = w.pane1->GetSelection();
        s->SetRange(0, 0);
        // One step to the right must land on the next stop and not inside a cluster; the loop
        // after this one walks the same stops back to 0.
        for (qsizetype i = 1; i < row.stops.size(); ++i) {
            s->MoveCharRight(1, false);
            EXPECT_EQ(w.pane1->Caret(), row.stops[i]);
        }
        for (qsizetype i = row.stops.size() - 2; i >= 0; --i) {
            s->MoveCharLeft(1, false);
            EXPECT_EQ(w.pane1->Caret(), row.stops[i]);
        }
        // Backspace from the end takes the last cluster whole.
        s->SetRange(row.text.size(), row.text.size());
        w.pane1->setFocus();
        QTest::keyClick(w.pane1, Qt::Key_Backspace);
        // The last stop but one is where the final cluster starts. For the two flags that is 4, so
        // the first flag remains whole.
        EXPECT_EQ(doc.buffer.Text(), row.text.left(row.stops[row.stops.size() - 2]));
    }
}

// A minified page is one long line: it is laid out in a window around the part in view, and the
// places, the caret and typing work along the whole of it.
TEST(TextEditorSelection, ALongLineIsLaidOutInAWindowAndWorksAlongItsLength)
{
    QString text;
    while (text.size() < 300000)
        text += u"<div class=\"c\"><a href=\"x.htm\">link</a>\t</div>"_s;
    // The long line stands between two short ones, so that the vertical moves below have somewhere
    // to go on both sides.
    Doc doc(u"first\n"_s + text + u"\nlast"_s);
    Window w(&doc.buffer);
    auto *pane = w.pane1;
    const qsizetype lineStart = doc.buffer.GetLineStart(1), lineEnd = lineStart + text.size();
    ITextEditorSelection *s = pane->GetSelection();
    // The start, the middle and the end of the line, as each needs a different part of it laid
    // out.
    for (qsizetype at : {lineStart + 10, lineStart + text.size() / 2, lineEnd - 3}) {
        SCOPED_TRACE(at);
        s->SetRange(at, at);
        // Unlike update, repaint paints before it returns, so the layout around the new caret
        // exists when its length is asked for.
        pane->viewport()->repaint();
        EXPECT_LT(pane->LaidOutLength(1), 20000) << "only a window of the line is laid out";
        int x = 0, y = 0, cx = 0, cy = 0;
        pane->OffsetToDocPoint(at, x, y);
        pane->DocPointToClient(x, y, cx, cy);
        EXPECT_TRUE(cx > 0 && cx < pane->viewport()->width()) << "the caret is in view: " << cx;
        // One pixel to the right of the caret is still nearer to the caret's offset than to the
        // next one.
        EXPECT_EQ(pane->HitTest(cx + 1, cy + 2).Offset, at) << "the place under the caret is the caret's";
        int x2 = 0;
        // The offset after the caret must lie further right, so that places keep their order
        // within the part laid out.
        pane->OffsetToDocPoint(at + 1, x2, y);
        EXPECT_GT(x2, x);
    }
    // Typing at the end, then moving down and up, keeps the column's place.
    w.pane1->setFocus();
    // The loop left the caret at lineEnd - 3, and that is where the two letters go in.
    QTest::keyClicks(pane, u"zz"_s);
    EXPECT_EQ(doc.buffer.GetText(lineEnd - 3, 2), u"zz"_s);
    // The caret's column is far beyond the four characters of "last", so it stops at the end of
    // that line, which is the end of the text.
    s->MoveLineDown(1, false);
    EXPECT_EQ(pane->Caret(), doc.buffer.GetLength()) << "past the end of the short last line";
    s->SetRange(lineEnd - 1, lineEnd - 1);
    // "first" has five characters, so the caret stops at 5. The column it came from must be
    // remembered all the same, as moving down again has to return far into the long line and not
    // to column 5.
    s->MoveLineUp(1, false);
    EXPECT_EQ(pane->Caret(), 5);
    s->MoveLineDown(1, false);
    EXPECT_EQ(doc.buffer.GetLineFromOffset(pane->Caret()), 1);
    EXPECT_GT(pane->Caret(), lineStart + text.size() / 2) << "the column is kept, as far as the widths are known";
}

TEST(TextEditorSelection, PagingClipboardAndTheSelectionEvent)
{
    Doc doc(numberedLines(300));
    Window w(&doc.buffer);
    ITextEditorSelection *s = w.pane1->GetSelection();
    int sizeChanges = 0;
    QList<std::pair<int, int>> scrolls;
    w.pane1->OnDocumentSizeChange = [&] { ++sizeChanges; };
    w.pane1->OnScrollPositionChange = [&](int x, int y) { scrolls.append({x, y}); };
    // Scroll positions are in pixels, so three lines are three line heights.
    w.pane1->SetScrollPosition(0, 3 * w.pane1->LineHeight());
    ASSERT_FALSE(scrolls.isEmpty());
    EXPECT_EQ(scrolls.last(), std::make_pair(0, 3 * w.pane1->LineHeight()));
    // This text ends in a break and adds a line, which is reported. The next insertion stays
    // within one line and must not be.
    doc.buffer.InsertText(0, u"one more line\n"_s);
    EXPECT_EQ(sizeChanges, 1);
    doc.buffer.InsertText(0, u"no new line"_s);
    EXPECT_EQ(sizeChanges, 1);
    doc.buffer.ReplaceText(0, 25, QString());
    w.pane1->OnDocumentSizeChange = nullptr;
    w.pane1->OnScrollPositionChange = nullptr;
    QList<std::pair<qsizetype, qsizetype>> events;
    // The handler receives the start and the end of the selection, not its length.
    w.pane1->OnSelectionChange = [&](qsizetype start, qsizetype end) { events.append({start, end}); };

    s->SetRange(0, 0);
    // How many lines a page has depends on the font and the window, so the checks only ask that
    // the caret went well down, the anchor stayed at 0 and the view scrolled.
    s->MovePageDown(1, true);
    const qsizetype line = doc.buffer.GetLineFromOffset(w.pane1->Caret());
    EXPECT_GT(line, 5);
    EXPECT_EQ(w.pane1->Anchor(), 0);
    EXPECT_GT(w.pane1->TopLine(), 0) << "the page scrolled with the caret";
    // Paging up by the same amount without extending returns to the start and drops the selection,
    // and the last event reported must then be 0, 0.
    s->MovePageUp(1, false);
    EXPECT_EQ(w.pane1->Caret(), 0);
    EXPECT_EQ(w.pane1->TopLine(), 0);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), std::make_pair(qsizetype(0), qsizetype(0)));

    s->SetRange(0, 6);
    s->Copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"line 0"_s);
    s->Cut();
    EXPECT_TRUE(doc.buffer.Text().startsWith(u" of the text\n"_s));
    // The clipboard has CR LF while the document uses LF. The pasted text shrinks to "a", a break
    // and "b", which puts the caret at 3.
    QGuiApplication::clipboard()->setText(u"a\r\nb"_s);
    s->SetRange(0, 0);
    s->Paste();
    EXPECT_TRUE(doc.buffer.Text().startsWith(u"a\nb of the text\n"_s)) << "pasted line breaks take the document's type";
    EXPECT_EQ(w.pane1->Caret(), 3);
}

// ----- properties, host, events ------------------------------------------------------------------------

TEST(TextEditorHost, PropertiesByDispatchIdRoundTripAndUnknownIdsThrow)
{
    TGenericTextEditor pane;
    // Each value is read back through the same id and must compare equal as a QVariant, so its
    // type has to survive as well as its content.
    const std::vector<std::pair<int, QVariant>> values = {
        {dispTabSize, 8},          {dispRightMargin, 72},        {dispShowLineNumber, true},
        {dispWordWrap, true},      {dispGutterWidth, 20},        {dispGutterPattern, true},
        {dispDimWhitespace, false}, {dispTabAsSpaces, true},     {dispShowToolTips, false},
        {dispOverType, true},      {dispReadOnly, true},         {dispViewWhitespace, true},
        {dispBackColor, QColor(Qt::yellow)}, {dispSelectionBackColor, QColor(Qt::green)},
        {dispWhitespaceCharacter, 0x2022}, {dispAutoIndent, 0},  {dispHideSelection, false},
    };
    for (const auto &[id, value] : values) {
        pane.SetProperty(id, value);
        EXPECT_EQ(pane.GetProperty(id), value) << "dispatch id " << id;
    }
    // The typed getters must see what was set through the ids, as both are views of one state.
    EXPECT_EQ(pane.GetGutterWidth(), 20);
    EXPECT_TRUE(pane.GetWordWrap());
    EXPECT_THROW(pane.GetProperty(999), EOleError);
    EXPECT_THROW(pane.SetProperty(999, 1), EOleError);
    // A known id still refuses a value it cannot use: a tab size of 0, or a QColor that is not
    // valid.
    EXPECT_THROW(pane.SetProperty(dispTabSize, 0), EOleError);
    EXPECT_THROW(pane.SetProperty(dispBackColor, QColor()), EOleError);
    // Every published property answers.
    for (int i = 0; i < EditorPropertyCount; ++i)
        EXPECT_NO_THROW(pane.GetProperty(EditorProperties[i].DispId)) << EditorProperties[i].Name;
}

TEST(TextEditorHost, PreFilterSeesKeysBeforeShortcutsAndTheControl)
{
    Doc doc(u""_s);
    Window w(&doc.buffer);
    int shortcutFired = 0;
    auto *action = new QAction(&w.window);
    action->setShortcut(QKeySequence(u"Ctrl+B"_s));
    action->setShortcutContext(Qt::WindowShortcut);
    w.window.addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++shortcutFired; });

    QList<int> seen;
    // The message comes by reference, so a handler can change the key and its text before the
    // control gets them, or set handled to end the matter.
    w.pane1->OnPreTranslateMessage = [&](TKeyMessage &m, bool &handled) {
        seen.append(m.Key);
        if (m.Key == Qt::Key_B && (m.Modifiers & Qt::ControlModifier))
            handled = true;           // eaten: neither the shortcut nor the control sees it
        if (m.Key == Qt::Key_X && m.Modifiers == Qt::NoModifier) {
            m.Key = Qt::Key_Y;        // changed: the control receives the changed key
            m.Text = u"y"_s;
        }
        if (m.Key == Qt::Key_Q)
            handled = true;
    };
    QTest::keyClick(w.pane1, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(shortcutFired, 0);
    // The x arrives as y, the q is eaten and the a passes unchanged, which gives "ya".
    QTest::keyClicks(w.pane1, u"xqa"_s);
    EXPECT_EQ(doc.buffer.Text(), u"ya"_s);
    // Qt may offer a key first as a shortcut override and then as a key press. The filter must be
    // asked for one of the two, not for both.
    EXPECT_EQ(seen.count(Qt::Key_B), 1) << "one look per key press";

    // Without a handler the window's shortcut takes Ctrl+B.
    w.pane1->OnPreTranslateMessage = nullptr;
    QTest::keyClick(w.pane1, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(shortcutFired, 1);

    // A typing key stays with the control even when the window has it as a shortcut.
    int deleteFired = 0;
    auto *deleteAction = new QAction(&w.window);
    deleteAction->setShortcut(QKeySequence(Qt::Key_Delete));
    w.window.addAction(deleteAction);
    QObject::connect(deleteAction, &QAction::triggered, [&] { ++deleteFired; });
    w.pane1->SetRange(0, 0);
    // With the caret at 0, Delete takes the "y" of "ya". The action on the same key must not fire.
    QTest::keyClick(w.pane1, Qt::Key_Delete);
    EXPECT_EQ(deleteFired, 0);
    EXPECT_EQ(doc.buffer.Text(), u"a"_s);

    // A hidden pane offers no keys.
    int offered = 0;
    w.pane2->OnPreTranslateMessage = [&](TKeyMessage &, bool &) { ++offered; };
    w.pane2->hide();
    // The event is sent straight to the pane, since a hidden widget gets no keys through the
    // window.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, u"z"_s);
    QApplication::sendEvent(w.pane2, &press);
    EXPECT_EQ(offered, 0);
}

TEST(TextEditorHost, HandlerExceptionsNeverReachTheControl)
{
    Doc doc(u"abc"_s);
    Window w(&doc.buffer);
    w.pane1->OnSelectionChange = [](qsizetype, qsizetype) { throw Exception(u"handler failed"_s); };
    // The handler throws, yet the call returns normally and the caret has moved: a failing handler
    // does not undo or interrupt the change it was told about.
    EXPECT_NO_THROW(w.pane1->SetRange(1, 2));
    EXPECT_EQ(w.pane1->Caret(), 2);
}

// ----- colouring ---------------------------------------------------------------------------------------

TEST(TextEditorPaint, StyledRunsPaintTheirColoursAndMarkersUnderline)
{
    Doc doc(u"<b>bold</b> plain text\n"_s);
    Window w(&doc.buffer);
    kvtest::FakeConnection connection;
    connection.colours.styles = {TSyntaxStyle{u"Text"_s, QColor(Qt::black), QColor(), false, false, false, false, 0x7, QString()},
                                 TSyntaxStyle{u"Tag"_s, QColor(0, 0, 255), QColor(255, 255, 0), false, false, false, false, 0x7, QString()}};
    // Each run is a start, a length and a style index. The two tags, 0 to 3 and 7 to 11, take
    // style 1; "bold" and the rest of the line take style 0.
    connection.runs[0] = {{0, 3, 1}, {3, 4, 0}, {7, 4, 1}, {11, 11, 0}};
    // Offset 12 with length 5 is the word "plain".
    connection.markerRuns[0] = {{12, 5, kv::markers::Invalid}};
    connection.colours.markers[kv::markers::Invalid] = TMarkerStyle{1 | 8, 0, 0, 0x0000FF, 8, 0}; // red, wavy
    w.pane1->SetColourConnection(&connection);
    // The background is set explicitly so that the colour of an unstyled cell is known below.
    w.pane1->SetProperty(dispBackColor, QColor(Qt::white));
    w.pane1->clearFocus();
    QApplication::processEvents();

    const QImage image = w.pane1->viewport()->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    const int h = w.pane1->LineHeight(), cw = w.pane1->CharWidth();
    // Cells are measured in the widget's coordinates and the image in device pixels, so both
    // coordinates are scaled by the device pixel ratio.
    auto pixel = [&](const QImage &from, int px, int py) { return from.pixelColor(int(px * dpr), int(py * dpr)); };
    // An offset becomes a point in the document and then, with scrolling taken into account, a
    // point in the viewport.
    auto cellOf = [&](qsizetype offset) {
        int x = 0, y = 0, cx = 0, cy = 0;
        w.pane1->OffsetToDocPoint(offset, x, y);
        w.pane1->DocPointToClient(x, y, cx, cy);
        return QRect(cx, cy, cw, h);
    };
    // The colour most pixels of a character cell have: its background, whatever the font's glyph
    // covers of the cell.
    auto background = [&](const QImage &from, qsizetype offset) {
        // Counts how often each colour occurs in the cell and returns the most frequent one, so no
        // single pixel has to be known as background.
        const QRect cell = cellOf(offset);
        QHash<QRgb, int> counts;
        for (int py = cell.top(); py <= cell.bottom(); ++py)
            for (int px = cell.left(); px <= cell.right(); ++px)
                ++counts[pixel(from, px, py).rgb()];
        QRgb most = 0;
        int best = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > best)
                most = it.key(), best = it.value();
        return QColor(most);
    };
    EXPECT_EQ(background(image, 1), QColor(255, 255, 0)) << "the tag style's background";
    // A glyph pixel of the run has the tag's blue. Glyph edges are smoothed into the background, so
    // a pixel counts when blue clearly dominates it.
    int blue = 0;
    QRect cell = cellOf(1);
    // The sweep starts one cell to the left of offset 1 and ends one cell to its right, which
    // covers offsets 0 to 2, the whole start tag.
    for (int dy = 0; dy < h; ++dy)
        for (int dx = -cw; dx < 2 * cw; ++dx) {
            const QColor c = pixel(image, cell.x() + dx, cell.y() + dy);
            if (c.blue() > c.red() + 30 && c.blue() > c.green() + 30)
                ++blue;
        }
    EXPECT_GT(blue, 0);
    // Plain text after the run keeps the view's background.
    EXPECT_EQ(background(image, 5), QColor(Qt::white));
    // The invalid-markup marker draws red under its run; the wave is thin and smoothed too.
    cell = cellOf(13);
    // Searches the lower half of the row across three cells from offset 13. They lie inside the
    // marker's run from 12 to 17, and the underline belongs to that half.
    int red = 0;
    for (int dy = h / 2; dy < h; ++dy)
        for (int dx = 0; dx < 3 * cw; ++dx) {
            const QColor c = pixel(image, cell.x() + dx, cell.y() + dy);
            if (c.red() > c.green() + 30 && c.red() > c.blue() + 30)
                ++red;
        }
    EXPECT_GT(red, 0);

    // A colouring change repaints from the connection again.
    connection.colours.styles[1].Background = QColor(0, 255, 0);
    // Changing the fake's table tells the pane nothing. It has to be told that the lines are out
    // of date before it asks for their styles again.
    w.pane1->InvalidateLines(0, -1);
    EXPECT_EQ(background(w.pane1->viewport()->grab().toImage(), 1), QColor(0, 255, 0));
    w.pane1->ClearFormatting();
}

// What a pane painted since the last look, gathered from its paint events.
class PaintedRegion : public QObject {
public:
    explicit PaintedRegion(QWidget *viewport) { viewport->installEventFilter(this); }
    // Returns the region gathered so far and starts an empty one, so that each look covers the
    // paints since the last.
    QRegion Take() { return std::exchange(m_painted, QRegion()); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted += static_cast<QPaintEvent *>(event)->region();
        // Returning false passes the event on, so the viewport still paints.
        return false;
    }

private:
    QRegion m_painted;
};

TEST(TextEditorPaint, EditsAndCaretMovesPaintWhatTheyChangedAndTheScreenShowsTheText)
{
    // The flash time belongs to the whole application, so the old value is kept and put back at
    // the end.
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0); // a caret that does not blink between two looks
    Doc doc(numberedLines(60));
    Window w(&doc.buffer, QSize(500, 700));
    kvtest::FakeConnection connection;
    connection.colours.styles = {TSyntaxStyle{u"Text"_s, QColor(Qt::black), QColor(), false, false, false, false, 0x7, QString()},
                                 TSyntaxStyle{u"Tag"_s, QColor(0, 0, 255), QColor(255, 255, 0), false, false, false, false, 0x7, QString()}};
    for (qsizetype line = 0; line < 20; ++line)
        connection.runs[line] = {{0, 4, 1}};
    TGenericTextEditor *pane = w.pane1;
    pane->SetColourConnection(&connection);
    pane->setFocus();
    pane->SetRange(doc.buffer.GetLineStart(3) + 2, doc.buffer.GetLineStart(3) + 2);
    QApplication::processEvents();
    PaintedRegion painted(pane->viewport());
    const int h = pane->LineHeight(), width = pane->viewport()->width();
    // Both rows are included: rowsOf(3, 4) starts at 3 * h and is 2 * h high. This holds while the
    // view is not scrolled, when row and line numbers agree.
    const auto rowsOf = [&](int first, int last) { return QRegion(0, first * h, width, (last - first + 1) * h); };
    const QRegion everything(pane->viewport()->rect());

    struct Step {
        const char *what;
        std::function<void()> act;
        QRegion expected; // what must be painted, and no more
    };
    const Step steps[] = {
        {"a key typed in line 3", [&] { QTest::keyClick(pane, Qt::Key_X); }, rowsOf(3, 3)},
        {"the caret moved in its line", [&] { QTest::keyClick(pane, Qt::Key_Right); }, rowsOf(3, 3)},
        {"the caret moved to the next line", [&] { QTest::keyClick(pane, Qt::Key_Down); }, rowsOf(3, 4)},
        {"a selection over two lines", [&] { QTest::keyClick(pane, Qt::Key_Down, Qt::ShiftModifier); }, rowsOf(4, 5)},
        {"the colours of line 7 changed, lines 5 to 9 asked for",
         [&] {
             QTest::keyClick(pane, Qt::Key_Up);
             connection.runs[7] = {{0, 4, 0}};
             pane->InvalidateLines(5, 9);
         },
         rowsOf(4, 5) + rowsOf(7, 7)},
        {"a line break moves the lines below", [&] {
             // Moving the caret here paints rows of its own. They are handled and thrown away
             // before Return, so that only the line break is measured.
             pane->SetRange(doc.buffer.GetLineStart(3) + 1, doc.buffer.GetLineStart(3) + 1);
             QApplication::processEvents();
             painted.Take();
             QTest::keyClick(pane, Qt::Key_Return);
         }, everything},
    };
    for (const Step &step : steps) {
        painted.Take();
        step.act();
        // The second pass handles updates that the first one posted.
        QApplication::processEvents();
        QApplication::processEvents();
        const QRegion region = painted.Take();
        // Checked in both directions: the first check fails when a changed row was left unpainted,
        // the second when an unchanged one was painted.
        EXPECT_EQ(region & step.expected, step.expected) << step.what;
        EXPECT_TRUE((region - step.expected).isEmpty()) << step.what << ": painted more than what changed " << region.boundingRect().y() << " " << region.boundingRect().height() << " h " << h;
    }
    // What the screen shows is what a whole paint of the pane draws now.
    const QImage whole = pane->viewport()->grab().toImage();
    // The screen is grabbed by window, so the viewport's corner is first expressed in the window's
    // coordinates.
    const QPoint at = pane->viewport()->mapTo(&w.window, QPoint(0, 0));
    const QImage shown = w.window.screen()->grabWindow(w.window.winId(), at.x(), at.y(), pane->viewport()->width(),
                                                       pane->viewport()->height()).toImage();
    ASSERT_EQ(shown.size(), whole.size());
    // The two images may come in different pixel formats. Converting both makes the comparison one
    // of colours.
    EXPECT_TRUE(shown.convertToFormat(QImage::Format_RGB32) == whole.convertToFormat(QImage::Format_RGB32));
    // The connection is declared after the window and destroyed before it, so the pane lets go of
    // it here.
    pane->SetColourConnection(nullptr);
    QApplication::setCursorFlashTime(flash);
}

// ----- appearance ---------------------------------------------------------------------------------------

TEST(TextEditorAppearance, FontColoursAndOverTypeComeBackFromBytesAndFilesAndBadDataIsRefused)
{
    TGenericTextEditor source;
    QFont font(u"Monospace"_s);
    font.setPointSize(14);
    source.SetProperty(dispFont, font);
    const int properties[] = {dispForeColor, dispBackColor, dispSelectionTextColor, dispSelectionBackColor,
                              dispInactiveSelectionTextColor, dispInactiveSelectionBackColor};
    // Each property gets its own colour, for instance (20, 22, 198) for i = 2, so colours restored
    // in the wrong order would be noticed.
    for (int i = 0; i < 6; ++i)
        source.SetProperty(properties[i], QColor(10 * i, 20 + i, 200 - i));
    source.SetOverType(true);

    QTemporaryDir dir;
    const QString file = dir.filePath(u"appearance.col"_s);
    source.SaveAppearanceToFile(file);
    // The bytes and the file must carry the same state, so both ways of loading go through the
    // same checks on a new pane.
    for (const bool fromFile : {false, true}) {
        TGenericTextEditor copy;
        if (fromFile)
            copy.LoadAppearanceFromFile(file);
        else
            copy.LoadAppearance(source.SaveAppearance());
        EXPECT_EQ(copy.EditorFont().pointSize(), 14);
        EXPECT_EQ(copy.EditorFont().family(), source.EditorFont().family());
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(copy.GetProperty(properties[i]).value<QColor>(), QColor(10 * i, 20 + i, 200 - i)) << i;
        EXPECT_TRUE(copy.GetOverType());
    }

    TGenericTextEditor untouched;
    const QByteArray before = untouched.SaveAppearance();
    QByteArray cut = source.SaveAppearance();
    // Without its last three bytes the block still begins well. Code that applied values while
    // reading would have changed the pane before it met the end.
    cut.chop(3);
    for (const QByteArray &bad : {QByteArray("not an appearance"), QByteArray(), cut})
        EXPECT_THROW(untouched.LoadAppearance(bad), EFileError);
    EXPECT_EQ(untouched.SaveAppearance(), before) << "a refused state changes nothing";
    EXPECT_THROW(untouched.LoadAppearanceFromFile(dir.filePath(u"missing.col"_s)), EFileError);
    EXPECT_THROW(source.SaveAppearanceToFile(dir.filePath(u"no/such/folder/a.col"_s)), EFileError);
}

// A colour whose kind (its first byte, as QDataStream writes a QColor) is none QColor has is
// refused with the rest of the appearance, and changes nothing.
TEST(TextEditorAppearance, AColourOfNoKnownKindIsRefused)
{
    TGenericTextEditor source;
    const QByteArray good = source.SaveAppearance();
    // After the magic number, the version and the font's text (a length, then UTF-16).
    const qsizetype firstColour = 4 + 4 + 4 + source.EditorFont().toString().size() * 2;
    // Confirms that the computed offset is that of the first colour's kind; otherwise the loop
    // would damage some other byte.
    ASSERT_EQ(good.at(firstColour), char(QColor::Rgb));
    TGenericTextEditor untouched;
    const QByteArray before = untouched.SaveAppearance();
    // One value just past the last kind, one far from all of them, and one that is negative as a
    // signed byte.
    for (const char kind : {char(QColor::ExtendedRgb + 1), char(116), char(-1)}) {
        QByteArray bad = good;
        bad[firstColour] = kind;
        EXPECT_THROW(untouched.LoadAppearance(bad), EFileError) << int(kind);
    }
    EXPECT_EQ(untouched.SaveAppearance(), before);
}

// ----- folds, bookmarks, view state --------------------------------------------------------------------

TEST(TextEditorViewState, FoldsBookmarksAndScrollComeBackInAFreshPane)
{
    Doc doc(numberedLines(400));
    Window w(&doc.buffer);
    TGenericTextEditor *pane = w.pane1;
    const auto start = [&](qsizetype line) { return doc.buffer.GetLineStart(line); };
    // Both ends lie inside their lines. The fold keeps these exact offsets, which the hit test
    // below reports, although it hides whole lines.
    pane->GetViewState()->Collapse(start(10) + 3, start(20) + 2); // lines 11..20 hidden
    pane->GetViewState()->Collapse(start(50), start(60));
    EXPECT_EQ(pane->GetViewState()->Folds().size(), 2);
    int ew = 0, eh = 0;
    pane->GetDocumentExtent(ew, eh);
    // The 400 numbered lines and the empty one after them make 401. Each of the two folds hides
    // ten: 11 to 20 and 51 to 60.
    EXPECT_EQ(eh, (401 - 20) * pane->LineHeight());
    pane->GetBookmarks()->Set(u"1"_s, start(5), start(5) + 4, 2);
    pane->GetBookmarks()->Set(u"far"_s, start(300), start(300), 2);
    pane->SetScrollPosition(0, 40 * pane->LineHeight());
    EXPECT_EQ(pane->TopLine(), 40 + 10) << "row 40 is line 50: the first fold hides ten lines";

    // Hit tests: the fold's gutter mark and its "..." box are kind 4, text is 9, the gutter 1.
    pane->SetShowLineNumber(true);
    pane->SetScrollPosition(0, 0);
    const int h = pane->LineHeight();
    TEditorHitTest hit = pane->HitTest(pane->TextAreaLeft() - 4, 10 * h + h / 2);
    EXPECT_EQ(hit.Area, 4);
    EXPECT_EQ(hit.Start, start(10) + 3);
    EXPECT_EQ(hit.End, start(20) + 2);
    hit = pane->HitTest(pane->TextAreaLeft() - 4, 11 * h + h / 2);
    EXPECT_EQ(hit.Area, 1);
    EXPECT_EQ(hit.Line, 21) << "the row after a fold shows the line after it";
    hit = pane->HitTest(pane->TextAreaLeft() + 2 + pane->CharWidth() / 2, 11 * h + h / 2);
    EXPECT_EQ(hit.Area, 9);
    EXPECT_EQ(hit.Offset, start(21));
    // A point to the right of a line's text is an area of its own, and its offset is the end of
    // that line.
    hit = pane->HitTest(pane->viewport()->width() - 30, 2 * h + h / 2);
    EXPECT_EQ(hit.Area, 2);
    EXPECT_EQ(hit.Offset, start(2) + doc.buffer.GetLineLength(2));
    int x = 0, y = 0, cx = 0, cy = 0;
    pane->OffsetToDocPoint(start(10) + doc.buffer.GetLineLength(10), x, y);
    pane->DocPointToClient(x, y, cx, cy);
    // Two character widths behind the end of the text fall on the "..." box.
    hit = pane->HitTest(cx + pane->CharWidth() * 2, cy + h / 2);
    EXPECT_EQ(hit.Area, 4) << "the box after the folded line's text";
    // Scrolls down again so that the saved view state holds a position other than the top.
    pane->SetScrollPosition(0, 40 * pane->LineHeight());

    // The state is saved before the edits below. It is loaded only after they have been taken
    // back, since its offsets fit this text.
    const QByteArray view = pane->GetViewState()->SaveToBytes();
    const QByteArray marks = pane->GetBookmarks()->SaveToBytes();

    // Edits before the fold move it; the bookmarks follow too.
    doc.buffer.InsertText(0, u"new first line\n"_s);
    EXPECT_EQ(pane->GetViewState()->Folds().first().first, start(11) + 3);
    TEditorBookmark mark;
    ASSERT_TRUE(pane->GetBookmarks()->Find(u"1"_s, mark));
    EXPECT_EQ(mark.Start, start(6));
    // "new first line" and its break are 15 characters, so the text is again the one the state was
    // saved from.
    doc.buffer.ReplaceText(0, 15, QString());

    TGenericTextEditor fresh;
    // The same size as the first pane, so that the restored scroll position is possible and shows
    // the same top line.
    fresh.resize(pane->size());
    fresh.SetDocument(&doc.buffer);
    fresh.GetViewState()->LoadFromBytes(view);
    fresh.GetBookmarks()->LoadFromBytes(marks);
    EXPECT_EQ(fresh.GetViewState()->Folds(), pane->GetViewState()->Folds());
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    pane->GetScrollPosition(x1, y1);
    fresh.GetScrollPosition(x2, y2);
    EXPECT_EQ(std::make_pair(x2, y2), std::make_pair(x1, y1));
    EXPECT_EQ(fresh.TopLine(), pane->TopLine());
    const QList<TEditorBookmark> list = fresh.GetBookmarks()->List();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].Name, u"1"_s);
    EXPECT_EQ(list[0].Start, start(5));
    EXPECT_EQ(list[0].End, start(5) + 4);
    EXPECT_EQ(list[0].Kind, 2);
    EXPECT_EQ(list[1].Name, u"far"_s);
    EXPECT_TRUE(fresh.GetBookmarks()->GoTo(u"far"_s));
    EXPECT_EQ(fresh.Caret(), start(300));
    EXPECT_FALSE(fresh.GetBookmarks()->GoTo(u"none"_s));

    // An empty block is a pane without folds or bookmarks; a damaged one changes nothing.
    fresh.GetViewState()->LoadFromBytes(QByteArray());
    fresh.GetBookmarks()->LoadFromBytes(QByteArray());
    EXPECT_TRUE(fresh.GetViewState()->Folds().isEmpty());
    EXPECT_TRUE(fresh.GetBookmarks()->List().isEmpty());
    fresh.GetViewState()->LoadFromBytes(view);
    // The pane has just loaded the two folds. A block short of three bytes must throw and leave
    // both in place.
    EXPECT_THROW(fresh.GetViewState()->LoadFromBytes(view.left(view.size() - 3)), EFileError);
    EXPECT_THROW(fresh.GetBookmarks()->LoadFromBytes("garbage"_ba), EFileError);
    EXPECT_EQ(fresh.GetViewState()->Folds().size(), 2);
    fresh.SetDocument(nullptr);
}

TEST(TextEditorViewState, ExpandCaretIntoFoldAndFoldDeletedAway)
{
    Doc doc(numberedLines(30));
    TGenericTextEditor pane;
    pane.resize(400, 300);
    pane.SetDocument(&doc.buffer);
    const auto start = [&](qsizetype line) { return doc.buffer.GetLineStart(line); };
    pane.SetRange(start(5), start(5));
    pane.GetViewState()->Collapse(start(2), start(8));
    EXPECT_EQ(pane.Caret(), start(2) + doc.buffer.GetLineLength(2)) << "the caret leaves the hidden lines";
    pane.MoveLineDown(1, false);
    EXPECT_EQ(doc.buffer.GetLineFromOffset(pane.Caret()), 9) << "a line move steps over the fold";
    // An empty range at the fold's start is enough to open it.
    pane.GetViewState()->Expand(start(2), start(2));
    EXPECT_TRUE(pane.GetViewState()->Folds().isEmpty());
    // A fold whose lines are deleted goes away.
    pane.GetViewState()->Collapse(start(2), start(8));
    doc.buffer.ReplaceText(start(1), start(10) - start(1), QString());
    EXPECT_TRUE(pane.GetViewState()->Folds().isEmpty());
    // Putting the caret on a hidden line opens its fold.
    pane.GetViewState()->Collapse(start(2), start(8));
    pane.SetRange(start(4), start(4));
    EXPECT_TRUE(pane.GetViewState()->Folds().isEmpty());
    pane.SetDocument(nullptr);
}

// The gutter's markers of blocks that can fold: 5 on the line that opens one, 6 on the line that
// closes it, both with the block's range; other lines are plain gutter (1).
TEST(TextEditorViewState, GutterMarkersOfFoldableBlocks)
{
    struct Case {
        const char *what;
        QString text;
        int line;
        int area;
        QString range; // the block's text, for 5 and 6
    };
    const QString page = u"<HTML>\n<body>\n  <DIV class=x>\n    <div>in</div>\n  </div>\n</BODY>\n</HTML>"_s;
    const QString script = u"function f() {\n  if (a) { b(); }\n  c();\n}\nx = 1;\n"_s;
    // For a tag behind blanks the expected range begins at the start of its line, blanks included.
    // It ends right behind the closing tag or brace, without the line break.
    const Case cases[] = {
        {"an element's start tag opens it, across case", page, 1, 5, u"<body>\n  <DIV class=x>\n    <div>in</div>\n  </div>\n</BODY>"_s},
        {"indented start tag, a nested element of the same name", page, 2, 5, u"  <DIV class=x>\n    <div>in</div>\n  </div>"_s},
        {"its end tag closes it", page, 4, 6, u"  <DIV class=x>\n    <div>in</div>\n  </div>"_s},
        {"an element closed on its own line folds nothing", page, 3, 1, {}},
        {"the last line closes the outermost block", page, 6, 6, page},
        {"a brace at a line's end opens a block", script, 0, 5, u"function f() {\n  if (a) { b(); }\n  c();\n}"_s},
        {"its closing brace closes it", script, 3, 6, u"function f() {\n  if (a) { b(); }\n  c();\n}"_s},
        {"braces within a line fold nothing", script, 1, 1, {}},
        {"an element without end tag", u"<IMG SRC=a.gif>\n<P>one\n<P>two\n"_s, 0, 1, {}},
        {"a start tag never closed", u"<P>one\n<P>two\n"_s, 0, 1, {}},
        {"a stray end tag", u"text\n</DIV>\n"_s, 1, 1, {}},
        {"lines that end in CR LF", u"<DIV>\r\n<P>a</P>\r\n</DIV>\r\n"_s, 0, 5, u"<DIV>\r\n<P>a</P>\r\n</DIV>"_s},
        {"lines that end in CR alone", u"<DIV>\r<P>a</P>\r</DIV>\r"_s, 2, 6, u"<DIV>\r<P>a</P>\r</DIV>"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Doc doc(c.text);
        TGenericTextEditor pane;
        pane.resize(400, 300);
        pane.SetShowLineNumber(true);
        pane.SetDocument(&doc.buffer);
        const int h = pane.LineHeight();
        // Six pixels left of the text lies in the strip with the markers. Nothing is folded, so
        // the row number is the line number.
        const TEditorHitTest hit = pane.HitTest(pane.TextAreaLeft() - 6, c.line * h + h / 2);
        EXPECT_EQ(hit.Area, c.area);
        // For plain gutter no block is involved, so the range is compared for the other two kinds
        // only.
        if (c.area != 1) {
            EXPECT_EQ(doc.buffer.GetText(hit.Start, hit.End - hit.Start), c.range);
        }
        pane.SetDocument(nullptr);
    }

    // An edit that removes the end tag takes the markers away; folded, the line shows kind 4.
    Doc doc(page);
    TGenericTextEditor pane;
    pane.resize(400, 300);
    pane.SetShowLineNumber(true);
    pane.SetDocument(&doc.buffer);
    const int h = pane.LineHeight();
    const auto area = [&](int line) { return pane.HitTest(pane.TextAreaLeft() - 6, line * h + h / 2).Area; };
    ASSERT_EQ(area(1), 5);
    // Takes the seven characters of "</BODY>" and leaves the line empty, so the numbers of the
    // other lines do not change. The body has lost its end, while the DIV inside it is still
    // complete.
    doc.buffer.ReplaceText(doc.buffer.GetLineStart(5), 7, QString());
    EXPECT_EQ(area(1), 1);
    EXPECT_EQ(area(2), 5);
    const TEditorHitTest head = pane.HitTest(pane.TextAreaLeft() - 6, 2 * h + h / 2);
    // Folds exactly the range the marker reported, which is how a caller gets from a marker to its
    // fold.
    pane.GetViewState()->Collapse(head.Start, head.End);
    EXPECT_EQ(area(2), 4);
    pane.SetDocument(nullptr);
}

// The markers follow edits: a pane that saw every edit of a series shows on each line the same
// marker and range as a pane opened fresh on the text after it. The series mixes edits that only
// move the blocks with edits that make or break a pair.
TEST(TextEditorViewState, GutterMarkersFollowEdits)
{
    const QString page = u"<HTML>\n<BODY>\n  <DIV>\n  <P>a</P>\n  </DIV>\n<SCRIPT>\nf() {\n  x;\n}\n</SCRIPT>\n</BODY>\n</HTML>\n"_s;
    struct Edit {
        const char *what;
        QString find; // the edit is made this far into the first place this is found
        int offset;
        int removed;
        QString inserted;
    };
    // The edits build on each other. "a" becomes "abc de" and then "ade". The third edit breaks
    // the line after "ade", and the fourth joins the line with </P> to the one with </DIV>, so two
    // tags share a line from then on.
    const Edit edits[] = {
        {"words typed in a paragraph", u"<P>a"_s, 4, 0, u"bc de"_s},
        {"words taken away", u"<P>a"_s, 4, 3, {}},
        {"a line break inside a one-line element", u"ade</P>"_s, 3, 0, u"\n"_s},
        {"a line break taken away joins two lines", u"\n  </DIV>"_s, 0, 1, {}},
        {"a start tag renamed at its name's end", u"<DIV"_s, 4, 0, u"X"_s},
        {"and back", u"<DIVX"_s, 4, 1, {}},
        {"an end tag made a start tag", u"</DIV"_s, 1, 1, {}},
        {"a blank after the bracket", u"<P>"_s, 1, 0, u" "_s},
        {"a name that grows once its bracket goes", u"<BODY>"_s, 5, 1, u"x"_s},
        {"text typed before a start tag at a line's start", u"<SCRIPT>"_s, 0, 0, u"  x"_s},
        {"a brace typed", u"  x;"_s, 4, 0, u" {"_s},
        {"text typed after a closing brace", u"\n}"_s, 2, 0, u" // end"_s},
        {"the text before a start tag taken away", u"  x<SCRIPT>"_s, 0, 3, {}},
    };
    Doc doc(page);
    TGenericTextEditor pane;
    pane.resize(400, 800);
    pane.SetShowLineNumber(true);
    pane.SetDocument(&doc.buffer);
    // Gives one entry for each line: the kind and range of a block's marker, such as "5:7-90", or
    // "-" for any other area. The pane must be tall enough to show the lines without scrolling, as
    // rows are taken for lines.
    const auto markers = [](TGenericTextEditor &p, TTextBuffer &buffer) {
        QStringList shown;
        const int h = p.LineHeight();
        for (qsizetype line = 0; line < buffer.GetLineCount(); ++line) {
            const TEditorHitTest hit = p.HitTest(p.TextAreaLeft() - 6, int(line) * h + h / 2);
            shown += hit.Area == 5 || hit.Area == 6 ? u"%1:%2-%3"_s.arg(hit.Area).arg(hit.Start).arg(hit.End) : u"-"_s;
        }
        return shown;
    };
    // Guards against two panes that agree because neither shows a marker. The BODY starts at 7,
    // after "<HTML>" and its break, and ends at the break before "</HTML>".
    ASSERT_TRUE(markers(pane, doc.buffer).contains(u"5:7-%1"_s.arg(page.indexOf(u"</HTML>"_s) - 1)));
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.what);
        const QString text = doc.buffer.GetText(0, doc.buffer.GetLength());
        const qsizetype found = text.indexOf(e.find);
        ASSERT_GE(found, 0);
        doc.buffer.ReplaceText(found + e.offset, e.removed, e.inserted);
        // A second buffer with the same text, so that its pane works out the blocks from nothing
        // while the first pane has followed the edits.
        Doc fresh(doc.buffer.GetText(0, doc.buffer.GetLength()));
        TGenericTextEditor other;
        other.resize(400, 800);
        other.SetShowLineNumber(true);
        other.SetDocument(&fresh.buffer);
        EXPECT_EQ(markers(pane, doc.buffer), markers(other, fresh.buffer)) << fresh.buffer.GetText(0, fresh.buffer.GetLength()).toStdString();
        other.SetDocument(nullptr);
    }
    pane.SetDocument(nullptr);
}

// A block of any length shows its markers: the BODY of a page of more than a megabyte, also after
// text typed inside it and a line added. The blocks of so large a page are found between the
// window's events, after the edits that can change them.
TEST(TextEditorViewState, GutterMarkersOfABlockOfAMegabyte)
{
    QString page = u"<HTML>\n<BODY>\n"_s;
    while (page.size() < 1100 * 1024)
        page += u"<P class=note>Some words of the page <A HREF=\"x.htm\">and a link</A>.</P>\n"_s;
    page += u"</BODY>\n</HTML>\n"_s;
    TTextBuffer buffer;
    buffer.SetTextSilently(page);
    TGenericTextEditor pane;
    pane.resize(400, 300);
    pane.SetShowLineNumber(true);
    pane.SetDocument(&buffer);
    const int h = pane.LineHeight();
    // Searched anew at each call because the edits move the end tag; 7 is the length of "</BODY>".
    const auto bodyEnd = [&] {
        return buffer.GetText(0, buffer.GetLength()).indexOf(u"</BODY>"_s) + 7;
    };
    // The BODY's start tag on the second line, and its end tag's line scrolled into view.
    const auto head = [&] {
        pane.SetScrollPosition(0, 0);
        return pane.HitTest(pane.TextAreaLeft() - 6, 1 * h + h / 2);
    };
    const auto foot = [&] {
        // The end lies just behind the tag, so one less is an offset on the tag's own line.
        const qsizetype footLine = buffer.GetLineFromOffset(bodyEnd() - 1);
        pane.SetScrollPosition(0, int(footLine) * h);
        // Near the end of the text the view may not scroll far enough to bring this line to the
        // top, so its row is counted from the line that is.
        return pane.HitTest(pane.TextAreaLeft() - 6, int(footLine - pane.TopLine()) * h + h / 2);
    };
    const auto check = [&](const char *what) {
        SCOPED_TRACE(what);
        QElapsedTimer waited;
        waited.start();
        // Lets the pane find its blocks between events. The wait ends when the start tag has its
        // marker, or after ten seconds, when the checks below then fail.
        while (head().Area != 5 && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (const TEditorHitTest &hit : {head(), foot()}) {
            EXPECT_TRUE(hit.Area == 5 || hit.Area == 6) << hit.Area;
            EXPECT_EQ(hit.Start, 7);
            EXPECT_EQ(hit.End, bodyEnd());
        }
        EXPECT_EQ(head().Area, 5);
        EXPECT_EQ(foot().Area, 6);
    };
    check("opened");
    // The first such word after the middle of the page, well inside the BODY and outside any tag.
    const qsizetype middle = page.indexOf(u"words"_s, page.size() / 2);
    buffer.InsertText(middle, u"typed "_s);
    check("words typed inside");
    // Goes in at the same offset, before the word typed above, and splits a paragraph over two
    // lines. The end tag moves down by one.
    buffer.InsertText(middle, u"\n"_s);
    check("a line added");
    pane.SetDocument(nullptr);
}

// ----- wrap ---------------------------------------------------------------------------------------------

TEST(TextEditorWrap, LongLinesWrapAndVerticalMovesFollowRows)
{
    // The x's have no blank to break at, and 300 of them are much wider than the pane, so the line
    // must be broken inside a word.
    Doc doc(QString(300, u'x') + u"\nshort\n"_s);
    TGenericTextEditor pane;
    pane.resize(300, 200);
    pane.show();
    pane.SetWordWrap(true);
    pane.SetDocument(&doc.buffer);
    int x = 0, y = 0;
    pane.OffsetToDocPoint(299, x, y);
    EXPECT_GT(y, pane.LineHeight()) << "the end of the long line is on a later row";
    pane.SetRange(0, 0);
    pane.MoveLineDown(1, false);
    EXPECT_GT(pane.Caret(), 0);
    EXPECT_LT(pane.Caret(), 300) << "one row down stays in the long line";
    pane.MoveDocEnd(false);
    pane.MoveLineUp(1, false);
    EXPECT_EQ(doc.buffer.GetLineFromOffset(pane.Caret()), 1);
    int pw = 0, ph = 0;
    pane.GetDocumentExtent(pw, ph);
    // Three lines: the x's, "short" and the empty one. The rows that wrapping adds are not part of
    // the extent.
    EXPECT_EQ(ph, 3 * pane.LineHeight()) << "the extent counts shown lines";

    // Far moves bring the caret on screen without laying out the lines in between.
    QString text;
    // One line in three is long enough to wrap, so rows and lines drift apart and a position
    // cannot be had by multiplying.
    for (int i = 0; i < 3000; ++i)
        text += (i % 3 ? u"short %1\n"_s.arg(i) : QString(120, u'w') + u"\n"_s);
    doc.buffer.ReplaceText(0, doc.buffer.GetLength(), text);
    pane.MoveDocEnd(false);
    EXPECT_GT(pane.TopLine(), 2900);
    // Bounds the work of the jump: with 3000 lines in the text, fewer than 200 may have been laid
    // out.
    EXPECT_LT(pane.CachedLayoutCount(), 200);
    int cx = 0, cy = 0;
    pane.OffsetToDocPoint(pane.Caret(), x, y);
    pane.DocPointToClient(x, y, cx, cy);
    // Both edges of the caret's row must lie inside the viewport, so a row cut off at the bottom
    // does not count.
    EXPECT_GE(cy, 0);
    EXPECT_LE(cy + pane.LineHeight(), pane.viewport()->height());
    pane.MoveDocStart(false);
    EXPECT_EQ(pane.TopLine(), 0);
    pane.SetDocument(nullptr);
}

// A page whose caret was placed while its pane was still a few lines high opens from its first
// line once the pane grows to hold it all, with or without wrap; a view that still cannot hold
// the text keeps its place.
TEST(TextEditorWrap, AViewThatGrowsShowsTheTextAboveInsteadOfRoomBelowItsEnd)
{
    for (const bool wrap : {true, false}) {
        SCOPED_TRACE(wrap ? "wrap" : "no wrap");
        Doc doc(numberedLines(9));
        TGenericTextEditor pane;
        pane.SetWordWrap(wrap);
        pane.resize(400, 3 * pane.LineHeight());
        pane.show();
        pane.SetDocument(&doc.buffer);
        pane.SetRange(doc.buffer.GetLineStart(7), doc.buffer.GetLineStart(7));
        ASSERT_GT(pane.TopLine(), 0);
        // Ten rows, the empty last one included, now fit. The view must return to the top and not
        // leave room below the end.
        pane.resize(400, 600);
        QApplication::processEvents();
        EXPECT_EQ(pane.TopLine(), 0);

        doc.buffer.ReplaceText(0, doc.buffer.GetLength(), numberedLines(200));
        pane.SetRange(doc.buffer.GetLineStart(150), doc.buffer.GetLineStart(150));
        const qsizetype top = pane.TopLine();
        ASSERT_GT(top, 100);
        // Forty pixels more are far from holding 200 lines. The top line may move up a little to
        // fill the new room, but not back to the start.
        pane.resize(400, 640);
        QApplication::processEvents();
        EXPECT_GT(pane.TopLine(), 100) << "a long text keeps its place";
        EXPECT_LE(pane.TopLine(), top);
        pane.SetDocument(nullptr);
    }
}

TEST(TextEditorWrap, ACaretPlacedBeforeTheWindowShowsIsScrolledAtTheRealSize)
{
    // A page opened at start-up gets its caret (after the BODY tag) before the window is laid out:
    // the first lines stay in view when the caret is on the first screen, and a caret further down
    // is in view once the pane has its size.
    for (const bool wrap : {false, true}) {
        for (const int caretLine : {1, 150}) {
            SCOPED_TRACE(u"%1, caret on line %2"_s.arg(wrap ? "wrap" : "no wrap").arg(caretLine).toStdString());
            Doc doc(numberedLines(300));
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            auto *pane = new TGenericTextEditor;
            pane->SetWordWrap(wrap);
            layout->addWidget(pane);
            pane->SetDocument(&doc.buffer);
            // At this point the window has not been laid out, so a scroll position worked out now
            // would rest on a size the pane does not keep.
            pane->SetRange(doc.buffer.GetLineStart(caretLine), doc.buffer.GetLineStart(caretLine));
            window.resize(500, 400);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            const qsizetype rows = pane->viewport()->height() / pane->LineHeight();
            if (caretLine == 1)
                EXPECT_EQ(pane->TopLine(), 0);
            else {
                EXPECT_GT(pane->TopLine(), caretLine - rows);
                EXPECT_LE(pane->TopLine(), caretLine);
            }
            pane->SetDocument(nullptr);
        }
    }
}

// ----- mouse ----------------------------------------------------------------------------------------

TEST(TextEditorMouse, ClicksSelectAndTheHandledFlagStopsTheControl)
{
    Doc doc(u"first word here\nsecond line\n"_s);
    Window w(&doc.buffer);
    TGenericTextEditor *pane = w.pane1;
    QList<QList<int>> downs;
    pane->On_IGenericTextEditorEvents_MouseDown = [&](int button, int shift, int x, int y) { downs.append({button, shift, x, y}); };
    // Aims two pixels right of the character's left edge, so that the click counts for this
    // offset, and at the middle of the row.
    auto pointAt = [&](qsizetype offset) {
        int x = 0, y = 0, cx = 0, cy = 0;
        pane->OffsetToDocPoint(offset, x, y);
        pane->DocPointToClient(x, y, cx, cy);
        return QPoint(cx + 2, cy + pane->LineHeight() / 2);
    };
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(7));
    EXPECT_EQ(pane->Caret(), 7);
    ASSERT_EQ(downs.size(), 1);
    // The left button is reported as 1 and no modifier as 0. The point is in the viewport's
    // coordinates, the same ones the click was given in.
    EXPECT_EQ(downs[0], (QList<int>{1, 0, pointAt(7).x(), pointAt(7).y()}));
    // Shift keeps the anchor where the plain click put it and moves the caret alone.
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::ShiftModifier, pointAt(12));
    EXPECT_EQ(pane->Anchor(), 7);
    EXPECT_EQ(pane->Caret(), 12);

    bool handle = true;
    int doubles = 0;
    pane->OnMouseDblClk = [&](int, int, int, int, bool &handled) {
        ++doubles;
        handled = handle;
    };
    // Starts without a selection, so that a length of 0 after the double click shows that the pane
    // selected nothing itself.
    pane->SetRange(0, 0);
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(8));
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(pane->GetLength(), 0) << "a handled double click leaves the selection to the handler";
    handle = false;
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(8));
    // "word" takes the offsets 6 to 9, and the click at 8 was in the middle of it.
    EXPECT_EQ(pane->GetStart(), 6);
    EXPECT_EQ(pane->GetLength(), 4) << "the word under the point";
    // Sent right after the double click at the same place, so it counts as the third click. The
    // line has 15 characters and its break.
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(8));
    EXPECT_EQ(pane->GetStart(), 0);
    EXPECT_EQ(pane->GetLength(), 16) << "a third click selects the line with its break";
    pane->On_IGenericTextEditorEvents_MouseDown = nullptr;
    pane->OnMouseDblClk = nullptr;

    // Dragging the gutter edge opens the gutter.
    QTest::mousePress(pane->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 5));
    QTest::mouseMove(pane->viewport(), QPoint(30, 5));
    QTest::mouseRelease(pane->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 5));
    EXPECT_GT(pane->GetGutterWidth(), 20);
    EXPECT_EQ(pane->HitTest(5, 5).Area, 1);
}

// ----- input methods, drag and drop, tooltips ------------------------------------------------------------

TEST(TextEditorInput, InputMethodPreeditAndCommit)
{
    Doc doc(u"ab"_s);
    Window w(&doc.buffer);
    w.pane1->SetRange(1, 1);
    // Text still being composed, with no attributes. The pane has to show it at the caret without
    // touching the buffer.
    QInputMethodEvent preedit(u"ka"_s, {});
    QApplication::sendEvent(w.pane1, &preedit);
    EXPECT_EQ(w.pane1->PreeditText(), u"ka"_s);
    EXPECT_EQ(doc.buffer.Text(), u"ab"_s) << "preedit text is not in the buffer";
    // An input method asks for the text around the caret. The answer must leave out the text being
    // composed, or the method would see its own input twice.
    EXPECT_EQ(w.pane1->inputMethodQuery(Qt::ImSurroundingText).toString(), u"ab"_s);
    EXPECT_EQ(w.pane1->inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);
    // This event carries a commit string and no text being composed, so it both inserts the
    // character and ends the composition.
    QInputMethodEvent commit;
    commit.setCommitString(u"\u304B"_s);
    QApplication::sendEvent(w.pane1, &commit);
    EXPECT_EQ(doc.buffer.Text(), u"a\u304Bb"_s);
    EXPECT_TRUE(w.pane1->PreeditText().isEmpty());
    EXPECT_EQ(w.pane1->Caret(), 2);
}

// The pane with its drop handler reachable, as a drag from outside would reach it.
class DropPane : public TGenericTextEditor {
public:
    using TGenericTextEditor::dragMoveEvent;
    using TGenericTextEditor::dropEvent;
};

TEST(TextEditorInput, DroppedTextIsInsertedAtThePointAndMovesWithinTheBuffer)
{
    Doc doc(u"one two three"_s);
    DropPane pane;
    pane.resize(400, 200);
    pane.SetDocument(&doc.buffer);
    int x = 0, y = 0, cx = 0, cy = 0;
    pane.OffsetToDocPoint(4, x, y);
    pane.DocPointToClient(x, y, cx, cy);
    QMimeData mime;
    mime.setText(u"NEW "_s);
    // The drop is built by hand and aimed at offset 4, in the middle of the row. Text from outside
    // has no source range in the buffer.
    QDropEvent drop(QPointF(cx, cy + pane.LineHeight() / 2), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    pane.dropEvent(&drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(doc.buffer.Text(), u"one NEW two three"_s);
    EXPECT_EQ(pane.GetStart(), 4);
    EXPECT_EQ(pane.GetLength(), 4) << "the dropped text is selected";
    // With drag and drop editing off, the pane must leave the event unaccepted as well as leave
    // the text alone, so that the source learns of the refusal.
    pane.SetProperty(dispDragDropEdit, false);
    QDropEvent refused(QPointF(cx, cy), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    pane.dropEvent(&refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(doc.buffer.Text(), u"one NEW two three"_s);

    // Moves inside the buffer, forwards and backwards, each one undo step; onto itself nothing moves.
    struct Row {
        const char *name;
        qsizetype start, end, target;
        QString want;
        qsizetype selStart;
    };
    // Targets are offsets in the text before the move. Moving "one " from 0 to the end at 17 first
    // takes out four characters, so it lands at 13. The target 6 lies inside the range 4 to 8 that
    // is being moved, so nothing changes and the range stays selected.
    const Row rows[] = {
        {"forwards", 0, 4, 17, u"NEW two threeone "_s, 13},
        {"backwards", 8, 12, 0, u"two one NEW three"_s, 0},
        {"onto itself", 4, 8, 6, u"one NEW two three"_s, 4},
    };
    for (const Row &row : rows) {
        doc.buffer.ReplaceText(0, doc.buffer.GetLength(), u"one NEW two three"_s);
        const int undoable = int(doc.undo.EnumUndoable().size());
        pane.DropText(doc.buffer.GetText(row.start, row.end - row.start), row.target, true, row.start, row.end);
        EXPECT_EQ(doc.buffer.Text(), row.want) << row.name;
        EXPECT_EQ(pane.GetStart(), row.selStart) << row.name;
        EXPECT_EQ(pane.GetLength(), row.end - row.start) << row.name;
        if (row.want != u"one NEW two three"_s) {
            // A move takes text out in one place and puts it in at another. Both must form one
            // step, so that a single undo restores the text.
            EXPECT_EQ(int(doc.undo.EnumUndoable().size()), undoable + 1) << row.name;
            pane.Undo();
            EXPECT_EQ(doc.buffer.Text(), u"one NEW two three"_s) << row.name;
        }
    }

    // The window's handlers: a refused drag is not taken; a handled drop leaves the text to them.
    doc.buffer.ReplaceText(0, doc.buffer.GetLength(), u"one"_s);
    bool accept = false;
    QList<QPoint> drops;
    pane.OnDragOver = [&](const QMimeData *, int, int, bool &acc) { acc = accept; };
    pane.OnDragDrop = [&](const QMimeData *data, int x, int y, bool &handled) {
        drops.append({x, y});
        handled = !data->hasText();
    };
    // Data of a private type without text, as an item dragged from a panel of the window might
    // carry.
    QMimeData panelItem;
    panelItem.setData(u"application/x-korvex-tag"_s, "table");
    QDragMoveEvent over(QPoint(cx, cy), Qt::CopyAction, &panelItem, Qt::LeftButton, Qt::NoModifier);
    pane.dragMoveEvent(&over);
    EXPECT_FALSE(over.isAccepted());
    accept = true;
    // A new event, since acceptance is stored in the event itself and must not carry over from the
    // refused one.
    QDragMoveEvent overAgain(QPoint(cx, cy), Qt::CopyAction, &panelItem, Qt::LeftButton, Qt::NoModifier);
    pane.dragMoveEvent(&overAgain);
    EXPECT_TRUE(overAgain.isAccepted());
    // Drag and drop editing is still off here. It governs what the pane does with text itself and
    // must not keep a handler from taking the drop.
    QDropEvent itemDrop(QPointF(cx, cy), Qt::CopyAction, &panelItem, Qt::LeftButton, Qt::NoModifier);
    pane.dropEvent(&itemDrop);
    EXPECT_TRUE(itemDrop.isAccepted());
    EXPECT_EQ(drops, (QList<QPoint>{QPoint(cx, cy)}));
    EXPECT_EQ(doc.buffer.Text(), u"one"_s);
    pane.SetProperty(dispDragDropEdit, true);
    // The data has text, so the handler leaves handled false and the pane inserts it. The point is
    // at the left edge of the first row, which is offset 0.
    QDropEvent textDrop(QPointF(0, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    pane.dropEvent(&textDrop);
    EXPECT_EQ(doc.buffer.Text(), u"NEW one"_s) << "text the handler leaves is dropped by the pane";
    pane.SetDocument(nullptr);
}

// Keeps the offsets it was asked about, so a test can check both whether the pane asked and for
// which place.
class FakeHook : public IExpertEditHook {
public:
    QList<qsizetype> asked;
    QString ToolTipAt(qsizetype offset) override
    {
        asked.append(offset);
        return u"tip"_s;
    }
};

TEST(TextEditorInput, ToolTipsAskTheExpertHookOnlyWhenShown)
{
    Doc doc(u"<table>"_s);
    Window w(&doc.buffer);
    FakeHook hook;
    w.pane1->SetExpertHook(&hook);
    int x = 0, y = 0, cx = 0, cy = 0;
    w.pane1->OffsetToDocPoint(2, x, y);
    w.pane1->DocPointToClient(x, y, cx, cy);
    const QPoint p(cx + 1, cy + w.pane1->LineHeight() / 2);
    // Qt's own tooltip request, sent directly so that the test need not wait for the mouse to
    // rest. It carries the point in the viewport and on the screen.
    QHelpEvent help(QEvent::ToolTip, p, w.pane1->viewport()->mapToGlobal(p));
    QApplication::sendEvent(w.pane1->viewport(), &help);
    ASSERT_EQ(hook.asked.size(), 1);
    EXPECT_EQ(hook.asked[0], 2);
    w.pane1->SetShowToolTips(false);
    QApplication::sendEvent(w.pane1->viewport(), &help);
    // The count is still 1: with tooltips off the same request does not reach the hook.
    EXPECT_EQ(hook.asked.size(), 1);
    // The hook is declared after the window and destroyed before it, so the pane must not keep its
    // address.
    w.pane1->SetExpertHook(nullptr);
}

// ----- printing -----------------------------------------------------------------------------------------

TEST(TextEditorPrint, PrintsTheDocumentToPdf)
{
    // The finished PDF is read back as text with this program, so the test depends on it.
    KVTEST_REQUIRE_PROGRAM(u"pdftotext"_s, "poppler-utils");
    QString text;
    // 120 lines are more than fit on one page, so the page break is covered as well.
    for (int i = 0; i < 120; ++i)
        text += u"Printed line number %1 with <b>markup</b>\n"_s.arg(i);
    Doc doc(text);
    TGenericTextEditor pane;
    pane.SetDocument(&doc.buffer);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(u"out.pdf"_s);
    TEditorPrintSupport *print = pane.GetPrintSupport();
    print->Printer()->setOutputFormat(QPrinter::PdfFormat);
    print->Printer()->setOutputFileName(pdf);
    ASSERT_TRUE(print->Print(false));
    EXPECT_GT(print->PageCount(), 1);
    // Starts at a value that means failure, so that the 0 expected below must come from the
    // program's run.
    int code = -1;
    // The "-" makes pdftotext write to its standard output, from where the text is taken.
    const QString out = QString::fromUtf8(kvtest::runProgram(u"pdftotext"_s, {pdf, u"-"_s}, &code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(out.contains(u"Printed line number 0 with <b>markup</b>"_s)) << out.left(200);
    // The last line is there too, so printing went on to the end of the document and not just over
    // the first page.
    EXPECT_TRUE(out.contains(u"Printed line number 119 with"_s));
    pane.SetDocument(nullptr);
}

} // namespace
