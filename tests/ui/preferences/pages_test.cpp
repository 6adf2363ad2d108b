// The option pages: every control survives record -> page -> record, and each page's own rules
// (the filter list, the undo depth, the two backgrounds, file types, the replacement grid, the server
// grid, the preview switch).

#include "common/testsupport.h"
#include "core/appservices.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "ui/preferences/generalpages.h"
#include "ui/preferences/preferences.h"
#include "ui/preferences/programpages.h"
#include "ui/widgets/colourgrid.h"
#include "ui/widgets/sortgrid.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QFileInfo>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// These tests build the pages directly, without the dialog around them, and pass records in and
// out by hand. The options object is still needed, because some pages work on the global options
// as well as on the record.
class Pages : public ::testing::Test {
protected:
    void SetUp() override { KorvexOptions = new TKorvexOptions(nullptr); }
    // The pointer is cleared after the delete, so code running between two tests finds null
    // instead of a freed object.
    void TearDown() override
    {
        delete KorvexOptions;
        KorvexOptions = nullptr;
    }
    kvtest::ScopedKorvexHome home;
};

// Shows the record in a fresh page and hands the page's values back into a fresh copy.
template <class Page>
TKVPreferences roundTrip(TKVPreferences &in)
{
    // A new page is built for each call, so nothing a control kept from an earlier record can hide
    // a value that was not loaded.
    Page page;
    page.LoadFromPreferences(in);
    TKVPreferences out = in;
    // Whatever the page hands back must come from its controls, not from the record it was given.
    out = TKVPreferences();
    // Groups that belong to other pages stay at their defaults in the result. Callers therefore
    // compare the one group the page is responsible for and not the whole record.
    page.SaveToPreferences(out);
    return out;
}

// Two records per page that differ in every field from each other.
TKVPreferences filledA()
{
    // The switches of General, Editor and HTML alternate here and have the opposite values in
    // filledB. A control stuck in one state may pass with one record but fails with the other.
    TKVPreferences p;
    // The values are assigned by position, in the order in which the members are declared. If that
    // order changes, these lines have to change with it, and the compiler will not point out two
    // swapped members of the same type.
    p.General = {true, false, true, false, true, false, true, false, 7, 25, true, false};
    p.Editor = {true, false, true, false, true, false, 8, 120, true, false, true, false, true, 2};
    p.HTML = {true, false, true, false, true, false, true};
    p.CodeCompletion = {true, false, 1, 2500, 2, true, false};
    p.Environment = {true, false, true, u"FF0000"_s, false, u"/pics/back.png"_s, true};
    p.FileTypes = {u"htm"_s, u"old"_s, {u"htm"_s, u"php"_s}};
    // The second filter has a mask with a blank in it, which must keep its quotes on the way
    // through the page. It would otherwise not come back as the same line.
    p.FileFilter.Filters = {u"HTML Files=*.htm,*.html"_s, u"Odd=\"a b\",*.x"_s};
    p.Directories = {u"/p"_s, u"/t"_s, u"/a"_s, true, u"/d"_s, u"/g"_s};
    p.AutoReplace.Replacements = {u"C:/site=http://example.com"_s, u"a=b"_s};
    p.Publishing = {true, false, true, false, 2, 1};
    p.Pexor = {false, true, false, true, false, false, true, false, 30, 500};
    p.Browsers = {{u"One"_s, u"Two"_s}, {u"/usr/bin/one"_s, u"/opt/two"_s}};
    // The empty entries are written out because the page hands its blank rows back too, and the
    // comparison covers the full lists.
    p.Servers.LocalDirs = {u"/srv/a"_s, u"/srv/b"_s, u""_s, u""_s, u""_s, u""_s};
    p.Servers.ServerPaths = {u"http://a/"_s, u"http://b/"_s, u""_s, u""_s, u""_s, u""_s};
    p.Servers.UseServers = false;
    return p;
}

// The counterpart of filledA also takes the other extremes: empty filter, browser and extension
// lists, no background picture, and longer tables for the replacements and the servers.
TKVPreferences filledB()
{
    TKVPreferences p;
    p.General = {false, true, false, true, false, true, false, true, 300, 1, false, true};
    p.Editor = {false, true, false, true, false, true, 1, 4096, false, true, false, true, false, 4};
    p.HTML = {false, true, false, true, false, true, false};
    p.CodeCompletion = {false, true, 2, 5000, 1, false, true};
    p.Environment = {false, true, false, u"0000FF"_s, true, QString(), false};
    p.FileTypes = {u"html"_s, u"bak"_s, {}};
    p.FileFilter.Filters = {};
    p.Directories = {u""_s, u"/x"_s, u"/y"_s, false, u"/z"_s, u"/w"_s};
    // Seven pairs are one more than the six rows the replacement grid has at least, so it has to
    // grow to show them.
    p.AutoReplace.Replacements = {u"1=2"_s, u"3=4"_s, u"5=6"_s, u"7=8"_s, u"9=10"_s, u"11=12"_s, u"13=14"_s};
    p.Publishing = {false, true, false, true, 0, 2};
    p.Pexor = {true, false, true, false, true, false, false, true, 3, 1000000};
    p.Browsers = {};
    // The numbers in the texts make each row different, so a lost or swapped row shows up in the
    // comparison.
    for (int i = 0; i < 7; ++i) {
        p.Servers.LocalDirs << u"/l"_s + QString::number(i);
        p.Servers.ServerPaths << u"http://s"_s + QString::number(i);
    }
    p.Servers.UseServers = true;
    return p;
}

} // namespace

TEST_F(Pages, EveryControlSurvivesRecordToPageToRecord)
{
    // The loop variable is a copy on purpose: the elements of an initializer list are const, while
    // roundTrip takes a reference that is not.
    for (TKVPreferences in : {filledA(), filledB()}) {
        // The undo depth differs between the two records, so a failure message tells which of them
        // was in use.
        SCOPED_TRACE(in.General.UndoLevel);
        EXPECT_EQ(roundTrip<TfrmPrefGeneral>(in).General, in.General);
        EXPECT_EQ(roundTrip<TfrmPrefEditing>(in).Editor, in.Editor);
        EXPECT_EQ(roundTrip<TfrmPrefHTML>(in).HTML, in.HTML);
        EXPECT_EQ(roundTrip<TfrmPrefCodeCompletion>(in).CodeCompletion, in.CodeCompletion);
        EXPECT_EQ(roundTrip<TfrmPrefEnvironment>(in).Environment, in.Environment);
        EXPECT_EQ(roundTrip<TfrmPrefFileTypes>(in).FileTypes, in.FileTypes);
        EXPECT_EQ(roundTrip<TfrmPrefFileFilter>(in).FileFilter.Filters, in.FileFilter.Filters);
        EXPECT_EQ(roundTrip<TfrmPrefDirectories>(in).Directories, in.Directories);
        EXPECT_EQ(roundTrip<TfrmPrefAutoReplace>(in).AutoReplace.Replacements, in.AutoReplace.Replacements);
        EXPECT_EQ(roundTrip<TfrmPrefPublishing>(in).Publishing, in.Publishing);
        EXPECT_EQ(roundTrip<TfrmPrefBrowsers>(in).Browsers, in.Browsers);
        EXPECT_EQ(roundTrip<TfrmPrefServers>(in).Servers, in.Servers);
        // Without the browser control the viewer choice reads "Korvex Viewer": UseIE comes back off.
        TPrefPexor pexor = in.Pexor;
        pexor.UseIE = false;
        EXPECT_EQ(roundTrip<TfrmPrefPEXOR>(in).Pexor, pexor);
    }
}

// The rate box is tested in both states of the switch, whatever the record held. The depth is read
// from the control itself with no saving in between, so the change from 0 to 1 has to happen in
// the box.
TEST_F(Pages, GeneralPageRepairsTheUndoDepthAndFollowsAutoSave)
{
    TKVPreferences p = filledA();
    TfrmPrefGeneral page;
    page.LoadFromPreferences(p);
    // The comparison with the record's own value covers loading: the box must be right before
    // anybody clicks the switch.
    EXPECT_TRUE(page.txtSaveRate->isEnabled() == p.General.AutoSave);
    page.chkAutoSave->setChecked(true);
    EXPECT_TRUE(page.txtSaveRate->isEnabled());
    page.chkAutoSave->setChecked(false);
    EXPECT_FALSE(page.txtSaveRate->isEnabled());
    page.txtUndoLevel->setValue(0);
    EXPECT_EQ(page.txtUndoLevel->value(), 1);
}

// The steps share one page, and the counts build on each other: 8 default filters, 9 after "Pages"
// is added, and then down to none. The page keeps its lines in a working list, and the list box
// shows the same data in another form.
TEST_F(Pages, FileFilterListAddsRemovesAndShows)
{
    TKVPreferences p;
    p.FileFilter.Filters = TKorvexOptions::DefaultFilters();
    TfrmPrefFileFilter page;
    page.LoadFromPreferences(p);
    ASSERT_EQ(page.lbFilters->count(), 8);
    // The first filter is selected by loading alone, so its description and its two masks already
    // fill the boxes on the right.
    EXPECT_EQ(page.lbFilters->item(0)->text(), u"HTML Files (*.htm;*.html)"_s);
    EXPECT_EQ(page.txtFilterDesc->text(), u"HTML Files"_s);
    EXPECT_EQ(page.lbFilterExt->count(), 2);

    // A description already listed, in any case, changes nothing; a new one goes on top, empty.
    page.AddFilter(u"html files"_s);
    EXPECT_EQ(page.lbFilters->count(), 8);
    page.AddFilter(u"Pages"_s);
    ASSERT_EQ(page.lbFilters->count(), 9);
    EXPECT_EQ(page.lbFilters->item(0)->text(), u"Pages ()"_s);
    // A filter is kept as description, "=" and masks separated by commas. The list box shows the
    // same line with brackets and semicolons, so a filter without masks is "Pages=" here and
    // "Pages ()" there.
    EXPECT_EQ(page.WorkingList().first(), u"Pages="_s);
    // A mask twice changes nothing; masks go in on top and the line follows.
    page.AddExtension(u"*.php"_s);
    page.AddExtension(u"*.PHP"_s);
    page.AddExtension(u"*.phtml"_s);
    // "*.php" goes in first, "*.PHP" is the same mask in other letters and is dropped, and
    // "*.phtml" lands on top. That leaves "*.phtml,*.php" in the stored line.
    EXPECT_EQ(page.WorkingList().first(), u"Pages=*.phtml,*.php"_s);
    EXPECT_EQ(page.lbFilters->item(0)->text(), u"Pages (*.phtml;*.php)"_s);
    // A "=" in the description would break the line: it is refused.
    int boxes = 0;
    // The hook counts the boxes and answers them, so the refusal can be checked without a window
    // waiting for a click.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &) { ++boxes; return idOK; });
    page.AddFilter(u"a=b"_s);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(page.lbFilters->count(), 9);

    // Removing the last filter shows the one before it; removing the only one empties the boxes.
    page.lbFilters->setCurrentRow(8);
    // Row 8 is the last of nine, so no row moves up into its place, and the selection has to step
    // back to row 7.
    page.RemoveFilter();
    EXPECT_EQ(page.lbFilters->currentRow(), 7);
    EXPECT_EQ(page.txtFilterDesc->text(), u"ASP Files"_s);
    // The loop relies on a filter being selected after every removal. If the page lost its
    // selection, the count would stop falling and the loop would not end.
    while (page.lbFilters->count() > 1)
        page.RemoveFilter();
    page.RemoveFilter();
    EXPECT_TRUE(page.txtFilterDesc->text().isEmpty());
    EXPECT_EQ(page.lbFilterExt->count(), 0);
    TKVPreferences out;
    page.SaveToPreferences(out);
    EXPECT_TRUE(out.FileFilter.Filters.isEmpty());
}

TEST_F(Pages, CommaTextKeepsQuotedItemsWhole)
{
    // The blank after the comma is dropped, the empty item between two commas disappears, and the
    // quotes come off while the blank inside them stays.
    EXPECT_EQ(TfrmPrefFileFilter::SplitCommaText(u"*.a, *.b,,\"x y\""_s), (QStringList{u"*.a"_s, u"*.b"_s, u"x y"_s}));
    // Quotes are added only where they are needed: the plain mask goes without, the item with a
    // blank gets them, and a quote inside an item is doubled as well.
    EXPECT_EQ(TfrmPrefFileFilter::JoinCommaText({u"*.a"_s, u"x y"_s, u"q\"r"_s}), u"*.a,\"x y\",\"q\"\"r\""_s);
}

// Ticking one background clears the other. The colour is a separate matter: the grid can show only
// its own cells, so the page must not replace a stored colour it has no cell for.
TEST_F(Pages, EnvironmentBackgroundsExcludeEachOtherAndKeepAnOddColour)
{
    TKVPreferences p;
    p.Environment.BackgroundColor = u"123456"_s; // none of the sixteen cells
    TfrmPrefEnvironment page;
    page.LoadFromPreferences(p);
    // The grid has to select something for a colour it does not contain, and that is cell 8. The
    // stored text must survive this, as the first save below shows.
    EXPECT_EQ(page.colorBackground->ForegroundIndex(), 8);
    page.chkBackgroundColor->setChecked(true);
    page.chkBackgroundImage->setChecked(true);
    EXPECT_FALSE(page.chkBackgroundColor->isChecked());
    // Clearing the picture does not bring the colour back: both switches may be off at the same
    // time.
    page.chkBackgroundImage->setChecked(false);
    EXPECT_FALSE(page.chkBackgroundColor->isChecked());
    TKVPreferences out = p;
    page.SaveToPreferences(out);
    EXPECT_EQ(out.Environment.BackgroundColor, u"123456"_s);
    // Another cell chosen: its colour is stored.
    page.colorBackground->SetForegroundIndex(page.colorBackground->ColorToIndex(QColor(255, 0, 0)));
    page.SaveToPreferences(out);
    // Red is one of the cells, and the choice is stored as six hexadecimal digits with red first,
    // so QColor(255, 0, 0) becomes FF0000.
    EXPECT_EQ(out.Environment.BackgroundColor, u"FF0000"_s);
}

// The button beside "Korvex Sound FX" opens the desktop's own sound settings, else a mixer for any
// desktop; with none installed it is disabled and says why.
TEST(SoundSettings, TheDesktopsOwnSettingsElseAMixer)
{
    // Each row gives the desktop's name, the programs installed and the command expected. The name
    // may be a list separated by colons and is compared without case. With XFCE the mixer wins
    // although GNOME's settings are installed too, as those belong to another desktop. GNOME
    // without its own settings program falls back to the mixer, and an empty command means there
    // is nothing to start.
    const struct {
        const char *desktop;
        QStringList installed;
        QStringList command;
    } cases[] = {
        {"ubuntu:GNOME", {u"gnome-control-center"_s, u"pavucontrol"_s}, {u"gnome-control-center"_s, u"sound"_s}},
        {"KDE", {u"systemsettings5"_s, u"pavucontrol"_s}, {u"systemsettings5"_s, u"kcm_pulseaudio"_s}},
        {"kde", {u"systemsettings"_s}, {u"systemsettings"_s, u"kcm_pulseaudio"_s}},
        {"XFCE", {u"pavucontrol"_s, u"gnome-control-center"_s}, {u"pavucontrol"_s}},
        {"GNOME", {u"pavucontrol-qt"_s}, {u"pavucontrol-qt"_s}},
        {"", {u"pavucontrol"_s}, {u"pavucontrol"_s}},
        {"MATE", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desktop);
        // The lookup is passed in as a function, so the result depends on the table and not on
        // what is installed on the machine.
        EXPECT_EQ(SoundSettingsCommand(QString::fromLatin1(c.desktop),
                                       [&](const QString &program) { return c.installed.contains(program); }),
                  c.command);
    }
}

// An empty folder serves as the whole PATH, so no mixer of the machine can be found. A small
// script put there later under the mixer's name takes its part and leaves a file as proof that it
// ran.
TEST_F(Pages, SoundSettingsButtonStartsTheMixerOrIsDisabled)
{
    QTemporaryDir bin;
    kvtest::ScopedEnv env;
    env.set("XDG_CURRENT_DESKTOP", u"XFCE"_s);
    env.set("PATH", bin.path());
    {
        // This page is built and dropped while the folder is still empty. The one that is to find
        // the mixer has to be a new page, built after the script exists.
        TfrmPrefEnvironment page;
        EXPECT_FALSE(page.btnSpeed->isEnabled());
        EXPECT_FALSE(page.btnSpeed->toolTip().isEmpty());
    }
    const QString started = bin.filePath(u"started"_s);
    // The script works with this short PATH because the shell is named by its full path and echo
    // is built into it.
    ASSERT_TRUE(kvtest::writeFile(bin.filePath(u"pavucontrol"_s), "#!/bin/sh\necho \"$@\" > '" + started.toUtf8() + "'\n", true));
    TfrmPrefEnvironment page;
    ASSERT_TRUE(page.btnSpeed->isEnabled());
    page.btnSpeed->click();
    // The script runs in a process of its own, so its file appears some time after the click. The
    // loop looks every 50 ms and gives up after 100 rounds, about five seconds.
    for (int i = 0; i < 100 && !QFileInfo::exists(started); ++i)
        QThread::msleep(50);
    EXPECT_TRUE(QFileInfo::exists(started));
}

// An extension typed with its dot is stored as typed and found without it: files of that extension
// are documents, and the kind chosen for it is the kind they open as.
TEST_F(Pages, FileTypesStoreTheKindAtOnceAndExtensionsAsTyped)
{
    TKVPreferences p;
    // The list is taken from the options as they stand, so the later size checks compare with this
    // number and not with a fixed one.
    KorvexOptions->GetExtensions(p.FileTypes.Extensions);
    TfrmPrefFileTypes page;
    page.LoadFromPreferences(p);
    ASSERT_GT(page.lstExtensions->count(), 0);
    EXPECT_EQ(page.lstExtensions->currentItem()->text(), u"htm"_s);
    EXPECT_EQ(page.cmbFileTypes->currentText(), u"HTML File"_s);
    page.cmbFileTypes->setCurrentIndex(5);
    // QComboBox emits activated only when the user makes a choice, not on setCurrentIndex, so the
    // signal is sent by hand. The kind is stored at that moment, without saving the page, and is
    // one higher than the index: entry 5 gives 6, and entry 1 further down gives 2.
    Q_EMIT page.cmbFileTypes->activated(5);
    EXPECT_EQ(KorvexOptions->GetFileType(u"htm"_s), 6);

    page.AddExtension(u".HTM"_s); // already an extension
    page.AddExtension(u".zz"_s);
    page.AddExtension(u"zz"_s);   // the same one
    TKVPreferences out;
    page.SaveToPreferences(out);
    EXPECT_EQ(out.FileTypes.Extensions.count(u".zz"_s), 1);
    EXPECT_FALSE(out.FileTypes.Extensions.contains(u"zz"_s));
    // Of the three additions only ".zz" counts. ".HTM" matches "htm" once dot and case are set
    // aside, and "zz" matches the ".zz" just added.
    EXPECT_EQ(out.FileTypes.Extensions.size(), p.FileTypes.Extensions.size() + 1);
    // A new extension goes to the end of the list, so the last row is ".zz". It has to be the
    // current row before a kind is chosen, because the kind is stored for the current extension.
    page.lstExtensions->setCurrentRow(page.lstExtensions->count() - 1);
    page.cmbFileTypes->setCurrentIndex(1);
    Q_EMIT page.cmbFileTypes->activated(1);
    // Saving the page fills the record only. The options learn of the new extension through this
    // call, which must come before they are asked about it.
    KorvexOptions->SetExtensions(out.FileTypes.Extensions);
    EXPECT_TRUE(KorvexOptions->IsDocumentExtension(u"zz"_s));
    EXPECT_TRUE(KorvexOptions->IsDocumentExtension(u".ZZ"_s));
    EXPECT_EQ(KorvexOptions->GetFileType(u"zz"_s), 2);
    // Removing asks first.
    page.lstExtensions->setCurrentRow(0);
    ScopedMessageBoxHook no([](const MessageBoxRequest &r) {
        EXPECT_EQ(r.Text, u"Do you want to remove this File Extension?"_s);
        return idNo;
    });
    // The hook answers No, so the extension must still be there when the page is saved again.
    page.RemoveExtension();
    page.SaveToPreferences(out);
    EXPECT_EQ(out.FileTypes.Extensions.size(), p.FileTypes.Extensions.size() + 1);
}

// The switch is turned off and on again, so both directions are tested whatever the record held.
// One radio button stands for the group it belongs to.
TEST_F(Pages, CodeCompletionGroupFollowsTheSwitch)
{
    TKVPreferences p = filledB();
    TfrmPrefCodeCompletion page;
    page.LoadFromPreferences(p);
    EXPECT_TRUE(page.radTagCode->isChecked());
    page.chkCodeCompletion->setChecked(false);
    EXPECT_FALSE(page.radActiveCode->isEnabled());
    page.chkCodeCompletion->setChecked(true);
    EXPECT_TRUE(page.radActiveCode->isEnabled());
}

// The grid has at least six rows, filled or not, and grows beyond that. The number of rows
// therefore says little about the number of pairs, and the last check counts the saved pairs
// instead.
TEST_F(Pages, AutoReplaceGridKeepsSixRowsAndOffersReplace)
{
    TKVPreferences p;
    p.AutoReplace.Replacements = {u"old=new"_s};
    TfrmPrefAutoReplace page;
    page.LoadFromPreferences(p);
    EXPECT_EQ(page.stgPublish->RowCount(), 6);
    page.txtReplace->setText(u"OLD"_s);
    page.txtWith->setText(u"x"_s);
    EXPECT_TRUE(page.butPubAdd->isEnabled());
    // "OLD" finds the existing "old" without regard to case, so the button offers to replace that
    // pair instead of adding a second one.
    EXPECT_EQ(page.butPubAdd->text(), u"&Replace"_s);
    page.AddOrReplace();
    // Cells takes the column first: column 1 holds the replacement text, and row 0 is the pair
    // that was there from the start.
    EXPECT_EQ(page.stgPublish->Cells(1, 0), u"x"_s);
    page.txtReplace->setText(u"other"_s);
    EXPECT_EQ(page.butPubAdd->text(), u"&Add"_s);
    page.txtWith->clear();
    EXPECT_FALSE(page.butPubAdd->isEnabled());
    for (int i = 0; i < 6; ++i)
        page.PlacePair(u"k"_s + QString::number(i), u"v"_s);
    EXPECT_EQ(page.stgPublish->RowCount(), 7); // the seventh pair is a seventh row
    // Seven pairs less three leaves four. The grid shrinks from seven rows to six and stops there,
    // with two rows blank.
    for (int i = 0; i < 3; ++i)
        page.DeleteCurrent();
    EXPECT_EQ(page.stgPublish->RowCount(), 6);
    TKVPreferences out;
    page.SaveToPreferences(out);
    EXPECT_EQ(out.AutoReplace.Replacements.size(), 4);
}

TEST_F(Pages, ServersKeepSevenRowsAndNeedBothBoxes)
{
    TKVPreferences p = filledB();
    TfrmPrefServers page;
    page.LoadFromPreferences(p);
    EXPECT_EQ(page.stgServer->RowCount(), 7);
    EXPECT_EQ(page.editLocal->text(), u"/l0"_s);
    QString message;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) { message = r.Text; return idOK; });
    // Blanks alone count as an empty box, so the mapping is refused although the text is not
    // empty.
    page.editServer->setText(u"  "_s);
    page.AddMapping();
    EXPECT_EQ(message, u"Both the Local Directory and the Server Path must be specified."_s);
    TKVPreferences out;
    page.SaveToPreferences(out);
    // The refused mapping must leave no trace: the saved list equals the one that was loaded.
    EXPECT_EQ(out.Servers, p.Servers);
    // Remove moves the rows below up and keeps the count.
    page.stgServer->FocusCell(0, 2);
    // The focus is on row 2, so "/l2" goes and "/l3" to "/l6" each move up one row. The last row
    // is left blank, which keeps the list at seven entries.
    page.DeleteMapping();
    page.SaveToPreferences(out);
    EXPECT_EQ(out.Servers.LocalDirs, (QStringList{u"/l0"_s, u"/l1"_s, u"/l3"_s, u"/l4"_s, u"/l5"_s, u"/l6"_s, u""_s}));
}

// There are two levels here: the main switch enables the group, and the refresh interval also
// needs the refresh box to be ticked.
TEST_F(Pages, PexorSwitchEnablesItsGroup)
{
    TKVPreferences p;
    p.Pexor.LowMemDoc = true;
    p.Pexor.Enabled = false;
    TfrmPrefPEXOR page;
    page.LoadFromPreferences(p);
    // The box called chkLowMem follows Pexor.Enabled and not LowMemDoc: the record has LowMemDoc
    // on and Enabled off, and the box is clear. Clicking it accordingly turns Enabled on in the
    // saved record.
    EXPECT_FALSE(page.chkLowMem->isChecked());
    EXPECT_FALSE(page.chkPexor->isEnabled());
    EXPECT_FALSE(page.cmbIE->isEnabled()); // no browser control in the tests
    EXPECT_EQ(page.cmbIE->currentText(), u"Korvex Viewer"_s);
    // The browser control is named as what the program embeds.
    EXPECT_EQ(page.cmbIE->itemText(1), u"Qt WebEngine"_s);
    page.chkLowMem->click();
    EXPECT_TRUE(page.chkPexor->isEnabled());
    // Enabling the group is not enough for the interval, whose own box is still clear at this
    // point.
    EXPECT_FALSE(page.numPexorRefresh->isEnabled());
    page.chkPexorRefresh->click();
    EXPECT_TRUE(page.numPexorRefresh->isEnabled());
    TKVPreferences out;
    page.SaveToPreferences(out);
    EXPECT_FALSE(out.Pexor.LowMemDoc);
    EXPECT_TRUE(out.Pexor.Enabled);
}

// The record holds the file names of lexicons, while the page lists languages by name and saves
// the ticked ones under those names.
TEST_F(Pages, DictionariesTickTheStoredLanguagesOnly)
{
    TKVPreferences p;
    p.Dictionaries.Lexicons = {u"ssceam1"_s, u"sscebr1"_s, u"sscexx1"_s};
    TfrmPrefDictionaries page;
    page.LoadFromPreferences(p);
    // Three lexicons are stored but only two rows appear, as the third is not turned into a
    // language of the list.
    ASSERT_EQ(page.chkDictionary->count(), 2);
    EXPECT_EQ(page.chkDictionary->item(0)->text(), u"American"_s);
    EXPECT_EQ(page.chkDictionary->item(1)->text(), u"British"_s);
    page.chkDictionary->item(1)->setCheckState(Qt::Checked);
    page.SaveToPreferences(p);
    EXPECT_EQ(p.Dictionaries.Lexicons.last(), u"British"_s);
}

// The same class serves as a window and as a part of the dialog. MakeEmbedded makes the
// difference: it gives the page its host as parent and keeps it at the host's size.
TEST_F(Pages, AChildIsAWindowOfItsOwnOrFillsItsHost)
{
    TfrmPrefHTML alone;
    EXPECT_TRUE(alone.isWindow());
    EXPECT_FALSE(alone.Embedded());
    QWidget host;
    host.resize(400, 300);
    // The page is created with new because the host becomes its parent, and a Qt parent deletes
    // its children.
    auto *page = new TfrmPrefHTML;
    TfrmChild::MakeEmbedded(page, &host);
    EXPECT_TRUE(page->Embedded());
    EXPECT_FALSE(page->isWindow());
    EXPECT_EQ(page->parentWidget(), &host);
    host.show();
    page->show();
    // Showing and resizing are partly handled through events, so these have to be processed before
    // the sizes are compared.
    QApplication::processEvents();
    EXPECT_EQ(page->size(), host.size());
    host.resize(500, 420);
    QApplication::processEvents();
    EXPECT_EQ(page->size(), host.size());
}
