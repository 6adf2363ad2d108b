#pragma once
// Copying a local folder tree, or single files, into a WebSite folder. When a folder of the same
// name is there already, the user is asked whether files of the same name are replaced: Yes, No
// (skip the folder), Cancel (skip the folder) or All (Yes here and for every folder below without
// asking again). Each folder level keeps its own answer and hands it down to its subfolders.
// A folder is never copied into itself or into one of its own subfolders.

#include <QString>
#include <QStringList>

#include <functional>

enum TFolderAnswer { faNone = 0, faCancel = 2, faYes = 6, faNo = 7, faAll = 8 };

struct TFolderCopyHooks {
    // The folder question (Yes, No, Cancel, All); empty: No, so that nothing is replaced unasked.
    std::function<int(const QString &question)> AskFolder;
    // The file question (Yes or No); empty: No.
    std::function<int(const QString &question)> AskFile;
    std::function<void(const QString &)> ShowCaption; // "Creating Directory: x", "Copying Files... x"
    std::function<void(const QString &)> ShowItem;    // the file being copied
    std::function<bool()> Cancelled;                  // empty: never
};

class TFolderCopy {
public:
    explicit TFolderCopy(TFolderCopyHooks hooks = {}) : m_hooks(std::move(hooks)) {}

    // Copies the source folder into the target parent as a folder of the same name. Returns this
    // folder's answer. Files that could not be copied are listed in Failures().
    int CopyFolderTree(const QString &sourceFolder, const QString &targetParent, int incomingAnswer = faNone);
    // Copies the files into the folder, asking before replacing one. Returns the number copied.
    int CopyFilesToFolder(const QString &folder, const QStringList &files);

    QStringList Failures() const { return m_failures; }

private:
    bool cancelled() const { return m_hooks.Cancelled && m_hooks.Cancelled(); }
    bool copyFile(const QString &source, const QString &target, bool replace);

    TFolderCopyHooks m_hooks;
    QStringList m_failures;
};
