#include "common/testsupport.h"
#include "imaging/audioout.h"
#include "imaging/gifimage.h"
#include "platform/dialogs.h"
#include "ui/imaging/mediamanager.h"
#include "ui/imaging/thumbnails.h"
#include "ui/widgets/displaycontrols.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMenu>
#include <QPushButton>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using namespace kv::imaging;

namespace {

bool writeBytes(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray gifBytes(int frames, bool trailingComment = false)
{
    TGIFImage gif;
    for (int i = 0; i < frames; ++i) {
        QImage frame(8, 8, QImage::Format_Indexed8);
        frame.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
        frame.fill(uint(i % 2));
        gif.AddFrame(frame);
    }
    QByteArray bytes = gif.SaveToBytes();
    if (trailingComment) // a comment after the picture, before the trailer
        bytes.insert(bytes.size() - 1, QByteArray("!\xFE\x03" "abc\x00", 7));
    return bytes;
}

// A mono 16-bit WAV file of a steady tone.
QByteArray monoWav(int rate, int frames)
{
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        const qint16 s = qint16(12000 * std::sin(i * 0.3));
        data.append(reinterpret_cast<const char *>(&s), 2);
    }
    QByteArray h;
    auto u32 = [&h](quint32 v) { v = qToLittleEndian(v); h.append(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&h](quint16 v) { v = qToLittleEndian(v); h.append(reinterpret_cast<const char *>(&v), 2); };
    h += "RIFF";
    u32(quint32(36 + data.size()));
    h += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(quint32(rate));
    u32(quint32(rate * 2));
    u16(2);
    u16(16);
    h += "data";
    u32(quint32(data.size()));
    return h + data;
}

} // namespace

TEST(MediaTools, panningMovesTheSound)
{
    const qint16 mono[4] = {1000, 1000, 1000, 1000};
    qint16 out[8];
    PanFrames(mono, 4, false, 0, 4, out);
    EXPECT_EQ(out[0], 1000); // all left at the start
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[6], 250); // t = 3/4
    EXPECT_EQ(out[7], 750);
    const qint16 stereo[4] = {100, -100, 100, -100};
    PanFrames(stereo, 2, true, 0, 2, out);
    EXPECT_EQ(out[0], -100); // exchanged at the start
    EXPECT_EQ(out[1], 100);
    EXPECT_EQ(out[2], 0); // meeting in the middle
    EXPECT_EQ(out[3], 0);
    PanFrames(mono, 1, false, 0, 0, out); // no length: no division by zero
    EXPECT_EQ(out[0], 1000);
}

TEST(MediaTools, thumbnailPlacementAndNames)
{
    const std::vector<std::tuple<QSize, bool, QRect>> cases = {
        {{300, 100}, true, QRect(QPoint(0, 23), QPoint(69, 46))},
        {{140, 70}, true, QRect(QPoint(0, 18), QPoint(69, 51))},
        {{100, 300}, true, QRect(QPoint(23, 0), QPoint(46, 69))},
        {{40, 30}, true, QRect(15, 20, 40, 30)},
        {{300, 100}, false, QRect(0, 0, 70, 70)},
        {{0, 0}, true, QRect(0, 0, 70, 70)},
    };
    for (const auto &[picture, keep, expected] : cases)
        EXPECT_EQ(ThumbnailPlacement(picture, {70, 70}, keep), expected) << picture.width() << "x" << picture.height();

    EXPECT_EQ(ThumbnailFileName(u"/pics/logo.gif"_s, false), u"thumb_logo_gif.gif"_s);
    EXPECT_EQ(ThumbnailFileName(u"/pics/photo.jpeg"_s, true), u"thumb_photo_jpe.jpg"_s);
}

TEST(MediaTools, tableLinesBreakRowsAndEscapeNames)
{
    const TThumbnailTable::Info info{u"70"_s, u"70"_s, true, false, false};
    TThumbnailTable three(4, false);
    for (int i = 0; i < 3; ++i)
        three.AddCell({u"a.gif"_s, u"thumb_a_gif.gif"_s, u"a.gif"_s, 1, 2, 3}, info);
    const QStringList lines = three.Finish();
    EXPECT_EQ(lines.first(), u"<TABLE>\r\n\t<TR>"_s);
    EXPECT_EQ(lines.count(u"\t</TR>\r\n\t<TR>"_s), 0);
    EXPECT_EQ(lines.last(), u"</TABLE>"_s);
    EXPECT_EQ(lines[1], u"\t\t<TD>\r\n\t\t\t<CENTER><A HREF=\"a.gif\"><IMG SRC=\"thumb_a_gif.gif\" WIDTH=\"70\" HEIGHT=\"70\" BORDER=\"0\"></A></CENTER>"_s);
    EXPECT_EQ(lines[2], u"\t\t\t<CENTER><BR>a.gif</CENTER>"_s);

    TThumbnailTable five(2, true);
    for (int i = 0; i < 5; ++i)
        five.AddCell({u"x&\"y.gif"_s, u"t.gif"_s, u"x&\"y.gif"_s, 1, 2, 3}, info);
    const QStringList fiveLines = five.Finish();
    EXPECT_EQ(fiveLines.first(), u"<TABLE BORDER=1>\r\n\t<TR>"_s);
    EXPECT_EQ(fiveLines.count(u"\t</TR>\r\n\t<TR>"_s), 2);
    EXPECT_EQ(fiveLines.indexOf(u"\t</TR>\r\n\t<TR>"_s), 1 + 2 * 3); // before the third cell
    EXPECT_TRUE(fiveLines[1].contains(u"HREF=\"x&amp;&quot;y.gif\""_s));
}

TEST(MediaTools, foldersListByCategory)
{
    kvtest::ScopedKorvexHome home;
    const QString folder = home.path() + u"/media/"_s;
    QDir().mkpath(folder);
    for (const QString &name : {u"c.png"_s, u"B.jpg"_s, u"a.GIF"_s, u"notes.txt"_s, u"s.wav"_s, u"t.AU"_s})
        writeBytes(folder + name, "x");
    EXPECT_EQ(CollectFiles(folder, ImageExtensions()), (QStringList{u"a.GIF"_s, u"B.jpg"_s, u"c.png"_s}));
    EXPECT_EQ(MediaFiles(folder, TMediaCategory::Sounds), (QStringList{u"s.wav"_s, u"t.AU"_s}));

    writeBytes(folder + u"a.GIF"_s, gifBytes(3));
    writeBytes(folder + u"still.gif"_s, gifBytes(1));
    writeBytes(folder + u"commented.gif"_s, gifBytes(1, true));
    EXPECT_EQ(MediaFiles(folder, TMediaCategory::Animations), QStringList{u"a.GIF"_s});

    // A saved document links relatively; an untitled one by the file's URL (escaped for the tag).
    QDir().mkpath(home.path() + u"/site/snd"_s);
    const QString sound = home.path() + u"/site/snd/a&b.wav"_s;
    writeBytes(sound, "x");
    EXPECT_EQ(EmbedSoundTag(home.path() + u"/site/index.htm"_s, sound), u"<EMBED SRC=\"snd/a&amp;b.wav\">"_s);
    EXPECT_EQ(EmbedSoundTag(QString(), sound), u"<EMBED SRC=\"file://"_s + home.path() + u"/site/snd/a&amp;b.wav\">"_s);
}

TEST(MediaManager, pagesOfTwelveAndTheAnimations)
{
    kvtest::ScopedKorvexHome home;
    const QString folder = home.path() + u"/media/"_s;
    QDir().mkpath(folder);
    QImage photo(40, 30, QImage::Format_RGB888);
    photo.fill(Qt::darkGreen);
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(photo.save(folder + u"p%1.jpg"_s.arg(i, 2, 10, QChar(u'0')), "JPG"));
    for (int i = 0; i < 3; ++i)
        writeBytes(folder + u"anim%1.gif"_s.arg(i), gifBytes(2 + i));
    writeBytes(folder + u"still.gif"_s, gifBytes(1));
    writeBytes(folder + u"still2.gif"_s, gifBytes(1, true));

    TfrmMultimedia manager(nullptr, nullptr);
    manager.SetFolder(folder);
    manager.SelectCategory(TMediaCategory::Images);
    EXPECT_EQ(manager.Files().size(), 35);
    EXPECT_EQ(manager.Tiles().size(), 12);
    EXPECT_EQ(manager.Tiles()[5]->pos(), QPoint(100, 111));
    EXPECT_EQ(manager.Tiles()[0]->ThumbNail().size(), QSize(70, 70));
    EXPECT_FALSE(manager.btnBack->isEnabled());
    EXPECT_TRUE(manager.btnForward->isEnabled());
    manager.Forward();
    manager.Forward();
    EXPECT_EQ(manager.Tiles().size(), 11);
    EXPECT_FALSE(manager.btnForward->isEnabled());
    EXPECT_TRUE(manager.btnBack->isEnabled());

    manager.SelectCategory(TMediaCategory::Animations);
    EXPECT_EQ(manager.Files(), (QStringList{u"anim0.gif"_s, u"anim1.gif"_s, u"anim2.gif"_s}));
    EXPECT_FALSE(manager.btnForward->isEnabled());

    // "Run Paint Shop Pro" is hidden and offers pictures only; without the partner installed it asks
    // whether to download it (answered No here: nothing opens).
    EXPECT_TRUE(manager.btnPSP->isHidden());
    EXPECT_TRUE(manager.btnPSP->isEnabled());
    QStringList questions;
    ScopedMessageBoxHook answer([&questions](const MessageBoxRequest &box) {
        questions << box.Text;
        return idNo;
    });
    manager.RunPaintShopPro();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(u"Paint Shop Pro is an image editing application."_s));

    // The context menu without a document offers only the picture commands.
    manager.PrepareTileMenu();
    EXPECT_TRUE(manager.TileMenu()->findChild<QAction *>(u"popPreviewConvert"_s)->isVisible());
    EXPECT_FALSE(manager.TileMenu()->findChild<QAction *>(u"popInsertImage"_s)->isVisible());
    EXPECT_FALSE(manager.TileMenu()->findChild<QAction *>(u"popEmbedSound"_s)->isVisible());
}

// The page build lets messages run after each tile; a folder change among them (the folder list
// used while the tiles come in) builds the new folder's page, and the old build stops there instead
// of reading past the end of the new, shorter list.
TEST(MediaManager, aFolderChangeWhileAPageIsBuiltShowsTheNewFolder)
{
    kvtest::ScopedKorvexHome home;
    const QString many = home.path() + u"/many/"_s, one = home.path() + u"/one/"_s;
    QDir().mkpath(many);
    QDir().mkpath(one);
    QImage photo(40, 30, QImage::Format_RGB888);
    photo.fill(Qt::darkGreen);
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(photo.save(many + u"p%1.jpg"_s.arg(i, 2, 10, QChar(u'0')), "JPG"));
    ASSERT_TRUE(photo.save(one + u"only.jpg"_s, "JPG"));

    TfrmMultimedia manager(nullptr, nullptr);
    manager.SelectCategory(TMediaCategory::Images);
    // Once the first tile of the first folder is in, the folder changes (asked again at each turn
    // of the event loop until then).
    bool changed = false;
    std::function<void()> changeOnceATileIsIn = [&] {
        if (manager.Tiles().isEmpty()) {
            QTimer::singleShot(0, &manager, changeOnceATileIsIn);
            return;
        }
        EXPECT_LT(manager.Tiles().size(), 12) << "while the page is built";
        changed = true;
        manager.SetFolder(one);
    };
    QTimer::singleShot(0, &manager, changeOnceATileIsIn);
    manager.SetFolder(many);
    ASSERT_TRUE(changed);
    EXPECT_EQ(manager.Files(), QStringList{u"only.jpg"_s});
    ASSERT_EQ(manager.Tiles().size(), 1);
    EXPECT_EQ(manager.Tiles()[0]->FileName(), one + u"only.jpg"_s);
    EXPECT_TRUE(manager.btnRefresh->isEnabled());
}

// Opened on a folder deep among many others, the folder list shows that folder selected and
// scrolled into view once the dialog shows and the list has read its way down.
TEST(MediaManager, theFolderListShowsTheStartFolder)
{
    kvtest::ScopedKorvexHome home;
    for (int i = 0; i < 60; ++i)
        QDir().mkpath(home.path() + u"/a%1"_s.arg(i, 2, 10, QChar(u'0')));
    const QString folder = home.path() + u"/zz/site/images"_s;
    QDir().mkpath(folder);
    for (int i = 0; i < 40; ++i)
        QDir().mkpath(home.path() + u"/zz/site/%1"_s.arg(i, 2, 10, QChar(u'0')));

    TfrmMultimedia manager(nullptr, nullptr);
    manager.SetFolder(folder);
    manager.show();
    auto *list = manager.findChild<QTreeView *>(u"dirList"_s);
    ASSERT_NE(list, nullptr);
    auto *model = qobject_cast<QFileSystemModel *>(list->model());
    ASSERT_TRUE(model->index(folder).isValid());
    auto shown = [&] {
        const QModelIndex index = model->index(folder); // rows move while the list sorts
        const QRect r = list->visualRect(index);
        return list->currentIndex() == index && list->selectionModel()->isSelected(index) && r.isValid() &&
               list->viewport()->rect().contains(r.center());
    };
    // The list reads folders in the background: wait for the tree to settle, then look.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return model->rowCount(model->index(QFileInfo(folder).path())) == 41 &&
               model->rowCount(model->index(home.path())) == 61;
    }, 10000));
    // Sorting may still move rows after that: the list follows the folder until it stays in view.
    EXPECT_TRUE(QTest::qWaitFor(shown, 10000))
        << list->visualRect(model->index(folder)).y() << " of " << list->viewport()->height();
    EXPECT_EQ(manager.CurrentFolder(), folder + u'/');
}

TEST(MediaManager, aMonoSoundMovesFromLeftToRight)
{
    kvtest::ScopedKorvexHome home;
    const QString folder = home.path() + u"/media/"_s;
    QDir().mkpath(folder);
    ASSERT_TRUE(writeBytes(folder + u"tone.wav"_s, monoWav(22050, 44100)));
    const QString captured = home.path() + u"/captured.wav"_s;
    SetWaveSinkFactory([&](QObject *context, quint32) { return CreateWavFileSink(context, captured); });

    TfrmMultimedia manager(nullptr, nullptr);
    manager.show();
    manager.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&manager));
    manager.SetFolder(folder);
    manager.SelectCategory(TMediaCategory::Sounds);
    ASSERT_EQ(manager.Tiles().size(), 1);
    EXPECT_EQ(manager.lblProperty->text(), u"22,050 Hz, 16 Bit Mono"_s);
    EXPECT_TRUE(manager.lblSoundSize->text().startsWith(u"2.000 Seconds"_s));
    EXPECT_FALSE(manager.btnPSP->isEnabled()) << "no Paint Shop Pro for sounds";
    {
        int asked = 0;
        ScopedMessageBoxHook answer([&asked](const MessageBoxRequest &) { return ++asked, idNo; });
        manager.RunPaintShopPro();
        EXPECT_EQ(asked, 0) << "a sound is not handed to it";
    }
    manager.SetPreview(true);
    EXPECT_TRUE(manager.Previewing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.Previewing(); }, 10000));
    SetWaveSinkFactory({});

    TUAFFile file;
    ASSERT_TRUE(UAF_open(file, captured));
    EXPECT_EQ(file.Channels, 2);
    EXPECT_NEAR(file.Frames, 44100, 2048);
    std::vector<qint16> samples(size_t(file.Frames) * 2);
    ASSERT_EQ(UAF_read(file, samples.data(), file.Frames, 0), file.Frames);
    UAF_close(file);
    auto rms = [&](qint64 from, qint64 to, int channel) {
        double sum = 0;
        for (qint64 i = from; i < to; ++i)
            sum += double(samples[size_t(2 * i + channel)]) * samples[size_t(2 * i + channel)];
        return std::sqrt(sum / double(to - from));
    };
    const qint64 n = file.Frames, tenth = 2205;
    EXPECT_GT(rms(0, tenth, 0), 10 * rms(0, tenth, 1)) << "loud left at the start";
    EXPECT_GT(rms(n - tenth, n, 1), 10 * rms(n - tenth, n, 0)) << "loud right at the end";
}

#include "core/options.h"

// However the manager closes, the folder it shows is where the next opening starts; a picture
// button says what it does to a screen reader (its hint) and shows no stand-in text.
TEST(MediaManager, theFolderIsKeptAfterOkAsAfterCancel)
{
    kvtest::ScopedKorvexHome home;
    KorvexOptions = new TKorvexOptions(nullptr);
    const QString first = home.path() + u"/first"_s, second = home.path() + u"/second"_s;
    QDir().mkpath(first);
    QDir().mkpath(second);
    const struct {
        const char *how;
        std::function<void(TfrmMultimedia &)> close;
    } closings[] = {
        {"OK", [](TfrmMultimedia &m) { m.btnOK->click(); }},
        {"Cancel", [](TfrmMultimedia &m) { m.btnCancel->click(); }},
        {"Esc", [](TfrmMultimedia &m) { QTest::keyClick(&m, Qt::Key_Escape); }},
        {"the title bar", [](TfrmMultimedia &m) { m.close(); }},
    };
    for (const auto &c : closings) {
        KorvexOptions->SetLastMMDir(first + u'/');
        TfrmMultimedia manager(nullptr, nullptr);
        manager.SetFolder(second);
        manager.show();
        c.close(manager);
        EXPECT_FALSE(manager.isVisible()) << c.how;
        EXPECT_EQ(KorvexOptions->LastMMDir(), second + u'/') << c.how;
    }
    TfrmMultimedia manager(nullptr, nullptr);
    for (QPushButton *button : {manager.btnThumbTable, manager.btnInsert, manager.btnRefresh, manager.btnStop,
                                manager.btnBack, manager.btnForward}) {
        EXPECT_TRUE(button->text().isEmpty()) << button->objectName();
        EXPECT_FALSE(button->icon().isNull()) << button->objectName();
        EXPECT_EQ(button->accessibleName(), button->toolTip()) << button->objectName();
    }
    delete KorvexOptions;
    KorvexOptions = nullptr;
}

// Esc and the title bar's close button during a scan (reading a folder's GIFs for the animations)
// stop it after the file at hand; the dialog stays open while it stops, a second close closes it.
TEST(MediaManager, escapeAndCloseStopAScan)
{
    kvtest::ScopedKorvexHome home;
    const QString folder = home.path() + u"/media/"_s;
    QDir().mkpath(folder);
    for (int i = 0; i < 12; ++i)
        writeBytes(folder + u"anim%1.gif"_s.arg(i, 2, 10, QChar(u'0')), gifBytes(2));
    for (const bool escape : {true, false}) {
        TfrmMultimedia manager(nullptr, nullptr);
        manager.show();
        manager.SetFolder(folder);
        QTimer::singleShot(0, &manager, [&manager, escape] {
            if (escape)
                QTest::keyClick(&manager, Qt::Key_Escape);
            else
                manager.close();
        });
        manager.SelectCategory(TMediaCategory::Animations);
        EXPECT_LT(manager.Files().size(), 12) << (escape ? "Esc" : "close");
        EXPECT_TRUE(manager.isVisible());
        manager.close();
        EXPECT_FALSE(manager.isVisible());
    }
}
