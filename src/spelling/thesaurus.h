#pragma once
// The thesaurus engine: MyThes over the system's thesaurus files (the mythes-* packages put them in
// /usr/share/mythes as th_<language>_v2.idx and .dat).
//
// A word has meanings ("categories"), each with a part of speech and its synonyms. A category is
// named by its first synonym and a part-of-speech suffix (".n", ".v", ".adj", ".adv"; meanings of
// another kind have no suffix): "felicitous.adj". Names are unique within one word's categories (a
// second meaning that would take the same name gets " 2" before the suffix). Synonyms are the
// thesaurus's words without their "(similar term)" / "(related term)" / "(generic term)" notes;
// antonyms are left out. Nothing is cut to a length.
//
// Words the thesaurus does not know get suggestions: the spelling engine's suggestions that the
// thesaurus knows (none without a spelling engine).

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

class MyThes;
class TSpellEngine;

class TThesaurusEngine {
public:
    struct Meaning {
        QString PartOfSpeech; // as the thesaurus writes it, without parentheses: "noun", "adj"
        QStringList Synonyms;
    };

    // Opens th_<language>_v2 (or th_<language>) from the first folder that has it (folders empty:
    // $KORVEX_THESAURUS_PATH, then /usr/share/mythes).
    explicit TThesaurusEngine(const QString &language = QStringLiteral("en_US"), const QStringList &folders = {},
                              TSpellEngine *speller = nullptr);
    ~TThesaurusEngine();
    TThesaurusEngine(const TThesaurusEngine &) = delete;
    TThesaurusEngine &operator=(const TThesaurusEngine &) = delete;

    bool IsAvailable() const { return m_thes != nullptr; }
    QString DataPath() const { return m_datPath; }

    // The meanings of a word, in the thesaurus's order (letter case of the word does not matter).
    QList<Meaning> Lookup(const QString &word);
    // The category names of a word, and the synonyms of one of its categories.
    QStringList Categories(const QString &word);
    QStringList Synonyms(const QString &category);
    QStringList Suggestions(const QString &word);

    // The part-of-speech suffix of a part of speech ("noun" -> ".n"), empty for any other.
    static QString SuffixOf(const QString &partOfSpeech);

private:
    std::unique_ptr<MyThes> m_thes;
    QString m_datPath;
    bool m_utf8 = true;
    TSpellEngine *m_speller;
    // The categories of the last words looked up, by name.
    QHash<QString, QStringList> m_categories;
};
