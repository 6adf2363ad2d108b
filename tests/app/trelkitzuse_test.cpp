// A Trelkitz tool run from the main window on the page being edited: the tokens of its parameters
// close the other documents and save the page before it starts, and the page shows what the tool
// made of its file once the tool has ended (a step the user can undo; a question first when the page
// was changed meanwhile).

#include "app/initialise.h"
#include "app/mainwindow.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "platform/dialogs.h"
#include "ui/docwindow/mdi.h"
#include "ui/filepanels/trelkitz.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class TrelkitzUse : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecentFiles().Clear();
        InitialiseApplication({});
        KorvexOptions->SetStartWithNewDoc(false);
        KorvexOptions->SetAutoSaveDirectory(QString());
        window = std::make_unique<TfrmMain>();
        window->show();
        tools = window->findChild<TTrelkitz *>();
    }
    void TearDown() override
    {
        window.reset();
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }
    QString writePage(const QString &name, const QByteArray &text)
    {
        const QString file = home.path() + u'/' + name;
        EXPECT_TRUE(kvtest::writeFile(file, text));
        return file;
    }
    static QByteArray bytesOf(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    TMDI *mdi() const { return window->MDI(); }
    QString text() const { return mdi()->ActiveDocument() ? mdi()->ActiveDocument()->GetText() : QString(); }

    kvtest::ScopedKorvexHome home;
    std::unique_ptr<TfrmMain> window;
    TTrelkitz *tools = nullptr;
};

} // namespace

TEST_F(TrelkitzUse, TheTokensCloseAndSaveFirstAndThePageFollowsWhatTheToolWrote)
{
    ASSERT_NE(tools, nullptr);
    // Keeps what it was given, then rewrites the page in capitals.
    const QString script = home.path() + u"/upper.sh"_s;
    ASSERT_TRUE(kvtest::writeFile(script, "#!/bin/sh\ncp \"$1\" \"$1.seen\"\ntr a-z A-Z < \"$1.seen\" > \"$1\"\n", true));
    ASSERT_TRUE(kvtest::writeFile(tools->Folder() + u"Upper.desktop"_s,
                                  "[Desktop Entry]\nType=Application\nName=Upper\nExec=\"" + QFile::encodeName(script) +
                                      "\"\nComment=$CLOSEALL $SAVE $NAME\n"));
    tools->DirectoryChanged();
    const QString page = writePage(u"page.html"_s, "<p>one</p>\n");
    const QString other = writePage(u"other.html"_s, "<p>other</p>\n");
    ASSERT_TRUE(window->OpenDocumentFile(other));
    mdi()->ActiveDocument()->InsertAt(0, u"<!-- not kept -->"_s);
    ASSERT_TRUE(window->OpenDocumentFile(page));
    mdi()->ActiveDocument()->InsertAt(0, u"<b>two</b>"_s);
    ASSERT_EQ(mdi()->DocumentCount(), 2);

    QStringList asked;
    ScopedMessageBoxHook answer([&](const MessageBoxRequest &r) {
        asked << r.Text;
        return mrNo;
    });
    ASSERT_TRUE(tools->LaunchTool(u"Upper"_s));
    // The other page was closed after its question (No: not saved), the page saved before the start.
    EXPECT_EQ(asked, QStringList{u"Save changes to other.html?"_s});
    EXPECT_EQ(mdi()->DocumentCount(), 1);
    EXPECT_EQ(bytesOf(other), "<p>other</p>\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return text() == u"<B>TWO</B><P>ONE</P>\n"_s; }, 10000)) << text().toStdString();
    EXPECT_EQ(bytesOf(page + u".seen"_s), "<b>two</b><p>one</p>\n");
    EXPECT_FALSE(mdi()->ActiveDocument()->Modified);
    // Reading the file again is one step back to the page as it was saved.
    mdi()->ActiveDocument()->Undo();
    EXPECT_EQ(text(), u"<b>two</b><p>one</p>\n"_s);
    EXPECT_TRUE(mdi()->ActiveDocument()->Modified);
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(TrelkitzUse, AChangeMadeWhileTheToolRanIsKeptUnlessTheUserLetsItGo)
{
    ASSERT_NE(tools, nullptr);
    const QString script = home.path() + u"/mark.sh"_s;
    ASSERT_TRUE(kvtest::writeFile(script, "#!/bin/sh\nprintf '<p>tidied</p>\\n' > \"$1\"\n", true));
    ASSERT_TRUE(kvtest::writeFile(tools->Folder() + u"Mark.desktop"_s,
                                  "[Desktop Entry]\nType=Application\nName=Mark\nExec=\"" + QFile::encodeName(script) +
                                      "\" %f\n"));
    tools->DirectoryChanged();
    const QString page = writePage(u"page.html"_s, "<p>one</p>\n");
    ASSERT_TRUE(window->OpenDocumentFile(page));
    for (const int answer : {mrNo, mrYes}) {
        SCOPED_TRACE(answer == mrYes ? "Yes" : "No");
        ASSERT_TRUE(kvtest::writeFile(page, "<p>one</p>\n"));
        QStringList asked;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            asked << r.Text;
            return answer;
        });
        ASSERT_TRUE(tools->LaunchTool(u"Mark"_s));
        // Typed before the tool's end can reach the window.
        mdi()->ActiveDocument()->InsertAt(0, u"<i>typed</i>"_s);
        const QString typed = text();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, 10000));
        EXPECT_EQ(asked, QStringList{u"The Trelkit \"Mark\" has changed the file "_s + page +
                                     u".\n\nRead it again and lose the changes made to it here?"_s});
        EXPECT_EQ(text(), answer == mrYes ? u"<p>tidied</p>\n"_s : typed);
        EXPECT_EQ(mdi()->ActiveDocument()->Modified, answer == mrNo);
    }
}
