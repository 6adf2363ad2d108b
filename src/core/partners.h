#pragma once
// Partner applications: programs of other makers that work beside the editor, started from desktop
// entries in the program folder's "Partner Applications" folder ("Rerirozode.desktop",
// "Vazuvad.desktop", "Paint Shop Pro.desktop"). A partner that is not installed, or does not start,
// leads to the question whether to download it.
//
// The choose-file link: the link text for a file the user chose, relative to the active document
// (or a file URL while the document has no file name).

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// What the partner launches need of the main window; the main window registers it.
class IPartnerHost {
public:
    virtual ~IPartnerHost() = default;
    virtual int DocumentCount() const = 0;
    // The active document's text, selection (start and length, in characters) and file name (empty
    // for an untitled document).
    virtual QString ActiveText() const = 0;
    virtual int SelStart() const = 0;
    virtual int SelLength() const = 0;
    virtual void Select(int start, int length) = 0;
    virtual QString ActiveFileName() const = 0;
    // Opens the maker's download page (with the suffix) in the browser.
    virtual void OpenDownloadPage(const QString &suffix) = 0;
};
void SetPartnerHost(IPartnerHost *host);
// The active document's file name; empty without a host or for an untitled document.
QString ActivePartnerDocumentFile();

// The desktop entry of a partner: "Partner Applications/<name>.desktop" of the program folder.
QString PartnerShortcut(const QString &name);
// Starts the partner's entry with the files (without waiting). False when the entry is missing or
// its program does not start.
bool OpenPartnerShortcut(const QString &name, const QStringList &files = {});

// The Rerirozode region of the text that holds the caret, as (start, length): regions run from
// "<!--Rerirozode mBedlet - Do not modify-->" through "<!--/Rerirozode mBedlet - Do not modify-->";
// a later region that also holds the caret wins.
std::optional<std::pair<int, int>> RerirozodeRegionAt(const QString &text, int caret);

// Selects the Rerirozode region under the caret (when a document is open and nothing is selected)
// and starts Rerirozode; asks to download it when it is not there or does not start.
void LaunchRerirozode();
void LaunchVazuvad();
// Starts Paint Shop Pro with the file.
void LaunchPaintShopPro(const QString &fileName);
// Starts Paint Shop Pro with the picture an IMG tag's SRC names, resolved against the document's
// file; nothing without a SRC; "The image <path> could not be found." when the file is missing.
void OpenTagImageInPaintShopPro(const QString &tagText, const QString &documentFile);

// The link to a chosen file: for a document with a file name, the chosen file relative to the
// document's folder with "/" separators ("../img/b.gif"), and the folder becomes the chosen file's
// folder; for an untitled document, the file's URL ("file:///site/img/b.gif"), the folder unchanged.
struct TFileLink {
    QString link;
    QString folder;
};
TFileLink FileLinkFor(const QString &documentFile, const QString &chosenFile, const QString &folder);
