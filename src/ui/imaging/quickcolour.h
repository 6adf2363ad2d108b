#pragma once
// The quick colour pop-up: a borderless palette for putting a colour value into the current document
// quickly. The user points at a colour of the palette grid or of the custom colours, reads its
// values, and clicks: "#" and six hexadecimal digits replace the document's selection and the pop-up
// goes away. It shares the palettes and the settings of the colour picker, and offers the picker
// for "More Colors". It frees itself when it closes.

#include <QtGlobal>

// A colour value, $00BBGGRR.
using TColor = qint32;

#include <QFrame>
#include <QPointer>

#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QToolButton;
class TCustomColourPanel;
class TPaletteGrid;

class TfrmQuickColor : public QFrame {
    Q_OBJECT
public:
    // `insert` puts a colour text into the active document (it does nothing without one).
    explicit TfrmQuickColor(std::function<void(const QString &)> insert, QWidget *parent = nullptr);
    ~TfrmQuickColor() override;

    QComboBox *cmbPal;
    QToolButton *btnLoadFile;
    TPaletteGrid *gridColors;
    QWidget *pnlCustom;
    QLabel *lblRGB;
    QLabel *lblHex;
    QFrame *shColor;
    QToolButton *btnColor;
    QLabel *panCancel;

    TCustomColourPanel *CustomPanel(int index) const { return m_custom[index]; }
    // Shows a colour's values (pointing at it).
    void ShowColour(TColor colour);
    // Inserts the colour last shown and closes.
    void Pick();
    // Opens the colour picker in place of the pop-up.
    void MoreColors();
    void ChoosePalette(const QString &item);
    void FillPaletteList(const QString &folder);

    // Runs the colour picker (tests put their own): true and the colour after OK.
    static std::function<bool(TColor *colour)> RunPicker;
    // The file dialog of "Load palette" (tests put their own).
    static std::function<QString(QWidget *, const QString &dir)> ChooseFile;

protected:
    void showEvent(QShowEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadIntoGrid();

    std::function<void(const QString &)> m_insert;
    QString m_exeFolder, m_listFolder, m_paletteFile;
    std::array<TCustomColourPanel *, 16> m_custom{};
};
