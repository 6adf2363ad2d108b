#include "common/testsupport.h"
#include "platform/registry.h"
#include "ui/widgets/urlhistory.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(URLHistoryCompletion, Table)
{
    const QStringList history = {u"http://example.org/"_s, u"ftp://files.example.net/"_s,
                                 u"http://example.com/old"_s, u"mailto:me@example.org"_s};
    struct Row {
        QString typed, completion;
    } const rows[] = {
        {u"exa"_s, u"example.org/"_s},                  // no scheme typed: http://, newest wins
        {u"http://example.c"_s, u"example.com/old"_s},
        {u"ftp://exa"_s, u""_s},                        // ftp item has files., not exa
        {u"ftp://fi"_s, u"files.example.net/"_s},
        {u"https://exa"_s, u""_s},                      // schemes differ
        {u"Exa"_s, u""_s},                              // letter case counts
        {u"mailto:m"_s, u"me@example.org"_s},
        {u"http://"_s, u""_s},                          // nothing typed after the scheme
        {u"zzz"_s, u""_s},
    };
    for (const Row &r : rows)
        EXPECT_EQ(FindURLCompletion(history, r.typed), r.completion) << r.typed;

    // Items without a scheme are compared whole and keep the verdict of the older item examined
    // before them (the scan runs from the oldest, the last, to the newest; true for the oldest).
    EXPECT_EQ(FindURLCompletion({u"ftp://a"_s, u"example.net"_s}, u"exa"_s), u"example.net"_s);
    EXPECT_EQ(FindURLCompletion({u"example.net"_s, u"http://a"_s}, u"exa"_s), u"example.net"_s);
    EXPECT_EQ(FindURLCompletion({u"example.net"_s, u"ftp://a"_s}, u"exa"_s), u""_s);
}

TEST(URLHistoryCompletion, SchemeAndKeyCodes)
{
    QString rest;
    EXPECT_EQ(URLScheme(u"http://a/b"_s, &rest), u"http://"_s);
    EXPECT_EQ(rest, u"a/b"_s);
    EXPECT_EQ(URLScheme(u"mailto:x@y"_s, &rest), u"mailto:"_s);
    EXPECT_EQ(URLScheme(u"plain"_s, &rest), u""_s);
    EXPECT_EQ(rest, u"plain"_s);

    struct Row {
        int key;
        Qt::KeyboardModifiers mods;
        int code;
    } const rows[] = {
        {Qt::Key_A, Qt::NoModifier, 65},      {Qt::Key_Z, Qt::NoModifier, 90},
        {Qt::Key_5, Qt::NoModifier, 53},      {Qt::Key_5, Qt::KeypadModifier, 101},
        {Qt::Key_Slash, Qt::KeypadModifier, 111}, {Qt::Key_F11, Qt::NoModifier, 122},
        {Qt::Key_Return, Qt::NoModifier, 13}, {Qt::Key_Delete, Qt::NoModifier, 46},
        {Qt::Key_Period, Qt::NoModifier, -1},
    };
    for (const Row &r : rows)
        EXPECT_EQ(VirtualKeyCode(r.key, r.mods), r.code) << r.key;
}

TEST(URLHistory, AddSaveAndLoad)
{
    kvtest::ScopedKorvexHome home;
    const QString key = u"\\Software\\Tolvane\\Korvex6\\Config\\Recent\\Downloads"_s;
    TURLHistory combo;
    combo.SetRegistryKey(key);
    combo.Loaded();
    EXPECT_EQ(combo.count(), 0); // a missing key leaves the list empty
    combo.AddURL(u"example.org/"_s);
    combo.AddURL(u"ftp://files.example.net/"_s);
    combo.AddURL(u"http://www.example.com/"_s);
    combo.setEditText(u"typed text"_s);
    combo.AddURL(u"HTTP://EXAMPLE.ORG/"_s); // already there, ignoring case: moves to the top
    EXPECT_EQ(combo.Items(), (QStringList{u"HTTP://EXAMPLE.ORG/"_s, u"http://www.example.com/"_s,
                                          u"ftp://files.example.net/"_s}));
    EXPECT_EQ(combo.currentText(), u"typed text"_s);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, false));
    QStringList names;
    reg.GetValueNames(names);
    EXPECT_EQ(names, (QStringList{u"URL0"_s, u"URL1"_s, u"URL2"_s}));
    EXPECT_EQ(reg.ReadString(u"URL0"_s), u"HTTP://EXAMPLE.ORG/"_s);

    // Twelve items: "URL10" and "URL11" stay after "URL9".
    for (int i = 0; i < 9; ++i)
        combo.AddURL(u"http://h%1/"_s.arg(i));
    TURLHistory again;
    again.SetRegistryKey(key);
    again.Loaded();
    EXPECT_EQ(again.Items(), combo.Items());
}

// Runs under Xvfb as well (the key events go through the X server there).
TEST(URLHistoryTyping, CompletesAndSelectsTheRest)
{
    TURLHistory combo;
    combo.addItem(u"http://example.org/"_s);
    combo.resize(300, combo.sizeHint().height());
    combo.show();
    combo.activateWindow();
    combo.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
    combo.lineEdit()->clear();
    QTest::keyClicks(&combo, u"exa"_s);
    EXPECT_EQ(combo.currentText(), u"example.org/"_s);
    EXPECT_EQ(combo.lineEdit()->selectionStart(), 3);
    EXPECT_EQ(combo.lineEdit()->selectedText(), u"mple.org/"_s);
    const QString shots = qEnvironmentVariable("KORVEX_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        combo.grab().save(shots + u"/url-completion-"_s + QGuiApplication::platformName() + u".png"_s);
    // Typing on replaces the selected remainder and completes again.
    QTest::keyClicks(&combo, u"m"_s);
    EXPECT_EQ(combo.currentText(), u"example.org/"_s);
    EXPECT_EQ(combo.lineEdit()->selectedText(), u"ple.org/"_s);
    // Enter removes the selection and puts the caret at the end.
    QTest::keyClick(&combo, Qt::Key_Return);
    EXPECT_FALSE(combo.lineEdit()->hasSelectedText());
    EXPECT_EQ(combo.lineEdit()->cursorPosition(), 12);

    // Digits never complete.
    combo.lineEdit()->clear();
    combo.addItem(u"http://127.0.0.1/"_s);
    QTest::keyClicks(&combo, u"12"_s);
    EXPECT_EQ(combo.currentText(), u"12"_s);
}

} // namespace
