#pragma once
// Code completion: the candidate list (the data behind the completion popup) and the completion
// engine that finds what the caret stands in and fills the list.
//
// The engine reads at most ScanLimit characters before the caret and needs no tokens of the
// experts: it finds the context itself (element name after "<", the open element after "</",
// attribute names inside a tag, attribute values inside quotes, CSS properties and values in
// <style>, in style="…" and in style sheets, colours, entity names after "&" in text and in
// attribute values, and script members after "object." in JavaScript — script blocks, event
// attributes, script documents — and VBScript — <script language="vbscript"> and ASP's <% %>).
//
// The candidate protocol of the popup, as this list answers it:
//   - Filter(typed) shows the candidates whose text starts with typed (letter case per
//     SetMatchCase) and selects the first of them; CtrlSpace shows all candidates again.
//   - GetFlag is always false: the popup inserts its typed text, which it has already set to the
//     selected candidate's text when one was chosen. Step and BeforeInsert change nothing.
//   - Each Start clears the list, adds the candidates of the context (sorted, letter case ignored)
//     and filters them with the text already typed of the word (GetRange).
//   - AddUrl and AddColour put the chosen link or colour at the top, shown and selected whatever
//     the filter; AfterAdd changes nothing further.

#include <QList>
#include <QString>

#include <vector>

#include "components/languageexpert.h"

class TTextBuffer;
class TElementSyntaxManager;

enum class TCompletionLanguage : quint8 { Html, Css, JavaScript, Asp };

class TCandidateList : public ICandidateCtrl {
public:
    struct Candidate {
        QString Text;
        QString Description;
        TCandidateKind Kind = TCandidateKind::Element;
    };

    void Clear() override;
    void AddCandidate(const QString &text, const QString &description, TCandidateKind kind) override;
    void SetEndChars(const QString &chars) override { m_endChars = chars; }
    void AddUrl(const QString &text) override { addChosen(text, TCandidateKind::Url); }
    void AddColour(const QString &colour) override { addChosen(colour, TCandidateKind::Colour); }
    void AfterAdd() override {}
    void MoveSelection(int code) override;
    QString GetSelectedDescription() const override;
    void BeforeInsert() override {}
    void Filter(const QString &typed) override;
    void Step() override {}
    bool GetFlag() const override { return false; }
    QString GetSelectedText() const override;
    void CtrlSpace() override;
    QString GetEndChars() const override { return m_endChars; }

    void SetMatchCase(bool matchCase) { m_matchCase = matchCase; }
    bool MatchCase() const { return m_matchCase; }
    // Rows moved by page up and page down (the popup sets it from its height).
    void SetPageSize(int rows) { m_pageSize = rows < 1 ? 1 : rows; }

    // What the popup shows: the candidates that pass the filter, and the selected one (-1: none).
    qsizetype Count() const { return qsizetype(m_all.size()); }
    qsizetype VisibleCount() const { return qsizetype(m_visible.size()); }
    const Candidate &Visible(qsizetype row) const { return m_all[size_t(m_visible[size_t(row)])]; }
    qsizetype SelectedRow() const { return m_selected; }
    void SetSelectedRow(qsizetype row);
    QStringList VisibleTexts() const;
    const Candidate *Find(const QString &text) const;

private:
    void addChosen(const QString &text, TCandidateKind kind);
    bool matches(const QString &text) const;

    std::vector<Candidate> m_all;
    std::vector<qsizetype> m_visible; // indexes into m_all
    qsizetype m_selected = -1;        // row of m_visible
    QString m_typed;
    QString m_endChars;
    bool m_matchCase = false;
    int m_pageSize = 8;
};

class TCodeCompleteEngine : public ICodeComplete {
public:
    // What the text at the caret was found to be by the last Start.
    enum class TContext {
        None,
        ElementName,    // "<di"
        EndTag,         // "</": the open element
        AttributeName,  // "<a hr"
        AttributeValue, // "<input type=\"ch" (enumerations, booleans, colours)
        Url,            // a link attribute's value: no candidates, the popup offers its "more" entry
        CssSelector,    // element names in a style sheet outside a rule
        CssProperty,
        CssValue,
        Entity,         // "&nb"
        ScriptGlobal,   // a script word: global objects and keywords
        ScriptMember    // "document.wr"
    };

    // Text style of the options (the low two bits): 2 offers element and attribute names in upper
    // case, any other value in lower case.
    static constexpr quint32 TextStyleMask = 3;
    static constexpr quint32 UpperCaseNames = 2;
    static constexpr qsizetype ScanLimit = 65536;

    // The buffer and the managers are not owned and must outlive the engine; a null manager leaves
    // its candidates out.
    TCodeCompleteEngine(TTextBuffer *buffer, TCompletionLanguage language, IElementSyntaxManager *elements,
                        IScriptSyntaxManager *scripts);

    // mode: 1 (the only one the program passes; any other value acts the same). The candidates go
    // into the candidate list, and the sinks hear CompletionNotify2, only when the caret stands in
    // a context that has completion; nothing is shown otherwise.
    void Start(qsizetype start, qsizetype end, int mode) override;
    void Cancel() override { m_active = false; }
    qint32 Advise(ICodeCompleteSink *sink) override;
    void Unadvise(qint32 cookie) override;
    void SetCandidateList(ICandidateCtrl *list) override { m_list = list; }
    // 0 while a completion started by Start is active and its range still lies in the text, else 1.
    qint32 Update() override;
    void GetRange(qsizetype &start, qsizetype &end) const override;
    quint32 GetOptions() const override { return m_options; }
    void SetOptions(quint32 flags) override { m_options = flags; }
    // Passed on to the candidate list at each Start when it is a TCandidateList (which filters).
    void SetMatchCase(bool matchCase) override { m_matchCase = matchCase; }

    TContext GetContext() const { return m_context; }
    bool IsActive() const { return m_active; }

private:
    struct Found {
        TContext context = TContext::None;
        qsizetype wordStart = 0; // offset in the scanned window
        QList<TCandidateList::Candidate> candidates;
        QString endChars;
    };

    void analyseHtml(QStringView text, Found &found) const;
    void analyseTag(QStringView text, qsizetype lt, Found &found) const;
    void attributeValue(QStringView text, const QString &element, const QString &attribute, qsizetype valueStart,
                        Found &found) const;
    void analyseCssSheet(QStringView text, qsizetype regionStart, Found &found) const;
    void analyseCssDeclarations(QStringView text, qsizetype regionStart, Found &found) const;
    void analyseScript(QStringView text, qsizetype regionStart, TScriptLanguage language, Found &found) const;
    bool analyseEntity(QStringView text, qsizetype regionStart, Found &found) const;
    // The elements that may stand inside parent (inside <head>: its metadata elements).
    void addElements(Found &found, const QString &parent = QString()) const;
    void addColours(Found &found) const;
    QString openElement(QStringView text) const;
    bool isVoidElement(QStringView name) const;
    QString nameCase(const QString &name) const;

    TTextBuffer *m_buffer;
    TCompletionLanguage m_language;
    IElementSyntaxManager *m_elements;
    IScriptSyntaxManager *m_scripts;
    ICandidateCtrl *m_list = nullptr;
    struct Sink {
        qint32 cookie;
        ICodeCompleteSink *sink;
    };
    std::vector<Sink> m_sinks;
    qint32 m_nextCookie = 1;
    quint32 m_options = 1;
    bool m_matchCase = false;
    bool m_active = false;
    TContext m_context = TContext::None;
    qsizetype m_rangeStart = 0;
    qsizetype m_rangeEnd = 0;
};
