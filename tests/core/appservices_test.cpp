/*
 * Tests application services against surroundings built for each case: a fake XDG tree, a
 * recording status host, a separate settings home and a sound sink that counts instead of playing.
 * Settings are written through TRegistry or TKorvexOptions, the service is called, and its result
 * is read back from the return value, the host or the sink's log. The host, button slots, sink
 * factory and cursor shape outlive a single call, so the tests reset them before their own objects
 * go away.
 */
#include "common/testsupport.h"
#include "core/appservices.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/sounds.h"
#include "platform/dialogs.h"
#include "platform/registrystore.h"

#include "buildpaths.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace {

using kvtest::ScopedEnv;
using kvtest::writeFile;

class StatusHost : public IApplicationHost {
public:
    void SetStatusPanelText(const QString &text) override { texts << text; }
    // Column and line arrive counted from zero and are shown counted from one.
    void ShowCaretPosition(int column, int line) override { caret = u"%1 : %2"_s.arg(column + 1).arg(line + 1); }
    QStringList texts;
    QString caret;
};

} // namespace

TEST(AppServices, FindWebBrowsersListsTheBrowsersOfTheXdgTree)
{
    QTemporaryDir dir;
    ScopedEnv env;
    env.set("HOME", dir.path());
    env.set("XDG_CONFIG_HOME", dir.filePath(u"config"_s));
    env.set("XDG_CONFIG_DIRS", dir.filePath(u"etc-xdg"_s));
    env.set("XDG_DATA_HOME", dir.filePath(u"local/share"_s));
    env.set("XDG_DATA_DIRS", dir.filePath(u"share"_s));
    env.set("XDG_CURRENT_DESKTOP", QString());
    env.set("PATH", dir.filePath(u"bin"_s) + u":/usr/bin:/bin"_s);
    const QString bin = dir.filePath(u"bin/"_s);
    for (const char *program : {"fakefox", "fakelynx", "fakemail"})
        writeFile(bin + QString::fromLatin1(program), "#!/bin/sh\n", true);
    // The directory name has a space, so the Exec line below must quote the path and the search
    // must undo that quoting.
    writeFile(dir.filePath(u"opt/Surf Board/surf"_s), "#!/bin/sh\n", true);
    const QString apps = dir.filePath(u"share/applications/"_s);
    const QByteArray head = "[Desktop Entry]\nType=Application\n";
    writeFile(apps + u"fakefox.desktop"_s, head + "Name=Fake Fox\nExec=fakefox %u\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
    writeFile(apps + u"fakelynx.desktop"_s, head + "Name=Fake Lynx\nExec=fakelynx %U\nMimeType=x-scheme-handler/http;\n");
    // Lies in a subdirectory of applications, so it is found only if the search descends.
    writeFile(apps + u"vendor/surf.desktop"_s, head + "Name=Surf Board\nExec=\"" + dir.filePath(u"opt/Surf Board/surf"_s).toUtf8() + "\" %u\nMimeType=x-scheme-handler/http;\n");
    // Not browsers, not there, hidden or only a helper: none of them is listed.
    writeFile(apps + u"fakemail.desktop"_s, head + "Name=Fake Mail\nExec=fakemail %u\nMimeType=x-scheme-handler/mailto;\n");
    writeFile(apps + u"gone.desktop"_s, head + "Name=Gone\nExec=korvex-no-such-browser %u\nMimeType=x-scheme-handler/http;\n");
    writeFile(apps + u"fakefox-private.desktop"_s, head + "Name=Private Fox\nExec=fakefox --private %u\nNoDisplay=true\nMimeType=x-scheme-handler/http;\n");
    // Exec names a program that exists; the missing TryExec program alone keeps this entry out.
    writeFile(apps + u"tryexec.desktop"_s, head + "Name=Try\nTryExec=korvex-no-such-browser\nExec=fakelynx %u\nMimeType=x-scheme-handler/http;\n");
    // Starts the same program as fakefox.desktop, so the expected list has that path once, under
    // the name Fake Fox.
    writeFile(apps + u"zz-fakefox.desktop"_s, head + "Name=Fox Again\nExec=fakefox %u\nMimeType=x-scheme-handler/http;\n");
    // Makes Fake Lynx the default for http, which puts it ahead of Fake Fox in the result.
    writeFile(dir.filePath(u"config/mimeapps.list"_s), "[Default Applications]\nx-scheme-handler/http=fakelynx.desktop\n");

    StatusHost host;
    SetApplicationHost(&host);
    // The old line must be gone afterwards: the search replaces the list's content and does not
    // append to it.
    QStringList list{u"old line"_s};
    EXPECT_TRUE(FindWebBrowsers(list));
    // The host is a local object, so it is unregistered before it goes out of scope; the second
    // search below runs without one.
    SetApplicationHost(nullptr);
    // Each line is the entry's name, a bar and the full path of the program, without the %u or %U
    // argument.
    EXPECT_EQ(list, (QStringList{u"Fake Lynx|"_s + bin + u"fakelynx"_s, u"Fake Fox|"_s + bin + u"fakefox"_s,
                                 u"Surf Board|"_s + dir.filePath(u"opt/Surf Board/surf"_s)}));
    EXPECT_EQ(host.texts, QStringList{u"  Searching for WWW Browsers..."_s});

    // A tree without browsers.
    QDir(apps).removeRecursively();
    EXPECT_FALSE(FindWebBrowsers(list));
    EXPECT_TRUE(list.isEmpty());
}

TEST(AppServices, ButtonTableAndCaretAndDragData)
{
    QAction save;
    SetButtonSlot(5, TButtonDetails{&save, {}, {}, u"Save (Ctrl+S)|Saves the current document."_s, 3});
    SetButtonSlot(66, std::nullopt);
    SetToolbarButtonEnabled(5, false);
    EXPECT_FALSE(save.isEnabled());
    SetToolbarButtonEnabled(5, true);
    EXPECT_TRUE(save.isEnabled());
    // Slot 66 was emptied above, -1 lies below the table, and 86 and 500 lie beyond it.
    for (int slot : {66, -1, 86, 500})
        SetToolbarButtonEnabled(slot, false); // empty or outside the table: ignored
    {
        QAction gone;
        // The action dies at the closing brace while its slot stays filled, so the table has to
        // notice that the object is gone before using it.
        SetButtonSlot(7, TButtonDetails{&gone, {}, {}, QString(), 0});
    }
    SetToolbarButtonEnabled(7, false); // the button is gone: ignored
    EXPECT_EQ(ButtonSlot(5)->ImageIndex, 3);
    EXPECT_EQ(ButtonSlot(86), nullptr);
    // The table is shared beyond this test, so the slots used here are emptied again.
    SetButtonSlot(5, std::nullopt);
    SetButtonSlot(7, std::nullopt);

    StatusHost host;
    SetApplicationHost(&host);
    ReportCaretPosition(4, 0);
    SetApplicationHost(nullptr);
    ReportCaretPosition(9, 9); // no host: nothing
    EXPECT_EQ(host.caret, u"5 : 1"_s);

    // The caller owns the returned object. Its text can be read back only under the drag kind it
    // was made with.
    std::unique_ptr<QMimeData> data(MakeDragData(TDragKind::WebSiteTree, u"/site/a.htm"_s));
    EXPECT_EQ(DraggedItem(data.get(), TDragKind::WebSiteTree), std::optional<QString>(u"/site/a.htm"_s));
    EXPECT_FALSE(DraggedItem(data.get(), TDragKind::FileTree).has_value());
    EXPECT_EQ(DocumentTypeNames().value(dtASP), u"ASP File"_s);
}

TEST(AppServices, ExpressEdition)
{
    kvtest::ScopedKorvexHome home;
    // With no key written yet, the path is empty and the launch reports failure.
    EXPECT_EQ(GetExpressEditionPath(), QString());
    EXPECT_FALSE(LaunchExpressEdition());
    auto set = [](const QString &path) {
        TRegistry reg;
        // ASSERT_TRUE returns from the lambda only; after a failure the test itself goes on.
        ASSERT_TRUE(reg.OpenKey(u"\\Software\\Tolvane\\Korvex Express\\General"_s, true));
        reg.WriteString(u"Path"_s, path);
    };
    set(u"/nonexistent/korvex-express"_s);
    // The path is returned as stored, whether or not the file exists; only the launch finds out
    // that it cannot be started.
    EXPECT_EQ(GetExpressEditionPath(), u"/nonexistent/korvex-express"_s);
    EXPECT_FALSE(LaunchExpressEdition());
    set(u"/bin/true"_s);
    EXPECT_TRUE(LaunchExpressEdition());
}

TEST(AppServices, AnimatedBusyCursorFollowsTheOption)
{
    kvtest::ScopedKorvexHome home;
    kv::CreateGateway();
    TKorvexOptions options;
    options.SetAnimCursor(false);
    LoadAnimatedCursor();
    EXPECT_EQ(kv::busyCursorShape(), Qt::WaitCursor);
    options.SetAnimCursor(true);
    LoadAnimatedCursor();
    EXPECT_EQ(kv::busyCursorShape(), Qt::BusyCursor);
    options.SetAnimCursor(false);
    LoadAnimatedCursor(); // off: a cursor loaded before stays
    EXPECT_EQ(kv::busyCursorShape(), Qt::BusyCursor);
    // The shape is kept outside this test, so the starting value is put back for the tests that
    // follow.
    kv::setBusyCursorShape(Qt::WaitCursor);
    kv::FreeGateway();
}

// --- event sounds ------------------------------------------------------------------------------------

namespace {

// A sink that records what it is handed.
class RecordingSink : public kv::SoundSink {
public:
    // Shared by the test and the sinks, so the counts survive a sink's end. The mutex is needed
    // because a sound may play on another thread. The plays and frames add up over all clips,
    // while channels and rate hold those of the last one.
    struct Log {
        std::mutex mutex;
        int plays = 0;
        qint64 frames = 0;
        int channels = 0;
        int rate = 0;
    };
    explicit RecordingSink(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    void play(const kv::SoundClip &clip, const std::atomic<bool> &) override
    {
        std::lock_guard lock(m_log->mutex);
        ++m_log->plays;
        // A frame holds one sample per channel: 200 samples in stereo make 100 frames.
        m_log->frames += qint64(clip.samples.size()) / clip.channels;
        m_log->channels = clip.channels;
        m_log->rate = clip.sampleRate;
    }

private:
    std::shared_ptr<Log> m_log;
};

// Made by the build with sox (tests/core/CMakeLists.txt).
const QString kChime = QStringLiteral(KORVEX_BUILD_DIR "/tests/core/fixtures/chime.wav");

} // namespace

class EventSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::CreateGateway();
        log = std::make_shared<RecordingSink::Log>();
        // The lambda keeps its own shared pointer to the log, so a sink can be made without
        // touching the fixture.
        kv::setSoundSinkFactory([log = log] { return std::make_unique<RecordingSink>(log); });
    }
    void TearDown() override
    {
        kv::setSoundSinkFactory({});
        // An observer can hold references to a test's locals, which are gone by the time this
        // runs.
        kv::RegistryStore::setLookupObserver({});
        kv::FreeGateway();
    }
    void setSound(const QString &event, const QString &file)
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(u"\\AppEvents\\Schemes\\Apps\\Korvex\\"_s + event + u"\\.current"_s, true));
        reg.WriteString(QString(), file);
    }

    // As a member, it is built before SetUp and destroyed after TearDown, so the gateway exists
    // only while this home does.
    kvtest::ScopedKorvexHome home;
    std::shared_ptr<RecordingSink::Log> log;
};

TEST_F(EventSoundTest, FramesHandedToTheOutputAreTheFilesFrames)
{
    KVTEST_REQUIRE_PROGRAM(u"soxi"_s, "sox");
    ASSERT_TRUE(QFile::exists(kChime)) << "the build makes it with sox";
    int code = -1;
    const qint64 soxFrames = kvtest::runProgram(u"soxi"_s, {u"-s"_s, kChime}, &code).trimmed().toLongLong();
    ASSERT_EQ(code, 0);
    // toLongLong gives 0 for text that is no number, so this also catches unreadable soxi output.
    ASSERT_GT(soxFrames, 0);

    TKorvexOptions options;
    options.SetSoundFX(true);
    setSound(u"KorvexOpen"_s, kChime);
    setSound(u"KorvexShutdown"_s, kChime);
    PlayEventSound(u"KorvexOpen"_s);
    kv::waitForSounds();
    {
        // The lock must end with this block: play takes the same mutex, and the shut-down sound
        // below is waited for, so holding it would hang the test.
        std::lock_guard lock(log->mutex);
        EXPECT_EQ(log->plays, 1);
        EXPECT_EQ(log->frames, soxFrames);
        EXPECT_EQ(log->channels, 2);
        EXPECT_EQ(log->rate, 22050);
    }
    // The shut-down sound has been played when the call returns.
    PlayEventSound(u"KorvexShutdown"_s);
    {
        std::lock_guard lock(log->mutex);
        // No waitForSounds comes before this check, so it holds only if the call itself waited.
        // The log is not cleared between sounds, hence two plays and twice the frames.
        EXPECT_EQ(log->plays, 2);
        EXPECT_EQ(log->frames, 2 * soxFrames);
    }
    // No setting, a missing file, a file that is no sound: silence.
    setSound(u"KorvexDock"_s, home.path() + u"/missing.wav"_s);
    QFile junk(home.path() + u"/junk.wav"_s);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("RIFF\x10\0\0\0WAVEjunk");
    junk.close();
    setSound(u"KorvexClose"_s, junk.fileName());
    // In this order: an event without a setting, one naming the missing file, and one naming the
    // junk file. The count must stay at 2.
    for (const char *event : {"KorvexUploaded", "KorvexDock", "KorvexClose"})
        PlayEventSound(QString::fromLatin1(event));
    kv::waitForSounds();
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->plays, 2);
}

TEST_F(EventSoundTest, WithSoundsOffTheSoundSettingsAreNotRead)
{
    TKorvexOptions options;
    options.SetSoundFX(false);
    setSound(u"KorvexOpen"_s, kChime);
    QStringList lookups;
    // Installed after setSound, so that the test's own registry access is not recorded.
    kv::RegistryStore::setLookupObserver([&](const QString &path) { lookups << path; });
    PlayEventSound(u"KorvexOpen"_s);
    PlayEventSound(u"KorvexShutdown"_s);
    // A sound wrongly started would reach the log only after a while; waiting makes the zero count
    // below meaningful.
    kv::waitForSounds();
    kv::RegistryStore::setLookupObserver({});
    EXPECT_FALSE(lookups.join(u'\n').contains(u"AppEvents"_s, Qt::CaseInsensitive)) << lookups.join(u", "_s);
    EXPECT_FALSE(lookups.isEmpty()) << "the option itself is read";
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->plays, 0);
}

TEST(Sounds, WithoutADeviceTheNullSinkTakesTheSound)
{
    // Whatever the machine has, a sound plays without an error: ALSA's device or the silent sink.
    auto sink = kv::makeAlsaSink();
    // A null result means there is no ALSA sink to use, and the null sink takes its place.
    if (!sink)
        sink = kv::makeNullSink();
    kv::SoundClip clip;
    clip.channels = 1;
    clip.sampleRate = 8000;
    // With one channel the frame count equals the sample count: 80 frames at 8000 per second last
    // 10 ms.
    clip.frames = 80;
    clip.samples.assign(80, 0);
    const std::atomic<bool> stop{false};
    sink->play(clip, stop);
    // Nothing is compared here; the test passes if play returns without a crash or an exception.
    SUCCEED();
}
