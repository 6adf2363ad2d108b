#pragma once
// The managers of the language knowledge: TElementSyntaxManager (elements, attributes, CSS
// properties, colours, entities) and TScriptSyntaxManager (script keywords and objects), both filled
// from the compiled syntax file, and TTagColourManager (tag highlighting colours, from a readable
// file).
//
// Look-ups go through hash tables keyed without regard to ASCII letter case (JavaScript names:
// exactly) and make no string of the name asked for.

#include <QHash>

#include <memory>
#include <vector>

#include "components/syntaxmanagers.h"
#include "syntax/syntaxdata.h"

namespace kv::syntax {
// The compiled syntax file of the program folder (per-user copy first, else the default one).
QString DefaultSyntaxFile();

// Registers the creators of the element-syntax, script-syntax and tag-colour managers with the
// components library (CoElementSyntaxManager and so on).
void RegisterSyntaxManagers();
} // namespace kv::syntax

class TElementSyntaxManager : public IElementSyntaxManager {
public:
    TElementSyntaxManager();
    ~TElementSyntaxManager() override;

    // On failure the manager keeps what it had loaded before.
    void Load(const QString &path) override;
    // Takes the data directly (what Load does after reading the file).
    void LoadData(const kv::syntax::SyntaxData &data);
    bool IsLoaded() const override { return m_state != nullptr; }
    void SetFilter(const QString &filter) override;
    QString GetFilter() const override { return m_filter; }

    // TElementInfo::Attributes lists every attribute the element can have; FindAttribute and the
    // completion apply the filter to them (IsKnown). FindAttribute also knows the custom data
    // attributes ("data-…") and the accessibility attributes ("aria-…") of the current standard on
    // every element, as one generic attribute each.
    const TElementInfo *FindElement(QStringView name) const override;
    QList<const TElementInfo *> Elements() const override;
    const TAttributeInfo *FindAttribute(const TElementInfo &element, QStringView name) const override;
    bool IsValidValue(const TAttributeInfo &attribute, QStringView value) const override;

    const TCssPropertyInfo *FindCssProperty(QStringView name) const override;
    QList<const TCssPropertyInfo *> CssProperties() const override;

    QList<QPair<QString, QString>> NamedColours() const override;
    QString EntityText(QStringView name) const override;

    // Whether an element or attribute of these standards counts under the current filter.
    bool IsKnown(quint8 standards) const;
    // The "#rrggbb" of a named colour; empty when the name is not one.
    QString ColourValue(QStringView name) const;
    // The entity names, in the order of the file.
    QStringList EntityNames() const;

private:
    enum class Mode { Any, Html4, Html5 };
    struct State;
    std::unique_ptr<State> m_state;
    QString m_filter = QStringLiteral("ANY");
    Mode m_mode = Mode::Any;
};

class TScriptSyntaxManager : public IScriptSyntaxManager {
public:
    TScriptSyntaxManager();
    ~TScriptSyntaxManager() override;

    // Reads the script part of a compiled file (the syntax file or the script syntax file); on
    // failure the manager keeps what it had.
    void Load(const QString &path) override;
    void LoadData(const kv::syntax::SyntaxData &data);
    bool IsLoaded() const { return m_state != nullptr; }

    // Each object follows the filter its data names (its language's, the DOM's or the ASP's): under
    // a rule, only the objects whose rules include it are found (FindObject, GlobalObjects); a rule
    // that none of that filter's objects names narrows nothing. Keywords follow their language's
    // filter the same way (IsKeyword, Keywords), against the rules the keywords name.
    void SetFilter(TScriptLanguage language, const QString &filter) override;
    void SetAspFilter(const QString &filter) override { m_aspFilter = filter; }
    QString GetFilter(TScriptLanguage language) const { return m_filters[int(language)]; }
    QString GetAspFilter() const { return m_aspFilter; }
    void SetDomFilter(const QString &filter) override { m_domFilter = filter; }
    QString GetDomFilter() const { return m_domFilter; }

    bool IsKeyword(TScriptLanguage language, QStringView word) const override;
    QStringList Keywords(TScriptLanguage language) const override;
    const TScriptObject *FindObject(TScriptLanguage language, QStringView name) const override;
    QList<const TScriptObject *> GlobalObjects(TScriptLanguage language) const override;

    // Whether the object counts under the filter that decides it.
    bool IsKnown(TScriptLanguage language, const TScriptObject &object) const;

private:
    QString FilterOf(TScriptLanguage language, const TScriptObject &object) const;
    bool IsKnownKeyword(TScriptLanguage language, qsizetype index) const;
    struct State;
    std::unique_ptr<State> m_state;
    QString m_filters[2] = {QStringLiteral("ANY"), QStringLiteral("ANY")};
    QString m_aspFilter = QStringLiteral("ANY");
    QString m_domFilter = QStringLiteral("ANY");
};

// Tag colour file: readable text, one setting a line; blank lines and lines starting with "#" are
// comments. A category is a section; its settings are the text colour and the background colour
// ("#rrggbb", or "default" for the editor's own; a setting left out is not part of the style) and
// its tags, in order, separated by commas:
//
//     [Forms]
//     Text = default
//     Background = #ffff00
//     Tags = form, input
//
// A line "<tag> = #rrggbb" before the first section (the file of earlier versions) puts the tag
// into a category named after the colour, with that text colour. Tag names are saved in lower case.
class TTagColourManager : public ITagColourManager, public ITagColourCategories {
public:
    // A missing file empties the manager; a file that cannot be read or holds a line that is not a
    // tag colour throws EFileError and leaves the colours as they were.
    void Load(const QString &path) override;
    // Written atomically; throws EFileError when it cannot be.
    void Save(const QString &path) const override;
    void Clear() override
    {
        m_categories.clear();
        m_index.clear();
    }
    // No category holds a tag.
    bool IsEmpty() const override;
    // The text colour of the tag's category (when the category sets one).
    QColor ColourOf(QStringView tagName) const override;
    QColor BackgroundOf(QStringView tagName) const override;
    // The tag moves into the category named after the colour (made with that text colour when
    // missing); an invalid colour takes the tag out of its category. A name the file could not hold
    // (empty, or with a blank, ",", "=", "<", ">", "[", "]" or "#") is ignored.
    void SetColour(const QString &tagName, const QColor &colour) override;
    ITagColourCategories *Categories() override { return this; }

    int CategoryCount() const override { return int(m_categories.size()); }
    QString CategoryName(int index) const override;
    QStringList CategoryTags(int index) const override;
    TTagCategoryStyle CategoryStyle(int index) const override;
    void SetCategoryStyle(int index, const TTagCategoryStyle &style) override;
    int CategoryOf(QStringView tagName) const override;
    int CreateCategory(const QString &name) override;
    void RemoveCategory(int index) override;
    // A name the file could not hold is ignored.
    void AddTag(const QString &tagName, int category) override;
    void RemoveTag(QStringView tagName) override;

private:
    struct Category {
        QString Name;
        QStringList Tags; // lower case
        TTagCategoryStyle Style;
    };
    const Category *categoryOf(QStringView tagName) const;
    void reindex();
    std::vector<Category> m_categories;
    kv::syntax::FoldedMap<int> m_index; // tag -> category

};
