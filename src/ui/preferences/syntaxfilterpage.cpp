/*
 * Lets the user pick one syntax validation rule per language and keeps each choice as a filter
 * string in the settings. The rules come from Syntax/Rules.xml, read by a small tag scanner when
 * the page is built. Loading goes from the settings key to the preferences record and from there
 * to the page's five strings. Saving runs the same way back, so the page must put its strings into
 * the record before the record is written out. Choices are set and shown through SelectRule, while
 * m_filling keeps refills of the rule combo from being taken for user choices.
 */
#include "ui/preferences/syntaxfilterpage.h"

#include "core/korvexreg.h"
#include "core/options.h"
#include "platform/programfolder.h"
#include "ui/common/areas.h"
#include "ui/preferences/pagekit.h"
#include "ui/preferences/preferences.h"
#include "ui/preferences/preferencestore.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QPlainTextEdit>

using namespace Qt::Literals::StringLiterals;

namespace {

// These names are the combo entries, the keys FilterOf tests and the values expected in a rule's
// language attribute, all compared with case. A name added here without its own branch in FilterOf
// would share the HTML string.
const QStringList &Languages()
{
    static const QStringList list{u"ASP"_s, u"DOM"_s, u"HTML"_s, u"JavaScript"_s, u"VBScript"_s};
    return list;
}

// The words of a tag's inside, split at blanks outside double quotes.
QStringList TagWords(const QString &inside)
{
    QStringList words;
    QString word;
    bool quoted = false;
    for (QChar c : inside) {
        // The quote mark itself stays in the word, so CleanValue can still see that the value was
        // quoted. The text rule name="A B" gives the two words rule and name="A B".
        if (c == u'"')
            quoted = !quoted;
        if (!quoted && c.isSpace()) {
            if (!word.isEmpty())
                words << word;
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

// Trims the value and takes off its quotes. The first cut drops the first and last characters; the
// second is for a self-closing tag whose slash is glued to the value: "ASP"/ first becomes ASP"
// and then ASP. An unquoted value is only trimmed.
QString CleanValue(QString value)
{
    value = value.trimmed();
    if (value.startsWith(u'"')) {
        value = value.mid(1, value.size() - 2);
        if (value.endsWith(u'"'))
            value.chop(1);
    }
    return value;
}

// The attributes of a tag's words: "name=value", "name = value", "name= value" and "name =value".
QList<QPair<QString, QString>> Attributes(const QStringList &words)
{
    QList<QPair<QString, QString>> attributes;
    // Walk the words, gluing an equals sign to its neighbours.
    QStringList parts;
    // Word 0 is the tag name, so the attributes start at 1.
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &w = words[i];
        // For the three words name, = and "A" the last part grows from name to name= to name="A".
        if (!parts.isEmpty() && (w.startsWith(u'=') || parts.last().endsWith(u'=')))
            parts.last() += w;
        else
            parts << w;
    }
    for (const QString &part : std::as_const(parts)) {
        // Only the first equals sign separates name from value, so a value may contain more of
        // them.
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0)
            attributes.append({part, QString()});
        else
            attributes.append({part.left(eq).trimmed(), CleanValue(part.mid(eq + 1))});
    }
    return attributes;
}

// Names match without regard to case and the first of several duplicates wins. A missing attribute
// gives a null string, the same as one written without a value.
QString Attribute(const QList<QPair<QString, QString>> &attributes, QStringView name)
{
    for (const auto &[key, value] : attributes)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QString();
}

// Both a missing value and the stored text "keynotexist" count as no choice and become ANY.
QString ReadFilter(TKorvexReg &reg, const QString &name)
{
    if (!reg.ValueExists(name))
        return u"ANY"_s;
    const QString value = reg.ReadString(name);
    return value.compare(u"keynotexist"_s, Qt::CaseInsensitive) == 0 ? u"ANY"_s : value;
}

} // namespace

// Scans for tags instead of parsing XML, so nesting is ignored and rule tags count at any depth.
// Unfinished markup ends the scan, and the rules found up to there are returned.
QList<TSyntaxRule> ParseSyntaxRules(const QString &text)
{
    QList<TSyntaxRule> rules;
    qsizetype pos = 0;
    while ((pos = text.indexOf(u'<', pos)) >= 0) {
        qsizetype end;
        if (pos + 1 < text.size() && text[pos + 1] == u'!') {
            // Skipping to the comment's end keeps a commented-out rule tag from being read as a
            // rule.
            end = text.indexOf(u"-->"_s, pos);
            if (end < 0)
                break;
            pos = end + 3;
            continue;
        }
        end = text.indexOf(u'>', pos);
        if (end < 0)
            break;
        const QStringList words = TagWords(text.mid(pos + 1, end - pos - 1));
        pos = end + 1;
        // Closing tags drop out here too, since their first word begins with a slash.
        if (words.isEmpty() || words.first().compare(u"rule"_s, Qt::CaseInsensitive) != 0)
            continue;
        const auto attributes = Attributes(words);
        rules.append({Attribute(attributes, u"name"), Attribute(attributes, u"description"),
                      Attribute(attributes, u"rule"), Attribute(attributes, u"language")});
    }
    return rules;
}

TfrmPrefSyntaxFilter::TfrmPrefSyntaxFilter(QWidget *owner) : TfrmChild(owner)
{
    using namespace kv::preferences;
    setObjectName(u"frmPrefSyntaxFilter"_s);
    QGroupBox *group = AddPageHead(u"Syntax Filters"_s,
                                   u"Setting different syntax filters will determine the syntax validation of your documents"_s);
    auto *grid = new QGridLayout(group);
    cmbLanguage = Named(new QComboBox(group), u"cmbLanguage"_s);
    cmbLanguage->addItems(Languages());
    cmbRules = Named(new QComboBox(group), u"cmbRules"_s);
    memDescription = Named(new QPlainTextEdit(group), u"memDescription"_s);
    memDescription->setReadOnly(true);
    // Read-only text on the button face, as the page around it.
    QPalette face = memDescription->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    memDescription->setPalette(face);
    auto label = [group](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, group);
        l->setBuddy(buddy);
        return l;
    };
    grid->addWidget(label(u"Language:"_s, cmbLanguage), 0, 0);
    grid->addWidget(cmbLanguage, 0, 1);
    grid->addWidget(label(u"Filter Rule:"_s, cmbRules), 1, 0);
    grid->addWidget(cmbRules, 1, 1);
    grid->addWidget(label(u"Description:"_s, memDescription), 2, 0, Qt::AlignTop);
    grid->addWidget(memDescription, 2, 1);

    const QString file = kv::programFile(u"Syntax/Rules.xml"_s);
    // If the file is missing or cannot be opened, the rule list stays empty, but the stored
    // filters still pass through the page unchanged.
    if (QFile f(file); QFileInfo::exists(file) && f.open(QIODevice::ReadOnly))
        m_rules = ParseSyntaxRules(QString::fromUtf8(f.readAll()));
    // The combos are set up before the signals are connected, so neither handler runs while the
    // page is being built.
    cmbLanguage->setCurrentIndex(0);
    FillRules();
    connect(cmbLanguage, &QComboBox::currentIndexChanged, this, &TfrmPrefSyntaxFilter::cmbLanguageChange);
    connect(cmbRules, &QComboBox::currentIndexChanged, this, &TfrmPrefSyntaxFilter::cmbRulesChange);
}

// Returns a reference to the page's own string, so callers can assign through it. Any name without
// a branch, HTML included, gets the HTML string.
QString &TfrmPrefSyntaxFilter::FilterOf(const QString &language)
{
    if (language == u"ASP"_s)
        return m_asp;
    if (language == u"DOM"_s)
        return m_dom;
    if (language == u"JavaScript"_s)
        return m_js;
    if (language == u"VBScript"_s)
        return m_vb;
    return m_html;
}

void TfrmPrefSyntaxFilter::FillRules()
{
    // Clearing and filling the combo changes its current index, which would otherwise make
    // cmbRulesChange store the first rule as the user's choice.
    m_filling = true;
    cmbRules->clear();
    memDescription->clear();
    for (const TSyntaxRule &rule : std::as_const(m_rules))
        if (rule.Language == cmbLanguage->currentText())
            cmbRules->addItem(rule.Name);
    // An empty combo selects the first item added to it. Resetting to -1 shows no rule until
    // SelectRule finds the one that matches the stored filter.
    cmbRules->setCurrentIndex(-1);
    m_filling = false;
}

// Stores the filter for the language and, if that language is on display, shows the matching rule
// and its description. A filter that no rule carries is still stored, so saving writes it back as
// it was.
void TfrmPrefSyntaxFilter::SelectRule(const QString &language, const QString &filter)
{
    FilterOf(language) = filter;
    if (cmbLanguage->currentText() != language)
        return;
    for (const TSyntaxRule &rule : std::as_const(m_rules)) {
        if (rule.Rule == filter && rule.Language == language) {
            // The guard stops cmbRulesChange from calling back into this method when the index
            // changes.
            m_filling = true;
            cmbRules->setCurrentIndex(cmbRules->findText(rule.Name, Qt::MatchExactly));
            m_filling = false;
            memDescription->setPlainText(rule.Description);
            return;
        }
    }
}

void TfrmPrefSyntaxFilter::cmbLanguageChange()
{
    FillRules();
    const QString language = cmbLanguage->currentText();
    // Passes the language its own stored string, so the value stays the same and only the display
    // is brought up to date.
    SelectRule(language, FilterOf(language));
}

void TfrmPrefSyntaxFilter::cmbRulesChange()
{
    if (m_filling)
        return;
    const QString language = cmbLanguage->currentText();
    // The combo holds only rule names, so the rule is looked up again by name and language to get
    // its filter string. Two languages may therefore use the same rule name.
    for (const TSyntaxRule &rule : std::as_const(m_rules)) {
        if (rule.Name == cmbRules->currentText() && rule.Language == language) {
            SelectRule(language, rule.Rule);
            return;
        }
    }
}

// Each call stores its string, but only the one for the language on display touches the widgets.
void TfrmPrefSyntaxFilter::LoadFromPreferences(TKVPreferences &prefs)
{
    const TPrefSyntaxFilter &r = prefs.SyntaxFilter;
    SelectRule(u"HTML"_s, r.HTMLSyntaxFilter);
    SelectRule(u"ASP"_s, r.ASPSyntaxFilter);
    SelectRule(u"DOM"_s, r.DOMSyntaxFilter);
    SelectRule(u"JavaScript"_s, r.JavaScriptSyntaxFilter);
    SelectRule(u"VBScript"_s, r.VBScriptSyntaxFilter);
}

void TfrmPrefSyntaxFilter::SaveToPreferences(TKVPreferences &prefs)
{
    TPrefSyntaxFilter &r = prefs.SyntaxFilter;
    r.HTMLSyntaxFilter = m_html;
    r.ASPSyntaxFilter = m_asp;
    r.DOMSyntaxFilter = m_dom;
    r.JavaScriptSyntaxFilter = m_js;
    r.VBScriptSyntaxFilter = m_vb;
}

namespace kv::preferences {

// If the key cannot be opened, the record keeps the values it already had; otherwise all five
// fields are overwritten, with ANY where nothing was stored.
void LoadSyntaxFilters(TPrefSyntaxFilter &record)
{
    TKorvexReg &reg = Options().Reg();
    if (!OpenProductKey(reg, u"Options\\Editing"_s, false))
        return;
    record.ASPSyntaxFilter = ReadFilter(reg, u"ASPSyntaxFilter"_s);
    record.DOMSyntaxFilter = ReadFilter(reg, u"DOMSyntaxFilter"_s);
    record.HTMLSyntaxFilter = ReadFilter(reg, u"HTMLSyntaxFilter"_s);
    record.JavaScriptSyntaxFilter = ReadFilter(reg, u"JavaScriptSyntaxFilter"_s);
    record.VBScriptSyntaxFilter = ReadFilter(reg, u"VBScriptSyntaxFilter"_s);
    CloseProductKey(reg);
}

// Uses the same key and value names as LoadSyntaxFilters; the two must be changed together or a
// saved choice will not be read back.
void SaveSyntaxFilters(const TPrefSyntaxFilter &record)
{
    TKorvexReg &reg = Options().Reg();
    if (!OpenProductKey(reg, u"Options\\Editing"_s, true))
        return;
    reg.WriteString(u"ASPSyntaxFilter"_s, record.ASPSyntaxFilter);
    reg.WriteString(u"DOMSyntaxFilter"_s, record.DOMSyntaxFilter);
    reg.WriteString(u"HTMLSyntaxFilter"_s, record.HTMLSyntaxFilter);
    reg.WriteString(u"JavaScriptSyntaxFilter"_s, record.JavaScriptSyntaxFilter);
    reg.WriteString(u"VBScriptSyntaxFilter"_s, record.VBScriptSyntaxFilter);
    CloseProductKey(reg);
}

void RegisterSyntaxFilterPage(kv::ui::IOptionPageSite *site)
{
    if (!site)
        return;
    kv::ui::TOptionPage page;
    page.Node = u"Syntax Filters"_s;
    // The form fills itself from the preferences record and not from the settings key, so Load has
    // to run before Make for the stored filters to appear.
    page.Make = [](QWidget *host, TKVPreferences &prefs) -> TfrmChild * {
        auto *form = new TfrmPrefSyntaxFilter;
        TfrmChild::MakeEmbedded(form, host);
        form->LoadFromPreferences(prefs);
        return form;
    };
    page.Load = [](TKVPreferences &prefs) { LoadSyntaxFilters(prefs.SyntaxFilter); };
    // Writes only what the record holds; choices still in the form get there through
    // SaveToPreferences.
    page.Save = [](TKVPreferences &prefs) { SaveSyntaxFilters(prefs.SyntaxFilter); };
    site->RegisterOptionPage(std::move(page));
}

} // namespace kv::preferences
