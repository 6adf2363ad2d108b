#pragma once
// TGenericTextEditor: the editor pane. A scroll area that paints only the lines it shows, each laid
// out with QTextLayout (kept in a small per-pane cache keyed by line), coloured from the document's
// colouring connection. Two panes may show one buffer: each has its own caret, selection, scroll
// position, folds and bookmarks, and each hears the buffer's edit notifications, so an edit made in
// one appears in the other at once.
//
// Geometry. The vertical scroll unit is one row. Without word wrap a shown line (a line not hidden in
// a fold) is one row of LineHeight pixels, so finding the line at a pixel is O(1) apart from the folds
// (a handful of ranges). With word wrap the rows of the lines on screen are laid out as they are
// painted, and the scroll bar counts every shown line as one row, except the long lines (longer than
// LongLine): those are laid out in pieces (TWrappedLine), count the rows of their pieces (estimated
// until a piece is laid out), and the view can stand at any row of one. The scroll position is a
// shown line and a row within it; long lines are few, so a walk over the sorted table of them turns
// a scroll value into that position.
//
// Positions that must survive edits (caret, anchor, folds, bookmarks) move with every edit.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTextLayout>

#include <memory>
#include <unordered_map>
#include <vector>

#include "components/languageexpert.h"
#include "components/textbuffer.h"
#include "editor/blockindex.h"
#include "editor/editorinterfaces.h"
#include "editor/tolvolecontrol.h"
#include "editor/wrappedline.h"

#include <map>

class QDataStream;
class QMimeData;
class QDropEvent;
class QTimer;
class QPainter;
class TGenericTextEditor;

// The properties of the pane with their dispatch ids.
enum TEditorDispId : int {
    dispAppearance = -520,
    dispBackColor = -501,
    dispBorderStyle = -504,
    dispForeColor = -513,
    dispFont = -512,
    dispEnabled = -514,
    dispDocument = 1,
    dispRedraw = 2,
    dispScrollbarHorizontal = 3,
    dispScrollbarVertical = 4,
    dispShowHidden = 5,
    dispAutoIndent = 6,
    dispOverType = 7,
    dispRightMarginVisible = 8,
    dispReadOnly = 9,
    dispDragDropEdit = 10,
    dispWordWrap = 11,
    dispHideSelection = 12,
    dispTabSize = 18,
    dispSelectionTextColor = 19,
    dispSelectionBackColor = 20,
    dispViewWhitespace = 21,
    dispRightMargin = 22,
    dispShowRightMargin = 23,
    dispShowLineNumber = 24,
    dispWhitespaceCharacter = 25,
    dispLineCharacterSize = 29,
    dispInactiveSelectionTextColor = 35,
    dispInactiveSelectionBackColor = 36,
    dispGutterWidth = 37,
    dispGutterGapWidth = 38,
    dispGutterPattern = 39,
    dispDimWhitespace = 44,
    dispDirectionLTR = 45,
    dispMultilangual = 46,
    dispTabAsSpaces = 50,
    dispShowToolTips = 52,
};

// The name and dispatch id of every property, in the order they are published.
struct TEditorPropertyInfo {
    const char *Name;
    int DispId;
};
extern const TEditorPropertyInfo EditorProperties[];
extern const int EditorPropertyCount;

// Event dispatch ids, 1 to 10, in the order of the event members below.
enum TEditorEventId : int {
    evMouseMove = 1,
    evMouseDown,
    evMouseUp,
    evMouseDblClk,
    evMouseTriClk,
    evDocumentSizeChange,
    evScrollPositionChange,
    evSelectionChange,
    evOverTypeChange,
    evShowToolTipsChange,
};

// AutoIndent values: none, or the new line copies the leading blanks of the line it was split from.
enum TAutoIndent : int { aiNone = 0, aiKeep = 1 };

// The view state of a pane: its folds and its scroll position, saved to a stream and loaded back.
class TEditorViewState {
public:
    explicit TEditorViewState(TGenericTextEditor *editor) : m_editor(editor) {}
    // Folds the lines of [start, end) under the line of start; a range within one line folds nothing.
    // A fold overlapping others takes them in.
    void Collapse(qsizetype start, qsizetype end);
    // Unfolds every fold that meets [start, end] (a caret inside or at the end of a fold's line).
    void Expand(qsizetype start, qsizetype end);
    void ExpandAll();
    // The folds, by offset, in text order.
    QList<std::pair<qsizetype, qsizetype>> Folds() const;
    void Save(QDataStream &stream) const;
    // Throws EFileError for a stream that is not a view state; the pane is then left as it was.
    void Load(QDataStream &stream);
    void InitNew();
    QByteArray SaveToBytes() const;
    void LoadFromBytes(const QByteArray &bytes); // empty: InitNew

private:
    TGenericTextEditor *m_editor;
};

// Named bookmarks of a pane. Kind is kept and handed back (the document window sets 2).
struct TEditorBookmark {
    QString Name;
    qsizetype Start = 0;
    qsizetype End = 0;
    int Kind = 0;
};

class TEditorBookmarks {
public:
    explicit TEditorBookmarks(TGenericTextEditor *editor) : m_editor(editor) {}
    bool Find(const QString &name, TEditorBookmark &bookmark) const;
    // Sets (or moves) the bookmark of that name.
    void Set(const QString &name, qsizetype start, qsizetype end, int kind);
    bool Remove(const QString &name);
    // Selects the bookmark's range and brings it into view; false when there is none of that name.
    bool GoTo(const QString &name);
    // In the order they were first set.
    QList<TEditorBookmark> List() const;
    void Save(QDataStream &stream) const;
    // Throws EFileError for a stream that is not a bookmark state; nothing is changed then.
    void Load(QDataStream &stream);
    void InitNew();
    QByteArray SaveToBytes() const;
    void LoadFromBytes(const QByteArray &bytes); // empty: InitNew

private:
    TGenericTextEditor *m_editor;
};

class TGenericTextEditor : public TTolvOleControl, public IGenericTextEditor, public ITextEditorSelection, public ITextFormatter {
    Q_OBJECT
public:
    explicit TGenericTextEditor(QWidget *parent = nullptr);
    ~TGenericTextEditor() override;

    // ----- events (std::function members, dispatch ids 1 to 10) --------------------------------
    std::function<void(int shift, int x, int y)> On_IGenericTextEditorEvents_MouseMove;
    std::function<void(int button, int shift, int x, int y)> On_IGenericTextEditorEvents_MouseDown;
    std::function<void(int button, int shift, int x, int y)> On_IGenericTextEditorEvents_MouseUp;
    std::function<void(int button, int shift, int x, int y, bool &handled)> OnMouseDblClk;
    std::function<void(int button, int shift, int x, int y, bool &handled)> OnMouseTriClk;
    std::function<void()> OnDocumentSizeChange;
    std::function<void(int x, int y)> OnScrollPositionChange;
    // start: the anchor, end: the caret (end lies before start when the selection was made leftwards).
    std::function<void(qsizetype start, qsizetype end)> OnSelectionChange;
    std::function<void(bool overType)> OnOverTypeChange;
    std::function<void(bool showToolTips)> OnShowToolTipsChange;
    // Drags over and drops onto the text (pane client coordinates). OnDragOver starts with accept
    // set and may refuse; without it the pane takes text it can edit. OnDragDrop is asked first;
    // unless it sets handled, the pane inserts the dropped text itself.
    std::function<void(const QMimeData *data, int x, int y, bool &accept)> OnDragOver;
    std::function<void(const QMimeData *data, int x, int y, bool &handled)> OnDragDrop;

    // ----- properties by dispatch id ------------------------------------------------------------
    QVariant GetProperty(int dispId) const override;
    void SetProperty(int dispId, const QVariant &value) override;

    // ----- IGenericTextEditor ---------------------------------------------------------------------
    TTextBuffer *GetDocument() const override { return m_buffer; }
    void SetDocument(TTextBuffer *buffer) override;
    void SetOverType(bool on) override;
    bool GetOverType() const override { return m_overType; }
    void SetRightMarginVisible(bool on) override;
    bool GetWordWrap() const override { return m_wordWrap; }
    void SetWordWrap(bool on);
    void GetDocumentExtent(int &width, int &height) const override;
    void GetPageExtent(int &width, int &height) const override;
    void GetScrollPosition(int &x, int &y) const override;
    void SetScrollPosition(int x, int y) override;
    ITextEditorSelection *GetSelection() override { return this; }
    void SetTabSize(int size) override;
    void SetRightMargin(int column) override;
    void SetShowLineNumber(bool on) override;
    void GetCharCellSize(int &width, int &height) const override;
    void MovePointerToCaret() override;
    void Undo() override;
    void Redo() override;
    void SetExpertHook(IExpertEditHook *hook) override { m_hook = hook; }
    IExpertEditHook *GetExpertHook() const { return m_hook; }
    int GetGutterWidth() const override { return m_gutterWidth; }
    void SetGutterWidth(int width);
    void SetGutterPattern(bool on) override;
    TEditorViewState *GetViewState() override { return &m_viewState; }
    TEditorBookmarks *GetBookmarks() override { return &m_bookmarks; }
    TEditorHitTest HitTest(int x, int y) const override;
    void SetDimWhitespace(bool on) override;
    void OffsetToDocPoint(qsizetype offset, int &x, int &y) const override;
    void DocPointToClient(int x, int y, int &clientX, int &clientY) const override;
    void SetTabAsSpaces(bool on) override { m_tabAsSpaces = on; }
    TEditorPrintSupport *GetPrintSupport() override;
    bool GetShowToolTips() const override { return m_showToolTips; }
    void SetShowToolTips(bool on) override;
    void SetColourConnection(ISyntaxColourConnection *connection) override;

    // ----- ITextEditorSelection -------------------------------------------------------------------
    void MoveDocStart(bool extend) override;
    void SelectAll() override;
    void MoveCharLeft(int count, bool extend) override;
    void MoveCharRight(int count, bool extend) override;
    void MoveLineUp(int count, bool extend) override;
    void MoveLineDown(int count, bool extend) override;
    void MovePageUp(int count, bool extend) override;
    void MovePageDown(int count, bool extend) override;
    void MoveWordLeft(int count, bool extend) override;
    void MoveWordRight(int count, bool extend) override;
    void MoveLineEnd(bool extend) override;
    void MoveLineStart(bool extend) override;
    void MoveDocEnd(bool extend) override;
    qsizetype GetStart() const override;
    void Copy() override;
    void Cut() override;
    void Paste() override;
    void SetRange(qsizetype start, qsizetype end) override;
    void AfterDrop() override;
    qsizetype GetLength() const override;

    // ----- ITextFormatter -------------------------------------------------------------------------
    void ClearFormatting() override;
    void InvalidateLines(qsizetype firstLine, qsizetype lastLine) override;

    // ----- further pane state ---------------------------------------------------------------------
    qsizetype Caret() const { return m_caret; }
    qsizetype Anchor() const { return m_anchor; }
    qsizetype TopLine() const; // the first line on screen
    int LineHeight() const { return m_lineHeight; }
    int CharWidth() const { return m_charWidth; }
    // Where the text area starts (the gutter's full width).
    int TextAreaLeft() const;
    // Replaces the selection by the text as typed (overtype applies to a single typed character).
    void TypeText(const QString &text);
    // Puts dropped text at the target and selects it. With move, the text is the buffer's range
    // [sourceStart, sourceEnd), which leaves its place in the same undo step; a drop onto the range
    // itself moves nothing.
    void DropText(const QString &text, qsizetype target, bool move, qsizetype sourceStart, qsizetype sourceEnd);
    // Brings the caret's line and column into view.
    void EnsureCaretVisible();
    bool IsReadOnly() const { return m_readOnly; }
    QString PreeditText() const { return m_preedit; }
    // The layouts the pane holds for the lines it shows (tests and benchmarks).
    qsizetype CachedLayoutCount() const { return m_layouts.size(); }
    // How many characters of the line its layout holds (the window of a long line; tests).
    // With word wrap, the characters of a long line's pieces laid out.
    qsizetype LaidOutLength(qsizetype line) const;
    // The row of the view's top within the top line (a long line with word wrap), and the rows
    // the scroll bar counts.
    qsizetype TopRow() const { return m_topRow; }
    qsizetype TotalRows() const;
    QColor ForeColor() const { return m_foreColor; }
    QColor BackColor() const { return m_backColor; }

    // ----- the pane's appearance as one saved state -----------------------------------------------
    // Font, text and background colours, the selection colours with and without the focus, and
    // over-type. The state is the pane's own binary format; the file holds the same bytes.
    QByteArray SaveAppearance() const;
    // Throws EFileError for bytes that are not an appearance state; the pane is then left as it was.
    void LoadAppearance(const QByteArray &bytes);
    // Written atomically; throws EFileError when the file cannot be written (or read).
    void SaveAppearanceToFile(const QString &path) const;
    void LoadAppearanceFromFile(const QString &path);

    // The characters shown of a line: its text without the line break.
    QString LineText(qsizetype line) const;
    // The text formats of a line from the colouring connection (line-relative ranges); with a
    // part [from, to) (to -1: the end), at least those that reach into it.
    QList<QTextLayout::FormatRange> LineFormats(qsizetype line, qsizetype lineLength, qsizetype from = 0,
                                                qsizetype to = -1) const;
    QTextOption TextOption(bool wrap, qreal width) const;
    QFont EditorFont() const { return m_font; }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void placePendingCaret();
    void scrollContentsBy(int dx, int dy) override;
    void controlKeyPress(QKeyEvent *event) override;
    bool controlWantsKey(const QKeyEvent *event) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool focusNextPrevChild(bool next) override { return false; }

private:
    friend class TEditorViewState;
    friend class TEditorBookmarks;
    class Sink;

    struct Fold {
        qsizetype start = 0;
        qsizetype end = 0;
    };
    // A line's layout. A long line that does not wrap is laid out in a window of its text around
    // the part in view: characters before and after the window count one cell each (their widths
    // are found when the window comes to them), so that a minified page of one long line costs what
    // its visible part costs.
    struct CachedLayout {
        std::unique_ptr<QTextLayout> layout;
        int rows = 1;
        qsizetype length = 0;   // of the whole line
        bool windowed = false;
        qsizetype base = 0;     // the window: characters [base, base + layout text size)
        qreal baseX = 0;        // where the window begins
        qreal windowWidth = 0;
        qreal cell = 8;         // the width of a character outside the window
        bool stale = false;     // the line's colours may have changed: its formats are looked at again
        qsizetype windowLength() const { return layout->text().size(); }
        // The x of a place in the line, and the place nearest to an x (windowed layouts).
        qreal xOf(qsizetype pos) const;
        qsizetype posAt(qreal x, QTextLine::CursorPosition mode = QTextLine::CursorBetweenCharacters) const;
        qreal width() const;
    };
    // Lines longer than this are laid out in windows without word wrap, in pieces with it.
    static constexpr qsizetype LongLine = 8192;
    static constexpr qsizetype WindowMargin = 2048;
    static constexpr int TextMargin = 2; // pixels between the gutter and the first character

    // Buffer notifications.
    void bufferAboutToChange(qint32 start, qint32 removed, qint32 inserted);
    void bufferLinesChanged(qint32 firstLine, qint32 lineDelta);
    void bufferChanged(qint32 start, qint32 removed, qint32 inserted);
    void bufferReloaded();
    // Lines in view whose text or colours may have changed are looked at once the work in hand is
    // done, and only those that did change are painted again (checkLines).
    void lineMayHaveChanged(qsizetype first, qsizetype last);
    // Paints again the lines in view that hold any of the text from from to to.
    void updateLinesOf(qsizetype from, qsizetype to);
    void checkLines();
    // The text was replaced without notifications (a buffer filled silently): start over from it.
    void syncRevision();

    // Geometry.
    void updateMetrics();
    // The scroll bars' ranges, and the vertical value following the position (announced as a
    // scroll when it moved, unless told not to).
    void updateScrollBars(bool announce = true);
    qsizetype lineCount() const;
    qsizetype visibleLineCount() const;    // lines not hidden in folds
    qsizetype lineToRow(qsizetype line) const; // shown-line index of a line (a hidden line: its fold's)
    qsizetype rowToLine(qsizetype row) const;
    bool isHidden(qsizetype line) const;
    qsizetype foldAtLine(qsizetype line) const; // index of the fold that starts on this line, or -1
    // A block that can fold, shown by a marker in the gutter: a line that begins with a start tag
    // whose end tag begins a later line, or that ends with a "{" whose "}" is on a later line.
    // BlockHead gives the block a line opens, BlockFoot the block a line closes; {-1, -1} for none.
    // Ranges run from the opening line's start to just after the closing tag or brace.
    std::pair<qsizetype, qsizetype> BlockHead(qsizetype line) const;
    std::pair<qsizetype, qsizetype> BlockFoot(qsizetype line) const;
    // Whether the block index is there for the text as it is; a large text's is built in steps
    // (buildBlocksStep) and the markers show once it is complete.
    bool dropStaleBlocks() const;
    void buildBlocksStep();
    void refreshFoldLines() const;
    int rowsOnScreen() const;
    int textWidth() const; // the wrap width
    CachedLayout &layoutFor(qsizetype line) const;
    // The formats of [from, to) of a line, relative to from.
    QList<QTextLayout::FormatRange> partFormats(qsizetype line, qsizetype fullLength, qsizetype from, qsizetype to) const;
    // Long lines with word wrap: the table of them, its upkeep, and their pieces' layouts.
    void ensureWrapped() const;
    TWrappedLine *wrappedLine(qsizetype line) const;
    TWrappedLine::TextFetch lineFetch(qsizetype line) const;
    qreal charsPerRowEstimate() const;
    void buildWrapped(qsizetype line) const;
    void updateWrapped(qsizetype start, qsizetype removed, qsizetype inserted);
    QTextLayout &pieceLayout(qsizetype line, TWrappedLine &wrapped, int index) const;
    void dropLineLayouts(qsizetype line);
    // Drops the piece layouts not used by the current paint or move once more than limit are held.
    void trimPieces(int limit) const;
    static constexpr int MaxPieceLayouts = 128;
    // Rows of a line as the scroll bar counts them with word wrap (a short line: its layout's).
    int lineRows(qsizetype line) const;
    // The row within its line and the x of a place in a line.
    void placeInLine(qsizetype line, qsizetype pos, qsizetype &sub, qreal &x) const;
    // The place in a line at a row within it and an x; onText: a character lies under x.
    qsizetype posInLine(qsizetype line, qsizetype sub, qreal x, bool *onText = nullptr) const;
    // The right end of a line's last row.
    qreal lineEndX(qsizetype line) const;
    // The scroll position in rows: the rows before a shown line, the position at a row.
    qsizetype rowsBefore(qsizetype shownLine) const;
    void positionAt(qsizetype value, qsizetype &shownLine, qsizetype &row) const;
    qsizetype scrollRow() const { return rowsBefore(m_top) + m_topRow; }
    void scrollToRow(qsizetype value);
    bool caretInView(int viewportHeight) const;
    void scheduleScrollSync() const;
    // Lays out the pieces of a long last line that its last page shows; true when rows changed.
    bool layOutLastPage();
    // Lays out the pieces of the rows above the view's top that a scroll up by rows brings in,
    // keeping the top's text where it is.
    void layOutAbove(qsizetype rows);
    // The scroll position moved: repaint and tell the host.
    void scrolled();
    // As layoutFor, with the window of a long line moved to the part in view.
    CachedLayout &layoutInView(qsizetype line) const;
    void dropLayouts();
    void trimLayouts();
    // The line and its layout at a viewport y; y inside it relative to the line's top.
    bool lineAtY(int y, qsizetype &line, int &lineTop) const;
    int lineTopY(qsizetype line) const; // viewport y of a shown line's top, or a value off screen
    qsizetype offsetAt(QPoint viewportPoint, bool *onText = nullptr) const;
    QRectF caretRect() const;

    // Editing and movement.
    void setCaret(qsizetype caret, bool extend, bool keepColumn = false);
    void moveVertically(int rows, bool extend);
    void replaceSelection(const QString &text);
    void deleteRange(qsizetype start, qsizetype end);
    void notifySelection();
    void notifySizeChange();
    void insertNewLine();
    void insertTab();
    void backspace();
    void deleteForward();
    qsizetype wordLeft(qsizetype offset) const;
    qsizetype wordRight(qsizetype offset) const;
    qsizetype moveCount(qsizetype offset, int count, bool left) const;
    qsizetype adjust(qsizetype position, qsizetype start, qsizetype removed, qsizetype inserted, bool stick) const;

    bool acceptsTextDrop(const QMimeData *data) const;
    bool askDragOver(QDropEvent *event);

    // Painting.
    void paintGutter(QPainter &painter, const QRect &rect);
    void paintLine(QPainter &painter, qsizetype line, CachedLayout &cached, int top);
    // A long wrapped line from its row at the viewport's top: returns where the next line begins.
    int paintWrapped(QPainter &painter, qsizetype line, TWrappedLine &wrapped, int top, const QRect &rect);
    // One layout of a line: [base, base + shown) of its text drawn at origin; atEnd when it
    // holds the line's end (the selection past it, the fold box).
    void paintText(QPainter &painter, qsizetype line, QTextLayout &layout, QPointF origin, qsizetype base,
                   qsizetype shown, bool atEnd, qreal endX, int lastRowTop);
    void paintWhitespace(QPainter &painter, QTextLayout &layout, const QString &text, QPointF origin);
    void rebuildStyles() const;
    QTextCharFormat styleFormat(int style) const;

    TTextBuffer *m_buffer = nullptr;
    std::unique_ptr<Sink> m_sink;
    qint32 m_cookie = 0;
    ISyntaxColourConnection *m_connection = nullptr;
    IExpertEditHook *m_hook = nullptr;
    TEditorViewState m_viewState{this};
    TEditorBookmarks m_bookmarks{this};
    std::unique_ptr<TEditorPrintSupport> m_print;

    qsizetype m_caret = 0;
    qsizetype m_anchor = 0;
    int m_desiredX = -1;   // the x a vertical move keeps to
    qsizetype m_top = 0;   // first shown line (row index among shown lines)
    mutable qsizetype m_topRow = 0; // the row of that line at the view's top (long wrapped lines)
    bool m_syncingScroll = false;
    mutable bool m_scrollSyncPending = false;
    mutable std::map<qsizetype, TWrappedLine> m_wrapped; // long lines with word wrap, by line
    mutable bool m_wrappedDirty = true;  // the table is made again from the buffer
    mutable int m_wrappedWidth = -1;     // the wrap width and metrics its rows were counted for
    mutable int m_wrappedMetrics = -1;
    int m_metricsSerial = 0;             // bumped when the font, tabs or direction change
    mutable quint64 m_useSerial = 0;     // counts paints and caret moves (which piece layouts are kept)
    bool m_caretWasInView = false;       // at the last paint
    // A caret placed while the view was hidden and not laid out yet: scrolled into view once the
    // view has its size.
    bool m_ensurePending = false;
    qsizetype m_pendingTop = 0; // the scroll row before that placing
    qint32 m_lineDelta = 0;
    mutable qreal m_maxLineWidth = 0; // widest line laid out so far (horizontal extent)
    bool m_selfEdit = false;       // this pane is making the current edit
    qsizetype m_editCaret = -1;    // where undo and redo left the last change

    std::vector<Fold> m_folds; // sorted, not overlapping
    mutable std::vector<std::pair<qsizetype, qsizetype>> m_foldLines; // first hidden, last hidden
    // Blocks found per line (head and foot), for the buffer's revision they were found in.
    mutable std::unordered_map<qsizetype, std::pair<qsizetype, qsizetype>> m_blockHeads, m_blockFeet;
    mutable const TTextBuffer *m_blockBuffer = nullptr;
    mutable qint64 m_blockRevision = -1;
    // The pairs of tags and braces, for the buffer and revision it was built in or moved to.
    mutable kv::editor::TBlockIndex m_blocks;
    mutable const TTextBuffer *m_blockIndexBuffer = nullptr;
    mutable qint64 m_blockIndexRevision = -1;
    bool m_blockIndexKept = false; // the edit under way keeps the pairs
    QTimer *m_blockTimer = nullptr;  // the steps of a build under way
    mutable std::vector<qsizetype> m_hiddenBefore; // lines hidden by the folds before index i
    mutable bool m_foldLinesDirty = true;
    std::vector<TEditorBookmark> m_marks;

    mutable std::unordered_map<qsizetype, CachedLayout> m_layouts;
    mutable qsizetype m_windowAround = -1; // the place a long line's next window is put around (-1: the view)
    qsizetype m_changeFirstLine = 0;
    qsizetype m_changeLastLine = 0;
    int m_changeRows = -1; // of the one line an edit changes, before it (-1: not known)
    bool m_editKeepsPairs = false; // the edit under way neither removes nor puts in an end of a tag pair
    // The lines waiting for checkLines, [m_checkFrom, m_checkTo] (-1: none), and the rows the edited
    // line had (m_checkRowsOf), which it must keep to be painted alone.
    qsizetype m_checkFrom = -1;
    qsizetype m_checkTo = -1;
    qsizetype m_checkRowsOf = -1;
    int m_checkRows = 0;
    bool m_checkPosted = false;
    mutable std::vector<QTextCharFormat> m_styleFormats;
    mutable bool m_stylesValid = false;
    qsizetype m_lastLineCount = 1;
    qsizetype m_notifiedAnchor = -1;
    qsizetype m_notifiedCaret = -1;
    bool m_trackUndo = false;
    qint64 m_seenRevision = -1;

    // Properties.
    QFont m_font;
    QColor m_foreColor = Qt::black;
    QColor m_backColor = Qt::white;
    QColor m_selTextColor;
    QColor m_selBackColor;
    QColor m_inactiveSelTextColor;
    QColor m_inactiveSelBackColor;
    int m_appearance = 1;
    int m_borderStyle = 0;
    bool m_redraw = true;
    bool m_scrollH = true;
    bool m_scrollV = true;
    bool m_showHidden = false;
    int m_autoIndent = aiKeep;
    bool m_overType = false;
    bool m_rightMarginVisible = false;
    bool m_readOnly = false;
    bool m_dragDropEdit = true;
    bool m_wordWrap = false;
    bool m_hideSelection = true;
    int m_tabSize = 4;
    bool m_viewWhitespace = false;
    int m_rightMargin = 80;
    bool m_showLineNumber = false;
    QChar m_whitespaceChar = QChar(0x00B7);
    int m_lineCharacterSize = 0;
    int m_gutterWidth = 0;
    int m_gutterGapWidth = 2;
    bool m_gutterPattern = false;
    bool m_dimWhitespace = true;
    bool m_directionLTR = true;
    bool m_multilangual = false;
    bool m_tabAsSpaces = false;
    bool m_showToolTips = true;

    // Metrics.
    int m_lineHeight = 16;
    int m_charWidth = 8;
    qreal m_charAdvance = 8; // the exact width of a character (a row's estimate)
    int m_ascent = 12;

    // Mouse state.
    enum class MouseMode { None, Select, DragPending, GutterResize } m_mouseMode = MouseMode::None;
    QPoint m_pressPos;
    qint64 m_lastDoubleClickMs = -1;
    QPoint m_lastDoubleClickPos;
    int m_clickGranularity = 0; // 0 characters, 1 words, 2 lines
    qsizetype m_dropCaret = -1;  // the drop position shown while dragging over
    QString m_preedit;
    QTimer *m_blink = nullptr;
    bool m_caretShown = true;
    void restartBlink();
};
