#pragma once
// Putting markup into the active document: the tag insertion every dialog and panel goes through,
// the direct tag commands (bold, italic, headings, line break, paragraph ...), the plain-text
// insertions, the link and image tags built for files, and the BODY and HEAD accessors.
//
// Each command changes the document in one undo step named after the command.

#include "editing/edittarget.h"

#include <QString>

class QDateTime;
class QLocale;

namespace kv::editing {

// Wrapping commands pass the opening tag followed by the selected text as open and the closing tag
// as close; inserting commands pass the finished text as open and an empty close. Unless noUnwrap,
// a selection that already carries the pair loses it instead (Bold over a STRONG element around x
// leaves x). A selection ends up selecting the new text; with no selection and two tags the caret
// lies between them, else after the text.
void InsertTag(IEditTarget &target, QString open, QString close, bool noUnwrap = false);
// The selection followed by the text; the caret after it, or the selection extended over it.
void AppendAfterSelection(IEditTarget &target, const QString &text);

// The tag pair around the selection through InsertTag.
void WrapSelection(IEditTarget &target, const QString &openTag, const QString &closeTag);
void InsertBoldTags(IEditTarget &target, bool strongTag);
void InsertItalicTags(IEditTarget &target, bool emTag);
void InsertUnderlineTags(IEditTarget &target);
void InsertCenterTags(IEditTarget &target);
void InsertParagraphTags(IEditTarget &target, bool paraContainer);
void InsertNonBreakingSpace(IEditTarget &target);
// level 1-6 wraps the selection in a heading; 0 removes the heading tags of the selection.
void InsertHeading(IEditTarget &target, int level);
// "<BR>" at the caret; over a selection, "<BR>" before each of its line breaks and at its end. The
// caret stays where the selection began.
void InsertLineBreak(IEditTarget &target);

// The heading-removal text of a selection ("<h2>Title</h2>" gives "Title"); the text unchanged
// when it holds no "<h".
QString RemoveHeadingText(const QString &selection);

// The date and the time in the locale's short formats, one blank between them; the time without
// its seconds and zone ("14 Dec 2026 08:48").
QString DateTimeText(const QLocale &locale, const QDateTime &when);
void InsertDateTime(IEditTarget &target);
void InsertAppTitle(IEditTarget &target);
void InsertFileName(IEditTarget &target);

// The link to a file from the document: "<A HREF="rel">selection</A>", or with a blank selection
// the target's file name as the link text followed by the selection.
QString BuildLinkTag(const QString &documentFile, const QString &targetFile, const QString &selection);
// An IMG tag for the image with its WIDTH, HEIGHT, BORDER and ALT ("name - N Bytes"); with a
// non-blank selection a link to the image around the selection instead. A step that cannot be
// done (an unreadable image) leaves its attribute out.
QString BuildImageTag(const QString &documentFile, const QString &imageFile, const QString &selection);

// The first range from open through the next close (ASCII case ignored): its start and length, or
// false.
bool FindTagRange(TKVDocument &document, const QString &open, const QString &close, qsizetype &start,
                  qsizetype &length);
QString GetBodyTag(TKVDocument &document);
// Both false (nothing changed) when the document has no such range.
bool SetBodyTag(TKVDocument &document, const QString &tag);
bool SetHeadContent(TKVDocument &document, const QString &content);
// The HEAD start tag ("<HEAD" through the next ">"), empty when there is none; setting replaces the
// whole first HEAD element ("<HEAD" through "</HEAD>") by the value, false when there is none.
QString GetHeadTag(TKVDocument &document);
bool SetHead(TKVDocument &document, const QString &head);

} // namespace kv::editing
