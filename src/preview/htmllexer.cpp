#include "preview/htmllexer.h"

#include "core/ascii.h"
#include "core/charsetprescan.h"
#include "core/filetext.h"
#include "core/wholefile.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;
#include <cstring>

namespace {

struct TagRow {
    const char *name;
    bool collects;
};

const TagRow kTags[TagCount] = {
    {"HTML", false},     {"TITLE", false},    {"BODY", true},     {"HEAD", false},     {"B", false},
    {"I", false},        {"H", true},         {"EM", false},      {"STRONG", false},   {"U", false},
    {"CITE", false},     {"VAR", false},      {"TT", false},      {"CODE", false},     {"KBD", false},
    {"SAMP", false},     {"OL", true},        {"UL", true},       {"DIR", false},      {"MENU", false},
    {"DL", false},       {"A", true},         {"ADDRESS", false}, {"BLOCKQUOTE", false}, {"PRE", false},
    {"CENTER", false},   {"TABLE", true},     {"TD", true},       {"TH", true},        {"CAPTION", true},
    {"FORM", true},      {"TEXTAREA", true},  {"SELECT", true},   {"OPTION", true},    {"FONT", true},
    {"SUB", false},      {"SUP", false},      {"BIG", false},     {"SMALL", false},    {"P", true},
    {"MAP", true},       {"FRAMESET", true},  {"NOFRAMES", false}, {"DIV", true},      {"LI", false},
    {"BR", true},
    {"HR", true},        {"DD", false},       {"DT", false},      {"IMG", true},       {"BASE", true},
    {"TR", true},        {"BUTTON", false},   {"INPUT", true},    {"SELECTED", false}, {"BASEFONT", true},
    {"AREA", true},      {"FRAME", true},     {"PAGE", false},
};

struct EntityRow {
    const char *name;
    char32_t code;
};

const EntityRow kEntities[] = {
#include "preview/htmlentities.inc"
};
constexpr int kLongestEntityName = 8;

struct ColourRow {
    const char *name;
    quint32 rgb;
};

const ColourRow kColours[] = {
    {"BLACK", 0x000000},  {"MAROON", 0x800000}, {"GREEN", 0x008000}, {"OLIVE", 0x808000},
    {"NAVY", 0x000080},   {"PURPLE", 0x800080}, {"TEAL", 0x008080},  {"GRAY", 0x808080},
    {"SILVER", 0xC0C0C0}, {"RED", 0xFF0000},    {"LIME", 0x00FF00},  {"YELLOW", 0xFFFF00},
    {"BLUE", 0x0000FF},   {"FUCHSIA", 0xFF00FF}, {"AQUA", 0x00FFFF}, {"WHITE", 0xFFFFFF},
};

bool isWindows1252Name(const QString &name)
{
    static const char *const names[] = {"windows-1252", "cp1252", "iso-8859-1", "iso8859-1", "latin1",
                                        "latin-1", "us-ascii", "ascii", "l1", "x-cp1252", "iso_8859-1"};
    for (const char *n : names)
        if (name.compare(QLatin1StringView(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Decodes with a named charset; false when the name is unknown here.
bool decodeNamed(const QByteArray &bytes, const QString &charset, QString &out)
{
    const QString name = charset.trimmed();
    if (name.isEmpty())
        return false;
    if (isWindows1252Name(name)) {
        out = kv::DecodeWindows1252(bytes);
        return true;
    }
    if (name.compare(u"utf-8"_s, Qt::CaseInsensitive) == 0 || name.compare(u"utf8"_s, Qt::CaseInsensitive) == 0) {
        out = QString::fromUtf8(bytes);
        return true;
    }
    // Stateless, so that an unfinished sequence at the end is an error too: a set that does not
    // read the bytes without one is not theirs, and the next reading is tried.
    QStringDecoder decoder(name.toLatin1().constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return false;
    QString text = decoder(bytes);
    if (decoder.hasError())
        return false;
    out = std::move(text);
    return true;
}

QString metaCharset(const QByteArray &bytes) { return QString::fromLatin1(kv::charset::DeclaredCharset(bytes)); }

} // namespace

QString HtmlTagName(HtmlTag tag)
{
    return (tag >= 0 && tag < TagCount) ? QString::fromLatin1(kTags[tag].name) : QString();
}

namespace {

// The tags by name, sorted, for a binary search without allocating.
struct TagIndex {
    std::array<std::pair<QLatin1StringView, HtmlTag>, TagCount> rows;
    TagIndex()
    {
        for (int i = 0; i < TagCount; ++i)
            rows[size_t(i)] = {QLatin1StringView(kTags[i].name), HtmlTag(i)};
        std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    }
    HtmlTag find(QStringView upperName) const
    {
        if (upperName.isEmpty() || upperName.size() > 10)
            return NoTag;
        const auto it = std::lower_bound(rows.begin(), rows.end(), upperName,
                                         [](const auto &row, QStringView name) { return row.first < name; });
        return it != rows.end() && it->first == upperName ? it->second : NoTag;
    }
};

const TagIndex &tagIndex()
{
    static const TagIndex index;
    return index;
}

// Elements whose content is raw text rather than markup.
enum RawContent { RawNone, RawHidden, RawPreformatted, RawReferences };

RawContent rawContentOf(QStringView upperName)
{
    // Inline SVG is a picture, not page text: its text elements are not shown.
    if (upperName == u"SCRIPT" || upperName == u"STYLE" || upperName == u"IFRAME" || upperName == u"NOEMBED"
        || upperName == u"SVG")
        return RawHidden;
    if (upperName == u"XMP" || upperName == u"PLAINTEXT")
        return RawPreformatted;
    if (upperName == u"TITLE")
        return RawReferences;
    return RawNone;
}

// The elements browsers lay out as blocks like DIV: each starts and ends a line.
bool isSectioningBlock(QStringView upperName)
{
    static constexpr QLatin1StringView kBlocks[] = {
        "SECTION"_L1, "ARTICLE"_L1, "NAV"_L1,      "HEADER"_L1,     "FOOTER"_L1, "MAIN"_L1,    "ASIDE"_L1,
        "FIGURE"_L1,  "FIGCAPTION"_L1, "HGROUP"_L1, "FIELDSET"_L1, "LEGEND"_L1, "DETAILS"_L1, "SUMMARY"_L1,
    };
    return std::find(std::begin(kBlocks), std::end(kBlocks), upperName) != std::end(kBlocks);
}

} // namespace

HtmlTag HtmlTagByName(const QString &upperName) { return tagIndex().find(upperName); }

bool TagCollectsAttributes(HtmlTag tag) { return tag >= 0 && tag < TagCount && kTags[tag].collects; }

char32_t NumericReferenceChar(quint32 value)
{
    if (value >= 0x80 && value < 0xA0)
        return kv::Windows1252Char(uchar(value));
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0xFFFD;
    return value;
}

bool ParseColor(const QString &value, QColor &colour)
{
    if (value.isEmpty())
        return false;
    const QString upper = value.left(10).toUpper();
    for (const ColourRow &row : kColours)
        if (upper == QLatin1StringView(row.name)) {
            colour = QColor::fromRgb(row.rgb);
            return true;
        }
    QString rest = value;
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0)
        rest.remove(hash, 1);
    if (rest.isEmpty())
        return false;
    for (const QChar c : rest)
        if (kv::ascii::hexValue(c) < 0)
            return false;
    bool ok = false;
    const qulonglong n = rest.toULongLong(&ok, 16);
    if (!ok || n > 0xFFFFFFFFull)
        return false;
    colour = QColor::fromRgb(int((n >> 16) & 0xFF), int((n >> 8) & 0xFF), int(n & 0xFF));
    return true;
}

QString DecodeHtmlBytes(const QByteArray &bytes, const QString &declaredCharset)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // An odd last byte is shown as U+FFFD, not dropped.
        QStringDecoder decoder(QStringConverter::Utf16, QStringConverter::Flag::Stateless);
        return decoder(bytes);
    }
    QString out;
    if (decodeNamed(bytes, declaredCharset, out))
        return out;
    if (decodeNamed(bytes, metaCharset(bytes), out))
        return out;
    // One character more than the text needs: the lexer appends its end marker without copying.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    out = QString(utf8.requiredSpace(bytes.size()) + 1, Qt::Uninitialized);
    const QChar *end = utf8.appendToBuffer(out.data(), bytes);
    out.truncate(end - out.constData());
    if (!utf8.hasError())
        return out;
    return kv::DecodeWindows1252(bytes);
}

// ---- sources ----

void THtmlLexer::StartText(const QString &text) { StartDecoded(QString(text)); }

void THtmlLexer::StartDecoded(QString &&text)
{
    // The page's own string takes the end marker: a decoded page is not copied again.
    m_text = std::move(text);
    m_text.append(EofChar);
    m_pos = 0;
    m_hasPushed = false;
    m_openComment = false;
    Ch = UpCh = EofChar;
    Sy = EofSy;
    Tag = NoTag;
    LCToken.resize(0);
    HeadingLevel = 0;
    Attributes.clear();
}

void THtmlLexer::StartBuffer(const QByteArray &bytes, const QString &declaredCharset)
{
    StartDecoded(DecodeHtmlBytes(bytes, declaredCharset));
}

void THtmlLexer::StartFile(const QString &fileName, const QString &declaredCharset)
{
    // Opened without blocking, a regular file only, refused when memory can not hold it.
    QByteArray bytes;
    QString error;
    if (!kv::ReadWholeFile(fileName, bytes, &error))
        throw EFileError(error);
    StartBuffer(bytes, declaredCharset);
}

void THtmlLexer::StartLines(const QStringList &lines)
{
    QString text;
    qsizetype total = 0;
    for (const QString &line : lines)
        total += line.size() + 1;
    text.reserve(total);
    for (const QString &line : lines) {
        text += line;
        text += QChar(u'\r');
    }
    StartDecoded(std::move(text));
}

// ---- characters ----

QChar THtmlLexer::ReadRaw()
{
    // The end marker stays in place, so reading past it keeps giving the end.
    if (m_pos >= m_text.size() - 1)
        return EofChar;
    return m_text.at(m_pos++);
}

QChar THtmlLexer::ReadNormalised()
{
    QChar c;
    if (m_hasPushed) {
        c = m_pushed;
        m_hasPushed = false;
    } else {
        c = ReadRaw();
    }
    if (c == u'\n' || c == u'\r') {
        const QChar c2 = ReadRaw();
        const QChar pair = (c == u'\n') ? QChar(u'\r') : QChar(u'\n');
        if (c2 != pair) {
            m_pushed = c2;
            m_hasPushed = true;
        }
        c = QChar(u'\r');
    } else if (c == u'\t') {
        c = QChar(u' ');
    }
    return c;
}

void THtmlLexer::TakeNormalised()
{
    Ch = ReadNormalised();
    UpCh = kv::ascii::toUpper(Ch);
}

void THtmlLexer::SkipComment()
{
    // "<!" has been read. A "--" comment ends at "--" followed by optional blanks and ">"; any other
    // declaration ends at the next ">".
    auto take = [this] {
        TakeNormalised();
        if (Ch == EofChar)
            throw EParseError(u"Open Comment at End of HTML File"_s);
    };
    take();
    bool comment = false;
    if (Ch == u'-') {
        take();
        comment = Ch == u'-';
    }
    if (!comment) {
        while (Ch != u'>')
            take();
        return;
    }
    for (;;) {
        while (Ch != u'-')
            take();
        take();
        if (Ch != u'-')
            continue;
        while (Ch == u'-')
            take();
        while (Ch == u' ' || Ch == u'\r')
            take();
        if (Ch == u'>')
            return;
    }
}

void THtmlLexer::NextChar()
{
    for (;;) {
        TakeNormalised();
        if (Ch != u'<')
            return;
        QChar next;
        if (m_hasPushed) {
            next = m_pushed;
            m_hasPushed = false;
        } else {
            next = ReadRaw();
        }
        if (next != u'!') {
            m_pushed = next;
            m_hasPushed = true;
            return;
        }
        try {
            SkipComment();
        } catch (const EParseError &) {
            // The text read before the comment is still given: the error comes with the next token.
            m_openComment = true;
            m_pos = m_text.size() - 1;
            m_hasPushed = false;
            Ch = UpCh = EofChar;
            return;
        }
    }
}

void THtmlLexer::CheckEnd()
{
    if (m_openComment)
        throw EParseError(u"Open Comment at End of HTML File"_s);
    Sy = EofSy;
}

void THtmlLexer::SkipBlanks()
{
    while (Ch == u' ' || Ch == u'\r')
        NextChar();
}

// ---- tokens ----

void THtmlLexer::ReadEntity(QString &out)
{
    // Ch is "&".
    NextChar();
    if (Ch == u'#') {
        NextChar();
        const bool hex = UpCh == u'X';
        QString digits;
        if (hex)
            NextChar();
        const int maxDigits = hex ? 6 : 7;
        quint32 value = 0;
        while (digits.size() < maxDigits && (hex ? kv::ascii::hexValue(Ch) >= 0 : kv::ascii::isDigit(Ch))) {
            value = value * (hex ? 16 : 10) + quint32(hex ? kv::ascii::hexValue(Ch) : Ch.unicode() - '0');
            digits += Ch;
            NextChar();
        }
        const QString written = (hex ? u"&#x"_s : u"&#"_s) + digits;
        if (hex ? kv::ascii::hexValue(Ch) >= 0 : kv::ascii::isDigit(Ch)) {
            out += written; // too many digits: the rest stays in the input
            return;
        }
        const bool semicolon = Ch == u';';
        if (semicolon)
            NextChar();
        if (!digits.isEmpty() && (value == 9 || value == 10 || value >= 32)) {
            if (value == 9)
                out += QChar(u' ');
            else {
                const char32_t c = NumericReferenceChar(value);
                out += QString::fromUcs4(&c, 1);
            }
            return;
        }
        out += written;
        if (semicolon)
            out += QChar(u';');
        return;
    }
    QString name;
    while (name.size() < kLongestEntityName && kv::ascii::isAlnum(Ch)) {
        name += Ch;
        NextChar();
    }
    if (kv::ascii::isAlnum(Ch)) {
        out += QChar(u'&') + name;
        return;
    }
    const bool semicolon = Ch == u';';
    if (semicolon)
        NextChar();
    const QByteArray key = name.toLatin1();
    const auto end = std::end(kEntities);
    const auto it = std::lower_bound(std::begin(kEntities), end, key, [](const EntityRow &row, const QByteArray &k) {
        return std::strcmp(row.name, k.constData()) < 0;
    });
    if (!name.isEmpty() && it != end && key == it->name) {
        out += QString::fromUcs4(&it->code, 1);
        return;
    }
    out += QChar(u'&') + name;
    if (semicolon)
        out += QChar(u';');
}

bool THtmlLexer::ReadAttribute(bool collect)
{
    SkipBlanks();
    if (!kv::ascii::isUpper(UpCh))
        return false;
    TAttribute attr;
    // A name begun with a letter runs on over letters, digits and the joiners of today's names
    // ("data-src", "aria-label", "xml:lang"): read up to A-Z only, the attributes after such a name
    // (a link's HREF, an image's SRC) would be lost with the rest of the tag.
    const auto inName = [this] {
        return kv::ascii::isUpper(UpCh) || kv::ascii::isDigit(Ch) || Ch == u'-' || Ch == u'_' || Ch == u':'
            || Ch == u'.';
    };
    while (inName()) {
        if (attr.Name.size() < MaxTokenText)
            attr.Name += UpCh;
        NextChar();
    }
    attr.Which = AttrSymbolByName(attr.Name);
    SkipBlanks();
    attr.Value = attr.Which == BorderSy ? 1 : 0;
    if (Ch == u'=') {
        NextChar();
        SkipBlanks();
        if (Ch == u'"' || Ch == u'\'') {
            const QChar quote = Ch;
            NextChar();
            QString text;
            while (Ch != EofChar && Ch != u'>' && Ch != quote) {
                if (Ch == u'&') {
                    ReadEntity(text);
                    continue;
                }
                if (Ch != u'\r')
                    text += Ch;
                NextChar();
            }
            if (Ch == quote)
                NextChar();
            attr.Str = TrimBlanks(text);
            QString number = attr.Str;
            if (number.endsWith(u'%'))
                number.chop(1);
            bool ok = false;
            const int n = number.toInt(&ok);
            attr.Value = ok ? n : 0;
        } else if (Ch == u'+' || Ch == u'-' || kv::ascii::isDigit(Ch)) {
            QString text;
            while (Ch != u' ' && Ch != u'\r' && Ch != EofChar && Ch != u'%' && Ch != u'>') {
                text += Ch;
                NextChar();
            }
            SkipBlanks();
            bool ok = false;
            const int n = text.toInt(&ok);
            attr.Value = ok ? n : 0;
            if (Ch == u'%') {
                text += Ch;
                NextChar();
            }
            attr.Str = text;
        } else {
            QString text;
            while (Ch != u' ' && Ch != u'\r' && Ch != EofChar && Ch != u'>') {
                text += Ch;
                NextChar();
            }
            attr.Str = text;
        }
    }
    if (collect)
        Attributes.append(std::move(attr));
    return true;
}

void THtmlLexer::ReadTag()
{
    // Ch is "<".
    NextChar();
    bool endTag = false;
    if (Ch == u'/') {
        endTag = true;
        NextChar();
    }
    Sy = UnlistedTagSy;
    Tag = NoTag;
    // Listed names are at most 10 letters: a longer name is only skipped.
    QChar name[11];
    qsizetype length = 0;
    while (kv::ascii::isUpper(UpCh)) {
        if (length < qsizetype(std::size(name)))
            name[length] = UpCh;
        ++length;
        NextChar();
    }
    const QStringView nameView(name, std::min<qsizetype>(length, std::size(name)));
    HtmlTag tag = length <= 10 ? tagIndex().find(nameView) : NoTag;
    RawContent raw = RawNone;
    if (length <= 10 && !endTag)
        raw = rawContentOf(nameView);
    if (length <= 10 && (nameView == u"LISTING" || (endTag && nameView == u"XMP")))
        tag = PreTag; // LISTING is read as PRE; a stray XMP end tag ends a PRE like one
    const bool sectioning = tag == NoTag && length <= 10 && isSectioningBlock(nameView);
    if (sectioning)
        tag = DivTag;
    if (tag != NoTag && (!endTag || tag < TagsWithEnd)) {
        Sy = endTag ? EndTagSy : StartTagSy;
        Tag = tag;
    }
    SkipBlanks();
    HeadingLevel = 0;
    if (Tag == HTag && Ch.unicode() >= '1' && Ch.unicode() <= '6') {
        HeadingLevel = Ch.unicode() - '0';
        NextChar();
    }
    const bool collect = Sy == StartTagSy && TagCollectsAttributes(Tag);
    if (collect)
        Attributes.clear();
    while (ReadAttribute(collect)) {
    }
    QChar last;
    while (Ch != u'>' && Ch != EofChar) {
        last = Ch;
        NextChar();
    }
    // The sectioning elements take no alignment: only DIV's ALIGN is honoured.
    if (sectioning && collect)
        Attributes.clear();
    // A hidden element written as "<x/>" has no content.
    if (raw == RawHidden && last == u'/')
        raw = RawNone;
    RawText.resize(0);
    RawPre = false;
    if (raw == RawNone) {
        // TEXTAREA content is read as text from its first character on (a comment there is text).
        if (Ch == u'>' && Sy == StartTagSy && Tag == TextAreaTag)
            TakeNormalised();
        else if (Ch == u'>')
            NextChar();
        return;
    }
    // Script, style and the like hold raw text up to their own end tag: nothing in it is markup.
    // XMP and PLAINTEXT show theirs as preformatted text; TITLE keeps its text with references read.
    if (raw == RawPreformatted) {
        Sy = StartTagSy;
        Tag = PreTag;
        RawPre = true;
    }
    if (Ch == u'>')
        TakeNormalised();
    const bool keep = raw != RawHidden;
    const bool toEnd = nameView == u"PLAINTEXT";
    // An SVG may hold SVGs: the content ends at the end tag of the outermost one.
    const bool nests = nameView == u"SVG";
    int depth = 1;
    for (;;) {
        if (Ch == EofChar)
            return;
        if (nests && Ch == u'<' && AtTagOf(nameView, false))
            ++depth;
        if (Ch == u'<' && !toEnd && AtTagOf(nameView, true) && --depth == 0) {
            TakeNormalised(); // "/"
            for (qsizetype i = 0; i <= nameView.size(); ++i)
                TakeNormalised();
            while (Ch != u'>' && Ch != EofChar)
                TakeNormalised();
            if (Ch == u'>')
                NextChar();
            return;
        }
        if (!keep) {
            TakeNormalised();
            continue;
        }
        if (raw == RawReferences && Ch == u'&') {
            ReadEntity(RawText);
            continue;
        }
        RawText += Ch;
        TakeNormalised();
    }
}

bool THtmlLexer::AtTagOf(QStringView upperName, bool endTag) const
{
    // Ch is "<"; the characters after it are the pushed one, if any, then the rest of the text.
    auto peek = [this](qsizetype i) -> QChar {
        if (m_hasPushed) {
            if (i == 0)
                return m_pushed;
            --i;
        }
        const qsizetype at = m_pos + i;
        return at < m_text.size() ? m_text.at(at) : EofChar;
    };
    qsizetype from = 0;
    if (endTag) {
        if (peek(0) != u'/')
            return false;
        from = 1;
    }
    for (qsizetype i = 0; i < upperName.size(); ++i)
        if (kv::ascii::toUpper(peek(from + i)) != upperName[i])
            return false;
    const QChar after = peek(from + upperName.size());
    return after == u'>' || after == u'/' || after == u' ' || after == u'\t' || after == u'\r' || after == u'\n'
        || after == u'\f' || after == EofChar;
}

void THtmlLexer::ReadTextRun()
{
    Sy = TextSy;
    while (LCToken.size() < MaxTextRun) {
        const char16_t u = Ch.unicode();
        if ((u < 32 && u != u'\r') || u == u'&' || u == u'<' || u == u'>')
            break;
        if (!Verbatim && (u == u' ' || u == u'\r')) {
            LCToken += QChar(u' ');
            NextChar();
            SkipBlanks();
            continue;
        }
        LCToken += Ch;
        NextChar();
    }
    if (LCToken.isEmpty()) {
        // A ">" or a control character outside a tag.
        Sy = StraySy;
        LCToken = Ch;
        NextChar();
    }
}

void THtmlLexer::NextToken()
{
    LCToken.resize(0);
    Tag = NoTag;
    if (Ch == EofChar) {
        CheckEnd();
        return;
    }
    if (Ch == u'<') {
        ReadTag();
        return;
    }
    if (Ch == u'&') {
        Sy = TextSy;
        ReadEntity(LCToken);
        return;
    }
    ReadTextRun();
}

void THtmlLexer::NextTextAreaToken()
{
    LCToken.resize(0);
    Tag = NoTag;
    if (Ch == EofChar) {
        CheckEnd();
        return;
    }
    // The content is text up to the end tag: comments and what looks like a tag are kept whole.
    if (Ch == u'\r') {
        Sy = LineEndSy;
        TakeNormalised();
        return;
    }
    if (Ch == u'<') {
        // What looks like a tag ends before a further "<" (which may start the end tag) and is cut
        // at the longest tag text; the rest follows as further tokens.
        do {
            LCToken += Ch;
            TakeNormalised();
        } while (Ch != u' ' && Ch != u'\r' && Ch != u'>' && Ch != u'<' && Ch != EofChar
                 && LCToken.size() < MaxTokenText);
        if (LCToken.compare(u"</textarea"_s, Qt::CaseInsensitive) == 0) {
            Sy = TextAreaEndSy;
            Tag = TextAreaTag;
        } else {
            Sy = UnlistedTagSy;
        }
        return;
    }
    Sy = TextSy;
    while (LCToken.size() < MaxTextRun && Ch != u'\r' && Ch != u'<' && Ch != EofChar) {
        LCToken += Ch;
        TakeNormalised();
    }
}
