#pragma once
// Small services that many windows share: the status text and the caret position of the main window
// (through the host it registers), the installed web browsers, the toolbar's button table, the
// sibling Express edition, the busy cursor, the document-kind names and the drag objects of the main
// window's panels. Event sounds are in core/sounds.h.

#include "core/documenttype.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QMimeData;

// --- document kinds -------------------------------------------------------------------------------
// "Default", "HTML File", "CSS File", "JavaScript File", "VBScript File", "ASP File", "Text File".
const QStringList &DocumentTypeNames();

// --- the main window's status bar and position panel ------------------------------------------------
class IApplicationHost {
public:
    virtual ~IApplicationHost() = default;
    // Shows the text in the status panel and repaints it at once.
    virtual void SetStatusPanelText(const QString &text) = 0;
    // Shows column + 1, " : ", line + 1 (both 0-based).
    virtual void ShowCaretPosition(int column, int line) = 0;
};
// The main window registers itself (nullptr: none; the services then do nothing).
void SetApplicationHost(IApplicationHost *host);

// The status panel shows two blanks followed by the message.
void ShowStatusText(const QString &message);
// Passed on unchanged (column, then line, 0-based, as the document window gives them).
void ReportCaretPosition(int column, int line);

// --- web browsers -----------------------------------------------------------------------------------
// Clears the list and fills it with one line per installed web browser, caption "|" program path:
// the applications whose desktop entries handle x-scheme-handler/http and whose programs exist, the
// default browser first (`xdg-settings get default-web-browser` when that tool is there, else the
// default application of x-scheme-handler/http), the others in the order of their desktop file ids.
// True when any was found.
bool FindWebBrowsers(QStringList &list);

// The generation of the system browser control: 4 when the probe the program registers at start-up
// answers that one can be made, else -1 (also without a probe).
int GetIEVersion();
void SetBrowserControlProbe(std::function<bool()> probe);
// The system browser control's name as the user sees it: the web engine the program embeds.
QString BrowserControlName();

// --- the toolbar's button table ---------------------------------------------------------------------
struct TButtonDetails {
    QPointer<QAction> Button;            // the toolbar's action for this command, set by the main window
    std::function<void()> OnClick;
    std::function<void()> OnMouseUp;
    QString Hint;                        // short text "|" long text
    int ImageIndex = -1;
};
inline constexpr int ButtonSlotCount = 86;
// Slot 0 to 85; nullptr for an empty slot or a number outside the table.
TButtonDetails *ButtonSlot(int slot);
// Puts details into a slot (an empty optional empties it). Numbers outside the table are ignored.
void SetButtonSlot(int slot, std::optional<TButtonDetails> details);
// Enables or disables the slot's button when the slot holds details and the button exists.
void SetToolbarButtonEnabled(int slot, bool enabled);

// --- the Express edition ----------------------------------------------------------------------------
// The value "Path" of HKEY_CURRENT_USER "\Software\Tolvane\Korvex Express\General"; empty when the key
// does not open.
QString GetExpressEditionPath();
// Starts the Express edition without waiting; true when it started.
bool LaunchExpressEdition();

// --- companion libraries ----------------------------------------------------------------------------
// The editing components are linked into the program: there is nothing to register.
void RegisterComServer(const QString &library, const QString &registrationProgram);
void RegisterComServers();

// --- the busy cursor --------------------------------------------------------------------------------
// With the option AnimCursor on, the busy cursor becomes the desktop theme's animated busy cursor
// (an arrow with a turning sign). With it off nothing changes.
void LoadAnimatedCursor();

// --- drag objects -----------------------------------------------------------------------------------
enum class TDragKind { FileTree, WebSiteTree, InternetTree };
// The private MIME type of a drag kind.
QString DragMimeType(TDragKind kind);
// A drag's data: the dragged item (path or address) under the kind's type, and as plain text.
QMimeData *MakeDragData(TDragKind kind, const QString &item);
// The dragged item when the data is a drag of that kind.
std::optional<QString> DraggedItem(const QMimeData *data, TDragKind kind);
