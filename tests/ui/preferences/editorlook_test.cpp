// The Appearance, Syntax Validation and Tag Coloring pages: what they show, what OK writes, files
// that could not be read, and the open documents' panes after OK (the display refresh).

#include "common/testsupport.h"
#include "components/syntaxmanagers.h"
#include "core/documenttype.h"
#include "core/options.h"
#include "documents/languagedocuments.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "syntax/elementsyntax.h"
#include "ui/common/areas.h"
#include "ui/docwindow/docpanes.h"
#include "ui/docwindow/mdi.h"
#include "ui/preferences/editorlookpages.h"
#include "ui/preferences/preferences.h"
#include "ui/preferences/preferencesdialog.h"
#include "ui/widgets/syscolourcombo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A missing or unreadable file gives the same empty array as an empty one, so tests that care
// whether a file is there ask QFile::exists as well.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder is created first, because QFile::open creates the file but not the folders above it.
// The file is closed when f goes out of scope, so a dialog opened after the call sees the full
// content. A failed ASSERT_TRUE leaves this helper only: the calling test runs on and fails again
// at its own checks.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// The texts are joined in row order, so a comparison with the result checks the order of the rows
// as well as their content.
QString listText(const QListWidget *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items.join(u',');
}

// A monospace face of the machine.
QString monospaceFamily() { return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family(); }

// The fixture puts the pages on a page list of its own, from which the tests build as many dialogs
// as they need, and it stands in for the user. A text question takes the next entry of answers, a
// message box is noted in messages and answered with messageAnswer, and overType is what the pages
// hear about the document window. The dialogs of one test share the home folder, so files written
// by one OK are there for the next dialog.
class EditorLookPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home member is built with the fixture, before SetUp runs, so the options object
        // comes into being when the test's home is already in place.
        KorvexOptions = new TKorvexOptions(nullptr);
        // The callback reads overType at the time of the call, so a test may set it after SetUp.
        // The optional keeps "no state known" apart from "off".
        kv::preferences::RegisterEditorLookPages(&site, {[this]() -> std::optional<bool> { return overType; }});
        // Answers are used up in order, and an empty queue gives nullopt instead of a text. The
        // check is needed because takeFirst must not be called on an empty list.
        previousQuestion = TfrmChild::SetTextQuestion([this](const QString &, const QString &) -> std::optional<QString> {
            if (answers.isEmpty())
                return std::nullopt;
            return answers.takeFirst();
        });
        previousMessage = kv::setMessageBoxHook([this](const MessageBoxRequest &request) {
            messages << request.Text;
            return messageAnswer;
        });
    }
    // Both hooks capture this, so they have to be put back before the fixture is destroyed.
    // Otherwise a question in a later test would reach a dead object. The options pointer is a
    // global and is cleared for the same reason.
    void TearDown() override
    {
        TfrmChild::SetTextQuestion(previousQuestion);
        kv::setMessageBoxHook(previousMessage);
        delete KorvexOptions;
        KorvexOptions = nullptr;
    }
    // This builds the path and creates nothing, which is why tests that save through an editor
    // call mkpath for the folder first.
    static QString userFile(const QString &name) { return kv::userFolder() + u"SyntaxColoring/"_s + name; }

    // As the first member, home is built before the page list and destroyed after it.
    kvtest::ScopedKorvexHome home;
    kv::ui::TOptionPageList site;
    std::optional<bool> overType;
    QStringList answers, messages;
    int messageAnswer = mrOk;
    TfrmChild::TTextQuestion previousQuestion;
    MessageBoxHook previousMessage;
};

// --- Appearance -----------------------------------------------------------------------------------

TEST_F(EditorLookPages, AppearanceWithoutAFileShowsTheDefaultColoursAndTheSizeList)
{
    TfrmPreferences dialog(&site);
    dialog.SelectPage(u"Appearance"_s);
    auto *page = qobject_cast<TfrmPrefDocAppearance *>(dialog.CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Title(), u"Editing Window - Appearance"_s);
    // The two halves of the table use different notations: a plain QColor, or a TColor with the
    // high bit set, whose low byte is the number of a system colour. 0x8000000D is number 13, the
    // highlight colour. These entries are converted at run time, because their look depends on the
    // palette in force.
    const struct {
        TSysColorCombo *combo;
        QColor colour;
    } rows[] = {
        {page->cmbBackColour, Qt::white},
        {page->cmbTextColour, Qt::black},
        {page->cmbSelectionBackColor, TColorToQColor(TColor(0x8000000D))},
        {page->cmbSelectionTextColor, Qt::white},
        {page->cmbInactiveSelectionBackColor, TColorToQColor(TColor(0x80000003))},
        {page->cmbInactiveSelectionTextColor, TColorToQColor(TColor(0x80000013))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.combo->objectName().toStdString());
        // Comparing as QColor checks the look only: a plain colour and a system colour of the same
        // look would both pass. The check after the loop compares the item itself and so tells the
        // two apart.
        EXPECT_EQ(TColorToQColor(row.combo->GetItemColor(row.combo->currentIndex())), row.colour);
        EXPECT_EQ(row.combo->count(), page->cmbBackColour->count()) << "the six combos hold the same items";
    }
    EXPECT_EQ(page->cmbSelectionBackColor->GetItemColor(page->cmbSelectionBackColor->currentIndex()), TColor(0x8000000D))
        << "a system colour keeps its name";
    EXPECT_EQ(page->txtedPreview->BackColor(), QColor(Qt::white));
    QStringList sizes;
    for (int i = 0; i < page->cmbFontSize->count(); ++i)
        sizes << page->cmbFontSize->itemText(i);
    // The sizes go up by one from 7 to 12 and by two from 12 to 48. So 13 is not on offer, which
    // the next test makes use of.
    EXPECT_EQ(sizes.join(u' '), u"7 8 9 10 11 12 14 16 18 20 22 24 26 28 30 32 34 36 38 40 42 44 46 48"_s);
    // The first 14 characters are selected, so both selection colours show.
    EXPECT_EQ(page->txtedPreview->Anchor(), 0);
    EXPECT_EQ(page->txtedPreview->Caret(), 14);
}

// Size 13 lies between the listed 12 and 14, yet the page goes to the first entry, 7, and not to a
// neighbour. The bold flag of the stored font is dropped, while its family is kept.
TEST_F(EditorLookPages, AppearanceFontIsAlwaysPlainAndAnUnlistedSizeSelectsTheFirst)
{
    // A stored appearance with a bold 13-point font.
    {
        // This editor serves only to write the file. It has to be done before the dialog shows the
        // page, since the page takes its first values from what is stored by then.
        TGenericTextEditor editor;
        QFont font(monospaceFamily());
        font.setPointSize(13);
        font.setBold(true);
        editor.SetProperty(dispFont, font);
        QDir().mkpath(kv::userFolder() + u"SyntaxColoring"_s);
        editor.SaveAppearanceToFile(userFile(u"appearance.col"_s));
    }
    TfrmPreferences dialog(&site);
    dialog.SelectPage(u"Appearance"_s);
    auto *page = qobject_cast<TfrmPrefDocAppearance *>(dialog.CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->cmbFontSize->currentText(), u"7"_s);
    EXPECT_EQ(page->txtedPreview->EditorFont().pointSize(), 7);
    EXPECT_FALSE(page->txtedPreview->EditorFont().bold());
    EXPECT_EQ(page->cmbFontName->currentText(), monospaceFamily());
}

TEST_F(EditorLookPages, ASavedAppearanceShowsItsSystemColoursByName)
{
    // The saved appearance keeps plain colours: five look like system colours, one like none.
    const QColor own(0x12, 0x34, 0x57);
    {
        // TColorToQColor turns the system colours into plain ones before they are stored, so the
        // file holds no names. The page has to find the names again by comparing looks.
        TGenericTextEditor editor;
        editor.SetProperty(dispBackColor, TColorToQColor(clWindow));
        editor.SetProperty(dispForeColor, own);
        editor.SetProperty(dispSelectionBackColor, TColorToQColor(clHighlight));
        editor.SetProperty(dispSelectionTextColor, TColorToQColor(clHighlightText));
        editor.SetProperty(dispInactiveSelectionBackColor, TColorToQColor(clInactiveCaption));
        editor.SetProperty(dispInactiveSelectionTextColor, TColorToQColor(clInactiveCaptionText));
        QDir().mkpath(kv::userFolder() + u"SyntaxColoring"_s);
        editor.SaveAppearanceToFile(userFile(u"appearance.col"_s));
    }
    TfrmPreferences dialog(&site);
    dialog.SelectPage(u"Appearance"_s);
    auto *page = qobject_cast<TfrmPrefDocAppearance *>(dialog.CurrentPage());
    ASSERT_NE(page, nullptr);
    const struct {
        TSysColorCombo *combo;
        TColor item;
    } rows[] = {
        {page->cmbBackColour, clWindow},
        {page->cmbTextColour, QColorToTColor(own)},
        {page->cmbSelectionBackColor, clHighlight},
        {page->cmbInactiveSelectionTextColor, clInactiveCaptionText},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.combo->objectName().toStdString());
        EXPECT_EQ(row.combo->GetItemColor(row.combo->currentIndex()), row.item);
    }
    // Number 13 is the low byte of clHighlight. The combo shows the name of that system colour
    // although a plain colour was saved.
    EXPECT_EQ(page->cmbSelectionBackColor->ShownText(), SystemColourName(13));
    // A colour without a name is shown as decimal red, green and blue: 0x12 is 18, 0x34 is 52 and
    // 0x57 is 87.
    EXPECT_EQ(page->cmbTextColour->ShownText(), u"18,52,87"_s);
    EXPECT_EQ(page->cmbBackColour->count(), page->cmbBackColour->FixedItemCount() + 1)
        << "only the colour no system colour equals became a user colour";
}

// The test follows a choice the whole way: from the combos to the preview, through a change of
// page, into the file on OK, and from there into both panes of a document window. The dialog is
// gone before the panes are built, so the file is the link between the two halves.
TEST_F(EditorLookPages, AppearanceChosenIsWrittenOnOkAndTheDocumentPanesTakeIt)
{
    const QColor dark(0x20, 0x20, 0x30);
    overType = true;
    {
        TfrmPreferences dialog(&site);
        dialog.SelectPage(u"Appearance"_s);
        auto *page = qobject_cast<TfrmPrefDocAppearance *>(dialog.CurrentPage());
        ASSERT_NE(page, nullptr);
        page->cmbFontName->setCurrentIndex(page->cmbFontName->findText(monospaceFamily()));
        page->cmbFontSize->setCurrentIndex(page->cmbFontSize->findText(u"14"_s));
        // AddColourToAllCombos returns the index of the colour, which can be used at once as the
        // current index. It adds to the six combos together, because they are expected to hold the
        // same items.
        page->cmbBackColour->setCurrentIndex(page->AddColourToAllCombos(QColorToTColor(dark)));
        page->cmbTextColour->setCurrentIndex(page->AddColourToAllCombos(0xFFFFFF));
        EXPECT_EQ(page->txtedPreview->BackColor(), dark) << "the preview follows at once";
        // Leaving the page and coming back keeps the choice.
        dialog.SelectPage(u"General"_s);
        dialog.SelectPage(u"Appearance"_s);
        // The page is asked for again after the switch instead of relying on the old pointer,
        // since the dialog decides which object it shows.
        page = qobject_cast<TfrmPrefDocAppearance *>(dialog.CurrentPage());
        EXPECT_EQ(page->cmbFontSize->currentText(), u"14"_s);
        EXPECT_EQ(TColorToQColor(page->cmbBackColour->GetItemColor(page->cmbBackColour->currentIndex())), dark);
        dialog.done(QDialog::Accepted);
    }
    ASSERT_TRUE(QFile::exists(userFile(u"appearance.col"_s)));

    // Both panes of the document window take the file at the display refresh (and so at start-up).
    TDocPanes panes;
    // The tab bar and the panes are declared before mdi, which is given pointers to them. Locals
    // are destroyed in reverse order, so mdi goes first.
    QTabBar tabs;
    TMDI mdi(&tabs, panes.txtDocument);
    mdi.SetSecondPane(panes.txtDocument2);
    panes.Attach(&mdi);
    ASSERT_NE(mdi.NewDocument(dtHTML, u"<p>text</p>"_s), nullptr);
    // The panes are expected to show the new look after this call; the dialog itself had no
    // connection to them.
    panes.SetDisplay();
    for (TGenericTextEditor *pane : {panes.txtDocument, panes.txtDocument2}) {
        EXPECT_EQ(pane->BackColor(), dark);
        EXPECT_EQ(pane->ForeColor(), QColor(Qt::white));
        EXPECT_EQ(pane->EditorFont().pointSize(), 14);
        // The font's family is resolved through QFontInfo, as monospaceFamily does, so both sides
        // name the face really used and not the one requested.
        EXPECT_EQ(QFontInfo(pane->EditorFont()).family(), monospaceFamily());
        EXPECT_TRUE(pane->GetOverType()) << "the Overwrite Text state at OK is kept in the file";
    }
}

// The blocks build on each other within one home folder: each starts with the files the earlier
// ones left. Their order therefore matters, and a new step in the middle can change what a later
// one finds on disk.
TEST_F(EditorLookPages, OkWritesAppearanceAndTagFilesOnlyWhenChangedOrUnreadableAndShown)
{
    // Nothing changed, no files of the user's: none is written (the shipped ones stay in force).
    {
        TfrmPreferences dialog(&site);
        dialog.SelectPage(u"Appearance"_s);
        dialog.SelectPage(u"Tag Coloring"_s);
        dialog.done(QDialog::Accepted);
    }
    EXPECT_FALSE(QFile::exists(userFile(u"appearance.col"_s)));
    EXPECT_FALSE(QFile::exists(userFile(u"tags.col"_s)));
    // The shown pages and the untouched validation settings are checked together: if the key
    // cannot be opened, OK stored no validation values under it.
    EXPECT_FALSE(OpenProductKey(KorvexOptions->Reg(), u"Options\\Validation"_s, false))
        << "the validation settings were written unchanged";
    CloseProductKey(KorvexOptions->Reg());
    // A tag-colour file of the user's left alone keeps its every byte, its comment too.
    const QByteArray tags = "# mine\n[Forms]\nText = #c06000\nTags = form, input\n";
    writeFile(userFile(u"tags.col"_s), tags);
    {
        TfrmPreferences dialog(&site);
        dialog.SelectPage(u"Tag Coloring"_s);
        dialog.done(QDialog::Accepted);
    }
    EXPECT_EQ(readFile(userFile(u"tags.col"_s)), tags);
    // The document window's over-type state is part of the appearance: its change alone is written.
    overType = true;
    {
        TfrmPreferences dialog(&site);
        // No page is selected in this dialog, so the new over-type state alone has to bring about
        // the write.
        dialog.done(QDialog::Accepted);
    }
    ASSERT_TRUE(QFile::exists(userFile(u"appearance.col"_s)));
    // The file is read back through an editor, so the check does not depend on how the state is
    // written in it.
    TGenericTextEditor saved;
    saved.LoadAppearanceFromFile(userFile(u"appearance.col"_s));
    EXPECT_TRUE(saved.GetOverType());

    // Damaged files and OK without their pages: kept as they are.
    writeFile(userFile(u"appearance.col"_s), "not an appearance");
    // The section header lacks its closing bracket, which makes the file unreadable as a
    // tag-colour file.
    writeFile(userFile(u"tags.col"_s), "[Forms\n");
    {
        TfrmPreferences dialog(&site);
        // The overType member is still true from the step before, and even so the damaged
        // appearance file has to stay as it is, because its page was not selected.
        dialog.done(QDialog::Accepted);
    }
    EXPECT_EQ(readFile(userFile(u"appearance.col"_s)), QByteArray("not an appearance"));
    EXPECT_EQ(readFile(userFile(u"tags.col"_s)), QByteArray("[Forms\n"));

    // Shown, then OK: the user saw the defaults and keeps them.
    {
        TfrmPreferences dialog(&site);
        dialog.SelectPage(u"Appearance"_s);
        dialog.SelectPage(u"Tag Coloring"_s);
        dialog.done(QDialog::Accepted);
    }
    // These two checks ask only that the damaged text is gone. What took its place is left to the
    // tests of the single pages.
    EXPECT_NE(readFile(userFile(u"appearance.col"_s)), QByteArray("not an appearance"));
    EXPECT_NE(readFile(userFile(u"tags.col"_s)), QByteArray("[Forms\n"));

    // Cancel writes nothing.
    writeFile(userFile(u"tags.col"_s), "[Kept]\nTags = p\n");
    {
        TfrmPreferences dialog(&site);
        dialog.SelectPage(u"Tag Coloring"_s);
        dialog.done(QDialog::Rejected);
    }
    EXPECT_EQ(readFile(userFile(u"tags.col"_s)), QByteArray("[Kept]\nTags = p\n"));
}

// --- Syntax Validation ----------------------------------------------------------------------------

TEST_F(EditorLookPages, ValidationShowsTheOptionsAndMarksThePreviewAsChosen)
{
    TfrmPreferences dialog(&site);
    dialog.SelectPage(u"Syntax Validation"_s);
    auto *page = qobject_cast<TfrmPrefValidation *>(dialog.CurrentPage());
    ASSERT_NE(page, nullptr);
    // Without stored values: white, no underlines; red with the straight underline.
    EXPECT_EQ(page->cmbValid->GetItemColor(page->cmbValid->currentIndex()), 0xFFFFFF);
    EXPECT_FALSE(page->btnValidUnderline->isChecked());
    EXPECT_FALSE(page->btnValidCurly->isChecked());
    // A TColor keeps red in its lowest byte, so 0x0000FF is red and not blue. White and the pure
    // green used further down read the same in either order.
    EXPECT_EQ(page->cmbInvalid->GetItemColor(page->cmbInvalid->currentIndex()), 0x0000FF);
    EXPECT_TRUE(page->btnInvalidUnderline->isChecked());
    EXPECT_FALSE(page->btnInvalidCurly->isChecked());
    EXPECT_EQ(page->cmbValid->count(), page->cmbInvalid->count());
    ASSERT_EQ(page->txtedPreview->LineText(3), u"<These are invalid elements"_s);

    // The underline under the element's name (offset 1 of the line).
    auto underlineOn = [&](qsizetype line) {
        const QString text = page->txtedPreview->LineText(line);
        QTextCharFormat::UnderlineStyle style = QTextCharFormat::NoUnderline;
        // A range counts if it covers offset 1, the first letter after the "<". One with start 1
        // and length 4 covers offsets 1 to 4 and counts, while one with start 0 and length 1 ends
        // before the name and does not. Ranges without an underline are passed over, and of
        // several matches the last one wins.
        for (const QTextLayout::FormatRange &range : page->txtedPreview->LineFormats(line, text.size()))
            if (range.start <= 1 && range.start + range.length > 1 && range.format.underlineStyle() != QTextCharFormat::NoUnderline)
                style = range.format.underlineStyle();
        return style;
    };
    EXPECT_EQ(underlineOn(3), QTextCharFormat::SingleUnderline);
    // The straight underline is on at the start, so this click turns it off before the curly one
    // is turned on. The options read after OK must show exactly that pair.
    page->btnInvalidUnderline->click();
    page->btnInvalidCurly->click();
    EXPECT_EQ(underlineOn(3), QTextCharFormat::WaveUnderline) << "the preview follows at once";
    EXPECT_EQ(underlineOn(1), QTextCharFormat::NoUnderline);
    page->btnValidUnderline->click();
    EXPECT_EQ(underlineOn(1), QTextCharFormat::SingleUnderline);
    page->cmbInvalid->setCurrentIndex(page->AddColourToBoth(0x00FF00));
    dialog.done(QDialog::Accepted);

    EXPECT_EQ(KorvexOptions->InValidColour(), 0x00FF00u);
    EXPECT_FALSE(KorvexOptions->InValidUnderline());
    EXPECT_TRUE(KorvexOptions->InValidCurlyUnderline());
    EXPECT_TRUE(KorvexOptions->ValidUnderline());

    // An open document takes the options (the document manager's rule).
    TKVHTMLDocument document;
    // The function is called without a TMDI object and is given nothing but the document, so the
    // styles have to come from the global options that OK has just written.
    TMDI::ApplyValidationStyles(&document);
    TMarkerStyle invalid;
    document.GetMarkerStyle(kv::markers::Invalid, invalid);
    EXPECT_EQ(invalid.Effects, 8u);
    EXPECT_EQ(invalid.Colour, 0x00FF00u);
}

// The stored option keeps the number of the system colour, but a marker style holds a plain
// colour, so the number has to be resolved when the style is applied. The expected value is
// computed by the same conversion and not written out, as it depends on the palette of the
// machine.
TEST_F(EditorLookPages, ValidationGivesTheEngineSystemColoursAsTheyLookNow)
{
    KorvexOptions->SetInValidColour(0x8000000D); // Highlight
    TKVHTMLDocument document;
    TMDI::ApplyValidationStyles(&document);
    TMarkerStyle invalid;
    document.GetMarkerStyle(kv::markers::Invalid, invalid);
    EXPECT_EQ(invalid.Colour, quint32(QColorToTColor(TColorToQColor(TColor(0x8000000D)))));
}

// --- Tag Coloring ---------------------------------------------------------------------------------

class TagColouringPage : public EditorLookPages {
protected:
    // The base SetUp comes first, so the home folder, the options and the hooks are in place when
    // the element list is loaded.
    void SetUp() override
    {
        EditorLookPages::SetUp();
        elements.Load(kv::syntax::DefaultSyntaxFile());
    }
    // Selects the page, gives it the fixture's own element list and loads it again, because its
    // tag lists depend on the elements. The result is null if the dialog shows another kind of
    // page, and callers assert on that. After a change of page it can be called again on the same
    // dialog to see what the page makes of the current preferences.
    TfrmPrefTagColoring *open(TfrmPreferences &dialog)
    {
        dialog.SelectPage(u"Tag Coloring"_s);
        auto *page = qobject_cast<TfrmPrefTagColoring *>(dialog.CurrentPage());
        if (page) {
            page->SetElementSyntaxManager(&elements);
            page->LoadFromPreferences(dialog.Preferences());
        }
        return page;
    }
    // The old selection is cleared, so the result does not depend on what was selected before.
    // Tags have to be spelled as in the list, and one that is not found is passed over silently.
    static void selectTags(QListWidget *list, const QStringList &tags)
    {
        list->clearSelection();
        for (const QString &tag : tags)
            for (QListWidgetItem *item : list->findItems(tag, Qt::MatchExactly))
                item->setSelected(true);
    }
    TElementSyntaxManager elements;
};

TEST_F(TagColouringPage, ACategoryOfFormTagsOnYellowIsWrittenAndColoursThoseTags)
{
    writeFile(userFile(u"tags.col"_s), "");
    {
        TfrmPreferences dialog(&site);
        TfrmPrefTagColoring *page = open(dialog);
        ASSERT_NE(page, nullptr);
        // No categories: only "+" is usable; every element is unassigned.
        EXPECT_EQ(page->cmbTagCategories->count(), 0);
        EXPECT_FALSE(page->lstCurrentTags->isEnabled());
        EXPECT_FALSE(page->cmbTextColor->isEnabled());
        EXPECT_FALSE(page->btnAddUnassignedTag->isEnabled());
        EXPECT_TRUE(page->btnAddCategory->isEnabled());
        // With no category to own a tag, the unassigned list must be as long as the element list
        // itself.
        EXPECT_EQ(page->lstUnassignedTags->count(), elements.Elements().size());

        answers = {u"Forms"_s};
        // The click asks for a name, which the fixture answers with "Forms". The new category
        // becomes the current one, so the tags and the colour that follow go to it.
        page->btnAddCategoryClick();
        EXPECT_EQ(page->cmbTagCategories->currentText(), u"Forms"_s);
        EXPECT_TRUE(page->lstUnassignedTags->isEnabled());
        selectTags(page->lstUnassignedTags, {u"input"_s, u"form"_s});
        page->btnAddUnassignedTagClick();
        EXPECT_EQ(listText(page->lstCurrentTags), u"form,input"_s) << "in the order of the unassigned list";
        EXPECT_TRUE(page->lstUnassignedTags->findItems(u"form"_s, Qt::MatchExactly).isEmpty());
        // With red in the low byte, 0x00FFFF is red plus green, which makes yellow.
        page->cmbBackColor->setCurrentIndex(page->cmbBackColor->AddColor(0x00FFFF)); // yellow
        dialog.done(QDialog::Accepted);
    }
    TTagColourManager saved;
    saved.Load(userFile(u"tags.col"_s));
    // The tag was stored as "form" and is asked for as "FORM", so this also checks that the lookup
    // ignores case.
    EXPECT_EQ(saved.BackgroundOf(u"FORM"), QColor(Qt::yellow));
    EXPECT_EQ(saved.BackgroundOf(u"input"), QColor(Qt::yellow));
    // An invalid QColor stands for "no colour of its own": only the background was chosen, so the
    // text colour must not come back as a real colour.
    EXPECT_FALSE(saved.ColourOf(u"form").isValid()) << "the default text colour";
    EXPECT_EQ(saved.Categories()->CategoryStyle(0).Mask, 6u);

    // With tag highlighting on, a document's FORM tag is drawn on yellow.
    ITagColourManager *host = kv::LanguageHost().GetTagColourManager();
    ASSERT_NE(host, nullptr);
    // The host's manager is separate from the local one above and has to be loaded too. The yellow
    // expected below is in the user's file, so programFile must lead to that one for this relative
    // path.
    host->Load(kv::programFile(u"SyntaxColoring/tags.col"_s));
    TKVHTMLDocument document;
    document.SetText(u"<form><input></form>"_s);
    TGenericTextEditor view;
    view.SetDocument(dynamic_cast<TTextBuffer *>(document.GetTextBufferDocument()));
    ISyntaxColourConnection *connection = nullptr;
    // ConnectView hands the connection back through its second argument, and the view can colour
    // its lines only after it has been given it.
    document.ConnectView(&view, connection);
    view.SetColourConnection(connection);
    bool yellow = false;
    // In "<form><input></form>" the name "form" starts at offset 1 and "input" at offset 7. The
    // limit on the start keeps the yellow of the second tag from passing for that of the first.
    for (const QTextLayout::FormatRange &range : view.LineFormats(0, view.LineText(0).size()))
        yellow = yellow || (range.start <= 1 && range.format.background().color() == QColor(Qt::yellow));
    EXPECT_TRUE(yellow);
    // The view lets go of the connection before the document ends it, so it is not left holding a
    // pointer to a connection that is no longer in use.
    view.SetColourConnection(nullptr);
    document.DisconnectView(connection);
    // The manager belongs to the language host and outlives this test, so its categories are
    // cleared to keep them out of later ones.
    host->Clear();
}

TEST_F(TagColouringPage, CategoryNamesAreCheckedWithoutCaseAndRemovingTheLastDisablesThePage)
{
    writeFile(userFile(u"tags.col"_s), "[Forms]\nText = #c06000\nTags = form, input\n");
    TfrmPreferences dialog(&site);
    TfrmPrefTagColoring *page = open(dialog);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->cmbTagCategories->count(), 1);
    EXPECT_EQ(listText(page->lstCurrentTags), u"form,input"_s);

    // A name differing in case only is refused; OK on the message asks again.
    answers = {u"FORMS"_s, u"   "_s};
    // One click uses up both answers. "FORMS" equals the existing "Forms" without regard to case,
    // so the message appears, the hook answers OK and the question comes again. The second answer
    // is blanks and ends the matter without another message.
    page->btnAddCategoryClick();
    EXPECT_EQ(messages, QStringList{u"This category already exists. Please enter a new Category name."_s});
    EXPECT_EQ(page->cmbTagCategories->count(), 1) << "a name of blanks is ignored";
    answers = {u" Lists "_s};
    page->btnAddCategoryClick();
    EXPECT_EQ(page->cmbTagCategories->currentText(), u" Lists "_s) << "kept with its blanks";

    // ">>" puts tags back in sorted order.
    page->cmbTagCategories->setCurrentIndex(0);
    // The new category had become the current one, so the first was chosen again above; otherwise
    // the list would not contain "input".
    selectTags(page->lstCurrentTags, {u"input"_s});
    page->btnRemoveCurrentTagClick();
    const QList<QListWidgetItem *> found = page->lstUnassignedTags->findItems(u"input"_s, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    // Both neighbours are read below, so "input" must be neither the first nor the last row:
    // item() gives null outside the list.
    const int row = page->lstUnassignedTags->row(found.first());
    EXPECT_LT(page->lstUnassignedTags->item(row - 1)->text(), u"input"_s);
    EXPECT_GT(page->lstUnassignedTags->item(row + 1)->text(), u"input"_s);

    // Removing both categories leaves the page with "+" only; the removed tags stay away until reopened.
    page->btnRemoveCategoryClick();
    // The second removal needs no new selection, because the remaining category becomes the
    // current one after the first.
    page->btnRemoveCategoryClick();
    EXPECT_EQ(page->cmbTagCategories->count(), 0);
    EXPECT_FALSE(page->lstCurrentTags->isEnabled());
    EXPECT_FALSE(page->btnRemoveCurrentTag->isEnabled());
    // "form" was still in its category when that was removed, unlike "input", which had been put
    // back by hand before.
    EXPECT_TRUE(page->lstUnassignedTags->findItems(u"form"_s, Qt::MatchExactly).isEmpty());
    dialog.SelectPage(u"General"_s);
    // Loading again works out the unassigned tags afresh. With no category left to claim it,
    // "form" turns up there once more.
    page = open(dialog);
    EXPECT_EQ(page->lstUnassignedTags->findItems(u"form"_s, Qt::MatchExactly).size(), 1);
}

} // namespace
