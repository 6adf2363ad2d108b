#pragma once
// Linking HTML files to style sheets: a LINK tag for each sheet to add goes into the head of every
// file, the LINK tags of the sheets to remove come out; a file that is open in the editor gets the
// same change in its open document. Files are changed in place atomically (a cut-off run never
// leaves half a file), byte for byte apart from the tag's line, and only when something changed.
// Read-only files and files that are not 8-bit text (UTF-16) are left alone and reported.
//
// The folder linked may be shared with others who change it meanwhile, so its walk goes as the
// WebSite's walks do (core/insidefolder.h): the folder is opened once, each level is listed and each
// page opened below it one part at a time, following no link and without blocking, and the page is
// read and written back through what was opened (and only while its name still holds that file). A
// link that leads out of the folder, a pipe or a device at a page's name, and a subfolder that became
// a link since it was listed are left out and named; nothing outside the folder is read or written.
// Each page is linked once, at its real place: a link inside the folder to a page or a folder is not
// walked under its own name, and a page's sheet path is written from where it really is. Preview
// pages the program writes are never linked.
//
// TfrmLinkStyles is the progress dialog that runs a list of files, with Cancel between files.

#include "core/filekey.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class TFolderBeneath;
class QProgressBar;
class QPushButton;
class TKVDocument;

namespace kv::styles {

// What happened to one file.
// LeftOut: not opened or not written back as it was listed (a link out of the folder, a pipe, a file
// swapped in meanwhile).
enum class TLinkResult { Changed, Unchanged, Missing, Locked, ReadOnly, NotText, Failed, LeftOut };

// The tag that links a file to a sheet: <LINK REL="StyleSheet" HREF="relative path">, the path with "/".
QString LinkTagFor(const QString &htmlFile, const QString &sheetPath);

struct TLinkJob {
    QStringList SheetsToAdd;    // sheet file names
    QStringList SheetsToRemove; // sheet file names
    QString SheetFolder;        // folder of the sheets
    // The open documents of a file, found by the file that was read (read: its device and inode)
    // whatever name they were opened by (TMDI::DocumentsOfChangedFile); asked before the file is
    // written, and given the same change once it is.
    std::function<QList<TKVDocument *>(const QString &file, const TFileKey &read)> OpenDocuments;
    // True when another WebSite user has the file checked out.
    std::function<bool(const QString &)> CheckedOut;
};

// Processes one file that lies in root, opened below it; *leftOut names a file left out, with why.
TLinkResult LinkStylesIntoFile(const TFolderBeneath &root, const QString &file, const TLinkJob &job,
                               QString *leftOut = nullptr);
// Processes one file in its own folder (a link at its name that leads out of it is left out).
TLinkResult LinkStylesIntoFile(const QString &file, const TLinkJob &job, QString *leftOut = nullptr);
// Every file below the folder that the filter takes, walked below the folder's descriptor: links
// inside it to files and folders are not walked under their own names; *leftOut receives what the
// walk left out, each named with why.
QStringList CollectFilesBelow(const QString &folder, const std::function<bool(const QString &)> &take,
                              QStringList *leftOut = nullptr);

class TfrmLinkStyles : public QDialog {
    Q_OBJECT
public:
    // Asks the open WebSite (when the WebSites panel exists) to back itself up.
    explicit TfrmLinkStyles(QWidget *parent = nullptr);

    QString TitleText;
    // The folder the files lie in: each is opened below it, and one that leads out of it is left out.
    // Empty: each file in its own folder.
    QString Folder;
    QStringList Files;
    TLinkJob Job;
    bool CancelRequested = false;
    bool SomeFilesLocked = false;
    QStringList NotChanged; // read-only, not text, or not written
    QStringList LeftOut;    // what the walk and the run left out, each named with why

    void SetUpProgress();
    // Runs the batch now (the dialog's timer calls it once it shows).
    void RunBatch();

private:
    QLabel *m_file;
    QLabel *m_count;
    QProgressBar *m_progress;
    QPushButton *m_cancel;
};

} // namespace kv::styles
