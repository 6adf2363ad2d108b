#pragma once
// Uploading a WebSite: the whole site, one folder of it or chosen documents go to the WebSite's
// server over FTP, or into a local upload folder instead.
//
// A document of one of the WebSite's file types is read for the files it links (the tags of the
// UploadTags table whose upload is enabled, as IMG SRC; the style sheets of its LINK tags by the
// table's LINK entry, or, in a WebSite written before the table had one, whenever its images go up);
// each linked file that lies inside the
// Documents folder and exists goes up first, under its path relative to the Documents folder, then
// the document itself. With publishing on, the document is published first, into a temporary copy
// or in place. Every remote path goes up at most once per run; the remote folders a file needs are
// made first. The Upload option decides per file: 0 always, 1 ask (Yes, No, All), 2 only when the
// local file is newer than the server's copy.
//
// Links are resolved without their "?query" and "#fragment" and with %-escapes decoded (to the
// bytes of a name, which need not be UTF-8). A file lies inside the Documents folder only when its
// path with every link resolved lies below the folder, itself resolved ("/site" does not hold
// "/site2/x", and "site/img/key.png" is outside when "site/img" links out of the site); it goes up
// under the name it has in the site. The walks leave out every link that resolves outside the
// folder or to nothing, and a page's link to a file outside it, and name each in the transcript
// ("Left out: ...") and in LeftOut(). A page goes up once, where it really is, its links resolved
// from there: a link inside the folder to a page or a folder is not walked under its own name
// (core/insidefolder.h), and each such link is named. No preview page the program wrote goes up (known
// by its mark, core/previewfiles.h); a file of the user's named "dareve.htm" or "~dareve.htm" (or
// "~kv4prev.htm" in a folder's walk), names the upload never sends, is named as left out, and any
// other file of the user's named like a preview page goes up like any other.
//
// A walk of a folder also names each file of it that is no page and that it did not send, with
// why: no page that is sent links it, or only links whose kind the WebSite's settings do not upload
// (an IMG tag with its upload off, a SCRIPT tag the upload never sends). For that the pages of the
// walk are read for their links even when no upload tag is on; what is sent stays the same.
//
// A WebSite's folder may be shared with others who can change it while it is uploaded, so a run
// decides on what it opened (core/insidefolder.h): the Documents folder is opened once for the run,
// and each file is opened once below it (one part at a time, following no link, without blocking,
// regular files only); it is then published, scanned for its links and sent through what was
// opened, never by its name again. A file that opening refuses (it became a link out, a pipe or a
// device, it changed, or a page is too big to read) is left out and named, and the run goes on.
// Names are the system's bytes: a name that is not UTF-8 goes up under the same bytes (to the
// server in its STOR command, into a local folder as the same name) and shows as "\xFF".
//
// The local upload folder is opened once too, and each of its folders once per run below it: a link
// on the way is followed only while it stays inside the upload folder (one that leads out of it is
// never followed: the file is left out and named), and each file is copied from the opened source
// into a new file beside its place and renamed into place, so that a link at its name is replaced and
// nothing is written where a link leads. A file that can not be written there is named as left out
// with the system's reason. The writes of a local run are made durable together at its end.

#include "core/insidefolder.h"
#include "website/leftout.h"
#include "website/publishing.h"
#include "website/siteftp.h"
#include "website/websitefile.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>

#include <utility>

#include <sys/stat.h>

namespace kv {
class TBatchedWrites;
}

struct TUploadSettings {
    QString DocumentsFolder;
    QStringList Extensions;
    QList<QPair<QString, QString>> UploadTags;  // tag name, "ATTRIBUTE,True"
    qint32 UploadFileOption = 0;                // 0 always, 1 ask, 2 only if newer
    bool Publish = false;
    int PublishChoice = 0;                      // 0 into a temporary copy, 1 the document itself
    TPublishSettings PublishSettings;
    tWWWServerType Server;                      // TimeOut in seconds
    QString LocalUploadDir;
};

struct TUploadHooks {
    // False when this user may not upload the file (upload prevented by another user); empty: true.
    std::function<bool(const QString &file)> UploadAllowed;
    // The overwrite question: Yes 6, No 7, All 8; empty: the message-box service (Yes or No).
    std::function<int(const QString &question)> AskOverwrite;
    TPublishingHooks Publishing;
};

class TWebSiteUploader : public TSiteFtpConnection {
public:
    explicit TWebSiteUploader(TUploadSettings settings, TUploadHooks hooks = {});

    TUploadSettings Settings;
    TUploadHooks UploadHooks;
    bool LocalUploadError = false;

    // The runs, from the connect to the disconnect. False when the connect failed.
    bool UploadDocuments(const QStringList &files);
    bool UploadFolder(const QString &folder);
    bool UploadWebSite() { return UploadFolder(Settings.DocumentsFolder); }
    // The local-folder counterparts.
    void CopyDocumentsToLocalDir(const QStringList &files);
    void CopyFolderToLocalDir(const QString &folder);

    // The steps of a run.
    bool ConnectForUpload();
    void UploadFolderTree(const QString &folder, bool local);
    void UploadDocumentFile(const QString &file) { SendDocument(file, false); }
    void CopyDocumentFileToLocalDir(const QString &file) { SendDocument(file, true); }
    // Sends a file the run opened: to the server under remotePath, or into the local upload folder
    // at relativePath. name: the file as the run knows it (a remote path takes one file once per
    // run); modifiedSeconds: the age "only if newer" compares (-1: the file's own). A local copy is
    // no more open than original (a published copy's document; null: the file itself).
    bool PutRemoteFile(const TOpenedFile &file, const QString &name, QString remotePath, qint64 modifiedSeconds = -1);
    bool CopyToLocalUploadDir(const TOpenedFile &file, const QString &name, const QString &relativePath,
                              qint64 modifiedSeconds = -1, const TOpenedFile *original = nullptr);
    bool MakeRemoteDir(QString remoteFolder);
    bool ConfirmRemoteOverwrite(const QString &remotePath);
    // relativePath: below the local upload folder, as the run opened it.
    bool ConfirmLocalOverwrite(const QString &relativePath);
    bool IsSourceNewerThanTarget(qint64 sourceModifiedSeconds, const QString &relativePath);
    // What is at relativePath below the local upload folder (a link there not followed); false when
    // nothing is, or its folder can not be reached.
    bool LocalEntry(const QString &relativePath, struct stat &info);

    // False for the names the upload never sends (IsNeverSentName), a preview page the program
    // wrote, and a file whose upload another user prevented.
    bool CanUploadFile(const QString &file) const;
    // "dareve.htm" and "~dareve.htm", the names of the program's preview pages that the upload never
    // sends, whoever wrote the file: one of the user's is named as left out.
    static bool IsNeverSentName(const QString &file);
    bool HasUploadDependencies(const QString &file) const;
    bool IsUploadTagEnabled(const QString &tagText) const;
    bool GetUploadTagLink(const QString &tagText, QString &link, qint32 &offset) const;
    static bool HasServerDetails(const tWWWServerType &server);
    bool IsWebSiteFileType(const QString &file) const;
    // The local file a link of the document stands for: the query and fragment cut off, %-escapes
    // decoded, resolved against the document's folder.
    static QString ResolveLocalLink(const QString &document, const QString &link);
    // The path below the Documents folder ("img/a.gif"), empty when the file, with its links
    // resolved, is not inside it (or does not exist).
    QString RelativeToDocuments(const QString &file) const;
    // The name a document goes up under: its path below the Documents folder, else its file name.
    QString UploadName(const QString &file) const;

    // The files this run left out, as the transcript names them.
    const QStringList &LeftOut() const { return m_leftOut.Texts(); }

    // The remote paths sent in this run, in order.
    const QStringList &Uploaded() const { return m_uploadedOrder; }

private:
    // root: the folder the run's files are opened below (the Documents folder; the folder uploaded
    // when there is none).
    void StartRun(const QString &root);
    void EndRun();
    // Opens the local upload folder (made when missing) for a local run; false when it can not be.
    bool OpenLocalFolder();
    // walked: the file was found by the walk of a folder below the run's folder (and so stays inside
    // it), not chosen by name.
    void SendDocument(const QString &file, bool local, bool walked = false);
    // The name below the Documents folder of a file the run's walk found there; empty when the run
    // walks another folder or the file lies elsewhere.
    QString WalkedName(const QString &file) const;
    // Opens a file of the run: below the Documents folder when it is named there; a document of the
    // user's own from elsewhere, chosen as it is, as the user named it.
    // toRead: the file is only read, never written back (TFolderBeneath::OpenToRead).
    TOpenedFile OpenSource(const QString &file, bool toRead) const;
    // documentName: the document's name in the site, for the texts of what was left out.
    void ForEachDependency(const QString &document, const QString &documentName, const TOpenedFile &source,
                           const std::function<void(const TOpenedFile &file, const QString &name,
                                                    const QString &relative)> &put);
    // The file that goes up for a document: its published form (a temporary copy, or the document
    // written back in place), opened; the document itself when publishing failed (told).
    const TOpenedFile &PublishedSource(const QString &file, const TOpenedFile &document, TOpenedFile &published,
                                       QString &copy);
    int AskOverwrite(const QString &path);
    // Names a left-out file once per run (file: its path, the key), in the transcript and LeftOut().
    void LeaveOut(const QString &text, const QString &file = {});
    // True (and the document named) when a chosen document's name lost a byte (kv::NameLostAByte).
    bool leftOutAsChosen(const QString &file);
    // True when the file does not go up as a preview page: the program's own (passed over, no file of
    // the site), or a file of the user's with a name the upload never sends (named as siteName).
    // opened: the file as opened, decided on (else by its path).
    bool leftOutAsPreview(const QString &file, const QString &siteName, const TOpenedFile *opened = nullptr);
    // True (and the file named as siteName) when its upload is prevented (UploadHooks.UploadAllowed).
    bool leftOutAsPrevented(const QString &file, const QString &siteName);
    // The file's name in the site, for the texts of what was left out.
    QString SiteName(const QString &file) const;
    // False (and the document named) when a document whose path lies in the Documents folder resolves
    // outside it or to nothing.
    bool DocumentStaysInside(const QString &file);

    QHash<QString, QString> m_runList;  // remote path (lower-cased) to local file
    // Path below the local upload folder to the file (device, inode) copied there in this run.
    QHash<QString, std::pair<dev_t, ino_t>> m_localCopies;
    QSet<QString> m_knownFolders;        // remote folders made or seen in this run
    QStringList m_uploadedOrder;
    bool m_overwriteAll = false;
    TLeftOutList m_leftOut;
    // The run's folders, each opened once: the one its files are opened below, and the local upload
    // folder its copies are written below.
    QString m_rootName;
    TFolderBeneath m_root;
    TFolderBeneath m_localFolder;

    // The folders of the local upload folder the run has written in, each opened once (below the
    // upload folder's descriptor, a link on the way followed only while it stays inside the upload
    // folder) and kept for the files that follow: the descriptor and its path below the upload
    // folder with no link in it.
    struct TLocalFolder {
        int Fd = -1;
        QByteArray Resolved;
        struct stat Info {}; // the folder as opened
    };
    // The folder at relativeFolder below the local upload folder ("" for itself), opened once per
    // run; made where missing when make is set. Null with *why saying so when it can not be
    // reached, and with *why empty when it is missing and make is not set.
    const TLocalFolder *LocalFolder(const QString &relativeFolder, bool make, QString *why);
    void CloseLocalFolders();
    // Flushes the local run's writes; a failure is told and makes the run's LocalUploadError.
    void FinishLocalWrites(kv::TBatchedWrites &batch);
    QHash<QString, TLocalFolder> m_localFolders;

    // The files of a walk that are no pages, and what became of them, to name at the end of the walk
    // those it did not send (NameUnsentFiles). A file is known by its device and inode.
    using TFileId = QPair<quint64, quint64>;
    bool m_walking = false;
    QList<QPair<QString, TFileId>> m_walkedOthers; // path, identity, in the order walked
    QSet<TFileId> m_handled;                        // sent, or decided on and named, in this run
    QHash<TFileId, QString> m_unsentLinkWhy;        // linked by a link that is not sent: why
    QSet<QString> m_notedLinks;                     // the links looked at for m_unsentLinkWhy
    // Notes why a link of a tag whose link is not sent leaves its file behind (tagText: the tag).
    void NoteUnsentLink(const QString &document, const QString &tagText);
    // Names each file of the walk that is no page and was neither sent nor named.
    void NameUnsentFiles();
};
