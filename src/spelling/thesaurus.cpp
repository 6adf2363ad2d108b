/*
 * Looks words up with MyThes and presents their meanings as named categories. Lookup turns the raw
 * entries into Meaning values; Categories names each of them and stores its synonyms in
 * m_categories, from where Synonyms reads them. Synonyms therefore has an answer only for names
 * that an earlier Categories call gave out. Suggestions asks the spelling engine, which is not
 * owned and may be null, and keeps the words that Lookup finds.
 */
#include "spelling/thesaurus.h"

#include "spelling/spellengine.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

#include <mythes.hxx>

using namespace Qt::Literals::StringLiterals;

TThesaurusEngine::TThesaurusEngine(const QString &language, const QStringList &folders, TSpellEngine *speller)
    : m_speller(speller)
{
    QStringList search = folders;
    if (search.isEmpty()) {
        search = qEnvironmentVariable("KORVEX_THESAURUS_PATH").split(u':', Qt::SkipEmptyParts);
        search << u"/usr/share/mythes"_s << u"/usr/share/myspell/dicts"_s;
    }
    for (const QString &folder : search) {
        // Folder order goes before name order: the plain name in the first folder wins over a
        // "_v2" pair in the second.
        for (const QString &base : {u"th_"_s + language + u"_v2"_s, u"th_"_s + language}) {
            const QString idx = folder + u'/' + base + u".idx"_s, dat = folder + u'/' + base + u".dat"_s;
            if (QFileInfo(idx).isFile() && QFileInfo(dat).isFile()) {
                m_thes = std::make_unique<MyThes>(QFile::encodeName(idx).constData(), QFile::encodeName(dat).constData());
                m_datPath = dat;
                break;
            }
        }
        // The break above leaves only the inner loop, so the folder loop needs its own.
        if (m_thes)
            break;
    }
    // Without an encoding name m_utf8 keeps its default, true.
    if (m_thes && m_thes->get_th_encoding())
        m_utf8 = QByteArray(m_thes->get_th_encoding()).toUpper() == "UTF-8";
}

TThesaurusEngine::~TThesaurusEngine() = default;

QString TThesaurusEngine::SuffixOf(const QString &partOfSpeech)
{
    if (partOfSpeech == u"noun"_s)
        return u".n"_s;
    if (partOfSpeech == u"verb"_s)
        return u".v"_s;
    if (partOfSpeech == u"adj"_s)
        return u".adj"_s;
    if (partOfSpeech == u"adv"_s)
        return u".adv"_s;
    return QString();
}

QList<TThesaurusEngine::Meaning> TThesaurusEngine::Lookup(const QString &word)
{
    QList<Meaning> out;
    const QString key = word.trimmed().toLower();
    if (!m_thes || key.isEmpty())
        return out;
    const QByteArray bytes = m_utf8 ? key.toUtf8() : key.toLatin1();
    mentry *entries = nullptr;
    // The entries come back through the pointer and have to be returned to MyThes with the same
    // count. Until then the text lambda copies their bytes into QStrings, so the results outlive
    // them.
    const int count = m_thes->Lookup(bytes.constData(), int(bytes.size()), &entries);
    auto text = [this](const char *s) { return m_utf8 ? QString::fromUtf8(s) : QString::fromLatin1(s); };
    // Tied to the end of the text: "glad (similar term)" becomes "glad", while brackets inside a
    // synonym stay.
    static const QRegularExpression note(u"\\s*\\((similar|related|generic) term\\)$"_s);
    for (int i = 0; i < count; ++i) {
        Meaning m;
        // The definition is "(pos) first synonym"; the synonyms follow in the list.
        const QString defn = entries[i].defn ? text(entries[i].defn).trimmed() : QString();
        // For "(adj) happy" the ")" is at 4, so three characters from 1 give "adj". A definition
        // in another form leaves the part of speech empty, and Categories then adds no suffix.
        if (defn.startsWith(u'(') && defn.indexOf(u')') > 0)
            m.PartOfSpeech = defn.mid(1, defn.indexOf(u')') - 1);
        for (int j = 0; j < entries[i].count; ++j) {
            QString s = text(entries[i].psyns[j]).trimmed();
            if (s.endsWith(u"(antonym)"_s))
                continue;
            s.remove(note);
            if (!s.isEmpty() && !m.Synonyms.contains(s))
                m.Synonyms << s;
        }
        out << m;
    }
    if (count > 0)
        m_thes->CleanUpAfterLookup(&entries, count);
    return out;
}

QStringList TThesaurusEngine::Categories(const QString &word)
{
    QStringList names;
    for (const Meaning &m : Lookup(word)) {
        // With no synonyms left, for example when all were antonyms, there is no first synonym to
        // name the category by.
        if (m.Synonyms.isEmpty())
            continue;
        const QString head = m.Synonyms.first(), suffix = SuffixOf(m.PartOfSpeech);
        QString name = head + suffix;
        // Counts up from 2 to the first free name: when "run.v" and "run 2.v" are taken, the next
        // is "run 3.v".
        for (int n = 2; names.contains(name); ++n)
            name = head + u' ' + QString::number(n) + suffix;
        names << name;
        // Entries stay from word to word, and a later word's category of the same name replaces
        // the earlier synonyms.
        m_categories.insert(name, m.Synonyms);
    }
    return names;
}

QStringList TThesaurusEngine::Synonyms(const QString &category)
{
    return m_categories.value(category);
}

QStringList TThesaurusEngine::Suggestions(const QString &word)
{
    QStringList out;
    // Suggest throws without a dictionary, so that case is sorted out first.
    if (!m_speller || !m_speller->IsAvailable() || word.trimmed().isEmpty())
        return out;
    for (const QString &s : m_speller->Suggest(word.trimmed()))
        if (!Lookup(s).isEmpty() && !out.contains(s))
            out << s;
    return out;
}
