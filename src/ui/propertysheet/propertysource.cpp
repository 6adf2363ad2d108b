/*
 * Finds the HTML start tag or the CSS rule around a caret offset, turns it into rows for the
 * property sheet, and writes a confirmed value back as one small text replacement.
 * CreatePropertySource reads a window of text around the caret, scans it, and hands the window and
 * the scan result to a source for markup or for style sheets. Offsets in a scan result count from
 * the start of the window, so the window's own start is added before they are used on the
 * document. Attaching a sheet fills it; after that a confirmed value leads to a new scan, an edit
 * made from that scan, the replacement inside an undo group, and another scan that refreshes the
 * rows. Layout text, used for both layout files and kept state, carries the column width, the
 * filter and the focused row.
 */
#include "ui/propertysheet/propertysource.h"

#include "components/syntaxmanagers.h"
#include "documents/kvdocument.h"
#include "documents/languagedocuments.h"
#include "platform/exception.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"
#include "styles/cssrules.h"

#include <QFile>
#include <QMenu>
#include <QPointer>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace kv::propertysheet {

namespace {

bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f'; }
bool isNameStart(QChar c) { return c.isLetter(); }
// Deliberately wide: whatever is not a blank, a quote or one of the tag's own marks counts, so
// names such as data-id or xlink:href are read whole.
bool isNameChar(QChar c) { return !isSpace(c) && c != u'>' && c != u'/' && c != u'=' && c != u'<' && c != u'"' && c != u'\''; }

// How far around the caret the sources read: a tag or a rule longer than this is not shown.
constexpr qsizetype kReach = 16384;

} // namespace

// ----- tags ------------------------------------------------------------------------------------------

const TScannedAttribute *TScannedTag::Find(const QString &name) const
{
    // The first match wins, so for a tag that repeats an attribute the later copies are neither
    // shown nor edited.
    for (const TScannedAttribute &a : Attributes)
        if (a.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

namespace {

// Reads the start tag from its "<" at `start`; false when it does not close in the text.
bool readTag(const QString &text, qsizetype start, TScannedTag &tag)
{
    const qsizetype n = text.size();
    qsizetype i = start + 1;
    if (i >= n || !isNameStart(text[i]))
        return false;
    const qsizetype nameStart = i;
    while (i < n && isNameChar(text[i]))
        ++i;
    // Reset here because callers may pass a used tag; the attributes found below are appended to
    // it.
    tag = {};
    tag.Start = start;
    tag.Name = text.mid(nameStart, i - nameStart);
    // End of the last thing written in the tag, before blanks that follow it. It becomes InsertAt,
    // so in "<br />" a new attribute goes in at 3, ahead of the blank, while End is 6.
    qsizetype lastWritten = i;
    for (;;) {
        while (i < n && isSpace(text[i]))
            ++i;
        // Running out of text or meeting a "<" means the tag is still unfinished, as happens while
        // it is being typed; no partial result is reported as a tag.
        if (i >= n || text[i] == u'<')
            return false;
        if (text[i] == u'>' || (text[i] == u'/' && i + 1 < n && text[i + 1] == u'>')) {
            tag.InsertAt = lastWritten;
            tag.End = (text[i] == u'>' ? i : i + 1) + 1;
            return true;
        }
        // Skipping these also guarantees progress: the name loop below stops at them, so without
        // the step the outer loop would stand still.
        if (text[i] == u'/' || text[i] == u'=' || text[i] == u'"' || text[i] == u'\'') {
            // Stray characters between attributes.
            ++i;
            lastWritten = i;
            continue;
        }
        TScannedAttribute a;
        a.NameStart = i;
        while (i < n && isNameChar(text[i]))
            ++i;
        a.NameEnd = i;
        a.Name = text.mid(a.NameStart, a.NameEnd - a.NameStart);
        lastWritten = i;
        // A second position looks ahead for "=", so that blanks after an attribute without a value
        // are not counted as written text. Only when "=" follows does i move on to j.
        qsizetype j = i;
        while (j < n && isSpace(text[j]))
            ++j;
        if (j < n && text[j] == u'=') {
            ++j;
            while (j < n && isSpace(text[j]))
                ++j;
            if (j >= n)
                return false;
            a.HasValue = true;
            // ValueStart and ValueEnd take in the quotes, Value does not. In '<p id="x">' the name
            // is 3 to 5, the value 6 to 9, and Value is x. Replacing the range therefore replaces
            // the quotes as well.
            a.ValueStart = j;
            if (text[j] == u'"' || text[j] == u'\'') {
                const qsizetype close = text.indexOf(text[j], j + 1);
                if (close < 0)
                    return false;
                a.Value = text.mid(j + 1, close - j - 1);
                j = close + 1;
            } else {
                // An unquoted value ends at a blank or ">", so slashes belong to it: href=a/b/
                // gives a/b/. For "id=>" the loop does not run and the value is empty, with
                // HasValue still set.
                while (j < n && !isSpace(text[j]) && text[j] != u'>')
                    ++j;
                a.Value = text.mid(a.ValueStart, j - a.ValueStart);
            }
            a.ValueEnd = j;
            // Undoes what QuoteAttributeValue does when writing; other entities stay as they are
            // in the text. The offsets were taken before this and still refer to the source text.
            a.Value.replace(u"&quot;"_s, u"\""_s);
            i = j;
            lastWritten = i;
        }
        tag.Attributes.append(a);
    }
}

} // namespace

// Steps back from the offset to a "<" that opens a tag and lets readTag find its end. An offset on
// the "<" counts as inside, one just after the ">" does not. The result is written to tag only on
// success.
bool ScanTagAt(const QString &text, qsizetype offset, TScannedTag &tag)
{
    if (offset < 0 || offset > text.size())
        return false;
    // The nearest "<" at or before the offset that starts a tag; a ">" between them that is not
    // inside that tag's quotes means the offset is in text.
    qsizetype from = std::min(offset, text.size() - 1);
    // The guard matters for more than empty text: after a "<" at 0, from becomes -1, which
    // lastIndexOf would take as the last character and begin again from the end.
    while (from >= 0) {
        const qsizetype lt = text.lastIndexOf(u'<', from);
        if (lt < 0)
            return false;
        if (lt + 1 < text.size() && isNameStart(text[lt + 1])) {
            TScannedTag found;
            if (!readTag(text, lt, found))
                return false;
            if (offset < found.End) {
                tag = found;
                return true;
            }
            return false;
        }
        // A closing tag, comment, declaration or processing instruction ends the search, so the
        // offset is not credited to a start tag further back.
        if (lt + 1 < text.size() && (text[lt + 1] == u'/' || text[lt + 1] == u'!' || text[lt + 1] == u'?'))
            return false;
        // A "<" followed by something else is plain text. With the caret after the second "<" in
        // '<a title="x < y">' the search goes on to the first one, whose quoted value covers the
        // caret.
        from = lt - 1;
    }
    return false;
}

// Double quotes are used whatever the tag had before, so a double quote in the value has to become
// an entity; single quotes and ampersands pass unchanged.
QString QuoteAttributeValue(const QString &value)
{
    QString v = value;
    v.replace(u'"', u"&quot;"_s);
    return u'"' + v + u'"';
}

// Works out the smallest replacement that gives the attribute this value; an empty value means
// removal. The offsets are those of the text the tag was scanned from, so the scan must be
// current. Where nothing needs to change, a default edit comes back.
TTextEdit AttributeEdit(const TScannedTag &tag, const QString &name, const QString &value, TValueType type)
{
    TTextEdit edit;
    if (tag.Start < 0)
        return edit;
    const TScannedAttribute *a = tag.Find(name);
    if (a) {
        if (value.isEmpty()) {
            // The attribute goes with the blanks before it.
            qsizetype start = a->NameStart;
            const qsizetype end = a->HasValue ? a->ValueEnd : a->NameEnd;
            edit = {start, end - start, QString()};
            return edit; // the caller widens it over the blanks, which it can see
        }
        // For a Boolean a non-empty value just means present, so a written value is cut off:
        // checked="checked" becomes checked. A bare name is left alone.
        if (type == TValueType::Boolean)
            return a->HasValue ? TTextEdit{a->NameEnd, a->ValueEnd - a->NameEnd, QString()} : edit;
        if (a->HasValue)
            return {a->ValueStart, a->ValueEnd - a->ValueStart, QuoteAttributeValue(value)};
        // The name stands without a value, so the equals sign and the value are put right behind
        // it: "<a href>" becomes '<a href="v">'.
        return {a->NameEnd, 0, u'=' + QuoteAttributeValue(value)};
    }
    if (value.isEmpty())
        return edit;
    // A new attribute follows the letter case of the tag's name: IMG gets SRC, img or Img gets
    // src. The last comparison keeps names in scripts without letter case from counting as upper
    // case.
    const bool upper = !tag.Name.isEmpty() && tag.Name == tag.Name.toUpper() && tag.Name != tag.Name.toLower();
    const QString written = upper ? name.toUpper() : name.toLower();
    const QString text = type == TValueType::Boolean ? written : written + u'=' + QuoteAttributeValue(value);
    // The blank goes in front because InsertAt directly follows the last written item: "<br />"
    // becomes '<br clear="all" />'.
    return {tag.InsertAt, 0, u' ' + text};
}

// ----- rules -----------------------------------------------------------------------------------------

const TScannedDeclaration *TScannedRule::Find(const QString &name) const
{
    for (const TScannedDeclaration &d : Declarations)
        if (d.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

namespace {

// The offset of the next `what` from `i` on outside comments and strings, or -1.
qsizetype findOutside(const QString &text, qsizetype i, qsizetype end, QStringView what)
{
    // Set while inside a string, to the quote that will close it. The caller must start outside
    // strings and comments, since the scan knows nothing of what lies before i. In 'content: ";";
    // color: red' a search for ";" gives 12, not the one at 10. An unclosed string gives -1.
    QChar quote;
    while (i < end) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            // An escaped character is stepped over, so \" does not end the string.
            if (c == u'\\')
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'/' && i + 1 < end && text[i + 1] == u'*') {
            const qsizetype close = text.indexOf(u"*/"_s, i + 2);
            if (close < 0 || close >= end)
                return -1;
            // This is the "/" of the closing mark; the increment at the end of the loop moves past
            // it.
            i = close + 1;
        } else if (what.contains(c)) {
            return i;
        }
        ++i;
    }
    return -1;
}

// Splits the block at semicolons and each piece at its first colon. BlockStart must be at the "{"
// and End one past the "}". For "{color: red; top: 0}" the first declaration has its name at 1 to
// 6, value at 8 to 11 and End 12; the second has its name at 13 to 16, value at 18 to 19, End 19,
// and is not terminated.
void readDeclarations(const QString &text, TScannedRule &rule)
{
    qsizetype i = rule.BlockStart + 1;
    const qsizetype end = rule.End - 1;
    while (i < end) {
        qsizetype stop = findOutside(text, i, end, u";");
        const bool terminated = stop >= 0;
        if (!terminated)
            stop = end;
        // The search stops at this piece's end, so a piece without a colon is passed over instead
        // of borrowing the next one's. Later colons stay in the value, as in a:hover-like text or
        // an address.
        const qsizetype colon = findOutside(text, i, stop, u":");
        if (colon >= 0) {
            TScannedDeclaration d;
            d.NameStart = i;
            while (d.NameStart < colon && isSpace(text[d.NameStart]))
                ++d.NameStart;
            // A comment before the name is not part of it.
            while (text.mid(d.NameStart, 2) == u"/*"_s) {
                const qsizetype close = text.indexOf(u"*/"_s, d.NameStart + 2);
                if (close < 0 || close >= colon)
                    break;
                d.NameStart = close + 2;
                while (d.NameStart < colon && isSpace(text[d.NameStart]))
                    ++d.NameStart;
            }
            d.NameEnd = colon;
            while (d.NameEnd > d.NameStart && isSpace(text[d.NameEnd - 1]))
                --d.NameEnd;
            d.ValueStart = colon + 1;
            while (d.ValueStart < stop && isSpace(text[d.ValueStart]))
                ++d.ValueStart;
            d.ValueEnd = stop;
            while (d.ValueEnd > d.ValueStart && isSpace(text[d.ValueEnd - 1]))
                --d.ValueEnd;
            // Stored in lower case, which lets ReadRows compare it directly with the names already
            // listed.
            d.Name = text.mid(d.NameStart, d.NameEnd - d.NameStart).toLower();
            d.Value = text.mid(d.ValueStart, d.ValueEnd - d.ValueStart);
            d.Terminated = terminated;
            // With a semicolon, End lies behind it, so removal takes it along. Without one, End is
            // the end of the value, not of the block, so that DeclarationEdit adds its semicolon
            // right behind the value and ahead of blanks before the "}".
            d.End = terminated ? stop + 1 : d.ValueEnd;
            if (!d.Name.isEmpty())
                rule.Declarations.append(d);
        }
        i = stop + 1;
    }
}

} // namespace

bool ScanRuleAt(const QString &text, qsizetype offset, TScannedRule &rule)
{
    if (offset < 0 || offset > text.size())
        return false;
    // Back from the offset to the nearest brace: a "{" means the offset is in a block, a "}" (or the
    // start) that it is in a selector, whose block follows.
    qsizetype open = -1;
    qsizetype prevClose = -1;
    // Starting one before the offset decides the borders: a caret directly before "{" is in the
    // selector, directly after it in the block, and directly after "}" it belongs to the rule that
    // follows.
    for (qsizetype i = std::min(offset, text.size()) - 1; i >= 0; --i) {
        if (text[i] == u'{') {
            open = i;
            break;
        }
        if (text[i] == u'}') {
            prevClose = i;
            break;
        }
    }
    if (open < 0) {
        // The next brace must open a block. After the last inner rule of "@media print { a { top:
        // 0 } }" it is a "}", so there is no rule at that place.
        open = findOutside(text, std::max<qsizetype>(0, prevClose + 1), text.size(), u"{}");
        if (open < 0 || text[open] != u'{')
            return false;
    }
    // The block must close before another one opens; a block that holds further blocks, such as
    // that of @media, is not shown as a rule.
    const qsizetype close = findOutside(text, open + 1, text.size(), u"{}");
    if (close < 0 || text[close] != u'}')
        return false;
    // The selector runs back from the "{" to the previous "}" or "{" (or the start).
    qsizetype start = open;
    // Stopping at a semicolon as well keeps a preceding statement such as @import out of the
    // selector.
    while (start > 0 && text[start - 1] != u'}' && text[start - 1] != u'{' && text[start - 1] != u';')
        --start;
    // From here on the caller's rule is overwritten, even when an empty selector makes the result
    // false, so it may be read only after true.
    rule = {};
    rule.BlockStart = open;
    rule.End = close + 1;
    const QString head = text.mid(start, open - start);
    // A comment before the selector belongs to neither.
    qsizetype s = start;
    for (qsizetype c = head.lastIndexOf(u"*/"_s); c >= 0; c = -1)
        s = start + c + 2;
    while (s < open && isSpace(text[s]))
        ++s;
    rule.Start = s;
    rule.Selector = GetRuleSelector(text.mid(s, rule.End - s));
    if (rule.Selector.isEmpty())
        return false;
    readDeclarations(text, rule);
    return true;
}

// The counterpart of AttributeEdit for a rule: an empty value removes the declaration together
// with its semicolon, another value replaces just the old value and leaves the semicolon, and a
// missing name is added at the end of the block.
TTextEdit DeclarationEdit(const TScannedRule &rule, const QString &name, const QString &value)
{
    if (rule.BlockStart < 0)
        return {};
    if (const TScannedDeclaration *d = rule.Find(name)) {
        if (value.isEmpty())
            return {d->NameStart, d->End - d->NameStart, QString()};
        return {d->ValueStart, d->ValueEnd - d->ValueStart, value};
    }
    if (value.isEmpty())
        return {};
    const QString text = u' ' + name.toLower() + u": "_s + value + u';';
    if (rule.Declarations.isEmpty())
        return {rule.BlockStart + 1, 0, text};
    // After the last declaration, ending it first when it has no ";".
    const TScannedDeclaration &last = rule.Declarations.last();
    // Adding top to "{color: red}" inserts "; top: 0;" at 11, which gives "{color: red; top: 0;}".
    // Without the extra semicolon the new text would become part of the value before it.
    return {last.End, 0, last.Terminated ? text : u';' + text};
}

// ----- layout ----------------------------------------------------------------------------------------

QByteArray LayoutText(const TSourceLayout &layout)
{
    // The first line marks the format and has to match the one ParseLayout checks; the rest is one
    // key and value to a line.
    QByteArray text = "KorvexPropertySheet 1\n";
    text += "NameWidth=" + QByteArray::number(layout.NameWidth) + '\n';
    text += "WrittenOnly=" + QByteArray(layout.WrittenOnly ? "1" : "0") + '\n';
    if (!layout.FocusedRow.isEmpty())
        text += "FocusedRow=" + layout.FocusedRow.toUtf8() + '\n';
    return text;
}

// Throws when the first line is not the expected mark. Lines without "=" (that first line too) and
// unknown keys are skipped, and a missing key leaves the layout's default.
TSourceLayout ParseLayout(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != "KorvexPropertySheet 1")
        throw EFileError(u"Not a property sheet layout."_s);
    TSourceLayout layout;
    for (const QByteArray &line : lines) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        // Text that is not a number reads as 0, and the clamp keeps a damaged file from giving an
        // absurd width: 5000 becomes 2000.
        if (key == "NameWidth")
            layout.NameWidth = std::clamp(value.toInt(), 0, 2000);
        else if (key == "WrittenOnly")
            layout.WrittenOnly = value == "1";
        else if (key == "FocusedRow")
            layout.FocusedRow = QString::fromUtf8(value);
    }
    return layout;
}

// ----- the sources -----------------------------------------------------------------------------------

namespace {

// Offsets from the first menu id given to FillCommandMenu. cmdCount must stay last, as it sets the
// size of the range: from 100, the commands are 100 and 101.
enum SourceCommand { cmdRemove, cmdWrittenOnly, cmdCount };

// Holds what both sources share: the link to the sheet, the menu commands, the layout and the
// writing of values. A subclass supplies the scan, the rows and the edits. The document is a plain
// pointer used without a check, so it must outlive the source.
class TPropertySourceBase : public QObject, public IPropertySource {
public:
    TPropertySourceBase(TKVDocument *document, qsizetype windowStart, QString window)
        : m_document(document), m_windowStart(windowStart), m_window(std::move(window))
    {
    }

    TKVDocument *Document() const override { return m_document; }

    void Attach(TGenericPropertySheet *sheet) override
    {
        // The old sheet's focused row and column width are taken over before it is let go, so that
        // SaveState still has them after detaching with a null sheet.
        if (m_sheet) {
            disconnect(m_sheet, nullptr, this, nullptr);
            m_layout.FocusedRow = m_sheet->FocusedRow();
            m_layout.NameWidth = m_sheet->NameColumnWidth();
        }
        m_sheet = sheet;
        if (!sheet)
            return;
        // The rows are filled in before the signal is connected, so nothing the sheet emits during
        // this first filling can reach Write.
        ShowRows();
        connect(sheet, &TGenericPropertySheet::PropertyConfirmed, this,
                [this](const QString &name, const QString &value) { Write(name, value); });
    }

    TCommandRange FillCommandMenu(QMenu *menu, int first) override
    {
        menu->addAction(RemoveCaption())->setData(first + cmdRemove);
        menu->addAction(u"Show &Written Only"_s)->setData(first + cmdWrittenOnly);
        // CommandState and ExecuteCommand subtract this range's First from the id, so the menu
        // must be filled before either is asked.
        m_range = {first, first + cmdCount - 1};
        return m_range;
    }

    // Returns flags; 0 means disabled, which is also the answer for an id outside this source's
    // commands. Removing is offered only for a focused row that is written in the document.
    quint32 CommandState(int id) const override
    {
        switch (id - m_range.First) {
        case cmdRemove: {
            const TSheetRow *row = m_sheet ? m_sheet->Row(m_sheet->FocusedRow()) : nullptr;
            return row && row->Present ? CommandEnabled : 0;
        }
        case cmdWrittenOnly:
            return CommandEnabled | (m_layout.WrittenOnly ? CommandChecked : 0);
        default:
            return 0;
        }
    }

    void ExecuteCommand(int id) override
    {
        switch (id - m_range.First) {
        case cmdRemove:
            if (m_sheet && !m_sheet->FocusedRow().isEmpty())
                m_sheet->SetText(QString());
            break;
        case cmdWrittenOnly:
            m_layout.WrittenOnly = !m_layout.WrittenOnly;
            if (m_sheet) {
                // ShowRows restores the focus from the layout, so the current row has to be stored
                // there first.
                m_layout.FocusedRow = m_sheet->FocusedRow();
                ShowRows();
            }
            break;
        default:
            break;
        }
    }

    void LoadLayout(const QString &fileName) override
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EFileError(u"Can't read "_s + fileName);
        const TSourceLayout read = ParseLayout(file.read(4096));
        // The focused row is left as it is, because SaveLayout clears it before writing: it
        // belongs to the state of one document, not to a layout file.
        m_layout.NameWidth = read.NameWidth;
        m_layout.WrittenOnly = read.WrittenOnly;
        if (m_sheet) {
            m_sheet->SetNameColumnWidth(m_layout.NameWidth);
            ShowRows();
        }
    }

    void SaveLayout(const QString &fileName) override
    {
        TSourceLayout layout = CurrentLayout();
        layout.FocusedRow.clear();
        QString error;
        if (!writeFileAtomically(fileName, LayoutText(layout), &error))
            throw EFileError(error);
    }

    void SaveState(QIODevice &stream) override
    {
        if (stream.write(LayoutText(CurrentLayout())) < 0)
            throw EFileError(u"The state could not be kept."_s);
    }

    void LoadState(QIODevice &stream) override
    {
        // Unlike LoadLayout this takes the focused row too. When the text can't be parsed, the
        // exception comes before the assignment and the old layout stays.
        m_layout = ParseLayout(stream.readAll());
        if (m_sheet)
            ShowRows();
    }

protected:
    virtual QString RemoveCaption() const = 0;
    // The rows and the caption of what is at the caret, read from the window.
    virtual QList<TSheetRow> ReadRows(QString &caption) = 0;
    // Re-reads the element from the document after a change.
    virtual bool Rescan() = 0;
    // Returns an edit with offsets counted from m_window; Write adds m_windowStart.
    // Implementations scan again first, so that the offsets fit the present text.
    virtual TTextEdit EditFor(const QString &name, const QString &value) = 0;
    virtual QString UndoName() const = 0;

    // While a sheet is attached, its own row and width take precedence over the stored ones, which
    // may be out of date.
    TSourceLayout CurrentLayout() const
    {
        TSourceLayout layout = m_layout;
        if (m_sheet) {
            layout.FocusedRow = m_sheet->FocusedRow();
            layout.NameWidth = m_sheet->NameColumnWidth();
        }
        return layout;
    }

    // Needs an attached sheet; the callers check for one.
    void ShowRows()
    {
        QString caption;
        QList<TSheetRow> rows = ReadRows(caption);
        if (m_layout.WrittenOnly)
            rows.erase(std::remove_if(rows.begin(), rows.end(), [](const TSheetRow &r) { return !r.Present; }), rows.end());
        m_sheet->SetNameColumnWidth(m_layout.NameWidth);
        m_sheet->SetRows(caption, rows);
        // The remembered row may be gone, for instance hidden by the written-only filter. The
        // first row is focused only if the sheet then has no focused row at all.
        if (!m_sheet->SetFocusedRow(m_layout.FocusedRow) && m_sheet->FocusedRow().isEmpty() && !rows.isEmpty())
            m_sheet->SetFocusedRow(rows.first().Name);
    }

    // Reads the text around the element again (it starts at `start`).
    void ReadWindow(qsizetype start)
    {
        const qsizetype length = m_document->GetLength();
        m_windowStart = std::max<qsizetype>(0, start - 2);
        // Moves the window, so offsets of the earlier scan no longer fit until the caller has
        // scanned the new text.
        m_window = m_document->GetTextRange(m_windowStart, std::min(length - m_windowStart, 2 * kReach));
    }

    void Write(const QString &name, const QString &value)
    {
        TTextEdit edit;
        try {
            edit = EditFor(name, value);
        } catch (const std::exception &) {
            return;
        }
        if (!edit.IsValid())
            return;
        m_document->BeginUndoGroup(UndoName());
        // The exception is held here so that EndUndoGroup still runs and the group is not left
        // open.
        try {
            m_document->ReplaceRange(m_windowStart + edit.Start, edit.Length, edit.Text);
        } catch (const std::exception &) {
        }
        m_document->EndUndoGroup();
        // A value of another length shifts what follows it, so the element is scanned again before
        // the rows are read. The existing rows are then updated one by one, not set anew.
        if (!Rescan() || !m_sheet)
            return;
        QString caption;
        for (const TSheetRow &row : ReadRows(caption))
            m_sheet->UpdateRow(row.Name, row.Value, row.Present);
    }

    TKVDocument *m_document;
    qsizetype m_windowStart;
    QString m_window;
    QPointer<TGenericPropertySheet> m_sheet;
    TSourceLayout m_layout;
    TCommandRange m_range;
};

// Shows a start tag. Without syntax data, or for an unknown element, the rows are just the
// attributes written in the tag.
class THTMLPropertySource : public TPropertySourceBase {
public:
    THTMLPropertySource(TKVDocument *document, qsizetype windowStart, QString window, TScannedTag tag,
                        IElementSyntaxManager *syntax)
        : TPropertySourceBase(document, windowStart, std::move(window)), m_tag(std::move(tag)), m_syntax(syntax)
    {
    }

    void GetRanges(const QString &row, qsizetype &start, qsizetype &end, qsizetype &elementStart,
                   qsizetype &elementEnd) const override
    {
        // Equal start and end tell the caller that the row is not written in the tag; the
        // element's range is set either way. Results are document offsets.
        start = end = 0;
        elementStart = m_windowStart + m_tag.Start;
        elementEnd = m_windowStart + m_tag.End;
        if (const TScannedAttribute *a = m_tag.Find(row)) {
            start = m_windowStart + a->NameStart;
            end = m_windowStart + (a->HasValue ? a->ValueEnd : a->NameEnd);
        }
    }

protected:
    QString RemoveCaption() const override { return u"&Remove Attribute"_s; }
    QString UndoName() const override { return u"Property"_s; }

    QList<TSheetRow> ReadRows(QString &caption) override
    {
        caption = u'<' + m_tag.Name.toUpper() + u'>';
        QList<TSheetRow> rows;
        QStringList listed;
        const TElementInfo *element = m_syntax ? m_syntax->FindElement(m_tag.Name.toLower()) : nullptr;
        if (element) {
            rows.reserve(element->Attributes.size());
            for (const TAttributeInfo *info : element->Attributes) {
                TSheetRow row;
                row.Name = info->Name;
                row.Description = info->Description;
                row.Type = info->Type;
                row.Values = info->Values;
                if (const TScannedAttribute *a = m_tag.Find(info->Name)) {
                    row.Present = true;
                    // A bare Boolean shows its own name as the value, so that it does not look
                    // like an empty, removed one; another attribute without a value shows empty
                    // text.
                    row.Value = a->HasValue ? a->Value : (info->Type == TValueType::Boolean ? info->Name : QString());
                }
                rows.append(row);
                listed.append(info->Name);
            }
        }
        // Attributes written in the tag that the syntax data does not know.
        for (const TScannedAttribute &a : m_tag.Attributes) {
            // The list is compared with exact case, so this match relies on lower-case names in
            // the syntax data. Adding the name below also keeps a repeated attribute to one row.
            const QString name = a.Name.toLower();
            if (listed.contains(name))
                continue;
            TSheetRow row;
            row.Name = name;
            row.Value = a.Value;
            row.Present = true;
            rows.append(row);
            listed.append(name);
        }
        return rows;
    }

    bool Rescan() override
    {
        // Worked out before ReadWindow, which changes m_windowStart. The tag is looked for at its
        // old document offset.
        const qsizetype start = m_windowStart + m_tag.Start;
        ReadWindow(start);
        TScannedTag tag;
        if (!ScanTagAt(m_window, start - m_windowStart + 1, tag))
            return false;
        m_tag = tag;
        return true;
    }

    TTextEdit EditFor(const QString &name, const QString &value) override
    {
        // The edit is made on the text as it is now.
        if (!Rescan())
            return {};
        // The sheet's row knows the value type; without a row the attribute is treated as text.
        const TSheetRow *row = m_sheet ? m_sheet->Row(name) : nullptr;
        TTextEdit edit = AttributeEdit(m_tag, name, value, row ? row->Type : TValueType::Text);
        if (edit.IsValid() && edit.Text.isEmpty() && edit.Length > 0 && value.isEmpty()) {
            // A removed attribute takes the blanks before it along.
            while (edit.Start > 0 && isSpace(m_window[edit.Start - 1])) {
                --edit.Start;
                ++edit.Length;
            }
        }
        return edit;
    }

private:
    TScannedTag m_tag;
    IElementSyntaxManager *m_syntax;
};

// The same for a CSS rule: the rows are the properties of the syntax data followed by declarations
// it does not list.
class TCSSPropertySource : public TPropertySourceBase {
public:
    TCSSPropertySource(TKVDocument *document, qsizetype windowStart, QString window, TScannedRule rule,
                       IElementSyntaxManager *syntax)
        : TPropertySourceBase(document, windowStart, std::move(window)), m_rule(std::move(rule)), m_syntax(syntax)
    {
    }

    void GetRanges(const QString &row, qsizetype &start, qsizetype &end, qsizetype &elementStart,
                   qsizetype &elementEnd) const override
    {
        start = end = 0;
        elementStart = m_windowStart + m_rule.Start;
        elementEnd = m_windowStart + m_rule.End;
        if (const TScannedDeclaration *d = m_rule.Find(row)) {
            start = m_windowStart + d->NameStart;
            // Takes in the semicolon when there is one, unlike the range of an attribute, which
            // ends with its value.
            end = m_windowStart + d->End;
        }
    }

protected:
    QString RemoveCaption() const override { return u"&Remove Property"_s; }
    QString UndoName() const override { return u"Property"_s; }

    QList<TSheetRow> ReadRows(QString &caption) override
    {
        caption = m_rule.Selector;
        QList<TSheetRow> rows;
        QStringList listed;
        if (m_syntax) {
            for (const TCssPropertyInfo *info : m_syntax->CssProperties()) {
                TSheetRow row;
                row.Name = info->Name;
                row.Description = info->Description;
                row.Type = info->Type;
                row.Values = info->Values;
                if (const TScannedDeclaration *d = m_rule.Find(info->Name)) {
                    row.Present = true;
                    row.Value = d->Value;
                }
                rows.append(row);
                listed.append(info->Name);
            }
        }
        for (const TScannedDeclaration &d : m_rule.Declarations) {
            if (listed.contains(d.Name))
                continue;
            TSheetRow row;
            row.Name = d.Name;
            row.Value = d.Value;
            row.Present = true;
            rows.append(row);
            listed.append(d.Name);
        }
        return rows;
    }

    bool Rescan() override
    {
        const qsizetype start = m_windowStart + m_rule.BlockStart;
        ReadWindow(start);
        TScannedRule rule;
        // The offset is one past the "{", so the search back in ScanRuleAt meets that brace at
        // once and finds this block.
        if (!ScanRuleAt(m_window, start - m_windowStart + 1, rule))
            return false;
        m_rule = rule;
        return true;
    }

    TTextEdit EditFor(const QString &name, const QString &value) override
    {
        if (!Rescan())
            return {};
        TTextEdit edit = DeclarationEdit(m_rule, name, value);
        if (edit.IsValid() && value.isEmpty()) {
            // Removing top from "{ color: red; top: 0; }" starts as 7 characters at 14 and becomes
            // 8 at 13, leaving "{ color: red; }".
            while (edit.Start > 0 && isSpace(m_window[edit.Start - 1])) {
                --edit.Start;
                ++edit.Length;
            }
        }
        return edit;
    }

private:
    TScannedRule m_rule;
    IElementSyntaxManager *m_syntax;
};

} // namespace

bool IsCssDocument(const TKVDocument *document) { return dynamic_cast<const TKVCSSDocument *>(document) != nullptr; }

// Returns null when there is nothing to show: no document, another kind of document, text that
// can't be read, or a caret outside a tag or rule.
std::unique_ptr<IPropertySource> CreatePropertySource(TKVDocument *document, qsizetype offset,
                                                      IElementSyntaxManager *syntax)
{
    if (!document)
        return nullptr;
    const bool css = IsCssDocument(document);
    const bool markup = dynamic_cast<const TKVHTMLDocument *>(document) || dynamic_cast<const TKVASPDocument *>(document);
    if (!css && !markup)
        return nullptr;
    const qsizetype length = document->GetLength();
    offset = std::clamp<qsizetype>(offset, 0, length);
    // The window reaches kReach to both sides as far as the text goes: for offset 20000 in a long
    // document it runs from 3616 to 36384, and the caret is at 16384 in it.
    const qsizetype windowStart = std::max<qsizetype>(0, offset - kReach);
    QString window;
    try {
        window = document->GetTextRange(windowStart, std::min(length, offset + kReach) - windowStart);
    } catch (const std::exception &) {
        return nullptr;
    }
    if (css) {
        TScannedRule rule;
        if (!ScanRuleAt(window, offset - windowStart, rule))
            return nullptr;
        return std::make_unique<TCSSPropertySource>(document, windowStart, std::move(window), std::move(rule), syntax);
    }
    TScannedTag tag;
    if (!ScanTagAt(window, offset - windowStart, tag))
        return nullptr;
    return std::make_unique<THTMLPropertySource>(document, windowStart, std::move(window), std::move(tag), syntax);
}

} // namespace kv::propertysheet
