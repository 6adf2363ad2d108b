#pragma once
// The "Syntax Filters" page: for each of five languages, the filter rule by which documents are
// validated. The rules come from "Syntax/Rules.xml" (read, never written); the choice of a language
// is kept as the chosen rule's "rule" text in the options (Options\Editing, "<language>SyntaxFilter").

#include "ui/preferences/childform.h"

#include <QList>
#include <QString>

class QComboBox;
class QPlainTextEdit;
struct TPrefSyntaxFilter;

namespace kv::ui {
class IOptionPageSite;
}

struct TSyntaxRule {
    QString Name;
    QString Description;
    QString Rule;
    QString Language;
    bool operator==(const TSyntaxRule &) const = default;
};

// The rule tags of the file's text, in order. Tags run from "<" to ">" ("<!" to "-->", skipped); a
// tag named "rule" (any case) gives a rule, its attributes looked up without regard to case.
QList<TSyntaxRule> ParseSyntaxRules(const QString &text);

class TfrmPrefSyntaxFilter : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefSyntaxFilter(QWidget *owner = nullptr);
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;

    void SelectRule(const QString &language, const QString &filter);
    const QList<TSyntaxRule> &Rules() const { return m_rules; }

    QComboBox *cmbLanguage, *cmbRules;
    QPlainTextEdit *memDescription;

private:
    void FillRules();
    void cmbLanguageChange();
    void cmbRulesChange();
    QString &FilterOf(const QString &language);

    QList<TSyntaxRule> m_rules;
    QString m_html, m_asp, m_dom, m_js, m_vb;
    bool m_filling = false;
};

namespace kv::preferences {
// The five filters in the options (a missing value or "KeyNotExist": "ANY").
void LoadSyntaxFilters(TPrefSyntaxFilter &record);
void SaveSyntaxFilters(const TPrefSyntaxFilter &record);
void RegisterSyntaxFilterPage(kv::ui::IOptionPageSite *site);
} // namespace kv::preferences
