/*
 * Keeps the registered creator functions of the language components in two file-level structs and
 * makes components through them. The Set functions fill the structs, and the Co functions call the
 * matching creator through make, so registration has to come first.
 */
#include "components/languagecomponents.h"

#include "platform/exception.h"

using namespace Qt::Literals::StringLiterals;

namespace {

TLanguageExpertCreators g_experts;
TSyntaxManagerCreators g_managers;

// The template lets one check serve creators of different return types. For an empty VBScript slot
// the exception reads "No creator is registered for the VBScript expert."
template <typename Creator> auto make(Creator creator, const QString &what)
{
    if (!creator)
        throw Exception(u"No creator is registered for the "_s + what + u'.');
    return creator();
}

} // namespace

// Replaces the whole set: a creator left null in the argument drops the one registered before.
void SetLanguageExpertCreators(const TLanguageExpertCreators &creators) { g_experts = creators; }
void SetSyntaxManagerCreators(const TSyntaxManagerCreators &creators) { g_managers = creators; }

std::unique_ptr<ILanguageExpert> CoHTMLExpert() { return make(g_experts.HTML, u"HTML expert"_s); }
std::unique_ptr<ILanguageExpert> CoCSSExpert() { return make(g_experts.CSS, u"CSS expert"_s); }
std::unique_ptr<ILanguageExpert> CoASPExpert() { return make(g_experts.ASP, u"ASP expert"_s); }
std::unique_ptr<ILanguageExpert> CoJavaScriptExpert() { return make(g_experts.JavaScript, u"JavaScript expert"_s); }
std::unique_ptr<ILanguageExpert> CoVBScriptExpert() { return make(g_experts.VBScript, u"VBScript expert"_s); }

std::unique_ptr<IElementSyntaxManager> CoElementSyntaxManager()
{
    return make(g_managers.ElementSyntax, u"element-syntax manager"_s);
}

std::unique_ptr<IScriptSyntaxManager> CoScriptSyntaxManager()
{
    return make(g_managers.ScriptSyntax, u"script-syntax manager"_s);
}

std::unique_ptr<ITagColourManager> CoTagColourManager()
{
    return make(g_managers.TagColour, u"tag-colour manager"_s);
}
