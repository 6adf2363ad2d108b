// The creators of the shared language managers.
#include "components/languagecomponents.h"
#include "platform/programfolder.h"
#include "syntax/elementsyntax.h"

std::unique_ptr<IElementSyntaxManager> CoElementSyntaxManager()
{
    return std::make_unique<TElementSyntaxManager>();
}

// The script knowledge lives in the compiled syntax file too; a manager that cannot read it is not
// made (EFileError).
std::unique_ptr<IScriptSyntaxManager> CoScriptSyntaxManager()
{
    auto manager = std::make_unique<TScriptSyntaxManager>();
    manager->Load(kv::programFile(QStringLiteral("Syntax/Syntax.bin")));
    return manager;
}

std::unique_ptr<ITagColourManager> CoTagColourManager()
{
    return std::make_unique<TTagColourManager>();
}
