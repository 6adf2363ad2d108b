/*
 * Shows and edits a text buffer that the pane does not own. Edits are made on the buffer, whose
 * notifications come back through Sink and move the caret, folds, bookmarks, block index and
 * cached layouts; painting then reads those. Places are kept as text offsets. A line becomes a
 * view row through the folds, and with word wrap through the rows counted for the lines above it.
 * The notifications build on one another: the first records the lines about to change, the second
 * renumbers the layouts after them, and the third moves the offsets and decides how much to
 * repaint.
 */
#include "editor/generictexteditor.h"

#include "core/idlework.h"
#include "core/wholefile.h"
#include "editor/editorprint.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QDrag>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <tuple>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

// Pairs property names with the ids that GetProperty and SetProperty switch on. A new entry needs
// a case in both, since an id without one throws. RightMarginVisible and ShowRightMargin are two
// names for one field.
const TEditorPropertyInfo EditorProperties[] = {
    {"Appearance", dispAppearance},
    {"BackColor", dispBackColor},
    {"BorderStyle", dispBorderStyle},
    {"ForeColor", dispForeColor},
    {"Font", dispFont},
    {"Enabled", dispEnabled},
    {"Document", dispDocument},
    {"Redraw", dispRedraw},
    {"ScrollbarHorizontal", dispScrollbarHorizontal},
    {"ScrollbarVertical", dispScrollbarVertical},
    {"ShowHidden", dispShowHidden},
    {"AutoIndent", dispAutoIndent},
    {"OverType", dispOverType},
    {"RightMarginVisible", dispRightMarginVisible},
    {"ReadOnly", dispReadOnly},
    {"DragDropEdit", dispDragDropEdit},
    {"WordWrap", dispWordWrap},
    {"HideSelection", dispHideSelection},
    {"TabSize", dispTabSize},
    {"SelectionTextColor", dispSelectionTextColor},
    {"SelectionBackColor", dispSelectionBackColor},
    {"ViewWhitespace", dispViewWhitespace},
    {"RightMargin", dispRightMargin},
    {"ShowRightMargin", dispShowRightMargin},
    {"ShowLineNumber", dispShowLineNumber},
    {"WhitespaceCharacter", dispWhitespaceCharacter},
    {"LineCharacterSize", dispLineCharacterSize},
    {"InactiveSelectionTextColor", dispInactiveSelectionTextColor},
    {"InactiveSelectionBackColor", dispInactiveSelectionBackColor},
    {"GutterWidth", dispGutterWidth},
    {"GutterGapWidth", dispGutterGapWidth},
    {"GutterPattern", dispGutterPattern},
    {"DimWhitespace", dispDimWhitespace},
    {"DirectionLTR", dispDirectionLTR},
    {"Multilangual", dispMultilangual},
    {"TabAsSpaces", dispTabAsSpaces},
    {"ShowToolTips", dispShowToolTips},
};
const int EditorPropertyCount = int(sizeof(EditorProperties) / sizeof(EditorProperties[0]));

namespace {

constexpr qreal NoWrapWidth = 1.0e7;    // the line width of a layout that does not wrap
constexpr int GutterGrip = 3;           // pixels either side of the gutter edge that start a resize
constexpr quint32 ViewStateMagic = 0x4B565653;  // "KVVS"
constexpr quint32 BookmarkMagic = 0x4B56424D;   // "KVBM"
constexpr quint32 StateVersion = 1;
constexpr quint32 MaxStoredItems = 1000000;     // folds or bookmarks in one stream
constexpr quint32 AppearanceMagic = 0x4B564150; // "KVAP"
constexpr quint32 AppearanceVersion = 1;

// Word classes for word moves: blanks, word characters, everything else.
int charClass(QChar c)
{
    if (c.isSpace())
        return 0;
    // The underscore and combining marks count as word characters, so "foo_bar" is a single run
    // for wordLeft and wordRight while "a.b" is three.
    if (c.isLetterOrNumber() || c.isMark() || c == u'_')
        return 1;
    // The two halves of a surrogate pair both land here, so a word move does not stop between
    // them.
    return 2;
}

// The flags add up: Shift is 1, Ctrl 2 and Alt 4, so Shift with Alt gives 5.
int shiftFlags(Qt::KeyboardModifiers m)
{
    int flags = 0;
    if (m & Qt::ShiftModifier)
        flags |= 1;
    if (m & Qt::ControlModifier)
        flags |= 2;
    if (m & Qt::AltModifier)
        flags |= 4;
    return flags;
}

int buttonCode(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

// Red sits in the lowest byte: 0x0000FF is pure red and 0xFF0000 pure blue, the reverse of the
// usual RRGGBB order.
QColor colourFromRgb(quint32 rgb) { return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)); }

// A colour as QDataStream writes one (its kind in a byte, then alpha, red, green, blue and a pad
// word), read only when the kind is one QColor has: QDataStream's own reader takes any byte for it.
bool readColour(QDataStream &stream, QColor &colour)
{
    qint8 spec = 0;
    quint16 parts[5] = {};
    stream >> spec;
    for (quint16 &part : parts)
        stream >> part;
    // Kind Invalid passes here because it is a kind QColor has; LoadAppearance turns such a colour
    // down afterwards with isValid. A stream that ended early fails on its status.
    if (stream.status() != QDataStream::Ok || spec < QColor::Invalid || spec > QColor::ExtendedRgb)
        return false;
    QByteArray bytes;
    {
        // The checked parts are written out again in the stream's own version, so that QColor's
        // reader fills the colour from them. The inner block ends the writer before the bytes are
        // read back.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(stream.version());
        out << spec;
        for (const quint16 part : parts)
            out << part;
    }
    QDataStream in(bytes);
    in.setVersion(stream.version());
    in >> colour;
    return in.status() == QDataStream::Ok;
}

// The pane a drag of text started in, so that a drop into a pane over the same buffer moves it.
struct DragSource {
    TGenericTextEditor *pane = nullptr;
    // Compared with the buffer of the pane under the pointer: the same buffer makes the drop a
    // move, even between two panes, and a different one or none makes it a copy.
    TTextBuffer *buffer = nullptr;
    qsizetype start = 0;
    qsizetype end = 0;
    // Set by dropEvent when it has moved the text within the buffer itself. Without it the source
    // pane would delete the old range a second time once the drag returns.
    bool movedByDrop = false;
};
// Filled just before the drag runs and emptied after it. Its default state, without pane and
// buffer, means that the text being dragged did not come from an editor pane.
DragSource g_drag;

} // namespace

// ----- buffer notifications ------------------------------------------------------------------------

class TGenericTextEditor::Sink : public TTextBufferListener {
public:
    explicit Sink(TGenericTextEditor *editor) : m_editor(editor) {}
    // Handled as the notice that comes before the text changes: bufferAboutToChange still reads
    // the characters and lines that are about to go.
    qint32 Notify1(qint32 start, qint32 removed, qint32 inserted) override
    {
        m_editor->bufferAboutToChange(start, removed, inserted);
        return kv::S_OK;
    }
    // Uses the line range that Notify1 recorded, so it has to come after it and before the next
    // edit's Notify1.
    qint32 Notify16(qint32 firstLine, qint32 lineDelta) override
    {
        m_editor->bufferLinesChanged(firstLine, lineDelta);
        return kv::S_OK;
    }
    // Handled once the new text is in the buffer, since bufferChanged reads the inserted
    // characters back from it.
    qint32 Notify17(qint32 start, qint32 removed, qint32 inserted, qint32) override
    {
        m_editor->bufferChanged(start, removed, inserted);
        return kv::S_OK;
    }
    qint32 Notify20() override
    {
        m_editor->bufferReloaded();
        return kv::S_OK;
    }

private:
    TGenericTextEditor *m_editor;
};

// ----- construction ----------------------------------------------------------------------------------

TGenericTextEditor::TGenericTextEditor(QWidget *parent) : TTolvOleControl(parent), m_sink(std::make_unique<Sink>(this))
{
    m_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_selBackColor = palette().color(QPalette::Active, QPalette::Highlight);
    m_selTextColor = palette().color(QPalette::Active, QPalette::HighlightedText);
    m_inactiveSelBackColor = QColor(0xC0, 0xC0, 0xC0);
    m_inactiveSelTextColor = Qt::black;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true);
    // paintEvent fills the exposed part with the back colour itself, so Qt need not fill it first.
    viewport()->setAutoFillBackground(false);
    setFrameShape(QFrame::StyledPanel);
    m_blink = new QTimer(this);
    connect(m_blink, &QTimer::timeout, this, [this] {
        m_caretShown = !m_caretShown;
        // caretRect gives the insert caret a width of 1 while paintText draws it 2 wide. The
        // rectangle is therefore widened, or part of the caret could be left behind when it blinks
        // off.
        viewport()->update(caretRect().toAlignedRect().adjusted(-2, -1, 2, 1));
    });
    // The metrics come first because updateScrollBars divides by the line height they set.
    updateMetrics();
    updateScrollBars();
}

TGenericTextEditor::~TGenericTextEditor()
{
    // With the record emptied, a drop that arrives after this pane has gone is treated as a copy,
    // as dropEvent then finds no source pane.
    if (g_drag.pane == this)
        g_drag = {};
    // The buffer may live on after the pane and would otherwise notify a sink that no longer
    // exists. It also means that the buffer must still exist here, unless SetDocument was given
    // none before.
    if (m_buffer)
        m_buffer->Unadvise(m_cookie);
}

// Made at the first call and kept, so the printer settings held inside it last as long as the
// pane.
TEditorPrintSupport *TGenericTextEditor::GetPrintSupport()
{
    if (!m_print)
        m_print = std::make_unique<TEditorPrintSupport>(this);
    return m_print.get();
}

void TGenericTextEditor::SetDocument(TTextBuffer *buffer)
{
    // Setting the same buffer again changes nothing: caret, folds and bookmarks stay.
    if (buffer == m_buffer)
        return;
    // The old buffer is left with the old cookie before both are overwritten; after that there
    // would be no way to end the connection.
    if (m_buffer)
        m_buffer->Unadvise(m_cookie);
    m_buffer = buffer;
    m_cookie = m_buffer ? m_buffer->Advise(m_sink.get()) : 0;
    m_caret = m_anchor = 0;
    m_desiredX = -1;
    m_top = 0;
    m_topRow = 0;
    m_maxLineWidth = 0;
    // Folds and bookmarks hold offsets into the old text and mean nothing in the new one.
    m_folds.clear();
    m_foldLinesDirty = true;
    m_marks.clear();
    m_preedit.clear();
    dropLayouts();
    m_wrappedDirty = true;
    // Line count and revision are taken from the new buffer now, so that the next edit and the
    // next paint do not see a difference where none is. Without a buffer the revision is -1.
    m_lastLineCount = lineCount();
    m_seenRevision = m_buffer ? m_buffer->GetRevision() : -1;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
    notifySizeChange();
    notifySelection();
}

void TGenericTextEditor::SetColourConnection(ISyntaxColourConnection *connection)
{
    m_connection = connection;
    // Style numbers index the colour manager of one connection, so the formats cached from the
    // former one are thrown away together with the layouts that carry them.
    m_stylesValid = false;
    dropLayouts();
    viewport()->update();
}

void TGenericTextEditor::ClearFormatting()
{
    // Without a connection LineFormats answers just the base range in the view's text colour.
    m_connection = nullptr;
    m_stylesValid = false;
    dropLayouts();
    viewport()->update();
}

void TGenericTextEditor::InvalidateLines(qsizetype firstLine, qsizetype lastLine)
{
    // A negative lastLine means "to the end of the text"; together with a first line of 0 or less
    // it means everything.
    if (firstLine <= 0 && lastLine < 0) {
        // The whole view: the style list may have changed too.
        m_stylesValid = false;
        dropLayouts();
    } else {
        // A layout is made again only when the line's formats did change (most of a validated
        // region that an edit walks again keeps its colours).
        for (auto it = m_layouts.begin(); it != m_layouts.end();) {
            if (it->first >= firstLine && (lastLine < 0 || it->first <= lastLine)) {
                // A windowed layout holds formats cut to its window and counted from there, so the
                // test of a stale layout, which compares the formats of a whole line, cannot be
                // used on it. It is dropped at once.
                if (it->second.windowed) {
                    it = m_layouts.erase(it);
                    continue;
                }
                it->second.stale = true;
            }
            ++it;
        }
        for (auto it = m_wrapped.lower_bound(firstLine); it != m_wrapped.end() && (lastLine < 0 || it->first <= lastLine); ++it)
            it->second.DropLayouts();
        // Lines off the screen are painted when they come into view. Every shown line takes a row
        // at least, so no line after the one a screen's rows below the top is on it.
        const qsizetype shown = visibleLineCount();
        const qsizetype top = rowToLine(std::min(m_top, shown - 1));
        const qsizetype bottom = rowToLine(std::min(m_top + rowsOnScreen() + 1, shown - 1));
        if ((lastLine >= 0 && lastLine < top) || firstLine > bottom)
            return;
        // The range is cut to the lines on screen and checked later, after the running edit,
        // rather than repainted here.
        lineMayHaveChanged(std::max(firstLine, top), lastLine < 0 ? bottom : std::min(lastLine, bottom));
        return;
    }
    viewport()->update();
}

void TGenericTextEditor::lineMayHaveChanged(qsizetype first, qsizetype last)
{
    // Ranges reported before the check runs grow into one span: 5 to 5 and then 9 to 10 are
    // checked together as 5 to 10. -1 stands for no range yet.
    m_checkFrom = m_checkFrom < 0 ? first : std::min(m_checkFrom, first);
    m_checkTo = std::max(m_checkTo, last);
    if (m_checkPosted)
        return;
    m_checkPosted = true;
    // Queued, so one check serves the reports made until control is back in the event loop. With
    // this pane as its context the call is dropped if the pane is destroyed first.
    QMetaObject::invokeMethod(this, [this] { checkLines(); }, Qt::QueuedConnection);
}

// Decides for the lines reported since the last check whether to repaint them alone, everything
// from one of them down, or nothing. It walks the rows from the top of the view and sums their
// heights, because a line's place depends on the rows above it.
void TGenericTextEditor::checkLines()
{
    m_checkPosted = false;
    const qsizetype from = m_checkFrom, to = m_checkTo, edited = m_checkRowsOf;
    const int editedRows = m_checkRows;
    // Taken over and reset before the work starts, so that lines reported while it runs are
    // collected afresh for another check. A hidden pane drops the range, as showing it paints
    // everything anyway.
    m_checkFrom = m_checkTo = m_checkRowsOf = -1;
    if (from < 0 || !m_buffer || !isVisible())
        return;
    syncRevision();
    // A line that keeps its rows is painted alone when its text or colours changed; one whose rows
    // changed moves those below it, and the rest of the view is painted.
    QRegion changed;
    const qsizetype rows = visibleLineCount();
    const int height = viewport()->height(), width = viewport()->width();
    const auto paintFrom = [&](qint64 top) { viewport()->update(0, int(std::max<qint64>(top, 0)), width, height); };
    // With word wrap this can lie above the view: if two rows of the top line are scrolled off, it
    // starts at minus two line heights.
    qint64 top = lineTopY(rowToLine(std::min(m_top, std::max<qsizetype>(0, rows - 1))));
    for (qsizetype row = m_top; row < rows && top < height; ++row) {
        const qsizetype line = rowToLine(row);
        if (line > to)
            break;
        if (line < from) {
            top += qint64(lineRows(line)) * m_lineHeight;
            continue;
        }
        // For a long line laid out in pieces the old row count is not at hand to compare, so
        // everything from its top down is painted.
        if (wrappedLine(line)) {
            paintFrom(top);
            return;
        }
        auto it = m_layouts.find(line);
        bool repaint = line == edited || it == m_layouts.end();
        // The edited line's rows before the edit come from the value that bufferChanged stored,
        // since its layout may be gone by now. For another line without a layout -1 says that the
        // old count is unknown, and the comparison below is skipped.
        const int before = line == edited ? editedRows : it == m_layouts.end() ? -1 : it->second.rows;
        if (it != m_layouts.end() && it->second.stale) {
            // What the paint would do: the layout stays when the formats are the same.
            if (m_preedit.isEmpty() && LineFormats(line, it->second.layout->text().size()) == it->second.layout->formats()) {
                it->second.stale = false;
            } else {
                m_layouts.erase(it);
                repaint = true;
            }
        }
        const int after = lineRows(line);
        // If the line had 2 rows and now has 3, the lines under it shift by one row, so the view
        // is painted from here to the bottom and the walk ends.
        if (before >= 0 && after != before) {
            paintFrom(top);
            return;
        }
        if (repaint)
            changed += QRect(0, int(std::max<qint64>(top, -m_lineHeight)), width, after * m_lineHeight);
        top += qint64(after) * m_lineHeight;
    }
    if (!changed.isEmpty())
        viewport()->update(changed);
}

// ----- properties ------------------------------------------------------------------------------------

QVariant TGenericTextEditor::GetProperty(int dispId) const
{
    switch (dispId) {
    case dispAppearance: return m_appearance;
    case dispBackColor: return m_backColor;
    case dispBorderStyle: return m_borderStyle;
    case dispForeColor: return m_foreColor;
    case dispFont: return m_font;
    case dispEnabled: return isEnabled();
    // The buffer travels as a bare pointer in the variant, without its type. SetProperty casts it
    // back unchecked, so the value given there has to be a TTextBuffer stored in the same way.
    case dispDocument: return QVariant::fromValue(static_cast<void *>(m_buffer));
    case dispRedraw: return m_redraw;
    case dispScrollbarHorizontal: return m_scrollH;
    case dispScrollbarVertical: return m_scrollV;
    case dispShowHidden: return m_showHidden;
    case dispAutoIndent: return m_autoIndent;
    case dispOverType: return m_overType;
    case dispRightMarginVisible:
    case dispShowRightMargin: return m_rightMarginVisible;
    case dispReadOnly: return m_readOnly;
    case dispDragDropEdit: return m_dragDropEdit;
    case dispWordWrap: return m_wordWrap;
    case dispHideSelection: return m_hideSelection;
    case dispTabSize: return m_tabSize;
    case dispSelectionTextColor: return m_selTextColor;
    case dispSelectionBackColor: return m_selBackColor;
    case dispViewWhitespace: return m_viewWhitespace;
    case dispRightMargin: return m_rightMargin;
    case dispShowLineNumber: return m_showLineNumber;
    case dispWhitespaceCharacter: return int(m_whitespaceChar.unicode());
    case dispLineCharacterSize: return m_lineCharacterSize;
    case dispInactiveSelectionTextColor: return m_inactiveSelTextColor;
    case dispInactiveSelectionBackColor: return m_inactiveSelBackColor;
    case dispGutterWidth: return m_gutterWidth;
    case dispGutterGapWidth: return m_gutterGapWidth;
    case dispGutterPattern: return m_gutterPattern;
    case dispDimWhitespace: return m_dimWhitespace;
    case dispDirectionLTR: return m_directionLTR;
    case dispMultilangual: return m_multilangual;
    case dispTabAsSpaces: return m_tabAsSpaces;
    case dispShowToolTips: return m_showToolTips;
    }
    throw EOleError(u"Unknown property %1"_s.arg(dispId));
}

void TGenericTextEditor::SetProperty(int dispId, const QVariant &value)
{
    // colour and number throw before the field is assigned, so a refused value leaves the property
    // as it was. A value out of range is an error here, while setters such as SetTabSize clamp: a
    // tab size of 0 throws through this method but becomes 1 in a direct call.
    auto colour = [&]() {
        QColor c = value.value<QColor>();
        if (!c.isValid())
            throw EOleError(u"Invalid colour for property %1"_s.arg(dispId));
        return c;
    };
    auto number = [&](int low, int high) {
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok || n < low || n > high)
            throw EOleError(u"Invalid value for property %1"_s.arg(dispId));
        return n;
    };
    auto relayout = [&] {
        dropLayouts();
        updateScrollBars();
        viewport()->update();
    };
    switch (dispId) {
    case dispAppearance:
        m_appearance = number(0, 1);
        setFrameShape(m_appearance == 0 || m_borderStyle == 0 ? QFrame::StyledPanel : QFrame::Box);
        return;
    case dispBackColor: m_backColor = colour(); viewport()->update(); return;
    case dispBorderStyle:
        m_borderStyle = number(0, 1);
        setFrameShape(m_borderStyle ? QFrame::Box : QFrame::StyledPanel);
        return;
    case dispForeColor: m_foreColor = colour(); relayout(); return;
    case dispFont: {
        // Read before the layouts go, because it tells whether the caret was on screen at the last
        // paint. Another font changes how many rows the wrapped lines above take and can push the
        // caret out.
        const bool keepCaret = m_wordWrap && m_caretWasInView;
        m_font = value.value<QFont>();
        updateMetrics();
        relayout();
        if (keepCaret)
            EnsureCaretVisible();
        return;
    }
    case dispEnabled: setEnabled(value.toBool()); return;
    case dispDocument: SetDocument(static_cast<TTextBuffer *>(value.value<void *>())); return;
    case dispRedraw:
        m_redraw = value.toBool();
        // Requests to repaint are ignored while updates are off, so the whole view is asked for
        // when they come back.
        viewport()->setUpdatesEnabled(m_redraw);
        if (m_redraw)
            viewport()->update();
        return;
    case dispScrollbarHorizontal: m_scrollH = value.toBool(); updateScrollBars(); return;
    case dispScrollbarVertical: m_scrollV = value.toBool(); updateScrollBars(); return;
    case dispShowHidden: m_showHidden = value.toBool(); viewport()->update(); return;
    case dispAutoIndent: m_autoIndent = number(0, 1); return;
    case dispOverType: SetOverType(value.toBool()); return;
    case dispRightMarginVisible:
    case dispShowRightMargin: SetRightMarginVisible(value.toBool()); return;
    case dispReadOnly: m_readOnly = value.toBool(); return;
    case dispDragDropEdit: m_dragDropEdit = value.toBool(); return;
    case dispWordWrap: SetWordWrap(value.toBool()); return;
    case dispHideSelection: m_hideSelection = value.toBool(); viewport()->update(); return;
    case dispTabSize: SetTabSize(number(1, 64)); return;
    case dispSelectionTextColor: m_selTextColor = colour(); viewport()->update(); return;
    case dispSelectionBackColor: m_selBackColor = colour(); viewport()->update(); return;
    case dispViewWhitespace: m_viewWhitespace = value.toBool(); viewport()->update(); return;
    case dispRightMargin: SetRightMargin(number(1, 10000)); return;
    case dispShowLineNumber: SetShowLineNumber(value.toBool()); return;
    case dispWhitespaceCharacter: m_whitespaceChar = QChar(char16_t(number(1, 0xFFFF))); viewport()->update(); return;
    case dispLineCharacterSize: m_lineCharacterSize = number(0, 1000); return;
    case dispInactiveSelectionTextColor: m_inactiveSelTextColor = colour(); viewport()->update(); return;
    case dispInactiveSelectionBackColor: m_inactiveSelBackColor = colour(); viewport()->update(); return;
    case dispGutterWidth: SetGutterWidth(number(0, 10000)); return;
    case dispGutterGapWidth: m_gutterGapWidth = number(0, 1000); relayout(); return;
    case dispGutterPattern: SetGutterPattern(value.toBool()); return;
    case dispDimWhitespace: SetDimWhitespace(value.toBool()); return;
    case dispDirectionLTR:
        m_directionLTR = value.toBool();
        // Raised as in updateMetrics and SetTabSize, because the direction too changes how text is
        // laid out.
        ++m_metricsSerial;
        relayout();
        return;
    case dispMultilangual: m_multilangual = value.toBool(); return;
    case dispTabAsSpaces: SetTabAsSpaces(value.toBool()); return;
    case dispShowToolTips: SetShowToolTips(value.toBool()); return;
    }
    throw EOleError(u"Unknown property %1"_s.arg(dispId));
}

void TGenericTextEditor::SetOverType(bool on)
{
    // The event is fired for a real change and not when the same mode is set again, which keeps a
    // host that sets the mode from its own handler from looping.
    if (m_overType == on)
        return;
    m_overType = on;
    viewport()->update();
    fire([&] {
        if (OnOverTypeChange)
            OnOverTypeChange(on);
    });
}

void TGenericTextEditor::SetRightMarginVisible(bool on)
{
    m_rightMarginVisible = on;
    viewport()->update();
}

void TGenericTextEditor::SetWordWrap(bool on)
{
    if (m_wordWrap == on)
        return;
    // Taken before the layouts are dropped, as it describes the view at its last paint. The top
    // line stays, but the row within it is reset, since it has a meaning with word wrap alone.
    const bool keepCaret = m_caretWasInView;
    m_wordWrap = on;
    m_topRow = 0;
    m_wrappedDirty = true;
    horizontalScrollBar()->setValue(0);
    dropLayouts();
    updateScrollBars();
    if (keepCaret)
        EnsureCaretVisible();
    viewport()->update();
    notifySizeChange();
}

void TGenericTextEditor::SetTabSize(int size)
{
    m_tabSize = std::clamp(size, 1, 64);
    ++m_metricsSerial;
    dropLayouts();
    viewport()->update();
}

void TGenericTextEditor::SetRightMargin(int column)
{
    m_rightMargin = std::max(1, column);
    viewport()->update();
}

void TGenericTextEditor::SetShowLineNumber(bool on)
{
    m_showLineNumber = on;
    dropLayouts(); // the wrap width changes
    updateScrollBars();
    viewport()->update();
}

void TGenericTextEditor::SetGutterWidth(int width)
{
    m_gutterWidth = std::max(0, width);
    // The gutter takes its width from the text area, so with word wrap the lines break at other
    // places.
    dropLayouts();
    updateScrollBars();
    viewport()->update();
}

void TGenericTextEditor::SetGutterPattern(bool on)
{
    m_gutterPattern = on;
    viewport()->update();
}

void TGenericTextEditor::SetDimWhitespace(bool on)
{
    m_dimWhitespace = on;
    viewport()->update();
}

void TGenericTextEditor::SetShowToolTips(bool on)
{
    if (m_showToolTips == on)
        return;
    m_showToolTips = on;
    fire([&] {
        if (OnShowToolTipsChange)
            OnShowToolTipsChange(on);
    });
}

// ----- geometry --------------------------------------------------------------------------------------

void TGenericTextEditor::updateMetrics()
{
    QFontMetrics fm(m_font);
    // Height and width are kept at 1 or more because rows and columns are found by dividing by
    // them; a font that reports 0 would otherwise end in a division by zero.
    m_lineHeight = std::max(1, fm.height());
    m_charWidth = std::max(1, fm.horizontalAdvance(u'M'));
    m_ascent = fm.ascent();
    m_charAdvance = std::max<qreal>(1, QFontMetricsF(m_font).horizontalAdvance(u'x'));
    ++m_metricsSerial;
}

// A pane without a buffer counts as one line, so that "line count minus one" stays a usable line
// number in the row arithmetic.
qsizetype TGenericTextEditor::lineCount() const { return m_buffer ? m_buffer->GetLineCount() : 1; }

int TGenericTextEditor::TextAreaLeft() const
{
    int width = m_gutterWidth;
    if (m_showLineNumber) {
        // Digits of the highest line number: 12345 lines give 5, and with one cell of room 6
        // cells. Fewer than 3 digits are counted as 3, so the text does not jump sideways when a
        // short document passes 10 or 100 lines.
        int digits = 1;
        for (qsizetype n = lineCount(); n >= 10; n /= 10)
            ++digits;
        width += m_charWidth * (std::max(digits, 3) + 1);
    }
    // The gap belongs to the gutter: with neither a gutter nor line numbers the text area starts
    // at 0.
    if (width > 0)
        width += m_gutterGapWidth;
    return width;
}

int TGenericTextEditor::textWidth() const
{
    // The lower bound of four characters gives word wrap a usable width even when the gutter fills
    // the pane.
    return std::max(m_charWidth * 4, viewport()->width() - TextAreaLeft() - 2 * TextMargin);
}

int TGenericTextEditor::rowsOnScreen() const { return std::max(1, viewport()->height() / m_lineHeight); }

void TGenericTextEditor::refreshFoldLines() const
{
    // The tables are made again when first asked for after a change, so code that changes m_folds
    // has to set m_foldLinesDirty; otherwise rows are counted with the old folds.
    if (!m_foldLinesDirty)
        return;
    m_foldLinesDirty = false;
    m_foldLines.clear();
    m_hiddenBefore.clear();
    qsizetype hidden = 0;
    for (const Fold &f : m_folds) {
        qsizetype first = 0, last = -1;
        if (m_buffer) {
            first = m_buffer->GetLineFromOffset(f.start) + 1;
            last = m_buffer->GetLineFromOffset(f.end);
        }
        // An entry is added even for a fold that hides nothing, because foldAtLine answers an
        // index into this list that callers use on m_folds.
        m_foldLines.emplace_back(first, last);
        m_hiddenBefore.push_back(hidden);
        if (last >= first)
            hidden += last - first + 1;
    }
    m_hiddenBefore.push_back(hidden);
}

qsizetype TGenericTextEditor::visibleLineCount() const
{
    refreshFoldLines();
    // The last entry is the total number of hidden lines; after a refresh it exists even when
    // there are no folds.
    return lineCount() - m_hiddenBefore.back();
}

qsizetype TGenericTextEditor::lineToRow(qsizetype line) const
{
    refreshFoldLines();
    qsizetype hidden = 0;
    for (size_t i = 0; i < m_foldLines.size(); ++i) {
        const auto [first, last] = m_foldLines[i];
        if (last < first)
            continue;
        if (line < first)
            break;
        if (line <= last)
            return first - 1 - hidden; // a hidden line: the row of its fold's line
        hidden += last - first + 1;
    }
    return line - hidden;
}

qsizetype TGenericTextEditor::rowToLine(qsizetype row) const
{
    refreshFoldLines();
    qsizetype line = row;
    for (const auto &[first, last] : m_foldLines) {
        if (last < first)
            continue;
        if (first <= line)
            line += last - first + 1;
        else
            break;
    }
    return std::min(line, lineCount() - 1);
}

bool TGenericTextEditor::isHidden(qsizetype line) const
{
    refreshFoldLines();
    for (const auto &[first, last] : m_foldLines)
        if (line >= first && line <= last)
            return true;
    return false;
}

qsizetype TGenericTextEditor::foldAtLine(qsizetype line) const
{
    refreshFoldLines();
    // Finds the fold by the visible line just above its first hidden one, which is where its
    // marker is drawn. Folds that hide nothing are passed over.
    for (size_t i = 0; i < m_foldLines.size(); ++i)
        if (m_foldLines[i].second >= m_foldLines[i].first && m_foldLines[i].first == line + 1)
            return qsizetype(i);
    return -1;
}

namespace {

// Reads a buffer's characters one at a time, a chunk around the place asked for at a time, so that a
// scan in either direction reads each chunk once.
class TChunkReader {
public:
    // The length is taken once, so the buffer must not change while a reader is in use.
    explicit TChunkReader(const TTextBuffer &buffer) : m_buffer(buffer), m_length(buffer.GetLength()) {}
    qsizetype length() const { return m_length; }
    // The character at i; 0 outside the text.
    char16_t at(qsizetype i)
    {
        // Answering 0 outside the text spares the scans a bounds test: it is neither a blank, a
        // name character nor a bracket, so they end there.
        if (i < 0 || i >= m_length)
            return 0;
        if (i < m_base || i >= m_base + m_count) {
            // The chunk starts half its size before the place asked for: offset 100000 loads 91808
            // to 108191, so neighbours on both sides are there for the next calls.
            m_base = std::max<qsizetype>(0, i - Chunk / 2);
            m_count = m_buffer.ReadText(m_base, std::min(Chunk, m_length - m_base), m_chunk.data());
        }
        return m_chunk[size_t(i - m_base)];
    }

private:
    static constexpr qsizetype Chunk = 16384;
    const TTextBuffer &m_buffer;
    qsizetype m_length;
    std::array<char16_t, Chunk> m_chunk{};
    qsizetype m_base = 0;
    qsizetype m_count = 0;
};

bool isNameChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u':' ||
           c == u'_' || c == u'.';
}

// Start tags that have no end tag.
bool isEmptyElement(const QString &name)
{
    static const QStringList empty = {u"AREA"_s, u"BASE"_s,  u"BASEFONT"_s, u"BR"_s,   u"COL"_s,   u"EMBED"_s,
                                      u"FRAME"_s, u"HR"_s,   u"IMG"_s,      u"INPUT"_s, u"ISINDEX"_s, u"LINK"_s,
                                      u"META"_s, u"PARAM"_s, u"SOURCE"_s,   u"TRACK"_s, u"WBR"_s};
    // The name comes as it is written in the text, in either case, whereas the block index
    // compares names it has already turned to upper case.
    return empty.contains(name, Qt::CaseInsensitive);
}

// The tag name written at i (just after "<" or "</"); empty when none.
QString nameAt(TChunkReader &text, qsizetype i)
{
    QString name;
    // A longer name comes back cut to 64 characters. The block index does not pair names of more
    // than 64, so the lookup that follows finds nothing for them.
    while (isNameChar(text.at(i)) && name.size() < 64)
        name += QChar(text.at(i++));
    return name;
}

// Just after the ">" that ends the tag whose name ends at i (or i when the tag runs on too long).
qsizetype tagEnd(TChunkReader &text, qsizetype i)
{
    for (qsizetype k = i; k < text.length() && k < i + 4096; ++k)
        if (text.at(k) == u'>')
            return k + 1;
    return i;
}

} // namespace

namespace {
// Texts longer than this have their blocks found in steps between the events of the window.
constexpr qsizetype BlocksAtOnce = qsizetype(1) << 20;
// The time a step of that takes.
constexpr qint64 BlockStepMs = 5;
} // namespace

// Brings the block data up to date and tells whether the index is complete. Two things are stamped
// with buffer and revision separately: the answers per line go with a new revision, as line
// numbers may have moved, while the index outlives an edit that keeps the pairs, because
// bufferChanged shifts it and moves its stamp on.
bool TGenericTextEditor::dropStaleBlocks() const
{
    const qint64 revision = m_buffer->GetRevision();
    if (m_blockBuffer != m_buffer || m_blockRevision != revision) {
        m_blockHeads.clear();
        m_blockFeet.clear();
        m_blockBuffer = m_buffer;
        m_blockRevision = revision;
    }
    if (m_blockIndexBuffer != m_buffer || m_blockIndexRevision != revision) {
        m_blockIndexBuffer = m_buffer;
        m_blockIndexRevision = revision;
        // Up to 1048576 characters are indexed on the spot. A longer text is read in steps from a
        // timer, which needs an application with an event loop; without one it too is built at
        // once.
        if (m_buffer->GetLength() <= BlocksAtOnce || !QCoreApplication::instance()) {
            m_blocks.Build(*m_buffer);
        } else {
            m_blocks.Begin(*m_buffer);
            auto *self = const_cast<TGenericTextEditor *>(this);
            // The timer is made once and used again for later builds. Single shot with interval 0
            // means one step per round of the event loop, so input and painting get their turn in
            // between.
            if (!m_blockTimer) {
                self->m_blockTimer = new QTimer(self);
                m_blockTimer->setSingleShot(true);
                m_blockTimer->setInterval(0);
                connect(m_blockTimer, &QTimer::timeout, self, &TGenericTextEditor::buildBlocksStep);
            }
            m_blockTimer->start();
        }
    }
    return m_blocks.Complete();
}

void TGenericTextEditor::buildBlocksStep()
{
    // An edit since the build began: the next paint begins it again.
    if (!m_buffer || m_blockIndexBuffer != m_buffer || m_blockIndexRevision != m_buffer->GetRevision() || m_blocks.Complete())
        return;
    // While the text is not read to its end, the timer is armed again and nothing is repainted,
    // since BlockHead and BlockFoot answer none until the index is complete.
    const bool done = kv::RunIdleSlice(BlockStepMs, [&] { return m_blocks.Step(*m_buffer, 65536); });
    if (!done) {
        m_blockTimer->start();
        return;
    }
    // The markers of the lines in view.
    m_blockHeads.clear();
    m_blockFeet.clear();
    // The fold markers stand left of the text, so that strip alone has changed.
    viewport()->update(QRect(0, 0, TextAreaLeft(), viewport()->height()));
}

// Finds the block that a line opens and answers its range from the start of that line to just
// after the closing tag or brace, or -1 twice. A line is a head if its first visible character
// begins a start tag, or else if its last one is "{". The last line of the text cannot be a head,
// as a block has to close on a later line.
std::pair<qsizetype, qsizetype> TGenericTextEditor::BlockHead(qsizetype line) const
{
    constexpr std::pair<qsizetype, qsizetype> none{-1, -1};
    if (!m_buffer || line < 0 || line + 1 >= m_buffer->GetLineCount() || !dropStaleBlocks())
        return none;
    if (auto found = m_blockHeads.find(line); found != m_blockHeads.end())
        return found->second;
    std::pair<qsizetype, qsizetype> block = none;
    TChunkReader text(*m_buffer);
    const qsizetype lineStart = m_buffer->GetLineStart(line);
    const qsizetype lineEnd = lineStart + m_buffer->GetLineLength(line);
    const qsizetype nextLine = m_buffer->GetLineStart(line + 1);
    qsizetype first = lineStart;
    while (first < lineEnd && (text.at(first) == u' ' || text.at(first) == u'\t'))
        ++first;
    qsizetype last = lineEnd - 1;
    while (last >= first && (text.at(last) == u' ' || text.at(last) == u'\t'))
        --last;
    // A named start tag settles the matter: a "{" at the end of the same line is not looked at,
    // even if the tag turns out to have no partner.
    const QString name = text.at(first) == u'<' ? nameAt(text, first + 1) : QString();
    if (!name.isEmpty() && !isEmptyElement(name)) {
        const qsizetype close = m_blocks.CloseOf(first);
        // CloseOf answers -1 for a tag without a partner, which fails this test too.
        if (close >= nextLine)
            block = {lineStart, tagEnd(text, close + 2 + name.size())};
    } else if (last >= first && text.at(last) == u'{') {
        const qsizetype close = m_blocks.CloseOf(last);
        if (close >= nextLine)
            block = {lineStart, close + 1};
    }
    // A line without a block is stored as well, so a repaint does not scan it again.
    // dropStaleBlocks empties the store at the next revision.
    m_blockHeads.emplace(line, block);
    return block;
}

// Finds the block that a line closes, judged by its first visible character: an end tag or "}".
// The index gives the opening place, and the range itself is taken from BlockHead of that line, so
// head and foot of a block answer the same range.
std::pair<qsizetype, qsizetype> TGenericTextEditor::BlockFoot(qsizetype line) const
{
    constexpr std::pair<qsizetype, qsizetype> none{-1, -1};
    if (!m_buffer || line <= 0 || line >= m_buffer->GetLineCount() || !dropStaleBlocks())
        return none;
    if (auto found = m_blockFeet.find(line); found != m_blockFeet.end())
        return found->second;
    std::pair<qsizetype, qsizetype> block = none;
    TChunkReader text(*m_buffer);
    const qsizetype lineStart = m_buffer->GetLineStart(line);
    const qsizetype lineEnd = lineStart + m_buffer->GetLineLength(line);
    qsizetype first = lineStart;
    while (first < lineEnd && (text.at(first) == u' ' || text.at(first) == u'\t'))
        ++first;
    qsizetype opening = -1;
    if ((text.at(first) == u'<' && text.at(first + 1) == u'/' && !nameAt(text, first + 2).isEmpty()) || text.at(first) == u'}')
        opening = m_blocks.OpenOf(first);
    // The opening line must be the head of this very block.
    if (opening >= 0) {
        const qsizetype head = m_buffer->GetLineFromOffset(opening);
        const auto candidate = BlockHead(head);
        // One line can open several blocks, but BlockHead tells of one. If "<ul><li>" opens two
        // and "</li>" stands on an earlier line than "</ul>", the head's range ends on the line of
        // "</ul>", so the line of "</li>" is not marked as a foot.
        if (head < line && candidate.second > lineStart && candidate.second <= lineEnd)
            block = candidate;
    }
    m_blockFeet.emplace(line, block);
    return block;
}

qsizetype TGenericTextEditor::TopLine() const { return rowToLine(m_top); }

QString TGenericTextEditor::LineText(qsizetype line) const
{
    if (!m_buffer || line < 0 || line >= m_buffer->GetLineCount())
        return QString();
    return m_buffer->GetText(m_buffer->GetLineStart(line), m_buffer->GetLineLength(line));
}

QTextOption TGenericTextEditor::TextOption(bool wrap, qreal width) const
{
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // Measured in the screen font; the print code takes this option and then sets a distance in
    // the printer's metrics over it.
    option.setTabStopDistance(QFontMetricsF(m_font).horizontalAdvance(u' ') * m_tabSize);
    option.setTextDirection(m_directionLTR ? Qt::LeftToRight : Qt::RightToLeft);
    Q_UNUSED(width);
    return option;
}

void TGenericTextEditor::rebuildStyles() const
{
    // A style's number is its place in m_styleFormats. The list is emptied first and filled in
    // order, so numbers and entries cannot drift apart.
    m_stylesValid = true;
    m_styleFormats.clear();
    IColourManager *colours = nullptr;
    try {
        colours = m_connection ? m_connection->GetColourManager() : nullptr;
        const int count = colours ? colours->GetStyleCount() : 0;
        for (int i = 0; i < count; ++i) {
            const TSyntaxStyle style = colours->GetStyle(i);
            QTextCharFormat f;
            // The parts the style's mask leaves out are the view's own.
            if (style.Foreground.isValid() && (style.Mask & kv::stylemask::Text))
                f.setForeground(style.Foreground);
            if (style.Background.isValid() && (style.Mask & kv::stylemask::Background))
                f.setBackground(style.Background);
            if (style.Mask & kv::stylemask::Effects) {
                if (style.Bold)
                    f.setFontWeight(QFont::Bold);
                if (style.Italic)
                    f.setFontItalic(true);
                if (style.Curly)
                    f.setUnderlineStyle(QTextCharFormat::WaveUnderline);
                else if (style.Underline)
                    f.setFontUnderline(true);
            }
            // Pushed even when no part of the style applies: leaving an empty one out would shift
            // the numbers of those after it.
            m_styleFormats.push_back(f);
        }
    } catch (const std::exception &e) {
        // Styles read before the failure stay usable. For a number that is missing from the list
        // styleFormat answers an empty format, and the text is drawn in the base colour.
        qWarning("editor: the colour manager failed: %s", e.what());
    }
}

QTextCharFormat TGenericTextEditor::styleFormat(int style) const
{
    // Tag highlighting adds styles as it meets new colours.
    if (!m_stylesValid || (style >= 0 && size_t(style) >= m_styleFormats.size()))
        rebuildStyles();
    if (style >= 0 && size_t(style) < m_styleFormats.size())
        return m_styleFormats[size_t(style)];
    return QTextCharFormat();
}

QList<QTextLayout::FormatRange> TGenericTextEditor::LineFormats(qsizetype line, qsizetype lineLength, qsizetype from,
                                                                qsizetype to) const
{
    // A window of a long line asks for the runs of its part only.
    const bool part = from > 0 || (to >= 0 && to < lineLength);
    // Ranges are counted from the start of the line even when just a part is asked for;
    // partFormats turns them into window positions. The stale test compares this list with the one
    // a layout was made with, so the same colours have to give the same list in the same order.
    QList<QTextLayout::FormatRange> ranges;
    QTextLayout::FormatRange base;
    base.start = 0;
    base.length = int(lineLength);
    base.format.setForeground(m_foreColor);
    // The first range covers the whole line in the view's text colour, so characters that no style
    // reaches are coloured too. It is the whole answer when there is no connection.
    ranges.append(base);
    if (!m_connection)
        return ranges;
    auto clip = [&](const TStyleRun &run, QTextLayout::FormatRange &range) {
        // Runs that are empty or begin outside the line are dropped, and one that runs past its
        // end is shortened: in a line of 10 characters a run at 7 of length 6 becomes 7 with
        // length 3.
        if (run.Start < 0 || run.Length <= 0 || run.Start >= lineLength)
            return false;
        range.start = run.Start;
        range.length = int(std::min<qsizetype>(run.Length, lineLength - run.Start));
        return true;
    };
    try {
        for (const TStyleRun &run : part ? m_connection->LineStylesIn(line, from, to) : m_connection->LineStyles(line)) {
            QTextLayout::FormatRange range;
            if (!clip(run, range))
                continue;
            range.format = styleFormat(run.Style);
            if (!range.format.isEmpty())
                ranges.append(range);
        }
        IColourManager *colours = m_connection->GetColourManager();
        for (const TStyleRun &run : part ? m_connection->LineMarkersIn(line, from, to) : m_connection->LineMarkers(line)) {
            QTextLayout::FormatRange range;
            if (!clip(run, range) || !colours)
                continue;
            const TMarkerStyle marker = colours->GetMarkerStyle(run.Style);
            // A marker draws an underline or nothing: it needs bit 1 of its mask and effect bit 4
            // or 8. When both effect bits are set, the wave is drawn.
            if (!(marker.Mask & 1) || !(marker.Effects & (4 | 8)))
                continue;
            range.format.setUnderlineStyle(marker.Effects & 8 ? QTextCharFormat::WaveUnderline
                                                              : QTextCharFormat::SingleUnderline);
            // A colour of -1 is the editor's own (the text's).
            if ((marker.Mask & 8) && marker.Colour != 0xFFFFFFFFu)
                range.format.setUnderlineColor(colourFromRgb(marker.Colour));
            ranges.append(range);
        }
    } catch (const std::exception &e) {
        // What was collected before the failure is still returned, so a line is painted with
        // partial colours rather than not at all.
        qWarning("editor: colouring of line %lld failed: %s", qlonglong(line), e.what());
    }
    return ranges;
}

// The x of a position from the start of the line. In a windowed layout the window is measured, and
// characters outside it count as one cell. With cell 8, a window of 3072 characters from 2048 that
// measures 24600 wide, position 1000 is at 8000, and position 5220 at 16384 + 24600 + 800 = 41784.
qreal TGenericTextEditor::CachedLayout::xOf(qsizetype pos) const
{
    if (!windowed) {
        QTextLine tl = layout->lineForTextPosition(int(pos));
        return tl.isValid() ? tl.cursorToX(int(pos)) : 0;
    }
    const qsizetype end = base + windowLength();
    if (pos < base)
        return qreal(pos) * cell;
    if (pos > end)
        return baseX + windowWidth + qreal(pos - end) * cell;
    return baseX + layout->lineAt(0).cursorToX(int(pos - base));
}

// The way back from xOf for a windowed layout, with the same three zones: before the window, after
// it and inside. Outside it, the cell is rounded down when the character under x is wanted and to
// the nearest edge when a caret place is. The result is clipped, since x may lie left of the line
// or past its end.
qsizetype TGenericTextEditor::CachedLayout::posAt(qreal x, QTextLine::CursorPosition mode) const
{
    const qsizetype end = base + windowLength();
    qsizetype pos = 0;
    if (x < baseX)
        pos = qsizetype(mode == QTextLine::CursorOnCharacter ? std::floor(x / cell) : std::round(x / cell));
    else if (x > baseX + windowWidth)
        pos = end + qsizetype(mode == QTextLine::CursorOnCharacter ? std::floor((x - baseX - windowWidth) / cell)
                                                                  : std::round((x - baseX - windowWidth) / cell));
    else
        pos = base + layout->lineAt(0).xToCursor(x - baseX, mode);
    return std::clamp<qsizetype>(pos, 0, length);
}

qreal TGenericTextEditor::CachedLayout::width() const
{
    // For a plain layout this is the width of the last row, not of the widest: paintLine needs the
    // place where the line's text ends, to put the fold box and the selected line break after it.
    if (!windowed)
        return layout->lineAt(layout->lineCount() - 1).naturalTextWidth();
    return baseX + windowWidth + qreal(length - base - windowLength()) * cell;
}

QList<QTextLayout::FormatRange> TGenericTextEditor::partFormats(qsizetype line, qsizetype fullLength, qsizetype from,
                                                                 qsizetype to) const
{
    QList<QTextLayout::FormatRange> formats;
    for (QTextLayout::FormatRange range : LineFormats(line, fullLength, from, to)) {
        // Cuts each range to the window and counts it from there. For a window from 1024 to 3072,
        // a range over 1000 to 1099 becomes start 0, length 76.
        const qsizetype start = std::max<qsizetype>(range.start, from);
        const qsizetype end = std::min<qsizetype>(range.start + range.length, to);
        if (end <= start)
            continue;
        range.start = int(start - from);
        range.length = int(end - start);
        formats.append(range);
    }
    return formats;
}

// Answers the line's layout, from the cache or made now. The reference stays good while other
// lines are added, but ends when this line's entry is erased, so callers must not hold it over
// dropLayouts, trimLayouts or a second layoutInView of the line.
TGenericTextEditor::CachedLayout &TGenericTextEditor::layoutFor(qsizetype line) const
{
    auto it = m_layouts.find(line);
    if (it != m_layouts.end()) {
        CachedLayout &c = it->second;
        if (!c.stale)
            return c;
        // A stale layout whose formats came out the same is used again, which saves breaking the
        // line anew. With text being composed it is made again in any case, because the composed
        // text is part of the layout.
        if (m_preedit.isEmpty() && LineFormats(line, c.layout->text().size()) == c.layout->formats()) {
            c.stale = false;
            return c;
        }
        m_layouts.erase(it);
    }
    CachedLayout cached;
    // A line outside the text gets length 0 and so an empty layout of one row, not an error.
    const qsizetype fullLength = m_buffer && line >= 0 && line < m_buffer->GetLineCount() ? m_buffer->GetLineLength(line) : 0;
    cached.length = fullLength;
    cached.cell = std::max(1, m_charWidth);
    QString text;
    QList<QTextLayout::FormatRange> formats;
    // Windows are used without word wrap alone; with it, long lines are cut into pieces by
    // wrappedLine instead.
    if (!m_wordWrap && fullLength > LongLine) {
        // The window: the columns in view, with a margin on each side, on a 1024-character grid so
        // that scrolling a little keeps it.
        const qsizetype lineStart = m_buffer->GetLineStart(line);
        const qsizetype columns = viewport()->width() / std::max(1, int(cached.cell)) + 1;
        // EnsureCaretVisible sets m_windowAround to have the window centred on the caret before
        // the view has scrolled there. Otherwise it follows the horizontal scroll position.
        const qsizetype firstColumn = m_windowAround >= 0 ? std::max<qsizetype>(0, m_windowAround - columns / 2)
                                                          : qsizetype(horizontalScrollBar()->value() / cached.cell);
        qsizetype from = std::max<qsizetype>(0, (firstColumn - WindowMargin) / 1024 * 1024);
        qsizetype to = std::min(fullLength, (firstColumn + columns + WindowMargin + 1023) / 1024 * 1024);
        // Keeps at least one character in the window when the view is scrolled far right of this
        // line's end, as happens when another line is longer.
        from = std::min(from, std::max<qsizetype>(0, to - 1));
        // Never split a surrogate pair at either end.
        auto lowSurrogateAt = [&](qsizetype at) {
            const QString c = m_buffer->GetText(lineStart + at, 1);
            return !c.isEmpty() && c[0].isLowSurrogate();
        };
        if (from > 0 && lowSurrogateAt(from))
            --from;
        if (to < fullLength && lowSurrogateAt(to))
            ++to;
        cached.windowed = true;
        cached.base = from;
        // The same estimate of one cell per character that xOf makes for places before the window,
        // so positions run on across its left edge.
        cached.baseX = qreal(from) * cached.cell;
        text = m_buffer->GetText(lineStart + from, to - from);
        formats = partFormats(line, fullLength, from, to);
    } else {
        text = LineText(line);
        formats = LineFormats(line, text.size());
    }
    cached.layout = std::make_unique<QTextLayout>(text, m_font);
    const qreal width = m_wordWrap ? qreal(textWidth()) : NoWrapWidth;
    cached.layout->setTextOption(TextOption(m_wordWrap, width));
    cached.layout->setFormats(formats);
    if (!m_preedit.isEmpty() && m_buffer && m_buffer->GetLineFromOffset(m_caret) == line) {
        // The composed text is not in the buffer. It is put into the layout of the caret's line,
        // at a place counted from the window's start, and left out when the caret lies outside the
        // window.
        const qsizetype at = m_caret - m_buffer->GetLineStart(line) - cached.base;
        if (at >= 0 && at <= text.size())
            cached.layout->setPreeditArea(int(at), m_preedit);
    }
    cached.layout->setCacheEnabled(true);
    cached.layout->beginLayout();
    int rows = 0;
    for (;;) {
        QTextLine tl = cached.layout->createLine();
        if (!tl.isValid())
            break;
        tl.setLineWidth(width);
        // Rows are set apart by the view's line height, not by their own. Scrolling, hit tests and
        // the gutter compute a place as row times line height, and the text has to stand just
        // there.
        tl.setPosition(QPointF(0, rows * m_lineHeight));
        ++rows;
    }
    cached.layout->endLayout();
    // An empty line still takes one row, so the heights summed over lines cannot lose one.
    cached.rows = std::max(1, rows);
    if (cached.windowed)
        cached.windowWidth = cached.layout->lineAt(0).naturalTextWidth();
    // The widest line laid out so far sets the range of horizontal scrolling. It grows as lines
    // come into view and starts again at 0 with another buffer, a reload or a change found by
    // syncRevision.
    if (!m_wordWrap)
        m_maxLineWidth = std::max(m_maxLineWidth, cached.windowed ? cached.width() : cached.layout->maximumWidth());
    return m_layouts.emplace(line, std::move(cached)).first->second;
}

// Like layoutFor, but makes sure that the window of a long line covers the columns on screen.
// After scrolling sideways the cached window may end too soon; it is then thrown away and made
// around the new position. An edge that is the line's own beginning or end counts as covered.
TGenericTextEditor::CachedLayout &TGenericTextEditor::layoutInView(qsizetype line) const
{
    CachedLayout &c = layoutFor(line);
    if (!c.windowed)
        return c;
    const qreal left = horizontalScrollBar()->value();
    const qreal right = left + viewport()->width();
    const bool coversLeft = c.base == 0 || c.baseX <= left;
    const bool coversRight = c.base + c.windowLength() >= c.length || c.baseX + c.windowWidth >= right;
    if (coversLeft && coversRight)
        return c;
    m_layouts.erase(line);
    return layoutFor(line);
}

void TGenericTextEditor::dropLayouts()
{
    // For long wrapped lines just the layouts of their pieces go, while the entries stay. Code
    // that also wants these worked out again sets m_wrappedDirty.
    m_layouts.clear();
    for (auto &[line, wrapped] : m_wrapped)
        wrapped.DropLayouts();
}

void TGenericTextEditor::trimLayouts()
{
    trimPieces(MaxPieceLayouts / 2);
    // Nothing is dropped until the cache has clearly outgrown the screen: with 40 rows on screen,
    // from 136 layouts on. Then lines from one screen above the top to one below the bottom stay,
    // so small scrolls find their layouts ready.
    if (m_layouts.size() < size_t(rowsOnScreen()) * 3 + 16)
        return;
    const qsizetype first = rowToLine(std::max<qsizetype>(0, m_top - rowsOnScreen()));
    const qsizetype last = rowToLine(m_top + 2 * rowsOnScreen());
    // Goes over the cache itself, as it may hold lines from anywhere in the text that a search or
    // a caret move laid out.
    for (auto it = m_layouts.begin(); it != m_layouts.end();) {
        if (it->first < first || it->first > last)
            it = m_layouts.erase(it);
        else
            ++it;
    }
}

bool TGenericTextEditor::lineAtY(int y, qsizetype &line, int &lineTop) const
{
    const qsizetype rows = visibleLineCount();
    if (!m_wordWrap) {
        // A y above the view counts as the row just above the top one. Plain division would round
        // -5 to 0 and name the top row itself. Dragging a selection upwards out of the view relies
        // on this to scroll back row by row.
        const qsizetype row = m_top + (y >= 0 ? y / m_lineHeight : -1);
        if (row < 0 || row >= rows)
            return false;
        line = rowToLine(row);
        lineTop = int((row - m_top) * m_lineHeight);
        return true;
    }
    // The top line may begin above the view. With 2 rows scrolled off and rows of 20 it starts at
    // -40, so y 10 falls into its third row.
    qint64 top = -qint64(m_topRow) * m_lineHeight;
    for (qsizetype row = m_top; row < rows; ++row) {
        const qsizetype l = rowToLine(row);
        const qint64 height = qint64(lineRows(l)) * m_lineHeight;
        if (y < top + height) {
            // Above the first row on screen: the caller is told that there is no line and decides
            // for itself.
            if (y < top)
                return false;
            line = l;
            lineTop = int(std::max<qint64>(top, -(1 << 30)));
            return true;
        }
        top += height;
        if (top > viewport()->height() + m_lineHeight * 4 && y < top)
            break;
    }
    return false;
}

// The y of a line's first row in the view, negative above it. The results are held within 2 to the
// power of 29 either way, so that adding a line's height in int arithmetic cannot overflow.
int TGenericTextEditor::lineTopY(qsizetype line) const
{
    const qsizetype row = lineToRow(line);
    if (!m_wordWrap)
        return int(std::clamp<qsizetype>((row - m_top) * m_lineHeight, -(1 << 29), 1 << 29));
    // Lines above the top are placed by the scroll bar's count of rows, which saves laying out
    // what is not on screen.
    if (row < m_top)
        return int(std::clamp<qsizetype>((rowsBefore(row) - scrollRow()) * m_lineHeight, -(1 << 29), 1 << 29));
    qint64 top = -qint64(m_topRow) * m_lineHeight;
    for (qsizetype r = m_top; r < row; ++r) {
        top += qint64(lineRows(rowToLine(r))) * m_lineHeight;
        // Far below the view an exact place is of no use: the remaining lines count one row each,
        // up to 1048576 of them, and are not laid out. Results are exact down to a little under
        // the bottom edge.
        if (top > viewport()->height() + m_lineHeight)
            return int(std::min<qint64>(top + std::min<qsizetype>(row - r, 1 << 20) * m_lineHeight, 1 << 29));
    }
    return int(top);
}

qsizetype TGenericTextEditor::offsetAt(QPoint p, bool *onText) const
{
    if (onText)
        *onText = false;
    if (!m_buffer)
        return 0;
    qsizetype line = 0;
    int top = 0;
    if (!lineAtY(p.y(), line, top)) {
        // Above the view the start of the top line is answered, below the last line the end of the
        // text, so a drag outside still gives a usable offset.
        if (p.y() < 0)
            return m_buffer->GetLineStart(rowToLine(m_top));
        return m_buffer->GetLength();
    }
    const qreal x = p.x() - TextAreaLeft() - TextMargin + horizontalScrollBar()->value();
    // Which row of a wrapped line was hit, counted from its top, which may lie above the view.
    const qsizetype sub = std::max<qsizetype>(0, (qsizetype(p.y()) - top) / m_lineHeight);
    return m_buffer->GetLineStart(line) + posInLine(line, sub, x, onText);
}

QRectF TGenericTextEditor::caretRect() const
{
    int x = 0, y = 0;
    OffsetToDocPoint(m_caret, x, y);
    int cx = 0, cy = 0;
    DocPointToClient(x, y, cx, cy);
    return QRectF(cx, cy, m_overType ? m_charWidth : 1, m_lineHeight);
}

// Sets range and position of both scroll bars from the layout. The place that the pane holds in
// m_top and m_topRow leads and the bars follow; it is changed here just when it no longer exists,
// after text or folds went. announce tells whether a move of the vertical bar is reported to the
// host.
void TGenericTextEditor::updateScrollBars(bool announce)
{
    QScrollBar *v = verticalScrollBar();
    QScrollBar *h = horizontalScrollBar();
    setVerticalScrollBarPolicy(m_scrollV ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(m_scrollH && !m_wordWrap ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const qsizetype rows = TotalRows();
    const int page = rowsOnScreen();
    qsizetype maxTop = rows - page;
    if (m_wordWrap) {
        // Short lines count one row whatever they wrap to, so the last line may stand at the top;
        // a long last line counts its rows, and its last page ends the view.
        const TWrappedLine *last = wrappedLine(rowToLine(visibleLineCount() - 1));
        if (!last || last->Rows() < page)
            maxTop = rows - 1;
    }
    // Changing the range can make the bar move its value, which calls scrollContentsBy. The flag
    // keeps that call from replacing the position stored in the pane.
    m_syncingScroll = true;
    v->setRange(0, int(std::clamp<qsizetype>(maxTop, 0, INT_MAX)));
    v->setPageStep(page);
    v->setSingleStep(1);
    m_syncingScroll = false;
    const int areaWidth = std::max(0, viewport()->width() - TextAreaLeft() - TextMargin);
    if (m_wordWrap) {
        h->setRange(0, 0);
    } else {
        // One character is added so that the caret after the longest line can be seen: width 1001,
        // character 8 and an area of 600 give a maximum of 409.
        h->setRange(0, std::max(0, int(std::ceil(m_maxLineWidth)) + m_charWidth - areaWidth));
        h->setPageStep(std::max(1, areaWidth));
        h->setSingleStep(m_charWidth);
    }
    // The position stays where it is; the scroll bar follows it.
    const TWrappedLine *topLine = m_topRow > 0 ? wrappedLine(rowToLine(m_top)) : nullptr;
    // The line at the top may have fewer rows than before or may no longer be a long one; the row
    // within it is held to what it has now.
    m_topRow = topLine ? std::min(m_topRow, topLine->Rows() - 1) : 0;
    qsizetype value = scrollRow();
    // The position lies past the new end, for instance after lines were deleted or folded, so it
    // is brought back to the last one possible.
    if (value > v->maximum() || m_top >= visibleLineCount()) {
        value = std::min<qsizetype>(value, v->maximum());
        positionAt(value, m_top, m_topRow);
    }
    if (v->value() != value) {
        m_syncingScroll = true;
        v->setValue(int(value));
        m_syncingScroll = false;
        if (announce)
            scrolled();
    }
}

void TGenericTextEditor::scrollContentsBy(int, int dy)
{
    // The bar is just being set to a position that the pane already holds; taking it back from the
    // bar would undo the finer place within a wrapped line.
    if (m_syncingScroll)
        return;
    QScrollBar *v = verticalScrollBar();
    // Taken before anything moves, because laying out rows below changes the maximum that it is
    // compared with.
    const bool atEnd = m_wordWrap && v->maximum() > 0 && v->value() == v->maximum();
    if (m_wordWrap && dy > 0 && dy <= 4 * rowsOnScreen() && !atEnd) {
        // A short scroll up: the rows it brings in are counted first, so that the text moves by
        // exactly those rows even where their pieces' rows were estimates.
        layOutAbove(dy);
        positionAt(std::max<qsizetype>(0, scrollRow() - dy), m_top, m_topRow);
        updateScrollBars(false);
    } else {
        positionAt(v->value(), m_top, m_topRow);
    }
    if (atEnd && layOutLastPage()) {
        // The end of the scroll bar is the end of the text: its last rows, counted now, may have
        // moved the end.
        updateScrollBars();
        if (v->value() != v->maximum()) {
            m_syncingScroll = true;
            v->setValue(v->maximum());
            m_syncingScroll = false;
            positionAt(v->value(), m_top, m_topRow);
        }
    }
    scrolled();
}

void TGenericTextEditor::scrolled()
{
    viewport()->update();
    int x = 0, y = 0;
    GetScrollPosition(x, y);
    fire([&] {
        if (OnScrollPositionChange)
            OnScrollPositionChange(x, y);
    });
}

void TGenericTextEditor::resizeEvent(QResizeEvent *event)
{
    // With word wrap, a caret in view stays in view at the new wrap width.
    const bool keepCaret = m_wordWrap && event->oldSize().isValid() && m_caretWasInView;
    // The base class runs first, so that the viewport has its new size when rows and wrap width
    // are taken from it.
    TTolvOleControl::resizeEvent(event);
    if (m_wordWrap)
        dropLayouts();
    updateScrollBars();
    // A view that grows shows more of the text above rather than empty room below its end: a page
    // scrolled while its pane was still small (a caret placed at start-up) opens from its first line.
    if (event->size().height() > event->oldSize().height()) {
        const qsizetype top = scrollRow();
        // Of 100 rows, a view grown from 10 to 30 rows that stood at row 90 goes back to row 70
        // and is full again.
        const qsizetype fill = std::max<qsizetype>(0, TotalRows() - rowsOnScreen());
        if (top > fill)
            scrollToRow(fill);
    }
    if (keepCaret)
        EnsureCaretVisible();
    placePendingCaret();
}

void TGenericTextEditor::placePendingCaret()
{
    // Waits until the view has a height of two rows. Both resizeEvent and showEvent call this,
    // since size and visibility may come in either order.
    if (!m_ensurePending || viewport()->height() < 2 * m_lineHeight)
        return;
    // Goes back to where the view stood before the caret was placed in the unfinished view, and
    // from there scrolls as little as the caret needs. EnsureCaretVisible clears the pending state
    // once the pane is visible.
    scrollToRow(std::min(scrollRow(), m_pendingTop));
    EnsureCaretVisible();
}

void TGenericTextEditor::showEvent(QShowEvent *event)
{
    TTolvOleControl::showEvent(event);
    placePendingCaret();
}

void TGenericTextEditor::GetDocumentExtent(int &width, int &height) const
{
    // Without word wrap the width is that of the widest line laid out so far and can still grow as
    // the user scrolls.
    width = m_wordWrap ? viewport()->width() - TextAreaLeft() : int(std::ceil(m_maxLineWidth)) + m_charWidth + TextMargin;
    height = int(std::min<qsizetype>(TotalRows() * m_lineHeight, INT_MAX));
}

void TGenericTextEditor::GetPageExtent(int &width, int &height) const
{
    width = std::max(0, viewport()->width() - TextAreaLeft());
    height = viewport()->height();
}

void TGenericTextEditor::GetScrollPosition(int &x, int &y) const
{
    x = horizontalScrollBar()->value();
    // Vertical positions are given in pixels but are whole rows. SetScrollPosition divides back,
    // so with rows of 20 a y of 50 leads to row 2 and is read back as 40.
    y = int(std::min<qsizetype>(scrollRow() * m_lineHeight, INT_MAX));
}

void TGenericTextEditor::SetScrollPosition(int x, int y)
{
    // The ranges are refreshed first, because a scroll bar cuts a value down to its current
    // maximum.
    updateScrollBars();
    horizontalScrollBar()->setValue(x);
    scrollToRow(y / m_lineHeight);
}

void TGenericTextEditor::GetCharCellSize(int &width, int &height) const
{
    width = m_charWidth;
    height = m_lineHeight;
}

void TGenericTextEditor::OffsetToDocPoint(qsizetype offset, int &x, int &y) const
{
    x = y = 0;
    if (!m_buffer)
        return;
    // An offset outside the text is taken as its nearest end, so callers get a place for it and no
    // error.
    offset = std::clamp<qsizetype>(offset, 0, m_buffer->GetLength());
    const qsizetype line = m_buffer->GetLineFromOffset(offset);
    const qsizetype row = lineToRow(line);
    qsizetype sub = 0;
    qreal px = 0;
    placeInLine(line, offset - m_buffer->GetLineStart(line), sub, px);
    x = int(px) + TextMargin;
    if (!m_wordWrap || row <= m_top) {
        y = int(std::min<qsizetype>((rowsBefore(row) + sub) * m_lineHeight, INT_MAX));
    } else {
        // Rows above the line on screen are laid out; the lines above the screen count their
        // rows as the scroll bar does.
        y = int(std::min<qsizetype>(scrollRow() * m_lineHeight + lineTopY(line) + sub * m_lineHeight, INT_MAX));
    }
}

void TGenericTextEditor::DocPointToClient(int x, int y, int &clientX, int &clientY) const
{
    // Adds the gutter and takes away the scrolling. At rows of 20 with row 40 on top, a document y
    // of 1000 becomes 200 in the view.
    clientX = x + TextAreaLeft() - horizontalScrollBar()->value();
    clientY = int(std::clamp<qint64>(qint64(y) - qint64(scrollRow()) * m_lineHeight, INT_MIN, INT_MAX));
}

TEditorHitTest TGenericTextEditor::HitTest(int x, int y) const
{
    TEditorHitTest hit;
    // Outside the viewport the default answer stands: area 0.
    if (!m_buffer || x < 0 || y < 0 || x >= viewport()->width() || y >= viewport()->height())
        return hit;
    qsizetype line = 0;
    int top = 0;
    const bool onLine = lineAtY(y, line, top);
    if (x < TextAreaLeft()) {
        hit.Area = 1;
        if (onLine) {
            hit.Line = line;
            hit.Offset = m_buffer->GetLineStart(line);
            const qsizetype fold = foldAtLine(line);
            // The marker is drawn beside the first row of a wrapped line, so its lower rows count
            // as plain gutter.
            if (fold >= 0 && y - top < m_lineHeight) {
                hit.Area = 4;
                hit.Start = m_folds[size_t(fold)].start;
                hit.End = m_folds[size_t(fold)].end;
            } else if (y - top < m_lineHeight && std::abs(x - TextAreaLeft()) > GutterGrip) {
                // The markers of a block that can fold: 5 where it opens, 6 where it closes.
                if (const auto head = BlockHead(line); head.first >= 0) {
                    hit.Area = 5;
                    std::tie(hit.Start, hit.End) = head;
                } else if (const auto foot = BlockFoot(line); foot.first >= 0) {
                    hit.Area = 6;
                    std::tie(hit.Start, hit.End) = foot;
                }
            }
        }
        return hit;
    }
    if (!onLine) {
        // Below the last line, the answer points at the end of the text with an empty range.
        hit.Area = 3;
        hit.Offset = m_buffer->GetLength();
        hit.Line = m_buffer->GetLineCount() - 1;
        hit.Start = hit.End = hit.Offset;
        return hit;
    }
    bool onText = false;
    hit.Offset = offsetAt(QPoint(x, y), &onText);
    hit.Line = line;
    hit.Start = hit.End = hit.Offset;
    // On a character: the range covers that one UTF-16 unit.
    if (onText) {
        hit.Area = 9;
        hit.End = hit.Offset + 1;
        return hit;
    }
    hit.Area = 2;
    const qsizetype fold = foldAtLine(line);
    if (fold >= 0) {
        // The "..." box after the text of a folded line.
        const qreal boxLeft = TextAreaLeft() + TextMargin - horizontalScrollBar()->value() + lineEndX(line) + m_charWidth / 2.0;
        // The box follows the last row of a wrapped line. Its measures repeat those with which
        // paintText draws it, so the two must be changed together or clicks miss the box.
        const int lastRowTop = top + (lineRows(line) - 1) * m_lineHeight;
        if (x >= boxLeft && x < boxLeft + 3 * m_charWidth + 4 && y >= lastRowTop) {
            hit.Area = 4;
            hit.Start = m_folds[size_t(fold)].start;
            hit.End = m_folds[size_t(fold)].end;
        }
    }
    return hit;
}

void TGenericTextEditor::MovePointerToCaret()
{
    const QRectF r = caretRect();
    QCursor::setPos(viewport()->mapToGlobal(QPoint(int(r.x()), int(r.y() + r.height() / 2))));
}

// ----- selection and caret -------------------------------------------------------------------------

qsizetype TGenericTextEditor::GetStart() const { return std::min(m_caret, m_anchor); }
// The length of the selection, not of the text. The caret may lie before the anchor, hence the
// absolute value; 0 means that nothing is selected.
qsizetype TGenericTextEditor::GetLength() const { return std::abs(m_caret - m_anchor); }

void TGenericTextEditor::notifySelection()
{
    // The last reported pair is remembered, so this can be called after anything that might have
    // moved the selection and stays silent if nothing did. It is stored before the event is fired,
    // so a handler that calls back in compares with the new state.
    if (m_notifiedAnchor == m_anchor && m_notifiedCaret == m_caret)
        return;
    m_notifiedAnchor = m_anchor;
    m_notifiedCaret = m_caret;
    const qsizetype anchor = m_anchor, caret = m_caret;
    fire([&] {
        if (OnSelectionChange)
            OnSelectionChange(anchor, caret);
    });
}

void TGenericTextEditor::notifySizeChange()
{
    fire([&] {
        if (OnDocumentSizeChange)
            OnDocumentSizeChange();
    });
}

// The way through which keys, mouse and edits place the caret. It clips the offset, moves or keeps
// the anchor, opens a fold that hides the target, scrolls to it, repaints what changed and reports
// the selection. Callers that set m_anchor themselves do so first and pass extend.
void TGenericTextEditor::setCaret(qsizetype caret, bool extend, bool keepColumn)
{
    const qsizetype length = m_buffer ? m_buffer->GetLength() : 0;
    caret = std::clamp<qsizetype>(caret, 0, length);
    ++m_useSerial; // the pieces the last move laid out may go from now on
    // A caret never stands inside a CR LF pair.
    if (m_buffer && caret > 0 && caret < length) {
        const QString pair = m_buffer->GetText(caret - 1, 2);
        if (pair == u"\r\n"_s)
            --caret;
    }
    const qsizetype oldCaret = m_caret, oldAnchor = m_anchor;
    // The scroll position before the move, to find out below whether EnsureCaretVisible or the
    // opened fold moved the view.
    const auto view = std::tuple(m_top, m_topRow, horizontalScrollBar()->value());
    m_caret = caret;
    if (!extend)
        m_anchor = caret;
    restartBlink();
    // Vertical moves pass keepColumn to go on aiming at the x they started from; other moves
    // forget it.
    if (!keepColumn)
        m_desiredX = -1;
    // The fold has to be opened before scrolling, since a hidden line has no row of its own to
    // scroll to.
    if (m_buffer && isHidden(m_buffer->GetLineFromOffset(caret)))
        m_viewState.Expand(caret, caret);
    EnsureCaretVisible();
    // The lines the caret and the selection left and reached are painted again (all of the view
    // when it scrolled).
    if (view == std::tuple(m_top, m_topRow, horizontalScrollBar()->value()))
        updateLinesOf(std::min({oldCaret, oldAnchor, m_caret, m_anchor}), std::max({oldCaret, oldAnchor, m_caret, m_anchor}));
    else
        viewport()->update();
    notifySelection();
}

void TGenericTextEditor::updateLinesOf(qsizetype from, qsizetype to)
{
    if (!m_buffer) {
        viewport()->update();
        return;
    }
    const qsizetype length = m_buffer->GetLength();
    const qsizetype first = m_buffer->GetLineFromOffset(std::clamp<qsizetype>(from, 0, length));
    const qsizetype last = m_buffer->GetLineFromOffset(std::clamp<qsizetype>(to, 0, length));
    // More than a screen of lines, or an end hidden in a fold, is painted as the whole view;
    // measuring each line would cost more than it saves.
    if (last - first > rowsOnScreen() || isHidden(first) || isHidden(last)) {
        viewport()->update();
        return;
    }
    const qint64 top = lineTopY(first);
    const qint64 bottom = qint64(lineTopY(last)) + qint64(lineRows(last)) * m_lineHeight;
    const qint64 height = viewport()->height();
    // The lines lie wholly above or below the view, so there is nothing to paint.
    if (bottom <= 0 || top >= height)
        return;
    const int y = int(std::max<qint64>(top, 0));
    viewport()->update(QRect(0, y, viewport()->width(), int(std::min(bottom, height) - y)));
}

void TGenericTextEditor::SetRange(qsizetype start, qsizetype end)
{
    const qsizetype length = m_buffer ? m_buffer->GetLength() : 0;
    // The anchor is clipped here and the end in setCaret. Passing an end before the start gives a
    // selection whose caret stands at its beginning.
    m_anchor = std::clamp<qsizetype>(start, 0, length);
    setCaret(end, true);
}

void TGenericTextEditor::SelectAll()
{
    m_anchor = 0;
    setCaret(m_buffer ? m_buffer->GetLength() : 0, true);
}

void TGenericTextEditor::MoveDocStart(bool extend) { setCaret(0, extend); }
void TGenericTextEditor::MoveDocEnd(bool extend) { setCaret(m_buffer ? m_buffer->GetLength() : 0, extend); }

qsizetype TGenericTextEditor::moveCount(qsizetype offset, int count, bool left) const
{
    if (!m_buffer)
        return 0;
    // One step is one grapheme cluster (UAX #29): a letter with its combining marks, an emoji
    // sequence, a flag, CR LF. The clusters are found in a window of text around the caret.
    constexpr qsizetype Window = 256;
    const qsizetype length = m_buffer->GetLength();
    for (int i = 0; i < count; ++i) {
        if (left ? offset <= 0 : offset >= length)
            break;
        // Moving left looks at up to 256 characters that end at the offset, moving right at those
        // that begin there, so a step in a very long line does not read all of it.
        const qsizetype start = left ? std::max<qsizetype>(0, offset - Window) : offset;
        const qsizetype end = left ? offset : std::min(length, offset + Window);
        const QString text = m_buffer->GetText(start, end - start);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(left ? text.size() : 0);
        const qsizetype step = left ? finder.toPreviousBoundary() : finder.toNextBoundary();
        // If no boundary is found or it makes no progress, one UTF-16 unit is taken, so the loop
        // moves on at each turn. For "e" with a combining accent at offset 10 the next boundary is
        // 2, and the caret goes to 12.
        if (step < 0 || start + step == offset)
            offset += left ? -1 : 1;
        else
            offset = start + step;
    }
    return offset;
}

// A negative count becomes 0: the caret stays, though without extend the selection still collapses
// to it.
void TGenericTextEditor::MoveCharLeft(int count, bool extend) { setCaret(moveCount(m_caret, std::max(count, 0), true), extend); }
void TGenericTextEditor::MoveCharRight(int count, bool extend) { setCaret(moveCount(m_caret, std::max(count, 0), false), extend); }

qsizetype TGenericTextEditor::wordRight(qsizetype offset) const
{
    if (!m_buffer)
        return 0;
    const qsizetype line = m_buffer->GetLineFromOffset(offset);
    const qsizetype start = m_buffer->GetLineStart(line);
    const QString text = LineText(line);
    qsizetype i = offset - start;
    // At the end of a line the move goes to the start of the next one, or to the end of the text
    // from the last line.
    if (i >= text.size())
        return line + 1 < m_buffer->GetLineCount() ? m_buffer->GetLineStart(line + 1) : m_buffer->GetLength();
    const int cls = charClass(text[i]);
    // Skips the rest of the run under the caret and then the blanks after it, so from the start of
    // "foo  bar" it lands on "b" at 5. From a blank just the blanks are skipped.
    if (cls != 0)
        while (i < text.size() && charClass(text[i]) == cls)
            ++i;
    while (i < text.size() && charClass(text[i]) == 0)
        ++i;
    return start + i;
}

qsizetype TGenericTextEditor::wordLeft(qsizetype offset) const
{
    if (!m_buffer)
        return 0;
    const qsizetype line = m_buffer->GetLineFromOffset(offset);
    const qsizetype start = m_buffer->GetLineStart(line);
    const QString text = LineText(line);
    // Held to the line's length, in case the offset lies within its line break.
    qsizetype i = std::min<qsizetype>(offset - start, text.size());
    if (i == 0)
        return line > 0 ? m_buffer->GetLineStart(line - 1) + m_buffer->GetLineLength(line - 1) : 0;
    // The mirror of wordRight: blanks first, then one run. In "foo  bar" the move from 5 lands on
    // 0. From the start of a line it goes to the end of the previous one.
    while (i > 0 && charClass(text[i - 1]) == 0)
        --i;
    if (i > 0) {
        const int cls = charClass(text[i - 1]);
        while (i > 0 && charClass(text[i - 1]) == cls)
            --i;
    }
    return start + i;
}

void TGenericTextEditor::MoveWordLeft(int count, bool extend)
{
    qsizetype p = m_caret;
    for (int i = 0; i < count; ++i)
        p = wordLeft(p);
    setCaret(p, extend);
}

void TGenericTextEditor::MoveWordRight(int count, bool extend)
{
    qsizetype p = m_caret;
    for (int i = 0; i < count; ++i)
        p = wordRight(p);
    setCaret(p, extend);
}

void TGenericTextEditor::MoveLineStart(bool extend)
{
    if (!m_buffer)
        return;
    // The start of the whole text line, even from a lower row of a wrapped one, and before its
    // indentation.
    setCaret(m_buffer->GetLineStart(m_buffer->GetLineFromOffset(m_caret)), extend);
}

void TGenericTextEditor::MoveLineEnd(bool extend)
{
    if (!m_buffer)
        return;
    const qsizetype line = m_buffer->GetLineFromOffset(m_caret);
    setCaret(m_buffer->GetLineStart(line) + m_buffer->GetLineLength(line), extend);
}

// Moves the caret by rows as seen on screen, over folds and through wrapped lines, aiming at the x
// where the vertical move began. Without word wrap a line is one row, and the target is found by
// arithmetic. With it the rows are walked one at a time, because how many a line has is known once
// it is laid out.
void TGenericTextEditor::moveVertically(int rows, bool extend)
{
    if (!m_buffer || rows == 0)
        return;
    qsizetype line = m_buffer->GetLineFromOffset(m_caret);
    const qsizetype pos = m_caret - m_buffer->GetLineStart(line);
    qsizetype sub = 0;
    qreal x = 0;
    placeInLine(line, pos, sub, x);
    // Remembered at the first of a series of vertical moves, so that the caret passing through a
    // short line returns to its old column on the next long one. setCaret is told to keep it.
    if (m_desiredX < 0)
        m_desiredX = int(x);
    const qsizetype lastRow = visibleLineCount() - 1;
    if (!m_wordWrap) {
        const qsizetype row = std::clamp<qsizetype>(lineToRow(line) + rows, 0, lastRow);
        // Moving up from the first row goes to the start of the text; moving down on the last row
        // keeps the caret's column.
        if (rows < 0 && row == 0 && lineToRow(line) == 0) {
            setCaret(0, extend, true);
            return;
        }
        line = rowToLine(row);
        setCaret(m_buffer->GetLineStart(line) + posInLine(line, 0, m_desiredX), extend, true);
        return;
    }
    // The row is followed as a piece and a row within it for a long line (-1 and the row in the
    // line otherwise), so that a piece laid out on the way, whose rows may differ from their
    // estimate, does not shift the count.
    TWrappedLine *wrapped = wrappedLine(line);
    int piece = -1;
    qsizetype row = sub;
    if (wrapped) {
        piece = wrapped->PieceOf(pos);
        row = sub - wrapped->RowsBefore(piece);
    }
    // The rows of the piece the walk is in, or of the whole line when it is not cut into pieces.
    // It reads line, wrapped and piece as they stand, so those are set before it is called.
    auto rowsOf = [&]() -> qsizetype {
        if (!wrapped)
            return layoutFor(line).rows;
        return std::max(1, pieceLayout(line, *wrapped, piece).lineCount());
    };
    // Enters a neighbouring line at its first row when moving down, and at the last row of its
    // last piece when moving up.
    auto enterLine = [&](qsizetype to, bool atEnd) {
        line = to;
        wrapped = wrappedLine(line);
        piece = wrapped ? (atEnd ? wrapped->PieceCount() - 1 : 0) : -1;
        row = atEnd ? rowsOf() - 1 : 0;
    };
    // Each step moves on to the next row of the piece, else to the next piece, else to the next
    // visible line. At the first or last line the walk ends early, and the caret takes the row it
    // has reached.
    for (int steps = std::abs(rows); steps > 0; --steps) {
        if (rows > 0) {
            if (row + 1 < rowsOf()) {
                ++row;
            } else if (wrapped && piece + 1 < wrapped->PieceCount()) {
                ++piece;
                row = 0;
            } else {
                const qsizetype shown = lineToRow(line);
                if (shown >= lastRow)
                    break;
                enterLine(rowToLine(shown + 1), false);
            }
        } else {
            if (row > 0) {
                --row;
            } else if (wrapped && piece > 0) {
                --piece;
                row = rowsOf() - 1;
            } else {
                const qsizetype shown = lineToRow(line);
                if (shown <= 0)
                    break;
                enterLine(rowToLine(shown - 1), true);
            }
        }
    }
    CachedLayout *c = wrapped ? nullptr : &layoutFor(line);
    QTextLayout &layout = wrapped ? pieceLayout(line, *wrapped, piece) : *c->layout;
    const qsizetype base = wrapped ? wrapped->PieceAt(piece).start : 0;
    const qsizetype length = wrapped ? wrapped->Length() : c->length;
    const bool lastPiece = !wrapped || piece + 1 == wrapped->PieceCount();
    QTextLine target = layout.lineAt(int(std::clamp<qsizetype>(row, 0, std::max(0, layout.lineCount() - 1))));
    int col = target.isValid() ? target.xToCursor(m_desiredX) : 0;
    // At a wrap point, or a piece's end, the place belongs to the next row; keep it on this one.
    const bool lastRowOfLayout = !target.isValid() || target.lineNumber() + 1 >= layout.lineCount();
    // A row over characters 0 to 39 ends at column 40, which is drawn as the start of the next
    // row. Taking 39 keeps the caret on the row it was sent to; otherwise the next move would
    // start one row too low.
    if (target.isValid() && col == target.textStart() + target.textLength() && (!lastRowOfLayout || !lastPiece))
        col = std::max(target.textStart(), col - 1);
    setCaret(m_buffer->GetLineStart(line) + std::clamp<qsizetype>(base + col, 0, length), extend, true);
}

void TGenericTextEditor::MoveLineUp(int count, bool extend) { moveVertically(-std::max(count, 0), extend); }
void TGenericTextEditor::MoveLineDown(int count, bool extend) { moveVertically(std::max(count, 0), extend); }

void TGenericTextEditor::MovePageUp(int count, bool extend)
{
    // A page is one row less than the screen, so a line of the old page stays in sight: 30 rows on
    // screen move by 29. The view is scrolled first and the caret then moved by as much, which
    // keeps it at about the same height.
    const int page = std::max(1, rowsOnScreen() - 1) * std::max(count, 0);
    scrollToRow(std::max<qsizetype>(0, scrollRow() - page));
    moveVertically(-page, extend);
}

void TGenericTextEditor::MovePageDown(int count, bool extend)
{
    const int page = std::max(1, rowsOnScreen() - 1) * std::max(count, 0);
    // Clipped, as scrollToRow takes what may be past the end.
    scrollToRow(std::min<qsizetype>(INT_MAX, scrollRow() + page));
    moveVertically(page, extend);
}

// Scrolls as little as needed to show the caret: vertically by rows, with a long wrapped line down
// to the row of the caret, and then sideways when lines do not wrap. A caret above the view goes
// to the top and one below it to the bottom. It scrolls even when the caret cannot be placed for
// good yet, and notes that it must be done again.
void TGenericTextEditor::EnsureCaretVisible()
{
    if (!m_buffer)
        return;
    const qsizetype line = m_buffer->GetLineFromOffset(m_caret);
    const qsizetype row = lineToRow(line);
    // A view not laid out yet (hidden, or shown but not given its size) has no page to speak of:
    // a caret on the second line would scroll the first away for good. Such a placing is done again
    // from where the view stood before it once the view has its size (placePendingCaret).
    if (!isVisible() || viewport()->height() < 2 * m_lineHeight) {
        // Just the first of several placings records the row, so that the later try starts from
        // the view as it was before them.
        if (!m_ensurePending)
            m_pendingTop = scrollRow();
        m_ensurePending = true;
    } else {
        m_ensurePending = false;
    }
    const int page = rowsOnScreen();
    TWrappedLine *wrapped = wrappedLine(line);
    // The caret's row within its line: a long wrapped line is scrolled to that row. The pieces a
    // screen above it are laid out first, so that the rows between are counted, not estimated.
    qsizetype sub = 0;
    if (wrapped) {
        const qsizetype pos = m_caret - m_buffer->GetLineStart(line);
        const int piece = wrapped->PieceOf(pos);
        QTextLine caretRow = pieceLayout(line, *wrapped, piece).lineForTextPosition(int(pos - wrapped->PieceAt(piece).start));
        // How many rows above the caret's are still to be laid out: with 30 rows on screen and the
        // caret on the fifth row of its piece, 31 - 5 = 26 are to come from the pieces before.
        int need = page + 1 - (caretRow.isValid() ? caretRow.lineNumber() + 1 : 1);
        for (int i = piece - 1; i >= 0 && need > 0; --i)
            need -= pieceLayout(line, *wrapped, i).lineCount();
        qreal x = 0;
        placeInLine(line, m_caret - m_buffer->GetLineStart(line), sub, x);
    }
    if (row < m_top || (row == m_top && sub < m_topRow)) {
        scrollToRow(rowsBefore(row) + sub);
    } else if (!m_wordWrap && row >= m_top + page) {
        // The caret's row becomes the last on screen: row 100 with a page of 30 gives top row 71.
        scrollToRow(row - page + 1);
    } else if (m_wordWrap && (row > m_top || wrapped)) {
        // Only lines near the screen are measured from its top; otherwise, and when the caret's
        // line does not fit, it goes to the bottom of the screen, measured upwards from it.
        const int below = wrapped ? int(std::min<qsizetype>(sub + 1, 1 << 20)) : layoutFor(line).rows;
        bool fits = false;
        // lineTopY lays out the lines on its way, so it is asked just for lines within two screens
        // of the top; one further away is taken as not fitting.
        if (row - m_top < 2 * qsizetype(page))
            fits = qint64(lineTopY(line)) + qint64(below) * m_lineHeight <= viewport()->height();
        if (!fits) {
            const int screen = std::max(1, viewport()->height() / m_lineHeight);
            // The rows of this line down to the caret fill the screen by themselves, so the view
            // starts inside the line, with the caret's row as its last.
            if (wrapped && below >= screen) {
                scrollToRow(rowsBefore(row) + sub + 1 - screen);
            } else {
                int height = below * m_lineHeight;
                qsizetype top = row, topRow = 0;
                // Walks upwards, adding whole lines while they fit above the caret's. With room
                // for 30 rows, 3 taken and lines of 4 above, six lines fit (27 rows) and the
                // seventh would need 31.
                while (top > 0) {
                    const qsizetype aboveLine = rowToLine(top - 1);
                    const int aboveRows = lineRows(aboveLine);
                    if (height + aboveRows * m_lineHeight > viewport()->height()) {
                        // A long line above shows its last rows.
                        if (wrappedLine(aboveLine)) {
                            const int fit = (viewport()->height() - height) / m_lineHeight;
                            if (fit > 0) {
                                --top;
                                // Starts the view within the long line: with 50 rows and room for
                                // 3, its row 47 is at the top and 47 to 49 are seen.
                                topRow = aboveRows - fit;
                            }
                        }
                        break;
                    }
                    height += aboveRows * m_lineHeight;
                    --top;
                }
                scrollToRow(rowsBefore(top) + topRow);
            }
        }
    }
    if (!m_wordWrap) {
        // A long line's window is moved to the caret first, so that the caret's place is measured,
        // not estimated, and stays where it is put when the line is painted.
        const qsizetype pos = m_caret - m_buffer->GetLineStart(line);
        const CachedLayout &c = layoutFor(line);
        if (c.windowed && (pos < c.base || pos > c.base + c.windowLength())) {
            m_layouts.erase(line);
            m_windowAround = pos;
            layoutFor(line);
            // Reset at once, so that windows made for other lines follow the scroll position
            // again.
            m_windowAround = -1;
        }
        int x = 0, y = 0;
        OffsetToDocPoint(m_caret, x, y);
        QScrollBar *h = horizontalScrollBar();
        const int areaWidth = viewport()->width() - TextAreaLeft() - TextMargin;
        // Scrolled to the left, the caret gets four characters of text before it, so that typing
        // or moving on does not scroll at each step. The other side leaves the same room.
        if (x - TextMargin < h->value())
            h->setValue(std::max(0, x - TextMargin - m_charWidth * 4));
        else if (x + m_charWidth > h->value() + areaWidth) {
            // Laying out the caret's line may have made the text wider than the bar knows. Without
            // the refresh setValue would be cut to the old maximum and the caret stay out of
            // sight.
            if (h->maximum() < x + m_charWidth - areaWidth)
                updateScrollBars();
            h->setValue(x + m_charWidth * 4 - areaWidth);
        }
    }
}

// ----- editing ---------------------------------------------------------------------------------------

qsizetype TGenericTextEditor::adjust(qsizetype position, qsizetype start, qsizetype removed, qsizetype inserted, bool stick) const
{
    // Where a position lies after an edit. Take 3 characters removed at 10 and 5 put in: 9 stays,
    // 14 becomes 16, and a position from 10 to 13 goes to 10, or to 15 with stick. stick thus says
    // on which side of the inserted text a position at the edit ends up.
    if (position < start)
        return position;
    if (position > start + removed)
        return position - removed + inserted;
    if (position == start && removed == 0)
        return stick ? position + inserted : position;
    return stick ? start + inserted : start;
}

void TGenericTextEditor::bufferAboutToChange(qint32 start, qint32 removed, qint32)
{
    // The block index follows an edit that keeps its pairs by moving its offsets (the text put in is
    // looked at once it is in).
    m_editKeepsPairs = !kv::editor::TBlockIndex::ChangesPairs(*m_buffer, start, removed);
    // The index can be carried over if it is complete, belongs to the text as it was just before
    // this edit, and the removed characters hold nothing that makes a pair. The revision has to be
    // compared now, as the edit changes it.
    m_blockIndexKept = m_blockIndexBuffer == m_buffer && m_blockIndexRevision == m_buffer->GetRevision() &&
                       m_blocks.Complete() && m_editKeepsPairs;
    m_changeFirstLine = m_buffer->GetLineFromOffset(start);
    m_changeLastLine = m_buffer->GetLineFromOffset(std::min<qsizetype>(qsizetype(start) + removed, m_buffer->GetLength()));
    m_lineDelta = 0;
    // The rows of the edited line as they are on screen now. -1, for an edit over several lines or
    // a line without a full layout, makes bufferChanged repaint the whole view.
    m_changeRows = -1;
    if (m_changeFirstLine == m_changeLastLine)
        if (auto it = m_layouts.find(m_changeFirstLine); it != m_layouts.end() && !it->second.windowed)
            m_changeRows = it->second.rows;
}

void TGenericTextEditor::bufferLinesChanged(qint32, qint32 lineDelta)
{
    m_lineDelta = lineDelta;
    // Layouts of lines before the change stay, those after it move with the line numbers.
    std::unordered_map<qsizetype, CachedLayout> kept;
    for (auto &[line, cached] : m_layouts) {
        if (line < m_changeFirstLine)
            kept.emplace(line, std::move(cached));
        else if (line > m_changeLastLine)
            kept.emplace(line + lineDelta, std::move(cached));
    }
    m_layouts = std::move(kept);
}

// Brings everything that holds offsets in line with the edited text, in a set order: wrapped lines
// and block index, then caret, folds and bookmarks, then the scroll bars, which count rows with
// the new folds, and last the choice between painting one line and the whole view.
void TGenericTextEditor::bufferChanged(qint32 start, qint32 removed, qint32 inserted)
{
    updateWrapped(start, removed, inserted);
    m_editKeepsPairs = m_editKeepsPairs && !kv::editor::TBlockIndex::ChangesPairs(*m_buffer, start, inserted);
    if (m_blockIndexKept && m_blockIndexBuffer == m_buffer && m_editKeepsPairs) {
        m_blocks.Shift(start, removed, inserted);
        // The index now fits the new text, and its stamp says so. The -1 in the other branch
        // matches no revision, so dropStaleBlocks starts a new pass.
        m_blockIndexRevision = m_buffer->GetRevision();
    } else {
        m_blockIndexRevision = -1;
    }
    m_blockIndexKept = false;
    // A bare caret moves after text inserted at it; a selection does not take in text inserted at
    // its ends.
    const bool collapsed = m_anchor == m_caret;
    m_caret = adjust(m_caret, start, removed, inserted, collapsed);
    m_anchor = adjust(m_anchor, start, removed, inserted, collapsed);
    for (Fold &f : m_folds) {
        // The start holds still and the end moves on, so text typed at either end of a fold
        // becomes part of it.
        f.start = adjust(f.start, start, removed, inserted, false);
        f.end = adjust(f.end, start, removed, inserted, true);
    }
    for (TEditorBookmark &b : m_marks) {
        b.Start = adjust(b.Start, start, removed, inserted, false);
        // Text put in at a bookmark's place goes after it. The lower bound keeps the end from
        // falling before the start.
        b.End = std::max(b.Start, adjust(b.End, start, removed, inserted, false));
    }
    m_foldLinesDirty = true;
    const size_t foldsBefore = m_folds.size();
    // A fold whose lines have all gone is dropped.
    std::erase_if(m_folds, [&](const Fold &f) {
        return f.end <= f.start || m_buffer->GetLineFromOffset(f.start) == m_buffer->GetLineFromOffset(f.end);
    });
    m_foldLinesDirty = true;
    // While an undo or redo runs, the end of the latest change is noted; Undo and Redo place the
    // caret there afterwards.
    if (m_trackUndo)
        m_editCaret = qsizetype(start) + inserted;
    m_seenRevision = m_buffer->GetRevision();
    // The composed text is part of one line's layout. When the change came from elsewhere, the
    // caret may stand at another place in that line, so its layout is made again.
    if (!m_preedit.isEmpty() && !m_selfEdit)
        dropLineLayouts(m_buffer->GetLineFromOffset(m_caret));
    updateScrollBars();
    // An edit inside one line in view that keeps the line numbers, folds and tag pairs (so the fold
    // markers) of the others paints that line alone (checked once the edit is done: its colours
    // come after it).
    const qsizetype line = m_changeFirstLine;
    if (m_lineDelta == 0 && m_changeRows > 0 && m_editKeepsPairs && m_preedit.isEmpty() && foldsBefore == m_folds.size() &&
        !isHidden(line) && (m_checkRowsOf < 0 || m_checkRowsOf == line)) {
        // If the line is edited several times before the check runs, the first count is kept: it
        // is the one that matches what is on screen. An edit of a second line meanwhile fails the
        // test above and paints the whole view.
        if (m_checkRowsOf < 0)
            m_checkRows = m_changeRows;
        m_checkRowsOf = line;
        lineMayHaveChanged(line, line);
    } else {
        viewport()->update();
    }
    const qsizetype lines = lineCount();
    // Hosts hear of a new size when the number of lines changes, not for each character typed.
    if (lines != m_lastLineCount) {
        m_lastLineCount = lines;
        notifySizeChange();
    }
    // Edits of the pane itself and undo end in setCaret, which reports the selection once the
    // caret has its final place. For changes from outside this is the place to do it.
    if (!m_selfEdit && !m_trackUndo)
        notifySelection();
}

void TGenericTextEditor::syncRevision()
{
    // Called before painting and checking. If the revision differs from the one seen last, the
    // text has changed without bufferChanged having handled it, and what changed is not known.
    // Offsets are therefore just clipped to the new length, and layouts and row counts are made
    // from scratch.
    if (!m_buffer || m_buffer->GetRevision() == m_seenRevision)
        return;
    m_seenRevision = m_buffer->GetRevision();
    const qsizetype length = m_buffer->GetLength();
    m_caret = std::min(m_caret, length);
    m_anchor = std::min(m_anchor, length);
    for (auto &f : m_folds) {
        f.start = std::min(f.start, length);
        f.end = std::min(f.end, length);
    }
    // Clipping can bring both ends of a fold onto one line, where it would hide nothing.
    std::erase_if(m_folds, [&](const Fold &f) {
        return m_buffer->GetLineFromOffset(f.start) == m_buffer->GetLineFromOffset(f.end);
    });
    for (auto &b : m_marks) {
        b.Start = std::min(b.Start, length);
        b.End = std::min(b.End, length);
    }
    m_foldLinesDirty = true;
    m_maxLineWidth = 0;
    dropLayouts();
    m_wrappedDirty = true;
    m_lastLineCount = lineCount();
    updateScrollBars();
}

void TGenericTextEditor::bufferReloaded()
{
    // The whole text was replaced, so old offsets are not carried over. The revision is noted
    // first, which keeps the next paint from treating the reload as a missed change.
    m_seenRevision = m_buffer->GetRevision();
    m_caret = m_anchor = 0;
    m_top = 0;
    m_topRow = 0;
    m_folds.clear();
    m_foldLinesDirty = true;
    m_marks.clear();
    m_maxLineWidth = 0;
    dropLayouts();
    m_wrappedDirty = true;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    m_lastLineCount = lineCount();
    notifySizeChange();
    notifySelection();
}

// The common path of typing, pasting and deleting: the selected range is exchanged for the text in
// one ReplaceText, and the caret is set after it. With nothing selected it is a plain insertion;
// with nothing selected and no text it does nothing.
void TGenericTextEditor::replaceSelection(const QString &text)
{
    if (!m_buffer || m_readOnly)
        return;
    const qsizetype start = GetStart();
    const qsizetype length = GetLength();
    if (length == 0 && text.isEmpty())
        return;
    // While the flag is set, bufferChanged does not report the selection, because setCaret below
    // does so with the final place. It has to be cleared when the buffer throws as well, or later
    // outside changes would go unreported.
    m_selfEdit = true;
    try {
        m_buffer->ReplaceText(start, length, text);
    } catch (...) {
        m_selfEdit = false;
        throw;
    }
    m_selfEdit = false;
    setCaret(start + text.size(), false);
}

void TGenericTextEditor::deleteRange(qsizetype start, qsizetype end)
{
    // Selects the range without announcing it; the selection is reported after the deletion, when
    // setCaret runs.
    m_anchor = start;
    m_caret = end;
    replaceSelection(QString());
}

void TGenericTextEditor::TypeText(const QString &text)
{
    if (!m_buffer || m_readOnly || text.isEmpty())
        return;
    // Overtyping applies to a single character with nothing selected. Longer text is inserted, so
    // committed words do not eat what follows.
    if (m_overType && GetLength() == 0 && text.size() == 1) {
        const qsizetype line = m_buffer->GetLineFromOffset(m_caret);
        const qsizetype lineEnd = m_buffer->GetLineStart(line) + m_buffer->GetLineLength(line);
        // At the end of a line the character is inserted, so overtyping does not swallow the line
        // break.
        if (m_caret < lineEnd) {
            // Selects the grapheme cluster after the caret, so a letter goes together with its
            // accents. After the swap the anchor is at the old place and the caret behind the
            // cluster, and replaceSelection exchanges it.
            m_anchor = moveCount(m_caret, 1, false);
            std::swap(m_anchor, m_caret);
        }
    }
    replaceSelection(text);
}

void TGenericTextEditor::insertNewLine()
{
    if (!m_buffer || m_readOnly)
        return;
    QString text;
    switch (m_buffer->GetProperties().LineEndType) {
    case leMac: text = u"\r"_s; break;
    case leWindows: text = u"\r\n"_s; break;
    default: text = u"\n"_s; break;
    }
    if (m_autoIndent != aiNone) {
        const qsizetype start = GetStart();
        const qsizetype line = m_buffer->GetLineFromOffset(start);
        // The indent is taken from the part before the caret: with the caret at column 2 of a line
        // that starts with four blanks, the new line gets two.
        const QString lineText = LineText(line).left(start - m_buffer->GetLineStart(line));
        qsizetype n = 0;
        while (n < lineText.size() && (lineText[n] == u' ' || lineText[n] == u'\t'))
            ++n;
        text += lineText.left(n);
    }
    replaceSelection(text);
}

void TGenericTextEditor::insertTab()
{
    if (!m_buffer || m_readOnly)
        return;
    if (!m_tabAsSpaces) {
        replaceSelection(u"\t"_s);
        return;
    }
    const qsizetype start = GetStart();
    const qsizetype line = m_buffer->GetLineFromOffset(start);
    const QString before = LineText(line).left(start - m_buffer->GetLineStart(line));
    qsizetype column = 0;
    // Columns count tabs as the jump to the next stop. With tab size 4, a tab and "ab" end at
    // column 6, and two blanks are put in to reach 8.
    for (QChar c : before)
        column = c == u'\t' ? (column / m_tabSize + 1) * m_tabSize : column + 1;
    // The remainder is below the tab size, so at least one blank is inserted; on a tab stop it is
    // a full step.
    replaceSelection(QString(m_tabSize - column % m_tabSize, u' '));
}

void TGenericTextEditor::backspace()
{
    // A selection is deleted as it is; otherwise one step of moveCount goes, which takes a CR LF
    // pair or a letter with its marks in one stroke.
    if (GetLength() > 0)
        replaceSelection(QString());
    else if (m_caret > 0)
        deleteRange(moveCount(m_caret, 1, true), m_caret);
}

void TGenericTextEditor::deleteForward()
{
    if (GetLength() > 0)
        replaceSelection(QString());
    else if (m_buffer && m_caret < m_buffer->GetLength())
        deleteRange(m_caret, moveCount(m_caret, 1, false));
}

void TGenericTextEditor::Copy()
{
    if (!m_buffer || GetLength() == 0)
        return;
    QGuiApplication::clipboard()->setText(m_buffer->GetText(GetStart(), GetLength()));
}

void TGenericTextEditor::Cut()
{
    // Tested before Copy, so cutting in a read-only pane leaves the clipboard as it was. With
    // nothing selected Copy returns early and the clipboard stays too.
    if (m_readOnly)
        return;
    Copy();
    replaceSelection(QString());
}

void TGenericTextEditor::Paste()
{
    if (!m_buffer || m_readOnly)
        return;
    QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    // Pasted line breaks take the document's line-end type.
    QString lineEnd;
    switch (m_buffer->GetProperties().LineEndType) {
    case leMac: lineEnd = u"\r"_s; break;
    case leWindows: lineEnd = u"\r\n"_s; break;
    default: lineEnd = u"\n"_s; break;
    }
    // CR LF is reduced first; turning lone CRs first would make two line breaks of each pair.
    // After this the text holds LF alone and can be turned into the document's kind.
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    if (lineEnd != u"\n"_s)
        text.replace(u"\n"_s, lineEnd);
    replaceSelection(text);
}

void TGenericTextEditor::AfterDrop()
{
    EnsureCaretVisible();
    setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

// Undoes the front unit of the manager's list. The buffer reports the changes this makes through
// bufferChanged, which notes where the last one ended while m_trackUndo is set.
void TGenericTextEditor::Undo()
{
    IGenericUndoManager *undo = m_buffer ? m_buffer->GetUndoManager() : nullptr;
    if (!undo || m_readOnly)
        return;
    const QList<const IUndoUnit *> units = undo->EnumUndoable();
    if (units.isEmpty())
        return;
    // -1 stands for "no change was reported": the caret then stays where it is.
    m_editCaret = -1;
    m_trackUndo = true;
    try {
        undo->UndoTo(units.front());
    } catch (const std::exception &e) {
        qWarning("editor: undo failed: %s", e.what());
    }
    // Reached after an exception too, since it is caught above; a flag left set would keep later
    // changes from being reported.
    m_trackUndo = false;
    if (m_editCaret >= 0)
        setCaret(m_editCaret, false);
}

void TGenericTextEditor::Redo()
{
    IGenericUndoManager *undo = m_buffer ? m_buffer->GetUndoManager() : nullptr;
    if (!undo || m_readOnly)
        return;
    const QList<const IUndoUnit *> units = undo->EnumRedoable();
    if (units.isEmpty())
        return;
    m_editCaret = -1;
    // Works as in Undo: the flag makes bufferChanged note the place for the caret.
    m_trackUndo = true;
    try {
        undo->RedoTo(units.front());
    } catch (const std::exception &e) {
        qWarning("editor: redo failed: %s", e.what());
    }
    m_trackUndo = false;
    if (m_editCaret >= 0)
        setCaret(m_editCaret, false);
}

// ----- keyboard --------------------------------------------------------------------------------------

bool TGenericTextEditor::controlWantsKey(const QKeyEvent *event) const
{
    // Keys with Ctrl, Alt or Meta are not claimed here. Shift is not in the test, so extending a
    // selection with Shift and an arrow still counts as the editor's.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        return true;
    default: break;
    }
    const QString text = event->text();
    // Beyond the listed keys, those that type a printable character are wanted.
    return !text.isEmpty() && text.at(0).isPrint();
}

void TGenericTextEditor::controlKeyPress(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    // Accepted in advance, so each return below means that the key was used; the one path that
    // falls through to the end hands it back with ignore.
    event->accept();
    try {
        if (event->matches(QKeySequence::Copy)) {
            Copy();
            return;
        }
        if (event->matches(QKeySequence::Cut)) {
            Cut();
            return;
        }
        if (event->matches(QKeySequence::Paste)) {
            Paste();
            return;
        }
        if (event->matches(QKeySequence::Undo)) {
            Undo();
            return;
        }
        if (event->matches(QKeySequence::Redo)) {
            Redo();
            return;
        }
        if (event->matches(QKeySequence::SelectAll)) {
            SelectAll();
            return;
        }
        switch (event->key()) {
        case Qt::Key_Left:
            ctrl ? MoveWordLeft(1, shift) : MoveCharLeft(1, shift);
            return;
        case Qt::Key_Right:
            ctrl ? MoveWordRight(1, shift) : MoveCharRight(1, shift);
            return;
        case Qt::Key_Up:
            // With Ctrl the view scrolls by one row and the caret keeps its place in the text,
            // even if it leaves the screen.
            if (ctrl)
                verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
            else
                MoveLineUp(1, shift);
            return;
        case Qt::Key_Down:
            if (ctrl)
                verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
            else
                MoveLineDown(1, shift);
            return;
        case Qt::Key_Home:
            ctrl ? MoveDocStart(shift) : MoveLineStart(shift);
            return;
        case Qt::Key_End:
            ctrl ? MoveDocEnd(shift) : MoveLineEnd(shift);
            return;
        case Qt::Key_PageUp: MovePageUp(1, shift); return;
        case Qt::Key_PageDown: MovePageDown(1, shift); return;
        case Qt::Key_Backspace: backspace(); return;
        case Qt::Key_Delete: deleteForward(); return;
        case Qt::Key_Return:
        case Qt::Key_Enter: insertNewLine(); return;
        case Qt::Key_Tab: insertTab(); return;
        case Qt::Key_Insert:
            // Without modifiers the key switches overtype. With them it is taken but does nothing
            // here, as the clipboard shortcuts that use Insert were matched before the switch.
            if (!(mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
                SetOverType(!m_overType);
            return;
        default: break;
        }
        const QString text = event->text();
        // Ctrl together with Alt is not a command: on Windows AltGr arrives as that pair, and
        // characters typed with it must get through.
        const bool command = (mods & (Qt::ControlModifier | Qt::MetaModifier)) && !(mods & Qt::AltModifier);
        if (!text.isEmpty() && !command && text.at(0).isPrint()) {
            TypeText(text);
            return;
        }
    } catch (const std::exception &e) {
        // Exceptions from the buffer or a handler end here, because they must not pass through
        // Qt's event loop. The key stays accepted.
        qWarning("editor: key handling failed: %s", e.what());
        return;
    }
    event->ignore();
}

// ----- mouse and drag and drop -----------------------------------------------------------------------

void TGenericTextEditor::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const int shift = shiftFlags(event->modifiers());
    // The host hears of the press before the pane acts on it, for buttons other than the left one
    // too.
    fire([&] {
        if (On_IGenericTextEditorEvents_MouseDown)
            On_IGenericTextEditorEvents_MouseDown(buttonCode(event->button()), shift, p.x(), p.y());
    });
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton || !m_buffer)
        return;
    m_pressPos = p;
    // A press close to the gutter's edge starts resizing it and is tested before text and gutter
    // clicks, which it overlaps by a few pixels.
    if (std::abs(p.x() - TextAreaLeft()) <= GutterGrip && (m_gutterWidth > 0 || m_showLineNumber || p.x() <= GutterGrip)) {
        m_mouseMode = MouseMode::GutterResize;
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Qt has no event for a triple click: the third press comes as an ordinary one. It counts if
    // it follows the last double click within the system's interval and near the same place.
    if (m_lastDoubleClickMs >= 0 && now - m_lastDoubleClickMs < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (p - m_lastDoubleClickPos).manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
        // Used up, so a fourth press begins a new series.
        m_lastDoubleClickMs = -1;
        bool handled = false;
        fire([&] {
            if (OnMouseTriClk)
                OnMouseTriClk(1, shift, p.x(), p.y(), handled);
        });
        if (!handled) {
            const qsizetype line = m_buffer->GetLineFromOffset(offsetAt(p));
            m_anchor = m_buffer->GetLineStart(line);
            // The selection runs to the start of the next line and so takes the line break with
            // it; on the last line it ends with the text.
            setCaret(line + 1 < m_buffer->GetLineCount() ? m_buffer->GetLineStart(line + 1) : m_buffer->GetLength(), true);
            // The unit in which a drag extends the selection: 0 for characters, 1 for words and 2
            // for lines.
            m_clickGranularity = 2;
            m_mouseMode = MouseMode::Select;
        }
        return;
    }
    if (p.x() < TextAreaLeft())
        return;
    const qsizetype offset = offsetAt(p);
    if (m_dragDropEdit && !m_readOnly && GetLength() > 0 && offset >= GetStart() && offset < GetStart() + GetLength() &&
        !(event->modifiers() & Qt::ShiftModifier)) {
        // A press inside the selection may begin a drag, so the selection is kept for now. If the
        // button comes up without a drag, mouseReleaseEvent places the caret there. With Shift the
        // press extends the selection instead.
        m_mouseMode = MouseMode::DragPending;
        return;
    }
    m_clickGranularity = 0;
    m_mouseMode = MouseMode::Select;
    setCaret(offset, event->modifiers() & Qt::ShiftModifier);
}

void TGenericTextEditor::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    fire([&] {
        if (On_IGenericTextEditorEvents_MouseMove)
            On_IGenericTextEditorEvents_MouseMove(shiftFlags(event->modifiers()), p.x(), p.y());
    });
    // No button action is under way: just the pointer's shape follows its place, with the resize
    // shape over the same few pixels where a press would start resizing.
    if (m_mouseMode == MouseMode::None) {
        viewport()->setCursor(std::abs(p.x() - TextAreaLeft()) <= GutterGrip ? Qt::SplitHCursor
                              : p.x() < TextAreaLeft()                      ? Qt::ArrowCursor
                                                                            : Qt::IBeamCursor);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton))
        return;
    switch (m_mouseMode) {
    case MouseMode::GutterResize: {
        const int numbers = TextAreaLeft() - m_gutterWidth - (m_gutterWidth > 0 ? m_gutterGapWidth : 0);
        SetGutterWidth(std::max(0, p.x() - numbers - m_gutterGapWidth));
        return;
    }
    case MouseMode::Select: {
        qsizetype offset = offsetAt(p);
        if (m_clickGranularity == 1) {
            qsizetype ws = 0, wl = 0;
            // The far side of the word is taken, seen from the anchor. With the anchor at 10, a
            // pointer in the word from 20 to 25 gives 25, and in one from 2 to 6 it gives 2.
            if (m_buffer->FindWord(offset, ws, wl))
                offset = offset < m_anchor ? ws : ws + wl;
        } else if (m_clickGranularity == 2) {
            const qsizetype line = m_buffer->GetLineFromOffset(offset);
            offset = offset < m_anchor ? m_buffer->GetLineStart(line)
                                       : (line + 1 < m_buffer->GetLineCount() ? m_buffer->GetLineStart(line + 1) : m_buffer->GetLength());
        }
        setCaret(offset, true);
        return;
    }
    case MouseMode::DragPending: {
        // Small movements of the hand during a click do not start a drag.
        if ((p - m_pressPos).manhattanLength() < QGuiApplication::styleHints()->startDragDistance())
            return;
        // Reset before the drag, which runs its own event loop until the drop; moves that arrive
        // in the meantime must not start a second one.
        m_mouseMode = MouseMode::None;
        auto *mime = new QMimeData;
        mime->setText(m_buffer->GetText(GetStart(), GetLength()));
        g_drag = {this, m_buffer, GetStart(), GetStart() + GetLength(), false};
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        // The source text is deleted when the target took it as a move and has not removed it
        // itself. If this buffer received the text, dropEvent has done both halves, and deleting
        // here would take away other text.
        if (action == Qt::MoveAction && g_drag.pane == this && !g_drag.movedByDrop && !m_readOnly) {
            // Dropped somewhere else that took the text: it leaves this buffer.
            m_anchor = g_drag.start;
            m_caret = g_drag.end;
            replaceSelection(QString());
        }
        g_drag = {};
        return;
    }
    default: return;
    }
}

void TGenericTextEditor::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    fire([&] {
        if (On_IGenericTextEditorEvents_MouseUp)
            On_IGenericTextEditorEvents_MouseUp(buttonCode(event->button()), shiftFlags(event->modifiers()), p.x(), p.y());
    });
    // The press in the selection did not become a drag, so it was a click: the selection goes and
    // the caret is set.
    if (m_mouseMode == MouseMode::DragPending && m_buffer)
        setCaret(offsetAt(p), false);
    // A click on the gutter's edge that did not drag it places the caret like any other.
    if (m_mouseMode == MouseMode::GutterResize && m_buffer && p.x() >= TextAreaLeft() &&
        (p - m_pressPos).manhattanLength() < QGuiApplication::styleHints()->startDragDistance())
        setCaret(offsetAt(p), event->modifiers() & Qt::ShiftModifier);
    m_mouseMode = MouseMode::None;
}

void TGenericTextEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    bool handled = false;
    fire([&] {
        if (OnMouseDblClk)
            OnMouseDblClk(buttonCode(event->button()), shiftFlags(event->modifiers()), p.x(), p.y(), handled);
    });
    // Noted even when the host handles the double click, so that the triple click is still
    // recognised.
    m_lastDoubleClickMs = QDateTime::currentMSecsSinceEpoch();
    m_lastDoubleClickPos = p;
    if (handled || event->button() != Qt::LeftButton || !m_buffer || p.x() < TextAreaLeft())
        return;
    const qsizetype offset = offsetAt(p);
    qsizetype start = 0, length = 0;
    if (m_buffer->FindWord(offset, start, length)) {
        m_anchor = start;
        setCaret(start + length, true);
    }
    // Word-wise extension begins even when there was no word under the pointer; a drag then takes
    // words as it meets them.
    m_clickGranularity = 1;
    m_mouseMode = MouseMode::Select;
}

bool TGenericTextEditor::acceptsTextDrop(const QMimeData *data) const
{
    return m_buffer && !m_readOnly && m_dragDropEdit && data && data->hasText();
}

bool TGenericTextEditor::askDragOver(QDropEvent *event)
{
    bool accept = true;
    const QPoint p = event->position().toPoint();
    // Called when the host has set OnDragOver, which the callers test first. The answer starts as
    // true, so a handler that does not touch it accepts.
    fire([&] { OnDragOver(event->mimeData(), p.x(), p.y(), accept); });
    return accept;
}

void TGenericTextEditor::dragEnterEvent(QDragEnterEvent *event)
{
    // With a handler set, the host alone decides, so it can take data that the pane would refuse,
    // such as something other than text. Without one, the pane's own rule counts.
    if (OnDragOver ? !askDragOver(event) : !acceptsTextDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void TGenericTextEditor::dragMoveEvent(QDragMoveEvent *event)
{
    if (OnDragOver ? !askDragOver(event) : !acceptsTextDrop(event->mimeData())) {
        event->ignore();
        m_dropCaret = -1;
        viewport()->update();
        return;
    }
    if (acceptsTextDrop(event->mimeData())) {
        // Shows where dropped text would go. It is set just for data the pane can insert itself,
        // not for what the host alone accepts.
        m_dropCaret = offsetAt(event->position().toPoint());
        // A move needs a source pane over this same buffer and no Ctrl key; text from elsewhere is
        // copied.
        const bool copy = (event->modifiers() & Qt::ControlModifier) || g_drag.buffer != m_buffer;
        event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
    }
    event->accept();
    viewport()->update();
}

void TGenericTextEditor::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dropCaret = -1;
    viewport()->update();
}

void TGenericTextEditor::dropEvent(QDropEvent *event)
{
    m_dropCaret = -1;
    // The host is asked first; if it does not handle the drop, the pane goes on and treats it as
    // text.
    if (OnDragDrop) {
        bool handled = false;
        const QPoint p = event->position().toPoint();
        fire([&] { OnDragDrop(event->mimeData(), p.x(), p.y(), handled); });
        if (handled) {
            // What the host made of the drop is a copy: the source keeps what it dragged.
            if (event->possibleActions() & Qt::CopyAction) {
                event->setDropAction(Qt::CopyAction);
                event->accept();
            } else {
                event->acceptProposedAction();
            }
            viewport()->update();
            return;
        }
    }
    if (!acceptsTextDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    const QString text = event->mimeData()->text();
    const qsizetype target = offsetAt(event->position().toPoint());
    const bool move = !(event->modifiers() & Qt::ControlModifier) && g_drag.buffer == m_buffer && g_drag.pane;
    try {
        // Set before the move, since the source pane looks at it as soon as its drag returns.
        if (move)
            g_drag.movedByDrop = true;
        DropText(text, target, move, g_drag.start, g_drag.end);
        event->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
    } catch (const std::exception &e) {
        qWarning("editor: drop failed: %s", e.what());
        event->ignore();
    }
    viewport()->update();
}

// Inserts dropped text at the target and selects it. For a move the source range is removed in the
// same step. The arguments are offsets before the change and are clipped to the text.
void TGenericTextEditor::DropText(const QString &text, qsizetype target, bool move, qsizetype sourceStart, qsizetype sourceEnd)
{
    if (!m_buffer || m_readOnly || text.isEmpty())
        return;
    const qsizetype length = m_buffer->GetLength();
    target = std::clamp<qsizetype>(target, 0, length);
    if (!move) {
        m_anchor = m_caret = target;
        replaceSelection(text);
        m_anchor = target;
        setCaret(target + text.size(), true);
        return;
    }
    const qsizetype start = std::clamp<qsizetype>(std::min(sourceStart, sourceEnd), 0, length);
    const qsizetype end = std::clamp<qsizetype>(std::max(sourceStart, sourceEnd), 0, length);
    // Both ends count as inside: dropping right before or after the source would give the same
    // text, so it is just selected again.
    if (target >= start && target <= end) {
        // Dropped onto itself: nothing moves.
        m_anchor = start;
        setCaret(end, true);
        return;
    }
    // A move inside the buffer is one undo step.
    IGenericUndoManager *undo = m_buffer->GetUndoManager();
    if (undo)
        undo->Open(std::make_unique<TUndoGroup>(u"Move"_s));
    // The move is two edits, and neither of them should report a selection halfway through.
    m_selfEdit = true;
    m_buffer->BeginEdit();
    try {
        // The later place in the text is changed first, so that the earlier offsets stay right.
        // Moving "bc" in "abcdef" to 5 gives "abcdebcf", then "adebcf"; the target is lowered by 2
        // to 3, where "bc" now stands.
        if (target > end) {
            m_buffer->InsertText(target, text);
            m_buffer->ReplaceText(start, end - start, QString());
            target -= end - start;
        } else {
            m_buffer->ReplaceText(start, end - start, QString());
            m_buffer->InsertText(target, text);
        }
    } catch (...) {
        // Leaves the same way as success does: BeginEdit and the undo group each need their
        // counterpart, or later edits would join this one.
        m_buffer->EndEdit();
        m_selfEdit = false;
        if (undo)
            undo->Close(true);
        throw;
    }
    m_buffer->EndEdit();
    m_selfEdit = false;
    if (undo)
        undo->Close(true);
    m_anchor = target;
    setCaret(target + text.size(), true);
}

void TGenericTextEditor::restartBlink()
{
    // The caret is shown at once after a move and the blink starts over, so it does not vanish
    // while it is moving.
    m_caretShown = true;
    const int flash = QApplication::cursorFlashTime();
    // The system's flash time covers on and off together, hence the half. A time of 0 or less, or
    // no focus, stops the timer.
    if (hasFocus() && flash > 0)
        m_blink->start(flash / 2);
    else
        m_blink->stop();
}

void TGenericTextEditor::focusInEvent(QFocusEvent *event)
{
    TTolvOleControl::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void TGenericTextEditor::focusOutEvent(QFocusEvent *event)
{
    TTolvOleControl::focusOutEvent(event);
    m_blink->stop();
    viewport()->update();
}

bool TGenericTextEditor::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        QString text;
        if (m_showToolTips && m_hook) {
            const TEditorHitTest hit = HitTest(help->pos().x(), help->pos().y());
            // Just places on a character are asked for; the gutter and the room after a line have
            // no tip.
            if (hit.Area == 9) {
                try {
                    text = m_hook->ToolTipAt(hit.Offset);
                } catch (const std::exception &e) {
                    qWarning("editor: tooltip failed: %s", e.what());
                }
            }
        }
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return TTolvOleControl::viewportEvent(event);
}

// ----- input methods ---------------------------------------------------------------------------------

void TGenericTextEditor::inputMethodEvent(QInputMethodEvent *event)
{
    if (!m_buffer || m_readOnly) {
        event->ignore();
        return;
    }
    try {
        // The range to replace is counted from the caret: at caret 20, start -3 with length 3
        // replaces 17 to 20. It is clipped, as the input method may know an older state of the
        // text.
        if (event->replacementLength() > 0) {
            const qsizetype from = std::clamp<qsizetype>(m_caret + event->replacementStart(), 0, m_buffer->GetLength());
            const qsizetype to = std::clamp<qsizetype>(from + event->replacementLength(), 0, m_buffer->GetLength());
            m_anchor = from;
            m_caret = to;
            replaceSelection(event->commitString());
        } else if (!event->commitString().isEmpty()) {
            replaceSelection(event->commitString());
        }
    } catch (const std::exception &e) {
        qWarning("editor: input failed: %s", e.what());
    }
    // Text still being composed is not written to the buffer but kept in m_preedit and drawn by
    // the layout of the caret's line, which is made again when it changes. This comes after the
    // commit, which may have moved the caret to another line.
    if (m_preedit != event->preeditString()) {
        m_preedit = event->preeditString();
        dropLineLayouts(m_buffer->GetLineFromOffset(m_caret));
    }
    viewport()->update();
    event->accept();
}

QVariant TGenericTextEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const qsizetype line = m_buffer ? m_buffer->GetLineFromOffset(m_caret) : 0;
    qsizetype from = m_buffer ? m_buffer->GetLineStart(line) : 0;
    qsizetype to = from + (m_buffer ? m_buffer->GetLineLength(line) : 0);
    // Cursor, anchor and surrounding text are all counted from the same starting point, so
    // shortening the text moves the positions with it.
    if (to - from > LongLine) {
        // The surrounding text of a long line is the part around the caret.
        from = std::max(from, m_caret - WindowMargin);
        to = std::min(to, m_caret + WindowMargin);
    }
    switch (query) {
    case Qt::ImEnabled: return m_buffer != nullptr && !m_readOnly;
    case Qt::ImCursorRectangle: return caretRect().translated(viewport()->geometry().topLeft());
    case Qt::ImFont: return m_font;
    case Qt::ImCursorPosition: return int(m_caret - from);
    // An anchor on another line or outside the part given is answered as the nearest end of it.
    case Qt::ImAnchorPosition: return int(std::clamp<qsizetype>(m_anchor - from, 0, to - from));
    case Qt::ImSurroundingText: return m_buffer ? m_buffer->GetText(from, to - from) : QString();
    case Qt::ImCurrentSelection:
        // A selection of more than 4096 characters is answered as empty instead of being copied on
        // each query.
        return m_buffer && GetLength() <= 4096 ? m_buffer->GetText(GetStart(), GetLength()) : QString();
    case Qt::ImHints: return int(Qt::ImhMultiLine);
    default: return TTolvOleControl::inputMethodQuery(query);
    }
}

// ----- painting --------------------------------------------------------------------------------------

void TGenericTextEditor::paintEvent(QPaintEvent *event)
{
    // Comes before offsets or layouts are used: they may belong to an older state of the text.
    syncRevision();
    QPainter painter(viewport());
    painter.fillRect(event->rect(), m_backColor);
    if (!m_buffer) {
        paintGutter(painter, event->rect());
        return;
    }
    const int left = TextAreaLeft();
    const int height = viewport()->height();
    painter.save();
    // Text scrolled to the left would otherwise run into the gutter. The clip is lifted again
    // before the gutter is painted.
    painter.setClipRect(QRect(left, 0, viewport()->width() - left, height));
    const qsizetype rows = visibleLineCount();
    // As in setCaret, pieces laid out before this point may go from now on.
    ++m_useSerial;
    int top = int(std::max<qint64>(-qint64(m_topRow) * m_lineHeight, -(1 << 30)));
    // Lines are laid out from the top of the view even when just a lower part is exposed, because
    // a line's place follows from the rows above it. The loop ends at the bottom edge.
    for (qsizetype row = m_top; row < rows && top < height; ++row) {
        const qsizetype line = rowToLine(row);
        if (TWrappedLine *wrapped = wrappedLine(line)) {
            top = paintWrapped(painter, line, *wrapped, top, event->rect());
            continue;
        }
        CachedLayout &c = layoutInView(line);
        const int bottom = top + c.rows * m_lineHeight;
        // Lines outside the exposed part are measured but not drawn.
        if (bottom > event->rect().top() && top <= event->rect().bottom())
            paintLine(painter, line, c, top);
        top = bottom;
    }
    if (m_rightMarginVisible) {
        const int x = left + TextMargin + m_rightMargin * m_charWidth - horizontalScrollBar()->value();
        painter.setPen(QColor(0xC0, 0xC0, 0xC0));
        painter.drawLine(x, 0, x, height);
    }
    painter.restore();
    paintGutter(painter, event->rect());
    // Kept for the next change of size, font or wrapping, which has to know whether the caret was
    // in sight before it.
    m_caretWasInView = caretInView(height);
    // Done last, as the references to layouts used above end with their entries.
    trimLayouts();
}

void TGenericTextEditor::paintLine(QPainter &painter, qsizetype line, CachedLayout &c, int top)
{
    const QPointF lineOrigin(TextAreaLeft() + TextMargin - horizontalScrollBar()->value(), top);
    // A windowed layout draws its window where the window begins.
    const QPointF origin = lineOrigin + QPointF(c.windowed ? c.baseX : 0, 0);
    // A plain layout is handed over as a piece that begins at 0 and is the line's end, so that
    // paintText can serve whole lines, windows and the pieces of wrapped lines alike.
    paintText(painter, line, *c.layout, origin, c.windowed ? c.base : 0, c.windowed ? c.windowLength() : c.length, true,
              lineOrigin.x() + c.width(), top + (c.rows - 1) * m_lineHeight);
}

void TGenericTextEditor::paintText(QPainter &painter, qsizetype line, QTextLayout &layout, QPointF origin, qsizetype base,
                                   qsizetype shown, bool atEnd, qreal endX, int lastRowTop)
{
    const qsizetype lineStart = m_buffer->GetLineStart(line);
    QList<QTextLayout::FormatRange> selections;
    const bool active = hasFocus();
    const qsizetype selStart = GetStart(), selEnd = GetStart() + GetLength();
    // Without focus the selection is drawn in the inactive colours, or not at all when
    // m_hideSelection is set.
    const bool showSelection = selEnd > selStart && (active || !m_hideSelection);
    const qsizetype from = lineStart + base, to = from + shown;
    if (showSelection && selStart <= to && selEnd > from) {
        QTextLayout::FormatRange range;
        // The selection is cut to the part being drawn and counted from its start: for 50 to 130
        // and a part of 60 characters from 100, it becomes 0 with length 30.
        range.start = int(std::clamp<qsizetype>(selStart - from, 0, shown));
        range.length = int(std::clamp<qsizetype>(selEnd - from, 0, shown) - range.start);
        range.format.setBackground(active ? m_selBackColor : m_inactiveSelBackColor);
        range.format.setForeground(active ? m_selTextColor : m_inactiveSelTextColor);
        if (range.length > 0)
            selections.append(range);
        if (atEnd && selEnd > lineStart + (m_buffer->GetLineLength(line))) {
            // The selection goes on over the line break: a cell's width after the text shows it.
            painter.fillRect(QRectF(endX, lastRowTop, m_charWidth, m_lineHeight), active ? m_selBackColor : m_inactiveSelBackColor);
        }
    }
    layout.draw(&painter, origin, selections);
    if (m_viewWhitespace)
        paintWhitespace(painter, layout, layout.text(), origin);
    if (atEnd && foldAtLine(line) >= 0) {
        const QRectF box(endX + m_charWidth / 2.0, lastRowTop + 1, 3 * m_charWidth + 4, m_lineHeight - 2);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
        painter.setFont(m_font);
        painter.drawText(box, Qt::AlignCenter, u"..."_s);
    }
    // A place between two pieces of a long line is drawn at the start of the later one.
    auto drawCaret = [&](qsizetype offset, int width) {
        if (offset < from || offset > to || (offset == to && !atEnd))
            return;
        int pos = int(offset - from);
        // Composed text stands in the layout at the caret, so the caret is drawn behind it.
        if (!m_preedit.isEmpty() && offset == m_caret)
            pos += int(m_preedit.size());
        painter.setPen(m_foreColor);
        layout.drawCursor(&painter, origin, pos, width);
    };
    if (active && m_caretShown)
        drawCaret(m_caret, m_overType ? m_charWidth : 2);
    // The place of a possible drop is drawn without regard to focus or blinking, as the drag may
    // come from another window.
    if (m_dropCaret >= 0)
        drawCaret(m_dropCaret, 2);
}

void TGenericTextEditor::paintWhitespace(QPainter &painter, QTextLayout &layout, const QString &text, QPointF origin)
{
    QColor colour = m_foreColor;
    // One third text colour and two thirds background: black on white gives a grey of 170.
    if (m_dimWhitespace)
        colour = QColor((colour.red() + 2 * m_backColor.red()) / 3, (colour.green() + 2 * m_backColor.green()) / 3,
                        (colour.blue() + 2 * m_backColor.blue()) / 3);
    painter.setPen(colour);
    painter.setFont(m_font);
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != u' ' && text[i] != u'\t')
            continue;
        // The row is looked up for each character because a wrapped line spreads over several.
        QTextLine tl = layout.lineForTextPosition(i);
        if (!tl.isValid())
            continue;
        const qreal x = origin.x() + tl.cursorToX(i);
        painter.drawText(QPointF(x, origin.y() + tl.y() + tl.ascent()), QString(text[i] == u'\t' ? QChar(0x2192) : m_whitespaceChar));
    }
}

void TGenericTextEditor::paintGutter(QPainter &painter, const QRect &rect)
{
    const int width = TextAreaLeft();
    if (width <= 0)
        return;
    const QColor background = palette().color(QPalette::Window);
    // Only what is to be painted: a pattern costs much to fill.
    painter.fillRect(QRect(0, 0, width - m_gutterGapWidth, viewport()->height()) & rect, background);
    if (m_gutterPattern && m_gutterWidth > 0)
        painter.fillRect(QRect(0, 0, m_gutterWidth, viewport()->height()) & rect, QBrush(background.darker(115), Qt::Dense6Pattern));
    if (!m_buffer)
        return;
    painter.setFont(m_font);
    const qsizetype rows = visibleLineCount();
    qint64 top = -qint64(m_topRow) * m_lineHeight;
    for (qsizetype row = m_top; row < rows && top < viewport()->height(); ++row) {
        const qsizetype line = rowToLine(row);
        const qint64 height = qint64(lineRows(line)) * m_lineHeight;
        // Rows above the exposed part are counted and not drawn. Those below it are drawn within
        // the painter's clip.
        if (top + height > rect.top()) {
            const int y = int(std::max<qint64>(top, -(1 << 30)));
            if (m_showLineNumber) {
                painter.setPen(palette().color(QPalette::WindowText));
                painter.drawText(QRect(m_gutterWidth, y, width - m_gutterWidth - m_gutterGapWidth - m_charWidth / 2, m_lineHeight),
                                 Qt::AlignRight | Qt::AlignVCenter, QString::number(line + 1));
            }
            const qsizetype lineStart = m_buffer->GetLineStart(line);
            const qsizetype lineEnd = lineStart + m_buffer->GetLineLength(line);
            for (const TEditorBookmark &b : m_marks) {
                if (b.Start >= lineStart && b.Start <= lineEnd) {
                    painter.fillRect(QRect(1, y + 2, std::max(4, m_charWidth - 2), m_lineHeight - 4), QColor(0x30, 0x60, 0xC0));
                    // One mark per line is enough, however many bookmarks start on it.
                    break;
                }
            }
            // A folded block shows "+", a block that can fold "-" where it opens and a corner where
            // it closes: at the gutter's right edge, left of the line numbers, when the gutter is
            // wide enough, else at the right of the numbers.
            const int size = std::min(m_lineHeight - 4, 9);
            const int boxLeft = m_gutterWidth >= size + 4 ? m_gutterWidth - size - 3 : width - m_gutterGapWidth - size - 1;
            const QRect box(std::max(0, boxLeft), y + (m_lineHeight - size) / 2, size, size);
            painter.setPen(QColor(0x60, 0x60, 0x60));
            painter.setBrush(m_backColor);
            // The order settles lines that are both: in a line such as "} else {" the opening
            // marker is drawn and not the corner.
            if (foldAtLine(line) >= 0) {
                painter.drawRect(box);
                painter.drawLine(box.left() + 2, box.center().y(), box.right() - 2, box.center().y());
                painter.drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
            } else if (BlockHead(line).first >= 0) {
                painter.drawRect(box);
                painter.drawLine(box.left() + 2, box.center().y(), box.right() - 2, box.center().y());
            } else if (BlockFoot(line).first >= 0) {
                painter.drawLine(box.center().x(), y, box.center().x(), box.center().y());
                painter.drawLine(box.center().x(), box.center().y(), box.right(), box.center().y());
            }
        }
        top += height;
    }
}

// ----- view state --------------------------------------------------------------------------------------

void TEditorViewState::Collapse(qsizetype start, qsizetype end)
{
    TGenericTextEditor *e = m_editor;
    if (!e->m_buffer)
        return;
    const qsizetype length = e->m_buffer->GetLength();
    start = std::clamp<qsizetype>(start, 0, length);
    end = std::clamp<qsizetype>(end, 0, length);
    if (end < start)
        std::swap(start, end);
    // A range within one line has no lines to hide.
    if (e->m_buffer->GetLineFromOffset(start) == e->m_buffer->GetLineFromOffset(end))
        return;
    TGenericTextEditor::Fold fold{start, end};
    std::vector<TGenericTextEditor::Fold> folds;
    for (const auto &f : e->m_folds) {
        // Folds that overlap or touch the new one are joined with it: 10 to 50 and 40 to 90 become
        // 10 to 90. Together with the sort below this keeps m_folds in order and free of overlaps,
        // which lineToRow and rowToLine rely on.
        if (f.end < fold.start || f.start > fold.end)
            folds.push_back(f);
        else {
            fold.start = std::min(fold.start, f.start);
            fold.end = std::max(fold.end, f.end);
        }
    }
    folds.push_back(fold);
    std::sort(folds.begin(), folds.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    e->m_folds = std::move(folds);
    e->m_foldLinesDirty = true;
    // The caret leaves the hidden lines for the end of the fold's first line.
    if (e->isHidden(e->m_buffer->GetLineFromOffset(e->m_caret))) {
        const qsizetype line = e->m_buffer->GetLineFromOffset(fold.start);
        const qsizetype to = e->m_buffer->GetLineStart(line) + e->m_buffer->GetLineLength(line);
        e->m_anchor = e->m_caret = to;
        e->notifySelection();
    }
    e->m_anchor = std::clamp(e->m_anchor, qsizetype(0), length);
    e->updateScrollBars();
    e->viewport()->update();
    e->notifySizeChange();
}

void TEditorViewState::Expand(qsizetype start, qsizetype end)
{
    TGenericTextEditor *e = m_editor;
    if (!e->m_buffer)
        return;
    if (end < start)
        std::swap(start, end);
    const qsizetype from = e->m_buffer->GetLineFromOffset(std::clamp<qsizetype>(start, 0, e->m_buffer->GetLength()));
    const qsizetype to = e->m_buffer->GetLineFromOffset(std::clamp<qsizetype>(end, 0, e->m_buffer->GetLength()));
    const size_t before = e->m_folds.size();
    // Opens each fold whose lines meet the range, counting the visible line where the fold starts.
    // A caret put on a hidden line opens its fold with an empty range at that place.
    std::erase_if(e->m_folds, [&](const auto &f) {
        const qsizetype first = e->m_buffer->GetLineFromOffset(f.start);
        const qsizetype last = e->m_buffer->GetLineFromOffset(f.end);
        return last >= from && first <= to;
    });
    if (e->m_folds.size() == before)
        return;
    e->m_foldLinesDirty = true;
    e->updateScrollBars();
    e->viewport()->update();
    e->notifySizeChange();
}

void TEditorViewState::ExpandAll()
{
    // Returns without an event when there is nothing to open.
    if (m_editor->m_folds.empty())
        return;
    m_editor->m_folds.clear();
    m_editor->m_foldLinesDirty = true;
    m_editor->updateScrollBars();
    m_editor->viewport()->update();
    m_editor->notifySizeChange();
}

QList<std::pair<qsizetype, qsizetype>> TEditorViewState::Folds() const
{
    QList<std::pair<qsizetype, qsizetype>> list;
    for (const auto &f : m_editor->m_folds)
        list.append({f.start, f.end});
    return list;
}

void TEditorViewState::Save(QDataStream &stream) const
{
    // Load reads the same fields in the same order and widths: header, folds, horizontal position,
    // top line. A change of the layout needs another StateVersion, which Load then refuses in
    // older data.
    stream << ViewStateMagic << StateVersion << quint32(m_editor->m_folds.size());
    for (const auto &f : m_editor->m_folds)
        stream << qint64(f.start) << qint64(f.end);
    int x = 0, y = 0;
    m_editor->GetScrollPosition(x, y);
    stream << qint32(x) << qint64(m_editor->m_top);
}

void TEditorViewState::Load(QDataStream &stream)
{
    quint32 magic = 0, version = 0, count = 0;
    stream >> magic >> version >> count;
    // The count is checked before it is used, so damaged data cannot make the loop below run for
    // billions of turns.
    if (stream.status() != QDataStream::Ok || magic != ViewStateMagic || version != StateVersion || count > MaxStoredItems)
        throw EFileError(u"The view state cannot be read."_s);
    std::vector<std::pair<qint64, qint64>> folds;
    for (quint32 i = 0; i < count; ++i) {
        qint64 start = 0, end = 0;
        stream >> start >> end;
        folds.emplace_back(start, end);
    }
    qint32 x = 0;
    qint64 top = 0;
    stream >> x >> top;
    // The pane is not touched until the whole state has been read, so a stream that breaks off
    // leaves folds and scroll position as they were.
    if (stream.status() != QDataStream::Ok)
        throw EFileError(u"The view state cannot be read."_s);
    m_editor->m_folds.clear();
    m_editor->m_foldLinesDirty = true;
    // Going through Collapse clips the offsets to the current text and joins overlapping folds, so
    // a state saved for a longer text can still be loaded.
    for (const auto &[start, end] : folds)
        Collapse(start, end);
    // The stored top is a row among the visible lines, so the folds have to be in place before it
    // is used. rowsBefore turns it into a scroll row, which counts wrapped lines with their rows.
    m_editor->updateScrollBars();
    m_editor->horizontalScrollBar()->setValue(x);
    m_editor->scrollToRow(m_editor->rowsBefore(std::clamp<qint64>(top, 0, std::max<qsizetype>(0, m_editor->visibleLineCount() - 1))));
    m_editor->viewport()->update();
}

void TEditorViewState::InitNew()
{
    ExpandAll();
}

QByteArray TEditorViewState::SaveToBytes() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    Save(stream);
    return bytes;
}

void TEditorViewState::LoadFromBytes(const QByteArray &bytes)
{
    // No bytes means that nothing was saved, and the view starts without folds rather than with an
    // error.
    if (bytes.isEmpty()) {
        InitNew();
        return;
    }
    QDataStream stream(bytes);
    Load(stream);
}

// ----- appearance ----------------------------------------------------------------------------------------

QByteArray TGenericTextEditor::SaveAppearance() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // A fixed stream version keeps the byte form of the colours the same whichever Qt the program
    // runs with; LoadAppearance sets the same one.
    stream.setVersion(QDataStream::Qt_6_0);
    stream << AppearanceMagic << AppearanceVersion << m_font.toString() << m_foreColor << m_backColor << m_selTextColor
           << m_selBackColor << m_inactiveSelTextColor << m_inactiveSelBackColor << m_overType;
    return bytes;
}

void TGenericTextEditor::LoadAppearance(const QByteArray &bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0;
    QString fontText;
    QColor colours[6];
    bool overType = false;
    stream >> magic >> version;
    if (stream.status() != QDataStream::Ok || magic != AppearanceMagic || version != AppearanceVersion)
        throw EFileError(u"The appearance state cannot be read."_s);
    stream >> fontText;
    // The order is that of SaveAppearance: text, background, selected text and background, then
    // the inactive pair.
    for (QColor &c : colours)
        if (!readColour(stream, c))
            throw EFileError(u"The appearance state cannot be read."_s);
    stream >> overType;
    QFont font;
    // Everything is read into locals and checked before a field is set, so data that is refused
    // leaves the pane's appearance alone.
    if (stream.status() != QDataStream::Ok || !font.fromString(fontText))
        throw EFileError(u"The appearance state cannot be read."_s);
    for (const QColor &c : colours)
        if (!c.isValid())
            throw EFileError(u"The appearance state cannot be read."_s);
    m_foreColor = colours[0];
    m_backColor = colours[1];
    m_selTextColor = colours[2];
    m_selBackColor = colours[3];
    m_inactiveSelTextColor = colours[4];
    m_inactiveSelBackColor = colours[5];
    // Comes after the colours, because the new layouts take the text colour into their base
    // format.
    SetProperty(dispFont, font); // lays the lines out again
    SetOverType(overType);
}

void TGenericTextEditor::SaveAppearanceToFile(const QString &path) const
{
    QString error;
    if (!kv::writeFileAtomically(path, SaveAppearance(), &error))
        throw EFileError(u"The appearance file \"%1\" cannot be written: %2"_s.arg(path, error));
}

void TGenericTextEditor::LoadAppearanceFromFile(const QString &path)
{
    QByteArray bytes;
    QString error;
    // Reading and checking are reported apart: this message names the file, while LoadAppearance
    // throws its own for contents it cannot use.
    if (!kv::ReadWholeFile(path, bytes, &error))
        throw EFileError(u"The appearance file \"%1\" cannot be read: %2"_s.arg(path, error));
    LoadAppearance(bytes);
}

// ----- bookmarks -----------------------------------------------------------------------------------------

bool TEditorBookmarks::Find(const QString &name, TEditorBookmark &bookmark) const
{
    for (const auto &b : m_editor->m_marks) {
        // Names are compared exactly, with case. Set keeps them unique, so the first match is the
        // one.
        if (b.Name == name) {
            bookmark = b;
            return true;
        }
    }
    return false;
}

void TEditorBookmarks::Set(const QString &name, qsizetype start, qsizetype end, int kind)
{
    const qsizetype length = m_editor->m_buffer ? m_editor->m_buffer->GetLength() : 0;
    start = std::clamp<qsizetype>(start, 0, length);
    end = std::clamp<qsizetype>(end, 0, length);
    // Start and end are put in order, as bufferChanged and the gutter expect start to come first.
    if (end < start)
        std::swap(start, end);
    // A known name is moved in its place in the list and no second entry is made.
    for (auto &b : m_editor->m_marks) {
        if (b.Name == name) {
            b.Start = start;
            b.End = end;
            b.Kind = kind;
            m_editor->viewport()->update();
            return;
        }
    }
    m_editor->m_marks.push_back({name, start, end, kind});
    m_editor->viewport()->update();
}

bool TEditorBookmarks::Remove(const QString &name)
{
    const auto removed = std::erase_if(m_editor->m_marks, [&](const auto &b) { return b.Name == name; });
    m_editor->viewport()->update();
    return removed > 0;
}

bool TEditorBookmarks::GoTo(const QString &name)
{
    TEditorBookmark b;
    if (!Find(name, b))
        return false;
    // Sets a bare caret at the bookmark's start; its range is not selected.
    m_editor->SetRange(b.Start, b.Start);
    return true;
}

QList<TEditorBookmark> TEditorBookmarks::List() const { return QList<TEditorBookmark>(m_editor->m_marks.begin(), m_editor->m_marks.end()); }

void TEditorBookmarks::Save(QDataStream &stream) const
{
    stream << BookmarkMagic << StateVersion << quint32(m_editor->m_marks.size());
    for (const auto &b : m_editor->m_marks)
        stream << b.Name << qint64(b.Start) << qint64(b.End) << qint32(b.Kind);
}

void TEditorBookmarks::Load(QDataStream &stream)
{
    quint32 magic = 0, version = 0, count = 0;
    stream >> magic >> version >> count;
    if (stream.status() != QDataStream::Ok || magic != BookmarkMagic || version != StateVersion || count > MaxStoredItems)
        throw EFileError(u"The bookmarks cannot be read."_s);
    std::vector<TEditorBookmark> marks;
    // Stops at the first entry that cannot be read, so a large count over a short stream does not
    // fill the list with empty bookmarks.
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        TEditorBookmark b;
        qint64 start = 0, end = 0;
        qint32 kind = 0;
        stream >> b.Name >> start >> end >> kind;
        b.Start = start;
        b.End = end;
        b.Kind = kind;
        marks.push_back(b);
    }
    if (stream.status() != QDataStream::Ok)
        throw EFileError(u"The bookmarks cannot be read."_s);
    // The old bookmarks go just after the stream has been read without error.
    m_editor->m_marks.clear();
    // Set clips the places to the current text, and where a name occurs twice the later entry
    // wins.
    for (const auto &b : marks)
        Set(b.Name, b.Start, b.End, b.Kind);
}

void TEditorBookmarks::InitNew()
{
    m_editor->m_marks.clear();
    m_editor->viewport()->update();
}

QByteArray TEditorBookmarks::SaveToBytes() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    Save(stream);
    return bytes;
}

void TEditorBookmarks::LoadFromBytes(const QByteArray &bytes)
{
    // Nothing saved means no bookmarks; without this test the empty stream would be refused as
    // unreadable.
    if (bytes.isEmpty()) {
        InitNew();
        return;
    }
    QDataStream stream(bytes);
    Load(stream);
}
