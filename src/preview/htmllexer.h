#pragma once
// The HTML engine's lexer: characters (line ends folded, comments skipped), tokens (tags with their
// attributes, text runs, character references), TEXTAREA content and colour values.

#include "platform/exception.h"
#include "preview/htmlutils.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

// Raised for a comment or declaration that is still open at the end of the input.
class EParseError : public Exception {
public:
    using Exception::Exception;
};

// The listed tags, in table order. The first 44 (HtmlRootTag .. DivTag) also have an end symbol. DivTag
// also stands for the sectioning elements (SECTION, ARTICLE, NAV, ...), which are blocks like it.
enum HtmlTag : int {
    HtmlRootTag, TitleTag, BodyTag, HeadTag, BTag, ITag, HTag, EmTag, StrongTag, UTag, CiteTag, VarTag, TTTag,
    CodeTag, KbdTag, SampTag, OLTag, ULTag, DirTag, MenuTag, DLTag, ATag, AddressTag, BlockQuoteTag, PreTag,
    CenterTag, TableTag, TDTag, THTag, CaptionTag, FormTag, TextAreaTag, SelectTag, OptionTag, FontTag,
    SubTag, SupTag, BigTag, SmallTag, PTag, MapTag, FrameSetTag, NoFramesTag, DivTag,
    LITag, BRTag, HRTag, DDTag, DTTag, ImgTag, BaseTag, TRTag, ButtonTag, InputTag, SelectedTag, BaseFontTag,
    AreaTag, FrameTag, PageTag,
    TagCount,
    NoTag = -1
};
inline constexpr int TagsWithEnd = 44;

// The kind of the current token. A listed tag is StartTagSy or EndTagSy with Token::tag set.
enum HtmlSymbol : int {
    EofSy,         // end of input
    TextSy,        // a text run or a character reference
    StraySy,       // a ">" or control character outside a tag; the parser ignores it
    UnlistedTagSy, // a tag that is not in the table (or the end tag of one without an end symbol)
    StartTagSy,
    EndTagSy,
    LineEndSy,     // TEXTAREA content only
    TextAreaEndSy, // "</textarea", TEXTAREA content only
};

// Upper-case name of a listed tag ("H" for the headings).
QString HtmlTagName(HtmlTag tag);
// The listed tag of an upper-case name, or NoTag.
HtmlTag HtmlTagByName(const QString &upperName);
// Whether a start tag of this name empties the attribute list and collects its own attributes.
bool TagCollectsAttributes(HtmlTag tag);

// The colour value of BODY, FONT and table attributes: a colour name or a hexadecimal number with an
// optional "#" anywhere. False when it is not understood.
bool ParseColor(const QString &value, QColor &colour);

// Turns the bytes of a page into text: by its byte-order mark, else by the charset it is declared in
// (the one given, typically from an HTTP header, then a META charset near the start), else as UTF-8
// when the bytes are valid UTF-8, else as Windows-1252.
QString DecodeHtmlBytes(const QByteArray &bytes, const QString &declaredCharset = QString());
// The code point a numeric reference stands for: 128-159 map as Windows-1252, values that are no
// character (surrogates, beyond U+10FFFF) give U+FFFD.
char32_t NumericReferenceChar(quint32 value);

class THtmlLexer {
public:
    static constexpr QChar EofChar = QChar(26);
    static constexpr int MaxTokenText = 150;
    static constexpr int MaxTextRun = 100;

    // The sources. A file is read whole and decoded by DecodeHtmlBytes; a file that can not be opened
    // raises EFileError. A list of lines gives each line followed by a line end.
    void StartFile(const QString &fileName, const QString &declaredCharset = QString());
    void StartBuffer(const QByteArray &bytes, const QString &declaredCharset = QString());
    void StartText(const QString &text);
    void StartLines(const QStringList &lines);

    void NextChar();
    void SkipBlanks();
    void NextToken();
    void NextTextAreaToken();
    // At the end of the input: raises EParseError when the input ended inside a comment, else sets EofSy.
    void CheckEnd();

    // The state the parser reads.
    HtmlSymbol Sy = EofSy;
    HtmlTag Tag = NoTag;     // the tag of StartTagSy and EndTagSy
    QString LCToken;         // token text
    int HeadingLevel = 0;
    TAttributeList Attributes;
    QChar Ch = EofChar;      // current character as read
    QChar UpCh = EofChar;    // its upper-case copy (A-Z folded only)
    bool Verbatim = false;
    // After a TITLE start tag: its text, references read. After an XMP or PLAINTEXT start tag (given
    // as a PRE start with RawPre set): its text as written, line ends as CR.
    QString RawText;
    bool RawPre = false;

private:
    void StartDecoded(QString &&text);
    QChar ReadRaw();
    QChar ReadNormalised();
    void TakeNormalised();
    void SkipComment();
    bool ReadAttribute(bool collect);
    void ReadEntity(QString &out);
    void ReadTag();
    // Whether the text after the current "<" is the start or end tag of the name.
    bool AtTagOf(QStringView upperName, bool endTag) const;
    void ReadTextRun();

    QString m_text;
    qsizetype m_pos = 0;
    QChar m_pushed;
    bool m_hasPushed = false;
    bool m_openComment = false;
};
