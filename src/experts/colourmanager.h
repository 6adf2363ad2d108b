#pragma once
// The colour manager of a language document: its style list, its marker styles, and the colour
// file that keeps them ("SyntaxColoring/<language>syntax.col").
//
// Every language has the same style list (one entry per kind of text below); the token kinds map to
// it through StyleOfKind. Tag highlighting gives each tag colour a style of its own, appended after
// the fixed list when first used (TagColourStyle); those styles are not saved.
//
// Colour file format (UTF-8 text, one setting per line; blank lines and lines starting with ";"
// are ignored; section and setting names compare case-insensitively):
//
//     [Styles]
//     Tag=#0000FF,default,bold
//     Comment=#C0C0C0,default,italic
//     [Markers]
//     Marker3=9,#FF0000,8
//
// A style line is Name=foreground,background followed by any of the flags bold, italic, underline,
// curly (a wavy underline) and mask=N (the parts of the style that are set, TSyntaxStyle::Mask;
// written only when it differs from the style's own, a line without it keeps the style's own); a
// colour is "#RRGGBB" or "default" (the view's own). The styles' descriptions are the manager's
// and are not kept in the file. A marker line is MarkerN=mask,colour,effects
// with the mask and effects of TMarkerStyle as numbers. Names the manager does not know are skipped;
// a malformed line makes Load fail and leaves the colours as they were.

#include "components/languageexpert.h"
#include "experts/lexers.h"
#include "platform/exception.h"

#include <functional>

// Raised for a style or marker index out of range.
class EExpertError : public Exception {
public:
    using Exception::Exception;
};

namespace kv::styles {
enum TStyleIndex : int {
    Text,
    Tag,
    Attribute,
    String,
    Comment,
    Entity,
    Number,
    Keyword,
    Operator,
    Colour,
    Url,
    Script,
    ServerScript,
    CssSelector,
    CssProperty,
    CssValue,
    Invalid,
    Declaration,
    Count
};
} // namespace kv::styles

// The style list entry of a token kind.
int StyleOfKind(int kind);

class TColourManager : public IColourManager {
public:
    static constexpr int MarkerCount = 4;

    explicit TColourManager(TExpertLanguage language);

    int GetStyleCount() const override { return int(m_styles.size()); }
    TSyntaxStyle GetStyle(int index) const override;
    void SetStyle(int index, const TSyntaxStyle &style) override;
    TMarkerStyle GetMarkerStyle(int index) const override;
    void SetMarkerStyle(int index, const TMarkerStyle &style) override;
    void ApplyStyles() override;
    void Load(const QString &path) override;
    void Save(const QString &path) const override;

    // The style of tag names highlighted in these colours (made on first use; an invalid colour
    // keeps the tag style's own).
    int TagColourStyle(const QColor &colour, const QColor &background = QColor());
    // Told when ApplyStyles makes the styles take effect (the expert repaints its views).
    std::function<void()> OnApply;

    // The default style list and marker styles (what a missing colour file leaves).
    static QList<TSyntaxStyle> DefaultStyles();
    static QList<TMarkerStyle> DefaultMarkers();

private:
    TExpertLanguage m_language;
    QList<TSyntaxStyle> m_styles;
    QList<TMarkerStyle> m_markers;
    QList<std::pair<std::pair<QRgb, QRgb>, int>> m_tagStyles;
};
