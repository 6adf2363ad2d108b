/*
 * Runs a dialog that loads a picture, optionally crops and resizes it, turns it into a GIF or a
 * JPEG and shows the result beside the source. The picture goes from LoadSourceImage into
 * m_source; RunConversion hands it, cropped when asked, to the converter of the chosen format. The
 * unscaled result stays in m_unzoomed, from which zooming and the GIF encoding start. GIF output
 * waits in m_gifBytes and JPEG output in a work file until SaveResultAs copies it out. A run pumps
 * events while it works, so m_running bars a second run and guarded pointers watch for the form
 * being deleted.
 */
#include "ui/imaging/imagelab.h"

#include "core/fileutils.h"
#include "core/helpservice.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/reghelpers.h"
#include "imaging/dither.h"
#include "imaging/resample.h"
#include "platform/dialogs.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"
#include "ui/common/glyphs.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/widgets/colourentry.h"
#include "ui/widgets/filteringedit.h"
#include "ui/widgets/multiimage.h"
#include "ui/widgets/progressbar.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using namespace kv::imagelab;

namespace kv::imaging {

namespace {

// The registry key under which openPaletteFile keeps the folder of the last palette chosen.
QString labKey() { return ProductKeyPath() + u"\\Image Lab"_s; }

// The download-time rows: "|"-separated columns at 2, 45 and 95 pixels, the first in bold.
class TDownloadDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws background and text itself without calling the base class, so anything the base would
    // add, such as an icon or a focus frame, does not appear. Each column's rectangle runs to the
    // right edge of the row, so a long text is not cut at the next column.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(option.rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
        p->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QStringList columns = index.data().toString().split(u'|');
        const int at[] = {2, 45, 95};
        // A row may have fewer than three parts: "a|b" draws at 2 and 45 only. Parts after the
        // third are ignored, which keeps the index inside the array of positions.
        for (int i = 0; i < std::min<qsizetype>(3, columns.size()); ++i) {
            QFont font = option.font;
            font.setBold(i == 0);
            p->setFont(font);
            p->drawText(option.rect.adjusted(at[i], 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, columns[i]);
        }
    }
};

QLabel *labelFor(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// --- the views -------------------------------------------------------------------------------------

TLabView::TLabView(QWidget *parent) : QWidget(parent)
{
    // Without tracking, Qt sends moves only while a button is held. The crop frame's cursor and
    // the colour dropper both have to follow a pointer that is merely hovering.
    setMouseTracking(true);
    resize(0, 0);
}

void TLabView::SetPicture(const QImage &picture)
{
    m_picture = picture;
    // The view is exactly as large as its picture, so one widget pixel is one picture pixel and
    // mouse positions serve directly as picture coordinates. A null picture has size 0 by 0 and
    // makes the view vanish.
    setFixedSize(picture.size());
    update();
}

void TLabView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_picture.isNull())
        p.drawImage(0, 0, m_picture);
    // Called after the picture is drawn so that the overlay lies on top and, for the crop frame,
    // has pixels to invert. The painter ends with this event, so an overlay need not restore its
    // settings.
    if (OnOverlay)
        OnOverlay(p);
}

void TLabView::mousePressEvent(QMouseEvent *event)
{
    // The handlers are optional: a view without one ignores the event. This lets the same class
    // serve as source and as result view.
    if (OnPress)
        OnPress(event);
}

void TLabView::mouseMoveEvent(QMouseEvent *event)
{
    if (OnMove)
        OnMove(event);
}

void TLabView::mouseReleaseEvent(QMouseEvent *event)
{
    if (OnRelease)
        OnRelease(event);
}

// --- the form --------------------------------------------------------------------------------------

TfrmImageLab::TfrmImageLab(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmImageLab"_s);
    setWindowTitle(u"Image Lab"_s);
    // Registered for other windows; the lab itself shows them by name, so an image control made
    // later (it registers its grab hand as 5) does not change the lab's zoom cursor.
    kv::ui::RegisterScreenCursor(kv::ui::crLabDropper, kv::ui::resourceCursor(u"curDropper"_s));
    kv::ui::RegisterScreenCursor(kv::ui::crLabZoom, kv::ui::resourceCursor(u"curzoom"_s));
    kv::ui::RegisterScreenCursor(kv::ui::crLabZoomPlus, kv::ui::resourceCursor(u"curzoomPlus"_s));
    kv::ui::RegisterScreenCursor(kv::ui::crLabZoomMinus, kv::ui::resourceCursor(u"curzoomMinus"_s));
    // The controls must exist before the calls below, which set their states, and before the
    // resize that showing the form brings.
    buildForm();
    // One shot per start: resetAutoPreview starts the timer again at each change, so a series of
    // quick changes ends in a single run.
    m_autoTimer.setSingleShot(true);
    connect(&m_autoTimer, &QTimer::timeout, this, &TfrmImageLab::RunConversion);
    setFormat(true);
    followChecks();
    setPreviewLayout(true);
    fillDownloadTimes(false);
}

TfrmImageLab::~TfrmImageLab() = default;

const QImage &TfrmImageLab::SourceImage() const { return m_source; }

// The name is fixed, so each JPEG run replaces the output of the one before. SaveResultAs reads
// the file back from here.
QString TfrmImageLab::WorkFileName() const { return kv::privateTempFolder() + u"/work.jpg"_s; }

void TfrmImageLab::buildForm()
{
    // The order matters: nameControls goes through pointers to nearly all the controls, and the
    // two connect methods attach to them, so the three build steps have to come first.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->addWidget(buildViews(), 1);
    column->addWidget(buildOptionsPanel());
    column->addWidget(buildButtons());
    nameControls();
    connectOptions();
    connectViews();
}

// The two views, source and result, side by side.
QWidget *TfrmImageLab::buildViews()
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    // Fills the caption, scroll area and view members through its reference parameters. The
    // splitter takes in a child widget as it is created, so the order of the two calls below puts
    // the source on the left.
    auto makePanel = [this](const char *name, QLabel *&caption, QScrollArea *&scroll, TLabView *&view) {
        auto *panel = new QWidget(m_splitter);
        panel->setObjectName(QString::fromLatin1(name));
        auto *layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        caption = new QLabel(panel);
        layout->addWidget(caption);
        scroll = new QScrollArea(panel);
        scroll->setAlignment(Qt::AlignCenter);
        // The scroll area must leave the view at the picture's size; stretching it would break the
        // match between mouse and picture coordinates.
        scroll->setWidgetResizable(false);
        view = new TLabView;
        scroll->setWidget(view);
        layout->addWidget(scroll, 1);
        return panel;
    };
    m_sourcePanel = makePanel("pnlSource", m_sourceCaption, m_sourceScroll, m_sourceView);
    m_resultPanel = makePanel("pnlResult", m_resultCaption, m_resultScroll, m_resultView);
    m_sourceView->setObjectName(u"imgSource"_s);
    m_resultView->setObjectName(u"imgResult"_s);
    return m_splitter;
}

// The options: format, crop and preview at the left, the option pages, the download times.
QWidget *TfrmImageLab::buildOptionsPanel()
{
    m_optionsPanel = new QWidget(this);
    m_optionsPanel->setObjectName(u"pnlOptions"_s);
    auto *options = new QHBoxLayout(m_optionsPanel);
    options->setContentsMargins(0, 0, 0, 0);
    options->addLayout(buildFormatColumn());
    pgOptions = new QTabWidget(m_optionsPanel);
    pgOptions->setObjectName(u"pgOptions"_s);
    // The order of these pages fixes their indexes: 0 is the resize page, 1 and 2 are for GIF, 3
    // to 5 for JPEG. setFormat and the format buttons use those numbers, so a page added or moved
    // here must be followed there.
    buildResizePage(addOptionPage(u"Resize Image"_s));
    buildPalettePage(addOptionPage(u"GIF Palette"_s));
    buildTransparencyPage(addOptionPage(u"Gif Transparency"_s));
    buildJpegPropertiesPage(addOptionPage(u"JPEG Properties"_s));
    chkBlurring = new QCheckBox(u"&Blurring"_s);
    // The check box was made without a parent; buildSliderPage gives it the page as its parent.
    // Blur runs from 0 to 20 and starts at 0; the compression slider on the next page runs from 1
    // to 100 and starts at 80.
    buildSliderPage(addOptionPage(u"JPEG Blurring"_s), chkBlurring, trkBlur, txtBlur, 0, 20, 2, 0);
    buildSliderPage(addOptionPage(u"JPEG Compression"_s), nullptr, trkQuality, txtQuality, 1, 100, 10, 80);
    trkQuality->setPageStep(5);
    options->addWidget(pgOptions, 1);
    options->addLayout(buildDownloadColumn());
    return m_optionsPanel;
}

QWidget *TfrmImageLab::addOptionPage(const QString &caption)
{
    // The page is added to the tabs before its content is built, because buildSliderPage looks up
    // the page's tab text to name its controls.
    auto *page = new QWidget;
    pgOptions->addTab(page, caption);
    return page;
}

QVBoxLayout *TfrmImageLab::buildFormatColumn()
{
    auto *left = new QVBoxLayout;
    auto *format = new QGroupBox(u"Image Format for New Image"_s, m_optionsPanel);
    auto *formatRow = new QHBoxLayout(format);
    rbGif = new QRadioButton(u"&GIF"_s, format);
    rbJpeg = new QRadioButton(u"&JPEG"_s, format);
    rbGif->setChecked(true);
    formatRow->addWidget(rbGif);
    formatRow->addWidget(rbJpeg);
    left->addWidget(format);
    auto *crop = new QGroupBox(u"Crop Existing Image"_s, m_optionsPanel);
    auto *cropColumn = new QVBoxLayout(crop);
    chkCrop = new QCheckBox(u"&Crop"_s, crop);
    lblCropArea = new QLabel(crop);
    lblCropWidth = new QLabel(crop);
    lblCropHeight = new QLabel(crop);
    for (QWidget *w : {static_cast<QWidget *>(chkCrop), static_cast<QWidget *>(lblCropArea),
                       static_cast<QWidget *>(lblCropWidth), static_cast<QWidget *>(lblCropHeight)})
        cropColumn->addWidget(w);
    left->addWidget(crop);
    chkAutoPreview = new QCheckBox(u"&Automatically Preview"_s, m_optionsPanel);
    btnPreview = new QPushButton(u"&Preview"_s, m_optionsPanel);
    // Enter in an edit box therefore starts a preview, unless a push button that has the focus
    // takes the key itself.
    btnPreview->setDefault(true);
    left->addWidget(chkAutoPreview);
    left->addWidget(btnPreview);
    return left;
}

void TfrmImageLab::buildResizePage(QWidget *w)
{
    auto *grid = new QGridLayout(w);
    chkResize = new QCheckBox(u"Resi&ze"_s, w);
    cboMethod = new QComboBox(w);
    cboMethod->setAccessibleName(u"Resize method"_s);
    // Items must stay in table order with nothing put before them: resizeOptions passes the
    // combo's index on as the number of the filter.
    for (const TResizeFilter &filter : ResizeFilterTable)
        cboMethod->addItem(QString::fromLatin1(filter.Name));
    cboMethod->setCurrentText(u"Lanczos3"_s);
    txtWidth = new TTolvEdit(w);
    txtHeight = new TTolvEdit(w);
    for (TTolvEdit *e : {txtWidth, txtHeight})
        e->SetNumericOnly(true);
    chkKeepRatio = new QCheckBox(u"&Keep Ratio"_s, w);
    btnZoom = new QToolButton(w);
    btnZoom->setText(u"Zoo&m  "_s);
    btnZoom->setCheckable(true);
    // Zooming needs a result, so the button waits for the first run that succeeds; openFile
    // switches it off again.
    btnZoom->setEnabled(false);
    grid->addWidget(chkResize, 0, 0);
    grid->addWidget(cboMethod, 0, 1);
    grid->addWidget(labelFor(u"Width"_s, txtWidth, w), 1, 0);
    grid->addWidget(txtWidth, 1, 1);
    grid->addWidget(labelFor(u"Height"_s, txtHeight, w), 2, 0);
    grid->addWidget(txtHeight, 2, 1);
    grid->addWidget(chkKeepRatio, 3, 0);
    grid->addWidget(btnZoom, 3, 1);
}

void TfrmImageLab::buildPalettePage(QWidget *w)
{
    auto *grid = new QGridLayout(w);
    chkLoadPalette = new QCheckBox(u"&Load Palette"_s, w);
    cboPalette = new QComboBox(w);
    cboPalette->addItem(WebsafePaletteName);
    // The run reads this member and not the combo box, so code that changes the selection has to
    // set both. The combo's activated signal does it for the user's own choice.
    m_paletteName = WebsafePaletteName;
    btnPaletteOpen = new QToolButton(w);
    btnPaletteOpen->setText(u"..."_s);
    btnPaletteOpen->setToolTip(u"Open a palette file"_s);
    btnPaletteOpen->setAccessibleName(u"Open a palette file"_s);
    cboPalette->setAccessibleName(u"Palette"_s);
    chkReduce = new QCheckBox(u"Re&duce Palette"_s, w);
    txtMaxColors = new TTolvEdit(w);
    txtMaxColors->SetNumericOnly(true);
    txtMaxColors->SetMin(2);
    txtMaxColors->SetMax(256);
    txtMaxColors->setText(u"256"_s);
    txtMaxColors->setMinimumWidth(48);
    rbDither = new QRadioButton(u"Di&ther"_s, w);
    rbFlat = new QRadioButton(u"&Flat"_s, w);
    rbFlat->setChecked(true);
    grid->addWidget(chkLoadPalette, 0, 0);
    grid->addWidget(cboPalette, 0, 1);
    grid->addWidget(btnPaletteOpen, 0, 2);
    grid->addWidget(chkReduce, 1, 0);
    auto *maxLabel = labelFor(u"Max. Colors"_s, txtMaxColors, w);
    // followChecks looks this label up by its name and uses the pointer at once, so the name must
    // stay the same in both places.
    maxLabel->setObjectName(u"lblMaxColors"_s);
    grid->addWidget(maxLabel, 1, 1);
    grid->addWidget(txtMaxColors, 1, 2);
    grid->addWidget(rbDither, 2, 0);
    grid->addWidget(rbFlat, 2, 1);
}

void TfrmImageLab::buildTransparencyPage(QWidget *w)
{
    auto *grid = new QGridLayout(w);
    chkTransparent = new QCheckBox(u"&Transparent"_s, w);
    btnColourPicker = new QToolButton(w);
    btnColourPicker->setText(u"Color Picker"_s);
    btnColourPicker->setCheckable(true);
    clrTransparent = new TTolvColourPicker(w);
    auto *select = labelFor(u"Se&lect from new image"_s, btnColourPicker, w);
    // Also looked up by name in followChecks, as the label is not kept in a member.
    select->setObjectName(u"lblSelect"_s);
    grid->addWidget(chkTransparent, 0, 0);
    grid->addWidget(btnColourPicker, 1, 0);
    grid->addWidget(clrTransparent, 1, 1);
    grid->addWidget(select, 2, 0, 1, 2);
}

void TfrmImageLab::buildJpegPropertiesPage(QWidget *w)
{
    auto *col = new QVBoxLayout(w);
    chkProgressive = new QCheckBox(u"P&rogressive Encoding"_s, w);
    chkGrayscale = new QCheckBox(u"Gra&yscale"_s, w);
    col->addWidget(chkProgressive);
    col->addWidget(chkGrayscale);
    col->addStretch();
}

// Builds a slider and an edit box that show the same number. With a check box given, that heads
// the page; with null, a plain "Compression" label does. The slider and box pointers are returned
// through the references.
void TfrmImageLab::buildSliderPage(QWidget *w, QCheckBox *check, QSlider *&slider, TTolvEdit *&box, int lo, int hi,
                                   int tick, int value)
{
    auto *grid = new QGridLayout(w);
    if (check) {
        check->setParent(w);
        grid->addWidget(check, 0, 0);
    } else {
        grid->addWidget(new QLabel(u"Compression"_s, w), 0, 0);
    }
    slider = new QSlider(Qt::Horizontal, w);
    slider->setRange(lo, hi);
    slider->setTickInterval(tick);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setValue(value);
    box = new TTolvEdit(w);
    box->SetNumericOnly(true);
    // The slider got its value before the connection below was made, so the box needs its first
    // text set here.
    box->setText(QString::number(value));
    // Named after the page: "JPEG Blurring", "JPEG Compression".
    const QString name = pgOptions->tabText(pgOptions->indexOf(w));
    slider->setAccessibleName(name);
    box->setAccessibleName(name);
    grid->addWidget(slider, 1, 0);
    grid->addWidget(box, 1, 1);
    // The two directions do not loop: textEdited is sent for typing only, not for this setText.
    connect(slider, &QSlider::valueChanged, this, [box](int v) { box->setText(QString::number(v)); });
    connect(box, &QLineEdit::textEdited, this, [this, slider](const QString &t) {
        // The slider bounds what is typed. From 80 on the compression page, typing 250 passes
        // through 2 and 25 to 100, and valueChanged then writes "100" back into the box. Text that
        // is no number counts as 0.
        slider->setValue(t.toInt());
        resetAutoPreview();
    });
}

QVBoxLayout *TfrmImageLab::buildDownloadColumn()
{
    auto *right = new QVBoxLayout;
    m_downloadLabel = new QLabel(u"Download Time (secs) :"_s, m_optionsPanel);
    m_downloads = new QListWidget(m_optionsPanel);
    m_downloads->setObjectName(u"lstDownload"_s);
    m_downloads->setAccessibleName(u"Download Time (secs) :"_s);
    m_downloads->setItemDelegate(new TDownloadDelegate(m_downloads));
    m_downloads->setMinimumWidth(150);
    m_progress = new TRkProgressBar(m_optionsPanel);
    m_progress->setObjectName(u"barProgress"_s);
    m_progress->SetTotalParts(100);
    m_progress->SetShowPercent(false);
    // The bar and the download list take turns in this column: RunConversion hides the list and
    // shows the bar, and setStage with an empty text swaps them back.
    m_progress->hide();
    right->addWidget(m_downloadLabel);
    right->addWidget(m_downloads, 1);
    right->addWidget(m_progress);
    return right;
}

QWidget *TfrmImageLab::buildButtons()
{
    m_bottomPanel = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_bottomPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    btnHelp = new QPushButton(u"&Help"_s, m_bottomPanel);
    btnConvert = new QPushButton(u"Con&vert >>"_s, m_bottomPanel);
    btnOpen = new QPushButton(u"Op&en"_s, m_bottomPanel);
    btnSaveAs = new QPushButton(u"&Save As"_s, m_bottomPanel);
    btnOK = new QPushButton(u"&OK"_s, m_bottomPanel);
    // There is nothing to save before a run has succeeded; RunConversion enables the button.
    btnSaveAs->setEnabled(false);
    buttons->addWidget(btnHelp);
    buttons->addStretch();
    for (QPushButton *b : {btnConvert, btnOpen, btnSaveAs, btnOK})
        buttons->addWidget(b);
    return m_bottomPanel;
}

// Names, as the form's controls are known.
void TfrmImageLab::nameControls()
{
    // Object names make the controls reachable through findChild and style sheets. They follow the
    // member names except for btnColourPicker, which is named "btnColorPicker", and the two
    // captions. Every pointer listed is dereferenced, so each control must have been built.
    const std::pair<QObject *, const char *> names[] = {
        {rbGif, "rbGif"}, {rbJpeg, "rbJpeg"}, {chkCrop, "chkCrop"}, {chkAutoPreview, "chkAutoPreview"},
        {chkResize, "chkResize"}, {chkKeepRatio, "chkKeepRatio"}, {chkLoadPalette, "chkLoadPalette"},
        {chkReduce, "chkReduce"}, {chkTransparent, "chkTransparent"}, {chkProgressive, "chkProgressive"},
        {chkGrayscale, "chkGrayscale"}, {chkBlurring, "chkBlurring"}, {rbDither, "rbDither"}, {rbFlat, "rbFlat"},
        {cboMethod, "cboMethod"}, {cboPalette, "cboPalette"}, {txtWidth, "txtWidth"}, {txtHeight, "txtHeight"},
        {txtMaxColors, "txtMaxColors"}, {txtBlur, "txtBlur"}, {txtQuality, "txtQuality"}, {trkBlur, "trkBlur"},
        {trkQuality, "trkQuality"}, {btnZoom, "btnZoom"}, {btnColourPicker, "btnColorPicker"},
        {btnPaletteOpen, "btnPaletteOpen"}, {clrTransparent, "clrTransparent"}, {btnPreview, "btnPreview"},
        {btnConvert, "btnConvert"}, {btnOpen, "btnOpen"}, {btnSaveAs, "btnSaveAs"}, {btnOK, "btnOK"},
        {btnHelp, "btnHelp"}, {lblCropArea, "lblCropArea"}, {lblCropWidth, "lblCropWidth"},
        {lblCropHeight, "lblCropHeight"}, {m_sourceCaption, "lblSource"}, {m_resultCaption, "lblResult"}};
    for (const auto &[object, name] : names)
        object->setObjectName(QString::fromLatin1(name));
}

// What the controls do.
void TfrmImageLab::connectOptions()
{
    // Choosing a format brings its first page forward: the page tabs are too many to show at once,
    // and the JPEG pages would stay behind the tab bar's arrows.
    connect(rbGif, &QRadioButton::clicked, this, [this] {
        // The clicked signal comes from the user only. When LoadSourceImage calls setFormat
        // itself, no page is brought forward and no automatic preview is started. Page 1 is "GIF
        // Palette".
        setFormat(true);
        pgOptions->setCurrentIndex(1);
        resetAutoPreview();
    });
    connect(rbJpeg, &QRadioButton::clicked, this, [this] {
        setFormat(false);
        // Page 3 is "JPEG Properties", the first of the JPEG pages.
        pgOptions->setCurrentIndex(3);
        resetAutoPreview();
    });
    connect(chkCrop, &QCheckBox::clicked, this, [this] { cropToggled(); resetAutoPreview(); });
    connect(chkResize, &QCheckBox::clicked, this, [this](bool on) {
        followChecks();
        if (on) {
            // An empty box reads as 0 and gets the source's size; a size entered earlier is kept.
            // With Keep Ratio on, setting the width goes through textChanged and may already fill
            // the height, which the second test then leaves alone.
            if (txtWidth->text().toInt() == 0)
                txtWidth->setText(QString::number(m_source.width()));
            if (txtHeight->text().toInt() == 0)
                txtHeight->setText(QString::number(m_source.height()));
        }
    });
    // textChanged, unlike textEdited, also reports texts set by code, so the sizes filled in above
    // keep the ratio too. The echo this causes is stopped by the guard in keepRatio.
    connect(txtWidth, &QLineEdit::textChanged, this, [this] { keepRatio(false); });
    connect(txtHeight, &QLineEdit::textChanged, this, [this] { keepRatio(true); });
    connect(cboMethod, &QComboBox::activated, this, [this] { resetAutoPreview(); });
    connect(chkLoadPalette, &QCheckBox::clicked, this, [this] { followChecks(); resetAutoPreview(); });
    connect(chkReduce, &QCheckBox::clicked, this, [this](bool on) {
        followChecks();
        if (on)
            txtMaxColors->setFocus();
        resetAutoPreview();
    });
    connect(txtMaxColors, &QLineEdit::textEdited, this, [this] { resetAutoPreview(); });
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{rbDither, rbFlat, chkProgressive, chkGrayscale})
        connect(b, &QAbstractButton::clicked, this, [this] { resetAutoPreview(); });
    connect(chkBlurring, &QCheckBox::clicked, this, [this] { followChecks(); resetAutoPreview(); });
    // Transparency is applied when the GIF is encoded, not during the conversion, so an existing
    // result only needs encoding again. Before the first result there is nothing to encode.
    connect(chkTransparent, &QCheckBox::clicked, this, [this] {
        followChecks();
        if (!m_unzoomed.isNull())
            updateGifSize();
    });
    connect(cboPalette, &QComboBox::activated, this, [this] { m_paletteName = cboPalette->currentText(); });
    connect(btnPaletteOpen, &QToolButton::clicked, this, &TfrmImageLab::openPaletteFile);
    connect(btnPreview, &QPushButton::clicked, this, &TfrmImageLab::RunConversion);
    // This only opens the full layout with the options and the result; the conversion itself is
    // started by Preview or by the timer.
    connect(btnConvert, &QPushButton::clicked, this, [this] { setPreviewLayout(false); });
    connect(btnOpen, &QPushButton::clicked, this, &TfrmImageLab::openFile);
    connect(btnSaveAs, &QPushButton::clicked, this, &TfrmImageLab::saveAs);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnHelp, &QPushButton::clicked, this, [] {
        ShowHelpTopic(u"SREG>Software\\Tolvane\\Korvex6\\HTMLHelp*SNC>0*URL>dlg_Image_Lab.htm*"_s);
    });
    // toggled is also sent when code changes the button, so unchecking it in openFile clears the
    // tool tip and the cursor as a click would.
    connect(btnZoom, &QToolButton::toggled, this, [this](bool down) {
        m_resultView->setToolTip(down ? u"Left Click over the new Image to zoom in, Right Click over the image the zoom out"_s
                                      : QString());
        m_resultView->setCursor(down ? kv::ui::resourceCursor(u"curzoom"_s) : QCursor(Qt::ArrowCursor));
    });
    connect(btnColourPicker, &QToolButton::toggled, this, [this](bool down) {
        m_resultView->setToolTip(down ? u"To Select a new colour, move the cursor over the new image, and click on the desired colour"_s
                                      : QString());
        m_resultView->setCursor(down ? Qt::PointingHandCursor : Qt::ArrowCursor);
    });
    connect(m_downloads, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row 0 cannot stay selected: the selection moves on to row 1. Setting it calls this
        // handler again, and the second pass ends at the test. A list with only one row is left
        // alone.
        if (row == 0 && m_downloads->count() > 1)
            m_downloads->setCurrentRow(1);
    });
}

// The crop frame on the source view, the zoom and the colour pick on the result view.
void TfrmImageLab::connectViews()
{
    m_sourceView->OnOverlay = [this](QPainter &p) {
        if (!chkCrop->isChecked())
            return;
        // During a drag the new frame is shown as soon as a move has produced one; until then, and
        // after the release, the accepted crop is shown.
        const TLabRect shown = m_dragging && !m_band.IsNone() ? m_band : m_crop;
        if (shown.IsNone())
            return;
        const TLabRect r = LimitToImage(shown, m_source.width(), m_source.height());
        // Drawn by inverting what is under it, so it shows on any picture.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)));
        // The loop relies on the handle modes being consecutive from cmTopLeft to cmLeft. The fill
        // inverts as well, so where a handle covers the frame's line the pixel is inverted twice
        // and shows the picture again.
        for (int mode = cmTopLeft; mode <= cmLeft; ++mode) {
            const TLabRect h = NormaliseRect(CropHandleRect(mode, r));
            p.fillRect(QRect(h.Left, h.Top, h.Right - h.Left, h.Bottom - h.Top), Qt::white);
        }
    };
    m_sourceView->OnPress = [this](QMouseEvent *e) { sourcePress(e); };
    m_sourceView->OnMove = [this](QMouseEvent *e) { sourceMove(e); };
    m_sourceView->OnRelease = [this](QMouseEvent *e) { sourceRelease(e); };
    m_resultView->OnPress = [this](QMouseEvent *e) { resultPress(e); };
    m_resultView->OnMove = [this](QMouseEvent *e) { resultMove(e); };
    m_resultView->OnRelease = [this](QMouseEvent *e) { resultRelease(e); };
}

// --- layouts and options ---------------------------------------------------------------------------

void TfrmImageLab::setPreviewLayout(bool previewOnly)
{
    // Set before any size changes, because resizeEvent reads it to decide whether to divide the
    // splitter.
    m_previewOnly = previewOnly;
    m_resultPanel->setVisible(!previewOnly);
    m_optionsPanel->setVisible(!previewOnly);
    btnConvert->setVisible(previewOnly);
    btnOpen->setVisible(!previewOnly);
    btnSaveAs->setVisible(!previewOnly);
    // The preview layout is as small as a loaded picture may make it (320 by 250); the conversion
    // layout keeps room for its buttons (the right-hand ones and twice the help button) and at least
    // 480 pixels of height.
    if (previewOnly) {
        setMinimumSize(320, 250);
        return;
    }
    int buttons = 0;
    for (QPushButton *b : {btnOpen, btnSaveAs, btnOK})
        buttons += b->sizeHint().width() + m_bottomPanel->layout()->spacing();
    const QMargins margins = layout()->contentsMargins();
    // With buttons 80 wide, a spacing of 6 and margins of 4, this gives 3 * 86 + 2 * 80 + 8 = 426
    // as the least width.
    setMinimumSize(buttons + 2 * btnHelp->sizeHint().width() + margins.left() + margins.right(), 480);
    pgOptions->setCurrentIndex(0);
    const QRect screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    // The height wanted follows the picture: 300 pixels of picture, 200 of options and 30 of
    // buttons give 570. It depends on m_source, so a new picture must be loaded before this layout
    // is set.
    const int height = m_source.height() + m_optionsPanel->sizeHint().height() + m_bottomPanel->sizeHint().height() + 40;
    resize(640, height);
    fillDownloadTimes(true);
    // width() is read after the resize, since the minimum width may have made the window wider
    // than 640. On a screen with 768 usable pixels of height, a wanted height above 718 maximises
    // the window.
    if (width() > screen.width() - 50 || height > screen.height() - 50)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmImageLab::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Shares the width almost evenly: 640 gives 308 and 318. In the preview layout the result
    // panel is hidden and there is nothing to share.
    if (!m_previewOnly)
        m_splitter->setSizes({width() / 2 - 12, width() / 2 - 2});
}

void TfrmImageLab::setFormat(bool gif)
{
    // The checked one of two exclusive radio buttons cannot be unchecked directly. With gif false
    // this call therefore changes nothing, and checking rbJpeg on the next line makes the switch.
    rbGif->setChecked(gif);
    rbJpeg->setChecked(!gif);
    // The other format's pages are greyed in the tabs, so the keys pass over them.
    for (int i = 1; i < pgOptions->count(); ++i) {
        // Pages 1 and 2 belong to GIF and the later ones to JPEG. The loop starts at 1, so the
        // resize page stays available for both formats.
        const bool gifPage = i <= 2;
        pgOptions->setTabEnabled(i, gifPage == gif);
    }
    // The transparency controls depend on the format as well as on their check box, so their state
    // is worked out again here.
    followChecks();
    // The pause before an automatic preview: two seconds for GIF, half a second for JPEG.
    m_autoTimer.setInterval(gif ? 2000 : 500);
}

// Derives the enabled state of the dependent controls from the check boxes and holds no state of
// its own, so it can be called at any time. Code that sets a check box itself sends no clicked
// signal and has to call this to bring the controls in line.
void TfrmImageLab::followChecks()
{
    for (QWidget *w : {static_cast<QWidget *>(cboMethod), static_cast<QWidget *>(txtWidth),
                       static_cast<QWidget *>(txtHeight), static_cast<QWidget *>(chkKeepRatio)})
        w->setEnabled(chkResize->isChecked());
    cboPalette->setEnabled(chkLoadPalette->isChecked());
    btnPaletteOpen->setEnabled(chkLoadPalette->isChecked());
    txtMaxColors->setEnabled(chkReduce->isChecked());
    findChild<QLabel *>(u"lblMaxColors"_s)->setEnabled(chkReduce->isChecked());
    const bool transparent = chkTransparent->isChecked() && rbGif->isChecked();
    btnColourPicker->setEnabled(transparent);
    clrTransparent->setEnabled(transparent);
    findChild<QLabel *>(u"lblSelect"_s)->setEnabled(transparent);
    trkBlur->setEnabled(chkBlurring->isChecked());
    txtBlur->setEnabled(chkBlurring->isChecked());
    for (QLabel *l : {lblCropArea, lblCropWidth, lblCropHeight})
        l->setEnabled(chkCrop->isChecked());
}

// Puts off the automatic preview until the options have been left alone for the whole interval:
// GIF changes at 0 and 1.5 seconds give one run at 3.5. With the check box off, a waiting run is
// cancelled.
void TfrmImageLab::resetAutoPreview()
{
    m_autoTimer.stop();
    if (chkAutoPreview->isChecked())
        m_autoTimer.start();
}

void TfrmImageLab::fillDownloadTimes(bool showNew)
{
    // Read before clear(), which resets the current row to -1. A selection from row 1 on is kept
    // across the refill; otherwise, as on the first filling, row 3 is chosen.
    const int selected = m_downloads->currentRow();
    m_downloads->clear();
    m_downloads->addItems(DownloadTimeRows(int(m_currentSize), int(m_newSize), showNew));
    m_downloads->setCurrentRow(selected >= 1 ? selected : 3);
}

// --- loading ---------------------------------------------------------------------------------------

bool TfrmImageLab::LoadSourceImage(const QString &source, const QString &baseDocument)
{
    // Returns false only when a file is named and does not exist; then the picture, crop and sizes
    // stay as they were, though the format may already have followed the suffix. An empty name is
    // accepted and leaves the lab without a picture. Suffixes other than "gif" and "jpg", such as
    // "png", keep the current format.
    const QString file = ResolveLabSource(source, baseDocument);
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == u"gif"_s)
        setFormat(true);
    else if (suffix == u"jpg"_s)
        setFormat(false);
    if (!file.isEmpty() && !QFileInfo(file).isFile()) {
        MessageDlg(u"File does not exist."_s, mtError, mbOK);
        return false;
    }
    m_resultView->SetPicture(QImage());
    m_currentFile = file;
    QImage decoded;
    if (!file.isEmpty()) {
        TPMultiImage reader;
        // An empty handler takes the reader's error reports. What matters here is whether a
        // picture came out, which is tested below.
        reader.OnImageError = [](TPMultiImage *, int, const QString &) {};
        reader.SetImageName(file);
        decoded = reader.Picture();
    }
    m_currentSize = file.isEmpty() ? 0 : QFileInfo(file).size();
    // A negative size stands for no new file yet; the rows are then filled without the new file's
    // times.
    m_newSize = -1;
    fillDownloadTimes(false);
    // The source is kept in one pixel format with 8 bits for each of red, green and blue, whatever
    // the file held. This format has no alpha channel.
    m_source = decoded.isNull() ? QImage() : decoded.convertToFormat(QImage::Format_RGB888);
    // The size is given in units of 1024 bytes with one decimal: 1536 bytes show as "1.5 K".
    m_sourceCaption->setText(u" Current File: "_s + QFileInfo(file).fileName() + u", "_s + DescribeImageSize(m_source) +
                             u", "_s + QString::number(double(m_currentSize) / 1024, 'f', 1) + u" K"_s);
    const QRect screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())->geometry();
    // Fits the window to the picture: 1000 by 700 asks for 1050 by 750 on a large screen, 100 by
    // 100 for 320 by 250. The inner max keeps the upper bound from falling below the lower one,
    // which std::clamp does not allow.
    resize(std::clamp(m_source.width() + 50, 320, std::max(320, screen.width() - 5)),
           std::clamp(m_source.height() + 50, 250, std::max(250, screen.height() - 50)));
    m_sourceView->SetPicture(m_source);
    // A crop is stored in pixels of the picture it was drawn on, so it is dropped with that
    // picture.
    m_crop = m_band = TLabRect();
    return true;
}

// Opens the full layout at once so that Open can be reached. With a null source RunConversion
// returns without doing anything.
void TfrmImageLab::StartWithoutImage()
{
    m_source = QImage();
    m_sourceView->SetPicture(m_source);
    setPreviewLayout(false);
}

// --- the runs --------------------------------------------------------------------------------------

void TfrmImageLab::showProgress(const QString &text, int position, int total)
{
    // An empty text keeps the present one and a negative total keeps the present total, so a
    // caller can report just its position.
    if (!text.isEmpty() && text != m_progress->Text())
        m_progress->SetText(text);
    if (total >= 0 && total != m_progress->TotalParts()) {
        m_progress->SetTotalParts(total);
        m_progress->SetPartsComplete(0);
    }
    // Limits the redraws to about ten a run: a total of 100 gives a step of 10. For totals under
    // 10 the division gives 0, and the max turns it into 1 so that the remainder below is defined.
    const int step = std::max(1, (total >= 0 ? total : m_progress->TotalParts()) / 10);
    // The event pass in this block must remain the last thing done, because the form may have been
    // deleted when it returns. The direct repaint is needed as the run holds up normal painting.
    if (position % step == 0) {
        m_progress->SetPartsComplete(position);
        m_progress->repaint();
        // Lets Esc reach the run.
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    }
}

TImageProgressProc TfrmImageLab::runProgress()
{
    // The pointer is tested twice because showProgress handles events, during which the form can
    // be deleted. The exception then unwinds the converter, and RunConversion leaves without
    // touching the form.
    return [self = QPointer<TfrmImageLab>(this)](const QString &text, int position, int total) {
        if (self)
            self->showProgress(text, position, total);
        if (!self)
            throw EAbort();
    };
}

void TfrmImageLab::setStage(const QString &text)
{
    // An empty text ends the progress display and brings the download list back in its place.
    if (text.isEmpty()) {
        m_progress->hide();
        m_downloads->show();
        m_downloadLabel->setText(u"Download Time (secs) :"_s);
    } else {
        m_progress->SetText(text);
        m_progress->repaint();
    }
}

QImage TfrmImageLab::workSource() const
{
    // The crop counts only while its box is checked and a frame exists; otherwise the whole source
    // is used. It is limited to the picture first, as the frame that cropToggled makes can reach
    // past a small picture.
    return chkCrop->isChecked() && !m_crop.IsNone() ? CopyCropArea(m_source, LimitToImage(m_crop, m_source.width(), m_source.height()))
                                                     : m_source;
}

TResizeOptions TfrmImageLab::resizeOptions() const
{
    // The values are given in the order of the structure's fields. An empty size box is passed on
    // as 0.
    return {chkResize->isChecked(), txtWidth->text().toInt(), txtHeight->text().toInt(), cboMethod->currentIndex()};
}

void TfrmImageLab::RunConversion()
{
    // The events handled during a run can bring another click on Preview or the timer's signal;
    // both come here and are turned away.
    if (m_running)
        return;
    // A run started by hand also covers the changes an automatic preview was waiting for.
    m_autoTimer.stop();
    if (m_source.isNull()) // nothing loaded yet
        return;
    m_running = true;
    m_downloads->hide();
    m_progress->show();
    m_downloadLabel->setText(u"Progress :"_s);
    // Paints now, since the converter starts before control gets back to the event loop.
    repaint();
    // Taken before the run, because the form may be deleted while the run handles events. This
    // local pointer can still be tested then, which a member could not.
    const QPointer<TfrmImageLab> self(this);
    bool ok = false;
    try {
        if (rbGif->isChecked())
            convertToGif();
        else
            convertToJpeg();
        ok = true;
    } catch (const EAbort &) {
        // Esc: the run ends without a word.
    } catch (const Exception &e) {
        // Errors thrown by the converters or by convertToJpeg end here as a message, and ok stays
        // false. EAbort is caught before this so that stopping a run shows none.
        MessageDlg(e.Message(), mtError, mbOK);
    } catch (const std::exception &e) {
        MessageDlg(QString::fromLocal8Bit(e.what()), mtError, mbOK);
    }
    // From here on members are used, so a form deleted during the run must be left at once.
    if (!self)
        return;
    setStage(QString());
    // Puts the bar back to 0 of 100 for the next run.
    showProgress(QString(), 0, 100);
    // Cleared only after the call above, which handles events too: a click on Preview that waited
    // during the run is dropped there instead of starting another run.
    m_running = false;
    if (ok) {
        // A run that failed leaves both buttons as they were, so an earlier result can still be
        // saved and zoomed.
        btnSaveAs->setEnabled(true);
        btnZoom->setEnabled(true);
    }
}

void TfrmImageLab::showResult(const QImage &picture)
{
    // Changes only what is shown. m_unzoomed is set by the callers that produce a new result, so a
    // zoomed picture can be shown without becoming the result.
    m_resultView->SetPicture(picture);
    m_resultScroll->horizontalScrollBar()->setValue(0);
    m_resultScroll->verticalScrollBar()->setValue(0);
}

void TfrmImageLab::convertToGif()
{
    THourGlass hourglass;
    TGifRunOptions o;
    o.Resize = resizeOptions();
    o.LoadPalette = chkLoadPalette->isChecked();
    o.PaletteName = m_paletteName;
    o.ReducePalette = chkReduce->isChecked();
    o.MaxColours = txtMaxColors->text().toInt();
    o.Dither = rbDither->isChecked();
    // An exception leaves from here, before any member is changed, so the earlier result and its
    // GIF bytes survive a stopped or failed run.
    const QImage result = ConvertToGif(workSource(), o, runProgress());
    m_unzoomed = result;
    showResult(result);
    setStage(QString());
    // Needs m_unzoomed from above: it encodes the GIF, then fills in the caption and the download
    // times.
    updateGifSize();
}

void TfrmImageLab::updateGifSize()
{
    // Both the check box and a valid colour are needed; with the box checked and no colour chosen
    // yet, the GIF is made without transparency.
    const bool transparent = chkTransparent->isChecked() && clrTransparent->IsColourValid();
    QString error;
    if (!BuildLabGif(m_unzoomed, transparent, clrTransparent->Colour(), m_gifBytes, error))
        MessageDlg(error, mtError, mbOK);
    showNewFileInfo(m_gifBytes.size(), QString());
}

void TfrmImageLab::showNewFileInfo(qint64 size, const QString &info)
{
    // With no text given, the size description is taken from m_unzoomed, so the result has to be
    // stored before this is called.
    m_resultCaption->setText(NewFileCaption(info.isEmpty() ? DescribeImageSize(m_unzoomed) : info, size, m_currentSize));
    // Stored before the rows are filled, as fillDownloadTimes reads it.
    m_newSize = size;
    fillDownloadTimes(true);
}

void TfrmImageLab::convertToJpeg()
{
    THourGlass hourglass;
    TJpegRunOptions o;
    o.Resize = resizeOptions();
    o.Blur = chkBlurring->isChecked();
    o.BlurValue = trkBlur->value();
    o.Quality = trkQuality->value();
    o.Progressive = chkProgressive->isChecked();
    o.Greyscale = chkGrayscale->isChecked();
    const QByteArray jpeg = ConvertToJpeg(workSource(), o, runProgress());
    QString error;
    // The throw is shown as a message by RunConversion. It comes before m_unzoomed is set, so the
    // view keeps the earlier result when the work file cannot be written.
    if (!kv::writeFileAtomically(WorkFileName(), jpeg, &error))
        throw EFileError(error);
    // Decoded from the encoded bytes, so the view shows the losses of the chosen quality and not
    // the picture before encoding.
    const QImage written = QImage::fromData(jpeg);
    setStage(QString());
    m_unzoomed = written.convertToFormat(QImage::Format_RGB888);
    // The caption describes the image as decoded, not the RGB888 copy made for the view.
    showNewFileInfo(jpeg.size(), DescribeImageSize(written));
    showResult(m_unzoomed);
}

bool TfrmImageLab::SaveResultAs(const QString &fileName)
{
    QString error;
    bool ok;
    if (rbGif->isChecked()) {
        // The GIF is made from the result as produced, whatever the zoom shows.
        QByteArray bytes = m_gifBytes;
        // The bytes of the last encoding are used when there are some; otherwise the GIF is made
        // here without transparency. A failed encoding ends the expression before the target file
        // is touched.
        ok = (!bytes.isEmpty() || BuildLabGif(m_unzoomed, false, 0, bytes, error))
             && kv::writeFileAtomically(fileName, bytes, &error);
    } else {
        QFile work(WorkFileName());
        ok = work.open(QIODevice::ReadOnly) && kv::writeFileAtomically(fileName, work.readAll(), &error);
        // The error text is filled only by the write, so when the work file could not be opened
        // the reason is taken from the file object.
        if (!ok && error.isEmpty())
            error = work.errorString();
    }
    if (!ok) {
        MessageDlg(error, mtError, mbOK);
        return false;
    }
    if (KorvexOptions)
        KorvexOptions->SetLastGraphicsDir(QFileInfo(fileName).absolutePath());
    // The next Save As starts in this file's folder.
    m_currentFile = fileName;
    return true;
}

// --- keep ratio and crop ---------------------------------------------------------------------------

void TfrmImageLab::keepRatio(bool fromHeight)
{
    // The guard is set while this method itself fills the other box. Without it the partner's
    // textChanged would come back here and could overwrite, after rounding, the number being
    // typed.
    if (!chkKeepRatio->isChecked() || m_ratioGuard)
        return;
    double ratio;
    if (chkCrop->isChecked() && !m_crop.IsNone()) {
        // The ratio is width divided by height: a crop of 200 by 100 gives 2. A crop of no height
        // gives 0 instead of a division by zero.
        const int h = std::abs(m_crop.Bottom - m_crop.Top);
        ratio = h == 0 ? 0 : double(std::abs(m_crop.Right - m_crop.Left)) / h;
    } else {
        ratio = ImageAspectRatio(m_source);
    }
    const int value = (fromHeight ? txtHeight : txtWidth)->text().toInt();
    const int partner = KeepRatioPartner(value, ratio, fromHeight);
    // A negative answer means there is no partner value; the other box keeps its text.
    if (partner < 0)
        return;
    m_ratioGuard = true;
    (fromHeight ? txtWidth : txtHeight)->setText(QString::number(partner));
    m_ratioGuard = false;
}

void TfrmImageLab::updateCropLabels(const TLabRect &r)
{
    // The width is the plain difference of the edges: 5,5 to 45,45 shows as 40 by 40.
    lblCropArea->setText(u"Area : %1,%2 to %3,%4"_s.arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom));
    lblCropWidth->setText(u"Width : %1"_s.arg(r.Right - r.Left));
    lblCropHeight->setText(u"Height : %1"_s.arg(r.Bottom - r.Top));
}

void TfrmImageLab::cropToggled()
{
    // The first check makes a frame of 40 by 40, 5 pixels in from the corner now visible: scrolled
    // to 100,50 it runs from 105,55 to 145,95. Unchecking keeps the frame, so checking again
    // brings it back.
    if (chkCrop->isChecked() && m_crop.IsNone()) {
        const int sx = m_sourceScroll->horizontalScrollBar()->value();
        const int sy = m_sourceScroll->verticalScrollBar()->value();
        m_crop = {sx + 5, sy + 5, sx + 45, sy + 45};
    }
    if (!m_crop.IsNone())
        updateCropLabels(LimitToImage(m_crop, m_source.width(), m_source.height()));
    followChecks();
    m_sourceView->update();
}

namespace {
// Opposite corners share a cursor because they are dragged along the same diagonal; opposite edges
// share one likewise.
Qt::CursorShape cropCursor(int mode)
{
    switch (mode) {
    case cmTopLeft:
    case cmBottomRight: return Qt::SizeFDiagCursor;
    case cmTop:
    case cmBottom: return Qt::SizeVerCursor;
    case cmTopRight:
    case cmBottomLeft: return Qt::SizeBDiagCursor;
    case cmRight:
    case cmLeft: return Qt::SizeHorCursor;
    case cmMove: return Qt::OpenHandCursor;
    default: return Qt::ArrowCursor;
    }
}
} // namespace

void TfrmImageLab::sourcePress(QMouseEvent *e)
{
    if (!chkCrop->isChecked() || e->button() != Qt::LeftButton)
        return;
    const QPoint p = e->position().toPoint();
    m_dragging = true;
    // No band exists until the mouse moves, so a click without a drag leaves the crop as it was.
    m_band = TLabRect();
    // The mode is the one the last hover in sourceMove found; the press makes no hit test of its
    // own. A new frame needs its fixed corner and a move needs its starting point, while the
    // handles need neither.
    if (m_dragMode == cmNew)
        m_firstCorner = p;
    else if (m_dragMode == cmMove)
        m_pressPos = p;
    m_sourceView->update();
}

void TfrmImageLab::sourceMove(QMouseEvent *e)
{
    if (!chkCrop->isChecked())
        return;
    QPoint p = e->position().toPoint();
    // Without a drag the move only finds what lies under the pointer, shows the matching cursor
    // and stores the mode for the next press.
    if (!(e->buttons() & Qt::LeftButton) || !m_dragging) {
        if (!m_crop.IsNone()) {
            m_dragMode = HitTestCrop(m_crop, p);
            m_sourceView->setCursor(cropCursor(m_dragMode));
        }
        return;
    }
    // During a drag the mouse can leave the view, so the point is held inside the picture: 0 to
    // 799 for a width of 800. The max keeps the range valid when there is no picture.
    p.setX(std::clamp(p.x(), 0, std::max(0, m_source.width() - 1)));
    p.setY(std::clamp(p.y(), 0, std::max(0, m_source.height() - 1)));
    // Each band is worked out from the crop as it was at the press and the stored starting points,
    // not from the previous band, so moves do not add up. m_crop changes only at the release.
    m_band = DragBand(m_dragMode, NormaliseRect(m_crop), m_firstCorner, m_pressPos, p);
    updateCropLabels(LimitToImage(m_band, m_source.width(), m_source.height()));
    // Scrolls along when the drag reaches the edge of the visible part.
    m_sourceScroll->ensureVisible(p.x(), p.y(), 0, 0);
    m_sourceView->update();
}

void TfrmImageLab::sourceRelease(QMouseEvent *e)
{
    if (!chkCrop->isChecked() || e->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    // A band shrunk to a single point is discarded and the old crop stays.
    if (!m_band.IsNone() && !(m_band.Left == m_band.Right && m_band.Top == m_band.Bottom)) {
        m_crop = LimitToImage(m_band, m_source.width(), m_source.height());
        resetAutoPreview();
    }
    m_band = TLabRect();
    // The labels followed the band during the drag; this sets them to the crop that now holds,
    // also when the band was discarded.
    if (!m_crop.IsNone())
        updateCropLabels(m_crop);
    m_sourceView->update();
}

// --- the result view: zoom and the transparent colour ----------------------------------------------

void TfrmImageLab::zoom(bool in, QPoint at)
{
    if (m_unzoomed.isNull())
        return;
    THourGlass hourglass;
    m_zoom = NextZoomFactor(m_zoom, in);
    QImage zoomed;
    // Every step scales the unzoomed result and not the picture on show, so zooming in and out
    // repeatedly does not add up losses, and what is saved is not affected.
    ScaleGraphicToBitmap(m_unzoomed, zoomed, m_zoom);
    showResult(zoomed);
    if (in) {
        // showResult has just scrolled to the top left, so the position is set after it. The
        // scroll bars bound it to their range; zooming out stays at the top left.
        m_resultScroll->horizontalScrollBar()->setValue(at.x());
        m_resultScroll->verticalScrollBar()->setValue(at.y());
    }
}

void TfrmImageLab::pickColourAt(QPoint at)
{
    const QImage &picture = m_resultView->Picture();
    // A drag can carry the pointer off the picture, where there is no pixel to read; the colour
    // chosen before is then kept.
    if (!picture.valid(at))
        return;
    const QRgb c = picture.pixel(at);
    // The colour is packed with red in the lowest byte, the reverse of QRgb: red 255, green 128,
    // blue 0 gives 255 + 128 * 256 = 33023.
    clrTransparent->SetColour(qint32(qRed(c) | qGreen(c) << 8 | qBlue(c) << 16));
}

void TfrmImageLab::resultPress(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    // Zoom goes before the colour pick when both buttons are down. The left button zooms in and
    // any other one zooms out.
    if (btnZoom->isChecked()) {
        const bool in = e->button() == Qt::LeftButton;
        m_resultView->setCursor(kv::ui::resourceCursor(in ? u"curzoomPlus"_s : u"curzoomMinus"_s));
        zoom(in, p);
    } else if (btnColourPicker->isChecked() && chkTransparent->isChecked() && e->button() == Qt::LeftButton) {
        pickColourAt(p);
    }
}

void TfrmImageLab::resultMove(QMouseEvent *e)
{
    if (!btnColourPicker->isChecked())
        return;
    m_resultView->setCursor(kv::ui::resourceCursor(u"curDropper"_s));
    // With the button held the colour entry follows the pointer; the GIF is encoded again only at
    // the release.
    if (e->buttons() & Qt::LeftButton)
        pickColourAt(e->position().toPoint());
}

void TfrmImageLab::resultRelease(QMouseEvent *e)
{
    if (btnZoom->isChecked()) {
        m_resultView->setCursor(kv::ui::resourceCursor(u"curzoom"_s));
        return;
    }
    if (!btnColourPicker->isChecked() || e->button() != Qt::LeftButton)
        return;
    pickColourAt(e->position().toPoint());
    m_resultView->setCursor(Qt::ArrowCursor);
    // A pick is good for one colour: the button comes up after it, and its toggled handler clears
    // the tool tip.
    btnColourPicker->setChecked(false);
    if (!m_unzoomed.isNull())
        updateGifSize();
}

// --- files -----------------------------------------------------------------------------------------

QString TfrmImageLab::askFile(const QString &title, bool save, const QString &folder, const QString &filter, const QString &ext)
{
    // When set, this function answers in place of the dialogs and gets only the title to tell the
    // questions apart. Callers take an empty answer as cancelled.
    if (AskFileName)
        return AskFileName(title);
    const kv::TFileQuestion question{title, folder, filter, QString(), ext};
    return save ? kv::AskSaveFileName(this, question) : kv::AskOpenFileName(this, question);
}

void TfrmImageLab::openPaletteFile()
{
    const QString folder = ReadRegString(labKey(), u"Palette Dir"_s);
    const QString file = askFile(u"Palette"_s, false, folder, u"pal,act,gif|*.pal;*.act;*.gif|All Files (*.*)|*.*"_s, QString());
    if (file.isEmpty())
        return;
    WriteRegString(labKey(), u"Palette Dir"_s, QFileInfo(file).absolutePath() + u'/');
    // Set directly, because choosing the entry by code below does not send the combo's activated
    // signal. The findText test keeps a palette opened twice from being listed twice.
    m_paletteName = file;
    if (cboPalette->findText(file) < 0)
        cboPalette->addItem(file);
    cboPalette->setCurrentText(file);
}

void TfrmImageLab::openFile()
{
    QString folder;
    // The option decides between the folder used last and the fixed graphics folder; without
    // options the folder stays empty.
    if (KorvexOptions)
        folder = KorvexOptions->DlgCurrentDir() ? KorvexOptions->LastGraphicsDir() : KorvexOptions->GraphicsDirectory();
    const QString file = askFile(u"Open"_s, false, folder,
                                 u"Graphics Files (*.jpg, *.gif, *.png)|*.jpg;*.gif; *.png|All Files (*.*)|*.*"_s, QString());
    if (file.isEmpty())
        return;
    if (KorvexOptions)
        KorvexOptions->SetLastGraphicsDir(QFileInfo(file).absolutePath());
    m_band = TLabRect();
    // Unchecking by code sends no clicked signal, so the old result is not encoded again just
    // before it is replaced.
    chkTransparent->setChecked(false);
    btnZoom->setChecked(false);
    btnZoom->setEnabled(false);
    // The layout is set after loading because its height follows the new picture. When the file is
    // missing, the present layout stays.
    if (LoadSourceImage(file, QString()))
        setPreviewLayout(false);
}

void TfrmImageLab::saveAs()
{
    const bool gif = rbGif->isChecked();
    // The dialog starts in the folder of the file last loaded or saved, and its filter and default
    // suffix follow the chosen format.
    const QString file = askFile(u"Save As"_s, true, QFileInfo(m_currentFile).absolutePath(),
                                 gif ? u"*.gif|*.gif"_s : u"*.jpg|*.jpg"_s, gif ? u"gif"_s : u"jpg"_s);
    if (!file.isEmpty())
        SaveResultAs(file);
}

void TfrmImageLab::keyPressEvent(QKeyEvent *event)
{
    // Esc during a run stops the run (the run sees it); otherwise it closes, as OK does.
    if (event->key() == Qt::Key_Escape && m_running)
        return;
    // QDialog closes the form on Esc and clicks the default button on Enter, so other keys, and
    // Esc when nothing is running, have to reach it.
    QDialog::keyPressEvent(event);
}

} // namespace kv::imaging
