#pragma once
// Whole-selection and whole-document edits: smart and table paste, strip tags, case, slash and
// carriage-return conversions, and local links between absolute (file URL) and relative form.
// Each command changes the document in one undo step.

#include "editing/edittarget.h"

#include <QString>

#include <functional>
#include <optional>

namespace kv::editing {

// Clipboard text re-flowed: leading white space of each line dropped, single line breaks joined
// by a blank, a run of blank lines kept as one paragraph break ("\r\n\r\n"); the result ends in a
// blank. The text may hold any characters (no placeholder is used).
QString SmartPasteText(const QString &clipboardText);
// Rows at line breaks, cells at TABs: an upper-case TABLE with one TR per row and one TD per cell.
QString TextToTable(const QString &text);
// Each blank-separated word with its first letter upper-cased and the rest lower-cased (A-Z only).
QString TitleCaseText(const QString &text);

void SmartPaste(IEditTarget &target, const QString &clipboardText);
void PasteAsTable(IEditTarget &target, const QString &clipboardText);
void ConvertToTitleCase(IEditTarget &target);

// Deletes every tag ("<" through the next ">") in one undo step named "Strip Tags".
void StripTags(TKVDocument &document);
// Every occurrence of find (ASCII case ignored) replaced by replace, or deleted without one; one
// undo step named description. Answers the count.
qsizetype ReplaceAllIn(TKVDocument &document, const QString &find, const std::optional<QString> &replace,
                       const QString &description = QString());
qsizetype ConvertBackslashes(TKVDocument &document);
// What a conversion of the whole document tells the user: "Document Formatted: n changes were made."
// or, for 0, "No changes were made to the current document.".
QString CountMessage(qsizetype count);
// The whole document's carriage returns (line feeds stay), or the selection's (answers 0).
qsizetype RemoveCarriageReturns(IEditTarget &target, bool selection);
// The selection lower- or upper-cased.
void ConvertSelectionCase(IEditTarget &target, bool lower);

// Asks whether to save a document whose file does not exist yet; true when it exists afterwards.
using SaveQuery = std::function<bool()>;

// Every "file:///" URL inside double quotes in the selection (the whole document without one)
// becomes the path relative to the document's file, with "/" separators. Answers the count.
int MakeLinksRelative(IEditTarget &target, const SaveQuery &save);
// The selected relative reference (or a file URL) becomes a file URL resolved against the
// document's folder. False with a message when it cannot.
bool MakeLinkAbsolute(IEditTarget &target, const SaveQuery &save);

} // namespace kv::editing
