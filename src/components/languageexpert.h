#pragma once
// The language components as the documents and the editor see them: a language expert watches one
// text buffer, splits it into tokens, colours it in every connected editor view, marks invalid
// markup, answers token queries, offers code completion and lists the properties of an element.
//
// Everything here is called on the main thread. Errors are thrown as exceptions (platform/exception.h);
// offsets and lengths count UTF-16 characters from 0.

#include <QColor>
#include <QList>
#include <QString>

#include "components/codecompletesink.h"
#include "components/syntaxmanagers.h"

class TTextBuffer;
class IGenericUndoManager;

// The HTML expert's token kinds that tag-case change rewrites (letter case only).
namespace kv::tokens {
inline constexpr int MarkupKinds[] = {5, 6, 7, 8, 11, 16, 17};
inline constexpr bool IsMarkupKind(int kind)
{
    for (int k : MarkupKinds)
        if (k == kind)
            return true;
    return false;
}
} // namespace kv::tokens

// ----- Colouring ---------------------------------------------------------------------------------

// A run of one style inside a line: start relative to the line start, a length of at least 1.
struct TStyleRun {
    qint32 Start = 0;
    qint32 Length = 0;
    qint32 Style = 0;
};

// The display of one style of the colour manager's style list. An invalid colour means "the
// view's own" (text colour, background). The mask tells which parts the style sets at all: a part
// left out is always the view's own, whatever its field holds.
struct TSyntaxStyle {
    QString Name;
    QColor Foreground;
    QColor Background;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Curly = false; // a wavy underline
    quint32 Mask = 0x7; // the kv::stylemask bits below
    QString Description; // one line for the user: what text the style colours
};

namespace kv::stylemask {
inline constexpr quint32 Effects = 0x1;    // bold, italic, underline, curly
inline constexpr quint32 Text = 0x2;       // the foreground
inline constexpr quint32 Background = 0x4; // the background
inline constexpr quint32 Marker = 0x8;     // a marker colour (no syntax style has one)
} // namespace kv::stylemask

// The display style of one marker (validation) index: six 32-bit fields, in this order.
struct TMarkerStyle {
    quint32 Mask = 0;     // bit 0: Effects valid; bit 3: Colour valid
    quint32 Reserved1 = 0;
    quint32 Reserved2 = 0;
    quint32 Colour = 0;   // RGB as 0x00BBGGRR
    quint32 Effects = 0;  // 4: underline; 8: wavy underline
    quint32 Reserved3 = 0;
};

namespace kv::markers {
inline constexpr int Valid = 0;   // the marker style of valid markup
inline constexpr int Invalid = 3; // the marker style of invalid markup
} // namespace kv::markers

// A document's style list and marker styles. Colour files are readable text (see the experts).
class IColourManager {
public:
    virtual ~IColourManager() = default;
    virtual int GetStyleCount() const = 0;
    // Throws for an index out of range.
    virtual TSyntaxStyle GetStyle(int index) const = 0;
    virtual void SetStyle(int index, const TSyntaxStyle &style) = 0;
    virtual TMarkerStyle GetMarkerStyle(int index) const = 0;
    virtual void SetMarkerStyle(int index, const TMarkerStyle &style) = 0;
    // The styles and marker styles set before take effect in every connected view.
    virtual void ApplyStyles() = 0;
    // The saved colours of the language (throws EFileError when the file cannot be read or parsed;
    // the colours stay as they were then).
    virtual void Load(const QString &path) = 0;
    virtual void Save(const QString &path) const = 0;
};

// The editor view's side of a colouring connection (implemented by each editor pane).
class ITextFormatter {
public:
    virtual ~ITextFormatter() = default;
    // Forget every formatting state (called with no connection before connecting, and when the
    // active document is dropped).
    virtual void ClearFormatting() = 0;
    // The colouring of these lines changed (lastLine -1: to the end); repaint what is visible.
    virtual void InvalidateLines(qsizetype firstLine, qsizetype lastLine) = 0;
};

// What ConnectView answers: the view reads its colouring through it, for the lines it paints.
class ISyntaxColourConnection {
public:
    virtual ~ISyntaxColourConnection() = default;
    // The connected view repaints its colouring (display options changed).
    virtual void RefreshView() = 0;
    // The style runs of a line, covering it from its start to its end without the line break;
    // computed on demand (only visible lines need to be coloured).
    virtual QList<TStyleRun> LineStyles(qsizetype line) = 0;
    // The marker runs of a line (Style = marker index), empty when validation is off.
    virtual QList<TStyleRun> LineMarkers(qsizetype line) = 0;
    // The runs that reach into [from, to) of a line only (line-relative), for a view that shows a
    // window of a long line. These read the whole line's runs; a connection may do less.
    virtual QList<TStyleRun> LineStylesIn(qsizetype line, qsizetype from, qsizetype to)
    {
        return runsIn(LineStyles(line), from, to);
    }
    virtual QList<TStyleRun> LineMarkersIn(qsizetype line, qsizetype from, qsizetype to)
    {
        return runsIn(LineMarkers(line), from, to);
    }
    virtual IColourManager *GetColourManager() = 0;

protected:
    static QList<TStyleRun> runsIn(const QList<TStyleRun> &runs, qsizetype from, qsizetype to)
    {
        QList<TStyleRun> in;
        for (const TStyleRun &r : runs)
            if (r.Start < to && r.Start + r.Length > from)
                in.append(r);
        return in;
    }
};

class ISyntaxColorAgent {
public:
    virtual ~ISyntaxColorAgent() = default;
    // The view is coloured by this expert until disconnected. The connection belongs to the agent.
    virtual ISyntaxColourConnection *ConnectView(ITextFormatter *view) = 0;
    virtual void DisconnectView(ISyntaxColourConnection *connection) = 0;
    virtual IColourManager *GetColourManager() = 0;
};

// ----- Code completion ---------------------------------------------------------------------------

// What a candidate is, for its picture in the list.
enum class TCandidateKind : quint8 { Element, Attribute, Value, Property, Colour, Url, Keyword, Object, Member, Entity };

// The candidate list the completion engine fills and the completion popup drives.
class ICandidateCtrl {
public:
    virtual ~ICandidateCtrl() = default;
    // Filled by the engine.
    virtual void Clear() = 0;
    virtual void AddCandidate(const QString &text, const QString &description, TCandidateKind kind) = 0;
    virtual void SetEndChars(const QString &chars) = 0;
    // Driven by the popup, in the order they are listed.
    virtual void AddUrl(const QString &text) = 0;
    virtual void AddColour(const QString &colour) = 0; // "#rrggbb"
    virtual void AfterAdd() = 0;
    virtual void MoveSelection(int code) = 0;          // 1 up, 2 down, 3 page up, 4 page down, 5 first, 6 last
    virtual QString GetSelectedDescription() const = 0;
    virtual void BeforeInsert() = 0;
    virtual void Filter(const QString &typed) = 0;
    virtual void Step() = 0;
    virtual bool GetFlag() const = 0;
    virtual QString GetSelectedText() const = 0;
    virtual void CtrlSpace() = 0;
    virtual QString GetEndChars() const = 0;
};

namespace kv::completion {
inline constexpr quint32 HexColours = 8; // option flag: offer colours as #rrggbb
} // namespace kv::completion

class ICodeComplete {
public:
    virtual ~ICodeComplete() = default;
    // Completion of the text in [start, end) begins; the sinks hear CompletionNotify2 when the
    // candidates are in the candidate list.
    virtual void Start(qsizetype start, qsizetype end, int mode) = 0;
    virtual void Cancel() = 0;
    virtual qint32 Advise(ICodeCompleteSink *sink) = 0;
    virtual void Unadvise(qint32 cookie) = 0;
    virtual void SetCandidateList(ICandidateCtrl *list) = 0;
    // Called when the popup is shown, before it reads the range; answers a status (0 fine).
    virtual qint32 Update() = 0;
    virtual void GetRange(qsizetype &start, qsizetype &end) const = 0;
    virtual quint32 GetOptions() const = 0;
    virtual void SetOptions(quint32 flags) = 0;
    virtual void SetMatchCase(bool matchCase) = 0;
};

class ICodeCompleteAgent {
public:
    virtual ~ICodeCompleteAgent() = default;
    virtual ICodeComplete *GetCodeComplete() = 0;
};

// ----- Properties of an element ------------------------------------------------------------------

struct TPropertyRow {
    QString Name;
    QString Value;
    QString Description;
    TValueType Type = TValueType::Text;
    QStringList Values;
    bool Present = false; // written in the tag
};

class IPropertyGroupObjectAgent {
public:
    virtual ~IPropertyGroupObjectAgent() = default;
    // The rows of the element at the range; false when there is no element there.
    virtual bool GetProperties(qsizetype start, qsizetype length, QList<TPropertyRow> &rows) = 0;
};

// ----- The expert --------------------------------------------------------------------------------

// The hook an editor pane works with while it shows a document with an expert.
class IExpertEditHook {
public:
    virtual ~IExpertEditHook() = default;
    // The tooltip for the text at the offset (an element's or attribute's description); empty: none.
    virtual QString ToolTipAt(qsizetype offset) = 0;
};

// The expert's own language interface. Operations a language does not use are accepted and ignored.
class ILanguageInterface {
public:
    virtual ~ILanguageInterface() = default;
    virtual void SetElementSyntaxManager(IElementSyntaxManager *manager) = 0;
    virtual void SetTagColourManager(ITagColourManager *manager) = 0;
    virtual void SetScriptSyntaxManager(IScriptSyntaxManager *manager) = 0;
    // HTML: the token holding the offset with its kind; throws for an offset not below the length.
    virtual int GetHTMLToken(qsizetype offset, qsizetype &start, qsizetype &length) = 0;
};

class ILanguageExpert {
public:
    virtual ~ILanguageExpert() = default;
    // The expert parses and colours that buffer from now on (none: detach).
    virtual void SetTextBuffer(TTextBuffer *buffer) = 0;
    // Tokens and colouring are brought up to date before the call returns.
    virtual void Refresh(bool flag) = 0;
    virtual void SetUndoManager(IGenericUndoManager *manager) = 0;
    virtual void EnableSyntaxCheck(bool enable) = 0;

    // The token holding the offset (every language), with its kind.
    virtual int GetToken(qsizetype offset, qsizetype &start, qsizetype &length) = 0;

    // The expert's further interfaces; null when it has none (VBScript has no completion).
    virtual ILanguageInterface *GetLanguageInterface() = 0;
    virtual ISyntaxColorAgent *GetColorAgent() = 0;
    virtual ICodeCompleteAgent *GetCodeCompleteAgent() = 0;
    virtual IPropertyGroupObjectAgent *GetPropertyAgent() = 0;
    virtual IExpertEditHook *GetEditHook() = 0;
};
