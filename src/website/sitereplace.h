#pragma once
// WebSite-wide changes to many documents at once: replacing a text in every document of a folder
// tree or of a list, and giving every document a new BODY tag. Only files of the WebSite's types are
// touched, each once per pass whichever names reach it (a link to a page, a second hard link). Each
// file is read, changed and written back atomically in the encoding it came in (ReadDocumentText,
// WriteDocumentText), every byte outside the change as it was, and the writes of a pass are flushed
// to disk together at its end; a file without a change is not written, and one that can not be
// written back without a loss is left as it was and listed in Failures(). A document that is also
// open in the editor gets the same change in its buffer through a hook, where it can be undone; the
// open document is not saved by a text replacement.
//
// The walks stay inside the WebSite's Documents folder, which may change while it is walked (a
// shared site): the folder is opened once, and each document is opened once below it, without
// following a link or blocking, then read and written back through what was opened (written only
// while its name still names the file that was read). A file link that resolves outside the folder
// or to nothing, a pipe or a device, a file that changed while it was opened or written, one too big
// for memory, and one that can not be read are left as they are and named in LeftOut() for the
// pass's end summary; each folder the walk does not go into (one that can not be listed or entered)
// is named there with why. A link inside the folder to a page or a folder is another name of what
// the pass changes at its own place (core/insidefolder.h), and what a change names relative to a page
// (a BODY background) is named from there. Preview pages are never changed. Files of a list that lie in the
// Documents folder are held to the same rule; a file of the user's own from elsewhere is opened as it
// was chosen. Names that are not UTF-8 are read and written under their own bytes.

#include "core/filekey.h"
#include "core/filetext.h"
#include "core/insidefolder.h"
#include "website/leftout.h"

#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace kv {
class TBatchedWrites;
}

// Builds a document's new HEAD content from its present one (the text between "<HEAD>" and
// "</HEAD>"), as the document information dialog does in its multi-file mode; an empty answer
// leaves the document's head as it is.
using THeadBuilder = std::function<QString(const QString &head)>;

// The hooks that give an open document of a page the change made to its file are called once the
// file is written, with the page's name as the pass reached it and the file that was read (read: its
// device and inode when the pass opened it): the open document of that page is the one that read that
// very file, whatever name it was opened by (TMDI::DocumentsOfChangedFile). With no such document
// they do nothing.
struct TSiteReplaceHooks {
    std::function<void(const QString &)> ShowItem;   // the file relative to the Documents folder
    std::function<void(const QString &)> ShowStatus; // "Updating Document Properties..."
    std::function<bool()> Cancelled;                 // empty: never
    // The same replacement in the open document's buffer, from its start (not counted, not saved).
    std::function<void(const QString &file, const TFileKey &read, const QString &find, bool wholeWord,
                       bool matchCase, const QString &replacement)>
        ReplaceInOpenDocument;
    // The first tag that starts with tagStart replaced in the open document.
    std::function<void(const QString &file, const TFileKey &read, const QString &tagStart, const QString &newTag)>
        ReplaceTagInOpenDocument;
    // The same HEAD update in the open document's buffer (undoable, not saved).
    std::function<void(const QString &file, const TFileKey &read, const THeadBuilder &build)> UpdateHeadInOpenDocument;
};

// The first "<HEAD>" ... "</HEAD>" region of the text (found without case) with its inner text
// rebuilt; false (the text unchanged) when the text has no such region or the builder answers an
// empty text.
bool ReplaceHeadText(QString &text, const THeadBuilder &build);

// Replaces every match in the text, searching on after each inserted text; whole words are bounded
// by characters that are not letters, digits or "_". Returns the number of matches.
int ReplaceTextCounted(QString &text, const QString &find, bool wholeWord, bool matchCase, const QString &replacement);

// "Korvex did not make any changes." or "Korvex has made <n> changes.".
QString SiteReplaceResultText(int count);
// The same, followed by the paragraph that names what the pass left out (LeftOutSummaryText) when
// it left out any file or folder: a pass that did not reach every page never reads as complete.
QString SiteReplaceResultText(int count, const QStringList &leftOut);

class TSiteReplace {
public:
    TSiteReplace(QString documentsFolder, QStringList extensions, TSiteReplaceHooks hooks = {});

    bool IsWebSiteFileType(const QString &file) const;

    // The number of replacements; -1 as error is never used: a file that can not be read or
    // written counts nothing and is listed in Failures() or LeftOut(). ReplaceInFile and the other
    // single-file calls open the file as the list passes do.
    int ReplaceInFile(const QString &file, const QString &find, bool wholeWord, bool matchCase,
                      const QString &replacement);
    int ReplaceInFolderTree(const QString &folder, const QString &find, bool wholeWord, bool matchCase,
                            const QString &replacement);
    int ReplaceInFiles(const QStringList &files, const QString &find, bool wholeWord, bool matchCase,
                       const QString &replacement);

    // The first tag starting with tagStart (without case) replaced by newTag; false when the file
    // has no such tag or can not be written.
    bool ReplaceFirstTagInFile(const QString &file, const QString &tagStart, const QString &newTag);
    // The BODY tag given to the file, its BACKGROUND made relative to the file.
    bool UpdateBodyOfFile(const QString &file, const QString &bodyTag);
    int UpdateBodyInFolderTree(const QString &folder, const QString &bodyTag);
    int UpdateBodyInFiles(const QStringList &files, const QString &bodyTag);
    // The HEAD information: each file's head rebuilt by the builder. A file whose head can not be
    // updated is left as it was and the next file follows. The number of files changed.
    bool UpdateHeadOfFile(const QString &file, const THeadBuilder &build);
    int UpdateHeadInFolderTree(const QString &folder, const THeadBuilder &build);
    int UpdateHeadInFiles(const QStringList &files, const THeadBuilder &build);

    QStringList Failures() const { return m_failures; }
    // The files the pass left out, as its end summary names them.
    const QStringList &LeftOut() const { return m_leftOut.Texts(); }

private:
    // One document's change to its text: the number of changes made (written back when more than
    // none), or -1 when the document is left as it is and its open copy too.
    using TChange = std::function<int(QString &text)>;
    using TUpdate = std::function<int(const TFolderBeneath &root, const QString &file)>;

    int replaceIn(const TFolderBeneath &root, const QString &file, const QString &find, bool wholeWord,
                  bool matchCase, const QString &replacement);
    // tagFor: the new tag, asked once the file is opened (m_place is known then).
    bool replaceFirstTagIn(const TFolderBeneath &root, const QString &file, const QString &tagStart,
                           const std::function<QString()> &tagFor);
    bool updateBodyOf(const TFolderBeneath &root, const QString &file, const QString &bodyTag);
    bool updateHeadOf(const TFolderBeneath &root, const QString &file, const THeadBuilder &build);
    // Opens the file (below root when it lies there), reads it, changes it and writes it back; then
    // gives the open document the same change (openChange, with the file that was read) unless
    // change answered -1. mayChange, when given, looks at the file's bytes first: false means no
    // change can be made in it (as change answering 0), and the file is not read as text.
    int changeDocument(const TFolderBeneath &root, const QString &file, bool propertiesStatus, const TChange &change,
                       const std::function<void(const TFileKey &read)> &openChange,
                       const std::function<bool(QByteArrayView bytes)> &mayChange = {});
    // Runs update on every document of the WebSite's types below folder, or in files; sums its answers.
    int UpdateInFolderTree(const QString &folder, const TUpdate &update);
    int UpdateInFiles(const QStringList &files, const TUpdate &update);
    int walkInside(const TFolderBeneath &root, const QString &folder, const TUpdate &update);
    void leaveOut(const QString &text, const QString &file);
    // Each pass changes a page once, whichever names reach it: false when the opened file was met
    // before in this pass.
    bool firstVisit(const TOpenedFile &opened);
    void startPass();
    // Flushes the pass's writes; a failure is listed in Failures().
    void finishPass(kv::TBatchedWrites &batch);
    bool cancelled() const { return m_hooks.Cancelled && m_hooks.Cancelled(); }

    QString m_documents;
    TFolderBeneath m_documentsRoot; // the Documents folder, opened once
    QStringList m_extensions;
    TSiteReplaceHooks m_hooks;
    QStringList m_failures;
    TLeftOutList m_leftOut;
    QSet<QPair<quint64, quint64>> m_visitedFiles; // device and inode
    QSet<QString> m_visitedPaths;                // resolved paths
    QString m_place; // where the document being changed really is (TFolderBeneath::PlaceOf)
};

// A whole document file as text, and back in the same encoding (atomically): every byte the change
// did not touch is written as it was. A file that can not be written back so (UTF-16 text with an
// odd last byte, a new character its encoding cannot hold) is left as it was, and the writing fails
// with a message that names it. Both work through a file that is open, so that what is written back
// is the file that was read, in its place (TOpenedFile::WriteBack).
struct TDocumentText : kv::TFileText {};
bool ReadDocumentText(const TOpenedFile &file, TDocumentText &document, QString *error = nullptr);
bool WriteDocumentText(const TOpenedFile &file, const TDocumentText &document, QString *error = nullptr);

// Opens a document a pass was given by its path: below documents (the Documents folder, open) when
// its name lies there, so that a link out of it, a pipe or a file swapped in is refused; else (a
// file of the user's own from elsewhere, or no Documents folder) as it was chosen (OpenRegularFile).
// toRead: the document is only read, never written back (TFolderBeneath::OpenToRead).
TOpenedFile OpenWebSiteDocument(const QString &file, const TFolderBeneath &documents, bool toRead = false);

// The document's name in a pass's messages: below the folder ("sub/page.htm") when it lies there,
// else its cleaned path; bytes that are not UTF-8 kept (the left-out texts show them escaped).
QString DocumentNameBelow(const QString &file, const TFolderBeneath &root);

// Reads an opened document whole. False, with *leftOut the text that names it for a pass's left-out
// list, when it was not opened (its refusal), is bigger than memory allows, or can not be read.
bool ReadOpenedDocument(const TOpenedFile &file, const QString &name, TDocumentText &document, QString &leftOut,
                        const QString &linkedFrom = {});

// True when the name the file was opened by no longer names that file (it was replaced, removed, or
// made a link to another one): a write back that failed then left it as it was on purpose.
bool ChangedSinceOpened(const TOpenedFile &file);
