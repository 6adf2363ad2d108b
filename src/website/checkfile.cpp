#include "website/checkfile.h"

#include "platform/exception.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// One pass over the file: sections and keys are found through hashes of their folded names, so a
// file of many thousand check-outs reads in time proportional to its size.
TCheckFile::Content parse(const QByteArray &data)
{
    TCheckFile::Content content;
    QHash<QString, qsizetype> sections;
    std::vector<QSet<QString>> keys;
    qsizetype current = -1;
    qsizetype from = 0;
    while (from < data.size()) {
        qsizetype to = data.indexOf('\n', from);
        if (to < 0)
            to = data.size();
        const QString line = QString::fromUtf8(data.constData() + from, to - from).trimmed();
        from = to + 1;
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            const QString folded = name.toCaseFolded();
            const auto it = sections.constFind(folded);
            if (it != sections.cend()) {
                current = *it; // a later duplicate continues the section
            } else {
                current = content.size();
                sections.insert(folded, current);
                content.append({name, {}});
                keys.emplace_back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || current < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!keys[size_t(current)].contains(key.toCaseFolded())) {
            keys[size_t(current)].insert(key.toCaseFolded());
            content[current].Values.append({key, line.mid(eq + 1).trimmed()});
        }
    }
    return content;
}

QByteArray serialise(const TCheckFile::Content &content)
{
    QByteArray out;
    for (const auto &s : content) {
        out += '[' + s.Name.toUtf8() + "]\r\n";
        for (const auto &p : s.Values)
            out += p.first.toUtf8() + '=' + p.second.toUtf8() + "\r\n";
        out += "\r\n";
    }
    return out;
}

QByteArray readAll(int fd)
{
    QByteArray data;
    char buffer[65536];
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return data;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, n);
    }
    return data;
}

const TCheckFile::Section *findSection(const TCheckFile::Content &c, const QString &name)
{
    for (const auto &s : c)
        if (sameName(s.Name, name))
            return &s;
    return nullptr;
}

// The file at the path, locked. Changes replace the file by a new one, so a lock taken on a file
// that has since been replaced guards nothing: it is dropped and taken again on the file now there.
class LockedFd {
public:
    LockedFd(const QString &fileName, bool write)
    {
        const QByteArray path = QFile::encodeName(fileName);
        for (;;) {
            // The sharing file is written by the users of the WebSite, never by anybody else.
            fd = write ? ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0660) : ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            int rc;
            while ((rc = ::flock(fd, write ? LOCK_EX : LOCK_SH)) != 0 && errno == EINTR) {
            }
            struct stat held {}, named {};
            if (rc != 0 || ::fstat(fd, &held) != 0) {
                const int saved = errno;
                ::close(fd);
                fd = -1;
                errno = saved;
                return;
            }
            if (::stat(path.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
                if (write && (held.st_mode & S_IWOTH))
                    ::fchmod(fd, held.st_mode & 07775);
                return;
            }
            ::close(fd); // replaced (or removed) while we waited: lock the file that is there now
            fd = -1;
        }
    }
    ~LockedFd()
    {
        if (fd >= 0)
            ::close(fd); // releases the lock
    }
    int fd = -1;
};

} // namespace

TCheckFile::Content TCheckFile::Read() const
{
    LockedFd f(m_fileName, false);
    if (f.fd < 0)
        return {};
    return parse(readAll(f.fd));
}

QString TCheckFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const Content c = Read();
    if (const Section *s = findSection(c, section))
        for (const auto &p : s->Values)
            if (sameName(p.first, key))
                return p.second;
    return def;
}

QStringList TCheckFile::ReadSection(const QString &section) const
{
    QStringList keys;
    for (const auto &p : ReadSectionValues(section))
        keys.append(p.first);
    return keys;
}

QList<QPair<QString, QString>> TCheckFile::ReadSectionValues(const QString &section) const
{
    const Content c = Read();
    if (const Section *s = findSection(c, section))
        return s->Values;
    return {};
}

QStringList TCheckFile::ReadSections() const
{
    QStringList names;
    for (const auto &s : Read())
        names.append(s.Name);
    return names;
}

void TCheckFile::Modify(const std::function<void(Content &)> &change)
{
    LockedFd f(m_fileName, true);
    if (f.fd < 0)
        throw EFileError(u"Cannot open "_s + m_fileName + u": "_s + QString::fromLocal8Bit(std::strerror(errno)));
    Content content = parse(readAll(f.fd));
    const QByteArray before = serialise(content);
    change(content);
    const QByteArray data = serialise(content);
    if (data == before)
        return;
    // A new file renamed over the old one while the old one is locked: a full disk or a kill leaves
    // the old file whole, and a writer waiting for the lock takes it again on the new file.
    QString why;
    if (!kv::writeFileAtomically(m_fileName, data, &why))
        throw EFileError(u"Cannot write "_s + m_fileName + u": "_s + why);
}

void TCheckFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    Modify([&](Content &c) {
        auto it = std::find_if(c.begin(), c.end(), [&](const auto &s) { return sameName(s.Name, section); });
        if (it == c.end()) {
            c.append({section, {}});
            it = c.end() - 1;
        }
        for (auto &p : it->Values)
            if (sameName(p.first, key)) {
                p.second = value;
                return;
            }
        it->Values.append({key, value});
    });
}

void TCheckFile::DeleteKey(const QString &section, const QString &key)
{
    Modify([&](Content &c) {
        for (auto &s : c)
            if (sameName(s.Name, section))
                s.Values.removeIf([&](const auto &p) { return sameName(p.first, key); });
    });
}

void TCheckFile::EraseSection(const QString &section)
{
    Modify([&](Content &c) { c.removeIf([&](const auto &s) { return sameName(s.Name, section); }); });
}
