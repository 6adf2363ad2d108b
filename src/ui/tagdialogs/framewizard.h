#pragma once
// The Frames Wizard (TfrmFrameWizard): a scale model of a frameset page. The page is divided into
// rows (or columns); each strip can be split into frames side by side (or one above the other),
// the borders are dragged with the mouse, and each frame gets its name, address, margins,
// scrolling, resizing and accessibility links. Finish writes the FRAMESET block.

#include "ui/tagdialogs/tagdialog.h"

#include <QFrame>
#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;

namespace kv::tagdialogs {

class TWizardPicture;

// One frame of the model: its place and size on the model are the frame's place and size on the
// page; the percentages are derived from them.
class TFramePanel : public QFrame {
    Q_OBJECT
public:
    explicit TFramePanel(QWidget *parent);
    QString sName;
    QString sURL;
    bool bActive = false;
    int iWidth = 0;
    int iHeight = 0;
    int iMajorPos = 1;
    int iMinorPos = 1;
    QString LongDesc;
    QString NoFramesLink;
    int iMarginHeight = 0;
    int iMarginWidth = 0;
    bool bResizable = false;
    int iScrolling = 0; // 0 Auto, 1 No, 2 Yes
    void SetActiveLook(bool active);
};

class TfrmFrameWizard : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmFrameWizard(QWidget *parent = nullptr);

    void NextButtClick();
    void BackButtClick();
    bool ByRows() const { return m_byRows; }
    // The model operations.
    void MakeStartPanels();
    void PanelClick(TFramePanel *panel);
    void btnAddClick();
    void btnDelClick();
    // Drags the border at the frame's far edge (along its strip when `withinStrip`, else the
    // border to the next strip) by `delta` pixels; refused moves change nothing.
    bool DragBorder(TFramePanel *panel, bool withinStrip, int delta);
    void CalcAll();
    void UpdateSize(TFramePanel *panel);
    QStringList CompileHTML();
    TFramePanel *Active() const;
    const QList<TFramePanel *> &Panels() const { return m_panels; }

    QStackedWidget *PageControl1;
    QWidget *TabSheet1, *TabSheet2, *TabSheet3;
    QSpinBox *spnNum;
    QComboBox *cmbRowCol;
    QLabel *imgRowCol;
    TWizardPicture *pb1, *pb2;
    QWidget *pnlMain;
    QPushButton *btnAdd, *btnDel;
    QLineEdit *txtName, *txtURL, *txtHeight, *txtWidth, *txtMarginH, *txtMarginW;
    QToolButton *spdImgFile;
    QComboBox *cmbScrolling;
    QCheckBox *chkResize;
    QToolButton *btnAccess;
    QWidget *pnlAccess;
    QLineEdit *txtDescription, *txtALT;
    QLabel *img1;
    QPushButton *btnHelp, *BackButt, *NextButt, *FinishButt, *CancelButt;
    QStringList MinorCounts;

protected:
    void BuildResult() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TFramePanel *newPanel(const QRect &geometry);
    QList<TFramePanel *> strip(int major) const;
    TFramePanel *neighbour(TFramePanel *panel) const;
    void SortMinor(int major);
    void fillFields(TFramePanel *panel);
    void CheckAccess();
    void ExpandForm(bool shown);
    QList<TFramePanel *> m_panels;
    bool m_byRows = true;
    bool m_built = false;
    TWizardButtons m_buttons;
    bool m_filling = false;
    bool bDragging = false;
    int m_dragKind = 0; // 1 within the strip, 2 between strips
    QPoint m_dragStart;
};

} // namespace kv::tagdialogs
