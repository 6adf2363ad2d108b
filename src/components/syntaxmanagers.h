#pragma once
// The knowledge of the languages that the experts, the completion engine and the error generator
// share: the element-syntax manager (HTML elements and attributes, CSS properties, loaded from the
// compiled syntax file "Syntax/Syntax.bin"), the script syntax manager (JavaScript and VBScript
// keywords and the browser and server objects with their members) and the tag-colour manager (the
// colours of tag highlighting, loaded from the tag-colour file).
//
// Names compare ASCII-case-insensitively. Pointers handed out stay valid until the next Load.

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStringView>

// How an element's end tag is written.
enum class TEndTagRule : quint8 {
    Required, // <p>…</p> must be closed (a missing end tag is a finding)
    Optional, // the end tag may be left out (li, td, p in HTML 4.01 …)
    Forbidden // an empty element: no end tag at all (br, img …)
};

// What kind of value an attribute or a CSS property takes; drives validation and completion.
enum class TValueType : quint8 {
    Text,     // any text
    Enum,     // one of Values
    Boolean,  // a bare attribute (checked, selected …); the only value allowed is its own name
    Number,   // an integer
    Length,   // a number or a percentage ("50", "50%")
    Colour,   // a colour name or #rrggbb
    Url,      // a link
    Script,   // event handler or script text
    Style,    // an inline style sheet
    Keywords  // CSS: keywords from Values, or numbers, lengths, colours or other free values
};

// Which standards define an element or an attribute (bit set).
enum TStandardFlag : quint8 {
    sfHtml401 = 1,
    sfXhtml10 = 2,
    sfHtml5 = 4,
    sfDeprecated = 8, // defined, but deprecated in HTML 4.01 or obsolete in the current standard
    sfExtension = 16  // a common browser extension outside the standards
};

struct TAttributeInfo {
    QString Name;        // lower case
    QString Description; // one line
    TValueType Type = TValueType::Text;
    QStringList Values;  // the enumerated values, lower case (Enum); the usual values (Text)
    quint8 Standards = 0;
    bool Required = false; // must be present on its element (img alt, …)
    // The elements completion offers it on (empty: every element that has it). Event attributes
    // are global in the current standard, so every element takes them, but most events fire on a
    // few elements only (onsubmit on form).
    QStringList OfferedOn;
    // Known, but left out of the lists the user picks from (the HTML Tags panel).
    bool NotListed = false;
    QStringList NotListedValues; // those of Values that the lists leave out
};

struct TElementInfo {
    QString Name;        // lower case
    QString Description; // one line
    TEndTagRule EndTag = TEndTagRule::Required;
    quint8 Standards = 0;
    bool Block = false;  // a block-level element (line structure of the page)
    QList<const TAttributeInfo *> Attributes; // its own attributes and the global and event ones
    // Those of Attributes that the element has for itself, not as one of the global and event
    // attributes every element shares; in the order the syntax data names them for the element.
    QList<const TAttributeInfo *> OwnAttributes;
    // Known, but left out of the lists the user picks from (the HTML Tags panel).
    bool NotListed = false;
};

struct TCssPropertyInfo {
    QString Name;        // lower case
    QString Description; // one line
    TValueType Type = TValueType::Keywords;
    QStringList Values;  // keywords, lower case
    bool Inherited = false;
};

class IElementSyntaxManager {
public:
    virtual ~IElementSyntaxManager() = default;
    // Loads the compiled syntax file. Throws EFileError when it cannot be read or is not one.
    virtual void Load(const QString &path) = 0;
    virtual bool IsLoaded() const = 0;
    // Narrows what counts as known: "ANY" (everything), "HTML4" (HTML 4.01 and XHTML 1.0 without
    // extensions), "HTML5" (the current standard). Unknown filters act as "ANY".
    virtual void SetFilter(const QString &filter) = 0;
    virtual QString GetFilter() const = 0;

    // Elements, under the current filter. Null when unknown.
    virtual const TElementInfo *FindElement(QStringView name) const = 0;
    virtual QList<const TElementInfo *> Elements() const = 0;
    // An attribute of an element (its own, global or event handler). Null when unknown for it.
    virtual const TAttributeInfo *FindAttribute(const TElementInfo &element, QStringView name) const = 0;
    // Whether a value suits the attribute (enumerations, numbers, lengths, colours, booleans).
    virtual bool IsValidValue(const TAttributeInfo &attribute, QStringView value) const = 0;

    // CSS properties.
    virtual const TCssPropertyInfo *FindCssProperty(QStringView name) const = 0;
    virtual QList<const TCssPropertyInfo *> CssProperties() const = 0;

    // The named colours (name → #rrggbb), in the order of the file.
    virtual QList<QPair<QString, QString>> NamedColours() const = 0;
    // The named character entities (name without & and ; → its characters).
    virtual QString EntityText(QStringView name) const = 0;
};

enum class TScriptLanguage : quint8 { JavaScript, VBScript };

struct TScriptMember {
    QString Name;        // as written in scripts (case kept)
    QString Description; // one line
    bool Method = false;
    QString TypeName;    // the object type it answers ("document.body" → "HTMLElement"), or empty
};

// Which filter decides whether a script object is known: its language's own (the JavaScript or the
// VBScript filter), the document object model's or the Active Server Pages'.
enum class TScriptFilter : quint8 { Language, Dom, Asp };

struct TScriptObject {
    QString Name;        // "document", "window", "Response" …
    QString Description;
    QList<TScriptMember> Members;
    TScriptFilter Filter = TScriptFilter::Language;
    // The filter rules ("ES5", "ASP3" …) under which it is known; empty: under every rule.
    QStringList Standards;
};

class IScriptSyntaxManager {
public:
    virtual ~IScriptSyntaxManager() = default;
    // Loads a compiled file's script knowledge in place of what the manager holds. Throws EFileError
    // when the file cannot be read, is not one, or holds no script knowledge.
    virtual void Load(const QString &path) = 0;
    // The filter options of the main window ("ANY", or a rule of the syntax filters such as "ES5" or
    // "ASP2"): under a rule, only the objects and keywords known under it are found. A rule no
    // object (or, for the keywords, no keyword) names acts as "ANY".
    virtual void SetFilter(TScriptLanguage language, const QString &filter) = 0;
    virtual void SetAspFilter(const QString &filter) = 0;
    // The filter of the document object model's objects.
    virtual void SetDomFilter(const QString &filter) = 0;

    virtual bool IsKeyword(TScriptLanguage language, QStringView word) const = 0;
    virtual QStringList Keywords(TScriptLanguage language) const = 0;
    // Objects known without a declaration (window, document, Response, Request …), and the type of
    // any member's result. Null when unknown. JavaScript names compare exactly, VBScript names
    // ASCII-case-insensitively.
    virtual const TScriptObject *FindObject(TScriptLanguage language, QStringView name) const = 0;
    virtual QList<const TScriptObject *> GlobalObjects(TScriptLanguage language) const = 0;
};

// The display style of a tag category: which parts it sets (Mask bit 1: the text colour, bit 2: the
// background colour) and the colours (an invalid colour: the editor's own).
struct TTagCategoryStyle {
    quint32 Mask = 0;
    QColor Text;
    QColor Back;
    bool operator==(const TTagCategoryStyle &) const = default;
};

// The categories of tag highlighting: named groups of tags that share a display style. A tag
// belongs to one category at most; tag names compare without regard to letter case.
class ITagColourCategories {
public:
    virtual ~ITagColourCategories() = default;
    // In the order they were made (or read).
    virtual int CategoryCount() const = 0;
    virtual QString CategoryName(int index) const = 0;
    // The category's tags, in the order they were added.
    virtual QStringList CategoryTags(int index) const = 0;
    virtual TTagCategoryStyle CategoryStyle(int index) const = 0;
    virtual void SetCategoryStyle(int index, const TTagCategoryStyle &style) = 0;
    // The category holding the tag, -1 when none does.
    virtual int CategoryOf(QStringView tagName) const = 0;
    // Adds a category of that name, kept as given (blanks too); answers its index.
    virtual int CreateCategory(const QString &name) = 0;
    virtual void RemoveCategory(int index) = 0;
    // Adds the tag at the end of the category unless a category holds it already.
    virtual void AddTag(const QString &tagName, int category) = 0;
    // Takes the tag out of whatever category holds it.
    virtual void RemoveTag(QStringView tagName) = 0;
};

class ITagColourManager {
public:
    virtual ~ITagColourManager() = default;
    // Loads the tag-colour file (a missing file: the manager stays empty). Throws EFileError for a
    // file it cannot read.
    virtual void Load(const QString &path) = 0;
    virtual void Save(const QString &path) const = 0;
    // Drops every colour (tag highlighting off).
    virtual void Clear() = 0;
    virtual bool IsEmpty() const = 0;
    // The highlight colour of a tag name; invalid when it has none.
    virtual QColor ColourOf(QStringView tagName) const = 0;
    virtual void SetColour(const QString &tagName, const QColor &colour) = 0;
    // The highlight background of a tag; invalid when it has none.
    virtual QColor BackgroundOf(QStringView) const { return QColor(); }
    // The categories the colours are kept in; none for a manager without them.
    virtual ITagColourCategories *Categories() { return nullptr; }
};
