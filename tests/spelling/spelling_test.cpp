// The spelling and thesaurus engines against the tools of the same packages: hunspell's own HTML
// mode and a program that reads the thesaurus through libmythes alone.

#include "spelling/proofingengines.h"
#include "spelling/spellengine.h"
#include "spelling/thesaurus.h"
#include "spelling/wordchecker.h"

#include "common/testsupport.h"
#include "platform/exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

QString fixture(const QString &name)
{
    return QStringLiteral(KORVEX_SPELLING_FIXTURES) + u'/' + name;
}

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList hunspellList(const QString &file)
{
    int code = -1;
    const QByteArray out = kvtest::runProgram(u"hunspell"_s, {u"-l"_s, u"-H"_s, u"-d"_s, u"en_US"_s, file}, &code);
    EXPECT_EQ(code, 0);
    return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(SpellWords, BreaksTextIntoWords)
{
    struct Case {
        const char16_t *text;
        QStringList words;
    } cases[] = {
        {u"Hello, world!", {u"Hello"_s, u"world"_s}},
        {u"don't 'quoted' end'", {u"don't"_s, u"quoted"_s, u"end"_s}},
        {u"caf&eacute; fish&amp;chips", {u"caf"_s, u"eacute"_s, u"fish"_s, u"amp"_s, u"chips"_s}},
        {u"naïve abc123 4.5", {u"naïve"_s, u"abc123"_s, u"4"_s, u"5"_s}},
        {u"  \r\n ", {}},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        QStringList got;
        for (const kv::spell::TWordRange &w : kv::spell::Words(text))
            got << text.mid(w.Start, w.Length);
        EXPECT_EQ(got, c.words) << text;
    }
}

TEST(SpellWords, TextTokensAreOnlyWhatAReaderSees)
{
    const QString html = u"<p class=\"x\">One <!-- two --> three<script>four</script><b title=\"five\">six</b></p>"_s;
    QStringList got;
    for (const kv::spell::TWordRange &t : kv::spell::TextTokens(html))
        got << html.mid(t.Start, t.Length).trimmed();
    got.removeAll(QString());
    EXPECT_EQ(got, (QStringList{u"One"_s, u"three"_s, u"six"_s}));
}

TEST(SpellEngine, MisspelledWordsEqualHunspellsHtmlMode)
{
    KVTEST_REQUIRE_PROGRAM("hunspell", "hunspell");
    TSpellEngine engine;
    ASSERT_TRUE(engine.IsAvailable()) << "no en_US dictionary (package hunspell-en-us)";
    const QString page = fixture(u"page.html"_s);
    const QStringList expected = hunspellList(page);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(engine.MisspelledInHtml(readAll(page)), expected);
}

TEST(SpellEngine, PersonalWordsAreKeptAcrossEngines)
{
    const QString word = u"Korvexish"_s;
    {
        TSpellEngine engine;
        ASSERT_TRUE(engine.IsAvailable());
        ASSERT_FALSE(engine.Check(word));
        QString error;
        ASSERT_TRUE(engine.AddToPersonal(word, &error)) << error;
        EXPECT_TRUE(engine.Check(word));
        ASSERT_TRUE(engine.AddToPersonal(word)); // once in the file
    }
    EXPECT_EQ(TSpellEngine::PersonalWords(), QStringList{word});
    TSpellEngine fresh;
    EXPECT_TRUE(fresh.Check(word));
    EXPECT_FALSE(fresh.Suggest(u"recieve"_s).isEmpty());
}

TEST(SpellEngine, NoDictionaryIsReportedNotGuessed)
{
    QTemporaryDir empty;
    TSpellEngine engine(u"en_US"_s, {empty.path()});
    EXPECT_FALSE(engine.IsAvailable());
    EXPECT_THROW(engine.Check(u"word"_s), Exception);
    TSpellWordChecker checker(&engine);
    EXPECT_FALSE(checker.IsAvailable());
    EXPECT_FALSE(checker.IsMisspelled(u"wrod"_s));
    EXPECT_TRUE(checker.Suggestions(u"wrod"_s).isEmpty());
}

TEST(SpellWordChecker, ChecksOnlyLetterWordsOutsideTheIgnoreList)
{
    TSpellEngine engine;
    ASSERT_TRUE(engine.IsAvailable());
    TSpellWordChecker checker(&engine);
    EXPECT_TRUE(checker.IsMisspelled(u"recieve"_s));
    EXPECT_FALSE(checker.IsMisspelled(u"receive"_s));
    EXPECT_FALSE(checker.IsMisspelled(u"abc123"_s)); // a word with a digit gets no suggestions
    EXPECT_TRUE(checker.IsMisspelled(u"naïvx"_s));   // accented letters are letters
    EXPECT_TRUE(checker.Suggestions(u"recieve"_s).contains(u"receive"_s));
    kv::spell::UserIgnoreList().Add(u"RECIEVE"_s);
    EXPECT_FALSE(checker.IsMisspelled(u"recieve"_s)); // the list ignores letter case
    kv::spell::UserIgnoreList().Clear();
    EXPECT_TRUE(kv::spell::IsLetterWord(u"don't"_s));
    EXPECT_FALSE(kv::spell::IsLetterWord(u"  "_s));
    EXPECT_FALSE(kv::spell::IsLetterWord(u"a-b"_s));
}

TEST(Thesaurus, MeaningsEqualWhatLibmythesGives)
{
    TThesaurusEngine thes;
    ASSERT_TRUE(thes.IsAvailable()) << "no en_US thesaurus (package mythes-en-us)";
    QString dat = thes.DataPath();
    QString idx = dat;
    idx.replace(u".dat"_s, u".idx"_s);
    for (const QString &word : {u"happy"_s, u"run"_s}) {
        int code = -1;
        const QStringList lines =
            QString::fromUtf8(kvtest::runProgram(QStringLiteral(KORVEX_THESREF), {idx, dat, word}, &code))
                .split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(code, 0);
        ASSERT_GT(lines.size(), 1);
        const QList<TThesaurusEngine::Meaning> meanings = thes.Lookup(word.toUpper());
        ASSERT_EQ(meanings.size(), lines.size() - 1) << word;
        for (qsizetype i = 0; i < meanings.size(); ++i) {
            // The reference's fields: "(pos) term" then the terms, some with a note or marked as antonyms.
            QStringList fields = lines[i + 1].split(u'|');
            const QString defn = fields.takeFirst();
            EXPECT_TRUE(defn.startsWith(u'(' + meanings[i].PartOfSpeech + u") "_s)) << defn;
            QStringList expected;
            for (QString f : fields) {
                if (f.endsWith(u"(antonym)"_s))
                    continue;
                for (const QString &note : {u" (similar term)"_s, u" (related term)"_s, u" (generic term)"_s})
                    if (f.endsWith(note))
                        f.chop(note.size());
                if (!expected.contains(f))
                    expected << f;
            }
            EXPECT_EQ(meanings[i].Synonyms, expected) << word << " meaning " << i;
        }
    }
}

TEST(Thesaurus, CategoriesAreNamedByPartOfSpeechAndUnique)
{
    TThesaurusEngine thes;
    ASSERT_TRUE(thes.IsAvailable());
    const QStringList happy = thes.Categories(u"happy"_s);
    ASSERT_FALSE(happy.isEmpty());
    for (const QString &c : happy)
        EXPECT_TRUE(c.endsWith(u".adj"_s)) << c;
    EXPECT_EQ(happy[1], u"felicitous.adj"_s);
    EXPECT_EQ(thes.Synonyms(happy[1]), (QStringList{u"felicitous"_s, u"fortunate"_s}));
    const QStringList run = thes.Categories(u"run"_s);
    EXPECT_EQ(run.size(), QSet<QString>(run.begin(), run.end()).size());
    EXPECT_TRUE(run.first().endsWith(u".n"_s) || run.first().endsWith(u".v"_s));
    EXPECT_TRUE(thes.Categories(u"qwzx"_s).isEmpty());
    TSpellEngine speller;
    TThesaurusEngine withSpeller(u"en_US"_s, {}, &speller);
    EXPECT_TRUE(withSpeller.Suggestions(u"hapy"_s).contains(u"happy"_s));
}

// The engines open once on a worker and are handed over on the owner's thread: those waiting are
// told once, there (not one whose context has gone), with both engines usable (the thesaurus suggests through the spelling engine handed over
// with it). A caller that needs them while the worker runs waits for it; a second Load and a late
// notice from the worker change nothing.
TEST(ProofingEngines, OpenOnceInTheBackgroundAndAreHandedOver)
{
    for (const bool waitForThem : {false, true}) {
        SCOPED_TRACE(waitForThem ? "asked for at once" : "in the background");
        TProofingEngines engines(u"en_US"_s, u"en_US"_s);
        int loaded = 0;
        QThread *loadedOn = nullptr;
        engines.WhenLoaded(&engines, [&] {
            ++loaded;
            loadedOn = QThread::currentThread();
        });
        {
            QObject leftEarly;
            engines.WhenLoaded(&leftEarly, [&] { ++loaded; });
        }
        engines.Load();
        engines.Load();
        EXPECT_FALSE(engines.IsLoaded());
        TSpellEngine *speller = nullptr;
        if (waitForThem) {
            speller = engines.Speller();
        } else {
            for (int i = 0; i < 500 && !engines.IsLoaded(); ++i)
                QThread::msleep(10), kvtest::drainEvents(1);
            speller = engines.Speller();
        }
        kvtest::drainEvents();
        ASSERT_TRUE(engines.IsLoaded());
        EXPECT_EQ(loaded, 1);
        EXPECT_EQ(loadedOn, QThread::currentThread());
        ASSERT_NE(speller, nullptr);
        EXPECT_TRUE(speller->IsAvailable());
        EXPECT_TRUE(engines.Thesaurus()->IsAvailable());
        EXPECT_TRUE(engines.Thesaurus()->Suggestions(u"hapy"_s).contains(u"happy"_s));
        engines.Load();
        kvtest::drainEvents();
        EXPECT_EQ(engines.Speller(), speller);
        EXPECT_EQ(loaded, 1);
        bool atOnce = false;
        engines.WhenLoaded(&engines, [&] { atOnce = true; });
        EXPECT_TRUE(atOnce);
    }
}

// An owner that goes while its worker is still opening the engines waits for the worker, which
// does not outlive it, and nobody waiting is told afterwards. The worker is held in reading the
// personal word list (a named pipe here) until the owner's end has begun.
TEST(ProofingEngines, AnOwnerGoingWhileTheWorkerRunsLeavesNothingRunning)
{
    kvtest::ScopedKorvexHome home;
    kvtest::PipeFile words(kv::spell::PersonalDictionaryPath());
    ASSERT_TRUE(words.valid());
    auto engines = std::make_unique<TProofingEngines>(u"en_US"_s, u"en_US"_s);
    QObject stays;
    int told = 0;
    engines->WhenLoaded(&stays, [&told] { ++told; });
    engines->Load();
    const pid_t worker = words.waitForReader(20000);
    ASSERT_NE(worker, 0) << "no thread read the personal word list";
    EXPECT_NE(worker, kvtest::currentThreadId()) << "the engines were opened on the owner's thread";
    EXPECT_EQ(kvtest::threadName(worker), u"ProofingEngines"_s);

    // The worker goes on once this thread waits (for it, in the owner's end), or has come back.
    const pid_t owner = kvtest::currentThreadId();
    std::atomic<bool> ownerGone = false;
    std::thread letThrough([&] {
        while (!ownerGone && !kvtest::threadWaits(owner))
            QThread::msleep(1);
        words.release("kvword\n");
    });
    engines.reset();
    // A thread of the system may be listed for a moment after it has ended.
    for (int i = 0; i < 500 && kvtest::threadExists(worker); ++i)
        QThread::msleep(2);
    EXPECT_FALSE(kvtest::threadExists(worker)) << "the worker outlived its owner";
    ownerGone = true;
    letThrough.join();
    kvtest::drainEvents();
    EXPECT_EQ(told, 0);
}
