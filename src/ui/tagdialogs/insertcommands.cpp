/*
 * Binds the Insert, Format and Edit menu commands to actions on the current edit target, and works
 * out the system, user and organisation texts that some of them insert. One call to the routing
 * function registers the handlers; each handler then reads the document, the selection or the
 * system afresh when its command runs. The handlers share ownership of the edit target but hold
 * the windows through guarded pointers, so they do not keep a window alive. Company visibility and
 * the line-end checks are refreshed as their menus open.
 */
#include "ui/tagdialogs/insertcommands.h"

#include "documents/kvdocument.h"
#include "editing/conversions.h"
#include "editing/tagcommands.h"
#include "editing/tagdialogs.h"
#include "ui/common/areas.h"
#include "ui/docwindow/docwindow.h"
#include "ui/tagdialogs/tagdialogsarea.h"

#include <QAction>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::editing;

namespace kv::tagdialogs {

namespace {

// Indexed by line-end type: 0 is Mac, 1 Unix, 2 Windows. The routes and the check marks both rely
// on this order.
const char *const kFileFormats[] = {"mnuFormatMacFile", "mnuFormatUnixFile", "mnuFormatWinFile"};

// Inserts a text at the selection as the other inserts do; nothing when it is empty.
void insertText(IEditTarget &target, const QString &text)
{
    if (target.Document() && !text.isEmpty())
        InsertTag(target, text, QString());
}

} // namespace

QString SystemVersionText() { return QSysInfo::prettyProductName(); }

QString UserFullName()
{
    if (const passwd *account = getpwuid(getuid())) {
        // The account's comment field is split at commas and only the first part is kept: "Full
        // Name,Room 4,555" gives "Full Name". An empty part falls through to the login name.
        const QString full = QString::fromLocal8Bit(account->pw_gecos ? account->pw_gecos : "").section(u',', 0, 0).trimmed();
        if (!full.isEmpty())
            return full;
        if (account->pw_name)
            return QString::fromLocal8Bit(account->pw_name);
    }
    return qEnvironmentVariable("USER");
}

QString OrganisationName()
{
    // The environment variable wins over the first line of the file. An empty result also hides
    // the company menu item.
    const QString variable = qEnvironmentVariable("ORGANIZATION").trimmed();
    if (!variable.isEmpty())
        return variable;
    QFile file(u"/etc/organization"_s);
    if (file.open(QIODevice::ReadOnly))
        return QString::fromUtf8(file.readLine(4096)).trimmed();
    return {};
}

QString FileFormatCommand(int lineEndType)
{
    // An out-of-range type gives an empty name, which matches no menu item, so none is checked.
    if (lineEndType < 0 || lineEndType > 2)
        return {};
    return QString::fromLatin1(kFileFormats[lineEndType]);
}

void RouteInsertAndFormatCommands(kv::ui::ICommandRoutes &routes, QMainWindow *window,
                                  const std::shared_ptr<IEditTarget> &target, TfrmDoc *docWindow)
{
    routes.Route(u"mnuInsertDate"_s, [target] { InsertDateTime(*target); });
    routes.Route(u"mnuInsertVersion"_s, [target] { InsertAppTitle(*target); });
    routes.Route(u"mnuInsertFilename"_s, [target] { InsertFileName(*target); });
    routes.Route(u"mnuInsertWindows"_s, [target] { insertText(*target, SystemVersionText()); });
    routes.Route(u"mnuInsertUser"_s, [target] { insertText(*target, UserFullName()); });
    routes.Route(u"mnuInsertCompany"_s, [target] { insertText(*target, OrganisationName()); });
    // Nothing on Linux registers an organisation as a Windows installation does: the item is there
    // only where the system names one.
    if (auto *insert = window->findChild<QMenu *>(u"mnuInsert"_s)) {
        QPointer<QMainWindow> owner(window);
        auto showCompany = [owner] {
            if (QAction *item = owner ? owner->findChild<QAction *>(u"mnuInsertCompany"_s) : nullptr)
                item->setVisible(!OrganisationName().isEmpty());
        };
        // Run once now so the item is right before the menu first opens, then again at each
        // opening.
        showCompany();
        QObject::connect(insert, &QMenu::aboutToShow, insert, showCompany);
    }

    // The line-end type, shown by a check when the menu opens.
    QPointer<TfrmDoc> doc(docWindow);
    for (int type = 0; type <= 2; ++type) {
        routes.Route(QString::fromLatin1(kFileFormats[type]), [doc, type] {
            if (doc)
                doc->SetLineEndType(type);
        });
        // An action ignores setChecked until it is checkable, so this must come before the menu
        // first opens.
        if (QAction *item = window->findChild<QAction *>(QString::fromLatin1(kFileFormats[type])))
            item->setCheckable(true);
    }
    if (auto *menu = window->findChild<QMenu *>(u"mnuFormatFileFormat"_s)) {
        QPointer<QMainWindow> owner(window);
        QObject::connect(menu, &QMenu::aboutToShow, menu, [owner, target] {
            // With no document the name stays empty and every format item is unchecked.
            const QString checked =
                target->Document() ? FileFormatCommand(target->Document()->GetLineEndType()) : QString();
            for (const char *name : kFileFormats)
                if (QAction *item = owner ? owner->findChild<QAction *>(QString::fromLatin1(name)) : nullptr)
                    item->setChecked(item->objectName() == checked);
        });
    }

    // The selection's case and conversions, under the hourglass.
    for (const bool lower : {true, false}) {
        routes.Route(lower ? u"mnuFormatSelectedLower"_s : u"mnuFormatSelectedUpper"_s, [target, lower] {
            BeginBusy();
            // The busy state must end on both paths, so an exception ends it here before
            // travelling on.
            try {
                ConvertSelectionCase(*target, lower);
            } catch (...) {
                EndBusy();
                throw;
            }
            EndBusy();
        });
    }
    routes.Route(u"mnuFormatConvertToTable"_s, [target] {
        if (target->Document())
            target->SetSelText(TextToTable(target->SelText()));
    });
    routes.Route(u"mnuFormatConvertBList"_s, [target] {
        TTagContext context;
        ShowListDialog(*target, context);
    });
    routes.Route(u"mnuEditClear"_s, [target] {
        // Without a selection nothing is replaced, so the document is left untouched.
        if (target->Document() && target->SelLength() > 0)
            target->SetSelText(QString());
    });
}

} // namespace kv::tagdialogs
