/*
 * Creates the language documents (HTML, CSS, JavaScript, VBScript, ASP) and supplies the syntax
 * managers they share. Each concrete constructor calls Construct, which registers the components
 * and calls the class's own CreateExpert; that passes an expert and three feature flags to
 * WireExpert, which connects it to the buffer, undo manager, colours and completion. The managers
 * come from one process-wide host, so the element syntax file is loaded once per host rather than
 * once per document. Each concrete destructor calls TearDown, which undoes the connections.
 */
#include "documents/languagedocuments.h"

#include "components/languagecomponents.h"
#include "core/options.h"
#include "experts/languageexperts.h"
#include "platform/programfolder.h"
#include "syntax/codecomplete.h"
#include "syntax/elementsyntax.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

int g_syntaxLoads = 0;

// Registers once, however many documents are built. If registration throws, the static stays
// uninitialised and the next call tries again.
void ensureLanguageComponents()
{
    static const bool registered = [] {
        kv::RegisterLanguageComponents();
        return true;
    }();
    Q_UNUSED(registered);
}

// The managers of a process without a main window.
class TFallbackLanguageHost : public ILanguageHost {
public:
    IElementSyntaxManager *GetRuzodirUvarodEzi() override { return m_elements.get(); }
    // Replacing the manager destroys the one held before, so pointers handed out by the getter end
    // with it. WireExpert calls this only after the getter has answered null.
    void SetRuzodirUvarodEzi(std::unique_ptr<IElementSyntaxManager> manager) override { m_elements = std::move(manager); }
    ITagColourManager *GetTagColourManager() override
    {
        // Made on first request and kept. The components are registered here too, because a caller
        // can reach the host before any document exists.
        if (!m_tagColours) {
            ensureLanguageComponents();
            m_tagColours = CoTagColourManager();
        }
        return m_tagColours.get();
    }
    IScriptSyntaxManager *GetScriptSyntaxManager() override
    {
        if (!m_script) {
            ensureLanguageComponents();
            m_script = CoScriptSyntaxManager();
        }
        return m_script.get();
    }

private:
    std::unique_ptr<IElementSyntaxManager> m_elements;
    std::unique_ptr<ITagColourManager> m_tagColours;
    std::unique_ptr<IScriptSyntaxManager> m_script;
};

// Borrowed, never deleted here; null selects the fallback host.
ILanguageHost *g_host = nullptr;

TFallbackLanguageHost &fallbackHost()
{
    static TFallbackLanguageHost host;
    return host;
}

} // namespace

namespace kv {

void SetLanguageHost(ILanguageHost *host)
{
    g_host = host;
}

// Looked up at each call. A document asks only while it is being wired, so a host set later serves
// later documents and leaves existing ones with the managers they got.
ILanguageHost &LanguageHost()
{
    return g_host ? *g_host : fallbackHost();
}

int SyntaxFileLoadCount()
{
    return g_syntaxLoads;
}

void RegisterLanguageComponents()
{
    kv::syntax::RegisterSyntaxManagers();
    RegisterLanguageExperts();
    // The language arrives as a plain int and is cast unchecked, so it must be a
    // TCompletionLanguage value.
    SetCodeCompleteFactory([](TTextBuffer *buffer, int language, IElementSyntaxManager *elements,
                              IScriptSyntaxManager *scripts) -> std::unique_ptr<ICodeComplete> {
        return std::make_unique<TCodeCompleteEngine>(buffer, TCompletionLanguage(language), elements, scripts);
    });
}

// A kind without a case of its own, dtDefault included, gives an HTML document. Only dtText gives
// the plain document, which has no expert.
std::unique_ptr<TKVDocument> CreateDocumentOfKind(qint32 kind)
{
    switch (kind) {
    case dtCSS:
        return std::make_unique<TKVCSSDocument>();
    case dtJavaScript:
        return std::make_unique<TKVJSDocument>();
    case dtVBScript:
        return std::make_unique<TKVVBDocument>();
    case dtASP:
        return std::make_unique<TKVASPDocument>();
    case dtText:
        return std::make_unique<TKVDocument>();
    default:
        return std::make_unique<TKVHTMLDocument>();
    }
}

// Only the part after the last dot counts: "page.inc.asp" is looked up as "asp", and a name
// without a dot as an empty extension. Options that cannot be read, or that answer dtDefault, give
// dtHTML.
qint32 DocumentKindForFile(const QString &fileName)
{
    const QString extension = QFileInfo(fileName).suffix();
    qint32 kind = dtHTML;
    try {
        std::unique_ptr<TKorvexOptions> own;
        kind = CurrentOptions(own).GetFileType(extension);
    } catch (const std::exception &) {
        return dtHTML;
    }
    return kind == dtDefault ? dtHTML : kind;
}

} // namespace kv

TKVLanguageDocument::~TKVLanguageDocument() = default;

// Must be called from the concrete class's constructor: CreateExpert and ColourFile are virtual,
// and from a base constructor the calls would not reach the concrete versions.
void TKVLanguageDocument::Construct()
{
    ensureLanguageComponents();
    CreateExpert();
    if (!m_expert)
        return;
    m_propertyAgent = m_expert->GetPropertyAgent();
    std::unique_ptr<TKorvexOptions> own;
    if (!CurrentOptions(own).HTMLSyntax())
        m_expert->EnableSyntaxCheck(false);
}

// The flags say which optional parts a language uses; VBScript, for instance, passes false, true,
// false and gets script syntax only. A missing required part throws, which makes the document's
// construction fail.
void TKVLanguageDocument::WireExpert(std::unique_ptr<ILanguageExpert> expert, bool tagColours, bool scriptSyntax,
                                     bool withCompletion)
{
    if (!expert)
        throw Exception(u"The language expert could not be created."_s);
    m_expert = std::move(expert);

    ILanguageHost &host = kv::LanguageHost();
    IElementSyntaxManager *elements = host.GetRuzodirUvarodEzi();
    if (!elements) {
        std::unique_ptr<IElementSyntaxManager> made = CoElementSyntaxManager();
        // Loaded before the host receives it, so a failed load throws with the host still empty
        // and the next document tries again. The raw pointer is taken before the move, which
        // empties made.
        made->Load(kv::programFile(u"Syntax/Syntax.bin"_s));
        ++g_syntaxLoads;
        elements = made.get();
        host.SetRuzodirUvarodEzi(std::move(made));
    }

    m_expert->SetUndoManager(GetUndoManager());
    m_language = m_expert->GetLanguageInterface();
    if (!m_language)
        throw Exception(u"The language expert has no language interface."_s);
    m_language->SetElementSyntaxManager(elements);
    if (tagColours)
        m_language->SetTagColourManager(host.GetTagColourManager());
    if (scriptSyntax)
        m_language->SetScriptSyntaxManager(host.GetScriptSyntaxManager());

    m_colourAgent = m_expert->GetColorAgent();
    if (!m_colourAgent)
        throw Exception(u"The language expert has no colouring."_s);
    // The text is handed over after the undo and syntax managers, so they are already in place for
    // whatever the expert does on receiving it.
    m_expert->SetTextBuffer(Buffer());
    m_colourManager = m_colourAgent->GetColourManager();
    LoadSyntaxColours();

    if (withCompletion) {
        m_completionAgent = m_expert->GetCodeCompleteAgent();
        if (!m_completionAgent)
            throw Exception(u"The language expert has no code completion."_s);
        m_completion = m_completionAgent->GetCodeComplete();
        if (!m_completion)
            throw Exception(u"The code-completion engine could not be created."_s);
        m_completionCookie = m_completion->Advise(GetCompletionSink());
        // A separate flag records the subscription, so TearDown needs no special cookie value to
        // mean "none".
        m_completionAdvised = true;
    }
}

// Withdraws the managers but keeps the expert itself. It runs during destruction, where an
// escaping exception would end the program, so failures are swallowed.
void TKVLanguageDocument::ResetExpert()
{
    if (!m_expert)
        return;
    try {
        m_expert->SetUndoManager(nullptr);
        if (m_language)
            m_language->SetElementSyntaxManager(nullptr);
    } catch (const std::exception &) {
    }
}

// Without a colour manager, or when it fails, the answer is 0, unlike the plain document's -1.
int TKVLanguageDocument::StyleCount() const
{
    try {
        return m_colourManager ? m_colourManager->GetStyleCount() : 0;
    } catch (const std::exception &) {
        return 0;
    }
}

bool TKVLanguageDocument::GetStyle(int index, TSyntaxStyle &style) const
{
    try {
        if (!m_colourManager)
            return false;
        // A manager that throws here also leaves the caller's style untouched.
        style = m_colourManager->GetStyle(index);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TKVLanguageDocument::LoadSyntaxColours()
{
    if (!m_colourManager)
        return;
    // The colour file is optional: a missing one is passed over silently and the current colours
    // stay.
    const QString path = kv::programFile(ColourFile());
    if (!QFileInfo::exists(path))
        return;
    try {
        m_colourManager->Load(path);
    } catch (const std::exception &) {
        // The expert's own colours stay.
    }
}

// Each language class tears down in its own destructor, where a virtual call still reaches its own
// ResetExpert: the completion sink first, then the expert's managers.
void TKVLanguageDocument::TearDown()
{
    // The engine was given this document's own sink, so it must be unsubscribed before that sink
    // is destroyed. VBScript never subscribed and skips this.
    if (m_completionAdvised && m_completion) {
        m_completion->Unadvise(m_completionCookie);
        m_completionAdvised = false;
    }
    ResetExpert();
}

TKVHTMLDocument::TKVHTMLDocument()
{
    Construct();
    // A page can name any character: one its file's encoding lacks is saved as a reference.
    Buffer()->SetUnencodable(TUnencodable::CharacterReference);
}

TKVHTMLDocument::~TKVHTMLDocument()
{
    TearDown();
}

void TKVHTMLDocument::CreateExpert()
{
    WireExpert(CoHTMLExpert(), true, true, true);
}

// The HTML document also hands back the main window's tag-colour and script syntax managers.
void TKVHTMLDocument::ResetExpert()
{
    TKVLanguageDocument::ResetExpert();
    try {
        if (m_language) {
            m_language->SetTagColourManager(nullptr);
            m_language->SetScriptSyntaxManager(nullptr);
        }
    } catch (const std::exception &) {
    }
}

// Relative to the program folder. It is asked for during construction, so it must not depend on
// state set later.
QString TKVHTMLDocument::ColourFile() const
{
    return u"SyntaxColoring/htmlsyntax.col"_s;
}

int TKVHTMLDocument::TokenAt(qsizetype offset, qsizetype &start, qsizetype &length)
{
    // The end of the text has no token: with 10 characters, offset 9 is looked up, while 10
    // answers -1 and leaves start and length unset.
    if (offset >= GetLength())
        return -1;
    return m_language->GetHTMLToken(offset, start, length);
}

TKVCSSDocument::TKVCSSDocument()
{
    Construct();
}

TKVCSSDocument::~TKVCSSDocument()
{
    TearDown();
}

void TKVCSSDocument::CreateExpert()
{
    WireExpert(CoCSSExpert(), false, false, true);
}

QString TKVCSSDocument::ColourFile() const
{
    return u"SyntaxColoring/csssyntax.col"_s;
}

TKVJSDocument::TKVJSDocument()
{
    Construct();
}

TKVJSDocument::~TKVJSDocument()
{
    TearDown();
}

void TKVJSDocument::CreateExpert()
{
    WireExpert(CoJavaScriptExpert(), false, true, true);
}

QString TKVJSDocument::ColourFile() const
{
    return u"SyntaxColoring/jssyntax.col"_s;
}

TKVVBDocument::TKVVBDocument()
{
    Construct();
}

TKVVBDocument::~TKVVBDocument()
{
    TearDown();
}

void TKVVBDocument::CreateExpert()
{
    WireExpert(CoVBScriptExpert(), false, true, false);
}

QString TKVVBDocument::ColourFile() const
{
    return u"SyntaxColoring/vbsyntax.col"_s;
}

TKVASPDocument::TKVASPDocument()
{
    Construct();
    // A page can name any character: one its file's encoding lacks is saved as a reference.
    Buffer()->SetUnencodable(TUnencodable::CharacterReference);
}

TKVASPDocument::~TKVASPDocument()
{
    TearDown();
}

void TKVASPDocument::CreateExpert()
{
    WireExpert(CoASPExpert(), true, true, true);
}

QString TKVASPDocument::ColourFile() const
{
    return u"SyntaxColoring/aspsyntax.col"_s;
}
