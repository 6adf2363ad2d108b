// The creators of the language experts. The first one made installs the completion engine of the
// syntax library as the experts' completion factory.
#include "components/languagecomponents.h"
#include "experts/languageexperts.h"
#include "syntax/codecomplete.h"

namespace {

template <typename Expert>
std::unique_ptr<ILanguageExpert> make()
{
    static const bool installed = [] {
        SetCodeCompleteFactory([](TTextBuffer *buffer, int language, IElementSyntaxManager *elements,
                                  IScriptSyntaxManager *scripts) -> std::unique_ptr<ICodeComplete> {
            return std::make_unique<TCodeCompleteEngine>(buffer, TCompletionLanguage(language), elements, scripts);
        });
        return true;
    }();
    Q_UNUSED(installed);
    return std::make_unique<Expert>();
}

} // namespace

std::unique_ptr<ILanguageExpert> CoHTMLExpert() { return make<THTMLExpert>(); }
std::unique_ptr<ILanguageExpert> CoCSSExpert() { return make<TCSSExpert>(); }
std::unique_ptr<ILanguageExpert> CoASPExpert() { return make<TASPExpert>(); }
std::unique_ptr<ILanguageExpert> CoJavaScriptExpert() { return make<TJavaScriptExpert>(); }
std::unique_ptr<ILanguageExpert> CoVBScriptExpert() { return make<TVBScriptExpert>(); }
