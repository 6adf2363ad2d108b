#pragma once
// Linking HTML files to style sheets: a LINK tag for each sheet to add goes into the head of every
// file, the LINK tags of the sheets to remove come out; a file that is open in the editor gets the
// same change in its open document. Files are changed in place atomically (a cut-off run never
// leaves half a file), byte for byte apart from the tag's line, and only when something changed.
// Read-only files and files that are not 8-bit text (UTF-16) are left alone and reported.
//
// TfrmLinkStyles is the progress dialog that runs a list of files, with Cancel between files.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class TKVDocument;

namespace kv::styles {

// What happened to one file.
enum class TLinkResult { Changed, Unchanged, Missing, Locked, ReadOnly, NotText, Failed };

// The tag that links a file to a sheet: <LINK REL="StyleSheet" HREF="relative path">, the path with "/".
QString LinkTagFor(const QString &htmlFile, const QString &sheetPath);

struct TLinkJob {
    QStringList SheetsToAdd;    // sheet file names
    QStringList SheetsToRemove; // sheet file names
    QString SheetFolder;        // folder of the sheets
    // The open document of a file, or none.
    std::function<TKVDocument *(const QString &)> OpenDocument;
    // True when another WebSite user has the file checked out.
    std::function<bool(const QString &)> CheckedOut;
};

// Processes one file.
TLinkResult LinkStylesIntoFile(const QString &file, const TLinkJob &job);
// Every file below the folder (symbolic links to folders are not followed) that the filter takes.
QStringList CollectFilesBelow(const QString &folder, const std::function<bool(const QString &)> &take);

class TfrmLinkStyles : public QDialog {
    Q_OBJECT
public:
    // Asks the open WebSite (when the WebSites panel exists) to back itself up.
    explicit TfrmLinkStyles(QWidget *parent = nullptr);

    QString TitleText;
    QStringList Files;
    TLinkJob Job;
    bool CancelRequested = false;
    bool SomeFilesLocked = false;
    QStringList NotChanged; // read-only, not text, or not written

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
