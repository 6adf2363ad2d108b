/*
 * Finds a page's declared character set by moving one cursor, m_at, forward over the head of its
 * bytes. run() picks a branch by what follows each "<"; for a <meta> it hands over to meta(),
 * which collects attributes and decides whether they name a set. Both meta() and the branch for
 * other tags step through a tag with attribute(), which overwrites m_name and m_value on each call
 * and leaves the cursor where the next call goes on. DeclaredCharset makes a new object for each
 * call, so nothing is kept between pages.
 */
#include "core/charsetprescan.h"

#include <QList>

#include <optional>

namespace kv::charset {

namespace {

class CharsetPrescan {
public:
    // The bytes are viewed, not copied, so they must live until run() returns.
    explicit CharsetPrescan(QByteArrayView head) : m_text(head.first(qMin<qsizetype>(head.size(), 1024))) {}

    QByteArray run()
    {
        while (m_at < m_text.size()) {
            // Markup begins at a "<": the text up to the next one is passed over at once.
            if (m_text[m_at] != '<') {
                m_at = m_text.indexOf('<', m_at);
                if (m_at < 0)
                    break;
            }
            // Comments are tested before the general "<!" branch, which would stop at the first
            // ">" inside the comment.
            if (startsWith("<!--")) {
                // To the first "-->" after the "<!" (so "<!-->" ends where it begins).
                const qsizetype end = m_text.indexOf(QByteArrayView("-->"), m_at + 2);
                // A comment still open at the end of the text hides everything after it, so no set
                // is found.
                if (end < 0)
                    return QByteArray();
                m_at = end + 3;
                continue;
            }
            // The blank or slash after the name keeps "<metadata" out; that one is read as another
            // tag below.
            if (startsWithNoCase("<meta") && m_at + 5 < m_text.size() && isSpaceOrSlash(m_text[m_at + 5])) {
                m_at += 6;
                if (const std::optional<QByteArray> found = meta())
                    return *found;
                // No step is needed here: the cursor is on the tag's ">" or at the end of the
                // text, and the next turn searches for "<" from there.
                continue;
            }
            if (m_at + 1 < m_text.size() && m_text[m_at] == '<'
                && (isLetter(m_text[m_at + 1]) || (m_text[m_at + 1] == '/' && m_at + 2 < m_text.size() && isLetter(m_text[m_at + 2])))) {
                // Another tag: its name, then its attributes, so that a ">" or "<meta" in a quoted
                // value is not taken for markup.
                while (m_at < m_text.size() && !isSpace(m_text[m_at]) && m_text[m_at] != '>')
                    ++m_at;
                while (attribute()) {
                }
                // Steps over the ">". If the text ended inside the tag, this puts the cursor past
                // the end, which the loop condition catches.
                ++m_at;
                continue;
            }
            if (startsWith("<!") || startsWith("</") || startsWith("<?")) {
                const qsizetype end = m_text.indexOf('>', m_at + 2);
                if (end < 0)
                    return QByteArray();
                m_at = end + 1;
                continue;
            }
            // A "<" that opens nothing, as in "a < b", is plain text; without this step the loop
            // would stay on it for ever.
            ++m_at;
        }
        return QByteArray();
    }

private:
    static bool isSpace(char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }
    static bool isSpaceOrSlash(char c) { return isSpace(c) || c == '/'; }
    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
    bool startsWith(const char *s) const { return m_text.sliced(m_at).startsWith(QByteArrayView(s)); }
    bool startsWithNoCase(const char *s) const
    {
        const QByteArrayView what(s);
        return m_text.size() - m_at >= what.size() && m_text.sliced(m_at, what.size()).compare(what, Qt::CaseInsensitive) == 0;
    }

    // The attributes of a <meta>: a set found, or nothing (the scan goes on after the tag).
    std::optional<QByteArray> meta()
    {
        QList<QByteArray> seen;
        bool gotPragma = false;
        int needPragma = -1; // unknown, no, yes
        QByteArray charset;
        while (attribute()) {
            // The first attribute of a name counts; repeats are ignored.
            if (seen.contains(m_name))
                continue;
            seen.append(m_name);
            if (m_name == "http-equiv") {
                if (m_value == "content-type")
                    gotPragma = true;
            } else if (m_name == "content") {
                const QByteArray named = fromContent(m_value);
                // A set from "content" does not replace one already taken from "charset", while a
                // later "charset" does replace one from "content".
                if (!named.isEmpty() && charset.isEmpty()) {
                    charset = named;
                    needPragma = 1;
                }
            } else if (m_name == "charset") {
                charset = m_value.trimmed();
                needPragma = 0;
            }
        }
        // Judged after the last attribute, so their order is free: with content="text/html;
        // charset=koi8-r" first, needPragma is 1 and a later http-equiv="Content-Type" still
        // completes it.
        if (needPragma < 0 || (needPragma == 1 && !gotPragma) || charset.isEmpty())
            return std::nullopt;
        // The prefix test also takes in "utf-16le" and "utf-16be"; the other names must match
        // whole.
        if (charset.startsWith("utf-16") || charset == "unicodefffe" || charset == "unicodefeff" || charset == "csunicode"
            || charset == "iso-10646-ucs-2" || charset == "ucs-2" || charset == "unicode" || charset == "unicode11utf8"
            || charset == "unicode20utf8" || charset == "x-unicode20utf8")
            return QByteArray("utf-8");
        if (charset == "x-user-defined")
            return QByteArray("windows-1252");
        return charset;
    }

    // The next attribute of a tag into m_name and m_value (both in lower case); false at the tag's
    // end or the end of the text.
    bool attribute()
    {
        const qsizetype n = m_text.size();
        while (m_at < n && isSpaceOrSlash(m_text[m_at]))
            ++m_at;
        if (m_at >= n || m_text[m_at] == '>')
            return false;
        m_name.clear();
        m_value.clear();
        for (;; ++m_at) {
            if (m_at >= n)
                return false;
            const char c = m_text[m_at];
            // A "=" in first place belongs to the name, so the name is not empty when a value
            // follows.
            if (c == '=' && !m_name.isEmpty()) {
                ++m_at;
                return value();
            }
            if (isSpace(c))
                break;
            // The name stands alone and its value stays empty. The cursor stays on the "/" or ">"
            // for the next call to deal with.
            if (c == '/' || c == '>')
                return true;
            m_name.append(lower(c));
        }
        while (m_at < n && isSpace(m_text[m_at]))
            ++m_at;
        if (m_at >= n)
            return false;
        if (m_text[m_at] != '=')
            return true;
        ++m_at;
        while (m_at < n && isSpace(m_text[m_at]))
            ++m_at;
        return value();
    }
    // Called by attribute() with m_value cleared. False means the text ended inside the value, so
    // what m_value holds by then may be cut short and the callers do not use it.
    bool value()
    {
        const qsizetype n = m_text.size();
        if (m_at >= n)
            return false;
        const char quote = m_text[m_at];
        if (quote == '"' || quote == '\'') {
            for (++m_at; m_at < n; ++m_at) {
                if (m_text[m_at] == quote) {
                    ++m_at;
                    return true;
                }
                m_value.append(lower(m_text[m_at]));
            }
            return false;
        }
        if (quote == '>')
            return true;
        for (; m_at < n; ++m_at) {
            const char c = m_text[m_at];
            if (isSpace(c) || c == '>')
                return true;
            m_value.append(lower(c));
        }
        return false;
    }

    // The set named in a Content-Type value ("text/html; charset=koi8-r").
    static QByteArray fromContent(const QByteArray &content)
    {
        // In "text/html; charset=koi8-r" the word is found at 11, the "=" is at 18 and the name
        // runs from 19 to the end. The plain search is enough because value() has already lowered
        // the letters.
        qsizetype at = 0;
        for (;;) {
            const qsizetype c = content.indexOf("charset", at);
            if (c < 0)
                return QByteArray();
            at = c + 7;
            while (at < content.size() && isSpace(content[at]))
                ++at;
            // The word without a "=" is no declaration; the search goes on behind it.
            if (at >= content.size() || content[at] != '=')
                continue;
            ++at;
            while (at < content.size() && isSpace(content[at]))
                ++at;
            if (at >= content.size())
                return QByteArray();
            const char quote = content[at];
            if (quote == '"' || quote == '\'') {
                // A quote that is never closed gives no name, rather than the rest of the text.
                const qsizetype end = content.indexOf(quote, at + 1);
                return end < 0 ? QByteArray() : content.mid(at + 1, end - at - 1);
            }
            qsizetype e = at;
            while (e < content.size() && !isSpace(content[e]) && content[e] != ';')
                ++e;
            return content.mid(at, e - at);
        }
    }

    QByteArrayView m_text;
    qsizetype m_at = 0;
    QByteArray m_name;
    QByteArray m_value;
};

} // namespace

QByteArray DeclaredCharset(QByteArrayView head) { return CharsetPrescan(head).run(); }

} // namespace kv::charset
