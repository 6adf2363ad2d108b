// The syntax filter page: the rule file's reader, choosing rules per language, and the options.

#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "platform/programfolder.h"
#include "ui/common/areas.h"
#include "ui/preferences/preferences.h"
#include "ui/preferences/preferencesdialog.h"
#include "ui/preferences/syntaxfilterpage.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

TEST(SyntaxRules, TheReaderTakesRuleTagsOnly)
{
    // The expected rules list name, description, rule and language in that order. An attribute
    // that is missing leaves its field empty, as the description of the self-closing row shows,
    // and doesn't cost the rule.
    const struct {
        const char *name;
        QString text;
        QList<TSyntaxRule> rules;
    } rows[] = {
        {"plain", uR"(<rule name="A" description="d" rule="R1" language="HTML">)"_s, {{u"A"_s, u"d"_s, u"R1"_s, u"HTML"_s}}},
        {"self-closing", uR"(<rule name="A" rule="R1" language="ASP"/>)"_s, {{u"A"_s, QString(), u"R1"_s, u"ASP"_s}}},
        {"attribute case and blanks around =", uR"(<RULE NAME = "Two words" Rule="x" LANGUAGE="DOM">)"_s,
         {{u"Two words"_s, QString(), u"x"_s, u"DOM"_s}}},
        {"comment holding a rule", uR"(<!-- <rule name="no" rule="no"> --><rule name="yes" rule="y">)"_s,
         {{u"yes"_s, QString(), u"y"_s, QString()}}},
        {"other elements and end tags", uR"(<rules><ruleset name="x"></rule></rules>)"_s, {}},
        {"unfinished tag", uR"(<rule name="A")"_s, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ParseSyntaxRules(row.text), row.rules);
    }
}

namespace {

class SyntaxFilterPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        KorvexOptions = new TKorvexOptions(nullptr);
        // QFile::open doesn't create folders, so the Syntax folder has to exist first.
        QDir().mkpath(kv::userFolder() + u"Syntax"_s);
        QFile f(kv::userFolder() + u"Syntax/Rules.xml"_s);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The rules are picked for their clashes: "Strict" comes twice for HTML, "Any" belongs to
        // two languages, and the last rule spells its language in lower case.
        f.write(R"(<rule name="Any" language="HTML" rule="ANY" description="All of it">
<rule name="Strict" language="HTML" rule="STRICT" description="Strict only">
<rule name="Strict" language="HTML" rule="SECOND" description="never chosen">
<rule name="Any" language="ASP" rule="ANY" description="ASP">
<rule name="Lower" language="html" rule="LOW">)");
        // Closing flushes the buffered text, so that whoever reads the rule file from here on
        // finds it complete.
        f.close();
        kv::preferences::RegisterSyntaxFilterPage(&site);
    }
    void TearDown() override
    {
        delete KorvexOptions;
        KorvexOptions = nullptr;
    }
    kvtest::ScopedKorvexHome home;
    kv::ui::TOptionPageList site;
};

QString storedFilter(const QString &name)
{
    TKorvexReg &reg = KorvexOptions->Reg();
    // A missing key and a missing value both come back as an empty string, so a comparison with a
    // real filter name also proves that the value was written.
    if (!OpenProductKey(reg, u"Options\\Editing"_s, false))
        return QString();
    const QString value = reg.ValueExists(name) ? reg.ReadString(name) : QString();
    CloseProductKey(reg);
    return value;
}

} // namespace

TEST_F(SyntaxFilterPage, ShowsASPFirstAndChoosesTheFirstRuleOfAName)
{
    TfrmPreferences dialog(&site);
    dialog.SelectPage(u"Syntax Filters"_s);
    auto *page = qobject_cast<TfrmPrefSyntaxFilter *>(dialog.CurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->cmbLanguage->currentText(), u"ASP"_s);
    EXPECT_EQ(page->cmbRules->currentText(), u"Any"_s);
    page->cmbLanguage->setCurrentText(u"HTML"_s);
    // "html" is not a language: three rules of HTML.
    EXPECT_EQ(page->cmbRules->count(), 3);
    EXPECT_EQ(page->memDescription->toPlainText(), u"All of it"_s);
    // Index 2 is the second "Strict", whose own entry says SECOND and "never chosen". The first
    // rule of that name wins, so it supplies both the description shown and the STRICT stored on
    // OK.
    page->cmbRules->setCurrentIndex(2);
    EXPECT_EQ(page->memDescription->toPlainText(), u"Strict only"_s);
    dialog.done(QDialog::Accepted);
    EXPECT_EQ(storedFilter(u"HTMLSyntaxFilter"_s), u"STRICT"_s);
    // VBScript wasn't touched and the rule file has no rule for it, yet it is stored: changing
    // HTML makes OK write this filter too, as ANY. When nothing changed, as in the next test, OK
    // leaves the store alone.
    EXPECT_EQ(storedFilter(u"VBScriptSyntaxFilter"_s), u"ANY"_s);
}

TEST_F(SyntaxFilterPage, AStoredFilterWithoutARuleIsKeptAndCancelWritesNothing)
{
    {
        TKorvexReg &reg = KorvexOptions->Reg();
        ASSERT_TRUE(OpenProductKey(reg, u"Options\\Editing"_s, true));
        reg.WriteString(u"HTMLSyntaxFilter"_s, u"CUSTOM"_s);
        reg.WriteString(u"DOMSyntaxFilter"_s, u"KeyNotExist"_s);
        CloseProductKey(reg);
    }
    {
        TfrmPreferences dialog(&site);
        dialog.SelectPage(u"Syntax Filters"_s);
        auto *page = qobject_cast<TfrmPrefSyntaxFilter *>(dialog.CurrentPage());
        page->cmbLanguage->setCurrentText(u"HTML"_s);
        // No HTML rule has the identifier CUSTOM, so nothing is selected; the stored text must
        // survive this state.
        EXPECT_EQ(page->cmbRules->currentIndex(), -1);
        page->cmbLanguage->setCurrentText(u"ASP"_s);
        page->cmbRules->setCurrentIndex(-1);
        dialog.done(QDialog::Rejected);
    }
    EXPECT_EQ(storedFilter(u"HTMLSyntaxFilter"_s), u"CUSTOM"_s);
    // OK with nothing changed writes nothing: both stay as stored, the sentinel still read as "ANY".
    TfrmPreferences dialog(&site);
    dialog.done(QDialog::Accepted);
    EXPECT_EQ(storedFilter(u"HTMLSyntaxFilter"_s), u"CUSTOM"_s);
    EXPECT_EQ(storedFilter(u"DOMSyntaxFilter"_s), u"KeyNotExist"_s);
    // "KeyNotExist" is translated while loading and not in the store: the options hold ANY though
    // the check above still reads the sentinel.
    TPrefSyntaxFilter read;
    kv::preferences::LoadSyntaxFilters(read);
    EXPECT_EQ(read.DOMSyntaxFilter, u"ANY"_s);
}
