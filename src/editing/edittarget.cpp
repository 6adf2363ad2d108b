/*
 * Text and selection helpers built on a target's own Document, SelStart, SelLength and
 * SetSelection; without a document they give empty text or do nothing.
 */
#include "editing/edittarget.h"

QString IEditTarget::FileName() const
{
    const TKVDocument *document = Document();
    return document ? document->FileName : QString();
}

QString IEditTarget::SelText() const
{
    TKVDocument *document = Document();
    if (!document || SelLength() <= 0)
        return {};
    return document->GetTextRange(SelStart(), SelLength());
}

void IEditTarget::SetSelText(const QString &text)
{
    TKVDocument *document = Document();
    if (!document)
        return;
    // Read before the edit, so the new selection does not depend on what ReplaceRange does to the
    // old one.
    const qsizetype start = SelStart();
    document->ReplaceRange(start, SelLength(), text);
    SetSelection(start + text.size(), 0);
}

void IEditTarget::ReplaceAndSelect(const QString &text)
{
    TKVDocument *document = Document();
    if (!document)
        return;
    const qsizetype start = SelStart();
    document->ReplaceRange(start, SelLength(), text);
    SetSelection(start, text.size());
}
