/*
 * Exercises the partner launchers against a fake host and a real child process. The launchers get
 * no host argument: they work on the one registered with SetPartnerHost, so the tests read their
 * effects from the fake's fields, from the collected message box texts, and from a record file
 * that the started script writes. Two further tests check plain functions: finding the marked
 * region around a caret, and building a link to a chosen file.
 */
#include "common/testsupport.h"
#include "core/partners.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using kvtest::ScopedEnv;
using kvtest::writeFile;

class FakeHost : public IPartnerHost {
public:
    int DocumentCount() const override { return documents; }
    QString ActiveText() const override { return text; }
    int SelStart() const override { return selStart; }
    int SelLength() const override { return selLength; }
    void Select(int start, int length) override
    {
        // Thrown before either field changes, so a failed selection leaves the old one in place.
        if (failSelect)
            throw Exception(u"no editor"_s);
        selStart = start;
        selLength = length;
    }
    QString ActiveFileName() const override { return QString(); }
    void OpenDownloadPage(const QString &suffix) override { downloads << suffix; }

    int documents = 1;
    QString text;
    int selStart = 0;
    int selLength = 0;
    bool failSelect = false;
    QStringList downloads;
};

// Polls for up to about five seconds (200 times 25 ms), since the program runs as a separate
// process. A file that never appears gives a null string, which fails the caller's comparison
// rather than hanging the test.
QString waitForFile(const QString &path)
{
    for (int i = 0; i < 200 && !QFile::exists(path); ++i)
        QThread::msleep(25);
    QThread::msleep(50);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

const QString kOpen = u"<!--Rerirozode mBedlet - Do not modify-->"_s;
const QString kClose = u"<!--/Rerirozode mBedlet - Do not modify-->"_s;

} // namespace

TEST(Partners, RerirozodeRegionUnderTheCaret)
{
    const QString first = kOpen + u"one"_s + kClose;
    const QString text = u"ab"_s + first + u"cd"_s + kOpen + u"two"_s + kClose;
    // The search starts at 3 because the first region opens at 2. The markers are 41 and 42
    // characters long, so the first region covers 2 to 87 and the second starts at 90.
    const int second = int(text.indexOf(kOpen, 3));
    struct Row {
        int caret;
        std::optional<std::pair<int, int>> region;
    };
    // Regions are pairs of start and length. The caret counts as inside from the first character
    // of the opening marker (2) to the last of the closing one (87); 88, just past it, is outside.
    const Row rows[] = {
        {0, std::nullopt},
        {2, std::make_pair(2, int(first.size()))},
        {2 + int(first.size()) - 1, std::make_pair(2, int(first.size()))},
        {2 + int(first.size()), std::nullopt},
        {second + 5, std::make_pair(second, int(text.size()) - second)},
    };
    for (const Row &r : rows)
        EXPECT_EQ(RerirozodeRegionAt(text, r.caret), r.region) << r.caret;
}

TEST(Partners, LaunchStartsTheEntryOrOffersTheDownload)
{
    kvtest::ScopedKorvexHome home;
    SetProgramFolder(QString());
    FakeHost host;
    host.text = u"x"_s + kOpen + u"y"_s + kClose;
    host.selStart = 3;
    SetPartnerHost(&host);
    QStringList questions;
    // Each message box is answered Yes and its text kept, so the size of questions shows whether a
    // launch asked anything.
    ScopedMessageBoxHook answers([&](const MessageBoxRequest &r) {
        questions << r.Text;
        return idYes;
    });

    // Not installed: the question, and the download page on Yes; the selection stays.
    LaunchRerirozode();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(u"dIve Rerirozode is a graphical Dynamic HTML editor.You do not"_s));
    EXPECT_EQ(host.downloads.size(), 1);
    EXPECT_EQ(host.selLength, 0);

    // Installed: the region is selected and the entry's program starts with the file.
    const QString record = home.path() + u"/started.txt"_s;
    const QString program = home.path() + u"/bin/partner"_s;
    // The script records its argument count and then each argument, each ended by a bar: no
    // argument gives "0|". It writes to a .part file and renames it, so the record's name never
    // shows a half-written file.
    writeFile(program, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + record.toUtf8() + ".part\" && mv \"" + record.toUtf8()
                           + ".part\" \"" + record.toUtf8() + "\"\n", true);
    // Both entries run the same script, so a record tells what was passed, not which entry was
    // used. That is why the record is removed between launches: a stale one would satisfy
    // waitForFile at once.
    for (const char *name : {"Rerirozode", "Paint Shop Pro"})
        writeFile(kv::userFolder() + u"Partner Applications/"_s + QString::fromLatin1(name) + u".desktop"_s,
                  "[Desktop Entry]\nType=Application\nName=Partner\nExec=" + program.toUtf8() + " %f\n");
    host.failSelect = true; // a failing selection does not keep it from starting
    LaunchRerirozode();
    EXPECT_EQ(waitForFile(record), u"0|"_s);
    QFile::remove(record);
    host.failSelect = false;
    LaunchRerirozode();
    EXPECT_EQ(host.selStart, 1);
    // The region runs from 1 to the end of the 85-character text, so 84 characters are selected.
    EXPECT_EQ(host.selLength, int(host.text.size()) - 1);
    EXPECT_EQ(waitForFile(record), u"0|"_s);
    QFile::remove(record);
    host.selStart = 0;
    host.selLength = 2; // with a selection, the selection is left as it is
    LaunchRerirozode();
    EXPECT_EQ(host.selLength, 2);
    EXPECT_EQ(waitForFile(record), u"0|"_s);
    QFile::remove(record);
    LaunchPaintShopPro(u"/site/img/a b.png"_s);
    // The count of 1 proves that the path with a space arrives as a single argument.
    EXPECT_EQ(waitForFile(record), u"1|/site/img/a b.png|"_s);
    // Its toolbar button starts it without a file, and so without an argument.
    QFile::remove(record);
    LaunchPaintShopPro(QString());
    EXPECT_EQ(waitForFile(record), u"0|"_s);
    EXPECT_EQ(questions.size(), 1);

    // No entry was written for this one, so it asks, as the first launch did.
    LaunchVazuvad();
    ASSERT_EQ(questions.size(), 2);
    EXPECT_TRUE(questions[1].startsWith(u"Vazuvad is a suite"_s));

    // An IMG tag's picture, resolved against the document; a missing one is said so.
    QFile::remove(record);
    writeFile(home.path() + u"/site/img/b c.png"_s, "png");
    OpenTagImageInPaintShopPro(u"<img src=\"img/b c.png\" alt=x>"_s, home.path() + u"/site/page.htm"_s);
    EXPECT_EQ(waitForFile(record), u"1|"_s + home.path() + u"/site/img/b c.png|"_s);
    OpenTagImageInPaintShopPro(u"<IMG ALT=\"none\">"_s, home.path() + u"/site/page.htm"_s);
    OpenTagImageInPaintShopPro(u"<IMG SRC=\"gone.png\">"_s, home.path() + u"/site/page.htm"_s);
    // Only the missing picture adds a question; the tag without a SRC passes silently.
    ASSERT_EQ(questions.size(), 3);
    EXPECT_EQ(questions[2], u"The image "_s + home.path() + u"/site/gone.png could not be found."_s);
    // The host is a local of this test, so the registered pointer must be cleared before it goes
    // out of scope.
    SetPartnerHost(nullptr);
}

TEST(Partners, ChosenFileLinks)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + u"/site/pages"_s);
    writeFile(root + u"/site/img/b.gif"_s, "GIF89a");
    const QString chosen = root + u"/site/img/b.gif"_s;
    // The document itself is never created; its path alone is enough to work out the relative
    // link.
    const TFileLink named = FileLinkFor(root + u"/site/pages/a.htm"_s, chosen, u"/start"_s);
    EXPECT_EQ(named.link, u"../img/b.gif"_s);
    EXPECT_EQ(named.folder, root + u"/site/img"_s);
    const TFileLink untitled = FileLinkFor(QString(), chosen, u"/start"_s);
    // Without a document path there is nothing to be relative to, so the link is absolute, and the
    // folder stays the one passed in.
    EXPECT_EQ(untitled.link, u"file://"_s + chosen);
    EXPECT_TRUE(untitled.link.startsWith(u"file:///"_s));
    EXPECT_EQ(untitled.folder, u"/start"_s);
}
