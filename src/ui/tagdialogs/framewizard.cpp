/*
 * Lets the user lay out an HTML frameset on a 300 by 200 pixel model and turns the model into
 * FRAMESET markup. The panels' pixel geometry is the source of the sizes: UpdateSize derives
 * percentages from it and CompileHTML writes them out. NextButtClick builds the panels on reaching
 * the third page; after that, clicks, drags, splits and deletions change m_panels, while the edit
 * fields write to the active panel. A panel's iMajorPos is its strip and iMinorPos its place in
 * that strip, both counted from 1, and strip, neighbour and DragBorder depend on that numbering.
 */
#include "ui/tagdialogs/framewizard.h"

#include "core/options.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/tagdialogs/attributes.h"
#include "ui/tagdialogs/wizardpictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace kv::tagdialogs {

namespace {
// Percentages are taken against this size, so one percent is 3 pixels across and 2 pixels down.
constexpr int kModelWidth = 300;
constexpr int kModelHeight = 200;
// For a panel 100 pixels wide the grip covers x from 96 to 100, as eventFilter tests it.
constexpr int kEdge = 5;  // the pointer this close to an edge drags the border
// With two frames side by side at 150 pixels each, DragBorder accepts a move of -147, which leaves
// 3 pixels, and refuses -148, which would leave 2.
constexpr int kLimit = 2; // a frame never becomes this thin or thinner

// The arrangement picture: three strips one above the other (rows) or side by side (columns).
QPixmap arrangementPicture(bool byRows, const QPalette &palette)
{
    // The strips are given as fractions of 1: by rows, the second one has x 0, y 1/3, width 1 and
    // height 1/3.
    QList<QRectF> strips;
    for (int i = 0; i < 3; ++i)
        strips << (byRows ? QRectF(0, i / 3.0, 1, 1 / 3.0) : QRectF(i / 3.0, 0, 1 / 3.0, 1));
    return CellsPicture(strips, QSize(60, 45), palette);
}
} // namespace

TFramePanel::TFramePanel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    // SetActiveLook colours the panel through the palette's Window role, which needs the
    // background to be filled automatically to become visible.
    setAutoFillBackground(true);
    // Without tracking, Qt sends moves only while a button is down, and eventFilter could not find
    // the border under the pointer before the press.
    setMouseTracking(true);
    SetActiveLook(false);
}

// Sets the flag that Active() looks for as well as the colour. It does not clear the flag on other
// panels; PanelClick does that.
void TFramePanel::SetActiveLook(bool active)
{
    bActive = active;
    QPalette p = palette();
    p.setColor(QPalette::Window, active ? QColor(0, 0, 255) : QApplication::palette().color(QPalette::Button));
    setPalette(p);
}

TfrmFrameWizard::TfrmFrameWizard(QWidget *parent)
    : TTagDialog(u"TfrmFrameWizard"_s, u"Frames Wizard"_s, u"dlg_Frame_Wizard"_s, parent)
{
    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(u"PageControl1"_s);

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(u"TabSheet1"_s);
    auto *intro = new QLabel(u"This wizard builds a page of frames. Choose how many rows or columns the page has, then "
                             "split them into frames, drag their borders and give each frame its page."_s,
                             TabSheet1);
    intro->setWordWrap(true);
    pb1 = new TWizardPicture(TabSheet1, TWizardSubject::Frames);
    pb1->setObjectName(u"pb1"_s);
    auto *introRow = new QHBoxLayout(TabSheet1);
    introRow->addWidget(pb1);
    introRow->addWidget(intro, 1, Qt::AlignTop);

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(u"TabSheet2"_s);
    pb2 = new TWizardPicture(TabSheet2, TWizardSubject::Frames);
    pb2->setObjectName(u"pb2"_s);
    auto *shapeRow = new QHBoxLayout(TabSheet2);
    shapeRow->addWidget(pb2);
    auto *shape = new QFormLayout;
    shapeRow->addLayout(shape, 1);
    spnNum = new QSpinBox(TabSheet2);
    spnNum->setObjectName(u"spnNum"_s);
    // The lower bound also keeps the divisor in MakeStartPanels above zero.
    spnNum->setRange(1, 9);
    spnNum->setValue(2);
    shape->addRow(u"Number:"_s, spnNum);
    cmbRowCol = new QComboBox(TabSheet2);
    cmbRowCol->setObjectName(u"cmbRowCol"_s);
    cmbRowCol->addItems({u"Rows"_s, u"Columns"_s});
    cmbRowCol->setCurrentIndex(0);
    shape->addRow(u"Arrange frames by:"_s, cmbRowCol);
    imgRowCol = new QLabel(TabSheet2);
    imgRowCol->setObjectName(u"imgRowCol"_s);
    imgRowCol->setProperty("kvPicture", u"ROW_PICTURE"_s);
    imgRowCol->setPixmap(arrangementPicture(true, palette()));
    shape->addRow(imgRowCol);
    // Connected after index 0 is set; m_byRows starts as true, so list and flag agree from the
    // beginning.
    connect(cmbRowCol, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_byRows = index == 0;
        imgRowCol->setProperty("kvPicture", m_byRows ? u"ROW_PICTURE"_s : u"COL_PICTURE"_s);
        imgRowCol->setPixmap(arrangementPicture(m_byRows, palette()));
    });

    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(u"TabSheet3"_s);
    auto *modelRow = new QHBoxLayout(TabSheet3);
    auto *modelColumn = new QVBoxLayout;
    pnlMain = new QWidget(TabSheet3);
    pnlMain->setObjectName(u"pnlMain"_s);
    // The size is fixed because the panels are placed in pixels and are not rescaled; a resized
    // model would no longer match their percentages.
    pnlMain->setFixedSize(kModelWidth, kModelHeight);
    modelColumn->addWidget(pnlMain);
    auto *addDel = new QHBoxLayout;
    btnAdd = new QPushButton(u"Add Frame"_s, TabSheet3);
    btnAdd->setObjectName(u"btnAdd"_s);
    btnDel = new QPushButton(u"Delete Frame"_s, TabSheet3);
    btnDel->setObjectName(u"btnDel"_s);
    btnDel->setEnabled(false);
    addDel->addWidget(btnAdd);
    addDel->addWidget(btnDel);
    modelColumn->addLayout(addDel);
    modelColumn->addStretch();
    modelRow->addLayout(modelColumn);
    auto *fields = new QFormLayout;
    auto edit = [this, fields](const QString &name, const QString &label) {
        auto *e = new QLineEdit(TabSheet3);
        e->setObjectName(name);
        fields->addRow(label, e);
        return e;
    };
    txtName = edit(u"txtName"_s, u"Frame Name:"_s);
    txtURL = new QLineEdit(TabSheet3);
    txtURL->setObjectName(u"txtURL"_s);
    spdImgFile = BrowseButton(u"spdImgFile"_s);
    auto *urlRow = new QHBoxLayout;
    urlRow->addWidget(txtURL, 1);
    urlRow->addWidget(spdImgFile);
    AddBuddyRow(fields, u"Frame URL:"_s, txtURL, urlRow);
    txtHeight = edit(u"txtHeight"_s, u"Height (%):"_s);
    txtWidth = edit(u"txtWidth"_s, u"Width (%):"_s);
    // UpdateSize fills these two from the model. Sizes change by dragging, splitting and deleting,
    // not by typing.
    txtHeight->setReadOnly(true);
    txtWidth->setReadOnly(true);
    cmbScrolling = new QComboBox(TabSheet3);
    cmbScrolling->setObjectName(u"cmbScrolling"_s);
    // The item order gives iScrolling its meaning: CompileHTML uses the index to pick AUTO, NO or
    // YES, so both lists must change together.
    cmbScrolling->addItems({u"Auto"_s, u"No"_s, u"Yes"_s});
    fields->addRow(u"Scrolling:"_s, cmbScrolling);
    txtMarginH = edit(u"txtMarginH"_s, u"Margin (H)"_s);
    txtMarginW = edit(u"txtMarginW"_s, u"Margin (W)"_s);
    // No range is given, so negative numbers pass too. An empty field is stored as 0, which is
    // what toInt returns for it.
    auto *number = new QIntValidator(this);
    txtMarginH->setValidator(number);
    txtMarginW->setValidator(number);
    txtMarginH->setText(u"0"_s);
    txtMarginW->setText(u"0"_s);
    chkResize = new QCheckBox(u"Resizable"_s, TabSheet3);
    chkResize->setObjectName(u"chkResize"_s);
    fields->addRow(chkResize);
    btnAccess = AccessButton(TabSheet3);
    fields->addRow(btnAccess);
    pnlAccess = new QWidget(TabSheet3);
    pnlAccess->setObjectName(u"pnlAccess"_s);
    auto *access = new QFormLayout(pnlAccess);
    txtDescription = new QLineEdit(pnlAccess);
    txtDescription->setObjectName(u"txtDescription"_s);
    access->addRow(u"Frame Desc URL"_s, txtDescription);
    txtALT = new QLineEdit(pnlAccess);
    txtALT->setObjectName(u"txtALT"_s);
    img1 = Indicator(u"img1"_s);
    auto *altRow = new QHBoxLayout;
    altRow->addWidget(txtALT, 1);
    altRow->addWidget(img1);
    auto *altLabel = new QLabel(u"No Frames Link:"_s, pnlAccess);
    altLabel->setBuddy(txtALT);
    access->addRow(altLabel, altRow);
    fields->addRow(pnlAccess);
    modelRow->addLayout(fields, 1);

    for (QWidget *p : {TabSheet1, TabSheet2, TabSheet3})
        PageControl1->addWidget(p);
    Column()->addWidget(PageControl1, 1);

    m_buttons = AddWizardButtons({u"BackButt", u"NextButt", u"FinishButt", u"CancelButt"});
    btnHelp = m_buttons.Help;
    BackButt = m_buttons.Back;
    NextButt = m_buttons.Next;
    FinishButt = m_buttons.Finish;
    CancelButt = m_buttons.Cancel;

    connect(NextButt, &QPushButton::clicked, this, &TfrmFrameWizard::NextButtClick);
    connect(BackButt, &QPushButton::clicked, this, &TfrmFrameWizard::BackButtClick);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmFrameWizard::btnAddClick);
    connect(btnDel, &QPushButton::clicked, this, &TfrmFrameWizard::btnDelClick);
    connect(btnAccess, &QToolButton::toggled, this, &TfrmFrameWizard::ExpandForm);
    // The fields write into the active frame on every change.
    auto write = [this](auto apply) {
        // Wraps a setter so that it runs only when a frame is active and fillFields is not loading
        // the fields. Without an active frame, as before the model is built or after a deletion,
        // the edit is dropped.
        return [this, apply](auto value) {
            if (TFramePanel *p = Active(); p && !m_filling)
                apply(p, value);
        };
    };
    connect(txtName, &QLineEdit::textChanged, this, write([](TFramePanel *p, const QString &t) { p->sName = t; }));
    connect(txtURL, &QLineEdit::textChanged, this, write([](TFramePanel *p, const QString &t) { p->sURL = t; }));
    connect(txtMarginH, &QLineEdit::textChanged, this,
            write([](TFramePanel *p, const QString &t) { p->iMarginHeight = t.trimmed().toInt(); }));
    connect(txtMarginW, &QLineEdit::textChanged, this,
            write([](TFramePanel *p, const QString &t) { p->iMarginWidth = t.trimmed().toInt(); }));
    // The list reports -1 when nothing is selected; that is stored as 0, Auto.
    connect(cmbScrolling, &QComboBox::currentIndexChanged, this,
            write([](TFramePanel *p, int i) { p->iScrolling = std::max(0, i); }));
    connect(chkResize, &QCheckBox::toggled, this, write([](TFramePanel *p, bool on) { p->bResizable = on; }));
    connect(txtDescription, &QLineEdit::textChanged, this,
            write([](TFramePanel *p, const QString &t) { p->LongDesc = t; }));
    connect(txtALT, &QLineEdit::textChanged, this, write([](TFramePanel *p, const QString &t) { p->NoFramesLink = t; }));
    // A second connection, without the m_filling test, so the indicator follows the text even
    // while the fields are being loaded.
    connect(txtALT, &QLineEdit::textChanged, this, &TfrmFrameWizard::CheckAccess);
    connect(spdImgFile, &QToolButton::clicked, this, [this] {
        const QString reference = ChooseFile(kv::DocumentFileFilter());
        if (!reference.isEmpty())
            txtURL->setText(reference);
    });

    const bool shown = KorvexOptions ? KorvexOptions->ShowAccessibility() : true;
    // setChecked emits toggled only when the state changes, so the panel's visibility is also set
    // directly.
    btnAccess->setChecked(shown);
    pnlAccess->setVisible(shown);
    resize(560, 310);
}

// Keeps the width and switches the height: 360 on the third page with the accessibility fields
// open, otherwise 310. Next and Back call it as well, because the height depends on the current
// page.
void TfrmFrameWizard::ExpandForm(bool shown)
{
    pnlAccess->setVisible(shown);
    resize(width(), PageControl1->currentWidget() == TabSheet3 && shown ? 360 : 310);
}

// Text made of blanks alone counts as empty.
void TfrmFrameWizard::CheckAccess() { SetIndicator(img1, !txtALT->text().trimmed().isEmpty()); }

// Moves on one page and, on reaching the third, builds the model and offers Finish. Back is
// switched on first and off again there, so the buttons give no way to change the number of strips
// once the panels exist.
void TfrmFrameWizard::NextButtClick()
{
    const int next = PageControl1->currentIndex() + 1;
    if (next >= PageControl1->count())
        return;
    PageControl1->setCurrentIndex(next);
    BackButt->setEnabled(true);
    if (PageControl1->currentWidget() == TabSheet3) {
        // The model is built once per run.
        if (!m_built)
            MakeStartPanels();
        BackButt->setEnabled(false);
        m_buttons.ShowFinish(true);
    }
    ExpandForm(btnAccess->isChecked());
}

// The index is held at 0 or above. Finish is withdrawn because it belongs to the third page, which
// going back cannot reach.
void TfrmFrameWizard::BackButtClick()
{
    const int previous = std::max(0, PageControl1->currentIndex() - 1);
    PageControl1->setCurrentIndex(previous);
    m_buttons.ShowFinish(false);
    BackButt->setEnabled(previous > 0);
    ExpandForm(btnAccess->isChecked());
}

// Creates a panel as a child of pnlMain, which owns it; m_panels merely refers to it, so a panel
// has to leave the list when it is deleted. The position numbers start at 1 and are left to the
// caller.
TFramePanel *TfrmFrameWizard::newPanel(const QRect &geometry)
{
    auto *panel = new TFramePanel(pnlMain);
    panel->setGeometry(geometry);
    panel->installEventFilter(this);
    // Qt keeps a child hidden when it is created after its parent was shown, so it needs an
    // explicit show.
    panel->show();
    m_panels.append(panel);
    return panel;
}

// Replaces the panels by n equal strips of one frame each and selects the first. By rows with n =
// 4, H / n is 50, so the third strip lies at y = 100 and spans the full width of 300.
void TfrmFrameWizard::MakeStartPanels()
{
    m_built = true;
    m_byRows = cmbRowCol->currentIndex() == 0;
    // The pointers dangle until the list is cleared, so nothing may use m_panels between these two
    // steps.
    qDeleteAll(m_panels);
    m_panels.clear();
    // Entry 0 is a filler, so that a strip's iMajorPos indexes its frame count directly: three
    // strips give 0, 1, 1, 1.
    MinorCounts = {u"0"_s};
    const int n = spnNum->value();
    const int W = pnlMain->width();
    const int H = pnlMain->height();
    for (int i = 0; i < n; ++i) {
        const QRect place = m_byRows ? QRect(0, i * (H / n), W, H / n) : QRect(i * (W / n), 0, W / n, H);
        TFramePanel *panel = newPanel(place);
        panel->iMajorPos = i + 1;
        panel->iMinorPos = 1;
        MinorCounts.append(u"1"_s);
    }
    CalcAll();
    if (!m_panels.isEmpty())
        PanelClick(m_panels.first());
}

// PanelClick leaves one frame active, so the first hit is the answer. The result is null before
// the model is built and after a deletion, and callers must test for it.
TFramePanel *TfrmFrameWizard::Active() const
{
    for (TFramePanel *p : m_panels)
        if (p->bActive)
            return p;
    return nullptr;
}

// m_panels is in creation order, so the frames are sorted by iMinorPos to get their order on the
// page. A strip number that is not in use gives an empty list, which is how DragBorder and
// eventFilter recognise the last strip.
QList<TFramePanel *> TfrmFrameWizard::strip(int major) const
{
    QList<TFramePanel *> frames;
    for (TFramePanel *p : m_panels)
        if (p->iMajorPos == major)
            frames.append(p);
    std::sort(frames.begin(), frames.end(), [](TFramePanel *a, TFramePanel *b) { return a->iMinorPos < b->iMinorPos; });
    return frames;
}

// Looks for the number one higher, which works because SortMinor leaves no gaps in a strip. Null
// means that the panel is the last in its strip.
TFramePanel *TfrmFrameWizard::neighbour(TFramePanel *panel) const
{
    for (TFramePanel *p : m_panels)
        if (p->iMajorPos == panel->iMajorPos && p->iMinorPos == panel->iMinorPos + 1)
            return p;
    return nullptr;
}

// Rounds the pixel size to whole percent of the model: 100 of 300 pixels become 33, 50 of 200
// become 25. For the active frame it also refreshes the size fields.
void TfrmFrameWizard::UpdateSize(TFramePanel *panel)
{
    panel->iWidth = int(std::lround(double(panel->width()) / pnlMain->width() * 100));
    panel->iHeight = int(std::lround(double(panel->height()) / pnlMain->height() * 100));
    if (panel->bActive) {
        txtHeight->setText(QString::number(panel->iHeight));
        txtWidth->setText(QString::number(panel->iWidth));
        // A split halves the frame along its strip, so a frame already narrow in that direction
        // may not be split. By rows, 8 pixels of width round to 3 percent and are allowed; 7 round
        // to 2 and are not.
        btnAdd->setEnabled(m_byRows ? panel->iWidth > 2 : panel->iHeight > 4);
    }
}

void TfrmFrameWizard::CalcAll()
{
    for (TFramePanel *p : m_panels)
        UpdateSize(p);
}

// m_filling stops the field handlers from writing back while the values are loaded. Setting a text
// that is already there emits no signal, so CheckAccess is called explicitly at the end.
void TfrmFrameWizard::fillFields(TFramePanel *p)
{
    m_filling = true;
    txtName->setText(p->sName);
    txtURL->setText(p->sURL);
    cmbScrolling->setCurrentIndex(p->iScrolling);
    txtMarginH->setText(QString::number(p->iMarginHeight));
    txtMarginW->setText(QString::number(p->iMarginWidth));
    chkResize->setChecked(p->bResizable);
    txtDescription->setText(p->LongDesc);
    txtALT->setText(p->NoFramesLink);
    m_filling = false;
    CheckAccess();
}

// Clears the mark on all panels before setting the new one. SetActiveLook must come before
// UpdateSize, which fills the size fields only for an active panel.
void TfrmFrameWizard::PanelClick(TFramePanel *panel)
{
    for (TFramePanel *p : m_panels)
        p->SetActiveLook(false);
    panel->SetActiveLook(true);
    UpdateSize(panel);
    fillFields(panel);
    // The first frame of a strip cannot be deleted, so a strip is never left empty.
    btnDel->setEnabled(panel->iMinorPos != 1);
}

// Renumbers a strip from 1 by position on the model. If the first of three frames is split, the
// new one arrives as number 4 and, lying second, becomes 2; the former 2 and 3 become 3 and 4.
void TfrmFrameWizard::SortMinor(int major)
{
    QList<TFramePanel *> frames;
    for (TFramePanel *p : m_panels)
        if (p->iMajorPos == major)
            frames.append(p);
    std::sort(frames.begin(), frames.end(), [this](TFramePanel *a, TFramePanel *b) {
        return m_byRows ? a->x() < b->x() : a->y() < b->y();
    });
    for (int i = 0; i < frames.size(); ++i)
        frames[i]->iMinorPos = i + 1;
}

// Halves the active frame and puts a new frame in the freed half. By rows, a frame 300 wide at x =
// 0 becomes 150 wide and the new one starts at x = 150. The old frame stays active.
void TfrmFrameWizard::btnAddClick()
{
    TFramePanel *active = Active();
    if (!active)
        return;
    QRect place = active->geometry();
    if (m_byRows) {
        active->resize(active->width() / 2, active->height());
        active->iWidth /= 2;
        // resize has already taken effect here, so width() is the halved width.
        place = QRect(active->x() + active->width(), active->y(), active->width(), active->height());
    } else {
        active->resize(active->width(), active->height() / 2);
        active->iHeight /= 2;
        place = QRect(active->x(), active->y() + active->height(), active->width(), active->height());
    }
    TFramePanel *added = newPanel(place);
    added->iMajorPos = active->iMajorPos;
    int highest = 0;
    // newPanel has already put the new panel in the list, so it is left out of the search.
    for (TFramePanel *p : m_panels)
        if (p != added && p->iMajorPos == active->iMajorPos)
            highest = std::max(highest, p->iMinorPos);
    added->iMinorPos = highest + 1;
    // Must happen before SortMinor: here iMinorPos is still the highest number in the strip and
    // therefore its frame count.
    if (added->iMajorPos < MinorCounts.size())
        MinorCounts[added->iMajorPos] = QString::number(added->iMinorPos);
    SortMinor(active->iMajorPos);
    UpdateSize(added);
    UpdateSize(active);
    btnDel->setEnabled(active->iMinorPos != 1);
}

// Removes the active frame and adds its extent to the frame before it: 150 pixels followed by a
// deleted 75 become 225. No frame is active afterwards, so Add and the fields have no effect until
// another one is clicked.
void TfrmFrameWizard::btnDelClick()
{
    TFramePanel *active = Active();
    if (!active || active->iMinorPos == 1)
        return;
    for (TFramePanel *p : m_panels)
        if (p->iMajorPos == active->iMajorPos && p->iMinorPos == active->iMinorPos - 1) {
            // The frame before it takes its space.
            if (m_byRows)
                p->resize(p->width() + active->width(), p->height());
            else
                p->resize(p->width(), p->height() + active->height());
            UpdateSize(p);
        }
    const int major = active->iMajorPos;
    // Taken out of the list before the delete, since the loops over m_panels dereference its
    // entries.
    m_panels.removeOne(active);
    delete active;
    if (major < MinorCounts.size())
        MinorCounts[major] = QString::number(std::max(0, MinorCounts[major].toInt() - 1));
    // Closes the gap in the numbering, at which neighbour would otherwise stop.
    SortMinor(major);
    btnDel->setEnabled(false);
    pnlMain->update();
}

// Resizes both sides of the border by the same amount, one growing and the other shrinking. Two
// rows of 100 pixels and a delta of 20 give 120 and 80, so 60 and 40 percent. A delta of 98 is
// refused, because 198 reaches 200 - kLimit.
bool TfrmFrameWizard::DragBorder(TFramePanel *panel, bool withinStrip, int delta)
{
    if (delta == 0)
        return false;
    // "Size" runs across the border, "pos" is the near edge.
    auto size = [](QWidget *w, bool horizontal) { return horizontal ? w->width() : w->height(); };
    auto pos = [](QWidget *w, bool horizontal) { return horizontal ? w->x() : w->y(); };
    auto setPlace = [](QWidget *w, bool horizontal, int position, int extent) {
        if (horizontal)
            w->setGeometry(position, w->y(), extent, w->height());
        else
            w->setGeometry(w->x(), position, w->width(), extent);
    };
    if (withinStrip) {
        TFramePanel *next = neighbour(panel);
        if (!next)
            return false;
        // Frames within a row lie side by side, so their border moves along x; within a column it
        // moves along y.
        const bool h = m_byRows;
        const int grown = size(panel, h) + delta;
        if (grown <= kLimit || pos(panel, h) + grown >= pos(next, h) + size(next, h) - kLimit)
            return false;
        setPlace(panel, h, pos(panel, h), grown);
        setPlace(next, h, pos(next, h) + delta, size(next, h) - delta);
    } else {
        const QList<TFramePanel *> here = strip(panel->iMajorPos);
        const QList<TFramePanel *> below = strip(panel->iMajorPos + 1);
        if (here.isEmpty() || below.isEmpty())
            return false;
        // The border between strips runs along all frames of both, so they are changed together
        // below. Testing the first frame is enough, because the frames of a strip share the same
        // near edge and size across it.
        const bool h = !m_byRows;
        const int grown = size(here.first(), h) + delta;
        if (grown <= kLimit || pos(here.first(), h) + grown >= pos(below.first(), h) + size(below.first(), h) - kLimit)
            return false;
        for (TFramePanel *p : here)
            setPlace(p, h, pos(p, h), size(p, h) + delta);
        for (TFramePanel *p : below)
            setPlace(p, h, pos(p, h) + delta, size(p, h) - delta);
    }
    CalcAll();
    return true;
}

// Handles the mouse for all panels. A move without a drag stores the border under the pointer in
// m_dragKind, a press uses that value to start a drag, and a release ends the drag or selects the
// frame. Returning true keeps these events from the panel itself.
bool TfrmFrameWizard::eventFilter(QObject *watched, QEvent *event)
{
    auto *panel = qobject_cast<TFramePanel *>(watched);
    if (!panel || !m_panels.contains(panel))
        return TTagDialog::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return TTagDialog::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint at = mouse->position().toPoint();
    // Global coordinates keep the dragged distance independent of the panels, whose geometry
    // changes during the drag.
    const QPoint global = mouse->globalPosition().toPoint();
    if (type == QEvent::MouseMove) {
        // While a button is held, Qt keeps sending moves to the pressed panel, so this is still
        // the panel whose border is dragged, even with the pointer outside it.
        if (bDragging) {
            const QPoint moved = global - m_dragStart;
            const bool withinStrip = m_dragKind == 1;
            const bool horizontal = withinStrip == m_byRows;
            // The start point advances only with an accepted move. After a refused one the
            // distance still counts from the last accepted point, so the border rejoins the
            // pointer when it comes back into range.
            if (DragBorder(panel, withinStrip, horizontal ? moved.x() : moved.y()))
                m_dragStart = global;
            return true;
        }
        const bool nearRight = at.x() > panel->width() - kEdge && at.x() <= panel->width();
        const bool nearBottom = at.y() > panel->height() - kEdge && at.y() <= panel->height();
        // The outer edge of the model is no border: the last frame and the last strip have nothing
        // beyond them to give up space.
        const bool lastInStrip = !neighbour(panel);
        const bool lastStrip = strip(panel->iMajorPos + 1).isEmpty();
        m_dragKind = 0;
        // Near a corner both edges can match; the border within the strip is tested first and
        // wins.
        if (m_byRows) {
            if (nearRight && !lastInStrip)
                m_dragKind = 1;
            else if (nearBottom && !lastStrip)
                m_dragKind = 2;
        } else {
            if (nearBottom && !lastInStrip)
                m_dragKind = 1;
            else if (nearRight && !lastStrip)
                m_dragKind = 2;
        }
        const bool horizontalBorder = m_dragKind != 0 && ((m_dragKind == 1) == m_byRows);
        panel->setCursor(m_dragKind == 0 ? Qt::ArrowCursor : horizontalBorder ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        return true;
    }
    if (type == QEvent::MouseButtonPress) {
        // On a border the press selects the frame and starts the drag at once; elsewhere the
        // selection waits for the release.
        if (m_dragKind != 0) {
            PanelClick(panel);
            bDragging = true;
            m_dragStart = global;
        }
        return true;
    }
    // Release: the end of a drag, or a click that selects the frame.
    if (bDragging) {
        bDragging = false;
        m_dragKind = 0;
        panel->setCursor(Qt::ArrowCursor);
    } else {
        PanelClick(panel);
    }
    return true;
}

// Writes an outer FRAMESET with the strip sizes, inner ones for divided strips, and a NOFRAMES
// block. Two rows of 100 pixels, the first split in half, give ROWS 50%,50% outside and COLS
// 50%,50% for the first row.
QStringList TfrmFrameWizard::CompileHTML()
{
    CalcAll();
    QStringList lines;
    int strips = 0;
    for (TFramePanel *p : m_panels)
        strips = std::max(strips, p->iMajorPos);
    auto percent = [](int n) { return QString::number(n) + u"%"_s; };
    QStringList outer;
    for (int s = 1; s <= strips; ++s) {
        for (TFramePanel *p : m_panels) // the first of the strip's frames in creation order
            if (p->iMajorPos == s) {
                // One frame can speak for the strip, because DragBorder changes the size across it
                // for all its frames together.
                outer.append(percent(m_byRows ? p->iHeight : p->iWidth));
                break;
            }
    }
    lines.append(u"<FRAMESET "_s + (m_byRows ? u"ROWS"_s : u"COLS"_s) + u"=\""_s + outer.join(u',') + u"\">"_s);
    for (int s = 1; s <= strips; ++s) {
        const QList<TFramePanel *> frames = strip(s);
        QStringList inner;
        bool whole = false;
        for (TFramePanel *p : frames) {
            const int along = m_byRows ? p->iWidth : p->iHeight;
            // A frame at 100 percent fills its strip, and no inner FRAMESET is opened for it.
            whole = whole || along == 100;
            inner.append(percent(along));
        }
        if (!whole)
            lines.append(u"\t<FRAMESET "_s + (m_byRows ? u"COLS"_s : u"ROWS"_s) + u"=\""_s + inner.join(u',') + u"\">"_s);
        static const char *const scrolling[] = {"AUTO", "NO", "YES"};
        for (TFramePanel *p : frames) {
            // Name and address are encoded because typed text may contain characters that would
            // end the attribute. The scrolling index is clamped to 0 to 2, the bounds of the
            // table.
            QString line = u"\t\t<FRAME NAME=\""_s + EncodeAttributeValue(p->sName) + u"\" SRC=\""_s
                           + EncodeAttributeValue(p->sURL) + u"\" MARGINHEIGHT=\""_s + QString::number(p->iMarginHeight)
                           + u"\" MARGINWIDTH=\""_s + QString::number(p->iMarginWidth) + u"\" SCROLLING=\""_s
                           + QLatin1String(scrolling[std::clamp(p->iScrolling, 0, 2)]) + u"\""_s;
            if (!p->bResizable)
                line += u" NORESIZE"_s;
            if (!p->LongDesc.isEmpty())
                line += u" LONGDESC=\""_s + EncodeAttributeValue(p->LongDesc) + u"\""_s;
            lines.append(line + u">"_s);
        }
        if (frames.size() > 1)
            lines.append(u"\t</FRAMESET>"_s);
    }
    lines.append(u"</FRAMESET>"_s);
    lines.append(QString());
    lines.append(u"<NOFRAMES>"_s);
    bool anyLink = false;
    // Walks strip by strip, so the links come in page order and not in the order in which the
    // frames were created.
    for (int s = 1; s <= strips; ++s)
        for (TFramePanel *p : strip(s)) {
            if (p->NoFramesLink.isEmpty())
                continue;
            anyLink = true;
            const QString link = EncodeAttributeValue(p->NoFramesLink);
            // The visible text is HTML-escaped, while the two attributes use the encoded form.
            lines.append(u"\t<P> <A HREF=\""_s + link + u"\" NAME=\"Frame Links to "_s + link + u"\">Frame Link: "_s
                         + p->NoFramesLink.toHtmlEscaped() + u"</A>"_s);
        }
    if (!anyLink)
        lines.append(u"<!-- insert links here for people using browsers without frames capability -->"_s);
    lines.append(u"</NOFRAMES>"_s);
    return lines;
}

// Each line ends in CRLF, the last one too. Clearing sResult first keeps a second call from adding
// to an earlier result.
void TfrmFrameWizard::BuildResult()
{
    sResult.clear();
    for (const QString &line : CompileHTML())
        sResult += line + u"\r\n"_s;
}

} // namespace kv::tagdialogs
