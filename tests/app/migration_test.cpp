/*
 * Seeds an old installation's settings in the registry store, runs MigrateSyntaxFileSettings and
 * checks what it leaves under the Korvex6 root and in the startup flags. Seeding and reading go
 * through one shared gateway that works on the key opened last, so the helpers open their own key
 * before touching a value. Stored toolbars are compared as plain caption lists, which makes
 * removed, added and reordered buttons show up directly.
 */
#include "app/migration.h"
#include "common/testsupport.h"
#include "core/korvexreg.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class Migration : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the gateway goes while home still
    // exists. Nothing may use reg after this.
    void TearDown() override { kv::FreeGateway(); }
    void put(const QString &key, const QString &name, const QString &value)
    {
        // A failed assertion here returns from put only: the write is skipped, but the calling
        // test carries on.
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString(name, value);
    }
    QString get(const QString &key, const QString &name)
    {
        // The marker keeps an absent value apart from one stored as an empty string, which the
        // first installation test relies on.
        if (!reg.OpenKey(key, false) || !reg.ValueExists(name))
            return u"<missing>"_s;
        return RegValueAsText(*reg.ReadValue(name));
    }
    // The captions of a stored toolbar's buttons, "SEP" for a separator.
    QStringList buttons(const QString &bar)
    {
        QStringList out;
        // For a toolbar that isn't there, "<missing>" converts to 0 and the list comes back empty.
        const int count = get(bar, u"TotalButtons"_s).toInt();
        for (int m = 0; m < count; ++m) {
            const QString key = bar + u"\\Button"_s + QString::number(m);
            out << (get(key, u"Type"_s) == u"SEP"_s ? u"SEP"_s : get(key, u"Caption"_s));
        }
        return out;
    }
    // Toolbars are numbered from 1 but their buttons from 0: two captions give TotalButtons 2,
    // Button0 and Button1.
    void seedToolbar(const QString &root, int n, const QStringList &captions)
    {
        const QString bar = root + u"\\Config\\Toolbars\\Toolbar"_s + QString::number(n);
        put(bar, u"TotalButtons"_s, QString::number(captions.size()));
        for (int m = 0; m < captions.size(); ++m) {
            put(bar + u"\\Button"_s + QString::number(m), u"Caption"_s, captions[m]);
            put(bar + u"\\Button"_s + QString::number(m), u"Type"_s, u"Defined"_s);
        }
    }
    // Must stay ahead of reg, because members are initialised in order and the gateway is created
    // with the home in place.
    kvtest::ScopedKorvexHome home;
    TKorvexReg &reg = kv::CreateGateway();
    const QString product = u"\\Software\\Tolvane\\Korvex6"_s;
};

TEST_F(Migration, AFirstInstallationMarksItselfOnce)
{
    TStartupFlags flags;
    MigrateSyntaxFileSettings(reg, flags);
    EXPECT_TRUE(flags.FirstInstall);
    EXPECT_TRUE(flags.InstallerFirstRun);
    EXPECT_EQ(get(product + u"\\SyntaxFiles"_s, u"syntax.bin"_s), QString());

    TStartupFlags again;
    // Preset to true, so the false expected below can only come from the call.
    again.FirstInstall = true;
    MigrateSyntaxFileSettings(reg, again);
    EXPECT_FALSE(again.FirstInstall);
    EXPECT_FALSE(again.InstallerFirstRun);
}

TEST_F(Migration, OlderSettingsAreCopiedAndTheirToolbarsUpgraded)
{
    struct Case {
        QString oldRoot;
        QString tabCount;
        QString tabCountAfter;
    };
    for (const Case &c : {Case{u"\\Software\\Tolvane\\Korvex5"_s, u"0"_s, u"0"_s},
                          Case{u"\\Software\\Tolvane\\Korvex"_s, u"2"_s, u"5"_s}}) {
        // The old keys outlive a migration. Without clearing both roots, the second round would
        // start with the first round's results and its Korvex5 keys.
        reg.DeleteKey(product);
        reg.DeleteKey(u"\\Software\\Tolvane\\Korvex5"_s);
        put(c.oldRoot + u"\\SyntaxFiles"_s, u"syntax.bin"_s, QString());
        put(c.oldRoot + u"\\Options\\General"_s, u"ReOpenFiles"_s, u"1"_s);
        // A key whose path names the old version once more further down.
        put(c.oldRoot + u"\\Trelkits\\"_s + c.oldRoot.section(u'\\', -1) + u"Tools"_s, u"x"_s, u"y"_s);
        put(c.oldRoot + u"\\Config\\Toolbars"_s, u"TotalToolbars"_s, u"3"_s);
        put(c.oldRoot + u"\\Config\\Toolbars"_s, u"TabToolbarCount"_s, c.tabCount);
        seedToolbar(c.oldRoot, 1, {u"Form"_s, u"New"_s});
        seedToolbar(c.oldRoot, 2, {u"Open"_s});
        // The second Table caption only fills Button2, which is turned into a separator below.
        seedToolbar(c.oldRoot, 3, {u"Bold"_s, u"Table"_s, u"Table"_s, u"Italic"_s, u"CloseWebsite"_s});
        // The separator after a Table button goes with it.
        put(c.oldRoot + u"\\Config\\Toolbars\\Toolbar3\\Button2"_s, u"Type"_s, u"SEP"_s);

        TStartupFlags flags;
        MigrateSyntaxFileSettings(reg, flags);
        EXPECT_FALSE(flags.FirstInstall);
        EXPECT_EQ(get(product + u"\\Options\\General"_s, u"ReOpenFiles"_s), u"1"_s);
        // Korvex5Tools and KorvexTools both have to end up as Korvex6Tools.
        EXPECT_EQ(get(product + u"\\Trelkits\\Korvex6Tools"_s, u"x"_s), u"y"_s)
            << "every occurrence of the old name is replaced";
        EXPECT_EQ(get(c.oldRoot + u"\\Options\\General"_s, u"ReOpenFiles"_s), u"1"_s) << "the old keys stay";

        const QString bars = product + u"\\Config\\Toolbars"_s;
        // Form is dropped and New gains its NewDown companion.
        EXPECT_EQ(buttons(bars + u"\\Toolbar1"_s), (QStringList{u"New"_s, u"NewDown"_s}));
        EXPECT_EQ(buttons(bars + u"\\Toolbar2"_s), (QStringList{u"Open"_s, u"SEP"_s, u"ImportText"_s, u"SEP"_s}));
        EXPECT_EQ(buttons(bars + u"\\Toolbar3"_s),
                  (QStringList{u"Bold"_s, u"Italic"_s, u"CloseWebsite"_s, u"SEP"_s, u"CloseAll"_s, u"Close"_s}));
        // The three seeded toolbars plus four appended ones, numbered 4 to 7.
        EXPECT_EQ(get(bars, u"TotalToolbars"_s), u"7"_s);
        EXPECT_EQ(get(bars + u"\\Toolbar4"_s, u"Caption"_s), u"Table Toolbar"_s);
        EXPECT_EQ(buttons(bars + u"\\Toolbar7"_s),
                  (QStringList{u"Resources"_s, u"RPanelsDown"_s, u"Pexor"_s, u"PexorRuler"_s}));
        EXPECT_EQ(get(bars + u"\\Toolbar7"_s, u"DockedTo"_s), u"d97Top"_s);
        EXPECT_EQ(get(bars, u"TabToolbarCount"_s), c.tabCountAfter);
        EXPECT_EQ(get(bars, u"TabToolbarPosition"_s), u"388"_s);
    }
}

} // namespace
