#pragma once
// Staying inside a folder: the walks of a WebSite's folder, of a page's links and of a folder tree
// that is copied take only what lies inside the folder they belong to, and never write through a
// link out of the folder they write into.
//
// "Inside" is decided on resolved paths: the path with every symbolic link along it resolved
// (realpath) must be the folder, itself resolved, or lie below it. A cleaned path that only looks
// inside ("site/img/key.png" where "site/img" links to "../private") is outside; a link that
// resolves inside is inside, under the name it has in the folder. A path that resolves to nothing
// (missing, or a link to nothing) is inside nothing.
//
// A folder that others can write in (a shared site) may change while it is walked: a page checked a
// moment ago can be a link to a private file, a pipe or a device by the time it is read. So a walk
// decides on what it opened, never on a name it looked at before: TFolderBeneath opens the folder
// once, and opens each file below the folder's descriptor one part at a time, following no link on the
// way (the resolved path has none), without blocking (a pipe or a device is refused after fstat, never
// read), regular files only; the file is then read, copied and written back through that descriptor.
// Writes into a folder go the same way: folders made and opened one part at a time without following
// a link, and a file put in place by renaming, which replaces a link there instead of following it.
//
// Names are the system's bytes (platform/localname.h): a name that is not UTF-8 is walked, opened and
// written under its own bytes.

#include "platform/filewrites.h"
#include "platform/programfolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <sys/stat.h>

// The path with every link along it resolved and made absolute; empty when it does not resolve
// (a missing file, a link to nothing, a loop).
QString ResolvedPath(const QString &path);

// Whether the path, with every link resolved, is the folder or lies below it (the folder resolved
// too). False when either does not resolve.
bool IsPathInsideFolder(const QString &path, const QString &folder);

// Whether a file may be written (or folders made) at path without going through a link out of the
// folder: the deepest part of the path that exists, with its links resolved, lies inside the folder.
// A link to nothing on the way is not followed (false): writing through it would make its target.
bool IsWriteInsideFolder(const QString &path, const QString &folder);

// Whether the path names a symbolic link that resolves to nothing.
bool IsDanglingLink(const QString &path);

// Whether the path names an entry of any kind (a link to nothing too), not following a link at its
// end; its name may hold bytes that are not UTF-8.
bool EntryExists(const QString &path);

// One level of a walk that must stay inside root: the one rule of what every walk of a WebSite (and
// of a folder tree copied) takes. The folder's entries are sorted by name ("." and ".." left out);
// hidden entries are taken. Each page is taken once, at its real place:
//   Files: every entry that is no folder and no link (a regular file, and also a pipe, a device or a
//     socket, which opening refuses, so that the walk names it; an entry that changed since it was
//     looked at, for opening to decide and name), except the preview pages the program wrote,
//     known by their mark (core/previewfiles.h), which no walk takes;
//   Folders: the real subfolders to walk, never one that is already on the path walked (a folder
//     mounted below itself), so that a walk always ends;
//   Aliases: the links that resolve to a file or a folder inside root ("docs" linking to
//     "products/widgets"), each another name of something the walk takes at its own place; they are
//     not taken under their own name (a page would be taken twice, once with every relative link
//     computed from where it is not). AliasTargets holds, for each, where it leads, relative to root
//     ("products/widgets"), for a walk that keeps the link itself (a copy makes it again). A link
//     to a folder on the path walked (back up the tree) is named in NotWalked instead.
//     Where a link leads is read once from the link itself, never by looking its name up again.
//   Outside and Dangling: the links that resolve outside root (to anything) or to nothing, each
//     named by its path relative to root ("img", "docs/about.html").
//   Changed: the folder itself, when it could not be opened below root without following a link out
//     of it (it became one since its parent was listed), by its path relative to root.
struct TFolderInside {
    QStringList Files;        // full paths
    QStringList Folders;      // full paths
    QStringList Aliases;      // relative to root
    QStringList AliasTargets; // relative to root, one for each alias
    QStringList Outside;      // relative to root
    QStringList Dangling;     // relative to root
    QStringList Changed;      // relative to root
    // Folders the walk does not go into, each named by its path relative to root with why, as the
    // system or the walk says it ("Permission denied", "a link to a folder above it",
    // "the same folder as one above it", "too deep: the system's path limit"): a folder that can not
    // be opened, listed or entered (the folder itself, when it is the one listed), a link to a folder
    // on the path walked, a folder met again on its own path (a bind mount of a folder above it), a
    // folder whose path would pass the system's limit, and the walk's own
    // folder when it is no longer the one that was kept (KeepFolderIdentity). The walk names each one.
    QStringList NotWalked;    // relative to root
    QStringList NotWalkedWhy; // one reason for each
};
TFolderInside ListFolderInside(const QString &folder, const QString &root);

// The path's name relative to root as a walk names it: below root when its cleaned path lies there
// ("img/key.png"), else the cleaned absolute path.
QString NameBelowFolder(const QString &path, const QString &root);

// Why a file was not opened.
enum class TOpenRefusal {
    None,
    Missing,    // there is no such file (any more)
    Outside,    // it, or a link on its way, leads out of the folder
    Dangling,   // a link to nothing, or a loop of links
    NotAFile,   // a folder, a pipe, a device or a socket
    Changed,    // a part of its path became a link, or was replaced, while it was being opened
    Unreadable, // the system refused to open it
};

// A file opened for reading: its descriptor (closed with the object), what fstat said of it when it
// was opened, and where it lies (its folder, open too, and its name there), so that it can be
// written back in its place.
class TOpenedFile {
public:
    TOpenedFile() = default;
    TOpenedFile(TOpenedFile &&other) noexcept;
    TOpenedFile &operator=(TOpenedFile &&other) noexcept;
    TOpenedFile(const TOpenedFile &) = delete;
    TOpenedFile &operator=(const TOpenedFile &) = delete;
    ~TOpenedFile();

    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    const struct stat &Info() const { return m_info; }
    qint64 Size() const { return qint64(m_info.st_size); }
    qint64 ModifiedSeconds() const { return qint64(m_info.st_mtim.tv_sec); }
    // The path it was opened by, with its links resolved.
    const QString &Path() const { return m_path; }
    // Why it was not opened (None when it is open) and the message for it, naming the file.
    TOpenRefusal Refusal() const { return m_refusal; }
    QString Error() const;

    // Reads the whole file from its start. False, with *error saying why and nothing allocated, when
    // it is bigger than memory allows (platform/readlimit.h); false too when a read fails or the file
    // changed its size meanwhile.
    bool ReadAll(QByteArray &bytes, QString *error = nullptr) const;
    // Hands the file's bytes from its start to sink, a piece at a time (a copy of any size). False
    // when a read or the sink fails.
    bool CopyTo(const kv::FileChunkSink &sink, QString *error = nullptr) const;
    // Writes the bytes in the file's place, atomically (platform/programfolder.h), while the name it
    // was opened by still names this file: one swapped in meanwhile (a link to a private file) is left
    // as it is, and the answer is false with *error saying so. reopened: when given, receives the new
    // file, opened for reading.
    bool WriteBack(const QByteArray &bytes, QString *error = nullptr, TOpenedFile *reopened = nullptr) const;

private:
    friend class TFolderBeneath;
    friend TOpenedFile OpenRegularFile(const QString &path);
    static TOpenedFile refused(TOpenRefusal why, const QString &path, int error = 0);
    void close();

    int m_fd = -1;
    int m_folderFd = -1;
    QByteArray m_folderName; // the folder's resolved path (local-name bytes)
    QByteArray m_name;       // the file's name in it
    QString m_path;
    struct stat m_info {};
    TOpenRefusal m_refusal = TOpenRefusal::None;
    int m_errno = 0;
};

// Opens a file the user named as it is (a link followed, as the user chose it): regular files only,
// without blocking on a pipe or a device; its folder is opened too, for WriteBack.
TOpenedFile OpenRegularFile(const QString &path);

// The folder a walk of a WebSite starts from, as it was when the user opened or chose it: the device
// and inode its name (its links followed) leads to now are kept for that name, and a TFolderBeneath
// made with the name later opens it only while the name still leads to that folder. A folder swapped
// for a link to another one since (or a folder above it, swapped the same way) is not walked, and the
// walk says so (TFolderBeneath::Error, and List names it); links that were there when it was kept
// lead where they led and still work. False when the name leads to no folder (nothing is kept then).
bool KeepFolderIdentity(const QString &folder);
void ForgetFolderIdentity(const QString &folder);

// A folder whose walk stays inside it: opened once, and every file below it opened, listed and
// written below that descriptor. The folders of the path walked are opened once each, from their
// parent's descriptor, and kept while the walk is below them (the deepest few dozen open at a time),
// so that a walk costs what its files cost, however deep they lie. Not for use by two threads at once
// beyond what a lock per call gives: each call is whole on its own.
class TFolderBeneath {
public:
    TFolderBeneath();
    // Opens the folder (its links followed: it is the folder the walk was given). Not open when it
    // is not a folder, or when it is no longer the folder kept for its name (KeepFolderIdentity).
    explicit TFolderBeneath(const QString &folder);
    TFolderBeneath(TFolderBeneath &&other) noexcept;
    TFolderBeneath &operator=(TFolderBeneath &&other) noexcept;
    TFolderBeneath(const TFolderBeneath &) = delete;
    TFolderBeneath &operator=(const TFolderBeneath &) = delete;
    ~TFolderBeneath();

    bool IsOpen() const { return m_fd >= 0; }
    // Why it is not open, naming the folder; empty when it is open.
    QString Error() const;
    // The folder as given, and with its links resolved.
    const QString &Folder() const { return m_folder; }
    QString ResolvedFolder() const;

    // Whether the path, with its links resolved, is the folder or lies below it.
    bool Holds(const QString &path) const;
    // The path's name below the folder, with its links resolved ("img/a.gif"); empty when it does not
    // lie below it.
    QString RelativeName(const QString &path) const;

    // Where a path a walk meets (a link's target in a page) leads: its path with every link resolved,
    // as ResolvedPath gives it, whether that is the folder or lies below it (as Holds says), and what
    // is there, its links followed (as stat says).
    struct TPlace {
        QString Resolved;
        bool Inside = false;
        struct stat Info {};
    };
    // A path written below the folder is looked up from the folders the walk keeps open, each part
    // opened from its parent without following a link out of the folder, so that a walk that looks
    // up many paths pays for their last part, not for their depth; a path written elsewhere, one with a
    // "." or ".." part, and one that ends in a link are resolved by name. False when it does not
    // resolve (nothing there, a link to nothing).
    bool Locate(const QString &path, TPlace &place) const;

    // One level of a walk below the folder, as ListFolderInside describes it; folder is the folder
    // itself or a path below it.
    TFolderInside List(const QString &folder) const;
    // Where an opened file really is, named below the folder as given: its path with every link
    // resolved, relative to the folder ("products/widgets/page.html" for a page opened as
    // "docs/page.html" where "docs" links to "products/widgets"), joined to Folder(). A walk computes a
    // page's relative links from there. The file's resolved path when it does not lie below it
    // (*inside, when given, says which).
    QString PlaceOf(const TOpenedFile &file, bool *inside = nullptr) const;
    // Opens the file when it lies inside the folder: its path with links resolved lies below the
    // folder, and that path is opened below the folder's descriptor one part at a time, following no
    // link, without blocking, regular files only. The answer says why when it was not opened.
    TOpenedFile Open(const QString &path) const;
    // Opens as Open does, for reading only: a file found through the folders the walk keeps open does
    // not keep its own folder open too, so it can not be written back (WriteBack fails). A walk that
    // only reads saves two system calls a file.
    TOpenedFile OpenToRead(const QString &path) const;

    // Makes the folders of relativeFolder ("a/b") below the folder where they are missing, each part
    // made or opened without following a link. The descriptor of the deepest (the caller closes it);
    // -1 with *error when a part is a link, a file, or can not be made. An empty name gives the folder.
    int MakeFolders(const QString &relativeFolder, QString *error = nullptr) const;
    // Writes a file at relativePath below the folder, its folders made as MakeFolders makes them: a
    // new file beside its place, renamed over it, so that a link there is replaced, never followed.
    // mode: the new file's mode (-1: the old file's, else 0666 less the umask). copyOf: the new file
    // is a copy of the file it describes, no more open than that (kv::GiveCopyProtection); mode is
    // then not used.
    bool WriteFile(const QString &relativePath, const kv::FileProducer &produce, int mode = -1,
                   QString *error = nullptr, const kv::TFileProtection *copyOf = nullptr) const;
    // Makes a symbolic link at relativePath below the folder whose text is linkText, a path relative
    // to the link's own folder that stays inside this folder (never one that starts with "/" or climbs
    // out of it); its folders made as MakeFolders makes them. The same link there already is no
    // failure; anything else of that name is left as it is (false, *error says so).
    bool MakeLink(const QString &relativePath, const QString &linkText, QString *error = nullptr) const;
    // What is at relativePath below the folder, not following a link anywhere on the way: false when
    // nothing is there, or a link or a file stands in the way of its folders.
    bool StatEntry(const QString &relativePath, struct stat &info) const;

private:
    struct TChain;
    // Opens the folder at the relative name (its parts split at "/"), following no link, from the
    // folder's own descriptor and nothing kept. -1 with errno set when a part is missing, no folder
    // or a link.
    int openFolderBelow(const QByteArray &relative) const;
    TOpenedFile open(const QString &path, bool keepFolder) const;

    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QString m_folder;
    QByteArray m_resolved; // the folder's resolved path (local-name bytes)
    QString m_error;       // why it is not open, when a kept identity refused it
    std::unique_ptr<TChain> m_chain; // the folders of the path walked last, opened and kept
};
