#pragma once
// The creators of the language components. Each answers a new component or throws when it cannot be
// made. The experts come from the experts library, the managers from the syntax library.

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
