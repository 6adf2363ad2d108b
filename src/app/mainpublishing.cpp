// The main window's side of WebSite publishing: which document is active and open, and the
// replacement in an open document's buffer.

#include "ui/docwindow/docwindow.h"
#include "app/mainwindow.h"
#include "ui/docwindow/mdi.h"
#include "documents/kvdocument.h"
#include "editing/tagcommands.h"
#include "ui/publish/publishcommands.h"
#include "ui/publish/publishfield.h"
#include "ui/website/websitearea.h"
#include "app/commandrouter.h"

using namespace Qt::Literals::StringLiterals;

void TfrmMain::ConnectPublishing()
{
    TPublishingHost host;
    host.MainWindow = this;
    host.Model = [this] { return m_webSites; };
    host.ActiveDocumentFile = [this] {
        TKVDocument *doc = m_mdi ? m_mdi->ActiveDocument() : nullptr;
        return doc ? doc->FileName : QString();
    };
    // A change the program made to a page on disk reaches every open document of that page, whatever
    // name it was opened by; the file written is the one the document saves over from then on.
    auto documentsOf = [this](const QString &file, const TFileKey &read) {
        QList<TKVDocument *> documents = m_mdi ? m_mdi->DocumentsOfChangedFile(file, read) : QList<TKVDocument *>();
        for (TKVDocument *doc : std::as_const(documents))
            doc->FileRewritten(read);
        return documents;
    };
    host.ReplaceInOpenDocument = [documentsOf](const QString &file, const TFileKey &read, const QString &find,
                                               bool wholeWord, bool matchCase, const QString &replacement) {
        for (TKVDocument *doc : documentsOf(file, read)) {
            // The matches as the file's replacement finds them, replaced from the last to the first
            // so that the earlier offsets stay valid; one undo step for them all.
            const QString text = doc->GetText();
            const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
            auto wordChar = [](QChar c) { return c.isLetterOrNumber() || c.isMark() || c == u'_'; };
            QList<qsizetype> matches;
            for (qsizetype at = find.isEmpty() ? -1 : text.indexOf(find, 0, cs); at >= 0;) {
                const qsizetype end = at + find.size();
                if (wholeWord && ((at > 0 && wordChar(text[at - 1])) || (end < text.size() && wordChar(text[end])))) {
                    at = text.indexOf(find, at + 1, cs);
                    continue;
                }
                matches << at;
                at = text.indexOf(find, end, cs);
            }
            if (matches.isEmpty())
                continue;
            doc->BeginUndoGroup(u"WebSite-Wide Replace"_s);
            for (qsizetype i = matches.size() - 1; i >= 0; --i)
                doc->ReplaceRange(matches[i], find.size(), replacement);
            doc->EndUndoGroup();
        }
    };
    host.ReplaceTagInOpenDocument = [documentsOf](const QString &file, const TFileKey &read, qint32 offset,
                                                  const QString &oldTag, const QString &newTag) {
        for (TKVDocument *doc : documentsOf(file, read)) {
            if (oldTag.isEmpty())
                continue;
            qsizetype at = offset;
            if (offset < 0 || doc->GetTextRange(offset, oldTag.size()) != oldTag)
                at = doc->GetText().indexOf(oldTag);
            if (at < 0)
                continue;
            doc->BeginUndoGroup(u"Edit WebSite Resource"_s);
            doc->ReplaceRange(at, oldTag.size(), newTag);
            doc->EndUndoGroup();
        }
    };
    host.ReplaceFirstTagInOpenDocument = [documentsOf](const QString &file, const TFileKey &read,
                                                       const QString &tagStart, const QString &newTag) {
        for (TKVDocument *doc : documentsOf(file, read)) {
            if (tagStart.isEmpty())
                continue;
            // The first tag of that name: the start followed by a blank, a line break or the tag's end.
            const QString text = doc->GetText();
            qsizetype at = text.indexOf(tagStart, 0, Qt::CaseInsensitive);
            while (at >= 0) {
                const qsizetype after = at + tagStart.size();
                if (after >= text.size() || text[after].isSpace() || text[after] == u'>')
                    break;
                at = text.indexOf(tagStart, after, Qt::CaseInsensitive);
            }
            const qsizetype end = at < 0 ? -1 : text.indexOf(u'>', at);
            if (end < 0)
                continue;
            doc->BeginUndoGroup(u"WebSite-Wide Replace"_s);
            doc->ReplaceRange(at, end + 1 - at, newTag);
            doc->EndUndoGroup();
        }
    };
    host.UpdateHeadInOpenDocument = [documentsOf](const QString &file, const TFileKey &read, const THeadBuilder &build) {
        for (TKVDocument *doc : documentsOf(file, read)) {
            qsizetype start = 0, length = 0;
            if (!build || !kv::editing::FindTagRange(*doc, u"<HEAD>"_s, u"</HEAD>"_s, start, length))
                continue;
            const QString head = build(doc->GetTextRange(start + 6, length - 13));
            if (head.isEmpty())
                continue;
            doc->BeginUndoGroup(u"WebSite-Wide Replace"_s);
            doc->ReplaceRange(start + 6, length - 13, head);
            doc->EndUndoGroup();
        }
    };
    host.ChooseBodyTag = m_chooseSiteBodyTag;
    host.ChooseHeadBuilder = m_chooseSiteHeadBuilder;
    host.OpenDocumentAtTag = [this](const QString &document, qint32 offset, const QString &tag) {
        OpenDocumentAtTag(document, offset, tag);
    };
    InstallPublishFieldServices(this);
    kv::ui::ConnectPublishingCommands(*m_router, host);
    if (m_webSiteCommands)
        m_webSiteCommands->Publishing = host;
}

// The tag is selected where the check found it or, when the document has changed since, where it first
// stands now; a tag that is gone leaves the document open with the caret where it was.
void TfrmMain::OpenDocumentAtTag(const QString &document, qint32 offset, const QString &tag)
{
    if (!OpenDocumentFile(document) || tag.isEmpty() || !m_mdi || !m_docWindow)
        return;
    const int index = m_mdi->FindDocument(document);
    TKVDocument *doc = index >= 0 ? m_mdi->Document(index) : nullptr;
    if (!doc)
        return;
    qsizetype at = offset;
    if (offset < 0 || doc->GetTextRange(offset, tag.size()) != tag)
        at = doc->GetText().indexOf(tag);
    if (at >= 0)
        m_docWindow->SetSelection(at, tag.size());
}
