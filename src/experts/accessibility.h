#pragma once
// The accessibility checker's rule engine: finds the tags of a page that lack the text a reader who
// cannot see the page needs. Each rule names an element (and a condition on one of its attributes)
// and the attribute it must carry with a non-blank value:
//
//     img                 alt      (text instead of the picture)
//     area                alt      (text for each part of an image map)
//     input type="image"  alt      (text for a picture button)
//     frame               title    (what the frame holds)
//
// A rule counts only when the element-syntax manager knows the element and gives it that
// attribute, so the rules follow the syntax data. Tags inside comments, scripts and style sheets
// are never looked at.
//
// TAccessibilityGenerator writes the findings in the error generator's report format, one line
// each: "line N (N,C) missing-attribute: HTML Element <img> lacks the attribute "alt"", N the
// 1-based line and C the 0-based column of the tag's "<".

#include "experts/htmlerrorgenerator.h"

#include <QList>

struct TAccessibilityFinding {
    qsizetype Offset = 0; // of the tag's "<"
    qsizetype Line = 0;   // 1-based
    qsizetype Column = 0; // 0-based
    QString Element;      // lower case
    QString Attribute;    // the one it lacks
};

namespace kv::access {
QList<TAccessibilityFinding> Check(const QString &html, const IElementSyntaxManager &elements);
} // namespace kv::access

class TAccessibilityGenerator : public IHTMLErrorGenerator, public ITextBufferProcessor {
public:
    void SetElementSyntaxManager(IElementSyntaxManager *manager) override { m_elements = manager; }
    void SetScriptSyntaxManager(IScriptSyntaxManager *) override {}
    void SetMode(int) override {}
    void SetLimit(int limit) override { m_limit = limit; }
    void SetInputBuffer(ITextBuffer *buffer) override { m_input = buffer; }
    void SetOutputBuffer(ITextBuffer *buffer) override { m_output = buffer; }
    // Throws EExpertError without an input, an output or an element-syntax manager.
    void Run() override;
    QString Report(const QString &html) const;

private:
    IElementSyntaxManager *m_elements = nullptr;
    int m_limit = 0;
    ITextBuffer *m_input = nullptr;
    ITextBuffer *m_output = nullptr;
};
