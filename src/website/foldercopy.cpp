#include "website/foldercopy.h"

#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

QString FolderCopyLeftOutText(const QStringList &leftOut)
{
    if (leftOut.isEmpty())
        return {};
    QString text = u"Korvex did not copy these links, which lead outside the folder they are in, or to nothing:"_s;
    for (qsizetype i = 0; i < leftOut.size() && i < 20; ++i)
        text += u"\r\n"_s + leftOut[i];
    if (leftOut.size() > 20)
        text += u"\r\n... and %1 more."_s.arg(leftOut.size() - 20);
    return text;
}

bool TFolderCopy::targetStaysInside(const QString &target)
{
    if (m_targetRoot.isEmpty() || IsWriteInsideFolder(target, m_targetRoot))
        return true;
    m_leftOut << target + u" (a link out of the folder copied into)"_s;
    return false;
}

bool TFolderCopy::copyFile(const QString &source, const QString &target, bool replace)
{
    const QFileInfo info(target);
    if (info.isDir())
        return false; // a folder of that name is left alone
    if (info.exists() && !replace)
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        m_failures << source + u": "_s + in.errorString();
        return false;
    }
    // Written beside the old file and renamed over it: a failed copy leaves the old file whole.
    QString error;
    if (!kv::writeFileAtomically(target, in.readAll(), &error)) {
        m_failures << target + u": "_s + error;
        return false;
    }
    return true;
}

int TFolderCopy::CopyFolderTree(const QString &sourceFolder, const QString &targetParent, int incomingAnswer)
{
    m_sourceRoot = sourceFolder;
    m_targetRoot = WriteInside.isEmpty() ? targetParent : WriteInside;
    const int answer = copyTree(sourceFolder, targetParent, incomingAnswer);
    m_sourceRoot.clear();
    m_targetRoot.clear();
    return answer;
}

int TFolderCopy::copyTree(const QString &sourceFolder, const QString &targetParent, int incomingAnswer)
{
    QString source = sourceFolder;
    while (source.size() > 1 && (source.endsWith(u'/') || source.endsWith(u'\\')))
        source.chop(1);
    if (cancelled())
        return incomingAnswer;
    const QString name = QFileInfo(source).fileName();
    const QString target = JoinPath(targetParent, name);
    // A folder copied into itself would find its own copy among its subfolders, and so on.
    const QString sourceCanonical = QFileInfo(source).canonicalFilePath();
    const QString parentCanonical = QFileInfo(targetParent).canonicalFilePath();
    if (sourceCanonical.isEmpty() || parentCanonical == sourceCanonical ||
        parentCanonical.startsWith(sourceCanonical + u'/')) {
        m_failures << source + u": a folder can not be copied into itself."_s;
        return faNo;
    }
    int answer = faNone;
    if (!targetStaysInside(target))
        return faNo;
    if (QFileInfo(target).isDir()) {
        if (incomingAnswer == faAll) {
            answer = faAll;
        } else {
            const QString question = u"This folder already contains a folder called "_s + name +
                                     u"\"\r\n\r\nIf the files in the existing folder have the same names as files in the "
                                     u"folder you are copying, do you want to replace the existing files?"_s;
            answer = m_hooks.AskFolder ? m_hooks.AskFolder(question) : faNo;
            if (answer == faNo || answer == faCancel)
                return answer;
        }
    } else {
        if (m_hooks.ShowCaption)
            m_hooks.ShowCaption(u"Creating Directory: "_s + name);
        if (!QDir().mkpath(target)) {
            m_failures << target + u": the folder could not be created."_s;
            return answer;
        }
    }
    if (m_hooks.ShowCaption)
        m_hooks.ShowCaption(u"Copying Files... "_s + name);
    const TFolderInside entries = ListFolderInside(source, m_sourceRoot.isEmpty() ? source : m_sourceRoot);
    for (const QString &name : entries.Outside)
        m_leftOut << name + u" (a link out of the folder copied)"_s;
    for (const QString &name : entries.Dangling)
        m_leftOut << name + u" (a link to nothing)"_s;
    for (const QString &file : entries.Files) {
        if (cancelled())
            return answer;
        const QString name = QFileInfo(file).fileName();
        if (m_hooks.ShowItem)
            m_hooks.ShowItem(name);
        const QString into = JoinPath(target, name);
        if (targetStaysInside(into))
            copyFile(file, into, answer == faYes || answer == faAll);
    }
    for (const QString &subfolder : entries.Folders) {
        if (cancelled())
            return answer;
        copyTree(subfolder, target, answer);
    }
    return answer;
}

int TFolderCopy::CopyFilesToFolder(const QString &folder, const QStringList &files)
{
    int copied = 0;
    for (const QString &file : files) {
        if (cancelled())
            break;
        const QString name = QFileInfo(file).fileName();
        const QString target = JoinPath(folder, name);
        // A link given by itself is taken only when it stays in its own folder.
        if (!IsPathInsideFolder(file, QFileInfo(file).absolutePath())) {
            m_leftOut << file + (IsDanglingLink(file) ? u" (a link to nothing)"_s : u" (a link out of its folder)"_s);
            continue;
        }
        if (!IsWriteInsideFolder(target, WriteInside.isEmpty() ? folder : WriteInside)) {
            m_leftOut << target + u" (a link out of the folder copied into)"_s;
            continue;
        }
        bool replace = true;
        if (QFileInfo::exists(target)) {
            const QString question = u"The file "_s + name +
                                     u" already exists in this folder. Do you want to replace the existing file?"_s;
            replace = m_hooks.AskFile && m_hooks.AskFile(question) == faYes;
        }
        if (replace && QFileInfo(file).absoluteFilePath() != QFileInfo(target).absoluteFilePath() &&
            copyFile(file, target, true))
            ++copied;
    }
    return copied;
}
