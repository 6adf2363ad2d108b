#pragma once
// The box pages of the format dialog: borders (width, style, colour and padding of each side, edited
// all at once or one side at a time), background (colour, image, repeat, attachment, position), list
// (marker type, position, image) and the details of a style rule (its selector's parts and display).

#include "ui/styles/pagebase.h"

#include <array>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kv::styles {

class TfrmFont_Borders : public TfrmPageHolder {
    Q_OBJECT
public:
    explicit TfrmFont_Borders(QWidget *hostPanel);
    void ParseText() override;

    // Slot 1 all borders, 2 top, 3 right, 4 bottom, 5 left; each: style, padding, thickness, colour.
    struct TSlot {
        QString Style, Padding, Thickness, Colour;
    };
    std::array<TSlot, 6> BorderSlots{};
    bool EventsEnabled = true;
    int ActiveSlot = 1;

    QFrame *pnlBorderTop = nullptr, *pnlBorderRight = nullptr, *pnlBorderBottom = nullptr, *pnlBorderLeft = nullptr;
    QRadioButton *btnBorderSimultaneous = nullptr;
    QRadioButton *btnBordersIndividual = nullptr;
    QLabel *lblBorderType = nullptr;
    TEditComboBox *cmbBorderStyle = nullptr;
    TEditComboBox *cmbBorderThickness = nullptr;
    TEditComboBox *cmbBorderPadding = nullptr;
    TColourCombo *cmbBorderColor = nullptr;

    void ParseBorders();
    void SetActiveBorder(int slot);
    int GetActiveBorder() const;
    void UpdateBorder(int slot);
    // A click on a side's bar.
    void BarClicked(QFrame *bar);
    void SimultaneousChosen();
    void IndividualChosen();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ValueChanged();
    void Highlight(QFrame *bar, bool on);
    bool Highlighted(const QFrame *bar) const;
    void SlotToSide(int slot, int side);
};

class TfrmFont_BackGround : public TfrmPageHolder {
    Q_OBJECT
public:
    explicit TfrmFont_BackGround(QWidget *hostPanel);
    void ParseText() override;

    TColourCombo *cmbBackgroundColor = nullptr;
    TEditComboBox *cmbBackgroundImage = nullptr;
    QPushButton *btnSetBackgroundImage = nullptr;
    TEditComboBox *cmbBackgroundRepeat = nullptr;
    TEditComboBox *cmbBackGroundAttachment = nullptr;
    TEditComboBox *cmbBackgroundPosHor = nullptr;
    TEditComboBox *cmbBackgroundPosVert = nullptr;

    void ParseBackGround();
    void SetBackgroundPositions();
    // Makes a chosen image file relative to the page and shows it in the image list.
    void ImageChosen(const QString &fileName);
    QString CreateRelLink(const QString &baseFile, const QString &file) const;

private:
    void PositionChanged();
};

class TfrmFont_List : public TfrmPageHolder {
    Q_OBJECT
public:
    explicit TfrmFont_List(QWidget *hostPanel);
    void ParseText() override { ParseList(); }

    TEditComboBox *cmbListStyleType = nullptr;
    TEditComboBox *cmbMarkerPosition = nullptr;
    TEditComboBox *cmbListStyleImage = nullptr;
    QPushButton *SpeedButton32 = nullptr;

    void ParseList();
    void ImageChosen(const QString &fileName);
};

class TfrmFont_Details : public TfrmPageHolder {
    Q_OBJECT
public:
    explicit TfrmFont_Details(QWidget *hostPanel);
    void ParseText() override { ParseDetails(); }

    QLabel *lblTagName = nullptr;
    QLabel *lblSelector = nullptr;
    QLabel *lblPsuedoClass = nullptr;
    QLabel *lblConstraint = nullptr;
    QCheckBox *cbxAdv = nullptr;
    QComboBox *cmbDisplay = nullptr;

    void ParseDetails();
    void DisplayChosen(int index);
};

// The file dialog of the image buttons; tests replace it. Empty: nothing chosen.
using TImageFileQuery = std::function<QString(QWidget *parent)>;
TImageFileQuery &ImageFileQueryHook();

} // namespace kv::styles
