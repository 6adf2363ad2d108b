#pragma once
// WebSite-wide changes to many documents at once: replacing a text in every document of a folder
// tree or of a list, and giving every document a new BODY tag. Only files of the WebSite's types are
// touched. Each file is read, changed and written back atomically in the encoding it came in
// (kv::ReadFileText, kv::WriteFileText), every byte outside the change as it was; a file without a
// change is not written, and one that can not be written back without a loss is left as it was and
// listed in Failures(). A document that is also open in the editor gets the same change in its
// buffer through a hook, where it can be undone; the open document is not saved by a text
// replacement.
//
// The walks stay inside the WebSite's Documents folder: a file link that resolves outside it or to
// nothing is neither read nor rewritten, and links to folders are not walked into; each file left
// out is named in LeftOut() for the pass's end summary. Files of a list that lie in the Documents
// folder are held to the same rule.

#include "core/filetext.h"
#include "website/leftout.h"

#include <QString>
#include <QStringList>

#include <functional>

// Builds a document's new HEAD content from its present one (the text between "<HEAD>" and
// "</HEAD>"), as the document information dialog does in its multi-file mode; an empty answer
// leaves the document's head as it is.
using THeadBuilder = std::function<QString(const QString &head)>;

struct TSiteReplaceHooks {
    std::function<void(const QString &)> ShowItem;   // the file relative to the Documents folder
    std::function<void(const QString &)> ShowStatus; // "Updating Document Properties..."
    std::function<bool()> Cancelled;                 // empty: never
    std::function<bool(const QString &)> IsDocumentOpen;
    // The same replacement in the open document's buffer, from its start (not counted, not saved).
    std::function<void(const QString &file, const QString &find, bool wholeWord, bool matchCase,
                       const QString &replacement)>
        ReplaceInOpenDocument;
    // The first tag that starts with tagStart replaced in the open document, which is then saved.
    std::function<void(const QString &file, const QString &tagStart, const QString &newTag)> ReplaceTagInOpenDocument;
    // The same HEAD update in the open document's buffer (undoable, not saved).
    std::function<void(const QString &file, const THeadBuilder &build)> UpdateHeadInOpenDocument;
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

struct TDocumentText;

class TSiteReplace {
public:
    TSiteReplace(QString documentsFolder, QStringList extensions, TSiteReplaceHooks hooks = {});

    bool IsWebSiteFileType(const QString &file) const;

    // The number of replacements; -1 as error is never used: a file that can not be read or
    // written counts nothing and is listed in Failures().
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
    // Runs update on every document of the WebSite's types below folder, or in files; sums its answers.
    int UpdateInFolderTree(const QString &folder, const std::function<int(const QString &)> &update);
    int UpdateInFiles(const QStringList &files, const std::function<int(const QString &)> &update);
    int walkInside(const QString &folder, const QString &within, const std::function<int(const QString &)> &update);
    // The folder a walk stays in: the Documents folder, else the walk's own folder.
    QString root(const QString &folder) const;
    void leaveOut(const QString &text, const QString &file);
    bool staysInside(const QString &file);
    bool cancelled() const { return m_hooks.Cancelled && m_hooks.Cancelled(); }
    void showItem(const QString &file) const;
    // Shows the file as the one being updated and reads it; a file that cannot be read is a failure.
    bool readForUpdate(const QString &file, TDocumentText &document);

    QString m_documents;
    QStringList m_extensions;
    TSiteReplaceHooks m_hooks;
    QStringList m_failures;
    TLeftOutList m_leftOut;
};

// A whole document file as text, and back in the same encoding (atomically): every byte the change
// did not touch is written as it was. A file that can not be written back so (UTF-16 text with an
// odd last byte, a new character its encoding cannot hold) is left as it was, and the writing fails
// with a message that names it.
struct TDocumentText : kv::TFileText {};
bool ReadDocumentText(const QString &file, TDocumentText &document, QString *error = nullptr);
bool WriteDocumentText(const QString &file, const TDocumentText &document, QString *error = nullptr);
