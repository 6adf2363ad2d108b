#pragma once
// Files that publishing reads into a page from outside the page's own folder: the file of a publish
// replacement (a "UseFile" rule of the WebSite file) and the file of a FILE field. Both names come
// from files that others may have written (a WebSite file, a page, a template), and what is read
// goes into the page that is uploaded, so a file outside the folder is read only after the user has
// agreed to it.
//
// The folder is the WebSite's documents folder (for a page published with no WebSite: the page's
// own folder; for a template: the template's folder). A file lies inside it only when its path,
// with every link resolved, lies below the folder's path with its links resolved: a link inside the
// folder that points out of it counts as outside. A folder that is the root or holds the user's home
// folder keeps nothing inside, as it would let a WebSite file name any of the user's files.
//
// The agreement is the user's: it is kept in the settings store, keyed by the owner (the WebSite
// file, or the page or template when there is none) and the file's resolved path, never in the
// files that name the file. An answer holds for the life of the rule and its copies (one run), so a
// file is asked about once per run; a Yes for an owner of no name (an untitled page) holds only then.

#include <QHash>
#include <QString>

#include <memory>

class TOutsideFileRule {
public:
    TOutsideFileRule() = default;
    TOutsideFileRule(const QString &owner, const QString &folder);

    // Whether the file (its path with links resolved, as ResolvedFile gives it) may be read for the
    // page: it lies inside the folder, or the user agreed to it for this owner, now (a Yes/No
    // confirmation of the message-box service, naming the file) or before. When not, *why says so
    // for the publish log.
    bool MayRead(const QString &resolvedFile, const QString &page, QString *why = nullptr) const;

    // The path of an existing file with every link resolved; empty when there is no such file.
    static QString ResolvedFile(const QString &path);
    // Whether the resolved file lies inside the folder (its links resolved too).
    static bool IsInsideFolder(const QString &resolvedFile, const QString &folder);
    // The agreement kept in the settings store.
    static bool IsAgreed(const QString &owner, const QString &resolvedFile);
    static void Agree(const QString &owner, const QString &resolvedFile);

private:
    QString m_owner;
    QString m_folder;
    QString m_boundary; // the folder as IsInsideFolder takes it, once for the run
    // Shared by the copies of one rule: the user's answers during this run.
    std::shared_ptr<QHash<QString, bool>> m_answers = std::make_shared<QHash<QString, bool>>();
};
