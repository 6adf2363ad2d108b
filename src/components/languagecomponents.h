#pragma once
// The creators of the language components. Each answers a new component or throws when it cannot be
// made. The components are made by the libraries above this one, which register their creators here:
// the experts library the experts (RegisterLanguageExperts), the syntax library the managers
// (RegisterSyntaxManagers); the documents library registers both before it makes a document.

#include "components/languageexpert.h"

#include <memory>

std::unique_ptr<ILanguageExpert> CoHTMLExpert();
std::unique_ptr<ILanguageExpert> CoCSSExpert();
std::unique_ptr<ILanguageExpert> CoASPExpert();
std::unique_ptr<ILanguageExpert> CoJavaScriptExpert();
std::unique_ptr<ILanguageExpert> CoVBScriptExpert();

std::unique_ptr<IElementSyntaxManager> CoElementSyntaxManager();
std::unique_ptr<IScriptSyntaxManager> CoScriptSyntaxManager();
std::unique_ptr<ITagColourManager> CoTagColourManager();

// The registered creators; a creator left empty makes its Co… function throw.
struct TLanguageExpertCreators {
    std::unique_ptr<ILanguageExpert> (*HTML)() = nullptr;
    std::unique_ptr<ILanguageExpert> (*CSS)() = nullptr;
    std::unique_ptr<ILanguageExpert> (*ASP)() = nullptr;
    std::unique_ptr<ILanguageExpert> (*JavaScript)() = nullptr;
    std::unique_ptr<ILanguageExpert> (*VBScript)() = nullptr;
};
struct TSyntaxManagerCreators {
    std::unique_ptr<IElementSyntaxManager> (*ElementSyntax)() = nullptr;
    std::unique_ptr<IScriptSyntaxManager> (*ScriptSyntax)() = nullptr;
    std::unique_ptr<ITagColourManager> (*TagColour)() = nullptr;
};

void SetLanguageExpertCreators(const TLanguageExpertCreators &creators);
void SetSyntaxManagerCreators(const TSyntaxManagerCreators &creators);
