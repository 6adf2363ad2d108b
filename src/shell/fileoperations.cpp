/*
 * Carries out a copy, move, delete or trash request for a list of top-level items, noting error
 * texts and going on with the next item. Run works on the calling thread and Start on a worker;
 * both go through work, which first scans the sources for totals and then hands each one to the
 * routine for its kind. A move tries a rename first and falls back to copy, compare and delete
 * when the target lies on another file system. Clashes are settled through ask, and a file is
 * replaced by a rename over it. Cancelling sets one atomic flag that the loops look at between
 * items and between chunks.
 */
#include "shell/fileoperations.h"

#include "platform/filewrites.h"
#include "platform/programfolder.h"
#include "shell/shellnamespace.h"
#include "shell/shellutils.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QCoreApplication>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>
#include <vector>

namespace {

// The pointer from constData() lives only as long as the returned array, so callers use it within
// the same expression or keep the array in a variable first.
QByteArray enc(const QString &s) { return QFile::encodeName(s); }

// Joins without doubling the slash: "/" and "a" give "/a", not "//a".
QString child(const QString &dir, const QString &name) { return dir.endsWith(u'/') ? dir + name : dir + u'/' + name; }

// Reads the whole listing before returning, so callers can rename or delete entries while looping
// over it without disturbing an open directory stream. A folder that cannot be opened gives an
// empty list, just as an empty one does.
QStringList listNames(const QString &dir)
{
    QStringList names;
    DIR *d = opendir(enc(dir).constData());
    if (!d)
        return names;
    while (struct dirent *e = readdir(d)) {
        const char *n = e->d_name;
        // Drops "." and "..", which would make every recursion endless, but keeps other dot names
        // such as ".config".
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        names.append(QFile::decodeName(n));
    }
    closedir(d);
    return names;
}

// Closes its descriptor on leaving the scope, so the many early returns need no close calls.
// Whoever hands the descriptor on must set fd back to -1.
struct Fd {
    int fd = -1;
    ~Fd() { if (fd >= 0) ::close(fd); }
};

// 8 * 1048576 = 8388608 bytes, the most that one copy_file_range call is asked for. It bounds how
// much is copied between two looks at m_cancel; larger files also get the read-ahead hint.
constexpr qint64 kChunk = 8 << 20;

} // namespace

// Counts up from 2 until lstat fails for the candidate. The name is not reserved, so whatever
// creates the item afterwards must itself refuse an existing one.
QString UniqueTargetName(const QString &folder, const QString &name)
{
    // Only a dot after the first character splits off an extension: "a.tar.gz" gives "a.tar
    // (2).gz", while ".bashrc" (dot at 0) and "README" (dot at -1) get the number at the end.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
        struct stat st;
        // lstat does not follow links, so a link that points nowhere still counts as a taken name.
        if (lstat(enc(child(folder, candidate)).constData(), &st) != 0)
            return candidate;
    }
}

TFileOperation::TFileOperation(TFileOpKind kind, QStringList sources, QString destinationFolder, QObject *parent)
    : QObject(parent), m_kind(kind), m_sources(std::move(sources)), m_destination(std::move(destinationFolder))
{
}

TFileOperation::~TFileOperation()
{
    if (m_thread) {
        // The flag has to be set before the wait, or the wait would last until the whole operation
        // was done. The worker uses this object's members until work returns, so it cannot be left
        // running.
        m_cancel = true;
        m_thread->wait();
        delete m_thread;
    }
}

bool TFileOperation::Run()
{
    // Makes ask call the handler directly; a blocking queued call to the thread it is made from
    // would never return.
    m_onWorker = false;
    work();
    Q_EMIT finished(m_ok);
    return m_ok;
}

void TFileOperation::Start()
{
    // Set before the thread starts, because ask reads it there.
    m_onWorker = true;
    m_thread = QThread::create([this] { work(); });
    // Queued with this object as context, so finished() is emitted on the owner's thread after
    // work has returned and m_ok has its final value.
    connect(m_thread, &QThread::finished, this, [this] { Q_EMIT finished(m_ok); }, Qt::QueuedConnection);
    m_thread->start();
}

// Waits in rounds of up to 20 ms of event handling and 5 ms of sleep; a negative time-out means no
// limit. Gives true when the worker is done or was never started, and false on a time-out or when
// the operation was deleted meanwhile.
bool TFileOperation::Wait(int timeoutMs)
{
    if (!m_thread)
        return true;
    QElapsedTimer timer;
    timer.start();
    // The owner's thread keeps serving clash questions while it waits; should the operation be
    // freed meanwhile, the wait ends.
    const QPointer<TFileOperation> self(this);
    while (!m_thread->isFinished()) {
        if (timeoutMs >= 0 && timer.elapsed() > timeoutMs)
            return false;
        // A handler run from here may delete the operation, so no member may be touched until self
        // has been checked.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!self)
            return false;
        m_thread->wait(5);
    }
    // The finished() call queued by Start may still be pending; it is delivered here instead of at
    // the caller's next round of events.
    QCoreApplication::sendPostedEvents(this);
    return true;
}

// Noting an error does not stop anything by itself; work turns a non-empty list into m_ok = false
// at its end.
void TFileOperation::fail(const QString &text) { m_errors.append(text); }

// Lets at most one signal through per 50 ms, so thousands of small files do not flood the
// receiver: after one at 1000 ms, a call at 1049 is dropped and one at 1050 is sent. force is for
// the first and last states, which must not get lost.
void TFileOperation::report(const QString &current, bool force)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!force && now - m_lastReport < 50)
        return;
    m_lastReport = now;
    Q_EMIT progress(m_bytesDone, m_bytesTotal, m_filesDone, m_filesTotal, current);
}

TClashAnswer TFileOperation::ask(const QString &source, const QString &target)
{
    if (!OnClash)
        return caSkip;
    // The blocking call keeps this frame alive until the handler has returned, so the lambda can
    // write answer by reference. It needs the owner's thread to be handling events, as Wait does.
    TClashAnswer answer = caSkip;
    if (m_onWorker)
        QMetaObject::invokeMethod(this, [&] { answer = OnClash(source, target); }, Qt::BlockingQueuedConnection);
    else
        answer = OnClash(source, target);
    // Cancelling one clash cancels the whole operation: the loops further out see the flag without
    // the answer being passed up to them.
    if (answer == caCancel)
        m_cancel = true;
    return answer;
}

// Each entry counts as one, folders included, and only regular files add bytes: a folder holding
// files of 100 and 50 bytes gives 3 entries and 150 bytes. Links are counted but not followed.
// What cannot be read is left out silently here, since the real work reports it.
void TFileOperation::scan(const QString &path)
{
    struct stat st;
    if (lstat(enc(path).constData(), &st) != 0)
        return;
    ++m_filesTotal;
    if (S_ISDIR(st.st_mode)) {
        for (const QString &name : listNames(path))
            scan(child(path, name));
    } else if (S_ISREG(st.st_mode)) {
        m_bytesTotal += st.st_size;
    }
}

// Starts the counts and lists afresh but leaves m_cancel alone, so a Cancel that came before the
// start ends the loop before its first item.
void TFileOperation::work()
{
    m_errors.clear();
    m_targets.clear();
    m_bytesDone = m_bytesTotal = 0;
    m_filesDone = m_filesTotal = 0;
    for (const QString &s : m_sources)
        scan(s);
    report(QString(), true);
    for (const QString &rawSource : m_sources) {
        if (m_cancel)
            break;
        // Cleaning removes a trailing slash, without which fileName() would be empty: "/a/b/"
        // becomes "/a/b" with the name "b". The prefix test below needs the clean form too.
        const QString source = QDir::cleanPath(QFileInfo(rawSource).absoluteFilePath());
        struct stat st;
        if (lstat(enc(source).constData(), &st) != 0) {
            fail(QStringLiteral("Cannot find %1: %2").arg(source, SysErrorMessage(errno)));
            continue;
        }
        switch (m_kind) {
        case TFileOpKind::Delete:
            if (removeTree(source))
                m_targets.append(source);
            break;
        case TFileOpKind::Trash:
            // MoveToTrash tells of a failure by throwing; catching it per item lets the remaining
            // sources go on. An item put in the trash counts as one, however much it holds.
            try {
                m_targets.append(MoveToTrash(source));
                ++m_filesDone;
            } catch (const Exception &e) {
                fail(e.Message());
            }
            break;
        case TFileOpKind::Copy:
        case TFileOpKind::Move: {
            const QString dest = QDir::cleanPath(m_destination);
            const QString target = child(dest, QFileInfo(source).fileName());
            // A copy placed below its own source would keep meeting its own output and descend
            // into it without end. The added slash keeps siblings apart: for the source "/a/b",
            // "/a/b/c" is refused and "/a/bc" is allowed.
            if (S_ISDIR(st.st_mode) && (dest == source || dest.startsWith(source + u'/'))) {
                fail(QStringLiteral("Cannot %1 %2: the destination folder is inside the source folder.")
                         .arg(m_kind == TFileOpKind::Copy ? QStringLiteral("copy") : QStringLiteral("move"), source));
                break;
            }
            // A move to where the item already is does nothing and is no error, while a copy there
            // goes on and gets a new name.
            if (m_kind == TFileOpKind::Copy)
                copyItem(source, target, false);
            else if (target != source)
                moveItem(source, target);
            break;
        }
        }
        report(source);
    }
    report(QString(), true);
    // A skipped clash adds no error, so an operation with skipped items can still succeed; a
    // cancelled one does not, even with an empty error list.
    m_ok = m_errors.isEmpty() && !m_cancel;
}

// Copies one top-level item, asking when the target exists.
void TFileOperation::copyItem(const QString &source, QString target, bool forMove)
{
    struct stat st, tt;
    lstat(enc(source).constData(), &st);
    // These two record how a clash was settled: merge fills the existing folder in place, and
    // replaceFile keeps the final name while target points to the part file.
    bool merge = false;
    QString replaceFile;
    if (lstat(enc(target).constData(), &tt) == 0) {
        // Inode and device together identify an item, so this also holds when two different paths
        // lead to it.
        if (!forMove && tt.st_ino == st.st_ino && tt.st_dev == st.st_dev) {
            // A copy onto itself (pasting into the same folder) makes "name (2)".
            target = child(QFileInfo(target).absolutePath(), UniqueTargetName(QFileInfo(target).absolutePath(),
                                                                                QFileInfo(target).fileName()));
        } else {
            switch (ask(source, target)) {
            case caSkip:
            case caCancel: return;
            case caKeepBoth:
                target = child(QFileInfo(target).absolutePath(),
                               UniqueTargetName(QFileInfo(target).absolutePath(), QFileInfo(target).fileName()));
                break;
            case caReplace:
                if (S_ISDIR(st.st_mode) && S_ISDIR(tt.st_mode)) {
                    merge = true;
                } else if (S_ISDIR(st.st_mode) != S_ISDIR(tt.st_mode)) {
                    fail(QStringLiteral("Cannot replace %1 with %2: one is a folder and the other is not.").arg(target, source));
                    return;
                } else {
                    replaceFile = target; // written beside it first, then renamed over it
                    // "/d/a.txt" is written as "/d/.a.txt.kvpart~" first. Being in the same
                    // folder, it can be renamed over the old file in one step, and the old file
                    // stays whole until then.
                    target = child(QFileInfo(target).absolutePath(),
                                   QStringLiteral(".%1.kvpart~").arg(QFileInfo(target).fileName()));
                }
                break;
            }
        }
    }
    // A fresh folder is one entry here whatever it holds, since removeTree takes its contents
    // along; a merge adds the new items inside the existing folder one by one.
    QStringList made;
    const bool ok = copyTree(source, target, merge, forMove, &made);
    if (!ok || m_cancel) {
        // Only what this operation made is taken away again; the source is untouched.
        const bool wasCancelled = m_cancel.exchange(false);
        for (auto it = made.crbegin(); it != made.crend(); ++it)
            removeTree(*it);
        m_cancel = wasCancelled;
        return;
    }
    if (!replaceFile.isEmpty()) {
        if (::rename(enc(target).constData(), enc(replaceFile).constData()) != 0) {
            fail(QStringLiteral("Cannot replace %1: %2").arg(replaceFile, SysErrorMessage(errno)));
            ::unlink(enc(target).constData());
            return;
        }
        target = replaceFile;
    }
    if (forMove) {
        if (BeforeVerify)
            BeforeVerify(source, target);
        // The files were flushed to disk on the way, as forMove was passed on as sync. Children
        // are paired by name, so after a merge in which a skipped child differs from the one in
        // the target, the whole source stays.
        if (!verifyTree(source, target)) {
            fail(QStringLiteral("The copy of %1 differs from it; the original was kept.").arg(source));
            return;
        }
        Q_EMIT sourceVerified(source, target);
        removeTree(source);
    }
    m_targets.append(target);
}

// Copies one item according to its kind and gives false if any part of it failed; a failed child
// does not keep its siblings from being copied. With merge, target is an existing folder to be
// filled. With sync, each file is flushed to disk before it counts as copied. made receives the
// new paths, for the caller to undo.
bool TFileOperation::copyTree(const QString &source, const QString &target, bool merge, bool sync, QStringList *made)
{
    if (m_cancel)
        return false;
    struct stat st;
    if (lstat(enc(source).constData(), &st) != 0) {
        fail(QStringLiteral("Cannot read %1: %2").arg(source, SysErrorMessage(errno)));
        return false;
    }
    if (S_ISDIR(st.st_mode) && !merge) {
        // A fresh tree is copied through folder handles, name by name, as cp does: no path is
        // looked up again from the root for every file.
        Fd srcParent, dstParent;
        srcParent.fd = ::open(enc(QFileInfo(source).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dstParent.fd = ::open(enc(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (srcParent.fd < 0 || dstParent.fd < 0) {
            fail(QStringLiteral("Cannot open the folders of %1: %2").arg(target, SysErrorMessage(errno)));
            return false;
        }
        // The owner's rights are added so that the copy of a read-only folder can be filled: 0555
        // is created as 0755, less the umask, and copyFolderAt sets 0555 when it has finished.
        if (::mkdirat(dstParent.fd, enc(QFileInfo(target).fileName()).constData(), (st.st_mode & 07777) | S_IRWXU) != 0) {
            fail(QStringLiteral("Cannot create the folder %1: %2").arg(target, SysErrorMessage(errno)));
            return false;
        }
        // Noted as soon as the folder exists, so that a failure further down still gets it
        // removed.
        made->append(target);
        return copyFolderAt(srcParent.fd, enc(QFileInfo(source).fileName()), dstParent.fd,
                            enc(QFileInfo(target).fileName()), st, source, sync);
    }
    if (S_ISDIR(st.st_mode)) {
        if (!merge) {
            if (::mkdir(enc(target).constData(), (st.st_mode & 07777) | S_IRWXU) != 0) {
                fail(QStringLiteral("Cannot create the folder %1: %2").arg(target, SysErrorMessage(errno)));
                return false;
            }
            made->append(target);
        }
        ++m_filesDone;
        bool ok = true;
        for (const QString &name : listNames(source)) {
            const QString from = child(source, name), to = child(target, name);
            struct stat ct;
            // lstat also finds links, so a link of that name is a clash to ask about and is not
            // written through.
            if (merge && lstat(enc(to).constData(), &ct) == 0) {
                struct stat cs;
                lstat(enc(from).constData(), &cs);
                const TClashAnswer answer = ask(from, to);
                if (answer == caCancel)
                    return false;
                if (answer == caSkip)
                    continue;
                if (answer == caKeepBoth) {
                    // The call stands before "&& ok" so that it runs even after an earlier
                    // failure; the other way round, one failed child would skip all later ones.
                    ok = copyTree(from, child(target, UniqueTargetName(target, name)), false, sync, made) && ok;
                    continue;
                }
                if (S_ISDIR(cs.st_mode) && S_ISDIR(ct.st_mode)) {
                    ok = copyTree(from, to, true, sync, made) && ok;
                    continue;
                }
                if (S_ISDIR(cs.st_mode) != S_ISDIR(ct.st_mode)) {
                    fail(QStringLiteral("Cannot replace %1 with %2: one is a folder and the other is not.").arg(to, from));
                    ok = false;
                    continue;
                }
                // As with a top-level file, the old child stays until its full replacement can be
                // renamed over it. The separate list keeps a replaced file out of made, so undoing
                // the merge does not delete it.
                const QString part = child(target, QStringLiteral(".%1.kvpart~").arg(name));
                QStringList partMade;
                if (copyTree(from, part, false, sync, &partMade)) {
                    if (::rename(enc(part).constData(), enc(to).constData()) != 0) {
                        fail(QStringLiteral("Cannot replace %1: %2").arg(to, SysErrorMessage(errno)));
                        ::unlink(enc(part).constData());
                        ok = false;
                    }
                } else {
                    ok = false;
                }
                continue;
            }
            ok = copyTree(from, to, false, sync, made) && ok;
            if (m_cancel)
                return false;
        }
        if (!merge)
            ::chmod(enc(target).constData(), st.st_mode & 07777);
        return ok;
    }
    if (S_ISLNK(st.st_mode)) {
        // readlink does not end the text with a zero. Building a second array from the n bytes
        // returned adds the terminator that symlink needs; the text is kept as it is, so a
        // relative link stays relative.
        QByteArray link(4096, '\0');
        const ssize_t n = ::readlink(enc(source).constData(), link.data(), link.size());
        if (n < 0 || ::symlink(QByteArray(link.constData(), n).constData(), enc(target).constData()) != 0) {
            fail(QStringLiteral("Cannot copy the link %1: %2").arg(source, SysErrorMessage(errno)));
            return false;
        }
        made->append(target);
        ++m_filesDone;
        return true;
    }
    // Pipes, sockets and devices stop here: opening a pipe for reading could block until a writer
    // came along.
    if (!S_ISREG(st.st_mode)) {
        fail(QStringLiteral("Cannot copy %1: it is not a file, a folder or a link.").arg(source));
        return false;
    }
    // On failure copyFile has already removed its partial file, so there is nothing to note in
    // made.
    if (!copyFile(source, target, sync))
        return false;
    made->append(target);
    ++m_filesDone;
    report(source);
    return true;
}

// Fills the folder dstName, which must already exist, and recurses with its own two handles as the
// new parents. Since names are looked up relative to handles, renaming a folder further up does
// not lead the copy astray. sourcePath serves only for messages and progress.
bool TFileOperation::copyFolderAt(int srcParent, const QByteArray &srcName, int dstParent, const QByteArray &dstName,
                                  const struct stat &st, const QString &sourcePath, bool sync)
{
    Fd src, dst;
    // O_NOFOLLOW makes the open fail if the name has turned into a link since it was looked at, so
    // the copy does not leave the tree.
    src.fd = ::openat(srcParent, srcName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    dst.fd = ::openat(dstParent, dstName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (src.fd < 0 || dst.fd < 0) {
        fail(QStringLiteral("Cannot read %1: %2").arg(sourcePath, SysErrorMessage(errno)));
        return false;
    }
    ++m_filesDone;
    QList<QByteArray> names;
    {
        // closedir also closes the descriptor given to fdopendir, so it gets a duplicate and
        // src.fd stays usable for the calls below. All names are read first, which saves holding a
        // stream open at each level of the recursion.
        DIR *d = fdopendir(::dup(src.fd));
        if (!d) {
            fail(QStringLiteral("Cannot read %1: %2").arg(sourcePath, SysErrorMessage(errno)));
            return false;
        }
        while (struct dirent *e = readdir(d)) {
            const char *n = e->d_name;
            if (!(n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))))
                names.append(QByteArray(n));
        }
        closedir(d);
    }
    bool ok = true;
    for (const QByteArray &name : names) {
        if (m_cancel)
            return false;
        struct stat cs;
        const QString childPath = sourcePath + u'/' + QFile::decodeName(name);
        if (fstatat(src.fd, name.constData(), &cs, AT_SYMLINK_NOFOLLOW) != 0) {
            fail(QStringLiteral("Cannot read %1: %2").arg(childPath, SysErrorMessage(errno)));
            ok = false;
            continue;
        }
        if (S_ISDIR(cs.st_mode)) {
            if (::mkdirat(dst.fd, name.constData(), (cs.st_mode & 07777) | S_IRWXU) != 0) {
                fail(QStringLiteral("Cannot create the folder for %1: %2").arg(childPath, SysErrorMessage(errno)));
                ok = false;
                continue;
            }
            ok = copyFolderAt(src.fd, name, dst.fd, name, cs, childPath, sync) && ok;
        } else if (S_ISLNK(cs.st_mode)) {
            char link[4096];
            // One byte is held back for the zero that readlinkat does not write: n is at most
            // 4095, so link[n] lies inside the array. The comma expression adds it before
            // symlinkat reads the text, and is reached only when n is not negative.
            const ssize_t n = ::readlinkat(src.fd, name.constData(), link, sizeof link - 1);
            if (n < 0 || (link[n] = '\0', ::symlinkat(link, dst.fd, name.constData())) != 0) {
                fail(QStringLiteral("Cannot copy the link %1: %2").arg(childPath, SysErrorMessage(errno)));
                ok = false;
                continue;
            }
            ++m_filesDone;
        } else if (S_ISREG(cs.st_mode)) {
            // The output is opened only once the input is open, so an unreadable source leaves no
            // empty file behind and errno still belongs to the call that failed.
            Fd in, out;
            in.fd = ::openat(src.fd, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            // The copy's own until it is whole and given its source's protection (copyData).
            out.fd = in.fd < 0 ? -1 : ::openat(dst.fd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (in.fd < 0 || out.fd < 0) {
                fail(QStringLiteral("Cannot copy %1: %2").arg(childPath, SysErrorMessage(errno)));
                ok = false;
                continue;
            }
            // Without the reset, the destructor would close the same number a second time, when it
            // might already belong to another open file.
            const int outFd = out.fd;
            out.fd = -1; // copyData closes it
            if (!copyData(in.fd, outFd, cs, childPath, sync)) {
                ::unlinkat(dst.fd, name.constData(), 0);
                ok = false;
                continue;
            }
            ++m_filesDone;
        } else {
            fail(QStringLiteral("Cannot copy %1: it is not a file, a folder or a link.").arg(childPath));
            ok = false;
        }
    }
    ::fchmod(dst.fd, st.st_mode & 07777);
    return ok;
}

// Copies a single file by path, for a top-level item or one met while merging. Size and mode come
// from the open descriptor, so they belong to the very file being read.
bool TFileOperation::copyFile(const QString &source, const QString &target, bool sync)
{
    Fd in, out;
    in.fd = ::open(enc(source).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in.fd < 0 || fstat(in.fd, &st) != 0) {
        fail(QStringLiteral("Cannot read %1: %2").arg(source, SysErrorMessage(errno)));
        return false;
    }
    // O_EXCL: an item that appeared meanwhile is never overwritten.
    out.fd = ::open(enc(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out.fd < 0) {
        fail(QStringLiteral("Cannot create %1: %2").arg(target, SysErrorMessage(errno)));
        return false;
    }
    const int outFd = out.fd;
    out.fd = -1;
    if (!copyData(in.fd, outFd, st, source, sync)) {
        ::unlink(enc(target).constData());
        return false;
    }
    return true;
}

// Copies the contents and then closes outFd; false (with the error noted unless cancelled) when
// anything failed.
bool TFileOperation::copyData(int inFd, int outFd, const struct stat &st, const QString &source, bool sync)
{
    // A plain struct with no destructor, unlike Fd: inFd remains the caller's, and outFd is closed
    // by hand below so that the result of close can be checked.
    struct {
        int fd;
    } in{inFd}, out{outFd};
    if (st.st_size > kChunk)
        posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // copy_file_range copies inside the kernel; where it is not supported, read and write take
    // over. Both advance the descriptors' own offsets, so the switch needs no seeking.
    bool useRange = true;
    std::vector<char> buffer;
    qint64 left = st.st_size;
    bool ok = true;
    int error = 0;
    while (ok) {
        if (m_cancel) {
            ok = false;
            break;
        }
        ssize_t n = -1;
        if (useRange) {
            n = copy_file_range(in.fd, nullptr, out.fd, nullptr, static_cast<size_t>(kChunk), 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                useRange = false;
                continue;
            }
        } else {
            if (buffer.empty())
                buffer.resize(1 << 20);
            n = ::read(in.fd, buffer.data(), buffer.size());
            // write may take less than it is given: with n = 1000 and a first write of 600, the
            // next one gets the other 400. An error sets n to -1, so it is handled below together
            // with those of read.
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = ::write(out.fd, buffer.data() + done, n - done);
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    n = -1;
                    break;
                }
                done += w;
            }
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            ok = false;
            break;
        }
        // The end of the source. A file that shrank since its size was read ends here with what it
        // still holds.
        if (n == 0)
            break;
        left -= n;
        m_bytesDone += n;
        report(source);
        if (left <= 0 && useRange)
            break; // the size read at the start is copied; a file still growing gets what it had
    }
    if (ok) {
        // The copy is no more readable than its source, its ACL included (the group bits of a file
        // with an ACL are only its mask); a set-id bit stays only on a copy of the copier's own file.
        const std::optional<kv::TFileProtection> protection = kv::TFileProtection::Of(in.fd);
        // If the protection cannot be read, only the owner's own bits are kept: 0644 becomes 0600.
        if (protection)
            kv::GiveCopyProtection(out.fd, *protection);
        else
            ::fchmod(out.fd, st.st_mode & 0700);
        struct stat made {};
        // These bits come after the contents because writing to a file can clear them. The mode is
        // read back first, so the rights just given stay: 0755 with the set-user-id bit becomes
        // 04755.
        const mode_t setId = st.st_mode & (S_ISUID | S_ISGID);
        if (protection && setId && st.st_uid == ::geteuid() && ::fstat(out.fd, &made) == 0 && made.st_uid == st.st_uid &&
            made.st_gid == st.st_gid)
            ::fchmod(out.fd, (made.st_mode & 0777) | setId);
        // Set after the last write, which would otherwise leave the copy with the time of copying.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.fd, times);
        // Asked for by moves, where the source is deleted afterwards; a failed flush fails the
        // copy and so keeps the source.
        if (sync && ::fsync(out.fd) != 0) {
            error = errno;
            ok = false;
        }
    }
    // close can be the first to report a delayed write error, for instance on a network file
    // system. An earlier error is kept in preference to this one.
    if (::close(out.fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    out.fd = -1;
    if (!ok && !m_cancel)
        fail(QStringLiteral("Cannot copy %1: %2").arg(source, SysErrorMessage(error)));
    return ok;
}

// True when the target tree holds the same folders, links and file contents as the source.
bool TFileOperation::verifyTree(const QString &source, const QString &target)
{
    struct stat s, t;
    if (lstat(enc(source).constData(), &s) != 0 || lstat(enc(target).constData(), &t) != 0)
        return false;
    if ((s.st_mode & S_IFMT) != (t.st_mode & S_IFMT))
        return false;
    if (S_ISDIR(s.st_mode)) {
        // Goes by the source's names, so extra entries in the target are passed over; a merged
        // folder has its own besides.
        for (const QString &name : listNames(source))
            if (!verifyTree(child(source, name), child(target, name)))
                return false;
        return true;
    }
    if (S_ISLNK(s.st_mode)) {
        char la[4096], lb[4096];
        const ssize_t na = ::readlink(enc(source).constData(), la, sizeof la);
        const ssize_t nb = ::readlink(enc(target).constData(), lb, sizeof lb);
        return na >= 0 && na == nb && memcmp(la, lb, na) == 0;
    }
    // Compared first, as differing sizes settle the matter without reading either file.
    if (s.st_size != t.st_size)
        return false;
    Fd a, b;
    a.fd = ::open(enc(source).constData(), O_RDONLY | O_CLOEXEC);
    b.fd = ::open(enc(target).constData(), O_RDONLY | O_CLOEXEC);
    if (a.fd < 0 || b.fd < 0)
        return false;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    for (;;) {
        const ssize_t na = ::read(a.fd, ba.data(), ba.size());
        if (na < 0)
            return false;
        // A read may return less than asked, so the second file is read until it has delivered as
        // many bytes as the first. If it ends before that, the files differ.
        ssize_t nb = 0;
        while (nb < na) {
            const ssize_t r = ::read(b.fd, bb.data() + nb, na - nb);
            if (r <= 0)
                return false;
            nb += r;
        }
        if (na == 0) {
            // The first file has ended; one more byte here means that the second has grown past it
            // since the sizes were compared.
            char extra;
            return ::read(b.fd, &extra, 1) == 0;
        }
        if (memcmp(ba.data(), bb.data(), na) != 0)
            return false;
    }
}

// Renames where possible, which copies no data. RENAME_NOREPLACE makes an existing target fail
// with EEXIST, so there is no gap between checking and renaming in which another item could be
// overwritten.
void TFileOperation::moveItem(const QString &source, QString target)
{
    const QByteArray s = enc(source);
    if (renameat2(AT_FDCWD, s.constData(), AT_FDCWD, enc(target).constData(), RENAME_NOREPLACE) == 0) {
        m_targets.append(target);
        m_filesDone = m_filesTotal;
        return;
    }
    // Saved at once, because the calls that follow may change errno.
    const int error = errno;
    if (error == EEXIST || error == ENOTEMPTY) {
        struct stat st, tt;
        lstat(s.constData(), &st);
        lstat(enc(target).constData(), &tt);
        switch (ask(source, target)) {
        case caSkip:
        case caCancel: return;
        case caKeepBoth:
            // Goes through the same non-replacing rename, so if the new name has been taken
            // meanwhile the question is asked again.
            moveItem(source, child(QFileInfo(target).absolutePath(),
                                   UniqueTargetName(QFileInfo(target).absolutePath(), QFileInfo(target).fileName())));
            return;
        case caReplace:
            // rmdir takes away only an empty folder, so a source whose children were skipped or
            // could not be moved stays with them.
            if (S_ISDIR(st.st_mode) && S_ISDIR(tt.st_mode)) {
                // Merging: each child moves into the existing folder, asked again on its own clashes.
                for (const QString &name : listNames(source))
                    if (!m_cancel)
                        moveItem(child(source, name), child(target, name));
                ::rmdir(s.constData());
                m_targets.append(target);
                return;
            }
            if (S_ISDIR(st.st_mode) != S_ISDIR(tt.st_mode)) {
                fail(QStringLiteral("Cannot replace %1 with %2: one is a folder and the other is not.").arg(target, source));
                return;
            }
            // The user chose to replace this file.
            if (::rename(s.constData(), enc(target).constData()) == 0) {
                m_targets.append(target);
                return;
            }
            if (errno != EXDEV) {
                fail(QStringLiteral("Cannot move %1: %2").arg(source, SysErrorMessage(errno)));
                return;
            }
            {
                // Across file systems: copy beside the target, verify, rename over it, then delete.
                const QString part = child(QFileInfo(target).absolutePath(),
                                           QStringLiteral(".%1.kvpart~").arg(QFileInfo(target).fileName()));
                QStringList made;
                if (!copyTree(source, part, false, true, &made)) {
                    ::unlink(enc(part).constData());
                    return;
                }
                if (BeforeVerify)
                    BeforeVerify(source, part);
                if (!verifyTree(source, part)) {
                    ::unlink(enc(part).constData());
                    fail(QStringLiteral("The copy of %1 differs from it; the original was kept.").arg(source));
                    return;
                }
                if (::rename(enc(part).constData(), enc(target).constData()) != 0) {
                    fail(QStringLiteral("Cannot replace %1: %2").arg(target, SysErrorMessage(errno)));
                    ::unlink(enc(part).constData());
                    return;
                }
                // Emitted while the source and its finished copy both exist; the deletion comes
                // last.
                Q_EMIT sourceVerified(source, target);
                removeTree(source);
                m_targets.append(target);
            }
            return;
        }
        return;
    }
    // This error says nothing about whether the target exists, so copyItem looks for a clash
    // itself before it copies, compares and deletes.
    if (error == EXDEV) {
        copyItem(source, target, true);
        return;
    }
    fail(QStringLiteral("Cannot move %1: %2").arg(source, SysErrorMessage(error)));
}

// Deletes children first, since rmdir needs an empty folder. A link to a folder is unlinked and
// what it points to stays. A path that is already gone counts as deleted.
bool TFileOperation::removeTree(const QString &path)
{
    const QByteArray p = enc(path);
    struct stat st;
    if (lstat(p.constData(), &st) != 0)
        return true;
    if (S_ISDIR(st.st_mode)) {
        bool ok = true;
        for (const QString &name : listNames(path)) {
            // Cancelling stops between children; what has been deleted by then stays deleted.
            if (m_cancel)
                return false;
            ok = removeTree(child(path, name)) && ok;
        }
        if (::rmdir(p.constData()) != 0) {
            fail(QStringLiteral("Cannot delete %1: %2").arg(path, SysErrorMessage(errno)));
            return false;
        }
        ++m_filesDone;
        return ok;
    }
    if (::unlink(p.constData()) != 0) {
        fail(QStringLiteral("Cannot delete %1: %2").arg(path, SysErrorMessage(errno)));
        return false;
    }
    ++m_filesDone;
    report(path);
    return true;
}
