// The Preferences dialog: its tree, opening on a page, Cancel writing nothing, OK writing only what
// changed, pages that other areas bring, the browser list and its search, the dictionaries' writer.

#include "common/testsupport.h"
#include "core/appservices.h"
#include "core/helpservice.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "platform/registry.h"
#include "platform/registrystore.h"
#include "spelling/lexicons.h"
#include "spelling/spellengine.h"
#include "ui/common/areas.h"
#include "ui/preferences/generalpages.h"
#include "ui/preferences/pagekit.h"
#include "ui/preferences/pickerdialogs.h"
#include "ui/preferences/preferencesdialog.h"
#include "ui/preferences/preferencestore.h"
#include "ui/preferences/programpages.h"
#include "ui/shell/shelltree.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSet>
#include <QListWidget>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "buildpaths.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every key and value of the store, one line each.
QStringList dumpStore()
{
    // Tests take this dump before and after an action and compare the two lists, so a write
    // anywhere under the two roots shows up as a difference.
    kv::RegistryStore &store = *kv::RegistryStore::instance();
    QStringList lines;
    // A named std::function, because the lambda has to call itself for child keys; it captures
    // itself by reference and is only called while this function runs.
    std::function<void(kv::RegistryStore::KeyId, const QString &)> walk = [&](kv::RegistryStore::KeyId key,
                                                                               const QString &path) {
        // The path gets a line of its own even when the key has no values, so a newly created
        // empty key also changes the dump.
        lines << path;
        for (const QString &name : store.valueNames(key)) {
            const auto v = store.readValue(key, name);
            // Text, number and bytes are joined without asking which kind of value it is: a value
            // with the text "ab", the number 0 and no bytes ends in "ab0". A value that cannot be
            // read still gives its name, with nothing after the equals sign.
            lines << path + u" : "_s + name + u" = "_s
                         + (v ? v->text + QString::number(v->number) + QString::fromLatin1(v->bytes.toHex()) : QString());
        }
        // Children are visited in the order the store names them, so two dumps are equal only if
        // that order is the same too. A name that findKey does not resolve is passed over.
        for (const QString &child : store.keyNames(key))
            if (const auto id = store.findKey(key, child))
                walk(*id, path + u'\\' + child);
    };
    walk(kv::RegistryStore::rootId(kv::RegRoot::CurrentUser), u"HKCU"_s);
    walk(kv::RegistryStore::rootId(kv::RegRoot::LocalMachine), u"HKLM"_s);
    return lines;
}

// Gives each test its own options object inside its own home. The home is a member, so it exists
// before SetUp makes the options and is still there when TearDown deletes them; code that reads
// the global KorvexOptions works only between those two calls.
class Preferences : public ::testing::Test {
protected:
    void SetUp() override { KorvexOptions = new TKorvexOptions(nullptr); }
    void TearDown() override
    {
        // The global is set back to null after the delete so that it does not dangle between
        // tests.
        delete KorvexOptions;
        KorvexOptions = nullptr;
    }
    kvtest::ScopedKorvexHome home;
};

} // namespace

TEST_F(Preferences, TreeHasTheTwentyThreeNodesInTheirOrder)
{
    TfrmPreferences dialog;
    // An ASSERT, since the checks below use fixed page numbers that mean nothing with another
    // count.
    ASSERT_EQ(TfrmPreferences::PageCount(), 23);
    QStringList top;
    for (int i = 0; i < dialog.tvOptions->topLevelItemCount(); ++i)
        top << dialog.tvOptions->topLevelItem(i)->text(0);
    // Only the top level is compared here, eight nodes in order; the other pages hang below some
    // of them.
    EXPECT_EQ(top, (QStringList{u"General"_s, u"Editing Window"_s, u"PEXOR"_s, u"Directories"_s, u"Browsers"_s,
                                u"Dictionaries"_s, u"Publishing"_s, u"Servers"_s}));
    EXPECT_EQ(dialog.tvOptions->topLevelItem(1)->childCount(), 12);
    // Page numbers fit a walk down the tree with children right after their parent. Editing Window
    // has 12 children, and PEXOR and Directories stand between them and Browsers at 18, which puts
    // Editing Window at 3, its children at 4 to 15, and two pages below General at 1 and 2.
    EXPECT_EQ(TfrmPreferences::PageCaption(12), u"Tag Coloring"_s);
    EXPECT_EQ(TfrmPreferences::PageHelpTopic(18), u"SNC>0*URL>pref_Preferences_Browsers.htm*"_s);
    EXPECT_EQ(dialog.tvOptions->property("helpContext").toInt(), 399);
    // It opens on General.
    EXPECT_EQ(dialog.CurrentIndex(), 0);
    EXPECT_NE(qobject_cast<TfrmPrefGeneral *>(dialog.CurrentPage()), nullptr);
}

namespace {

// The help contexts of the pages' controls as the dialog's description gives them; a control of a
// listed page that is not named here has none.
struct TControlHelp {
    // Both names are compared with objectName(), so renaming a page or a control in the UI code
    // means changing its row here as well.
    const char *Page, *Control;
    int Context;
};
// Rows count only for pages that kPageTopics lists too, as the test skips other pages. On a listed
// page the table must be complete: a control with a help context but no row fails, and so does a
// row whose control does not exist. The number 440 is in two rows on purpose, for chkStrong and
// chkPexor.
const TControlHelp kControlHelp[] = {
    {"frmPrefGeneral", "chkMultiVex", 413}, {"frmPrefGeneral", "chkNewDoc", 414},
    {"frmPrefGeneral", "chkRestoreSession", 415}, {"frmPrefGeneral", "chkAutoSave", 416},
    {"frmPrefGeneral", "txtSaveRate", 417}, {"frmPrefGeneral", "txtUndoLevel", 418},
    {"frmPrefGeneral", "chkBrowserRefresh", 420}, {"frmPrefGeneral", "chkBackup", 419},
    {"frmPrefGeneral", "chkCurrDir", 421}, {"frmPrefGeneral", "chkDialog", 422},
    {"frmPrefGeneral", "chkAccessibility", 423},
    {"frmPrefFileFilter", "lbFilters", 400}, {"frmPrefFileFilter", "butAddFilter", 401},
    {"frmPrefFileFilter", "butRemoveFilter", 402}, {"frmPrefFileFilter", "txtFilterDesc", 403},
    {"frmPrefFileFilter", "lbFilterExt", 404},
    {"frmPrefEnvironment", "chkSoundEffects", 393}, {"frmPrefEnvironment", "chkCursor", 394},
    {"frmPrefEnvironment", "chkBackgroundColor", 395}, {"frmPrefEnvironment", "colorBackground", 396},
    {"frmPrefEnvironment", "chkBackgroundImage", 397}, {"frmPrefEnvironment", "editBackgroundImage", 398},
    {"frmPrefEditing", "chkDragEdit", 382}, {"frmPrefEditing", "chkPContainer", 383},
    {"frmPrefEditing", "chkFields", 384}, {"frmPrefEditing", "chkIndent", 390},
    {"frmPrefEditing", "chkWordWrap", 386}, {"frmPrefEditing", "spinTabSize", 387},
    {"frmPrefEditing", "spinRightM", 388}, {"frmPrefEditing", "chkRightM", 389},
    {"frmPrefEditing", "chkDimWhiteSpace", 385}, {"frmPrefEditing", "chkGutter", 391},
    {"frmPrefEditing", "chkLineGutter", 392},
    {"frmPrefHTML", "chkHighLight", 424}, {"frmPrefHTML", "chkTagColour", 425},
    {"frmPrefHTML", "chkDocumentTips", 427}, {"frmPrefHTML", "chkImageTips", 428},
    {"frmPrefHTML", "chkColorTips", 429}, {"frmPrefHTML", "chkEM", 430}, {"frmPrefHTML", "chkStrong", 440},
    {"frmPrefFileTypes", "txtDocExt", 407}, {"frmPrefFileTypes", "txtBackExt", 408},
    {"frmPrefFileTypes", "lstExtensions", 409}, {"frmPrefFileTypes", "butAddExt", 410},
    {"frmPrefFileTypes", "butRemoveExt", 411}, {"frmPrefFileTypes", "cmbFileTypes", 412},
    {"frmPrefCodeCompletion", "chkCloseTag", 366}, {"frmPrefCodeCompletion", "chkCodeCompletion", 361},
    {"frmPrefCodeCompletion", "radPassiveCode", 362}, {"frmPrefCodeCompletion", "radTagCode", 363},
    {"frmPrefCodeCompletion", "radActiveCode", 364}, {"frmPrefCodeCompletion", "trackCode", 365},
    {"frmPrefPEXOR", "chkLowMem", 438}, {"frmPrefPEXOR", "cmbIE", 439}, {"frmPrefPEXOR", "chkPexor", 440},
    {"frmPrefPEXOR", "chkPexorRuler", 441}, {"frmPrefPEXOR", "chkInsert", 442},
    {"frmPrefPEXOR", "chkPexorSave", 443}, {"frmPrefPEXOR", "chkPexorRefresh", 444},
    {"frmPrefPEXOR", "numPexorRefresh", 445}, {"frmPrefPEXOR", "chkSize", 446}, {"frmPrefPEXOR", "spinSize", 447},
    {"frmPrefDirectories", "txtDocuments", 368}, {"frmPrefDirectories", "txtTemplates", 369},
    {"frmPrefDirectories", "txtGraphics", 370}, {"frmPrefDirectories", "txtPublished", 371},
    {"frmPrefDirectories", "txtBackupDir", 372},
    {"frmPrefBrowsers", "lvBrowsers", 357}, {"frmPrefBrowsers", "butAdd", 358},
    {"frmPrefBrowsers", "butEdit", 359}, {"frmPrefBrowsers", "butDelete", 360},
    {"frmPrefPublishing", "chkPubDir", 432}, {"frmPrefPublishing", "chkReplaceSlash", 433},
    {"frmPrefPublishing", "chkConvertExt", 434}, {"frmPrefPublishing", "chkRemoveCR", 435},
    {"frmPrefPublishing", "radTagCase", 436}, {"frmPrefPublishing", "radFileFormat", 437},
    {"frmPrefAutoReplace", "txtReplace", 352}, {"frmPrefAutoReplace", "txtWith", 353},
    {"frmPrefAutoReplace", "stgPublish", 354}, {"frmPrefAutoReplace", "butPubAdd", 355},
    {"frmPrefAutoReplace", "butPubDel", 356},
};

// The help page that the contexts of each page's controls open.
const std::pair<const char *, const char *> kPageTopics[] = {
    {"frmPrefGeneral", "pref_Preferences_General.htm"},
    {"frmPrefFileFilter", "pref_Preferences_General_File_Filters.htm"},
    {"frmPrefEnvironment", "pref_Preferences_General_Environment_Settings.htm"},
    {"frmPrefEditing", "pref_Preferences_Editing_Window.htm"},
    {"frmPrefHTML", "pref_Preferences_Editing_Window_HTML_Specific.htm"},
    {"frmPrefFileTypes", "pref_Preferences_Editing_Window_File_Types.htm"},
    {"frmPrefCodeCompletion", "pref_Preferences_Editing_Window_Code_Completion.htm"},
    {"frmPrefPEXOR", "pref_Preferences_Pexor.htm"},
    {"frmPrefDirectories", "pref_Preferences_Directories.htm"},
    {"frmPrefBrowsers", "pref_Preferences_Browsers.htm"},
    {"frmPrefPublishing", "pref_Preferences_Publishing.htm"},
    {"frmPrefAutoReplace", "pref_Preferences_Publishing_AutoReplace.htm"},
};

// The help pages' "number=topic" lines.
QHash<int, QString> helpContextTopics()
{
    QHash<int, QString> topics;
    QFile file(QStringLiteral(KORVEX_SOURCE_DIR "/data/help/contexts.txt"));
    // An unreadable file gives an empty table rather than a failure here; the caller asserts that
    // the table is not empty.
    if (!file.open(QIODevice::ReadOnly))
        return topics;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split('=');
        // Only lines with exactly one equals sign count, so blank lines and text without one drop
        // out. Trimming first also removes a carriage return, which would otherwise stay on the
        // end of the topic.
        if (parts.size() == 2 && !line.startsWith('#'))
            topics.insert(parts[0].toInt(), QString::fromUtf8(parts[1]));
    }
    return topics;
}

} // namespace

// Every control of the pages carries the help context the dialog's description gives it (none
// where it gives none), that number opens the help page of the control's page, and F1 there opens
// that control's topic (the page's topic where one number stands for two pages' controls).
TEST_F(Preferences, PageControlsCarryTheirHelpContextsAndF1ShowsTheirTopic)
{
    // Stands in for the help window and records what it is asked to show, in order.
    struct TViewer : IHelpViewer {
        QStringList topics;
        void ShowContents() override { topics << u"contents"_s; }
        void ShowTopic(const QString &topic) override { topics << topic; }
    } viewer;
    SetHelpViewer(&viewer);
    // The viewer is a local object while the registered pointer is global, so the pointer is
    // cleared on every way out, including a failed ASSERT. The guard is declared after the viewer
    // and therefore runs before the viewer is destroyed.
    const auto restore = qScopeGuard([] { SetHelpViewer(nullptr); });
    const QHash<int, QString> topics = helpContextTopics();
    ASSERT_FALSE(topics.isEmpty());
    TfrmPreferences dialog;
    // The dialog is shown because the F1 part below gives the focus to its controls.
    dialog.show();
    QSet<QString> pagesSeen;
    for (int i = 0; i < TfrmPreferences::PageCount(); ++i) {
        // Pages are reached by caption, as a caller would open them, and then recognised by the
        // object name of the page that came up.
        dialog.SelectPage(TfrmPreferences::PageCaption(i));
        const QString page = dialog.CurrentPage()->objectName();
        const auto topic = std::find_if(std::begin(kPageTopics), std::end(kPageTopics),
                                        [&page](const auto &p) { return page == QLatin1StringView(p.first); });
        if (topic == std::end(kPageTopics))
            continue; // a page without help contexts of its own controls
        pagesSeen.insert(page);
        // Starts with each control name the table has for this page; names are struck off as the
        // controls turn up, and what is left over at the end is missing from the page.
        QSet<QString> named;
        for (const TControlHelp &row : kControlHelp)
            if (page == QLatin1StringView(row.Page))
                named.insert(QString::fromLatin1(row.Control));
        for (QWidget *control : dialog.CurrentPage()->findChildren<QWidget *>()) {
            // Zero stands for no help context. A control without the property gives an invalid
            // QVariant, whose toInt() is 0 as well, so unlisted controls, including the inner
            // widgets of compound ones, pass without a row.
            int expected = 0;
            for (const TControlHelp &row : kControlHelp)
                if (page == QLatin1StringView(row.Page) && control->objectName() == QLatin1StringView(row.Control))
                    expected = row.Context;
            named.remove(control->objectName());
            EXPECT_EQ(control->property("helpContext").toInt(), expected) << page << " " << control->objectName();
            // 440 is a control of two pages: it has no line, and F1 opens the page's own topic.
            if (expected && expected != 440) {
                EXPECT_EQ(topics.value(expected), QString::fromLatin1(topic->second)) << expected;
            }
        }
        EXPECT_TRUE(named.isEmpty()) << page << " has no control " << QStringList(named.values()).join(u' ');
    }
    // A page name in kPageTopics that matches no page would never be looked at in the loop;
    // comparing the counts makes such a row fail instead of passing unnoticed.
    EXPECT_EQ(pagesSeen.size(), int(std::size(kPageTopics)));
    EXPECT_FALSE(topics.contains(440));
    // One control whose number has its own line (txtDocExt, 407) and the two that share 440, where
    // the number alone cannot tell which page is meant.
    const struct {
        const char *page, *control, *topic;
    } presses[] = {
        {"File Types", "txtDocExt", "pref_Preferences_Editing_Window_File_Types.htm"},
        {"PEXOR", "chkPexor", "pref_Preferences_Pexor.htm"},
        {"HTML Specific", "chkStrong", "pref_Preferences_Editing_Window_HTML_Specific.htm"},
    };
    for (const auto &press : presses) {
        dialog.SelectPage(QString::fromLatin1(press.page));
        auto *control = dialog.CurrentPage()->findChild<QWidget *>(QString::fromLatin1(press.control));
        ASSERT_NE(control, nullptr) << press.control;
        // A disabled widget does not take the focus, and some controls may be disabled by the
        // settings in force, so it is enabled first.
        control->setEnabled(true);
        control->setFocus();
        viewer.topics.clear();
        // The key is sent to the dialog and not to the control, so the dialog itself has to work
        // out which topic belongs to the focused control.
        QTest::keyClick(&dialog, Qt::Key_F1);
        // The whole list is compared: one press must show exactly one topic and must not open the
        // contents as well.
        EXPECT_EQ(viewer.topics, QStringList{QString::fromLatin1(press.topic)}) << press.control;
    }
}

TEST_F(Preferences, SelectPageOpensTheNamedPageOnly)
{
    TfrmPreferences dialog;
    dialog.SelectPage(u"Browsers"_s);
    EXPECT_EQ(dialog.CurrentIndex(), 18);
    EXPECT_NE(qobject_cast<TfrmPrefBrowsers *>(dialog.CurrentPage()), nullptr);
    // Captions are matched with their case, so "browsers" is as unknown as "Nowhere"; an unknown
    // caption leaves the current page where it was.
    dialog.SelectPage(u"browsers"_s);
    dialog.SelectPage(u"Nowhere"_s);
    EXPECT_EQ(dialog.CurrentIndex(), 18);
    // Every node makes its page; the editor-look nodes wait for their area.
    for (int i = 0; i < TfrmPreferences::PageCount(); ++i) {
        dialog.SelectPage(TfrmPreferences::PageCaption(i));
        // An ASSERT, because after a failed selection the checks below would look at the page
        // chosen before.
        ASSERT_EQ(dialog.CurrentIndex(), i) << i;
        ASSERT_NE(dialog.CurrentPage(), nullptr);
        // The label must be there exactly for pages 4 to 12, nine nodes ending with Tag Coloring
        // at 12, and absent on the others. No option page list is given to this dialog, so nothing
        // fills those nodes.
        EXPECT_EQ(dialog.CurrentPage()->findChild<QLabel *>(u"lblNotAvailable"_s) != nullptr, i >= 4 && i <= 12) << i;
    }
}

TEST_F(Preferences, OkWithoutChangesWritesNothingAndCancelDiscardsEdits)
{
    const QStringList before = dumpStore();
    {
        // The block ends the dialog's life before the store is dumped again, so a write made while
        // it is destroyed would be noticed too.
        TfrmPreferences dialog;
        // Calling done() directly takes the way of the OK button without exec() and its event
        // loop.
        dialog.done(QDialog::Accepted);
        EXPECT_TRUE(dialog.WriterLog().isEmpty()) << dialog.WriterLog().join(u',').toStdString();
    }
    EXPECT_EQ(dumpStore(), before);
    {
        // Edits on pages, then Cancel.
        TfrmPreferences dialog;
        auto *general = qobject_cast<TfrmPrefGeneral *>(dialog.CurrentPage());
        general->chkNewDoc->setChecked(!general->chkNewDoc->isChecked());
        dialog.SelectPage(u"PEXOR"_s);
        auto *pexor = qobject_cast<TfrmPrefPEXOR *>(dialog.CurrentPage());
        pexor->chkLowMem->click();
        // Moving on to a third page makes both edited pages hand their edits back, so Cancel has
        // to discard changes that have already left their controls.
        dialog.SelectPage(u"Servers"_s);
        dialog.done(QDialog::Rejected);
    }
    EXPECT_EQ(dumpStore(), before);
}

// A run started with "--no-reopen" does not reopen the last session, but the General page shows and
// saves the stored "Restore last Session on Startup": an OK that changes something else keeps it.
TEST_F(Preferences, TheRunsReopenSwitchIsNeitherShownNorSavedAsTheSetting)
{
    KorvexOptions->SetAllowReopen(false);
    // Both values are needed: with only one of them, a page that always showed that value would
    // pass.
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored on" : "stored off");
        KorvexOptions->SetReopenFiles(stored);
        // The switch wins over the setting for this run, whichever value is stored.
        EXPECT_FALSE(KorvexOptions->ReopenFiles()) << "this run does not reopen";
        {
            TfrmPreferences dialog;
            auto *general = qobject_cast<TfrmPrefGeneral *>(dialog.CurrentPage());
            ASSERT_NE(general, nullptr);
            EXPECT_EQ(general->chkRestoreSession->isChecked(), stored);
            // Something on the page has to change, or OK would write nothing and the stored value
            // would survive without being tested.
            general->chkNewDoc->setChecked(!general->chkNewDoc->isChecked());
            dialog.done(QDialog::Accepted);
        }
        EXPECT_EQ(KorvexOptions->StoredReopenFiles(), stored);
    }
    // The loop ended with false stored, so lifting the switch alone must not turn reopening on; it
    // takes both the permission and the setting.
    KorvexOptions->SetAllowReopen(true);
    EXPECT_FALSE(KorvexOptions->ReopenFiles());
    KorvexOptions->SetReopenFiles(true);
    EXPECT_TRUE(KorvexOptions->ReopenFiles());
}

TEST_F(Preferences, OkWritesWhatThePagesHandedBackIncludingThePageOnView)
{
    // The present value is read and inverted rather than assumed, so the edit is a real change
    // whatever the default is.
    const bool newDoc = KorvexOptions->StartWithNewDoc();
    {
        TfrmPreferences dialog;
        auto *general = qobject_cast<TfrmPrefGeneral *>(dialog.CurrentPage());
        general->chkNewDoc->setChecked(!newDoc);
        general->txtUndoLevel->setValue(42);
        // Leaving and coming back shows what the page handed back.
        dialog.SelectPage(u"Publishing"_s);
        dialog.SelectPage(u"General"_s);
        // Fetched again after the page changes, as the earlier pointer may belong to a page that
        // no longer exists.
        general = qobject_cast<TfrmPrefGeneral *>(dialog.CurrentPage());
        EXPECT_EQ(general->txtUndoLevel->value(), 42);
        dialog.SelectPage(u"PEXOR"_s);
        auto *pexor = qobject_cast<TfrmPrefPEXOR *>(dialog.CurrentPage());
        ASSERT_FALSE(pexor->chkLowMem->isChecked()); // the default: the plain main window
        pexor->chkLowMem->click();
        // PEXOR is still on view, so no page change has collected its edit; done() must take it
        // from the page before it writes.
        dialog.done(QDialog::Accepted);
        // Exactly two writers run, one for each group that changed, and the order is part of the
        // check. Publishing was visited but not edited, so it has no entry.
        EXPECT_EQ(dialog.WriterLog(), (QStringList{u"SaveGeneralOptions"_s, u"SavePexorOptions"_s}));
    }
    EXPECT_EQ(KorvexOptions->StartWithNewDoc(), !newDoc);
    EXPECT_EQ(KorvexOptions->UndoLevel(), 42);
    // The box and the option run in opposite directions: ticking chkLowMem is expected to leave
    // LowMemDoc false.
    EXPECT_FALSE(KorvexOptions->LowMemDoc());
}

TEST_F(Preferences, PagesOfOtherAreasFillTheirNodesAndRunInOrder)
{
    // Declared before the dialog, which is given its address, so that it outlives the dialog. The
    // callbacks below write into steps, which has to stay alive as long.
    kv::ui::TOptionPageList site;
    QStringList steps;
    struct TfrmPrefTest : TfrmChild {
        void LoadFromPreferences(TKVPreferences &) override {}
        // Leaves a mark in the shared preferences; the save callback reads it, which shows that
        // the page handed back before the writer ran.
        void SaveToPreferences(TKVPreferences &prefs) override { prefs.SyntaxFilter.HTMLSyntaxFilter = u"HTML4"_s; }
    };
    ASSERT_TRUE(site.RegisterOptionPage({u"Syntax Filters"_s,
                                         [&](QWidget *host, TKVPreferences &) {
                                             steps << u"make"_s;
                                             auto *page = new TfrmPrefTest;
                                             TfrmChild::MakeEmbedded(page, host);
                                             return page;
                                         },
                                         [&](TKVPreferences &) { steps << u"load"_s; },
                                         [&](TKVPreferences &prefs) { steps << u"save "_s + prefs.SyntaxFilter.HTMLSyntaxFilter; }}));
    // A caption can be taken only once: the second registration is refused, and the steps checked
    // at the end show that the first one stays in use.
    EXPECT_FALSE(site.RegisterOptionPage({u"Syntax Filters"_s, [](QWidget *, TKVPreferences &) { return nullptr; }, {}, {}}));
    TfrmPreferences dialog(&site);
    // Loaders brought from outside run ahead of the dialog's own.
    EXPECT_EQ(dialog.LoaderLog().at(0), u"Syntax Filters"_s);
    EXPECT_EQ(dialog.LoaderLog().at(1), u"LoadGeneralOptions"_s);
    dialog.SelectPage(u"Syntax Filters"_s);
    EXPECT_EQ(dialog.CurrentPage()->findChild<QLabel *>(u"lblNotAvailable"_s), nullptr);
    dialog.done(QDialog::Accepted);
    // Loading happens when the dialog is made, the page is made only once it is selected, and the
    // writer comes last and sees the page's "HTML4".
    EXPECT_EQ(steps, (QStringList{u"load"_s, u"make"_s, u"save HTML4"_s}));
    // A registered writer is logged under its page caption. The dialog's own writers are absent
    // because none of their groups changed.
    EXPECT_EQ(dialog.WriterLog(), (QStringList{u"Syntax Filters"_s}));
}

TEST_F(Preferences, SavingBrowsersKeepsTheOneUsedLast)
{
    TKVPreferences p;
    p.Browsers = {{u"A"_s, u"B"_s}, {u"/bin/a"_s, u"/bin/b"_s}};
    kv::preferences::SaveBrowsers(p);
    // None used yet: none is written.
    EXPECT_FALSE(dumpStore().join(u'\n').contains(u"LastBrowser"_s));
    KorvexOptions->SetLastBrowserUsed(u"/bin/b"_s);
    // The new list no longer contains /bin/b, so the check below shows that the last used browser
    // is kept even when it is not among those saved.
    p.Browsers = {{u"C"_s}, {u"/bin/c"_s}};
    kv::preferences::SaveBrowsers(p);
    EXPECT_EQ(KorvexOptions->LastBrowserUsed(), u"/bin/b"_s);
    TKVPreferences back;
    kv::preferences::LoadBrowsers(back);
    EXPECT_EQ(back.Browsers, p.Browsers);
}

TEST_F(Preferences, BrowserSearchListsTheDesktopsBrowsers)
{
    // A desktop with one browser whose program exists, and one whose program does not.
    const QString apps = home.path() + u"/share/applications"_s;
    QDir().mkpath(apps);
    const QString program = home.path() + u"/bin/webby"_s;
    QDir().mkpath(home.path() + u"/bin"_s);
    QFile exe(program);
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.write("#!/bin/sh\n");
    exe.close();
    exe.setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    // The ASSERT inside returns only from this lambda, not from the test. The "%u" after the
    // program is the desktop entry's placeholder for a URL; the path expected in the list further
    // down is without it.
    auto entry = [&](const QString &name, const QString &exec) {
        QFile f(apps + u'/' + name + u".desktop"_s);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec
                 + " %u\nMimeType=text/html;x-scheme-handler/http;\n")
                    .toUtf8());
    };
    entry(u"Webby"_s, program);
    entry(u"Gone"_s, home.path() + u"/bin/gone"_s);
    kvtest::ScopedEnv env;
    // These variables point the search at the test's own folders, so that browsers installed on
    // the machine do not change the counts. The "nothing" folder is never created.
    env.set("XDG_DATA_DIRS", home.path() + u"/share"_s);
    env.set("XDG_DATA_HOME", home.path() + u"/nothing"_s);
    env.set("PATH", home.path() + u"/bin"_s);

    // The main window's status panel: the search says it is searching, and once it has ended the
    // panel no longer says so (found or not).
    struct StatusPanel : IApplicationHost {
        QString text;
        void SetStatusPanelText(const QString &t) override { text = t; }
        void ShowCaretPosition(int, int) override {}
    } status;
    SetApplicationHost(&status);
    // The host is a local object behind a global pointer, so the guard clears the pointer before
    // the object goes.
    const auto unhost = qScopeGuard([] { SetApplicationHost(nullptr); });
    QStringList messages;
    QStringList statusAtMessages;
    // The panel's text is noted at the moment each message appears; looking only afterwards could
    // not show whether it was cleared before the result was told.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        messages << r.Text;
        statusAtMessages << status.text.trimmed();
        // Answering No to the question about clearing keeps "Mine" in the list, so the browser
        // found is added after it.
        return idNo;
    });
    TfrmPrefBrowsers page;
    page.AddBrowser(u"Mine"_s, u"/opt/mine"_s);
    // Two entries offer to open web pages, but only Webby's program exists, so the count is 1.
    EXPECT_EQ(page.FindInstalledBrowsers(false), 1);
    // Asked first (No: appended), then told how many were found.
    EXPECT_EQ(messages, (QStringList{u"Clear current Browser list?"_s,
                                     u"Korvex has found and installed 1 Web Browser on your system"_s}));
    ASSERT_EQ(page.lvBrowsers->topLevelItemCount(), 2);
    EXPECT_EQ(page.lvBrowsers->topLevelItem(1)->text(0), u"Webby"_s);
    EXPECT_EQ(page.lvBrowsers->topLevelItem(1)->text(1), program);
    EXPECT_EQ(statusAtMessages.value(1), QString());
    EXPECT_EQ(status.text.trimmed(), QString());
    // The silent search of a first run writes the list it found, and says nothing.
    messages.clear();
    TfrmPrefBrowsers fresh;
    // Silent also means that the question about clearing is not asked, and the result goes to the
    // store without an OK from the dialog. The fresh page starts without "Mine", so the stored
    // list holds Webby alone.
    EXPECT_EQ(fresh.FindInstalledBrowsers(true), 1);
    EXPECT_TRUE(messages.isEmpty());
    TKVPreferences back;
    kv::preferences::LoadBrowsers(back);
    EXPECT_EQ(back.Browsers.Names, QStringList{u"Webby"_s});
    EXPECT_EQ(back.Browsers.Paths, QStringList{program});
    // Nothing found: a message when not silent, and nothing changes.
    QFile::remove(apps + u"/Webby.desktop"_s);
    EXPECT_EQ(fresh.FindInstalledBrowsers(false), 0);
    EXPECT_EQ(messages.last(), u"Sorry. Korvex could not find any Web Browsers installed on your system."_s);
    EXPECT_EQ(statusAtMessages.last(), QString());
    EXPECT_EQ(status.text.trimmed(), QString());
    // Read from the store once more: a search without a result must not replace the saved list by
    // an empty one.
    kv::preferences::LoadBrowsers(back);
    EXPECT_EQ(back.Browsers.Names, QStringList{u"Webby"_s});
}

TEST_F(Preferences, DictionariesAreWrittenOnlyAfterTheirPageWasShown)
{
    const QString before = kv::spell::ReadLexiconList();
    {
        TfrmPreferences dialog;
        dialog.done(QDialog::Accepted);
    }
    EXPECT_EQ(kv::spell::ReadLexiconList(), before);
    {
        TfrmPreferences dialog;
        dialog.SelectPage(u"Dictionaries"_s);
        dialog.done(QDialog::Accepted);
    }
    // Showing the page is enough to make OK write the list. With no language ticked it holds just
    // the two correction lists, which also close the longer list below.
    EXPECT_EQ(kv::spell::ReadLexiconList(), u"autocorr.tlx,condcorr.tlx"_s);
    // A language named twice is written once.
    TKVPreferences p;
    // "sscebr1" and "British" are two names of one language, so these four entries stand for two
    // languages, British first.
    p.Dictionaries.Lexicons = {u"sscebr1"_s, u"British"_s, u"British"_s, u"American"_s};
    kv::preferences::SaveDictionaries(p);
    // The order is by kind and not by language: the .tlx file of each language, then the .clx file
    // of each, then the two shared lists.
    EXPECT_EQ(kv::spell::ReadLexiconList(), u"sscebr.tlx,ssceam.tlx,sscebr1.clx,ssceam1.clx,autocorr.tlx,condcorr.tlx"_s);
    // Reading the list back gives each language once, in the order chosen, though each has two
    // files in it.
    EXPECT_EQ(kv::spell::DictionariesOfLexiconList(kv::spell::ReadLexiconList()),
              (QStringList{u"en_GB"_s, u"en_US"_s}));
}

TEST_F(Preferences, TheSpellingCheckUsesTheFirstInstalledChosenLanguage)
{
    const QString dicts = home.path() + u"/dicts"_s;
    QDir().mkpath(dicts);
    for (const QString &name : {u"en_GB.aff"_s, u"en_GB.dic"_s}) {
        // Opening for writing creates an empty file. That is enough here, since only the presence
        // of the .aff and .dic pair is asked about and no dictionary is loaded.
        QFile f(dicts + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(kv::spell::InstalledLexicons({dicts}), QStringList{u"sscebr1"_s});
    // The fallback is a fixed name: en_US is returned although the folder holds only en_GB.
    EXPECT_EQ(kv::spell::ConfiguredDictionary({dicts}), u"en_US"_s); // nothing chosen
    // French stands first in the list, so the result shows that the choice goes on to the next
    // language when the first has no files in the folder.
    kv::spell::WriteLexiconList(u"sscefr.tlx,sscebr.tlx,sscefr1.clx,sscebr1.clx,autocorr.tlx"_s, QString());
    EXPECT_EQ(kv::spell::ConfiguredDictionary({dicts}), u"en_GB"_s); // French is not installed
}

TEST_F(Preferences, BrowserEntryNeedsALocationAndADescription)
{
    QStringList messages;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) { messages << r.Text; return idOK; });
    TfrmFindBrowser dialog;
    dialog.SetDescription(u"Web"_s);
    dialog.SetDescription(QString()); // an empty text is ignored
    dialog.accept();
    // The dialog was never run, so its result still has the starting value 0; accept() showed its
    // message and returned without closing the dialog.
    EXPECT_EQ(dialog.result(), 0); // still open
    dialog.SetLocation(u"/usr/bin/web"_s);
    // The box is cleared directly, because SetDescription ignores an empty text and could not
    // bring this state about.
    dialog.txtDescription->clear();
    dialog.accept();
    // Each failed accept() gives one message only. The first came with a description already set,
    // which also shows that the empty SetDescription call had not erased it.
    EXPECT_EQ(messages, (QStringList{u"Please enter the location for your browser."_s,
                                     u"Please enter a description for your browser."_s}));
    dialog.txtDescription->setText(u"Web"_s);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Location(), u"/usr/bin/web"_s);
    EXPECT_EQ(dialog.Description(), u"Web"_s);
}

TEST_F(Preferences, DirectoryPickerStartsAtTheBoxesFolderAndFillsIt)
{
    const QString start = home.path() + u"/a/b"_s;
    QDir().mkpath(start);
    QLineEdit edit(start);
    QString seen;
    // The hook answers in place of a running picker, so no window waits for the user. It returns
    // the hook set before, which is put back at the end; the lambda refers to the local variable
    // seen and must not stay set after the test.
    const auto previous = TfrmDirList::SetRunHook([&](TfrmDirList *picker) {
        seen = picker->SelectedPath();
        return int(QDialog::Accepted);
    });
    TfrmDirList picker;
    EXPECT_EQ(picker.ptDirTree->property("helpContext").toInt(), 38);
    picker.ExecuteForEdit(&edit);
    // The picker had already moved to the box's folder when it was run, so accepting it at once
    // gives the same path back.
    EXPECT_EQ(seen, start);
    EXPECT_EQ(edit.text(), start);
    // Cancel leaves the box alone.
    TfrmDirList::SetRunHook([](TfrmDirList *) { return int(QDialog::Rejected); });
    edit.setText(u"typed"_s);
    TfrmDirList again;
    again.ExecuteForEdit(&edit);
    EXPECT_EQ(edit.text(), u"typed"_s);
    TfrmDirList::SetRunHook(previous);
}

TEST_F(Preferences, ChoosingBritishMakesTheSpellingCheckUseIt)
{
    // Called without folders, the search looks in its default places, so this test depends on the
    // dictionaries installed on the machine.
    KVTEST_REQUIRE(kv::spell::InstalledLexicons().contains(u"sscebr1"_s) && kv::spell::InstalledLexicons().contains(u"ssceam1"_s),
                   "needs the packages hunspell-en-us and hunspell-en-gb");
    {
        TfrmPreferences dialog;
        dialog.SelectPage(u"Dictionaries"_s);
        auto *page = qobject_cast<TfrmPrefDictionaries *>(dialog.CurrentPage());
        ASSERT_NE(page, nullptr);
        const auto british = page->chkDictionary->findItems(u"British"_s, Qt::MatchExactly);
        // An ASSERT, because first() on an empty list is not allowed.
        ASSERT_EQ(british.size(), 1);
        EXPECT_EQ(page->chkDictionary->findItems(u"American"_s, Qt::MatchExactly).size(), 1);
        british.first()->setCheckState(Qt::Checked);
        dialog.done(QDialog::Accepted);
    }
    // Made only after the dialog is gone, so the language can come only from what OK wrote.
    TSpellEngine chosen(kv::spell::ConfiguredDictionary());
    EXPECT_EQ(chosen.Language(), u"en_GB"_s);
    EXPECT_TRUE(chosen.Check(u"colour"_s));
    // The engine made without a name does not follow the stored choice and rejects "colour", which
    // shows that the word passed above because of the British dictionary.
    TSpellEngine american;
    EXPECT_FALSE(american.Check(u"colour"_s));
}
