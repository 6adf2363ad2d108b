#pragma once
// What the editor's context menu asks of spelling: is the word under the pointer misspelled, and
// what could it be instead. TSpellWordChecker answers it from the spelling engine and the words
// ignored or added during this run (the user ignore list, shared with the Spelling dialog).

#include <QString>
#include <QStringList>

class TSpellEngine;

namespace kv::spell {

// The words ignored ("Add" in the Spelling dialog) during this program run; look-ups ignore letter
// case.
class TUserIgnoreList {
public:
    void Add(const QString &word);
    bool Contains(const QString &word) const;
    void Clear() { m_words.clear(); }
    const QStringList &Words() const { return m_words; }

private:
    QStringList m_words;
};
TUserIgnoreList &UserIgnoreList();

// A word that may be checked from the menu: not blank, letters only, with apostrophes between
// letters ("don't"); accented letters count as letters.
bool IsLetterWord(const QString &text);

} // namespace kv::spell

class IWordChecker {
public:
    virtual ~IWordChecker() = default;
    virtual bool IsAvailable() const = 0;
    // True for a letter word (kv::spell::IsLetterWord) that is not in the user ignore list and that
    // the engine does not know.
    virtual bool IsMisspelled(const QString &word) = 0;
    virtual QStringList Suggestions(const QString &word) = 0;
};

class TSpellWordChecker : public IWordChecker {
public:
    // The engine is not owned; null acts as an engine without a dictionary.
    explicit TSpellWordChecker(TSpellEngine *engine) : m_engine(engine) {}
    bool IsAvailable() const override;
    bool IsMisspelled(const QString &word) override;
    QStringList Suggestions(const QString &word) override;

private:
    TSpellEngine *m_engine;
};
