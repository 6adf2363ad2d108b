#pragma once
// Copying a local folder tree, or single files, into a WebSite folder. When a folder of the same
// name is there already, the user is asked whether files of the same name are replaced: Yes, No
// (skip the folder), Cancel (skip the folder) or All (Yes here and for every folder below without
// asking again). Each folder level keeps its own answer and hands it down to its subfolders.
// A folder is never copied into itself or into one of its own subfolders.
//
// Links stay where they belong: a link in the source tree that resolves outside the folder being
// copied (or to nothing) is left out; one that leads to a file or a folder inside it is another name
// of something copied at its own place, so each file is copied once and the copy gets the same link,
// leading to that place in the copy; a folder that can not be listed or entered is named with why.
// Preview pages the program writes are not copied. A file given by itself is copied only when it
// resolves inside its own folder. Either folder may change while it is
// copied: each source file is opened once below the folder copied (a single file below its own
// folder), without following a link or blocking, and copied from what was opened, in pieces, whatever
// its size; a pipe, a device or a file that changed as it was opened is left out. Each target is
// written below the folder copied into, its folders made one part at a time: a link planted there is
// never gone through (a file link at a target's own name is replaced by the file). Each left-out
// entry is named in LeftOut(). Names that are not UTF-8 are copied under their own bytes.

#include <QString>
#include <QStringList>

#include <functional>

class TFolderBeneath;
namespace kv {
class TBatchedWrites;
}
class TOpenedFile;

// The end summary's text naming what a copy left out; empty when nothing was.
QString FolderCopyLeftOutText(const QStringList &leftOut);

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

    // The folder every write must stay in (the WebSite's Documents folder); empty (the default): the
    // folder copied into.
    QString WriteInside;

    // Copies the source folder into the target parent as a folder of the same name. Returns this
    // folder's answer. Files that could not be copied are listed in Failures().
    int CopyFolderTree(const QString &sourceFolder, const QString &targetParent, int incomingAnswer = faNone);
    // Copies the files into the folder, asking before replacing one. Returns the number copied.
    int CopyFilesToFolder(const QString &folder, const QStringList &files);

    QStringList Failures() const { return m_failures; }
    // The entries left out because they lead outside where they belong, link to nothing, are no
    // files or changed as they were opened, one line each.
    QStringList LeftOut() const { return m_leftOut; }

private:
    bool cancelled() const { return m_hooks.Cancelled && m_hooks.Cancelled(); }
    // Copies the opened source to relative below into; false when it was not copied (a folder
    // there, a file there and no replace, or a failure, named in Failures()).
    bool copyFile(const TOpenedFile &source, const TFolderBeneath &into, const QString &relative,
                  const QString &shownTarget, bool replace);
    int copyTree(const TFolderBeneath &from, const QString &source, const TFolderBeneath &into,
                 const QString &parentRelative, const QString &parentShown, int incomingAnswer);
    // False (and the target named) when a folder on the way to relative below into (or, for a
    // folder, relative itself) is a link: nothing is written through it.
    bool targetStaysInside(const TFolderBeneath &into, const QString &relative, const QString &shownTarget,
                           bool isFolder);
    // Names a source file the opening refused.
    void leaveOutRefused(const QString &name, const TOpenedFile &file, const QString &outsideText);
    // Makes the batch's writes durable; a failure is listed among the failures.
    void finishWrites(kv::TBatchedWrites &batch);

    QStringList m_leftOut;
    TFolderCopyHooks m_hooks;
    QStringList m_failures;
};
