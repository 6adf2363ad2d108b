/*
 * Maps language names and lexicon base names to Hunspell dictionaries through one static table,
 * and keeps the chosen languages in the registry. ConfiguredDictionary ties it together:
 * ReadLexiconList fetches the stored string, DictionariesOfLexiconList turns it into dictionary
 * names, and the first one installed in the search folders wins. Standard exceptions from the
 * registry stop here, as an empty string on reading and false on writing.
 */
#include "spelling/lexicons.h"

#include "platform/registry.h"
#include "spelling/spellengine.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace kv::spell {

const QList<TLexiconLanguage> &LexiconLanguages()
{
    // Built on the first call and never changed, so the pointers that LanguageByName and
    // LanguageByLexicon return into it stay valid until the program ends.
    static const QList<TLexiconLanguage> languages{
        {u"British"_s, u"sscebr"_s, u"en_GB"_s},  {u"American"_s, u"ssceam"_s, u"en_US"_s},
        {u"Danish"_s, u"ssceda"_s, u"da_DK"_s},   {u"Dutch"_s, u"sscedu"_s, u"nl_NL"_s},
        {u"Finnish"_s, u"sscefi"_s, u"fi_FI"_s},  {u"French"_s, u"sscefr"_s, u"fr_FR"_s},
        {u"German"_s, u"sscege"_s, u"de_DE"_s},   {u"Italian"_s, u"ssceit"_s, u"it_IT"_s},
        {u"Portugese"_s, u"sscepb"_s, u"pt_BR"_s}, {u"Spanish"_s, u"sscesp"_s, u"es_ES"_s},
        {u"Swedish"_s, u"sscesw"_s, u"sv_SE"_s},
    };
    return languages;
}

const TLexiconLanguage *LanguageByName(const QString &name)
{
    for (const TLexiconLanguage &language : LexiconLanguages())
        if (language.Name == name)
            return &language;
    return nullptr;
}

const TLexiconLanguage *LanguageByLexicon(const QString &baseName)
{
    // The table's prefixes are lower case, so lowering the argument alone makes the match
    // case-insensitive: SSCEBR1 finds the prefix sscebr.
    const QString lower = baseName.toLower();
    for (const TLexiconLanguage &language : LexiconLanguages())
        if (lower == language.Prefix + u'1')
            return &language;
    return nullptr;
}

namespace {
bool DictionaryInstalled(const QString &dictionary, const QStringList &folders)
{
    // Both files must be in the same folder; an .aff in one and a .dic in another do not count.
    for (const QString &folder : folders)
        if (QFileInfo(folder + u'/' + dictionary + u".aff"_s).isFile()
            && QFileInfo(folder + u'/' + dictionary + u".dic"_s).isFile())
            return true;
    return false;
}
} // namespace

QStringList InstalledLexicons(const QStringList &folders)
{
    const QStringList search = folders.isEmpty() ? DictionaryFolders() : folders;
    QStringList lexicons;
    for (const TLexiconLanguage &language : LexiconLanguages())
        if (DictionaryInstalled(language.Dictionary, search))
            lexicons << language.Prefix + u'1';
    return lexicons;
}

QString ReadLexiconList()
{
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly(QString::fromLatin1(kLexiconKey)))
            return QString();
        return reg.ReadString(u"MainLexFiles"_s);
    } catch (const std::exception &) {
        return QString();
    }
}

bool WriteLexiconList(const QString &files, const QString &path)
{
    try {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!reg.OpenKey(QString::fromLatin1(kLexiconKey) + u'\\', true))
            return false;
        reg.WriteString(u"MainLexFiles"_s, files);
        reg.WriteString(u"MainLexPath"_s, path);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QStringList DictionariesOfLexiconList(const QString &mainLexFiles)
{
    QStringList dictionaries;
    for (const QString &entry : mainLexFiles.split(u',', Qt::SkipEmptyParts)) {
        const QString name = entry.trimmed();
        // Only the .clx entry of a language is used. From "sscebr.tlx,sscebr1.clx" the first is
        // skipped, and the second loses its last four characters to become sscebr1, which gives
        // en_GB.
        if (!name.endsWith(u"1.clx"_s, Qt::CaseInsensitive))
            continue;
        if (const TLexiconLanguage *language = LanguageByLexicon(name.chopped(4));
            language && !dictionaries.contains(language->Dictionary))
            dictionaries << language->Dictionary;
    }
    return dictionaries;
}

QString ConfiguredDictionary(const QStringList &folders)
{
    const QStringList search = folders.isEmpty() ? DictionaryFolders() : folders;
    for (const QString &dictionary : DictionariesOfLexiconList(ReadLexiconList()))
        if (DictionaryInstalled(dictionary, search))
            return dictionary;
    // Returned without a check that it is installed, so the caller gets a name even when no
    // dictionary was found.
    return u"en_US"_s;
}

} // namespace kv::spell
