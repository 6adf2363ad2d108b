#include "core/previewfiles.h"

#include "platform/localname.h"
#include "platform/programfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace kv::preview {

namespace {

constexpr QStringView kDocumentPreview = u"dareve";
constexpr QStringView kWorkingMark = u".kvnew-";

bool isPlainPreviewName(QStringView name)
{
    if (name == u"~dareve.htm" || name == u"KVTMP.HTM" || name == u"~kv4prev.htm")
        return true;
    if (!name.startsWith(kDocumentPreview))
        return false;
    // "dareve" with the extension of the document it previews: the part after the last dot of a
    // document's name, so never one with a dot of its own, nor an empty one.
    const QStringView rest = name.mid(kDocumentPreview.size());
    if (rest.isEmpty())
        return true;
    return rest.size() > 1 && rest.front() == u'.' && !rest.mid(1).contains(u'.');
}

// --- what the program wrote ------------------------------------------------------------------------

// A page as the write left it. Writing to it, renaming it, linking it again or changing its mode
// moves its change time, which nobody can set back.
struct TPageIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    struct timespec Modified {};
    struct timespec Changed {};
};

TPageIdentity identityOf(const struct stat &st)
{
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool sameTime(const struct timespec &a, const struct timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool isThePage(const struct stat &st, const TPageIdentity &page)
{
    return S_ISREG(st.st_mode) && st.st_dev == page.Device && st.st_ino == page.Inode && st.st_size == page.Size &&
           sameTime(st.st_mtim, page.Modified) && sameTime(st.st_ctim, page.Changed);
}

QString absolute(const QString &file) { return QDir::cleanPath(QFileInfo(file).absoluteFilePath()); }

// The pages this run wrote, by their absolute path.
QHash<QString, TPageIdentity> &Pages()
{
    static QHash<QString, TPageIdentity> pages;
    return pages;
}

// --- the record kept for the next run ----------------------------------------------------------------

// When the process started, in clock ticks since the system started (the 22nd field of its stat
// line): with the process id it names one run, whatever id the system hands out later.
qint64 startTimeOf(qint64 pid)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    // The program's name, in parentheses, may hold blanks: the fields are counted after its end.
    const QByteArray line(buffer, n);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Fields from the third (the state) on: the start time is the 22nd.
    bool ok = false;
    const qint64 start = fields.value(22 - 3).toLongLong(&ok);
    return ok ? start : -1;
}

qint64 ownStartTime()
{
    // Asked again in a copy of the process (a fork): it is a run of its own.
    static qint64 pid = -1, start = -1;
    if (pid != ::getpid()) {
        pid = ::getpid();
        start = startTimeOf(pid);
    }
    return start;
}

// Whether the run that wrote a record still goes on (another copy of the program): its page is in
// use there.
bool runGoesOn(qint64 pid, qint64 start)
{
    if (pid <= 0 || pid > INT_MAX)
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    const qint64 now = startTimeOf(pid);
    return now < 0 || start < 0 || now == start;
}

QString recordFolder()
{
    const QString folder = kv::userFolder();
    return folder.isEmpty() ? QString() : folder + u"previews"_s;
}

QByteArray recordFileOf(const QString &page)
{
    const QString folder = recordFolder();
    if (folder.isEmpty())
        return {};
    const QByteArray name = QCryptographicHash::hash(kv::EncodeLocalName(page), QCryptographicHash::Sha1).toHex();
    return kv::EncodeLocalName(folder) + '/' + name;
}

struct TRecord {
    QByteArray Page;
    TPageIdentity Identity;
    qint64 Pid = 0;
    qint64 Start = -1;
};

QByteArray recordText(const QByteArray &page, const TPageIdentity &id)
{
    QByteArray text = "korvex preview page\n";
    text += "path " + page.toPercentEncoding() + '\n';
    text += "page " + QByteArray::number(quint64(id.Device)) + ' ' + QByteArray::number(quint64(id.Inode)) + ' ' +
            QByteArray::number(qint64(id.Size)) + ' ' + QByteArray::number(qint64(id.Modified.tv_sec)) + ' ' +
            QByteArray::number(qint64(id.Modified.tv_nsec)) + ' ' + QByteArray::number(qint64(id.Changed.tv_sec)) + ' ' +
            QByteArray::number(qint64(id.Changed.tv_nsec)) + '\n';
    text += "writer " + QByteArray::number(qint64(::getpid())) + ' ' + QByteArray::number(ownStartTime()) + '\n';
    return text;
}

bool readRecord(const QByteArray &file, TRecord &record)
{
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    char buffer[8192];
    qsizetype got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - size_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
        if (got == qsizetype(sizeof buffer))
            break;
    }
    ::close(fd);
    const QList<QByteArray> lines = QByteArray(buffer, got).split('\n');
    if (lines.size() < 4 || lines[0] != "korvex preview page" || !lines[1].startsWith("path ") ||
        !lines[2].startsWith("page ") || !lines[3].startsWith("writer "))
        return false;
    record.Page = QByteArray::fromPercentEncoding(lines[1].mid(5));
    const QList<QByteArray> page = lines[2].mid(5).split(' ');
    const QList<QByteArray> writer = lines[3].mid(7).split(' ');
    if (page.size() != 7 || writer.size() != 2)
        return false;
    bool ok = true;
    const auto number = [&ok](const QByteArray &text) {
        bool good = false;
        const qint64 value = text.toLongLong(&good);
        ok = ok && good;
        return value;
    };
    const auto unsignedNumber = [&ok](const QByteArray &text) {
        bool good = false;
        const quint64 value = text.toULongLong(&good);
        ok = ok && good;
        return value;
    };
    record.Identity.Device = dev_t(unsignedNumber(page[0]));
    record.Identity.Inode = ino_t(unsignedNumber(page[1]));
    record.Identity.Size = off_t(number(page[2]));
    record.Identity.Modified = {time_t(number(page[3])), long(number(page[4]))};
    record.Identity.Changed = {time_t(number(page[5])), long(number(page[6]))};
    record.Pid = number(writer[0]);
    record.Start = number(writer[1]);
    return ok;
}

// Written whole (a new file renamed into place) but not forced to the disk: a record lost with the
// machine leaves its page as the user's, which is the safe side.
void writeRecord(const QByteArray &file, const QByteArray &text)
{
    // The folder is made once a run (per-user folder moved meanwhile: made there too).
    static QString made;
    const QString folder = recordFolder();
    if (file.isEmpty())
        return;
    if (folder != made) {
        if (!QDir().mkpath(folder))
            return;
        ::chmod(kv::EncodeLocalName(folder).constData(), 0700);
        made = folder;
    }
    const QByteArray temporary = file + ".new-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    if (::close(fd) != 0 || !written || ::rename(temporary.constData(), file.constData()) != 0)
        ::unlink(temporary.constData());
}

// What this run wrote is forgotten: in memory and in the record.
void forget(const QString &path)
{
    Pages().remove(path);
    const QByteArray record = recordFileOf(path);
    if (!record.isEmpty())
        ::unlink(record.constData());
}

// Writes a preview page whole: a new file beside the old one ("." + its name + ".kvnew-" + a random
// part, itself a preview name), renamed over it, so that a browser or the viewer reading it never
// sees half a page. The page is written again on every refresh from the document, so it is not
// forced to the disk (that wait was most of a refresh's time). *identity: the page as written.
bool WritePageWhole(const QString &path, const QByteArray &bytes, TPageIdentity *identity)
{
    const QFileInfo info(path);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = kv::EncodeLocalName(info.absolutePath() + u"/."_s + info.fileName() + kWorkingMark.toString() +
                                        QString::number(QRandomGenerator::global()->generate(), 36));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    const auto fail = [&] {
        ::close(fd);
        ::unlink(temporary.constData());
        return false;
    };
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail();
        p += n;
        left -= n;
    }
    if (::rename(temporary.constData(), kv::EncodeLocalName(path).constData()) != 0)
        return fail();
    // The page as it stands now that it has its name (the rename moved its change time).
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (::close(fd) != 0 || !known)
        return false;
    *identity = identityOf(st);
    return true;
}

// The page's bytes with the mark first, or after the XML declaration of a page that begins with one.
QByteArray markedPage(const QByteArray &page)
{
    const QByteArray mark = QByteArray(kPreviewMark) + '\n';
    if (page.startsWith("<?xml")) {
        const qsizetype end = page.indexOf("?>");
        if (end >= 0)
            return page.left(end + 2) + '\n' + mark + page.mid(end + 2);
    }
    return mark + page;
}

// A page a run that is over left at path: removed when it is still exactly what that run wrote. A
// record that no longer fits its page (the user's file stands there now) is dropped.
bool claimLeftover(const QString &path)
{
    const QByteArray record = recordFileOf(path);
    TRecord kept;
    if (record.isEmpty() || !readRecord(record, kept) || kept.Page != kv::EncodeLocalName(path))
        return false;
    if ((kept.Pid == ::getpid() && kept.Start == ownStartTime()) || runGoesOn(kept.Pid, kept.Start))
        return false;
    const QByteArray page = kv::EncodeLocalName(path);
    struct stat st {};
    if (::lstat(page.constData(), &st) != 0) {
        const bool gone = errno == ENOENT;
        if (gone)
            ::unlink(record.constData());
        return gone;
    }
    if (!isThePage(st, kept.Identity)) {
        ::unlink(record.constData());
        return false;
    }
    if (::unlink(page.constData()) != 0)
        return false;
    ::unlink(record.constData());
    return true;
}

} // namespace

bool IsPreviewFileName(QStringView name)
{
    if (isPlainPreviewName(name))
        return true;
    // A page being written: "." + a preview name + ".kvnew-" + a random part.
    if (!name.startsWith(u'.'))
        return false;
    const qsizetype mark = name.lastIndexOf(kWorkingMark);
    return mark > 1 && isPlainPreviewName(name.mid(1, mark - 1));
}

const char kPreviewMark[] = "<!-- Korvex preview page: written by Korvex to show a document, and removed by it. -->";

bool HasPreviewMark(int fd)
{
    if (fd < 0)
        return false;
    // The mark stands first, or right after an XML declaration (and the blanks after it).
    char buffer[1024];
    ssize_t got = -1;
    do {
        got = ::pread(fd, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return false;
    QByteArrayView head(buffer, got);
    if (head.startsWith("<?xml")) {
        const qsizetype end = head.indexOf("?>");
        if (end < 0)
            return false;
        head = head.sliced(end + 2);
        const auto blank = [](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; };
        while (!head.isEmpty() && blank(head.front()))
            head = head.sliced(1);
    }
    return head.startsWith(QByteArrayView(kPreviewMark));
}

QString WithoutPreviewMark(const QString &text)
{
    const QString mark = QString::fromLatin1(kPreviewMark) + u'\n';
    qsizetype at = 0;
    if (text.startsWith(u"<?xml")) {
        const qsizetype end = text.indexOf(u"?>");
        if (end < 0 || !QStringView(text).mid(end + 2).startsWith(u'\n'))
            return text;
        at = end + 3;
    }
    if (!QStringView(text).mid(at).startsWith(mark))
        return text;
    // After a declaration, the line break the writer put before the mark goes with it.
    QString page = text;
    if (at == 0)
        page.remove(0, mark.size());
    else
        page.remove(at - 1, mark.size() + 1);
    return page;
}

bool IsOwnPreviewPageAt(int folderFd, const QByteArray &name)
{
    if (!IsPreviewFileName(kv::DecodeLocalName(name)))
        return false;
    // Opened without following a link or blocking (a pipe at the name is no page).
    const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && HasPreviewMark(fd);
    ::close(fd);
    return own;
}

bool IsOwnPreviewPage(const QString &path)
{
    const QByteArray bytes = kv::EncodeLocalName(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    if (!IsPreviewFileName(kv::DecodeLocalName(bytes.mid(slash + 1))))
        return false;
    const int folder = ::open(slash < 0 ? "." : slash == 0 ? "/" : bytes.left(slash).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const bool own = IsOwnPreviewPageAt(folder, bytes.mid(slash + 1));
    ::close(folder);
    return own;
}

bool IsOwnPreviewPage(const QString &name, int fd)
{
    const QStringView view(name);
    if (!IsPreviewFileName(view.mid(view.lastIndexOf(u'/') + 1)))
        return false;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && HasPreviewMark(fd);
}

bool CreatedThisRun(const QString &file)
{
    const QString path = absolute(file);
    const auto it = Pages().constFind(path);
    if (it == Pages().cend())
        return false;
    struct stat st {};
    return ::lstat(kv::EncodeLocalName(path).constData(), &st) == 0 && isThePage(st, it.value());
}

bool MayWritePreview(const QString &file)
{
    const QString path = absolute(file);
    struct stat st {};
    if (::lstat(kv::EncodeLocalName(path).constData(), &st) != 0)
        return errno == ENOENT;
    return CreatedThisRun(path) || claimLeftover(path);
}

bool WritePreviewText(const QString &file, const QString &text)
{
    const QString path = absolute(file);
    if (!MayWritePreview(path))
        return false;
    TPageIdentity identity;
    if (!WritePageWhole(path, markedPage(text.toUtf8()), &identity))
        return false;
    Pages().insert(path, identity);
    // Kept for the next run: the page outlives a kill.
    writeRecord(recordFileOf(path), recordText(kv::EncodeLocalName(path), identity));
    return true;
}

bool RemovePreviewFile(const QString &file)
{
    const QString path = absolute(file);
    if (!CreatedThisRun(path))
        return false;
    const bool removed = ::unlink(kv::EncodeLocalName(path).constData()) == 0;
    forget(path);
    return removed;
}

void RemoveAllPreviewFiles()
{
    const QStringList pages = Pages().keys();
    for (const QString &page : pages) {
        if (!RemovePreviewFile(page))
            forget(page); // not ours any more: it stays, and so does nothing of its record
    }
}

} // namespace kv::preview
