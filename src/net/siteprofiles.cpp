/*
 * Keeps FTP site settings as key=value lines under one section of small text files, and turns them
 * into records and back. Reading goes from file to lines, to the pairs of the section, to typed
 * values through the Lookup helpers, with defaults for whatever is absent. Writing re-reads the
 * file, edits its lines in place and replaces it atomically. ScramblePassword is applied in both
 * directions, so records in memory hold clear text. A successful write or removal emits Changed on
 * the one shared notifier.
 */
#include "net/siteprofiles.h"

#include "core/insidefolder.h"
#include "core/scrambler.h"
#include "core/wholefile.h"
#include "platform/filewrites.h"
#include "platform/privatefiles.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <new>

namespace {

const QString kSection = QStringLiteral("Internet Site");

// The section name of a "[...]" line, or a null string for any other line.
QString SectionOf(const QString &line)
{
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith(u'[') && t.endsWith(u']'))
        return t.mid(1, t.size() - 2).trimmed();
    // Callers test isNull(), so "no section line" has to stay a null string.
    return {};
}

// The key of a "key=value" line (not a comment), or a null string.
QString KeyOf(const QString &line, QString *value = nullptr)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#'))
        return {};
    const qsizetype eq = t.indexOf(u'=');
    // A line with no "=" or with nothing before it has no key. Only the first "=" splits: " Login
    // = a=b " gives the key "Login" and the value "a=b".
    if (eq <= 0)
        return {};
    if (value)
        *value = t.mid(eq + 1).trimmed();
    return t.left(eq).trimmed();
}

// The profile's lines, read as a file from outside is read (opened without blocking, a regular file
// only, within memory). A missing file has none; false, with *error, for one that is there and can
// not be read, so that a write does not replace the lines it could not keep.
bool readProfileLines(const QString &fileName, QStringList &lines, QString *error = nullptr)
{
    lines.clear();
    const TOpenedFile file = OpenRegularFile(fileName);
    if (file.Refusal() == TOpenRefusal::Missing)
        return true;
    QByteArray bytes;
    if (!file.ReadAll(bytes, error))
        return false;
    // Decoding to UTF-16 can need about twice the memory of the bytes, so running out here is
    // reported like a failed read instead of ending the program.
    try {
        QString text = QString::fromUtf8(bytes);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        lines = text.split(u'\n');
    } catch (const std::bad_alloc &) {
        lines.clear();
        if (error)
            *error = kv::NoMemoryToReadText(fileName, file.Size());
        return false;
    }
    // The line break that ends the file leaves one empty last element after the split. Without its
    // removal each rewrite would add a blank line, since WriteSiteProfile ends the last line
    // itself.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return true;
}

// Drops the success flag: for the readers an unreadable file is the same as an empty one, and the
// defaults apply. WriteSiteProfile calls readProfileLines directly because it must tell the two
// apart.
QStringList ReadLines(const QString &fileName)
{
    QStringList lines;
    readProfileLines(fileName, lines);
    return lines;
}

// The values of one section, keys compared ignoring case.
QList<std::pair<QString, QString>> ReadSection(const QString &fileName, const QString &section)
{
    QList<std::pair<QString, QString>> values;
    bool inside = false;
    for (const QString &line : ReadLines(fileName)) {
        const QString s = SectionOf(line);
        if (!s.isNull()) {
            // Decided anew at each section line, so keys ahead of the first section are skipped
            // and a repeated section of the same name adds its keys after the earlier ones.
            inside = s.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString value;
        const QString key = KeyOf(line, &value);
        if (inside && !key.isNull())
            values.append({key, value});
    }
    return values;
}

QString Lookup(const QList<std::pair<QString, QString>> &values, const QString &key, const QString &def)
{
    // The first match wins when a key is repeated; WriteSiteProfile updates that same first one.
    for (const auto &kv : values)
        if (kv.first.compare(key, Qt::CaseInsensitive) == 0)
            return kv.second;
    return def;
}

int LookupInt(const QList<std::pair<QString, QString>> &values, const QString &key, int def)
{
    bool ok = false;
    // An absent key gives a null string, which fails to convert just as "21x" does, so both end in
    // def.
    const int n = Lookup(values, key, QString()).toInt(&ok);
    return ok ? n : def;
}

bool LookupBool(const QList<std::pair<QString, QString>> &values, const QString &key, bool def)
{
    // Numbers are tried first, any but 0 being true, then the words in any case. Another text,
    // such as "yes", gives def.
    const QString v = Lookup(values, key, QString());
    bool ok = false;
    const int n = v.toInt(&ok);
    if (ok)
        return n != 0;
    if (v.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (v.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
        return false;
    return def;
}

} // namespace

QString InternetSitesFolder() { return ProgramFolder() + QStringLiteral("Internet/"); }

QString SiteProfileFile(const QString &siteName)
{
    if (siteName.isEmpty() || siteName == QStringLiteral(".") || siteName == QStringLiteral("..") || siteName.contains(u'/') ||
        siteName.contains(QChar(0)))
        return {};
    return InternetSitesFolder() + siteName + QStringLiteral(".kvs");
}

TSiteProfile ReadSiteProfile(const QString &fileName)
{
    const auto values = ReadSection(fileName, kSection);
    TSiteProfile p;
    p.Name = Lookup(values, QStringLiteral("Name"), QString());
    p.Server = Lookup(values, QStringLiteral("Server"), QString());
    p.Directory = Lookup(values, QStringLiteral("Directory"), QString());
    p.Login = Lookup(values, QStringLiteral("Login"), QString());
    p.Password = ScramblePassword(Lookup(values, QStringLiteral("Password"), QString()), QStringLiteral("DEC"));
    p.Port = LookupInt(values, QStringLiteral("Port"), 21);
    p.KeepAlive = LookupBool(values, QStringLiteral("KeepAlive"), true);
    p.TimeOut = LookupInt(values, QStringLiteral("TimeOut"), 10);
    // Numbers no connection can have read as the defaults too.
    if (p.Port < 1 || p.Port > 65535)
        p.Port = 21;
    // The upper bound also keeps the conversion to milliseconds in ReadSiteInfo within an int.
    if (p.TimeOut < 1 || p.TimeOut > MaxSiteTimeOut)
        p.TimeOut = 10;
    return p;
}

FTP_SITE_INFO ReadSiteInfo(const QString &fileName)
{
    const TSiteProfile p = ReadSiteProfile(fileName);
    FTP_SITE_INFO site;
    site.FileName = fileName;
    site.Server = p.Server;
    site.Login = p.Login;
    site.Password = p.Password;
    site.Directory = p.Directory;
    site.Port = p.Port;
    // The profile counts seconds and the record milliseconds: 10 becomes 10000, and the largest,
    // 3600, becomes 3600000.
    site.TimeOut = p.TimeOut * 1000;
    return site;
}

bool WriteSiteProfile(const QString &fileName, const TSiteProfile &profile, bool replaceWhole, QString *error)
{
    const QList<std::pair<QString, QString>> keys = {
        {QStringLiteral("Name"), profile.Name},
        {QStringLiteral("Server"), profile.Server},
        {QStringLiteral("Directory"), profile.Directory},
        {QStringLiteral("Login"), profile.Login},
        {QStringLiteral("Password"), ScramblePassword(profile.Password, QStringLiteral("ENC"))},
        {QStringLiteral("Port"), QString::number(profile.Port)},
        {QStringLiteral("KeepAlive"), profile.KeepAlive ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("TimeOut"), QString::number(profile.TimeOut)},
    };
    // A line break inside a value would start a new line that later reads take for a key or a
    // section. The password is tested in its scrambled form, the one that is written, and all this
    // happens before the file is touched.
    for (const auto &kv : keys) {
        if (kv.second.contains(u'\n') || kv.second.contains(u'\r')) {
            if (error)
                *error = QStringLiteral("The value of %1 can not hold a line break.").arg(kv.first);
            return false;
        }
    }
    QStringList lines;
    if (!replaceWhole && !readProfileLines(fileName, lines, error))
        return false;
    // Find the section; keys already in it are updated where they stand, the others are added after
    // its last key line, in the order of the table.
    qsizetype sectionLine = -1, sectionEnd = -1;
    // Only the first matching section is used. sectionEnd is the index of the next section line,
    // one past the last line that belongs to this one.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString s = SectionOf(lines[i]);
        if (s.isNull())
            continue;
        if (sectionLine >= 0) {
            sectionEnd = i;
            break;
        }
        if (s.compare(kSection, Qt::CaseInsensitive) == 0)
            sectionLine = i;
    }
    if (sectionLine < 0) {
        // A blank line sets the new section off from what stands before it, unless the file is
        // empty or already ends with one.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(u'[' + kSection + u']');
        sectionLine = lines.size() - 1;
        sectionEnd = lines.size();
    } else if (sectionEnd < 0) {
        sectionEnd = lines.size();
    }
    // New keys go after the last key line, ahead of any blank lines or comments that close the
    // section. With the section at 0, keys at 1 and 2, a blank at 3 and the next section at 4,
    // insertAt is 3.
    qsizetype insertAt = sectionLine + 1;
    for (qsizetype i = sectionLine + 1; i < sectionEnd; ++i)
        if (!KeyOf(lines[i]).isNull())
            insertAt = i + 1;
    for (const auto &kv : keys) {
        bool found = false;
        for (qsizetype i = sectionLine + 1; i < sectionEnd; ++i) {
            if (KeyOf(lines[i]).compare(kv.first, Qt::CaseInsensitive) == 0) {
                // Later duplicates are left as they stand; Lookup returns the first, so the new
                // value is the one read back.
                if (!found)
                    lines[i] = kv.first + u'=' + kv.second;
                found = true;
            }
        }
        if (!found) {
            // The insertion pushes the rest down by one. Moving insertAt keeps the added keys in
            // table order, and moving sectionEnd keeps the search within this section.
            lines.insert(insertAt, kv.first + u'=' + kv.second);
            ++insertAt;
            ++sectionEnd;
        }
    }
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Cannot create the folder %1").arg(folder);
        return false;
    }
    // The profile holds a password: it is the user's alone, in a folder only the user can enter.
    kv::makePrivateFolder(folder);
    // Every line is joined with CR LF, so a file that came with plain LF is converted on its first
    // write.
    const QByteArray bytes = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    if (!kv::writeFileAtomically(
            fileName, [&bytes](const kv::FileChunkSink &sink) { return sink(bytes.constData(), bytes.size()); }, error,
            0600))
        return false;
    // Emitted only once the new file is in place, so a listener that reads the sites again finds
    // the new values.
    Q_EMIT SiteProfilesNotifier().Changed();
    return true;
}

bool MakeSiteProfilesPrivate()
{
    const QString folder = QDir::cleanPath(InternetSitesFolder());
    if (!QFileInfo::exists(folder))
        return true;
    // Both steps run before their results are combined, so a failure on the folder does not leave
    // the files undone.
    const bool madeFolder = kv::makePrivateFolder(folder);
    const bool madeFiles = kv::makeFilesPrivate(folder, [](const QByteArray &name) {
        return name.size() > 4 && name.right(4).toLower() == ".kvs";
    });
    return madeFolder && madeFiles;
}

bool RemoveSiteProfile(const QString &fileName)
{
    // A failed removal still counts as success when the file is not there any more, and listeners
    // are told in that case too.
    if (!QFile::remove(fileName) && QFileInfo(fileName).exists())
        return false;
    Q_EMIT SiteProfilesNotifier().Changed();
    return true;
}

TSiteProfilesNotifier &SiteProfilesNotifier()
{
    // Made on the first call and the same object from then on, so every emitter and listener meets
    // at one sender.
    static TSiteProfilesNotifier notifier;
    return notifier;
}

QList<FTP_SITE_INFO> ReadSites()
{
    QList<FTP_SITE_INFO> sites;
    QDir dir(InternetSitesFolder());
    if (!dir.exists())
        return sites;
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.kvs")}, QDir::Files | QDir::Readable,
                                                  QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &fi : files)
        sites.append(ReadSiteInfo(fi.absoluteFilePath()));
    return sites;
}

QString SiteDisplayName(const QString &fileName, bool firstDot)
{
    const QString name = QFileInfo(fileName).fileName();
    // For "ftp.home.kvs" the last dot gives "ftp.home" and the first gives "ftp". A name without a
    // dot is returned whole.
    const qsizetype dot = firstDot ? name.indexOf(u'.') : name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}
