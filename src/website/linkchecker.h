#pragma once
// The WebSite checker: reads the documents of a WebSite, finds every link and embedded resource in
// their tags, checks on the local disk what can be checked there, and gathers two result lists keyed
// by the resolved target (without case): links that are broken or can only be verified remotely,
// and external resources (existing local files outside the Documents folder that documents use).
// The first document that names a target decides its entry's status and message; every further use
// only adds a usage record (a folder check, which lists no link found in place, keeps no record of
// the uses of those).
//
// Tag kinds: 0 applet, 1 embedded file, 2 background sound, 3 remote link, 4 local link, 5 remote
// image, 6 local image, 7 ignored link (mailto:, javascript:, other schemes), 8 anchor in the same
// document, 9 local custom link (UploadTags), 10 remote custom link, 11 no link.
// Status: 1 unverified, 2 OK, 3 not found, 6 external resource.
//
// The walk stays inside the Documents folder, which may change while it is walked: the folder is
// opened once, and each document (and each target document searched for an anchor) is opened once
// below it, without following a link or blocking, and read through what was opened. A document that
// is a link out of the folder (or to nothing), a pipe or a device, one that changed while it was
// opened, one too big for memory or one that can not be read is not read, and is named in LeftOut().
// Each page is read once, where it really is, and its links are resolved from there: a link inside
// the folder to a page or a folder is not walked under its own name (core/insidefolder.h), and a page
// checked by a name that goes through one is checked at its real place. Preview pages are no
// documents of the WebSite: they are not checked, and not listed as resources. A link with an anchor
// to a page outside the folder is reported as leading outside, and that page is neither read nor
// looked at. A resource is outside when its real place is, whatever path leads to it, and is listed
// once per file (its device and inode, however the pages spell the way to it, hard links too; two
// files whose names differ only in case are two resources) under its real place, with the file found
// there (TFoundFile) so that collecting it copies that file and no other. Names that are not UTF-8
// are read under their own bytes.

#include "core/insidefolder.h"
#include "website/leftout.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <sys/types.h>

// One use of a target by a document.
struct TResourceDetails {
    quint8 Kind = 0;     // the resource's kind; 0 for links
    QString Document;
    QString Target;
    QString Link;
    QString Tag;         // the whole tag text
    qint32 Offset = 0;   // the tag's 0-based offset in the document
};

class TCustomDocList {
public:
    virtual ~TCustomDocList() = default;
    void AddDetails(quint8 kind, const QString &document, const QString &target, const QString &link,
                    const QString &tag, qint32 offset);
    const TResourceDetails *GetItem(int index) const;
    TResourceDetails *Item(int index) { return index >= 0 && index < m_items.size() ? &m_items[index] : nullptr; }
    int GetCount() const { return int(m_items.size()); }
    void Delete(int index);

    QString Target;
    qint32 ImageIndex = 0;
    qint32 Status = 1;
    QString Link;

private:
    QList<TResourceDetails> m_items;
};

class TLinkDocList : public TCustomDocList {
public:
    // Links have no kind byte in their usage records.
    void AddDetails(const QString &document, const QString &target, const QString &link, const QString &tag,
                    qint32 offset)
    {
        TCustomDocList::AddDetails(0, document, target, link, tag, offset);
    }
    qint32 Kind = 11;
    QString Message;
};

// What a check found at a resource's place, so that collecting it later copies that very file: its
// device and inode, its type, and whether it was a link. Known is false when nothing was there (or
// for an entry no check made).
struct TFoundFile {
    bool Known = false;
    bool WasLink = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    mode_t Type = 0; // st_mode & S_IFMT
};
// What is at the path now, a link at its end not followed.
TFoundFile FoundFileAt(const QString &path);

class TResourceDocList : public TCustomDocList {
public:
    TFoundFile Found; // the file at Target when the check listed it
};

// A list of result entries keyed by the resolved target, compared without case, in the order found
// (the resources by the file itself: FindOrAddKey).
template <class T>
class TCheckResultList {
public:
    T *Find(const QString &target) const
    {
        const auto it = m_index.constFind(target.toLower());
        return it == m_index.cend() ? nullptr : m_entries[*it].get();
    }
    // The target's entry, added when it has none yet (created says so); the key made once.
    T *FindOrAdd(const QString &target, bool &created) { return FindOrAddKey(target.toLower(), target, created); }
    // The entry filed under a key of the caller's own, compared exactly (a file's identity), added
    // with the target when there is none yet.
    T *FindOrAddKey(QString key, const QString &target, bool &created)
    {
        const auto it = m_index.constFind(key);
        created = it == m_index.cend();
        if (!created)
            return m_entries[*it].get();
        m_index.insert(std::move(key), int(m_entries.size()));
        m_entries.push_back(std::make_unique<T>());
        m_entries.back()->Target = target;
        return m_entries.back().get();
    }
    int Count() const { return int(m_entries.size()); }
    T *At(int i) const { return m_entries[size_t(i)].get(); }
    void Clear()
    {
        m_entries.clear();
        m_index.clear();
    }

private:
    std::vector<std::unique_ptr<T>> m_entries;
    QHash<QString, int> m_index;
};

struct TCheckResults {
    TCheckResultList<TLinkDocList> Links;
    TCheckResultList<TResourceDocList> Resources;
};

// Frees every entry and usage record of the results. The safe variant never fails.
void FreeCheckResults(TCheckResults &results);
void FreeCheckResultsSafely(TCheckResults &results) noexcept;

// What the checker reads of the WebSite.
struct TCheckSettings {
    QString DocumentsFolder;
    QStringList Extensions;                     // the WebSite file types, "htm", "html", ...
    QList<QPair<QString, QString>> UploadTags;  // tag name, "ATTRIBUTE,True" in table order
};

struct TCheckHooks {
    std::function<void(const QString &)> ShowStatus;  // "Checking Documents...", "Collating Results..."
    std::function<void(const QString &)> ShowItem;    // the document relative to the Documents folder
    std::function<void(const QString &)> ShowItemStatus; // the progress window's status: "Checking Document..."
    // How far the scan of the document is: the offset of the tag being read, of the document's length.
    std::function<void(qint32 at, qint32 length)> ShowProgress;
    std::function<bool()> Cancelled;                  // empty: never
};

struct TClassifiedTag {
    int Kind = 11;
    QString Link;
    qint32 Offset = 0;   // the link's 0-based position in the tag text
    QString Attribute;   // the attribute that holds the link, as "src"
};

TClassifiedTag ClassifyTag(const QString &tagText, const QList<QPair<QString, QString>> &uploadTags);

class TLinkChecker {
public:
    explicit TLinkChecker(TCheckSettings settings, TCheckHooks hooks = {});

    bool IsWebSiteFileType(const QString &file) const;
    // Scans every WebSite document of the folder (and its subfolders with recurse) into the results.
    void ScanFolder(const QString &folder, bool recurse, TCheckResults &results);
    void ScanDocument(const QString &file, TCheckResults &results);

    // The findings as the check tree lists them: CheckFolder keeps the link entries whose status is
    // not 2; CheckDocumentFile keeps those whose target is not an existing file. Both keep the
    // resources whose file exists. The answer is the number of findings kept.
    int CheckFolder(const QString &folder, bool recurse, QList<const TLinkDocList *> &errors,
                    QList<const TResourceDocList *> &resources, TCheckResults &results);
    int CheckDocumentFile(const QString &file, QList<const TLinkDocList *> &errors,
                          QList<const TResourceDocList *> &resources, TCheckResults &results);

    // The files the check left out, as its end summary names them.
    const QStringList &LeftOut() const { return m_leftOut.Texts(); }

private:
    void scanFolder(const TFolderBeneath &root, const QString &folder, bool recurse, TCheckResults &results);
    void scanDocument(const TFolderBeneath &root, const QString &file, TCheckResults &results);
    // Whether the target document holds an anchor of that name; one that can not be read holds none,
    // and is named in LeftOut().
    bool targetHoldsAnchor(const TFolderBeneath &root, const QString &document, const QString &target,
                           const QString &anchor);
    void checkLocalLink(const TFolderBeneath &root, const QString &document, const QString &text,
                        const QString &tag, qint32 tagOffset, int kind, QString link, const QString &baseHref,
                        TCheckResults &results);
    void recordExternalResource(const TFolderBeneath &root, const QString &document, const QString &tag,
                                qint32 tagOffset, int kind, const QString &link, TCheckResults &results);
    bool cancelled() const { return m_hooks.Cancelled && m_hooks.Cancelled(); }
    // The place of a link's target below the folder walked; the tag being checked looks each target
    // up once (forget() before the next tag).
    bool locate(const TFolderBeneath &root, const QString &path, TFolderBeneath::TPlace &place);
    bool isFileBelow(const TFolderBeneath &root, const QString &path);
    bool existsBelow(const TFolderBeneath &root, const QString &path);
    void forget() { m_located.Valid = false; }

    struct TLocated {
        bool Valid = false;
        QString Path;
        bool Found = false;
        TFolderBeneath::TPlace Place;
    };

    TCheckSettings m_settings;
    TFolderBeneath m_documents; // the Documents folder, opened once
    TCheckHooks m_hooks;
    TLeftOutList m_leftOut;
    TLocated m_located;
    // Whether a use of a link target found in place is recorded: a folder check lists none of them.
    bool m_keepUsesOfFound = true;
};
