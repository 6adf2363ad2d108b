// Remote files and folders of the Internet Files panel dropped on the WebSites panel, against
// pyftpdlib on loopback: files come down under the shared transfer window with the download sound
// (none after Cancel), a folder tree comes down byte for byte into the folder dropped on.

#include "ui/website/websitespanel.h"

#include "../../net/ftpservers.h"
#include "../../website/websitefixture.h"
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/sounds.h"
#include "net/siteprofiles.h"
#include "net/transfers.h"
#include "platform/programfolder.h"
#include "ui/net/ftpprogress.h"
#include "ui/net/internetfiles.h"
#include "ui/shell/shelllist.h"
#include "ui/website/websitetree.h"
#include "website/project.h"

#include <QDir>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace Qt::Literals::StringLiterals;
using kv::website::TWebSitesPanel;

namespace {

// Counts the sounds handed to the output.
class CountingSink : public kv::SoundSink {
public:
    explicit CountingSink(std::shared_ptr<std::atomic<int>> plays) : m_plays(std::move(plays)) {}
    void play(const kv::SoundClip &, const std::atomic<bool> &) override { ++*m_plays; }

private:
    std::shared_ptr<std::atomic<int>> m_plays;
};

// A short 16-bit stereo PCM sound.
QByteArray smallWave()
{
    const quint32 frames = 200, dataSize = frames * 4;
    QByteArray wav;
    auto u32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&wav](quint16 v) {
        wav.append(char(v & 0xff));
        wav.append(char(v >> 8));
    };
    wav.append("RIFF");
    u32(36 + dataSize);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(22050);
    u32(22050 * 4);
    u16(4);
    u16(16);
    wav.append("data");
    u32(dataSize);
    for (quint32 i = 0; i < frames * 2; ++i)
        u16(quint16((i * 977) & 0x7fff));
    return wav;
}

class RemoteDrops : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVTEST_REQUIRE_PYTHON_MODULE("pyftpdlib", "python3-pyftpdlib");
        SetProgramFolder(program.path() + u'/');
        QDir().mkpath(docs + u"/pages"_s);
        kvtest::writeFile(docs + u"/index.htm"_s, "<p>home</p>");
        kvtest::writeSmallWebSite(file, docs)->Commit();
        ASSERT_TRUE(server.Start(root.path())) << server.Output().toStdString();
        TSiteProfile p;
        p.Name = u"Py"_s;
        p.Server = u"127.0.0.1"_s;
        p.Login = u"user"_s;
        p.Password = u"secret"_s;
        p.Port = server.port;
        p.Directory = u"/"_s;
        ASSERT_TRUE(WriteSiteProfile(SiteProfileFile(p.Name), p, true));

        // The download sound is set and sounds are on; the sink counts what plays.
        plays = std::make_shared<std::atomic<int>>(0);
        kv::setSoundSinkFactory([plays = plays] { return std::make_unique<CountingSink>(plays); });
        const QString sound = dir.filePath(u"down.wav"_s);
        kvtest::writeFile(sound, smallWave());
        TKorvexReg &reg = kv::CreateGateway();
        reg.CloseKey();
        ASSERT_TRUE(reg.OpenKey(u"\\"_s + SoundEventsKey() + u"\\KorvexDownloaded\\.current"_s, true));
        reg.WriteString(QString(), sound);
        reg.CloseKey();
        std::unique_ptr<TKorvexOptions> own;
        options = KorvexOptions;
        if (!options) {
            own = std::make_unique<TKorvexOptions>();
            options = own.get();
        }
        soundWas = options->SoundFX();
        options->SetSoundFX(true);
    }
    void TearDown() override
    {
        if (model.IsOpen())
            model.CloseWebSite(false);
        kv::setSoundSinkFactory({});
        if (KorvexOptions)
            KorvexOptions->SetSoundFX(soundWas);
        kv::FreeGateway();
        SetProgramFolder(QString());
    }
    int soundsPlayed()
    {
        kv::waitForSounds();
        return *plays;
    }
    void select(QTreeWidget *list, const QStringList &names)
    {
        list->clearSelection();
        for (const QString &n : names) {
            const auto found = list->findItems(n, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << n.toStdString();
            found[0]->setSelected(true);
        }
    }

    kvtest::ScopedKorvexHome home;
    QTemporaryDir program, dir, root;
    QString docs = dir.filePath(u"docs"_s), file = dir.filePath(u"site.kws"_s);
    ftptest::PyFtpd server;
    TKorvexProject model;
    std::shared_ptr<std::atomic<int>> plays;
    TKorvexOptions *options = nullptr;
    bool soundWas = true;
};

} // namespace

// Cancel at the question for the last file (the walk goes from the last selected to the first)
// keeps what came down before it and plays no sound; All brings down the rest, byte for byte, with
// the sound. The shared transfer window shows while files come down and is gone after.
TEST_F(RemoteDrops, FilesComeDownUnderTheTransferWindowWithTheSoundUnlessCancelled)
{
    ftptest::WriteRandomFile(root.filePath(u"a.htm"_s), 3000, 3);
    ftptest::WriteRandomFile(root.filePath(u"b.gif"_s), 120000, 4);
    ftptest::WriteRandomFile(root.filePath(u"c.htm"_s), 5000, 5);
    kvtest::writeFile(docs + u"/a.htm"_s, "local a");

    TInternetFiles browser;
    ASSERT_TRUE(browser.OpenSite(0));
    TWebSitesPanel panel(&model);
    ASSERT_TRUE(model.OpenWebSite(file));
    bool windowSeen = false;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (TfrmFTPProgress *window = FTPProgressForm())
            windowSeen = windowSeen || window->isVisible();
    });
    poll.start();

    QStringList questions;
    panel.AskReplace = [&](const QString &q, bool) { return questions << q, int(TFtpTransfers::faCancel); };
    select(browser.lvInternetFiles, {u"a.htm"_s, u"b.gif"_s, u"c.htm"_s});
    EXPECT_EQ(panel.DropRemoteFiles(docs, &browser), 2);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], u"This folder already contains a file called \"a.htm\"\r\nDo you want to replace it?"_s);
    EXPECT_EQ(nettest::ReadFile(docs + u"/a.htm"_s), "local a");
    EXPECT_EQ(soundsPlayed(), 0);
    EXPECT_TRUE(windowSeen);
    EXPECT_EQ(FTPProgressForm(), nullptr);

    windowSeen = false;
    QFile::remove(docs + u"/c.htm"_s);
    panel.AskReplace = [&](const QString &q, bool) { return questions << q, int(TFtpTransfers::faAll); };
    EXPECT_EQ(panel.DropRemoteFiles(docs + u"/"_s, &browser), 3);
    EXPECT_EQ(questions.size(), 2) << "All answers the question for b.gif too";
    poll.stop();
    for (const char *name : {"a.htm", "b.gif", "c.htm"})
        EXPECT_EQ(nettest::ReadFile(docs + u'/' + QLatin1String(name)), nettest::ReadFile(root.filePath(QLatin1String(name))))
            << name;
    EXPECT_EQ(soundsPlayed(), 1);
    EXPECT_TRUE(windowSeen);
    EXPECT_EQ(FTPProgressForm(), nullptr);
}

// A remote folder dropped on an opened folder of the WebSite comes down as a whole tree into it,
// and the folder's node lists it; nothing while the site is closed or no WebSite is open.
TEST_F(RemoteDrops, AFolderTreeComesDownIntoTheFolderDroppedOn)
{
    ASSERT_TRUE(QDir().mkpath(root.filePath(u"tree/deep"_s)));
    ftptest::WriteRandomFile(root.filePath(u"tree/deep/photo.jpg"_s), 250000, 7);
    kvtest::writeFile(root.filePath(u"tree/index.htm"_s), "<html>\n</html>\n");

    TInternetFiles browser;
    TWebSitesPanel panel(&model);
    EXPECT_FALSE(panel.DropRemoteFolder(docs + u"/pages"_s, &browser, u"/tree"_s));
    ASSERT_TRUE(browser.OpenSite(0));
    EXPECT_FALSE(panel.DropRemoteFolder(docs + u"/pages"_s, &browser, u"/tree"_s)) << "no WebSite open";
    ASSERT_TRUE(model.OpenWebSite(file));
    ASSERT_TRUE(panel.Tree()->topLevelItem(0));
    panel.WebSiteTree()->FillFolderNode(panel.Tree()->topLevelItem(0));
    QTreeWidgetItem *pages = nullptr;
    for (QTreeWidgetItemIterator it(panel.Tree()); *it; ++it)
        if ((*it)->text(0) == u"pages"_s)
            pages = *it;
    ASSERT_NE(pages, nullptr);
    pages->setExpanded(true);
    panel.Tree()->setCurrentItem(pages);

    EXPECT_TRUE(panel.DropRemoteFolder(docs + u"/pages/"_s, &browser, u"/tree"_s));
    int code = -1;
    const QByteArray diff = kvtest::runProgram(u"diff"_s, {u"-r"_s, root.filePath(u"tree"_s), docs + u"/pages/tree"_s}, &code);
    EXPECT_EQ(code, 0) << diff.toStdString();
    QStringList children;
    for (int i = 0; i < pages->childCount(); ++i)
        children << pages->child(i)->text(0);
    EXPECT_TRUE(children.contains(u"tree"_s)) << children.join(u',').toStdString();
}
