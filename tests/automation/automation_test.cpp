// The automation objects inside the program: a real main window (offscreen) with its document
// manager, the plug-in members over it, the example plug-in loaded as a shared library, and the
// object model through the server's dispatch, as the bus delivers calls.

#include "app/automationglue.h"
#include "ui/docwindow/docwindow.h"
#include "app/initialise.h"
#include "app/mainwindow.h"
#include "app/migration.h"
#include "ui/docwindow/mdi.h"
#include "automation/automationserver.h"
#include "automation/objects.h"
#include "automation/plugin.h"
#include "automation/pluginlibrary.h"
#include "buildpaths.h"
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "documents/languagedocuments.h"
#include "editor/activedocument.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QFileInfo>
#include <QSignalSpy>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using kv::automation::TAutomationServer;

namespace {

// Drives a live program from three sides: plug-in members called directly, a plug-in loaded as a
// shared library, and bus messages handed straight to the server's dispatch without a bus. The
// fixture builds the window, the glue over it and the plug-in over the glue, in that order, and
// takes them down in reverse. Tests act through one side and check through another, so an edit
// made by a plug-in member is read back from the window's document manager. Message boxes and the
// Save As question are answered by hooks, whose recorded texts are part of what is checked.
const QString kClient = u":1.42"_s;

class AutomationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recent files list is reached through a global, so it is emptied here and again in
        // TearDown to keep one test's files out of the next.
        RecentFiles().Clear();
        InitialiseApplication({});
        KorvexOptions->SetStartWithNewDoc(false);
        // A later run: the browsers listed are the test's own, not those a first run finds.
        StartupFlags.FirstInstall = false;
        window = std::make_unique<TfrmMain>();
        window->show();
        // Called directly so that its work is done before the test body starts, whatever the event
        // loop does.
        window->timConfigTimer();
        // Glue and plug-in are built on raw pointers, the glue on the window and the plug-in on
        // the glue, which fixes the order here and in TearDown.
        glue = std::make_unique<TAutomationGlue>(window.get());
        plugin = std::make_unique<TPlugin>(glue.get());
    }
    void TearDown() override
    {
        // The query is static and outlives a test, while some tests install lambdas that refer to
        // their own locals. Clearing it keeps a later save from calling into a stack frame that is
        // gone.
        TfrmDoc::SetSaveNameQuery({});
        // Reverse of SetUp: each object goes before the one it points to, and all of them before
        // the application is finalised.
        plugin.reset();
        glue.reset();
        window.reset();
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        // The name may carry a folder, as in "src/a.gif"; the result is the full path under the
        // test's home.
        const QString path = home.path() + u'/' + name;
        EXPECT_TRUE(kvtest::writeFile(path, bytes));
        return path;
    }
    // A file that cannot be opened gives "<missing>", so a comparison tells it apart from a file
    // that exists but is empty.
    static QByteArray bytesOf(const QString &name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // A page as the active document.
    TKVDocument *openPage(const QString &name, const QByteArray &text)
    {
        // The file is written first and then opened as a user's file would be, so the document has
        // a name and a folder. A failed open is recorded but does not stop the test, and the
        // pointer is then whatever document was active before, possibly none.
        EXPECT_TRUE(window->OpenDocumentFile(writeFile(name, text)));
        return window->MDI()->ActiveDocument();
    }
    // Answers every message box with the answer and keeps their texts.
    std::unique_ptr<ScopedMessageBoxHook> answerBoxes(int answer)
    {
        // The hook lasts as long as the returned pointer, so the caller must keep it in a
        // variable; a dropped result would unhook at once. Texts are appended to the fixture's
        // lists, which are not cleared here.
        return std::make_unique<ScopedMessageBoxHook>([this, answer](const MessageBoxRequest &request) {
            boxes << request.Text;
            captions << request.Caption;
            return answer;
        });
    }
    QDBusMessage call(TAutomationServer &server, const QString &path, const QString &interface, const QString &member,
                      const QVariantList &arguments = {}, const QString &client = kClient)
    {
        // The first argument of createMethodCall is the service name, and the client's bus name is
        // put there to play the sender, since service() on a delivered call names the caller. The
        // ClientGone check relies on this to tell two clients apart.
        QDBusMessage message = QDBusMessage::createMethodCall(client, path, interface, member);
        message.setArguments(arguments);
        return server.Dispatch(message);
    }
    // Expects a normal reply whose first value is an object path. On an error reply the failure is
    // recorded and an empty path comes back, so later calls in the same test fail too.
    QString pathOf(const QDBusMessage &reply)
    {
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage();
        return reply.arguments().value(0).value<QDBusObjectPath>().path();
    }
    // Reads through the standard properties interface. Its Get wraps the value in a D-Bus variant,
    // hence the two steps of unwrapping.
    QVariant property(TAutomationServer &server, const QString &path, const QString &name)
    {
        const QDBusMessage reply = call(server, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s, {u""_s, name});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    // Declared first, so it is constructed before SetUp runs and destroyed after the other
    // members; the program finds its files under this home the whole time.
    kvtest::ScopedKorvexHome home;
    std::unique_ptr<TfrmMain> window;
    std::unique_ptr<TAutomationGlue> glue;
    std::unique_ptr<TPlugin> plugin;
    // Grows over the whole test, in the order the boxes came. A test that checks several cases in
    // turn has to clear it between them.
    QStringList boxes;
    QStringList captions;
};

// Ends in a dot so that an interface name can be appended directly.
const QString kIface = u"com.tolvane.Korvex."_s;

// ----- the plug-in interface --------------------------------------------------------------------

TEST_F(AutomationTest, TheExamplePluginPutsItsTextAfterALowerCaseBodyTagAndCountsTheBrowsers)
{
    // The writes that follow go to the key opened here, so the open has to succeed first; the true
    // asks for the key to be made if it is not there.
    ASSERT_TRUE(OpenProductKey(u"Options\\Browsers"_s, true));
    KorvexReg->WriteString(u"Firefox"_s, u"/usr/bin/firefox"_s);
    KorvexReg->WriteString(u"Chromium"_s, u"/usr/bin/chromium"_s);
    CloseProductKey(*KorvexReg);
    TKVDocument *doc = openPage(u"page.htm"_s, "<html><head><title>T</title></head>\n<body class=\"x\">\n<p>a</p>\n</body></html>\n");

    int result = 0;
    QString error;
    // The library gets the glue as its host, not the fixture's plug-in object. Its return value
    // arrives in result and a load failure in error.
    ASSERT_TRUE(kv::automation::RunPluginLibrary(QStringLiteral(KORVEX_EXAMPLE_PLUGIN), glue.get(), &result, &error))
        << error;
    // The text lands directly behind the ">" of the body tag, attributes included, and in front of
    // the line break that followed it.
    EXPECT_EQ(doc->GetText(), u"<html><head><title>T</title></head>\n<body class=\"x\"><!-- example plug-in -->\n<p>a</p>\n"
                              "</body></html>\n"_s);
    EXPECT_EQ(result, 2);
    // Entries are name=path, joined by the character 0x1E. The literal is split after \x1e because
    // the C of Chromium is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(plugin->KV_LISTBROWSERS(), u"Firefox=/usr/bin/firefox\x1e" "Chromium=/usr/bin/chromium"_s);
    EXPECT_EQ(plugin->BrowserList(), plugin->KV_LISTBROWSERS());

    QString missing;
    // A null result pointer is accepted, and a library that cannot be loaded gives false with a
    // text in the error.
    EXPECT_FALSE(kv::automation::RunPluginLibrary(home.path() + u"/none.so"_s, glue.get(), nullptr, &missing));
    EXPECT_FALSE(missing.isEmpty());
}

// An add-on library built as the README says, installed as an external tool and chosen from the
// Trelkitz menu, puts its text into the active document.
TEST_F(AutomationTest, AnAddOnLibraryInstalledAsAToolRunsFromTheToolsMenu)
{
    KVTEST_REQUIRE_PROGRAM(u"cc"_s, "gcc");
    // The attribute keeps the entry point exported even where the compiler hides symbols by
    // default; the loader has to find it by name. The function turns KV_S_OK into 0 and anything
    // else into 1.
    const QString source = writeFile(u"hello.c"_s,
                                     "#include \"korvexplugin.h\"\n"
                                     "__attribute__((visibility(\"default\"))) int korvex_plugin_run(const kv_plugin_api *api)\n"
                                     "{\n    return api->TEXT_INSERTATCURSOR(api->host, \"<!-- hello -->\") == KV_S_OK ? 0 : 1;\n}\n");
    const QString library = home.path() + u"/hello.so"_s;
    int code = -1;
    // The include path points at the automation sources, where the plug-in header lies, so the
    // library is built against the same header as the program.
    const QByteArray out = kvtest::runProgram(u"cc"_s, {u"-shared"_s, u"-fPIC"_s, u"-o"_s, library, source,
                                                        u"-I"_s + QStringLiteral(KORVEX_SOURCE_DIR) + u"/src/automation"_s},
                                              &code);
    ASSERT_EQ(code, 0) << out.toStdString();
    // The fixture does not set this. The window needs a host to hand to the library when the menu
    // item is triggered.
    window->SetAddOnHost(glue.get());
    TKVDocument *doc = openPage(u"page.htm"_s, "<p></p>");
    // An empty range at offset 3, just behind "<p>", so the insertion replaces nothing and ends up
    // between the two tags.
    window->MDI()->ActiveEditor()->SetRange(3, 3);
    // The path in Exec is quoted, so a home folder with a space in its name still gives a single
    // program name.
    ASSERT_TRUE(kvtest::writeFile(ProgramFolder() + u"tkits/Hello.desktop"_s,
                                  "[Desktop Entry]\nVersion=1.0\nType=Application\nName=Hello\nExec=\"" + library.toUtf8() +
                                      "\"\n"));
    QMenu *tools = window->findChild<QMenu *>(u"mnuTrelkitz"_s);
    ASSERT_TRUE(tools);
    QAction *hello = nullptr;
    // The menu is not expected to show the new entry at once. The wait runs the event loop and
    // looks again for up to two seconds, and the assertion keeps a null action from being
    // triggered.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QAction *a : tools->actions())
            if (a->text() == u"Hello"_s)
                hello = a;
        return hello != nullptr;
    }, 2000));
    hello->trigger();
    EXPECT_EQ(doc->GetText(), u"<p><!-- hello --></p>"_s);
}

// Table test over pointers to members: each row opens its own page, inserts "X" through the member
// and compares the whole text, so a stray change elsewhere in the page shows too.
TEST_F(AutomationTest, TheTagMembersPutTheTextWhereTheirTagsSay)
{
    using Member = void (TPlugin::*)(const QString &);
    // An empty message means that no box may appear. In the rows with a message the expected page
    // equals the input, because a tag that is not found must leave the text alone.
    struct Row {
        const char *name;
        Member member;
        QString page, expected, message;
    };
    // The body tag is in capitals, which makes the first rows check that tags are found without
    // regard to case.
    const QString head = u"<html><head>\r\n</head>\r\n<BODY>\r\n<p>x</p>\r\n</BODY></html>"_s;
    // The head and closing body members put a line break before and after the text. For
    // "<body>\r\n</body>" the closing tag starts at offset 8 and the insertion goes in at 7,
    // between \r and \n, giving "\r", then "\r\nX\r\n", then "\n". With the closing tag at offset
    // 0 there is no character in front, and the text goes in at 0.
    const Row rows[] = {
        {"after the body tag", &TPlugin::TEXT_INSERTAFTERBODYTAG, head,
         u"<html><head>\r\n</head>\r\n<BODY>X\r\n<p>x</p>\r\n</BODY></html>"_s, {}},
        {"old name of after the body tag", &TPlugin::puttextbody, head,
         u"<html><head>\r\n</head>\r\n<BODY>X\r\n<p>x</p>\r\n</BODY></html>"_s, {}},
        {"before the closing head tag at a line start", &TPlugin::TEXT_INSERTAFTERHEADTAG, head,
         u"<html><head>\r\n\r\nX\r\n</head>\r\n<BODY>\r\n<p>x</p>\r\n</BODY></html>"_s, {}},
        {"inside the body tag", &TPlugin::TEXT_INSERTINSIDEBODYTAG, u"<body>\n</body>"_s,
         u"<bodyX>\n</body>"_s, {}},
        {"before the character in front of the closing body tag", &TPlugin::TEXT_INSERTBEFORESLASHBODYTAG,
         u"<body>\r\n</body>"_s, u"<body>\r\r\nX\r\n\n</body>"_s, {}},
        {"closing body tag at the very start", &TPlugin::TEXT_INSERTBEFORESLASHBODYTAG, u"</body>"_s,
         u"\r\nX\r\n</body>"_s, {}},
        {"no body tag", &TPlugin::TEXT_INSERTAFTERBODYTAG, u"<p>x</p>"_s, u"<p>x</p>"_s, TPlugin::BodyHeadMessage()},
        {"a body tag that never closes", &TPlugin::TEXT_INSERTAFTERBODYTAG, u"<body"_s, u"<body"_s,
         TPlugin::BodyHeadMessage()},
        {"no closing head tag", &TPlugin::TEXT_INSERTAFTERHEADTAG, u"<body>"_s, u"<body>"_s, TPlugin::BodyHeadMessage()},
        {"no closing body tag", &TPlugin::TEXT_INSERTBEFORESLASHBODYTAG, u"<body>"_s, u"<body>"_s,
         TPlugin::SlashBodyMessage()},
    };
    // Gives each row a file of its own, since the documents of earlier rows stay open.
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        boxes.clear();
        auto hook = answerBoxes(idOK);
        TKVDocument *doc = openPage(u"p%1.htm"_s.arg(n++), row.page.toUtf8());
        (plugin.get()->*row.member)(u"X"_s);
        EXPECT_EQ(doc->GetText(), row.expected);
        // Compares the full list, so a second box for the same failure would be caught as well.
        EXPECT_EQ(boxes, row.message.isEmpty() ? QStringList() : QStringList{row.message});
    }
}

// The members do not share one answer for "no document": some give the word "error", some no
// value, some an empty string and some -1. Plug-ins can depend on each of them, so they are pinned
// one by one.
TEST_F(AutomationTest, WithNoDocumentOpenThePluginMembersAnswerTheirNoDocumentValues)
{
    auto hook = answerBoxes(idOK);
    EXPECT_EQ(plugin->TEXT_GETALL(), u"error"_s);
    EXPECT_EQ(plugin->DOC_FILENAME(), u"error"_s);
    EXPECT_EQ(plugin->DOC_GETSAVEDIRECTORY(), u"error"_s);
    EXPECT_EQ(plugin->TEXT_GETSELECTION(), std::nullopt);
    EXPECT_EQ(plugin->DOC_GETHTMLTITLE(), std::nullopt);
    EXPECT_EQ(plugin->CLIPBOARD_GET(), std::nullopt);
    EXPECT_EQ(plugin->gethidtext(), QString());
    EXPECT_EQ(plugin->TEXT_GETSELECTIONSTARTPOS(), -1);
    EXPECT_EQ(plugin->getselend(), -1);
    EXPECT_EQ(plugin->TEXT_GETSELECTIONLENGTH(), -1);
    // Yes and no are answered as the words "true" and "false", not as a boolean; the same holds
    // for the word wrap preference.
    EXPECT_EQ(plugin->KV_ISDOCUMENTOPEN(), u"false"_s);
    EXPECT_EQ(plugin->KV_NUMBEROPENDOCUMENTS(), 0);
    EXPECT_EQ(plugin->KV_QUERYMAJORVERSION(), u"6"_s);
    EXPECT_EQ(plugin->KV_QUERYMINORVERSION(), u"0"_s);
    EXPECT_TRUE(plugin->KV_GETAPPLICATIONPATH()->endsWith(u'/'));
    EXPECT_EQ(plugin->PREF_FONTSIZE(), KorvexOptions->ViewFontSize());
    EXPECT_EQ(plugin->PREF_WORDWRAPON(), KorvexOptions->EditWordWrap() ? u"true"_s : u"false"_s);
    // These calls must do nothing and stay silent. That differs from a page without a body tag,
    // where the same insertion shows a message.
    plugin->TEXT_INSERTAFTERBODYTAG(u"x"_s);
    plugin->TEXT_SETSELECTION(0, 3);
    plugin->KV_COPYFILES(u"a;b"_s);
    plugin->KV_BRINGDOCUMENTTOFRONT(0);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(window->MDI()->DocumentCount(), 0);
}

TEST_F(AutomationTest, SelectionTitleAndDocumentMembersWorkOnTheActiveDocument)
{
    auto hook = answerBoxes(idOK);
    openPage(u"a.htm"_s, "<html><head><title>Hello</title></head><body></body></html>");
    TKVDocument *second = openPage(u"b.htm"_s, "0123456789");
    EXPECT_EQ(plugin->KV_NUMBEROPENDOCUMENTS(), 2);
    // The arguments are start and length: 2 and 3 select "234", with the end position 5 being the
    // first character behind the selection.
    plugin->TEXT_SETSELECTION(2, 3);
    EXPECT_EQ(plugin->TEXT_GETSELECTION(), u"234"_s);
    EXPECT_EQ(plugin->TEXT_GETSELECTIONSTARTPOS(), 2);
    EXPECT_EQ(plugin->TEXT_GETSELECTIONENDPOS(), 5);
    EXPECT_EQ(plugin->TEXT_GETSELECTIONLENGTH(), 3);
    // Inserting replaces the selection: "01", then "ab" in place of "234", then "56789".
    plugin->TEXT_INSERTATCURSOR(u"ab"_s);
    EXPECT_EQ(second->GetText(), u"01ab56789"_s);
    EXPECT_EQ(plugin->DOC_FILENAME(), QFileInfo(home.path() + u"/b.htm"_s).absoluteFilePath());
    // The directory ends in a slash, so a file name can be appended to it as it is.
    EXPECT_EQ(plugin->DOC_GETSAVEDIRECTORY(), QFileInfo(home.path()).absoluteFilePath() + u'/');

    // Out of range: nothing happens.
    plugin->KV_BRINGDOCUMENTTOFRONT(-1);
    plugin->KV_BRINGDOCUMENTTOFRONT(2);
    EXPECT_EQ(window->MDI()->ActiveDocument(), second);
    // Index 0 is the document opened first. The selection made in the other document does not come
    // along, hence the length 0 below.
    plugin->KV_BRINGDOCUMENTTOFRONT(0);
    EXPECT_EQ(plugin->DOC_GETHTMLTITLE(), u"Hello"_s);
    EXPECT_EQ(plugin->TEXT_GETSELECTIONLENGTH(), 0);

    // The closing tag in front of the opening one: the message, no negative selection.
    plugin->TEXT_REPLACEALLTEXT(u"</title>x<title>"_s);
    EXPECT_EQ(plugin->DOC_GETHTMLTITLE(), std::nullopt);
    EXPECT_EQ(boxes, QStringList{TPlugin::TitleMessage()});
    EXPECT_EQ(plugin->TEXT_GETALL(), u"</title>x<title>"_s);
}

TEST_F(AutomationTest, CopyFilesCopiesEveryListedFileBesideTheDocument)
{
    const QString a = writeFile(u"src/a.gif"_s, "A");
    const QString b = writeFile(u"src/b.gif"_s, "B");
    // A file of the same name already lies beside the document; the copy must replace it.
    writeFile(u"site/b.gif"_s, "old");
    openPage(u"site/index.htm"_s, "<body></body>");
    // The list is one string of full paths separated by semicolons.
    plugin->KV_COPYFILES(a + u';' + b);
    EXPECT_EQ(bytesOf(home.path() + u"/site/a.gif"_s), "A");
    EXPECT_EQ(bytesOf(home.path() + u"/site/b.gif"_s), "B");

    // An untitled document is saved first; a cancelled Save As copies nothing and asks once.
    ASSERT_TRUE(window->MDI()->NewDocument(dtHTML));
    int asked = 0;
    // An empty name stands for a cancelled Save As. The counter shows that the question is not
    // repeated after that.
    TfrmDoc::SetSaveNameQuery([&](const QString &, const QString &) {
        ++asked;
        return QString();
    });
    plugin->KV_COPYFILES(a);
    EXPECT_EQ(asked, 1);
    const QString named = home.path() + u"/other/new.htm"_s;
    // The document is to be saved into this folder, so it is made beforehand.
    QDir().mkpath(QFileInfo(named).absolutePath());
    TfrmDoc::SetSaveNameQuery([&](const QString &, const QString &) { return named; });
    // The cancelled attempt left the document untitled, so the question comes again and this time
    // gets a name. The empty entries behind the two semicolons are passed over.
    plugin->copyfiles(a + u";;"_s);
    EXPECT_EQ(bytesOf(home.path() + u"/other/a.gif"_s), "A");
}

// ----- the object model through the server -------------------------------------------------------

TEST_F(AutomationTest, DocumentsAddItemAndCountFollowTheDocumentManager)
{
    TAutomationServer server(glue.get(), false);
    // The class name is accepted with the program's prefix, as here, and without it, as in the
    // lifetime test.
    const QString app = pathOf(call(server, u"/com/tolvane/Korvex"_s, kIface + u"Server"_s, u"CreateObject"_s,
                                    {u"Korvex.KVApplication"_s}));
    EXPECT_EQ(property(server, app, u"Version"_s).toString(), u"6.0"_s);
    EXPECT_TRUE(property(server, app, u"AppPath"_s).toString().endsWith(u'/'));
    const QString docs = property(server, app, u"Documents"_s).value<QDBusObjectPath>().path();
    // Reading the property again gives the same path: the application keeps one collection and
    // does not make a new one for each read.
    EXPECT_EQ(property(server, app, u"Documents"_s).value<QDBusObjectPath>().path(), docs);
    EXPECT_NE(property(server, app, u"Utility"_s).value<QDBusObjectPath>().path(), docs);

    struct Kind {
        QString type;
        const char *expected;
    };
    // Type names are matched without regard to case, and a name that is not known, such as "xml",
    // gives a plain text document instead of an error.
    const Kind kinds[] = {{u"HTML"_s, "html"}, {u"Css"_s, "css"}, {u"asp"_s, "asp"}, {u"JavaScript"_s, "js"},
                          {u"vbscript"_s, "vb"}, {u"xml"_s, "text"}, {u""_s, "text"}};
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.type.toStdString());
        const QString text = pathOf(call(server, docs, kIface + u"IKVDocuments"_s, u"Add"_s, {kind.type}));
        EXPECT_TRUE(text.startsWith(u"/com/tolvane/Korvex/KVTextDocument/"_s));
        TKVDocument *doc = window->MDI()->ActiveDocument();
        const char *actual = dynamic_cast<TKVHTMLDocument *>(doc)  ? "html"
                             : dynamic_cast<TKVCSSDocument *>(doc) ? "css"
                             : dynamic_cast<TKVASPDocument *>(doc) ? "asp"
                             : dynamic_cast<TKVJSDocument *>(doc)  ? "js"
                             : dynamic_cast<TKVVBDocument *>(doc)  ? "vb"
                                                                   : "text";
        EXPECT_STREQ(actual, kind.expected);
    }
    // One document for each of the seven kinds, so the valid indexes are 0 to 6.
    EXPECT_EQ(property(server, docs, u"Count"_s).toInt(), 7);

    // The two ends of the range differ: -1 is an error with the list's message, while 7, one past
    // the last, is a normal reply with the path "/", which stands for no object.
    const QDBusMessage negative = call(server, docs, kIface + u"IKVDocuments"_s, u"Item"_s, {-1});
    EXPECT_EQ(negative.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(negative.errorName(), u"com.tolvane.Korvex.KVDocuments.Error"_s);
    EXPECT_EQ(negative.errorMessage(), u"List index out of bounds (-1)"_s);
    EXPECT_EQ(pathOf(call(server, docs, kIface + u"IKVDocuments"_s, u"Item"_s, {7})), u"/"_s);
    // Asking for an item also makes that document the active one; the next line checks this side
    // effect.
    const QString first = pathOf(call(server, docs, kIface + u"IKVDocuments"_s, u"Item"_s, {0}));
    EXPECT_EQ(window->MDI()->ActiveIndex(), 0);

    // A text-document object follows the active document.
    window->MDI()->Document(0)->SetText(u"zero"_s);
    window->MDI()->Document(1)->SetText(u"one"_s);
    EXPECT_EQ(property(server, first, u"Text"_s).toString(), u"zero"_s);
    window->MDI()->SwitchToDocument(1);
    // The object was obtained for index 0, yet it reads "one" after the switch. A client that
    // needs a certain document has to make it active first.
    EXPECT_EQ(property(server, first, u"Text"_s).toString(), u"one"_s);

    // Wrong arguments and unknown members are the bus's own errors.
    EXPECT_EQ(call(server, docs, kIface + u"IKVDocuments"_s, u"Item"_s, {u"0"_s}).errorName(),
              u"org.freedesktop.DBus.Error.InvalidArgs"_s);
    EXPECT_EQ(call(server, docs, kIface + u"IKVDocuments"_s, u"Nothing"_s).errorName(),
              u"org.freedesktop.DBus.Error.UnknownMethod"_s);
    // No object was made under this number, so the path itself is refused before the member
    // matters.
    EXPECT_EQ(call(server, u"/com/tolvane/Korvex/KVApplication/999"_s, kIface + u"IKVApplication"_s, u"BringToFront"_s)
                  .errorName(),
              u"org.freedesktop.DBus.Error.UnknownObject"_s);
}

TEST_F(AutomationTest, TextDocumentMembersEditSaveAndSelect)
{
    ASSERT_TRUE(window->MDI()->NewDocument(dtHTML));
    TKVTextDocument text(glue.get(), true);
    text.SetText(u"abc def\nsecond line\n"_s);
    EXPECT_TRUE(text.Modified());
    EXPECT_TRUE(text.CanUndo());
    EXPECT_FALSE(text.Save()); // no file name yet

    // InsertContainer: the old text selected inside the blocks, or the whole, or nothing selected.
    window->MDI()->ActiveFacade()->SetSelection(0, 3);
    // With false only the old text stays selected: "abc" becomes "<b>abc</b>" with "abc" selected.
    // The next call therefore wraps inside the bold tags, and with true it leaves the whole
    // "<i>abc</i>" selected.
    text.InsertContainer(u"<b>"_s, u"</b>"_s, false);
    EXPECT_EQ(text.Text().left(10), u"<b>abc</b>"_s);
    EXPECT_EQ(text.SelText(), u"abc"_s);
    text.InsertContainer(u"<i>"_s, u"</i>"_s, true);
    EXPECT_EQ(text.SelText(), u"<i>abc</i>"_s);
    window->MDI()->ActiveFacade()->SetSelection(0, 0);
    // With nothing selected the two blocks go in side by side at the cursor, and the selection
    // stays empty although true was passed.
    text.InsertContainer(u"<u>"_s, u"</u>"_s, true);
    EXPECT_TRUE(text.Text().startsWith(u"<u></u><b><i>abc</i></b>"_s));
    EXPECT_EQ(text.SelLength(), 0);

    text.SetText(u"one two\nthree\n"_s);
    // Lines count from 0, so 1 is "three", and the line break is not part of the selection. A line
    // past the end gives false.
    EXPECT_TRUE(text.SelectLine(1));
    EXPECT_EQ(text.SelText(), u"three"_s);
    EXPECT_FALSE(text.SelectLine(7));
    window->MDI()->ActiveFacade()->SetSelection(0, 0);
    text.CursorRight(false);
    EXPECT_EQ(text.SelLength(), 0);
    text.CursorWordRight(false); // Select is honoured for word moves too
    EXPECT_EQ(text.SelLength(), 0);
    text.CursorWordRight(true);
    EXPECT_GT(text.SelLength(), 0);

    const QString name = home.path() + u"/saved.htm"_s;
    EXPECT_TRUE(text.SaveAs(name));
    EXPECT_EQ(bytesOf(name), "one two\nthree\n");
    EXPECT_EQ(text.Filename(), QFileInfo(name).absoluteFilePath());
    EXPECT_FALSE(text.Modified());

    // Close answers whether the document went; a Cancel in the save question keeps it and the
    // object stays bound.
    text.SetText(u"changed"_s);
    {
        auto hook = answerBoxes(idCancel);
        EXPECT_FALSE(text.Close());
    }
    EXPECT_EQ(window->MDI()->DocumentCount(), 1);
    {
        // No gives up the change and closes. The Cancel hook above sits in its own block so that
        // it is gone before this one is set.
        auto hook = answerBoxes(idNo);
        EXPECT_TRUE(text.Close());
    }
    EXPECT_EQ(window->MDI()->DocumentCount(), 0);
    // With the document gone, reading the text throws but reading the selection gives an empty
    // string; clients see both behaviours.
    EXPECT_THROW(text.Text(), Exception);
    EXPECT_EQ(text.SelText(), QString());

    // An object bound to no document throws on a query and on a number that names no document,
    // while Print passes without effect on the caller.
    TKVGenericDocument generic;
    EXPECT_THROW(generic.CanUndo(), Exception);
    EXPECT_THROW(generic.SetDocument(0x1000), Exception);
    EXPECT_NO_THROW(generic.Print());
}

TEST_F(AutomationTest, UtilityMembers)
{
    EXPECT_EQ(TKVUtility::ExtractFilePath(u"/web/index.htm"_s), u"/web/"_s);
    EXPECT_EQ(TKVUtility::ExtractFileName(u"/web/index.htm"_s), u"index.htm"_s);
    EXPECT_EQ(TKVUtility::ExtractFilePath(u"index.htm"_s), QString());
    EXPECT_EQ(TKVUtility::ExtractFileName(u"index.htm"_s), u"index.htm"_s);
    // A drive colon ends the path part just as a slash does, and it stays with the path.
    EXPECT_EQ(TKVUtility::ExtractFilePath(u"C:index.htm"_s), u"C:"_s);
    EXPECT_EQ(TKVUtility::ExtractFileName(u"C:index.htm"_s), u"index.htm"_s);
    // The attribute name is matched without regard to case and the quotes are taken off the value.
    EXPECT_EQ(TKVUtility::HTMLGetAttribute(u"<img src=\"a.gif\" alt=x>"_s, u"SRC"_s), u"a.gif"_s);
    EXPECT_EQ(TKVUtility::HTMLGetAttribute(u"<img src=\"a.gif\">"_s, u"alt"_s), QString());

    TKVUtility utility(glue.get());
    // Marker values, to show that a failed call leaves both outputs untouched.
    qint32 height = 11, width = 22;
    EXPECT_FALSE(utility.GetImageSize(home.path() + u"/missing.gif"_s, height, width));
    EXPECT_EQ(height, 11);
    EXPECT_EQ(width, 22);
    // Width and height differ so that a swap would show: the picture is 7 wide and 5 high, and the
    // call returns height before width.
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString png = home.path() + u"/p.png"_s;
    ASSERT_TRUE(picture.save(png));
    EXPECT_TRUE(utility.GetImageSize(png, height, width));
    EXPECT_EQ(height, 5);
    EXPECT_EQ(width, 7);
    auto hook = answerBoxes(idOK);
    // The file exists but holds no picture: the call fails and tells the user with exactly one
    // box.
    EXPECT_FALSE(utility.GetImageSize(writeFile(u"not.gif"_s, "plain text"), height, width));
    EXPECT_EQ(boxes.size(), 1);
}

TEST_F(AutomationTest, ObjectsLiveWhileAClientHoldsThemAndTheLastOneEndsABusStartedProgram)
{
    TAutomationServer server(glue.get(), true);
    QSignalSpy ended(&server, &TAutomationServer::LastObjectReleased);
    const QString serverPath = u"/com/tolvane/Korvex"_s;
    const QString app = pathOf(call(server, serverPath, kIface + u"Server"_s, u"CreateObject"_s, {u"KVApplication"_s}));
    const QString docs = property(server, app, u"Documents"_s).value<QDBusObjectPath>().path();
    const QString other = pathOf(call(server, serverPath, kIface + u"Server"_s, u"CreateObject"_s, {u"KVUtility"_s},
                                      u":1.77"_s));
    // The application, the collection made by reading its property, and the utility object held by
    // the second client.
    EXPECT_EQ(server.ObjectCount(), 3);
    EXPECT_EQ(call(server, serverPath, kIface + u"Server"_s, u"CreateObject"_s, {u"Nothing"_s}).type(),
              QDBusMessage::ErrorMessage);

    // The documents collection lives as long as its application, though its client let it go.
    call(server, serverPath, kIface + u"Server"_s, u"Release"_s, {QVariant::fromValue(QDBusObjectPath(docs))});
    EXPECT_EQ(server.ObjectCount(), 3);

    // Closing while objects live asks; No keeps the window.
    window->SetCloseQuery([&server] { return server.QueryClose(); });
    {
        auto hook = answerBoxes(idNo);
        EXPECT_FALSE(window->close());
        EXPECT_EQ(captions, QStringList{kv::automation::ServerWarningCaption()});
        EXPECT_EQ(boxes, QStringList{kv::automation::ServerWarningText()});
    }
    EXPECT_TRUE(window->isVisible());

    call(server, serverPath, kIface + u"Server"_s, u"Release"_s, {QVariant::fromValue(QDBusObjectPath(app))});
    // Down from 3 to 1. The second client's object still lives, so the end signal must not have
    // come yet.
    EXPECT_EQ(server.ObjectCount(), 1); // the application and its collection went
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(call(server, docs, kIface + u"IKVDocuments"_s, u"CloseAll"_s).errorName(),
              u"org.freedesktop.DBus.Error.UnknownObject"_s);
    // A client that leaves the bus gives back what it held.
    server.ClientGone(u":1.77"_s);
    // The last object went with its client and not through Release, and the signal must still
    // come, once.
    EXPECT_EQ(server.ObjectCount(), 0);
    EXPECT_EQ(ended.count(), 1);
    (void)other;

    // The standing objects are there without being made, and are not counted.
    EXPECT_EQ(property(server, u"/com/tolvane/Korvex/Documents"_s, u"Count"_s).toInt(), 0);
    EXPECT_EQ(server.ObjectCount(), 0);
}

TEST_F(AutomationTest, ABusStartedProgramAsksAboutAnUnsavedDocumentBeforeItEnds)
{
    // No bus here: the server is not served, but the window is wired to it as in the program.
    kvtest::ScopedEnv env;
    // Points at a socket that does not exist, so no connection is made even on a machine with a
    // session bus. It has to be set before Start.
    env.set("DBUS_SESSION_BUS_ADDRESS", u"unix:path="_s + home.path() + u"/no-bus"_s);
    glue->Start(true);
    TAutomationServer &server = *glue->Server();
    ASSERT_TRUE(window->MDI()->NewDocument(dtHTML));
    window->MDI()->ActiveDocument()->SetText(u"unsaved"_s);
    const QString app = pathOf(call(server, u"/com/tolvane/Korvex"_s, kIface + u"Server"_s, u"CreateObject"_s,
                                    {u"KVApplication"_s}));
    auto hook = answerBoxes(idCancel);
    call(server, u"/com/tolvane/Korvex"_s, kIface + u"Server"_s, u"Release"_s, {QVariant::fromValue(QDBusObjectPath(app))});
    // The end does not run inside the Release call; the event loop has to turn before the save
    // question appears.
    kvtest::drainEvents(5);
    // The end ran the close routine: the save question came, Cancel kept the document and the window.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(u"Save changes to"_s)) << boxes[0].toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->MDI()->DocumentCount(), 1);
}

// Walks the interface description and calls each method it lists for the plug-in, so a member that
// is described but not dispatched fails here by name.
TEST_F(AutomationTest, EveryPluginMemberOfTheDescriptionIsServed)
{
    TAutomationServer server(glue.get(), false);
    auto hook = answerBoxes(idOK);
    // Members that save would ask for a file name; an empty answer cancels, so nothing waits for a
    // user.
    TfrmDoc::SetSaveNameQuery([](const QString &, const QString &) { return QString(); });
    QXmlStreamReader reader(kv::automation::InterfaceXml());
    // Set anew at each interface element and kept until the next one, so methods of the other
    // interfaces are skipped.
    bool inPlugin = false;
    QString member;
    QVariantList arguments;
    int served = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"interface"_s)
            inPlugin = reader.attributes().value(u"name"_s) == u"com.tolvane.Korvex.ITPlugin"_s;
        if (!inPlugin)
            continue;
        if (reader.isStartElement() && reader.name() == u"method"_s) {
            // A method's start gives the name and empties the argument list; the arg elements
            // inside fill it, and the call is made at the method's end, when the list is complete.
            member = reader.attributes().value(u"name"_s).toString();
            arguments.clear();
        } else if (reader.isStartElement() && reader.name() == u"arg"_s
                   && reader.attributes().value(u"direction"_s) == u"in"_s) {
            // Only input arguments are passed. Type "s" gets an empty string and any other type a
            // 32-bit zero, enough to match the signature.
            arguments << (reader.attributes().value(u"type"_s) == u"s"_s ? QVariant(QString()) : QVariant(qint32(0)));
        } else if (reader.isEndElement() && reader.name() == u"method"_s) {
            if (member == u"childize"_s || member.contains(u"Preview"_s) || member.contains(u"PREVIEW"_s))
                continue; // these reach outside windows and programs
            // The plug-in object is one of the standing ones, so no CreateObject is needed before
            // the call.
            const QDBusMessage reply =
                call(server, u"/com/tolvane/Korvex/Plugin"_s, u"com.tolvane.Korvex.ITPlugin"_s, member, arguments);
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << member.toStdString() << ": "
                                                                << reply.errorMessage().toStdString();
            ++served;
        }
    }
    // Of 70 described methods 5 are skipped above. The count also catches a description that fails
    // to parse, where the loop would end early without a single failed call.
    EXPECT_EQ(served, 70 - 5);
}

} // namespace
