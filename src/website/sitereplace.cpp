#include "website/sitereplace.h"

#include "core/strutils.h"
#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/taghelpers.h"
#include "website/websitefile.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

// --- documents in their own encoding ----------------------------------------------------------------

bool ReadDocumentText(const QString &file, TDocumentText &document, QString *error)
{
    return kv::ReadFileText(file, document, error);
}

bool WriteDocumentText(const QString &file, const TDocumentText &document, QString *error)
{
    return kv::WriteFileText(file, document, error);
}

// --- replacing ----------------------------------------------------------------------------------------

namespace {

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c.isMark() || c == u'_'; }

} // namespace

int ReplaceTextCounted(QString &text, const QString &find, bool wholeWord, bool matchCase, const QString &replacement)
{
    if (find.isEmpty())
        return 0;
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    QString result;
    int count = 0;
    qsizetype from = 0, copied = 0;
    for (;;) {
        const qsizetype at = text.indexOf(find, from, cs);
        if (at < 0)
            break;
        const qsizetype end = at + find.size();
        if (wholeWord && ((at > 0 && isWordChar(text[at - 1])) || (end < text.size() && isWordChar(text[end])))) {
            from = at + 1;
            continue;
        }
        result += QStringView(text).mid(copied, at - copied);
        result += replacement;
        copied = from = end;
        ++count;
    }
    if (count > 0) {
        result += QStringView(text).mid(copied);
        text = result;
    }
    return count;
}

QString SiteReplaceResultText(int count)
{
    if (count <= 0)
        return u"Korvex did not make any changes."_s;
    return CountText(count, u"Korvex has made %1 change."_s, u"Korvex has made %1 changes."_s);
}

TSiteReplace::TSiteReplace(QString documentsFolder, QStringList extensions, TSiteReplaceHooks hooks)
    : m_documents(std::move(documentsFolder)), m_extensions(std::move(extensions)), m_hooks(std::move(hooks))
{
}

bool TSiteReplace::IsWebSiteFileType(const QString &file) const
{
    return IsWebSiteDocumentName(file, m_extensions);
}

void TSiteReplace::showItem(const QString &file) const
{
    if (m_hooks.ShowItem)
        m_hooks.ShowItem(QDir(m_documents).relativeFilePath(file));
}

bool TSiteReplace::readForUpdate(const QString &file, TDocumentText &document)
{
    showItem(file);
    if (m_hooks.ShowStatus)
        m_hooks.ShowStatus(u"Updating Document Properties..."_s);
    QString error;
    if (ReadDocumentText(file, document, &error))
        return true;
    m_failures << error;
    return false;
}

int TSiteReplace::ReplaceInFile(const QString &file, const QString &find, bool wholeWord, bool matchCase,
                                const QString &replacement)
{
    if (!QFileInfo(file).isFile())
        return 0;
    showItem(file);
    TDocumentText document;
    QString error;
    if (!ReadDocumentText(file, document, &error)) {
        m_failures << error;
        return 0;
    }
    const int count = ReplaceTextCounted(document.Text, find, wholeWord, matchCase, replacement);
    if (count > 0 && !WriteDocumentText(file, document, &error)) {
        m_failures << error;
        return 0;
    }
    if (m_hooks.IsDocumentOpen && m_hooks.ReplaceInOpenDocument && m_hooks.IsDocumentOpen(file))
        m_hooks.ReplaceInOpenDocument(file, find, wholeWord, matchCase, replacement);
    return count;
}

int TSiteReplace::ReplaceInFolderTree(const QString &folder, const QString &find, bool wholeWord, bool matchCase,
                                      const QString &replacement)
{
    return UpdateInFolderTree(folder, [&](const QString &file) {
        return ReplaceInFile(file, find, wholeWord, matchCase, replacement);
    });
}

int TSiteReplace::ReplaceInFiles(const QStringList &files, const QString &find, bool wholeWord, bool matchCase,
                                 const QString &replacement)
{
    return UpdateInFiles(files, [&](const QString &file) {
        return ReplaceInFile(file, find, wholeWord, matchCase, replacement);
    });
}

bool TSiteReplace::ReplaceFirstTagInFile(const QString &file, const QString &tagStart, const QString &newTag)
{
    TDocumentText document;
    if (!readForUpdate(file, document))
        return false;
    QString error;
    QStringList tags;
    SplitTags(document.Text, tags, true, false);
    for (const QString &entry : std::as_const(tags)) {
        const qsizetype comma = entry.indexOf(u',');
        const QString tag = entry.mid(comma + 1);
        if (!tag.startsWith(tagStart, Qt::CaseInsensitive))
            continue;
        document.Text.replace(entry.left(comma).toLongLong(), tag.size(), newTag);
        if (!WriteDocumentText(file, document, &error)) {
            m_failures << error;
            return false;
        }
        if (m_hooks.IsDocumentOpen && m_hooks.ReplaceTagInOpenDocument && m_hooks.IsDocumentOpen(file))
            m_hooks.ReplaceTagInOpenDocument(file, tagStart, newTag);
        return true;
    }
    return false;
}

bool TSiteReplace::UpdateBodyOfFile(const QString &file, const QString &bodyTag)
{
    QString tag = bodyTag;
    const QString background = GetTagAttribute(tag, u"BACKGROUND"_s);
    if (!background.isEmpty())
        SetTagAttribute(tag, u"BACKGROUND"_s, MakeRelativePath(file, FileURLToPath(background)));
    return ReplaceFirstTagInFile(file, u"<BODY"_s, tag);
}

QString TSiteReplace::root(const QString &folder) const
{
    return m_documents.isEmpty() ? folder : m_documents;
}

void TSiteReplace::leaveOut(const QString &text, const QString &file)
{
    m_leftOut.Add(text, file);
}

bool TSiteReplace::staysInside(const QString &file)
{
    // One in the WebSite's folder that leads out of it would be read and written there.
    const QString leftOut = LeftOutDocumentText(file, m_documents);
    if (leftOut.isEmpty())
        return true;
    leaveOut(leftOut, QDir::cleanPath(file));
    return false;
}

int TSiteReplace::UpdateInFolderTree(const QString &folder, const std::function<int(const QString &)> &update)
{
    return walkInside(folder, root(folder), update);
}

int TSiteReplace::walkInside(const QString &folder, const QString &within, const std::function<int(const QString &)> &update)
{
    int total = 0;
    const TFolderInside entries = ListFolderInside(folder, within);
    NoteLeftOut(entries, within, [this](const QString &text, const QString &file) { leaveOut(text, file); });
    for (const QString &file : entries.Files) {
        if (cancelled())
            return total;
        if (IsWebSiteFileType(QFileInfo(file).fileName()))
            total += update(file);
    }
    for (const QString &subfolder : entries.Folders) {
        if (cancelled())
            return total;
        total += walkInside(subfolder, within, update);
    }
    return total;
}

int TSiteReplace::UpdateInFiles(const QStringList &files, const std::function<int(const QString &)> &update)
{
    int total = 0;
    for (const QString &file : files) {
        if (cancelled())
            break;
        if (IsWebSiteFileType(file) && QFileInfo(file).isFile() && staysInside(file))
            total += update(file);
    }
    return total;
}

int TSiteReplace::UpdateBodyInFolderTree(const QString &folder, const QString &bodyTag)
{
    return UpdateInFolderTree(folder, [&](const QString &file) { return UpdateBodyOfFile(file, bodyTag) ? 1 : 0; });
}

int TSiteReplace::UpdateBodyInFiles(const QStringList &files, const QString &bodyTag)
{
    return UpdateInFiles(files, [&](const QString &file) { return UpdateBodyOfFile(file, bodyTag) ? 1 : 0; });
}

// --- HEAD information ------------------------------------------------------------------------------

bool ReplaceHeadText(QString &text, const THeadBuilder &build)
{
    static const QString open = u"<HEAD>"_s, close = u"</HEAD>"_s;
    const qsizetype start = text.indexOf(open, 0, Qt::CaseInsensitive);
    if (start < 0 || !build)
        return false;
    const qsizetype inner = start + open.size();
    // Without its end tag the head is not touched: the rest of the document is not the head's.
    const qsizetype end = text.indexOf(close, inner, Qt::CaseInsensitive);
    if (end < 0)
        return false;
    const QString head = build(text.mid(inner, end - inner));
    if (head.isEmpty())
        return false;
    text.replace(start, end + close.size() - start, open + head + close);
    return true;
}

bool TSiteReplace::UpdateHeadOfFile(const QString &file, const THeadBuilder &build)
{
    if (!QFileInfo(file).isFile())
        return false;
    TDocumentText document;
    if (!readForUpdate(file, document))
        return false;
    QString error;
    const QString before = document.Text;
    if (!ReplaceHeadText(document.Text, build))
        return false;
    if (document.Text != before && !WriteDocumentText(file, document, &error)) {
        m_failures << error;
        return false;
    }
    if (m_hooks.IsDocumentOpen && m_hooks.UpdateHeadInOpenDocument && m_hooks.IsDocumentOpen(file))
        m_hooks.UpdateHeadInOpenDocument(file, build);
    return document.Text != before;
}

int TSiteReplace::UpdateHeadInFolderTree(const QString &folder, const THeadBuilder &build)
{
    return UpdateInFolderTree(folder, [&](const QString &file) { return UpdateHeadOfFile(file, build) ? 1 : 0; });
}

int TSiteReplace::UpdateHeadInFiles(const QStringList &files, const THeadBuilder &build)
{
    return UpdateInFiles(files, [&](const QString &file) { return UpdateHeadOfFile(file, build) ? 1 : 0; });
}
