#pragma once
// The element structure of an HTML text, as the navigation view shows it: every element written in
// the text with its range, its start and end tags, its attributes and its group, built tolerantly.
//
// The tags come from the HTML lexer, so script and style bodies, comments and attribute values hold
// no elements. The tree follows the HTML standard's rules for end tags that may be left out (a P is
// closed by the next block, an LI by the next LI, a cell by the next cell or row, ...); elements the
// text does not write (an implied TBODY, HTML, HEAD or BODY) are not made up. Markup that breaks the
// rules stays in the tree as an error node: an end tag that closes nothing, and an element whose
// required end tag is missing (it ends where its parent ends).

#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

class IElementSyntaxManager;

namespace kv::navigation {

// The element groups of the tag filter.
enum TTagGroup : int {
    tgUnassigned = 0x01,
    tgStructure = 0x02,
    tgMetaData = 0x04,
    tgReplaced = 0x08,
    tgPresentation = 0x10,
    tgProcessing = 0x20,
    tgError = 0x40,
    tgAll = 0x7F,
};

struct TNavElement {
    enum TKind { Element, Comment, Declaration, StrayEndTag };
    TKind Kind = Element;
    QString Name;                 // lower case; "!--" for a comment, "!doctype" and so on
    qsizetype Start = 0;          // the "<" of the start tag
    qsizetype TagEnd = 0;         // just after the start tag
    qsizetype EndTagStart = -1;   // the end tag written in the text, -1 when there is none
    qsizetype EndTagEnd = -1;
    qsizetype End = 0;            // just after the element (its end tag, or where it was closed)
    int Parent = -1;
    QList<int> Children;
    bool Error = false;
    bool SelfClosed = false;      // "/>" or an element without content (BR, IMG, ...)
    QList<QPair<QString, QString>> Attributes; // names lower case, values without their quotes
    int Group = tgUnassigned;     // tgError for an error node
};

class THtmlStructure {
public:
    // Builds the structure of the text; the syntax data, when given, says which elements are empty
    // and which may leave out their end tags (else the HTML standard's lists are used).
    void Parse(QStringView text, const IElementSyntaxManager *syntax = nullptr);
    void Clear();

    const std::vector<TNavElement> &Elements() const { return m_elements; }
    const QList<int> &Roots() const { return m_roots; }

    // The innermost element whose range holds the offset, or -1.
    int ElementAt(qsizetype offset) const;
    // The range of the innermost element holding the offset; false when there is none.
    bool GetElementRange(qsizetype offset, qsizetype &start, qsizetype &end) const;
    // For an offset inside a start tag, the range of its end tag; inside an end tag, the range of its
    // start tag. False when the offset is in no tag or the tag has no partner in the text.
    bool GetMatchingTagRange(qsizetype offset, qsizetype &start, qsizetype &end) const;

    // Follows an edit without parsing the whole text again: the ranges after it move. The edit
    // replaced `removed` (the text that stood at `start`) by `inserted`; `before` is the text just
    // before `start` (two characters are enough). An edit of the text between tags changes nothing
    // else; an edit inside a start tag, after its name, has that tag's attributes read again from
    // `read` (the edited text: start, length), and `changed` gets its element (else -1). Answers
    // false, changing nothing, when the edit may change the structure: it overlaps an end tag, a
    // comment, a declaration or a tag's name, writes or removes a "<" or ">" (or a quote inside a
    // tag), or joins text to a "<" before it. The text must be parsed again then.
    bool FollowTextEdit(qsizetype start, QStringView removed, QStringView inserted, QStringView before,
                        const std::function<QString(qsizetype, qsizetype)> &read = {}, int *changed = nullptr);

    // The filter group of an element name.
    static int GroupOf(QStringView name);

private:
    std::vector<TNavElement> m_elements;
    QList<int> m_roots;
};

} // namespace kv::navigation
