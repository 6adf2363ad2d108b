// The main window's rules that need no window: the links file, the version values, the choice of
// the main-window variant, preview addresses, the caret display and the Java version number.

#include "app/initialise.h"
#include "app/mainservices.h"
#include "ui/preview/browserpreview.h"
#include "app/mainwindow.h"
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "platform/dialogs.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Each case's text goes through ParseHelpLinks and comes back as one string per item. The table
// pins two line-end rules that are easy to mix up: the line end after the last line adds no item,
// so "A\ta\r\nB\tb\rC\tc\r\n" gives three, while an empty line between two others gives an item
// with both parts empty.
TEST(HelpLinks, LinesBecomeItemsSeparatorsAndHints)
{
    struct Case {
        const char *name;
        QString text;
        QStringList expected; // "caption|hint", "-" for a separator
    };
    const Case cases[] = {
        {"caption and address", u"Validator\thttps://validator.example/\n"_s, {u"Validator|https://validator.example/"_s}},
        {"a separator", u"A\ta\n-\nB\tb"_s, {u"A|a"_s, u"-"_s, u"B|b"_s}},
        {"no tab: empty caption, the whole line is the hint", u"https://x.example/"_s, {u"|https://x.example/"_s}},
        {"only the first tab splits", u"A\tb\tc"_s, {u"A|b\tc"_s}},
        {"CR LF and a lone CR end lines", u"A\ta\r\nB\tb\rC\tc\r\n"_s, {u"A|a"_s, u"B|b"_s, u"C|c"_s}},
        {"an empty line is an empty item", u"A\ta\n\nB\tb\n"_s, {u"A|a"_s, u"|"_s, u"B|b"_s}},
        {"a missing file gives no items", QString(), {}},
        {"\" -\" is not a separator", u" -"_s, {u"| -"_s}},
    };
    for (const Case &c : cases) {
        // Caption and hint are joined with '|', so an ordinary item contains that character even
        // when both parts are empty, and a bare "-" can only come from the Separator flag. This is
        // how the " -" case, expected as "| -", is told from a real separator.
        QStringList got;
        for (const THelpLink &link : ParseHelpLinks(c.text))
            got << (link.Separator ? u"-"_s : link.Caption + u'|' + link.Hint);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// WriteVersionInfo does two jobs here: it reports whether the product's root key held the
// installer's "New" mark, and it stores the path and the version under "Main". The mark is removed
// by the call that reports it, so the same call made again returns false.
TEST(VersionInfo, TheInstallersFirstRunValueIsTakenOnce)
{
    kvtest::ScopedKorvexHome home;
    TKorvexReg &reg = kv::CreateGateway();
    ASSERT_TRUE(OpenProductKey(reg, QString(), true));
    reg.WriteString(u"Version"_s, u"New"_s);
    CloseProductKey(reg);

    EXPECT_TRUE(WriteVersionInfo(reg, u"/opt/korvex/"_s, u"6"_s, u"0"_s));
    EXPECT_FALSE(WriteVersionInfo(reg, u"/opt/korvex/"_s, u"6"_s, u"0"_s)) << "the value was deleted";
    // The mark was in the root key, while the lasting values are in "Main". Both hold a value
    // named "Version", so the key opened last decides which one is read.
    ASSERT_TRUE(OpenProductKey(reg, QString(), false));
    EXPECT_FALSE(reg.ValueExists(u"Version"_s));
    ASSERT_TRUE(OpenProductKey(reg, u"Main"_s, false));
    EXPECT_EQ(reg.ReadString(u"KorvexPath"_s), u"/opt/korvex/"_s);
    EXPECT_EQ(reg.ReadString(u"Version"_s), u"6.0"_s);
    CloseProductKey(reg);

    // With version "6" and revision "0" the stored text was "6.0"; an empty revision must drop the
    // dot too, and the new text replaces the earlier one.
    WriteVersionInfo(reg, u"/p/"_s, u"6"_s, QString());
    ASSERT_TRUE(OpenProductKey(reg, u"Main"_s, false));
    EXPECT_EQ(reg.ReadString(u"Version"_s), u"6"_s) << "no revision: the version alone";
    CloseProductKey(reg);
    // The gateway is freed while the scoped home still exists, since home is destroyed only when
    // the test body ends.
    kv::FreeGateway();
}

// The variants are told apart by the object each maker returns; a maker may throw.
TEST(MainWindowChoice, FollowsTheOptionsTheControlAndItsFailures)
{
    // None is the state before a maker has finished. A maker sets its own value just before it
    // returns, so one that throws leaves None behind and the expected value must come from the
    // maker called after it.
    enum Made { None, Plain, Preview, Browser };
    enum Failure { Works, ControlFails, OtherFails };
    struct Case {
        const char *name;
        bool lowMem, useIE, registered;
        Failure browser;
        Made expected;
        int boxes;
    };
    const Case cases[] = {
        {"low memory: the plain window", true, true, true, Works, Plain, 0},
        {"the preview window by default", false, false, true, Works, Preview, 0},
        {"the browser control when asked and registered", false, true, true, Works, Browser, 0},
        {"not registered: the box, then the preview window", false, true, false, Works, Preview, 1},
        {"the control fails: the box, then the preview window", false, true, true, ControlFails, Preview, 1},
        {"anything else fails: the preview window without a box", false, true, true, OtherFails, Preview, 0},
    };
    for (const Case &c : cases) {
        Made made = None;
        TMainWindowMakers makers;
        // The makers answer a non-null marker; nothing is shown or freed.
        auto *marker = reinterpret_cast<TfrmMain *>(quintptr(0x10));
        makers.BrowserControlRegistered = [&] { return c.registered; };
        makers.Plain = [&] { made = Plain; return marker; };
        makers.Preview = [&] { made = Preview; return marker; };
        // The throw comes before made is set. In the ControlFails case made therefore goes from
        // None to Preview, and Browser in the result would mean that the browser maker had
        // returned normally.
        makers.Browser = [&]() -> TfrmMain * {
            if (c.browser == ControlFails)
                throw EBrowserControlError("no control");
            if (c.browser == OtherFails)
                throw std::runtime_error("other");
            made = Browser;
            return marker;
        };
        QStringList boxes;
        // The hook takes each box in place of a user and answers OK, and it lasts for one case
        // only, so the count in boxes starts from zero every time.
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) {
            boxes << box.Text;
            EXPECT_EQ(box.Type, mtError);
            return idOK;
        });
        // The result is only compared as a pointer. The marker is no real window, so
        // CreateMainWindow must pass it through without using it.
        EXPECT_EQ(CreateMainWindow(c.lowMem, c.useIE, makers), marker) << c.name;
        EXPECT_EQ(made, c.expected) << c.name;
        EXPECT_EQ(boxes.size(), c.boxes) << c.name;
        for (const QString &box : boxes)
            EXPECT_EQ(box, BrowserFallbackMessage());
    }
    EXPECT_TRUE(BrowserFallbackMessage().startsWith(u"Korvex can not use Qt WebEngine as Pexor"_s));
}

// The box says why the browser control can not be used: not installed, or installed on a display
// that draws without OpenGL (an X server without GLX, QT_XCB_GL_INTEGRATION=none).
TEST(MainWindowChoice, TheBoxSaysWhyTheBrowserControlCanNotBeUsed)
{
    struct Case {
        const char *name;
        bool installed;
        QString says, doesNotSay;
    } const cases[] = {
        {"not installed", false, u"Please make sure Qt WebEngine is installed correctly"_s, u"OpenGL"_s},
        {"installed, no OpenGL", true, u"Qt WebEngine needs OpenGL to show its pages, and this display offers none"_s,
         u"installed correctly"_s},
    };
    for (const Case &c : cases) {
        // Plain and Browser stay unset: with low memory off and the control not registered, the
        // choice goes from the box straight to the Preview maker.
        TMainWindowMakers makers;
        auto *marker = reinterpret_cast<TfrmMain *>(quintptr(0x10));
        makers.BrowserControlRegistered = [] { return false; };
        makers.BrowserControlInstalled = [&] { return c.installed; };
        makers.Preview = [&] { return marker; };
        QStringList boxes;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &box) {
            boxes << box.Text;
            return idOK;
        });
        EXPECT_EQ(CreateMainWindow(false, true, makers), marker) << c.name;
        ASSERT_EQ(boxes.size(), 1) << c.name;
        EXPECT_TRUE(boxes[0].startsWith(u"Korvex can not use Qt WebEngine as Pexor at the moment and will use the Standard Pexor. "_s))
            << c.name;
        // Both directions are checked, because the two reasons share the same opening sentence:
        // the text must give its own reason and must not mention the other one.
        EXPECT_TRUE(boxes[0].contains(c.says)) << c.name << ": " << boxes[0].toStdString();
        EXPECT_FALSE(boxes[0].contains(c.doesNotSay)) << c.name << ": " << boxes[0].toStdString();
    }
}

TEST(PreviewAddress, AServerLineMapsTheFilesBelowItsFolder)
{
    // The matching line stands second, so the mapped cases also show that the search goes on past
    // a line that does not fit.
    const QStringList servers = {u"/srv/other=http://other.example"_s, u"/home/u/www=http://localhost/site"_s};
    struct Case {
        const char *name;
        QString file;
        bool useServers;
        QString expected;
    };
    const Case cases[] = {
        {"servers off", u"/home/u/www/a/p.htm"_s, false, u"/home/u/www/a/p.htm"_s},
        {"a subfolder", u"/home/u/www/a/p.htm"_s, true, u"http://localhost/site/a/dareve.htm"_s},
        {"two levels", u"/home/u/www/a/b/p.asp"_s, true, u"http://localhost/site/a/b/dareve.asp"_s},
        {"directly in the folder", u"/home/u/www/p.htm"_s, true, u"http://localhost/site/dareve.htm"_s},
        {"no line matches", u"/tmp/p.htm"_s, true, u"/tmp/p.htm"_s},
        {"a longer folder name is not the folder", u"/home/u/www2/p.htm"_s, true, u"/home/u/www2/p.htm"_s},
        {"the folder only in the middle of the path", u"/x/home/u/www/p.htm"_s, true, u"/x/home/u/www/p.htm"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MapPreviewFileToServer(c.file, c.useServers, servers), c.expected) << c.name;
}

// Both numbers come in counted from zero and are shown one higher, so 41 and 9 give "42 : 10".
// Anything that would fall below 1 is shown as 1: -5 and -1 give "1 : 1".
TEST(CaretDisplay, OneBasedAndNeverZero)
{
    EXPECT_EQ(CaretPositionText(0, 0), u"1 : 1"_s);
    EXPECT_EQ(CaretPositionText(41, 9), u"42 : 10"_s);
    EXPECT_EQ(CaretPositionText(-5, -1), u"1 : 1"_s);
}

TEST(JavaVersion, TheNumberAndTheNotice)
{
    struct Case {
        QString version;
        double number;
        bool notice;
    };
    const Case cases[] = {
        {u"5.0.2829.0"_s, 5.5028290, false},
        {u"4.79.0.3165"_s, 4.47903165, true},
        {u"6.0.0.0"_s, 6.6, false},
        {u"not a version"_s, 0, true},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(JavaVersionNumber(c.version), c.number) << c.version;
        EXPECT_EQ(JavaVersionNeedsNotice(c.version), c.notice) << c.version;
    }
}


// The files that hold a password and were written before they were kept private (a site profile
// 0644 in a 0755 Internet folder, a 0644 settings store) are their user's alone after the next start.
TEST(StartUp, FilesThatHoldAPasswordAreMadeTheUsersAloneAtTheNextStart)
{
    kvtest::ScopedKorvexHome home;
    // lstat looks at the entry itself and does not follow a symbolic link. The mask leaves the
    // permission bits without the file type, and a failed call gives a value that equals none of
    // the expected modes, so a file that is gone fails the test.
    auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    const QString internet = home.path() + u"/Internet"_s, profile = internet + u"/site.kvs"_s;
    ASSERT_TRUE(QDir().mkpath(internet));
    ::chmod(QFile::encodeName(internet).constData(), 0755);
    // The modes are set with chmod after creation, because the umask of the test run would
    // otherwise decide them. Only the profile gets content; the settings store is left empty, and
    // its mode must be tightened all the same.
    for (const QString &file : {profile, home.storeFile()}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (file == profile)
            f.write("[Internet Site]\r\nPassword=1,2,3\r\n");
        f.close();
        ::chmod(QFile::encodeName(file).constData(), 0644);
    }
    // The modes are read before FinaliseApplication, so the change has to come from the start
    // itself and not from the shutdown.
    InitialiseApplication({});
    EXPECT_EQ(modeOf(internet), mode_t(0700));
    EXPECT_EQ(modeOf(profile), mode_t(0600));
    EXPECT_EQ(modeOf(home.storeFile()), mode_t(0600));
    FinaliseApplication();
    kv::FreeGateway();
}

} // namespace
