/*
 * Makes the objects behind the main window's commands and connects them to each other. The file
 * commands come first because the tabs and the drop target call them, and the router must exist
 * before the routes are registered. From then on a menu action runs through the router to the file
 * commands or the active editor, while dropped files come in through an event filter on the
 * application.
 */
#include "app/commandwiring.h"

#include "app/commandrouter.h"
#include "app/doctabs.h"
#include "app/docwindow.h"
#include "app/dragdrop.h"
#include "app/filecommands.h"
#include "app/mdi.h"
#include "app/navbar.h"
#include "editor/generictexteditor.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QTabBar>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace kv::app {

// The window owns the objects, so the caller must not delete what the returned pointers name. Call
// this once per window: a second router would start with an empty route table, refuse nothing, and
// each routed action would run twice.
TMainCommands installMainCommands(QMainWindow *window, TMDI *mdi, TfrmDoc *docWindow, TGenericTextEditor *editor,
                                  QTabBar *tabs)
{
    TMainCommands c;
    c.Files = new TFileCommands(mdi, docWindow, window, window);
    c.Router = new TCommandRouter(window, mdi, editor, window);
    c.Tabs = new TDocumentTabs(tabs, mdi, docWindow, c.Files, window);

    // The template button sits before the tabs, on their row.
    if (auto *column = qobject_cast<QBoxLayout *>(tabs->parentWidget() ? tabs->parentWidget()->layout() : nullptr)) {
        // The position is taken before the tabs leave the column, so the new row lands exactly
        // where they were. It is -1 when the tabs are not directly in this layout; then nothing is
        // moved.
        const int at = column->indexOf(tabs);
        if (at >= 0) {
            auto *row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            column->removeWidget(tabs);
            row->addWidget(c.Tabs->TemplateButton());
            // The stretch of 1 gives the tabs the spare width; the button keeps its own.
            row->addWidget(tabs, 1);
            column->insertLayout(at, row);
        }
    }

    // Files dropped from a file manager open as documents; the editor keeps its own text drops.
    c.Drop = new TMainDropInterface(window);
    // Captures the pointer by value: `c` is a local variable, and a reference to it would dangle
    // after the return.
    c.Drop->DropFiles = [files = c.Files](const QStringList &names) { files->DropFiles(names); };
    c.Drop->CreateDropTarget(window);
    // Over the editor, a drop of files opens them instead of inserting their names.
    // Whichever of the window's widgets the pointer is over (the editor, a toolbar, the tabs), a
    // drop of local files opens them instead of being taken as text.
    class TFileDropFilter : public QObject {
    public:
        TFileDropFilter(TMainDropInterface *drop, QWidget *window) : QObject(window), m_drop(drop), m_window(window) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // An application filter sees every event, so the cheap test of the type comes first.
            const auto type = event->type();
            if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
                return false;
            auto *widget = qobject_cast<QWidget *>(watched);
            // Dialogs are windows of their own, so drops on them are left alone.
            if (!widget || widget->window() != m_window)
                return false;
            // Drag-enter and drag-move events derive from QDropEvent, so the cast holds for all
            // three types let through above.
            const auto *drop = static_cast<QDropEvent *>(event);
            // False lets the event go on to its widget, which is how dragged text still reaches
            // the editor.
            if (TFileCommands::LocalFilesOf(drop->mimeData()).isEmpty())
                return false;
            return m_drop->eventFilter(watched, event);
        }

    private:
        TMainDropInterface *m_drop;
        QWidget *m_window;
    };
    // On the application, the filter runs before the widgets and before filters set on them. The
    // window is its parent, so it goes, and is taken off, with the window.
    QCoreApplication::instance()->installEventFilter(new TFileDropFilter(c.Drop, window));
    Q_UNUSED(editor);

    TFileCommands *files = c.Files;
    TCommandRouter *router = c.Router;
    // The false lets this command run with no document open; routes that leave it out are refused
    // by Run until there is one.
    router->Route(u"mnuFileNew"_s, [files] { files->NewDocumentFromDialog(); }, false);
    router->Route(u"mnuImportText"_s, [files] { files->ImportTextFile(); }, false);
    router->Route(u"mnuFileSaveAll"_s, [files] { files->SaveAllDocuments(); });
    // The editor is asked for at each click, not captured, so the command follows the document
    // that is active then.
    router->Route(u"mnuEditUndo"_s, [mdi] { mdi->ActiveEditor()->Undo(); });
    router->Route(u"mnuEditRedo"_s, [mdi] { mdi->ActiveEditor()->Redo(); });
    router->Route(u"mnuEditCut"_s, [mdi] { mdi->ActiveEditor()->Cut(); });
    router->Route(u"mnuEditCopy"_s, [mdi] { mdi->ActiveEditor()->Copy(); });
    router->Route(u"mnuEditPaste"_s, [mdi] { mdi->ActiveEditor()->Paste(); });
    router->Route(u"mnuEditSelAll"_s, [mdi] { mdi->ActiveEditor()->SelectAll(); });
    router->Route(u"mnuFrameFrameSet"_s, [router] { router->WrapSelection(u"<FRAMESET>"_s, u"</FRAMESET>"_s); });
    router->Route(u"mnuFrameFrame"_s, [router] { router->WrapSelection(u"<FRAME>"_s, u"</FRAME>"_s); });
    router->Route(u"mnuFrameNoFrames"_s, [router] { router->WrapSelection(u"<NOFRAMES>"_s, u"</NOFRAMES>"_s); });
    // One document area: cascade, tile and arrange have nothing to arrange.
    for (const auto *name : {"mnuWindowCascade", "mnuWindowTile", "mnuWindowArrange"})
        router->Route(QString::fromLatin1(name), [] {});
    QObject::connect(files, &TFileCommands::DocumentsChanged, mdi, &TMDI::RefreshTabs);

    auto *navigation = new TNavigationBar(window, mdi, docWindow, editor);
    // The bar is the connection's context object, so the connection ends when the bar is
    // destroyed.
    QObject::connect(mdi, &TMDI::DocumentsChanged, navigation,
                     [navigation, mdi] { navigation->UpdateEnabled(mdi->DocumentCount() > 0); });
    return c;
}

} // namespace kv::app
