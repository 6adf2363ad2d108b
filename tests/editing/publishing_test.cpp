// The single-document publisher in place and to a folder, its counts and messages.

#include "common/testsupport.h"
#include "core/appservices.h"
#include "documents/kvdocument.h"
#include "editing/publishing.h"
#include "platform/dialogs.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::editing;

namespace {

// An unreadable file gives a marker text instead of an empty array, so a file that was never
// written cannot pass for an empty one.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Keeps each status text in the order it was set, so a test can tell which one was showing at a
// given moment and what came last.
class StatusHost : public IApplicationHost {
public:
    void SetStatusPanelText(const QString &text) override { texts << text; }
    void ShowCaretPosition(int, int) override {}
    QStringList texts;
};

} // namespace

TEST(Publishing, InPlaceAppliesTheRulesInOrderAndKeepsLineFeeds)
{
    TKVDocument document;
    const QString text = u"Hello NAME\r\n<a href=\"x\\y.htm\">NAME</a>\r\n"_s;
    document.SetText(text);
    TDocumentTarget target(&document);
    TPublishSettings settings;
    // Both rules look for NAME. The first has already replaced both places when the second runs,
    // so "Other" must not appear and the second rule adds nothing to the count.
    settings.Replacements = {u"NAME=World"_s, u"NAME=Other"_s};
    settings.RemoveCR = true;
    settings.Slashes = true;
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        boxes << r.Text;
        return idOK;
    });
    // Two names, two carriage returns and one backslash make the 5 changes that the finishing
    // message also reports.
    EXPECT_EQ(PublishInPlace(target, settings), 2 + 2 + 1);
    EXPECT_EQ(document.GetText(), u"Hello World\n<a href=\"x/y.htm\">World</a>\n"_s);
    EXPECT_EQ(boxes, QStringList{u"The Korvex Publisher has finished with this document. 5 changes were made."_s});
    document.Undo();
    EXPECT_EQ(document.GetText(), text) << "one undo step";
}

TEST(Publishing, ToAFolderWritesACopyAndNeverTheSourceFile)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(u"page.htm"_s);
    ASSERT_TRUE(kvtest::writeFile(source, "a\r\nb NAME\r\n"));
    TKVDocument document;
    ASSERT_TRUE(document.LoadFromFile(source));
    document.FileName = source;
    TDocumentTarget target(&document);
    TPublishSettings settings;
    settings.ToDirectory = true;
    // The folder does not exist yet; the publisher has to create it before it writes the copy.
    settings.Directory = dir.filePath(u"out"_s);
    settings.Replacements = {u"NAME=x"_s};
    settings.RemoveCR = true;
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        boxes << r.Text;
        return idOK;
    });
    PublishDocument(target, settings, {});
    // Two carriage returns and one NAME are the 3 changes of the message. The line feeds stay, so
    // the page keeps its two lines.
    EXPECT_EQ(bytesOf(dir.filePath(u"out/page.htm"_s)), QByteArray("a\nb x\n")) << "CR removed, lines kept";
    EXPECT_EQ(bytesOf(source), QByteArray("a\r\nb NAME\r\n"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(u"The Korvex Publisher has finished with this document. 3 changes were made to "_s));

    // The document's own folder as the publish folder: refused, the source untouched.
    settings.Directory = dir.path();
    // Publishing into this folder would write over page.htm itself, since the copy takes the
    // document's file name. The refusal is told by -1, which no count of changes can be.
    EXPECT_EQ(PublishToDirectory(target, settings, {}), -1);
    EXPECT_EQ(bytesOf(source), QByteArray("a\r\nb NAME\r\n"));
}

// With no WebSite, a page's FILE field reads a file of its own folder as before, and one from
// outside only after the user has agreed to it for that page; the finishing message says what was
// left out. A page including itself is read once.
TEST(Publishing, AFileFieldReadsFromOutsideThePagesFolderOnlyWithTheUsersWord)
{
    kvtest::ScopedKorvexHome home;
    QTemporaryDir dir, elsewhere;
    const QString source = dir.filePath(u"page.htm"_s), secret = elsewhere.filePath(u"secret.txt"_s);
    ASSERT_TRUE(kvtest::writeFile(dir.filePath(u"footer.inc"_s), "F"));
    ASSERT_TRUE(kvtest::writeFile(secret, "SECRET"));
    const QByteArray outside = "{{PUBLISH FILE[[" + secret.toUtf8() + "]][[]]}}";
    // The page holds three FILE fields in a row: a file of its own folder, the page itself, and a
    // file of another folder.
    ASSERT_TRUE(kvtest::writeFile(source, "{{PUBLISH FILE[[" + dir.filePath(u"footer.inc"_s).toUtf8() +
                                              "]][[]]}}{{PUBLISH FILE[[" + source.toUtf8() + "]][[]]}}" + outside));
    TKVDocument document;
    ASSERT_TRUE(document.LoadFromFile(source));
    document.FileName = source;
    TDocumentTarget target(&document);
    TPublishSettings settings;
    settings.ToDirectory = true;
    settings.Directory = dir.filePath(u"out"_s);
    QStringList questions, boxes;
    // The hook captures this by reference, so changing it between two publishing runs changes the
    // user's answer without a new hook.
    int answer = idNo;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        (r.Type == mtConfirmation ? questions : boxes) << r.Text;
        // Confirmations are the questions about outside files and get the current answer. Other
        // boxes are only acknowledged.
        return r.Type == mtConfirmation ? answer : idOK;
    });
    PublishDocument(target, settings, {});
    // The footer's text comes in followed by a line break, the page's field for itself leaves
    // nothing behind, and the refused field stays in the copy as it was written.
    EXPECT_EQ(bytesOf(dir.filePath(u"out/page.htm"_s)), "F\r\n" + outside);
    // Only the outside file is asked about; the footer and the page itself lie in the page's own
    // folder.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(u"\n"_s + secret + u"\n"_s)) << questions[0].toStdString();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(secret + u" lies outside the folder "_s + dir.path() + u" and was not agreed to"_s))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(u"already being included"_s)) << boxes[0].toStdString();

    // The earlier No was not remembered, so this run asks again, and the Yes brings in the file.
    answer = idYes;
    PublishDocument(target, settings, {});
    EXPECT_EQ(bytesOf(dir.filePath(u"out/page.htm"_s)), "F\r\nSECRET\r\n");
    // With No as the answer, a new question would leave the field unfilled. The same output as
    // before shows that the earlier Yes still holds.
    answer = idNo;
    PublishDocument(target, settings, {});
    EXPECT_EQ(bytesOf(dir.filePath(u"out/page.htm"_s)), "F\r\nSECRET\r\n") << "agreed for this page";
    // Three runs, two questions: one answered No, one answered Yes, and none in the last run.
    EXPECT_EQ(questions.size(), 2);
}

TEST(Publishing, AnUntitledDocumentWhoseSaveIsCancelledGivesMinusOneAndNoFinishMessage)
{
    TKVDocument document;
    document.SetText(u"x"_s);
    TDocumentTarget target(&document);
    TPublishSettings settings;
    settings.ToDirectory = true;
    QStringList boxes;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        boxes << r.Text;
        // Cancel declines the save that the box asks for, so the document still has no folder of
        // its own and publishing stops.
        return idCancel;
    });
    EXPECT_EQ(PublishToDirectory(target, settings, {}), -1);
    PublishDocument(target, settings, {});
    // One box for each of the two calls. PublishDocument adds no finishing message of its own
    // after the -1.
    EXPECT_EQ(boxes, (QStringList{u"This document must be saved before you can publish to a directory."_s,
                                  u"This document must be saved before you can publish to a directory."_s}));
}

TEST(Publishing, InPlaceAsksTheNoticeWhileItIsOnAndShowsItsStatusUntilTheEnd)
{
    struct Case {
        bool showMessage;
        bool answer;
        bool asked;
        bool published;
    };
    // The cases are notice declined, notice accepted, and notice switched off. In the last one the
    // callback would answer false, but it is not called and the document is published all the
    // same.
    for (const Case c : {Case{true, false, true, false}, Case{true, true, true, true}, Case{false, false, false, true}}) {
        TKVDocument document;
        document.SetText(u"NAME"_s);
        TDocumentTarget target(&document);
        TPublishSettings settings;
        settings.ShowMessage = c.showMessage;
        settings.Replacements = {u"NAME=x"_s};
        StatusHost host;
        SetApplicationHost(&host);
        QStringList events;
        ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
            // Notes the status text showing while the box is up. With no text set yet the index is
            // -1, for which value() gives an empty string instead of failing.
            events << u"box:"_s + host.texts.value(host.texts.size() - 1);
            return idOK;
        });
        bool asked = false;
        PublishDocument(target, settings, {}, [&] {
            asked = true;
            return c.answer;
        });
        // The host lives only for this round of the loop, so its address must be withdrawn before
        // it is destroyed.
        SetApplicationHost(nullptr);
        EXPECT_EQ(asked, c.asked) << c.showMessage;
        EXPECT_EQ(document.GetText(), c.published ? u"x"_s : u"NAME"_s) << c.showMessage << c.answer;
        if (c.published) {
            EXPECT_EQ(events, QStringList{u"box:  Publishing document..."_s}) << "the status shows during the message";
            EXPECT_EQ(host.texts, (QStringList{u"  Publishing document..."_s, u"  "_s})) << "cleared at the end";
        } else {
            EXPECT_TRUE(events.isEmpty());
            EXPECT_TRUE(host.texts.isEmpty());
        }
    }
}
