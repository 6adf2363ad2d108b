// The creators of the shared language managers, registered with the components library.
#include "components/languagecomponents.h"
#include "platform/programfolder.h"
#include "syntax/elementsyntax.h"

namespace {

std::unique_ptr<IElementSyntaxManager> makeElementSyntaxManager()
{
    return std::make_unique<TElementSyntaxManager>();
}

// The script knowledge lives in the compiled syntax file too; a manager that cannot read it is not
// made (EFileError).
std::unique_ptr<IScriptSyntaxManager> makeScriptSyntaxManager()
{
    auto manager = std::make_unique<TScriptSyntaxManager>();
    manager->Load(kv::programFile(QStringLiteral("Syntax/Syntax.bin")));
    return manager;
}

std::unique_ptr<ITagColourManager> makeTagColourManager()
{
    return std::make_unique<TTagColourManager>();
}

} // namespace

void kv::syntax::RegisterSyntaxManagers()
{
    TSyntaxManagerCreators creators;
    creators.ElementSyntax = &makeElementSyntaxManager;
    creators.ScriptSyntax = &makeScriptSyntaxManager;
    creators.TagColour = &makeTagColourManager;
    SetSyntaxManagerCreators(creators);
}
