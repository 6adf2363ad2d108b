// The Spelling and Thesaurus dialogs driven as a user would, over a page held in a string whose
// tokens come from the HTML lexer.

#include "spelling/spellengine.h"
#include "spelling/thesaurus.h"
#include "spelling/wordchecker.h"
#include "ui/spelling/spelldialog.h"
#include "ui/spelling/thesaurusdialog.h"

#include "common/testsupport.h"
#include "experts/lexers.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A page in a string: tokens from the lexer, a selection, replacements in place.
class TStringTarget : public ISpellTarget {
public:
    explicit TStringTarget(QString text) : Text_(std::move(text)) {}
    qsizetype Length() const override { return Text_.size(); }
    int TokenAt(qsizetype offset, qsizetype &start, qsizetype &length) override
    {
        TTokenList tokens;
        kv::lex::LexText(TExpertLanguage::HTML, reinterpret_cast<const char16_t *>(Text_.utf16()), Text_.size(), tokens);
        for (const TToken &t : tokens)
            if (offset >= t.Start && offset < t.Start + t.Length) {
                start = t.Start;
                length = t.Length;
                return t.Kind;
            }
        return -1;
    }
    QString Text(qsizetype start, qsizetype length) const override { return Text_.mid(start, length); }
    void GetSelection(qsizetype &start, qsizetype &length) const override
    {
        start = SelStart;
        length = SelLength;
    }
    void Select(qsizetype start, qsizetype length) override
    {
        SelStart = start;
        SelLength = length;
        Selected << Text_.mid(start, length);
    }
    void ReplaceSelection(const QString &text) override
    {
        Text_.replace(SelStart, SelLength, text);
        SelLength = text.size();
    }

    QString Text_;
    qsizetype SelStart = 0;
    qsizetype SelLength = 0;
    QStringList Selected;
};

QString fixtureText()
{
    QFile f(QStringLiteral(KORVEX_SPELLING_FIXTURES) + u"/page.html"_s);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct Boxes {
    QStringList texts;
    ScopedMessageBoxHook hook{[this](const MessageBoxRequest &r) {
        texts << r.Text;
        return 1;
    }};
};

// Runs the check, answering every prompt with the button of answer(word).
int runCheck(TStringTarget &target, TSpellEngine &engine, QStringList &prompted,
             const std::function<QPushButton *(TfrmSpell &, const QString &)> &answer)
{
    TfrmSpell *shown = nullptr;
    // The dialog is made inside CheckSpelling: find it when it prompts.
    QMetaObject::Connection c;
    auto hookDialog = [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<TfrmSpell *>(w); d && d != shown) {
                shown = d;
                QObject::connect(d, &TfrmSpell::Prompted, d, [&, d](const QString &word) {
                    prompted << word;
                    answer(*d, word)->click();
                });
            }
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, hookDialog);
    poll.start(0);
    return CheckSpelling(&target, &engine);
}

} // namespace

TEST(SpellDialog, IgnoreAllVisitsWhatHunspellReports)
{
    KVTEST_REQUIRE_PROGRAM("hunspell", "hunspell");
    TSpellEngine engine;
    ASSERT_TRUE(engine.IsAvailable());
    const QString page = QStringLiteral(KORVEX_SPELLING_FIXTURES) + u"/page.html"_s;
    QStringList expected;
    for (const QString &w : QString::fromUtf8(kvtest::runProgram(u"hunspell"_s, {u"-l"_s, u"-H"_s, u"-d"_s, u"en_US"_s, page}))
                                .split(u'\n', Qt::SkipEmptyParts))
        if (!expected.contains(w))
            expected << w;
    TStringTarget target(fixtureText());
    Boxes boxes;
    QStringList prompted;
    const int result = runCheck(target, engine, prompted, [](TfrmSpell &d, const QString &) { return d.butIgnoreAll; });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(prompted, expected);
    EXPECT_EQ(target.Text_, fixtureText());
    EXPECT_EQ(boxes.texts, QStringList{u"Korvex has finished checking the spelling in this document."_s});
}

TEST(SpellDialog, ChangeAllAddAndCancel)
{
    TSpellEngine engine;
    ASSERT_TRUE(engine.IsAvailable());
    {
        // Change All: later occurrences change without a question, in the document too.
        TStringTarget target(u"<p>Firstt one, <b>Firstt</b> two, tommorow.</p>"_s);
        Boxes boxes;
        QStringList prompted;
        runCheck(target, engine, prompted, [](TfrmSpell &d, const QString &word) {
            d.txtChange->setText(word == u"Firstt"_s ? u"First"_s : u"tomorrow"_s);
            return word == u"Firstt"_s ? d.butChangeAll : d.butChange;
        });
        EXPECT_EQ(prompted, (QStringList{u"Firstt"_s, u"tommorow"_s}));
        EXPECT_EQ(target.Text_, u"<p>First one, <b>First</b> two, tomorrow.</p>"_s);
    }
    {
        // Add: the word goes to the personal list; a new start no longer flags it.
        TStringTarget target(u"<p>Zorblat is zorblat.</p>"_s);
        Boxes boxes;
        QStringList prompted;
        runCheck(target, engine, prompted, [](TfrmSpell &d, const QString &) { return d.butAdd; });
        EXPECT_EQ(prompted, QStringList{u"Zorblat"_s});
        EXPECT_TRUE(TSpellEngine::PersonalWords().contains(u"Zorblat"_s));
        kv::spell::UserIgnoreList().Clear();
        TSpellEngine fresh;
        TStringTarget again(u"<p>Zorblat</p>"_s);
        QStringList none;
        runCheck(again, fresh, none, [](TfrmSpell &d, const QString &) { return d.butIgnore; });
        EXPECT_TRUE(none.isEmpty());
    }
    {
        // Cancel: the rest stays unchecked and no finish message follows.
        TStringTarget target(u"<p>aaaq bbbq cccq</p>"_s);
        Boxes boxes;
        QStringList prompted;
        const int result = runCheck(target, engine, prompted, [](TfrmSpell &d, const QString &) { return d.butCancel; });
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_EQ(prompted, QStringList{u"aaaq"_s});
        EXPECT_TRUE(boxes.texts.isEmpty());
    }
    {
        // A selection: only the words inside it, and the block message.
        TStringTarget target(u"<p>aaaq bbbq cccq</p>"_s);
        target.SelStart = 8;
        target.SelLength = 4;
        Boxes boxes;
        QStringList prompted;
        runCheck(target, engine, prompted, [](TfrmSpell &d, const QString &) { return d.butIgnore; });
        EXPECT_EQ(prompted, QStringList{u"bbbq"_s});
        EXPECT_EQ(boxes.texts, QStringList{u"Korvex has finished checking the spelling of the current text block."_s});
    }
}

// The owner can close while the dialog waits for the answer to a word (an automation call closing
// the document): the walk ends, the dialog goes with its owner and nothing of it, nor of the text,
// is read again.
TEST(SpellDialog, AnOwnerFreedWhileAWordWaitsEndsTheCheck)
{
    TSpellEngine engine;
    ASSERT_TRUE(engine.IsAvailable());
    const QString text = u"<p>Firstt one, tommorow.</p>"_s;
    TStringTarget target(text);
    Boxes boxes;
    auto *owner = new QWidget;
    bool prompted = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<TfrmSpell *>(w)) {
                poll.stop();
                QObject::connect(d, &TfrmSpell::Prompted, d, [&] {
                    prompted = true;
                    QTimer::singleShot(0, [owner] { delete owner; });
                });
            }
    });
    poll.start(0);
    // A walk that went on waiting for a dialog that is gone would never come back: the watchdog
    // then ends every running loop.
    bool stuck = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        stuck = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(10000);
    EXPECT_EQ(CheckSpelling(&target, &engine, owner), QDialog::Rejected);
    watchdog.stop();
    EXPECT_TRUE(prompted);
    EXPECT_FALSE(stuck);
    EXPECT_EQ(target.Text_, text);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST(SpellDialog, NoDictionaryShowsTheErrorAndNoFinishMessage)
{
    QTemporaryDir empty;
    TSpellEngine engine(u"en_US"_s, {empty.path()});
    TStringTarget target(u"<p>Some text</p>"_s);
    Boxes boxes;
    QStringList prompted;
    const int result = runCheck(target, engine, prompted, [](TfrmSpell &d, const QString &) { return d.butIgnore; });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(boxes.texts, QStringList{u"An error occurred while checking the spelling of this document."_s});
}

TEST(SpellDialog, APageWithoutTextFinishesAtOnce)
{
    TSpellEngine engine;
    TStringTarget target(u"<html><!-- nothing --><script>x = 1</script></html>"_s);
    Boxes boxes;
    QStringList prompted;
    EXPECT_EQ(runCheck(target, engine, prompted, [](TfrmSpell &d, const QString &) { return d.butIgnore; }), QDialog::Accepted);
    EXPECT_TRUE(prompted.isEmpty());
    EXPECT_EQ(boxes.texts, QStringList{u"Korvex has finished checking the spelling in this document."_s});
}

namespace {

// Shows the dialog and lets its first paint and what that queues run.
void showAndPaint(TfrmThesaurus &dialog)
{
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    kvtest::drainEvents();
}

} // namespace

TEST(ThesaurusDialog, LooksUpShowsCategoriesAndReplaces)
{
    TThesaurusEngine engine;
    ASSERT_TRUE(engine.IsAvailable());
    EXPECT_EQ(TfrmThesaurus::CategoryCaption(u"felicitous.adj"_s), u"felicitous (adjective)"_s);
    EXPECT_EQ(TfrmThesaurus::CategoryName(u"run (verb)"_s), u"run.v"_s);
    {
        TfrmThesaurus dialog(&engine);
        dialog.show();
        EXPECT_FALSE(dialog.btnLookUp->isEnabled()); // no word: empty, Look Up disabled
        EXPECT_EQ(dialog.lstCategories->count(), 0);
    }
    TfrmThesaurus dialog(&engine);
    dialog.SetWord(u"happy"_s);
    showAndPaint(dialog);
    ASSERT_GT(dialog.lstCategories->count(), 1);
    EXPECT_EQ(dialog.lstCategories->item(1)->text(), u"felicitous (adjective)"_s);
    dialog.lstCategories->setCurrentRow(1);
    Q_EMIT dialog.lstCategories->itemClicked(dialog.lstCategories->item(1));
    ASSERT_EQ(dialog.lstSynonyms->count(), 2);
    dialog.LookUp(); // the same word again: once in the history
    EXPECT_EQ(dialog.cmbWord->count(), 1);
    // Replace with the focus in the word box hands back the typed word even with a synonym selected.
    dialog.lstSynonyms->setCurrentRow(1);
    dialog.cmbWord->setFocus();
    dialog.cmbWord->setEditText(u"glad"_s);
    dialog.btnOk->click();
    EXPECT_EQ(dialog.Word(), u"glad"_s);
}

TEST(ThesaurusDialog, UnknownWordOffersSuggestions)
{
    TSpellEngine speller;
    TThesaurusEngine engine(u"en_US"_s, {}, &speller);
    TfrmThesaurus dialog(&engine);
    QStringList offered;
    QObject::connect(&dialog, &TfrmThesaurus::SuggestionsShown, [&](TfrmThesSuggest *s) {
        for (int i = 0; i < s->lstSuggestion->count(); ++i)
            offered << s->lstSuggestion->item(i)->text();
        s->lstSuggestion->setCurrentRow(int(offered.indexOf(u"happy"_s)));
        s->btnOK->click();
    });
    dialog.SetWord(u"hapy"_s);
    showAndPaint(dialog);
    EXPECT_TRUE(offered.contains(u"happy"_s));
    EXPECT_EQ(dialog.cmbWord->currentText(), u"happy"_s);
    EXPECT_GT(dialog.lstCategories->count(), 0);
}

// The dialog is on the screen before the engine is asked: the look-up of the given word runs after
// the first paint, and while the engine is still being opened the look-up asked for last waits for
// it. A word typed over the waiting one without Look Up drops the look-up (no list of another word,
// no suggestions box over the typing).
TEST(ThesaurusDialog, LookUpWaitsForThePaintAndTheEngine)
{
    TThesaurusEngine engine;
    ASSERT_TRUE(engine.IsAvailable());
    {
        TfrmThesaurus dialog(&engine);
        dialog.SetWord(u"happy"_s);
        dialog.show();
        EXPECT_EQ(dialog.lstCategories->count(), 0) << "looked up inside the show";
        showAndPaint(dialog);
        EXPECT_GT(dialog.lstCategories->count(), 1);
    }
    struct Case {
        const char *name;
        QString typed; // typed before the engine comes (empty: nothing)
        bool pressLookUp;
        QString box;   // the word box once the engine is there
        QString first; // the first category then (empty: no list)
    };
    const Case cases[] = {
        {"given word", QString(), false, u"happy"_s, u"blessed (adjective)"_s},
        {"typed and Look Up", u"glad"_s, true, u"glad"_s, u"gladsome (adjective)"_s},
        {"typed only", u"gla"_s, false, u"gla"_s, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmThesaurus dialog(nullptr);
        dialog.SetWord(u"happy"_s);
        showAndPaint(dialog);
        EXPECT_EQ(dialog.lstCategories->count(), 0);
        if (!c.typed.isEmpty()) {
            dialog.cmbWord->setEditText(c.typed);
            if (c.pressLookUp)
                dialog.btnLookUp->click();
        }
        bool suggested = false;
        QObject::connect(&dialog, &TfrmThesaurus::SuggestionsShown, [&](TfrmThesSuggest *s) {
            suggested = true;
            s->btnCancel->click();
        });
        dialog.SetEngine(&engine);
        EXPECT_FALSE(suggested);
        EXPECT_EQ(dialog.cmbWord->currentText(), c.box);
        EXPECT_EQ(dialog.lstCategories->count() ? dialog.lstCategories->item(0)->text() : QString(), c.first);
        EXPECT_EQ(dialog.lstSynonyms->count() > 0, !c.first.isEmpty());
    }
}
