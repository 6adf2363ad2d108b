/*
 * Builds one fixed window with a child of each kind of control, placed and filled with known
 * values so that a test can compare single pixels of the painted result. The constructor does all
 * the work: it sets the window's palette, then makes the controls, keeping each in a public member
 * through which a test reaches it. Positions, sizes and colours act as a contract with the pixel
 * checks, so changing one here can mean changing an expected pixel there. Most controls stand in a
 * left column from x 10 to 210, the larger ones to its right.
 */
#include "gallery.h"

#include "ui/widgets/colourgrid.h"
#include "ui/widgets/displaycontrols.h"
#include "ui/widgets/filteringedit.h"
#include "ui/widgets/frames.h"
#include "ui/widgets/historycombo.h"
#include "ui/widgets/imagecombo.h"
#include "ui/widgets/progressbar.h"
#include "ui/widgets/ruler.h"
#include "ui/widgets/sortgrid.h"
#include "ui/widgets/splitter.h"
#include "ui/widgets/statusgadget.h"
#include "ui/widgets/syscolourcombo.h"
#include "ui/widgets/urlhistory.h"

#include <QLabel>

// Each control gets this window as its parent, and coordinates are relative to the window's top
// left corner. The controls are placed by hand without a layout, so a new one has to be fitted
// into a free area.
WidgetGallery::WidgetGallery()
{
    setObjectName(QStringLiteral("WidgetGallery"));
    setWindowTitle(QStringLiteral("Controls"));
    setFixedSize(760, 560);
    // The palette is copied, changed in one role and set again, so the other roles keep their
    // values. Child widgets inherit it, which makes this grey their Window colour too unless they
    // set their own.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xd4, 0xd0, 0xc8));
    setPalette(pal);
    setAutoFillBackground(true);

    // The ruler gets no geometry here; the other controls start at y 30 and leave the strip above
    // them to it.
    Ruler = new TTolvRuler(this);
    Ruler->setObjectName(QStringLiteral("Ruler"));
    Ruler->SetColor(QColor(255, 255, 224));

    History = new TTolvCombo(this);
    History->setObjectName(QStringLiteral("History"));
    History->setGeometry(10, 30, 200, 24);
    History->SetItems({QStringLiteral("index.htm"), QStringLiteral("my page.htm")});
    History->setCurrentIndex(0);

    Edit = new TTolvEdit(this);
    Edit->setObjectName(QStringLiteral("Edit"));
    // At 176 wide the edit ends 24 pixels short of the column's right edge. That gap is for the
    // browse button, which is expected directly beside the edit, at x 10 + 176 = 186.
    Edit->setGeometry(10, 60, 176, 24);
    Edit->setText(QStringLiteral("/home/pat/site/index.htm"));
    Edit->SetFileBrowser(true);

    Address = new TURLHistory(this);
    Address->setObjectName(QStringLiteral("Address"));
    Address->setGeometry(10, 90, 200, 24);
    Address->addItem(QStringLiteral("http://example.org/"));

    Group = new TPTGroup(this);
    Group->setObjectName(QStringLiteral("Group"));
    Group->setGeometry(10, 125, 200, 90);
    Group->SetCaption(QStringLiteral("Options"));
    auto *inside = new QLabel(QStringLiteral("inside the group"), Group);
    // The label is placed from the group's client rectangle, not from its outer corner. The
    // position is worked out once, so a later change of that rectangle does not move the label.
    inside->move(Group->ClientRect().topLeft() + QPoint(6, 8));

    Frame = new TPTFrame(this);
    Frame->setObjectName(QStringLiteral("Frame"));
    Frame->setGeometry(10, 225, 200, 24);
    Frame->SetCaption(QStringLiteral("Ready"));
    Frame->SetAlignment(Qt::AlignLeft);

    Progress = new TRkProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setGeometry(10, 260, 200, 24);
    Progress->SetBarColor(QColor(0, 0, 160));
    // Three of eight parts is 37.5%, about 75 of the 200 pixels, so a point near the left edge
    // shows the bar colour and one at x 190 the empty part.
    Progress->SetTotalParts(8);
    Progress->SetPartsComplete(3);

    Gradient = new TGradPanel(this);
    Gradient->setObjectName(QStringLiteral("Gradient"));
    Gradient->setGeometry(10, 295, 200, 20);

    Panel = new TColorPanel(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setGeometry(10, 325, 200, 30);
    // Red and blue are easy to tell apart from ordinary bevel greys: the top row of the panel must
    // come out red, and its last row, 29 at this height, blue.
    Panel->SetHighlightColor(QColor(255, 0, 0));
    Panel->SetShadowColor(QColor(0, 0, 255));
    Panel->SetBevelWidth(2);
    Panel->SetCaption(QStringLiteral("Colour panel"));

    Gadget = new TCoolEyes(this);
    Gadget->setObjectName(QStringLiteral("Gadget"));
    Gadget->setGeometry(10, 365, 70, 25);
    Gadget->ChooseDisplay(7);

    SysColours = new TSysColorCombo(this);
    SysColours->setObjectName(QStringLiteral("SysColours"));
    SysColours->setGeometry(10, 400, 200, 24);
    // AddColor's result is used as the index of the entry to select, so the choice does not depend
    // on how many colours the list already holds.
    SysColours->setCurrentIndex(SysColours->AddColor(TColor(0x0000FF)));

    // The list receives its picture before the combo is given the list and its items.
    Images = new TImageList(16, 16, this);
    QPixmap green(16, 16);
    green.fill(QColor(0, 160, 0));
    Images->Add(green);
    ImageCombo = new TPTImageCombo(this);
    ImageCombo->setObjectName(QStringLiteral("ImageCombo"));
    ImageCombo->setGeometry(10, 435, 200, 24);
    ImageCombo->SetImageList(Images);
    ImageCombo->AddItem(QStringLiteral("Server"), 0, 0);
    ImageCombo->AddItem(QStringLiteral("folder"), 0, 1);
    ImageCombo->setCurrentIndex(0);

    Colours = new TBKColorGrid(this);
    Colours->setObjectName(QStringLiteral("Colours"));
    Colours->setGeometry(240, 30, 200, 200);
    Colours->SetForegroundIndex(9);
    Colours->SetBackgroundIndex(15);

    Splitter = new TPTSplitter(this);
    Splitter->SetName(QStringLiteral("Splitter"));
    Splitter->setGeometry(460, 30, 290, 200);
    // The two panes differ in colour so that a pixel on either side of the bar tells which pane
    // painted it.
    Splitter->SetPane1Color(QColor(255, 255, 255));
    Splitter->SetPane2Color(QColor(224, 224, 255));

    Grid = new TSortGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setGeometry(240, 245, 510, 200);
    Grid->SetFixedCols(0);
    Grid->SetColCount(3);
    Grid->SetRowCount(6);
    const char *const cells[6][3] = {{"Name", "Size", "Date"},  {"index.htm", "1200", "1/2/2025"},
                                     {"logo.gif", "800", "12/31/2024"}, {"style.css", "95", "3/4/2024"},
                                     {"about.htm", "4100", "5/6/2023"}, {"news.htm", "20", "7/8/2025"}};
    // SetCells takes the column first and the row second, while the table is indexed by row first.
    // Row 0 holds the column titles, the other five the files.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 3; ++c)
            Grid->SetCells(c, r, QString::fromLatin1(cells[r][c]));
    Grid->SetBevelStyle(cbRaised);
    Grid->SetGridOptions(Grid->GridOptions());

    Tile = new TThumbNailButton(this);
    Tile->setObjectName(QStringLiteral("Tile"));
    Tile->move(240, 450);
    // The tile ends at y 450 + 108 = 558, just inside the window's height of 560.
    Tile->resize(97, 108);
    QPixmap picture(70, 70);
    picture.fill(QColor(255, 128, 0));
    Tile->SetThumbNail(picture);
    Tile->SetFileName(QStringLiteral("/home/pat/pictures/orange.png"));
}
