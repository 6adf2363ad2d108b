#pragma once
// What a WebSite file may reach, and the user's agreements to it.
//
// A WebSite file names its own documents folder and its own server, and it may come from someone
// else: an archive, a shared folder. A WebSite whose documents folder lies beside its file (the
// file's folder or below it, decided on paths with every link resolved) sends what came with it. One
// whose documents folder lies elsewhere could send any folder of the user's to any server, so it
// uploads and publishes only once the user has made it (the new-WebSite wizard), changed it (the
// properties dialog) or agreed to it on this machine. The agreement names what was agreed to: the
// WebSite file, its documents folder and its server (TWebSiteScope); the same file at the same path
// naming another folder or another server is asked about again.
//
// Files that publishing reads into a page from outside the page's own folder: the file of a publish
// replacement (a "UseFile" rule of the WebSite file) and the file of a FILE field. Both names come
// from files that others may have written (a WebSite file, a page, a template), and what is read
// goes into the page that is uploaded, so a file outside the folder is read only after the user has
// agreed to it (TOutsideFileRule).
//
// The folder is the WebSite's documents folder (for a page published with no WebSite: the page's
// own folder; for a template: the template's folder). A file lies inside it only when its path,
// with every link resolved, lies below the folder's path with its links resolved: a link inside the
// folder that points out of it counts as outside. A folder that is the root or holds the user's home
// folder keeps nothing inside, as it would let a WebSite file name any of the user's files.
//
// Every agreement is the user's: it is kept in the settings store, never in the files that name what
// was agreed to. An agreement to read a file is keyed by its owner (the WebSite as its scope names
// it; or the page or template, with its folder, when there is no WebSite) and the file's resolved
// path. An answer holds for the life of the rule and its copies (one run), so a file is asked about
// once per run; a Yes for an owner of no name (an untitled page) holds only then.

#include "website/websitefile.h"

#include <QHash>
#include <QString>

#include <memory>

// A WebSite as the user agrees to it: its file and its documents folder (each with its links
// resolved; as named, made absolute, when it resolves to nothing), and where its uploads go: the FTP
// server (user, host, port, folder) or the local upload folder (resolved as the others).
struct TWebSiteScope {
    QString WebSiteFile;
    QString Documents;
    bool LocalUpload = false;
    QString LocalFolder;
    QString Host, User, Directory;
    qint32 Port = DefaultServerPort; // the port the upload connects to

    // Whether the documents folder is the WebSite file's folder or lies below it. False when either
    // does not resolve, and when the file's folder is the root or holds the user's home folder.
    bool DocumentsBeside = false;

    static TWebSiteScope Of(const QString &webSiteFile, const QString &documents, const tWWWServerType &server,
                            bool localUpload, const QString &localFolder);

    // The server as a question names it ("the FTP server ..." or "the local folder ...").
    QString ShownServer() const;
    // The whole scope as one text: each part kept whole, so no two scopes share a text.
    QString Key() const;
};

// The agreement to the WebSite as its scope names it, kept in the settings store. A scope whose
// documents folder lies beside its file needs none (and none is kept for it).
bool IsWebSiteAgreed(const TWebSiteScope &scope);
void AgreeToWebSite(const TWebSiteScope &scope);
// The question before a run of a WebSite that is not agreed to: it names the WebSite file, its
// documents folder and its server.
QString WebSiteAgreementQuestion(const TWebSiteScope &scope);

class TOutsideFileRule {
public:
    TOutsideFileRule() = default;
    // For a page or template with no WebSite: the owner is the page or template, and its folder.
    TOutsideFileRule(const QString &owner, const QString &folder);
    // For a WebSite: agreements are kept under its scope; folder is what counts as inside.
    static TOutsideFileRule ForWebSite(const TWebSiteScope &scope, const QString &folder);

    // Whether the file (its path with links resolved, as ResolvedFile gives it) may be read for the
    // page: it lies inside the folder, or the user agreed to it for this owner, now (a Yes/No
    // confirmation of the message-box service, naming the file) or before. When not, *why says so
    // for the publish log.
    bool MayRead(const QString &resolvedFile, const QString &page, QString *why = nullptr) const;

    // The path of an existing file with every link resolved; empty when there is no such file.
    static QString ResolvedFile(const QString &path);
    // Whether the resolved file lies inside the folder (its links resolved too).
    static bool IsInsideFolder(const QString &resolvedFile, const QString &folder);
    // The agreement for this owner, kept in the settings store.
    bool IsAgreed(const QString &resolvedFile) const;
    void Agree(const QString &resolvedFile) const;

private:
    QString m_ownerName; // the owner's file, for the question
    QString m_owner;     // names the owner in the settings store; empty: nothing is kept
    QString m_folder;
    QString m_boundary;  // the folder as IsInsideFolder takes it, once for the run
    // Shared by the copies of one rule: the user's answers during this run.
    std::shared_ptr<QHash<QString, bool>> m_answers = std::make_shared<QHash<QString, bool>>();
};
