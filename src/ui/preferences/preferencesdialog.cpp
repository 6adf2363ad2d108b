/*
 * Shows a tree of preference pages beside the one page that is open, and edits a working copy of
 * the settings. The constructor fills m_prefs from the stores and keeps a second copy, m_read, as
 * the state to compare with. On each change of node the old page saves into m_prefs and is
 * deleted, and the new page is made from m_prefs, so edits survive moving between pages without
 * reaching a store. Accepting saves the open page and calls WriteAll, which uses m_read to skip
 * unchanged records; rejecting writes nothing.
 */
#include "ui/preferences/preferencesdialog.h"

#include "core/helpservice.h"
#include "core/options.h"
#include "platform/registrystore.h"
#include "ui/common/areas.h"
#include "ui/preferences/generalpages.h"
#include "ui/preferences/pagekit.h"
#include "ui/preferences/preferencestore.h"
#include "ui/preferences/programpages.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>

using namespace Qt::Literals::StringLiterals;
using namespace kv::preferences;

namespace {

// One node of the tree. Parent is the row number of the parent node in the same table, or -1 at
// the top level; a parent has to stand before its children because the tree is built in one pass.
struct TPageRow {
    const char *Caption;
    int Parent;
    const char *Topic;
    const char *Title; // the editor-look pages: the title of their waiting page
};

// A row's position is its page's number: the Parent values, the cases of MakePage and
// kDictionariesIndex all count from 0 here, so a row put in the middle shifts them. "Appearance"
// is row 4 and its Parent 3 is "Editing Window"; "AutoReplace" is row 21 under row 20,
// "Publishing". The captions of rows 4 to 12 are also the keys by which the page site is asked for
// its pages, so they must match the names used for loading and saving.
constexpr std::array<TPageRow, 23> kPages{{
    {"General", -1, "pref_Preferences_General.htm", nullptr},
    {"File Filters", 0, "pref_Preferences_General_File_Filters.htm", nullptr},
    {"Environment Settings", 0, "pref_Preferences_General_Environment_Settings.htm", nullptr},
    {"Editing Window", -1, "pref_Preferences_Editing_Window.htm", nullptr},
    {"Appearance", 3, "pref_Preferences_Editing_Window_Apperance.htm", "Editing Window - Appearance"},
    {"Syntax Filters", 3, "pref_Preferences_Editing_Window_Syntax Filters.htm", "Syntax Filters"},
    {"Syntax Validation", 3, "pref_Preferences_Editing_Window_Syntax_Validation.htm", "Editing Window - Syntax Validation"},
    {"HTML Syntax Coloring", 3, "pref_Preferences_Editing_Window_HTML_Syntax_Validation.htm",
     "Editing Window - HTML Syntax Coloring"},
    {"CSS Syntax Coloring", 3, "pref_Preferences_Editing_Window_CSS_Syntax_Coloring.htm",
     "Editing Window - CSS Syntax Coloring"},
    {"JavaScript Coloring", 3, "pref_Preferences_Editing_Window_JavaScript_Coloring.htm",
     "Editing Window - JavaScript Syntax Coloring"},
    {"VBScript Coloring", 3, "pref_Preferences_Editing_Window_VBScript_Coloring.htm",
     "Editing Window - Visual Basic Script Syntax Coloring"},
    {"ASP Coloring", 3, "pref_Preferences_Editing_Window_ASP_Coloring.htm", "Editing Window - ASP Syntax Coloring"},
    {"Tag Coloring", 3, "et_Tag_Coloring.htm", "Tag Coloring"},
    {"HTML Specific", 3, "pref_Preferences_Editing_Window_HTML_Specific.htm", nullptr},
    {"File Types", 3, "pref_Preferences_Editing_Window_File_Types.htm", nullptr},
    {"Code Completion", 3, "pref_Preferences_Editing_Window_Code_Completion.htm", nullptr},
    {"PEXOR", -1, "pref_Preferences_Pexor.htm", nullptr},
    {"Directories", -1, "pref_Preferences_Directories.htm", nullptr},
    {"Browsers", -1, "pref_Preferences_Browsers.htm", nullptr},
    {"Dictionaries", -1, "pref_Preferences_Dictionaries.htm", nullptr},
    {"Publishing", -1, "pref_Preferences_Publishing.htm", nullptr},
    {"AutoReplace", 20, "pref_Preferences_Publishing_AutoReplace.htm", nullptr},
    {"Servers", -1, "pref_Preferences_Server.htm", nullptr},
}};

// Has to stay equal to the row of "Dictionaries" above, as the choice of page and the rule for
// writing the dictionaries depend on it.
constexpr int kDictionariesIndex = 19;

// The page of a node whose page another area brings and has not brought yet.
class TfrmPrefWaiting : public TfrmChild {
public:
    TfrmPrefWaiting(const QString &title, QWidget *owner) : TfrmChild(owner)
    {
        setObjectName(u"frmPrefWaiting"_s);
        QGroupBox *group = AddPageHead(title, QString());
        auto *v = new QVBoxLayout(group);
        auto *notice = new QLabel(u"This page is not available yet."_s, group);
        notice->setObjectName(u"lblNotAvailable"_s);
        v->addWidget(notice);
        v->addStretch(1);
    }
    // The waiting page holds no settings, so visiting it leaves the records as they are.
    void LoadFromPreferences(TKVPreferences &) override {}
    void SaveToPreferences(TKVPreferences &) override {}
};

// Runs one step; a failure skips only that step.
template <class Fn>
void Guarded(Fn &&fn)
{
    // What the step did before it threw stays done: a loader that fails halfway leaves its record
    // partly filled, with the defaults in the rest, and the next step runs.
    try {
        fn();
    } catch (...) {
    }
}

} // namespace

int TfrmPreferences::PageCount() { return int(kPages.size()); }
// Valid numbers run from 0 to PageCount() - 1, that is 22; at() throws std::out_of_range for
// others.
QString TfrmPreferences::PageCaption(int index) { return QString::fromLatin1(kPages.at(index).Caption); }
int TfrmPreferences::PageParent(int index) { return kPages.at(index).Parent; }
// Row 0 gives "SNC>0*URL>pref_Preferences_General.htm*"; ShowHelp puts the registry part in front.
QString TfrmPreferences::PageHelpTopic(int index)
{
    return u"SNC>0*URL>"_s + QString::fromLatin1(kPages.at(index).Topic) + u'*';
}

// The site may be null, and its nodes then show the waiting page. It is asked again whenever one
// of its pages is made and on OK, so it has to outlive the dialog.
TfrmPreferences::TfrmPreferences(const kv::ui::IOptionPageSite *pages, QWidget *parent)
    : QDialog(parent), m_pages(pages)
{
    setObjectName(u"frmPreferences"_s);
    setWindowTitle(u"Preferences"_s);
    // The form's client area; a page that needs more room makes the dialog grow (its layout's minimum).
    resize(587, 367);
    auto *outer = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    auto *panPreferences = new QWidget(this);
    panPreferences->setObjectName(u"panPreferences"_s);
    panPreferences->setFixedWidth(182);
    auto *left = new QVBoxLayout(panPreferences);
    left->setContentsMargins(0, 0, 0, 0);
    tvOptions = new QTreeWidget(panPreferences);
    tvOptions->setObjectName(u"tvOptions"_s);
    tvOptions->setHeaderHidden(true);
    tvOptions->setIndentation(19);
    tvOptions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvOptions->setAccessibleName(u"Preference pages"_s);
    SetHelpContext(tvOptions, 399);
    left->addWidget(tvOptions);
    body->addWidget(panPreferences);
    panFormHolder = new QWidget(this);
    panFormHolder->setObjectName(u"panFormHolder"_s);
    auto *holder = new QVBoxLayout(panFormHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    body->addWidget(panFormHolder, 1);
    outer->addLayout(body, 1);
    auto *panBottom = new QHBoxLayout;
    btnHelp = new QPushButton(u"&Help"_s, this);
    btnHelp->setObjectName(u"btnHelp"_s);
    butOK = new QPushButton(u"&OK"_s, this);
    butOK->setObjectName(u"butOK"_s);
    butOK->setDefault(true);
    butCancel = new QPushButton(u"&Cancel"_s, this);
    butCancel->setObjectName(u"butCancel"_s);
    panBottom->addWidget(btnHelp);
    panBottom->addStretch(1);
    panBottom->addWidget(butOK);
    panBottom->addWidget(butCancel);
    outer->addLayout(panBottom);
    connect(butOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(butCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, &TfrmPreferences::ShowHelp);

    // The tree: a node's absolute index chooses its page and help topic.
    for (const TPageRow &row : kPages) {
        // The parent's node is already in m_nodes, as its row came earlier; appending in table
        // order keeps a node's place in m_nodes equal to its row number.
        QTreeWidgetItem *parentNode = row.Parent >= 0 ? m_nodes.at(row.Parent) : nullptr;
        auto *node = parentNode ? new QTreeWidgetItem(parentNode) : new QTreeWidgetItem(tvOptions);
        node->setText(0, QString::fromLatin1(row.Caption));
        m_nodes << node;
    }
    tvOptions->expandAll();

    m_prefs = std::make_unique<TKVPreferences>();
    TKVPreferences &p = *m_prefs;
    // Loads a record through the area that brings its page. A node without a page or without a
    // Load function is passed over and not logged; the name is logged before the call, so a load
    // that fails is in the log too.
    auto siteLoad = [this, &p](const char *node) {
        if (const kv::ui::TOptionPage *page = m_pages ? m_pages->OptionPage(QString::fromLatin1(node)) : nullptr;
            page && page->Load) {
            m_loaderLog << QString::fromLatin1(node);
            Guarded([&] { page->Load(p); });
        }
    };
    auto load = [this, &p](const char *name, void (*loader)(TKVPreferences &)) {
        m_loaderLog << QString::fromLatin1(name);
        Guarded([&] { loader(p); });
    };
    siteLoad("Appearance");
    siteLoad("Syntax Validation");
    siteLoad("Syntax Filters");
    load("LoadGeneralOptions", LoadGeneralOptions);
    load("LoadFileFilters", LoadFileFilters);
    load("LoadEnvironmentOptions", LoadEnvironmentOptions);
    load("LoadEditorOptions", LoadEditorOptions);
    load("LoadHTMLOptions", LoadHTMLOptions);
    load("LoadFileTypes", LoadFileTypes);
    load("LoadCodeCompletionOptions", LoadCodeCompletionOptions);
    load("LoadPexorOptions", LoadPexorOptions);
    load("LoadDirectories", LoadDirectories);
    load("LoadBrowsers", LoadBrowsers);
    load("LoadDictionaries", LoadDictionaries);
    load("LoadPublishingOptions", LoadPublishingOptions);
    load("LoadReplacements", LoadReplacements);
    siteLoad("Tag Coloring");
    load("LoadServers", LoadServers);
    // Taken after the last loader and before the first page exists, so it holds exactly what was
    // read. Objects held by shared pointer are shared by both copies, not duplicated, so a change
    // inside one of them cannot be found by comparing the records.
    m_read = std::make_unique<TKVPreferences>(p);

    // Connected only now, when the records are filled: selecting the first node then calls
    // PageChanged, which makes the General page from them.
    connect(tvOptions, &QTreeWidget::currentItemChanged, this, &TfrmPreferences::PageChanged);
    tvOptions->setCurrentItem(m_nodes.first());
}

TfrmPreferences::~TfrmPreferences()
{
    // The page is deleted while the records it was filled from still exist; left to the base
    // class's cleanup of child widgets, it would outlive them. Nothing is saved here, so edits on
    // the open page are dropped unless done() has saved them.
    delete m_page;
    m_page = nullptr;
}

// Pages made here are embedded in the holder, given their help contexts and list names, and filled
// last. Rows 4 to 12 have no case and take the default branch, where the page site makes and fills
// the page, so that branch returns early without loading again.
TfrmChild *TfrmPreferences::MakePage(int index)
{
    TKVPreferences &p = *m_prefs;
    TfrmChild *page = nullptr;
    switch (index) {
    case 0: page = new TfrmPrefGeneral; break;
    case 1: page = new TfrmPrefFileFilter; break;
    case 2: page = new TfrmPrefEnvironment; break;
    case 3: page = new TfrmPrefEditing; break;
    case 13: page = new TfrmPrefHTML; break;
    case 14: page = new TfrmPrefFileTypes; break;
    case 15: page = new TfrmPrefCodeCompletion; break;
    case 16: page = new TfrmPrefPEXOR; break;
    case 17: page = new TfrmPrefDirectories; break;
    case 18: page = new TfrmPrefBrowsers; break;
    case kDictionariesIndex: page = new TfrmPrefDictionaries; break;
    case 20: page = new TfrmPrefPublishing; break;
    case 21: page = new TfrmPrefAutoReplace; break;
    case 22: page = new TfrmPrefServers; break;
    default: {
        // A page another area brings; made and filled by it.
        if (const kv::ui::TOptionPage *option = m_pages ? m_pages->OptionPage(PageCaption(index)) : nullptr) {
            TfrmChild *made = option->Make(panFormHolder, p);
            if (made) {
                NameListsByTheirLabels(made);
                return made;
            }
        }
        // Reached when the site is null, does not know the caption, or its Make returned null.
        page = new TfrmPrefWaiting(QString::fromLatin1(kPages.at(index).Title), nullptr);
        TfrmChild::MakeEmbedded(page, panFormHolder);
        return page;
    }
    }
    TfrmChild::MakeEmbedded(page, panFormHolder);
    ApplyHelpContexts(page);
    NameListsByTheirLabels(page);
    page->LoadFromPreferences(p);
    // Set only after the page has loaded, so a load that throws does not by itself cause the
    // dictionaries to be written on OK.
    if (index == kDictionariesIndex)
        m_dictionariesShown = true;
    return page;
}

void TfrmPreferences::PageChanged()
{
    if (m_page) {
        // The old page saves before the new one is made, so that a page reading the same records
        // sees the latest edits. If the save throws, the page is still replaced.
        Guarded([&] { m_page->SaveToPreferences(*m_prefs); });
        TfrmChild *old = m_page;
        // Cleared before the delete, so that anything running during the page's destruction finds
        // no page instead of one half destroyed.
        m_page = nullptr;
        m_currentIndex = -1;
        delete old;
    }
    QTreeWidgetItem *node = tvOptions->currentItem();
    if (!node)
        return;
    const int index = int(m_nodes.indexOf(node));
    // If making the page throws, m_page stays null and m_currentIndex stays -1: the holder is
    // without a current page, Help does nothing, and OK has no page to save first.
    Guarded([&] { m_page = MakePage(index); });
    if (m_page) {
        m_currentIndex = index;
        m_page->show();
    }
}

// The caption must match exactly; "Browsers" selects row 18. An unknown caption keeps the current
// page, and a new node brings its page through PageChanged.
void TfrmPreferences::SelectPage(const QString &caption)
{
    for (QTreeWidgetItem *node : std::as_const(m_nodes)) {
        if (node->text(0) == caption) {
            tvOptions->setCurrentItem(node);
            return;
        }
    }
}

void TfrmPreferences::ShowHelp()
{
    if (m_currentIndex < 0)
        return;
    ShowHelpTopic(u"SREG>Software\\Tolvane\\Korvex6\\HTMLHelp*"_s + PageHelpTopic(m_currentIndex));
}

void TfrmPreferences::keyPressEvent(QKeyEvent *event)
{
    // F1 on a control that carries a help context shows its topic; elsewhere the page's help.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        // The walk goes from the focused widget up through its parents and stops below the dialog.
        // A widget without the property reads as 0 and is passed over, as is a number that has no
        // topic, so the nearest usable context wins: with the focus in the tree, 399 is tried
        // first.
        for (const QWidget *w = focusWidget(); w && w != this; w = w->parentWidget()) {
            const int context = w->property("helpContext").toInt();
            if (context > 0 && !HelpTopicForContext(context).isEmpty()) {
                ShowHelpContext(context);
                return;
            }
        }
        ShowHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Both accept() and reject() end here, so this one place covers the buttons and the keyboard. The
// stores are written before the base class closes the dialog, so the caller of exec() finds them
// up to date.
void TfrmPreferences::done(int result)
{
    if (result == QDialog::Accepted) {
        // The open page has not saved its latest edits yet, since PageChanged does so only when
        // the page is left.
        if (m_page)
            Guarded([&] { m_page->SaveToPreferences(*m_prefs); });
        WriteAll();
    }
    QDialog::done(result);
}

void TfrmPreferences::WriteAll()
{
    // One OK is one change of the store: a list deleted and written again is never seen half-written.
    const kv::RegistryStore::Transaction transaction(Options().Reg().Store());
    TKVPreferences &p = *m_prefs;
    const TKVPreferences &read = *m_read;
    // Runs a writer only for a record that differs from what was read. With UndoLevel changed from
    // 100 to 200 and nothing else, SaveGeneralOptions is the only one of the compared writers to
    // run; changed back to 100 before OK, it is skipped as well.
    auto write = [this, &p](const char *name, bool changed, void (*writer)(TKVPreferences &)) {
        if (!changed)
            return;
        m_writerLog << QString::fromLatin1(name);
        Guarded([&] { writer(p); });
    };
    // Without a second argument the node's Save runs on every OK. A node whose page is not there
    // or has no Save is skipped and left out of the log.
    auto siteSave = [this, &p](const char *node, bool changed = true) {
        if (!changed)
            return;
        if (const kv::ui::TOptionPage *page = m_pages ? m_pages->OptionPage(QString::fromLatin1(node)) : nullptr;
            page && page->Save) {
            m_writerLog << QString::fromLatin1(node);
            Guarded([&] { page->Save(p); });
        }
    };
    write("SaveGeneralOptions", !(p.General == read.General), SaveGeneralOptions);
    write("SaveFileFilters", !(p.FileFilter == read.FileFilter), SaveFileFilters);
    write("SaveEnvironmentOptions", !(p.Environment == read.Environment), SaveEnvironmentOptions);
    write("SaveEditorOptions", !(p.Editor == read.Editor), SaveEditorOptions);
    write("SaveHTMLOptions", !(p.HTML == read.HTML), SaveHTMLOptions);
    write("SaveFileTypes", !(p.FileTypes == read.FileTypes), SaveFileTypes);
    write("SaveCodeCompletionOptions", !(p.CodeCompletion == read.CodeCompletion), SaveCodeCompletionOptions);
    write("SavePexorOptions", !(p.Pexor == read.Pexor), SavePexorOptions);
    write("SaveDirectories", !(p.Directories == read.Directories), SaveDirectories);
    write("SaveBrowsers", !(p.Browsers == read.Browsers), SaveBrowsers);
    // Goes by whether the page was loaded, not by a comparison: once shown, the dictionaries are
    // written even if the list is the same.
    write("SaveDictionaries", m_dictionariesShown, SaveDictionaries);
    write("SavePublishingOptions", !(p.Publishing == read.Publishing), SavePublishingOptions);
    write("SaveReplacements", !(p.AutoReplace == read.AutoReplace), SaveReplacements);
    // The colouring pages, the tag colours and the appearance compare what they would write with
    // what they read themselves.
    for (const char *node : {"HTML Syntax Coloring", "CSS Syntax Coloring", "JavaScript Coloring", "VBScript Coloring",
                             "ASP Coloring", "Tag Coloring", "Appearance"})
        siteSave(node);
    // This record holds a shared sample document beside its settings, so SameSettings compares the
    // colours and underline flags alone.
    siteSave("Syntax Validation", !p.ValidationColour.SameSettings(read.ValidationColour));
    siteSave("Syntax Filters", !(p.SyntaxFilter == read.SyntaxFilter));
    write("SaveServers", !(p.Servers == read.Servers), SaveServers);
}
