/*
 * Follows a help request down its two routes: to a viewer set with SetHelpViewer, or to the
 * external browser when none is set. Help strings are tagged fields that GetHelpField takes apart,
 * and ShowHelpTopic acts on the URL> field, while ShowHelpContext starts from a number. Recorders
 * stand in at both ends, so the tests compare what would have been shown. The viewer and the
 * browser opener are shared settings, so a test that installs one takes it out again. The last
 * test reads the real help folder.
 */
#include "common/testsupport.h"
#include "core/fileutils.h"
#include "core/helpservice.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class RecordingViewer : public IHelpViewer {
public:
    void ShowContents() override { shown << u"<contents>"_s; }
    void ShowTopic(const QString &topic) override { shown << topic; }
    QStringList shown;
};

// Records what would open in the browser.
struct BrowserLog {
    QStringList opened;
    BrowserLog()
    {
        // The opener holds this object's address, so the log has to outlive it; the destructor
        // puts an empty opener back for that reason.
        SetExternalBrowserOpener([this](const QString &file) {
            opened << file;
            return true;
        });
    }
    ~BrowserLog() { SetExternalBrowserOpener({}); }
};

} // namespace

TEST(HelpService, GetHelpField)
{
    struct Row {
        QString tag, help, value;
    };
    const QString prefix = HelpRegistryPrefix();
    // A value starts four characters after the start of its tag and runs to the next star or the
    // end. After URL> that is the first character of the page name; SREG> has five characters, so
    // its value keeps the ">".
    const Row rows[] = {
        {u"URL>"_s, prefix + u"SNC>0*URL>dlg_Insert_Link.htm*"_s, u"dlg_Insert_Link.htm"_s},
        {u"URL>"_s, u"url>A.htm*snc>1*"_s, u"A.htm"_s},          // any case, any order
        {u"SNC>"_s, u"url>A.htm*snc>1*"_s, u"1"_s},
        {u"URL>"_s, u"SNC>0*URL>no-star.htm"_s, u"no-star.htm"_s}, // runs to the end
        {u"URL>"_s, u"SNC>0*URL>"_s, QString()},
        {u"URL>"_s, u"SNC>0*URL>*"_s, QString()},
        {u"SNI>"_s, prefix + u"SNC>0*URL>x.htm*"_s, QString()},      // absent
        {u"SREG>"_s, prefix, u">Software\\Tolvane\\Korvex6\\HTMLHelp"_s}, // every tag counts four characters
    };
    for (const Row &r : rows)
        EXPECT_EQ(GetHelpField(r.tag, r.help), r.value) << r.help.toStdString();
}

TEST(HelpService, TopicsGoToTheViewer)
{
    RecordingViewer viewer;
    // The service calls this local object until the pointer is cleared, which must happen before
    // the test returns.
    SetHelpViewer(&viewer);
    EXPECT_TRUE(IsHtmlHelpInstalled());
    ShowHelpTopic(HelpStringForTopic(u"dlg_Insert_Link.htm"_s));
    // An empty URL> field names no page, so the viewer is asked for its contents instead.
    ShowHelpTopic(HelpRegistryPrefix() + u"SNC>1*URL>*"_s);
    ShowHelpTopic(HelpRegistryPrefix() + u"SNI>1*URL>Welcome To Korvex6.htm*"_s);
    ShowHelpContext(284);
    ShowHelpContext(99999); // no topic: the contents
    SetHelpViewer(nullptr);
    EXPECT_FALSE(IsHtmlHelpInstalled());
    EXPECT_EQ(viewer.shown, (QStringList{u"dlg_Insert_Link.htm"_s, u"<contents>"_s, u"Welcome To Korvex6.htm"_s,
                                         u"dlg_Insert_Link.htm"_s, u"<contents>"_s}));
}

TEST(HelpService, WithoutAViewerTheBrowserShowsTheFramePage)
{
    BrowserLog browser;
    const QString folder = HelpFolder();
    // Without a topic the browser gets index.htm itself; only a named topic needs a frame page
    // written to the temporary folder.
    ShowHelpTopic(HelpRegistryPrefix() + u"SNC>0*URL>*"_s);
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0], folder + u"index.htm"_s);

    ShowHelpTopic(HelpStringForTopic(u"Welcome To Korvex6.htm"_s));
    ASSERT_EQ(browser.opened.size(), 2);
    const QString pageFile = browser.opened[1];
    EXPECT_TRUE(pageFile.startsWith(GetTempFolder())) << pageFile;
    EXPECT_NE(QFileInfo(pageFile).fileName(), u"~dareve.htm"_s) << "the preview page of untitled documents stays";
    QFile page(pageFile);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString toc = QString::fromUtf8(QUrl::fromLocalFile(folder + u"toc.htm"_s).toEncoded());
    const QString topic = QString::fromUtf8(QUrl::fromLocalFile(folder + u"Welcome To Korvex6.htm"_s).toEncoded());
    // Makes sure the sample name really has a space to encode, or the comparison below would not
    // test the encoding.
    EXPECT_TRUE(topic.contains(u"%20"_s));
    const QString expected = u"<HTML>\r\n<HEAD>\r\n<TITLE>\r\nKorvex6 HTML Help\r\n</TITLE>\r\n</HEAD>\r\n"
                             "<FRAMESET COLS=\"230,100%\" FRAMESPACING=\"0\"  FRAMEBORDER=\"0\">\r\n"
                             "<FRAME SRC=\""_s + toc + u"\" NAME=\"left\" SCROLLING=\"no\">\r\n"
                             "<FRAME SRC=\""_s + topic + u"\" NAME=\"right\" SCROLLING=\"yes\">\r\n"
                             "</FRAMESET>\r\n</HTML>\r\n"_s;
    EXPECT_EQ(QString::fromUtf8(page.readAll()), expected);

    // Two requests, two files: a browser still reading the first one keeps it.
    ShowHelpTopic(HelpStringForTopic(u"readme.htm"_s));
    ASSERT_EQ(browser.opened.size(), 3);
    EXPECT_NE(browser.opened[2], pageFile);
}

TEST(HelpService, EveryTopicOfTheContentsAndTheContextTableExists)
{
    const QString folder = HelpFolder();
    QFile toc(folder + u"toc.htm"_s);
    ASSERT_TRUE(toc.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(toc.readAll());
    int links = 0;
    // The search text is six characters long, so for href="a.htm" found at 0 the closing quote is
    // at 11 and the name is the 5 characters from 6.
    for (qsizetype at = text.indexOf(u"href=\""_s); at >= 0; at = text.indexOf(u"href=\""_s, at + 1)) {
        const qsizetype end = text.indexOf(u'"', at + 6);
        const QString topic = QUrl::fromPercentEncoding(text.mid(at + 6, end - at - 6).toUtf8());
        EXPECT_TRUE(QFile::exists(folder + topic)) << topic.toStdString();
        ++links;
    }
    // Keeps the loop from passing because it found no links.
    EXPECT_GT(links, 60);
    QFile contexts(folder + u"contexts.txt"_s);
    ASSERT_TRUE(contexts.open(QIODevice::ReadOnly));
    for (const QByteArray &line : contexts.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QString topic = HelpTopicForContext(line.left(line.indexOf('=')).toInt());
        EXPECT_TRUE(QFile::exists(folder + topic)) << line.toStdString();
    }
    EXPECT_EQ(HelpTopicForContext(0), QString());
}
