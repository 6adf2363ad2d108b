#include "common/testsupport.h"
#include "core/options.h"
#include "documents/languagedocuments.h"
#include "platform/dialogs.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A view that only counts what the colouring tells it.
class CountingView : public ITextFormatter {
public:
    void ClearFormatting() override { ++clears; }
    void InvalidateLines(qsizetype, qsizetype) override { ++invalidations; }
    int clears = 0;
    int invalidations = 0;
};

// A candidate list that keeps what the engine offers.
class Candidates : public ICandidateCtrl {
public:
    // Drops the collected texts but leaves the end characters as they were last set.
    void Clear() override { texts.clear(); }
    // Keeps the text alone; the description and the kind are ignored. What the engine offers as a
    // URL or colour through the two calls below is not collected, so the colour checks rest on
    // ordinary candidates.
    void AddCandidate(const QString &text, const QString &, TCandidateKind) override { texts << text; }
    void SetEndChars(const QString &chars) override { endChars = chars; }
    void AddUrl(const QString &) override {}
    void AddColour(const QString &) override {}
    void AfterAdd() override {}
    void MoveSelection(int) override {}
    QString GetSelectedDescription() const override { return {}; }
    void BeforeInsert() override {}
    void Filter(const QString &) override {}
    void Step() override {}
    bool GetFlag() const override { return false; }
    QString GetSelectedText() const override { return {}; }
    void CtrlSpace() override {}
    QString GetEndChars() const override { return endChars; }
    QStringList texts;
    QString endChars;
};

// Replaces the whole text, refreshes the expert, and asks for completion with the caret at the end
// of the text. The handler and the list are attached before the request, because the engine fills
// the list and reports that it is ready by the time the call returns.
QStringList completionsAt(TKVDocument &doc, const QString &text)
{
    doc.SetText(text);
    doc.Refresh();
    Candidates list;
    int ready = 0;
    doc.SetOnCompletionNotify2([&](QObject *) { ++ready; });
    doc.SetCandidateList(&list);
    doc.StartCodeCompletion(text.size(), text.size());
    EXPECT_EQ(ready, 1) << "the engine tells the document when its candidates are ready";
    // The list is a local object, so the document has to let go of it before this function
    // returns.
    doc.SetCandidateList(nullptr);
    return list.texts;
}

// Reads the validation marks through a colouring connection, the way a view would get them. The
// document must have been refreshed first for the marks to match its text. Disconnecting sets the
// pointer back to null, which is checked too.
bool hasMarkers(TKVDocument &doc)
{
    CountingView view;
    ISyntaxColourConnection *connection = nullptr;
    doc.ConnectView(&view, connection);
    EXPECT_NE(connection, nullptr);
    bool any = false;
    if (connection)
        for (qsizetype line = 0; line < doc.GetLineCount(); ++line)
            any = any || !connection->LineMarkers(line).isEmpty();
    doc.DisconnectView(connection);
    EXPECT_EQ(connection, nullptr);
    return any;
}

TEST(LanguageDocuments, KindsSyntaxFileOnceAndTokenAtTheEnd)
{
    // Other tests in the same process may have loaded the syntax file already, so the count is
    // compared with its value at the start.
    const int loadsBefore = kv::SyntaxFileLoadCount();
    // The loop relies on the kinds being consecutive numbers, with HTML the first and plain text
    // the last.
    for (qint32 kind = dtHTML; kind <= dtText; ++kind) {
        SCOPED_TRACE(kind);
        std::unique_ptr<TKVDocument> doc = kv::CreateDocumentOfKind(kind);
        EXPECT_EQ(doc->HasExpert(), kind != dtText);
        EXPECT_EQ(doc->HasCodeCompletion(), kind != dtText && kind != dtVBScript)
            << "VBScript documents have no completion engine";
        if (kind == dtText) {
            EXPECT_EQ(doc->StyleCount(), -1);
        } else {
            EXPECT_GT(doc->StyleCount(), 0);
        }
        doc->SetText(u"ab"_s);
        qsizetype start = -1, length = -1;
        if (kind == dtHTML) {
            // The text has two characters, so offset 2 is just behind the last one; an HTML
            // document answers -1 there and does not fail.
            EXPECT_EQ(doc->TokenAt(2, start, length), -1) << "no token at the length";
        } else if (kind != dtText) {
            EXPECT_EQ(doc->TokenAt(1, start, length), 1) << "other kinds answer like a plain document";
        }
    }
    auto second = kv::CreateDocumentOfKind(dtHTML);
    // One load at most, not exactly one: the count stays the same when an earlier test already
    // caused the load.
    EXPECT_LE(kv::SyntaxFileLoadCount() - loadsBefore, 1) << "the syntax file is loaded once per process";
    EXPECT_NE(kv::LanguageHost().GetRuzodirUvarodEzi(), nullptr);

    // A VBScript document ignores completion.
    auto vb = kv::CreateDocumentOfKind(dtVBScript);
    Candidates list;
    vb->SetCandidateList(&list);
    vb->StartCodeCompletion(0, 0);
    EXPECT_TRUE(list.texts.isEmpty());
    EXPECT_EQ(vb->UpdateCodeCompletion(), kv::S_OK);
}

TEST(LanguageDocuments, ValidationFollowsTheOptionAndMissingColourFilesAreQuiet)
{
    kvtest::ScopedKorvexHome home; // no colour files in the fresh per-user folder: the expert's own stay
    TKorvexOptions options;
    const QString bad = u"<html><body><blink2 foo=1>x</blink2></body></html>"_s;
    {
        auto doc = kv::CreateDocumentOfKind(dtHTML);
        doc->SetText(bad);
        doc->Refresh();
        EXPECT_TRUE(hasMarkers(*doc)) << "an unknown element is marked";
    }
    options.SetHTMLSyntax(false);
    // Both documents are created after the option was switched off, since a new document takes its
    // starting state from it.
    for (qint32 kind : {dtHTML, dtASP}) {
        auto doc = kv::CreateDocumentOfKind(kind);
        doc->SetText(bad);
        doc->Refresh();
        EXPECT_FALSE(hasMarkers(*doc)) << "validation starts off with the option off, kind " << kind;
    }
    // Switches validation on again after the documents that needed it off.
    options.SetHTMLSyntax(true);
}

// A page with one stray byte is read under the Windows-1252 fallback. Typing a character that
// Windows-1252 lacks must not change any other byte: HTML documents write the character as a
// reference; a text document asks before it changes the file's encoding.
TEST(LanguageDocuments, TypingIntoAFallbackPageKeepsEveryUntouchedByte)
{
    kvtest::ScopedKorvexHome home;
    QByteArray original;
    // The rows are valid UTF-8 with characters of two and three bytes, so a wrong conversion
    // anywhere in the page would change many bytes.
    for (int i = 0; i < 200; ++i)
        original += "<p>caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC" + QByteArray::number(i) + "</p>\r\n";
    // A lone 0xA3 can not occur in valid UTF-8, and this one byte makes the whole page fall back
    // to Windows-1252.
    original.insert(original.size() / 3, "\xA3"); // the stray byte
    // Searched for after the stray byte went in, so the offset already counts it. It is the start
    // of a row in the second half, which leaves untouched text on both sides.
    const qsizetype typedAt = original.indexOf("<p>caf", original.size() / 2);
    const QString path = home.path() + u"/page.html"_s;
    auto write = [&] {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(original);
    };
    auto read = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QStringList asked;
    int answer = idNo;
    // The answer is captured by reference, so changing the variable later changes what the same
    // hook replies.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        asked << r.Text;
        return answer;
    });
    // U+4E2D is 20013 and U+1F600 is 128512 in decimal, and Windows-1252 has neither, so both
    // become references. The second is a surrogate pair in the document but must give a single
    // reference. The euro sign exists in the set and is written as its byte 0x80.
    struct Case {
        qint32 kind;
        int answer;
        QByteArray written; // what the typed text becomes; empty: nothing is saved
    } cases[] = {
        {dtHTML, idNo, "&#20013;&#128512;\x80"},
        {dtASP, idNo, "&#20013;&#128512;\x80"},
        {dtText, idNo, QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // Puts the original page back, as an earlier case may have saved over it.
        write();
        asked.clear();
        answer = c.answer;
        auto doc = kv::CreateDocumentOfKind(c.kind);
        ASSERT_TRUE(doc->LoadFromFile(path));
        // Every byte is one character under the fallback, so the offsets count the same.
        doc->ReplaceRange(typedAt, 0, u"\u4E2D\U0001F600\u20AC"_s);
        EXPECT_EQ(doc->SaveToFile(path), !c.written.isEmpty());
        const QByteArray saved = read();
        if (c.written.isEmpty()) {
            EXPECT_EQ(asked.size(), 1) << "the user is asked before the encoding changes";
            EXPECT_EQ(saved, original) << "answering No writes nothing";
            continue;
        }
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_EQ(saved.first(typedAt), original.first(typedAt)) << "bytes before the typed text";
        EXPECT_EQ(saved.mid(typedAt, c.written.size()), c.written);
        // Nothing was removed, so the rest of the original starts at the typing offset, and in the
        // saved file it is moved by the length of the written form.
        EXPECT_EQ(saved.sliced(typedAt + c.written.size()), original.sliced(typedAt)) << "bytes after it";
    }

    // Answering Yes saves the text document as UTF-8, the user's choice.
    write();
    answer = idYes;
    auto text = kv::CreateDocumentOfKind(dtText);
    ASSERT_TRUE(text->LoadFromFile(path));
    text->ReplaceRange(0, 0, u"\u4E2D"_s);
    ASSERT_TRUE(text->SaveToFile(path));
    // The two bytes of the accented letter were read as two characters of Windows-1252, and each
    // is now written as two bytes of UTF-8: C3 A9 becomes C3 83 C2 A9. The typed character in
    // front takes three bytes.
    EXPECT_TRUE(read().startsWith("\xE4\xB8\xAD<p>caf\xC3\x83\xC2\xA9"));
}

// A page in the character set it declares: an HTML document writes a character the set lacks as
// a reference and keeps every other byte; a text document names the set when it asks.
TEST(LanguageDocuments, TypingIntoADeclaredCharsetPageKeepsEveryUntouchedByte)
{
    kvtest::ScopedKorvexHome home;
    const QByteArray original = "<meta charset=koi8-r><p>\xF0\xD2\xC9\xD7\xC5\xD4</p>\n";
    const QString path = home.path() + u"/koi8.html"_s;
    QStringList asked;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        asked << r.Text;
        return idNo;
    });
    auto write = [&] {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(original);
    };
    auto read = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    write();
    auto html = kv::CreateDocumentOfKind(dtHTML);
    ASSERT_TRUE(html->LoadFromFile(path));
    // The meta tag has 21 characters and the paragraph tag 3, so the six Cyrillic letters start at
    // offset 24 and end before 30, where the next text is typed.
    EXPECT_EQ(html->GetTextRange(24, 6), u"\u041F\u0440\u0438\u0432\u0435\u0442"_s);
    html->ReplaceRange(30, 0, u" \u20AC\u0436"_s);
    ASSERT_TRUE(html->SaveToFile(path));
    // KOI8-R has no euro sign, which becomes the reference 8364, but it does have the Cyrillic
    // letter, which is written as its one byte D6.
    EXPECT_EQ(read(), QByteArray("<meta charset=koi8-r><p>\xF0\xD2\xC9\xD7\xC5\xD4 &#8364;\xD6</p>\n"));
    EXPECT_TRUE(asked.isEmpty());

    write();
    auto text = kv::CreateDocumentOfKind(dtText);
    ASSERT_TRUE(text->LoadFromFile(path));
    text->ReplaceRange(0, 0, u"\u20AC"_s);
    EXPECT_FALSE(text->SaveToFile(path));
    // The HTML save asked nothing, so the one question in the list comes from the text document.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.front().contains(u"koi8-r"_s)) << asked.front().toStdString();
    EXPECT_EQ(read(), original);
}

TEST(LanguageDocuments, CompletionThroughTheDocument)
{
    kvtest::ScopedKorvexHome home;
    TKorvexOptions options;
    auto html = kv::CreateDocumentOfKind(dtHTML);
    EXPECT_TRUE(completionsAt(*html, u"<a hr"_s).contains(u"href"_s));

    options.SetCodeCompletionHexColors(true);
    QStringList colours = completionsAt(*html, u"<p style=\"color:"_s);
    EXPECT_TRUE(colours.contains(u"#ff0000"_s, Qt::CaseInsensitive)) << colours.join(u' ').left(300).toStdString();
    // The option is changed on the same document, so the next completion must follow the new
    // value: colour names are offered and the hex form is gone.
    options.SetCodeCompletionHexColors(false);
    colours = completionsAt(*html, u"<p style=\"color:"_s);
    EXPECT_TRUE(colours.contains(u"red"_s, Qt::CaseInsensitive));
    EXPECT_FALSE(colours.contains(u"#ff0000"_s, Qt::CaseInsensitive));

    // Inside a script element the same document has to offer members of the script object, not
    // tags or attributes.
    const QStringList members = completionsAt(*html, u"<script>document."_s);
    EXPECT_TRUE(members.contains(u"getElementById"_s)) << members.join(u' ').left(300).toStdString();
}

// Tag-case change on real pages: only markup tokens change, only in letter case, and one Undo
// brings the page back.
TEST(LanguageDocuments, TagCaseChangeOnRealPages)
{
    QStringList pages;
    KVTEST_REQUIRE_PACKAGES(pages, kvtest::htmlCorpusPackages(), (QStringList{u".html"_s, u".htm"_s}));
    // One document serves all pages, so each load must replace the text and tokens of the page
    // before it.
    auto doc = kv::CreateDocumentOfKind(dtHTML);
    for (const QString &page : pages) {
        SCOPED_TRACE(page.toStdString());
        ASSERT_TRUE(doc->LoadFromFile(page));
        const QString before = doc->GetText();
        // The tokens are asked for directly below, so the expert has to see the new text first.
        doc->Refresh();
        // Which characters lie in markup tokens before the change.
        QList<bool> markup(before.size(), false);
        // Each token must start where the one before it ended and have a length above zero. That
        // covers every character once and also guarantees that the loop ends.
        for (qsizetype offset = 0; offset < before.size();) {
            qsizetype start = 0, length = 0;
            const int kind = doc->TokenAt(offset, start, length);
            ASSERT_EQ(start, offset) << "tokens tile the text";
            ASSERT_GT(length, 0);
            for (qsizetype i = start; i < start + length; ++i)
                markup[i] = kv::tokens::IsMarkupKind(kind);
            offset = start + length;
        }
        doc->ChangeTagCase(true);
        const QString after = doc->GetText();
        // Equal sizes make it valid to compare the two texts character by character at the same
        // index.
        ASSERT_EQ(after.size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            if (after[i] == before[i])
                continue;
            ASSERT_TRUE(markup[i]) << "changed outside markup at " << i;
            // The change was to upper case, so a differing character must be exactly the
            // upper-case form of the old one.
            ASSERT_EQ(after[i], before[i].toUpper());
        }
        doc->Undo();
        ASSERT_EQ(doc->GetText(), before) << "one Undo restores the page";
    }
}

} // namespace
