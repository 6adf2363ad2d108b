#pragma once
// The spelling languages the program offers, and the lexicon list that chooses among them.
//
// Each language has a lexicon prefix ("sscebr" for British) and the Hunspell dictionary that stands
// for it ("en_GB"). The chosen languages are kept as a lexicon list: the value "MainLexFiles" of
// HKEY_LOCAL_MACHINE "Software\Wintertree\SSCE", a comma-separated list in which a language appears
// as its prefix followed by ".tlx" and by "1.clx". A language counts as installed when its Hunspell
// dictionary (.aff and .dic) is in one of the dictionary folders.

#include <QList>
#include <QString>
#include <QStringList>

namespace kv::spell {

struct TLexiconLanguage {
    QString Name;       // "British"
    QString Prefix;     // "sscebr"
    QString Dictionary; // "en_GB"
};

// The eleven languages, in the order the lexicon list was first written.
const QList<TLexiconLanguage> &LexiconLanguages();
// The language of a name, or of a lexicon base name (prefix + "1", any case); nullptr for none.
const TLexiconLanguage *LanguageByName(const QString &name);
const TLexiconLanguage *LanguageByLexicon(const QString &baseName);

// The lexicon base names (prefix + "1") of the languages whose dictionaries are installed in the
// folders (empty: DictionaryFolders()), in the table's order.
QStringList InstalledLexicons(const QStringList &folders = {});

// The key and values of the lexicon list.
inline constexpr const char *kLexiconKey = "\\Software\\Wintertree\\SSCE";
QString ReadLexiconList();                       // empty when missing
bool WriteLexiconList(const QString &files, const QString &path);

// The Hunspell dictionaries of the languages a lexicon list names, in its order ("en_GB").
QStringList DictionariesOfLexiconList(const QString &mainLexFiles);
// The dictionary the spelling check uses: the first of the stored list that is installed, else
// "en_US".
QString ConfiguredDictionary(const QStringList &folders = {});

} // namespace kv::spell
