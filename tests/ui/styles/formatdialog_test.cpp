// The format dialog and its pages, driven as the user drives them (offscreen).

#include "ui/styles/boxpages.h"
#include "ui/styles/fontgroups.h"
#include "ui/styles/fontpages.h"
#include "ui/styles/formatfont.h"
#include "ui/styles/paragraphpages.h"
#include "ui/styles/previewpanes.h"
#include "ui/styles/valuecombo.h"
#include "ui/preview/browsercontrol.h"

#include "core/fileutils.h"
#include "core/reghelpers.h"
#include "platform/dialogs.h"
#include "common/testsupport.h"
#include "core/appservices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QRadioButton>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::styles;

namespace {

// A dialog over a text in a mode, prepared as its callers prepare it.
struct TDialogRun {
    // Declared before the dialog and therefore destroyed after it, because the dialog keeps a
    // pointer to it. For the same reason a TDialogRun must stay where it was made.
    TStyle style;
    std::unique_ptr<TfrmFormatFont> dialog = std::make_unique<TfrmFormatFont>();
    // The fields are filled before PrepareDialog, which builds the tree, the first page and the
    // preview from them. The style belongs to the test, so changes made on the pages can be read
    // from it directly.
    TDialogRun(int mode, const QString &text, const QString &baseFile = QString())
    {
        dialog->Mode = mode;
        dialog->WorkText = text;
        dialog->UpperCaseTags = true;
        dialog->BaseFileName = baseFile;
        dialog->Style = &style;
        dialog->PrepareDialog();
    }
    // Gives null when the current page is of another type. The pointer is good until another page
    // is made, so tests ask again after picking a node.
    template <class Page>
    Page *page() const
    {
        return qobject_cast<Page *>(dialog->CurrentPage.data());
    }
    // Lists the captions in tree order. Any node with a parent gets two spaces in front, which
    // lets the expected lists show the nesting.
    QStringList nodes() const
    {
        QStringList list;
        for (QTreeWidgetItemIterator it(dialog->TreeView1); *it; ++it)
            list << QString((*it)->parent() ? u"  "_s : QString()) + (*it)->text(0);
        return list;
    }
};

// As with a missing file, a failed open gives an empty string, so a contains() check on the result
// fails in that case.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(ValueCombo, SetValueAndGetValueRoundTrip)
{
    TEditComboBox combo;
    // The underscore marks a stored item and is not part of its value: "_auto" is set and read
    // back as "auto" in the cases below.
    combo.SetStoredItems({u"Not Specified"_s, u"_auto"_s, u"medium"_s, u"Enter Number..."_s});
    combo.pbTriggerText = u"Enter Number..."_s;
    combo.pbAllowTextBox = true;
    combo.pbzAbsUnits = combo.pbzRelUnits = combo.pbzPCUnits = true;
    combo.SetCreateUnitCombo(true);
    struct Case {
        QString in, number, unit, out;
    };
    // The rows cover a number with a unit, a number without one, a keyword that differs from its
    // item in case and comes back in the item's spelling, and the reset word, which leads to item
    // 0.
    const Case cases[] = {
        {u"12pt"_s, u"12"_s, u"pt"_s, u"12pt"_s},   {u"50%"_s, u"50"_s, u"%"_s, u"50%"_s},
        {u"1.5em"_s, u"1.5"_s, u"em"_s, u"1.5em"_s}, {u"12"_s, u"12"_s, QString(), u"12"_s},
        {u"auto"_s, QString(), QString(), u"auto"_s}, {u"MEDIUM"_s, QString(), QString(), u"medium"_s},
        {u"*reset*"_s, QString(), QString(), u"Not Specified"_s},
    };
    // One combo takes all the values in turn, so a number or unit left over from the row before
    // would show up too.
    for (const Case &c : cases) {
        combo.SetValue(c.in);
        EXPECT_EQ(combo.GetValue(), c.out) << c.in;
        // A keyword from the list has neither number nor unit, so these are compared just while
        // the edit box is shown.
        if (combo.EditBoxShown()) {
            EXPECT_EQ(combo.EditBox()->text(), c.number) << c.in;
            EXPECT_EQ(combo.UnitCombo()->currentText(), c.unit) << c.in;
        }
    }
    // Typing, changing the unit and choosing the trigger each tell the page.
    int changes = 0;
    QObject::connect(&combo, &TEditComboBox::Changed, [&] { ++changes; });
    // Item 3 is the trigger text, which opens the edit box instead of being a value itself.
    combo.ChooseItem(3);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(combo.GetValue(), QString()) << "no number yet, no value";
    combo.EditBox()->setText(u"3"_s);
    EXPECT_EQ(changes, 2);
    // No unit was chosen, so the number is read with "pt".
    EXPECT_EQ(combo.GetValue(), u"3pt"_s);
    combo.UnitCombo()->setCurrentIndex(combo.UnitCombo()->findText(u"px"_s));
    // Setting the index from code does not emit activated(), so the signal a user's pick would
    // send is emitted by hand. The count of 3 below shows that both lines together make one
    // change.
    Q_EMIT combo.UnitCombo()->activated(combo.UnitCombo()->currentIndex());
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(combo.GetValue(), u"3px"_s);

    // Without free text, a value that is no item falls back to item 0; free text keeps its case.
    TEditComboBox plain;
    plain.SetStoredItems({u"Not Specified"_s, u"bold"_s});
    plain.SetValue(u"heavy"_s);
    EXPECT_EQ(plain.GetValue(), u"Not Specified"_s);
    TEditComboBox image;
    image.SetStoredItems({u"Not Specified"_s, u"none"_s});
    image.pbAllowTextBox = true;
    image.SetValue(u"img/Bg.png"_s);
    EXPECT_EQ(image.GetValue(), u"img/Bg.png"_s);
}

// The style modes give a flat tree ending in Details, while the two format modes put the pages for
// inline styles under a group node.
TEST(FormatDialog, TreesFollowTheMode)
{
    EXPECT_EQ(TDialogRun(fmCharacterStyle, QString()).nodes(), (QStringList{u"Font"_s, u"Details"_s}));
    EXPECT_EQ(TDialogRun(fmListStyle, QString()).nodes(),
              (QStringList{u"Font"_s, u"Paragraph"_s, u"Borders"_s, u"Background"_s, u"List"_s, u"Details"_s}));
    EXPECT_EQ(TDialogRun(fmFormatFont, u"x"_s).nodes(),
              (QStringList{u"Font Tags"_s, u"  Degradability"_s, u"Inline Styles"_s, u"  Font"_s}));
    EXPECT_EQ(TDialogRun(fmFormatParagraph, u"x"_s).nodes(),
              (QStringList{u"Paragraph Tag"_s, u"Inline Styles"_s, u"  Font"_s, u"  Paragraph"_s, u"  Borders"_s,
                           u"  Background"_s, u"  List"_s}));
}

TEST(FormatDialog, FormatFontOverASpanGivesTheExactText)
{
    TDialogRun run(fmFormatFont, u"<SPAN STYLE=\"color:red\">x</SPAN>"_s);
    EXPECT_EQ(run.dialog->windowTitle(), u"Format Font"_s);
    EXPECT_EQ(run.dialog->CurrentPageCaption(), u"Font Tags"_s);
    // The group node leaves the page; the page's own node does not make it again.
    TfrmPageHolder *tags = run.dialog->CurrentPage;
    // The result is not asserted here, because a group node has no page of its own; the next line
    // checks that the old page stays.
    run.dialog->SelectNode(u"Inline Styles"_s);
    EXPECT_EQ(run.dialog->CurrentPage.data(), tags);
    ASSERT_TRUE(run.dialog->SelectNode(u"Font"_s));
    auto *font = run.page<TfrmFont_Style>();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->cmbColor->ColourText(), u"red"_s);
    // ChooseItem takes an index, so the caption is looked up first. It acts as a user's choice and
    // passes the value on to the style.
    font->cmbFontWeight->ChooseItem(font->cmbFontWeight->FindComboItem(u"bold"_s));
    font->btnFontUnderline->click();
    run.dialog->done(QDialog::Accepted);
    // The declarations come out in an order of their own and not in that of the input or the
    // clicks: weight, then the colour that was there from the start, then the decoration. The
    // spacing is rewritten as well.
    EXPECT_EQ(run.dialog->ResultText, u"<SPAN STYLE=\"font-weight : bold; color : red; text-decoration : underline;\">x</SPAN>"_s);
}

// Works on the HTML tags of the text, where the test before it changes the inline style.
TEST(FormatDialog, FontTagsPageEditsTheFontTag)
{
    TDialogRun run(fmFormatFont, u"<FONT SIZE=\"+2\" COLOR=\"red\">hello</FONT>"_s);
    auto *page = run.page<TfrmFont_Tag>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->cmbFontSize->currentText(), u"+2"_s);
    EXPECT_EQ(page->cmbFontColor->ColourText(), u"red"_s);
    page->chkBold->click();
    // The new tag goes inside the FONT pair, directly around the text, so removing FONT later
    // leaves it alone.
    EXPECT_EQ(page->WorkText, u"<FONT SIZE=\"+2\" COLOR=\"red\"><B>hello</B></FONT>"_s);
    // Font, size and colour back to "Not Specified": the FONT pair goes.
    page->cmbFontSize->ChooseItem(0);
    page->cmbFontColor->setCurrentIndex(0);
    // The colour index was set from code, so the page is told of the change directly. With the
    // size gone too, FONT has no attribute left and its pair is removed.
    page->FontColorChanged();
    EXPECT_EQ(page->WorkText, u"<B>hello</B>"_s);
    // The preview page shows the text.
    EXPECT_TRUE(readFile(run.dialog->PreviewFileName).contains(u"<B>hello</B>"_s));
}

TEST(FormatDialog, FormatParagraphSharesAndRemovesMargins)
{
    // The paragraphs agree in colour, differ in the left margin (1em, 2em, 1em), and the third
    // alone has a top margin. That gives one case each of a shared, a mixed and a partly set
    // value.
    const QString text = u"<P STYLE=\"margin-left:1em; color:red\">a</P>\n<P STYLE=\"margin-left:2em; color:red\">b</P>\n"
                         "<P STYLE=\"margin-left:1em; color:red; margin-top:2px\">c</P>"_s;
    TDialogRun run(fmFormatParagraph, text);
    EXPECT_EQ(run.dialog->CurrentPageCaption(), u"Paragraph Tag"_s);
    ASSERT_TRUE(run.dialog->SelectNode(u"Paragraph"_s));
    auto *page = run.page<TfrmFont_Paragraph>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->cmbMarginLeft->GetValue(), u"Not Specified"_s) << "the margins differ";
    ASSERT_TRUE(run.dialog->SelectNode(u"Font"_s));
    EXPECT_EQ(run.page<TfrmFont_Style>()->cmbColor->ColourText(), u"red"_s) << "all paragraphs are red";
    ASSERT_TRUE(run.dialog->SelectNode(u"Paragraph"_s));
    // Picking the Font node replaced the page, so the pointer from before may not be used again.
    page = run.page<TfrmFont_Paragraph>();
    // The combo already shows "Not Specified" because the margins differ. Choosing it is still a
    // change: it takes the left margin out of all three paragraphs, while merely showing it
    // changes nothing.
    page->cmbMarginLeft->ChooseItem(0);
    run.dialog->done(QDialog::Accepted);
    // The top margin was not touched on the page, so it must survive in the third paragraph and
    // not spread to the others.
    EXPECT_EQ(run.dialog->ResultText, u"<P STYLE=\"color : red;\">a</P>\n<P STYLE=\"color : red;\">b</P>\n"
                                      "<P STYLE=\"color : red; margin-top : 2px;\">c</P>"_s);
}

TEST(FormatDialog, CancelReturnsTheTextAsItWas)
{
    // Double spaces, blank lines and outer line breaks would be lost if the text were put together
    // again from its parts, so they show that Cancel hands back the text itself.
    const QString text = u"\r\n<P>a  b</P>\r\n\r\n\r\nplain  text\r\n"_s;
    TDialogRun run(fmFormatParagraph, text);
    ASSERT_TRUE(run.dialog->SelectNode(u"Paragraph"_s));
    // A real change, so that Cancel has something to discard.
    run.page<TfrmFont_Paragraph>()->btnTxtAlignCenter->click();
    // Kept in a variable, because the name is needed after the dialog has closed.
    const QString preview = run.dialog->PreviewFileName;
    EXPECT_TRUE(QFileInfo::exists(preview));
    run.dialog->done(QDialog::Rejected);
    EXPECT_EQ(run.dialog->ResultText, text);
    EXPECT_FALSE(QFileInfo::exists(preview)) << "the preview page goes with the dialog";
}

TEST(FormatDialog, PreviewPageLivesInThePrivateTemporaryFolder)
{
    TDialogRun run(fmFormatFont, u"x"_s);
    const QFileInfo preview(run.dialog->PreviewFileName);
    // absolutePath() has no slash at its end, while the temporary folder's name has one.
    EXPECT_EQ(preview.absolutePath() + u'/', GetTempFolder());
    // The preview holds the user's text, so the folder may not be readable by the group or by
    // others, nor writable by others.
    EXPECT_EQ(QFileInfo(preview.absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    // The marker stands while the dialog is open and goes when it closes. One that is still there
    // at the next start means that a dialog did not close, a case the next test plays through.
    EXPECT_TRUE(RegSubkeyExists(MarkersKeyPath(), u"Format_Font"_s));
    run.dialog->done(QDialog::Rejected);
    EXPECT_FALSE(RegSubkeyExists(MarkersKeyPath(), u"Format_Font"_s));
}

// The stored caption is read while the dialog is prepared, so each step writes the registry first.
// The inner blocks close one dialog, and with it remove its marker, before the next is made.
TEST(FormatDialog, PreviewChoiceFollowsTheStoredCaption)
{
    kvtest::ScopedKorvexHome home;
    WriteRegString(MarkersKeyPath(), u"Preview_Browser"_s, u"[No Preview]"_s);
    {
        TDialogRun run(fmFormatFont, u"<B>x</B>"_s);
        EXPECT_EQ(run.dialog->cmbSelectBrowser->currentText(), u"[No Preview]"_s);
        auto *pane = qobject_cast<TfrmBrowser_None *>(run.dialog->CurrentPane.data());
        ASSERT_NE(pane, nullptr);
        // This pane shows the source as plain text, with the tags visible.
        EXPECT_EQ(pane->memoPreview->toPlainText(), u"<B>x</B>"_s);
    }
    // A dialog left open (the marker is there) forces the program's own viewer and stores it.
    CreateRegSubkey(MarkersKeyPath(), u"Format_Font"_s);
    {
        TDialogRun run(fmFormatFont, u"x"_s);
        EXPECT_EQ(run.dialog->cmbSelectBrowser->currentText(), u"HTML 3.2 Browser"_s);
        EXPECT_NE(qobject_cast<TfrmBrowser_Other *>(run.dialog->CurrentPane.data()), nullptr);
    }
    // The forced viewer also replaces the stored "[No Preview]", so it remains the choice for
    // later dialogs.
    EXPECT_EQ(ReadRegString(MarkersKeyPath(), u"Preview_Browser"_s), u"HTML 3.2 Browser"_s);
    // A stored browser that is not there: the last entry.
    WriteRegString(MarkersKeyPath(), u"Preview_Browser"_s, u"Gecko"_s);
    {
        // "Gecko" matches no entry of the list, which must not leave the combo without a choice.
        TDialogRun run(fmFormatFont, u"x"_s);
        EXPECT_EQ(run.dialog->cmbSelectBrowser->currentIndex(), run.dialog->cmbSelectBrowser->count() - 1);
    }
    // With a browser control the choice names what the program embeds.
    SetBrowserControlProbe([] { return true; });
    WriteRegString(MarkersKeyPath(), u"Preview_Browser"_s, u"[No Preview]"_s);
    {
        TDialogRun run(fmFormatFont, u"x"_s);
        QStringList choices;
        for (int i = 0; i < run.dialog->cmbSelectBrowser->count(); ++i)
            choices << run.dialog->cmbSelectBrowser->itemText(i);
        // The third entry is there because the probe answers true.
        EXPECT_EQ(choices, (QStringList{u"[No Preview]"_s, u"HTML 3.2 Browser"_s, u"Qt WebEngine"_s}));
    }
    // The probe is shared by the whole program, so it is put back for the tests that follow.
    SetBrowserControlProbe({});
}

TEST(FormatDialog, FontListIsTheSystemsFontFamilies)
{
    // The expected list comes from fontconfig's own tool, which has to be installed for the
    // comparison.
    KVTEST_REQUIRE_PROGRAM(u"fc-list"_s, "fontconfig");
    int code = -1;
    // fc-list prints a line per font, with the family's names separated by commas. A line "A,A
    // Light" counts as "A", and families that come up again are taken once.
    const QString out = QString::fromUtf8(kvtest::runProgram(u"fc-list"_s, {u":"_s, u"family"_s}, &code));
    ASSERT_EQ(code, 0);
    QStringList expected;
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts)) {
        const QString family = line.section(u',', 0, 0).trimmed();
        if (!family.isEmpty() && !expected.contains(family))
            expected << family;
    }
    QStringList listed = ScreenFonts();
    // Both lists are sorted, since the test is about which families are listed and not about their
    // order.
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);

    TDialogRun run(fmFormatFont, u"x"_s);
    ASSERT_TRUE(run.dialog->SelectNode(u"Font"_s));
    const QStringList items = run.page<TfrmFont_Style>()->cmbFontFamily->StoredItems();
    // Keeps the index size() - 2 below within the list.
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items.first(), u"Not Specified"_s);
    EXPECT_EQ(items.last(), u"Enter Font Name..."_s);
    // The fonts stand between the two fixed entries and are stored with a leading underscore, so
    // the last font is the last but one item.
    EXPECT_EQ(items.at(items.size() - 2), u'_' + ScreenFonts().last());
}

TEST(FontGroups, CancelLeavesTheStoreAsItWas)
{
    KVTEST_REQUIRE_PROGRAM(u"sqlite3"_s, "sqlite3");
    kvtest::ScopedKorvexHome home;
    // The name contains "=", which separates name and value in a .reg file; the test checks that
    // the store itself copes with it.
    SaveFontList(u"Sans = Serif"_s, u"Arial, Helvetica"_s);
    SaveFontList(u"Mono"_s, u"Courier New, Courier"_s);
    // Dumps the complete store as SQL text, so a change in any table shows up and not just one in
    // the font groups.
    const auto dump = [&] { return kvtest::runProgram(u"sqlite3"_s, {home.storeFile(), u".dump"_s}); };
    const QByteArray before = dump();
    // If the tool gave nothing, both dumps would be empty and equal, and the comparison would
    // prove nothing.
    ASSERT_FALSE(before.isEmpty());

    QString firstFont;
    // The same edits are run twice, first for Cancel and then for OK. They add a group, swap the
    // fonts of another and remove the third, so each kind of change is covered. The name of the
    // machine's first font is kept for the final check.
    const auto edit = [&firstFont](TfrmFontDegrade &dialog) {
        // Answers message boxes, which would otherwise wait for a user and hold up the test.
        ScopedMessageBoxHook noBoxes([](const MessageBoxRequest &) { return idOK; });
        InputQueryHook() = [](const QString &, const QString &, QString &value) {
            value = u"New = Group"_s;
            return true;
        };
        dialog.AddGroup();
        InputQueryHook() = nullptr;
        firstFont = dialog.lstFonts->item(0)->text();
        dialog.lstFonts->item(0)->setSelected(true);
        dialog.AddFonts();
        dialog.AddTypedFont(u"Typed Font"_s);
        // The typed font was added second. Moving it up by one puts it before the first font of
        // the machine, giving "Typed Font, " and then that font.
        dialog.lstSelectedFonts->item(1)->setSelected(true);
        dialog.MoveFont(-1);
        dialog.SelectGroup(u"Mono"_s);
        // Item 1 of Mono is Courier; moved up, it turns "Courier New, Courier" into "Courier,
        // Courier New".
        dialog.lstSelectedFonts->item(1)->setSelected(true);
        dialog.MoveFont(-1);
        dialog.SelectGroup(u"Sans = Serif"_s);
        dialog.RemoveGroup();
    };
    {
        TfrmFontDegrade dialog;
        // While the dialog is open, fonts.reg holds the groups as they were (a name with "=" can
        // not be written there); it goes when the dialog closes.
        const QString backup = TfrmFontDegrade::FontGroupsBackupFile();
        QFile file(backup);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        file.close();
        EXPECT_TRUE(text.startsWith("[") && text.contains("Config\\Fonts]\r\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("\r\nMono=Courier New, Courier\r\n")) << text.toStdString();
        EXPECT_FALSE(text.contains("Sans = Serif"));
        edit(dialog);
        // Two groups were stored, one was added and one removed.
        EXPECT_EQ(dialog.Groups().size(), 2);
        dialog.done(QDialog::Rejected);
        EXPECT_FALSE(QFile::exists(backup));
    }
    EXPECT_EQ(dump(), before);

    // OK writes the edited groups, names with "=" included.
    TfrmFontDegrade dialog;
    edit(dialog);
    // This dialog started from the unchanged store, as the dump above has shown, so the names and
    // lists below come from this run alone.
    dialog.done(QDialog::Accepted);
    QStringList names;
    LoadFontListNames(names);
    names.sort();
    EXPECT_EQ(names, (QStringList{u"Mono"_s, u"New = Group"_s}));
    EXPECT_EQ(LoadFontList(u"Mono"_s), u"Courier, Courier New"_s);
    // The order shows that the move was kept, and the name shows that a group with "=" reaches the
    // store although the backup file leaves it out.
    EXPECT_EQ(LoadFontList(u"New = Group"_s), u"Typed Font, "_s + firstFont);
}

TEST(FontGroups, FontPageWritesAGroupAsItsList)
{
    kvtest::ScopedKorvexHome home;
    SaveFontList(u"Readable"_s, u"Times New Roman, serif"_s);
    TDialogRun run(fmCharacterStyle, QString());
    auto *page = run.page<TfrmFont_Style>();
    ASSERT_NE(page, nullptr);
    page->cmbFontFamily->ChooseItem(page->cmbFontFamily->FindComboItem(u"Readable"_s));
    // The style gets the group's fonts and not its name. They are written in lower case, and a
    // name with spaces is put in quotes.
    EXPECT_EQ(run.style.Value(TCssProperty::FontFamily), u"\"times new roman\",serif"_s);
    // A typed list with bare commas finds its group.
    page->SelectFontName(page->cmbFontFamily, u"'Times New Roman',serif"_s);
    // The typed list has single quotes and no space after the comma, unlike the stored one, and is
    // still recognised as the same list.
    EXPECT_EQ(page->cmbFontFamily->currentText(), u"Readable"_s);
}

// The font page's group button: a group chosen or made in the group dialog reaches the style only
// through OK; after Cancel the page keeps its font.
TEST(FontGroups, OnlyOkHandsTheChosenGroupToThePage)
{
    kvtest::ScopedKorvexHome home;
    TDialogRun run(fmCharacterStyle, QString());
    auto *page = run.page<TfrmFont_Style>();
    ASSERT_NE(page, nullptr);
    // Gives the page a font to begin with, so that a lost value after Cancel would be noticed.
    page->SelectFontName(page->cmbFontFamily, u"Georgia"_s);
    page->FontFamilyChanged();
    const QString before = run.style.Value(TCssProperty::FontFamily);
    // Cancel comes first, while the page still has Georgia. Each round uses a group name of its
    // own, so a trace of the first can't pass for the result of the second.
    for (const bool ok : {false, true}) {
        const QString name = ok ? u"Temp3"_s : u"Temp2"_s;
        // Queued before the click, because the click opens a modal dialog and does not return
        // until it closes. The timer then fires in the dialog's own event loop.
        QTimer::singleShot(0, [name, ok] {
            auto *dialog = qobject_cast<TfrmFontDegrade *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            InputQueryHook() = [name](const QString &, const QString &, QString &value) {
                value = name;
                return true;
            };
            dialog->AddGroup();
            InputQueryHook() = nullptr;
            dialog->AddTypedFont(u"Verdana"_s);
            ok ? dialog->btnOk->click() : dialog->btnCancel->click();
        });
        page->btnSelectFontDegrade->click();
        if (!ok) {
            EXPECT_EQ(run.style.Value(TCssProperty::FontFamily), before);
            EXPECT_EQ(page->cmbFontFamily->GetValue(), u"Georgia"_s);
        }
    }
    // The combo shows the group by its name, while the style holds the font inside it.
    EXPECT_EQ(page->cmbFontFamily->GetValue(), u"Temp3"_s);
    EXPECT_EQ(run.style.Value(TCssProperty::FontFamily).toLower(), u"verdana"_s);
}

// The font page can go while its font group dialog waits (the dialog belongs to the window, and the
// pages are rebuilt): the dialog's answer is taken by nothing, and the page is not read again.
TEST(FontGroups, APageFreedWhileTheDialogWaitsTakesNothing)
{
    kvtest::ScopedKorvexHome home;
    TDialogRun run(fmCharacterStyle, QString());
    // A QPointer becomes null when its object is deleted, which lets the test ask safely
    // afterwards whether the page is gone.
    const QPointer<TfrmFont_Style> page = run.page<TfrmFont_Style>();
    ASSERT_NE(page, nullptr);
    const QString before = run.style.Value(TCssProperty::FontFamily);
    // Shows at the end that the dialog really opened and the lambda ran; without it the unchanged
    // style would prove nothing.
    bool waited = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TfrmFontDegrade *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        waited = true;
        // The page goes while the click handler of its own button is still on the call stack,
        // waiting for the dialog. Once the dialog has closed, that handler may not touch the page
        // any more.
        delete page.data();
        dialog->btnOk->click();
    });
    page->btnSelectFontDegrade->click();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(page.isNull());
    EXPECT_EQ(run.style.Value(TCssProperty::FontFamily), before);
}

TEST(FormatPages, BackgroundImageIsRelativeAndKeepsItsCase)
{
    QTemporaryDir site;
    QDir(site.path()).mkpath(u"img"_s);
    const QString page = site.path() + u"/index.html"_s;
    const QString image = site.path() + u"/img/Bg.png"_s;
    // The third argument is the edited file. The image path is made relative to its folder, so
    // img/Bg.png is what remains of the full path.
    TDialogRun run(fmFormatParagraph, u"<P>a</P>"_s, page);
    ASSERT_TRUE(run.dialog->SelectNode(u"Background"_s));
    auto *background = run.page<TfrmFont_BackGround>();
    ASSERT_NE(background, nullptr);
    // Answers in place of the file dialog. The image file itself is not created, as just its path
    // is used here.
    ImageFileQueryHook() = [&](QWidget *) { return image; };
    background->btnSetBackgroundImage->click();
    ImageFileQueryHook() = nullptr;
    // Font names are turned to lower case on their way into the style, but a path must keep its
    // case, since file names may depend on it.
    EXPECT_EQ(run.style.Value(TCssProperty::BackgroundImage), u"url(img/Bg.png)"_s);
    EXPECT_EQ(background->WorkText, u"<P STYLE=\"background-image : url(img/Bg.png);\">a</P>"_s);
    // The preview page, in the temporary folder, reads the image beside the edited file.
    EXPECT_TRUE(readFile(run.dialog->PreviewFileName).contains(QUrl::fromLocalFile(site.path() + u'/').toString()));
    // The value read back keeps its case.
    ASSERT_TRUE(run.dialog->SelectNode(u"List"_s));
    // Going to another page and back makes the page anew, so the combo has to be filled from the
    // style and not from what it held before.
    ASSERT_TRUE(run.dialog->SelectNode(u"Background"_s));
    // The combo shows the bare path; the url() around it exists just in the style.
    EXPECT_EQ(run.page<TfrmFont_BackGround>()->cmbBackgroundImage->GetValue(), u"img/Bg.png"_s);
}

TEST(FormatPages, BordersEditAllSidesOrOne)
{
    using P = TCssProperty;
    TDialogRun equal(fmBlockStyle, QString());
    // The style may still be filled after the dialog is prepared, because the Borders page reads
    // it when its node is picked.
    for (P p : {P::BorderTopStyle, P::BorderRightStyle, P::BorderBottomStyle, P::BorderLeftStyle})
        equal.style.Value(p) = u"solid"_s;
    ASSERT_TRUE(equal.dialog->SelectNode(u"Borders"_s));
    auto *borders = equal.page<TfrmFont_Borders>();
    EXPECT_TRUE(borders->btnBorderSimultaneous->isChecked());
    EXPECT_EQ(borders->lblBorderType->text(), u"All Borders"_s);
    EXPECT_EQ(borders->GetActiveBorder(), 1);

    TDialogRun mixed(fmBlockStyle, QString());
    // The bottom side is left unset and the others all differ, so the page has to open with the
    // sides edited one by one.
    mixed.style.Value(P::BorderTopStyle) = u"solid"_s;
    mixed.style.Value(P::BorderRightStyle) = u"dotted"_s;
    mixed.style.Value(P::BorderLeftStyle) = u"dashed"_s;
    mixed.style.Value(P::BorderLeftWidth) = u"thin"_s;
    ASSERT_TRUE(mixed.dialog->SelectNode(u"Borders"_s));
    borders = mixed.page<TfrmFont_Borders>();
    EXPECT_TRUE(borders->btnBordersIndividual->isChecked());
    EXPECT_EQ(borders->lblBorderType->text(), u"Top Border"_s);
    EXPECT_EQ(borders->cmbBorderStyle->GetValue(), u"solid"_s);
    borders->BarClicked(borders->pnlBorderLeft);
    EXPECT_EQ(borders->cmbBorderStyle->GetValue(), u"dashed"_s);
    // All at once: every side takes the all-borders values, which start from the right side's
    // style and the left side's thickness.
    borders->btnBorderSimultaneous->click();
    // Dotted was the style of the right side. The bottom side, which had none, takes it as well.
    for (P p : {P::BorderTopStyle, P::BorderRightStyle, P::BorderBottomStyle, P::BorderLeftStyle})
        EXPECT_EQ(mixed.style.Value(p), u"dotted"_s);
    // The left side alone had a width, so thin can have come from nowhere else.
    for (P p : {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth, P::BorderLeftWidth})
        EXPECT_EQ(mixed.style.Value(p), u"thin"_s);
}

TEST(FormatPages, DetailsShowTheSelectorAndChangeTheMode)
{
    TDialogRun run(fmBlockStyle, QString());
    // Set before the Details node is picked, since the labels are filled when the page is made.
    // The label shows the class without its dot.
    run.style.Selector = u".note"_s;
    ASSERT_TRUE(run.dialog->SelectNode(u"Details"_s));
    auto *details = run.page<TfrmFont_Details>();
    EXPECT_EQ(details->lblTagName->text(), u"Style affects : Selectors Tag."_s);
    EXPECT_EQ(details->lblSelector->text(), u"Selector (if set) : note"_s);
    EXPECT_EQ(details->lblPsuedoClass->text(), u"Psuedo Class (if set) : not set."_s);
    EXPECT_EQ(details->lblConstraint->text(), u"Constraints (if any) : none set."_s);
    // Entry 2 stands for inline, as the style's value at the end confirms. The activated() signal
    // is emitted by hand, because setting the index from code does not send it.
    details->cmbDisplay->setCurrentIndex(2);
    Q_EMIT details->cmbDisplay->activated(2);
    EXPECT_EQ(run.dialog->Mode, fmCharacterStyle);
    // An inline style can't use the block pages, so the tree shrinks to the two nodes of a
    // character style while the Details page stays open.
    EXPECT_EQ(run.nodes(), (QStringList{u"Font"_s, u"Details"_s}));
    EXPECT_EQ(run.dialog->CurrentPage.data(), details) << "the page stays until a node is picked";
    EXPECT_EQ(run.style.Value(TCssProperty::Display), u"inline"_s);
}

TEST(FormatPages, OrderPageSwapsFontAndSpan)
{
    TDialogRun run(fmFormatFont, u"<FONT COLOR=\"red\"><SPAN STYLE=\"color : blue;\">x</SPAN></FONT>"_s);
    ASSERT_TRUE(run.dialog->SelectNode(u"Degradability"_s));
    auto *order = run.page<TfrmFont_DegradeStyle>();
    ASSERT_NE(order, nullptr);
    // Number 1 is the inner tag, whose colour wins in the browser. Here the SPAN is inside, so the
    // inline styles come first; after the swap FONT is inside and takes the place.
    EXPECT_EQ(order->lblOrder1->text(), u"1. In-Line Styles."_s);
    const QString first = order->WorkText;
    order->btnSwapOrder->click();
    EXPECT_EQ(order->WorkText, u"<SPAN STYLE=\"color : blue;\"><FONT COLOR=\"red\">x</FONT></SPAN>"_s);
    EXPECT_EQ(order->lblOrder1->text(), u"1. Font Tag."_s);
    order->btnSwapOrder->click();
    // Swapping twice must give back the exact text, with no attribute or space changed.
    EXPECT_EQ(order->WorkText, first);

    TDialogRun fontOnly(fmFormatFont, u"<FONT COLOR=\"red\">x</FONT>"_s);
    ASSERT_TRUE(fontOnly.dialog->SelectNode(u"Degradability"_s));
    order = fontOnly.page<TfrmFont_DegradeStyle>();
    EXPECT_EQ(order->lblOrder1->text(), u"No in-line styles set."_s);
    // With FONT alone there is no second tag to change places with.
    EXPECT_FALSE(order->btnSwapOrder->isEnabled());
}

TEST(FormatPages, ParagraphTagPageRewritesOnChoice)
{
    TDialogRun run(fmFormatParagraph, u"<H1>a</H1><H2>b</H2>"_s);
    auto *page = run.page<TfrmFont_ParagraphTag>();
    ASSERT_NE(page, nullptr);
    // The two paragraphs have different tags, so no entry is right for both and none is selected.
    EXPECT_EQ(page->cmbTagType->currentIndex(), -1);
    page->cmbTagType->setCurrentIndex(4);
    Q_EMIT page->cmbTagType->activated(4);
    // Entry 4 is H3, and the choice is applied to each paragraph, whatever tag it had.
    EXPECT_EQ(page->WorkText, u"<H3>a</H3><H3>b</H3>"_s);
    page->cbxNewParagraph->click(); // ticked -> unticked: one paragraph
    // As one paragraph, the text keeps a single opening tag and gets a <BR> where the second
    // heading began. There is no closing tag in this form.
    EXPECT_EQ(page->WorkText, u"<H3>a<BR>b"_s);
    run.dialog->done(QDialog::Accepted);
    EXPECT_EQ(run.dialog->ResultText, u"<H3>a<BR>b"_s);
}

TEST(FormatPages, MacroTextsAreCutAtTheMiddleTag)
{
    QString before, after;
    // Called without a dialog, as the function is static. The text x between the tags belongs to
    // neither half.
    TfrmFont_Tag::SplitForMacro(u"<FONT COLOR=\"red\"><B>x</B></FONT>"_s, before, after);
    EXPECT_EQ(before, u"<FONT COLOR=\"red\"><B>"_s);
    EXPECT_EQ(after, u"</B></FONT>"_s);
}

TEST(FormatPages, AutomaticFontTagsFollowTheFlag)
{
    // The tests for this flag run in a home of their own, and the last step switches it off again.
    kvtest::ScopedKorvexHome home;
    TDialogRun run(fmFormatFont, u"<SPAN STYLE=\"color:red; font-weight:bold\">x</SPAN>"_s);
    ASSERT_TRUE(run.dialog->SelectNode(u"Degradability"_s));
    auto *order = run.page<TfrmFont_DegradeStyle>();
    ASSERT_TRUE(order->cbxAutoGenerateFont->isEnabled()) << "FONT counts as outer without a FONT";
    order->cbxAutoGenerateFont->click();
    EXPECT_TRUE(AutoGenerateFont());
    // Each declaration gets its HTML counterpart, red as a FONT colour in upper case and bold as
    // B, placed outside the SPAN. The SPAN itself is left as it was written.
    EXPECT_EQ(order->WorkText, u"<FONT COLOR=\"RED\"><B><SPAN STYLE=\"color:red; font-weight:bold\">x</SPAN></B></FONT>"_s);
    // Later changes on the Font page keep the FONT tags in step.
    ASSERT_TRUE(run.dialog->SelectNode(u"Font"_s));
    auto *font = run.page<TfrmFont_Style>();
    font->cmbFontWeight->ChooseItem(font->cmbFontWeight->FindComboItem(u"normal"_s));
    // With the weight normal there is nothing for B to express, so it goes, while the FONT colour
    // stays. The SPAN is rewritten this time because its style was edited.
    EXPECT_EQ(font->WorkText, u"<FONT COLOR=\"RED\"><SPAN STYLE=\"font-weight : normal; color : red;\">x</SPAN></FONT>"_s);
    ASSERT_TRUE(run.dialog->SelectNode(u"Degradability"_s));
    run.page<TfrmFont_DegradeStyle>()->cbxAutoGenerateFont->click();
    EXPECT_FALSE(AutoGenerateFont());
}

namespace {
// How many pixels of the widget as it is on the screen are near the colour.
int pixelsNear(QWidget *widget, QColor colour)
{
    // Draws the widget into an image and counts there. Letters have smooth edges, so a pixel
    // counts if each channel is less than 60 away: for pure red, (200, 50, 50) counts and (190, 0,
    // 0) does not.
    const QImage shot = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 60 && qAbs(c.green() - colour.green()) < 60
                && qAbs(c.blue() - colour.blue()) < 60)
                ++count;
        }
    return count;
}
} // namespace

// The web engine's preview is made after the dialog is on the screen; once made, it shows the
// preview page and follows the changes as the program's own viewer does. The dialog keeps the X
// window it showed in: one made anew (as Qt does for a window made for plain drawing when a view
// drawn by the GPU comes into it) is a new window to the window manager, which may leave the
// keyboard elsewhere, and the keys typed meanwhile are lost.
TEST(FormatDialogScreen, WebEnginePreviewShowsThePageAndItsChanges)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "the web engine draws on an X server";
    if (!kv::preview::SystemBrowserAvailable())
        GTEST_SKIP() << "built without the web-engine plug-in";
    kvtest::ScopedKorvexHome home;
    // The probe has to be in place while the dialog is prepared, as it decides whether the
    // embedded browser is among the choices. It is taken back right after, once the pane exists.
    SetBrowserControlProbe(&kv::preview::SystemBrowserAvailable);
    WriteRegString(MarkersKeyPath(), u"Preview_Browser"_s, BrowserControlName());
    TDialogRun run(fmFormatFont, u"<B>Wm</B>"_s);
    SetBrowserControlProbe({});
    auto *pane = qobject_cast<TfrmBrowser_IE *>(run.dialog->CurrentPane.data());
    ASSERT_NE(pane, nullptr);
    run.dialog->resize(640, 480);
    run.dialog->show();
    // Taken when the dialog is first shown, to be compared after the browser has come into it.
    const WId shownIn = run.dialog->winId();
    EXPECT_EQ(pane->Browser, nullptr) << "the engine is not started before the dialog is painted";
    QStringList loaded;
    // qWaitFor keeps the event loop running, which lets the dialog paint and the engine start. The
    // long limit allows for a slow first start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->Browser != nullptr; }, 60000));
    // Connected as soon as the wait has ended, before more events are handled, so that the first
    // page's message is caught.
    QObject::connect(pane->Browser, &TBrowserControl::NavigateComplete, [&](const QString &address) { loaded << address; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 60000));
    // Compared as canonical paths, since a symbolic link in the temporary folder's path could make
    // two spellings of one file.
    EXPECT_EQ(QFileInfo(loaded.first()).canonicalFilePath(), QFileInfo(run.dialog->PreviewFileName).canonicalFilePath());
    EXPECT_TRUE(pane->Ready);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixelsNear(pane, Qt::black) > 20; }, 20000))
        << "the bold letters are drawn";
    // The starting point for the check below: no red before the change means that red seen later
    // comes from it.
    EXPECT_EQ(pixelsNear(pane, Qt::red), 0);

    auto *tags = run.page<TfrmFont_Tag>();
    ASSERT_NE(tags, nullptr);
    // The largest size gives enough red pixels to tell drawn letters from stray ones.
    tags->cmbFontSize->ChooseItem(tags->cmbFontSize->FindComboItem(u"7"_s));
    tags->cmbFontColor->setCurrentIndex(tags->cmbFontColor->FindComboItem(u"red"_s));
    tags->FontColorChanged();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixelsNear(pane, Qt::red) > 100; }, 20000))
        << "the large letters are drawn red";
    EXPECT_EQ(run.dialog->winId(), shownIn) << "the dialog was made anew when its browser came";
    run.dialog->done(QDialog::Accepted);
    EXPECT_EQ(run.dialog->ResultText, u"<FONT SIZE=\"7\" COLOR=\"RED\"><B>Wm</B></FONT>"_s);

    // A dialog of the next opening finds the engine started: its browser comes at once.
    SetBrowserControlProbe(&kv::preview::SystemBrowserAvailable);
    // Uses the paragraph mode, so the early start of the browser is seen to hold for another kind
    // of dialog too.
    TDialogRun again(fmFormatParagraph, u"<P>Wm</P>"_s);
    SetBrowserControlProbe({});
    auto *nextPane = qobject_cast<TfrmBrowser_IE *>(again.dialog->CurrentPane.data());
    ASSERT_NE(nextPane, nullptr);
    again.dialog->show();
    const WId nextShownIn = again.dialog->winId();
    // Browser is tested first, as the pane may still be without one. Ready alone would not show
    // that there is a view to look at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return nextPane->Browser && nextPane->Ready; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixelsNear(nextPane, Qt::black) > 20; }, 20000))
        << "the letters are drawn";
    EXPECT_EQ(again.dialog->winId(), nextShownIn) << "the dialog was made anew when its browser came";
}

TEST(FormatDialogScreen, PreviewPaneShowsTheChange)
{
    kvtest::ScopedKorvexHome home;
    // The program's own viewer, so that the pixels come from this process.
    WriteRegString(MarkersKeyPath(), u"Preview_Browser"_s, u"HTML 3.2 Browser"_s);
    // The stored choice must be written before this line, because the dialog picks its preview
    // pane while it is being prepared.
    TDialogRun run(fmFormatFont, u"Wm"_s);
    run.dialog->show();
    auto *tags = run.page<TfrmFont_Tag>();
    ASSERT_NE(tags, nullptr);
    auto *pane = qobject_cast<TfrmBrowser_Other *>(run.dialog->CurrentPane.data());
    ASSERT_NE(pane, nullptr);
    // Pending events are handled before the picture is taken, so that a repaint still waiting
    // after a change is included.
    const auto redPixels = [&] {
        kvtest::drainEvents(10);
        const QImage shot = pane->grab().toImage();
        int red = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // A strict limit for red that leaves out the paler pixels at the edges of the
                // letters, so the count is on the low side.
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                    ++red;
            }
        return red;
    };
    // Must be zero before the change, or the count after it would prove nothing.
    EXPECT_EQ(redPixels(), 0);
    tags->cmbFontSize->ChooseItem(tags->cmbFontSize->FindComboItem(u"7"_s));
    tags->cmbFontColor->setCurrentIndex(tags->cmbFontColor->FindComboItem(u"red"_s));
    // The index was set from code, so the page is told by hand; this writes the new tag and
    // refreshes the preview.
    tags->FontColorChanged();
    EXPECT_GT(redPixels(), 100) << "the large letters are painted red";
    run.dialog->done(QDialog::Accepted);
    EXPECT_EQ(run.dialog->ResultText, u"<FONT SIZE=\"7\" COLOR=\"RED\">Wm</FONT>"_s);
}
