/*
 * Checks the script library's lookups and the text it builds for calls, then runs one such call in
 * a real browser. Events, actions and presets are found by name or by argument values and come
 * back as indexes. Arguments go from plain values to JavaScript text and back, and must survive
 * the round trip. The browser test wraps a built call in an HTML attribute, so it covers both
 * layers of escaping together.
 */
#include "ui/navigation/scriptlibrary.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::scripts;

namespace {

TEST(ScriptLibrary, FindsEvents)
{
    // Case does not matter in the lookup. Since onMouseOver and an empty name both give 0, a 0
    // alone does not tell them apart.
    EXPECT_EQ(FindScriptEvent(u"ONCLICK"_s), 1);
    EXPECT_EQ(FindScriptEvent(u"onUnload"_s), 11);
    EXPECT_EQ(FindScriptEvent(u"onMouseOver"_s), 0);
    EXPECT_EQ(FindScriptEvent(QString()), 0);
    EXPECT_EQ(ScriptEventNames().size(), kEventCount);
}

TEST(ScriptLibrary, FindsActionsByTheirFunction)
{
    // The lookup goes by the function's name, with or without an argument list. A function the
    // library does not know lands in category 9, action 0, the same place as kvscrCustom.
    struct Case {
        const char *Call;
        int Category, Action;
    } cases[] = {
        {"kvscrFly('logo', 1, 3, 5, 7)", 1, 0},
        {"kvscrCustom", 9, 0},
        {"myOwnFunction('x')", 9, 0},
        {"kvscrSetImageLowSrc('a')", 4, 10},
        {"kvscrAlert('a', 'b')", 6, 0},
    };
    for (const Case &c : cases) {
        // Start at -1, which no case expects, so a lookup that leaves them unwritten fails.
        int category = -1, action = -1;
        FindScriptAction(QString::fromLatin1(c.Call), category, action);
        EXPECT_EQ(category, c.Category) << c.Call;
        EXPECT_EQ(action, c.Action) << c.Call;
    }
    // Index 10, expected above for kvscrSetImageLowSrc, is the last of the eleven. Its template
    // must differ from its neighbour's for the two to be told apart.
    EXPECT_EQ(ScriptActions(4).size(), 11u);
    EXPECT_NE(ScriptActions(4)[9].Template, ScriptActions(4)[10].Template);
}

TEST(ScriptLibrary, FindsPresetsAndReadsTemplates)
{
    // The four values after the object match preset 2 of category 1, action 0; -1 means that no
    // preset fits.
    EXPECT_EQ(FindActionPreset({u"Object"_s, u"12"_s, u"9"_s, u"21"_s, u"121"_s}, 1, 0), 2);
    EXPECT_EQ(FindActionPreset({u"Object"_s, u"1"_s, u"3"_s}, 1, 0), -1);
    EXPECT_EQ(FindActionPreset({u"Object"_s}, 0, 0), -1);
    EXPECT_EQ(TemplateFunction(u"kvscrFly(Object, StartX, StopX, StartY, StopY)"_s), u"kvscrFly"_s);
    EXPECT_EQ(TemplateParameters(u"kvscrPrompt(Object, Message, Default);"_s),
              (QStringList{u"Object"_s, u"Message"_s, u"Default"_s}));
}

// Quotes inside a message are escaped as JavaScript escapes them and come back unchanged.
TEST(ScriptLibrary, QuotedArgumentsAreJavaScriptAndRoundTrip)
{
    const QString message = u"It's a \"test\", \\ and </script>\nend"_s;
    const QString arguments = BuildCallArguments({u"Object"_s, u"Message"_s}, {u"logo"_s, message});
    // Single quotes and backslashes gain a backslash and the newline becomes \n, while double
    // quotes stay. The slash of the closing script tag is escaped so that the text cannot end a
    // script element around it.
    EXPECT_EQ(arguments, u"'logo', 'It\\'s a \"test\", \\\\ and <\\/script>\\nend'"_s);
    EXPECT_EQ(SplitCallArguments(u"kvscrAlert("_s + arguments + u')'), (QStringList{u"logo"_s, message}));
    // Numbers stay as typed; empty values are left out.
    EXPECT_EQ(BuildCallArguments({u"Object"_s, u"X"_s, u"Y"_s}, {u"a"_s, u"10"_s, QString()}), u"'a', 10"_s);
    // The space inside the quotes is kept, and the closing parenthesis and semicolon are not part
    // of the last argument.
    EXPECT_EQ(SplitCallArguments(u"kvscrMoveTo('a b', 10, 20);"_s), (QStringList{u"a b"_s, u"10"_s, u"20"_s}));
}

} // namespace

#include "buildpaths.h"
#include "common/testsupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// A click Brevlet built here runs in a real browser with our script library: the call is valid
// JavaScript and the alert gets the message as written.
TEST(ScriptLibrary, ClickBrevletRunsInABrowser)
{
    const QString chromium = QStandardPaths::findExecutable(u"chromium"_s);
    KVTEST_REQUIRE(!chromium.isEmpty(), "chromium is not installed (package chromium)");
    const QString message = u"It's a \"quoted\" <b>message</b>"_s;
    QString call = u"kvscrAlert("_s + BuildCallArguments({u"Object"_s, u"Message"_s}, {u"logo"_s, message}) + u')';
    // Written into a double-quoted attribute.
    QString attribute = call;
    // The ampersand goes first. In the other order the &quot; made from a quote would turn into
    // &amp;quot;.
    attribute.replace(u'&', u"&amp;"_s).replace(u'"', u"&quot;"_s);
    QTemporaryDir dir;
    const QString page = dir.filePath(u"page.htm"_s);
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The page replaces window.alert with a function that writes the message into the span, then
    // clicks the button. That puts the message into the document, where the dump can show it.
    file.write(u"<html><head><SCRIPT SRC=\"file://" KORVEX_SOURCE_DATA_DIR "/HTMLFiles/kvscrlib.js\"></SCRIPT>\r</head>"
               "<body><span id=\"out\"></span><button id=\"logo\" onClick=\""_s.toUtf8() +
               attribute.toUtf8() +
               "\">Go</button><script>window.alert = function (m) { document.getElementById('out').textContent = "
               "'ALERT:' + m; }; document.getElementById('logo').click();</script></body></html>");
    // Closing flushes the page to disk before the browser opens it.
    file.close();
    QProcess browser;
    browser.start(chromium, {u"--headless"_s, u"--no-sandbox"_s, u"--disable-gpu"_s, u"--allow-file-access-from-files"_s,
                             u"--user-data-dir="_s + dir.filePath(u"profile"_s), u"--dump-dom"_s,
                             QUrl::fromLocalFile(page).toString()});
    ASSERT_TRUE(browser.waitForFinished(90000));
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    // The message was set as text, so the dump shows its angle brackets as entities and its quotes
    // unchanged.
    EXPECT_TRUE(dom.contains(u"ALERT:It's a \"quoted\" &lt;b&gt;message&lt;/b&gt;"_s)) << dom.toStdString();
}

} // namespace
