// The table and frame dialogs: the quick table's text and growth, the six layouts of the Tables
// Wizard and its TABLE attributes, the wrap commands, the Frames Wizard's model and its FRAMESET
// text, and what the frame wizard leaves in the document.

#include "common/testsupport.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "editing/edittarget.h"
#include "ui/tagdialogs/framewizard.h"
#include "ui/tagdialogs/imagedialogs.h"
#include "ui/tagdialogs/tabledialogs.h"
#include "ui/tagdialogs/tagdialogsarea.h"
#include "ui/tagdialogs/wizardpictures.h"

#include <QCheckBox>
#include <QImage>
#include <QPalette>
#include <QSet>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::tagdialogs;

namespace {

// Sets the hook for one scope. It is shared by all dialogs, and the functions given to it capture
// locals by reference, so leaving it set would make a later dialog run steps whose variables are
// gone.
struct Hook {
    explicit Hook(TTagDialog::TModalHook hook) { TTagDialog::SetModalHook(std::move(hook)); }
    ~Hook() { TTagDialog::SetModalHook(nullptr); }
};

// gtest builds a new fixture object for each test and runs SetUp() after its members exist and
// TearDown() before they go. The options are therefore made and deleted while the temporary home
// is in place, and no setting passes from one test to the next.
class Tables : public ::testing::Test {
protected:
    void SetUp() override { KorvexOptions = new TKorvexOptions(nullptr); }
    void TearDown() override
    {
        delete KorvexOptions;
        KorvexOptions = nullptr;
    }
    kvtest::ScopedKorvexHome home;
};

// Ends the last line with a CRLF too, so lists of lines can be compared as one text and appended
// to the contents of a document.
QString lines(const QStringList &list) { return list.join(u"\r\n"_s) + u"\r\n"_s; }

} // namespace

TEST_F(Tables, QuickTableTextAndGrowth)
{
    EXPECT_EQ(MakeQuickTable(0, 0), u"<TABLE>\r\n</TABLE>"_s) << "released before the mouse moved";
    // The first argument is the number of rows and the second the number of columns: 2 and 3 give
    // two TR blocks with three cells in each.
    EXPECT_EQ(MakeQuickTable(2, 3), u"<TABLE>\r\n"
                                    "\t<TR>\r\n\t\t<TD></TD>\r\n\t\t<TD></TD>\r\n\t\t<TD></TD>\r\n\t</TR>\r\n"
                                    "\t<TR>\r\n\t\t<TD></TD>\r\n\t\t<TD></TD>\r\n\t\t<TD></TD>\r\n\t</TR>\r\n"
                                    "</TABLE>"_s);

    TfrmQuickTable picker;
    // A fixed screen area, so how far the grid may grow does not depend on the machine that runs
    // the test.
    picker.ScreenArea = QRect(0, 0, 1280, 1024);
    picker.move(100, 100);
    const int step = TfrmQuickTable::kStep;
    // Points are relative to the grid. With cells 22 pixels wide and high, x = 49 falls in the
    // third column and y = 71 in the fourth row. The grid starts at 5 columns and 4 rows, so the
    // row is the last one and the column is not; the grid grows by a row alone.
    picker.PointAt(QPoint(2 * step + 5, 3 * step + 5)); // column 3, the last row (4)
    EXPECT_EQ(picker.Rows, 4);
    EXPECT_EQ(picker.Cols, 3);
    EXPECT_EQ(picker.GridRows(), 5) << "pointing at the last row grows the grid by one row";
    EXPECT_EQ(picker.GridCols(), 5);
    // The label names columns first, the reverse of the argument order of MakeQuickTable().
    EXPECT_EQ(picker.Panel2->text(), u"(3 x 4)"_s);
    // A point outside is pulled back to the last cell, which then counts as pointing at the edge:
    // column 5 is chosen and a sixth is added for the next move.
    picker.PointAt(QPoint(9999, 9999)); // beyond the grid: the last cell
    EXPECT_EQ(picker.Cols, 5);
    EXPECT_EQ(picker.GridCols(), 6);
    // Letting go of the mouse is the confirmation. The text is made from the cells pointed at and
    // not from the grid, which is already one larger.
    picker.ReleaseOverGrid();
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(picker.sResult, MakeQuickTable(picker.Rows, picker.Cols));

    // Near the bottom of the screen the picker does not grow past it.
    TfrmQuickTable low;
    low.ScreenArea = QRect(0, 0, 1280, 1024);
    // Leaves 10 pixels below the picker, less than the 22 that another row needs.
    low.move(100, 1024 - low.height() - 10);
    // Points at the last row five times, since a single try would not show that growth stays
    // refused.
    for (int i = 0; i < 5; ++i)
        low.PointAt(QPoint(5, (low.GridRows() - 1) * step + 5));
    EXPECT_EQ(low.GridRows(), 4);
    EXPECT_LE(low.geometry().bottom(), 1024);
}

TEST_F(Tables, QuickTableKeepsThePointerAboveAndLeftOfTheGridEnd)
{
    TfrmQuickTable picker;
    picker.ScreenArea = QRect(0, 0, 1280, 1024);
    picker.move(200, 100);
    // 5 columns and 4 rows of 22 pixels below the 24-pixel panel: the grid ends at (309, 211).
    EXPECT_EQ(picker.ConfineRect(), QRect(QPoint(0, 0), QPoint(309, 236)));
    const struct {
        QPoint in, out;
    } cases[] = {
        {{250, 150}, {250, 150}}, // over the grid
        {{10, 5}, {10, 5}},       // above and to the left: free
        {{900, 150}, {309, 150}}, // beyond the grid's right edge
        {{250, 800}, {250, 236}}, // more than 25 pixels below it
        {{-5, 2000}, {0, 236}},   // off the screen
    };
    // Each coordinate is limited separately: a point too far right keeps its height, and one too
    // far down keeps its column.
    for (const auto &c : cases)
        EXPECT_EQ(picker.ConfinePoint(c.in), c.out) << c.in.x() << "," << c.in.y();
    // The rectangle grows with the grid.
    picker.PointAt(QPoint(4 * TfrmQuickTable::kStep + 5, 5));
    // Pointing at the fifth column, the last, adds a sixth, so the limit moves right by one cell,
    // from 309 to 331. The limit has to be worked out from the current grid; a stored one would
    // keep the pointer off the new column.
    EXPECT_EQ(picker.ConfineRect().right(), 309 + TfrmQuickTable::kStep);
}

TEST_F(Tables, SixLayouts)
{
    TTableSettings s;
    // A border of 0 leaves the BORDER attribute out. The same settings object is used down to the
    // calendar, so the tag stays a bare <TABLE>, and later layouts inherit what is set here unless
    // it is changed again.
    s.Border = 0;
    s.CommentedText = true;
    s.PlainText = true;
    s.Layout = u"Classic"_s;
    EXPECT_EQ(GenerateTable(s), u"<TABLE>\r\n<TR>\r\n"
                                "\t<TD><!-- R:1 C:1 -->R:1 C:1</TD>\r\n\t<TD><!-- R:1 C:2 -->R:1 C:2</TD>\r\n</TR>\r\n"
                                "<TR>\r\n"
                                "\t<TD><!-- R:2 C:1 -->R:2 C:1</TD>\r\n\t<TD><!-- R:2 C:2 -->R:2 C:2</TD>\r\n</TR>\r\n"
                                "</TABLE>"_s);
    s.CommentedText = false;
    s.PlainText = false;
    s.Layout = u"ToolBar"_s;
    // Two buttons make two rows below the heading row. The wide cell of the first spans both,
    // which is why the second row has one cell.
    s.ToolBarButtons = 2;
    EXPECT_EQ(GenerateTable(s), u"<TABLE>\r\n"
                                "<TR>\r\n\t<TD WIDTH=\"20%\"> </TD>\r\n\t<TD WIDTH=\"80%\" ALIGN=\"CENTER\">Toolbar "
                                "Table</TD>\r\n</TR>\r\n"
                                "<TR>\r\n\t<TD></TD>\r\n\t<TD ROWSPAN=\"2\"> </TD>\r\n</TR>\r\n"
                                "<TR>\r\n\t<TD></TD>\r\n</TR>\r\n</TABLE>"_s);
    // The spans have to match the rows. The image cell covers 5 rows: the title row, the caption
    // row and the three short ones. The caption covers 4, its own row and those three.
    s.Layout = u"Presentation"_s;
    EXPECT_EQ(GenerateTable(s),
              u"<TABLE>\r\n<TR>\r\n\t<TD WIDTH=\"0\"></TD>\r\n\t<TD ALIGN=\"CENTER\" WIDTH=\"30%\"> Title </TD>\r\n"
              "\t<TD ALIGN=CENTER ROWSPAN=5 WIDTH=70%> Insert image here </TD>\r\n</TR>\r\n"
              "<TR>\r\n\t<TD></TD>\r\n\t<TD ROWSPAN=\"4\" ALIGN=\"LEFT\" VALIGN=\"TOP\">Insert caption here...</TD>\r\n"
              "</TR>\r\n"_s
                  + u"<TR>\r\n\t<TD></TD>\r\n</TR>\r\n"_s.repeated(3) + u"</TABLE>"_s);
    // The text cell spans its own row and the five short rows, 6 in all, so the footer starts on a
    // row that it does not reach.
    s.Layout = u"Header/Footer"_s;
    EXPECT_EQ(GenerateTable(s),
              u"<TABLE>\r\n<TR>\r\n\t<TD WIDTH=\"0\"></TD>\r\n\t<TD ALIGN=\"CENTER\" WIDTH=\"100%\"> Header </TD>\r\n"
              "</TR>\r\n<TR>\r\n\t<TD></TD>\r\n\t<TD ROWSPAN=\"6\" ALIGN=\"LEFT\" VALIGN=\"TOP\">Enter your text "
              "here...</TD>\r\n</TR>\r\n"_s
                  + u"<TR>\r\n\t<TD></TD>\r\n</TR>\r\n"_s.repeated(5)
                  + u"<TR>\r\n\t<TD></TD>\r\n\t<TD ALIGN=\"CENTER\"> Footer </TD>\r\n</TR>\r\n</TABLE>"_s);
    s.Layout = u"Margin"_s;
    EXPECT_EQ(GenerateTable(s), u"<TABLE>\r\n<TR>\r\n\t<TD ALIGN=\"LEFT\" VALIGN=\"TOP\" WIDTH=\"120\">Margin</TD>\r\n"
                                "\t<TD ALIGN=\"LEFT\" VALIGN=\"TOP\" WIDTH=\"520\">Main Text</TD>\r\n\t<TD></TD>\r\n"
                                "</TR>\r\n</TABLE>"_s);
    s.Layout = u"Calendar"_s;
    s.CalendarYear = 2026;
    s.CalendarRows = 2;
    s.PlainText = true;
    const QStringList calendar = GenerateTable(s).split(u"\r\n"_s);
    // The year spans 12 columns, the quarters 3 each, and the months one each, so the three
    // heading rows have the same width.
    EXPECT_EQ(calendar[2], u"\t<TD COLSPAN=\"12\" ALIGN=\"CENTER\"> 2026 </TD>"_s);
    EXPECT_EQ(calendar[5], u"\t<TD COLSPAN=\"3\" ALIGN=\"CENTER\"> Q1 </TD>"_s);
    EXPECT_EQ(calendar[11], u"\t<TD ALIGN=\"CENTER\"> JAN </TD>"_s);
    EXPECT_EQ(calendar[24], u"<TR>"_s);
    EXPECT_EQ(calendar[25], u"\t<TD>R:3 C:1</TD>"_s) << "the heading rows count as rows 1 and 2";
    EXPECT_EQ(calendar.last(), u"</TABLE>"_s);
    // In order: the table tag, the year row, four quarters with their row tags, twelve months with
    // theirs, two body rows of 14 lines, and the end tag: 53 lines. The text has no line break
    // after </TABLE>, or the split would give one more.
    EXPECT_EQ(calendar.size(), 1 + 3 + 4 + 2 + 12 + 2 + 2 * 14 + 1);

    s.Layout = u"Classic"_s;
    // Zero rows leave just the two table tags, and zero columns leave empty rows; neither is an
    // error. TableTagAttributes uses the first form to look at the tag alone.
    s.ClassicRows = 0;
    EXPECT_EQ(GenerateTable(s), u"<TABLE>\r\n</TABLE>"_s);
    s.ClassicRows = 2;
    s.ClassicCols = 0;
    EXPECT_EQ(GenerateTable(s), u"<TABLE>\r\n<TR>\r\n</TR>\r\n<TR>\r\n</TR>\r\n</TABLE>"_s);

    // Rows and cells are balanced for an independent checker.
    KVTEST_REQUIRE_PROGRAM(u"tidy"_s, "tidy");
    QString body;
    for (const QString &layout : {u"Classic"_s, u"ToolBar"_s, u"Calendar"_s, u"Presentation"_s, u"Header/Footer"_s,
                                  u"Margin"_s}) {
        TTableSettings t;
        // Fresh settings for each layout, so this page is built from the defaults and not from the
        // values changed above.
        t.Layout = layout;
        t.Summary = layout;
        body += GenerateTable(t) + u"\r\n"_s;
    }
    const QString file = home.path() + u"/tables.html"_s;
    ASSERT_TRUE(kvtest::writeFile(
        file, (u"<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n"_s + body + u"</body></html>\n"_s).toUtf8()));
    QProcess tidy;
    // The option -q drops the general remarks and -e asks for errors and warnings without the
    // corrected page, so the report holds messages about the markup.
    tidy.start(u"tidy"_s, {u"-q"_s, u"-e"_s, file});
    ASSERT_TRUE(tidy.waitForFinished(30000));
    const QString report = QString::fromUtf8(tidy.readAllStandardError() + tidy.readAllStandardOutput());
    // Old presentation attributes draw warnings; what must not appear is a row or cell out of place.
    for (const QString &line : report.split(u'\n')) {
        // The words that tidy uses when it has to repair the nesting: an end tag that is missing,
        // a tag it discards as unexpected, or one it inserts.
        const bool structure = line.contains(u"missing"_s) || line.contains(u"discarding"_s)
                               || line.contains(u"unexpected"_s) || line.contains(u"inserting"_s);
        EXPECT_FALSE(structure) << line.toStdString();
    }
}

TEST_F(Tables, TableTagAttributes)
{
    // A case changes the default settings through a function, so it states just what differs and
    // the expected tag shows the effect of that alone.
    struct Case {
        const char *name;
        std::function<void(TTableSettings &)> set;
        QString tag;
    };
    // A width that is not a number ("wide") or an empty height gives no attribute at all. A cell
    // colour equal to the system's button face counts as not chosen and is left out as well.
    const QList<Case> cases = {
        {"defaults", [](TTableSettings &) {}, u"<TABLE BORDER=\"1\">"_s},
        {"width in percent", [](TTableSettings &s) { s.Width = u"100"_s, s.WidthPercent = true; },
         u"<TABLE WIDTH=\"100%\" BORDER=\"1\">"_s},
        {"width in pixels", [](TTableSettings &s) { s.Width = u"100"_s; }, u"<TABLE WIDTH=\"100\" BORDER=\"1\">"_s},
        {"no number", [](TTableSettings &s) { s.Width = u"wide"_s, s.Height = QString(); }, u"<TABLE BORDER=\"1\">"_s},
        {"all in order",
         [](TTableSettings &s) {
             // Colours are held as blue, green, red, so 0x0000FF is written as #FF0000 and
             // 0xFF0000 as #0000FF. The border of 0 drops BORDER, the alignment is put in
             // capitals, and the summary is trimmed and its quotes are escaped.
             s.Height = u"50"_s, s.HeightPercent = true, s.Border = 0, s.Alignment = u"Center"_s, s.CellSpacing = 2,
             s.CellPadding = 3, s.CellColor = 0x0000FF, s.BorderLight = 0x00FF00, s.BorderDark = 0xFF0000,
             s.Summary = u"  Prices \"2026\"  "_s;
         },
         u"<TABLE HEIGHT=\"50%\" ALIGN=\"CENTER\" CELLSPACING=\"2\" CELLPADDING=\"3\" BGCOLOR=\"#FF0000\" "
         "BORDERCOLORLIGHT=\"#00FF00\" BORDERCOLORDARK=\"#0000FF\" SUMMARY=\"Prices &quot;2026&quot;\">"_s},
        {"a colour equal to the default",
         [](TTableSettings &s) { s.CellColor = ResolveSystemColor(clBtnFace); }, u"<TABLE BORDER=\"1\">"_s},
    };
    for (const Case &c : cases) {
        TTableSettings s;
        // With no rows, the whole result is the start tag, a line break and the end tag, so the
        // comparison is about the attributes.
        s.ClassicRows = 0;
        c.set(s);
        EXPECT_EQ(GenerateTable(s), c.tag + u"\r\n</TABLE>"_s) << c.name;
    }
}

TEST_F(Tables, WizardPagesAndFinish)
{
    // The short layouts end at the spacing page.
    Hook hook([](TTagDialog &d) {
        auto &w = static_cast<TfrmTableWizard &>(d);
        w.NextButtClick();
        // The margin layout has to be chosen before leaving this page, because the next page shows
        // the options of the chosen layout.
        w.optMarginT->setChecked(true);
        w.NextButtClick();
        EXPECT_TRUE(w.pnlLayouts->currentWidget() == w.pnlMargin);
        w.NextButtClick();
        w.SetColour(0, 0x0000FF);
        w.NextButtClick();
        EXPECT_EQ(w.PageControl1->currentWidget(), w.tabCellPosition);
        // isHidden() asks for the button's own state, whereas isVisible() would also be false when
        // the dialog around it is not on the screen.
        EXPECT_TRUE(w.NextButt->isHidden());
        EXPECT_FALSE(w.FinishButt->isHidden());
        EXPECT_EQ(w.Label4->text(), u"Click FINISH to insert the table into Korvex"_s);
        // Going back from the last page must undo what arriving there did: Next returns and the
        // hint changes back, or the user would be left without a way forward.
        w.BackButtClick();
        EXPECT_FALSE(w.NextButt->isHidden());
        EXPECT_EQ(w.Label4->text(), u"All units are in Pixels."_s);
        // Takes back the red cell colour set above. The expected table has no BGCOLOR, so a
        // restore that changed the display but not the setting would fail at the end.
        w.btnRestoreClick();
        w.accept();
    });
    TfrmTableWizard wizard;
    ASSERT_TRUE(wizard.ShowModal());
    // GenerateMargin() gives the rows without the table tags and ends with a line break, so the
    // end tag follows it directly.
    EXPECT_EQ(wizard.sResult, u"<TABLE BORDER=\"1\">\r\n"_s + GenerateMargin() + u"</TABLE>"_s);
}

TEST_F(Tables, WrapAndTableWizardCommandsKeepTheSelection)
{
    TKVDocument document;
    document.SetText(u"a cell b"_s);
    TDocumentTarget target(&document);
    // The arguments are a start and a length: 4 characters from position 2 are "cell". Wrapping
    // puts the tags around them and leaves the text on both sides alone.
    target.SetSelection(2, 4);
    WrapSelection(target, u"<TD>"_s, u"</TD>"_s);
    EXPECT_EQ(document.GetText(), u"a <TD>cell</TD> b"_s);

    // The wizard's table follows the selected text, which stays.
    TTagDialogRunner runner(nullptr);
    // The runner keeps a function that hands out the target's address. The target is declared
    // before the runner and so outlives it.
    runner.Register(u"TfrmTableWizard"_s, TableWizardRun([&target] { return &target; }));
    Hook hook([](TTagDialog &d) { d.accept(); });
    target.SetSelection(0, 1);
    EXPECT_TRUE(ShowTableWizard(target));
    EXPECT_TRUE(document.GetText().startsWith(u"a<TABLE BORDER=\"1\">\r\n<TR>"_s)) << document.GetText().toStdString();
    // The space after the "a" and the cell wrapped before are still there, so the table was
    // inserted and replaced nothing.
    EXPECT_TRUE(document.GetText().endsWith(u"</TABLE> <TD>cell</TD> b"_s));
}

TEST_F(Tables, FrameWizardModelAndText)
{
    TfrmFrameWizard w;
    w.NextButtClick();
    w.NextButtClick(); // the model is built on arriving at its page
    // The wizard starts with two strips of one frame each. ASSERT, because the panels are used by
    // index from here on.
    ASSERT_EQ(w.Panels().size(), 2);
    EXPECT_FALSE(w.BackButt->isEnabled());
    EXPECT_FALSE(w.btnDel->isEnabled()) << "a strip's first frame stays";
    // Clicking makes a frame the active one, and Add splits the active frame. Here the second
    // strip is divided into two frames side by side.
    w.PanelClick(w.Panels()[1]);
    w.btnAddClick();
    // After the leading "0" come the numbers of frames in the strips: one in the first and two in
    // the second, which has just been split.
    EXPECT_EQ(w.MinorCounts, (QStringList{u"0"_s, u"1"_s, u"2"_s}));
    // A strip with one frame is written as a bare FRAME, while a divided strip gets a FRAMESET of
    // its own in the other direction. The order of the frames is what ties them to the sizes in
    // ROWS and COLS.
    EXPECT_EQ(lines(w.CompileHTML()),
              lines({u"<FRAMESET ROWS=\"50%,50%\">"_s,
                     u"\t\t<FRAME NAME=\"\" SRC=\"\" MARGINHEIGHT=\"0\" MARGINWIDTH=\"0\" SCROLLING=\"AUTO\" NORESIZE>"_s,
                     u"\t<FRAMESET COLS=\"50%,50%\">"_s,
                     u"\t\t<FRAME NAME=\"\" SRC=\"\" MARGINHEIGHT=\"0\" MARGINWIDTH=\"0\" SCROLLING=\"AUTO\" NORESIZE>"_s,
                     u"\t\t<FRAME NAME=\"\" SRC=\"\" MARGINHEIGHT=\"0\" MARGINWIDTH=\"0\" SCROLLING=\"AUTO\" NORESIZE>"_s,
                     u"\t</FRAMESET>"_s, u"</FRAMESET>"_s, QString(), u"<NOFRAMES>"_s,
                     u"<!-- insert links here for people using browsers without frames capability -->"_s,
                     u"</NOFRAMES>"_s}));

    // The fields write into the active frame; a border dragged too far is refused.
    TFramePanel *second = w.Panels()[2];
    // Has to come before the fields are filled in, since they write to whichever frame is active.
    // Deleting is allowed now because this is not the first frame of its strip.
    w.PanelClick(second);
    EXPECT_TRUE(w.btnDel->isEnabled());
    w.txtName->setText(u"main"_s);
    w.txtURL->setText(u"main.htm"_s);
    w.cmbScrolling->setCurrentIndex(2);
    // Checking the box leaves NORESIZE out of the tag, as the expected text for this frame shows.
    w.chkResize->setChecked(true);
    w.txtDescription->setText(u"desc.htm"_s);
    w.txtALT->setText(u"noframes.htm"_s);
    TFramePanel *first = w.Panels()[1];
    // Would leave the frame exactly 2 pixels wide, which is still refused. The next try would take
    // the whole width of the neighbour. A refused drag must change nothing, or the percentages
    // below would be off.
    EXPECT_FALSE(w.DragBorder(first, true, -first->width() + 2)) << "2 pixels or narrower";
    EXPECT_FALSE(w.DragBorder(first, true, second->width())) << "past the neighbour's far edge";
    // Dragging 60 pixels to the right moves the split from 50/50 to 70/30. The drag of -40 between
    // the strips takes the first from 50 to 30 percent of the height in the same way, so the pairs
    // still add up to 100.
    EXPECT_TRUE(w.DragBorder(first, true, 60));
    EXPECT_TRUE(w.DragBorder(w.Panels()[0], false, -40)); // the border between the strips
    const QStringList text = w.CompileHTML();
    EXPECT_EQ(text[0], u"<FRAMESET ROWS=\"30%,70%\">"_s);
    EXPECT_EQ(text[2], u"\t<FRAMESET COLS=\"70%,30%\">"_s);
    EXPECT_EQ(text[4], u"\t\t<FRAME NAME=\"main\" SRC=\"main.htm\" MARGINHEIGHT=\"0\" MARGINWIDTH=\"0\" "
                       "SCROLLING=\"YES\" LONGDESC=\"desc.htm\">"_s);
    EXPECT_EQ(text[9], u"\t<P> <A HREF=\"noframes.htm\" NAME=\"Frame Links to noframes.htm\">Frame Link: "
                       "noframes.htm</A>"_s);
    // Deleting gives the space to the frame before it.
    w.btnDelClick();
    EXPECT_EQ(w.Panels().size(), 2);
    EXPECT_EQ(w.CompileHTML()[1].startsWith(u"\t\t<FRAME"_s), true);
    EXPECT_EQ(w.CompileHTML()[2].startsWith(u"\t\t<FRAME"_s), true) << "a one-frame strip has no inner FRAMESET";

    // A frame of 2 percent or less is not split again.
    TfrmFrameWizard narrow;
    narrow.spnNum->setValue(1);
    narrow.NextButtClick();
    narrow.NextButtClick();
    int splits = 0;
    // The limit of 20 ends the loop if the Add button should stay enabled, so a mistake in the
    // width rule gives a failure and not a test that hangs.
    while (narrow.btnAdd->isEnabled() && splits < 20) {
        narrow.btnAddClick();
        ++splits;
    }
    EXPECT_LT(splits, 20);
    EXPECT_LE(narrow.Active()->iWidth, 2);
    // Starting from one frame, each split adds one more. The space after the word keeps <FRAMESET
    // out of the count.
    EXPECT_EQ(lines(narrow.CompileHTML()).count(u"<FRAME "_s), splits + 1);
}

TEST_F(Tables, FrameWizardFollowsTheSelectionAndRemovesTheBody)
{
    TKVDocument document;
    document.SetText(u"<HTML><BODY bgcolor=white>\r\n[x]\r\n</BODY ></HTML>"_s);
    TDocumentTarget target(&document);
    target.SetSelection(document.GetText().indexOf(u"[x]"_s), 3);
    TTagDialogRunner runner(nullptr);
    runner.RegisterDialog<TfrmFrameWizard>(u"TfrmFrameWizard"_s, false);
    // Filled by the hook and compared afterwards, so it is declared before the hook that refers to
    // it.
    QString built;
    Hook hook([&built](TTagDialog &d) {
        auto &w = static_cast<TfrmFrameWizard &>(d);
        w.spnNum->setValue(1);
        w.NextButtClick();
        w.NextButtClick();
        // Taken just before accepting, so the test compares what the wizard had at that moment
        // with what reached the document.
        built = lines(w.CompileHTML());
        w.accept();
    });
    ASSERT_TRUE(ShowFrameWizard(target));
    // Just the two BODY tags are removed, with the attribute in one and the space inside the
    // other. The text and line breaks between them stay, and the frames follow the selected [x].
    EXPECT_EQ(document.GetText(), u"<HTML>\r\n[x]"_s + built + u"\r\n</HTML>"_s);
}

// The layout pictures: each layout's cells lie in the picture and do not overlap, as many as its
// table has in its first rows; the border preview shows the chosen colours where a table would.
TEST_F(Tables, LayoutPicturesAndBorderPreviewAreDrawnFromTheSettings)
{
    // The counts are those of the drawing. For the calendar they are one year cell, four quarters
    // and 48 more, which is four rows of twelve.
    const struct {
        const char *layout;
        int cells;
    } layouts[] = {{"Classic", 4}, {"ToolBar", 7}, {"Calendar", 1 + 4 + 48}, {"Presentation", 3},
                   {"Header/Footer", 3}, {"Margin", 2}};
    for (const auto &l : layouts) {
        const QList<QRectF> cells = TableLayoutCells(QString::fromLatin1(l.layout));
        EXPECT_EQ(cells.size(), l.cells) << l.layout;
        double area = 0;
        for (int i = 0; i < cells.size(); ++i) {
            // The cells are given as fractions of the picture, so they have to lie in a square of
            // side 1. The small margin allows for rounding in sums such as twelve twelfths.
            EXPECT_TRUE(QRectF(0, 0, 1, 1).adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(cells[i])) << l.layout;
            area += cells[i].width() * cells[i].height();
            for (int j = i + 1; j < cells.size(); ++j)
                EXPECT_LT(cells[i].intersected(cells[j]).width() * cells[i].intersected(cells[j]).height(), 1e-9)
                    << l.layout << " cells " << i << " and " << j;
        }
        // Together with the checks that no two cells overlap, a total area of 1 means that there
        // are no gaps either. The area alone could not show that, since an overlap could hide a
        // gap of the same size.
        EXPECT_NEAR(area, 1.0, 1e-9) << l.layout << ": the cells fill the table";
        const QImage picture = TableLayoutPicture(QString::fromLatin1(l.layout), QSize(48, 36), QPalette()).toImage();
        ASSERT_FALSE(picture.isNull());
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                colours.insert(picture.pixel(x, y));
        EXPECT_GE(colours.size(), 3) << l.layout << ": lines, cells and the first cell";
    }
    // A layout name that is not known gives no cells and does not fall back to another layout's
    // drawing.
    EXPECT_TRUE(TableLayoutCells(u"Unknown"_s).isEmpty());

    TfrmTableWizard wizard;
    // The low byte is red, so 0x00CCFFFF is red 255, green 255, blue 204, the colour expected from
    // the preview further down.
    wizard.SetColour(0, 0x00CCFFFF); // BGR: a light yellow cell colour
    wizard.SetColour(1, 0x000000FF); // red light border
    wizard.SetColour(2, 0x00FF0000); // blue dark border
    wizard.spnBorderThickness->setValue(3);
    // grab() draws the widget into a picture even though the wizard has not been shown yet.
    const QImage preview = wizard.panbackground->grab().toImage();
    EXPECT_EQ(QColor(preview.pixel(1, 1)), QColor(255, 0, 0)) << "top left: the light colour";
    // With a thickness of 3, a point one pixel in from a corner lies within the border: the light
    // colour at the top left and the dark one at the bottom right.
    EXPECT_EQ(QColor(preview.pixel(preview.width() - 2, preview.height() - 2)), QColor(0, 0, 255)) << "the dark colour";
    EXPECT_EQ(QColor(preview.pixel(preview.width() / 4, preview.height() / 4 + 2)), QColor(255, 255, 204))
        << "the cell colour";
    // Without a border, the same corner point shows the cell colour, so the preview has to follow
    // the number as it changes.
    wizard.spnBorderThickness->setValue(0);
    EXPECT_EQ(QColor(wizard.panbackground->grab().toImage().pixel(1, 1)), QColor(255, 255, 204)) << "no border";

    // The wizard picture stays off the layout, colour and spacing pages.
    wizard.show();
    // One entry for each page in order. Pages 1, 3 and 4, for layout, colours and spacing, need
    // the room that the picture takes up.
    const QList<bool> shown = {true, false, true, false, false, true};
    for (int page = 0; page < shown.size(); ++page) {
        EXPECT_EQ(wizard.imgWizard->isVisible(), shown[page]) << "page " << page;
        wizard.NextButtClick();
    }
}

// The image and frames wizards carry pictures of their own subject: the image wizard's beside every
// page, the frames wizard's on its first two pages with the arrangement drawn as rows or columns.
// The side picture as a screen of a given depth shows it.
class TPictureAtDepth : public TWizardPicture {
public:
    // The depth is passed in, so one machine can test the drawing for screens that it does not
    // have.
    TPictureAtDepth(int depth, TWizardSubject subject) : TWizardPicture(nullptr, subject), m_depth(depth) {}

protected:
    // Takes the place of the screen's own depth; the drawing code has to ask through this method
    // for the test to have an effect.
    int ColourDepth() const override { return m_depth; }

private:
    int m_depth;
};

TEST_F(Tables, WizardPictureIsFlatAtEightBitsOrFewer)
{
    // The sixteen standard colours a 256-colour screen always shows.
    const QSet<QRgb> standard = {0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080,
                                 0xff008080, 0xffc0c0c0, 0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00,
                                 0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff};
    for (const TWizardSubject subject : {TWizardSubject::Table, TWizardSubject::Image, TWizardSubject::Frames})
        for (const int depth : {1, 4, 8, 15, 16, 24, 32}) {
            // A new picture for each pair of subject and depth, so nothing drawn for an earlier
            // depth can be shown again.
            TPictureAtDepth picture(depth, subject);
            picture.resize(96, 220);
            // In this format pixel() reports full opacity, which matches the ff at the front of
            // the sixteen constants.
            const QImage image = picture.grab().toImage().convertToFormat(QImage::Format_RGB32);
            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    colours.insert(image.pixel(x, y));
            // subtract() changes the set itself, so the size printed below is the number of
            // colours outside the sixteen and not the total.
            const bool flat = colours.subtract(standard).isEmpty();
            // Checks both directions: at a depth of 8 or less no other colour may appear, and from
            // 15 upwards there must be some, so a picture that was flat everywhere would fail too.
            EXPECT_EQ(flat, depth <= 8) << "depth " << depth << ", subject " << int(subject) << ", "
                                        << colours.size() << " colours outside the standard sixteen";
        }
}

TEST_F(Tables, ImageAndFramesWizardsShowTheirPictures)
{
    TfrmImageWiz image;
    image.show();
    // The picture is checked before each step, and the step in the middle goes on through the
    // Advanced button, so the pages on that route are covered.
    for (int step = 0; step < 3; ++step) {
        EXPECT_TRUE(image.imgSwirl->isVisible()) << "page " << image.PageIndex();
        step == 1 ? image.butAdvancedClick() : image.butNextClick();
    }
    // Made without a subject, this draws the table picture. It gets the same size, because images
    // of different sizes are unequal whatever they show.
    TWizardPicture table;
    table.resize(image.imgSwirl->size());
    EXPECT_NE(image.imgSwirl->grab().toImage(), table.grab().toImage()) << "a picture, not a table";

    TfrmFrameWizard frames;
    frames.show();
    EXPECT_TRUE(frames.pb1->isVisible());
    frames.NextButtClick();
    EXPECT_TRUE(frames.pb2->isVisible());
    EXPECT_FALSE(frames.pb1->isVisible());
    EXPECT_NE(frames.pb1->grab().toImage(), image.imgSwirl->grab().toImage());
    // The first strip is filled: along the top for rows, down the left side for columns.
    const QColor base = frames.palette().color(QPalette::Base);
    // The two points used below lie near the top right and bottom left corners. A strip along the
    // top covers the first, a strip down the left side the second, so they tell the two
    // arrangements apart.
    const QImage rows = frames.imgRowCol->pixmap().toImage();
    ASSERT_FALSE(rows.isNull());
    EXPECT_NE(QColor(rows.pixel(rows.width() - 8, 6)), base);
    EXPECT_EQ(QColor(rows.pixel(6, rows.height() - 6)), base);
    // Index 1 is columns. The picture is fetched anew because changing the choice draws another
    // one, and the expected colours of the two points change places.
    frames.cmbRowCol->setCurrentIndex(1);
    const QImage columns = frames.imgRowCol->pixmap().toImage();
    EXPECT_EQ(frames.imgRowCol->property("kvPicture").toString(), u"COL_PICTURE"_s);
    EXPECT_EQ(QColor(columns.pixel(columns.width() - 8, 6)), base);
    EXPECT_NE(QColor(columns.pixel(6, columns.height() - 6)), base);
    frames.NextButtClick();
    EXPECT_FALSE(frames.pb2->isVisible()) << "the model page has the room to itself";
}
