#pragma once
// The resource panels' area: the docks' commands (the View menu's "Resource Manager" items, the
// configurations, the toggle and its help), the View command of every panel of the table whose
// command is not waiting (areas that bring a panel only register it), the Internet Files panel,
// the conversation "KVEXDDE" and the main window's F11.

#include <QString>

#include <functional>

struct FTP_SITE_INFO;
class TResourceDocks;

namespace kv::ui {
struct TAreaSetup;
}

namespace kv::panels {

class TDdeServer;

// What the area needs of the main window.
struct TPanelsParts {
    // Opens a file as a document (the conversation's macros).
    std::function<bool(const QString &fileName)> OpenDocumentFile;
    // Opens the local copy of a remote file as a remote document (the Internet Files panel).
    std::function<void(const QString &local, const QString &remote, const FTP_SITE_INFO &site)> OpenRemoteFile;
    // Whether a document is open, and giving the document window the focus (F11).
    std::function<bool()> DocumentOpen;
    std::function<void()> FocusDocument;
    // Esc in the main window calls `stop` while `busy` answers true (the Internet Files panel's
    // connection attempts and transfers).
    std::function<void(std::function<bool()> busy, std::function<void()> stop)> SetConnectionCancelHook;
    // The active document's file name (empty for an untitled one).
    std::function<QString()> DocumentFileName;
};

struct TPanelsArea {
    TResourceDocks *Docks = nullptr;
    TDdeServer *Dde = nullptr;
};

TPanelsArea SetupArea(const kv::ui::TAreaSetup &setup, const TPanelsParts &parts);

} // namespace kv::panels
