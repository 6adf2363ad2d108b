/*
 * Holds the fixed tables of events, action categories and call templates, and turns calls of those
 * templates into text and back. The tables are built on first use and read by index, so an event,
 * a category or an action is a position that callers count on. On the way out, TemplateParameters
 * names the slots of a template and BuildCallArguments fills them with quoted or plain values. On
 * the way in, SplitCallArguments undoes the quoting, while FindScriptAction and FindActionPreset
 * look up the table entry that a written call stands for.
 */
#include "ui/navigation/scriptlibrary.h"

using namespace Qt::Literals::StringLiterals;

namespace kv::scripts {

namespace {

// Categories and Actions run in parallel: Actions[4] holds the actions of Categories[4]. Both need
// kCategoryCount entries, because ScriptActions checks an index against that constant and not
// against the vector's size.
struct TLibrary {
    QStringList Categories;
    std::vector<std::vector<TScriptAction>> Actions;
};

const TLibrary &library()
{
    // Filled once, on the first call; the references handed out stay valid for the rest of the
    // run.
    static const TLibrary lib = [] {
        TLibrary l;
        l.Categories = {u"Object"_s, u"Motion"_s,   u"Drag"_s,    u"Get Property"_s, u"Set Property"_s,
                        u"Location"_s, u"Dialog"_s, u"Window"_s, u"Browser"_s,      u"Custom"_s};
        auto a = [](const char *name, const char *call) { return TScriptAction{QString::fromLatin1(name), QString::fromLatin1(call), {}}; };
        // Positions inside a group matter as much as the order of the groups: the action menu of
        // the new-Brevlet dialog hides and renames entries by number. An action inserted in the
        // middle shifts those numbers.
        l.Actions = {
            {a("Hide Object", "kvscrHideObject(Object);"), a("Show Object", "kvscrShowObject(Object);"),
             a("Bring Object Forward", "kvscrBringForward(Object);"), a("Send Object Backward", "kvscrSendBackward(Object);"),
             a("Bring Object To Front", "kvscrBringToFront(Object);"), a("Send Object To Back", "kvscrSendToBack(Object);"),
             a("Set Image", "kvscrSetImage(Object, Image);"), a("Use Image", "kvscrUseImage(Object, Image);")},
            {TScriptAction{u"Fly"_s, u"kvscrFly(Object, StartX, StopX, StartY, StopY)"_s,
                           {{u"Here"_s, u"Object, 1, 3, 5, 7"_s}, {u"There"_s, u"Object, 2, 4, 6, 8"_s},
                            {u"Everywhere"_s, u"Object, 12, 9, 21, 121"_s}}},
             a("Move To", "kvscrMoveTo(Object, X, Y)"), a("Move By", "kvscrMoveBy(Object, X, Y)")},
            {a("Begin Drag", "kvscrBeginDrag(Object)"), a("End Drag", "kvscrEndDrag(Object)")},
            {a("Get Top", "kvscrGetTop(Object);"), a("Get Left", "kvscrGetLeft(Object);"),
             a("Get Position", "kvscrGetPosition(Object);"), a("Get Z-Order", "kvscrGetZOrder(Object);"),
             a("Get Clip Top", "kvscrGetClipTop(Object);"), a("Get Clip Bottom", "kvscrGetClipBottom(Object);"),
             a("Get Clip Left", "kvscrGetClipLeft(Object);"), a("Get Clip Right", "kvscrGetClipRight(Object);"),
             a("Get Image Src", "kvscrGetImageSrc(Object);"), a("Get Image LowSrc", "kvscrGetImageLowSrc(Object);")},
            {a("Set Top", "kvscrSetTop(Object, Top)"), a("Set Left", "kvscrSetLeft(Object, Left)"),
             a("Set Position", "kvscrSetPosition(Object, Top, Left)"), a("Set Z-Order", "kvscrSetZOrder(Object, zOrder)"),
             a("Set Clip Top", "kvscrSetClipTop(Object)"), a("Set Clip Bottom", "kvscrSetClipBottom(Object)"),
             a("Set Clip Left", "kvscrSetClipLeft(Object)"), a("Set Clip Right", "kvscrSetClipRight(Object)"),
             a("Set Back Color", "kvscrSetBGColor(Object, Color)"), a("Set Image Src", "kvscrSetImageSrc(Object)"),
             a("Set Image LowSrc", "kvscrSetImageLowSrc(Object)")},
            {a("Set Page Location", "kvscrSetLocation(Object, URL);")},
            {a("Alert", "kvscrAlert(Object, Message)"), a("Confirmation", "kvscrConfirmation(Object, Message)"),
             a("Prompt", "kvscrPrompt(Object, Message, Default);")},
            {a("Set Status", "kvscrSetStatus(Object, Status);"), a("Resize To", "kvscrResizeTo(Object, Width, Height)"),
             a("Resize By", "kvscrResizeBy(Object, Width, Height)"),
             a("Reposition To", "kvscrRepositionTo(Object, Top, Left, Width, Height)"),
             a("Reposition By", "kvscrRepositionBy(Object, Top, Left, Width, Height)"),
             a("Scroll To", "kvscrScrollTo(Object, X, Y)"), a("Scroll By", "kvscrScrollBy(Object, X, Y)"),
             a("Close", "kvscrClose(Object)"), a("Focus", "kvscrFocus(Object)"), a("Blur", "kvscrBlur(Object)"),
             a("Get Opener", "kvscrGetOpener(Object)"), a("Get Name", "kvscrGetName(Object)"),
             a("Set Name", "kvscrSetName(Object, Name)"), a("Open New", "kvscrOpenNew(Object)"),
             a("Send Message", "kvscrSendMessage(Object, Message)")},
            {a("Check for Browser", "kvscrCheckBrowser(Object)")},
            {a("Custom...", "kvscrCustom(Object)")},
        };
        return l;
    }();
    return lib;
}

// Comma text: items separated by commas or blanks, empty items dropped.
QStringList commaText(const QString &text)
{
    // A blank ends an item just as a comma does, so "Object, 1, 3" gives Object, 1 and 3: the
    // empty item between comma and blank is dropped.
    QStringList items;
    QString item;
    for (const QChar c : text) {
        if (c == u',' || c == u' ') {
            if (!item.isEmpty())
                items << item;
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.isEmpty())
        items << item;
    return items;
}

} // namespace

const QStringList &ScriptEventNames()
{
    // Index for index with ScriptEventAttributes: entry 2 is "Mouse Double Click" here and
    // "onDblClick" there. Loops run to kEventCount, so both lists must keep that length.
    static const QStringList names{QString(),        u"Mouse Click"_s, u"Mouse Double Click"_s, u"Mouse Up"_s,
                                   u"Mouse Down"_s,  u"Mouse Move"_s,  u"Mouse Exit"_s,         u"Blur"_s,
                                   u"Focus"_s,       u"Error"_s,       u"Loaded"_s,             u"UnLoaded"_s};
    return names;
}

const QStringList &ScriptEventAttributes()
{
    static const QStringList names{QString(),      u"onClick"_s,     u"onDblClick"_s, u"onMouseUp"_s,
                                   u"onMouseDown"_s, u"onMouseMove"_s, u"onMouseOut"_s, u"onBlur"_s,
                                   u"onFocus"_s,   u"onError"_s,     u"onLoad"_s,     u"onUnLoad"_s};
    return names;
}

const QStringList &ScriptCategoryNames()
{
    return library().Categories;
}

const std::vector<TScriptAction> &ScriptActions(int category)
{
    // The function returns a reference, so the empty answer needs storage that outlives the call.
    // Callers rely on it: category -1 gives a list of size 0, and their check of the action index
    // then fails.
    static const std::vector<TScriptAction> none;
    return category >= 0 && category < kCategoryCount ? library().Actions[size_t(category)] : none;
}

int FindScriptEvent(const QString &attribute)
{
    int found = 0;
    if (attribute.isEmpty())
        return 0;
    // Starts at 1 to pass over the empty entry; "ONCLICK" gives 1.
    for (int i = 1; i < kEventCount; ++i)
        if (ScriptEventAttributes()[i].compare(attribute, Qt::CaseInsensitive) == 0)
            found = i;
    return found;
}

QString TemplateFunction(const QString &callTemplate)
{
    const qsizetype open = callTemplate.indexOf(u'(');
    return open < 0 ? callTemplate : callTemplate.left(open);
}

QStringList TemplateParameters(const QString &callTemplate)
{
    QString text = callTemplate;
    // Cutting at the first ")" also drops a trailing ";": "kvscrGetTop(Object);" ends as the
    // single item Object. This suits templates; calls with real values go through
    // SplitCallArguments, which respects strings.
    const qsizetype close = text.indexOf(u')');
    if (close >= 0)
        text.truncate(close);
    const qsizetype open = text.indexOf(u'(');
    return commaText(open < 0 ? text : text.mid(open + 1));
}

void FindScriptAction(const QString &call, int &category, int &action)
{
    // This pair is also the position of "kvscrCustom" in the table, so a caller can't tell that
    // function from an unknown one.
    category = 9;
    action = 0;
    // Calls written by earlier versions spelled three names with a blank or a hyphen, which is not
    // JavaScript ("kvscrGetZ-Order", "kvscrSetClip Top"); they name the same actions.
    QString name = TemplateFunction(call).trimmed();
    if (name.startsWith(u"kvscr"_s))
        name.remove(u' ').remove(u'-');
    // Case counts and arguments don't: "kvscrMoveTo('box', 1, 2)" gives category 1, action 1.
    for (int c = 0; c < kCategoryCount; ++c) {
        const auto &actions = ScriptActions(c);
        for (size_t a = 0; a < actions.size(); ++a)
            if (TemplateFunction(actions[a].Template) == name) {
                category = c;
                action = int(a);
            }
    }
}

// The lists must agree item for item, with the literal word "Object" first, so callers put that
// word in place of the real ID. Object, 2, 4, 6, 8 with category 1, action 0 gives 1, the preset
// "There".
int FindActionPreset(const QStringList &arguments, int category, int action)
{
    const auto &actions = ScriptActions(category);
    if (action < 0 || size_t(action) >= actions.size())
        return -1;
    const auto &presets = actions[size_t(action)].Presets;
    for (size_t i = 0; i < presets.size(); ++i)
        if (commaText(presets[i].Arguments) == arguments)
            return int(i);
    return -1;
}

bool IsStringParameter(const QString &parameter)
{
    // A value of another parameter, such as X or Width, goes into the call as typed, so 10 stays a
    // number.
    return parameter == u"Object" || parameter == u"Message" || parameter == u"URL" || parameter == u"Name" ||
           parameter == u"Default";
}

QString QuoteScriptString(const QString &text)
{
    QString out = u"'"_s;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case '\\': out += u"\\\\"_s; break;
        case '\'': out += u"\\'"_s; break;
        case '\n': out += u"\\n"_s; break;
        case '\r': out += u"\\r"_s; break;
        case '\t': out += u"\\t"_s; break;
        // Older JavaScript engines take these two separators as line ends, which would break the
        // literal.
        case 0x2028: out += u"\\u2028"_s; break;
        case 0x2029: out += u"\\u2029"_s; break;
        case '/':
            // Looks back at the input, so "</b>" becomes '<\/b>' while "a/b" keeps its slash.
            // JavaScript reads "\/" as "/", so the value is unchanged.
            out += i > 0 && text[i - 1] == u'<' ? u"\\/"_s : u"/"_s;
            break;
        default: out += c;
        }
    }
    return out + u'\'';
}

QString BuildCallArguments(const QStringList &parameters, const QStringList &values)
{
    QStringList written;
    for (qsizetype i = 0; i < parameters.size() && i < values.size(); ++i) {
        // An empty first value is still written, to keep the object's place. A later empty one is
        // skipped and those after it move up, so a caller that needs the positions must fill in
        // the values first.
        if (values[i].isEmpty() && i > 0)
            continue;
        written << (IsStringParameter(parameters[i]) ? QuoteScriptString(values[i]) : values[i]);
    }
    return written.join(u", "_s);
}

QStringList SplitCallArguments(const QString &call)
{
    QStringList out;
    const qsizetype open = call.indexOf(u'(');
    // The last ")" counts, so that one inside a string, as in f('a)b'), doesn't end the list.
    const qsizetype close = call.lastIndexOf(u')');
    if (open < 0 || close <= open)
        return out;
    const QString text = call.mid(open + 1, close - open - 1);
    QString item;
    bool quoted = false; // the item was a string
    QChar quote;         // inside a string delimited by this
    auto flush = [&] {
        out << (quoted ? item : item.trimmed());
        item.clear();
        quoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // While quote is set, commas and blanks are part of the string and can't split or be
        // trimmed.
        if (!quote.isNull()) {
            if (c == u'\\' && i + 1 < text.size()) {
                const QChar e = text[++i];
                switch (e.unicode()) {
                case 'n': item += u'\n'; break;
                case 'r': item += u'\r'; break;
                case 't': item += u'\t'; break;
                case 'u':
                    // Takes four hex digits at once; i ends on the last of them and the loop's own
                    // step moves beyond it.
                    item += QChar(text.mid(i + 1, 4).toUShort(nullptr, 16));
                    i += 4;
                    break;
                default: item += e;
                }
            } else if (c == quote) {
                quote = QChar();
            } else {
                item += c;
            }
        } else if ((c == u'\'' || c == u'"') && item.trimmed().isEmpty()) {
            // A quote opens a string only when nothing but blanks precede it in the item; those
            // blanks are dropped. Inside a bare value it is an ordinary character.
            item.clear();
            quote = c;
            quoted = true;
        } else if (c == u',') {
            flush();
        } else if (!(quoted && c.isSpace())) {
            item += c;
        }
    }
    // Tells no argument from an empty one: f() gives an empty list, f('') one empty string, and
    // f(a,) gives a and an empty string.
    if (!item.isEmpty() || quoted || !out.isEmpty())
        flush();
    return out;
}

} // namespace kv::scripts
