/*
 * Holds the fixed data about the resource panels, with lookups over it, and decides what a text
 * drop between two controls delivers. The caption is the key that ties the tables together: the
 * orders, the configurations and the tab images all name a panel by it, so a changed caption has
 * to be changed in each of them. The tables returned by reference are built on the first call and
 * never altered afterwards.
 */
#include "ui/panels/paneltable.h"

using namespace Qt::Literals::StringLiterals;

namespace kv::panels {

// The sixth value of a row repeats the image GetPanelTabImage gives for its caption, 9 for
// "WebSites" in both, so the two change together. The fifth value rises down the table but skips 3
// and 8, so it can't serve as a row index.
const QList<TPanelRow> &panelTable()
{
    static const QList<TPanelRow> rows = {
        {"tpnlProjects", "WebSites", "Projects", true, 0, 9, "mnuViewRMProjects"},
        {"tpnlInternet", "Internet Files", "Internet", true, 1, 5, "mnuViewRMInternet"},
        {"tpnlFiles", "Local Files", "Files", true, 2, 0, "mnuViewRMLocal"},
        {"tpnlPSheet", "HTML Property Sheet", "Pexor", true, 4, 1, "mnuViewRMPexor"},
        {"tpnlTrelkits", "Trelkitz", "Trelkits", true, 5, 2, "mnuViewRMTkits"},
        {"tpnlTags", "HTML Tags", "Tags", false, 6, 6, "mnuViewRMTags"},
        {"tpnlFaves", "Bookmarks / Favorites", "Netscape", true, 7, 3, "mnuViewRMNetscape"},
        {"tpnlExtChar", "Extended Characters", "ExtChars", false, 9, 7, "mnuViewRMExtChar"},
        {"tpnlMacros", "Macro Editor", "Macros", false, 10, 8, "mnuViewRMMacros"},
        {"tpnlClipboard", "MultiLine Clipboard", "Internet", true, 11, 4, "mnuRMClipboard"},
        {"tpnlCSS", "Cascading Style Sheets", "CSS", true, 12, 15, "mnuViewRMCSS"},
        {"tpnlNavigation", "HTML Navigation View", "Navigation", true, 13, 16, "mnuViewRMNavigation"},
        {"tpnlScripts", "Scripts", "Scripts", true, 14, 17, "mnuViewRMScripts"},
    };
    return rows;
}

// Matches the whole name, case included. The pointer leads into the static table, so it stays
// valid and must not be deleted; an unknown name gives null.
const TPanelRow *findPanelRow(const QString &name)
{
    for (const TPanelRow &row : panelTable())
        if (name == QLatin1StringView(row.Name))
            return &row;
    return nullptr;
}

// Captions and names can be spelled differently: "Trelkitz" finds the row of "tpnlTrelkits", while
// "Trelkits" finds none and gives null.
const TPanelRow *findPanelByCaption(const QString &caption)
{
    for (const TPanelRow &row : panelTable())
        if (caption == QLatin1StringView(row.Caption))
            return &row;
    return nullptr;
}

// Answers from its own list rather than from panelTable(), so a new panel needs an entry here too.
// The numbers jump from 9 to 15, and an unknown caption gives -1.
int GetPanelTabImage(const QString &caption)
{
    static const struct {
        const char *Caption;
        int Image;
    } images[] = {
        {"Local Files", 0},          {"HTML Property Sheet", 1},    {"Trelkitz", 2},
        {"Bookmarks / Favorites", 3}, {"MultiLine Clipboard", 4},   {"Internet Files", 5},
        {"HTML Tags", 6},            {"Extended Characters", 7},    {"Macro Editor", 8},
        {"WebSites", 9},             {"Cascading Style Sheets", 15}, {"HTML Navigation View", 16},
        {"Scripts", 17},
    };
    for (const auto &row : images)
        if (caption == QLatin1StringView(row.Caption))
            return row.Image;
    return -1;
}

// This order, saveOrder() and menuOrder() each hold the same thirteen captions as panelTable(),
// differently arranged, so a new panel belongs in all of them.
QStringList loaderOrder()
{
    return {u"Local Files"_s,         u"Internet Files"_s,       u"Trelkitz"_s,
            u"HTML Tags"_s,           u"Bookmarks / Favorites"_s, u"MultiLine Clipboard"_s,
            u"Extended Characters"_s, u"Macro Editor"_s,         u"HTML Property Sheet"_s,
            u"Cascading Style Sheets"_s, u"HTML Navigation View"_s, u"Scripts"_s,
            u"WebSites"_s};
}

// Differs from the loading order: "HTML Tags" is fourth there and tenth here.
QStringList saveOrder()
{
    return {u"Local Files"_s,          u"Internet Files"_s,       u"Trelkitz"_s,
            u"Bookmarks / Favorites"_s, u"MultiLine Clipboard"_s,  u"HTML Property Sheet"_s,
            u"Cascading Style Sheets"_s, u"HTML Navigation View"_s, u"Scripts"_s,
            u"HTML Tags"_s,            u"WebSites"_s,             u"Extended Characters"_s,
            u"Macro Editor"_s};
}

QStringList menuOrder()
{
    return {u"Local Files"_s,          u"Internet Files"_s,      u"HTML Property Sheet"_s,
            u"Cascading Style Sheets"_s, u"HTML Navigation View"_s, u"Scripts"_s,
            u"MultiLine Clipboard"_s,  u"WebSites"_s,            u"Macro Editor"_s,
            u"HTML Tags"_s,            u"Trelkitz"_s,            u"Extended Characters"_s,
            u"Bookmarks / Favorites"_s};
}

QStringList firstRunPanels() { return {u"Local Files"_s, u"HTML Property Sheet"_s}; }

// Name is the menu command that applies the configuration, and the panels are given by caption.
// Rows that leave out the last value take the default of TConfiguration for it; only "All
// Resources" sets it itself.
const QList<TConfiguration> &configurations()
{
    static const QList<TConfiguration> rows = {
        {"mnuResViewAll", "All Resources",
         {u"Local Files"_s, u"Trelkitz"_s, u"Bookmarks / Favorites"_s, u"MultiLine Clipboard"_s, u"Internet Files"_s,
          u"HTML Tags"_s, u"WebSites"_s, u"Extended Characters"_s, u"Macro Editor"_s, u"HTML Property Sheet"_s,
          u"Cascading Style Sheets"_s, u"HTML Navigation View"_s, u"Scripts"_s},
         false},
        {"mnuResFTP", "FTP Configuration", {u"Local Files"_s, u"Internet Files"_s}},
        {"mnuResWebSites", "WebSites Configuration", {u"Local Files"_s, u"WebSites"_s}},
        {"mnuResTags", "Tags Configuration", {u"HTML Tags"_s, u"HTML Property Sheet"_s}},
        {"mnuResMacro", "Macro Configuration", {u"MultiLine Clipboard"_s, u"Macro Editor"_s}},
    };
    return rows;
}

// The target is looked at first: the main window and the clipboard grid have rules of their own,
// and only the other targets reach the route table.
TDropSourceObject RouteTextDrop(TDropControl source, TDropControl target)
{
    using C = TDropControl;
    using O = TDropSourceObject;
    // The three file lists may drop on the main window; a tree as source is refused here, before
    // the table is consulted.
    if (target == C::MainWindow)
        return source == C::LocalFilesList || source == C::InternetFilesList || source == C::WebSiteDocumentsList
                   ? O::MainWindowDrop
                   : O::NotDelivered;
    // The grid takes text from every source, so the source isn't tested.
    if (target == C::ClipboardGrid)
        return O::ClipboardCell;
    struct Route {
        C Source;
        QList<C> Targets;
        O Object;
    };
    // Lists deliver O::SourceControl, while each tree delivers a drag object of its own. The
    // targets differ too: LocalFilesList may drop on InternetFilesList, but LocalFilesTree may
    // not.
    static const QList<Route> routes = {
        {C::LocalFilesList, {C::InternetFilesList, C::InternetSiteTree, C::WebSitesTree, C::WebSiteDocumentsList},
         O::SourceControl},
        {C::LocalFilesTree, {C::InternetSiteTree, C::WebSitesTree}, O::FileTreeDrag},
        {C::InternetSiteTree, {C::WebSitesTree, C::LocalFilesTree, C::LocalFilesList, C::WebSiteDocumentsList},
         O::InternetTreeDrag},
        {C::InternetFilesList, {C::LocalFilesList, C::LocalFilesTree, C::WebSitesTree, C::WebSiteDocumentsList},
         O::SourceControl},
        {C::WebSitesTree, {C::LocalFilesTree, C::LocalFilesList, C::InternetSiteTree, C::InternetFilesList},
         O::WebSiteTreeDrag},
        {C::WebSiteDocumentsList, {C::LocalFilesTree, C::LocalFilesList, C::InternetSiteTree, C::InternetFilesList},
         O::SourceControl},
    };
    // The first row that fits both source and target wins. InternetSiteTree onto LocalFilesTree
    // gives InternetTreeDrag; LocalFilesTree onto LocalFilesList fits no row and falls through to
    // NotDelivered.
    for (const Route &route : routes)
        if (route.Source == source && route.Targets.contains(target))
            return route.Object;
    return O::NotDelivered;
}

} // namespace kv::panels
