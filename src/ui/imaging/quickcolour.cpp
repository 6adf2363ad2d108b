/*
 * Shows a palette grid and sixteen custom colours, and hands the one the user clicks to the insert
 * function as "#" and its hexadecimal text. Pointing at a colour or moving the grid's selection
 * runs ShowColour, which writes the labels; Pick reads the hex label back, so that label holds the
 * current colour. A palette travels from FillPaletteList through ChoosePalette to loadIntoGrid,
 * and the folder and last palette are kept under the colour picker's registry key. The window is
 * deleted once closed, so Pick and MoreColors copy the insert function before they call close().
 */
#include "ui/imaging/quickcolour.h"

#include "core/colourhelpers.h"
#include "core/fileutils.h"
#include "core/strutils.h"
#include "platform/dialogs.h"
#include "platform/registry.h"
#include "ui/common/filequestions.h"
#include "ui/widgets/colourpicker.h"
#include "ui/common/glyphs.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;
using namespace kv::colour;

// The picker gets no parent window, because MoreColors has already closed the pop-up when it calls
// this. The colour goes in as the starting value and comes back as the choice.
std::function<bool(TColor *colour)> TfrmQuickColor::RunPicker = [](TColor *colour) {
    return PickColour(nullptr, colour, false);
};

// An empty answer counts as a cancelled dialog; the handler of btnLoadFile then changes nothing.
std::function<QString(QWidget *, const QString &dir)> TfrmQuickColor::ChooseFile = [](QWidget *parent,
                                                                                       const QString &dir) {
    return kv::ui::AskFileToOpen(
        parent, QString(), dir, u"GIF files (*.gif);;Palette Files (RIFF & JASC) (*.pal);;Photoshop Palettes (*.act)"_s);
};

namespace {

QIcon editColourGlyph()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QColor colours[] = {Qt::red, Qt::yellow, Qt::green, Qt::blue};
    // The squares are 6 pixels wide at a step of 7, with i % 2 as the column and i / 2 as the row:
    // i = 2 (green) lands at 1,8 and i = 3 (blue) at 8,8. The one-pixel gaps stay transparent, and
    // the frame below runs just outside them at 0 and 14.
    for (int i = 0; i < 4; ++i)
        p.fillRect(1 + (i % 2) * 7, 1 + (i / 2) * 7, 6, 6, colours[i]);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 14, 14);
    return QIcon(pixmap);
}

} // namespace

TfrmQuickColor::TfrmQuickColor(std::function<void(const QString &)> insert, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_insert(std::move(insert))
{
    setObjectName(u"frmQuickColor"_s);
    // Closing also deletes the object, so code that runs after a close() or a nested dialog must
    // not count on members still being there.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setFixedSize(219, 322);
    setMouseTracking(true);

    cmbPal = new QComboBox(this);
    cmbPal->setObjectName(u"cmbPal"_s);
    cmbPal->setToolTip(u"Select palette or GIF"_s);
    cmbPal->setAccessibleName(u"Select palette or GIF"_s);
    cmbPal->setGeometry(6, 6, 176, 22);
    btnLoadFile = new QToolButton(this);
    btnLoadFile->setObjectName(u"btnLoadFile"_s);
    btnLoadFile->setToolTip(u"Load palette"_s);
    btnLoadFile->setAccessibleName(u"Load palette"_s);
    btnLoadFile->setText(u"..."_s);
    btnLoadFile->setGeometry(188, 6, 24, 22);
    gridColors = new TPaletteGrid(this);
    gridColors->setObjectName(u"gridColors"_s);
    gridColors->move(6, 34);
    // Without tracking, Qt sends move events only while a button is held, and pointing alone would
    // not show a colour.
    gridColors->setMouseTracking(true);
    // The three cursors are registered before ScreenCursor looks one up for the grid and the
    // custom colours.
    kv::ui::RegisterScreenCursor(kv::ui::crSample, kv::ui::resourceCursor(u"SAMPLECURSOR"_s));
    kv::ui::RegisterScreenCursor(kv::ui::crMagnify, kv::ui::resourceCursor(u"MAGNIFYCURSOR"_s));
    kv::ui::RegisterScreenCursor(kv::ui::crDropper, kv::ui::resourceCursor(u"curDropper"_s));
    gridColors->setCursor(kv::ui::ScreenCursor(kv::ui::crDropper));
    pnlCustom = new QWidget(this);
    pnlCustom->setObjectName(u"pnlCustom"_s);
    pnlCustom->setGeometry(6, 246, 16 * 12 + 2, 15);
    pnlCustom->setCursor(kv::ui::ScreenCursor(kv::ui::crDropper));
    TRegIniFile reg(PickerKeyPath());
    const std::array<TColor, 16> customs = ReadCustomColours(reg);
    for (int i = 0; i < 16; ++i) {
        m_custom[i] = new TCustomColourPanel(i, pnlCustom);
        m_custom[i]->SetColour(customs[i]);
        m_custom[i]->setCursor(kv::ui::ScreenCursor(kv::ui::crDropper));
        connect(m_custom[i], &TCustomColourPanel::Pointed, this, [this](int i) { ShowColour(m_custom[i]->Colour()); });
        connect(m_custom[i], &TCustomColourPanel::Clicked, this, [this](int i) {
            // The colour is shown before it is picked because Pick takes its text from the label;
            // a click with no pointing before it would otherwise insert the colour shown earlier.
            ShowColour(m_custom[i]->Colour());
            Pick();
        });
    }
    auto *rgbCaption = new QLabel(u"RGB:"_s, this);
    rgbCaption->setGeometry(8, 266, 34, 16);
    lblRGB = new QLabel(u"000,000,000"_s, this);
    lblRGB->setObjectName(u"lblRGB"_s);
    lblRGB->setGeometry(44, 266, 90, 16);
    auto *hexCaption = new QLabel(u"Hex :"_s, this);
    hexCaption->setGeometry(8, 282, 34, 16);
    lblHex = new QLabel(u"#000000"_s, this);
    lblHex->setObjectName(u"lblHex"_s);
    lblHex->setGeometry(44, 282, 90, 16);
    QFont bold = lblRGB->font();
    bold.setBold(true);
    lblRGB->setFont(bold);
    lblHex->setFont(bold);
    shColor = new QFrame(this);
    shColor->setObjectName(u"shColor"_s);
    shColor->setToolTip(u"Selected color"_s);
    shColor->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    shColor->setAutoFillBackground(true);
    shColor->setGeometry(138, 266, 40, 32);
    btnColor = new QToolButton(this);
    btnColor->setObjectName(u"btnColor"_s);
    btnColor->setToolTip(u"More Colors"_s);
    btnColor->setAccessibleName(u"More Colors"_s);
    btnColor->setIcon(editColourGlyph());
    btnColor->setGeometry(184, 270, 26, 24);
    panCancel = new QLabel(u"Cancel"_s, this);
    panCancel->setObjectName(u"panCancel"_s);
    panCancel->setAlignment(Qt::AlignCenter);
    panCancel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panCancel->setGeometry(2, 302, 215, 18);
    // A QLabel has no clicked signal, so its mouse release is caught in eventFilter.
    panCancel->installEventFilter(this);

    // Creation, in the pop-up's order.
    m_exeFolder = GetExeFolder();
    m_paletteFile = WebSafePaletteFile();
    // The list is filled first: ChoosePalette resolves names against m_listFolder and looks them
    // up in the combo box.
    FillPaletteList(reg.ReadString(QString(), u"InitialDir"_s, QString()));
    const QString last = reg.ReadString(QString(), u"Last file"_s, QString::fromLatin1(kWebSafeItem));
    // A remembered palette that is no longer in the list gives way to the web-safe one.
    ChoosePalette(cmbPal->findText(last) >= 0 ? last : QString::fromLatin1(kWebSafeItem));
    ShowColour(0);
    // ShowColour has just replaced the label's text, so the form with three digits for each part
    // is put back for the start.
    lblRGB->setText(u"000,000,000"_s);

    // The activated signal comes only from the user's choice, so the setCurrentIndex calls in
    // ChoosePalette and in the load handler do not lead back here.
    connect(cmbPal, &QComboBox::activated, this, [this](int index) { ChoosePalette(cmbPal->itemText(index)); });
    connect(gridColors, &TPaletteGrid::CellPointed, this, [this](int i) { ShowColour(gridColors->CellColour(i)); });
    // The keys move through the grid as the pointer does; only a click chooses.
    connect(gridColors, &TPaletteGrid::CellSelected, this, [this](int i) { ShowColour(gridColors->CellColour(i)); });
    connect(gridColors, &TPaletteGrid::CellClicked, this, [this](int) { Pick(); });
    connect(btnColor, &QToolButton::clicked, this, [this] { MoreColors(); });
    connect(btnLoadFile, &QToolButton::clicked, this, [this] {
        // The file dialog runs its own event loop, in which the pop-up can close and be freed. The
        // guarded pointer is tested before any member is used again.
        QPointer<TfrmQuickColor> self(this);
        const QString dir = TRegIniFile(PickerKeyPath()).ReadString(QString(), u"InitialDir"_s, QString());
        const QString chosen = ChooseFile ? ChooseFile(this, dir) : QString();
        if (!self || chosen.isEmpty())
            return;
        m_paletteFile = chosen;
        loadIntoGrid();
        QString folder = QFileInfo(chosen).absolutePath();
        // The path of a drive root already ends in a slash, so one is added only where it is
        // missing.
        if (!folder.endsWith(u'/'))
            folder += u'/';
        TRegIniFile(PickerKeyPath()).WriteString(QString(), u"InitialDir"_s, folder);
        // Refilling clears the combo box, so the loaded file is selected afterwards. The grid
        // already shows its colours and is not read again; a name missing from the list gives
        // index -1, no selection.
        FillPaletteList(folder);
        cmbPal->setCurrentIndex(cmbPal->findText(QFileInfo(chosen).fileName()));
    });
}

TfrmQuickColor::~TfrmQuickColor() = default;

void TfrmQuickColor::FillPaletteList(const QString &folder)
{
    // An empty folder, as when no InitialDir is stored yet, means the program's own folder.
    m_listFolder = folder.isEmpty() ? m_exeFolder : folder;
    cmbPal->clear();
    cmbPal->addItems(PaletteListItems(m_listFolder));
}

void TfrmQuickColor::ChoosePalette(const QString &item)
{
    QString chosen;
    // The resolver returns the path and also sets the name it settled on. That name, not the one
    // asked for, is selected and stored for the next time.
    m_paletteFile = ResolvePaletteItem(m_listFolder, item, chosen);
    cmbPal->setCurrentIndex(cmbPal->findText(chosen));
    loadIntoGrid();
    TRegIniFile(PickerKeyPath()).WriteString(QString(), u"Last File"_s, chosen);
}

void TfrmQuickColor::loadIntoGrid()
{
    TPickerPalette palette;
    // A file that can not be read leaves the grid with the colours it had.
    if (ReadPickerPalette(m_paletteFile, palette))
        gridColors->SetColours(palette.Colours);
}

void TfrmQuickColor::ShowColour(TColor colour)
{
    lblRGB->setText(ColorToRGBText(colour));
    lblHex->setText(u"#"_s + ColorToHexText(colour));
    // The swatch is painted through its palette's Window colour, which shows because the
    // constructor turned on autoFillBackground.
    QPalette pal = shColor->palette();
    pal.setColor(QPalette::Window, ToQColor(colour));
    shColor->setPalette(pal);
}

void TfrmQuickColor::Pick()
{
    // Text and function are copied out first, since close() starts the deletion of this object;
    // the insertion then runs with the pop-up already closed.
    const QString text = lblHex->text();
    const auto insert = m_insert;
    close();
    if (insert)
        insert(text);
}

void TfrmQuickColor::MoreColors()
{
    // The pop-up closes first; the picker and the insertion run on their own, holding nothing of it.
    const auto insert = m_insert;
    close();
    // The timer has no context object, so it still fires after the pop-up is deleted. The picker
    // starts from white, and cancelling it inserts nothing.
    QTimer::singleShot(0, [insert] {
        TColor colour = 0xFFFFFF;
        if (RunPicker && RunPicker(&colour) && insert)
            insert(u"#"_s + ColorToHexText(colour));
    });
}

void TfrmQuickColor::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // The grid takes the focus so that the arrow keys work as soon as the pop-up opens.
    gridColors->setFocus();
}

void TfrmQuickColor::mouseMoveEvent(QMouseEvent *event) { QFrame::mouseMoveEvent(event); }

bool TfrmQuickColor::eventFilter(QObject *watched, QEvent *event)
{
    // Acting on the release rather than the press means the whole click is used up here, and no
    // stray release reaches the window beneath.
    if (watched == panCancel && event->type() == QEvent::MouseButtonRelease) {
        close();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
