// Korvex Express documents opened in the main window: File > Open of a ".kve" file converts it into
// the Express edition's "HTMLFiles" folder and opens that page; a file that does not convert gives
// one message, opens nothing and leaves an earlier page alone.

#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/filecommands.h"
#include "app/initialise.h"
#include "app/mainwindow.h"
#include "ui/docwindow/mdi.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "ui/docwindow/kvxwriter.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "platform/registry.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kFailed = u"An error has occurred while converting your Korvex Express file."_s;

QByteArray expressFile()
{
    return TKVXWriter::Header("1.06", 2).Heading("2", "Hello", 0).Text("one\rtwo", 0, false).Data();
}

QString readText(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : u"<missing>"_s;
}

class DocConvertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitialiseApplication({});
        KorvexOptions->SetStartWithNewDoc(false);
        RecentFiles().Clear();
        window = std::make_unique<TfrmMain>();
    }
    void TearDown() override
    {
        window.reset();
        TFileCommands::SetOpenQuery({});
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = home.path() + u'/' + name;
        EXPECT_TRUE(kvtest::writeFile(path, bytes));
        return QFileInfo(path).absoluteFilePath();
    }
    // The Express edition's program path, as its installer records it.
    void installExpress(const QString &program)
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(u"\\Software\\Tolvane\\Korvex Express\\General"_s, true));
        reg.WriteString(u"Path"_s, program);
    }
    // File > Open of one file, the message boxes it showed.
    QStringList openThroughTheMenu(const QString &file)
    {
        QStringList boxes;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            boxes << r.Text;
            return idOK;
        });
        TFileCommands::SetOpenQuery([&](const QString &) { return TFileCommands::TOpenChoice{{file}, 0}; });
        window->findChild<QAction *>(u"mnuFileOpen"_s)->trigger();
        return boxes;
    }
    TMDI *mdi() const { return window->MDI(); }

    kvtest::ScopedKorvexHome home;
    std::unique_ptr<TfrmMain> window;
};

TEST_F(DocConvertTest, OpenConvertsIntoTheExpressFolderAndOpensThePage)
{
    installExpress(home.path() + u"/Express/Express"_s);
    const QString kve = writeFile(u"docs/My Page.kve"_s, expressFile());
    EXPECT_EQ(openThroughTheMenu(kve), QStringList());
    const QString page = home.path() + u"/Express/HTMLFiles/My Page.html"_s;
    ASSERT_EQ(mdi()->DocumentCount(), 1);
    TKVDocument *doc = mdi()->ActiveDocument();
    EXPECT_EQ(QFileInfo(doc->FileName).absoluteFilePath(), page);
    EXPECT_FALSE(doc->Modified);
    const QString text = doc->GetText();
    EXPECT_TRUE(text.contains(u"<H2>Hello</H2>"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"one<BR>\rtwo"_s)) << text.toStdString();
    EXPECT_TRUE(readText(page).contains(u"<H2>Hello</H2>"_s));
    // The recent list keeps the Express file: opening it from there converts it again.
    ASSERT_FALSE(RecentFiles().Files().isEmpty());
    EXPECT_EQ(RecentFiles().Files().first(), kve);
    // Opened again while its page is open: the open page is switched to, its file not rewritten.
    doc->Modified = true;
    EXPECT_TRUE(window->OpenDocumentFile(kve));
    EXPECT_EQ(mdi()->DocumentCount(), 1);
    EXPECT_TRUE(mdi()->ActiveDocument()->Modified);
    doc->Modified = false;
}

TEST_F(DocConvertTest, WithoutTheExpressEditionThePageGoesToTheProgramFolder)
{
    const QString kve = writeFile(u"a.kve"_s, expressFile());
    EXPECT_EQ(TfrmDoc::ConvertedFileName(kve), ProgramFolder() + u"HTMLFiles/a.html"_s);
    EXPECT_EQ(openThroughTheMenu(kve), QStringList());
    ASSERT_EQ(mdi()->DocumentCount(), 1);
    EXPECT_EQ(QFileInfo(mdi()->ActiveDocument()->FileName).absoluteFilePath(),
              QFileInfo(ProgramFolder() + u"HTMLFiles/a.html"_s).absoluteFilePath());
}

// Files that do not convert: one message, no document, and the page an earlier conversion left in
// the folder keeps its text.
TEST_F(DocConvertTest, AFileThatDoesNotConvertOpensNothing)
{
    installExpress(home.path() + u"/Express/Express"_s);
    const QByteArray good = expressFile();
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"truncated", good.left(good.size() - 3)},
        {"huge count", TKVXWriter::Header("1.06", 0x7FFFFFFF).Text("x", 0, false).Raw(QByteArray(2, 0)).Data()},
        {"not an Express file", "<html>plain page</html>"},
        {"version 2", TKVXWriter::Header("2.00", 1).Text("x", 0, false).Data()},
        {"no records", TKVXWriter::Header("1.06", 1).End().Data()},
    };
    const QString earlier = writeFile(u"Express/HTMLFiles/page.html"_s, "<p>edited earlier</p>");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString kve = writeFile(u"page.kve"_s, c.bytes);
        EXPECT_EQ(openThroughTheMenu(kve), QStringList{kFailed});
        EXPECT_EQ(mdi()->DocumentCount(), 0);
        EXPECT_EQ(readText(earlier), u"<p>edited earlier</p>"_s);
    }
}

TEST_F(DocConvertTest, AnUpperCaseExtensionOpensAsAnOrdinaryFile)
{
    const QString kve = writeFile(u"b.KVE"_s, expressFile());
    EXPECT_FALSE(TfrmDoc::IsExpressFile(kve));
    EXPECT_TRUE(TfrmDoc::IsExpressFile(u"/x/b.kve"_s));
    EXPECT_EQ(openThroughTheMenu(kve), QStringList());
    ASSERT_EQ(mdi()->DocumentCount(), 1);
    EXPECT_EQ(QFileInfo(mdi()->ActiveDocument()->FileName).absoluteFilePath(), kve);
}

} // namespace
