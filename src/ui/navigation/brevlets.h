#pragma once
// Brevlets in a page: finding, adding, editing and removing them in the text of an HTML document.
//
// A Brevlet is two pieces of text: a generated function in a SCRIPT element of the page, inside a
// marked block ("// Korvex Brevlet V1.0" ... "// end Brevlet"), which calls one function of the
// script library kvscrlib.js; and a call of that function in an event attribute of an element
// (onClick="MyBrevlet('logo', 1, 3)"). The page links the library with a SCRIPT SRC line before its
// "</HEAD>". Line breaks written here are single carriage returns.
//
// Every change goes through the document in one undo group, and every recorded range is checked
// against the text before it is changed: a range whose text moved is found again or left alone.

#include <QString>
#include <QStringList>

#include <vector>

class TKVDocument;

namespace kv::scripts {

// A Brevlet found in the page, with the ranges it was found at.
struct TBrevlet {
    qsizetype ScriptStart = 0; // the SCRIPT element holding its block
    qsizetype ScriptEnd = 0;
    qsizetype BlockStart = 0;  // the block, from "// Korvex Brevlet " through "// end Brevlet"
    qsizetype BlockEnd = 0;
    QString Call;              // the call as written in the event attribute
    QString BlockText;
    QString Event;             // the event attribute's name as written in the tag
};

// The element a Brevlet is bound to: its start tag's text ("<" to ">") and where it stands.
struct TBrevletTag {
    QString Text;
    qsizetype Start = -1;
};

// What the new-Brevlet dialog answers.
struct TBrevletChoice {
    QString Name;      // the function name
    QString Event;     // the event attribute
    QString Template;  // the library action's call template
    QString Arguments; // the call's argument list, the object first, already quoted
};

// The block for a Brevlet named `name` calling the action of the template.
QString BuildBrevletBlock(const QString &name, const QString &callTemplate);
// The call written into the event attribute.
inline QString BrevletCall(const TBrevletChoice &choice) { return choice.Name + u'(' + choice.Arguments + u')'; }

// The calls of an event attribute's value: split at ";" outside quoted strings, each trimmed.
QStringList SplitEventCalls(const QString &value);
// The value without the first call equal to `call` and one adjoining separator; trimmed.
QString RemoveEventCall(const QString &value, const QString &call);
// An event attribute's value as the tag writes it (&quot; read back as a double quote).
QString EventAttribute(const QString &tagText, const QString &event);

// The tag's event attributes (names as written, in their order): the attributes named "on..." that
// have a value.
QStringList TagEvents(const QString &tagText);

// The Brevlets the tag's event attributes call, in the order of the attributes and their calls.
std::vector<TBrevlet> ListBrevlets(const QString &text, const QString &tagText);
// The same for the events of the element (the names its object model gives, in that order): an
// attribute that is none of them calls no Brevlet.
std::vector<TBrevlet> ListBrevlets(const QString &text, const QString &tagText, const QStringList &elementEvents);

// The script library the page links lives in the user's program folder; the installation's copy
// is put there when it is missing, so that the link names a file the page reaches. False when
// there is none and it can not be copied.
bool ProvideLibraryFile(const QString &libraryFile, const QString &installedFile);

// Whole-word search without regard to case: the text stands at the edge of the document, a blank,
// or a tag's "<" or ">" on each side. -1 when absent.
qsizetype FindWholeWord(const QString &text, const QString &word, qsizetype from = 0);

// The URL the library link names for a document: the library made relative to the document's
// file with "/" separators, else (an untitled document, another root) a file:// URL.
QString LibraryUrl(const QString &documentFile, const QString &libraryFile);
// Whether a SCRIPT start tag of the page loads kvscrlib.js.
bool HasLibraryLink(const QString &text);

// The edits, each in one undo group named "Script". `tag` is the element's start tag; it is updated
// to the tag as it stands afterwards. `listed` are the tag's Brevlets as last listed. Each answers
// false when it changed nothing (the tag or the Brevlet is no longer where it was).
bool AddBrevlet(TKVDocument &document, TBrevletTag &tag, const std::vector<TBrevlet> &listed,
                const TBrevletChoice &choice, const QString &libraryUrl);
bool EditBrevlet(TKVDocument &document, TBrevletTag &tag, const TBrevlet &brevlet, const TBrevletChoice &choice,
                 const QString &libraryUrl);
bool RemoveBrevlet(TKVDocument &document, TBrevletTag &tag, const TBrevlet &brevlet);
// Inserts the library link before "</HEAD>" unless the page has one; false when it did not.
bool EnsureLibraryLink(TKVDocument &document, const QString &libraryUrl);

} // namespace kv::scripts
