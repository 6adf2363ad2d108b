/*
 * Gathers services that the rest of the application calls as free functions: status output,
 * browser search, toolbar button slots, starting another program and packing drag data. Shared
 * state lives in a host pointer and in function-local statics, which start out empty and are
 * filled through setters. Until a setter has run, the matching calls do nothing or return a
 * fallback, so callers need no check of their own. Failures mostly come back as false, null or an
 * empty value instead of an exception.
 */
#include "core/appservices.h"

#include "core/desktopentries.h"
#include "core/korvexreg.h"
#include "core/launcher.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "platform/exception.h"

#include <QAction>
#include <QMimeData>

#include <array>
#include <memory>

using namespace Qt::Literals::StringLiterals;

const QStringList &DocumentTypeNames()
{
    static const QStringList names{u"Default"_s,    u"HTML File"_s, u"CSS File"_s, u"JavaScript File"_s,
                                   u"VBScript File"_s, u"ASP File"_s, u"Text File"_s};
    return names;
}

// --- status bar --------------------------------------------------------------------------------------

namespace {
// Not owned here. While it is null, status texts and caret positions are dropped, so a host must
// be reset to null before it is destroyed.
IApplicationHost *g_host = nullptr;
} // namespace

void SetApplicationHost(IApplicationHost *host)
{
    g_host = host;
}

void ShowStatusText(const QString &message)
{
    if (g_host)
        g_host->SetStatusPanelText(u"  "_s + message);
}

void ReportCaretPosition(int column, int line)
{
    if (g_host)
        g_host->ShowCaretPosition(column, line);
}

// --- web browsers ----------------------------------------------------------------------------------

namespace {

// The desktop file id of the default web browser, from the mimeapps.list files. Read directly rather
// than through xdg-settings: that script starts further programs (dbus-send among them, which may
// try to start a session bus), and the search runs while the main window first shows.
QString defaultBrowserId()
{
    const auto app = kv::defaultApplicationFor(u"x-scheme-handler/http"_s);
    return app ? app->id : QString();
}

} // namespace

// Fills the list with "caption|path" entries, the default browser first, and returns false when
// none is found or the search throws. Earlier contents of the list are discarded.
bool FindWebBrowsers(QStringList &list)
{
    list.clear();
    ShowStatusText(u"Searching for WWW Browsers..."_s);
    try {
        const QString defaultId = defaultBrowserId();
        QList<kv::DesktopEntry> browsers;
        for (const kv::DesktopEntry &e : kv::allDesktopEntries()) {
            if (e.noDisplay || !e.mimeTypes.contains(u"x-scheme-handler/http"_s))
                continue;
            // Putting the default in front matters twice: with entries A, B, C and default C the
            // order becomes C, A, B, and when two entries start the same program the default's
            // caption is the one kept below.
            if (e.id == defaultId)
                browsers.prepend(e);
            else
                browsers.append(e);
        }
        QStringList paths;
        for (const kv::DesktopEntry &e : browsers) {
            if (!e.tryExec.isEmpty()) {
                // The lookup reads the exec field, so a copy carries the tryExec value through the
                // same path search. An entry whose tryExec program cannot be found is skipped even
                // if its own command would resolve.
                kv::DesktopEntry probe = e;
                probe.exec = e.tryExec;
                if (kv::execProgramPath(probe).isEmpty())
                    continue;
            }
            const QString path = kv::execProgramPath(e);
            const QString caption = e.name.isEmpty() ? e.id : e.name;
            if (path.isEmpty() || paths.contains(path))
                continue; // a missing program, or one already listed under another entry
            paths << path;
            list << caption + u'|' + path;
        }
    } catch (const std::exception &) {
        return false;
    }
    return !list.isEmpty();
}

namespace {
std::function<bool()> &browserControlProbe()
{
    // Created on first use, so a probe can be set even during static initialisation of another
    // source file.
    static std::function<bool()> probe;
    return probe;
}
} // namespace

int GetIEVersion()
{
    const auto &probe = browserControlProbe();
    // The probe runs again on each call and its answer is not cached; with no probe set the result
    // is -1.
    return probe && probe() ? 4 : -1;
}

void SetBrowserControlProbe(std::function<bool()> probe) { browserControlProbe() = std::move(probe); }

QString BrowserControlName() { return u"Qt WebEngine"_s; }

// --- button table ----------------------------------------------------------------------------------

namespace {
// A null entry marks an empty slot. The table owns the details and keeps them until they are
// replaced or the program ends.
std::array<std::unique_ptr<TButtonDetails>, ButtonSlotCount> &buttonTable()
{
    static std::array<std::unique_ptr<TButtonDetails>, ButtonSlotCount> table;
    return table;
}
} // namespace

// Returns a borrowed pointer, null for an empty slot or an index outside 0 to ButtonSlotCount - 1.
// Calling SetButtonSlot for the same slot destroys the object it points to, so don't hold on to
// it.
TButtonDetails *ButtonSlot(int slot)
{
    if (slot < 0 || slot >= ButtonSlotCount)
        return nullptr;
    return buttonTable()[std::size_t(slot)].get();
}

void SetButtonSlot(int slot, std::optional<TButtonDetails> details)
{
    if (slot < 0 || slot >= ButtonSlotCount)
        return;
    auto &entry = buttonTable()[std::size_t(slot)];
    // Passing nullopt empties the slot; otherwise a new object replaces the old one, which is
    // deleted.
    entry = details ? std::make_unique<TButtonDetails>(std::move(*details)) : nullptr;
}

void SetToolbarButtonEnabled(int slot, bool enabled)
{
    try {
        TButtonDetails *details = ButtonSlot(slot);
        if (details && details->Button)
            details->Button->setEnabled(enabled);
    } catch (const std::exception &) {
        // nothing to report: the button keeps its state
    }
}

// --- Express edition -------------------------------------------------------------------------------

QString GetExpressEditionPath()
{
    TRegistry reg;
    // A key that cannot be opened and a value that cannot be read both give an empty string, which
    // LaunchExpressEdition takes as nothing to start.
    if (!reg.OpenKeyReadOnly(u"\\Software\\Tolvane\\Korvex Express\\General"_s))
        return QString();
    try {
        return reg.ReadString(u"Path"_s);
    } catch (const Exception &) {
        return QString();
    }
}

bool LaunchExpressEdition()
{
    try {
        const QString path = GetExpressEditionPath();
        if (path.isEmpty())
            return false;
        TExecFile exec;
        exec.Associate = false;
        exec.Wait = false;
        exec.CommandLine = path;
        exec.Execute();
        const int code = exec.GetErrorCode();
        // Follows the ShellExecute convention that results above 32 mean success, and also accepts
        // 0. A code of 2 therefore returns false and 33 returns true.
        return code == 0 || code > 32;
    } catch (const std::exception &) {
        return false;
    }
}

// --- companion libraries ---------------------------------------------------------------------------

void RegisterComServer(const QString &, const QString &) {}

void RegisterComServers() {}

// --- busy cursor -----------------------------------------------------------------------------------

void LoadAnimatedCursor()
{
    // Declared outside the condition so that anything CurrentOptions places in it stays alive
    // while AnimCursor is read.
    std::unique_ptr<TKorvexOptions> own;
    if (CurrentOptions(own).AnimCursor())
        kv::setBusyCursorShape(Qt::BusyCursor);
}

// --- drag objects ----------------------------------------------------------------------------------

QString DragMimeType(TDragKind kind)
{
    // Each kind has its own type, so a drop target asking for one kind does not accept an item of
    // another.
    switch (kind) {
    case TDragKind::FileTree: return u"application/x-korvex-file-tree-item"_s;
    case TDragKind::WebSiteTree: return u"application/x-korvex-website-tree-item"_s;
    case TDragKind::InternetTree: return u"application/x-korvex-internet-tree-item"_s;
    }
    return QString();
}

QMimeData *MakeDragData(TDragKind kind, const QString &item)
{
    // The item is stored twice: as UTF-8 under the private type that DraggedItem reads, and as
    // plain text for other drop targets. The caller owns the returned object until it hands it on,
    // for instance to a QDrag.
    auto *data = new QMimeData;
    data->setData(DragMimeType(kind), item.toUtf8());
    data->setText(item);
    return data;
}

std::optional<QString> DraggedItem(const QMimeData *data, TDragKind kind)
{
    // Data holding only plain text is refused, as is null. An empty item under the right type
    // still yields a value, so test the optional and not the string.
    if (!data || !data->hasFormat(DragMimeType(kind)))
        return std::nullopt;
    return QString::fromUtf8(data->data(DragMimeType(kind)));
}
