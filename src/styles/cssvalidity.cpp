// Which declaration values a browser reads as written. The style record keeps a value only when it
// is sure of that; hacks (a trailing "\9"), vendor forms and unknown words are carried as written.

#include "styles/cssrules.h"

#include <QSet>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Splits at commas and trims nothing, so a list must be written without blanks, in lower case like
// the tokens, and with a comma where one literal runs on into the next.
QSet<QString> wordSet(QStringView list)
{
    QSet<QString> out;
    for (const QStringView item : list.tokenize(u','))
        out.insert(item.toString());
    return out;
}

bool isVendor(const QString &t)
{
    return t.startsWith(u"-webkit-"_s) || t.startsWith(u"-moz-"_s) || t.startsWith(u"-ms-"_s)
        || t.startsWith(u"-o-"_s) || t.startsWith(u"-khtml-"_s);
}

// The value's tokens, lower-cased: runs split at white space, "," and "/" (these are tokens of their
// own) outside strings and parentheses. Empty when the value has a backslash outside a string, an
// unbalanced parenthesis or quote, or a "!".
std::optional<QStringList> tokensOf(const QString &value)
{
    // Example: "12px/1.5 Arial, serif" gives 12px, "/", 1.5, arial, ",", serif; "rgb(1, 2, 3)"
    // stays one token, because separators count only at depth 0. A blank value gives an empty
    // list, not nullopt.
    QStringList out;
    QString cur;
    int depth = 0;
    // An empty run adds nothing, so several blanks in a row, or a blank beside a comma, produce no
    // empty token.
    const auto flush = [&] {
        if (!cur.isEmpty())
            out.append(cur.toLower());
        cur.clear();
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'"' || c == u'\'') {
            // Takes the string over whole, quotes included, so blanks, commas, "!" and parentheses
            // in it do not affect the split. A backslash skips the next character, which keeps an
            // escaped quote from ending the string.
            const qsizetype start = i;
            for (++i; i < value.size() && value[i] != c; ++i)
                if (value[i] == u'\\')
                    ++i;
            if (i >= value.size())
                return std::nullopt;
            cur += value.mid(start, i - start + 1);
        } else if (c == u'\\' || c == u'!' || c == u';' || c == u'{' || c == u'}') {
            // This applies inside parentheses too. One such character refuses the whole value:
            // "1px\9" yields no tokens at all.
            return std::nullopt;
        } else if (c == u'(') {
            ++depth;
            cur += c;
        } else if (c == u')') {
            // Without this check ")(" would come back to depth 0 and pass the test after the loop.
            if (--depth < 0)
                return std::nullopt;
            cur += c;
        } else if (depth == 0 && (c.isSpace() || c == u',' || c == u'/')) {
            flush();
            if (!c.isSpace())
                out.append(QString(c));
        } else {
            cur += c;
        }
    }
    if (depth != 0)
        return std::nullopt;
    flush();
    return out;
}

// Takes an optional sign, digits with at most one dot, and an exponent after a digit: "-.5" and
// "1e3" pass, "-", "." and "1e" do not. The "e" must be lower case, as it is in tokens.
bool isNumber(QStringView s)
{
    if (s.startsWith(u'+') || s.startsWith(u'-'))
        s = s.mid(1);
    bool digit = false, dot = false, exponent = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            digit = true;
        } else if (c == u'.' && !dot && !exponent) {
            dot = true;
        } else if (c == u'e' && digit && !exponent && i + 1 < s.size()) {
            exponent = true;
            if (s[i + 1] == u'-' || s[i + 1] == u'+')
                ++i;
        } else {
            return false;
        }
    }
    return digit;
}

// Goes by the function's name and the closing parenthesis and leaves the content unread. The sign
// and unit of the result stay unknown, so isLength accepts such a token before it applies its
// rules.
bool isMathFunction(const QString &t)
{
    for (const char16_t *f : {u"calc(", u"min(", u"max(", u"clamp(", u"var(", u"env(", u"attr("})
        if (t.startsWith(QStringView(f)) && t.endsWith(u')'))
            return true;
    return false;
}

enum LengthRule { NoNegative = 1, NoPercent = 2 };

// Expects a lower-cased token. A bare number passes when it is zero: "0" and "12px" are lengths,
// "12" is not. Properties that take plain numbers, such as line-height, test for them separately.
bool isLength(const QString &t, int rules = 0)
{
    if (isMathFunction(t))
        return true;
    // Under NoNegative a leading minus is accepted on a bare zero, "-0", and refused on "-3px" or
    // "-3%".
    if ((rules & NoNegative) && t.startsWith(u'-'))
        return isNumber(t) && t.toDouble() == 0;
    if (isNumber(t))
        return t.toDouble() == 0;
    if (t.endsWith(u'%'))
        return !(rules & NoPercent) && isNumber(QStringView(t).chopped(1));
    static const QSet<QString> units = wordSet(
        u"px,em,ex,rem,ch,vw,vh,vmin,vmax,cm,mm,in,pt,pc,q,lh,rlh,cap,rcap,ic,ric,rex,rch,vi,vb,svw,svh,lvw,lvh,"
        u"dvw,dvh,svi,svb,lvi,lvb,dvi,dvb,svmin,svmax,lvmin,lvmax,dvmin,dvmax,cqw,cqh,cqi,cqb,cqmin,cqmax");
    // Walks back over the letters to part number and unit: "1.5em" stops at index 3, giving "1.5"
    // and "em"; "1e3px" stops behind the 3, so the exponent stays with the number. Both parts must
    // be non-empty.
    qsizetype u = t.size();
    while (u > 0 && t[u - 1].isLetter())
        --u;
    return u > 0 && u < t.size() && isNumber(QStringView(t).left(u)) && units.contains(t.mid(u));
}

bool isColour(const QString &t)
{
    static const QSet<QString> names = wordSet(
        u"aliceblue,antiquewhite,aqua,aquamarine,azure,beige,bisque,black,blanchedalmond,blue,blueviolet,brown,"
        u"burlywood,cadetblue,chartreuse,chocolate,coral,cornflowerblue,cornsilk,crimson,cyan,darkblue,darkcyan,"
        u"darkgoldenrod,darkgray,darkgreen,darkgrey,darkkhaki,darkmagenta,darkolivegreen,darkorange,darkorchid,"
        u"darkred,darksalmon,darkseagreen,darkslateblue,darkslategray,darkslategrey,darkturquoise,darkviolet,"
        u"deeppink,deepskyblue,dimgray,dimgrey,dodgerblue,firebrick,floralwhite,forestgreen,fuchsia,gainsboro,"
        u"ghostwhite,gold,goldenrod,gray,green,greenyellow,grey,honeydew,hotpink,indianred,indigo,ivory,khaki,"
        u"lavender,lavenderblush,lawngreen,lemonchiffon,lightblue,lightcoral,lightcyan,lightgoldenrodyellow,"
        u"lightgray,lightgreen,lightgrey,lightpink,lightsalmon,lightseagreen,lightskyblue,lightslategray,"
        u"lightslategrey,lightsteelblue,lightyellow,lime,limegreen,linen,magenta,maroon,mediumaquamarine,"
        u"mediumblue,mediumorchid,mediumpurple,mediumseagreen,mediumslateblue,mediumspringgreen,mediumturquoise,"
        u"mediumvioletred,midnightblue,mintcream,mistyrose,moccasin,navajowhite,navy,oldlace,olive,olivedrab,"
        u"orange,orangered,orchid,palegoldenrod,palegreen,paleturquoise,palevioletred,papayawhip,peachpuff,peru,"
        u"pink,plum,powderblue,purple,rebeccapurple,red,rosybrown,royalblue,saddlebrown,salmon,sandybrown,"
        u"seagreen,seashell,sienna,silver,skyblue,slateblue,slategray,slategrey,snow,springgreen,steelblue,tan,"
        u"teal,thistle,tomato,turquoise,violet,wheat,white,whitesmoke,yellow,yellowgreen,transparent,"
        u"currentcolor,canvas,canvastext,linktext,visitedtext,activetext,buttonface,buttontext,buttonborder,field,"
        u"fieldtext,highlight,highlighttext,selecteditem,selecteditemtext,mark,marktext,graytext,accentcolor,"
        u"accentcolortext,activeborder,activecaption,appworkspace,background,buttonhighlight,buttonshadow,"
        u"captiontext,inactiveborder,inactivecaption,inactivecaptiontext,infobackground,infotext,menu,menutext,"
        u"scrollbar,threeddarkshadow,threedface,threedhighlight,threedlightshadow,threedshadow,window,"
        u"windowframe,windowtext");
    if (names.contains(t))
        return true;
    if (t.startsWith(u'#')) {
        // The short and long forms, without and with alpha: #rgb, #rgba, #rrggbb, #rrggbbaa.
        // "#12345" has five digits and fails.
        const qsizetype digits = t.size() - 1;
        if (digits != 3 && digits != 4 && digits != 6 && digits != 8)
            return false;
        for (qsizetype i = 1; i < t.size(); ++i)
            if (!QStringView(u"0123456789abcdef").contains(t[i]))
                return false;
        return true;
    }
    for (const char16_t *f : {u"rgb(", u"rgba(", u"hsl(", u"hsla(", u"hwb(", u"lab(", u"lch(", u"oklab(",
                              u"oklch(", u"color(", u"color-mix(", u"light-dark("})
        if (t.startsWith(QStringView(f)) && t.endsWith(u')'))
            return true;
    return false;
}

bool isImage(const QString &t)
{
    if (t == u"none"_s)
        return true;
    for (const char16_t *f : {u"url(", u"linear-gradient(", u"radial-gradient(", u"conic-gradient(",
                              u"repeating-linear-gradient(", u"repeating-radial-gradient(",
                              u"repeating-conic-gradient(", u"image-set(", u"cross-fade("})
        if (t.startsWith(QStringView(f)) && t.endsWith(u')'))
            return true;
    return false;
}

// Refuses a start that reads as a number, a digit or a hyphen followed by one: "3d" and "-1x"
// fail, "x3" passes. Quotes and parentheses fail in the loop.
bool isIdent(const QString &t)
{
    if (t.isEmpty() || t[0].isDigit() || (t.size() > 1 && t[0] == u'-' && t[1].isDigit()))
        return false;
    for (const QChar c : t)
        if (!(c.isLetterOrNumber() || c == u'-' || c == u'_' || c.unicode() > 127))
            return false;
    return true;
}

// Items separated by "," tokens; each item's tokens must pass the test and number from 1 to most.
template<typename Test>
bool eachLayer(const QStringList &tokens, int most, Test test)
{
    QStringList item;
    // The index runs one past the last token, so that the end of the list closes the last item as
    // a comma does.
    for (qsizetype i = 0; i <= tokens.size(); ++i) {
        if (i < tokens.size() && tokens[i] != u","_s) {
            item.append(tokens[i]);
            continue;
        }
        // A leading, trailing or doubled comma leaves an empty item and fails the whole value. The
        // size is checked before the test runs, so a test may read item 0 directly.
        if (item.isEmpty() || item.size() > most || !test(item))
            return false;
        item.clear();
    }
    return true;
}

// Has no notion of layers: a comma or slash goes to the test like a word, and since no word list
// contains one, a comma-separated value fails. An empty list fails too.
template<typename Test>
bool all(const QStringList &tokens, int most, Test test)
{
    if (tokens.isEmpty() || tokens.size() > most)
        return false;
    for (const QString &t : tokens)
        if (!test(t))
            return false;
    return true;
}

} // namespace

// On success the value loses the suffix and its outer blanks; on false it is left untouched.
// IsPlainCssValue refuses a "!" outside a string, so the suffix must come off before a value is
// tested there.
bool TakeImportant(QString &value)
{
    QString v = value.trimmed();
    if (!v.endsWith(u"important"_s, Qt::CaseInsensitive))
        return false;
    // 9 is the length of "important". Blanks may stand between "!" and the word: for "red !
    // important" the index moves from 6 to 5, the character before it is "!", and the first 4
    // characters, trimmed, give "red".
    qsizetype i = v.size() - 9;
    while (i > 0 && v[i - 1].isSpace())
        --i;
    if (i == 0 || v[i - 1] != u'!')
        return false;
    value = v.left(i - 1).trimmed();
    return true;
}

// Goes from general to specific: split the value, refuse vendor forms, accept the keywords that
// hold for any property, then apply the property's own rule. A newly supported property needs a
// branch here, or its ordinary values are refused.
bool IsPlainCssValue(const QString &property, const QString &value)
{
    const QString name = property.trimmed().toLower();
    const std::optional<QStringList> parsed = tokensOf(value);
    // Blank values and those tokensOf gives up on end here. font-family is the exception: a family
    // name with an escape in it still passes, as long as the text has no "!".
    if (!parsed || parsed->isEmpty())
        return name == u"font-family"_s && !value.trimmed().isEmpty() && !value.contains(u'!');
    const QStringList &tokens = *parsed;
    // One such token refuses the whole value. The check precedes the property branches because
    // font-family would otherwise accept any tokens.
    for (const QString &t : tokens)
        if (isVendor(t) || t.startsWith(u"expression("_s))
            return false;
    // These keywords are valid for any property but must stand alone: "width: inherit" passes,
    // "width: inherit 2px" fails. A lone var() is treated the same way below, since what the
    // variable holds is unknown here.
    static const QSet<QString> global = wordSet(u"inherit,initial,unset,revert,revert-layer");
    if (tokens.size() == 1 && global.contains(tokens[0]))
        return true;
    if (tokens.size() == 1 && tokens[0].startsWith(u"var("_s))
        return true;
    const auto oneOf = [](QStringView list) {
        return [set = wordSet(list)](const QString &t) { return set.contains(t); };
    };
    const auto nonNegative = [](const QString &t) { return isLength(t, NoNegative); };
    const QString &t0 = tokens[0];

    if (name == u"font-family"_s)
        return true;
    if (name == u"font-style"_s)
        return (tokens.size() == 1 && oneOf(u"normal,italic,oblique")(t0))
            || (tokens.size() == 2 && t0 == u"oblique"_s && tokens[1].endsWith(u"deg"_s));
    if (name == u"font-variant"_s)
        return all(tokens, 8, oneOf(u"normal,none,small-caps,all-small-caps,petite-caps,all-petite-caps,unicase,"
                                    u"titling-caps,common-ligatures,no-common-ligatures,discretionary-ligatures,"
                                    u"no-discretionary-ligatures,historical-ligatures,no-historical-ligatures,"
                                    u"contextual,no-contextual,lining-nums,oldstyle-nums,proportional-nums,"
                                    u"tabular-nums,diagonal-fractions,stacked-fractions,ordinal,slashed-zero,"
                                    u"jis78,jis83,jis90,jis04,simplified,traditional,full-width,proportional-width,"
                                    u"ruby,sub,super"));
    if (name == u"font-weight"_s)
        return tokens.size() == 1
            && (oneOf(u"normal,bold,bolder,lighter")(t0) || isMathFunction(t0)
                || (isNumber(t0) && t0.toDouble() >= 1 && t0.toDouble() <= 1000));
    if (name == u"font-size"_s)
        return tokens.size() == 1
            && (oneOf(u"xx-small,x-small,small,medium,large,x-large,xx-large,xxx-large,larger,smaller,math")(t0)
                || nonNegative(t0));
    if (name == u"color"_s || name.startsWith(u"background-color"_s)
        || (name.startsWith(u"border-"_s) && name.endsWith(u"-color"_s)))
        return tokens.size() == 1 && isColour(t0);
    // Background images may come in comma-separated layers; the token count limits
    // list-style-image to a single image.
    if (name == u"background-image"_s || name == u"list-style-image"_s)
        return eachLayer(tokens, 1, [&](const QStringList &l) { return isImage(l[0]); })
            && (name == u"background-image"_s || tokens.size() == 1);
    // repeat-x and repeat-y settle both axes, so they stand alone in a layer; the other words may
    // be paired: "repeat space" passes, "repeat-x space" does not.
    if (name == u"background-repeat"_s)
        return eachLayer(tokens, 2, [](const QStringList &l) {
            static const QSet<QString> one = wordSet(u"repeat-x,repeat-y"), two = wordSet(u"repeat,no-repeat,space,round");
            return l.size() == 1 ? one.contains(l[0]) || two.contains(l[0]) : two.contains(l[0]) && two.contains(l[1]);
        });
    if (name == u"background-attachment"_s)
        return eachLayer(tokens, 1, [](const QStringList &l) { return l[0] == u"scroll"_s || l[0] == u"fixed"_s || l[0] == u"local"_s; });
    if (name == u"background-position"_s)
        return eachLayer(tokens, 4, [](const QStringList &l) {
            static const QSet<QString> words = wordSet(u"left,right,top,bottom,center");
            for (const QString &t : l)
                if (!words.contains(t) && !isLength(t))
                    return false;
            return true;
        });
    if (name == u"word-spacing"_s || name == u"letter-spacing"_s)
        return tokens.size() == 1 && (t0 == u"normal"_s || isLength(t0));
    // Line, style, colour and thickness may come in any order, so the tokens are checked against
    // the union of the kinds, not by place: "underline dotted red 2px" passes.
    if (name == u"text-decoration"_s)
        return all(tokens, 5, [](const QString &t) {
            static const QSet<QString> words = wordSet(u"none,underline,overline,line-through,blink,solid,double,"
                                                       u"dotted,dashed,wavy,auto,from-font,spelling-error,grammar-error");
            return words.contains(t) || isColour(t) || isLength(t);
        });
    if (name == u"vertical-align"_s)
        return tokens.size() == 1
            && (oneOf(u"baseline,sub,super,text-top,text-bottom,middle,top,bottom")(t0) || isLength(t0));
    if (name == u"text-transform"_s)
        return all(tokens, 3, oneOf(u"none,capitalize,uppercase,lowercase,full-width,full-size-kana,math-auto"));
    if (name == u"text-align"_s)
        return tokens.size() == 1 && oneOf(u"left,right,center,justify,start,end,match-parent,justify-all")(t0);
    if (name == u"text-indent"_s)
        return all(tokens, 3, [](const QString &t) { return isLength(t) || t == u"hanging"_s || t == u"each-line"_s; })
            && isLength(t0);
    // Of the bare numbers nonNegative accepts just zero; the last test adds factors such as "1.5".
    if (name == u"line-height"_s)
        return tokens.size() == 1
            && (t0 == u"normal"_s || nonNegative(t0) || (isNumber(t0) && !t0.startsWith(u'-')));
    if (name.startsWith(u"margin-"_s))
        return tokens.size() == 1 && (t0 == u"auto"_s || isLength(t0));
    if (name.startsWith(u"padding-"_s))
        return tokens.size() == 1 && nonNegative(t0);
    if (name.startsWith(u"border-"_s) && name.endsWith(u"-width"_s))
        return tokens.size() == 1 && (oneOf(u"thin,medium,thick")(t0) || isLength(t0, NoNegative | NoPercent));
    if (name.startsWith(u"border-"_s) && name.endsWith(u"-style"_s))
        return tokens.size() == 1 && oneOf(u"none,hidden,dotted,dashed,solid,double,groove,ridge,inset,outset")(t0);
    if (name == u"width"_s || name == u"height"_s)
        return tokens.size() == 1
            && (oneOf(u"auto,min-content,max-content,fit-content")(t0) || nonNegative(t0)
                || (t0.startsWith(u"fit-content("_s) && t0.endsWith(u')')));
    if (name == u"float"_s)
        return tokens.size() == 1 && oneOf(u"left,right,none,inline-start,inline-end")(t0);
    if (name == u"clear"_s)
        return tokens.size() == 1 && oneOf(u"none,left,right,both,inline-start,inline-end")(t0);
    // Two words name the outer and the inner display type, as in "inline flex"; the last condition
    // refuses the same word twice.
    if (name == u"display"_s)
        return all(tokens, 2, oneOf(u"none,contents,block,inline,inline-block,flex,inline-flex,grid,inline-grid,"
                                    u"flow,flow-root,list-item,table,inline-table,table-row-group,"
                                    u"table-header-group,table-footer-group,table-row,table-cell,table-column-group,"
                                    u"table-column,table-caption,ruby,ruby-text,math"))
            && (tokens.size() == 1 || t0 != tokens[1]);
    if (name == u"white-space"_s)
        return all(tokens, 2, oneOf(u"normal,pre,nowrap,pre-wrap,pre-line,break-spaces,collapse,preserve,"
                                    u"preserve-breaks,preserve-spaces,wrap"));
    // A custom counter style can have nearly any identifier as its name, so an unknown word passes
    // here, unlike in the keyword properties above; "default" does not. A string is recognised by
    // its opening quote, which tokensOf keeps.
    if (name == u"list-style-type"_s)
        return tokens.size() == 1
            && ((isIdent(t0) && !oneOf(u"default,inherit,initial,unset")(t0)) || t0.startsWith(u'"')
                || t0.startsWith(u'\'') || t0.startsWith(u"symbols("_s));
    if (name == u"list-style-position"_s)
        return tokens.size() == 1 && (t0 == u"inside"_s || t0 == u"outside"_s);
    // Reached by a property without a branch, unless its value was already accepted as a global
    // keyword or a lone var().
    return false;
}
