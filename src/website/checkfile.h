#pragma once
// The shared ".chk" file of a WebSite: an INI file that several processes read and change at once.
//
// Nothing is cached: every read parses the file as it is on disk at that moment, under a shared
// lock; every change is a read-modify-write of the whole file under an exclusive lock on it, so two
// processes that change different keys at the same moment both keep their change, and the last
// writer of one key wins. A change is written as a new file renamed over the old one, so a failed
// write (a full disk, a kill) leaves the old file whole. Sections and keys compare case-insensitively (ASCII) and keep their
// order and spelling. Failures to read give the defaults; failures to write raise EFileError.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class TCheckFile {
public:
    explicit TCheckFile(const QString &fileName) : m_fileName(fileName) {}

    const QString &FileName() const { return m_fileName; }

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // The keys of a section, in file order.
    QStringList ReadSection(const QString &section) const;
    // The key=value pairs of a section, in file order.
    QList<QPair<QString, QString>> ReadSectionValues(const QString &section) const;
    QStringList ReadSections() const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void DeleteKey(const QString &section, const QString &key);
    void EraseSection(const QString &section);

    // Makes sure that what was written is on disk; every write already is, so this only exists for
    // the callers' flush points.
    void UpdateFile() {}

    struct Section {
        QString Name;
        QList<QPair<QString, QString>> Values;
    };
    using Content = QList<Section>;

    // One locked read-modify-write: change gets the current content and changes it in place.
    void Modify(const std::function<void(Content &)> &change);

private:
    Content Read() const;
    QString m_fileName;
};
