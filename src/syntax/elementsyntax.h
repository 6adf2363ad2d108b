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

    // Reads the script part of the compiled syntax file; on failure the manager keeps what it had.
    void Load(const QString &path);
    void LoadData(const kv::syntax::SyntaxData &data);
    bool IsLoaded() const { return m_state != nullptr; }

    // The filters are kept for the callers that read them back; every object and keyword of the
    // data counts under each of them.
    void SetFilter(TScriptLanguage language, const QString &filter) override;
    void SetAspFilter(const QString &filter) override { m_aspFilter = filter; }
    QString GetFilter(TScriptLanguage language) const { return m_filters[int(language)]; }
    QString GetAspFilter() const { return m_aspFilter; }

    bool IsKeyword(TScriptLanguage language, QStringView word) const override;
    QStringList Keywords(TScriptLanguage language) const override;
    const TScriptObject *FindObject(TScriptLanguage language, QStringView name) const override;
    QList<const TScriptObject *> GlobalObjects(TScriptLanguage language) const override;

private:
    struct State;
    std::unique_ptr<State> m_state;
    QString m_filters[2] = {QStringLiteral("ANY"), QStringLiteral("ANY")};
    QString m_aspFilter = QStringLiteral("ANY");
};

// Tag colour file: one "<tag> = #rrggbb" a line; blank lines and lines starting with "#" are
// comments. Tag names compare without regard to letter case and are saved in lower case, sorted.
class TTagColourManager : public ITagColourManager {
public:
    // A missing file empties the manager; a file that cannot be read or holds a line that is not a
    // tag colour throws EFileError and leaves the colours as they were.
    void Load(const QString &path) override;
    // Written atomically; throws EFileError when it cannot be.
    void Save(const QString &path) const override;
    void Clear() override { m_colours.clear(); }
    bool IsEmpty() const override { return m_colours.empty(); }
    QColor ColourOf(QStringView tagName) const override;
    // An invalid colour removes the tag's colour. A name the file could not hold (empty, or with a
    // blank, "=", "<", ">" or "#") is ignored.
    void SetColour(const QString &tagName, const QColor &colour) override;

private:
    kv::syntax::FoldedMap<QColor> m_colours;
};
