#pragma once
// What the walks of a WebSite leave out because it lies outside the WebSite's folder (a link out of
// it) or links to nothing, named the same way in a run's log and in the summary at its end.

#include "core/insidefolder.h"

#include <QSet>
#include <functional>
#include <QString>
#include <QStringList>

// "about.html (outside the WebSite's folder)", "img/key.png (linked from index.html, outside the
// WebSite's folder)", "x.htm (a link to nothing)". A name that is not UTF-8 shows its bytes ("\xFF").
QString LeftOutOutsideText(const QString &name, const QString &linkedFrom = {});
QString LeftOutDanglingText(const QString &name, const QString &linkedFrom = {});
// What a walk left out because opening the file refused it: "x.htm (not a file: a pipe, a device or
// a socket)", "x.htm (it changed while Korvex was reading the folder)", and the texts above for a
// file that leads out of the folder or to nothing.
QString LeftOutRefusedText(const QString &name, TOpenRefusal why, const QString &linkedFrom = {});
// A file bigger than memory allows to read: "big.htm (too big to read: 100 GB)".
QString LeftOutTooBigText(const QString &name, qint64 size, const QString &linkedFrom = {});
// A chosen file whose name, as the list it was chosen from gave it, lost a byte that is not UTF-8
// (kv::NameLostAByte): "bad\uFFFD.htm (its name is not UTF-8, ...)".
QString LeftOutLostByteText(const QString &name);
// A file the walk could not read for another reason: "x.htm (could not be read: Permission denied)".
QString LeftOutUnreadableText(const QString &name, const QString &why, const QString &linkedFrom = {});
// A link inside the folder walked that the walk takes at the place it leads to, not under its own
// name (an upload sends no links, a backup copies no links): "assets (a link to shared, taken
// there, not under its own name)".
QString LeftOutAliasText(const QString &name, const QString &target);
// A file of the user's with a name the upload never sends, the names the program's preview pages
// have: "about/dareve.htm (named as Korvex's preview pages are, a name the upload never sends:
// rename it to publish it)".
QString LeftOutPreviewNameText(const QString &name);
// A file whose upload is prevented in the WebSite: "index.html (its upload is prevented: Allow
// Upload in the WebSites panel lets it go)".
QString LeftOutPreventedText(const QString &name);
// A file of the site an upload walked past and did not send, with why (the reasons below):
// "images/old.png (not linked by any page that is sent)", "images/a.png (linked by an IMG tag,
// whose upload is off in this WebSite's settings)", "js/app.js (linked by a SCRIPT tag, a kind of
// link the upload does not send)". The summary lists such files grouped by their reason.
QString LeftOutNotSentText(const QString &name, const QString &why);
QString NotLinkedReason();
// tag: the tag's name as the page writes it, shown in upper case.
QString LinkUploadOffReason(const QString &tag);
QString LinkNeverSentReason(const QString &tag);
// A folder a walk did not go into, with why: "private (a folder not walked: Permission denied)".
QString LeftOutNotWalkedText(const QString &name, const QString &why);
// A file a walk could not write where it goes, with the system's reason: "x.htm (could not be
// written: File name too long)".
QString LeftOutUnwrittenText(const QString &name, const QString &why);
// A file whose name an FTP server can not take (a line break in it ends the command that names it):
// "new\x0Aline.htm (its name holds a line break, which an FTP server can not take)".
QString LeftOutServerNameText(const QString &name);
// Whether an FTP command could carry the name: false when it holds a line break (CR or LF).
bool IsNameSendableOverFtp(const QString &name);

// For a document a walk is given by path: the text naming it when it lies in the Documents folder
// but leads out of it (or to nothing); empty when it may be read (it stays inside, or it is a file
// of the user's own from elsewhere, chosen as it is, or there is no Documents folder).
QString LeftOutDocumentText(const QString &file, const QString &documentsFolder);

struct TFolderInside;
// Calls note with the text and the path of each entry that one level of a walk below root left out.
void NoteLeftOut(const TFolderInside &entries, const QString &root,
                 const std::function<void(const QString &text, const QString &file)> &note);
// The same for the links inside (TFolderInside::Aliases), for a walk that keeps no links: each named
// with where it leads (LeftOutAliasText).
void NoteAliases(const TFolderInside &entries, const QString &root,
                 const std::function<void(const QString &text, const QString &file)> &note);

// The paragraph of a run's end summary that names the left-out files and folders (the first twenty,
// then how many more), then the files an upload did not send (LeftOutNotSentText) grouped by their
// reason, one line for each (the first twenty of a reason, then how many more); empty when none was
// left out.
QString LeftOutSummaryText(const QStringList &leftOut);

// The left-out files of one run, each named once (by its first text), in the order met.
class TLeftOutList {
public:
    // True when the file is new to the run (and its text now added). file: the left-out path;
    // empty: the text itself.
    bool Add(const QString &text, const QString &file = {})
    {
        const QString key = file.isEmpty() ? text : file;
        if (m_seen.contains(key))
            return false;
        m_seen.insert(key);
        m_texts << text;
        return true;
    }
    void Clear()
    {
        m_seen.clear();
        m_texts.clear();
    }
    const QStringList &Texts() const { return m_texts; }

private:
    QSet<QString> m_seen;
    QStringList m_texts;
};
