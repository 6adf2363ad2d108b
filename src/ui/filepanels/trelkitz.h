#pragma once
// The external tools ("Trelkitz"): one freedesktop .desktop file per tool, directly in the per-user
// tools folder, which is the only store. The manager keeps the "  &Trelkitz" menu of the menu bar in
// step with the folder through a folder watcher (a worker thread whose notifications arrive queued on
// the main thread), starts a tool with its parameters and working folder, and creates one through
// the "Create Trelkit" dialog. A tool may be any program or document; an add-on library (a shared
// library with the C entry point of korvexplugin.h) is run inside the program.

#include "core/desktopentries.h"

#include <QDialog>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IAutomationHost;
class QAction;
class QLineEdit;
class QMenuBar;
class QToolButton;
class TChangeHandlerThread;
class TPTShellList;

// One tool, as read from its file.
struct TTrelkit {
    QString Name;          // the file name without its extension: the menu caption
    QString Target;        // the program or document to open
    QString WorkingFolder; // the start-up folder
    QString Parameters;    // the command-line parameters (the link's description)
    QString Arguments;     // the arguments of the file's own command line (the program writes none)
    QString Icon;          // the file's icon, as it names it
    QString File;          // the tool file itself
};

// Reads a tool file; false when it can not be read.
bool LoadTrelkit(const QString &file, TTrelkit &tool);
// Expands %NAME% references from the environment; an unknown name stays as it is.
QString ExpandEnvironmentStrings(const QString &text);

// The arguments of a tool file's command line (desktop-entry quoting) with their field codes
// expanded for the current document (its file; empty: none), as the desktop expands them: %f and %F
// give its path, %u and %U its file: URL, and a word that is only such a code goes when there is no
// document; %i gives "--icon" and the tool's icon as two words (nothing without an icon), %c the
// tool's name, %k the tool file; %% gives "%"; the deprecated codes go. A code stays one argument
// alone or inside a longer word; a code inside quoted text is refused (kv::expandExecLine).
kv::ExecExpansion ExpandFieldCodes(const TTrelkit &tool, const QString &document);

// What the parameters of a tool ask for besides their words: "$SAVE" saves the current document
// first, "$CLOSEALL" closes the other documents first, "$NAME" is the current document's path.
struct TToolTokens {
    bool Save = false;
    bool CloseOthers = false;
    bool Name = false;
};
TToolTokens ToolTokensOf(const QString &parameters);
// The parameters split as a command line, as the command line is split, each "$NAME" replaced by
// the document's path (a word that was only "$NAME" goes when there is none) and the words "$SAVE"
// and "$CLOSEALL" taken out; "$NAME" inside quoted text is refused, as a field code is.
kv::ExecExpansion ExpandParameters(const QString &parameters, const QString &document);

// What the tools may ask of the documents; each unset part does nothing.
struct TToolDocuments {
    // The current document's file; empty when there is no document or it has no file yet.
    std::function<QString()> CurrentFile;
    // Saves the current document when it has changes or no file yet; false when it was not saved
    // (the user was told why, or cancelled).
    std::function<bool()> SaveCurrent;
    // Closes every document but the current one after the save question; false when the user kept
    // one open.
    std::function<bool()> CloseOthers;
    // A tool that was given this file has ended and changed it: the document that shows it follows.
    std::function<void(const QString &file, const QString &tool)> FileChanged;
};
// Whether a tool name can be a file name inside the tools folder (no "/", not "." or "..", not
// empty).
bool IsValidToolName(const QString &name);

class TTrelkitz : public QObject {
    Q_OBJECT
public:
    // Builds the menu at position `index` of the menu bar and starts watching `folder`.
    TTrelkitz(QMenuBar *menuBar, const QString &folder, int index, QObject *parent = nullptr);
    ~TTrelkitz() override;

    QString Folder() const { return m_folder; }
    QMenu *MenuRoot() const { return m_menu; }
    const QList<TTrelkit> &Tools() const { return m_tools; }

    // Scans the folder and brings the menu in line with it (once at start, then on every change).
    void DirectoryChanged();
    // "&Create Trelkitz ...": the dialog, then the tool file; the menu follows through the watch.
    void CreateTool();
    // Writes the tool file for the dialog's values; false (and the message) when it can not.
    bool CreateToolFile(const QString &description, const QString &fileName, const QString &workingDir,
                        const QString &parameters);
    // Starts the tool of a menu item (or by name); a failure is shown, naming the program. The
    // command line is the file's own (its field codes expanded for the current document) followed,
    // unless a field code places the document, by the parameters with their tokens: $CLOSEALL
    // and $SAVE are done first (the tool does not start when the user keeps a document open or
    // the save fails), $NAME is the document's path. %NAME% references in the target and the
    // working folder are expanded, not in the parameters. A target that is a bare program name is
    // looked for on PATH; a relative path is taken from the working folder (else the tools folder).
    // When the tool was given the document's file and has changed it by the time it ends, the
    // documents are told (FileChanged). A tool whose command line or parameters would make the
    // document's name part of a command line (a code inside quoted text, or the commands of a
    // shell: "sh -c %f") does not start: the user is told why and shown the form that works.
    bool LaunchTool(const QString &name);
    // Opens a tool file as the desktop opens a shortcut (the panel's double-click): its target with
    // the file's own command line (field codes expanded), not the parameters the menu passes; a
    // failure is shown.
    bool OpenToolFile(const QString &file);

    // Where add-on libraries (korvexplugin.h) reach the program; none: they can not run.
    IAutomationHost *AutomationHost = nullptr;
    // The documents the tools work on.
    TToolDocuments Documents;
    // Replaceable by tests: runs a program detached; answers 0 or an errno value, and the process
    // id in *pid (0 when there is none to follow).
    std::function<int(const QString &program, const QStringList &args, const QString &folder, qint64 *pid)>
        OnStartProgram;

    // "&Download Trelkitz ...": the "DownloadURL" value, else the built-in page, in the browser.
    static void OpenDownloadPage(const QString &suffix);
    static QString DownloadPageAddress(const QString &suffix);

protected:
    bool event(QEvent *event) override;

private:
    QList<TTrelkit> ScanFolder() const;
    void RemoveTools(const QStringList &names);
    void AddTools(const QList<TTrelkit> &tools);
    QAction *ActionOf(const QString &name) const;
    void SortMenu();
    int RunAddOn(const QString &library);
    bool Launch(const TTrelkit &tool, const QStringList &arguments, const QString &document);
    // The tool's arguments for the document: its command line's, then (unless that places the
    // document) its parameters'. False, after telling the user, when the tool must not start.
    bool ToolArguments(const TTrelkit &tool, const QString &document, bool withParameters, QStringList &arguments,
                       bool *placesDocument = nullptr);
    // Tells the documents when the process has ended and the file no longer holds what it held
    // (`before`, its digest) when the tool started.
    void FollowFile(qint64 pid, const QString &file, const QString &tool, const QByteArray &before);

    QString m_folder;
    QPointer<QMenu> m_menu;
    bool m_ownsMenu = false; // made here rather than found in the menu bar
    QAction *m_separator = nullptr;
    QList<TTrelkit> m_tools;
    std::unique_ptr<TChangeHandlerThread> m_monitor;
};

// The "Create Trelkit" dialog.
class TfmCreateTrelkit : public QDialog {
    Q_OBJECT
public:
    explicit TfmCreateTrelkit(QWidget *parent = nullptr);

    QLineEdit *txtDescription, *txtFileName, *txtWorkingDir, *txtParameters;
    QToolButton *btnMacro;

    // The browse button with a chosen program.
    void ProgramChosen(const QString &file);
    // Appends a token to the parameters (after a blank), unless it is there already.
    void AddParameterToken(const QString &token);
    void accept() override;
};

// The Trelkitz panel's contents: the tools folder as an icon list with the create, download and
// view buttons, and the pop-up with "&Remove ShortCut".
class TTrelkitzPanel : public QWidget {
    Q_OBJECT
public:
    TTrelkitzPanel(TTrelkitz *manager, QWidget *parent = nullptr);
    TPTShellList *ptTrelkits;
    QToolButton *btnCreate, *btnDownload, *btnView;
    // Toggles large icons and list; writes "List State".
    void ToggleView();
    // "&Remove ShortCut" on the selected tool, after the question.
    void RemoveShortcut();

private:
    QPointer<TTrelkitz> m_manager;
};
