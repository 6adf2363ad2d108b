/*
 * Shows strings in a table view whose rows can be sorted by a column, put back, moved, inserted,
 * deleted, and loaded from or saved to separated text. The texts live in m_cells, a list of rows;
 * model and delegate keep no texts and work through the grid. Callers use grid coordinates, which
 * count the fixed cells, while model indexes start after the rows and columns shown as headers.
 * Methods that change the shape alter the cells, counts and kept sizes first and reset the model
 * afterwards. A sort leaves the former row numbers in m_sortedList, from which it can be undone.
 */
#include "ui/widgets/sortgrid.h"

#include "core/fileutils.h"
#include "platform/dialogs.h"
#include "platform/exception.h"

#include <QApplication>
#include <QDate>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

// --- model and delegate ----------------------------------------------------------------------------

class TStringGridModel : public QAbstractTableModel {
public:
    // The grid is also the QObject parent and so owns the model.
    explicit TStringGridModel(TStringGrid *grid) : QAbstractTableModel(grid), m_grid(grid) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A valid parent asks for the children of a cell, and a table has none. Header rows are
        // left out because the header view shows them: 10 grid rows with one header row make 9
        // model rows.
        return parent.isValid() ? 0 : m_grid->RowCount() - m_grid->HeaderRows();
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_grid->ColCount() - m_grid->HeaderCols();
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return m_grid->Cells(m_grid->GridColOf(index), m_grid->GridRowOf(index));
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        // Titles come from grid row 0. A section number does not count the header columns, so with
        // one of them section 2 shows the text of grid column 3.
        if (orientation == Qt::Horizontal)
            return m_grid->HeaderRows() ? m_grid->Cells(section + m_grid->HeaderCols(), 0) : QVariant();
        return m_grid->HeaderCols() ? m_grid->Cells(0, section + m_grid->HeaderRows()) : QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        const int col = m_grid->GridColOf(index), row = m_grid->GridRowOf(index);
        // Fixed rows and columns that do not fit in the headers are ordinary model cells, so they
        // have to be kept from editing here.
        if ((m_grid->GridOptions() & goEditing) && col >= m_grid->FixedCols() && row >= m_grid->FixedRows())
            f |= Qt::ItemIsEditable;
        return f;
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::EditRole)
            return false;
        // Edits from the cell editor go through SetEditText and not straight to SetCells, which
        // lets TSortGrid tell a user's change from one made by the program.
        m_grid->SetEditText(m_grid->GridColOf(index), m_grid->GridRowOf(index), value.toString());
        return true;
    }
    void ResetAll()
    {
        // The headers forget their section sizes on a reset; the grid keeps them and gives them back.
        {
            // While this is set the sectionResized handlers return at once. Without it the default
            // sizes the headers take during the reset would be written over the kept ones.
            const QScopedValueRollback<bool> applying(m_grid->m_applyingSizes, true);
            beginResetModel();
            endResetModel();
        }
        m_grid->ApplySizes();
    }
    // Announces one changed text in the place where it is shown: a header section or a model cell.
    // The corner, which lies in both headers, is announced nowhere because neither header has a
    // section for it.
    void CellChanged(int col, int row)
    {
        const int hc = m_grid->HeaderCols(), hr = m_grid->HeaderRows();
        if (row < hr && col >= hc)
            Q_EMIT headerDataChanged(Qt::Horizontal, col - hc, col - hc);
        else if (col < hc && row >= hr)
            Q_EMIT headerDataChanged(Qt::Vertical, row - hr, row - hr);
        else if (row >= hr && col >= hc) {
            const QModelIndex i = index(row - hr, col - hc);
            Q_EMIT dataChanged(i, i);
        }
    }

private:
    TStringGrid *m_grid;
};

class TSortGridDelegate : public QStyledItemDelegate {
public:
    explicit TSortGridDelegate(TStringGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}
    // Leaves the whole look of the cell to the grid's DrawCell; the standard item painting is not
    // called, so background, selection and text have to come from there.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int col = m_grid->GridColOf(index), row = m_grid->GridRowOf(index);
        p->save();
        // Text is drawn at a computed position and may be wider than the cell; the clip keeps it
        // out of the neighbours.
        p->setClipRect(option.rect);
        p->setFont(option.font);
        m_grid->DrawCell(*p, col, row, option.rect, m_grid->DrawStateOf(col, row));
        p->restore();
    }

private:
    TStringGrid *m_grid;
};

// --- string grid -------------------------------------------------------------------------------

TStringGrid::TStringGrid(QWidget *parent) : QTableView(parent)
{
    // The cells have to exist before setModel, because the view asks the model for its size and
    // the model asks the grid.
    m_cells = QList<QStringList>(5, QStringList(5));
    m_model = new TStringGridModel(this);
    setModel(m_model);
    setItemDelegate(new TSortGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionsClickable(false);
    verticalHeader()->setHighlightSections(false);
    // The style's own minimum would otherwise raise narrow sections, and the sizes kept by the
    // grid would no longer match those on screen.
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setCornerButtonEnabled(false);
    // Widths and heights the user drags are the grid's own.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // The handler is told a header section, while the kept widths are indexed by grid column,
        // header columns included.
        const int col = section + HeaderCols();
        if (m_applyingSizes || col >= m_colCount)
            return;
        // The list of widths may be shorter than the number of columns; missing entries stand for
        // the default. It is filled up before the first write by index.
        if (m_colWidths.size() < m_colCount)
            m_colWidths.resize(m_colCount, m_defaultColWidth);
        m_colWidths[col] = size;
        ColumnWidthsChanged();
    });
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        const int row = section + HeaderRows();
        if (m_applyingSizes || row >= RowCount())
            return;
        if (m_rowHeights.size() < RowCount())
            m_rowHeights.resize(RowCount(), m_defaultRowHeight);
        m_rowHeights[row] = size;
        RowHeightsChanged();
    });
    ApplySizes();
}

TStringGrid::~TStringGrid() = default;

// Resets the model after a change of shape and returns to the cell that was current, moved inside
// the new bounds if needed. With 10 rows cut to 6, a current row of 8 becomes 5.
void TStringGrid::Reset()
{
    // Read before the reset, since a model reset clears the current index and Col() and Row()
    // would then give the first cell that is not fixed.
    const int col = Col(), row = Row();
    m_model->ResetAll();
    ApplySizes();
    // With no cell outside the headers there is nothing to focus. Both clamps rely on the fixed
    // counts being below the totals, which the setters and the remove methods see to.
    if (RowCount() > HeaderRows() && ColCount() > HeaderCols())
        FocusCell(std::clamp(col, m_fixedCols, ColCount() - 1), std::clamp(row, m_fixedRows, RowCount() - 1));
}

// Carries the kept sizes and the options over to the header views. It can be called repeatedly:
// sections that already have their size are skipped.
void TStringGrid::ApplySizes()
{
    // The resizes below come from the grid itself, so the sectionResized handlers must not take
    // them for a user's drag. Methods that change a size on request send the notice themselves
    // afterwards.
    const QScopedValueRollback<bool> applying(m_applyingSizes, true);
    const int hc = HeaderCols(), hr = HeaderRows();
    horizontalHeader()->setVisible(hr > 0);
    verticalHeader()->setVisible(hc > 0);
    horizontalHeader()->setDefaultSectionSize(m_defaultColWidth);
    verticalHeader()->setDefaultSectionSize(m_defaultRowHeight);
    // The height of grid row 0 is the height of the horizontal header as a whole, not of a
    // section, so it is set apart from the loop over the rows.
    if (hr)
        horizontalHeader()->setFixedHeight(RowHeights(0));
    if (hc)
        verticalHeader()->setFixedWidth(ColWidths(0));
    // Columns past the end of m_colWidths have no size of their own and keep the default set
    // above.
    for (int c = hc; c < std::min<int>(m_colCount, int(m_colWidths.size())); ++c)
        if (horizontalHeader()->sectionSize(c - hc) != m_colWidths[c])
            horizontalHeader()->resizeSection(c - hc, m_colWidths[c]);
    for (int r = hr; r < std::min<int>(RowCount(), int(m_rowHeights.size())); ++r)
        if (verticalHeader()->sectionSize(r - hr) != m_rowHeights[r])
            verticalHeader()->resizeSection(r - hr, m_rowHeights[r]);
    // The view has one switch for its lines, so either of the two options turns on both
    // directions.
    setShowGrid(m_options & (goVertLine | goHorzLine));
}

// Keeps at least one column, and at least one that is not fixed: going from 5 columns to 2 with 3
// fixed leaves 1 fixed. New cells start empty.
void TStringGrid::SetColCount(int n)
{
    n = std::max(1, n);
    if (n == m_colCount)
        return;
    const int oldCols = m_colCount, oldRows = RowCount();
    if (n <= m_fixedCols)
        m_fixedCols = n - 1;
    for (QStringList &row : m_cells)
        row.resize(n);
    m_colCount = n;
    // Widths of dropped columns are forgotten, so a column added later at that place starts with
    // the default. The list is not lengthened here.
    m_colWidths.resize(std::min<qsizetype>(m_colWidths.size(), n));
    Reset();
    // Comes last, so that a handler sees the grid in its new shape together with the old counts.
    SizeChanged(oldCols, oldRows);
}

void TStringGrid::SetRowCount(int n)
{
    n = std::max(1, n);
    if (n == RowCount())
        return;
    const int oldCols = m_colCount, oldRows = RowCount();
    if (n <= m_fixedRows)
        m_fixedRows = n - 1;
    // A new row must have m_colCount texts from the start, because Cells() checks the column
    // against that count and not against the length of the row.
    m_cells.resize(n, QStringList(m_colCount));
    m_rowHeights.resize(std::min<qsizetype>(m_rowHeights.size(), n));
    Reset();
    SizeChanged(oldCols, oldRows);
}

void TStringGrid::SetFixedCols(int n)
{
    // The upper bound leaves at least one column free; negative numbers become 0.
    m_fixedCols = std::clamp(n, 0, m_colCount - 1);
    Reset();
}

void TStringGrid::SetFixedRows(int n)
{
    m_fixedRows = std::clamp(n, 0, RowCount() - 1);
    Reset();
}

// Translates the options into view settings: without goEditing no trigger opens an editor, and
// goRowSelect makes a selection cover the row.
void TStringGrid::SetGridOptions(TGridOptions options)
{
    m_options = options;
    setEditTriggers((options & goEditing) ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                                | QAbstractItemView::AnyKeyPressed
                                          : QAbstractItemView::NoEditTriggers);
    setSelectionBehavior((options & goRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    ApplySizes();
    viewport()->update();
}

// A place outside the grid reads as an empty text, so callers may ask without checking first.
QString TStringGrid::Cells(int col, int row) const
{
    if (row < 0 || row >= RowCount() || col < 0 || col >= m_colCount)
        return QString();
    return m_cells[row][col];
}

void TStringGrid::SetCells(int col, int row, const QString &text)
{
    if (row < 0 || row >= RowCount() || col < 0 || col >= m_colCount)
        return;
    m_cells[row][col] = text;
    // Only this cell is announced, which is cheaper than the reset that SetRows and SetCols use
    // and keeps the current cell.
    m_model->CellChanged(col, row);
}

QStringList TStringGrid::Rows(int row) const { return m_cells.value(row); }

// Replaces the row from left to right. A shorter list leaves the remaining cells empty and surplus
// texts are dropped, so the row keeps its length.
void TStringGrid::SetRows(int row, const QStringList &cells)
{
    if (row < 0 || row >= RowCount())
        return;
    for (int c = 0; c < m_colCount; ++c)
        m_cells[row][c] = cells.value(c);
    m_model->ResetAll();
}

QStringList TStringGrid::Cols(int col) const
{
    QStringList out;
    for (const QStringList &row : m_cells)
        out << row.value(col);
    return out;
}

void TStringGrid::SetCols(int col, const QStringList &cells)
{
    if (col < 0 || col >= m_colCount)
        return;
    for (int r = 0; r < RowCount(); ++r)
        m_cells[r][col] = cells.value(r);
    m_model->ResetAll();
}

// Turns grid coordinates into a model index. Cells shown in a header give a negative row or column
// and thus an invalid index, which callers have to test for.
QModelIndex TStringGrid::IndexOf(int col, int row) const
{
    return m_model->index(row - HeaderRows(), col - HeaderCols());
}

// Without a current cell the answer is the first column that is not fixed, so it still names a
// column of the grid.
int TStringGrid::Col() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? GridColOf(i) : m_fixedCols;
}

int TStringGrid::Row() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? GridRowOf(i) : m_fixedRows;
}

// Makes the cell current without asking OnSelectCell; MoveTo is the way that asks first. Places in
// a header or outside the grid are ignored.
void TStringGrid::FocusCell(int col, int row)
{
    const QModelIndex i = IndexOf(col, row);
    if (i.isValid())
        setCurrentIndex(i);
}

// Asks whether the cell may become current but does not move there. Without a handler the answer
// is yes.
bool TStringGrid::SelectCell(int col, int row)
{
    bool can = true;
    if (OnSelectCell)
        OnSelectCell(this, col, row, can);
    return can;
}

void TStringGrid::SetColWidths(int col, int width)
{
    if (col < 0 || col >= m_colCount)
        return;
    if (m_colWidths.size() < m_colCount)
        m_colWidths.resize(m_colCount, m_defaultColWidth);
    if (m_colWidths[col] == width)
        return;
    m_colWidths[col] = width;
    // ApplySizes silences the header's own signal, so the notice in the next line is the one that
    // tells of this change.
    ApplySizes();
    ColumnWidthsChanged();
}

void TStringGrid::SetRowHeights(int row, int height)
{
    if (row < 0 || row >= RowCount())
        return;
    if (m_rowHeights.size() < RowCount())
        m_rowHeights.resize(RowCount(), m_defaultRowHeight);
    if (m_rowHeights[row] == height)
        return;
    m_rowHeights[row] = height;
    ApplySizes();
    RowHeightsChanged();
}

// Counts the model rows in the viewport, including one cut off at the bottom; rows in the header
// are not counted.
int TStringGrid::VisibleRowCount() const
{
    const int first = rowAt(0), last = rowAt(viewport()->height() - 1);
    if (first < 0)
        return 0;
    // No row at the bottom edge means the rows end above it, so the last model row is taken. With
    // 8 model rows starting at 0 this gives 7 - 0 + 1 = 8.
    return (last < 0 ? m_model->rowCount() - 1 : last) - first + 1;
}

int TStringGrid::VisibleColCount() const
{
    const int first = columnAt(0), last = columnAt(viewport()->width() - 1);
    if (first < 0)
        return 0;
    return (last < 0 ? m_model->columnCount() - 1 : last) - first + 1;
}

// Takes the row out and puts it in at its new place, so the rows between shift by one. Kept row
// heights stay with the position and do not travel with the texts.
void TStringGrid::MoveRow(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= RowCount() || to >= RowCount())
        return;
    m_cells.move(from, to);
    m_model->ResetAll();
}

void TStringGrid::MoveColumn(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= m_colCount || to >= m_colCount)
        return;
    for (QStringList &row : m_cells)
        row.move(from, to);
    m_model->ResetAll();
}

// The last remaining row cannot be removed. Unlike in MoveRow the kept height goes too, so the
// rows below keep their own heights as they move up.
void TStringGrid::RemoveRow(int row)
{
    if (row < 0 || row >= RowCount() || RowCount() <= 1)
        return;
    const int oldRows = RowCount();
    m_cells.removeAt(row);
    // The list may end before this row, in which case the row had the default height and there is
    // nothing to drop.
    if (row < m_rowHeights.size())
        m_rowHeights.removeAt(row);
    if (m_fixedRows >= RowCount())
        m_fixedRows = RowCount() - 1;
    Reset();
    SizeChanged(m_colCount, oldRows);
}

void TStringGrid::RemoveColumn(int col)
{
    if (col < 0 || col >= m_colCount || m_colCount <= 1)
        return;
    const int oldCols = m_colCount;
    for (QStringList &row : m_cells)
        row.removeAt(col);
    --m_colCount;
    if (col < m_colWidths.size())
        m_colWidths.removeAt(col);
    // Removing a column may leave nothing but fixed ones; one of them is then released, as in
    // SetColCount.
    if (m_fixedCols >= m_colCount)
        m_fixedCols = m_colCount - 1;
    Reset();
    SizeChanged(oldCols, RowCount());
}

void TStringGrid::SetEditText(int col, int row, const QString &text) { SetCells(col, row, text); }

// Works out the flags that DrawCell gets. A cell can be fixed and selected at once, and the
// drawing code then lets fixed win.
TGridDrawState TStringGrid::DrawStateOf(int col, int row) const
{
    TGridDrawState s = 0;
    if (row < m_fixedRows || col < m_fixedCols)
        s |= gdFixed;
    // Header cells have no valid index, so they are not reported as selected.
    const QModelIndex i = IndexOf(col, row);
    if (i.isValid() && selectionModel() && selectionModel()->isSelected(i))
        s |= gdSelected;
    if (hasFocus() && Col() == col && Row() == row)
        s |= gdFocused;
    return s;
}

void TStringGrid::DrawCell(QPainter &p, int col, int row, const QRect &rect, TGridDrawState state)
{
    const QPalette &pal = palette();
    QColor bg = (state & gdFixed) ? pal.color(QPalette::Button)
              : (state & gdSelected) ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
    p.fillRect(rect, bg);
    p.setPen(pal.color((state & gdSelected) && !(state & gdFixed) ? QPalette::HighlightedText : QPalette::Text));
    p.drawText(rect.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Cells(col, row));
}

// --- pure rules ---------------------------------------------------------------------------------

QPoint CellTextOffset(Qt::Alignment horz, TVertAlignment vert, int cellWidth, int cellHeight, int textWidth,
                      int textHeight)
{
    // The start is 2 pixels from the left and the top, and alignments not named below keep it. For
    // a cell 100 wide and a text 40 wide, right gives x = 100 - 40 - 2 = 58 and centred gives 30.
    // A text wider than the cell gives a negative x, so its beginning is cut off.
    int x = 2, y = 2;
    if (horz & Qt::AlignRight)
        x = cellWidth - textWidth - 2;
    else if (horz & Qt::AlignHCenter)
        x = (cellWidth - textWidth) / 2;
    if (vert == taBottomJustify)
        y = cellHeight - textHeight - 3;
    else if (vert == taMiddle)
        y = (cellHeight - textHeight) / 2;
    return {x, y};
}

// Makes the scroll thumb reflect the share of rows or columns in view. With 10 visible, 1 fixed,
// 100 in total and a range of 0 to 89 the page is 11 / 100 * 90 = 9.9, rounded to 10. The result
// is at least 1, also for an empty grid.
int ProportionalPageSize(int visible, int fixed, int count, int rangeMin, int rangeMax)
{
    if (count <= 0)
        return 1;
    const double page = double(visible + fixed) / double(count) * double(rangeMax - rangeMin + 1);
    return std::max(1, int(std::nearbyint(page)));
}

// Reads the text as a number in the user's locale and, failing that, in the C locale. On failure
// *value is left as it was.
bool SortTextToFloat(const QString &text, double *value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    QLocale locale;
    // Where the point groups digits, as in German, "1.234" would otherwise be read as 1234.
    // Rejected here, it goes on to the C locale and becomes 1.234.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    double v = locale.toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    // Infinity and NaN count as no number. NaN compares false with everything and would upset the
    // order the sort depends on.
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

namespace {

// The order of day, month and year in the locale's short date format: e.g. "MDY".
QString DateOrder()
{
    const QString f = QLocale().dateFormat(QLocale::ShortFormat);
    QString order;
    // Takes the first appearance of each letter and skips the rest: "dd.MM.yyyy" gives "DMY". A
    // format that lacks one of the three falls back to "MDY".
    for (QChar c : f) {
        const QChar u = c == u'd' ? u'D' : c == u'M' ? u'M' : c == u'y' ? u'Y' : QChar();
        if (!u.isNull() && !order.contains(u))
            order += u;
    }
    return order.size() == 3 ? order : QStringLiteral("MDY");
}

// Reads two or three numbers parted by a slash, point or hyphen in the order of the locale. With
// "DMY", "5.3" is 5 March of the current year. *date is written only on success.
bool ParseDatePart(const QString &text, QDate *date)
{
    static const QRegularExpression sep(QStringLiteral("[/.\\-]"));
    const QStringList parts = text.split(sep);
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    QList<int> n;
    for (const QString &p : parts) {
        bool ok = false;
        const int v = p.toInt(&ok);
        if (!ok || p.isEmpty())
            return false;
        n << v;
    }
    const QString order = DateOrder();
    int d = 0, m = 0, y = QDate::currentDate().year();
    bool twoDigit = false;
    int k = 0;
    for (QChar c : order) {
        if (c == u'Y' && n.size() == 2)
            continue; // day and month only: the current year
        if (k >= n.size())
            return false;
        const int v = n[k++];
        if (c == u'D')
            d = v;
        else if (c == u'M')
            m = v;
        else {
            y = v;
            // k has already moved on, so k - 1 is the part just read. The length of the text
            // decides and not the value: "0024" stays the year 24.
            twoDigit = parts[k - 1].size() <= 2;
        }
    }
    // A short year is placed in the current century: in a year from 2000 to 2099, "24" becomes
    // 2024 and "99" becomes 2099.
    if (twoDigit)
        y += QDate::currentDate().year() / 100 * 100;
    // QDate does the range check, so a month of 13 or 30 February is turned down here.
    const QDate result(y, m, d);
    if (!result.isValid())
        return false;
    *date = result;
    return true;
}

// Gives the time as a part of a day from 0 up to but not including 1: "6:00" is 21600 / 86400 =
// 0.25. Seconds and the AM or PM mark may be left out.
bool ParseTimePart(const QString &text, double *fraction)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?\\s*([AaPp][Mm])?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt(), s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    const QString ampm = m.captured(4).toUpper();
    if (!ampm.isEmpty()) {
        if (h < 1 || h > 12)
            return false;
        // In the 12-hour form 12 stands for 0, so the remainder is taken before PM adds its 12
        // hours: 12 AM gives 0, 12 PM gives 12 and 3 PM gives 15.
        h = (h % 12) + (ampm == u"PM" ? 12 : 0);
    }
    if (h > 23 || min > 59 || s > 59)
        return false;
    *fraction = (h * 3600 + min * 60 + s) / 86400.0;
    return true;
}

} // namespace

// Gives the Julian day number, so later dates have larger values and neighbouring days differ by
// 1. Text with a time is refused.
bool SortTextToDate(const QString &text, double *value)
{
    QDate d;
    if (!ParseDatePart(text.trimmed(), &d))
        return false;
    *value = double(d.toJulianDay());
    return true;
}

// Accepts a date, a time, or a date and a time parted by a space. Day number and part of the day
// are added, so 6:00 on some day lies 0.25 above that day's number. A time alone is below 1 and
// sorts before present-day dates.
bool SortTextToDateTime(const QString &text, double *value)
{
    const QString t = text.trimmed();
    const qsizetype space = t.indexOf(u' ');
    QDate d;
    if (space < 0) {
        if (ParseDatePart(t, &d)) {
            *value = double(d.toJulianDay());
            return true;
        }
        double f = 0;
        if (!ParseTimePart(t, &f))
            return false;
        *value = f;
        return true;
    }
    double f = 0;
    if (!ParseDatePart(t.left(space), &d) || !ParseTimePart(t.mid(space + 1), &f))
        return false;
    *value = double(d.toJulianDay()) + f;
    return true;
}

// --- sortable grid ------------------------------------------------------------------------------

TSortGrid::TSortGrid(QWidget *parent) : TStringGrid(parent)
{
    setObjectName(QStringLiteral("SortGrid"));
    setAccessibleName(QStringLiteral("Grid"));
    // Mouse events on the column titles go to the header's viewport and not to this view, so
    // eventFilter has to pick them up there.
    horizontalHeader()->viewport()->installEventFilter(this);
    RememberCell();
}

TSortGrid::~TSortGrid() { m_sortedList.clear(); }

void TSortGrid::SetAlignmentHorz(Qt::Alignment a)
{
    m_alignmentHorz = a;
    viewport()->update();
}

void TSortGrid::SetAlignmentVert(TVertAlignment a)
{
    m_alignmentVert = a;
    viewport()->update();
}

void TSortGrid::SetBevelStyle(TCellBevelStyle s)
{
    m_bevelStyle = s;
    viewport()->update();
}

void TSortGrid::SetProportionalScrollBars(bool on)
{
    m_proportionalScrollBars = on;
    UpdateScrollPage();
}

// The view sets its own page steps whenever it lays itself out, so the proportional ones have to
// be put back after the inherited call.
void TSortGrid::updateGeometries()
{
    TStringGrid::updateGeometries();
    UpdateScrollPage();
}

void TSortGrid::UpdateScrollPage()
{
    if (!m_proportionalScrollBars)
        return; // the bars keep the page the view gives them
    QScrollBar *v = verticalScrollBar();
    // A bar that is hidden and has no range has nothing to scroll and is left alone.
    if (v->isVisible() || v->maximum() > v->minimum())
        v->setPageStep(ProportionalPageSize(VisibleRowCount(), FixedRows(), RowCount(), v->minimum(), v->maximum()));
    QScrollBar *h = horizontalScrollBar();
    if (h->isVisible() || h->maximum() > h->minimum())
        h->setPageStep(ProportionalPageSize(VisibleColCount(), FixedCols(), ColCount(), h->minimum(), h->maximum()));
}

void TSortGrid::ColumnWidthsChanged()
{
    if (OnColumnWidthsChanged)
        OnColumnWidthsChanged(this);
    UpdateScrollPage();
}

void TSortGrid::RowHeightsChanged()
{
    if (OnRowHeightsChanged)
        OnRowHeightsChanged(this);
    UpdateScrollPage();
}

// The handler runs first, so the page step is worked out from whatever it leaves behind.
void TSortGrid::SizeChanged(int oldColCount, int oldRowCount)
{
    if (OnSizeChanged)
        OnSizeChanged(this, oldColCount, oldRowCount);
    UpdateScrollPage();
}

// Takes the current cell as the starting point for ValidateCell: its place, its text and whether
// the grid counted as modified at that time.
void TSortGrid::RememberCell()
{
    m_rememberedCol = Col();
    m_rememberedRow = Row();
    m_rememberedText = Cells(m_rememberedCol, m_rememberedRow);
    m_rememberedModified = m_modified;
}

// Moves the current cell as a user would: fixed positions are shifted to the first free cell,
// places past the end are ignored, and OnSelectCell may refuse.
void TSortGrid::MoveTo(int col, int row)
{
    col = std::max(col, FixedCols());
    row = std::max(row, FixedRows());
    if (col >= ColCount() || row >= RowCount())
        return;
    if (SelectCell(col, row))
        FocusCell(col, row);
}

void TSortGrid::ClearCells()
{
    for (QStringList &row : m_cells)
        for (QString &cell : row)
            cell.clear();
    m_model->ResetAll();
}

// Runs fn with the open editor closed and goAlwaysShowEditor off, so that no editor is tied to a
// cell that fn moves or removes. The option comes back only if it was set before.
void TSortGrid::WithEditorOff(const std::function<void()> &fn)
{
    const bool was = m_options & goAlwaysShowEditor;
    if (state() == QAbstractItemView::EditingState)
        closePersistentEditor(currentIndex());
    m_options &= ~goAlwaysShowEditor;
    fn();
    if (was)
        m_options |= goAlwaysShowEditor;
}

// Adds an empty row at the end and moves it to its place. With 4 rows and row = 1, the grid grows
// to 5 and row 4 moves to 1. The row must lie between 0 and the old RowCount(), because it is used
// below as an index without a check.
void TSortGrid::InsertRow(int row)
{
    m_sortedList.clear(); // the kept order no longer fits the rows
    SetRowCount(RowCount() + 1);
    TStringGrid::MoveRow(RowCount() - 1, row);
    m_cells[row].fill(QString());
    m_model->ResetAll();
    FocusCell(Col(), row);
    if (OnRowInsert)
        OnRowInsert(this, row);
}

// Works like InsertRow across the columns. The kept sort order stays, since it refers to rows
// alone.
void TSortGrid::InsertColumn(int col)
{
    SetColCount(ColCount() + 1);
    TStringGrid::MoveColumn(ColCount() - 1, col);
    for (QStringList &r : m_cells)
        r[col].clear();
    m_model->ResetAll();
    FocusCell(col, Row());
    if (OnColumnInsert)
        OnColumnInsert(this, col);
}

void TSortGrid::DeleteRow(int row)
{
    WithEditorOff([&] {
        // The kept order holds row numbers from before the sort, and these would point at wrong
        // rows once one is gone.
        m_sortedList.clear();
        RemoveRow(row);
    });
    if (OnRowDelete)
        OnRowDelete(this, row);
}

void TSortGrid::DeleteColumn(int col)
{
    WithEditorOff([&] { RemoveColumn(col); });
    if (OnColumnDelete)
        OnColumnDelete(this, col);
}

void TSortGrid::MoveGridRow(int from, int to)
{
    WithEditorOff([&] {
        m_sortedList.clear();
        TStringGrid::MoveRow(from, to);
    });
}

void TSortGrid::MoveGridColumn(int from, int to)
{
    WithEditorOff([&] { TStringGrid::MoveColumn(from, to); });
}

// Swaps by two moves. With rows A B C D, a = 1 and b = 3, moving 3 to 1 gives A D B C. The old row
// 1 now stands at a + 1 = 2, and moving it to 3 gives A D C B. For neighbours the second move has
// equal ends and does nothing.
void TSortGrid::SwapRows(int a, int b)
{
    if (a < b) {
        MoveGridRow(b, a);
        MoveGridRow(a + 1, b);
    } else if (b < a) {
        MoveGridRow(a, b);
        MoveGridRow(b + 1, a);
    }
}

void TSortGrid::SwapColumns(int a, int b)
{
    if (a < b) {
        MoveGridColumn(b, a);
        MoveGridColumn(a + 1, b);
    } else if (b < a) {
        MoveGridColumn(a, b);
        MoveGridColumn(b + 1, a);
    }
}

// Fills in the grid's own settings first and hands them to OnGetCellFormat last, so a handler
// needs to set just what differs. Both drawing and measuring use it, which keeps column widths in
// step with the fonts shown.
TFormatOptions TSortGrid::CellFormat(int col, int row, TGridDrawState state)
{
    TFormatOptions f;
    const QPalette &pal = palette();
    f.Brush = QBrush((state & gdFixed) ? pal.color(QPalette::Button)
                     : (state & gdSelected) ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    f.Font = font();
    f.AlignmentHorz = m_alignmentHorz;
    f.AlignmentVert = m_alignmentVert;
    f.Bevel = m_bevelStyle;
    if (m_bevelStyle == cbRaised) {
        f.HilightColor = pal.color(QPalette::Light);
        f.ShadowColor = pal.color(QPalette::Dark);
    } else if (m_bevelStyle == cbLowered) {
        // Lowered is raised with light and dark exchanged, so DrawCell needs no case of its own
        // for it.
        f.HilightColor = pal.color(QPalette::Dark);
        f.ShadowColor = pal.color(QPalette::Light);
    } else {
        f.HilightColor = f.ShadowColor = pal.color(QPalette::Base);
    }
    if (OnGetCellFormat)
        OnGetCellFormat(this, col, row, state, f);
    return f;
}

// Paints in layers: background, text, bevel, and finally OnDrawCell, which can therefore paint
// over the rest.
void TSortGrid::DrawCell(QPainter &p, int col, int row, const QRect &rect, TGridDrawState state)
{
    const TFormatOptions f = CellFormat(col, row, state);
    p.fillRect(rect, f.Brush);
    p.setFont(f.Font);
    const QString text = Cells(col, row);
    if (!f.HideText && !text.isEmpty()) {
        const QFontMetrics fm(f.Font);
        const QPoint off = CellTextOffset(f.AlignmentHorz, f.AlignmentVert, rect.width(), rect.height(),
                                          fm.horizontalAdvance(text), fm.height());
        const QPalette &pal = palette();
        p.setPen(pal.color((state & gdSelected) && !(state & gdFixed) ? QPalette::HighlightedText : QPalette::Text));
        // drawText takes the baseline, while the offset is that of the top of the text; the ascent
        // makes up the difference.
        p.drawText(rect.left() + off.x(), rect.top() + off.y() + fm.ascent(), text);
    }
    // Bevels are for cells that are not fixed, and goFixedVertLine and goFixedHorzLine choose
    // which pairs of edges get them.
    if (f.Bevel != cbNone && row >= FixedRows() && col >= FixedCols()) {
        if (m_options & goFixedVertLine) {
            p.setPen(f.ShadowColor);
            p.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
            p.setPen(f.HilightColor);
            p.drawLine(rect.left(), rect.top(), rect.left(), rect.bottom());
        }
        if (m_options & goFixedHorzLine) {
            p.setPen(f.ShadowColor);
            p.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
            p.setPen(f.HilightColor);
            p.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
        }
    }
    if (OnDrawCell)
        OnDrawCell(this, p, col, row, rect, state);
}

// Sets the column to its widest text plus the width of one "x" as room. Fixed rows are measured
// too, so a long title is not cut off.
void TSortGrid::AutoSizeColumn(int col)
{
    int widest = 0;
    for (int row = 0; row < RowCount(); ++row) {
        TGridDrawState s = 0;
        if (row < FixedRows() && col < FixedCols())
            s |= gdFixed;
        if (hasFocus() && Col() == col && Row() == row)
            s |= gdFocused;
        const QModelIndex i = IndexOf(col, row);
        if (i.isValid() && selectionModel()->isSelected(i))
            s |= gdSelected;
        // The format may depend on the state, for example a bold font for selected cells, so each
        // cell is measured with its own font.
        const TFormatOptions f = CellFormat(col, row, s);
        widest = std::max(widest, QFontMetrics(f.Font).horizontalAdvance(Cells(col, row)));
    }
    SetColWidths(col, widest + fontMetrics().horizontalAdvance(u'x'));
}

void TSortGrid::AutoSizeColumns(bool includeFixed, int extra)
{
    for (int c = includeFixed ? 0 : FixedCols(); c < ColCount(); ++c) {
        AutoSizeColumn(c);
        if (extra != 0)
            SetColWidths(c, ColWidths(c) + extra);
    }
}

// Does nothing while a cell is being edited or when fewer than two rows lie below the fixed ones.
// Style 0 means the style is found from the texts, after OnBeginSort has run.
void TSortGrid::SortColumn(int col, TSortOptions options)
{
    if (EditorMode() || FixedRows() + 1 >= RowCount())
        return;
    if (OnBeginSort)
        OnBeginSort(this, col, options);
    if (options.SortStyle == 0)
        options.SortStyle = quint8(DetectSortStyle(col));
    DoSort(col, options);
    if (OnEndSort)
        OnEndSort(this, col);
}

// Returns 2 if the texts below the fixed rows are all numbers, 3 if they are all dates, and 1 for
// text. An empty cell is neither, so one of them is enough for a text sort. Numbers are preferred
// because "1.5" can be read as either.
int TSortGrid::DetectSortStyle(int col)
{
    bool number = true, date = true;
    for (int row = FixedRows(); row < RowCount() && (number || date); ++row) {
        const QString text = Cells(col, row);
        double v = 0;
        if (number && !SortTextToFloat(text, &v))
            number = false;
        if (date && !SortTextToDate(text, &v))
            date = false;
    }
    return number ? 2 : date ? 3 : 1;
}

// Sorts keys instead of rows and then builds the new list of rows from them. Fixed rows stay on
// top, and the current cell follows its row.
void TSortGrid::DoSort(int col, TSortOptions options)
{
    m_sorting = true;
    struct Key {
        QString text;
        double value = 0;
        bool converts = false;
        // The grid row before the sort. It settles ties, finds the row's texts again and is what
        // UndoSort needs later.
        int index = 0;
    };
    try {
        m_sortedList.clear();
        const int first = FixedRows();
        const int currentRow = Row(), currentCol = Col();
        QList<Key> keys;
        keys.reserve(RowCount() - first);
        for (int row = first; row < RowCount(); ++row) {
            Key k;
            k.text = Cells(col, row);
            // Case is dropped in the key alone; the texts in the cells are not touched.
            if (!options.SortCaseSensitive)
                k.text = k.text.toUpper();
            k.index = row;
            if (options.SortStyle == 2)
                k.converts = SortTextToFloat(k.text, &k.value);
            else if (options.SortStyle == 3)
                k.converts = SortTextToDateTime(k.text, &k.value);
            keys << k;
        }
        const bool byValue = options.SortStyle == 2 || options.SortStyle == 3;
        const bool descending = options.SortDirection == 1;
        // Texts that do not convert form one class of equal keys after those that do, so that the
        // order is consistent whatever the input; equal keys keep their order from before.
        auto compare = [&](const Key &a, const Key &b) {
            int c = 0;
            if (byValue) {
                if (a.converts != b.converts)
                    c = a.converts ? -1 : 1;
                else if (a.converts)
                    c = a.value < b.value ? -1 : a.value > b.value ? 1 : 0;
            } else {
                c = a.text.compare(b.text, Qt::CaseSensitive);
            }
            // std::sort does not keep equal items in order by itself. This test stands before the
            // direction, so ties keep their former order in a descending sort too, whereas texts
            // that do not convert then come first.
            if (c == 0)
                return a.index < b.index;
            return descending ? c > 0 : c < 0;
        };
        std::sort(keys.begin(), keys.end(), compare);
        // Starts with the fixed rows, unchanged. m_cells is still read by the old row numbers in
        // the loop, so the result is gathered in a separate list.
        QList<QStringList> sorted = m_cells.mid(0, first);
        int newCurrent = currentRow;
        for (int i = 0; i < keys.size(); ++i) {
            m_sortedList << TSortedEntry{keys[i].text, keys[i].index};
            sorted << m_cells[keys[i].index];
            // With one fixed row and the texts b, a, c, the keys come out with the indexes 2, 1,
            // 3. A current row of 1 is found at i = 1 and becomes 1 + 1 = 2.
            if (keys[i].index == currentRow)
                newCurrent = first + i;
        }
        m_cells = sorted;
        m_model->ResetAll();
        MoveTo(currentCol, newCurrent);
    } catch (...) {
        // The flag has to be dropped on this way out as well, or the grid would go on counting as
        // being sorted.
        m_sorting = false;
        throw;
    }
    m_sorting = false;
}

// The kept order is usable only while it has one entry for each row below the fixed ones. If not,
// it is thrown away, so asking can itself clear the list.
bool TSortGrid::CanUndoSort()
{
    if (m_sortedList.size() == RowCount() - FixedRows() && !m_sortedList.isEmpty())
        return true;
    m_sortedList.clear();
    return false;
}

void TSortGrid::UndoSort()
{
    if (!CanUndoSort())
        return;
    const int first = FixedRows();
    const int currentRow = Row(), currentCol = Col();
    QList<QStringList> restored = m_cells;
    // Entry i tells where the row now at first + i came from. With one fixed row and the indexes
    // 2, 1, 3, row 1 goes back to 2, row 2 to 1 and row 3 stays. Whole rows are moved from
    // m_cells, so edits made since the sort are kept.
    for (int i = 0; i < m_sortedList.size(); ++i)
        restored[m_sortedList[i].Index] = m_cells[first + i];
    const int formerRow = (currentRow >= first && currentRow - first < m_sortedList.size())
                              ? m_sortedList[currentRow - first].Index : currentRow;
    m_cells = restored;
    m_model->ResetAll();
    MoveTo(currentCol, formerRow);
    m_sortedList.clear();
}

// Looks for a cell whose whole text matches, regardless of case, going down one column before the
// next. Fixed cells are searched too. Without a match col and row keep their values.
bool TSortGrid::FindCell(const QString &text, int &col, int &row)
{
    for (int c = 0; c < ColCount(); ++c)
        for (int r = 0; r < RowCount(); ++r)
            if (m_cells[r][c].compare(text, Qt::CaseInsensitive) == 0) {
                col = c;
                row = r;
                return true;
            }
    return false;
}

void TSortGrid::LoadFromFile(const QString &fileName, QChar separator)
{
    QString text, error;
    // A failed read throws before anything in the grid has changed.
    if (!LoadFileToString(fileName, text, &error))
        throw EFileError(error);
    m_sortedList.clear();
    // Every cell is replaced below, so the old ones are emptied by the replacement.
    // Lines end with CR LF, LF or CR; a break after the last line starts no further line.
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    m_lineBreak = QStringLiteral("\n");
    bool breakSeen = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        const bool crlf = c == u'\r' && i + 1 < n && text[i + 1] == u'\n';
        // The first break in the file decides which one SaveToFile writes later, also if the file
        // mixes several kinds.
        if (!breakSeen) {
            m_lineBreak = crlf ? QStringLiteral("\r\n") : QString(c);
            breakSeen = true;
        }
        // Steps over the LF of a CR LF pair, which would otherwise end a second, empty line.
        if (crlf)
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines << text.mid(start);
    const int oldCols = ColCount(), oldRows = RowCount();
    const int rows = std::max<int>(1, int(lines.size()));
    // A short file lowers the number of fixed rows so that one row stays free. Fixed columns are
    // kept instead, and the grid is made wide enough for them in the next line.
    if (rows <= m_fixedRows)
        m_fixedRows = rows - 1;
    int cols = m_fixedCols + 1;
    QList<QStringList> cells;
    cells.reserve(rows);
    for (const QString &line : std::as_const(lines)) {
        QStringList fields = line.split(separator);
        cols = std::max<int>(cols, int(fields.size()));
        cells << fields;
    }
    if (cells.isEmpty())
        cells << QStringList();
    // Lines may have different numbers of fields; the shorter ones are filled with empty cells up
    // to the widest, as Cells() needs rows of equal length.
    for (QStringList &row : cells)
        row.resize(cols);
    m_cells = cells;
    m_colCount = cols;
    m_colWidths.resize(std::min<qsizetype>(m_colWidths.size(), cols));
    m_rowHeights.resize(std::min<qsizetype>(m_rowHeights.size(), rows));
    Reset();
    if (oldCols != ColCount() || oldRows != RowCount())
        SizeChanged(oldCols, oldRows);
}

// Writes the fixed rows as well and ends each row with the break found when loading. LoadFromFile
// starts no further line after the last break, so the number of rows stays the same.
void TSortGrid::SaveToFile(const QString &fileName, QChar separator)
{
    QString text;
    for (const QStringList &row : std::as_const(m_cells))
        text += row.join(separator) + m_lineBreak;
    QString error;
    if (!SaveTextFile(fileName, text, &error))
        throw EFileError(error);
}

void TSortGrid::SetEditText(int col, int row, const QString &text)
{
    // Confirming an editor without changing the text does not make the grid modified.
    if (text != Cells(col, row))
        m_modified = true;
    TStringGrid::SetEditText(col, row, text);
}

// Checks the remembered cell, which may no longer be the current one, and then takes the current
// cell as the new starting point. An unchanged text is not shown to OnCellValidate.
void TSortGrid::ValidateCell()
{
    const int col = m_rememberedCol, row = m_rememberedRow;
    const QString current = Cells(col, row);
    if (current == m_rememberedText) {
        RememberCell();
        return;
    }
    QString value = current;
    bool valid = true;
    if (OnCellValidate)
        OnCellValidate(this, col, row, value, valid);
    if (valid) {
        if (value != current)
            SetCells(col, row, value);
    } else {
        // A refused text gives way to the handler's replacement if it supplied one, otherwise to
        // the text from before the edit.
        SetCells(col, row, value != current ? value : m_rememberedText);
        m_modified = m_rememberedModified;
    }
    RememberCell();
}

void TSortGrid::Click()
{
    if (m_entered)
        ValidateCell();
}

void TSortGrid::focusInEvent(QFocusEvent *event)
{
    TStringGrid::focusInEvent(event);
    // Focus coming back from the cell editor is no new entry. Remembering the cell again at that
    // point would lose the text from before the edit.
    if (!m_entered) {
        m_entered = true;
        RememberCell();
    }
}

void TSortGrid::focusOutEvent(QFocusEvent *event)
{
    TStringGrid::focusOutEvent(event);
    QWidget *to = QApplication::focusWidget();
    if (to && isAncestorOf(to))
        return; // the cell editor took the focus: the grid is not left
    // Has to run before m_entered is cleared, because Click validates only while the grid counts
    // as entered.
    Click();
    m_entered = false;
}

void TSortGrid::mouseReleaseEvent(QMouseEvent *event)
{
    TStringGrid::mouseReleaseEvent(event);
    const QModelIndex i = indexAt(event->position().toPoint());
    // Catches clicks on fixed rows drawn in the body of the view; clicks on the header row arrive
    // through eventFilter.
    if (i.isValid() && GridRowOf(i) < FixedRows())
        ClickTitle(GridColOf(i), event->button(), event->modifiers());
    Click();
}

// Sorts by the clicked column, ascending or, with the right button, descending. Shift suppresses
// the sort, and style 0 leaves the kind of sort to be detected.
void TSortGrid::ClickTitle(int col, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    if (!hasFocus() || !m_clickSorting || FixedRows() < 1 || (modifiers & Qt::ShiftModifier))
        return;
    TSortOptions options;
    options.SortStyle = 0;
    options.SortDirection = button == Qt::RightButton ? 1 : 0;
    options.SortCaseSensitive = true;
    if (OnClickSort)
        OnClickSort(this, col, 0, options);
    THourGlass busy;
    SortColumn(col, options);
}

bool TSortGrid::eventFilter(QObject *watched, QEvent *event)
{
    QHeaderView *header = horizontalHeader();
    if (watched == header->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *me = static_cast<QMouseEvent *>(event);
            m_pressedSection = header->logicalIndexAt(me->position().toPoint());
            m_pressedSize = m_pressedSection >= 0 ? header->sectionSize(m_pressedSection) : -1;
            // Clicking a header does not give the grid the focus by itself, and ClickTitle ignores
            // clicks without it.
            setFocus(Qt::MouseFocusReason);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto *me = static_cast<QMouseEvent *>(event);
            const int section = header->logicalIndexAt(me->position().toPoint());
            // A press that resized a column is no click on a title.
            const bool sized = m_pressedSection >= 0 && header->sectionSize(m_pressedSection) != m_pressedSize;
            // A click counts when press and release hit the same title, so dragging to another
            // column does not sort.
            if (section >= 0 && section == m_pressedSection && !sized)
                ClickTitle(section + HeaderCols(), me->button(), me->modifiers());
            m_pressedSection = -1;
        }
    }
    // The events are passed on, so the header still handles its own work such as resizing.
    return TStringGrid::eventFilter(watched, event);
}

void TSortGrid::keyPressEvent(QKeyEvent *event)
{
    // The view handles the key first and may open an editor with it, which is why EditorMode is
    // asked afterwards.
    TStringGrid::keyPressEvent(event);
    if (!m_extendedKeys || EditorMode())
        return;
    // Other modifiers are masked out. The comparisons below are exact, so Ctrl+Shift+Insert adds a
    // column and not a row as well.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    if (event->key() == Qt::Key_Insert && mods == Qt::ControlModifier)
        InsertRow(Row());
    else if (event->key() == Qt::Key_Delete && mods == Qt::ControlModifier) {
        // The last row below the fixed ones cannot be deleted from the keyboard; the same holds
        // for the last free column further down.
        if (RowCount() - FixedRows() > 1)
            DeleteRow(Row());
    } else if (event->key() == Qt::Key_Insert && mods == (Qt::ControlModifier | Qt::ShiftModifier))
        InsertColumn(Col());
    else if (event->key() == Qt::Key_Delete && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (ColCount() - FixedCols() > 1)
            DeleteColumn(Col());
    }
}
