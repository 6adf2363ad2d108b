#pragma once
// IEditTarget: what the editing commands act on — the active document and the selection of the
// pane that shows it. The program's target reads the selection from the active editor pane; tests
// use TDocumentTarget, which keeps the selection itself.

#include "documents/kvdocument.h"

#include <QString>

class IEditTarget {
public:
    virtual ~IEditTarget() = default;
    // The active document, or none (the commands then do nothing).
    virtual TKVDocument *Document() const = 0;
    virtual qsizetype SelStart() const = 0;
    virtual qsizetype SelLength() const = 0;
    // Selects length characters from start (0: the caret at start).
    virtual void SetSelection(qsizetype start, qsizetype length) = 0;
    // The document's file name (empty for an untitled document).
    virtual QString FileName() const;

    qsizetype SelEnd() const { return SelStart() + SelLength(); }
    QString SelText() const;
    // Replaces the selection by the text (one undoable edit); the caret ends after the text.
    void SetSelText(const QString &text);
    // Replaces the selection by the text and selects it.
    void ReplaceAndSelect(const QString &text);
};

// A target over a document whose selection it keeps itself.
class TDocumentTarget : public IEditTarget {
public:
    explicit TDocumentTarget(TKVDocument *document = nullptr) : m_document(document) {}
    void SetDocument(TKVDocument *document) { m_document = document; }
    TKVDocument *Document() const override { return m_document; }
    qsizetype SelStart() const override { return m_start; }
    qsizetype SelLength() const override { return m_length; }
    void SetSelection(qsizetype start, qsizetype length) override
    {
        m_start = start;
        m_length = length;
    }

private:
    TKVDocument *m_document;
    qsizetype m_start = 0;
    qsizetype m_length = 0;
};
