#pragma once
// The Brevlet library: the events a Brevlet can be bound to, the actions it can call (by category)
// with their call templates, and the parameter presets. A Brevlet's call names a function of the
// page's script library "kvscrlib.js" (HTMLFiles in the program folder).

#include <QString>
#include <QStringList>

#include <vector>

namespace kv::scripts {

struct TActionParameters {
    QString Name;      // shown in a menu
    QString Arguments; // comma text: "Object", then the values of the other parameters
};

struct TScriptAction {
    QString Name;     // the display name
    QString Template; // the call template, e.g. "kvscrMoveTo(Object, X, Y)"
    std::vector<TActionParameters> Presets;
};

inline constexpr int kEventCount = 12;    // index 0 stands for an event outside the table
inline constexpr int kCategoryCount = 10; // category 9 stands for an action outside the library

// The events: display names and HTML event attributes (index 0 empty).
const QStringList &ScriptEventNames();
const QStringList &ScriptEventAttributes();
// The category captions and their actions.
const QStringList &ScriptCategoryNames();
const std::vector<TScriptAction> &ScriptActions(int category);

// The index of the event whose attribute is the text (ASCII case ignored); 0 when none is.
int FindScriptEvent(const QString &attribute);
// The (category, action) of the library function called by the text (the text before its first
// "("); category 9, action 0 when it is no library function.
void FindScriptAction(const QString &call, int &category, int &action);
// The preset of the action whose argument list equals the list ("Object" first); -1 for none.
int FindActionPreset(const QStringList &arguments, int category, int action);

// A template's function name and its parameter names ("Object" first).
QString TemplateFunction(const QString &callTemplate);
QStringList TemplateParameters(const QString &callTemplate);
// Whether a value of the parameter is written as a quoted string (the object, Message, URL, Name,
// Default).
bool IsStringParameter(const QString &parameter);
// A JavaScript string literal in single quotes holding the text: backslashes, quotes and line
// breaks are escaped as JavaScript escapes them, and "</" is written "<\/" so that the call can
// stand inside a script element too. Writing it into a double-quoted attribute is the caller's.
QString QuoteScriptString(const QString &text);
// The argument list of a call: the values in parameter order, the object and the string
// parameters quoted. Missing values are left out.
QString BuildCallArguments(const QStringList &parameters, const QStringList &values);
// The arguments of a call text between its first "(" and its last ")", split where a comma stands
// outside a quoted string, each trimmed and with its quotes and escapes undone when it is a string.
QStringList SplitCallArguments(const QString &call);

} // namespace kv::scripts
