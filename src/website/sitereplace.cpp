#include "website/sitereplace.h"

#include "core/strutils.h"
#include "core/fileutils.h"
#include "core/previewfiles.h"
#include "core/taghelpers.h"
#include "core/wholefile.h"
#include "platform/filewrites.h"
#include "platform/localname.h"
#include "platform/readlimit.h"
#include "website/websitefile.h"

#include <QDir>
#include <QScopeGuard>

#include <new>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

// --- documents in their own encoding ----------------------------------------------------------------

bool ReadDocumentText(const TOpenedFile &file, TDocumentText &document, QString *error)
{
    return kv::ReadFileText(file, document, error);
}

bool WriteDocumentText(const TOpenedFile &file, const TDocumentText &document, QString *error)
{
    return kv::WriteFileText(file, document, error);
}

TOpenedFile OpenWebSiteDocument(const QString &file, const TFolderBeneath &documents, bool toRead)
{
    // A name below the Documents folder is opened below it, even when the folder could not be opened
    // (then it is refused): it is never followed from its name.
    if (!documents.Folder().isEmpty() && !NameBelowFolder(file, documents.Folder()).startsWith(u'/'))
        return toRead ? documents.OpenToRead(file) : documents.Open(file);
    return OpenRegularFile(file);
}

QString DocumentNameBelow(const QString &file, const TFolderBeneath &root)
{
    // Cleaning the path is a matter of its text alone: the name is never handed to a file function.
    return root.Folder().isEmpty() ? QDir::cleanPath(file) : NameBelowFolder(file, root.Folder());
}

namespace {

// The two halves of ReadOpenedDocument: the file's bytes, then their text, so that a pass may look
// at the bytes before it pays for the text.
bool readOpenedBytes(const TOpenedFile &file, const QString &name, QByteArray &bytes, QString &leftOut,
                     const QString &linkedFrom)
{
    if (!file.IsOpen()) {
        leftOut = LeftOutRefusedText(name, file.Refusal(), linkedFrom);
        return false;
    }
    // The bound on memory is asked once: reading refuses a file too big before it allocates anything.
    QString error;
    if (file.ReadAll(bytes, &error))
        return true;
    if (!kv::FileFitsInMemory(kv::ShownLocalName(name), file.Size()))
        leftOut = LeftOutTooBigText(name, file.Size(), linkedFrom);
    else
        leftOut = LeftOutUnreadableText(name, error, linkedFrom);
    return false;
}

bool decodeOpenedBytes(const TOpenedFile &file, const QString &name, const QByteArray &bytes, TDocumentText &document,
                       QString &leftOut, const QString &linkedFrom)
{
    try {
        static_cast<kv::TFileText &>(document) = kv::DecodeFileText(bytes);
        return true;
    } catch (const std::bad_alloc &) {
        leftOut = LeftOutUnreadableText(name, kv::NoMemoryToReadText(file.Path(), bytes.size()), linkedFrom);
        return false;
    }
}

// Whether the text of a file of these bytes may hold find: false only when it certainly does not,
// so that the file need not be read as text at all. Every reading of a file (core/filetext.h) gives
// back its bytes when written again one character after another, and writes an ASCII character as
// that very byte, or (UTF-16, UTF-32) beside a zero byte; so in a file without a zero byte an ASCII
// find is in the text only where its bytes are in the file. Without case, a few other characters
// fold to ASCII letters: only a file of ASCII bytes alone is decided so.
bool mayHoldText(QByteArrayView bytes, const QString &find, bool matchCase)
{
    QByteArray ascii;
    ascii.reserve(find.size());
    for (const QChar c : find) {
        if (c.unicode() == 0 || c.unicode() > 0x7F)
            return true;
        ascii.append(char(c.unicode()));
    }
    if (ascii.isEmpty() || bytes.contains('\0'))
        return true;
    if (matchCase)
        return bytes.contains(ascii);
    for (const char b : bytes)
        if (uchar(b) >= 0x80)
            return true;
    const QByteArray lower = ascii.toLower();
    const QByteArray upper = ascii.toUpper();
    // Where the first character is, in either case, the rest is compared without case.
    for (qsizetype at = 0; at + ascii.size() <= bytes.size(); ++at) {
        if (bytes[at] != lower[0] && bytes[at] != upper[0])
            continue;
        if (bytes.sliced(at, ascii.size()).compare(ascii, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

bool ReadOpenedDocument(const TOpenedFile &file, const QString &name, TDocumentText &document, QString &leftOut,
                        const QString &linkedFrom)
{
    QByteArray bytes;
    return readOpenedBytes(file, name, bytes, leftOut, linkedFrom) &&
           decodeOpenedBytes(file, name, bytes, document, leftOut, linkedFrom);
}

bool ChangedSinceOpened(const TOpenedFile &file)
{
    struct stat now {};
    if (::stat(kv::EncodeLocalName(file.Path()).constData(), &now) != 0)
        return true;
    return now.st_dev != file.Info().st_dev || now.st_ino != file.Info().st_ino;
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

QString SiteReplaceResultText(int count, const QStringList &leftOut)
{
    const QString made = SiteReplaceResultText(count);
    if (leftOut.isEmpty())
        return made;
    return made + u"\r\n\r\n"_s + LeftOutSummaryText(leftOut);
}

TSiteReplace::TSiteReplace(QString documentsFolder, QStringList extensions, TSiteReplaceHooks hooks)
    : m_documents(std::move(documentsFolder)), m_extensions(std::move(extensions)), m_hooks(std::move(hooks))
{
    if (!m_documents.isEmpty())
        m_documentsRoot = TFolderBeneath(m_documents);
}

bool TSiteReplace::IsWebSiteFileType(const QString &file) const
{
    return IsWebSiteDocumentName(file, m_extensions);
}

void TSiteReplace::leaveOut(const QString &text, const QString &file)
{
    m_leftOut.Add(text, file);
}

bool TSiteReplace::firstVisit(const TOpenedFile &opened)
{
    // Known by what was opened: its device and inode (a hard link shares them, and a page written in
    // place of a second hard link keeps them), and its place with every link resolved (a page written
    // back by a rename gets a new inode, and a link to it still leads there).
    const QPair<quint64, quint64> id(quint64(opened.Info().st_dev), quint64(opened.Info().st_ino));
    const bool seen = m_visitedFiles.contains(id) || m_visitedPaths.contains(opened.Path());
    m_visitedFiles.insert(id);
    m_visitedPaths.insert(opened.Path());
    return !seen;
}

void TSiteReplace::startPass()
{
    m_visitedFiles.clear();
    m_visitedPaths.clear();
}

void TSiteReplace::finishPass(kv::TBatchedWrites &batch)
{
    QString error;
    if (!batch.Finish(&error))
        m_failures << error;
}

int TSiteReplace::changeDocument(const TFolderBeneath &root, const QString &file, bool propertiesStatus,
                                 const TChange &change, const std::function<void(const TFileKey &read)> &openChange,
                                 const std::function<bool(QByteArrayView bytes)> &mayChange)
{
    const QString name = DocumentNameBelow(file, root);
    if (m_hooks.ShowItem)
        m_hooks.ShowItem(kv::ShownLocalName(name));
    if (propertiesStatus && m_hooks.ShowStatus)
        m_hooks.ShowStatus(u"Updating Document Properties..."_s);
    // Opened once: the file read is the file written back, and nothing else is.
    const TOpenedFile opened = OpenWebSiteDocument(file, root);
    // A page reached again by another name (a link to it, a hard link) was changed the first time.
    if (opened.IsOpen() && !firstVisit(opened))
        return 0;
    // A preview page the program wrote (known by its mark) is no document of the WebSite: nothing
    // is replaced in it.
    if (opened.IsOpen() && kv::preview::IsOwnPreviewPage(file, opened.Descriptor()))
        return 0;
    // Where the page really is: what the change names relative to it is named from there.
    bool inside = false;
    m_place = root.PlaceOf(opened, &inside);
    if (!inside)
        m_place = file;
    QByteArray bytes;
    QString leftOut;
    if (!readOpenedBytes(opened, name, bytes, leftOut, {})) {
        leaveOut(leftOut, file);
        return 0;
    }
    // A page that can not hold what is looked for is not read as text, and not changed.
    TDocumentText document;
    int count = 0;
    if (!mayChange || mayChange(bytes)) {
        if (!decodeOpenedBytes(opened, name, bytes, document, leftOut, {})) {
            leaveOut(leftOut, file);
            return 0;
        }
        bytes = {};
        count = change(document.Text);
    }
    if (count < 0)
        return 0;
    if (count > 0) {
        // A page the user may not write is left as it is and named, as the editor leaves it.
        if (!kv::MayWriteFile(opened.Descriptor())) {
            leaveOut(LeftOutUnwrittenText(name, u"it is read-only"_s), file);
            return 0;
        }
        QString error;
        if (!WriteDocumentText(opened, document, &error)) {
            // One swapped for another file (a link to a private one) since it was read is left as
            // it is and named; one whose text can not be written back says why.
            if (ChangedSinceOpened(opened))
                leaveOut(LeftOutRefusedText(name, TOpenRefusal::Changed), file);
            else
                m_failures << error;
            return 0;
        }
    }
    // The open document of the page, whatever name it was opened by, is the one that read the file
    // this pass read.
    if (openChange)
        openChange(TFileKey::Of(opened.Info()));
    return count;
}

int TSiteReplace::replaceIn(const TFolderBeneath &root, const QString &file, const QString &find, bool wholeWord,
                            bool matchCase, const QString &replacement)
{
    std::function<void(const TFileKey &)> inBuffer;
    if (m_hooks.ReplaceInOpenDocument)
        inBuffer = [&](const TFileKey &read) {
            m_hooks.ReplaceInOpenDocument(file, read, find, wholeWord, matchCase, replacement);
        };
    return changeDocument(
        root, file, false,
        [&](QString &text) { return ReplaceTextCounted(text, find, wholeWord, matchCase, replacement); }, inBuffer,
        [&](QByteArrayView bytes) { return mayHoldText(bytes, find, matchCase); });
}

int TSiteReplace::ReplaceInFile(const QString &file, const QString &find, bool wholeWord, bool matchCase,
                                const QString &replacement)
{
    startPass();
    return replaceIn(m_documentsRoot, file, find, wholeWord, matchCase, replacement);
}

int TSiteReplace::ReplaceInFolderTree(const QString &folder, const QString &find, bool wholeWord, bool matchCase,
                                      const QString &replacement)
{
    return UpdateInFolderTree(folder, [&](const TFolderBeneath &root, const QString &file) {
        return replaceIn(root, file, find, wholeWord, matchCase, replacement);
    });
}

int TSiteReplace::ReplaceInFiles(const QStringList &files, const QString &find, bool wholeWord, bool matchCase,
                                 const QString &replacement)
{
    return UpdateInFiles(files, [&](const TFolderBeneath &root, const QString &file) {
        return replaceIn(root, file, find, wholeWord, matchCase, replacement);
    });
}

bool TSiteReplace::replaceFirstTagIn(const TFolderBeneath &root, const QString &file, const QString &tagStart,
                                     const std::function<QString()> &tagFor)
{
    QString newTag;
    std::function<void(const TFileKey &)> inBuffer;
    if (m_hooks.ReplaceTagInOpenDocument)
        inBuffer = [&](const TFileKey &read) { m_hooks.ReplaceTagInOpenDocument(file, read, tagStart, newTag); };
    const auto change = [&](QString &text) {
        newTag = tagFor();
        QStringList tags;
        SplitTags(text, tags, true, false);
        for (const QString &entry : std::as_const(tags)) {
            const qsizetype comma = entry.indexOf(u',');
            const QString tag = entry.mid(comma + 1);
            if (!tag.startsWith(tagStart, Qt::CaseInsensitive))
                continue;
            text.replace(entry.left(comma).toLongLong(), tag.size(), newTag);
            return 1;
        }
        return -1;
    };
    return changeDocument(root, file, true, change, inBuffer) > 0;
}

bool TSiteReplace::ReplaceFirstTagInFile(const QString &file, const QString &tagStart, const QString &newTag)
{
    startPass();
    return replaceFirstTagIn(m_documentsRoot, file, tagStart, [&newTag] { return newTag; });
}

bool TSiteReplace::updateBodyOf(const TFolderBeneath &root, const QString &file, const QString &bodyTag)
{
    // The picture is named from where the page really is (m_place, known once it is opened).
    return replaceFirstTagIn(root, file, u"<BODY"_s, [&] {
        QString tag = bodyTag;
        const QString background = GetTagAttribute(tag, u"BACKGROUND"_s);
        if (!background.isEmpty())
            SetTagAttribute(tag, u"BACKGROUND"_s, MakeRelativePath(m_place, FileURLToPath(background)));
        return tag;
    });
}

bool TSiteReplace::UpdateBodyOfFile(const QString &file, const QString &bodyTag)
{
    startPass();
    return updateBodyOf(m_documentsRoot, file, bodyTag);
}

int TSiteReplace::UpdateInFolderTree(const QString &folder, const TUpdate &update)
{
    // The pass's writes are flushed to disk together at its end.
    startPass();
    kv::TBatchedWrites batch;
    // The walk stays in the Documents folder, else in its own folder; that folder is opened once.
    int total = 0;
    if (!m_documents.isEmpty()) {
        total = walkInside(m_documentsRoot, folder, update);
    } else {
        const TFolderBeneath own(folder);
        total = walkInside(own, folder, update);
    }
    finishPass(batch);
    return total;
}

int TSiteReplace::walkInside(const TFolderBeneath &root, const QString &folder, const TUpdate &update)
{
    int total = 0;
    const TFolderInside entries = root.List(folder);
    NoteLeftOut(entries, root.Folder(), [this](const QString &text, const QString &file) { leaveOut(text, file); });
    for (const QString &file : entries.Files) {
        if (cancelled())
            return total;
        if (IsWebSiteFileType(file.mid(file.lastIndexOf(u'/') + 1)))
            total += update(root, file);
    }
    for (const QString &subfolder : entries.Folders) {
        if (cancelled())
            return total;
        total += walkInside(root, subfolder, update);
    }
    return total;
}

int TSiteReplace::UpdateInFiles(const QStringList &files, const TUpdate &update)
{
    startPass();
    kv::TBatchedWrites batch;
    const auto finish = qScopeGuard([&] { finishPass(batch); });
    int total = 0;
    for (const QString &file : files) {
        if (cancelled())
            break;
        // Each is opened as a document of the WebSite (below its folder when it lies there): one
        // that is gone, a link out, a pipe or too big is named, not read.
        if (!IsWebSiteFileType(file.mid(file.lastIndexOf(u'/') + 1)))
            continue;
        // A document chosen from a list that read its name with a byte lost could be another file.
        if (kv::NameLostAByte(file))
            leaveOut(LeftOutLostByteText(file), file);
        else
            total += update(m_documentsRoot, file);
    }
    return total;
}

int TSiteReplace::UpdateBodyInFolderTree(const QString &folder, const QString &bodyTag)
{
    return UpdateInFolderTree(folder, [&](const TFolderBeneath &root, const QString &file) {
        return updateBodyOf(root, file, bodyTag) ? 1 : 0;
    });
}

int TSiteReplace::UpdateBodyInFiles(const QStringList &files, const QString &bodyTag)
{
    return UpdateInFiles(files, [&](const TFolderBeneath &root, const QString &file) {
        return updateBodyOf(root, file, bodyTag) ? 1 : 0;
    });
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

bool TSiteReplace::updateHeadOf(const TFolderBeneath &root, const QString &file, const THeadBuilder &build)
{
    std::function<void(const TFileKey &)> inBuffer;
    if (m_hooks.UpdateHeadInOpenDocument)
        inBuffer = [&](const TFileKey &read) { m_hooks.UpdateHeadInOpenDocument(file, read, build); };
    const auto change = [&](QString &text) {
        const QString before = text;
        if (!ReplaceHeadText(text, build))
            return -1;
        return text != before ? 1 : 0;
    };
    return changeDocument(root, file, true, change, inBuffer) > 0;
}

bool TSiteReplace::UpdateHeadOfFile(const QString &file, const THeadBuilder &build)
{
    startPass();
    return updateHeadOf(m_documentsRoot, file, build);
}

int TSiteReplace::UpdateHeadInFolderTree(const QString &folder, const THeadBuilder &build)
{
    return UpdateInFolderTree(folder, [&](const TFolderBeneath &root, const QString &file) {
        return updateHeadOf(root, file, build) ? 1 : 0;
    });
}

int TSiteReplace::UpdateHeadInFiles(const QStringList &files, const THeadBuilder &build)
{
    return UpdateInFiles(files, [&](const TFolderBeneath &root, const QString &file) {
        return updateHeadOf(root, file, build) ? 1 : 0;
    });
}
