#pragma once
// The spelling engine: Hunspell over the system's dictionaries (the hunspell-* packages put them in
// /usr/share/hunspell), a personal word list in the per-user program folder, and the word breaking
// that decides what a word of a page's text is.
//
// Words are runs of letters, combining marks and digits, with an apostrophe (' or ’) taken in when
// it stands between two letters ("don't"). Entity references are left as they stand: "&amp;"
// splits the text around it like any other non-word character.
//
// Check answers are kept per word, so that a long page with few distinct words costs one engine
// look-up per distinct word.

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class Hunspell;

namespace kv::spell {

struct TWordRange {
    qsizetype Start = 0;
    qsizetype Length = 0;
};

// The words of a piece of text, in order.
std::vector<TWordRange> Words(QStringView text);
// The first word at or after from; Length 0 when there is none.
TWordRange NextWord(QStringView text, qsizetype from);
// The ranges of the text tokens of an HTML text (the text a reader sees: never tags, attribute
// values, comments, scripts or style sheets).
std::vector<TWordRange> TextTokens(QStringView html);

// The folders searched for dictionaries: $DICPATH (colon-separated), the user's
// ~/.local/share/hunspell, then the system folders.
QStringList DictionaryFolders();
// The personal word list: "Spell/Uignore.tlx" in the per-user program folder, one word a line.
QString PersonalDictionaryPath();

} // namespace kv::spell

class TSpellEngine {
public:
    // Opens the dictionary of the language ("en_US") from the first folder that has its .aff and
    // .dic (folders empty: DictionaryFolders()), and loads the personal word list.
    explicit TSpellEngine(const QString &language = QStringLiteral("en_US"), const QStringList &folders = {});
    ~TSpellEngine();
    TSpellEngine(const TSpellEngine &) = delete;
    TSpellEngine &operator=(const TSpellEngine &) = delete;

    // False when no dictionary of the language was found; every check then throws.
    bool IsAvailable() const { return m_hunspell != nullptr; }
    QString Language() const { return m_language; }
    QString DictionaryPath() const { return m_dicPath; }

    // True when the word is spelled correctly (a word of digits only is).
    bool Check(const QString &word);
    QStringList Suggest(const QString &word);
    // Accepts the word for the rest of this engine's life (not written anywhere).
    void AcceptWord(const QString &word);
    // Appends the word to the personal word list file and accepts it. False (and *error) when the
    // file could not be written; the file is then as it was.
    bool AddToPersonal(const QString &word, QString *error = nullptr);
    // The words of the personal list file (empty when there is none).
    static QStringList PersonalWords();

    // The misspelled words of an HTML text in order, one entry per occurrence (what `hunspell -l
    // -H` lists for it).
    QStringList MisspelledInHtml(const QString &html);

private:
    QByteArray encode(const QString &word) const;
    QString decode(const std::string &word) const;

    std::unique_ptr<Hunspell> m_hunspell;
    QString m_language;
    QString m_dicPath;
    bool m_utf8 = true;
    QHash<QString, bool> m_checked;
};
