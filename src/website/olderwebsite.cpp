// Conversion of an older WebSite file. Earlier versions kept a WebSite as an INI file under the same
// ".kws" name; opening one builds the compound WebSite file from its sections.
//
// The new file is built beside the old one (the old name with ".ssf" appended) and renamed over it
// only when it is complete and committed: a conversion that fails at any point leaves the older file
// exactly as it was and removes the unfinished ".ssf".

#include "website/project.h"

#include "core/fileutils.h"
#include "platform/dialogs.h"
#include "website/structuredfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// The older WebSite INI file as the platform's profile functions read it: sections and keys compare
// without case, the first of two equal keys counts, values are trimmed and lose one pair of
// surrounding quotes.
class TOldWebSiteIni {
public:
    explicit TOldWebSiteIni(const QString &fileName)
    {
        QString text;
        if (!LoadFileToString(fileName, text))
            return;
        Section *current = nullptr;
        for (QString line : text.split(u'\n')) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith(u';'))
                continue;
            if (line.startsWith(u'[')) {
                const qsizetype close = line.indexOf(u']');
                const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
                current = find(name);
                if (!current) {
                    m_sections.append({name, {}});
                    current = &m_sections.last();
                }
                continue;
            }
            const qsizetype eq = line.indexOf(u'=');
            if (!current || eq <= 0)
                continue;
            const QString key = line.left(eq).trimmed();
            QString value = line.mid(eq + 1).trimmed();
            if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
                value = value.mid(1, value.size() - 2);
            bool known = false;
            for (const auto &p : std::as_const(current->Values))
                known = known || p.first.compare(key, Qt::CaseInsensitive) == 0;
            if (!known)
                current->Values.append({key, value});
        }
    }

    QStringList SectionNames() const
    {
        QStringList names;
        for (const Section &s : m_sections)
            names.append(s.Name);
        return names;
    }
    bool SectionExists(const QString &section) const { return find(section) != nullptr; }
    QList<QPair<QString, QString>> Values(const QString &section) const
    {
        const Section *s = find(section);
        return s ? s->Values : QList<QPair<QString, QString>>();
    }
    std::optional<QString> Value(const QString &section, const QString &key) const
    {
        if (const Section *s = find(section))
            for (const auto &p : s->Values)
                if (p.first.compare(key, Qt::CaseInsensitive) == 0)
                    return p.second;
        return std::nullopt;
    }
    QString ReadString(const QString &section, const QString &key) const { return Value(section, key).value_or(QString()); }
    // The number, or nothing when the value is missing or is not a number.
    std::optional<qint32> ReadNumber(const QString &section, const QString &key) const
    {
        const std::optional<QString> v = Value(section, key);
        if (!v)
            return std::nullopt;
        bool ok = false;
        const qint32 n = v->toInt(&ok);
        if (!ok) {
            const qint32 hex = v->startsWith(u"0x"_s, Qt::CaseInsensitive) ? v->mid(2).toInt(&ok, 16) : 0;
            return ok ? std::optional<qint32>(hex) : std::nullopt;
        }
        return n;
    }
    qint32 ReadInteger(const QString &section, const QString &key, qint32 def) const
    {
        return ReadNumber(section, key).value_or(def);
    }
    bool ReadBool(const QString &section, const QString &key, bool def) const
    {
        const std::optional<qint32> n = ReadNumber(section, key);
        return n ? *n != 0 : def;
    }
    // The section's non-empty values in order, each followed by CR LF.
    QString Lines(const QString &section) const
    {
        QString text;
        for (const auto &p : Values(section))
            if (!p.second.isEmpty())
                text += p.second + u"\r\n"_s;
        return text;
    }
    // The numbers n below count for which a section prefix + n (or prefix + n + suffix) exists, in
    // ascending order. Bounded by the file, whatever count it claims.
    QList<qint32> Numbered(const QString &prefix, const QString &suffix, qint32 count) const
    {
        QSet<qint32> found;
        for (const Section &s : m_sections) {
            if (!s.Name.startsWith(prefix, Qt::CaseInsensitive))
                continue;
            QString rest = s.Name.mid(prefix.size());
            if (!suffix.isEmpty() && rest.endsWith(suffix, Qt::CaseInsensitive))
                rest.chop(suffix.size());
            bool ok = false;
            const qint32 n = rest.toInt(&ok);
            if (ok && n >= 0 && n < count && QString::number(n) == rest)
                found.insert(n);
        }
        QList<qint32> numbers(found.begin(), found.end());
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

private:
    struct Section {
        QString Name;
        QList<QPair<QString, QString>> Values;
    };
    const Section *find(const QString &name) const
    {
        for (const Section &s : m_sections)
            if (s.Name.compare(name, Qt::CaseInsensitive) == 0)
                return &s;
        return nullptr;
    }
    Section *find(const QString &name)
    {
        return const_cast<Section *>(std::as_const(*this).find(name));
    }
    QList<Section> m_sections;
};

// The value writers raise nothing; a value that did not reach the file is found when it is read
// back, so the conversion can fail instead of producing a WebSite with holes.
void requireText(TPTStgStorage *storage, const QString &path, const QString &name, const QString &text)
{
    WriteStgString(storage, path, name, text);
    if (!text.isEmpty() && ReadStgString(storage, path, name) != text)
        throw EPTStgException(u"STG: The value "_s + path + u'\\' + name + u" could not be written."_s, 0);
}

void writeNumber(TPTStgStorage *storage, const QString &path, const QString &name, std::optional<qint32> value)
{
    if (value)
        WriteStgInteger(storage, path, name, *value);
}

void writeBool(TPTStgStorage *storage, const QString &path, const QString &name, bool value)
{
    WriteStgByte(storage, path, name, value ? 1 : 0);
}

} // namespace

bool TKorvexProject::ConvertOlderWebSite(const QString &webSiteFile)
{
    // A link keeps pointing at the WebSite: the file it names is the one converted.
    const QFileInfo info(webSiteFile);
    const QString file = info.isSymLink() && info.exists() ? info.canonicalFilePath() : webSiteFile;
    const QString target = file + u".ssf"_s;
    const QString converting = u"Converting existing WebSite file"_s;
    auto step = [&](int dots) { Status(converting + QString(dots, u'.')); };

    const TOldWebSiteIni ini(file);
    const qint32 taskCount = ini.ReadInteger(u"Tasks"_s, u"Count"_s, -1);
    if (taskCount < 0) {
        MessageDlg(u"Sorry. This appears to be a Korvex4 WebSite. You will need to re-create this WebSite using the "
                   u"WebSite Wizard."_s,
                   mtInformation, mbOK);
        return false;
    }

    struct RemoveUnfinished {
        QString file;
        bool keep = false;
        ~RemoveUnfinished()
        {
            if (!keep)
                QFile::remove(file);
        }
    } unfinished{target};

    {
        std::unique_ptr<TPTStgStorage> root = CreateStorageFile(
            target, STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE);
        TPTStgStorage *r = root.get();
        step(1);

        requireText(r, u"Version"_s, u"Version"_s, u"6"_s);
        requireText(r, u"Version"_s, u"Revision"_s, u"0"_s);
        step(2);

        requireText(r, u"History"_s, u"Created"_s, ini.ReadString(u"History"_s, u"Created"_s));
        requireText(r, u"History"_s, u"Last Open"_s, ini.ReadString(u"History"_s, u"Last Open"_s));
        writeNumber(r, u"History"_s, u"Time Open"_s, ini.ReadNumber(u"History"_s, u"Time Open"_s));
        step(3);

        for (const QString &name : {u"Documents"_s, u"HomePage"_s, u"Upload"_s})
            requireText(r, u"Directories"_s, name, ini.ReadString(u"Directories"_s, name));
        step(4);

        for (const QString &name : {u"Server"_s, u"Directory"_s, u"User"_s})
            requireText(r, u"Internet"_s, name, ini.ReadString(u"Internet"_s, name));
        step(1);
        requireText(r, u"Internet"_s, u"Password"_s, ini.ReadString(u"Internet"_s, u"Password"_s));
        for (const QString &name : {u"Port"_s, u"TimeOut"_s, u"Upload"_s})
            writeNumber(r, u"Internet"_s, name, ini.ReadNumber(u"Internet"_s, name));
        step(2);

        if (taskCount > 0) {
            step(3);
            std::unique_ptr<TPTStgStorage> tasks = r->CreateStorage(u"Tasks"_s, true);
            writeNumber(r, u"Tasks"_s, u"TaskFilter"_s, ini.ReadInteger(u"Tasks"_s, u"TaskFilter"_s, 0));
            step(4);
            QSet<QString> used;
            QList<qint32> numbers = ini.Numbered(u"Task_"_s, QString(), taskCount);
            for (qint32 n : ini.Numbered(u"Task_"_s, u"_Description"_s, taskCount))
                if (!numbers.contains(n))
                    numbers.append(n);
            std::sort(numbers.begin(), numbers.end());
            for (qint32 n : numbers) {
                const QString section = u"Task_"_s + QString::number(n);
                const QString key = MakeUniqueTaskKey([&](const QString &k) { return used.contains(k); });
                used.insert(key);
                TPTStgStorage *t = tasks.get();
                for (const QString &name :
                     {u"Subject"_s, u"To"_s, u"From"_s, u"Category"_s, u"FileName"_s, u"Due"_s, u"Begin"_s})
                    requireText(t, key, name, ini.ReadString(section, name));
                WriteStgInteger(t, key, u"Status"_s, ini.ReadInteger(section, u"Status"_s, 0));
                WriteStgInteger(t, key, u"Priority"_s, ini.ReadInteger(section, u"Priority"_s, 1));
                requireText(t, key, u"Description"_s, ini.Lines(section + u"_Description"_s));
            }
            step(1);
            tasks->Commit();
        }

        const auto extensions = ini.Values(u"Extensions"_s);
        for (qsizetype i = 0; i < extensions.size(); ++i)
            requireText(r, u"Extensions"_s, QString::number(i), extensions[i].second);

        step(2);
        const struct {
            QString ini, tag, attribute;
        } uploads[] = {{u"Images"_s, u"IMG"_s, u"SRC"_s},
                       {u"Java"_s, u"APPLET"_s, u"CODE"_s},
                       {u"Links"_s, u"A"_s, u"HREF"_s},
                       {u"Embed"_s, u"EMBED"_s, u"SRC"_s},
                       {u"Sound"_s, u"BGSOUND"_s, u"SRC"_s}};
        for (int i = 0; i < 5; ++i) {
            const bool on = ini.ReadBool(u"Uploading"_s, uploads[i].ini, false);
            requireText(r, u"UploadTags"_s, uploads[i].tag, uploads[i].attribute + (on ? u",True"_s : u",False"_s));
            if (i == 2)
                step(3);
        }
        writeBool(r, u"Uploading"_s, u"UploadLocal"_s, ini.ReadBool(u"Uploading"_s, u"UploadLocal"_s, false));

        // An older file keeps its publishing options, when it has any, in a section of the same name.
        writeBool(r, u"Publishing"_s, u"NoPublish"_s, ini.ReadBool(u"Publishing"_s, u"NoPublish"_s, true));
        writeBool(r, u"Publishing"_s, u"RemoveCR"_s, ini.ReadBool(u"Publishing"_s, u"RemoveCR"_s, false));
        step(4);
        writeBool(r, u"Publishing"_s, u"ExtChar"_s, ini.ReadBool(u"Publishing"_s, u"ExtChar"_s, false));
        writeBool(r, u"Publishing"_s, u"ReplaceSlash"_s, ini.ReadBool(u"Publishing"_s, u"ReplaceSlash"_s, false));
        WriteStgInteger(r, u"Publishing"_s, u"TagCase"_s, ini.ReadInteger(u"Publishing"_s, u"TagCase"_s, 0));
        WriteStgInteger(r, u"Publishing"_s, u"FileFormat"_s, ini.ReadInteger(u"Publishing"_s, u"FileFormat"_s, 0));
        step(1);

        const qint32 ruleCount = ini.ReadInteger(u"Replace"_s, u"Count"_s, -1);
        if (ruleCount < 0) {
            // The oldest form: each non-empty value is a From, and the value under the key of that
            // text is what replaces it. Those replacement entries are values of the section too, but
            // not rules of their own: taken as rules they would replace their own replacement text
            // by nothing.
            const auto entries = ini.Values(u"Replace"_s);
            QSet<QString> fromKeys;
            for (const auto &p : entries)
                if (!p.second.isEmpty())
                    fromKeys.insert(p.second.toLower());
            QStringList froms;
            for (const auto &p : entries)
                if (!p.second.isEmpty() && !fromKeys.contains(p.first.toLower()))
                    froms.append(p.second);
            step(4);
            std::unique_ptr<TPTStgStorage> rules = r->CreateStorage(u"Replace"_s, true);
            for (qsizetype i = 0; i < froms.size(); ++i) {
                const QString k = QString::number(i);
                requireText(rules.get(), k, u"From"_s, froms[i]);
                requireText(rules.get(), k, u"ReplaceText"_s, ini.ReadString(u"Replace"_s, froms[i]));
            }
            step(1);
            rules->Commit();
        } else {
            std::unique_ptr<TPTStgStorage> rules = r->CreateStorage(u"Replace"_s, true);
            step(2);
            QList<qint32> numbers = ini.Numbered(u"Replace_"_s, QString(), ruleCount);
            for (qint32 n : ini.Numbered(u"Replace_"_s, u"_MultiLine"_s, ruleCount))
                if (!numbers.contains(n))
                    numbers.append(n);
            std::sort(numbers.begin(), numbers.end());
            for (qint32 i : numbers) {
                const QString section = u"Replace_"_s + QString::number(i);
                const QString k = QString::number(i);
                requireText(rules.get(), k, u"From"_s, ini.ReadString(section, u"From"_s));
                requireText(rules.get(), k, u"FileName"_s, ini.ReadString(section, u"FileName"_s));
                writeBool(rules.get(), k, u"UseFile"_s, ini.ReadBool(section, u"UseFile"_s, false));
                requireText(rules.get(), k, u"ReplaceText"_s, ini.Lines(section + u"_MultiLine"_s));
            }
            step(3);
            rules->Commit();
        }

        step(2);
        root->Commit();
    }

    // The new file takes the old one's place in one step, with the old file's permissions.
    const QByteArray from = QFile::encodeName(target), to = QFile::encodeName(file);
    QFile::setPermissions(target, QFileInfo(file).permissions());
    if (std::rename(from.constData(), to.constData()) != 0)
        throw EFileError(u"Cannot replace "_s + file + u": "_s + QString::fromLocal8Bit(std::strerror(errno)));
    unfinished.keep = true;
    Status(u"Succesfully Converted existing WebSite file."_s);
    return true;
}
