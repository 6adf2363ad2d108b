/*
 * Builds four pages of controls and carries their values to and from one Style. Parsing reads the
 * properties of Style into the controls; a change in a control writes its property back and then
 * calls ApplyStyle. The "Not Specified" choice of a border, colour or image is stored as the reset
 * marker. The border page keeps slots of its own between the controls and Style, so that one set
 * of boxes can edit either all four sides or a single one. Loading must not be taken for an edit,
 * so the border page lowers EventsEnabled, and the background and list pages block signals, while
 * values are filled in.
 */
#include "ui/styles/boxpages.h"

#include "core/fileutils.h"
#include "platform/dialogs.h"
#include "styles/cssrules.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/styles/valuecombo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

// The hook lives in a function-local static, so it is made on the first call and the same object
// comes back each time. The reference lets a caller assign to it.
TImageFileQuery &ImageFileQueryHook()
{
    static TImageFileQuery hook;
    return hook;
}

namespace {

using P = TCssProperty;

// Serves the image buttons of both the background and the list page. A hook that is set answers in
// place of the file dialog, and its result is handed on as it is.
QString askImageFile(QWidget *parent)
{
    // An empty std::function tests as false, and calling one would throw, so the hook is tested
    // before it is used.
    if (const TImageFileQuery &hook = ImageFileQueryHook())
        return hook(parent);
    kv::TFileQuestion question;
    // Texts and patterns alternate between the bars, and a semicolon joins the patterns of one
    // entry: the jpeg entry covers both *.jpeg and *.jpg.
    question.Filter = u"gif (*.gif)|*.gif|jpeg (*.jpeg, *.jpg)|*.jpeg;*.jpg|png (*.png)|*.png"_s;
    question.DefaultExt = u"*.gif"_s;
    question.FileName = u"*.gif"_s;
    return kv::AskOpenFileName(parent, question);
}

// Drops one leading underscore, so "_red" becomes "red". A lone "_" is kept, as the size test
// stops the result from becoming empty.
QString withoutUnderscore(const QString &value) { return value.startsWith(u'_') && value.size() > 1 ? value.mid(1) : value; }

// "Not Specified" (or no value) as the reset marker.
QString listValue(const TEditComboBox *combo)
{
    const QString value = combo->GetValue();
    return value.isEmpty() || value == NotSpecifiedText() ? ResetValue() : value;
}

// The value of an image list: "none", url(...), or the reset marker.
QString imageValue(const TEditComboBox *combo)
{
    const QString value = combo->GetValue();
    if (value.isEmpty() || value == NotSpecifiedText())
        return ResetValue();
    // The word none counts as the keyword only when the edit box is not shown. Typed into the edit
    // box, it goes on to ImageUrl as a file name would. The comparison ignores case, and the
    // keyword is stored in lower case.
    if (!combo->EditBoxShown() && value.compare(u"none"_s, Qt::CaseInsensitive) == 0)
        return u"none"_s;
    return ImageUrl(value);
}

} // namespace

// --- Borders ---------------------------------------------------------------------------------------

namespace {
// The four properties of one side. The index in sides is the slot number less 2, so slot 4, the
// bottom, is sides[2]. ParseBorders and UpdateBorder count on that order, so the rows cannot be
// moved without renumbering the slots.
struct TSide {
    P Style, Padding, Width, Colour;
};
// Slots 2 to 5: top, right, bottom, left.
const TSide sides[] = {
    {P::BorderTopStyle, P::PaddingTop, P::BorderTopWidth, P::BorderTopColor},
    {P::BorderRightStyle, P::PaddingRight, P::BorderRightWidth, P::BorderRightColor},
    {P::BorderBottomStyle, P::PaddingBottom, P::BorderBottomWidth, P::BorderBottomColor},
    {P::BorderLeftStyle, P::PaddingLeft, P::BorderLeftWidth, P::BorderLeftColor},
};
} // namespace

// Builds all the controls first and connects them last, so that no signal can reach ValueChanged
// while some of the controls it reads are still null. The picture is a three by three grid with
// the bars on its edges and a sample text in the middle.
TfrmFont_Borders::TfrmFont_Borders(QWidget *hostPanel) : TfrmPageHolder(u"frmFont_Borders"_s, hostPanel)
{
    auto *layout = new QVBoxLayout(this);
    auto *picture = new QGridLayout;
    // Makes one bar, 12 pixels thick. The background has to be filled automatically for the
    // palette change in Highlight to show. A QFrame has no clicked signal, so the page watches the
    // bar's events through a filter.
    const auto bar = [this](const QString &name, bool horizontal) {
        auto *frame = new QFrame(this);
        frame->setObjectName(name);
        frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
        frame->setAutoFillBackground(true);
        if (horizontal)
            frame->setFixedHeight(12);
        else
            frame->setFixedWidth(12);
        frame->installEventFilter(this);
        frame->setCursor(Qt::PointingHandCursor);
        return frame;
    };
    pnlBorderTop = bar(u"pnlBorderTop"_s, true);
    pnlBorderBottom = bar(u"pnlBorderBottom"_s, true);
    pnlBorderLeft = bar(u"pnlBorderLeft"_s, false);
    pnlBorderRight = bar(u"pnlBorderRight"_s, false);
    auto *inner = new QLabel(u"Aa Bb"_s, this);
    inner->setAlignment(Qt::AlignCenter);
    inner->setMinimumSize(120, 40);
    picture->addWidget(pnlBorderTop, 0, 1);
    picture->addWidget(pnlBorderLeft, 1, 0);
    picture->addWidget(inner, 1, 1);
    picture->addWidget(pnlBorderRight, 1, 2);
    picture->addWidget(pnlBorderBottom, 2, 1);
    picture->setSpacing(1);
    auto *pictureRow = new QHBoxLayout;
    pictureRow->addLayout(picture);
    // The stretch takes the spare width, so the picture keeps to the left instead of widening with
    // the page.
    pictureRow->addStretch(1);
    layout->addLayout(pictureRow);
    auto *noteLabel = new QLabel(u"Click on the box above to select which border (top, bottom, left, right) you want "
                                 "to edit using the boxes below."_s,
                                 this);
    noteLabel->setWordWrap(true);
    layout->addWidget(noteLabel);
    // The two radio buttons have the page as their common parent, which makes them exclude each
    // other without a button group.
    btnBorderSimultaneous = new QRadioButton(u"Edit All Borders At Once"_s, this);
    btnBorderSimultaneous->setObjectName(u"btnBorderSimultaneous"_s);
    btnBordersIndividual = new QRadioButton(u"Edit Borders One at A Time"_s, this);
    btnBordersIndividual->setObjectName(u"btnBordersIndividual"_s);
    layout->addWidget(btnBorderSimultaneous);
    layout->addWidget(btnBordersIndividual);
    lblBorderType = new QLabel(u"All Borders"_s, this);
    lblBorderType->setObjectName(u"lblBorderType"_s);
    QFont bold = lblBorderType->font();
    bold.setBold(true);
    lblBorderType->setFont(bold);
    layout->addWidget(lblBorderType);

    auto *grid = new QGridLayout;
    cmbBorderStyle = MakeValueCombo(u"cmbBorderStyle"_s,
                                    {u"none"_s, u"dotted"_s, u"dashed"_s, u"solid"_s, u"double"_s, u"groove"_s,
                                     u"ridge"_s, u"inset"_s, u"outset"_s});
    AddValueRow(grid, 0, u"Style:"_s, cmbBorderStyle);
    cmbBorderThickness = MakeValueCombo(u"cmbBorderThickness"_s,
                                        {u"thin"_s, u"medium"_s, u"_thick"_s, u"Enter Thickness..."_s},
                                        u"Enter Thickness..."_s, true, true);
    AddValueRow(grid, 1, u"Thickness:"_s, cmbBorderThickness);
    cmbBorderPadding = MakeValueCombo(u"cmbBorderPadding"_s, {u"Enter Thickness..."_s}, u"Enter Thickness..."_s, true,
                                      true, true);
    AddValueRow(grid, 2, u"Padding:"_s, cmbBorderPadding);
    cmbBorderColor = MakeColourCombo(u"cmbBorderColor"_s);
    grid->addWidget(new QLabel(u"Color:"_s, this), 3, 0);
    grid->addWidget(cmbBorderColor, 3, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    // The four boxes share one slot method, since UpdateBorder reads all of them again whichever
    // one changed.
    for (TEditComboBox *combo : {cmbBorderStyle, cmbBorderThickness, cmbBorderPadding})
        connect(combo, &TEditComboBox::Changed, this, &TfrmFont_Borders::ValueChanged);
    connect(cmbBorderColor, &TColourCombo::Changed, this, &TfrmFont_Borders::ValueChanged);
    // A radio button sends clicked for a click and not for setChecked, so SetActiveBorder can set
    // the buttons without starting a change of mode.
    connect(btnBorderSimultaneous, &QRadioButton::clicked, this, &TfrmFont_Borders::SimultaneousChosen);
    connect(btnBordersIndividual, &QRadioButton::clicked, this, &TfrmFont_Borders::IndividualChosen);
}

// Shows and records whether a bar belongs to the border being edited. The colour is only for the
// eye: GetActiveBorder reads the kvHighlighted property, so the two have to change together. When
// switched off, the bar takes the Button colour of its own palette, which is not altered here.
void TfrmFont_Borders::Highlight(QFrame *bar, bool on)
{
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, on ? QColor(0, 128, 128) : palette.color(QPalette::Button));
    bar->setPalette(palette);
    bar->setProperty("kvHighlighted", on);
}

bool TfrmFont_Borders::Highlighted(const QFrame *bar) const { return bar->property("kvHighlighted").toBool(); }

// Turns a mouse release on one of the four bars into BarClicked and consumes the event. Everything
// else goes on to the base class.
bool TfrmFont_Borders::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease)
        for (QFrame *bar : {pnlBorderTop, pnlBorderRight, pnlBorderBottom, pnlBorderLeft})
            if (watched == bar) {
                BarClicked(bar);
                return true;
            }
    return TfrmPageHolder::eventFilter(watched, event);
}

// Blanks the slots and boxes before the style is read. ParseBorders skips its reading when Style
// is null, so without this step the values of an earlier rule would stay. The colours are filled
// in before ParseBorders selects one of them.
void TfrmFont_Borders::ParseText()
{
    BorderSlots.fill(TSlot());
    cmbBorderColor->FillColours();
    for (TEditComboBox *combo : {cmbBorderStyle, cmbBorderThickness, cmbBorderPadding})
        combo->setCurrentIndex(0);
    ParseBorders();
}

// Loads the four sides, derives slot 1 and decides which border is shown first. Equal sides open
// as all borders; otherwise the page opens on the top border. With solid on the top, right and
// bottom but dotted on the left, slot 5 differs from slot 2 and ActiveSlot becomes 2. With no
// Style after ParseText, all slots are empty and slot 1 is shown.
void TfrmFont_Borders::ParseBorders()
{
    EventsEnabled = false;
    if (Style)
        for (int side = 0; side < 4; ++side) {
            // Sides count from 0 and slots from 2: side 0, the top, fills slot 2, and side 3, the
            // left, fills slot 5.
            TSlot &slot = BorderSlots[size_t(side + 2)];
            slot.Style = Style->Value(sides[side].Style);
            slot.Padding = Style->Value(sides[side].Padding);
            slot.Thickness = Style->Value(sides[side].Width);
            slot.Colour = Style->Value(sides[side].Colour);
        }
    // The all-borders slot: the right side's style and padding, the left side's thickness and colour.
    BorderSlots[1].Style = BorderSlots[3].Style;
    // When the sides are equal it does not matter which of them slot 1 is taken from. When they
    // differ, these are the values that SimultaneousChosen later shows and writes to all four
    // sides.
    BorderSlots[1].Padding = BorderSlots[3].Padding;
    BorderSlots[1].Thickness = BorderSlots[5].Thickness;
    BorderSlots[1].Colour = BorderSlots[5].Colour;
    const auto joined = [](const TSlot &s) { return s.Style + s.Padding + s.Thickness + s.Colour; };
    bool differ = false;
    for (int slot = 3; slot <= 5; ++slot)
        differ = differ || joined(BorderSlots[size_t(slot)]) != joined(BorderSlots[2]);
    ActiveSlot = differ ? 2 : 1;
    SetActiveBorder(ActiveSlot);
    EventsEnabled = true;
}

// Makes a slot the edited one: its values go into the boxes, and the caption, radio buttons and
// bars follow. The number must be from 1 to 5, as it indexes both BorderSlots and captions. The
// slot shown before is not saved here, so callers that want to keep its edits run UpdateBorder
// first.
void TfrmFont_Borders::SetActiveBorder(int slotIndex)
{
    // While this is false, a Changed signal from a box being filled cannot make ValueChanged store
    // a half-loaded set of values. The method ends with it true, whatever it was on entry.
    EventsEnabled = false;
    ActiveSlot = slotIndex;
    const TSlot &slot = BorderSlots[size_t(slotIndex)];
    cmbBorderStyle->SetValue(slot.Style);
    cmbBorderThickness->SetValue(slot.Thickness);
    cmbBorderPadding->SetValue(slot.Padding);
    // An empty colour and the reset marker both mean that none is set, and both show the first
    // entry.
    if (slot.Colour.isEmpty() || slot.Colour == ResetValue())
        cmbBorderColor->setCurrentIndex(0);
    else
        cmbBorderColor->SelectColour(slot.Colour);
    // The first caption is a filler, as the slots in use count from 1.
    static const char16_t *captions[] = {u"", u"All Borders", u"Top Border", u"Right Border", u"Bottom Border", u"Left Border"};
    lblBorderType->setText(QString::fromUtf16(captions[slotIndex]));
    // A checked radio button of an exclusive pair ignores setChecked(false) and goes off only when
    // the other is switched on. Setting both from the same test leaves the right one checked in
    // either direction.
    btnBorderSimultaneous->setChecked(slotIndex == 1);
    btnBordersIndividual->setChecked(slotIndex != 1);
    // Slot 1 lights all four bars, a side slot only its own. GetActiveBorder turns this pattern
    // back into the slot number.
    Highlight(pnlBorderTop, slotIndex == 1 || slotIndex == 2);
    Highlight(pnlBorderRight, slotIndex == 1 || slotIndex == 3);
    Highlight(pnlBorderBottom, slotIndex == 1 || slotIndex == 4);
    Highlight(pnlBorderLeft, slotIndex == 1 || slotIndex == 5);
    EventsEnabled = true;
}

// Works out the slot from the lit bars. Right and left are lit together only for slot 1, so that
// pair is tested first; tested later, the all-borders state would be taken for the bottom. With no
// bar lit, as before the first parse, the answer is 1.
int TfrmFont_Borders::GetActiveBorder() const
{
    if (Highlighted(pnlBorderRight) && Highlighted(pnlBorderLeft))
        return 1;
    if (Highlighted(pnlBorderBottom))
        return 4;
    if (Highlighted(pnlBorderTop))
        return 2;
    if (Highlighted(pnlBorderLeft))
        return 5;
    if (Highlighted(pnlBorderRight))
        return 3;
    return 1;
}

// Writes one slot to one side of Style, reset markers included. Slot and side are given separately
// so that slot 1 can be copied to each side in turn. Without a Style the values stay in the slot
// alone.
void TfrmFont_Borders::SlotToSide(int slotIndex, int side)
{
    if (!Style)
        return;
    const TSlot &slot = BorderSlots[size_t(slotIndex)];
    Style->Value(sides[side].Style) = slot.Style;
    Style->Value(sides[side].Padding) = slot.Padding;
    Style->Value(sides[side].Width) = slot.Thickness;
    Style->Value(sides[side].Colour) = slot.Colour;
}

// Stores the boxes in a slot and passes it on to Style. Slot 1 goes to all four sides and any
// other to its own, so slot 4 goes to side 2, the bottom. An edit of slot 1 leaves slots 2 to 5 as
// they were, and IndividualChosen later restores the sides from them.
void TfrmFont_Borders::UpdateBorder(int slotIndex)
{
    TSlot &slot = BorderSlots[size_t(slotIndex)];
    slot.Style = listValue(cmbBorderStyle);
    const QString colour = cmbBorderColor->ColourText();
    // "Not Specified" becomes the reset marker here, and a colour text such as "_red" is stored as
    // "red".
    slot.Colour = colour == NotSpecifiedText() ? ResetValue() : withoutUnderscore(colour);
    slot.Padding = listValue(cmbBorderPadding);
    slot.Thickness = listValue(cmbBorderThickness);
    if (slotIndex == 1)
        for (int side = 0; side < 4; ++side)
            SlotToSide(1, side);
    else
        SlotToSide(slotIndex, slotIndex - 2);
}

// The slot and Style are updated only while EventsEnabled is true, but ApplyStyle stands outside
// that test and runs either way. It comes last, so that Style already holds the new values when it
// runs.
void TfrmFont_Borders::ValueChanged()
{
    if (EventsEnabled)
        UpdateBorder(GetActiveBorder());
    ApplyStyle();
}

// The border being left is stored first, because SetActiveBorder overwrites the boxes. In
// all-borders mode the click does no more than that, and slot 1 stays active.
void TfrmFont_Borders::BarClicked(QFrame *bar)
{
    UpdateBorder(ActiveSlot);
    ActiveSlot = GetActiveBorder();
    if (btnBordersIndividual->isChecked()) {
        int slot = 2;
        if (bar == pnlBorderRight)
            slot = 3;
        else if (bar == pnlBorderBottom)
            slot = 4;
        else if (bar == pnlBorderLeft)
            slot = 5;
        SetActiveBorder(slot);
    }
}

// Switches to editing all sides together. At the click the radio buttons have already changed, but
// the bars still show the old border, so GetActiveBorder names the slot the boxes belong to. Slot
// 1 then comes up with its last values, which overwrite the four sides in Style; the side slots
// keep theirs.
void TfrmFont_Borders::SimultaneousChosen()
{
    if (!EventsEnabled)
        return;
    UpdateBorder(GetActiveBorder());
    SetActiveBorder(1);
    for (int side = 0; side < 4; ++side)
        SlotToSide(1, side);
    ApplyStyle();
}

// Goes back to separate sides and starts with the left one. If slot 1 was active, UpdateBorder has
// just written it to all four sides, so the loop has to come after it to put slots 2 to 5 back
// into Style. A top border that was solid on its own returns as solid, even if all borders were
// made dotted in between.
void TfrmFont_Borders::IndividualChosen()
{
    if (!EventsEnabled)
        return;
    UpdateBorder(GetActiveBorder());
    SetActiveBorder(5);
    for (int slot = 2; slot <= 5; ++slot)
        SlotToSide(slot, slot - 2);
    ApplyStyle();
}

// --- Background ------------------------------------------------------------------------------------

TfrmFont_BackGround::TfrmFont_BackGround(QWidget *hostPanel) : TfrmPageHolder(u"frmFont_BackGround"_s, hostPanel)
{
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    cmbBackgroundColor = MakeColourCombo(u"cmbBackgroundColor"_s);
    grid->addWidget(new QLabel(u"Color:"_s, this), 0, 0);
    grid->addWidget(cmbBackgroundColor, 0, 1);
    cmbBackgroundImage = MakeValueCombo(u"cmbBackgroundImage"_s, {u"none"_s});
    cmbBackgroundImage->pbAllowTextBox = true;
    AddValueRow(grid, 1, u"Image:"_s, cmbBackgroundImage);
    btnSetBackgroundImage = new QPushButton(u"..."_s, this);
    btnSetBackgroundImage->setObjectName(u"btnSetBackgroundImage"_s);
    grid->addWidget(btnSetBackgroundImage, 1, 2);
    cmbBackgroundRepeat = MakeValueCombo(u"cmbBackgroundRepeat"_s, {u"repeat"_s, u"repeat-x"_s, u"repeat-y"_s, u"no-repeat"_s});
    AddValueRow(grid, 2, u"Repeat:"_s, cmbBackgroundRepeat);
    cmbBackGroundAttachment = MakeValueCombo(u"cmbBackGroundAttachment"_s, {u"scroll"_s, u"fixed"_s});
    AddValueRow(grid, 3, u"Attachment:"_s, cmbBackGroundAttachment);
    auto *position = new QGroupBox(u"Position..."_s, this);
    auto *positionGrid = new QGridLayout(position);
    cmbBackgroundPosHor = MakeValueCombo(u"cmbBackgroundPosHor"_s,
                                         {u"left"_s, u"center"_s, u"_right"_s, u"Enter Position..."_s},
                                         u"Enter Position..."_s, true, true, true);
    AddValueRow(positionGrid, 0, u"Horz.:"_s, cmbBackgroundPosHor);
    cmbBackgroundPosVert = MakeValueCombo(u"cmbBackgroundPosVert"_s,
                                          {u"top"_s, u"center"_s, u"_bottom"_s, u"Enter Position..."_s},
                                          u"Enter Position..."_s, true, true, true);
    AddValueRow(positionGrid, 1, u"Vert.:"_s, cmbBackgroundPosVert);
    positionGrid->setColumnStretch(1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addWidget(position);
    layout->addStretch(1);

    // The handlers store the value first and call ApplyStyle afterwards, so that it runs with the
    // new value in place. Style may be null and is tested before it is written to.
    connect(cmbBackgroundColor, &TColourCombo::Changed, this, [this] {
        const QString colour = cmbBackgroundColor->ColourText();
        if (Style)
            Style->Value(P::BackgroundColor) = colour == NotSpecifiedText() ? ResetValue() : withoutUnderscore(colour);
        ApplyStyle();
    });
    connect(cmbBackgroundImage, &TEditComboBox::Changed, this, [this] {
        if (Style)
            Style->Value(P::BackgroundImage) = imageValue(cmbBackgroundImage);
        ApplyStyle();
    });
    connect(cmbBackgroundRepeat, &TEditComboBox::Changed, this, [this] {
        StoreValue(P::BackgroundRepeat, cmbBackgroundRepeat);
        ApplyStyle();
    });
    connect(cmbBackGroundAttachment, &TEditComboBox::Changed, this, [this] {
        StoreValue(P::BackgroundAttachment, cmbBackGroundAttachment);
        ApplyStyle();
    });
    // Both boxes feed the one background-position property, so they share a slot that combines
    // them.
    connect(cmbBackgroundPosHor, &TEditComboBox::Changed, this, &TfrmFont_BackGround::PositionChanged);
    connect(cmbBackgroundPosVert, &TEditComboBox::Changed, this, &TfrmFont_BackGround::PositionChanged);
    connect(btnSetBackgroundImage, &QPushButton::clicked, this, [this] { ImageChosen(askImageFile(this)); });
}

// Puts the boxes back on their first entry, so that nothing of an earlier rule stays when Style is
// null and ParseBackGround returns at once.
void TfrmFont_BackGround::ParseText()
{
    cmbBackgroundColor->FillColours();
    for (TEditComboBox *combo : {cmbBackgroundImage, cmbBackgroundRepeat, cmbBackGroundAttachment, cmbBackgroundPosHor,
                                 cmbBackgroundPosVert})
        combo->setCurrentIndex(0);
    ParseBackGround();
}

void TfrmFont_BackGround::ParseBackGround()
{
    if (!Style)
        return;
    // The blockers last to the end of the method, the call of SetBackgroundPositions included.
    // Without them, filling the horizontal box could run PositionChanged while the vertical box
    // still held its old value, and the mixture would be written to Style.
    const QSignalBlocker blocks[] = {QSignalBlocker(cmbBackgroundColor), QSignalBlocker(cmbBackgroundImage),
                                     QSignalBlocker(cmbBackgroundRepeat), QSignalBlocker(cmbBackGroundAttachment),
                                     QSignalBlocker(cmbBackgroundPosHor), QSignalBlocker(cmbBackgroundPosVert)};
    const QString colour = Style->Value(P::BackgroundColor);
    if (colour.isEmpty() || colour == ResetValue())
        cmbBackgroundColor->setCurrentIndex(0);
    else
        cmbBackgroundColor->SelectColour(colour);
    cmbBackgroundImage->SetValue(PlainImage(Style->Value(P::BackgroundImage)));
    cmbBackgroundRepeat->SetValue(Style->Value(P::BackgroundRepeat));
    cmbBackGroundAttachment->SetValue(Style->Value(P::BackgroundAttachment));
    SetBackgroundPositions();
}

// Spreads the single position value over two boxes; without a Style an empty string is split
// instead. No signals are blocked here, as ParseBackGround does that around the call.
void TfrmFont_BackGround::SetBackgroundPositions()
{
    QString horizontal, vertical;
    SplitBackgroundPosition(Style ? Style->Value(P::BackgroundPosition) : QString(), horizontal, vertical);
    cmbBackgroundPosHor->SetValue(horizontal);
    cmbBackgroundPosVert->SetValue(vertical);
}

// Joins the two boxes into one value. A half that is not specified goes in as an empty string,
// because its display text is not CSS. When the combining call reports no change, Style keeps the
// text it had.
void TfrmFont_BackGround::PositionChanged()
{
    const auto part = [](const TEditComboBox *combo) {
        const QString v = combo->GetValue();
        return v == NotSpecifiedText() ? QString() : v;
    };
    bool unchanged = false;
    const QString value = CombineBackgroundPosition(part(cmbBackgroundPosHor), part(cmbBackgroundPosVert), &unchanged);
    if (Style && !unchanged)
        Style->Value(P::BackgroundPosition) = value;
    ApplyStyle();
}

QString TfrmFont_BackGround::CreateRelLink(const QString &baseFile, const QString &file) const
{
    return MakeRelativeLink(baseFile, file);
}

// An empty name means that no file was chosen, and the box stays as it is. Otherwise the box gets
// a link relative to BaseFileName, so that page and image can be moved together.
void TfrmFont_BackGround::ImageChosen(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    cmbBackgroundImage->SetValue(CreateRelLink(BaseFileName, fileName));
}

// --- List ------------------------------------------------------------------------------------------

TfrmFont_List::TfrmFont_List(QWidget *hostPanel) : TfrmPageHolder(u"frmFont_List"_s, hostPanel)
{
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    cmbListStyleType = MakeValueCombo(u"cmbListStyleType"_s,
                                      {u"disc"_s, u"circle"_s, u"square"_s, u"decimal"_s, u"lower-roman"_s,
                                       u"upper-roman"_s, u"lower-alpha"_s, u"upper-alpha"_s, u"none"_s});
    AddValueRow(grid, 0, u"Marker Type:"_s, cmbListStyleType);
    cmbMarkerPosition = MakeValueCombo(u"cmbMarkerPosition"_s, {u"inside"_s, u"outside"_s});
    AddValueRow(grid, 1, u"Marker Position:"_s, cmbMarkerPosition);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    auto *imageGroup = new QGroupBox(u"Icon Image..."_s, this);
    auto *imageGrid = new QGridLayout(imageGroup);
    cmbListStyleImage = MakeValueCombo(u"cmbListStyleImage"_s, {u"none"_s});
    cmbListStyleImage->pbAllowTextBox = true;
    imageGrid->addWidget(cmbListStyleImage, 0, 0);
    SpeedButton32 = new QPushButton(u"..."_s, imageGroup);
    SpeedButton32->setObjectName(u"SpeedButton32"_s);
    imageGrid->addWidget(SpeedButton32, 0, 1);
    imageGrid->setColumnStretch(0, 1);
    auto *note1 = new QLabel(u"Instead of displaying a numeral, or disc for a bullet marker, you can define an image."_s, imageGroup);
    note1->setWordWrap(true);
    imageGrid->addWidget(note1, 1, 0, 1, 2);
    auto *note2 = new QLabel(u"Note: Earlier releases of Microsoft Internet Explorer version 4 do not support this feature."_s,
                             imageGroup);
    note2->setWordWrap(true);
    imageGrid->addWidget(note2, 2, 0, 1, 2);
    layout->addWidget(imageGroup);
    layout->addStretch(1);

    connect(cmbListStyleType, &TEditComboBox::Changed, this, [this] {
        StoreValue(P::ListStyleType, cmbListStyleType);
        ApplyStyle();
    });
    connect(cmbMarkerPosition, &TEditComboBox::Changed, this, [this] {
        StoreValue(P::ListStylePosition, cmbMarkerPosition);
        ApplyStyle();
    });
    // The image goes through imageValue, since a file name has to be wrapped by ImageUrl while
    // none stays a bare keyword.
    connect(cmbListStyleImage, &TEditComboBox::Changed, this, [this] {
        if (Style)
            Style->Value(P::ListStyleImage) = imageValue(cmbListStyleImage);
        ApplyStyle();
    });
    connect(SpeedButton32, &QPushButton::clicked, this, [this] { ImageChosen(askImageFile(this)); });
}

// The boxes are reset before Style is tested, so that a page without a style shows no leftovers.
// The blockers then keep the Changed handlers from writing the values just read back into Style.
void TfrmFont_List::ParseList()
{
    for (TEditComboBox *combo : {cmbListStyleType, cmbMarkerPosition, cmbListStyleImage})
        combo->setCurrentIndex(0);
    if (!Style)
        return;
    const QSignalBlocker blocks[] = {QSignalBlocker(cmbListStyleType), QSignalBlocker(cmbMarkerPosition),
                                     QSignalBlocker(cmbListStyleImage)};
    cmbListStyleType->SetValue(Style->Value(P::ListStyleType));
    cmbMarkerPosition->SetValue(Style->Value(P::ListStylePosition));
    cmbListStyleImage->SetValue(PlainImage(Style->Value(P::ListStyleImage)));
}

void TfrmFont_List::ImageChosen(const QString &fileName)
{
    if (!fileName.isEmpty())
        cmbListStyleImage->SetValue(MakeRelativeLink(BaseFileName, fileName));
}

// --- Details ---------------------------------------------------------------------------------------

TfrmFont_Details::TfrmFont_Details(QWidget *hostPanel) : TfrmPageHolder(u"frmFont_Details"_s, hostPanel)
{
    auto *layout = new QVBoxLayout(this);
    auto *info = new QGroupBox(u"Style Information"_s, this);
    auto *infoLayout = new QVBoxLayout(info);
    // Adds a bold label to the group and returns it, so that ParseDetails can later replace its
    // text, caption and value together.
    const auto boldLabel = [&](const QString &name, const QString &text) {
        auto *label = new QLabel(text, info);
        label->setObjectName(name);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        infoLayout->addWidget(label);
        return label;
    };
    lblTagName = boldLabel(u"lblTagName"_s, u"Style affects : "_s);
    lblSelector = boldLabel(u"lblSelector"_s, u"Selector (if set) : "_s);
    lblPsuedoClass = boldLabel(u"lblPsuedoClass"_s, u"Psuedo Class (if set) : "_s);
    lblConstraint = boldLabel(u"lblConstraint"_s, u"Constraints (if any) : "_s);
    auto *about = new QLabel(u"These attributes were set when the style was created. See the help for the display "
                             "attribute."_s,
                             info);
    about->setWordWrap(true);
    infoLayout->addWidget(about);
    layout->addWidget(info);
    auto *display = new QGroupBox(this);
    auto *displayLayout = new QVBoxLayout(display);
    auto *warning = new QLabel(u"Warning: The display attribute has not been implemented by most browsers."_s, display);
    warning->setWordWrap(true);
    displayLayout->addWidget(warning);
    cbxAdv = new QCheckBox(u"Display Type (Advanced)"_s, display);
    cbxAdv->setObjectName(u"cbxAdv"_s);
    displayLayout->addWidget(cbxAdv);
    cmbDisplay = new QComboBox(display);
    cmbDisplay->setObjectName(u"cmbDisplay"_s);
    cmbDisplay->addItems({NotSpecifiedText(), u"block"_s, u"inline"_s, u"list-item"_s});
    // The list stays disabled until the check box is ticked, so the warning comes before the first
    // choice.
    cmbDisplay->setEnabled(false);
    displayLayout->addWidget(cmbDisplay);
    layout->addWidget(display);
    layout->addStretch(1);

    // The clicked signal does not come from setChecked, so DisplayChosen can tick the box without
    // bringing up the warning. Unticking disables the list but leaves the stored display value
    // alone.
    connect(cbxAdv, &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            MessageDlg(u"NB: Most browsers do not support this functionality at all!"_s, mtWarning, mbOK);
        cmbDisplay->setEnabled(on);
    });
    // The activated signal comes only from a choice by the user, so the setCurrentIndex calls in
    // ParseDetails write nothing to Style.
    connect(cmbDisplay, &QComboBox::activated, this, &TfrmFont_Details::DisplayChosen);
}

// Without a Style only the display list is reset, and the labels keep the text they have.
void TfrmFont_Details::ParseDetails()
{
    cmbDisplay->setCurrentIndex(0);
    if (!Style)
        return;
    const QString display = Style->Value(P::Display);
    // Trimming and lower case let " Block " match the entry "block" at index 1. A value that is
    // not in the list gives -1, which leaves nothing selected.
    if (!display.isEmpty())
        cmbDisplay->setCurrentIndex(cmbDisplay->findText(display.trimmed().toLower()));
    QStringList parts;
    SplitSelectorParts(Style->Selector, parts);
    // Three empty entries are added so that parts[0] to parts[2] exist however few parts the
    // selector gives. With a tag alone, the other two are empty and read "not set."
    parts << QString() << QString() << QString();
    lblTagName->setText(u"Style affects : "_s + parts[0] + u" Tag."_s);
    lblSelector->setText(u"Selector (if set) : "_s + (parts[1].isEmpty() ? u"not set."_s : parts[1]));
    lblPsuedoClass->setText(u"Psuedo Class (if set) : "_s + (parts[2].isEmpty() ? u"not set."_s : parts[2]));
    lblConstraint->setText(u"Constraints (if any) : "_s + (Style->Context.isEmpty() ? u"none set."_s : Style->Context));
}

// Index 0, "Not Specified", stores the reset marker and leaves the mode alone. The other entries
// are stored as they read and also set the mode: block gives fmBlockStyle, inline gives
// fmCharacterStyle, and the remaining list-item gives fmListStyle.
void TfrmFont_Details::DisplayChosen(int index)
{
    if (!Style)
        return;
    if (index <= 0) {
        Style->Value(P::Display) = ResetValue();
    } else {
        const QString value = cmbDisplay->itemText(index);
        Style->Value(P::Display) = value;
        const int mode = value == u"block"_s ? fmBlockStyle : value == u"inline"_s ? fmCharacterStyle : fmListStyle;
        // Mode is set before the callback runs, so that a listener reading it finds the new value.
        Mode = mode;
        if (ModeChanged)
            ModeChanged(mode);
    }
    cbxAdv->setChecked(true);
    ApplyStyle();
}

} // namespace kv::styles
