/*
 * Picks the style-sheet folder for a document by matching the open WebSite's name against the
 * css.loc list, holds the one shared hook set, and reloads the visible style panels.
 */
#include "ui/styles/stylewebsites.h"

#include "ui/styles/stylespanel.h"
#include "ui/styles/stylestore.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

TStyleWebSiteHooks &StyleWebSiteHooks()
{
    static TStyleWebSiteHooks hooks;
    return hooks;
}

QString StyleSheetFolderFor(const QString &documentFile)
{
    QStringList locations;
    LoadStyleSheetLocations(locations, false);
    const TStyleWebSiteHooks &hooks = StyleWebSiteHooks();
    const QString webSite = hooks.OpenFile ? hooks.OpenFile() : QString();
    if (!webSite.isEmpty() && !documentFile.isEmpty() && hooks.HTMLDirectory) {
        QString documents = hooks.HTMLDirectory();
        // The closing slash makes the prefix test end at a folder border: without it "/web/site"
        // would also match "/web/site2/".
        if (!documents.isEmpty() && !documents.endsWith(u'/'))
            documents += u'/';
        const QString folder = QFileInfo(documentFile).absolutePath() + u'/';
        if (!documents.isEmpty() && folder.startsWith(documents, Qt::CaseInsensitive)) {
            const QString name = QFileInfo(webSite).completeBaseName();
            for (qsizetype i = 0; i + 1 < locations.size(); i += 2)
                if (locations[i] == name)
                    return locations[i + 1];
        }
    }
    // Without a match this gives the first location's folder, or an empty string when the list has
    // fewer than two lines.
    return locations.value(1);
}

void RefreshStylesPanel()
{
    // A refresh may show a message that lets another panel go: work on a copy of the list.
    const QList<QPointer<TStylesPanel>> panels = TStylesPanel::Panels();
    for (const QPointer<TStylesPanel> &panel : panels)
        if (panel && panel->isVisible())
            panel->Refresh();
}

} // namespace kv::styles
