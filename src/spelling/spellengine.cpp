/*
 * Breaks text into words and checks them against a Hunspell dictionary. The constructor opens the
 * first folder that holds both files of the language, notes the dictionary's encoding and then
 * adds the personal words; later calls turn words into that encoding before Hunspell sees them.
 * MisspelledInHtml joins the parts: the lexer gives text ranges, NextWord cuts words out of them,
 * and Check answers from m_checked or asks Hunspell. AcceptWord has to update both Hunspell and
 * that cache, because a cached word is not looked up again.
 */
#include "spelling/spellengine.h"

#include "experts/lexers.h"
#include "experts/tokenkinds.h"
#include "platform/exception.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <hunspell/hunspell.hxx>

using namespace Qt::Literals::StringLiterals;

namespace kv::spell {

namespace {

// Digits count, so "mp3" is one word, and marks count, so a letter with a separate combining
// accent is not cut in two.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

bool isApostrophe(QChar c)
{
    return c == u'\'' || c == QChar(0x2019);
}

} // namespace

TWordRange NextWord(QStringView text, qsizetype from)
{
    const qsizetype n = text.size();
    qsizetype i = qMax<qsizetype>(0, from);
    while (i < n && !isWordChar(text[i]))
        ++i;
    // Length 0 is the end signal on which the loops in Words and MisspelledInHtml stop.
    if (i >= n)
        return {n, 0};
    const qsizetype start = i;
    // An apostrophe is taken only together with the word character after it, hence the step of 2.
    // "don't" gives {0, 5}, while "dogs' tails" gives {0, 4} and leaves the apostrophe out.
    while (i < n) {
        if (isWordChar(text[i]))
            ++i;
        else if (isApostrophe(text[i]) && i + 1 < n && isWordChar(text[i + 1]))
            i += 2;
        else
            break;
    }
    return {start, i - start};
}

std::vector<TWordRange> Words(QStringView text)
{
    std::vector<TWordRange> words;
    // A found word has a Length of at least 1, so resuming at its end moves the search forward and
    // the loop ends.
    for (TWordRange w = NextWord(text, 0); w.Length > 0; w = NextWord(text, w.Start + w.Length))
        words.push_back(w);
    return words;
}

std::vector<TWordRange> TextTokens(QStringView html)
{
    TTokenList tokens;
    kv::lex::LexText(TExpertLanguage::HTML, reinterpret_cast<const char16_t *>(html.utf16()), html.size(), tokens);
    std::vector<TWordRange> out;
    // Tokens at 0..5 and 5..6 become one range {0, 6}. A tag between two texts leaves a gap, so
    // the words on its two sides stay apart.
    for (const TToken &t : tokens) {
        if (t.Kind != kv::tokens::tkText)
            continue;
        // Neighbouring text tokens (a line's text and its line break) make one range.
        if (!out.empty() && out.back().Start + out.back().Length == t.Start)
            out.back().Length += t.Length;
        else
            out.push_back({t.Start, t.Length});
    }
    return out;
}

QStringList DictionaryFolders()
{
    QStringList folders;
    // These folders come first because the constructor stops at the first match. Empty pieces, as
    // in "a::b", are dropped; one would otherwise be searched as the root folder.
    for (const QString &f : qEnvironmentVariable("DICPATH").split(u':', Qt::SkipEmptyParts))
        folders << f;
    folders << QDir::homePath() + u"/.local/share/hunspell"_s << u"/usr/share/hunspell"_s
            << u"/usr/share/myspell"_s << u"/usr/share/myspell/dicts"_s << u"/usr/local/share/hunspell"_s;
    return folders;
}

QString PersonalDictionaryPath()
{
    return ProgramFolder() + u"Spell/Uignore.tlx"_s;
}

} // namespace kv::spell

TSpellEngine::TSpellEngine(const QString &language, const QStringList &folders) : m_language(language)
{
    const QStringList search = folders.isEmpty() ? kv::spell::DictionaryFolders() : folders;
    for (const QString &folder : search) {
        const QString aff = folder + u'/' + language + u".aff"_s;
        const QString dic = folder + u'/' + language + u".dic"_s;
        // A folder with only one of the two files is passed over and the search goes on.
        if (QFileInfo(aff).isFile() && QFileInfo(dic).isFile()) {
            m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
            m_dicPath = dic;
            break;
        }
    }
    if (!m_hunspell)
        return;
    // Must be set before the first encode call, which picks the byte form by it. An encoding with
    // another name is handled as Latin-1.
    m_utf8 = QByteArray(m_hunspell->get_dict_encoding().c_str()).toUpper() == "UTF-8";
    for (const QString &word : PersonalWords())
        m_hunspell->add(encode(word).toStdString());
}

// Defined here, where the full Hunspell class is known; the header only declares it, and
// unique_ptr needs the whole class to delete it.
TSpellEngine::~TSpellEngine() = default;

QByteArray TSpellEngine::encode(const QString &word) const
{
    return m_utf8 ? word.toUtf8() : word.toLatin1();
}

QString TSpellEngine::decode(const std::string &word) const
{
    return m_utf8 ? QString::fromStdString(word) : QString::fromLatin1(word.data(), qsizetype(word.size()));
}

bool TSpellEngine::Check(const QString &word)
{
    if (!m_hunspell)
        throw Exception(u"No spelling dictionary is installed"_s);
    // constFind tells a stored false from a word not asked yet; value() alone would give false for
    // both.
    if (auto it = m_checked.constFind(word); it != m_checked.constEnd())
        return it.value();
    const bool good = m_hunspell->spell(encode(word).toStdString());
    m_checked.insert(word, good);
    return good;
}

QStringList TSpellEngine::Suggest(const QString &word)
{
    if (!m_hunspell)
        throw Exception(u"No spelling dictionary is installed"_s);
    QStringList out;
    for (const std::string &s : m_hunspell->suggest(encode(word).toStdString()))
        out << decode(s);
    return out;
}

void TSpellEngine::AcceptWord(const QString &word)
{
    // Does nothing without a dictionary, unlike Check and Suggest, which throw.
    if (!m_hunspell || word.isEmpty())
        return;
    m_hunspell->add(encode(word).toStdString());
    // A word found misspelled earlier has false stored here, and Check would go on returning it
    // without this line.
    m_checked.insert(word, true);
}

QStringList TSpellEngine::PersonalWords()
{
    QFile file(kv::spell::PersonalDictionaryPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList words;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // trimmed also takes off the "\r" of a file with Windows line ends.
        const QString word = QString::fromUtf8(line).trimmed();
        if (!word.isEmpty())
            words << word;
    }
    return words;
}

bool TSpellEngine::AddToPersonal(const QString &word, QString *error)
{
    const QString w = word.trimmed();
    if (w.isEmpty())
        return true;
    // The whole list is read and written again rather than added to. The comparison minds letter
    // case, so "Paris" and "paris" are two entries; a word already listed skips the write but is
    // still accepted below.
    QStringList words = PersonalWords();
    if (!words.contains(w)) {
        words << w;
        const QString path = kv::spell::PersonalDictionaryPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!kv::writeFileAtomically(path, (words.join(u'\n') + u'\n').toUtf8(), error))
            return false;
    }
    AcceptWord(w);
    return true;
}

QStringList TSpellEngine::MisspelledInHtml(const QString &html)
{
    QStringList out;
    const QStringView all(html);
    for (const kv::spell::TWordRange &token : kv::spell::TextTokens(all)) {
        // NextWord's positions count from the start of this slice, not of html.
        const QStringView text = all.mid(token.Start, token.Length);
        for (kv::spell::TWordRange w = kv::spell::NextWord(text, 0); w.Length > 0;
             w = kv::spell::NextWord(text, w.Start + w.Length)) {
            const QString word = text.mid(w.Start, w.Length).toString();
            // Without a dictionary the first word makes Check throw; a text without words gives an
            // empty list either way.
            if (!Check(word))
                out << word;
        }
    }
    return out;
}
