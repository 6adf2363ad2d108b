#pragma once
// The colour picker: the program's one modal dialog for choosing a colour. It shows a palette as a
// 16 x 16 grid (the built-in web-safe palette or a palette file of a folder), sixteen custom colours
// kept in the settings, the current colour with decimal and hexadecimal entry, sampling of any
// screen pixel directly or through the magnifier, and on demand a colour spectrum with a cross-hair.
//
// Its settings live under HKEY_CURRENT_USER "Software\Tolvane\Color Picker", shared with the quick
// colour pop-up. The palette helpers below serve both windows.

#include <QtGlobal>

// A colour value, $00BBGGRR.
using TColor = qint32;

#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class TRegIniFile;
class TTolvEdit;
class TfrmZoom;

namespace kv::colour {

// The picker's settings key below HKEY_CURRENT_USER.
QString PickerKeyPath();
inline constexpr const char *kWebSafeItem = "websafe.pal";

// A plain colour value from its parts, and back.
constexpr TColor MakeColour(int red, int green, int blue) { return TColor(red + 256 * green + 65536 * blue); }
QColor ToQColor(TColor colour);
TColor FromQColor(const QColor &colour);

// "r,g,b" of a plain colour (a grid cell's text), and the colour a cell text stands for.
QString CellText(TColor colour);
TColor CellTextColour(const QString &text);

// The web-safe palette file in the private temporary folder, written from the built-in palette when
// it is missing (a failure is reported in a box and the missing name is still returned).
QString WebSafePaletteFile();

// The palette list of a folder: "websafe.pal", then every *.pal, *.gif and *.act file name, all sorted
// without regard to case (a "websafe.pal" of the folder is listed a second time).
QStringList PaletteListItems(const QString &folder);

// The palette file for a list item of the folder: the item's file, or the web-safe palette for
// "websafe.pal" and for a file that no longer exists (the user is told). `chosen` becomes the item
// that is shown.
QString ResolvePaletteItem(const QString &folder, const QString &item, QString &chosen);

// A palette as the colour windows show it: 256 entries, of which `Counted` came from the file.
struct TPickerPalette {
    std::array<TColor, 256> Colours{};
    int Counted = 0;
};

// Reads a palette file by its extension: ".gif" must have the GIF signature and a global colour
// table (all 256 entries count); ".pal" (JASC or RIFF) and ".act" as the palette files are read;
// any other extension gives 256 black entries of which none count. A failure shows its message and
// answers false.
bool ReadPickerPalette(const QString &fileName, TPickerPalette &palette);

// (largest + smallest channel) / 2, halves to even.
int LightnessKey(TColor colour);
// Sorts the counted entries by lightness, darkest first.
void SortByLightness(TPickerPalette &palette);

// Step k (0 to 13) of the fade from `from` to `to`, per channel old - (old - new) * k / 15.
TColor FadeStep(TColor from, TColor to, int step);

// The cell (16 * row + column) nearest the colour by the sum of channel differences, searched
// column by column; the first exact match ends the search.
int FindNearestCell(const std::array<TColor, 256> &cells, TColor colour);

// The spectrum picture: 91 x 369, hue from top to bottom, black at the left through the full colour
// to white at column 89, a one-pixel black frame.
QImage SpectrumPicture();
// Where the colour lies on the spectrum: white at (width - 2, height / 2), black at (0, height / 2),
// else the first equal pixel searched from the rightmost column leftwards, each from row height - 2
// up; with `nearest`, the strictly nearest pixel met when no pixel is equal. (-1, -1) for none.
QPoint FindOnSpectrum(const QImage &spectrum, TColor colour, bool nearest);

// The custom colours of the settings (white where none is stored).
std::array<TColor, 16> ReadCustomColours(TRegIniFile &reg);

} // namespace kv::colour

// The 16 x 16 palette grid: cells of 11 x 11 pixels with 2-pixel lines, cell (c, r) at (13c, 13r),
// each cell's text the red, green and blue of its entry.
class TPaletteGrid : public QWidget {
    Q_OBJECT
public:
    explicit TPaletteGrid(QWidget *parent = nullptr);
    QString CellTextAt(int column, int row) const { return m_texts[16 * row + column]; }
    TColor CellColour(int index) const { return kv::colour::CellTextColour(m_texts[index]); }
    std::array<TColor, 256> Colours() const;
    void SetColours(const std::array<TColor, 256> &colours);
    // Paints the colours without changing the texts (a step of the fade).
    void PaintColours(const std::array<TColor, 256> &colours);
    int Selected() const { return m_selected; }
    void Select(int index);
    // The cell under a point, -1 between or outside the cells.
    static int CellAt(QPoint point);
    QSize sizeHint() const override { return {208, 208}; }

Q_SIGNALS:
    // The selection moved to the cell (a click or a movement key).
    void CellSelected(int index);
    // The cell was clicked (after CellSelected).
    void CellClicked(int index);
    void CellDoubleClicked(int index);
    void CellPointed(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::array<QString, 256> m_texts;
    std::array<TColor, 256> m_painted{};
    bool m_fading = false;
    int m_selected = 0;
};

// A custom colour panel (11 x 11): its colour, and its hint "#RRGGBB" and "r,g,b" on two lines.
class TCustomColourPanel : public QFrame {
    Q_OBJECT
public:
    TCustomColourPanel(int index, QWidget *parent);
    TColor Colour() const { return m_colour; }
    void SetColour(TColor colour, bool withHint = true);
    int Tag() const { return m_index + 1; }

Q_SIGNALS:
    void Clicked(int index);
    void Pointed(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;

private:
    int m_index;
    TColor m_colour = 0xFFFFFF;
};

// A filled triangle handle: pointing down along the top edge (Horizontal) or right along the left edge.
class TTriangle : public QWidget {
    Q_OBJECT
public:
    explicit TTriangle(QWidget *parent = nullptr);
    bool Horizontal() const { return m_horizontal; }
    void SetHorizontal(bool on);
    std::function<void(TTriangle *, QMouseEvent *)> OnMouseDown, OnMouseMove, OnMouseUp;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_horizontal = true;
};

// The spectrum panel: the picture at (16, 16), the two handles in the strips above and left of it,
// and the cross-hair.
class TSpectrumPanel : public QWidget {
    Q_OBJECT
public:
    explicit TSpectrumPanel(QWidget *parent = nullptr);
    static constexpr int kPictureLeft = 16, kPictureTop = 16;
    const QImage &Picture() const { return m_picture; }
    QPoint CrossHair() const { return m_cross; }
    // Moves the cross-hair (picture pixels) and makes its pixel current; false when outside.
    bool MoveCrossHair(QPoint point);
    TTriangle *HorizontalHandle() const { return m_hHandle; }
    TTriangle *VerticalHandle() const { return m_vHandle; }
    std::function<void(TColor)> OnColour;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void placeHandles();
    QPoint pictureClamp(QPoint point) const;

    QImage m_picture;
    QPoint m_cross{-1, -1};
    TTriangle *m_hHandle;
    TTriangle *m_vHandle;
    bool m_pressed = false;
};

class TfrmColorPicker : public QDialog {
    Q_OBJECT
public:
    explicit TfrmColorPicker(QWidget *parent = nullptr);
    ~TfrmColorPicker() override;

    void SetInitialColor(TColor colour);
    TColor ChosenColor() const { return m_chosen; }
    // The colour the edits and swatch show now.
    TColor CurrentColor() const;
    void SetCurrentColor(TColor colour);

    // Controls, by their component names.
    QComboBox *cmbPal;
    QToolButton *btnLoadFile;
    QToolButton *btnMoreColor;
    QComboBox *cmbSort;
    TPaletteGrid *grid1;
    QWidget *pnlCustom;
    QFrame *shColor;
    TTolvEdit *txtRed, *txtGreen, *txtBlue;
    TTolvEdit *txtHexRed, *txtHexGreen, *txtHexBlue;
    QPushButton *btnSample;
    QToolButton *btnZoom;
    QToolButton *btnFind;
    QPushButton *btnOK, *btnCancel;
    TSpectrumPanel *pnlSpectrum;
    QMenu *mnuPop;
    QMenu *mnuCool;

    TCustomColourPanel *CustomPanel(int index) const { return m_custom[index]; }
    TfrmZoom *Magnifier() const;
    QString CurrentPaletteFile() const { return m_paletteFile; }
    bool Sampling() const { return m_sampling; }
    bool Fade() const;

    // The palette list of the folder (the program folder when empty).
    void FillPaletteList(const QString &folder);
    // Chooses the list item as the user would.
    void ChoosePalette(const QString &item);
    // Loads a file chosen through "Load palette".
    void LoadPaletteFromFile(const QString &fileName);
    void ShowSpectrum(bool on);
    void FindNearest();
    void StartSampling();
    void ShowMagnifier();
    // The file dialog of "Load palette"; tests put their own.
    std::function<QString(QWidget *, const QString &dir, const QString &filter, int filterIndex)> ChooseFile;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void done(int result) override;

private:
    void buildPaletteControls();
    void buildCustomColours();
    void buildCurrentColour();
    void buildButtons();
    void buildMenus();
    void readSettings();
    void connectControls();
    void loadIntoGrid();
    void decimalChanged(TTolvEdit *edit, TTolvEdit *hex);
    void hexChanged(TTolvEdit *hex, TTolvEdit *edit);
    void swatchFromEdits();
    void lookOnSpectrum(bool nearest);
    void endSampling();
    void sampleAt(QPoint global);
    bool spectrumKey(QKeyEvent *event);

    std::unique_ptr<TRegIniFile> m_reg;
    QString m_exeFolder;
    QString m_listFolder;
    QString m_paletteFile;
    TColor m_chosen = 0xFFFFFF;
    TColor m_swatch = 0xFFFFFF;
    std::array<TCustomColourPanel *, 16> m_custom{};
    int m_popupPanel = -1;
    bool m_sampling = false;
    bool m_updating = false;
    QPointer<TfrmZoom> m_zoom;
    QWidget *m_leftPart = nullptr;
};

// Runs the picker modally, starting from the colour when `initial` is given; true and the colour
// after OK. The one way the program's colour buttons ask for a colour.
bool PickColour(QWidget *parent, TColor *colour, bool useInitial = true);
