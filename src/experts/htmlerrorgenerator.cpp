/*
 * Turns the findings of ValidateMarkup into report lines: Run passes the input buffer's whole text
 * to Report, which lexes, validates and filters, then Run replaces the output's text.
 */
#include "experts/htmlerrorgenerator.h"

#include "experts/colourmanager.h"
#include "experts/htmlvalidator.h"
#include "experts/lexers.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

QString THTMLErrorGenerator::Report(const QString &text) const
{
    if (!m_elements)
        throw EExpertError(u"The error generator has no element-syntax manager"_s);
    const auto *chars = reinterpret_cast<const char16_t *>(text.utf16());
    TTokenList tokens;
    kv::lex::LexText(TExpertLanguage::HTML, chars, text.size(), tokens);
    const TValidation validation = ValidateMarkup(text, tokens, *m_elements);

    std::vector<qsizetype> lineStarts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype br = kv::lex::BreakLength(chars, i, text.size());
        if (br) {
            i += br - 1;
            lineStarts.push_back(i + 1);
        }
    }
    QString report;
    int written = 0;
    for (const TFinding &f : validation.Findings) {
        const bool accessibility = f.Class == TFindingClass::MissingAttribute;
        if (!(m_mode & (accessibility ? kv::errorgen::AccessibilityFindings : kv::errorgen::MarkupFindings)))
            continue;
        // Findings the mode filters out do not count towards the limit.
        if (m_limit > 0 && written >= m_limit)
            break;
        const qsizetype line = std::upper_bound(lineStarts.begin(), lineStarts.end(), f.Offset) - lineStarts.begin();
        const qsizetype column = f.Offset - lineStarts[size_t(line - 1)];
        // The message goes in last, so a "%1" quoted from the markup is not replaced.
        report += u"line %1 (%1,%2) %3: HTML Element %4\r\n"_s.arg(line).arg(column).arg(FindingClassName(f.Class), f.Message);
        ++written;
    }
    return report;
}

void THTMLErrorGenerator::Run()
{
    if (!m_input || !m_output)
        throw EExpertError(u"The error generator needs an input and an output buffer"_s);
    // Built before the output is touched, so a throw in Report leaves it unchanged.
    const QString report = Report(m_input->GetText(0, m_input->GetLength()));
    m_output->ReplaceText(0, m_output->GetLength(), report);
}
