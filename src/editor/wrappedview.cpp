// The editor pane's long lines with word wrap: the table of them, their pieces' layouts, and the
// scroll position in rows that lets the view stand inside one of them.

#include "editor/generictexteditor.h"

#include <QPainter>
#include <QScrollBar>
#include <QTextLine>

#include <algorithm>
#include <cmath>

// Brings the table of long lines in step with the buffer, the wrap width and the font before
// anyone reads it; wrappedLine, rowsBefore and positionAt call it first. An unchanged table costs
// only the comparisons, so it can be called freely.
void TGenericTextEditor::ensureWrapped() const
{
    if (!m_wordWrap || !m_buffer) {
        if (!m_wrapped.empty())
            m_wrapped.clear();
        // Edits are not tracked while wrap is off, since updateWrapped returns at once, so the
        // table must be marked stale here to be rebuilt in full when wrap comes back.
        m_wrappedDirty = true;
        return;
    }
    const int width = textWidth();
    if (m_wrappedDirty) {
        m_wrappedDirty = false;
        m_wrapped.clear();
        // The width and font serial are noted with the build, so the next call does not take the
        // fresh table for an outdated one and estimate it again.
        m_wrappedWidth = width;
        m_wrappedMetrics = m_metricsSerial;
        // A line holds its break too, so only lines whose span is long are measured exactly.
        for (const qsizetype line : m_buffer->LinesLongerThan(LongLine))
            if (m_buffer->GetLineLength(line) > LongLine)
                buildWrapped(line);
        return;
    }
    if (width != m_wrappedWidth || m_metricsSerial != m_wrappedMetrics) {
        // A new wrap width or font: every row count goes back to an estimate.
        m_wrappedWidth = width;
        m_wrappedMetrics = m_metricsSerial;
        for (auto &[line, wrapped] : m_wrapped)
            wrapped.Reestimate(charsPerRowEstimate());
    }
}

// Whole characters that fit across one row, at least 1 so that a very narrow pane still gives a
// usable divisor. A text width of 805 with an advance of 8 gives 100.
qreal TGenericTextEditor::charsPerRowEstimate() const { return std::max<qreal>(1, std::floor(qreal(textWidth()) / m_charAdvance)); }

// Gives a wrapped line a way to read its own text by offsets counted from the line's start. The
// start is captured by value, so the function must be used before an edit moves the line.
TWrappedLine::TextFetch TGenericTextEditor::lineFetch(qsizetype line) const
{
    const qsizetype lineStart = m_buffer->GetLineStart(line);
    TTextBuffer *buffer = m_buffer;
    return [buffer, lineStart](qsizetype start, qsizetype count) { return buffer->GetText(lineStart + start, count); };
}

// Creates the entry when the line has none and rebuilds it when it has one. The caller has already
// checked that the line is longer than LongLine.
void TGenericTextEditor::buildWrapped(qsizetype line) const
{
    TWrappedLine &wrapped = m_wrapped[line];
    wrapped.Build(m_buffer->GetLineLength(line), lineFetch(line), charsPerRowEstimate());
}

// Null means the line is not in the table and is handled through layoutFor, which is how the
// methods below choose their path. The pointer leads into m_wrapped: adding other lines leaves it
// valid, while a rebuild of the table or an edit that changes the number of lines does not.
TWrappedLine *TGenericTextEditor::wrappedLine(qsizetype line) const
{
    if (!m_wordWrap)
        return nullptr;
    ensureWrapped();
    auto it = m_wrapped.find(line);
    return it == m_wrapped.end() ? nullptr : &it->second;
}

// Carries one edit into the table. It must run after the buffer has changed, because lengths and
// line starts are read from the new text, while m_changeLastLine still counts lines as they were
// before the edit. A stale table is left alone, as ensureWrapped will rebuild it anyway.
void TGenericTextEditor::updateWrapped(qsizetype start, qsizetype removed, qsizetype inserted)
{
    if (!m_wordWrap || m_wrappedDirty || !m_buffer)
        return;
    const qsizetype first = m_changeFirstLine;
    const qsizetype last = m_changeLastLine;
    if (m_lineDelta == 0 && first == last) {
        // An edit within one line: a long line re-cuts only the pieces it touches.
        const qsizetype length = m_buffer->GetLineLength(first);
        // Four outcomes: a long line that stays long is edited in place, one that shrank to
        // LongLine or less leaves the table, a short one that grew past it enters, and a short one
        // that stays short needs nothing.
        auto it = m_wrapped.find(first);
        if (it != m_wrapped.end() && length > LongLine)
            it->second.Edit(start - m_buffer->GetLineStart(first), removed, inserted, lineFetch(first),
                            it->second.CharsPerRow(charsPerRowEstimate()));
        else if (it != m_wrapped.end())
            m_wrapped.erase(it);
        else if (length > LongLine)
            buildWrapped(first);
        return;
    }
    // Lines came or went: the lines of the edit are measured again, those after it move.
    std::map<qsizetype, TWrappedLine> kept;
    for (auto &[line, wrapped] : m_wrapped) {
        if (line < first)
            kept.emplace(line, std::move(wrapped));
        else if (line > last)
            kept.emplace(line + m_lineDelta, std::move(wrapped));
    }
    m_wrapped = std::move(kept);
    const qsizetype newLast = std::min(last + m_lineDelta, m_buffer->GetLineCount() - 1);
    for (qsizetype line = first; line <= newLast; ++line)
        if (m_buffer->GetLineLength(line) > LongLine)
            buildWrapped(line);
}

// Returns a piece's layout, making it on first use. Making it replaces the piece's estimated row
// count with the true one, which can change m_topRow and the total, so callers must not hold on to
// row numbers from before the call for anything that follows this piece.
QTextLayout &TGenericTextEditor::pieceLayout(qsizetype line, TWrappedLine &wrapped, int index) const
{
    TWrappedLine::Piece &piece = wrapped.PieceAt(index);
    if (!piece.layout) {
        // Moves over many pieces without a paint between (a macro paging through the line) keep
        // only the layouts they still use.
        trimPieces(MaxPieceLayouts);
        const QString text = m_buffer->GetText(m_buffer->GetLineStart(line) + piece.start, piece.length);
        auto layout = std::make_unique<QTextLayout>(text, m_font);
        const qreal width = textWidth();
        layout->setTextOption(TextOption(true, width));
        layout->setFormats(partFormats(line, wrapped.Length(), piece.start, piece.end()));
        if (!m_preedit.isEmpty()) {
            // The caret's offset within this piece. A caret on the border of two pieces belongs to
            // the later one: with 1000 characters in the first piece, offset 1000 fails there and
            // is 0 in the next. Only the last piece accepts its own end, so the composed text is
            // inserted once.
            const qsizetype at = m_caret - m_buffer->GetLineStart(line) - piece.start;
            const bool last = index + 1 == wrapped.PieceCount();
            if (at >= 0 && (at < piece.length || (last && at == piece.length)))
                layout->setPreeditArea(int(at), m_preedit);
        }
        layout->setCacheEnabled(true);
        layout->beginLayout();
        int rows = 0;
        for (;;) {
            QTextLine tl = layout->createLine();
            if (!tl.isValid())
                break;
            tl.setLineWidth(width);
            // Rows are set at a fixed height instead of the layout's own, so that row numbers and
            // pixels convert by m_lineHeight alone.
            tl.setPosition(QPointF(0, rows * m_lineHeight));
            ++rows;
        }
        layout->endLayout();
        piece.layout = std::move(layout);
        // Must be read before SetRows, which overwrites it.
        const int before = piece.rows;
        if (wrapped.SetRows(index, rows)) {
            // The view's top keeps its text when a piece above it finds its true rows.
            if (m_topRow > 0 && line == rowToLine(m_top) && wrapped.RowsBefore(index) + before <= m_topRow)
                m_topRow = std::max<qsizetype>(0, m_topRow + rows - before);
            scheduleScrollSync();
        }
    }
    // Stamped on every use, not just when the layout is made, because trimPieces drops layouts by
    // this serial.
    piece.used = m_useSerial;
    return *piece.layout;
}

// Counts the layouts of all long lines together and does nothing up to the limit. Beyond it, age
// decides and not number, so more than the limit can remain when they are all in current use.
void TGenericTextEditor::trimPieces(int limit) const
{
    int held = 0;
    for (const auto &[line, wrapped] : m_wrapped)
        held += wrapped.LaidOutCount();
    if (held <= limit)
        return;
    for (auto &[line, wrapped] : m_wrapped)
        wrapped.DropLayoutsUsedBefore(m_useSerial);
}

// A line's layout may sit in either cache, depending on its length, so both are emptied.
void TGenericTextEditor::dropLineLayouts(qsizetype line)
{
    m_layouts.erase(line);
    if (TWrappedLine *wrapped = wrappedLine(line))
        wrapped->DropLayouts();
}

qsizetype TGenericTextEditor::LaidOutLength(qsizetype line) const
{
    if (const TWrappedLine *wrapped = wrappedLine(line))
        return wrapped->LaidOutLength();
    return layoutFor(line).layout->text().size();
}

// For a long line the number can still be partly an estimate, since pieces not yet laid out count
// with their estimated rows.
int TGenericTextEditor::lineRows(qsizetype line) const
{
    if (const TWrappedLine *wrapped = wrappedLine(line))
        return int(std::min<qsizetype>(wrapped->Rows(), 1 << 28));
    return layoutFor(line).rows;
}

// Turns an offset in a line into the row within that line and the x in that row; posInLine goes
// the other way. Only the piece that holds the offset is laid out, so the row still rests on
// estimates for the pieces before it.
void TGenericTextEditor::placeInLine(qsizetype line, qsizetype pos, qsizetype &sub, qreal &x) const
{
    if (TWrappedLine *wrapped = wrappedLine(line)) {
        pos = std::clamp<qsizetype>(pos, 0, wrapped->Length());
        const int index = wrapped->PieceOf(pos);
        QTextLayout &layout = pieceLayout(line, *wrapped, index);
        const int at = int(pos - wrapped->PieceAt(index).start);
        QTextLine tl = layout.lineForTextPosition(at);
        sub = wrapped->RowsBefore(index) + (tl.isValid() ? tl.lineNumber() : 0);
        x = tl.isValid() ? tl.cursorToX(at) : 0;
        return;
    }
    CachedLayout &c = layoutFor(line);
    pos = std::min<qsizetype>(pos, c.length);
    // A windowed layout is a single row, and its x comes from the cache entry rather than from a
    // text line.
    if (c.windowed) {
        sub = 0;
        x = c.xOf(pos);
        return;
    }
    QTextLine tl = c.layout->lineForTextPosition(int(pos));
    sub = tl.isValid() ? tl.lineNumber() : 0;
    x = tl.isValid() ? tl.cursorToX(int(pos)) : 0;
}

// Finds the offset nearest to x in a row of the line. A caller that passes onText also learns
// whether the point lies on a character, and then gets that character instead of the nearest gap:
// at x 7 on a first character 10 wide, the gap is 1 but the character is 0.
qsizetype TGenericTextEditor::posInLine(qsizetype line, qsizetype sub, qreal x, bool *onText) const
{
    if (onText)
        *onText = false;
    QTextLayout *layout = nullptr;
    qsizetype base = 0, length = 0;
    if (TWrappedLine *wrapped = wrappedLine(line)) {
        qsizetype firstRow = 0;
        const int index = wrapped->PieceOfRow(sub, firstRow);
        layout = &pieceLayout(line, *wrapped, index);
        // From here on the row counts from the piece's first row, and base turns the piece's
        // offsets back into the line's.
        sub -= firstRow;
        base = wrapped->PieceAt(index).start;
        length = wrapped->Length();
    } else {
        CachedLayout &c = layoutFor(line);
        if (c.windowed) {
            qsizetype pos = c.posAt(x);
            const bool on = x >= 0 && x < c.width() && pos < c.length;
            if (onText)
                *onText = on;
            if (on && onText)
                pos = c.posAt(x, QTextLine::CursorOnCharacter);
            return std::clamp<qsizetype>(pos, 0, c.length);
        }
        layout = c.layout.get();
        length = c.length;
    }
    // The row was chosen by the estimate, and the true count may be smaller: row 9 of a piece that
    // lays out to 8 rows becomes row 7.
    QTextLine tl = layout->lineAt(int(std::clamp<qsizetype>(sub, 0, std::max(0, layout->lineCount() - 1))));
    if (!tl.isValid())
        return base;
    int pos = tl.xToCursor(x, QTextLine::CursorBetweenCharacters);
    const bool on = x >= 0 && x < tl.naturalTextWidth() && pos < tl.textStart() + tl.textLength();
    if (onText)
        *onText = on;
    if (on && onText)
        pos = tl.xToCursor(x, QTextLine::CursorOnCharacter); // the character under the point
    return std::clamp<qsizetype>(base + pos, 0, length);
}

// The x where the line's last row ends. For a long line only the last piece is laid out, so the
// cost does not grow with the line.
qreal TGenericTextEditor::lineEndX(qsizetype line) const
{
    if (TWrappedLine *wrapped = wrappedLine(line)) {
        QTextLayout &layout = pieceLayout(line, *wrapped, wrapped->PieceCount() - 1);
        return layout.lineCount() > 0 ? layout.lineAt(layout.lineCount() - 1).naturalTextWidth() : 0;
    }
    return layoutFor(line).width();
}

// ----- the scroll position in rows --------------------------------------------------------------------

qsizetype TGenericTextEditor::rowsBefore(qsizetype shownLine) const
{
    ensureWrapped();
    qsizetype extra = 0;
    for (const auto &[line, wrapped] : m_wrapped) {
        if (isHidden(line))
            continue;
        // The map is ordered by line, so every later entry is at or below shownLine too.
        if (lineToRow(line) >= shownLine)
            break;
        extra += wrapped.Rows() - 1;
    }
    return shownLine + extra;
}

qsizetype TGenericTextEditor::TotalRows() const { return rowsBefore(visibleLineCount()); }

void TGenericTextEditor::positionAt(qsizetype value, qsizetype &shownLine, qsizetype &row) const
{
    ensureWrapped();
    value = std::max<qsizetype>(0, value);
    qsizetype extra = 0;
    for (const auto &[line, wrapped] : m_wrapped) {
        if (isHidden(line))
            continue;
        const qsizetype shown = lineToRow(line);
        const qsizetype first = shown + extra;
        // The row falls among the short lines before this long one, where only the extra rows so
        // far count.
        if (value < first)
            break;
        if (value < first + wrapped.Rows()) {
            shownLine = shown;
            row = value - first;
            return;
        }
        extra += wrapped.Rows() - 1;
    }
    shownLine = std::clamp<qsizetype>(value - extra, 0, std::max<qsizetype>(0, visibleLineCount() - 1));
    row = 0;
}

void TGenericTextEditor::scrollToRow(qsizetype value)
{
    // The maximum must be current before the value is clamped to it.
    updateScrollBars();
    QScrollBar *v = verticalScrollBar();
    value = std::clamp<qsizetype>(value, 0, v->maximum());
    if (v->value() != value) {
        v->setValue(int(value)); // scrollContentsBy takes the position from the value
    } else {
        // An unchanged value triggers no scrolling, yet the same number can mean another place
        // once row counts have been corrected, so the position is worked out here.
        positionAt(value, m_top, m_topRow);
        viewport()->update();
    }
}

// Lays out the end of the last shown line, from its last piece upwards, until a screen and one row
// are covered. True means the line's row count changed and with it the scroll range; a short last
// line gives false.
bool TGenericTextEditor::layOutLastPage()
{
    const qsizetype line = rowToLine(visibleLineCount() - 1);
    TWrappedLine *last = wrappedLine(line);
    if (!last)
        return false;
    const qsizetype before = last->Rows();
    int need = rowsOnScreen() + 1;
    for (int i = last->PieceCount() - 1; i >= 0 && need > 0; --i)
        need -= pieceLayout(line, *last, i).lineCount();
    return last->Rows() != before;
}

// Replaces estimates by true counts for at least the given number of rows above the top, going up
// piece by piece and then line by line, and stops early at the start of the text.
void TGenericTextEditor::layOutAbove(qsizetype rows)
{
    qsizetype need = rows;
    const qsizetype topLine = rowToLine(m_top);
    if (TWrappedLine *wrapped = wrappedLine(topLine); wrapped && m_topRow > 0) {
        // The piece at the top is painted, so its rows are known; those above it shift the top's
        // row number by what they turn out to hold (pieceLayout keeps the top's text).
        qsizetype first = 0;
        int index = wrapped->PieceOfRow(m_topRow, first);
        // The rows of the top piece that lie above the view already count. This must be taken
        // before the loop, since laying out the pieces above changes m_topRow.
        need -= m_topRow - first;
        for (--index; index >= 0 && need > 0; --index)
            need -= pieceLayout(topLine, *wrapped, index).lineCount();
    }
    for (qsizetype shown = m_top - 1; shown >= 0 && need > 0; --shown) {
        const qsizetype line = rowToLine(shown);
        TWrappedLine *wrapped = wrappedLine(line);
        if (!wrapped) {
            --need; // a short line counts one row
            continue;
        }
        for (int index = wrapped->PieceCount() - 1; index >= 0 && need > 0; --index)
            need -= pieceLayout(line, *wrapped, index).lineCount();
    }
}

// Joins the corrections of one pass into a single scroll bar update. It is const because layouts
// are made on demand by const methods.
void TGenericTextEditor::scheduleScrollSync() const
{
    if (m_scrollSyncPending)
        return;
    m_scrollSyncPending = true;
    // Row counts found while painting reach the scroll bar once the paint is over.
    auto *self = const_cast<TGenericTextEditor *>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            // Cleared before the update, so that row counts found during it can schedule another
            // one.
            self->m_scrollSyncPending = false;
            self->updateScrollBars();
        },
        Qt::QueuedConnection);
}

bool TGenericTextEditor::caretInView(int viewportHeight) const
{
    if (!m_buffer)
        return false;
    const qsizetype line = m_buffer->GetLineFromOffset(m_caret);
    const qsizetype row = lineToRow(line);
    // A first test by shown lines alone: each takes at least one row, so no more than a screenful
    // and one can be in view. Inside a long line this is not enough, and the caret's rectangle
    // decides.
    if (row < m_top || row - m_top > qsizetype(viewportHeight / std::max(1, m_lineHeight)) + 1)
        return false;
    const QRectF r = caretRect();
    return r.bottom() > 0 && r.top() < viewportHeight;
}

// ----- painting ---------------------------------------------------------------------------------------------

int TGenericTextEditor::paintWrapped(QPainter &painter, qsizetype line, TWrappedLine &wrapped, int top, const QRect &rect)
{
    const int height = viewport()->height();
    const int clipTop = std::max(0, rect.top());
    const int clipBottom = std::min(height, rect.bottom() + 1);
    // With a top of -1000, a clip at 0 and rows 20 high, painting starts at row 50, or rather at
    // the first row of the piece that holds it. The rows before are never laid out.
    qsizetype fromRow = top < clipTop ? (clipTop - top) / m_lineHeight : 0;
    qsizetype firstRow = 0;
    int index = wrapped.PieceOfRow(fromRow, firstRow);
    const qreal x = TextAreaLeft() + TextMargin;
    qint64 y = top + firstRow * qint64(m_lineHeight);
    while (index < wrapped.PieceCount() && y < clipBottom) {
        QTextLayout &layout = pieceLayout(line, wrapped, index);
        const TWrappedLine::Piece &piece = wrapped.PieceAt(index);
        const bool last = index + 1 == wrapped.PieceCount();
        const int rows = std::max(1, layout.lineCount());
        // A piece picked by its estimate can turn out shorter and end above the clip; it is then
        // passed over, but still moves y down.
        if (y + qint64(rows) * m_lineHeight > clipTop) {
            const qreal endX = layout.lineCount() > 0 ? layout.lineAt(rows - 1).naturalTextWidth() : 0;
            paintText(painter, line, layout, QPointF(x, qreal(y)), piece.start, piece.length, last, x + endX,
                      int(y) + (rows - 1) * m_lineHeight);
        }
        y += qint64(rows) * m_lineHeight;
        ++index;
    }
    // Read after the loop, so the height includes the true row counts just found. The sum is made
    // in 64 bits and capped, as a very long line can be taller than an int holds.
    return int(std::min<qint64>(qint64(top) + qint64(wrapped.Rows()) * m_lineHeight, 1 << 30));
}
