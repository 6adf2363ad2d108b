#pragma once
// How the window areas of the program (the document window, the panels, the tag dialogs, the style
// sheets, the image tools, the preferences, the WebSites windows) plug into the main window. Each
// area has one set-up function that takes a TAreaSetup: it routes the commands it owns to their
// handlers and adds the tool panels it owns; the main window calls each area's set-up and knows no
// area's inside. The command table stays the one list of commands; the commands whose window is not
// in the program yet are listed in waitingcommands.inc, shown disabled with a hint that says so.

#include <QList>
#include <QString>

#include <functional>

class QMainWindow;
class QWidget;
class TToolPanel;
class TfrmChild;
class TKVPreferences;

namespace kv::ui {

// Where an area routes its commands: one handler per command name.
class ICommandRoutes {
public:
    virtual ~ICommandRoutes() = default;
    // Routes the command to the handler; with `needsDocument` the handler runs only while a document
    // is open. A command has one handler: a second route for it is refused (false, and reported).
    virtual bool Route(const QString &name, std::function<void()> handler, bool needsDocument = true) = 0;
    // Whether the command has a handler.
    virtual bool IsHandled(const QString &name) const = 0;
    // Runs the command's handler as its menu item would; false when there is none or it did not run.
    virtual bool Run(const QString &name) = 0;
};

// What a resource panel is: its component name, caption, the subkey of "Config\Resource" that
// holds its place, the dock it is first built into and its order there.
struct TResourcePanelInfo {
    QString Name;
    QString Caption;
    QString Subkey;
    bool Left = true;
    int DockPosition = 0;
    QString HelpTopic; // the topic its help button shows; none when empty
};

// What a panel does itself when the docks change around it; every step may be empty. Each runs
// only once the panel is built.
struct TPanelEvents {
    // The panel is about to be dragged to another place (Local Files hides its folder tree).
    std::function<void(TToolPanel *)> BeginDockChange;
    // The panel came to another place: a dock of the other side, a floating window or back.
    std::function<void(TToolPanel *)> DockChanged;
    // The panel was shown or hidden.
    std::function<void(TToolPanel *)> VisibleChanged;
    // The file-type filters of the options changed: lists that filter files take the new ones.
    std::function<void(TToolPanel *)> FileFiltersChanged;
};

// The controls of the panels that take part in text drags between panels. Which drags the docks
// let through depends on the control the drag started from and the one it is dropped on.
enum class TDropControl {
    None,
    MainWindow,
    LocalFilesList,
    LocalFilesTree,
    InternetSiteTree,
    InternetFilesList,
    WebSitesTree,
    WebSiteDocumentsList,
    ClipboardGrid,
};

// Where an area adds its tool panels.
class IPanelSite {
public:
    virtual ~IPanelSite() = default;
    // A panel's builder fills its contents (the panel is already in its dock, hidden).
    using TFill = std::function<void(TToolPanel *)>;
    // Makes the kind of panel known; it is built on first use or at start-up when it was visible.
    virtual void RegisterPanel(const TResourcePanelInfo &info, TFill fill) = 0;
    // Builds the panel on first use, else shows or hides it.
    virtual void TogglePanel(const QString &name) = 0;
    // The steps a registered panel takes when the docks change around it.
    virtual void SetPanelEvents(const QString &name, TPanelEvents events)
    {
        (void)name;
        (void)events;
    }
    // A control of a panel (a list, a tree, a grid) that drags between panels start from or end
    // on: the docks refuse the drops the panels do not exchange. Called by a panel's builder.
    virtual void RegisterDropControl(QWidget *control, TDropControl role)
    {
        (void)control;
        (void)role;
    }
};

// A page an area brings to the Preferences dialog (ui/preferences). The dialog's tree is fixed: a
// page fills one of its nodes, named by the node's caption ("Appearance", "HTML Syntax Coloring",
// "Tag Coloring"); a node that no area fills shows that its page is not available yet. With the page
// come the two steps that move its settings record of the transfer object (ui/preferences/
// preferences.h) between the stores and the record: Load runs when the dialog opens and Save on OK,
// each at the place the node has in the dialog's loading and writing orders, each guarded on its own.
struct TOptionPage {
    QString Node;
    // Makes the page embedded in the host panel (TfrmChild::MakeEmbedded) and fills it from the
    // transfer object; the dialog shows it, and calls SaveToPreferences before it frees it.
    std::function<TfrmChild *(QWidget *host, TKVPreferences &prefs)> Make;
    std::function<void(TKVPreferences &prefs)> Load; // may be empty
    std::function<void(TKVPreferences &prefs)> Save; // may be empty
};

// Where an area adds its option pages; the Preferences dialog reads them when it opens.
class IOptionPageSite {
public:
    virtual ~IOptionPageSite() = default;
    // One page per node: a second page for a node is refused (false).
    virtual bool RegisterOptionPage(TOptionPage page) = 0;
    // The page of the node (compared exactly), or nullptr.
    virtual const TOptionPage *OptionPage(const QString &node) const = 0;
};

// The option pages of the program, kept by the main window for the areas it sets up.
class TOptionPageList : public IOptionPageSite {
public:
    bool RegisterOptionPage(TOptionPage page) override;
    const TOptionPage *OptionPage(const QString &node) const override;

private:
    QList<TOptionPage> m_pages;
};

// What the main window gives each area's set-up.
struct TAreaSetup {
    QMainWindow *Window = nullptr; // owns the command actions (named after their commands)
    ICommandRoutes *Commands = nullptr;
    IPanelSite *Panels = nullptr;
    IOptionPageSite *OptionPages = nullptr;
    // Shows a text on the start-up splash window while there is one (an area building its panel
    // during the start-up says what takes long); may be empty.
    std::function<void(const QString &text)> SplashStatus = {};
};

// A command of the table whose window is not in the program yet, and the area that will bring it.
struct TWaitingCommand {
    const char *Name;
    const char *Area;
};

// Every waiting command.
const QList<TWaitingCommand> &waitingCommands();
// The row of the command, or nullptr when it is not waiting.
const TWaitingCommand *findWaitingCommand(const QString &name);
// The status hint of a waiting command: its own hint, then that it is not available yet.
QString waitingHint(const QString &hint);

// The property that marks an action or button of a waiting command.
inline constexpr const char *kWaitingProperty = "kvWaiting";

} // namespace kv::ui
