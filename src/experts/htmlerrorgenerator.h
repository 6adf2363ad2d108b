#pragma once
// The HTML error generator: checks the text of one buffer and writes a report into another, one
// finding per line.
//
// Report line format (lines and columns as the accessibility checker reads them):
//
//     line N (N,C) <class>: HTML Element <message>
//
// N is the 1-based line of the finding, C the 0-based column (characters from the line start) of the
// name it is about, <class> one of unknown-element, unknown-attribute, bad-value, missing-end-tag,
// unexpected-end-tag, missing-attribute, and <message> the finding in words ("<foo> is not a known
// element"). Lines end with CR LF, the line break of the documents the checker opens.
//
// Modes (bits): 1 markup findings (every class but missing-attribute); 2 accessibility findings
// (missing-attribute: a required attribute such as img alt left out). The default is 3. The limit
// caps the number of lines written (0: no cap).

#include "components/syntaxmanagers.h"
#include "components/textbuffer.h"

class IHTMLErrorGenerator {
public:
    virtual ~IHTMLErrorGenerator() = default;
    virtual void SetElementSyntaxManager(IElementSyntaxManager *manager) = 0;
    virtual void SetScriptSyntaxManager(IScriptSyntaxManager *manager) = 0;
    virtual void SetMode(int mode) = 0;
    virtual void SetLimit(int limit) = 0;
};

class ITextBufferProcessor {
public:
    virtual ~ITextBufferProcessor() = default;
    virtual void SetInputBuffer(ITextBuffer *buffer) = 0;
    virtual void SetOutputBuffer(ITextBuffer *buffer) = 0;
    // Checks the input and replaces the output's text by the report (one undoable edit). Throws
    // EExpertError without an input, an output or an element-syntax manager.
    virtual void Run() = 0;
};

namespace kv::errorgen {
inline constexpr int MarkupFindings = 1;
inline constexpr int AccessibilityFindings = 2;
} // namespace kv::errorgen

class THTMLErrorGenerator : public IHTMLErrorGenerator, public ITextBufferProcessor {
public:
    void SetElementSyntaxManager(IElementSyntaxManager *manager) override { m_elements = manager; }
    void SetScriptSyntaxManager(IScriptSyntaxManager *manager) override { m_scripts = manager; }
    void SetMode(int mode) override { m_mode = mode; }
    void SetLimit(int limit) override { m_limit = limit; }
    void SetInputBuffer(ITextBuffer *buffer) override { m_input = buffer; }
    void SetOutputBuffer(ITextBuffer *buffer) override { m_output = buffer; }
    void Run() override;

    // The report of a text (what Run writes).
    QString Report(const QString &text) const;

private:
    IElementSyntaxManager *m_elements = nullptr;
    IScriptSyntaxManager *m_scripts = nullptr;
    int m_mode = kv::errorgen::MarkupFindings | kv::errorgen::AccessibilityFindings;
    int m_limit = 0;
    ITextBuffer *m_input = nullptr;
    ITextBuffer *m_output = nullptr;
};
