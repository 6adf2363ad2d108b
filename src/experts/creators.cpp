// The creators of the language experts, registered with the components library.
#include "components/languagecomponents.h"
#include "experts/languageexperts.h"

namespace {

template <typename Expert>
std::unique_ptr<ILanguageExpert> make()
{
    return std::make_unique<Expert>();
}

} // namespace

void RegisterLanguageExperts()
{
    TLanguageExpertCreators creators;
    creators.HTML = &make<THTMLExpert>;
    creators.CSS = &make<TCSSExpert>;
    creators.ASP = &make<TASPExpert>;
    creators.JavaScript = &make<TJavaScriptExpert>;
    creators.VBScript = &make<TVBScriptExpert>;
    SetLanguageExpertCreators(creators);
}
