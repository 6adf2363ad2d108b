#include "website/foldercopy.h"

#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "platform/filewrites.h"
#include "platform/localname.h"
#include "website/leftout.h"

#include <QDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QString leafOfPath(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString folderOfPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? u"."_s : slash == 0 ? u"/"_s : path.left(slash);
}

QString joinRelative(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + u'/' + name;
}

// The path's name below the folder into writes in: as written when it lies there, else by its links
// resolved (a folder named another way); false when it lies outside.
bool relativeBelow(const TFolderBeneath &into, const QString &path, QString &relative)
{
    if (!into.IsOpen())
        return false;
    const QString written = NameBelowFolder(path, into.Folder());
    if (written == NameBelowFolder(into.Folder(), into.Folder())) {
        relative.clear();
        return true;
    }
    if (!written.startsWith(u'/')) {
        relative = written;
        return true;
    }
    if (!into.Holds(path))
        return false;
    relative = into.RelativeName(path);
    return true;
}

} // namespace

QString FolderCopyLeftOutText(const QStringList &leftOut)
{
    if (leftOut.isEmpty())
        return {};
    QString text = u"Korvex did not copy these, which lead outside the folder they are in or to nothing, or could not "
                   u"be read or walked as they were listed:"_s;
    for (qsizetype i = 0; i < leftOut.size() && i < 20; ++i)
        text += u"\r\n"_s + leftOut[i];
    if (leftOut.size() > 20)
        text += u"\r\n... and %1 more."_s.arg(leftOut.size() - 20);
    return text;
}

bool TFolderCopy::targetStaysInside(const TFolderBeneath &into, const QString &relative, const QString &shownTarget,
                                    bool isFolder)
{
    // Each folder on the way, looked at without following a link: a link there would take the write
    // elsewhere. Writing makes and opens them the same way, so this only names what is in the way.
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    QString prefix;
    for (qsizetype i = 0; i < parts.size() - (isFolder ? 0 : 1); ++i) {
        prefix = joinRelative(prefix, parts[i]);
        struct stat st {};
        if (!into.StatEntry(prefix, st))
            return true; // made by the write
        if (S_ISLNK(st.st_mode)) {
            m_leftOut << kv::ShownLocalName(shownTarget) + u" (a link out of the folder copied into)"_s;
            return false;
        }
    }
    return true;
}

void TFolderCopy::leaveOutRefused(const QString &name, const TOpenedFile &file, const QString &outsideText)
{
    switch (file.Refusal()) {
    case TOpenRefusal::Outside:
        m_leftOut << kv::ShownLocalName(name) + outsideText;
        return;
    case TOpenRefusal::Dangling:
        m_leftOut << kv::ShownLocalName(name) + u" (a link to nothing)"_s;
        return;
    default:
        m_leftOut << LeftOutRefusedText(name, file.Refusal());
    }
}

bool TFolderCopy::copyFile(const TOpenedFile &source, const TFolderBeneath &into, const QString &relative,
                           const QString &shownTarget, bool replace)
{
    struct stat st {};
    if (into.StatEntry(relative, st)) {
        if (S_ISDIR(st.st_mode))
            return false; // a folder of that name is left alone
        if (!replace)
            return false;
    }
    // Written beside the old file and renamed over it: a failed copy leaves the old file whole. The
    // copy is no more open than its original, its ACL included (and takes no set-id bit); one whose
    // protection can not be read is its writer's alone.
    QString readError, error;
    const std::optional<kv::TFileProtection> protection = kv::TFileProtection::Of(source.Descriptor());
    const bool written = into.WriteFile(
        relative,
        [&](const kv::FileChunkSink &sink) { return source.CopyTo(sink, &readError); },
        int(source.Info().st_mode & 0700), &error, protection ? &*protection : nullptr);
    if (written)
        return true;
    m_failures << (!readError.isEmpty() ? kv::ShownLocalName(source.Path()) + u": "_s + readError
                                         : kv::ShownLocalName(shownTarget) + u": "_s + error);
    return false;
}

int TFolderCopy::CopyFolderTree(const QString &sourceFolder, const QString &targetParent, int incomingAnswer)
{
    QString source = sourceFolder;
    while (source.size() > 1 && (source.endsWith(u'/') || source.endsWith(u'\\')))
        source.chop(1);
    if (cancelled())
        return incomingAnswer;
    // A folder copied into itself would find its own copy among its subfolders, and so on.
    const QString sourceReal = ResolvedPath(source);
    const QString parentReal = ResolvedPath(targetParent);
    if (sourceReal.isEmpty() || parentReal == sourceReal || parentReal.startsWith(sourceReal + u'/')) {
        m_failures << kv::ShownLocalName(source) + u": a folder can not be copied into itself."_s;
        return faNo;
    }
    // Both folders opened once: the source's files are read below it, the copies written below the
    // folder every write stays in.
    const TFolderBeneath from(source);
    const TFolderBeneath into(WriteInside.isEmpty() ? targetParent : WriteInside);
    QString parentRelative;
    if (!relativeBelow(into, targetParent, parentRelative)) {
        m_leftOut << kv::ShownLocalName(JoinPath(targetParent, leafOfPath(source))) +
                         u" (a link out of the folder copied into)"_s;
        return faNo;
    }
    // The copies are made durable together once the tree is through, not each as it is written.
    kv::TBatchedWrites batch;
    const int answer = copyTree(from, source, into, parentRelative, targetParent, incomingAnswer);
    finishWrites(batch);
    return answer;
}

void TFolderCopy::finishWrites(kv::TBatchedWrites &batch)
{
    QString error;
    if (!batch.Finish(&error))
        m_failures << error;
}

int TFolderCopy::copyTree(const TFolderBeneath &from, const QString &source, const TFolderBeneath &into,
                          const QString &parentRelative, const QString &parentShown, int incomingAnswer)
{
    if (cancelled())
        return incomingAnswer;
    const QString name = leafOfPath(source);
    const QString relative = joinRelative(parentRelative, name);
    const QString target = JoinPath(parentShown, name);
    int answer = faNone;
    if (!targetStaysInside(into, relative, target, true))
        return faNo;
    struct stat st {};
    if (into.StatEntry(relative, st) && S_ISDIR(st.st_mode)) {
        if (incomingAnswer == faAll) {
            answer = faAll;
        } else {
            const QString question = u"This folder already contains a folder called "_s + kv::ShownLocalName(name) +
                                     u"\"\r\n\r\nIf the files in the existing folder have the same names as files in the "
                                     u"folder you are copying, do you want to replace the existing files?"_s;
            answer = m_hooks.AskFolder ? m_hooks.AskFolder(question) : faNo;
            if (answer == faNo || answer == faCancel)
                return answer;
        }
    } else {
        if (m_hooks.ShowCaption)
            m_hooks.ShowCaption(u"Creating Directory: "_s + kv::ShownLocalName(name));
        QString error;
        const int made = into.MakeFolders(relative, &error);
        if (made < 0) {
            m_failures << kv::ShownLocalName(target) + u": the folder could not be created. "_s + error;
            return answer;
        }
        ::close(made);
    }
    if (m_hooks.ShowCaption)
        m_hooks.ShowCaption(u"Copying Files... "_s + kv::ShownLocalName(name));
    const TFolderInside entries = from.List(source);
    for (const QString &outside : entries.Outside)
        m_leftOut << kv::ShownLocalName(outside) + u" (a link out of the folder copied)"_s;
    for (const QString &dangling : entries.Dangling)
        m_leftOut << kv::ShownLocalName(dangling) + u" (a link to nothing)"_s;
    for (const QString &changed : entries.Changed)
        m_leftOut << LeftOutRefusedText(changed, TOpenRefusal::Changed);
    for (qsizetype i = 0; i < entries.NotWalked.size(); ++i)
        m_leftOut << LeftOutNotWalkedText(entries.NotWalked[i], entries.NotWalkedWhy.value(i));
    for (const QString &file : entries.Files) {
        if (cancelled())
            return answer;
        const QString fileName = leafOfPath(file);
        if (m_hooks.ShowItem)
            m_hooks.ShowItem(kv::ShownLocalName(fileName));
        const QString intoRelative = joinRelative(relative, fileName);
        const QString shownTarget = JoinPath(target, fileName);
        if (!targetStaysInside(into, intoRelative, shownTarget, false))
            continue;
        // Opened once below the folder copied: a link out of it, a pipe or a file swapped in meanwhile
        // is named, not read.
        const TOpenedFile opened = from.Open(file);
        if (!opened.IsOpen()) {
            leaveOutRefused(NameBelowFolder(file, from.Folder()), opened, u" (a link out of the folder copied)"_s);
            continue;
        }
        copyFile(opened, into, intoRelative, shownTarget, answer == faYes || answer == faAll);
    }
    // A link to a file or a folder inside the folder copied is another name of something copied at
    // its own place: the copy gets the same link, leading to that place in the copy.
    for (qsizetype i = 0; i < entries.Aliases.size(); ++i) {
        if (cancelled())
            return answer;
        const QString &alias = entries.Aliases[i];
        const QString aliasFolder = alias.contains(u'/') ? alias.left(alias.lastIndexOf(u'/')) : QString();
        const QString linkText = QDir(u"/"_s + aliasFolder).relativeFilePath(u"/"_s + entries.AliasTargets.value(i));
        const QString intoRelative = joinRelative(relative, leafOfPath(alias));
        const QString shownTarget = JoinPath(target, leafOfPath(alias));
        if (!targetStaysInside(into, intoRelative, shownTarget, false))
            continue;
        QString error;
        if (!into.MakeLink(intoRelative, linkText.isEmpty() ? u"."_s : linkText, &error))
            m_failures << kv::ShownLocalName(shownTarget) + u": the link was not made. "_s + error;
    }
    for (const QString &subfolder : entries.Folders) {
        if (cancelled())
            return answer;
        copyTree(from, subfolder, into, relative, target, answer);
    }
    return answer;
}

int TFolderCopy::CopyFilesToFolder(const QString &folder, const QStringList &files)
{
    int copied = 0;
    const TFolderBeneath into(WriteInside.isEmpty() ? folder : WriteInside);
    QString folderRelative;
    const bool folderInside = relativeBelow(into, folder, folderRelative);
    kv::TBatchedWrites batch;
    for (const QString &file : files) {
        if (cancelled())
            break;
        const QString name = leafOfPath(file);
        const QString target = JoinPath(folder, name);
        const QString relative = joinRelative(folderRelative, name);
        // A file given by itself is opened below its own folder: a link is taken only when it stays
        // there.
        const TFolderBeneath own(folderOfPath(file));
        const TOpenedFile opened = own.Open(file);
        if (!opened.IsOpen()) {
            leaveOutRefused(file, opened, u" (a link out of its folder)"_s);
            continue;
        }
        if (!folderInside) {
            m_leftOut << kv::ShownLocalName(target) + u" (a link out of the folder copied into)"_s;
            continue;
        }
        if (!targetStaysInside(into, relative, target, false))
            continue;
        bool replace = true;
        struct stat st {};
        if (into.StatEntry(relative, st)) {
            // The file itself, given again: nothing to copy.
            if (st.st_dev == opened.Info().st_dev && st.st_ino == opened.Info().st_ino)
                continue;
            const QString question = u"The file "_s + kv::ShownLocalName(name) +
                                     u" already exists in this folder. Do you want to replace the existing file?"_s;
            replace = m_hooks.AskFile && m_hooks.AskFile(question) == faYes;
        }
        if (replace && copyFile(opened, into, relative, target, true))
            ++copied;
    }
    finishWrites(batch);
    return copied;
}
