/*
 * Lexes the page once, gathers the attributes of each opening tag and tests them against a fixed
 * table of rules, giving the findings in page order. Run reads the whole input buffer, lets Report
 * turn the findings into text and replaces everything in the output buffer. The buffers and the
 * element-syntax manager must be set before Run, while Report alone needs only the manager.
 */
#include "experts/accessibility.h"

#include "experts/colourmanager.h"
#include "experts/lexers.h"
#include "experts/tokenkinds.h"

#include <QHash>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Rule {
    const char16_t *Element;
    const char16_t *When;      // attribute that must have WhenValue (empty: always)
    const char16_t *WhenValue;
    const char16_t *Needs;
};

const Rule rules[] = {
    {u"img", u"", u"", u"alt"},
    {u"area", u"", u"", u"alt"},
    {u"input", u"type", u"image", u"alt"},
    {u"frame", u"", u"", u"title"},
};

// Strips blanks and a matching pair of quotes. A value with only its opening quote, as in an
// unfinished tag, loses that one; the size test keeps a lone quote from matching itself as both
// ends.
QString unquote(QStringView value)
{
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    else if (!value.isEmpty() && (value.front() == u'"' || value.front() == u'\''))
        value = value.mid(1);
    return value.toString();
}

} // namespace

namespace kv::access {

QList<TAccessibilityFinding> Check(const QString &html, const IElementSyntaxManager &elements)
{
    using namespace kv::tokens;
    const auto *chars = reinterpret_cast<const char16_t *>(html.utf16());
    TTokenList tokens;
    kv::lex::LexText(TExpertLanguage::HTML, chars, html.size(), tokens);
    std::vector<qsizetype> lineStarts{0};
    for (qsizetype i = 0; i < html.size(); ++i)
        if (const qsizetype br = kv::lex::BreakLength(chars, i, html.size())) {
            // Together with the loop's own step this passes over a two-character break as one: a
            // CR LF at 10 makes the next line start at 12.
            i += br - 1;
            lineStarts.push_back(i + 1);
        }

    QList<TAccessibilityFinding> out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].Kind != tkTagOpen)
            continue;
        const qsizetype tagStart = tokens[i].Start;
        const QString name = QStringView(html).mid(tagStart + 1, tokens[i].Length - 1).trimmed().toString().toLower();
        // The attributes up to the end of the tag.
        QHash<QString, QString> attributes;
        QString current;
        size_t j = i + 1;
        for (; j < tokens.size(); ++j) {
            const TToken &t = tokens[j];
            if (t.Kind == tkTagClose || t.Kind == tkTagOpen || t.Kind == tkEndTagOpen || t.Kind == tkText)
                break;
            const QStringView text = QStringView(html).mid(t.Start, t.Length);
            if (t.Kind == tkAttributeName) {
                current = text.toString().toLower();
                // Entered with an empty value, so an attribute without one counts as blank, and a
                // repeated attribute starts over and the last one wins.
                attributes.insert(current, QString());
            } else if ((t.Kind == tkAttributeValue || t.Kind == tkColourValue) && !current.isEmpty()) {
                // Appended, since the lexer may deliver one value in several tokens.
                attributes[current] += text.toString();
            }
        }
        // The outer loop then continues with the token that ended this tag, so a tag opened before
        // the last was closed is still checked.
        i = j - 1;
        for (const Rule &rule : rules) {
            if (name != QStringView(rule.Element))
                continue;
            const QString when = QString::fromUtf16(rule.When);
            if (!when.isEmpty() && unquote(attributes.value(when)).trimmed().compare(QString::fromUtf16(rule.WhenValue), Qt::CaseInsensitive) != 0)
                continue;
            const QString needs = QString::fromUtf16(rule.Needs);
            const TElementInfo *element = elements.FindElement(name);
            if (!element || !elements.FindAttribute(*element, needs))
                continue;
            if (!unquote(attributes.value(needs)).trimmed().isEmpty())
                continue;
            TAccessibilityFinding f;
            f.Offset = tagStart;
            f.Line = std::upper_bound(lineStarts.begin(), lineStarts.end(), tagStart) - lineStarts.begin();
            f.Column = tagStart - lineStarts[size_t(f.Line - 1)];
            f.Element = name;
            f.Attribute = needs;
            out << f;
        }
    }
    return out;
}

} // namespace kv::access

QString TAccessibilityGenerator::Report(const QString &html) const
{
    if (!m_elements)
        throw EExpertError(u"The accessibility checker has no element-syntax manager"_s);
    QString report;
    int written = 0;
    for (const TAccessibilityFinding &f : kv::access::Check(html, *m_elements)) {
        // A limit of zero or less means no limit. It shortens the report only; the page has been
        // checked in full by then.
        if (m_limit > 0 && written >= m_limit)
            break;
        report += u"line %1 (%1,%2) missing-attribute: HTML Element <%3> lacks the attribute \"%4\"\r\n"_s.arg(f.Line).arg(f.Column).arg(f.Element, f.Attribute);
        ++written;
    }
    return report;
}

void TAccessibilityGenerator::Run()
{
    if (!m_input || !m_output)
        throw EExpertError(u"The accessibility checker needs an input and an output buffer"_s);
    const QString report = Report(m_input->GetText(0, m_input->GetLength()));
    m_output->ReplaceText(0, m_output->GetLength(), report);
}
