/*
 * Binds the imaging windows to menu commands and opens them. SetupArea routes four commands to
 * small lambdas, and each lambda calls the matching Show function with the window and document
 * pointers it captured. The lab, the media manager and the wizard are built on the spot, filled
 * first and then run through ShowModalDialog, so one hook can stand in for all their event loops.
 * The quick colour pop-up is different: it is shown without blocking and stays open after its
 * function returns, so it watches its document through guarded pointers.
 */
#include "ui/imaging/imagingarea.h"

#include "ui/common/areas.h"
#include "core/fileutils.h"
#include "platform/dialogs.h"
#include "ui/common/ownedwindow.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/editingcommands.h"
#include "ui/docwindow/mdi.h"
#include "core/options.h"
#include "platform/programfolder.h"
#include "ui/imaging/imagelab.h"
#include "ui/imaging/mediamanager.h"
#include "ui/imaging/thumbnails.h"
#include "ui/imaging/quickcolour.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace kv::imaging {

namespace {
// The toolbar slot of the quick colour button ("QuickColor").
constexpr int kQuickColourSlot = 60;

// The hook lives in a function-local static, built on first use, so setting it does not depend on
// the initialisation order of other files.
TModalHook &modalHook()
{
    static TModalHook hook;
    return hook;
}
} // namespace

void SetModalHook(TModalHook hook) { modalHook() = std::move(hook); }

bool ShowModalDialog(QDialog &dialog)
{
    if (modalHook())
        return modalHook()(dialog);
    return dialog.exec() == QDialog::Accepted;
}

void ShowImageLab(QWidget *parent)
{
    // Held in an optional so that it can be ended before the modal loop starts; a plain local
    // would last until the dialog closed.
    std::optional<THourGlass> hourglass(std::in_place);
    TOwnedWindow<TfrmImageLab> lab(parent);
    lab->StartWithoutImage();
    hourglass.reset();
    ShowModalDialog(*lab);
}

QString PreviewImage(QWidget *parent, TfrmDoc *doc, const QString &path)
{
    std::optional<THourGlass> hourglass(std::in_place);
    TOwnedWindow<TfrmImageLab> lab(parent);
    // A plain path is wrapped as a SRC attribute, the form LoadSourceImage also gets from a
    // selected tag. A file URL is absolute, so it needs no base document.
    const bool loaded = !path.isEmpty()
        ? lab->LoadSourceImage(u"SRC=\""_s + PathToFileURL(path) + u'"', QString())
        : lab->LoadSourceImage(doc ? doc->SelText() : QString(), doc ? doc->FileName() : QString());
    hourglass.reset();
    if (!loaded)
        return QString();
    ShowModalDialog(*lab);
    // The lab can be destroyed while its dialog runs, hence the test. The file is returned whether
    // the dialog was accepted or cancelled.
    return lab ? lab->CurrentFile() : QString();
}

void ShowMultimediaManager(QWidget *parent, TMDI *mdi, TfrmDoc *doc, const QString &folder)
{
    QString start = folder;
    // Only the remembered folder is checked for existence; a folder passed in is used as given.
    if (start.isEmpty()) {
        start = KorvexOptions ? KorvexOptions->LastMMDir() : QString();
        if (!QFileInfo(start).isDir())
            start = ProgramFolder();
    }
    std::optional<THourGlass> hourglass(std::in_place);
    TOwnedWindow<TfrmMultimedia> manager(mdi, doc, parent);
    manager->SetFolder(start);
    hourglass.reset();
    // The first scan starts once the dialog shows.
    QTimer::singleShot(1000, manager.get(), [m = manager.get()] { m->SelectCategory(TMediaCategory::Images); });
    ShowModalDialog(*manager);
}

void ShowThumbnailWizard(QWidget *parent, TMDI *mdi, TfrmDoc *doc, const QString &folder)
{
    TOwnedWindow<TfrmThumbnailToHTML> wizard(mdi, doc, parent);
    wizard->txtDirectory->setText(folder);
    wizard->txtDestDir->setText(folder);
    ShowModalDialog(*wizard);
}

TfrmQuickColor *ShowQuickColour(const kv::ui::TAreaSetup &setup, const TImagingParts &parts)
{
    QMainWindow *window = setup.Window;
    const QPointer<TMDI> mdi(parts.MDI);
    const QPointer<TfrmDoc> doc(parts.DocWindow);
    // The window is the parent and deletes the pop-up with itself. A colour chosen after the
    // document has gone, or with no document open, is dropped.
    auto *popup = new TfrmQuickColor([mdi, doc](const QString &text) {
        if (mdi && doc && mdi->DocumentCount() > 0)
            doc->SetSelText(text);
    }, window);
    // From the toolbar button: under the button; from the menu: centred over the main window at the
    // top of its upper toolbar dock.
    QWidget *under = QApplication::widgetAt(QCursor::pos());
    // The pointer may be over a child of the button, so the walk climbs the parents until it meets
    // the slot number, the main window or the top. A widget without the property reads as 0 and is
    // passed over.
    while (under && under->property("kvSlot").toInt() != kQuickColourSlot && under != window)
        under = under->parentWidget();
    const QWidget *button = under && under->property("kvSlot").toInt() == kQuickColourSlot ? under : nullptr;
    int top = 0;
    if (window) {
        QWidget *dock = window->findChild<QWidget *>(u"d97Top"_s);
        top = dock ? dock->mapToGlobal(QPoint(0, 0)).y() : window->mapToGlobal(QPoint(0, 0)).y();
    }
    QScreen *screen = window ? window->screen() : QGuiApplication::primaryScreen();
    popup->move(QuickColourPlace(popup->size(), button, window, top, screen ? screen->availableGeometry() : QRect()));
    popup->show();
    return popup;
}

QPoint QuickColourPlace(QSize size, const QWidget *button, const QWidget *window, int top, const QRect &screen)
{
    QPoint at;
    if (button)
        at = button->mapToGlobal(QPoint(0, button->height()));
    else if (window)
        at = QPoint(window->mapToGlobal(QPoint(0, 0)).x() + (window->width() - size.width()) / 2, top);
    if (!screen.isEmpty()) {
        // QRect::right() is left + width - 1, hence the + 1. On a screen from 0 to 1919, a pop-up
        // 200 wide at x = 1800 moves to 1920 - 200 = 1720. The outer max wins when the pop-up is
        // wider than the screen, keeping its left edge visible.
        at.setX(std::max(screen.left(), std::min(at.x(), screen.right() + 1 - size.width())));
        at.setY(std::max(screen.top(), std::min(at.y(), screen.bottom() + 1 - size.height())));
    }
    return at;
}

TImagingArea SetupArea(const kv::ui::TAreaSetup &setup, const TImagingParts &parts)
{
    TImagingArea area;
    // The lambdas copy the setup and the raw pointers, so what these point to must outlive the
    // routes. Only routes that report success are counted.
    if (setup.Commands->Route(u"mnuFormatColor"_s, [setup, parts] { ShowQuickColour(setup, parts); }, false))
        ++area.RoutedCommands;
    if (setup.Commands->Route(u"mnuViewImageLab"_s, [window = setup.Window] { ShowImageLab(window); }, false))
        ++area.RoutedCommands;
    // Neither asks for a document: the manager starts at the last media folder, the wizard with both
    // folders empty.
    if (setup.Commands->Route(u"mnuMultiM"_s, [window = setup.Window, parts] {
            ShowMultimediaManager(window, parts.MDI, parts.DocWindow);
        }, false))
        ++area.RoutedCommands;
    if (setup.Commands->Route(u"mnuThumbnailTable"_s, [window = setup.Window, parts] {
            ShowThumbnailWizard(window, parts.MDI, parts.DocWindow);
        }, false))
        ++area.RoutedCommands;
    if (parts.Editing)
        parts.Editing->SetImagePreviewer([window = setup.Window, doc = parts.DocWindow] { PreviewImage(window, doc); });
    return area;
}

} // namespace kv::imaging
