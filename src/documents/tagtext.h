#pragma once
// Helpers on tag texts held in strings: the kind of a tag fragment for menus, hints and the
// tag-editing commands, whether a text is one tag, and taking duplicate tags out when a tag pair is
// applied to a selection that already carries it.

#include <QString>

// The kind name of the first known tag in the fragment ("Image", "Hypertext Link", "Table", ...),
// or an empty text. Tag names are known by their start ("<p" also names a PRE tag) and only when a
// ">" follows somewhere after them; letters compare ignoring ASCII case.
QString ClassifyTagText(const QString &fragment);

// True when the fragment's kind is one that the tag-editing dialogs edit.
bool IsEditableTagKind(const QString &fragment);

// True when the text begins with "<" and ends with ">".
bool IsTag(const QString &text);

// head holds a start tag and the selected text, tail the end tag. When the selection already holds
// copies of the outer start tag or end tag (ignoring ASCII case), every copy is taken out of the text
// between them and head becomes that text; when copies of the end tag were taken out, tail becomes
// empty too. Returns whether anything was taken out; head and tail are unchanged otherwise.
bool UnwrapTagPair(QString &head, QString &tail);

// Every occurrence of pattern in text replaced by replacement, left to right; the search goes on
// after each inserted replacement, so inserted text is never searched again. With ignoreCase the
// pattern is found ignoring ASCII case and the untouched parts keep theirs. An empty pattern leaves
// the text as it is.
void ReplaceAllText(const QString &text, const QString &pattern, const QString &replacement, QString &result,
                    bool ignoreCase);
