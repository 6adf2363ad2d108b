/*
 * Turns special and accented characters of a page into HTML entities, using a table that can be
 * edited, saved and loaded. One table, held by ExtendedChars, is shared by the loading, editing
 * and converting functions; it starts empty, so LoadExtendedChars has to run before a conversion
 * can change anything. The converter splits the page into text, tags, comments and script or style
 * content, and passes only the text and the ALT text of images through convertText. That function
 * asks the table for each character's code and counts the replacements.
 */
#include "editing/extendedchars.h"

#include "core/fileutils.h"
#include "core/strutils.h"
#include "core/taghelpers.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kFileName = u"extended.res"_s;

QString tableFile() { return JoinPath(ProgramFolder(), kFileName); }

// These four have a meaning in markup, so they are looked up although they lie below the range of
// characters that convertText tests by number.
bool isSpecial(QChar c) { return c == u'>' || c == u'<' || c == u'&' || c == u'"'; }

// A reference already written in the page: "&name;", "&#123;" or "&#x7B;".
bool isWellFormedReference(QStringView run)
{
    static const QRegularExpression reference(u"^&(#[0-9]+|#[xX][0-9A-Fa-f]+|[A-Za-z][A-Za-z0-9]*);$"_s);
    return reference.match(run).hasMatch();
}

// The run from an "&" through the next ";" or blank (or the end).
QStringView referenceRun(QStringView text, qsizetype at)
{
    // The closing ";" or blank is part of the run, and qMin keeps it inside the text when neither
    // is found. In "AT&T x" the run at index 2 is "&T ", with its blank.
    qsizetype end = at;
    while (end < text.size() && text[end] != u';' && text[end] != u' ')
        ++end;
    return text.mid(at, qMin(end + 1, text.size()) - at);
}

// Converts one piece of page text (no tags in it); count grows by the replacements.
void convertText(QStringView text, QString &out, int &count, bool inAttribute)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'&') {
            const QStringView run = referenceRun(text, i);
            // A reference already in the page is copied whole; otherwise its "&" would be
            // converted again and "&amp;" would become "&amp;amp;". The index moves by one less
            // than the run because the loop adds the last step.
            if (IsKnownEntity(run.toString()) || isWellFormedReference(run)) {
                out += run;
                i += run.size() - 1;
                continue;
            }
        }
        // Codes up to 32 stay out, so blanks and line breaks are kept even though the table has a
        // row for the blank. Code 122 is "z": "é" (233) is looked up and "e" is not. A character
        // without a table entry is copied unchanged.
        if (c.unicode() > 32 && (c.unicode() > 122 || isSpecial(c)) && !(inAttribute && c == u'>')) {
            QString code = GetEntityForChar(QString(c));
            if (!code.isEmpty()) {
                out += code;
                ++count;
                continue;
            }
        }
        out += c;
    }
}

QString convertImageTag(const QString &tag, int &count)
{
    const QString lower = tag.toLower();
    if (!lower.contains(u"img"_s) || !lower.contains(u"alt"_s))
        return tag;
    const QString alt = GetTagAttribute(tag, u"ALT"_s);
    if (alt.isEmpty())
        return tag;
    QString converted;
    // A separate count shows whether this ALT text changed. If not, the tag goes back exactly as
    // written, without passing through SetTagAttribute.
    int here = 0;
    convertText(alt, converted, here, true);
    if (here == 0)
        return tag;
    QString result = tag;
    SetTagAttribute(result, u"ALT"_s, converted);
    count += here;
    return result;
}

} // namespace

QList<TExtendedChar> &ExtendedChars()
{
    // Built on the first call and handed out by reference, so a change made through any caller is
    // seen by all. A reference to an entry must not be kept across an add, delete or load.
    static QList<TExtendedChar> table;
    return table;
}

QList<TExtendedChar> BuiltInExtendedChars()
{
    struct Row {
        char16_t c;
        const char *code;
        const char *description;
    };
    // Codes are stored without their ";", which GetEntityForChar adds. The trademark row holds
    // markup instead of an entity and is used as it stands.
    static const Row rows[] = {
        {0x3C, "&lt", "Less than"}, {0x3E, "&gt", "Greater than"}, {0x26, "&amp", "Ampersand"},
        {0x22, "&quot", "Double quote"}, {0x20, "&nbsp", "Non-breaking space"},
        {0xAE, "&reg", "Registered Trademark"}, {0xA9, "&copy", "Copyright"},
        {0x2122, "<SUP>tm</SUP>", "Trademark"}, // 0x99 of Windows-1252
        {0xC0, "&Agrave", "A, grave accent"}, {0xC1, "&Aacute", "A, acute accent"},
        {0xC2, "&Acirc", "A, circumflex accent"}, {0xC3, "&Atilde", "A, tilde"},
        {0xC4, "&Auml", "A, dieresis or umlaut mark"}, {0xC5, "&Aring", "A, ring"},
        {0xC6, "&AElig", "AE, dipthong (ligature)"}, {0xC7, "&Ccedil", "C, cedilla"},
        {0xC8, "&Egrave", "E, grave accent"}, {0xC9, "&Eacute", "E, acute accent"},
        {0xCA, "&Ecirc", "E, circumflex accent"}, {0xCB, "&Euml", "E, dieresis or umlaut mark"},
        {0xCC, "&Igrave", "I, grave accent"}, {0xCD, "&Iacute", "I, acute accent"},
        {0xCE, "&Icirc", "I, circumflex accent"}, {0xCF, "&Iuml", "I, dieresis or umlaut mark"},
        {0xD0, "&ETH", "Eth, Icelandic"}, {0xD1, "&Ntilde", "N, tilde"}, {0xD2, "&Ograve", "O, grave accent"},
        {0xD3, "&Oacute", "O, acute accent"}, {0xD4, "&Ocirc", "O, circumflex accent"},
        {0xD5, "&Otilde", "O, tilde"}, {0xD6, "&Ouml", "O, dieresis or umlaut mark"},
        {0xD8, "&Oslash", "O, slash"}, {0xDA, "&Uacute", "U, acute accent"}, {0xD9, "&Ugrave", "U, grave accent"},
        {0xDB, "&Ucirc", "U, circumflex accent"}, {0xDC, "&Uuml", "U, dieresis or umlaut mark"},
        {0xDD, "&Yacute", "Y, acute accent"}, {0xDE, "&THORN", "THORN, Icelandic"},
        {0xDF, "&szlig", "sharp s, German (sz ligature)"}, {0xE1, "&aacute", "a, acute accent"},
        {0xE0, "&agrave", "a, grave accent"}, {0xE2, "&acirc", "a, circumflex accent"},
        {0xE3, "&atilde", "a, tilde"}, {0xE4, "&auml", "a, dieresis or umlaut mark"}, {0xE5, "&aring", "a, ring"},
        {0xE6, "&aelig", "ae, dipthong (ligature)"}, {0xE7, "&ccedil", "c, cedilla"},
        {0xE8, "&egrave", "e, grave accent"}, {0xE9, "&eacute", "e, acute accent"},
        {0xEA, "&ecirc", "e, circumflex accent"}, {0xEB, "&euml", "e, dieresis or umlaut mark"},
        {0xEC, "&igrave", "i, grave accent"}, {0xED, "&iacute", "i, acute accent"},
        {0xEF, "&iuml", "i, dieresis or umlaut mark"}, {0xF0, "&eth", "eth, Icelandic"},
        {0xF1, "&ntilde", "n, tilde"}, {0xF3, "&oacute", "o, acute accent"}, {0xF2, "&ograve", "o, grave accent"},
        {0xF5, "&otilde", "o, tilde"}, {0xF4, "&ocirc", "o, circumflex accent"},
        {0xF6, "&ouml", "o, dieresis or umlaut mark"}, {0xF8, "&oslash", "o, slash"},
        {0xF9, "&ugrave", "u, grave accent"}, {0xFA, "&uacute", "u, acute accent"},
        {0xFB, "&ucirc", "u, circumflex accent"}, {0xFC, "&uuml", "u, dieresis or umlaut mark"},
        {0xFD, "&yacute", "y, acute accent"}, {0xFE, "&thorn", "thorn, Icelandic"},
        {0xFF, "&yuml", "y, dieresis or umlaut mark"},
    };
    QList<TExtendedChar> table;
    for (const Row &row : rows)
        table.append({QString(QChar(row.c)), QString::fromLatin1(row.code), QString::fromLatin1(row.description)});
    return table;
}

QList<TExtendedChar> ParseExtendedChars(const QString &text)
{
    QList<TExtendedChar> table;
    QStringList lines;
    SplitString(text, u"\r\n"_s, lines);
    for (const QString &line : lines) {
        const qsizetype tab = line.indexOf(u'\t');
        // A line without a TAB becomes an entry with a description only. Its empty character never
        // matches a lookup made by convertText.
        if (tab < 0) {
            table.append({QString(), QString(), line});
            continue;
        }
        const QString rest = line.mid(tab + 1);
        const qsizetype tab2 = rest.indexOf(u'\t');
        // Only the first two TABs divide the line; later ones stay in the description. With one
        // TAB the rest is the code and the description is empty.
        table.append({line.left(tab), tab2 < 0 ? rest : rest.left(tab2), tab2 < 0 ? QString() : rest.mid(tab2 + 1)});
    }
    return table;
}

QString FormatExtendedChars(const QList<TExtendedChar> &table)
{
    QString out;
    // Both TABs are written even for empty fields, so a description-only entry is read back by
    // ParseExtendedChars with the same three fields.
    for (const TExtendedChar &entry : table)
        out += entry.Character + u'\t' + entry.HTMLCode + u'\t' + entry.Description + u"\r\n"_s;
    return out;
}

void LoadExtendedChars()
{
    QString text;
    const QString file = tableFile();
    // The loaded rows replace the whole table, dropping unsaved changes. The built-in rows step in
    // when the file is missing or cannot be read.
    if (QFileInfo::exists(file) && LoadTextFile(file, text))
        ExtendedChars() = ParseExtendedChars(text);
    else
        ExtendedChars() = BuiltInExtendedChars();
}

// Adding, updating and deleting touch the table in memory only; this writes it to the file that
// LoadExtendedChars reads.
bool SaveExtendedChars() { return SaveTextFile(tableFile(), FormatExtendedChars(ExtendedChars())); }

// With the table empty, conversions find no codes and leave pages as they are until it is loaded
// again.
void FreeExtendedChars() { ExtendedChars().clear(); }

void AddExtendedChar(const QString &character, const QString &code, const QString &description)
{
    // Duplicates are not looked for. When two entries share a character, GetEntityForChar uses the
    // earlier one.
    ExtendedChars().append({character, code, description});
}

void UpdateExtendedChar(qsizetype index, const QString &character, const QString &code, const QString &description)
{
    // An index outside the table is ignored, so a list with nothing selected may pass -1.
    if (index < 0 || index >= ExtendedChars().size())
        return;
    ExtendedChars()[index] = {character, code, description};
}

void DeleteExtendedChar(qsizetype index)
{
    if (index >= 0 && index < ExtendedChars().size())
        ExtendedChars().removeAt(index);
}

QString GetEntityForChar(const QString &text)
{
    for (const TExtendedChar &entry : ExtendedChars()) {
        // A code with ">" in it is markup and is returned as it is; others get their ";", so
        // "&copy" comes back as "&copy;". An empty result means that the table has no such
        // character.
        if (entry.Character == text)
            return entry.HTMLCode.contains(u'>') ? entry.HTMLCode : entry.HTMLCode + u';';
    }
    return {};
}

bool IsKnownEntity(const QString &text)
{
    const QString t = text.trimmed();
    // Index 5 holds the ";" of a reference with three characters after "&#", such as "&#123;".
    // Other lengths are recognised by isWellFormedReference.
    if (t.startsWith(u"&#"_s) && t.size() >= 6 && t[5] == u';')
        return true;
    if (t.isEmpty())
        return false;
    // The last character is dropped because table codes have no ";". Case is ignored on both
    // sides, so "&COPY;" matches "&copy".
    const QString name = t.left(t.size() - 1).toLower();
    for (const TExtendedChar &entry : ExtendedChars())
        if (entry.HTMLCode.toLower() == name)
            return true;
    return false;
}

QString ConvertExtendedCharsInText(const QString &text, int &count)
{
    // Reset here, as the helpers only add to it.
    count = 0;
    QString out;
    out.reserve(text.size() + text.size() / 16);
    const QStringView view(text);
    qsizetype p = 0;
    while (p < text.size()) {
        const qsizetype lt = text.indexOf(u'<', p);
        const qsizetype textEnd = lt < 0 ? text.size() : lt;
        // A "<" that starts no tag ("a < b") is text.
        if (lt >= 0 && (lt + 1 >= text.size() || !(text[lt + 1].isLetter() || text[lt + 1] == u'/' ||
                                                    text[lt + 1] == u'!' || text[lt + 1] == u'?'))) {
            // The "<" goes along with the text before it and is converted too: "a < b" gives the
            // piece "a <", which becomes "a &lt;", and the scan goes on at index 3.
            convertText(view.mid(p, lt + 1 - p), out, count, false);
            p = lt + 1;
            continue;
        }
        convertText(view.mid(p, textEnd - p), out, count, false);
        if (lt < 0)
            break;
        // Comments, scripts and style sheets are copied as they are.
        qsizetype end;
        if (view.mid(lt, 4) == u"<!--") {
            // The search starts behind the four opening characters, so their dashes cannot serve
            // as the closing ones. An unclosed comment runs to the end of the text.
            const qsizetype close = text.indexOf(u"-->"_s, lt + 4);
            end = close < 0 ? text.size() : close + 3;
            out += view.mid(lt, end - lt);
            p = end;
            continue;
        }
        const qsizetype gt = text.indexOf(u'>', lt);
        // Without a ">" the rest cannot be a tag, so all of it is treated as text, its "<"
        // included.
        if (gt < 0) {
            convertText(view.mid(lt), out, count, false);
            break;
        }
        const QString tag = text.mid(lt, gt + 1 - lt);
        out += convertImageTag(tag, count);
        p = gt + 1;
        const QString lowerTag = tag.toLower();
        for (const QString &raw : {u"script"_s, u"style"_s}) {
            // The name has to end here: "<script>" has 6 + 2 characters and passes by size,
            // "<script src" passes by its blank, and "<scripts>" fails on the "s".
            if (lowerTag.startsWith(u'<' + raw) &&
                (lowerTag.size() == raw.size() + 2 || !lowerTag[raw.size() + 1].isLetterOrNumber())) {
                // The copy stops in front of the end tag, which the next pass handles like any
                // other tag. Without one, everything to the end is copied.
                const qsizetype close = text.indexOf(u"</"_s + raw, p, Qt::CaseInsensitive);
                const qsizetype stop = close < 0 ? text.size() : close;
                out += view.mid(p, stop - p);
                p = stop;
            }
        }
    }
    return out;
}

int ConvertExtendedCharsInDocument(TKVDocument &document)
{
    THourGlass hourglass;
    int count = 0;
    const QString converted = ConvertExtendedCharsInText(document.GetText(), count);
    // The text is set only when something was replaced, so a page with nothing to convert gets no
    // undo step.
    if (count > 0) {
        document.BeginUndoGroup(u"Convert Extended Characters"_s);
        document.SetText(converted);
        document.EndUndoGroup();
    }
    return count;
}
