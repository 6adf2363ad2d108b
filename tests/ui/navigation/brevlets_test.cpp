#include "ui/navigation/brevlets.h"
#include "ui/navigation/scriptlibrary.h"

#include "common/testsupport.h"
#include "documents/kvdocument.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::scripts;

namespace {

const QString kUrl = u"../lib/kvscrlib.js"_s;
const QString kLink = u"<SCRIPT SRC=\"../lib/kvscrlib.js\"></SCRIPT>\r"_s;

TBrevletChoice alert(const QString &name, const QString &event, const QString &message)
{
    return {name, event, ScriptActions(6)[0].Template,
            BuildCallArguments({u"Object"_s, u"Message"_s}, {u"logo"_s, message})};
}

// The start tag that begins with the text, as the panel would pass it.
TBrevletTag tagOf(const TKVDocument &document, const QString &begin)
{
    const QString text = document.GetText();
    const qsizetype at = text.indexOf(begin);
    return {text.mid(at, text.indexOf(u'>', at) + 1 - at), at};
}

class Brevlets : public ::testing::Test {
protected:
    void SetUp() override { doc.SetText(kPage); }
    const QString kPage = u"<html><head>\r<title>t</title>\r</head>\r<body>\r<img id=\"logo\" src=\"a.gif\">\r"
                          "<p id=\"para\" onClick=\"count()\">x</p>\r</body></html>"_s;
    TKVDocument doc;
};

TEST_F(Brevlets, FirstAddWritesScriptElementLinkAndCall)
{
    TBrevletTag tag = tagOf(doc, u"<img"_s);
    ASSERT_TRUE(AddBrevlet(doc, tag, {}, alert(u"Hello"_s, u"onClick"_s, u"It's \"here\""_s), kUrl));
    const QString block = BuildBrevletBlock(u"Hello"_s, u"kvscrAlert(Object, Message)"_s);
    EXPECT_EQ(block, u"\r// Korvex Brevlet V1.0\r// This Brevlet is inserted by Korvex. DO NOT EDIT MANUALLY!\r// begin\r"
                     "function Hello(Object, Message)\r{\r\tkvscrAlert(Object, Message)\r}\r// end Brevlet\r"_s);
    const QString call = u"Hello('logo', 'It\\'s &quot;here&quot;')"_s;
    EXPECT_EQ(doc.GetText(), u"<html><head>\r<title>t</title>\r<SCRIPT>"_s + block + u"</SCRIPT>\r"_s + kLink +
                                 u"</head>\r<body>\r<img id=\"logo\" src=\"a.gif\" onClick=\""_s + call +
                                 u"\">\r<p id=\"para\" onClick=\"count()\">x</p>\r</body></html>"_s);
    // The tag is followed to where it stands now, and its Brevlet is listed with its ranges.
    EXPECT_EQ(doc.GetTextRange(tag.Start, tag.Text.size()), tag.Text);
    const auto listed = ListBrevlets(doc.GetText(), tag.Text);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Call, u"Hello('logo', 'It\\'s \"here\"')"_s);
    EXPECT_EQ(listed[0].Event, u"onClick"_s);
    EXPECT_EQ(doc.GetTextRange(listed[0].BlockStart, listed[0].BlockEnd - listed[0].BlockStart), listed[0].BlockText);
    EXPECT_TRUE(listed[0].BlockText.startsWith(u"// Korvex Brevlet V1.0"_s));
    EXPECT_TRUE(listed[0].BlockText.endsWith(u"// end Brevlet"_s));
    EXPECT_EQ(doc.GetTextRange(listed[0].ScriptStart, 8), u"<SCRIPT>"_s);
}

TEST_F(Brevlets, LaterAddsJoinTheScriptElementAndKeepHandWrittenHandlers)
{
    TBrevletTag img = tagOf(doc, u"<img"_s);
    ASSERT_TRUE(AddBrevlet(doc, img, {}, alert(u"One"_s, u"onClick"_s, u"1"_s), kUrl));
    // Another element, whose click attribute already holds a handler written by hand.
    TBrevletTag para = tagOf(doc, u"<p "_s);
    ASSERT_TRUE(AddBrevlet(doc, para, ListBrevlets(doc.GetText(), para.Text), alert(u"Two"_s, u"onclick"_s, u"2"_s), kUrl));
    const QString text = doc.GetText();
    EXPECT_EQ(text.count(u"<SCRIPT>"_s), 1);
    EXPECT_EQ(text.count(u"kvscrlib.js"_s), 1) << "one library link";
    EXPECT_LT(text.indexOf(u"function Two("_s), text.indexOf(u"</SCRIPT>"_s));
    EXPECT_GT(text.indexOf(u"function Two("_s), text.indexOf(u"function One("_s));
    EXPECT_TRUE(para.Text.contains(u"onClick=\"count(); Two('logo', '2')\""_s)) << para.Text.toStdString();
    // A third Brevlet of the same element goes straight after that element's last one.
    const auto listed = ListBrevlets(doc.GetText(), para.Text);
    ASSERT_EQ(listed.size(), 1u) << "count() has no block";
    ASSERT_TRUE(AddBrevlet(doc, para, listed, alert(u"Three"_s, u"onMouseOut"_s, u"3"_s), kUrl));
    EXPECT_EQ(doc.GetText().indexOf(u"// end Brevlet\r// Korvex Brevlet V1.0"_s, listed[0].BlockStart),
              listed[0].BlockEnd - 14);
    const auto all = ListBrevlets(doc.GetText(), para.Text);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].Call, u"Two('logo', '2')"_s);
    EXPECT_EQ(all[1].Event, u"onMouseOut"_s);
}

TEST_F(Brevlets, RemovingTheOnlyBrevletRestoresThePageButTheLink)
{
    TBrevletTag tag = tagOf(doc, u"<img"_s);
    const int undos = doc.UndoCount();
    ASSERT_TRUE(AddBrevlet(doc, tag, {}, alert(u"Hello"_s, u"onClick"_s, u"hi"_s), kUrl));
    EXPECT_EQ(doc.UndoCount(), undos + 1);
    EXPECT_EQ(doc.GetUndoDescription(0), u"Script"_s);
    const QString added = doc.GetText();

    const auto listed = ListBrevlets(doc.GetText(), tag.Text);
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_TRUE(RemoveBrevlet(doc, tag, listed[0]));
    QString expected = kPage;
    expected.insert(expected.indexOf(u"</head>"_s), kLink);
    EXPECT_EQ(doc.GetText(), expected);
    EXPECT_EQ(tag.Text, u"<img id=\"logo\" src=\"a.gif\">"_s);

    // One undo each way.
    doc.Undo();
    EXPECT_EQ(doc.GetText(), added);
    doc.Undo();
    EXPECT_EQ(doc.GetText(), kPage);
}

TEST_F(Brevlets, RemovingOneOfTwoCallsLeavesTheOther)
{
    TBrevletTag tag = tagOf(doc, u"<img"_s);
    ASSERT_TRUE(AddBrevlet(doc, tag, {}, alert(u"Go"_s, u"onClick"_s, u"a"_s), kUrl));
    ASSERT_TRUE(AddBrevlet(doc, tag, ListBrevlets(doc.GetText(), tag.Text), alert(u"GoAway"_s, u"onClick"_s, u"b"_s), kUrl));
    auto listed = ListBrevlets(doc.GetText(), tag.Text);
    ASSERT_EQ(listed.size(), 2u) << "one item per call that has a block";
    // The shorter name is not found inside the longer one.
    ASSERT_TRUE(RemoveBrevlet(doc, tag, listed[0]));
    EXPECT_TRUE(tag.Text.contains(u"onClick=\"GoAway('logo', 'b')\""_s)) << tag.Text.toStdString();
    EXPECT_TRUE(doc.GetText().contains(u"function GoAway("_s));
    EXPECT_FALSE(doc.GetText().contains(u"function Go("_s));
    listed = ListBrevlets(doc.GetText(), tag.Text);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Call, u"GoAway('logo', 'b')"_s);
}

TEST_F(Brevlets, StaleRangesAreFoundAgainBeforeAnythingIsDeleted)
{
    TBrevletTag tag = tagOf(doc, u"<img"_s);
    ASSERT_TRUE(AddBrevlet(doc, tag, {}, alert(u"Hello"_s, u"onClick"_s, u"hi"_s), kUrl));
    const auto listed = ListBrevlets(doc.GetText(), tag.Text);
    ASSERT_EQ(listed.size(), 1u);
    // Text typed before the block and the tag since they were listed.
    doc.InsertAt(0, u"<!-- typed -->"_s);
    tag.Start += 14;
    ASSERT_TRUE(RemoveBrevlet(doc, tag, listed[0]));
    EXPECT_FALSE(doc.GetText().contains(u"Brevlet"_s));
    EXPECT_TRUE(doc.GetText().startsWith(u"<!-- typed --><html><head>"_s));
    // A tag that is no longer where the panel saw it is left alone.
    TBrevletTag gone{u"<img id=\"logo\" src=\"a.gif\">"_s, 3};
    const QString before = doc.GetText();
    EXPECT_FALSE(AddBrevlet(doc, gone, {}, alert(u"X"_s, u"onClick"_s, u"x"_s), kUrl));
    EXPECT_EQ(doc.GetText(), before);
}

TEST_F(Brevlets, EditingRewritesTheBlockAndMovesTheCall)
{
    TBrevletTag tag = tagOf(doc, u"<img"_s);
    ASSERT_TRUE(AddBrevlet(doc, tag, {}, alert(u"Hello"_s, u"onClick"_s, u"hi"_s), kUrl));
    const auto listed = ListBrevlets(doc.GetText(), tag.Text);
    ASSERT_EQ(listed.size(), 1u);
    const TBrevletChoice fly{u"Fly"_s, u"onMouseOut"_s, ScriptActions(1)[0].Template, u"'logo', 1, 3, 5, 7"_s};
    ASSERT_TRUE(EditBrevlet(doc, tag, listed[0], fly, kUrl));
    EXPECT_EQ(tag.Text, u"<img id=\"logo\" src=\"a.gif\" onMouseOut=\"Fly('logo', 1, 3, 5, 7)\">"_s);
    const QString text = doc.GetText();
    EXPECT_FALSE(text.contains(u"Hello"_s));
    EXPECT_TRUE(text.contains(u"<SCRIPT>\r// Korvex Brevlet V1.0"_s));
    EXPECT_TRUE(text.contains(u"function Fly(Object, StartX, StopX, StartY, StopY)\r{\r\tkvscrFly(Object, StartX, StopX, StartY, StopY)\r}\r// end Brevlet\r</SCRIPT>"_s));
    const auto again = ListBrevlets(text, tag.Text);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].Event, u"onMouseOut"_s);
}

// Where the block goes and whether the library link is written, by the page's head.
TEST(BrevletPlacement, ByTheShapeOfThePage)
{
    struct Case {
        const char *Name;
        const char *Page;
        bool Linked;     // a library link line is written
        bool BeforeHead; // the SCRIPT element stands before "</HEAD>"
    } cases[] = {
        {"head on its own line", "<head>\r</head><body><b>x</b></body>", true, true},
        {"head after another tag", "<head><title>t</title></head><body><b>x</b></body>", true, true},
        {"head in lower case", "<head>\r</head>\r<b>x</b>", true, true},
        {"no head", "<body><b>x</b></body>", false, false},
        {"head inside a word", "<head>x</headx><b>x</b>", false, false},
    };
    for (const Case &c : cases) {
        TKVDocument doc;
        doc.SetText(QString::fromLatin1(c.Page));
        TBrevletTag tag = tagOf(doc, u"<b>"_s);
        ASSERT_TRUE(AddBrevlet(doc, tag, {}, alert(u"B"_s, u"onClick"_s, u"m"_s), kUrl)) << c.Name;
        const QString text = doc.GetText();
        EXPECT_EQ(text.contains(u"kvscrlib.js"_s), c.Linked) << c.Name;
        const qsizetype script = text.indexOf(u"<SCRIPT>"_s);
        const qsizetype head = text.indexOf(u"</head>"_s, 0, Qt::CaseInsensitive);
        if (c.BeforeHead)
            EXPECT_TRUE(script >= 0 && script < head) << c.Name;
        else
            EXPECT_EQ(text.indexOf(u"</SCRIPT>\r<b onClick"_s), text.indexOf(u"</SCRIPT>"_s)) << c.Name << text.toStdString();
        EXPECT_EQ(doc.GetTextRange(tag.Start, tag.Text.size()), tag.Text) << c.Name;
    }
    // An existing link is recognised whatever the case of its attribute.
    EXPECT_TRUE(HasLibraryLink(u"<head><script src='lib/KVSCRLIB.js'></script></head>"_s));
    EXPECT_FALSE(HasLibraryLink(u"<head><!-- <script src='kvscrlib.js'></script> --></head>"_s));
}

TEST(BrevletCalls, SplitAndRemoveKeepTheOtherCalls)
{
    struct Case {
        const char *Value, *Call, *Left;
    } cases[] = {
        {"A(1); B(2)", "A(1)", "B(2)"},
        {"A(1); B(2)", "B(2)", "A(1)"},
        {"A(1);B(2);C(3)", "B(2)", "A(1);C(3)"},
        {"A(1)", "A(1)", ""},
        {"A('x; y'); B()", "B()", "A('x; y')"},
        {"AB(1); A(1)", "A(1)", "AB(1)"},
        {"X(); Y()", "Z()", "X(); Y()"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoveEventCall(QString::fromLatin1(c.Value), QString::fromLatin1(c.Call)), QString::fromLatin1(c.Left))
            << c.Value << " - " << c.Call;
    EXPECT_EQ(SplitEventCalls(u"A('x; y'); B(\"it's\") ;"_s), (QStringList{u"A('x; y')"_s, u"B(\"it's\")"_s}));
    EXPECT_EQ(TagEvents(u"<a href=x onClick=\"a()\" ONMOUSEOUT='b()' one>"_s), (QStringList{u"onClick"_s, u"ONMOUSEOUT"_s}));
}

TEST(BrevletCalls, EmptyElementTagsKeepTheirClose)
{
    TKVDocument doc;
    const QString page = u"<head></head>\r<img src=\"a.gif\" /><br/>"_s;
    doc.SetText(page);
    TBrevletTag img = tagOf(doc, u"<img"_s);
    ASSERT_TRUE(AddBrevlet(doc, img, {}, alert(u"I"_s, u"onClick"_s, u"m"_s), kUrl));
    EXPECT_EQ(img.Text, u"<img src=\"a.gif\" onClick=\"I('logo', 'm')\" />"_s);
    TBrevletTag br = tagOf(doc, u"<br"_s);
    ASSERT_TRUE(AddBrevlet(doc, br, {}, alert(u"J"_s, u"onClick"_s, u"m"_s), kUrl));
    EXPECT_EQ(br.Text, u"<br onClick=\"J('logo', 'm')\"/>"_s);
    for (TBrevletTag *tag : {&br, &img})
        ASSERT_TRUE(RemoveBrevlet(doc, *tag, ListBrevlets(doc.GetText(), tag->Text).at(0)));
    EXPECT_EQ(doc.GetText(), page.left(6) + kLink + page.mid(6));
}

TEST(BrevletLibrary, LinkUrlIsRelativeToTheDocument)
{
    EXPECT_EQ(LibraryUrl(u"/home/u/site/page.htm"_s, u"/opt/korvex/HTMLFiles/kvscrlib.js"_s),
              u"../../../opt/korvex/HTMLFiles/kvscrlib.js"_s);
    EXPECT_EQ(LibraryUrl(u"/opt/korvex/HTMLFiles/a.htm"_s, u"/opt/korvex/HTMLFiles/kvscrlib.js"_s), u"kvscrlib.js"_s);
    EXPECT_EQ(LibraryUrl(QString(), u"/opt/my korvex/HTMLFiles/kvscrlib.js"_s),
              u"file:///opt/my%20korvex/HTMLFiles/kvscrlib.js"_s);
}

// Every action's generated function and a call of it are JavaScript that node accepts, including
// the actions whose display names hold a blank or a hyphen.
TEST(BrevletLibrary, EveryGeneratedScriptIsValidJavaScript)
{
    const QString node = QStandardPaths::findExecutable(u"node"_s);
    KVTEST_REQUIRE(!node.isEmpty(), "node is not installed (package nodejs)");
    QString script;
    int n = 0;
    for (int category = 0; category < kCategoryCount; ++category)
        for (const TScriptAction &action : ScriptActions(category)) {
            const QString name = u"Brevlet"_s + QString::number(++n);
            script += BuildBrevletBlock(name, action.Template);
            const QStringList parameters = TemplateParameters(action.Template);
            QStringList values{u"it's \"x\""_s};
            for (qsizetype i = 1; i < parameters.size(); ++i)
                values << (IsStringParameter(parameters[i]) ? u"a 'b' \\ </script>"_s : u"12"_s);
            script += name + u'(' + BuildCallArguments(parameters, values) + u");\n"_s;
        }
    EXPECT_FALSE(script.contains(u"kvscrGetZ-Order"_s));
    EXPECT_FALSE(script.contains(u"Clip Top"_s));
    QTemporaryDir dir;
    QFile file(dir.filePath(u"brevlets.js"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script.toUtf8());
    file.close();
    QProcess check;
    check.start(node, {u"--check"_s, file.fileName()});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
    // The old spellings are read back as the actions they meant.
    int category = -1, action = -1;
    FindScriptAction(u"kvscrGetZ-Order(Object);"_s, category, action);
    EXPECT_EQ(std::pair(category, action), std::pair(3, 3));
    FindScriptAction(u"kvscrSetClip Top(Object)"_s, category, action);
    EXPECT_EQ(std::pair(category, action), std::pair(4, 4));
    EXPECT_EQ(ScriptActions(3)[3].Name, u"Get Z-Order"_s);
    EXPECT_EQ(ScriptActions(4)[4].Name, u"Set Clip Top"_s);
}

} // namespace
