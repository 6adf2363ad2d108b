// The syntax-colouring pages: the style list, a style changed live and written on OK, Cancel and
// languages left alone, a colour file that could not be read, and the open documents after OK.

#include "common/testsupport.h"
#include "core/documenttype.h"
#include "core/options.h"
#include "documents/languagedocuments.h"
#include "editor/generictexteditor.h"
#include "experts/colourmanager.h"
#include "platform/programfolder.h"
#include "ui/common/areas.h"
#include "ui/docwindow/mdi.h"
#include "ui/preferences/preferences.h"
#include "ui/preferences/preferencesdialog.h"
#include "ui/preferences/syntaxcolourpage.h"
#include "ui/widgets/syscolourcombo.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A file that can't be opened reads as empty, just like an empty file. The checks below still fail
// on a missing file, because they look for text or compare with non-empty bytes; where absence
// itself is the point they ask QFile::exists or QDir instead.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives each test its own home, options and page list. GoogleTest builds a new fixture object per
// test, so the home exists before SetUp makes the global options and is still there when TearDown
// deletes them.
class SyntaxColourPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        KorvexOptions = new TKorvexOptions(nullptr);
        kv::preferences::RegisterSyntaxColourPages(&site, nullptr);
    }
    void TearDown() override
    {
        delete KorvexOptions;
        KorvexOptions = nullptr;
    }
    QString userColourFile(const QString &name) const { return kv::userFolder() + u"SyntaxColoring/"_s + name; }

    // Opens the dialog on the node and makes the Tag style bold red.
    static TfrmPrefSyntaxColour *tagBoldRed(TfrmPreferences &dialog, const QString &node)
    {
        dialog.SelectPage(node);
        auto *page = qobject_cast<TfrmPrefSyntaxColour *>(dialog.CurrentPage());
        // A fatal ASSERT can't be used in a function that returns a value, so a wrong page comes
        // back as null and the caller asserts on it.
        if (!page)
            return nullptr;
        page->lstElements->setCurrentRow(kv::styles::Tag);
        // The combo's numbers hold red in the lowest byte: 0x0000FF is the colour shown as
        // "255,0,0" and written to the file as #FF0000. The colour is added to the combos first,
        // and the index that gives back is then selected.
        page->cmbTextColour->setCurrentIndex(page->AddColourToCombos(0x0000FF));
        // A click toggles the button, so it is made only when bold is off; on a style that is bold
        // already it would take the bold away.
        if (!page->btnBold->isChecked())
            page->btnBold->click();
        return page;
    }

    kvtest::ScopedKorvexHome home;
    kv::ui::TOptionPageList site;
};

} // namespace

TEST_F(SyntaxColourPages, EachNodeShowsItsLanguagesStylesTitleAndSample)
{
    TfrmPreferences dialog(&site);
    const struct {
        QString node, title, sampleStart;
    } rows[] = {
        {u"HTML Syntax Coloring"_s, u"Editing Window - HTML Syntax Coloring"_s, u"<!DOCTYPE"_s},
        {u"CSS Syntax Coloring"_s, u"Editing Window - CSS Syntax Coloring"_s, u"/*"_s},
        {u"JavaScript Coloring"_s, u"Editing Window - JavaScript Syntax Coloring"_s, u"//"_s},
        {u"VBScript Coloring"_s, u"Editing Window - Visual Basic Script Syntax Coloring"_s, u"Dim"_s},
        {u"ASP Coloring"_s, u"Editing Window - ASP Syntax Coloring"_s, u"<%@"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.node.toStdString());
        dialog.SelectPage(row.node);
        auto *page = qobject_cast<TfrmPrefSyntaxColour *>(dialog.CurrentPage());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->lblTitle->text(), row.title);
        ASSERT_EQ(page->lstElements->count(), kv::styles::Count);
        EXPECT_EQ(page->lstElements->item(kv::styles::Tag)->text(), u"Tag"_s);
        EXPECT_EQ(page->lstElements->currentRow(), 0);
        EXPECT_TRUE(page->txtedPreview->LineText(0).startsWith(row.sampleStart));
        EXPECT_FALSE(page->txtedPreview->LineText(15).isEmpty());
        EXPECT_TRUE(page->btnCurly->isEnabled());
        // The three effects show pictures, the curly underline its caption.
        for (QToolButton *effect : {page->btnBold, page->btnItalic, page->btnUnderline}) {
            SCOPED_TRACE(effect->toolTip().toStdString());
            EXPECT_FALSE(effect->icon().isNull());
            EXPECT_TRUE(effect->text().isEmpty());
        }
        EXPECT_EQ(page->btnCurly->text(), u"~"_s);
    }
}

TEST_F(SyntaxColourPages, ACurlyUnderlineIsDrawnWavyWrittenAndReadBack)
{
    {
        TfrmPreferences dialog(&site);
        dialog.SelectPage(u"HTML Syntax Coloring"_s);
        auto *page = qobject_cast<TfrmPrefSyntaxColour *>(dialog.CurrentPage());
        ASSERT_NE(page, nullptr);
        page->lstElements->setCurrentRow(kv::styles::Tag);
        // The click is unconditional, so the test counts on the Tag style starting without a curly
        // underline; were it shipped with one, this would switch it off.
        page->btnCurly->click();
        const QString line = page->txtedPreview->LineText(2);
        bool wavy = false;
        // The third line of the sample opens with a tag, so a range that starts at column 0 or 1
        // belongs to the opening bracket or the tag's name. One wavy range among them is enough.
        for (const QTextLayout::FormatRange &range : page->txtedPreview->LineFormats(2, line.size()))
            wavy = wavy || (range.start <= 1 && range.format.underlineStyle() == QTextCharFormat::WaveUnderline);
        EXPECT_TRUE(wavy) << line.toStdString();
        dialog.done(QDialog::Accepted);
    }
    EXPECT_TRUE(readFile(userColourFile(u"htmlsyntax.col"_s)).contains(",curly"));
    TKVHTMLDocument document;
    TSyntaxStyle tag;
    ASSERT_TRUE(document.GetStyle(kv::styles::Tag, tag));
    EXPECT_TRUE(tag.Curly);
    TfrmPreferences again(&site);
    again.SelectPage(u"HTML Syntax Coloring"_s);
    auto *page = qobject_cast<TfrmPrefSyntaxColour *>(again.CurrentPage());
    ASSERT_NE(page, nullptr);
    page->lstElements->setCurrentRow(kv::styles::Tag);
    EXPECT_TRUE(page->btnCurly->isChecked());
}

TEST_F(SyntaxColourPages, StyleChangesLiveAreKeptAcrossPagesAndWrittenOnOk)
{
    {
        TfrmPreferences dialog(&site);
        TfrmPrefSyntaxColour *page = tagBoldRed(dialog, u"HTML Syntax Coloring"_s);
        ASSERT_NE(page, nullptr);
        // The preview shows the tags red and bold at once ("<HTML lang=...>" on line 2).
        const QString line = page->txtedPreview->LineText(2);
        bool redBold = false;
        QString shown;
        for (const QTextLayout::FormatRange &range : page->txtedPreview->LineFormats(2, line.size())) {
            // Gathers the ranges for the failure message, for example "0+5 #ff0000 700; " for five
            // characters from column 0 in bold red, so a failed run shows what was drawn instead.
            shown += u"%1+%2 %3 %4; "_s.arg(range.start).arg(range.length).arg(range.format.foreground().color().name()).arg(range.format.fontWeight());
            redBold = redBold || (range.start <= 1 && range.format.foreground().color() == QColor(Qt::red)
                                  && range.format.fontWeight() == QFont::Bold);
        }
        EXPECT_TRUE(redBold) << line.toStdString() << " " << shown.toStdString();
        // Leaving the page and coming back shows the change.
        dialog.SelectPage(u"General"_s);
        dialog.SelectPage(u"HTML Syntax Coloring"_s);
        // The page is looked up again and its row selected again, so the checks below don't depend
        // on the dialog keeping the same widget or the same selected row.
        page = qobject_cast<TfrmPrefSyntaxColour *>(dialog.CurrentPage());
        page->lstElements->setCurrentRow(kv::styles::Tag);
        EXPECT_TRUE(page->btnBold->isChecked());
        EXPECT_EQ(page->cmbTextColour->GetItemColor(page->cmbTextColour->currentIndex()), 0x0000FF);
        EXPECT_EQ(page->cmbTextColour->currentText(), u"255,0,0"_s);
        // Both combos hold the same items.
        ASSERT_EQ(page->cmbTextColour->count(), page->cmbBGColour->count());
        dialog.done(QDialog::Accepted);
    }
    // Written on OK, and a document made afterwards shows the colours.
    EXPECT_TRUE(readFile(userColourFile(u"htmlsyntax.col"_s)).contains("Tag=#FF0000"));
    TKVHTMLDocument document;
    TSyntaxStyle tag;
    ASSERT_TRUE(document.GetStyle(kv::styles::Tag, tag));
    EXPECT_EQ(tag.Foreground, QColor(Qt::red));
    EXPECT_TRUE(tag.Bold);
    // The languages left alone get no file of the user's: their shipped colours stay in force.
    for (const QString &name : {u"csssyntax.col"_s, u"jssyntax.col"_s, u"vbsyntax.col"_s, u"aspsyntax.col"_s})
        EXPECT_FALSE(QFile::exists(userColourFile(name))) << name.toStdString();
}

// OK writes a colour file only for a language whose colours the user changed: not for one whose
// page was only looked at, nor for one changed and changed back; a file of the user's that is left
// alone keeps its every byte (its comments too).
TEST_F(SyntaxColourPages, OkWritesNoColourFileForALanguageWhoseColoursStayAsTheyWere)
{
    const QString css = userColourFile(u"csssyntax.col"_s);
    // The leading comment line would be easy to lose if the file were parsed and written anew, so
    // comparing it byte for byte catches a needless save.
    const QByteArray mine = "; my CSS colours\n[Styles]\nComment=#008000,default,italic\n";
    ASSERT_TRUE(kvtest::writeFile(css, mine));
    {
        TfrmPreferences dialog(&site);
        dialog.SelectPage(u"CSS Syntax Coloring"_s);
        dialog.SelectPage(u"ASP Coloring"_s);
        dialog.SelectPage(u"JavaScript Coloring"_s);
        auto *page = qobject_cast<TfrmPrefSyntaxColour *>(dialog.CurrentPage());
        ASSERT_NE(page, nullptr);
        page->lstElements->setCurrentRow(kv::styles::Keyword);
        const bool bold = page->btnBold->isChecked();
        page->btnBold->click();
        page->btnBold->click();
        EXPECT_EQ(page->btnBold->isChecked(), bold);
        dialog.done(QDialog::Accepted);
    }
    EXPECT_EQ(readFile(css), mine);
    for (const QString &name : {u"htmlsyntax.col"_s, u"jssyntax.col"_s, u"vbsyntax.col"_s, u"aspsyntax.col"_s})
        EXPECT_FALSE(QFile::exists(userColourFile(name))) << name.toStdString();
}

TEST_F(SyntaxColourPages, TheHintDescribesTheStyleAndItsMaskDecidesWhatCanChange)
{
    // The Tag style set to colour its text only: its stored bold is neither shown nor drawn.
    const QString html = userColourFile(u"htmlsyntax.col"_s);
    // In the file the colour is written red first, so #0000FF here is blue, while the 0x0000FF
    // chosen further down is red. The two must differ, or the final check couldn't tell that the
    // new text colour was taken.
    ASSERT_TRUE(kvtest::writeFile(html, "[Styles]\nTag=#0000FF,default,bold,mask=2\n"));
    {
        TfrmPreferences dialog(&site);
        dialog.SelectPage(u"HTML Syntax Coloring"_s);
        auto *page = qobject_cast<TfrmPrefSyntaxColour *>(dialog.CurrentPage());
        ASSERT_NE(page, nullptr);
        page->lstElements->setCurrentRow(kv::styles::Comment);
        EXPECT_EQ(page->lstElements->toolTip(), TColourManager::DefaultStyles()[kv::styles::Comment].Description);
        EXPECT_TRUE(page->btnItalic->isChecked());
        EXPECT_TRUE(page->btnItalic->isEnabled());
        EXPECT_TRUE(page->cmbBGColour->isEnabled());

        page->lstElements->setCurrentRow(kv::styles::Tag);
        EXPECT_EQ(page->lstElements->toolTip(), TColourManager::DefaultStyles()[kv::styles::Tag].Description);
        for (QToolButton *b : {page->btnBold, page->btnItalic, page->btnUnderline, page->btnCurly}) {
            EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        }
        EXPECT_TRUE(page->cmbTextColour->isEnabled());
        EXPECT_FALSE(page->cmbBGColour->isEnabled());
        EXPECT_FALSE(page->lblBGColour->isEnabled());
        const QString line = page->txtedPreview->LineText(2);
        for (const QTextLayout::FormatRange &range : page->txtedPreview->LineFormats(2, line.size()))
            if (range.start <= 1 && range.start + range.length > 1) {
                EXPECT_NE(range.format.fontWeight(), QFont::Bold) << "the mask leaves the effects out";
            }

        // Colours chosen: the text colour is taken; the background the disabled combo shows is not,
        // nor the released effect buttons.
        page->cmbBGColour->setCurrentIndex(page->AddColourToCombos(0x00FFFF));
        page->cmbTextColour->setCurrentIndex(page->AddColourToCombos(0x0000FF));
        dialog.done(QDialog::Accepted);
    }
    // The text colour alone differs from the line written at the start: background, bold and mask
    // come through unchanged, though the bold button was shown released. The line end is part of
    // the match, so nothing may follow the mask.
    EXPECT_TRUE(readFile(html).contains("Tag=#FF0000,default,bold,mask=2\n")) << readFile(html).constData();
}

TEST_F(SyntaxColourPages, CancelWritesNothingAndTheNextDialogShowsTheSavedColours)
{
    {
        TfrmPreferences dialog(&site);
        ASSERT_NE(tagBoldRed(dialog, u"CSS Syntax Coloring"_s), nullptr);
        dialog.done(QDialog::Rejected);
    }
    // The whole folder must be absent, which is stricter than looking for one file: Cancel may not
    // even create the directory.
    EXPECT_FALSE(QDir(kv::userFolder() + u"SyntaxColoring"_s).exists());
    TfrmPreferences dialog(&site);
    dialog.SelectPage(u"CSS Syntax Coloring"_s);
    auto *page = qobject_cast<TfrmPrefSyntaxColour *>(dialog.CurrentPage());
    ASSERT_NE(page, nullptr);
    page->lstElements->setCurrentRow(kv::styles::Tag);
    EXPECT_NE(page->cmbTextColour->currentText(), u"255,0,0"_s);
}

TEST_F(SyntaxColourPages, AColourFileThatCannotBeReadIsKeptUnlessItsPageWasShown)
{
    const QString html = userColourFile(u"htmlsyntax.col"_s);
    const QByteArray damaged = "[Styles]\nTag=not a colour\n";
    ASSERT_TRUE(kvtest::writeFile(html, damaged));
    {
        TfrmPreferences dialog(&site);
        dialog.done(QDialog::Accepted);
    }
    EXPECT_EQ(readFile(html), damaged);
    EXPECT_FALSE(QFile::exists(userColourFile(u"csssyntax.col"_s)));
    {
        // Shown and changed: the page's colours are what the user chose.
        TfrmPreferences dialog(&site);
        // Changing a style on the page is what entitles OK to replace the damaged file; the same
        // OK without a shown page left its bytes alone above.
        ASSERT_NE(tagBoldRed(dialog, u"HTML Syntax Coloring"_s), nullptr);
        dialog.done(QDialog::Accepted);
    }
    EXPECT_TRUE(readFile(html).contains("Tag=#FF0000"));
}

TEST_F(SyntaxColourPages, OpenDocumentsOfTheLanguageTakeTheColoursAfterOk)
{
    QTabBar tabs;
    TGenericTextEditor editor;
    // The editor and the tab bar are declared first because the TMDI is given pointers to them;
    // locals are destroyed in reverse order, so it goes before them.
    TMDI mdi(&tabs, &editor);
    // The fixture's list was registered with null for the documents, so this test registers the
    // pages again, in a list of its own, with the TMDI.
    kv::ui::TOptionPageList withDocuments;
    kv::preferences::RegisterSyntaxColourPages(&withDocuments, &mdi);
    TKVDocument *open = mdi.NewDocument(dtHTML, u"<p>text</p>"_s);
    ASSERT_NE(open, nullptr);
    {
        TfrmPreferences dialog(&withDocuments);
        ASSERT_NE(tagBoldRed(dialog, u"HTML Syntax Coloring"_s), nullptr);
        dialog.done(QDialog::Accepted);
    }
    TSyntaxStyle tag;
    // The document was made before the dialog, so it started with the old colours; finding red on
    // the same object shows that OK reached a document already open.
    ASSERT_TRUE(open->GetStyle(kv::styles::Tag, tag));
    EXPECT_EQ(tag.Foreground, QColor(Qt::red));
    EXPECT_TRUE(tag.Bold);
}
