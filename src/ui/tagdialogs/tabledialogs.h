#pragma once
// The table dialogs: the quick-table picker (TfrmQuickTable), a small grid that opens under the
// mouse and gives an empty table of the size pointed at, and the Tables Wizard (TfrmTableWizard),
// which writes a whole table in one of six layouts. Both replace the selection with their text.

#include "core/colourhelpers.h"
#include "ui/tagdialogs/tagdialog.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;

namespace kv::tagdialogs {
class TTableBorderPreview;
class TWizardPicture;
} // namespace kv::tagdialogs

namespace kv::tagdialogs {

// ----- the quick table ---------------------------------------------------------------------------

// "<TABLE>", the rows of empty cells (tabs and CR LF), "</TABLE>" without a line break after it.
QString MakeQuickTable(int rows, int cols);

class TQuickTableGrid;

class TfrmQuickTable : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCell = 20;
    static constexpr int kLine = 2;
    static constexpr int kStep = kCell + kLine;
    static constexpr int kPanelHeight = 24;

    explicit TfrmQuickTable(QWidget *parent = nullptr);

    // Puts the picker's top-left corner at the screen point and runs it modally.
    int ShowAt(const QPoint &screenPoint);

    QString MakeTable() const { return MakeQuickTable(Rows, Cols); }
    // The pointer over the grid at a point of the grid: the picker grows when it points at the last
    // row (column) and there is room on the screen, the selection and the caption follow.
    void PointAt(const QPoint &gridPoint);
    // The button released over the grid (ends with the table) or over the caption (cancels).
    void ReleaseOverGrid();
    void Cancel();
    // Where the pointer may go while the picker is up (screen coordinates): from the screen's
    // top-left corner to 25 pixels below the grid's bottom-right corner, so it can leave upwards
    // and to the left but not beyond the grid to the right or below. ConfinePoint brings a point
    // into it.
    QRect ConfineRect() const;
    QPoint ConfinePoint(const QPoint &screenPoint) const;

    int GridRows() const { return m_rows; }
    int GridCols() const { return m_cols; }
    // The screen the picker may grow within (tests set their own).
    QRect ScreenArea;

    QLabel *Panel2;
    TQuickTableGrid *grdTable;
    int Rows = 0;
    int Cols = 0;
    QString sResult;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void resizeToGrid();
    // Moves the pointer back into ConfineRect when it is outside; the point it is at then.
    QPoint confinePointer(const QPoint &screenPoint);
    int m_rows = 4;
    int m_cols = 5;
    // Shown while a mouse button was down, and the pointer has not reached the grid since.
    bool m_openingPress = false;
};

// ----- the Tables Wizard -------------------------------------------------------------------------

// Everything the wizard's pages hold, with the pages' starting values.
struct TTableSettings {
    QString Layout = QStringLiteral("Classic"); // Classic, ToolBar, Calendar, Presentation, Header/Footer, Margin
    QString Width = QStringLiteral("0");
    bool WidthPercent = false;
    QString Height = QStringLiteral("0");
    bool HeightPercent = false;
    QString Alignment = QStringLiteral("None");
    int Border = 1;
    int CellSpacing = 0;
    int CellPadding = 0;
    TColor CellColor = clBtnFace;
    TColor BorderLight = clBtnHighlight;
    TColor BorderDark = clBtnShadow;
    QString Summary;
    int ClassicRows = 2, ClassicCols = 2;
    int ToolBarButtons = 5;
    int CalendarYear = 1997, CalendarRows = 6;
    bool CommentedText = false;
    bool PlainText = false;
};

// The whole table text of the settings ("</TABLE>" without a line break after it).
QString GenerateTable(const TTableSettings &settings);
// The layouts' bodies and the cells.
QString GenerateClassic(const TTableSettings &settings, int rows, int cols);
QString GenerateToolBar(const TTableSettings &settings, int buttons);
QString GenerateCalendar(const TTableSettings &settings, int year, int rows);
QString GeneratePresentation();
QString GenerateHeaderFooter();
QString GenerateMargin();
QString GenerateRow(const TTableSettings &settings, int cols, int row);

class TfrmTableWizard : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmTableWizard(QWidget *parent = nullptr);

    TTableSettings Settings() const;
    void NextButtClick();
    void BackButtClick();
    // The colour buttons (0 cell, 1 light border, 2 dark border).
    void PickColour(int which);
    void SetColour(int which, TColor colour);
    void btnRestoreClick();
    int PageIndex() const;

    QStackedWidget *PageControl1;
    QWidget *tabIntro, *tabLayout, *tabDimensions, *tabColors, *tabCellPosition, *tabFinish;
    QRadioButton *optClassicT, *optToolBarT, *optCalendarT, *optPresentT, *optHeadFootT, *optMarginT;
    QLineEdit *txtSummary;
    QLabel *img1;
    QLineEdit *txtTableWidth, *txtTableHeight;
    QComboBox *cboWidthUnits, *cboHeightUnits, *cboTableAlignment;
    QStackedWidget *pnlLayouts;
    QWidget *pnlClassic, *pnlToolBar, *pnlCalendar, *pnlPresent, *pnlMargin, *pnlHeadFoot;
    QSpinBox *spnClassicRows, *spnClassicCols, *spnToolBarButtons, *spnCalenderYear, *spnCalendarRows;
    QSpinBox *spnBorderThickness;
    QFrame *swatchCell, *swatchLight, *swatchDark;
    QPushButton *btnCellColor, *btnLightColor, *btnDarkColor, *btnRestore;
    TTableBorderPreview *panbackground;
    // The wizard picture: beside every page but the layout, colour and spacing pages.
    TWizardPicture *imgWizard;
    QSpinBox *spnCellSpacing, *spnCellPadding;
    QLabel *Label4;
    QCheckBox *cbxCommentedText, *cbxPlainText;
    QPushButton *BackButt, *NextButt, *FinishButt, *CancelButt;

    QString sLayout = QStringLiteral("Classic");

protected:
    void BuildResult() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildIntroPage();
    void buildLayoutPage();
    void buildDimensionsPage();
    void buildColoursPage();
    void buildSpacingPage();
    void buildFinishPage();
    void arrive();
    void showColours();
    void placePicture();
    TColor m_colours[3] = {clBtnFace, clBtnHighlight, clBtnShadow};
    TWizardButtons m_buttons;
};

} // namespace kv::tagdialogs
