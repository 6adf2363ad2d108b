// Opening an older text-format WebSite converts it into the current file, which then opens as usual.

#include "common/testsupport.h"
#include "core/scrambler.h"
#include "platform/dialogs.h"
#include "website/project.h"
#include "website/structuredfile.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Writes text-format WebSite files into a temporary folder, opens them through TKorvexProject and
// compares the converted storage with what the text held. The fixture's writeIni puts the real
// documents folder into a sample and saves it, OpenWebSite converts it in place, and the tests
// then read values through the project's getters or straight from its root storage. A ShowStatus
// hook collects the progress reports and can throw at a chosen one, which is how a conversion is
// broken off at a known step. Refused and failed runs are judged by comparing the file's bytes
// with those writeIni returned.
const QString Korvex4 = u"Sorry. This appears to be a Korvex4 WebSite. You will need to re-create this WebSite using "
                        u"the WebSite Wizard."_s;

// An older WebSite with everything an INI WebSite could hold; DOCS stands for the documents folder.
const char *const FullIni = R"([History]
Created=Monday 3 May 1999, 9:15am
Last Open=Friday 7 May 1999, 5:02pm
Time Open=125
[Directories]
Documents=DOCS
HomePage=DOCS/index.html
Upload=/srv/upload
[Internet]
Server=ftp.example.org
Directory=/www
User=ann
Password=ENCODED
Port=2121
TimeOut=30
Upload=1
[Tasks]
Count=3
TaskFilter=2
[Task_0]
Subject=Fix links
To=ann
From=bob
Category=web
FileName=DOCS/a.html
Status=1
Priority=0
Due=36290.5
Begin=36285.25
[Task_0_Description]
Line1=first line
Line2=
Line3=second line
[Task_1]
Subject=Second
[Task_2]
Subject="Quoted subject"
Status=x
[Extensions]
0=htm
1=html
2=
3=asp
[Uploading]
Images=1
Java=0
Links=1
Sound=1
UploadLocal=1
[Publishing]
NoPublish=0
ExtChar=1
TagCase=2
[Replace]
Count=2
[Replace_0]
From=%COPY%
FileName=DOCS/copy.txt
UseFile=1
[Replace_1]
From=%NAME%
[Replace_1_MultiLine]
a=Korvex
b=Web
)";

// The oldest form of the rules (no Count), no tasks, and numbers that are missing or not numbers.
const char *const OldestIni = R"([Tasks]
Count=0
TaskFilter=4
[Directories]
Documents=DOCS
[Internet]
Port=twenty
[Replace]
a=%A%
b=
c=%C%
%A%=Alpha
)";

// The counted form of the rules with a count of 0, where OldestIni has no Count at all. Internet,
// History and TaskFilter are absent, so each value read from them must come from a default. The
// lines end in CR LF here, while the raw strings above end in LF, so both line endings go through
// the converter.
const char *const NoRulesIni = "[Tasks]\r\nCount=0\r\n[Directories]\r\nDocuments=DOCS\r\n[Replace]\r\nCount=0\r\n";

class OlderWebSiteTest : public ::testing::Test {
protected:
    // Prepares the folders and the hook only. Each test writes its own old.kws, so nothing is open
    // when its body starts.
    void SetUp() override
    {
        docs = dir.filePath(u"docs"_s);
        QDir().mkpath(docs);
        file = dir.filePath(u"old.kws"_s);
        // The hook looks at failAt on each call, so a test can pick another failing step between
        // two opens without setting the hook again. The text is recorded before the throw, so a
        // failing report is in statuses too.
        project.Host.ShowStatus = [this](const QString &text) {
            statuses.append(text);
            if (!failAt.isEmpty() && failAt == text)
                throw EFileError(u"disk full"_s);
        };
    }
    // A test that stops at a failed ASSERT leaves the WebSite open, so it is closed here while the
    // temporary folder and the other members still exist.
    void TearDown() override
    {
        if (project.IsOpen())
            project.CloseWebSite(false);
    }
    // Replaces every DOCS in the sample and returns the exact bytes written, for comparison after
    // a failed conversion. Opening with WriteOnly truncates, so calling it again also turns a
    // converted file back into text. The file is closed on return, before a test opens it.
    QByteArray writeIni(const char *text)
    {
        QByteArray data = QByteArray(text).replace("DOCS", docs.toUtf8());
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return data;
    }
    // The marker for an unreadable file keeps a vanished file from comparing equal to an empty
    // one.
    QByteArray fileBytes()
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList children(const QString &path)
    {
        QStringList names;
        ListStgStorages(project.Root().get(), path, names);
        return names;
    }

    // Members are destroyed in reverse order, so project goes first, while the folder, the strings
    // its hook uses and the home are still there.
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir;
    QString docs, file, failAt;
    QStringList statuses;
    TKorvexProject project;
};

TEST_F(OlderWebSiteTest, FullOlderWebSiteOpensWithEverythingItHeld)
{
    writeIni(FullIni);
    ASSERT_TRUE(project.OpenWebSite(file));
    // The converted file has the old path. The .ssf name beside it is where the new file is built,
    // and it must be gone after a success.
    EXPECT_TRUE(IsStorageFile(file));
    EXPECT_FALSE(QFileInfo::exists(file + u".ssf"_s));
    EXPECT_TRUE(statuses.contains(u"Succesfully Converted existing WebSite file."_s));
    TPTStgStorage *r = project.Root().get();

    EXPECT_EQ(ReadStgString(r, u"Version"_s, u"Version"_s), u"6"_s);
    EXPECT_EQ(project.CreateDate(), u"Monday 3 May 1999, 9:15am"_s);
    EXPECT_EQ(project.HTMLDirectory(), docs);
    EXPECT_EQ(project.HomePage(), docs + u"/index.html"_s);
    EXPECT_EQ(project.LocalUploadDir(), u"/srv/upload"_s);
    // The default of -1 can't be mistaken for the stored 125, so a value that was not converted
    // shows up.
    EXPECT_EQ(ReadStgInteger(r, u"History"_s, u"Time Open"_s, -1), 125);
    const tWWWServerType server = project.ServerDetails();
    EXPECT_EQ(server.Server, u"ftp.example.org"_s);
    EXPECT_EQ(server.Directory, u"/www"_s);
    EXPECT_EQ(server.Port, 2121);
    EXPECT_EQ(server.TimeOut, 30);
    EXPECT_EQ(ReadStgString(r, u"Internet"_s, u"Password"_s), u"ENCODED"_s) << "copied as it is";
    EXPECT_EQ(project.UploadFileOption(), 1);

    EXPECT_EQ(project.TaskFilterIndex(), 2);
    ASSERT_EQ(project.Tasks().size(), 3);
    // Tasks are told apart by key and found by subject, so the test does not depend on the order
    // in which they are listed.
    QSet<QString> keys;
    for (const TTaskDetails &t : project.Tasks())
        keys.insert(t.Key);
    EXPECT_EQ(keys.size(), 3) << "each converted task has a key of its own";
    const TTaskDetails *fix = nullptr;
    for (const TTaskDetails &t : project.Tasks())
        if (t.Subject == u"Fix links"_s)
            fix = &t;
    ASSERT_TRUE(fix);
    EXPECT_EQ(fix->To, u"ann"_s);
    EXPECT_EQ(fix->From, u"bob"_s);
    EXPECT_EQ(fix->Category, u"web"_s);
    EXPECT_EQ(fix->FileName, docs + u"/a.html"_s);
    EXPECT_EQ(fix->Status, 1);
    EXPECT_EQ(fix->Priority, 0);
    // The empty Line2 leaves no blank line, and every line kept ends in CR LF, the last one
    // included.
    EXPECT_EQ(fix->Description, u"first line\r\nsecond line\r\n"_s);
    EXPECT_EQ(DateTimeToNumberText(fix->Due), u"36290.5"_s);
    // Task_1 has no Status and Task_2 has one that is no number; both become 0. A missing Priority
    // becomes 1, whereas the 0 stored for the first task stays 0, so the default must not replace
    // a stored zero.
    for (const TTaskDetails &t : project.Tasks())
        if (t.Subject != u"Fix links"_s) {
            EXPECT_EQ(t.Status, 0) << t.Subject;
            EXPECT_EQ(t.Priority, 1) << t.Subject;
        }
    QStringList subjects;
    for (const TTaskDetails &t : project.Tasks())
        subjects.append(t.Subject);
    EXPECT_TRUE(subjects.contains(u"Quoted subject"_s)) << "quotes around a value are not part of it";

    QStringList extensions;
    // The names keep their old numbers: with entry 2 empty the rest are 0, 1 and 3, not renumbered
    // to 0, 1 and 2.
    ListStgStreams(r, u"Extensions"_s, extensions);
    extensions.sort();
    EXPECT_EQ(extensions, (QStringList{u"0"_s, u"1"_s, u"3"_s})) << "an empty extension writes nothing";
    EXPECT_EQ(ReadStgString(r, u"Extensions"_s, u"3"_s), u"asp"_s);
    EXPECT_TRUE(project.IsWebSiteDocument(docs + u"/x.asp"_s));

    // A switch of 0 or 1 under [Uploading] becomes an attribute name with True or False, filed
    // under its tag: Images=1 gives IMG the value SRC,True and Java=0 gives APPLET the value
    // CODE,False.
    const struct {
        const char *tag, *value;
    } tags[] = {{"IMG", "SRC,True"}, {"APPLET", "CODE,False"}, {"A", "HREF,True"}, {"EMBED", "SRC,False"}, {"BGSOUND", "SRC,True"}};
    for (const auto &t : tags)
        EXPECT_EQ(ReadStgString(r, u"UploadTags"_s, QString::fromLatin1(t.tag)), QString::fromLatin1(t.value)) << t.tag;
    EXPECT_TRUE(project.UploadToLocalDir());
    // NoPublish is stored in the negative, so its 0 means that the site does publish.
    EXPECT_TRUE(project.Publish());
    EXPECT_TRUE(project.PublishExtChar());
    EXPECT_FALSE(project.PublishCR());
    EXPECT_EQ(project.PublishTagCase(), 2);

    QList<TReplaceDetails> rules;
    ASSERT_EQ(project.GetReplacements(rules), 2);
    EXPECT_EQ(rules[0].From, u"%COPY%"_s);
    EXPECT_TRUE(rules[0].UseFile);
    EXPECT_EQ(rules[0].FileName, docs + u"/copy.txt"_s);
    EXPECT_EQ(rules[1].From, u"%NAME%"_s);
    // The text comes from the separate MultiLine section: the values of a and b are joined, each
    // followed by CR LF, and the key names are dropped.
    EXPECT_EQ(rules[1].ReplaceText, u"Korvex\r\nWeb\r\n"_s);
    EXPECT_FALSE(rules[1].UseFile);
}

// In the oldest form a, b and c list the strings to replace, and a further line named after such a
// string gives its text. So %A% gets Alpha, the empty b makes no rule, and %C%, which has no line
// of its own, gets an empty text.
TEST_F(OlderWebSiteTest, OlderFormsAndMissingValues)
{
    struct Row {
        const char *ini;
        QStringList rules; // From=ReplaceText
    };
    const Row rows[] = {
        {OldestIni, {u"%A%=Alpha"_s, u"%C%="_s}},
        {NoRulesIni, {}},
    };
    for (const Row &row : rows) {
        writeIni(row.ini);
        ASSERT_TRUE(project.OpenWebSite(file)) << row.ini;
        TPTStgStorage *r = project.Root().get();
        EXPECT_TRUE(project.Tasks().isEmpty());
        EXPECT_FALSE(OpenValueStorage(r, u"Tasks"_s, false)) << "a count of 0 converts no Tasks section";
        const tWWWServerType server = project.ServerDetails();
        // OldestIni has the word twenty as its port and NoRulesIni has no port; both must read as
        // 21.
        EXPECT_EQ(server.Port, 21) << "not a number: the reader's default";
        EXPECT_EQ(server.TimeOut, 10);
        EXPECT_EQ(project.UploadFileOption(), 0);
        EXPECT_EQ(ReadStgInteger(r, u"History"_s, u"Time Open"_s, 0), 0);
        EXPECT_FALSE(project.Publish()) << "an older file without publishing options does not publish";
        EXPECT_TRUE(OpenValueStorage(r, u"Replace"_s, false)) << "the Replace section is made even when empty";
        QList<TReplaceDetails> rules;
        project.GetReplacements(rules);
        QStringList got;
        for (const TReplaceDetails &d : rules)
            got.append(d.From + u'=' + d.ReplaceText);
        EXPECT_EQ(got, row.rules);
        // Both rows use the same project and path, so it is closed before the next writeIni
        // overwrites the file.
        project.CloseWebSite(false);
    }
}

TEST_F(OlderWebSiteTest, RefusedAndFailedConversionsLeaveTheOlderFileAsItWas)
{
    QStringList messages;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        messages.append(r.Text);
        return idOK;
    });

    // No task count: a still older WebSite, refused.
    const QByteArray older = writeIni("[Directories]\r\nDocuments=/x\r\n");
    // The refusal shows its one message and changes nothing: the bytes are the same and no .ssf
    // file is left behind.
    EXPECT_FALSE(project.OpenWebSite(file));
    EXPECT_EQ(messages, QStringList{Korvex4});
    EXPECT_EQ(fileBytes(), older);
    EXPECT_FALSE(QFileInfo::exists(file + u".ssf"_s));

    // A failure halfway through, at each of the steps that report progress.
    const QByteArray full = writeIni(FullIni);
    // The hook compares whole texts, so the first two, which differ only in their dots, stop the
    // conversion at two different steps.
    const QStringList failures{u"Converting existing WebSite file."_s, u"Converting existing WebSite file...."_s,
                               u"Succesfully Converted existing WebSite file."_s};
    for (const QString &at : failures) {
        messages.clear();
        failAt = at;
        EXPECT_FALSE(project.OpenWebSite(file)) << at;
        EXPECT_FALSE(project.IsOpen());
        ASSERT_EQ(messages.size(), 1) << at;
        EXPECT_TRUE(messages[0].contains(u"disk full"_s)) << messages[0];
        // By the last report the new file already has the old one's name, so the text is gone. The
        // sample is written again for the checks after the loop, and the comparison with the old
        // bytes is skipped.
        if (at.startsWith(u"Succesfully"_s)) {
            EXPECT_TRUE(IsStorageFile(file)) << "the report comes after the switch";
            writeIni(FullIni);
            continue;
        }
        EXPECT_EQ(fileBytes(), full) << at;
        EXPECT_FALSE(QFileInfo::exists(file + u".ssf"_s)) << at;
    }

    // The new file can not be made beside the old one.
    failAt.clear();
    messages.clear();
    // A folder that already has the .ssf name keeps a file of that name from being created.
    QDir().mkdir(file + u".ssf"_s);
    EXPECT_FALSE(project.OpenWebSite(file));
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(fileBytes(), full);
    // Without this the last open would fail for the same reason.
    QDir().rmdir(file + u".ssf"_s);

    // Afterwards the same file converts.
    messages.clear();
    EXPECT_TRUE(project.OpenWebSite(file));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u"; "_s);
}

TEST_F(OlderWebSiteTest, LinkedOlderWebSiteKeepsItsLinkAndMode)
{
    writeIni(NoRulesIni);
    // The mode is set before the conversion, since the new file has to take it over from the old
    // one.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const QString link = dir.filePath(u"link.kws"_s);
    ASSERT_TRUE(QFile::link(file, link));
    ASSERT_TRUE(project.OpenWebSite(link));
    // Only the file behind the link may be replaced. Replacing the path that was opened would turn
    // the link into a plain file and leave the old text at its target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(IsStorageFile(file));
    // The mask keeps Qt's owner, group and other bits and drops the 0x0700 ones, which describe
    // the current user and would add flags the test never set.
    const auto ownerGroupOther = QFileDevice::Permissions(0x7077);
    EXPECT_EQ(QFileInfo(file).permissions() & ownerGroupOther,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
}

} // namespace
