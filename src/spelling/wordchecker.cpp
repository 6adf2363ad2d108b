/*
 * Decides whether a word is to be shown as misspelled: only letter words outside the ignore list
 * reach the engine, and without a usable engine nothing is misspelled and there are no
 * suggestions.
 */
#include "spelling/wordchecker.h"

#include "spelling/spellengine.h"

namespace kv::spell {

void TUserIgnoreList::Add(const QString &word)
{
    if (!word.isEmpty() && !Contains(word))
        m_words << word;
}

bool TUserIgnoreList::Contains(const QString &word) const
{
    return m_words.contains(word, Qt::CaseInsensitive);
}

TUserIgnoreList &UserIgnoreList()
{
    // Built on the first call and shared by all callers for the rest of the run.
    static TUserIgnoreList list;
    return list;
}

bool IsLetterWord(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isLetter() || c.isMark())
            continue;
        const bool apostrophe = c == u'\'' || c == QChar(0x2019);
        // The position is tested before the neighbours are read, so "'tis" and "dogs'" fail at the
        // edges while "don't" passes.
        if (apostrophe && i > 0 && i + 1 < text.size() && text[i - 1].isLetter() && text[i + 1].isLetter())
            continue;
        return false;
    }
    return true;
}

} // namespace kv::spell

bool TSpellWordChecker::IsAvailable() const
{
    return m_engine && m_engine->IsAvailable();
}

bool TSpellWordChecker::IsMisspelled(const QString &word)
{
    // IsAvailable comes first because Check throws without a dictionary.
    if (!IsAvailable() || !kv::spell::IsLetterWord(word) || kv::spell::UserIgnoreList().Contains(word))
        return false;
    return !m_engine->Check(word);
}

QStringList TSpellWordChecker::Suggestions(const QString &word)
{
    return IsAvailable() ? m_engine->Suggest(word) : QStringList();
}
