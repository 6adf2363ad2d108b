#pragma once
// Bookmarks: a browser's bookmark export (the bookmark HTML file every browser writes) is converted
// once into a folder tree of small text files (".lnk": the title, CR LF, the address) in the
// per-user "Netscape Shortcuts" folder. The panel browses it and turns the chosen entry into a link
// in the active document. (A second source of "*.url" favourites, a folder the Windows browser
// fills, has no counterpart here and is left out.)

#include <QString>
#include <QWidget>

#include <functional>

class QToolButton;
class QMenu;
class TPTShellList;

// The store's root: the program folder + "Netscape Shortcuts"; its marker file "Files.id".
QString ShortcutStoreRoot();

// A heading or title as one file-name part inside its folder: "/" and NUL become "_", and a name
// that is empty, "." or ".." gets a "_" in front, so that no name leaves its folder.
QString StoreNamePart(const QString &text);

// Converts the bookmark text into the store below root (created with its marker). Folder headings
// become folders, bookmarks files; a surplus "</DL>" never climbs above root. Answers the number
// of bookmarks written.
int ImportBookmarkText(const QString &html, const QString &root);
// The bookmark file: the option NetscapeBookmark when that file exists, else the user is asked
// to find it ("Your Netscape Bookmarks file could not be found. ..."); empty when there is none.
QString FindNetscapeBookmarkFile();
// Empties the store and converts the bookmark file (marker written even when there is none).
void ImportNetscapeBookmarks();
// Deletes the marker, every "*.lnk" and every sub-folder's tree of the folder; other files stay,
// and links are removed, never followed.
void ClearShortcutFolder(const QString &folder);

// A bookmark file's title and address.
bool ReadBookmarkFile(const QString &file, QString &title, QString &address);

// "<A HREF="address">label before its first full stop</A>"; with a document the address is made
// relative to it (and an existing local file becomes a file URL).
QString BuildBookmarkLink(const QString &address, const QString &label, bool documentOpen,
                          const QString &documentFile);

// What the panels need of the document window.
struct TDocumentAccess {
    std::function<bool()> DocumentOpen;
    std::function<QString()> DocumentFileName;
    std::function<QString()> SelectedText;
    // Puts the text in place of the selection (one undo step).
    std::function<void(const QString &text)> InsertText;
    std::function<bool(const QString &file)> OpenDocumentFile;
};

class TFavouritesPanel : public QWidget {
    Q_OBJECT
public:
    TFavouritesPanel(const TDocumentAccess &document, QWidget *parent = nullptr);

    TPTShellList *ptlstNSFaves;
    QToolButton *btnInsert, *btnNSUp;

    // Insert (button and double-click) on the bookmark list; false when nothing was inserted.
    bool InsertSelected();
    void UpOneLevel();
    // "Reload Bookmarks".
    void ReloadBookmarks();
    // The link of an entry of the list (empty for a folder or an unreadable file).
    QString LinkOf(const QString &path) const;
    // The address of an entry of the list (empty for a folder or an unreadable file).
    static QString AddressOf(const QString &path);
    // The list's pop-up menu (the caller owns it): "View Page", "Reload Bookmarks", "Refresh".
    QMenu *CreateListMenu();
    // Whether the window can show a page now, and showing the page of an address ("View Page");
    // unset: it can not.
    std::function<bool()> CanViewPage;
    std::function<void(const QString &address)> ViewPage;
    // Shows a text on the main window's status bar (an empty text clears it); unset: nothing shown.
    std::function<void(const QString &text)> ShowStatus;

private:
    void updateUpButtons();
    TDocumentAccess m_document;
};
