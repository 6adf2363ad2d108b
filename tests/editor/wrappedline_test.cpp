// Long lines with word wrap: the pieces a line is cut into, and the pane that lays them out only
// where they are seen and scrolls, moves and edits inside one line of a megabyte.

#include "common/testsupport.h"
#include "components/textbuffer.h"
#include "components/undomanager.h"
#include "editor/generictexteditor.h"
#include "editor/wrappedline.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include <random>

using namespace Qt::Literals::StringLiterals;

namespace {

TWrappedLine::TextFetch fetchFrom(const QString &text)
{
    return [&text](qsizetype start, qsizetype count) { return text.mid(start, count); };
}

// The pieces tile the text, stay within their bounds and are cut at grapheme boundaries.
void expectSoundPieces(const TWrappedLine &w, const QString &text)
{
    ASSERT_EQ(w.Length(), text.size());
    ASSERT_GT(w.PieceCount(), 0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype at = 0, rows = 0;
    for (int i = 0; i < w.PieceCount(); ++i) {
        const TWrappedLine::Piece &p = w.PieceAt(i);
        EXPECT_EQ(p.start, at) << "piece " << i;
        EXPECT_LE(p.length, TWrappedLine::MaxPiece) << "piece " << i;
        if (w.PieceCount() > 1) {
            EXPECT_GE(p.length, TWrappedLine::MinPiece) << "piece " << i;
        }
        if (i > 0) {
            finder.setPosition(int(p.start));
            EXPECT_TRUE(finder.isAtBoundary()) << "cut inside a cluster at " << p.start;
        }
        EXPECT_EQ(w.RowsBefore(i), rows);
        rows += p.rows;
        at = p.end();
    }
    EXPECT_EQ(at, text.size());
    EXPECT_EQ(w.Rows(), rows);
}

QString repeated(const QString &unit, qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += unit;
    return text;
}

} // namespace

// Cuts fall just after a break opportunity where there is one, and never inside a surrogate pair,
// a letter with its combining marks, an emoji sequence or a flag.
TEST(WrappedLinePieces, CutsFallAfterBreaksAndNeverInsideAClusterAndFollowEdits)
{
    struct Row {
        const char *name;
        QString text;
        bool breaks; // every cut lands just after a break opportunity
    };
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    const Row rows[] = {
        {"minified page", repeated(u"<div class=\"c\"><a href=\"x.htm\">link</a></div>"_s, 100000), true},
        {"no break at all", repeated(u"abcdefghij"_s, 50000), false},
        {"surrogate pairs", repeated(u"\U0001F600"_s, 40000), false},
        {"combining marks", repeated(u"e\u0301\u0302"_s, 40000), false},
        {"emoji sequences and flags", repeated(family + u"\U0001F1EB\U0001F1F7"_s, 40000), false},
        {"script with semicolons", repeated(u"var a=b+c;f(a)"_s, 60000), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QString text = row.text;
        TWrappedLine w;
        w.Build(text.size(), fetchFrom(text), 80);
        expectSoundPieces(w, text);
        EXPECT_GT(w.PieceCount(), 8);
        if (row.breaks) {
            for (int i = 1; i < w.PieceCount(); ++i) {
                const QChar before = text[w.PieceAt(i).start - 1];
                EXPECT_TRUE(u" \t>;,})"_s.contains(before)) << "cut after " << QString(before);
            }
        }
        // Edits re-cut only what they touch: the pieces stay sound, the row count moves with them.
        std::mt19937 random(7);
        for (int i = 0; i < 300; ++i) {
            const qsizetype pos = qsizetype(random() % quint32(text.size() + 1));
            const qsizetype removed = random() % 3 == 0 ? std::min<qsizetype>(text.size() - pos, random() % 20000) : 0;
            const QString inserted = random() % 4 == 0 ? repeated(u"<p>new text</p>"_s, random() % 12000) : u"x"_s;
            text.replace(pos, removed, inserted);
            w.Edit(pos, removed, inserted.size(), fetchFrom(text), 80);
            expectSoundPieces(w, text);
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST(WrappedLinePieces, RowsAreEstimatedUntilKnownAndFindTheirPiece)
{
    const QString text = repeated(u"abcdefghij"_s, 40000);
    TWrappedLine w;
    w.Build(text.size(), fetchFrom(text), 100);
    ASSERT_EQ(w.PieceCount(), 10);
    EXPECT_EQ(w.Rows(), 9 * 41 + 32) << "nine pieces of 4096 characters at 100 a row, and 3136 left";
    qsizetype firstRow = 0;
    EXPECT_EQ(w.PieceOfRow(0, firstRow), 0);
    EXPECT_EQ(w.PieceOfRow(41, firstRow), 1);
    EXPECT_EQ(firstRow, 41);
    EXPECT_TRUE(w.SetRows(1, 50));
    EXPECT_TRUE(w.PieceAt(1).known);
    EXPECT_EQ(w.RowsBefore(2), 91);
    EXPECT_EQ(w.PieceOfRow(90, firstRow), 1);
    EXPECT_EQ(w.PieceOfRow(91, firstRow), 2);
    EXPECT_EQ(w.PieceOfRow(1 << 30, firstRow), w.PieceCount() - 1);
    EXPECT_EQ(w.PieceOf(0), 0);
    EXPECT_EQ(w.PieceOf(w.PieceAt(1).start), 1) << "a place between two pieces belongs to the later";
    EXPECT_EQ(w.PieceOf(text.size()), w.PieceCount() - 1);
    w.Reestimate(50);
    EXPECT_FALSE(w.PieceAt(1).known);
    EXPECT_EQ(w.PieceAt(1).rows, 82);
}

// ----- the pane -------------------------------------------------------------------------------------------

namespace {

// A shown pane with word wrap on over one buffer holding a line of about a megabyte between two
// short lines. Unless told otherwise the line's characters are all alike and never break a row, so
// every full row holds the same number of characters.
struct WrapView {
    TGenericUndoManager undo;
    TTextBuffer buffer;
    TGenericTextEditor pane;
    QString line;
    qsizetype lineStart = 0;
    explicit WrapView(qsizetype length = 1024 * 1024, bool lastLine = true, const QString &unit = u"abcdefghijklmnopqrstuvwxyz"_s)
    {
        line = repeated(unit, length);
        buffer.SetTextSilently(u"first\n"_s + line + (lastLine ? u"\nlast"_s : QString()));
        buffer.SetUndoManager(&undo);
        lineStart = buffer.GetLineStart(1);
        pane.resize(600, 400);
        pane.SetWordWrap(true);
        pane.SetDocument(&buffer);
        pane.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
        pane.setFocus();
        paint();
    }
    ~WrapView() { pane.SetDocument(nullptr); }
    void paint()
    {
        pane.viewport()->repaint();
        QApplication::processEvents(); // the scroll bar takes the row counts found while painting
    }
    // The client point of a place (its row's top).
    QPoint clientOf(qsizetype offset) const
    {
        int x = 0, y = 0, cx = 0, cy = 0;
        pane.OffsetToDocPoint(offset, x, y);
        pane.DocPointToClient(x, y, cx, cy);
        return QPoint(cx, cy);
    }
    bool inView(qsizetype offset) const
    {
        const QPoint p = clientOf(offset);
        return p.y() >= 0 && p.y() + pane.LineHeight() <= pane.viewport()->height();
    }
    // The places at the start of each row on screen, top to bottom (the character under x = 1).
    QList<qsizetype> rowStarts()
    {
        QList<qsizetype> starts;
        for (int y = pane.LineHeight() / 2; y < pane.viewport()->height(); y += pane.LineHeight()) {
            const TEditorHitTest hit = pane.HitTest(pane.TextAreaLeft() + 3, y);
            if (hit.Area == 9)
                starts.append(hit.Offset);
        }
        return starts;
    }
};

// Rows on screen of the long line tile its text: each starts where the one above ended, and a full
// row holds what the width holds.
void expectRowsTile(WrapView &v, const QList<qsizetype> &starts)
{
    ASSERT_GE(starts.size(), 3);
    const qreal advance = QFontMetricsF(v.pane.EditorFont()).horizontalAdvance(u'a');
    const qsizetype full = qsizetype((v.pane.viewport()->width() - v.pane.TextAreaLeft()) / advance) + 1;
    for (qsizetype i = 1; i < starts.size(); ++i) {
        const qsizetype length = starts[i] - starts[i - 1];
        EXPECT_GT(length, 0) << "row " << i;
        EXPECT_LE(length, full) << "row " << i;
        // The character before a row's start is on the row above it.
        EXPECT_LT(v.clientOf(starts[i] - 1).y(), v.clientOf(starts[i]).y()) << "row " << i;
    }
}

} // namespace

TEST(TextEditorLongWrap, TheEndOfAMegabyteLineIsReachedByTheScrollBarAndPaintedAlone)
{
    // Words: rows break between them, so a piece's rows are known only once it is laid out.
    WrapView v(1024 * 1024, false, u"lorem ipsum dolor sit amet, consectetur adipiscing elit. Sed do."_s);
    const qsizetype lineEnd = v.lineStart + v.line.size();
    QScrollBar *bar = v.pane.verticalScrollBar();
    EXPECT_GT(bar->maximum(), 10000) << "the scroll bar counts the rows of the long line";
    EXPECT_LT(v.pane.LaidOutLength(1), 3 * TWrappedLine::MaxPiece) << "only the pieces in view are laid out";

    // The scroll bar's end shows the line's last row at the bottom; its text is painted.
    bar->setValue(bar->maximum());
    v.paint();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GT(v.pane.TopRow(), 10000);
    ASSERT_TRUE(v.inView(lineEnd)) << "the line's end is on screen: y " << v.clientOf(lineEnd).y();
    EXPECT_GE(v.clientOf(lineEnd).y() + 2 * v.pane.LineHeight(), v.pane.viewport()->height()) << "at the bottom";
    const QPoint end = v.clientOf(lineEnd - 1);
    EXPECT_EQ(v.pane.HitTest(end.x() + 1, end.y() + 2).Offset, lineEnd - 1);
    expectRowsTile(v, v.rowStarts());
    EXPECT_LT(v.pane.LaidOutLength(1), 3 * TWrappedLine::MaxPiece);
    // Text is painted on the row of the line's end, in the text colour.
    const QImage image = v.pane.viewport()->grab().toImage();
    int inked = 0;
    for (int x = v.pane.TextAreaLeft(); x < end.x(); ++x)
        for (int y = end.y(); y < end.y() + v.pane.LineHeight(); ++y)
            inked += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(inked, 20);
    // Scrolling up a few rows at a time into pieces not laid out yet moves the text by exactly
    // those rows.
    for (int i = 0; i < 40; ++i) {
        const QList<qsizetype> before = v.rowStarts();
        bar->setValue(bar->value() - 5);
        v.paint();
        const QList<qsizetype> after = v.rowStarts();
        ASSERT_GT(after.size(), 5);
        ASSERT_EQ(after[5], before[0]) << "step " << i;
    }

    // A short line after it: the scroll bar's end puts that line at the top, and going down
    // from the long line reaches it.
    v.buffer.InsertText(v.buffer.GetLength(), u"\nlast"_s);
    bar->setValue(bar->maximum());
    v.paint();
    EXPECT_EQ(v.pane.TopLine(), 2);
    v.pane.SetRange(lineEnd - 3, lineEnd - 3);
    EXPECT_TRUE(v.inView(lineEnd - 3));
    v.pane.MoveLineDown(1, false);
    EXPECT_EQ(v.buffer.GetLineFromOffset(v.pane.Caret()), 2);

    // The end of the document and back: the caret's row is brought into view each time.
    v.pane.MoveDocStart(false);
    EXPECT_EQ(v.pane.TopRow(), 0);
    v.pane.SetRange(lineEnd - 10, lineEnd - 10);
    v.paint();
    EXPECT_TRUE(v.inView(lineEnd - 10));
    v.pane.SetRange(v.lineStart + v.line.size() / 2, v.lineStart + v.line.size() / 2);
    v.paint();
    EXPECT_TRUE(v.inView(v.pane.Caret()));
    expectRowsTile(v, v.rowStarts());

    // Paging through the whole line without a paint (a macro) keeps a bounded set of layouts.
    v.pane.MoveDocStart(false);
    while (v.buffer.GetLineFromOffset(v.pane.Caret()) < 2)
        v.pane.MovePageDown(1, false);
    EXPECT_LT(v.pane.LaidOutLength(1), v.line.size() / 2);
    v.paint();
    EXPECT_TRUE(v.inView(v.pane.Caret()));
    EXPECT_LT(v.pane.LaidOutLength(1), 3 * TWrappedLine::MaxPiece);
}

TEST(TextEditorLongWrap, UpAndDownCrossPiecesRowByRowKeepingTheColumn)
{
    WrapView v(64 * 1024);
    const qsizetype start = v.lineStart + 7;
    v.pane.SetRange(start, start);
    const int x = v.clientOf(start).x();
    // 400 rows down crosses several pieces; every step is one row, at the same x unless the row
    // (the last of a piece) is shorter.
    for (int i = 0; i < 400; ++i) {
        const qsizetype before = v.pane.Caret();
        int docX = 0, yBefore = 0, yAfter = 0;
        v.pane.OffsetToDocPoint(before, docX, yBefore);
        v.pane.MoveLineDown(1, false);
        v.pane.OffsetToDocPoint(v.pane.Caret(), docX, yAfter);
        ASSERT_GT(v.pane.Caret(), before) << "step " << i;
        ASSERT_EQ(yAfter - yBefore, v.pane.LineHeight()) << "step " << i;
        const int cx = v.clientOf(v.pane.Caret()).x();
        if (cx != x) {
            // A short row: the caret stands at its end.
            const QPoint next = v.clientOf(v.pane.Caret() + 1);
            ASSERT_LT(cx, x) << "step " << i;
            ASSERT_GT(next.y(), v.clientOf(v.pane.Caret()).y()) << "step " << i;
        }
        ASSERT_TRUE(v.inView(v.pane.Caret())) << "step " << i;
    }
    for (int i = 0; i < 400; ++i)
        v.pane.MoveLineUp(1, false);
    EXPECT_EQ(v.pane.Caret(), start) << "back up to where it began";
    // Page moves go as far as the screen.
    const int page = v.pane.viewport()->height() / v.pane.LineHeight();
    int docX = 0, y0 = 0, y1 = 0;
    v.pane.OffsetToDocPoint(v.pane.Caret(), docX, y0);
    v.pane.MovePageDown(1, false);
    v.pane.OffsetToDocPoint(v.pane.Caret(), docX, y1);
    EXPECT_EQ((y1 - y0) / v.pane.LineHeight(), page - 1);
    EXPECT_TRUE(v.inView(v.pane.Caret()));

    // A selection over the cut between the first two pieces (no break opportunity in this text:
    // the cut is at the piece length) is painted on both sides of it.
    const QColor green(0, 200, 0);
    v.pane.SetProperty(dispSelectionBackColor, green);
    v.pane.SetProperty(dispInactiveSelectionBackColor, green);
    v.pane.SetProperty(dispHideSelection, false);
    const qsizetype cut = v.lineStart + TWrappedLine::PieceSize;
    v.pane.SetRange(cut - 4, cut + 4);
    v.paint();
    const QImage image = v.pane.viewport()->grab().toImage();
    for (qsizetype at : {cut - 2, cut + 2}) {
        // The cell of the character is mostly the selection's colour (the glyph takes the rest).
        const QRect cell(v.clientOf(at), QSize(v.pane.CharWidth(), v.pane.LineHeight()));
        ASSERT_TRUE(image.rect().contains(cell));
        int selected = 0;
        for (int x = cell.left(); x <= cell.right(); ++x)
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                selected += QColor(image.pixel(x, y)) == green ? 1 : 0;
        EXPECT_GT(selected, cell.width() * cell.height() / 3) << "at " << at - v.lineStart;
    }
    EXPECT_LT(v.clientOf(cut - 2).y(), v.clientOf(cut + 2).y()) << "the cut ends a row";
}

TEST(TextEditorLongWrap, AClickInTheMiddleOfTheLinePutsTheCaretOnTheCharacterUnderTheMouse)
{
    WrapView v;
    QScrollBar *bar = v.pane.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    v.paint();
    EXPECT_EQ(v.pane.TopLine(), 1);
    EXPECT_GT(v.pane.TopRow(), 1000);
    const QList<qsizetype> starts = v.rowStarts();
    expectRowsTile(v, starts);
    // Row 6, character 9: the mouse in the left part of its cell.
    const qsizetype target = starts[6] + 9;
    const QPoint p = v.clientOf(target) + QPoint(1, v.pane.LineHeight() / 2);
    QTest::mouseClick(v.pane.viewport(), Qt::LeftButton, Qt::NoModifier, p);
    EXPECT_EQ(v.pane.Caret(), target);
    EXPECT_EQ(v.pane.HitTest(p.x(), p.y()).Offset, target);
    // The input method is told where the caret is and the text around it, not the whole line;
    // its preedit text is shown in the piece and its commit lands at the caret.
    const QRect im = v.pane.inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(-v.pane.viewport()->geometry().topLeft());
    EXPECT_TRUE(im.adjusted(-2, 0, 2, 0).contains(p)) << im.x() << "," << im.y();
    const QString around = v.pane.inputMethodQuery(Qt::ImSurroundingText).toString();
    EXPECT_LT(around.size(), 10000);
    EXPECT_EQ(around.mid(v.pane.inputMethodQuery(Qt::ImCursorPosition).toInt(), 5), v.buffer.GetText(target, 5));
    QInputMethodEvent preedit(u"ka"_s, {});
    QApplication::sendEvent(&v.pane, &preedit);
    v.paint();
    QInputMethodEvent commit;
    commit.setCommitString(u"\u304B"_s);
    QApplication::sendEvent(&v.pane, &commit);
    v.paint();
    EXPECT_EQ(v.buffer.GetText(target, 2), u"\u304B"_s + v.line[target - v.lineStart]);
    v.pane.Undo();
    // A drag to two rows down selects from there.
    const QPoint q = v.clientOf(starts[8] + 2) + QPoint(1, v.pane.LineHeight() / 2);
    QTest::mousePress(v.pane.viewport(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseMove(v.pane.viewport(), q);
    QTest::mouseRelease(v.pane.viewport(), Qt::LeftButton, Qt::NoModifier, q);
    EXPECT_EQ(v.pane.GetStart(), target);
    EXPECT_EQ(v.pane.GetStart() + v.pane.GetLength(), starts[8] + 2);
}

TEST(TextEditorLongWrap, TypingAtTheEndAndInTheMiddleKeepsTextAndRowsTogether)
{
    WrapView v;
    const qsizetype lineEnd = v.lineStart + v.line.size();
    v.pane.MoveDocEnd(false);
    v.pane.MoveLineUp(1, false);
    v.pane.MoveLineEnd(false);
    EXPECT_EQ(v.pane.Caret(), lineEnd);
    QTest::keyClicks(&v.pane, u"<b>zz</b> "_s);
    v.paint();
    EXPECT_EQ(v.buffer.GetText(lineEnd, 10), u"<b>zz</b> "_s);
    EXPECT_TRUE(v.inView(v.pane.Caret()));
    const QPoint last = v.clientOf(lineEnd + 4);
    EXPECT_EQ(v.pane.HitTest(last.x() + 1, last.y() + 2).Offset, lineEnd + 4) << "the typed text is where it is painted";

    // In the middle: a whole piece's worth of text, then a line break, then undo.
    const qsizetype middle = v.lineStart + v.line.size() / 2 + 5;
    v.pane.SetRange(middle, middle);
    const QString many = repeated(u"0123456789 "_s, 9000);
    v.pane.TypeText(many);
    v.paint();
    EXPECT_EQ(v.buffer.GetText(middle, many.size()), many);
    EXPECT_EQ(v.pane.Caret(), middle + many.size());
    EXPECT_TRUE(v.inView(v.pane.Caret()));
    expectRowsTile(v, v.rowStarts());
    QTest::keyClick(&v.pane, Qt::Key_Return);
    v.paint();
    EXPECT_EQ(v.buffer.GetLineCount(), 4);
    EXPECT_TRUE(v.inView(v.pane.Caret()));
    const QList<qsizetype> starts = v.rowStarts();
    ASSERT_FALSE(starts.isEmpty());
    v.pane.Undo();
    v.pane.Undo();
    v.paint();
    EXPECT_EQ(v.buffer.GetLineCount(), 3);
    EXPECT_EQ(v.buffer.GetLineLength(1), v.line.size() + 10);
    expectRowsTile(v, v.rowStarts());
}

TEST(TextEditorLongWrap, ResizingWrapAndFontKeepTheCaretInViewAndTwoPanesStayApart)
{
    WrapView v;
    const qsizetype middle = v.lineStart + v.line.size() / 3;
    v.pane.SetRange(middle, middle);
    v.paint();
    ASSERT_TRUE(v.inView(middle));
    v.pane.resize(400, 300);
    v.paint();
    EXPECT_TRUE(v.inView(middle)) << "a new wrap width";
    QFont font = v.pane.EditorFont();
    font.setPointSize(font.pointSize() + 4);
    v.pane.SetProperty(dispFont, font);
    v.paint();
    EXPECT_TRUE(v.inView(middle)) << "a new font";
    v.pane.SetWordWrap(false);
    v.paint();
    EXPECT_TRUE(v.inView(middle)) << "wrap off";
    v.pane.SetWordWrap(true);
    v.paint();
    EXPECT_TRUE(v.inView(middle)) << "wrap on again";

    // A second pane on the buffer keeps its own place while the first types in the line.
    TGenericTextEditor other;
    other.resize(500, 300);
    other.SetWordWrap(true);
    other.SetDocument(&v.buffer);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.viewport()->repaint();
    const qsizetype topBefore = other.TopRow();
    v.pane.TypeText(u"abc"_s);
    other.viewport()->repaint();
    EXPECT_EQ(other.TopLine(), 0);
    EXPECT_EQ(other.TopRow(), topBefore);
    EXPECT_EQ(v.buffer.GetText(middle, 3), u"abc"_s);
    other.SetDocument(nullptr);
}
