#pragma once
// The language documents: a TKVDocument whose text a language expert watches. The expert parses the
// buffer as it changes, colours it in every connected editor view, marks invalid markup, answers
// token queries, offers completion and lists the properties of the element at the selection.
//
// TKVLanguageDocument holds the common part; five classes bind one expert each. The element-syntax
// manager, the tag-colour manager and the script syntax manager are shared by every document of the
// process: they belong to the language host (the main window), see TLanguageHost.

#include "core/documenttype.h"
#include "documents/kvdocument.h"

#include <memory>

// The shared language managers of the process. The main window installs itself as the host at
// start-up; without one, a process-wide fallback keeps the managers (tests, tools).
class ILanguageHost {
public:
    virtual ~ILanguageHost() = default;
    // The element-syntax manager, or none yet.
    virtual IElementSyntaxManager *GetRuzodirUvarodEzi() = 0;
    // Keeps the manager a document created for every later document.
    virtual void SetRuzodirUvarodEzi(std::unique_ptr<IElementSyntaxManager> manager) = 0;
    virtual ITagColourManager *GetTagColourManager() = 0;
    virtual IScriptSyntaxManager *GetScriptSyntaxManager() = 0;
};

namespace kv {
// Installs the host (none: back to the process-wide fallback).
void SetLanguageHost(ILanguageHost *host);
ILanguageHost &LanguageHost();
// How many times a syntax file was loaded in this process.
int SyntaxFileLoadCount();
// Registers the language components' creators (the experts, the syntax managers) and the experts'
// completion engine. The language documents do it before they make their first component; calling
// it again does no harm.
void RegisterLanguageComponents();
} // namespace kv

class TKVLanguageDocument : public TKVDocument {
public:
    ~TKVLanguageDocument() override;

    int StyleCount() const override;
    bool GetStyle(int index, TSyntaxStyle &style) const override;
    void LoadSyntaxColours() override;

protected:
    TKVLanguageDocument() = default;
    // Runs the creation of a language document; called by the constructor of each language class,
    // where CreateExpert reaches the class's own. Any failing step throws: there is no document.
    void Construct();
    virtual void CreateExpert() = 0;
    virtual void ResetExpert();
    // Disconnects the completion sink and resets the expert; each language class calls it from
    // its destructor.
    void TearDown();
    // The colour file of the language, relative to the program folder.
    virtual QString ColourFile() const = 0;

    // The creation steps shared by the five classes: the expert from the creator, the element-syntax
    // manager (made and loaded once per process), the undo manager, the language interface wiring
    // (tag colours and script syntax when asked), the colour agent, the buffer, the colour manager,
    // the colour file and, with withCompletion, the completion engine and its sink.
    void WireExpert(std::unique_ptr<ILanguageExpert> expert, bool tagColours, bool scriptSyntax, bool withCompletion);

    ILanguageInterface *m_language = nullptr;
    qint32 m_completionCookie = 0;
    bool m_completionAdvised = false;
};

class TKVHTMLDocument : public TKVLanguageDocument {
public:
    TKVHTMLDocument();
    ~TKVHTMLDocument() override;
    int TokenAt(qsizetype offset, qsizetype &start, qsizetype &length) override;

protected:
    void CreateExpert() override;
    void ResetExpert() override;
    QString ColourFile() const override;
};

class TKVCSSDocument : public TKVLanguageDocument {
public:
    TKVCSSDocument();
    ~TKVCSSDocument() override;

protected:
    void CreateExpert() override;
    QString ColourFile() const override;
};

class TKVJSDocument : public TKVLanguageDocument {
public:
    TKVJSDocument();
    ~TKVJSDocument() override;

protected:
    void CreateExpert() override;
    QString ColourFile() const override;
};

class TKVVBDocument : public TKVLanguageDocument {
public:
    TKVVBDocument();
    ~TKVVBDocument() override;

protected:
    void CreateExpert() override;
    QString ColourFile() const override;
};

class TKVASPDocument : public TKVLanguageDocument {
public:
    TKVASPDocument();
    ~TKVASPDocument() override;

protected:
    void CreateExpert() override;
    QString ColourFile() const override;
};

namespace kv {
// A new document of the kind (1 to 6; 0 and unknown kinds make an HTML document). Throws when a
// language component cannot be made.
std::unique_ptr<TKVDocument> CreateDocumentOfKind(qint32 kind);
// The kind of a file by its extension's stored file type (no stored type, or a failing look-up:
// HTML).
qint32 DocumentKindForFile(const QString &fileName);
} // namespace kv
