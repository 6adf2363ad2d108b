#pragma once
// TStringGrid: a grid of texts in rows and columns with fixed title rows and columns; the first fixed
// row and column stay in view as the grid's headers. TSortGrid: a string grid that sorts its data
// rows by any column (comparing the texts as numbers, dates or text), undoes the last sort, inserts,
// deletes, moves and swaps rows and columns (also from the keyboard), sizes columns to their
// contents, loads and saves itself as delimited text, validates an edited cell through an event and
// draws cells with per-cell alignment and a bevel. A click on a title cell sorts by that column.

#include <QAbstractTableModel>
#include <QBrush>
#include <QFont>
#include <QTableView>

#include <functional>

class TStringGridModel;

enum TGridOption {
    goFixedVertLine = 1, goFixedHorzLine = 2, goVertLine = 4, goHorzLine = 8, goEditing = 16,
    goAlwaysShowEditor = 32, goRowSelect = 64
};
using TGridOptions = int;

enum TGridDrawStateFlag { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = int;

class TStringGrid : public QTableView {
    Q_OBJECT
public:
    explicit TStringGrid(QWidget *parent = nullptr);
    ~TStringGrid() override;

    int ColCount() const { return m_colCount; }
    void SetColCount(int n);
    int RowCount() const { return int(m_cells.size()); }
    void SetRowCount(int n);
    int FixedCols() const { return m_fixedCols; }
    void SetFixedCols(int n);
    int FixedRows() const { return m_fixedRows; }
    void SetFixedRows(int n);
    TGridOptions GridOptions() const { return m_options; }
    void SetGridOptions(TGridOptions options);

    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString &text);
    QStringList Rows(int row) const;
    void SetRows(int row, const QStringList &cells);
    QStringList Cols(int col) const;
    void SetCols(int col, const QStringList &cells);

    int Col() const;
    int Row() const;
    void SetCol(int col) { FocusCell(col, Row()); }
    void SetRow(int row) { FocusCell(Col(), row); }
    // Makes the cell current and selects it (no select-cell check).
    void FocusCell(int col, int row);

    int ColWidths(int col) const { return m_colWidths.value(col, m_defaultColWidth); }
    void SetColWidths(int col, int width);
    int RowHeights(int row) const { return m_rowHeights.value(row, m_defaultRowHeight); }
    void SetRowHeights(int row, int height);
    int DefaultColWidth() const { return m_defaultColWidth; }
    int DefaultRowHeight() const { return m_defaultRowHeight; }
    int VisibleRowCount() const;
    int VisibleColCount() const;
    bool EditorMode() const { return state() == QAbstractItemView::EditingState; }

    void MoveRow(int from, int to);
    void MoveColumn(int from, int to);
    void RemoveRow(int row);
    void RemoveColumn(int col);

    // Whether the cell may become the current one; OnSelectCell may refuse.
    virtual bool SelectCell(int col, int row);
    std::function<void(TStringGrid *sender, int col, int row, bool &canSelect)> OnSelectCell;

    // Grid coordinates of a model index, and back.
    int GridRowOf(const QModelIndex &index) const { return index.row() + HeaderRows(); }
    int GridColOf(const QModelIndex &index) const { return index.column() + HeaderCols(); }
    QModelIndex IndexOf(int col, int row) const;
    int HeaderRows() const { return m_fixedRows > 0 ? 1 : 0; }
    int HeaderCols() const { return m_fixedCols > 0 ? 1 : 0; }

protected:
    friend class TStringGridModel;
    friend class TSortGridDelegate;
    // The editor hands a text to a cell.
    virtual void SetEditText(int col, int row, const QString &text);
    // Draws one non-header cell.
    virtual void DrawCell(QPainter &p, int col, int row, const QRect &rect, TGridDrawState state);
    virtual void ColumnWidthsChanged() {}
    virtual void RowHeightsChanged() {}
    virtual void SizeChanged(int oldColCount, int oldRowCount) {}
    void Reset(); // after a change of the whole table
    void ApplySizes();
    TGridDrawState DrawStateOf(int col, int row) const;

    QList<QStringList> m_cells; // rows, each ColCount() texts
    int m_colCount = 5;
    int m_fixedCols = 1, m_fixedRows = 1;
    int m_defaultColWidth = 64, m_defaultRowHeight = 24;
    QList<int> m_colWidths, m_rowHeights;
    TGridOptions m_options = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine;
    TStringGridModel *m_model = nullptr;
    bool m_applyingSizes = false;
};

enum TVertAlignment { taTopJustify, taBottomJustify, taMiddle };
enum TCellBevelStyle { cbNone, cbRaised, cbLowered };

struct TSortOptions {
    quint8 SortStyle = 0;     // 0 automatic, 1 text, 2 number, 3 date and time
    quint8 SortDirection = 0; // 0 ascending, 1 descending
    bool SortCaseSensitive = false;
    // As one integer: style in bits 0-7, direction in 8-15, the case flag in 16-23.
    quint32 ToInteger() const { return SortStyle | (quint32(SortDirection) << 8) | (quint32(SortCaseSensitive) << 16); }
    static TSortOptions FromInteger(quint32 v)
    {
        return {quint8(v & 0xff), quint8((v >> 8) & 0xff), bool((v >> 16) & 0xff)};
    }
};

struct TFormatOptions {
    QBrush Brush;
    QFont Font;
    Qt::Alignment AlignmentHorz = Qt::AlignLeft;
    TVertAlignment AlignmentVert = taTopJustify;
    TCellBevelStyle Bevel = cbNone;
    QColor HilightColor, ShadowColor;
    bool HideText = false;
};

// One entry of the kept sort list: the sorted cell text and the row's index before the sort.
struct TSortedEntry {
    QString Text;
    int Index = 0;
};

// The text offset of a cell's text from the cell's top left corner.
QPoint CellTextOffset(Qt::Alignment horz, TVertAlignment vert, int cellWidth, int cellHeight, int textWidth,
                      int textHeight);
// The page size of a proportional scroll bar: at least 1.
int ProportionalPageSize(int visible, int fixed, int count, int rangeMin, int rangeMax);
// Conversions the sort uses; false when the text does not convert. Dates follow the order of day,
// month and year of the locale's short date format, with an optional time of day.
bool SortTextToFloat(const QString &text, double *value);
bool SortTextToDate(const QString &text, double *value);
bool SortTextToDateTime(const QString &text, double *value);

class TSortGrid : public TStringGrid {
    Q_OBJECT
public:
    using TUpdateGridEvent = std::function<void(TSortGrid *sender, int index)>;
    using TNotifyEvent = std::function<void(TSortGrid *sender)>;

    explicit TSortGrid(QWidget *parent = nullptr);
    ~TSortGrid() override;

    Qt::Alignment AlignmentHorz() const { return m_alignmentHorz; }
    void SetAlignmentHorz(Qt::Alignment a);
    TVertAlignment AlignmentVert() const { return m_alignmentVert; }
    void SetAlignmentVert(TVertAlignment a);
    bool ClickSorting() const { return m_clickSorting; }
    void SetClickSorting(bool on) { m_clickSorting = on; }
    TCellBevelStyle BevelStyle() const { return m_bevelStyle; }
    void SetBevelStyle(TCellBevelStyle s);
    bool ProportionalScrollBars() const { return m_proportionalScrollBars; }
    void SetProportionalScrollBars(bool on);
    bool ExtendedKeys() const { return m_extendedKeys; }
    void SetExtendedKeys(bool on) { m_extendedKeys = on; }
    bool Sorting() const { return m_sorting; }
    bool Modified() const { return m_modified; }
    const QList<TSortedEntry> &SortedList() const { return m_sortedList; }

    virtual void DoSort(int col, TSortOptions options);
    virtual int DetectSortStyle(int col);
    virtual void UpdateScrollPage();
    virtual void RememberCell();
    virtual void MoveTo(int col, int row);
    virtual void ClearCells();
    virtual void InsertRow(int row);
    virtual void InsertColumn(int col);
    virtual void DeleteRow(int row);
    virtual void DeleteColumn(int col);
    virtual void MoveGridRow(int from, int to);
    virtual void MoveGridColumn(int from, int to);
    virtual void SwapRows(int a, int b);
    virtual void SwapColumns(int a, int b);
    virtual void AutoSizeColumn(int col);
    virtual void AutoSizeColumns(bool includeFixed, int extra);
    virtual void SortColumn(int col, TSortOptions options);
    virtual bool FindCell(const QString &text, int &col, int &row);
    // File errors raise EFileError with the system's message.
    virtual void LoadFromFile(const QString &fileName, QChar separator);
    virtual void SaveToFile(const QString &fileName, QChar separator);
    virtual bool CanUndoSort();
    virtual void UndoSort();
    virtual void ValidateCell();

    // The format a cell is drawn in (defaults, then OnGetCellFormat).
    TFormatOptions CellFormat(int col, int row, TGridDrawState state);

    std::function<void(TSortGrid *sender, int col, int row, TGridDrawState state, TFormatOptions &options)>
        OnGetCellFormat;
    std::function<void(TSortGrid *sender, int col, int row, TSortOptions &options)> OnClickSort;
    std::function<void(TSortGrid *sender, int col, TSortOptions &options)> OnBeginSort;
    std::function<void(TSortGrid *sender, int col)> OnEndSort;
    TUpdateGridEvent OnRowInsert, OnRowDelete, OnColumnInsert, OnColumnDelete;
    TNotifyEvent OnColumnWidthsChanged, OnRowHeightsChanged;
    std::function<void(TSortGrid *sender, int oldColCount, int oldRowCount)> OnSizeChanged;
    std::function<void(TSortGrid *sender, int col, int row, QString &value, bool &valid)> OnCellValidate;
    std::function<void(TSortGrid *sender, QPainter &p, int col, int row, const QRect &rect, TGridDrawState state)>
        OnDrawCell;

    // Sorts by a title cell as a release of that mouse button there would (when the grid has the
    // focus and sorting by click is on).
    void ClickTitle(int col, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

protected:
    void SetEditText(int col, int row, const QString &text) override;
    void DrawCell(QPainter &p, int col, int row, const QRect &rect, TGridDrawState state) override;
    void ColumnWidthsChanged() override;
    void RowHeightsChanged() override;
    void SizeChanged(int oldColCount, int oldRowCount) override;
    void updateGeometries() override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Click();
    void WithEditorOff(const std::function<void()> &fn);

    Qt::Alignment m_alignmentHorz = Qt::AlignLeft;
    TVertAlignment m_alignmentVert = taTopJustify;
    bool m_clickSorting = true;
    TCellBevelStyle m_bevelStyle = cbNone;
    bool m_proportionalScrollBars = true;
    bool m_extendedKeys = false;
    QList<TSortedEntry> m_sortedList;
    bool m_sorting = false, m_modified = false, m_entered = false;
    int m_rememberedCol = 0, m_rememberedRow = 0;
    QString m_rememberedText;
    QString m_lineBreak = QStringLiteral("\n"); // as the loaded file ended its lines
    bool m_rememberedModified = false;
    int m_pressedSection = -1, m_pressedSize = -1; // the title pressed, and its width then
};
