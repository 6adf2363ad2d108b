// The document window's completion pop-up and drops, in the real main window: typing "<ta" opens
// the pop-up one line below the caret while the editor keeps the focus, Enter inserts the element
// and offers its attributes, the pop-up stays on the screen at its corners, and a PNG dropped onto a
// word becomes an IMG tag with the size ImageMagick's identify reports.

#include "ui/docwindow/docwindow.h"
#include "app/initialise.h"
#include "app/mainwindow.h"
#include "ui/docwindow/macros.h"
#include "ui/docwindow/mdi.h"
#include "ui/docwindow/proofing.h"
#include "spelling/proofingengines.h"
#include "spelling/spellengine.h"
#include "spelling/thesaurus.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "ui/completion/codecompletion.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

class ProofingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecentFiles().Clear();
        InitialiseApplication({});
        KorvexOptions->SetCodeCompletionOn(true);
        KorvexOptions->SetCodeCompletionMode(2);
        KorvexOptions->SetHTMLCloseTag(false);
        KorvexOptions->SetShowKorvexCrashed(false);
        window = std::make_unique<TfrmMain>();
        window->show();
        if (!startUp) {
            // Shown, the window starts its start-up as soon as the event loop runs: here it waits
            // for the test.
            auto *startUpTimer = window->findChild<QTimer *>(u"timConfig"_s);
            ASSERT_NE(startUpTimer, nullptr);
            startUpTimer->stop();
        }
        window->activateWindow();
        if (startUp)
            window->timConfigTimer();
        (void)QTest::qWaitForWindowActive(window.get());
    }
    void TearDown() override
    {
        window.reset();
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }
    TGenericTextEditor *editor() { return window->findChild<TGenericTextEditor *>(u"txtDocument"_s); }
    TKVDocument *document() { return window->findChild<TMDI *>()->ActiveDocument(); }
    void openPage(const QByteArray &text)
    {
        const QString file = dir.path() + u"/page.html"_s;
        ASSERT_TRUE(kvtest::writeFile(file, text));
        ASSERT_TRUE(window->DocWindow()->OpenLocalFile(file));
        editor()->setFocus();
    }
    void type(const QString &text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(editor(), &press);
            kvtest::drainEvents();
        }
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, k, mods, k == Qt::Key_Return ? u"\r"_s : QString());
        QApplication::sendEvent(editor(), &press);
        kvtest::drainEvents();
    }
    QPoint pointOf(qsizetype offset)
    {
        int x = 0, y = 0, cx = 0, cy = 0;
        editor()->OffsetToDocPoint(offset, x, y);
        editor()->DocPointToClient(x, y, cx, cy);
        return editor()->viewport()->mapToGlobal(QPoint(cx, cy));
    }

    QTemporaryDir dir;
    std::unique_ptr<TfrmMain> window;
    bool startUp = true; // the window's start-up done in SetUp
};

// The window before its start-up is done, with the personal word list (which the spelling engine
// reads when it opens) as a named pipe, and the threads that have read it so far.
class ProofingStartUp : public ProofingTest {
protected:
    ProofingStartUp() { startUp = false; }
    void SetUp() override
    {
        ASSERT_TRUE(words.valid());
        // A reader is let through at once, whichever thread it is, so that nothing hangs.
        watcher = std::thread([this] {
            while (!stopWatching) {
                if (const pid_t reader = words.waitForReader(20)) {
                    {
                        const std::lock_guard lock(readersMutex);
                        readers << (reader == windowThread ? u"the window's thread"_s : kvtest::threadName(reader));
                    }
                    words.release("kvstartupword\n");
                }
            }
        });
        ProofingTest::SetUp();
    }
    void TearDown() override
    {
        ProofingTest::TearDown();
        stopWatching = true;
        if (watcher.joinable())
            watcher.join();
    }
    QStringList readersSoFar()
    {
        const std::lock_guard lock(readersMutex);
        return readers;
    }

    kvtest::ScopedKorvexHome home;
    kvtest::PipeFile words{kv::spell::PersonalDictionaryPath()};
    const pid_t windowThread = kvtest::currentThreadId();
    std::thread watcher;
    std::atomic<bool> stopWatching = false;
    std::mutex readersMutex;
    QStringList readers;
};

} // namespace

TEST_F(ProofingTest, TypingATagOpensThePopupBelowTheCaretAndEnterOffersAttributes)
{
    openPage("<html><body>\n\n</body></html>\n");
    editor()->SetRange(13, 13);
    TfrmCodeCompletion *popup = window->Proofing()->CodeCompletion();
    type(u"<ta"_s);
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), editor());
    EXPECT_FALSE(popup->isActiveWindow());
    // Placed where the caret stood when it opened: after the "<".
    const QPoint caret = pointOf(14);
    EXPECT_EQ(popup->pos(), QPoint(caret.x(), caret.y() + editor()->LineHeight()));
    EXPECT_EQ(popup->TypedText, u"ta"_s);
    auto *list = popup->CandidateCtrl;
    ASSERT_GT(list->count(), 0);
    EXPECT_EQ(list->currentItem()->text().toLower(), u"table"_s);
    for (int i = 0; i < list->count(); ++i)
        EXPECT_TRUE(list->item(i)->text().startsWith(u"ta"_s, Qt::CaseInsensitive)) << list->item(i)->text();
    key(Qt::Key_Return);
    EXPECT_EQ(document()->GetTextRange(13, 6).toLower(), u"<table"_s);
    // The pop-up is back with the attributes of the element.
    ASSERT_TRUE(popup->isVisible());
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text().toLower();
    EXPECT_TRUE(shown.contains(u"border"_s)) << shown.join(u' ');
    EXPECT_EQ(QApplication::focusWidget(), editor());
    key(Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    // Backspace past the typed word hides it and the editor still deletes.
    const qsizetype length = document()->GetLength();
    key(Qt::Key_Space, Qt::ControlModifier);
    key(Qt::Key_Backspace);
    EXPECT_EQ(document()->GetLength(), length - 1);
}

TEST_F(ProofingTest, EnterWithoutACandidateIsConsumedAndInsertsNothing)
{
    openPage("<html><body>\n\n</body></html>\n");
    editor()->SetRange(13, 13);
    type(u"<tqz"_s);
    TfrmCodeCompletion *popup = window->Proofing()->CodeCompletion();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->CandidateCtrl->count(), 0);
    const QString before = document()->GetText();
    key(Qt::Key_Return);
    EXPECT_EQ(document()->GetText(), before);
    EXPECT_TRUE(popup->isVisible());
    // Left closes it and the caret moves.
    key(Qt::Key_Left);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(editor()->Caret(), 16);
}

// With the closing bracket option the window types "<>" itself; in Tag Active mode the pop-up opens
// between the brackets all the same. While it shows it sees the keys before the window's commands:
// Enter with Shift chooses the candidate instead of inserting a line break.
TEST_F(ProofingTest, TheClosingBracketOpensThePopupAndThePopupSeesTheKeysFirst)
{
    KorvexOptions->SetHTMLCloseTag(true);
    openPage("<html><body>\n\n</body></html>\n");
    editor()->SetRange(13, 13);
    TfrmCodeCompletion *popup = window->Proofing()->CodeCompletion();
    type(u"<"_s);
    EXPECT_EQ(document()->GetTextRange(13, 2), u"<>"_s);
    EXPECT_EQ(editor()->Caret(), 14);
    ASSERT_TRUE(popup->isVisible());
    type(u"ta"_s);
    ASSERT_TRUE(popup->isVisible());
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(document()->GetTextRange(13, 6).toLower(), u"<table"_s);
    EXPECT_FALSE(document()->GetText().contains(u"<BR"_s, Qt::CaseInsensitive)) << document()->GetText().toStdString();
}

TEST_F(ProofingTest, ThePopupStaysOnTheScreenAtItsCorners)
{
    TfrmCodeCompletion *popup = window->Proofing()->CodeCompletion();
    const QRect screen = window->screen()->geometry();
    popup->PlaceAt(QPoint(screen.right() - 20, screen.bottom() - 30), 16);
    const QRect placed(popup->pos(), popup->size());
    EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
    EXPECT_EQ(placed.right(), screen.right());          // shifted left
    EXPECT_EQ(placed.bottom(), screen.bottom() - 30 - 1); // above the caret line
    popup->PlaceAt(QPoint(10, 10), 16);
    EXPECT_EQ(popup->pos(), QPoint(10, 26));
}

TEST_F(ProofingTest, CompletionOffDoesNothing)
{
    KorvexOptions->SetCodeCompletionOn(false);
    openPage("<html><body>\n\n</body></html>\n");
    editor()->SetRange(13, 13);
    type(u"<ta"_s);
    key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(window->Proofing()->CodeCompletion()->isVisible());
}

TEST_F(ProofingTest, APngDroppedOnAWordBecomesAnImageTagOfItsSize)
{
    KVTEST_REQUIRE_PROGRAM("convert", "imagemagick");
    openPage("<p>hello world</p>\n");
    const QString png = dir.path() + u"/pic.png"_s;
    int code = -1;
    kvtest::runProgram(u"convert"_s, {u"-size"_s, u"37x21"_s, u"xc:red"_s, png}, &code);
    ASSERT_EQ(code, 0);
    const QStringList wh = QString::fromUtf8(kvtest::runProgram(u"identify"_s, {u"-format"_s, u"%w %h"_s, png})).split(u' ');
    ASSERT_EQ(wh.size(), 2);
    editor()->SetRange(0, 0);
    // The middle of "world".
    int x = 0, y = 0, cx = 0, cy = 0;
    editor()->OffsetToDocPoint(11, x, y);
    editor()->DocPointToClient(x, y, cx, cy);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(png)});
    bool handled = false;
    ASSERT_TRUE(editor()->OnDragDrop);
    editor()->OnDragDrop(&data, cx + 2, cy + editor()->LineHeight() / 2, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(document()->GetText(),
              u"<p>hello <IMG SRC=\"pic.png\" WIDTH=\"%1\" HEIGHT=\"%2\" BORDER=\"0\" ALT=\"pic.png - %3 Bytes\"></p>\n"_s
                  .arg(wh[0], wh[1])
                  .arg(QFileInfo(png).size()));
}

TEST_F(ProofingTest, MacrosWrapTheSelectionInTheDocumentsLineBreaks)
{
    const QByteArray file = "}{Top}}{{[{{}}]\n"
                            "Formatting\n"
                            "}{Bold}}{{<b>{{}}</b>\n"
                            "}{Para}}{{<p>\x1e{{}}\x1e</p>\n"
                            "}{Bold}}{{<strong>{{}}</strong>\n"
                            "}{Empty}}{{{{}}\n";
    ASSERT_TRUE(kvtest::writeFile(kv::macros::MacroFilePath(), file));
    QStringList lines;
    ASSERT_TRUE(kv::macros::LoadMacroLines(lines));
    const QList<kv::macros::TMacroNode> nodes = kv::macros::ParseMacroLines(lines);
    ASSERT_EQ(nodes.size(), 6);
    EXPECT_EQ(nodes[0].Caption, u"Top"_s);
    EXPECT_EQ(nodes[0].Category, -1);
    EXPECT_TRUE(nodes[1].IsCategory);
    EXPECT_EQ(nodes[3].Caption, u"Para"_s);
    EXPECT_EQ(nodes[3].Category, 1);

    openPage("one two\r\nthree\r\n");
    document()->SetLineEndType(2);
    QMenu menu;
    window->Proofing()->BuildMacroMenu(&menu);
    EXPECT_TRUE(menu.isEnabled());
    ASSERT_EQ(menu.actions().size(), 2); // "Top" and the "Formatting" sub-menu
    editor()->SetRange(4, 7);
    window->Proofing()->RunMacro(u"Para"_s);
    EXPECT_EQ(document()->GetText(), u"one <p>\r\ntwo\r\n</p>\r\nthree\r\n"_s);
    EXPECT_EQ(editor()->Caret(), 4 + 14);
    EXPECT_EQ(editor()->GetLength(), 0);
    // Two macros of one name: the first line wins; a name no longer there changes nothing.
    editor()->SetRange(0, 3);
    window->Proofing()->RunMacro(u"Bold"_s);
    EXPECT_TRUE(document()->GetText().startsWith(u"<b>one</b>"_s));
    const QString before = document()->GetText();
    window->Proofing()->RunMacro(u"Gone"_s);
    EXPECT_EQ(document()->GetText(), before);
    // Empty texts: the text stays, the caret goes to the end of the selection.
    editor()->SetRange(0, 3);
    window->Proofing()->RunMacro(u"Empty"_s);
    EXPECT_EQ(document()->GetText(), before);
    EXPECT_EQ(editor()->Caret(), 3);
}

// A press anywhere in the program but on the pop-up closes it: on the status bar and on the
// document tabs alike.
TEST_F(ProofingTest, APressOutsideThePopupClosesIt)
{
    openPage("<html><body>\n\n</body></html>\n");
    TfrmCodeCompletion *popup = window->Proofing()->CodeCompletion();
    const char *const outside[] = {"stbMain", "tabDocuments"};
    for (const char *name : outside) {
        editor()->SetRange(13, 13);
        editor()->setFocus();
        type(u"<ta"_s);
        ASSERT_TRUE(popup->isVisible()) << name;
        EXPECT_TRUE(window->Proofing()->IsPointInCodeCompletion(popup->mapToGlobal(QPoint(3, 3))));
        auto *target = window->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(target, nullptr) << name;
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, QPoint(target->width() - 3, 3));
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, QPoint(target->width() - 3, 3));
        EXPECT_FALSE(popup->isVisible()) << name;
        document()->SetText(u"<html><body>\n\n</body></html>\n"_s);
    }
    document()->Modified = false;
}

// Once the window's start-up is done, and not before, the spelling and thesaurus engines open on a
// thread of their own, so that the first Spelling or Thesaurus finds them open; they are opened
// once and kept.
TEST_F(ProofingStartUp, TheEnginesOpenOnAThreadOfTheirOwnOnceTheStartUpIsDone)
{
    TProofing *proofing = window->findChild<TProofing *>(u"Proofing"_s);
    ASSERT_NE(proofing, nullptr);
    // Time for a thread that was started too early to reach the word list.
    QTest::qWait(100);
    EXPECT_EQ(readersSoFar(), QStringList()) << "the word list was read before the start-up was done";
    TProofingEngines *engines = proofing->Engines();
    EXPECT_FALSE(engines->IsLoaded());
    window->timConfigTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engines->IsLoaded(); }, 30000)) << "the engines did not open";
    EXPECT_EQ(readersSoFar(), QStringList{u"ProofingEngines"_s});
    TSpellEngine *speller = proofing->SpellEngine();
    EXPECT_TRUE(speller->IsAvailable());
    EXPECT_TRUE(speller->Check(u"kvstartupword"_s)) << "the word list the worker read is in the engine";
    EXPECT_TRUE(proofing->Thesaurus()->IsAvailable());
    EXPECT_EQ(proofing->Engines(), engines);
    EXPECT_EQ(proofing->SpellEngine(), speller);
}
