/*
 * Builds HTML tables as text and runs the two windows that choose their shape. In the quick table
 * one event filter handles the pointer for all parts of the popup, keeps Rows and Cols up to date
 * and ends by setting sResult. In the wizard the pages' widgets hold the choices, Settings()
 * copies them into a TTableSettings, and GenerateTable() turns that into text without touching a
 * widget. The layout name is read from the radio buttons only on arrival at the dimensions page,
 * so that page must be passed before the result is built.
 */
#include "ui/tagdialogs/tabledialogs.h"

#include "ui/tagdialogs/attributes.h"
#include "ui/tagdialogs/wizardpictures.h"
#include "ui/widgets/colourpicker.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

using namespace Qt::Literals::StringLiterals;

namespace kv::tagdialogs {

namespace {

// Ends the lines of the generated tables; the closing TABLE tag is written without it.
const QString kCrLf = u"\r\n"_s;

// The cells must already end with a line break, as those from cell() do, because the closing TR
// tag follows them directly.
QString row(const QString &cells) { return u"<TR>"_s + kCrLf + cells + u"</TR>"_s + kCrLf; }
QString cell(const QString &text) { return u"\t"_s + text + kCrLf; }

// Text that is empty, not a number or too large for an int gives 0, which GenerateTable() takes as
// "no size given". Spaces around the number are ignored.
int wholeNumber(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The value goes between the quotes unchanged, so free text must be encoded first, as
// GenerateTable() does with the summary. The leading space lets calls be appended one after
// another to an open tag.
QString attribute(const QString &name, const QString &value)
{
    return u" "_s + name + u"=\""_s + value + u"\""_s;
}

// A TColor may name a system colour, so it is resolved before it becomes a QColor for painting.
QColor qcolour(TColor c) { return kv::colour::ToQColor(ResolveSystemColor(c)); }

// Compares the hex text that would be written, not the TColor values. A picked colour with the
// same text as a default therefore counts as that default.
bool sameColour(TColor a, TColor b) { return ColorToHexText(a) == ColorToHexText(b); }

} // namespace

// ----- the quick table ---------------------------------------------------------------------------

QString MakeQuickTable(int rows, int cols)
{
    // The row text is the same for each row, so it is built once and repeated. With 2 rows and 3
    // columns the result has two TR blocks of three empty TD cells; with 0 rows only the TABLE
    // tags remain.
    QString text = u"<TABLE>"_s + kCrLf;
    QString oneRow = u"\t<TR>"_s + kCrLf;
    for (int c = 0; c < cols; ++c)
        oneRow += u"\t\t<TD></TD>"_s + kCrLf;
    oneRow += u"\t</TR>"_s + kCrLf;
    for (int r = 0; r < rows; ++r)
        text += oneRow;
    return text + u"</TABLE>"_s;
}

// The grid: cells of 20 by 20 pixels with 2-pixel lines, the chosen range shaded.
class TQuickTableGrid : public QWidget {
public:
    // The owner is both the Qt parent and the source of the state: the grid keeps no range of its
    // own and reads Rows, Cols and the grid size at each paint. A change to them therefore shows
    // only after update() or a resize.
    explicit TQuickTableGrid(TfrmQuickTable *owner) : QWidget(owner), m_owner(owner)
    {
        setObjectName(u"grdTable"_s);
        // Without tracking, moves would arrive only while a button is held, and the range must
        // also follow a pointer with no button down.
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The whole area gets the line colour first. The cells are then painted over it, and what
        // stays uncovered between them forms the lines.
        p.fillRect(rect(), palette().color(QPalette::Mid));
        for (int r = 0; r < m_owner->GridRows(); ++r)
            for (int c = 0; c < m_owner->GridCols(); ++c) {
                const QRect box(c * TfrmQuickTable::kStep + 1, r * TfrmQuickTable::kStep + 1, TfrmQuickTable::kCell,
                                TfrmQuickTable::kCell);
                // Rows and Cols are counts and r and c start at 0. With Rows 2 and Cols 3, the
                // cells of rows 0 and 1 in columns 0 to 2 are shaded.
                const bool chosen = r < m_owner->Rows && c < m_owner->Cols;
                p.fillRect(box, palette().color(chosen ? QPalette::Highlight : QPalette::Base));
            }
    }

private:
    TfrmQuickTable *m_owner;
};

TfrmQuickTable::TfrmQuickTable(QWidget *parent) : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(u"frmQuickTable"_s);
    setModal(true);
    Panel2 = new QLabel(u"(1x1)"_s, this);
    Panel2->setObjectName(u"Panel2"_s);
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setMouseTracking(true);
    // The panel, the grid and the popup share one filter, so a pointer event is handled alike
    // whichever of them receives it.
    Panel2->installEventFilter(this);
    grdTable = new TQuickTableGrid(this);
    grdTable->installEventFilter(this);
    // The pointer beyond the grid reaches the popup itself.
    installEventFilter(this);
    setMouseTracking(true);
    // A starting value for when no screen is found under the point given to ShowAt(), which
    // otherwise replaces it.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        ScreenArea = screen->geometry();
    resizeToGrid();
}

// Must follow each change of m_rows or m_cols. It fits the panel, the grid and the window to the
// new counts, and ConfineRect() takes its limits from that geometry.
void TfrmQuickTable::resizeToGrid()
{
    const int width = m_cols * kStep;
    const int height = m_rows * kStep;
    Panel2->setGeometry(0, 0, width, kPanelHeight);
    grdTable->setGeometry(0, kPanelHeight, width, height);
    setFixedSize(width, kPanelHeight + height);
}

// Blocks until the popup closes and returns the dialog code: Accepted after a release over the
// grid, Rejected after Cancel(). The screen is looked up from the point, so that the grid grows
// within the monitor it was opened on.
int TfrmQuickTable::ShowAt(const QPoint &screenPoint)
{
    if (QScreen *screen = QGuiApplication::screenAt(screenPoint))
        ScreenArea = screen->geometry();
    move(screenPoint);
    // Opened by a press (the toolbar button's): the release of that press ends the click that
    // opened the picker, and does not close it while the pointer has not reached the grid.
    m_openingPress = QGuiApplication::mouseButtons() != Qt::NoButton;
    return exec();
}

// Takes a point in the grid's coordinates and makes the cell under it the lower right corner of
// the range. A point 2.5 steps across and 0.5 steps down gives column index 2 and row index 0, so
// Cols is 3 and Rows is 1.
void TfrmQuickTable::PointAt(const QPoint &gridPoint)
{
    // The pointer may leave the picker upwards and to the left, but not beyond the grid to the
    // right or below: there it counts as on the last cell.
    int c = std::clamp(gridPoint.x() / kStep, 0, m_cols - 1);
    int r = std::clamp(gridPoint.y() / kStep, 0, m_rows - 1);
    if (gridPoint.x() < 0)
        c = 0;
    if (gridPoint.y() < 0)
        r = 0;
    // Taken once, before any growth, so that the row and the column test both measure the window
    // as it stood when the pointer moved.
    const QRect frame = geometry();
    bool grew = false;
    // Reaching the last row adds one more, but only if the window stays strictly inside the
    // screen. On a screen that ends at 1080, a window whose lower end plus kStep is exactly 1080
    // does not grow. Each call adds at most one row and one column, so the grid grows step by step
    // as the pointer follows its edge.
    if (r == m_rows - 1 && frame.top() + frame.height() + kStep < ScreenArea.top() + ScreenArea.height()) {
        ++m_rows;
        grew = true;
    }
    if (c == m_cols - 1 && frame.left() + frame.width() + kStep < ScreenArea.left() + ScreenArea.width()) {
        ++m_cols;
        grew = true;
    }
    if (grew)
        resizeToGrid();
    // r and c were found before the growth, so a newly added row or column is not part of the
    // range until the pointer reaches it.
    Rows = r + 1;
    Cols = c + 1;
    // Columns come first here, then rows: 3 columns and 2 rows show as (3 x 2). MakeQuickTable()
    // takes them in the opposite order.
    Panel2->setText(u"("_s + QString::number(c + 1) + u" x "_s + QString::number(r + 1) + u")"_s);
    grdTable->update();
}

void TfrmQuickTable::ReleaseOverGrid()
{
    // The text is stored before accept() ends exec(), so it is ready when ShowAt() returns.
    sResult = MakeTable();
    accept();
}

void TfrmQuickTable::Cancel() { reject(); }

// The area the pointer may move in, in screen coordinates: from the top left of the screen to the
// grid's right edge and 25 pixels below its last line, cut to the screen. It is worked out anew at
// each call because the grid can grow between calls.
QRect TfrmQuickTable::ConfineRect() const
{
    const QRect frame = geometry();
    const QPoint gridBottomRight(frame.left() + grdTable->x() + grdTable->width() - 1,
                                 frame.top() + grdTable->y() + grdTable->height() - 1 + 25);
    // This QRect constructor takes two corners that both belong to the rectangle, hence the -1 in
    // the sums above.
    return QRect(ScreenArea.topLeft(), gridBottomRight).intersected(ScreenArea);
}

QPoint TfrmQuickTable::ConfinePoint(const QPoint &screenPoint) const
{
    const QRect area = ConfineRect();
    // With an empty area the lower limit could exceed the upper one, which std::clamp does not
    // allow, so the point is returned as it is.
    if (area.isEmpty())
        return screenPoint;
    return {std::clamp(screenPoint.x(), area.left(), area.right()), std::clamp(screenPoint.y(), area.top(), area.bottom())};
}

// Moves the real cursor only if the point lies outside. The move event this may cause then carries
// a point inside and sets nothing, so it does not repeat itself. Callers should go on with the
// returned point, since the event still holds the old one.
QPoint TfrmQuickTable::confinePointer(const QPoint &screenPoint)
{
    const QPoint inside = ConfinePoint(screenPoint);
    if (inside != screenPoint)
        QCursor::setPos(inside);
    return inside;
}

void TfrmQuickTable::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The pointer may already be outside the allowed area when the popup opens, and no move event
    // would tell of it.
    confinePointer(QCursor::pos());
}

// Escape goes through Cancel(), so it ends the picker in the same way as a release over the panel.
void TfrmQuickTable::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        Cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Handles moves, presses and releases for the panel, the grid and the popup by screen position,
// not by the watched object. A move changes the range or shows "Cancel" in the panel, and a
// release over the grid accepts while one over the panel rejects. Events of other types go to
// QDialog.
bool TfrmQuickTable::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonPress)
        return QDialog::eventFilter(watched, event);
    // The cast is valid only because the three types let through above are all mouse events.
    auto *mouse = static_cast<QMouseEvent *>(event);
    // A popup gets the pointer wherever it is; it is kept within the confining rectangle (the
    // picker grows with the grid, and the rectangle with it). Find which part lies under it.
    const QPoint global = type == QEvent::MouseMove ? confinePointer(mouse->globalPosition().toPoint())
                                                    : mouse->globalPosition().toPoint();
    const QPoint inGrid = grdTable->mapFromGlobal(global);
    const bool overPanel = Panel2->rect().contains(Panel2->mapFromGlobal(global));
    if (type == QEvent::MouseMove) {
        // Rows and Cols keep their values while the panel says "Cancel"; the next move over the
        // grid writes the size again.
        if (overPanel)
            Panel2->setText(u"Cancel"_s);
        else if (inGrid.y() >= 0) {
            PointAt(inGrid);
            // Once the pointer has reached the grid, the release of the opening press counts as a
            // choice. A press on the toolbar button, a drag to a cell and a release thus pick a
            // table in one gesture.
            m_openingPress = false;
        }
        return true;
    }
    // Must come before the general release branch, which would otherwise cancel the picker if the
    // opening press were released over the panel. The flag is cleared, so this happens once and
    // the next release counts.
    if (type == QEvent::MouseButtonRelease && m_openingPress && !grdTable->rect().contains(inGrid)) {
        m_openingPress = false;
        return true;
    }
    // A release that is over neither the panel nor the grid is consumed without closing the
    // picker.
    if (type == QEvent::MouseButtonRelease) {
        if (overPanel)
            Cancel();
        else if (inGrid.y() >= 0 && grdTable->rect().contains(inGrid))
            ReleaseOverGrid();
        return true;
    }
    // Only presses get here. Those on the panel or at the grid's height and below are consumed,
    // since the release decides; a press elsewhere goes on to the usual popup handling.
    return overPanel || inGrid.y() >= 0;
}

// ----- the Tables Wizard: text -------------------------------------------------------------------

QString GenerateRow(const TTableSettings &settings, int cols, int rowNumber)
{
    QString text;
    for (int c = 1; c <= cols; ++c) {
        QString texts;
        if (settings.CommentedText)
            texts += u"<!-- R:"_s + QString::number(rowNumber) + u" C:"_s + QString::number(c) + u" -->"_s;
        if (settings.PlainText)
            texts += u"R:"_s + QString::number(rowNumber) + u" C:"_s + QString::number(c);
        text += cell(u"<TD>"_s + texts + u"</TD>"_s);
    }
    return text;
}

QString GenerateClassic(const TTableSettings &settings, int rows, int cols)
{
    QString text;
    for (int r = 1; r <= rows; ++r)
        text += row(GenerateRow(settings, cols, r));
    return text;
}

// Below the heading row, the wide cell on the right is written once, in the first button row, and
// spans all of them. With 3 buttons it has ROWSPAN 3 and the table has 4 rows in all.
QString GenerateToolBar(const TTableSettings &settings, int buttons)
{
    QString text = row(cell(u"<TD WIDTH=\"20%\"> </TD>"_s) + cell(u"<TD WIDTH=\"80%\" ALIGN=\"CENTER\">Toolbar Table</TD>"_s));
    text += row(GenerateRow(settings, 1, 1) + cell(u"<TD ROWSPAN=\""_s + QString::number(buttons) + u"\"> </TD>"_s));
    // Starts at 2 because row 1 was written above with the spanning cell; these rows hold only the
    // button cell.
    for (int r = 2; r <= buttons; ++r)
        text += row(GenerateRow(settings, 1, r));
    return text;
}

// Twelve columns, one for each month: the year spans all 12 and each quarter spans 3, so the spans
// of both rows add up to the same width. A change to the number of columns must be made in all of
// these and in the GenerateRow() call.
QString GenerateCalendar(const TTableSettings &settings, int year, int rows)
{
    QString text = row(cell(u"<TD COLSPAN=\"12\" ALIGN=\"CENTER\"> "_s + QString::number(year) + u" </TD>"_s));
    QString quarters;
    for (int q = 1; q <= 4; ++q)
        quarters += cell(u"<TD COLSPAN=\"3\" ALIGN=\"CENTER\"> Q"_s + QString::number(q) + u" </TD>"_s);
    text += row(quarters);
    static const char *const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    QString monthCells;
    for (const char *month : months)
        monthCells += cell(u"<TD ALIGN=\"CENTER\"> "_s + QLatin1String(month) + u" </TD>"_s);
    text += row(monthCells);
    // The two heading rows count as rows 1 and 2.
    for (int r = 3; r < rows + 3; ++r)
        text += row(GenerateRow(settings, 12, r));
    return text;
}

// The spans must match the row count. The image cell covers all 5 rows: title, caption and the 3
// filler rows. The caption covers the last 4. The empty first column gives each filler row a cell
// of its own.
QString GeneratePresentation()
{
    QString text = row(cell(u"<TD WIDTH=\"0\"></TD>"_s) + cell(u"<TD ALIGN=\"CENTER\" WIDTH=\"30%\"> Title </TD>"_s)
                       + cell(u"<TD ALIGN=CENTER ROWSPAN=5 WIDTH=70%> Insert image here </TD>"_s));
    text += row(cell(u"<TD></TD>"_s) + cell(u"<TD ROWSPAN=\"4\" ALIGN=\"LEFT\" VALIGN=\"TOP\">Insert caption here...</TD>"_s));
    for (int i = 0; i < 3; ++i)
        text += row(cell(u"<TD></TD>"_s));
    return text;
}

// The text cell spans its own row and the 5 filler rows, hence ROWSPAN 6. The footer row comes
// after the span has ended, so its cell lands in the second column again, giving 8 rows in all.
QString GenerateHeaderFooter()
{
    QString text = row(cell(u"<TD WIDTH=\"0\"></TD>"_s) + cell(u"<TD ALIGN=\"CENTER\" WIDTH=\"100%\"> Header </TD>"_s));
    text += row(cell(u"<TD></TD>"_s) + cell(u"<TD ROWSPAN=\"6\" ALIGN=\"LEFT\" VALIGN=\"TOP\">Enter your text here...</TD>"_s));
    for (int i = 0; i < 5; ++i)
        text += row(cell(u"<TD></TD>"_s));
    text += row(cell(u"<TD></TD>"_s) + cell(u"<TD ALIGN=\"CENTER\"> Footer </TD>"_s));
    return text;
}

// One row with two fixed widths and an empty third cell without a width. Like the two layouts
// above, it takes no settings, so the cell text options have no effect on it.
QString GenerateMargin()
{
    return row(cell(u"<TD ALIGN=\"LEFT\" VALIGN=\"TOP\" WIDTH=\"120\">Margin</TD>"_s)
               + cell(u"<TD ALIGN=\"LEFT\" VALIGN=\"TOP\" WIDTH=\"520\">Main Text</TD>"_s) + cell(u"<TD></TD>"_s));
}

// Writes an attribute only where a setting differs from its "not set" value: 0 for the numbers,
// None or empty for the alignment, and the system colour that btnRestoreClick() sets for each
// colour. A table with all of these unset opens with a bare TABLE tag.
QString GenerateTable(const TTableSettings &s)
{
    QString tag = u"<TABLE"_s;
    const int width = wholeNumber(s.Width);
    const int height = wholeNumber(s.Height);
    // The unit is added only for percentages: "80" gives WIDTH="80%" with the percent unit and
    // WIDTH="80" with pixels.
    if (width != 0)
        tag += attribute(u"WIDTH"_s, QString::number(width) + (s.WidthPercent ? u"%"_s : QString()));
    if (height != 0)
        tag += attribute(u"HEIGHT"_s, QString::number(height) + (s.HeightPercent ? u"%"_s : QString()));
    if (s.Border != 0)
        tag += attribute(u"BORDER"_s, QString::number(s.Border));
    if (s.Alignment != u"None"_s && !s.Alignment.isEmpty())
        tag += attribute(u"ALIGN"_s, s.Alignment.toUpper());
    if (s.CellSpacing != 0)
        tag += attribute(u"CELLSPACING"_s, QString::number(s.CellSpacing));
    if (s.CellPadding != 0)
        tag += attribute(u"CELLPADDING"_s, QString::number(s.CellPadding));
    // The three colours are compared with the defaults the wizard restores, so an untouched colour
    // is left to the browser instead of being fixed in the page.
    if (!sameColour(s.CellColor, clBtnFace))
        tag += attribute(u"BGCOLOR"_s, u"#"_s + ColorToHexText(s.CellColor));
    if (!sameColour(s.BorderLight, clBtnHighlight))
        tag += attribute(u"BORDERCOLORLIGHT"_s, u"#"_s + ColorToHexText(s.BorderLight));
    if (!sameColour(s.BorderDark, clBtnShadow))
        tag += attribute(u"BORDERCOLORDARK"_s, u"#"_s + ColorToHexText(s.BorderDark));
    // The one attribute with free text, so it is encoded; a quotation mark in it would otherwise
    // end the value early. A summary of spaces alone counts as none.
    if (!s.Summary.trimmed().isEmpty())
        tag += attribute(u"SUMMARY"_s, EncodeAttributeValue(s.Summary.trimmed()));
    tag += u">"_s + kCrLf;
    QString body;
    // The names must match, letter for letter, those that arrive() stores in sLayout. An unknown
    // or empty name leaves the body empty and gives a table without rows.
    if (s.Layout == u"Classic"_s)
        body = GenerateClassic(s, s.ClassicRows, s.ClassicCols);
    else if (s.Layout == u"ToolBar"_s)
        body = GenerateToolBar(s, s.ToolBarButtons);
    else if (s.Layout == u"Calendar"_s)
        body = GenerateCalendar(s, s.CalendarYear, s.CalendarRows);
    else if (s.Layout == u"Presentation"_s)
        body = GeneratePresentation();
    else if (s.Layout == u"Header/Footer"_s)
        body = GenerateHeaderFooter();
    else if (s.Layout == u"Margin"_s)
        body = GenerateMargin();
    return tag + body + u"</TABLE>"_s;
}

// ----- the Tables Wizard: window -----------------------------------------------------------------

namespace {

QSpinBox *spin(QWidget *parent, const QString &name, int low, int high, int value)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(name);
    // The range must be set before the value. A new QSpinBox allows 0 to 99 and would cut the
    // calendar's starting year of 1997 to 99.
    box->setRange(low, high);
    box->setValue(value);
    return box;
}

QComboBox *list(QWidget *parent, const QString &name, const QStringList &items)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    box->setCurrentIndex(0);
    return box;
}

QWidget *page(const QString &name)
{
    // Created without a parent; the stacked widget the page is added to takes it over.
    auto *w = new QWidget;
    w->setObjectName(name);
    return w;
}

QLabel *note(const QString &text)
{
    // Has no parent yet; it gets one when it is added to a layout that is installed on a page.
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

QFrame *swatch(QWidget *parent, const QString &name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::Box);
    frame->setFixedSize(40, 20);
    // Lets the frame fill itself with its palette's Window colour, which is the role showColours()
    // sets; without it the colour would not be painted.
    frame->setAutoFillBackground(true);
    return frame;
}

} // namespace

TfrmTableWizard::TfrmTableWizard(QWidget *parent)
    : TTagDialog(u"frmTableWizard"_s, u"Tables Wizard"_s, QString(), parent)
{
    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(u"PageControl1"_s);
    buildIntroPage();
    buildLayoutPage();
    buildDimensionsPage();
    buildColoursPage();
    buildSpacingPage();
    buildFinishPage();
    // This order is the order of the wizard: Next and Back only step the index by one. The
    // dimensions page must stay behind the layout page, because arrive() reads the layout choice
    // there.
    for (QWidget *p : {tabIntro, tabLayout, tabDimensions, tabColors, tabCellPosition, tabFinish})
        PageControl1->addWidget(p);
    auto *pictureAndPages = new QHBoxLayout;
    imgWizard = new TWizardPicture(this);
    pictureAndPages->addWidget(imgWizard);
    pictureAndPages->addWidget(PageControl1, 1);
    Column()->addLayout(pictureAndPages, 1);

    // The buttons are also copied to members of their own, while m_buttons is kept because
    // ShowFinish() is called on it when the page changes.
    m_buttons = AddWizardButtons({u"BackButt", u"NextButt", u"FinishButt", u"CancelButt"});
    BackButt = m_buttons.Back;
    NextButt = m_buttons.Next;
    FinishButt = m_buttons.Finish;
    CancelButt = m_buttons.Cancel;
    connect(NextButt, &QPushButton::clicked, this, &TfrmTableWizard::NextButtClick);
    connect(BackButt, &QPushButton::clicked, this, &TfrmTableWizard::BackButtClick);
    // Needs the swatches and the preview, so it must come after buildColoursPage().
    showColours();
    resize(460, 380);
}

void TfrmTableWizard::buildIntroPage()
{
    tabIntro = page(u"tabIntro"_s);
    auto *intro = new QVBoxLayout(tabIntro);
    intro->addWidget(note(u"This wizard builds a table for you. Choose a layout, its size, its borders and colours "
                          "and its spacing; the table follows the selected text when you press Finish."_s));
    intro->addStretch();
}

// Offers the six layouts as radio buttons with pictures, and the summary field. A choice here
// stores nothing: arrive() looks up the checked button when the user moves on.
void TfrmTableWizard::buildLayoutPage()
{
    tabLayout = page(u"tabLayout"_s);
    auto *layoutPage = new QVBoxLayout(tabLayout);
    // Each layout with its picture, in two columns of three.
    auto *choices = new QGridLayout;
    layoutPage->addLayout(choices);
    int placed = 0;
    // Captures the counter by reference, which is sound because the lambda is used only within
    // this method. The buttons share tabLayout as parent, so Qt lets only one of them be checked
    // at a time.
    auto option = [this, choices, &placed](const QString &name, const QString &caption, const QString &layout) {
        auto *button = new QRadioButton(caption, tabLayout);
        button->setObjectName(name);
        auto *picture = new QLabel(tabLayout);
        // Swaps the "opt" prefix for "img": optClassicT gets a picture named imgClassicT.
        picture->setObjectName(u"img"_s + name.mid(3));
        picture->setPixmap(TableLayoutPicture(layout, QSize(48, 36), palette()));
        // Fills a column of three downwards before the next, each choice taking a grid column for
        // its picture and one for its button. The fifth choice (placed = 4) gets row 1, with its
        // picture in column 2 and its button in column 3.
        const int row = placed % 3, column = (placed / 3) * 2;
        choices->addWidget(picture, row, column);
        choices->addWidget(button, row, column + 1);
        ++placed;
        return button;
    };
    optClassicT = option(u"optClassicT"_s, u"&Classic"_s, u"Classic"_s);
    optToolBarT = option(u"optToolBarT"_s, u"&Toolbar"_s, u"ToolBar"_s);
    optCalendarT = option(u"optCalendarT"_s, u"C&alendar"_s, u"Calendar"_s);
    optPresentT = option(u"optPresentT"_s, u"&Presentation"_s, u"Presentation"_s);
    optHeadFootT = option(u"optHeadFootT"_s, u"&Header and footer"_s, u"Header/Footer"_s);
    optMarginT = option(u"optMarginT"_s, u"&Margin"_s, u"Margin"_s);
    // One button is checked from the start, so arrive() finds a layout even if the user just
    // presses Next.
    optClassicT->setChecked(true);
    auto *summaryRow = new QHBoxLayout;
    auto *summaryLabel = new QLabel(u"Table &summary:"_s, tabLayout);
    txtSummary = new QLineEdit(tabLayout);
    txtSummary->setObjectName(u"txtSummary"_s);
    summaryLabel->setBuddy(txtSummary);
    img1 = Indicator(u"img1"_s);
    summaryRow->addWidget(summaryLabel);
    summaryRow->addWidget(txtSummary, 1);
    summaryRow->addWidget(img1);
    layoutPage->addLayout(summaryRow);
    // Uses the same trimmed test as GenerateTable(), so the indicator is set exactly when a
    // SUMMARY attribute will be written.
    connect(txtSummary, &QLineEdit::textChanged, this,
            [this](const QString &text) { SetIndicator(img1, !text.trimmed().isEmpty()); });
}

void TfrmTableWizard::buildDimensionsPage()
{
    tabDimensions = page(u"tabDimensions"_s);
    auto *dims = new QFormLayout(tabDimensions);
    // One validator serves both size fields and belongs to the dialog. It still lets a field be
    // empty while typing, which wholeNumber() then reads as 0.
    auto *number = new QIntValidator(this);
    // A minimum size: a whole number and its unit.
    auto sizeRow = [this, dims, number](QLineEdit *&edit, QComboBox *&units, const QString &name,
                                        const QString &unitsName, const QString &label, const QString &unitsLabel) {
        edit = new QLineEdit(u"0"_s, tabDimensions);
        edit->setObjectName(name);
        edit->setValidator(number);
        units = list(tabDimensions, unitsName, {u"Pixels"_s, u"%"_s});
        units->setAccessibleName(unitsLabel);
        auto *row = new QHBoxLayout;
        row->addWidget(edit);
        row->addWidget(units);
        AddBuddyRow(dims, label, edit, row);
    };
    sizeRow(txtTableWidth, cboWidthUnits, u"txtTableWidth"_s, u"cboWidthUnits"_s, u"Minimum &width:"_s,
            u"Width unit"_s);
    sizeRow(txtTableHeight, cboHeightUnits, u"txtTableHeight"_s, u"cboHeightUnits"_s, u"Minimum &height:"_s,
            u"Height unit"_s);
    cboTableAlignment = list(tabDimensions, u"cboTableAlignment"_s, {u"None"_s, u"Left"_s, u"Center"_s, u"Right"_s});
    dims->addRow(u"&Alignment:"_s, cboTableAlignment);
    // One panel for each layout, of which only the chosen one shows. arrive() selects it by
    // widget, so the order in which the panels are added does not matter.
    pnlLayouts = new QStackedWidget(tabDimensions);
    pnlClassic = page(u"pnlClassic"_s);
    auto *classic = new QFormLayout(pnlClassic);
    spnClassicRows = spin(pnlClassic, u"spnClassicRows"_s, 0, 100, 2);
    spnClassicCols = spin(pnlClassic, u"spnClassicCols"_s, 0, 100, 2);
    classic->addRow(u"&Rows:"_s, spnClassicRows);
    classic->addRow(u"Co&lumns:"_s, spnClassicCols);
    pnlToolBar = page(u"pnlToolBar"_s);
    auto *toolbar = new QFormLayout(pnlToolBar);
    spnToolBarButtons = spin(pnlToolBar, u"spnToolBarButtons"_s, 0, 30, 5);
    toolbar->addRow(u"&Buttons:"_s, spnToolBarButtons);
    pnlCalendar = page(u"pnlCalendar"_s);
    auto *calendar = new QFormLayout(pnlCalendar);
    spnCalenderYear = spin(pnlCalendar, u"spnCalenderYear"_s, 1, 3000, 1997);
    spnCalendarRows = spin(pnlCalendar, u"spnCalendarRows"_s, 1, 100, 6);
    calendar->addRow(u"&Year:"_s, spnCalenderYear);
    calendar->addRow(u"&Rows:"_s, spnCalendarRows);
    pnlPresent = page(u"pnlPresent"_s);
    (new QVBoxLayout(pnlPresent))->addWidget(note(u"A title, a picture and its caption."_s));
    pnlMargin = page(u"pnlMargin"_s);
    (new QVBoxLayout(pnlMargin))->addWidget(note(u"A narrow margin beside the main text."_s));
    pnlHeadFoot = page(u"pnlHeadFoot"_s);
    (new QVBoxLayout(pnlHeadFoot))->addWidget(note(u"A header above and a footer below the text."_s));
    for (QWidget *panel : {pnlClassic, pnlToolBar, pnlCalendar, pnlPresent, pnlHeadFoot, pnlMargin})
        pnlLayouts->addWidget(panel);
    dims->addRow(pnlLayouts);
}

void TfrmTableWizard::buildColoursPage()
{
    tabColors = page(u"tabColors"_s);
    auto *colours = new QFormLayout(tabColors);
    spnBorderThickness = spin(tabColors, u"spnBorderThickness"_s, 0, 1024, 1);
    colours->addRow(u"&Border thickness:"_s, spnBorderThickness);
    // Ties a swatch and its button to one index of m_colours: 0 for the cells, 1 for the light
    // border and 2 for the dark border. The button captures the index by value, since it is used
    // long after this method has returned.
    auto colourRow = [this, colours](QFrame *&sw, QPushButton *&button, const QString &swatchName,
                                     const QString &buttonName, const QString &caption, int which) {
        sw = swatch(tabColors, swatchName);
        sw->installEventFilter(this);
        // eventFilter() reads this property to learn which colour a clicked swatch stands for.
        sw->setProperty("kvColour", which);
        button = new QPushButton(caption, tabColors);
        button->setObjectName(buttonName);
        connect(button, &QPushButton::clicked, this, [this, which] { PickColour(which); });
        auto *line = new QHBoxLayout;
        line->addWidget(sw);
        line->addWidget(button);
        line->addStretch();
        colours->addRow(line);
    };
    colourRow(swatchCell, btnCellColor, u"pnlCellColor"_s, u"btnCellColor"_s, u"C&ell colour..."_s, 0);
    colourRow(swatchLight, btnLightColor, u"pnlLightColor"_s, u"btnLightColor"_s, u"&Light border colour..."_s, 1);
    colourRow(swatchDark, btnDarkColor, u"pnlDarkColor"_s, u"btnDarkColor"_s, u"&Dark border colour..."_s, 2);
    btnRestore = new QPushButton(u"&Restore"_s, tabColors);
    btnRestore->setObjectName(u"btnRestore"_s);
    connect(btnRestore, &QPushButton::clicked, this, &TfrmTableWizard::btnRestoreClick);
    panbackground = new TTableBorderPreview(tabColors);
    connect(spnBorderThickness, &QSpinBox::valueChanged, panbackground, &TTableBorderPreview::SetBorder);
    // The spin box got its value before the connection was made, so the preview must be given the
    // starting thickness by hand.
    panbackground->SetBorder(spnBorderThickness->value());
    auto *previewRow = new QHBoxLayout;
    previewRow->addWidget(btnRestore);
    previewRow->addStretch();
    previewRow->addWidget(panbackground);
    colours->addRow(previewRow);
}

void TfrmTableWizard::buildSpacingPage()
{
    tabCellPosition = page(u"tabCellPosition"_s);
    auto *spacing = new QFormLayout(tabCellPosition);
    spnCellSpacing = spin(tabCellPosition, u"spnCellSpacing"_s, INT_MIN, INT_MAX, 0);
    spnCellPadding = spin(tabCellPosition, u"spnCellPadding"_s, INT_MIN, INT_MAX, 0);
    spacing->addRow(u"Cell &spacing:"_s, spnCellSpacing);
    spacing->addRow(u"Cell &padding:"_s, spnCellPadding);
    // A member, because NextButtClick() and BackButtClick() change its text.
    Label4 = new QLabel(u"All units are in pixels."_s, tabCellPosition);
    Label4->setObjectName(u"Label4"_s);
    spacing->addRow(Label4);
}

void TfrmTableWizard::buildFinishPage()
{
    tabFinish = page(u"tabFinish"_s);
    auto *finish = new QVBoxLayout(tabFinish);
    cbxCommentedText = new QCheckBox(u"Insert &commented text"_s, tabFinish);
    cbxCommentedText->setObjectName(u"cbxCommentedText"_s);
    cbxPlainText = new QCheckBox(u"Insert &plain text"_s, tabFinish);
    cbxPlainText->setObjectName(u"cbxPlainText"_s);
    // These texts appear only in the layouts that use GenerateRow(): Classic, ToolBar and
    // Calendar. For the other three, NextButtClick() already ends on the spacing page.
    finish->addWidget(note(u"Each cell can hold a text that names its row and column."_s));
    finish->addWidget(cbxCommentedText);
    finish->addWidget(cbxPlainText);
    finish->addStretch();
}

int TfrmTableWizard::PageIndex() const { return PageControl1->currentIndex(); }

// Called after a step forward. On the dimensions page it turns the checked radio button into the
// layout name and shows the matching panel; on other pages it does nothing. Stepping back does not
// call it, but a changed layout is still picked up, since the way forward leads through this page
// again.
void TfrmTableWizard::arrive()
{
    QWidget *current = PageControl1->currentWidget();
    if (current == tabDimensions) {
        // Holds the name that GenerateTable() compares and the panel for each button, so a new
        // layout needs an entry here, a button, a panel and a branch there.
        const QList<QPair<QRadioButton *, QPair<QString, QWidget *>>> layouts = {
            {optClassicT, {u"Classic"_s, pnlClassic}},       {optToolBarT, {u"ToolBar"_s, pnlToolBar}},
            {optCalendarT, {u"Calendar"_s, pnlCalendar}},    {optPresentT, {u"Presentation"_s, pnlPresent}},
            {optHeadFootT, {u"Header/Footer"_s, pnlHeadFoot}}, {optMarginT, {u"Margin"_s, pnlMargin}},
        };
        for (const auto &[option, which] : layouts)
            if (option->isChecked()) {
                sLayout = which.first;
                pnlLayouts->setCurrentWidget(which.second);
            }
    }
}

// Moves one page on and decides whether this is the last. Classic, for example, ends on the finish
// page (index 5), while Margin ends one page earlier, on the spacing page (index 4), because it
// has no cell texts to choose.
void TfrmTableWizard::NextButtClick()
{
    const int next = PageControl1->currentIndex() + 1;
    if (next >= PageControl1->count())
        return;
    PageControl1->setCurrentIndex(next);
    BackButt->setEnabled(true);
    // Both calls look at the current page, so they must follow setCurrentIndex(). arrive() must
    // also run before the test below, which reads the sLayout it sets.
    placePicture();
    arrive();
    const bool noCellTexts = sLayout == u"Margin"_s || sLayout == u"Header/Footer"_s || sLayout == u"Presentation"_s;
    if (next == PageControl1->count() - 1 || (PageControl1->currentWidget() == tabCellPosition && noCellTexts)) {
        m_buttons.ShowFinish(true);
        // With a layout that ends here, the label about units gives way to the hint;
        // BackButtClick() puts a text about units back.
        if (PageControl1->currentWidget() == tabCellPosition)
            Label4->setText(u"Click FINISH to insert the table into Korvex"_s);
    }
}

void TfrmTableWizard::BackButtClick()
{
    // No page reached by going back is treated as the last one, so the finish state is ended
    // whatever the layout.
    m_buttons.ShowFinish(false);
    const int previous = std::max(0, PageControl1->currentIndex() - 1);
    PageControl1->setCurrentIndex(previous);
    placePicture();
    Label4->setText(u"All units are in Pixels."_s);
    // The first page has nothing before it. NextButtClick() turns the button on again.
    BackButt->setEnabled(previous > 0);
}

void TfrmTableWizard::PickColour(int which)
{
    // The picker works on a copy, so a pick that returns false leaves m_colours as it was.
    TColor colour = m_colours[which];
    // The leading colons call the global function; without them the name would refer to this
    // method.
    if (::PickColour(this, &colour))
        SetColour(which, colour);
}

// Takes the index used by the swatches, which must be 0, 1 or 2, and repaints them and the preview
// at once.
void TfrmTableWizard::SetColour(int which, TColor colour)
{
    m_colours[which] = colour;
    showColours();
}

bool TfrmTableWizard::eventFilter(QObject *watched, QEvent *event)
{
    // A click or double click on a swatch is its colour button.
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick) {
        const QVariant which = watched->property("kvColour");
        // Tests that the property exists, not its value, because 0 is a real index (the cell
        // colour). Widgets without the property fall through to the base class.
        if (which.isValid()) {
            PickColour(which.toInt());
            return true;
        }
    }
    return TTagDialog::eventFilter(watched, event);
}

// Sets the same three system colours that GenerateTable() leaves out, so after a restore the table
// gets no colour attributes.
void TfrmTableWizard::btnRestoreClick()
{
    m_colours[0] = clBtnFace;
    m_colours[1] = clBtnHighlight;
    m_colours[2] = clBtnShadow;
    showColours();
}

// Must follow each change of m_colours, since the swatches and the preview hold copies of the
// colours.
void TfrmTableWizard::showColours()
{
    auto paint = [](QWidget *w, QPalette::ColorRole role, TColor colour) {
        // Changes one role in a copy of the widget's palette, so its other colours stay as they
        // are.
        QPalette p = w->palette();
        p.setColor(role, qcolour(colour));
        w->setPalette(p);
    };
    paint(swatchCell, QPalette::Window, m_colours[0]);
    paint(swatchLight, QPalette::Window, m_colours[1]);
    paint(swatchDark, QPalette::Window, m_colours[2]);
    panbackground->SetColours(qcolour(m_colours[0]), qcolour(m_colours[1]), qcolour(m_colours[2]));
}

// The picture shows beside the introduction, dimensions and finish pages and is hidden on the
// other three, leaving their full width to the page.
void TfrmTableWizard::placePicture()
{
    QWidget *current = PageControl1->currentWidget();
    imgWizard->setVisible(current != tabLayout && current != tabColors && current != tabCellPosition);
}

// Copies the widgets' present values for GenerateTable(), including those of layouts that were not
// chosen, which are then ignored. The sizes stay as text and are turned into numbers there.
TTableSettings TfrmTableWizard::Settings() const
{
    TTableSettings s;
    // Taken from the name that arrive() stored, not from the radio buttons; it stays empty if the
    // dimensions page was not reached.
    s.Layout = sLayout;
    s.Width = txtTableWidth->text();
    s.WidthPercent = cboWidthUnits->currentText() == u"%"_s;
    s.Height = txtTableHeight->text();
    s.HeightPercent = cboHeightUnits->currentText() == u"%"_s;
    s.Alignment = cboTableAlignment->currentText();
    s.Border = spnBorderThickness->value();
    s.CellSpacing = spnCellSpacing->value();
    s.CellPadding = spnCellPadding->value();
    s.CellColor = m_colours[0];
    s.BorderLight = m_colours[1];
    s.BorderDark = m_colours[2];
    s.Summary = txtSummary->text();
    s.ClassicRows = spnClassicRows->value();
    s.ClassicCols = spnClassicCols->value();
    s.ToolBarButtons = spnToolBarButtons->value();
    s.CalendarYear = spnCalenderYear->value();
    s.CalendarRows = spnCalendarRows->value();
    s.CommentedText = cbxCommentedText->isChecked();
    s.PlainText = cbxPlainText->isChecked();
    return s;
}

// Reads the widgets anew at each call, so the result reflects the fields as they stand at that
// moment.
void TfrmTableWizard::BuildResult() { sResult = GenerateTable(Settings()); }

} // namespace kv::tagdialogs
