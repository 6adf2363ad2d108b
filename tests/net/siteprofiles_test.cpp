/*
 * Tests how site profile files are named, written, read, listed and protected, with a temporary
 * home for each test. A test either writes a profile with WriteSiteProfile and checks the file's
 * text, its mode or how Python reads it, or plants a file by hand and checks what ReadSiteProfile,
 * ReadSiteInfo and ReadSites make of it. The two record types count time differently: TSiteProfile
 * holds the time-out in seconds, FTP_SITE_INFO in milliseconds. WriteSiteProfile's last argument
 * chooses between replacing the whole file (true) and merging into it (false).
 */
#include "net/siteprofiles.h"

#include "common/teamaccounts.h"
#include "common/testsupport.h"
#include "core/scrambler.h"
#include "netsupport.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Every key of section "Internet Site" as Python's configparser reads it, one "key=value" a line.
QString ReadWithConfigParser(const QString &file)
{
    // Starts at -1 so that a run which never reports an exit code fails the check for 0.
    int code = -1;
    // Without optionxform=str configparser would lower-case the keys, and interpolation=None keeps
    // a % in a value literal. A doubled key or section raises, which shows as a non-zero exit
    // code; a missing file does not, as read() skips it and the result is just empty.
    const QByteArray out = kvtest::runProgram(
        u"python3"_s,
        {u"-c"_s, u"import configparser,sys\n"
                  "c=configparser.ConfigParser(interpolation=None)\nc.optionxform=str\n"
                  "c.read(sys.argv[1], encoding='utf-8')\n"
                  "for s in c.sections():\n"
                  "  for k,v in c.items(s): print(s+'/'+k+'='+v)\n"_s,
         file},
        &code);
    EXPECT_EQ(code, 0);
    return QString::fromUtf8(out).trimmed();
}

// As a member, home is set up before SetUp runs and goes after TearDown, so the program folder is
// reset both times while the temporary home is in force.
class SiteProfiles : public ::testing::Test {
protected:
    void SetUp() override { SetProgramFolder(QString()); }
    void TearDown() override { SetProgramFolder(QString()); }
    kvtest::ScopedKorvexHome home;
};

} // namespace

TEST_F(SiteProfiles, AWizardProfileIsReadByConfigParserWithTheScrambledPassword)
{
    KVTEST_REQUIRE_PROGRAM(u"python3"_s, "python3");
    TSiteProfile p;
    p.Name = u"My Site"_s;
    p.Server = u"ftp.example.com"_s;
    p.Directory = u"/www"_s;
    p.Login = u"jane"_s;
    p.Password = u"s3cret"_s;
    p.Port = 2121;
    p.KeepAlive = false;
    p.TimeOut = 45;
    const QString file = SiteProfileFile(u"My Site"_s);
    ASSERT_EQ(file, home.path() + u"/Internet/My Site.kvs"_s);
    ASSERT_TRUE(WriteSiteProfile(file, p, true));
    // The expected file text is built from this value, so the same input must scramble to the same
    // text each time. The check below rules out a scrambler that hands back its input, with which
    // a password in plain text would pass.
    const QString scrambled = ScramblePassword(u"s3cret"_s, u"ENC"_s);
    ASSERT_NE(scrambled, u"s3cret"_s);
    // The parser returns keys in file order, so this fixes the order in which they are written as
    // well as their values.
    EXPECT_EQ(ReadWithConfigParser(file), u"Internet Site/Name=My Site\nInternet Site/Server=ftp.example.com\n"
                                          "Internet Site/Directory=/www\nInternet Site/Login=jane\n"
                                          "Internet Site/Password="_s + scrambled +
                                              u"\nInternet Site/Port=2121\nInternet Site/KeepAlive=0\n"
                                              "Internet Site/TimeOut=45"_s);
    const QList<FTP_SITE_INFO> sites = ReadSites();
    ASSERT_EQ(sites.size(), 1);
    EXPECT_EQ(sites[0].FileName, file);
    EXPECT_EQ(sites[0].Password, u"s3cret"_s);
    EXPECT_EQ(sites[0].Port, 2121);
    // 45 seconds in the profile become 45 * 1000 = 45000 here.
    EXPECT_EQ(sites[0].TimeOut, 45000);
    EXPECT_FALSE(sites[0].Open);
}

TEST_F(SiteProfiles, APropertiesWriteKeepsWhatAnotherToolAddedAndTheWizardReplacesAll)
{
    const QString file = SiteProfileFile(u"s"_s);
    QDir().mkpath(InternetSitesFolder());
    // The lower-case "port" shows that keys are matched whatever their case. KeepAlive and TimeOut
    // are left out so that their defaults, on and 10 seconds, are what gets read and later
    // written.
    nettest::WriteFile(file, "; made by hand\r\n[Internet Site]\r\nServer=old\r\nExtra=kept value\r\n"
                             "port=99\r\n\r\n[Other]\r\nA=1\r\n");
    TSiteProfile p = ReadSiteProfile(file);
    EXPECT_EQ(p.Server, u"old"_s);
    EXPECT_EQ(p.Port, 99);
    EXPECT_TRUE(p.KeepAlive);
    EXPECT_EQ(p.TimeOut, 10);
    p.Server = u"new.example.com"_s;
    p.Password = u"pw"_s;
    ASSERT_TRUE(WriteSiteProfile(file, p, false));
    const QString text = QString::fromUtf8(nettest::ReadFile(file));
    // Keys already there are replaced where they stand, "port=99" becoming "Port=99" rather than
    // gaining a twin. The missing ones are added at the end of their own section, ahead of the
    // blank line before [Other], and empty values are written too. The comment, the unknown key,
    // the other section and the CRLF line ends stay.
    EXPECT_EQ(text, u"; made by hand\r\n[Internet Site]\r\nServer=new.example.com\r\nExtra=kept value\r\nPort=99\r\n"
                    "Name=\r\nDirectory=\r\nLogin=\r\nPassword="_s +
                        ScramblePassword(u"pw"_s, u"ENC"_s) + u"\r\nKeepAlive=1\r\nTimeOut=10\r\n\r\n[Other]\r\nA=1\r\n"_s);
    EXPECT_EQ(ReadSiteProfile(file).Password, u"pw"_s);
    EXPECT_EQ(ReadSiteProfile(file).Port, 99);

    // The wizard empties the file first.
    ASSERT_TRUE(WriteSiteProfile(file, p, true));
    const QString whole = QString::fromUtf8(nettest::ReadFile(file));
    EXPECT_FALSE(whole.contains(u"Extra"_s));
    EXPECT_FALSE(whole.contains(u"[Other]"_s));
}

TEST_F(SiteProfiles, MissingKeysReadAsDefaultsAndNamesListAsTheReadersShowThem)
{
    QDir().mkpath(InternetSitesFolder());
    // The three profiles lack their numbers in different ways: keys absent, a file with nothing in
    // it, and values that are empty or no number. Each must still be listed with the defaults,
    // while notes.txt is passed over for its suffix.
    nettest::WriteFile(InternetSitesFolder() + u"my.site.kvs"_s, "[Internet Site]\nServer=h\n");
    nettest::WriteFile(InternetSitesFolder() + u"Beta.kvs"_s, "");
    nettest::WriteFile(InternetSitesFolder() + u"alpha.kvs"_s, "[Internet Site]\nPort=x\nTimeOut=\n");
    nettest::WriteFile(InternetSitesFolder() + u"notes.txt"_s, "");
    const QList<FTP_SITE_INFO> sites = ReadSites();
    ASSERT_EQ(sites.size(), 3);
    // The order ignores case: by character code "Beta" would come before "alpha".
    EXPECT_EQ(SiteDisplayName(sites[0].FileName), u"alpha"_s);
    EXPECT_EQ(SiteDisplayName(sites[1].FileName), u"Beta"_s);
    EXPECT_EQ(SiteDisplayName(sites[2].FileName), u"my.site"_s);
    // For my.site.kvs the plain call drops only the last suffix, while passing true leaves just
    // what stands before the first dot.
    EXPECT_EQ(SiteDisplayName(sites[2].FileName, true), u"my"_s);
    for (const FTP_SITE_INFO &s : sites) {
        EXPECT_EQ(s.Port, 21);
        EXPECT_EQ(s.TimeOut, 10000);
        EXPECT_TRUE(ReadSiteProfile(s.FileName).KeepAlive);
    }
}

// A port or a time-out no connection can have (another tool's, or a damaged file's) reads as the
// default, in the profile and in the site's record (whose time-out is in milliseconds).
TEST_F(SiteProfiles, NumbersNoConnectionCanHaveReadAsDefaults)
{
    const QString file = InternetSitesFolder() + u"odd.kvs"_s;
    // The rows sit on both sides of the limits: port 65535 and time-out 3600 are kept, 65536 and
    // 3601 are not. Each number is judged by itself, as the last row shows, where port 1 stays
    // although its time-out falls back to 10.
    const struct {
        const char *text;
        int port, timeOut;
    } cases[] = {{"Port=0\nTimeOut=0", 21, 10},          {"Port=65536\nTimeOut=99999999", 21, 10},
                 {"Port=-21\nTimeOut=-5", 21, 10},        {"Port=65535\nTimeOut=3600", 65535, 3600},
                 {"Port=1\nTimeOut=3601", 1, 10}};
    for (const auto &c : cases) {
        ASSERT_TRUE(kvtest::writeFile(file, QByteArray("[Internet Site]\n") + c.text + '\n'));
        EXPECT_EQ(ReadSiteProfile(file).Port, c.port) << c.text;
        EXPECT_EQ(ReadSiteProfile(file).TimeOut, c.timeOut) << c.text;
        EXPECT_EQ(ReadSiteInfo(file).TimeOut, c.timeOut * 1000) << c.text;
    }
}

TEST_F(SiteProfiles, NamesThatWouldWriteOutsideTheFolderAreRefused)
{
    // An empty path is how a name is refused, so a caller must test for it before writing. The
    // last name is a single NUL character, not an empty string.
    for (const QString &name : {u""_s, u"."_s, u".."_s, u"../evil"_s, u"a/b"_s, QString(QChar(0))})
        EXPECT_TRUE(SiteProfileFile(name).isEmpty()) << name;
    TSiteProfile p;
    // Here the path is fine and the value is at fault: written as it is, "a\nb" would put "b" on a
    // line of its own after "Name=a". The refusal must come before the file is created.
    p.Name = u"a\nb"_s;
    EXPECT_FALSE(WriteSiteProfile(InternetSitesFolder() + u"x.kvs"_s, p, true));
    EXPECT_FALSE(QFile::exists(InternetSitesFolder() + u"x.kvs"_s));
}

// A profile holds a password: it is written its user's alone (0600, whatever the mask and whatever
// mode or ACL the profile it replaces had) in a folder only its user enters (0700), and a profile
// written before (0644 in a 0755 folder) is made so when the program starts; nothing else in the
// folder is changed, nor what a link there leads to. Another account reads none of them.
TEST_F(SiteProfiles, AProfileIsTheUsersAloneInAFolderOnlyTheUserEnters)
{
    // With a mask of 022 a file created in the ordinary way would be 0644, so a 0600 found below
    // is the writer's doing. Home is opened to 0755 so that it is not what keeps the other account
    // out at the end.
    const mode_t mask = ::umask(022);
    ::chmod(QFile::encodeName(home.path()).constData(), 0755);
    // lstat reports on a link itself, not on its target, and the -1 for a missing path matches no
    // expected mode.
    auto modeOf = [](const QString &path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    const QString folder = QDir::cleanPath(InternetSitesFolder());
    TSiteProfile p;
    p.Server = u"ftp.example.com"_s;
    p.Password = u"s3cret"_s;

    // The wizard's new profile.
    const QString made = SiteProfileFile(u"made"_s);
    ASSERT_TRUE(WriteSiteProfile(made, p, true));
    EXPECT_EQ(modeOf(made), mode_t(0600));
    EXPECT_EQ(modeOf(folder), mode_t(0700));

    // A profile written before, in the folder as it was then.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const QString old = SiteProfileFile(u"old"_s), edited = SiteProfileFile(u"edited"_s);
    const QString notes = folder + u"/notes.txt"_s, outside = home.path() + u"/outside.kvs"_s;
    for (const QString &file : {old, edited, notes, outside}) {
        nettest::WriteFile(file, "[Internet Site]\r\nPassword=" + ScramblePassword(u"s3cret"_s, u"ENC"_s).toUtf8() + "\r\n");
        ::chmod(QFile::encodeName(file).constData(), 0644);
    }
    // The link has a profile's suffix, so a pass that followed it would change the mode of the
    // file outside.
    ASSERT_TRUE(QFile::link(outside, folder + u"/link.kvs"_s));
    // The properties dialog writes into it: it is the user's alone from then on.
    ASSERT_TRUE(WriteSiteProfile(edited, p, false));
    EXPECT_EQ(modeOf(edited), mode_t(0600));
    EXPECT_EQ(modeOf(folder), mode_t(0700));

    // The next start.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The write before this had already closed the folder; without opening it again, the 0700
    // check would pass even if this call did nothing.
    EXPECT_TRUE(MakeSiteProfilesPrivate());
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_EQ(modeOf(old), mode_t(0600));
    EXPECT_EQ(modeOf(notes), mode_t(0644)) << "not a profile";
    EXPECT_EQ(modeOf(outside), mode_t(0644)) << "a link is not followed";
    EXPECT_EQ(ReadSiteProfile(old).Password, u"s3cret"_s);
    ::umask(mask);

    // Reading as another account needs root. Without it the test ends here as passed, with the
    // mode checks above still counted.
    if (::geteuid() != 0) {
        std::cout << "[ skipped  ] another account reading the profiles: only root can play one\n";
        return;
    }
    for (const QString &file : {made, old, edited})
        EXPECT_EQ(kvtest::team::readAs(kvtest::team::kStrangerAccount, file), u"Permission denied"_s) << file.toStdString();
    // Even with the folder open again, the profiles' own mode keeps them.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    for (const QString &file : {made, old, edited})
        EXPECT_EQ(kvtest::team::readAs(kvtest::team::kStrangerAccount, file), u"Permission denied"_s) << file.toStdString();
}
