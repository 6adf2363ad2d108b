#include "ui/docwindow/docwindowarea.h"

#include "core/appservices.h"
#include "platform/messages.h"
#include "ui/common/areas.h"
#include "ui/common/owndrops.h"
#include "ui/docwindow/editingcommands.h"
#include "ui/docwindow/proofing.h"
#include "ui/docwindow/doctabs.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/dragdrop.h"
#include "ui/docwindow/filecommands.h"
#include "ui/docwindow/mdi.h"
#include "ui/docwindow/navbar.h"
#include "documents/kvdocument.h"
#include "documents/tagtext.h"
#include "editor/generictexteditor.h"
#include "experts/tokenkinds.h"

#include <QAction>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPointer>
#include <QScopeGuard>
#include <QTabBar>
#include <QToolButton>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace kv::docwindow {

namespace {
// The toolbar button table's slot of New.
constexpr int kNewButtonSlot = 0;
} // namespace

TDocWindowArea SetupArea(const kv::ui::TAreaSetup &setup, const TDocWindowParts &parts)
{
    QMainWindow *window = setup.Window;
    kv::ui::ICommandRoutes &routes = *setup.Commands;
    TMDI *mdi = parts.MDI;
    QTabBar *tabs = parts.Tabs;
    TDocWindowArea c;
    c.Files = new TFileCommands(mdi, parts.DocWindow, window, window);
    c.Tabs = new TDocumentTabs(tabs, mdi, parts.DocWindow, c.Files, window);

    // The template button sits before the tabs, on their row.
    if (auto *column = qobject_cast<QBoxLayout *>(tabs->parentWidget() ? tabs->parentWidget()->layout() : nullptr)) {
        const int at = column->indexOf(tabs);
        if (at >= 0) {
            auto *row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            column->removeWidget(tabs);
            row->addWidget(c.Tabs->TemplateButton());
            row->addWidget(tabs, 1);
            column->insertLayout(at, row);
        }
    }

    // Files dropped from a file manager open as documents; the editor keeps its own text drops.
    c.Drop = new TMainDropInterface(window);
    c.Drop->DropFiles = [files = c.Files](const QStringList &names) { files->DropFiles(names); };
    c.Drop->CreateDropTarget(window);
    // Whichever of the window's widgets the pointer is over (the editor, a toolbar, the tabs), a
    // drop of local files opens them instead of being taken as text.
    class TFileDropFilter : public QObject {
    public:
        TFileDropFilter(TMainDropInterface *drop, QWidget *window) : QObject(window), m_drop(drop), m_window(window) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            const auto type = event->type();
            if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
                return false;
            auto *widget = qobject_cast<QWidget *>(watched);
            if (!widget || widget->window() != m_window)
                return false;
            for (QWidget *w = widget; w; w = w->parentWidget())
                if (w->property(kv::ui::kOwnDropsProperty).toBool())
                    return false;
            const auto *drop = static_cast<QDropEvent *>(event);
            if (TFileCommands::LocalFilesOf(drop->mimeData()).isEmpty())
                return false;
            // Files dragged from the Local Files panel onto a document become tags there.
            if (drop->mimeData()->hasFormat(QString::fromLatin1(kv::ui::kLocalFilesDragFormat)))
                for (QWidget *w = widget; w; w = w->parentWidget())
                    if (qobject_cast<TGenericTextEditor *>(w))
                        return false;
            return m_drop->eventFilter(watched, event);
        }

    private:
        TMainDropInterface *m_drop;
        QWidget *m_window;
    };
    QCoreApplication::instance()->installEventFilter(new TFileDropFilter(c.Drop, window));

    // The editing commands and proofing act on the active pane.
    c.Editing = new TEditingCommands(window, routes, mdi, [mdi] { return mdi->ActiveEditor(); });
    // The drop-down arrows beside the toolbar's Undo and Redo: the undo and redo lists, enabled as
    // their menu items are. The toolbars place them where their definitions say.
    for (const auto &[name, command] : {std::pair{"buttUndoList", "mnuEditUndoList"}, std::pair{"buttRedoList", "mnuEditRedoList"}}) {
        auto *arrow = new QToolButton(window);
        arrow->setObjectName(QString::fromLatin1(name));
        arrow->setAutoRaise(true);
        arrow->setFixedSize(13, 22);
        if (QAction *list = window->findChild<QAction *>(QString::fromLatin1(command)))
            arrow->setDefaultAction(list);
        arrow->setToolButtonStyle(Qt::ToolButtonIconOnly);
        arrow->setArrowType(Qt::DownArrow);
        arrow->hide();
    }
    c.Editing->SetSaveHandler([doc = parts.DocWindow] { return doc->Save(); });
    c.Editing->SetFileOpener([files = c.Files](const QString &file) { return files->OpenDocumentFile(file); });
    // The window's key commands go on the panes before the code completion's handler: the handler
    // put on last sees a key first, so the completion pop-up, while it shows, has the first look at
    // every key (Enter with Shift, "<", a digit with Ctrl) and the window's commands get what it leaves.
    for (int index : {0, 1})
        if (TGenericTextEditor *pane = mdi->Pane(index))
            parts.DocWindow->AddEditorPane(pane);
    c.Proofing = new TProofing(mdi, parts.Editor, window);
    c.Proofing->RouteCommands(routes);
    // The tag a finding of the accessibility checker names opens in the dialog of its kind.
    QObject::connect(c.Proofing, &TProofing::AccessibilityTagSelected, c.Editing,
                     [editing = c.Editing, mdi](qsizetype start, qsizetype length) {
                         if (TKVDocument *doc = mdi->ActiveDocument())
                             editing->EditTag(start, length, ClassifyTagText(doc->GetTextRange(start, length)),
                                              kv::tokens::tkTagOpen);
                     });
    c.Editing->SetMacroMenuBuilder([proofing = c.Proofing](QMenu *menu) { proofing->BuildMacroMenu(menu); });
    parts.DocWindow->SetContextMenu([editing = c.Editing](TGenericTextEditor *pane, int x, int y) {
        editing->ShowEditorContextMenu(pane, x, y);
    });
    // The second pane has the same context menu, completion, keys and drops as the first.
    if (TGenericTextEditor *second = mdi->Pane(1)) {
        c.Editing->AddPane(second);
        c.Proofing->AddPane(second);
    }

    TFileCommands *files = c.Files;
    routes.Route(u"mnuFileNew"_s, [files] { files->NewDocumentFromDialog(); }, false);
    // The toolbar's New makes a Normal document at once; its button stays disabled meanwhile, so
    // that clicks while the document is made do not make more.
    routes.Route(u"buttNew"_s, [files, window] {
        TButtonDetails *details = ButtonSlot(kNewButtonSlot);
        const QPointer<QAction> button = details ? details->Button : nullptr;
        if (button)
            button->setEnabled(false);
        window->repaint();
        const auto enableAgain = qScopeGuard([button] {
            if (button)
                button->setEnabled(true);
        });
        files->NewNormalDocument();
        ProcessMessages();
    }, false);
    routes.Route(u"mnuImportText"_s, [files] { files->ImportTextFile(); }, false);
    routes.Route(u"mnuFileSaveAll"_s, [files, mdi] {
        // With nothing to save the user is told so, rather than nothing happening.
        bool unsaved = false;
        for (int i = 0; i < mdi->DocumentCount() && !unsaved; ++i)
            unsaved = mdi->Document(i)->Modified || mdi->Document(i)->FileName.isEmpty();
        if (unsaved)
            files->SaveAllDocuments();
        else
            ShowStatusText(u"Every open document is saved."_s);
    });
    // The frame commands wrap the active pane's selection.
    auto wrap = [mdi](const QString &open, const QString &close) {
        return [mdi, open, close] {
            QString selected;
            mdi->Active()->GetSelText(selected);
            mdi->Active()->SetSelText(open + selected + close);
        };
    };
    routes.Route(u"mnuFrameFrameSet"_s, wrap(u"<FRAMESET>"_s, u"</FRAMESET>"_s));
    routes.Route(u"mnuFrameFrame"_s, wrap(u"<FRAME>"_s, u"</FRAME>"_s));
    routes.Route(u"mnuFrameNoFrames"_s, wrap(u"<NOFRAMES>"_s, u"</NOFRAMES>"_s));
    QObject::connect(files, &TFileCommands::DocumentsChanged, mdi, &TMDI::RefreshTabs);

    c.Navigation = new TNavigationBar(window, mdi, parts.DocWindow);
    TNavigationBar *navigation = c.Navigation;
    QObject::connect(mdi, &TMDI::DocumentsChanged, navigation,
                     [navigation, mdi] { navigation->UpdateEnabled(mdi->DocumentCount() > 0); });
    // The toolbar's Top, Bottom, Head and Body buttons move the caret as the bar's own do.
    routes.Route(u"btnTopofDocument"_s, [navigation] { navigation->btnTopofDocumentClick(); });
    routes.Route(u"btnEndofDocument"_s, [navigation] { navigation->btnEndofDocumentClick(); });
    routes.Route(u"btnHead"_s, [navigation] { navigation->btnHeadClick(); });
    routes.Route(u"btnBody"_s, [navigation] { navigation->btnBodyClick(); });
    return c;
}

} // namespace kv::docwindow
