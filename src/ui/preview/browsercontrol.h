#pragma once
// The system web browser placed in a window: the calls and events the preview's browser variant
// uses. The browser is QtWebEngine's, in a plug-in of its own that is loaded when first asked for;
// without the plug-in there is none and the program keeps its own viewer.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class TBrowserControl : public QWidget {
    Q_OBJECT
public:
    // The commands whose state CommandStateChange reports.
    enum Command { CommandForward = 1, CommandBack = 2 };

    using QWidget::QWidget;

    virtual void Navigate(const QString &address) = 0;
    // Shows a page the program wrote (a document's preview). Of the local files, the page reads the
    // file itself and what pageFolders and ReadableFolders hold; from linkedFolders it loads only the
    // parts of a page (style sheets, pictures, scripts, fonts, sound and video), which its scripts can
    // not read; no other local file, not even beside the file unless a folder given holds it. A
    // browser without that distinction navigates.
    virtual void NavigateWithin(const QString &address, const QStringList &pageFolders,
                                const QStringList &linkedFolders)
    {
        Q_UNUSED(pageFolders);
        Q_UNUSED(linkedFolders);
        Navigate(address);
    }
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void Stop() = 0;
    virtual QString LocationURL() const = 0;

    // Asked before every navigation of the page, also the ones the page starts itself; true cancels.
    std::function<bool(const QString &address)> OnBeforeNavigate;
    // Asked when the page wants a window of its own; true means the request was dealt with and the
    // browser opens nothing. Without a handler no window is opened either.
    std::function<bool()> OnNewWindow;

    // Local folders every page may read besides its own folder (the program's script library, which
    // pages given Brevlets link); set before the first navigation.
    QStringList ReadableFolders;

    // For the browser's side: what the handlers above answer.
    bool NavigationCancelled(const QString &address) const { return OnBeforeNavigate && OnBeforeNavigate(address); }
    void NewWindowRequested() const
    {
        if (OnNewWindow)
            OnNewWindow();
    }

Q_SIGNALS:
    void CommandStateChange(int command, bool enable);
    void DownloadBegin();
    void DownloadComplete();
    void NavigateComplete(const QString &address);
    void ProgressChange(int progress, int maximum);
    void StatusTextChange(const QString &text);
    // The browser received the focus.
    void Entered();
};

namespace kv::preview {
// True when the web-engine plug-in is there. Loads nothing.
bool SystemBrowserInstalled();
// True when a system browser can be made: the plug-in is there and the platform draws with OpenGL,
// which the browser's view needs (no GLX on the X server, no EGL or no display driver: no
// browser). Finds that out by making an OpenGL context the first time it is asked, unless a
// preparation (below) did: where there is OpenGL, that loads the driver, a tenth of a second or more.
bool SystemBrowserAvailable();
// The system browser, made by the plug-in (loaded on the first call); null when none can be made
// (see SystemBrowserAvailable) or the plug-in could not be loaded.
TBrowserControl *MakeSystemBrowser(QWidget *parent);
// Makes the window that holds `place` ready for a system browser that comes later (one made by a
// step from the event queue, or one whose engine draws its first page a moment after the window
// showed). The browser's view is drawn by the GPU, and a window that Qt made for plain drawing is
// made anew when such a view comes into it: the X server and the window manager see a new window,
// the keys typed meanwhile are lost and the window manager may leave the keyboard elsewhere. Called
// before the window is first shown, it has the window made for the GPU from the start. Does nothing
// where no browser can be made, or when the window was made already. MakeSystemBrowser does it for
// the window it puts the browser in.
void ReserveSystemBrowserPlace(QWidget *place);
// Loads what the first MakeSystemBrowser of a run would load, on a thread of its own so that no
// window's keys wait for it: it finds out whether there is OpenGL, and where there is, loads the
// OpenGL driver the engine draws with and the plug-in with the web engine's libraries. Then calls
// ready from the event queue (at once when that was done before), unless context is gone by then.
// The caller makes the browser after that: what is left of the first one's cost is the engine's
// own start, which has to run on the GUI thread.
void PrepareSystemBrowser(QObject *context, std::function<void()> ready);
// Calls `then` from the event queue with what SystemBrowserAvailable says, unless `context` is gone
// by then. Whether the platform draws with OpenGL is found out on a thread of its own when no one
// has yet: the GUI thread does not wait for the OpenGL driver to load.
void WhenSystemBrowserKnown(QObject *context, std::function<void(bool available)> then);
// Blocks, without running events, until a preparation that was started is over on its thread (the
// program's end waits so). Its end is handled, and the callers called, from the event queue.
void WaitForSystemBrowserPreparation();
// Does, while the program waits for the user, what the first window of a run that holds a system
// browser would otherwise do after the user's keys: the preparation above; a first drawing with the
// OpenGL driver into a window made for the GPU, never shown (the driver's shader compiler starts,
// which with software rendering takes a good part of a second), on a thread of its own; then, on the
// GUI thread, each step once the user has left the program alone for a moment: the web engine's own
// start, the GUI thread's first OpenGL context, and the memory the first frame of such a window
// takes. Nothing once a browser has been made, which does all that, and nothing after the
// preparation where it found no OpenGL. The work ends with `owner` (the main window); the program
// calls it once its start-up is over. The work is a child of `owner` while it lasts, and carries the
// property kvDrawn (true) from the end of its drawing on.
void PrepareSystemBrowserWhileIdle(QObject *owner);
} // namespace kv::preview
