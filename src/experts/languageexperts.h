#pragma once
// The language experts: THTMLExpert, TASPExpert, TCSSExpert, TJavaScriptExpert and TVBScriptExpert.
//
// An expert tokenizes its buffer incrementally (TDocumentLexer), colours the lines its connected views
// ask for, validates the markup (HTML and ASP, while syntax checking is on and an element-syntax
// manager is set), answers token queries, lists the properties of the element at a range and gives
// tooltips. The ASP expert reads HTML with <% %> server script (VBScript unless a <%@ Language %>
// directive names JScript) and client scripts in JavaScript or, by their language or type
// attribute, VBScript.
//
// Tag highlighting: with a tag-colour manager that is not empty, the name token of a start or end tag
// whose name has a colour is coloured with a style of its own for that colour
// (TColourManager::TagColourStyle).
//
// Validation follows every edit incrementally (TIncrementalValidation): only the region an edit can
// affect is walked again. Refresh validates the whole text afresh. A new text is validated as far as
// the views paint, and on from there in short steps while the program is idle; an edit that changes
// the walk further than a few segments leaves the rest to those steps too. Text not validated yet
// shows no markers.
//
// Code completion: the engine comes from a factory the program installs once (SetCodeCompleteFactory);
// it is created on the first GetCodeComplete with the expert's buffer, the language numbered as the
// completion engine numbers them (0 HTML, 1 CSS, 2 JavaScript, 3 ASP), and the expert's element and
// script syntax managers. Without a factory GetCodeComplete answers null.

#include "components/languageexpert.h"
#include "experts/colourmanager.h"
#include "experts/documentlexer.h"
#include "experts/htmlvalidator.h"
#include "experts/incrementalvalidation.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

using TCodeCompleteFactory = std::function<std::unique_ptr<ICodeComplete>(
    TTextBuffer *buffer, int language, IElementSyntaxManager *elements, IScriptSyntaxManager *scripts)>;
void SetCodeCompleteFactory(TCodeCompleteFactory factory);

// Registers the creators of the five experts with the components library (CoHTMLExpert and so on).
void RegisterLanguageExperts();

class TLanguageExpert : public ILanguageExpert,
                        public ILanguageInterface,
                        public ISyntaxColorAgent,
                        public ICodeCompleteAgent,
                        public IPropertyGroupObjectAgent,
                        public IExpertEditHook {
public:
    explicit TLanguageExpert(TExpertLanguage language);
    ~TLanguageExpert() override;

    TExpertLanguage Language() const { return m_language; }
    TDocumentLexer &Lexer() { return m_lexer; }
    TColourManager &Colours() { return m_colours; }
    // The findings and known names of the current text (validated now when stale; empty without
    // validation). Markers read only the part they show, through the incremental validation.
    TValidation Validation();
    TIncrementalValidation &IncrementalValidation() { return m_validation; }

    // ILanguageExpert
    void SetTextBuffer(TTextBuffer *buffer) override;
    void Refresh(bool flag) override;
    void SetUndoManager(IGenericUndoManager *manager) override { m_undo = manager; }
    void EnableSyntaxCheck(bool enable) override;
    int GetToken(qsizetype offset, qsizetype &start, qsizetype &length) override;
    ILanguageInterface *GetLanguageInterface() override { return this; }
    ISyntaxColorAgent *GetColorAgent() override { return this; }
    ICodeCompleteAgent *GetCodeCompleteAgent() override { return this; }
    IPropertyGroupObjectAgent *GetPropertyAgent() override { return this; }
    IExpertEditHook *GetEditHook() override { return this; }

    // ILanguageInterface
    void SetElementSyntaxManager(IElementSyntaxManager *manager) override;
    void SetTagColourManager(ITagColourManager *manager) override;
    void SetScriptSyntaxManager(IScriptSyntaxManager *manager) override { m_scripts = manager; }
    // The token at the offset; markup the validation found wrong answers kind 2 (tkError).
    int GetHTMLToken(qsizetype offset, qsizetype &start, qsizetype &length) override;

    // ISyntaxColorAgent
    ISyntaxColourConnection *ConnectView(ITextFormatter *view) override;
    void DisconnectView(ISyntaxColourConnection *connection) override;
    IColourManager *GetColourManager() override { return &m_colours; }

    // ICodeCompleteAgent
    ICodeComplete *GetCodeComplete() override;

    // IPropertyGroupObjectAgent
    bool GetProperties(qsizetype start, qsizetype length, QList<TPropertyRow> &rows) override;

    // IExpertEditHook
    QString ToolTipAt(qsizetype offset) override;

    // The style runs and marker runs of a line (what connections answer), or of the part of it
    // in [from, to) (to -1: its end): only the runs that reach into that part.
    QList<TStyleRun> LineStyles(qsizetype line, qsizetype from = 0, qsizetype to = -1);
    QList<TStyleRun> LineMarkers(qsizetype line, qsizetype from = 0, qsizetype to = -1);

private:
    class TConnection;
    struct TagAt {
        QString Name;
        qsizetype NameOffset = -1;
        QList<QPair<QString, QString>> Attributes; // name (lower case), value as written
        QList<qsizetype> AttributeOffsets;
    };
    bool validating() const;
    // Brings the validation up to date; false without validation.
    // Walks to upTo at least (-1: the end) and at most maxSegments segments (-1: no limit); the
    // rest is left to the idle steps.
    bool updateValidation(qsizetype upTo = -1, qsizetype maxSegments = -1);
    // Brings the validation up to date after an edit, or one idle step on, and tells the views
    // what it changed.
    void followValidation(qsizetype first, qsizetype last, bool idleStep);
    void scheduleIdleStep();
    void invalidateViews(qsizetype first, qsizetype last);
    void markStale();
    // The start tag holding the offset, read from the tokens.
    bool tagAt(qsizetype offset, TagAt &tag);

    TExpertLanguage m_language;
    TDocumentLexer m_lexer;
    TColourManager m_colours;
    std::vector<std::unique_ptr<TConnection>> m_connections;
    IElementSyntaxManager *m_elements = nullptr;
    ITagColourManager *m_tagColours = nullptr;
    IScriptSyntaxManager *m_scripts = nullptr;
    IGenericUndoManager *m_undo = nullptr;
    std::unique_ptr<ICodeComplete> m_complete;
    bool m_syntaxCheck = true;
    TIncrementalValidation m_validation;
    std::unique_ptr<QTimer> m_idle;
};

class THTMLExpert : public TLanguageExpert {
public:
    THTMLExpert() : TLanguageExpert(TExpertLanguage::HTML) {}
};

class TASPExpert : public TLanguageExpert {
public:
    TASPExpert() : TLanguageExpert(TExpertLanguage::ASP) {}
};

class TCSSExpert : public TLanguageExpert {
public:
    TCSSExpert() : TLanguageExpert(TExpertLanguage::CSS) {}
};

class TJavaScriptExpert : public TLanguageExpert {
public:
    TJavaScriptExpert() : TLanguageExpert(TExpertLanguage::JavaScript) {}
};

// VBScript documents have no code completion.
class TVBScriptExpert : public TLanguageExpert {
public:
    TVBScriptExpert() : TLanguageExpert(TExpertLanguage::VBScript) {}
    ICodeCompleteAgent *GetCodeCompleteAgent() override { return nullptr; }
};
