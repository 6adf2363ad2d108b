// The display refresh hands the syntax-filter options to the syntax managers, and the open documents
// are checked again under the new filter.

#include "common/testsupport.h"
#include "components/syntaxmanagers.h"
#include "core/documenttype.h"
#include "core/options.h"
#include "documents/languagedocuments.h"
#include "editor/generictexteditor.h"
#include "syntax/elementsyntax.h"
#include "ui/docwindow/docpanes.h"
#include "ui/docwindow/mdi.h"

#include <QTabBar>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Gives each test its own global options object. The home member is built before SetUp and
// destroyed after TearDown, so it outlives the options.
class SyntaxFilters : public ::testing::Test {
protected:
    void SetUp() override { KorvexOptions = new TKorvexOptions(nullptr); }
    void TearDown() override
    {
        // The managers belong to the process: later tests expect them unfiltered.
        if (IElementSyntaxManager *elements = kv::LanguageHost().GetRuzodirUvarodEzi())
            elements->SetFilter(u"ANY"_s);
        delete KorvexOptions;
        KorvexOptions = nullptr;
    }
    kvtest::ScopedKorvexHome home;
};

TEST_F(SyntaxFilters, TheHtmlFilterChangesWhatAnOpenDocumentMarksAsInvalid)
{
    TDocPanes panes;
    QTabBar tabs;
    TMDI mdi(&tabs, panes.txtDocument);
    mdi.SetSecondPane(panes.txtDocument2);
    panes.Attach(&mdi);
    // Switched on before the document is made, so the first row already runs with HTML syntax on.
    KorvexOptions->SetHTMLSyntax(true);
    TKVDocument *doc = mdi.NewDocument(dtHTML, u"<marquee>news</marquee>\r\n<font size=\"2\">small</font>"_s);
    ASSERT_NE(doc, nullptr);
    ISyntaxColourConnection *connection = nullptr;
    TGenericTextEditor view;
    doc->ConnectView(&view, connection);
    ASSERT_NE(connection, nullptr);
    // Refreshes the document before reading the markers, so that the answer belongs to the filter
    // just set and not to the previous row. One marker with the Invalid style is enough for true.
    auto invalidOn = [&](qsizetype line) {
        doc->Refresh();
        for (const TStyleRun &run : connection->LineMarkers(line))
            if (run.Style == kv::markers::Invalid)
                return true;
        return false;
    };
    // The rows run in order on the same document and view. The last one returns to ANY to show
    // that marks set under HTML5 go away again, not just that new ones appear.
    const struct {
        QString filter;
        bool marqueeInvalid, fontInvalid;
    } rows[] = {
        {u"ANY"_s, false, false},
        {u"HTML4"_s, true, false},  // a browser extension
        {u"HTML5"_s, true, true},   // obsolete in the current standard
        {u"ANY"_s, false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.filter.toStdString());
        KorvexOptions->SetHTMLSyntaxFilter(row.filter);
        // Setting the option alone is not what is tested: this call has to carry it to the
        // manager, which the GetFilter check confirms before the marks are read.
        panes.SetDisplay();
        EXPECT_EQ(kv::LanguageHost().GetRuzodirUvarodEzi()->GetFilter(), row.filter);
        EXPECT_EQ(invalidOn(0), row.marqueeInvalid);
        EXPECT_EQ(invalidOn(1), row.fontInvalid);
    }
    // The view is declared after mdi and so is destroyed first. Its connection is given back while
    // both still exist.
    doc->DisconnectView(connection);
}

// The four options get four different values, so a filter handed to the wrong setter would show in
// the checks.
TEST_F(SyntaxFilters, TheScriptFiltersReachTheScriptManager)
{
    TDocPanes panes;
    KorvexOptions->SetASPSyntaxFilter(u"ASP3"_s);
    KorvexOptions->SetDOMSyntaxFilter(u"DOM1"_s);
    KorvexOptions->SetJavaScriptSyntaxFilter(u"JS15"_s);
    KorvexOptions->SetVBScriptSyntaxFilter(u"VB5"_s);
    panes.ApplySyntaxFilters();
    // The script filters are read through the concrete manager class, hence the cast, and the
    // assertion stops the test before a null pointer is used.
    auto *scripts = dynamic_cast<TScriptSyntaxManager *>(kv::LanguageHost().GetScriptSyntaxManager());
    ASSERT_NE(scripts, nullptr);
    EXPECT_EQ(scripts->GetAspFilter(), u"ASP3"_s);
    EXPECT_EQ(scripts->GetDomFilter(), u"DOM1"_s);
    EXPECT_EQ(scripts->GetFilter(TScriptLanguage::JavaScript), u"JS15"_s);
    EXPECT_EQ(scripts->GetFilter(TScriptLanguage::VBScript), u"VB5"_s);
    // TearDown resets the element filter alone, so the script manager's four filters go back to
    // ANY here.
    for (TScriptLanguage language : {TScriptLanguage::JavaScript, TScriptLanguage::VBScript})
        scripts->SetFilter(language, u"ANY"_s);
    scripts->SetAspFilter(u"ANY"_s);
    scripts->SetDomFilter(u"ANY"_s);
}

} // namespace
