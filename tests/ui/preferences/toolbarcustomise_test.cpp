// Toolbar customisation: the definitions edited in place, the names refused, a button that sits on
// another toolbar, deleting a definition, Cancel putting every definition back, and the macro list.

#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "platform/registrystore.h"
#include "ui/preferences/childform.h"
#include "ui/preferences/toolbarcustomise.h"

#include <QLabel>
#include <QAbstractItemDelegate>
#include <QIcon>
#include <QListWidget>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every key and value under the product's Config key, one line each.
QStringList dumpConfig()
{
    kv::RegistryStore &store = *kv::RegistryStore::instance();
    QStringList lines;
    // The lambda calls itself for the child keys, so it needs a named std::function that it can
    // capture by reference.
    std::function<void(kv::RegistryStore::KeyId, const QString &)> walk = [&](kv::RegistryStore::KeyId key,
                                                                               const QString &path) {
        // The path gets a line of its own, so an empty key left behind shows up as a difference
        // too.
        lines << path;
        // Names aren't sorted: the order in which the store lists values and keys is part of the
        // result, so a comparison of two dumps also notices a changed order.
        for (const QString &name : store.valueNames(key)) {
            const auto v = store.readValue(key, name);
            lines << path + u" : "_s + name + u" = "_s + (v ? v->text + QString::number(v->number) : QString());
        }
        for (const QString &child : store.keyNames(key))
            if (const auto id = store.findKey(key, child))
                walk(*id, path + u'\\' + child);
    };
    // The walk starts at Config\Toolbars, so nothing else under Config is compared. If the key
    // doesn't exist the dump is empty.
    if (const auto key = store.findKey(kv::RegistryStore::rootId(kv::RegRoot::CurrentUser),
                                       ProductKeyPath() + u"\\Config\\Toolbars"_s))
        walk(*key, u"Toolbars"_s);
    return lines;
}

// Runs the dialog without a user: the names a test puts in the queue answer the question for a
// toolbar name in turn, and an empty queue answers with no name at all. A name must therefore be
// queued before btnNewClick() is called.
class ToolbarCustomisation : public ::testing::Test {
protected:
    void SetUp() override
    {
        KorvexOptions = new TKorvexOptions(nullptr);
        previousQuestion = TfrmChild::SetTextQuestion([this](const QString &, const QString &) -> std::optional<QString> {
            if (names.isEmpty())
                return std::nullopt;
            return names.takeFirst();
        });
    }
    void TearDown() override
    {
        // The installed question captures this, so the previous one has to be put back before the
        // fixture is destroyed.
        TfrmChild::SetTextQuestion(previousQuestion);
        delete KorvexOptions;
        KorvexOptions = nullptr;
    }
    // Definitions 1..3 "One", "Two", "Three" with a button each and a place each.
    void threeToolbars()
    {
        const char *ids[3][2] = {{"Save", "Bold"}, {"Cut", "Copy"}, {"Find", "Replace"}};
        // The third caption is stored without its last word: the tests find "Three", the name that
        // listed() uses as well.
        const char *captions[3] = {"One", "Two", "Three Toolbar"};
        for (int n = 1; n <= 3; ++n) {
            // Add must hand out 1, 2 and 3 in turn, so this needs a store without definitions. A
            // failure here leaves only this helper; the calling test goes on.
            ASSERT_EQ(TToolbarDefinitions::Add(QString::fromLatin1(captions[n - 1]), false), n);
            // Rows 10, 20 and 30 mark the definitions, so a test can tell which one has moved to
            // another number.
            KorvexOptions->SetToolbarDockRow(n, QString::number(n * 10));
            TToolbarDefinitions::WriteEntries(n, {{QString::fromLatin1(ids[n - 1][0]), u"Defined"_s},
                                                  {QString(), u"SEP"_s},
                                                  {QString::fromLatin1(ids[n - 1][1]), u"Defined"_s}});
        }
    }
    static QList<QPair<QString, bool>> listed() { return {{u"One"_s, true}, {u"Two"_s, true}, {u"Three"_s, false}}; }

    kvtest::ScopedKorvexHome home;
    QStringList names;
    TfrmChild::TTextQuestion previousQuestion;
};

} // namespace

TEST_F(ToolbarCustomisation, UndoOnANewToolbarWritesItsCompanionAndStaysAfterOk)
{
    {
        TfrmCustomise dialog({}, {u"b"_s, u"form"_s}, false);
        names << u"Edit"_s;
        dialog.btnNewClick();
        ASSERT_EQ(dialog.lstToolbars->count(), 1);
        EXPECT_EQ(dialog.pantooltop->text(), u"Edit"_s);
        EXPECT_TRUE(dialog.AddEntry({u"Undo"_s, u"Defined"_s}));
        EXPECT_EQ(dialog.scrollToolbar->count(), 1);
        dialog.done(QDialog::Accepted);
    }
    const int n = TToolbarDefinitions::Find(u"Edit"_s);
    ASSERT_EQ(n, 1);
    // One AddEntry gives two stored buttons: Undo brings its companion UndoDown right after it,
    // while the row in the dialog and Entries() count them as one.
    EXPECT_EQ(KorvexOptions->GetToolbarTotalButtons(n), 2);
    EXPECT_EQ(KorvexOptions->GetToolbarButtonCaption(n, 0), u"Undo"_s);
    EXPECT_EQ(KorvexOptions->GetToolbarButtonCaption(n, 1), u"UndoDown"_s);
    EXPECT_EQ(KorvexOptions->GetToolbarButtonType(n, 1), u"Defined"_s);
    EXPECT_EQ(KorvexOptions->GetToolbarVisible(n), u"1"_s);
    EXPECT_EQ(KorvexOptions->GetToolbarDockedTo(n), u"d97Top"_s);
    // Read back, the companion is no entry of its own.
    EXPECT_EQ(TToolbarDefinitions::Entries(n), (QList<TToolbarEntry>{{u"Undo"_s, u"Defined"_s}}));
}

// The title bar's close button keeps a new toolbar as OK does; Esc puts the definitions back as
// Cancel does.
TEST_F(ToolbarCustomisation, TheTitleBarKeepsANewToolbarAndEscapePutsItBack)
{
    for (const bool titleBar : {true, false}) {
        {
            TfrmCustomise dialog({}, {u"b"_s}, false);
            dialog.show();
            names << u"Mine"_s;
            dialog.btnNewClick();
            EXPECT_TRUE(dialog.AddEntry({u"Bold"_s, u"Defined"_s}));
            if (titleBar)
                dialog.close();
            else
                QTest::keyClick(&dialog, Qt::Key_Escape);
            EXPECT_FALSE(dialog.isVisible());
        }
        const int n = TToolbarDefinitions::Find(u"Mine"_s);
        if (titleBar) {
            ASSERT_EQ(n, 1);
            EXPECT_EQ(TToolbarDefinitions::Entries(n), (QList<TToolbarEntry>{{u"Bold"_s, u"Defined"_s}}));
            // The first pass leaves a definition behind, and without removing it the second pass
            // would find "Mine" and couldn't show that Esc took it back.
            TToolbarDefinitions::Remove(n);
        } else {
            EXPECT_LT(n, 1);
        }
    }
}

TEST_F(ToolbarCustomisation, TheRowShowsFunctionButtonsByTheirGlyphsAndTagAndMacroButtonsByCaption)
{
    QPixmap undo(16, 16);
    undo.fill(Qt::green);
    kv::preferences::SetToolbarGlyphs(
        [&](const QString &id) { return id == u"Undo"_s || id == u"Save"_s ? QIcon(undo) : QIcon(); });
    TfrmCustomise dialog({}, {u"b"_s, u"blockquote"_s}, false);
    names << u"Edit"_s;
    dialog.btnNewClick();
    ASSERT_TRUE(dialog.AddEntry({u"Undo"_s, u"Defined"_s}));
    ASSERT_TRUE(dialog.AddEntry({u"Redo"_s, u"Defined"_s}));
    ASSERT_TRUE(dialog.AddEntry({u"blockquote"_s, u"TAGS"_s}));
    ASSERT_EQ(dialog.scrollToolbar->count(), 3);
    const QListWidgetItem *withGlyph = dialog.scrollToolbar->item(0);
    EXPECT_FALSE(withGlyph->icon().isNull());
    EXPECT_TRUE(withGlyph->text().isEmpty()) << "a glyph button shows no caption";
    EXPECT_EQ(withGlyph->toolTip(), u"Undo"_s);
    EXPECT_EQ(dialog.scrollToolbar->item(1)->text(), u"Redo"_s) << "without a glyph the caption stands in";
    // A tag's caption is shortened: of "blockquote" three letters are kept, followed by two dots
    // within the angle brackets.
    EXPECT_EQ(dialog.scrollToolbar->item(2)->text(), u"<blo..>"_s);
    // The buttons are 29 high; the undo button 33 wide (with its list's arrow), another function
    // button 30, a separator 13, a tag button at least 40.
    ASSERT_TRUE(dialog.AddEntry({u"Save"_s, u"Defined"_s}));
    ASSERT_TRUE(dialog.AddEntry({QString(), u"SEP"_s}));
    // Asks the delegate for the size directly, so the dialog needn't be shown. The rows at this
    // point are 0 Undo, 1 Redo, 2 blockquote, 3 Save and 4 the separator.
    const auto size = [&](int row) {
        return dialog.scrollToolbar->itemDelegate()->sizeHint(QStyleOptionViewItem(),
                                                              dialog.scrollToolbar->model()->index(row, 0));
    };
    EXPECT_EQ(size(0), QSize(33, 29));
    EXPECT_EQ(size(3), QSize(30, 29));
    EXPECT_EQ(size(4), QSize(13, 29));
    EXPECT_GE(size(2).width(), 40);
    EXPECT_EQ(size(2).height(), 29);
    const QListWidgetItem *undoListed = dialog.lstFunctions->findItems(u"Undo"_s, Qt::MatchExactly).value(0);
    ASSERT_NE(undoListed, nullptr);
    EXPECT_FALSE(undoListed->icon().isNull()) << "the Functions list shows the glyphs too";
    // The glyph function holds a reference to the local pixmap, so it is taken out before the
    // pixmap goes out of scope.
    kv::preferences::SetToolbarGlyphs({});
    dialog.done(QDialog::Rejected);
}

TEST_F(ToolbarCustomisation, NamesOfListedOrReservedToolbarsAndNamesWithBlanksAreRefused)
{
    const QStringList listed{u"Standard"_s, u"Edit"_s};
    const struct {
        QString name;
        const char *starts; // "" when allowed
    } rows[] = {
        {u"edit"_s, "A Toolbar with the name edit already exists."},
        {u"My Bar"_s, "The Toolbar name cannot contain spaces."},
        {u"TOOLBARCONSTANT"_s, "The is not a valid Toolbar name."},
        {u"toolbarcolors"_s, "The is not a valid Toolbar name."},
        {u"ToolbarPartners"_s, "The is not a valid Toolbar name."},
        {u"dockToolbar"_s, "The is not a valid Toolbar name."},
        {u"Forms"_s, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        // The reply holds no value when the name is allowed. Case doesn't matter: "edit" clashes
        // with the listed "Edit", and the message repeats the name as typed.
        const auto refusal = TToolbarDefinitions::RefuseName(row.name, listed);
        if (!*row.starts)
            EXPECT_FALSE(refusal.has_value());
        else
            EXPECT_TRUE(refusal && refusal->startsWith(QString::fromLatin1(row.starts)));
    }
    // With no toolbar listed the same checks apply; a refused name asks again.
    int warnings = 0;
    const ScopedMessageBoxHook boxes([&](const MessageBoxRequest &) {
        ++warnings;
        return mrOk;
    });
    TfrmCustomise dialog({}, {}, false);
    // The three names are used up in one click: the first has a blank and the second is reserved,
    // so each brings a warning and another question; "Fine" is accepted and ends the asking.
    names << u"toolbar colors"_s << u"ToolbarColors"_s << u"Fine"_s;
    dialog.btnNewClick();
    EXPECT_EQ(warnings, 2);
    ASSERT_EQ(dialog.lstToolbars->count(), 1);
    EXPECT_EQ(dialog.lstToolbars->item(0)->text(), u"Fine"_s);
    dialog.done(QDialog::Accepted);
}

TEST_F(ToolbarCustomisation, DeletingTheMiddleToolbarMovesTheThirdDownWhole)
{
    threeToolbars();
    TfrmCustomise dialog(listed(), {}, false);
    dialog.lstToolbars->setCurrentRow(1);
    EXPECT_EQ(dialog.pantooltop->text(), u"Two"_s);
    dialog.btnDeleteClick();
    dialog.done(QDialog::Accepted);
    EXPECT_EQ(TToolbarDefinitions::Total(), 2);
    EXPECT_EQ(TToolbarDefinitions::Caption(2), u"Three"_s);
    // The "30" was set for definition 3, so its place moved down along with its caption and
    // buttons.
    EXPECT_EQ(KorvexOptions->GetToolbarDockRow(2), u"30"_s);
    EXPECT_EQ(TToolbarDefinitions::Entries(2),
              (QList<TToolbarEntry>{{u"Find"_s, u"Defined"_s}, {QString(), u"SEP"_s}, {u"Replace"_s, u"Defined"_s}}));
    EXPECT_TRUE(TToolbarDefinitions::Caption(3).isEmpty());
}

TEST_F(ToolbarCustomisation, CancelAfterAddingDeletingAndReorderingPutsEveryDefinitionBack)
{
    threeToolbars();
    // The place of a fixed toolbar, kept under the same key after the definitions: a deleted
    // definition that came back behind it would change the order the store lists them in.
    if (const auto key = kv::RegistryStore::instance()->createKey(
            kv::RegistryStore::rootId(kv::RegRoot::CurrentUser), ProductKeyPath() + u"\\Config\\Toolbars\\ToolbarColors"_s))
        kv::RegistryStore::instance()->writeValue(*key, u"DockedTo"_s, kv::RegValue::fromString(u"dockToolbar"_s));
    const QStringList before = dumpConfig();
    {
        TfrmCustomise dialog(listed(), {u"b"_s}, false);
        dialog.AddEntry({u"Undo"_s, u"Defined"_s}, 0);
        dialog.MoveEntry(0, -1);
        dialog.RemoveEntry(0);
        dialog.lstToolbars->setCurrentRow(2);
        dialog.AddEntry({u"b"_s, u"TAGS"_s});
        dialog.lstToolbars->item(2)->setCheckState(Qt::Checked);
        names << u"Extra"_s;
        dialog.btnNewClick();
        // With "Extra" added at the end, deleting row 1 takes out a definition that has two others
        // after it, so Cancel must undo their renumbering as well as the edits.
        dialog.lstToolbars->setCurrentRow(1);
        dialog.btnDeleteClick();
        // The edits reach the store while the dialog is open, not on OK. Without this check, a
        // dialog that stored nothing would pass the comparison below as well.
        ASSERT_NE(dumpConfig(), before);
        dialog.done(QDialog::Rejected);
    }
    EXPECT_EQ(dumpConfig(), before);
}

TEST_F(ToolbarCustomisation, AButtonOnAnotherToolbarMovesOnlyWhenTheUserAgrees)
{
    threeToolbars();
    int answer = mrNo;
    // The hook reads answer by reference, so the test can turn the user's No into Yes between two
    // attempts.
    const ScopedMessageBoxHook boxes([&](const MessageBoxRequest &request) {
        EXPECT_EQ(request.Text, u"This button already exists on the One Toolbar. Do you wish to move it?"_s);
        return answer;
    });
    TfrmCustomise dialog(listed(), {}, false);
    dialog.lstToolbars->setCurrentRow(1);
    EXPECT_FALSE(dialog.AddEntry({u"Save"_s, u"Defined"_s}));
    // A separator is always added.
    EXPECT_TRUE(dialog.AddEntry({QString(), u"SEP"_s}));
    answer = mrYes;
    EXPECT_TRUE(dialog.AddEntry({u"Save"_s, u"Defined"_s}, 0));
    dialog.done(QDialog::Accepted);
    EXPECT_EQ(TToolbarDefinitions::Entries(1),
              (QList<TToolbarEntry>{{QString(), u"SEP"_s}, {u"Bold"_s, u"Defined"_s}}));
    EXPECT_EQ(TToolbarDefinitions::Entries(2).first(), (TToolbarEntry{u"Save"_s, u"Defined"_s}));
    EXPECT_EQ(TToolbarDefinitions::Entries(2).size(), 5);
}

TEST(ToolbarLists, MacroNamesComeFromTheMacroFileAndTheFunctionsTableIsComplete)
{
    // Captions come sorted and in braces, Alpha before Header though the text has them the other
    // way round. Both kinds of line end are accepted, and the line without a macro is passed over.
    EXPECT_EQ(MacroListCaptions(u"{1}{Header}}{{<h1>}}\r\nno macro here\n{2}{Alpha}}{{x}}\n"_s),
              (QStringList{u"{Alpha}"_s, u"{Header}"_s}));
    EXPECT_EQ(ToolbarFunctions().size(), 87);
    // The size alone wouldn't notice two entries changing places, so one position inside the
    // table, counted from 0, is checked too. Id is a C string, so the contents are compared rather
    // than the pointers.
    EXPECT_STREQ(ToolbarFunctions().at(50).Id, "Background");
}

// A list entry dropped on a button of the shown toolbar lands in front of that button, also when
// the entry was on this toolbar already and the user let it move; a button refuses its own identifier.
TEST_F(ToolbarCustomisation, AnEntryDroppedOnAButtonLandsInFrontOfIt)
{
    struct Case {
        const char *name;
        TToolbarEntry dropped;
        // Counts in the row as it was before the drop. Cut dropped on row 3 aims at Paste; taking
        // the old Cut out moves Paste to 2, so Cut is inserted there. Paste dropped on row 1 comes
        // from the right of its target, so its removal doesn't shift the place.
        int onRow;
        bool added;
        QStringList row;
    };
    const TToolbarEntry sep{QString(), u"SEP"_s};
    const QList<Case> cases = {
        {"old copy left of the target", {u"Cut"_s, u"Defined"_s}, 3, true, {u"SEP"_s, u"Copy"_s, u"Cut"_s, u"Paste"_s}},
        {"old copy right of the target", {u"Paste"_s, u"Defined"_s}, 1, true, {u"Cut"_s, u"Paste"_s, u"SEP"_s, u"Copy"_s}},
        {"from another toolbar", {u"Save"_s, u"Defined"_s}, 2, true, {u"Cut"_s, u"SEP"_s, u"Save"_s, u"Copy"_s, u"Paste"_s}},
        {"separator", sep, 2, true, {u"Cut"_s, u"SEP"_s, u"SEP"_s, u"Copy"_s, u"Paste"_s}},
        {"own identifier", {u"Copy"_s, u"Defined"_s}, 2, false, {u"Cut"_s, u"SEP"_s, u"Copy"_s, u"Paste"_s}},
        {"separator on a separator", sep, 1, false, {u"Cut"_s, u"SEP"_s, u"Copy"_s, u"Paste"_s}},
    };
    threeToolbars();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // OK kept the changes of the previous case, so the two toolbars involved are written anew
        // for each pass.
        TToolbarDefinitions::WriteEntries(1, {{u"Save"_s, u"Defined"_s}, sep, {u"Bold"_s, u"Defined"_s}});
        TToolbarDefinitions::WriteEntries(2, {{u"Cut"_s, u"Defined"_s}, sep, {u"Copy"_s, u"Defined"_s}, {u"Paste"_s, u"Defined"_s}});
        int asked = 0;
        const ScopedMessageBoxHook boxes([&](const MessageBoxRequest &) {
            ++asked;
            return mrYes;
        });
        TfrmCustomise dialog(listed(), {}, false);
        dialog.lstToolbars->setCurrentRow(1);
        EXPECT_EQ(dialog.AddEntry(c.dropped, c.onRow), c.added);
        // One question is expected when a button is moved from a toolbar that has it, and none for
        // a separator or a refused drop.
        EXPECT_EQ(asked, c.added && c.dropped.Type != u"SEP"_s ? 1 : 0);
        QStringList row;
        for (const TToolbarEntry &entry : dialog.RowEntries())
            row << (entry.Type == u"SEP"_s ? u"SEP"_s : entry.Caption);
        EXPECT_EQ(row, c.row);
        // Read before done(), so it shows that AddEntry stored the new row at once and that the
        // store agrees with what the dialog shows.
        QStringList stored;
        for (const TToolbarEntry &entry : TToolbarDefinitions::Entries(2))
            stored << (entry.Type == u"SEP"_s ? u"SEP"_s : entry.Caption);
        EXPECT_EQ(stored, c.row);
        dialog.done(QDialog::Accepted);
    }
}
