#include "experts/htmlvalidator.h"

#include "experts/tokenkinds.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace kv::tokens;

QString FindingClassName(TFindingClass findingClass)
{
    switch (findingClass) {
    case TFindingClass::UnknownElement:
        return u"unknown-element"_s;
    case TFindingClass::UnknownAttribute:
        return u"unknown-attribute"_s;
    case TFindingClass::BadValue:
        return u"bad-value"_s;
    case TFindingClass::MissingEndTag:
        return u"missing-end-tag"_s;
    case TFindingClass::UnexpectedEndTag:
        return u"unexpected-end-tag"_s;
    case TFindingClass::MissingAttribute:
        return u"missing-attribute"_s;
    }
    return QString();
}

namespace {

struct OpenElement {
    QString Name; // lower case
    const TElementInfo *Info;
    qsizetype Offset;
    qsizetype Length;
};

bool isScriptKind(int kind) { return (kind >= tkScriptIdentifier && kind <= tkScriptSpace) || kind == tkServerDelimiter; }

} // namespace

TValidation ValidateMarkup(QStringView text, const TTokenList &tokens, const IElementSyntaxManager &manager)
{
    TValidation result;
    QList<OpenElement> stack;
    const qsizetype n = qsizetype(tokens.size());
    const auto tokenText = [&](const TToken &t) { return text.mid(t.Start, t.Length); };
    const auto add = [&](qsizetype offset, qsizetype length, TFindingClass c, const QString &message) {
        result.Findings.append(TFinding{offset, length, c, message});
    };
    const auto closeElement = [&](const OpenElement &e, bool reportMissing) {
        if (reportMissing && e.Info->EndTag == TEndTagRule::Required)
            add(e.Offset, e.Length, TFindingClass::MissingEndTag, u"<%1> is missing its end tag </%1>"_s.arg(e.Name));
    };

    for (qsizetype i = 0; i < n; ++i) {
        const TToken &tok = tokens[size_t(i)];
        if (tok.Kind == tkTagOpen) {
            const QString name = tokenText(tok).mid(1).toString().toLower();
            const qsizetype nameOffset = tok.Start + 1, nameLength = tok.Length - 1;
            const TElementInfo *element = manager.FindElement(name);
            if (!element)
                add(nameOffset, nameLength, TFindingClass::UnknownElement, u"<%1> is not a known element"_s.arg(name));
            else
                result.ValidNames.append({nameOffset, nameLength});
            // The attributes, up to the end of the tag.
            bool selfClosed = false;
            QStringList present;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                const TToken &t = tokens[size_t(j)];
                if (t.Kind == tkTagOpen || t.Kind == tkEndTagOpen)
                    break;
                if (t.Kind == tkTagClose) {
                    selfClosed = tokenText(t) == u"/>"_s;
                    break;
                }
                if (t.Kind != tkAttributeName)
                    continue;
                const QString attrName = tokenText(t).toString().toLower();
                present.append(attrName);
                // Its value: after "=", the value tokens up to the next space in the tag.
                QString value;
                bool hasValue = false, dynamic = false;
                qsizetype k = j + 1;
                while (k < n && tokens[size_t(k)].Kind == tkTagSpace)
                    ++k;
                if (k < n && tokens[size_t(k)].Kind == tkEquals) {
                    ++k;
                    while (k < n && tokens[size_t(k)].Kind == tkTagSpace)
                        ++k;
                    while (k < n) {
                        const TToken &v = tokens[size_t(k)];
                        if (v.Kind == tkAttributeValue || v.Kind == tkColourValue) {
                            value += tokenText(v);
                            hasValue = true;
                        } else if (isScriptKind(v.Kind)) {
                            dynamic = true;
                        } else {
                            break;
                        }
                        ++k;
                    }
                    j = k - 1;
                }
                if (!element)
                    continue;
                const TAttributeInfo *attribute = manager.FindAttribute(*element, attrName);
                if (!attribute) {
                    add(t.Start, t.Length, TFindingClass::UnknownAttribute,
                        u"<%1> has no attribute \"%2\""_s.arg(name, attrName));
                    continue;
                }
                if (hasValue && !dynamic) {
                    QStringView bare = QStringView(value).trimmed();
                    if (bare.size() >= 2 && (bare.front() == u'"' || bare.front() == u'\'') && bare.back() == bare.front())
                        bare = bare.mid(1, bare.size() - 2);
                    else if (!bare.isEmpty() && (bare.front() == u'"' || bare.front() == u'\''))
                        bare = bare.mid(1); // an unclosed quote
                    if (!manager.IsValidValue(*attribute, bare))
                        add(t.Start, t.Length, TFindingClass::BadValue,
                            u"<%1> attribute \"%2\" does not take the value \"%3\""_s.arg(name, attrName, bare.toString()));
                }
            }
            i = j < n && tokens[size_t(j)].Kind == tkTagClose ? j : j - 1;
            if (!element)
                continue;
            for (const TAttributeInfo *a : element->Attributes)
                if (a->Required && !present.contains(a->Name))
                    add(nameOffset, nameLength, TFindingClass::MissingAttribute,
                        u"<%1> lacks the attribute \"%2\""_s.arg(name, a->Name));
            if (element->EndTag == TEndTagRule::Forbidden || selfClosed)
                continue;
            // Elements this start tag closes by itself.
            while (!stack.isEmpty()) {
                const OpenElement &top = stack.last();
                if (top.Info->EndTag != TEndTagRule::Optional)
                    break;
                if (top.Name != name && !(element->Block && top.Name == u"p"_s))
                    break;
                stack.removeLast();
            }
            stack.append(OpenElement{name, element, nameOffset, nameLength});
        } else if (tok.Kind == tkEndTagOpen) {
            const QString name = tokenText(tok).mid(2).toString().toLower();
            const qsizetype nameOffset = tok.Start + 2, nameLength = tok.Length - 2;
            qsizetype match = -1;
            for (qsizetype s = stack.size() - 1; s >= 0; --s)
                if (stack[s].Name == name) {
                    match = s;
                    break;
                }
            if (match < 0) {
                const TElementInfo *element = manager.FindElement(name);
                if (!element)
                    add(nameOffset, nameLength, TFindingClass::UnknownElement, u"</%1> is not a known element"_s.arg(name));
                else
                    add(nameOffset, nameLength, TFindingClass::UnexpectedEndTag, u"</%1> closes no open element"_s.arg(name));
                continue;
            }
            result.ValidNames.append({nameOffset, nameLength});
            while (stack.size() > match + 1)
                closeElement(stack.takeLast(), true);
            stack.removeLast();
        }
    }
    while (!stack.isEmpty())
        closeElement(stack.takeLast(), true);
    std::stable_sort(result.Findings.begin(), result.Findings.end(),
                     [](const TFinding &a, const TFinding &b) { return a.Offset < b.Offset; });
    return result;
}
