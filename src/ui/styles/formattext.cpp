/*
 * Turns style values and paragraph choices into HTML tags around a text, and reads such tags back.
 * TTagBuilder handles the character side: it places SPAN, FONT and inner tags such as B, and
 * writes CSS into STYLE attributes. For paragraphs, ParseParagraphTags finds what the selected
 * tags have in common, and UpdateParagraphTags applies the edited choices to the text, split into
 * a list of tags and text pieces. Further functions build the preview pages, tidy the finished
 * text and convert background images and positions. Apart from constant tables nothing is kept
 * between calls; styles, choices and text pass through the arguments.
 */
#include "ui/styles/formattext.h"

#include "core/options.h"
#include "core/strutils.h"
#include "core/taghelpers.h"
#include "styles/cssrules.h"
#include "styles/tagfunctions.h"

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

namespace {

// An empty value and the reset value count alike, so both lead to a tag being left out or taken
// away.
bool notSet(const QString &value) { return value.isEmpty() || value == ResetValue(); }

bool hasTag(const QString &text, const QString &name) { return !FindTagInText(text, name).isEmpty(); }

void removePairIfPresent(QString &text, const QString &name)
{
    if (hasTag(text, name))
        RemoveTagPair(text, name);
}

// The tag without the attribute, and without the blank in front of it.
QString deleteAttribute(const QString &tag, const QString &name)
{
    // Positions count from 1, with 0 for an attribute that is not there, hence the minus one
    // below. In a P tag with ALIGN after one blank the name starts at 4, so from is 3 and steps
    // back to 2 to take the blank along.
    const TTagAttributeLocation where = LocateTagAttribute(tag, name);
    if (where.nameStart == 0)
        return tag;
    QString out = tag;
    qsizetype from = where.nameStart - 1;
    const qsizetype end = AttributeSpanEnd(where) - 1;
    while (from > 0 && out[from - 1] == u' ')
        --from;
    out.remove(from, end - from);
    return out;
}

QString lowerName(const QString &tag) { return ExtractTagName(tag).toLower(); }

} // namespace

QString NotSpecifiedText() { return u"Not Specified"_s; }

// Makes a value fit to stand between double quotes. Ampersands are escaped without looking at what
// follows, so text that is already escaped would be escaped a second time; call it once per value.
QString EscapeAttributeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'&')
            out += u"&amp;"_s;
        else if (c == u'<')
            out += u"&lt;"_s;
        else if (c == u'"')
            out += u"&quot;"_s;
        else
            out += c;
    }
    return out;
}

// --- tags around the text ------------------------------------------------------------------------

QString TTagBuilder::CaseTag(const QString &text) const { return UpperCaseTags ? text.toUpper() : text.toLower(); }

// Puts a pair such as B close to the text. If there is a FONT tag, the pair goes directly inside
// it. Otherwise it goes inside SPAN when FontTagOuter is false, and around the whole text, SPAN
// included, when it is true. startTag must be bare, without attributes, because the end tag is
// made by inserting a slash after its first character.
void TTagBuilder::InsertInnerTag(QString &text, const QString &startTag) const
{
    QString endTag = startTag;
    endTag.insert(1, u'/');
    const QString start = CaseTag(startTag);
    const QString end = CaseTag(endTag);
    const QString font = FindTagInText(text, u"FONT"_s);
    if (!font.isEmpty()) {
        InsertAfterText(text, font, start);
        InsertBeforeText(text, u"</FONT>"_s, end);
        return;
    }
    if (!FontTagOuter) {
        const QString span = FindTagInText(text, u"SPAN"_s);
        if (!span.isEmpty()) {
            InsertAfterText(text, span, start);
            InsertBeforeText(text, u"</SPAN>"_s, end);
            return;
        }
    }
    text = start + text + end;
}

// Adds a FONT or SPAN pair with the nesting FontTagOuter asks for. A tag that belongs outside
// simply goes around the text. If the other tag has to stay outside, its pair is taken off, the
// new pair put on and the old start tag put back with its attributes. With FontTagOuter false, a
// FONT added to a SPAN around x gives SPAN, FONT, x. A tag of another kind leaves the text as it
// is.
void TTagBuilder::WrapWithOuterTag(QString &text, const QString &newTag) const
{
    const QString lowered = newTag.toLower();
    if (lowered.contains(u"<font"_s)) {
        if (FontTagOuter) {
            text = newTag + text + CaseTag(u"</FONT>"_s);
            return;
        }
        const QString span = FindTagInText(text, u"SPAN"_s);
        if (!span.isEmpty())
            RemoveTagPair(text, u"SPAN"_s);
        text = newTag + text + CaseTag(u"</FONT>"_s);
        if (!span.isEmpty())
            text = span + text + CaseTag(u"</SPAN>"_s);
    } else if (lowered.contains(u"<span"_s)) {
        if (!FontTagOuter) {
            text = newTag + text + CaseTag(u"</SPAN>"_s);
            return;
        }
        const QString font = FindTagInText(text, u"FONT"_s);
        if (!font.isEmpty())
            RemoveTagPair(text, u"FONT"_s);
        text = newTag + text + CaseTag(u"</SPAN>"_s);
        if (!font.isEmpty())
            text = font + text + CaseTag(u"</FONT>"_s);
    }
}

// Takes the FONT pair off when FACE, SIZE and COLOR are missing or empty. Other attributes are not
// looked at, so a FONT tag that carries just a CLASS goes too.
QString TTagBuilder::RemoveEmptyFontTag(const QString &text) const
{
    QString out = text;
    const QString font = FindTagInText(out, u"FONT"_s);
    if (font.isEmpty())
        return out;
    if (ReadTagAttribute(font, u"FACE"_s).isEmpty() && ReadTagAttribute(font, u"SIZE"_s).isEmpty() &&
        ReadTagAttribute(font, u"COLOR"_s).isEmpty())
        RemoveTagPair(out, u"FONT"_s);
    return out;
}

// Sets one FONT attribute and makes the tag when there is none. An empty value removes the
// attribute, but a FONT tag left bare stays in the text; RemoveEmptyFontTag is the separate step
// for that.
void TTagBuilder::SetFontAttribute(QString &text, const QString &attribute, const QString &value) const
{
    const QString font = FindTagInText(text, u"FONT"_s);
    const QString attributeText = CaseTag(attribute + u"=\""_s + EscapeAttributeValue(value) + u'"');
    if (!value.isEmpty()) {
        if (!font.isEmpty()) {
            QString tag = font;
            WriteTagAttribute(attributeText, tag);
            ReplaceTagInText(text, tag);
        } else {
            WrapWithOuterTag(text, CaseTag(u"<FONT "_s) + attributeText + u" >"_s);
        }
    } else if (!font.isEmpty()) {
        ReplaceTagInText(text, CaseTag(deleteAttribute(font, attribute)));
    }
}

QString TTagBuilder::GenerateFontTags(const QString &input, const TStyle &style) const
{
    using P = TCssProperty;
    QString text = input;
    const auto attribute = [&](const QString &name, const QString &value) {
        // Looked up on each call, because the call before may have added, changed or removed the
        // FONT tag.
        const QString font = FindTagInText(text, u"FONT"_s);
        if (!notSet(value)) {
            const QString attributeText = CaseTag(name + u"=\""_s + EscapeAttributeValue(value) + u'"');
            if (!font.isEmpty()) {
                QString tag = font;
                WriteTagAttribute(attributeText, tag);
                ReplaceTagInText(text, tag);
            } else {
                text = CaseTag(u"<FONT "_s) + attributeText + CaseTag(u">"_s) + text + CaseTag(u"</FONT>"_s);
            }
        } else if (!font.isEmpty()) {
            // When the last of the three attributes goes, the bare FONT pair goes with it.
            ReplaceTagInText(text, CaseTag(deleteAttribute(font, name)));
            text = RemoveEmptyFontTag(text);
        }
    };
    attribute(u"FACE"_s, style.Value(P::FontFamily));

    QString size = style.Value(P::FontSize);
    static const QHash<QString, QString> sizes = {
        {u"xx-small"_s, u"1"_s}, {u"x-small"_s, u"2"_s}, {u"small"_s, u"3"_s},   {u"medium"_s, u"4"_s},
        {u"large"_s, u"5"_s},    {u"x-large"_s, u"6"_s}, {u"xx-large"_s, u"7"_s}, {u"smaller"_s, u"-1"_s},
        {u"larger"_s, u"+1"_s},
    };
    // CSS keywords become FONT sizes, so medium gives 4 and larger gives +1. A value that is not
    // in the table, such as 12pt, passes through unchanged.
    size = sizes.value(size.trimmed().toLower(), size);
    attribute(u"SIZE"_s, size);
    attribute(u"COLOR"_s, style.Value(P::Color));

    const QString weight = style.Value(P::FontWeight).trimmed().toLower();
    // A weight that is set and not in this list counts as bold, for example bolder or 700.
    const bool bold = !notSet(weight) && !QStringList{u"normal"_s, u"lighter"_s, u"100"_s, u"200"_s, u"300"_s}.contains(weight);
    if (bold && !hasTag(text, u"B"_s))
        InsertInnerTag(text, u"<B>"_s);
    else if (!bold)
        removePairIfPresent(text, u"B"_s);

    // Sub and super exclude each other, so setting one removes the other. Another set value, such
    // as middle, changes neither.
    const QString align = style.Value(P::VerticalAlign).trimmed().toLower();
    if (notSet(align)) {
        removePairIfPresent(text, u"SUB"_s);
        removePairIfPresent(text, u"SUP"_s);
    } else if (align == u"sub"_s) {
        if (!hasTag(text, u"SUB"_s))
            InsertInnerTag(text, u"<SUB>"_s);
        removePairIfPresent(text, u"SUP"_s);
    } else if (align == u"super"_s) {
        if (!hasTag(text, u"SUP"_s))
            InsertInnerTag(text, u"<SUP>"_s);
        removePairIfPresent(text, u"SUB"_s);
    }

    // The property can hold several words, so each is searched for inside the value: underline
    // blink gives both pairs.
    const QString decoration = style.Value(P::TextDecoration).toLower();
    for (const auto &[word, name] : {std::pair{u"underline"_s, u"U"_s}, std::pair{u"blink"_s, u"BLINK"_s}}) {
        if (!notSet(decoration) && decoration.contains(word)) {
            if (!hasTag(text, name))
                InsertInnerTag(text, u'<' + name + u'>');
        } else {
            removePairIfPresent(text, name);
        }
    }
    // Italic and oblique both come out as I, since a set value other than normal is enough.
    const QString fontStyle = style.Value(P::FontStyle).trimmed().toLower();
    if (!notSet(fontStyle) && fontStyle != u"normal"_s) {
        if (!hasTag(text, u"I"_s))
            InsertInnerTag(text, u"<I>"_s);
    } else {
        removePairIfPresent(text, u"I"_s);
    }
    return text;
}

// Writes the style into the text. Format Font mode puts the CSS into a SPAN around the text,
// Format Paragraph mode into the STYLE attribute of the paragraph tags; other modes return the
// text as it came. autoFont has an effect in Format Font mode alone.
QString TTagBuilder::ApplyStyle(int mode, const QString &input, const TStyle &style, bool autoFont) const
{
    QString text = input;
    if (mode == fmFormatFont) {
        const QString span = FindTagInText(text, u"SPAN"_s);
        const QString inlineText = style.GetInlineStyle();
        if (!inlineText.isEmpty()) {
            if (!span.isEmpty()) {
                QString tag = span;
                WriteTagAttribute(CaseTag(u"STYLE="_s) + u'"' + inlineText + u'"', tag);
                ReplaceTagInText(text, tag);
            } else {
                WrapWithOuterTag(text, CaseTag(u"<SPAN STYLE="_s) + u'"' + inlineText + u'"' + CaseTag(u" >"_s));
            }
        } else if (!span.isEmpty()) {
            // With no declarations left the SPAN pair goes as a whole, along with other attributes
            // it may carry.
            RemoveTagPair(text, u"SPAN"_s);
        }
        // Runs once the SPAN is settled, because the place of the inner tags depends on whether a
        // SPAN is there.
        if (autoFont)
            text = GenerateFontTags(text, style);
    } else if (mode == fmFormatParagraph) {
        QStringList items;
        SplitIntoTagList(items, text);
        TStyle scratch;
        for (QString &item : items) {
            if (!IsParagraphTag(item))
                continue;
            const QString own = ReadTagAttribute(item, u"STYLE"_s).trimmed();
            QString inlineText;
            if (!own.isEmpty()) {
                // One scratch style serves the paragraphs in turn, so it is emptied first;
                // otherwise declarations of one paragraph could carry over into the next.
                scratch.SetAllProperties(QString());
                scratch.Defined = 1;
                scratch.ParseRule(StyleAttributeRule(own));
                // The paragraph's own rule is parsed first and the edited style laid over it, so
                // these two steps cannot change places.
                scratch.OverlayFrom(style);
                inlineText = scratch.GetInlineStyle();
            } else {
                inlineText = style.GetInlineStyle();
            }
            // The declarations go into the attribute as they are (a STYLE attribute holds no braces);
            // a paragraph left without any loses the attribute.
            if (!inlineText.isEmpty())
                WriteTagAttribute(CaseTag(u"STYLE="_s) + u'"' + inlineText + u'"', item);
            else if (!own.isEmpty() || LocateTagAttribute(item, u"STYLE"_s).nameStart != 0)
                item = deleteAttribute(item, u"STYLE"_s);
        }
        text = JoinTagList(items);
    }
    return text;
}

// Expects one piece of a split text. The test for the opening bracket keeps a text piece that
// reads just p from counting as a tag. End tags do not match, because their names keep the slash.
bool IsParagraphTag(const QString &tag)
{
    static const QStringList names = {u"pre"_s, u"p"_s,  u"h1"_s, u"h2"_s,      u"h3"_s,
                                      u"h4"_s,  u"h5"_s, u"h6"_s, u"address"_s, u"listing"_s};
    return tag.startsWith(u'<') && names.contains(lowerName(tag));
}

bool IsParagraphEndTag(const QString &tag)
{
    static const QStringList names = {u"/pre"_s, u"/p"_s,  u"/h1"_s, u"/h2"_s,      u"/h3"_s,
                                      u"/h4"_s,  u"/h5"_s, u"/h6"_s, u"/address"_s, u"/listing"_s};
    return tag.startsWith(u"</"_s) && names.contains(lowerName(tag));
}

// Blanks are dropped before comparing, so a BR with a space before its slash matches too. A BR
// with an attribute does not match and is therefore never turned into a paragraph.
bool IsLineBreakTag(const QString &tag)
{
    QString t = tag.toLower();
    t.remove(u' ');
    return t == u"<br>"_s || t == u"<br/>"_s;
}

// Collects the paragraph start tags in text order. The position starts at 1 and is moved on by
// GetNextTagFrom; a 0 says that no tag is left and ends the loop.
QStringList ParagraphTagsOf(const QString &text)
{
    QStringList tags;
    qsizetype position = 1;
    while (true) {
        const QString tag = GetNextTagFrom(text, position, false);
        if (position == 0)
            break;
        if (IsParagraphTag(tag))
            tags << tag;
    }
    return tags;
}

// Adding one turns a missing tag into 0. With FONT at 0 and SPAN at 6 the test is 7 against 1,
// which is true, so FONT is outer. SPAN alone, or neither tag, also gives true, and FONT alone
// gives false. With one of the two present, the other therefore goes around it when
// WrapWithOuterTag adds it.
bool FontTagOuterOf(const QString &text)
{
    const QString lowered = text.toLower();
    return lowered.indexOf(u"<span"_s) + 1 >= lowered.indexOf(u"<font"_s) + 1;
}

// Turns the value of a STYLE attribute into a rule for ParseRule: color:red becomes {color:red;}
// before it is normalised. An empty value gives an empty rule, which the callers take as no style.
QString StyleAttributeRule(const QString &value)
{
    QString rule = value.trimmed();
    // A value written in single quotes (STYLE='...') comes with its quotes.
    if (rule.size() >= 2 && rule.startsWith(u'\'') && rule.endsWith(u'\''))
        rule = rule.mid(1, rule.size() - 2).trimmed();
    if (rule.isEmpty())
        return {};
    if (rule.size() > 1 && !rule.startsWith(u'{'))
        rule = u'{' + rule + u";}"_s;
    rule = NormaliseCssRule(rule).trimmed();
    rule.replace(u'\'', u'"');
    return rule;
}

// A text without a SPAN, or a SPAN without declarations, leaves the style untouched.
void ReadSpanStyle(const QString &text, TStyle &style)
{
    const QString span = FindTagInText(text, u"SPAN"_s);
    const QString rule = StyleAttributeRule(span.isEmpty() ? QString() : ReadTagAttribute(span, u"STYLE"_s));
    if (!rule.isEmpty())
        style.ParseRule(rule);
}

// Works out one style for several paragraphs: it starts from the first and is narrowed by
// IntersectWith for later ones. If the first has no declarations, the style stays as it came. A
// later one without declarations is skipped and narrows nothing.
void CreateGeneralisedStyle(const QStringList &tags, TStyle &style)
{
    if (tags.isEmpty())
        return;
    const QString first = StyleAttributeRule(ReadTagAttribute(tags.first(), u"STYLE"_s));
    if (first.isEmpty())
        return;
    style.Defined = 1;
    style.ParseRule(first);
    TStyle scratch;
    for (qsizetype i = 1; i < tags.size(); ++i) {
        const QString rule = StyleAttributeRule(ReadTagAttribute(tags[i], u"STYLE"_s));
        if (rule.isEmpty())
            continue;
        scratch.SetAllProperties(QString());
        scratch.Defined = 1;
        scratch.ParseRule(rule);
        // Selector and Context are copied so that the two styles can differ in their properties
        // alone when they are intersected.
        scratch.Selector = style.Selector;
        scratch.Context = style.Context;
        style.IntersectWith(scratch);
    }
}

// Collapses doubled blanks and line ends, except inside elements whose white space counts. Each
// round finds the nearest such element, tidies the text before it, copies the element as it is and
// goes on behind it. Two blanks between words become one, while two blanks inside PRE stay.
QString TidyResultText(const QString &text)
{
    // Cut the text into runs outside and inside the elements whose white space is content.
    static const QStringList kept = {u"pre"_s, u"listing"_s, u"xmp"_s, u"textarea"_s, u"script"_s, u"style"_s};
    const QString lowered = text.toLower();
    QString out;
    qsizetype from = 0;
    const auto tidy = [](QString run) {
        ReplaceAllRescan(run, u"  "_s, u" "_s);
        ReplaceAllRescan(run, u"\r\n\r\n"_s, u"\r\n"_s);
        ReplaceAllRescan(run, u"\n\n"_s, u"\n"_s);
        ReplaceAllRescan(run, u"\r\r"_s, u"\r"_s);
        return run;
    };
    while (from < text.size()) {
        qsizetype start = -1;
        QString element;
        for (const QString &name : kept) {
            qsizetype at = from;
            // The name must be followed by a blank, a bracket or the end of the text, or PRE would
            // match a longer name that begins with the same letters. After a false match the
            // search moves on past it.
            while ((at = lowered.indexOf(u'<' + name, at)) >= 0) {
                const qsizetype after = at + 1 + name.size();
                if (after >= lowered.size() || lowered[after] == u'>' || lowered[after].isSpace())
                    break;
                at = after;
            }
            // The names are searched one by one, so the earliest hit has to be kept; otherwise a
            // nearer element would be tidied as plain text.
            if (at >= 0 && (start < 0 || at < start)) {
                start = at;
                element = name;
            }
        }
        if (start < 0) {
            out += tidy(text.mid(from));
            break;
        }
        out += tidy(text.mid(from, start - from));
        // The element runs up to the bracket that ends its end tag. If the end tag or that bracket
        // is missing, the rest of the text counts as content and is copied unchanged.
        const qsizetype close = lowered.indexOf(u"</"_s + element, start);
        qsizetype end = close < 0 ? text.size() : lowered.indexOf(u'>', close);
        end = end < 0 ? text.size() : end + 1;
        out += text.mid(start, end - start);
        from = end;
    }
    return TrimCharSet(out, u"\r\n"_s, true);
}

// --- preview pages ---------------------------------------------------------------------------------

QString SampleText() { return u"the quick brown fox jumps over the lazy dog while the cat looks on..."_s; }

QString SampleParagraph()
{
    return u"...lorem ipsum pellentesque habitant morbi tristique senectus et netus et malesuada fames ac "
           "turpis egestas, vestibulum tortor quam feugiat vitae ultricies eget tempor sit amet ante donec "
           "eu libero sit amet quam egestas..."_s;
}

namespace {
// Puts the page frame that the preview builders share around their body lines.
QStringList framed(const QStringList &body)
{
    QStringList lines = {u"<HTML>"_s, u"<HEAD>"_s, u"</HEAD>"_s, u"<BODY BGCOLOR=\"FFFFFF\">"_s};
    lines += body;
    lines << u"</BODY>"_s << u"</HTML>"_s;
    return lines;
}
} // namespace

QStringList FontPreviewLines(const QString &workText, bool noText)
{
    QString text = workText;
    if (noText) {
        // Tags with nothing between them would show no effect, so sample letters are put in among
        // them.
        const qsizetype middle = FindMiddleTagEnd(text);
        text.insert(middle, u"Aa Bb Cc Dd"_s);
    }
    return framed({u"<CENTER>"_s, text, u"</CENTER>"_s});
}

// Builds the preview of a CSS rule. The font page shows a few letters in a table cell; the other
// form sets the styled element between two plain paragraphs, so that its spacing can be seen
// against its neighbours.
QStringList StylePreviewLines(const TStyle &style, int mode, bool fontPage)
{
    const QString inlineText = style.GetInlineStyle();
    if (fontPage)
        return framed({u"<CENTER>"_s, u"<TABLE BORDER=0 CELLSPACING=0 CELLPADDING=0 HEIGHT=80>"_s, u"<TR>"_s,
                       u"<TD ALIGN=\"CENTER\" VALIGN=\"MIDDLE\">"_s, u"<BLINK STYLE=\""_s + inlineText + u"\">"_s,
                       u"Aa bb cc Dd"_s, u"</BLINK>"_s, u"</TD>"_s, u"</TR>"_s, u"</TABLE>"_s, u"</CENTER>"_s});
    QStringList parts;
    SplitSelectorParts(style.Selector, parts);
    // The first part of the selector names the element, and P stands in when it is empty. In list
    // mode an OL goes around it, so the selector li gives an LI inside a list.
    const QString element = parts.isEmpty() || parts.first().isEmpty() ? u"P"_s : parts.first().toUpper();
    QStringList body = {u"<FONT SIZE=\"-3\">"_s, u"<P>"_s, SampleParagraph(), u"</P>"_s};
    if (mode == fmListStyle)
        body << u"<OL>"_s;
    body << u'<' + element + u" STYLE=\""_s + inlineText + u"\">"_s << SampleParagraph() << u"</"_s + element + u'>';
    if (mode == fmListStyle)
        body << u"</OL>"_s;
    body << u"<P>"_s << SampleParagraph() << u"</P>"_s << u"</FONT>"_s;
    return framed(body);
}

// Shows the paragraph tag being edited. Selector and TagAlign are the fields ParseParagraphTags
// fills when the selected paragraphs agree.
QStringList ParagraphPreviewLines(const TStyle &style, bool fontPage)
{
    QString element = style.Selector.isEmpty() || style.Selector.compare(u"Default"_s, Qt::CaseInsensitive) == 0
                          ? u"P"_s
                          : style.Selector;
    const int alignIndex = GetAlignmentIndex(style.TagAlign);
    // The index is -1 for an unknown alignment and 4 for Default, and neither writes an ALIGN. A
    // TagAlign of Justified has index 3 and comes out as justify.
    const QString alignValue = alignIndex >= 0 && alignIndex < 4 ? AlignmentValue(alignIndex) : QString();
    const QString align = alignValue.isEmpty() ? QString() : u" ALIGN=\""_s + alignValue + u'"';
    const QString start = u'<' + element + align + u" STYLE=\""_s + style.GetInlineStyle() + u"\">"_s;
    const QString end = u"</"_s + element + u'>';
    if (fontPage)
        return framed({u"<CENTER>"_s + start + u" Aa Bb Cc Dd"_s + end + u"</CENTER>"_s});
    return framed({u"<P>"_s + SampleText() + u"</P>"_s, start + u' ' + SampleText() + end,
                   u"<P>"_s + SampleText() + u"</P>"_s});
}

// --- the paragraph tag page ----------------------------------------------------------------------

const QStringList &ParagraphTagTypeItems()
{
    // The positions are the TagType numbers: 0 is P, 1 ADDRESS, 2 to 7 the headings, 8 LISTING, 9
    // PRE and 10 Default. ReturnHTMLTag and GetTagIndex have tables in the same order, so a change
    // must be made in all three.
    static const QStringList items = {
        u"Normal (P)"_s,      u"Address (ADDRESS)"_s, u"Heading 1 (H1)"_s,    u"Heading 2 (H2)"_s,
        u"Heading 3 (H3)"_s,  u"Heading 4 (H4)"_s,    u"Heading 5 (H5)"_s,    u"Heading 6 (H6)"_s,
        u"Listing (LISTING)"_s, u"Preformatted (PRE)"_s, u"Default"_s,
    };
    return items;
}

const QStringList &ParagraphAlignmentItems()
{
    // The positions are the Alignment numbers and must stay in step with GetAlignmentIndex.
    // AlignmentValue covers 0 to 3, since Default has no attribute value.
    static const QStringList items = {u"Left"_s, u"Center"_s, u"Right"_s, u"Justified"_s, u"Default"_s};
    return items;
}

// Index 10, Default, gives P just as index 0 does. An index outside the table gives an empty
// string.
QString ReturnHTMLTag(const TTagBuilder &builder, int index)
{
    static const QStringList names = {u"P"_s,  u"ADDRESS"_s, u"H1"_s, u"H2"_s,      u"H3"_s, u"H4"_s,
                                      u"H5"_s, u"H6"_s,      u"LISTING"_s, u"PRE"_s, u"P"_s};
    if (index < 0 || index >= names.size())
        return {};
    return builder.CaseTag(names[index]);
}

// Expects a bare tag in its brackets; one with attributes would not match. An unknown tag gives
// -1, and 10 is never returned.
int GetTagIndex(const QString &tag)
{
    static const QStringList tags = {u"<p>"_s,  u"<address>"_s, u"<h1>"_s, u"<h2>"_s,      u"<h3>"_s,
                                     u"<h4>"_s, u"<h5>"_s,      u"<h6>"_s, u"<listing>"_s, u"<pre>"_s};
    return int(tags.indexOf(tag.trimmed().toLower()));
}

// Takes the HTML value justify as well as the item text Justified, both as 3. An empty or unknown
// value gives -1, which UpdateParagraphTags treats as leaving ALIGN alone.
int GetAlignmentIndex(const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == u"justify"_s)
        return 3;
    static const QStringList values = {u"left"_s, u"center"_s, u"right"_s, u"justified"_s, u"default"_s};
    return int(values.indexOf(v));
}

QString AlignmentValue(int index)
{
    static const QStringList values = {u"left"_s, u"center"_s, u"right"_s, u"justify"_s};
    return index >= 0 && index < values.size() ? values[index] : QString();
}

namespace {
bool hasLineBreak(const QString &text)
{
    QStringList items;
    SplitIntoTagList(items, text);
    return std::any_of(items.cbegin(), items.cend(), [](const QString &item) { return IsLineBreakTag(item); });
}
} // namespace

// Reads the choices from the paragraph tags. Where the tags agree, a choice gets their common
// value; where they differ, it keeps its default or, for CLEAR, becomes partially checked. The
// text can change as well: without paragraph tags and line breaks it is wrapped in a P pair.
void ParseParagraphTags(QString &text, TStyle &style, TParagraphChoices &choices)
{
    choices = TParagraphChoices();
    const QStringList tags = ParagraphTagsOf(text);
    const bool breaks = hasLineBreak(text);
    if (tags.isEmpty()) {
        choices.TagType = 0;
        if (breaks) {
            // Partially checked makes UpdateParagraphTags keep the breaks: it neither turns them
            // into paragraphs nor merges paragraphs.
            choices.NewParagraph = Qt::PartiallyChecked;
        } else {
            choices.NewParagraph = Qt::Checked;
            text = TKorvexOptions::ApplyTagCase(u"<P>"_s) + text + TKorvexOptions::ApplyTagCase(u"</P>"_s);
        }
        return;
    }
    const QString &first = tags.first();
    const QString clear = ReadTagAttribute(first, u"CLEAR"_s);
    const QString name = u'<' + ExtractTagName(first) + u'>';
    const QString align = ReadTagAttribute(first, u"ALIGN"_s);
    bool sameClear = true, sameName = true, sameAlign = true;
    for (const QString &tag : tags) {
        // Each flag compares a tag with the first one and stays false once a difference is found.
        sameClear = sameClear && ReadTagAttribute(tag, u"CLEAR"_s) == clear;
        sameName = sameName && u'<' + ExtractTagName(tag) + u'>' == name;
        sameAlign = sameAlign && ReadTagAttribute(tag, u"ALIGN"_s) == align;
    }
    if (sameClear) {
        // The value all stands for both sides and so checks both boxes.
        const QString v = clear.toLower();
        if (v == u"left"_s || v == u"all"_s)
            choices.ClearLeft = Qt::Checked;
        if (v == u"right"_s || v == u"all"_s)
            choices.ClearRight = Qt::Checked;
    } else {
        // One tag is enough to mark a side: a paragraph with CLEAR left and another with right
        // leave both boxes partially checked.
        for (const QString &tag : tags) {
            const QString v = ReadTagAttribute(tag, u"CLEAR"_s).trimmed().toLower();
            if (v == u"left"_s || v == u"all"_s)
                choices.ClearLeft = Qt::PartiallyChecked;
            if (v == u"right"_s || v == u"all"_s)
                choices.ClearRight = Qt::PartiallyChecked;
        }
    }
    choices.NewParagraph = breaks ? Qt::PartiallyChecked : Qt::Checked;
    if (sameName) {
        choices.TagType = GetTagIndex(name);
        style.Selector = ExtractTagName(first);
    }
    if (sameAlign) {
        choices.Alignment = GetAlignmentIndex(align);
        style.TagAlign = align;
    }
}

namespace {

bool isBlank(const QString &item) { return item.trimmed().isEmpty(); }

// The element a break conversion opens when no paragraph precedes it.
QString conversionElement(const TParagraphChoices &choices, const TTagBuilder &builder)
{
    // A type below 0 means that no single type is known, and P is used.
    return choices.TagType < 0 ? builder.CaseTag(u"P"_s) : ReturnHTMLTag(builder, choices.TagType);
}

// Turns the break at place i into the end of the paragraph before it and the start of a new one;
// i moves with the break when a start tag is put first.
void dealWithBRTag(QStringList &items, qsizetype &i, const TParagraphChoices &choices, const TTagBuilder &builder)
{
    QString newStart = builder.CaseTag(u"<P>"_s);
    QString endTag;
    for (qsizetype j = i - 1; j >= 0; --j)
        if (IsParagraphTag(items[j])) {
            endTag = builder.CaseTag(u"</"_s + ExtractTagName(items[j]) + u'>');
            break;
        }
    // With no paragraph open before the break, a start tag goes to the front of the list. That
    // moves the break one place on, and i has to follow.
    if (endTag.isEmpty()) {
        const QString element = conversionElement(choices, builder);
        endTag = u"</"_s + element + u'>';
        items.prepend(u'<' + element + u'>');
        ++i;
    }
    // The new start tag takes its name from the next paragraph end tag, which will close it. H1,
    // a, BR, b, end of H1 becomes H1, a, end of H1, H1, b, end of H1.
    for (qsizetype k = i + 1; k < items.size(); ++k)
        if (IsParagraphEndTag(items[k])) {
            newStart = builder.CaseTag(QString(items[k]).remove(1, 1));
            break;
        }
    qsizetype next = i + 1;
    while (next < items.size() && isBlank(items[next]))
        ++next;
    // A break right before a paragraph's end, blanks aside, would open an empty paragraph, so it
    // is just removed.
    if (next >= items.size() || !IsParagraphEndTag(items[next])) {
        items[i] = endTag;
        items.insert(i + 1, newStart);
    } else {
        items.removeAt(i);
    }
}

// Carries the two boxes over to the CLEAR attribute of one tag. Boxes that are checked or
// unchecked settle the value whatever the tag had. With one box partially checked the tag's
// current value counts as well, and with both partially checked no branch applies and CLEAR stays.
void applyClear(QString &tag, const TParagraphChoices &c, const TTagBuilder &builder)
{
    const QString current = ReadTagAttribute(tag, u"CLEAR"_s).toLower();
    const bool has = LocateTagAttribute(tag, u"CLEAR"_s).nameStart != 0;
    const auto set = [&](const char16_t *value) {
        WriteTagAttribute(builder.CaseTag(u"CLEAR=\""_s + QString::fromUtf16(value) + u'"'), tag);
    };
    using S = Qt::CheckState;
    const S l = c.ClearLeft, r = c.ClearRight;
    if (l == S::Checked && r == S::Unchecked)
        set(u"left");
    else if (l == S::Checked && r == S::Checked)
        set(u"all");
    else if (l == S::Unchecked && r == S::Checked)
        set(u"right");
    else if (l == S::Checked && r == S::PartiallyChecked) {
        if (!has || current == u"right"_s)
            set(u"left");
    } else if (l == S::PartiallyChecked && r == S::Checked) {
        if (!has || current == u"left"_s)
            set(u"right");
    } else if (l == S::Unchecked && r == S::Unchecked)
        tag = deleteAttribute(tag, u"CLEAR"_s);
    else if (l == S::Unchecked && r == S::PartiallyChecked) {
        // Left is unchecked and right undecided, so a value of left goes while a value of right
        // stays.
        if (current == u"left"_s)
            tag = deleteAttribute(tag, u"CLEAR"_s);
    } else if (l == S::PartiallyChecked && r == S::Unchecked) {
        if (current == u"right"_s)
            tag = deleteAttribute(tag, u"CLEAR"_s);
    }
}

} // namespace

// Applies the edited choices piece by piece. After a piece is removed or a break converted, i
// stays where it is, so that whatever now stands at that place is handled too.
QString UpdateParagraphTags(const QString &text, const TParagraphChoices &choices, const TTagBuilder &builder)
{
    QStringList items;
    SplitIntoTagList(items, text);
    qsizetype firstItem = 0;
    while (firstItem < items.size() && isBlank(items[firstItem]))
        ++firstItem;
    // Text that does not begin with a paragraph is wrapped as a whole. This needs a known type and
    // is left out when paragraphs are to be merged.
    if (firstItem < items.size() && !IsParagraphTag(items[firstItem]) && choices.NewParagraph != Qt::Unchecked &&
        choices.TagType >= 0) {
        const QString element = ReturnHTMLTag(builder, choices.TagType);
        items.prepend(u'<' + element + u'>');
        items.append(builder.CaseTag(MakeClosingTag(element)));
    }
    static const QStringList opening = {u"table"_s, u"applet"_s, u"form"_s};
    static const QStringList closing = {u"/table"_s, u"/applet"_s, u"/form"_s};
    // An empty element means that the tags keep their names, as for Default, which is 10, and for
    // a type below 0.
    const QString element = choices.TagType >= 0 && choices.TagType != 10 ? ReturnHTMLTag(builder, choices.TagType)
                                                                           : QString();
    int depth = 0;
    // Worked out after the wrapping above, so it is the place of the added start tag if there is
    // one.
    qsizetype first = 0;
    while (first < items.size() && isBlank(items[first]))
        ++first;
    for (qsizetype i = 0; i < items.size();) {
        QString item = items[i];
        if (item.startsWith(u'<')) {
            const QString name = lowerName(item);
            // Counts open tables, applets and forms, nested ones included; paragraphs and breaks
            // inside them are left alone. A stray end tag cannot take the count below 0, which
            // would keep the rest of the text from being handled.
            if (opening.contains(name))
                ++depth;
            else if (closing.contains(name) && depth > 0)
                --depth;
        }
        if (depth != 0 || (item.startsWith(u'<') && opening.contains(lowerName(item)))) {
            ++i;
            continue;
        }
        // Merging keeps the start tag at first, turns later ones into BR and drops the end tags:
        // P, a, end of P, P, b, end of P becomes P, a, BR, b.
        if (i > first && choices.NewParagraph == Qt::Unchecked) {
            if (IsParagraphTag(item)) {
                items[i] = builder.CaseTag(u"<BR>"_s);
                ++i;
                continue;
            }
            if (IsParagraphEndTag(item)) {
                items.removeAt(i);
                continue;
            }
        }
        if (choices.NewParagraph == Qt::Checked && IsLineBreakTag(item)) {
            dealWithBRTag(items, i, choices, builder);
            // The end and start tags just made come round in this loop next, and so get the chosen
            // name, alignment and clearing as well.
            continue;
        }
        if (IsParagraphTag(item)) {
            applyClear(item, choices, builder);
            // Default takes ALIGN off, 0 to 3 write a value, and -1 leaves the attribute as it is.
            if (choices.Alignment == 4)
                item = deleteAttribute(item, u"ALIGN"_s);
            else if (choices.Alignment >= 0)
                WriteTagAttribute(builder.CaseTag(u"ALIGN=\""_s + AlignmentValue(choices.Alignment) + u'"'), item);
            // Just the name is replaced, so the attributes stay: a P aligned right becomes an H1
            // aligned right.
            if (!element.isEmpty())
                item.replace(u'<' + ExtractTagName(item), u'<' + element);
        } else if (IsParagraphEndTag(item) && !element.isEmpty()) {
            // The name of an end tag comes with its slash, which mid drops before the search text
            // is put together.
            item.replace(u"</"_s + ExtractTagName(item).mid(1), u"</"_s + element);
        }
        items[i] = item;
        ++i;
    }
    return JoinTagList(items);
}

// --- background and list values ------------------------------------------------------------------

QString PlainImage(const QString &value)
{
    const QString v = value.trimmed();
    // An empty url() has five characters, so a usable value needs at least six. Anything shorter
    // or of another form gives an empty string.
    if (v.size() <= 5 || !v.startsWith(u"url("_s, Qt::CaseInsensitive) || !v.endsWith(u')'))
        return {};
    QString address = v.mid(4, v.size() - 5).trimmed();
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (address.size() >= 2 && (address.startsWith(u'"') || address.startsWith(u'\'')) && address.endsWith(address[0])) {
        const QChar quote = address[0];
        address = address.mid(1, address.size() - 2);
        // Undoes the escaping of ImageUrl in reverse order: quotes lose their backslash first,
        // then doubled backslashes are halved.
        address.replace(u'\\' + QString(quote), QString(quote));
        address.replace(u"\\\\"_s, u"\\"_s);
    }
    return address;
}

QString ImageUrl(const QString &address)
{
    static const QString special = u" \t\"'()\\"_s;
    // An address with one of these characters is put in quotes: my pic.gif gives url("my
    // pic.gif"), while a.gif gives url(a.gif).
    const bool quote = std::any_of(address.cbegin(), address.cend(), [](QChar c) { return special.contains(c); });
    if (!quote)
        return u"url("_s + address + u')';
    QString escaped = address;
    // Backslashes are doubled before the quotes are escaped. The other way round, the backslash
    // added in front of a quote would be doubled too.
    escaped.replace(u"\\"_s, u"\\\\"_s);
    escaped.replace(u"\""_s, u"\\\""_s);
    return u"url(\""_s + escaped + u"\")"_s;
}

// Splits at the first blank, so left top gives left and top. A single value such as 50% counts as
// horizontal, while top, center or bottom alone counts as vertical.
void SplitBackgroundPosition(const QString &value, QString &horizontal, QString &vertical)
{
    const QString v = value.trimmed();
    const qsizetype blank = v.indexOf(u' ');
    if (blank >= 0) {
        horizontal = v.left(blank).trimmed();
        vertical = v.mid(blank + 1).trimmed();
    } else if (!v.isEmpty() && u"topcenterbottom"_s.contains(v.toLower())) {
        horizontal.clear();
        vertical = v;
    } else {
        horizontal = v;
        vertical.clear();
    }
}

// Joins the two parts again. unchanged must point to a bool, as it is written without a check.
// When it comes back true, the returned string is empty and is not a value to store.
QString CombineBackgroundPosition(const QString &horizontal, const QString &vertical, bool *unchanged)
{
    const QString h = horizontal.trimmed(), v = vertical.trimmed();
    *unchanged = false;
    if (!h.isEmpty() && !v.isEmpty())
        return h + u' ' + v;
    if (!v.isEmpty()) {
        // A keyword can stand alone, because SplitBackgroundPosition reads it back as vertical. A
        // length such as 20px would be read back as horizontal, so no value is given for it.
        if (u"topcenterbottom"_s.contains(v.toLower()))
            return v;
        *unchanged = true;
        return {};
    }
    if (!h.isEmpty())
        return h;
    // With both parts empty the property is reset.
    return ResetValue();
}

} // namespace kv::styles
