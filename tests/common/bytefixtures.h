#pragma once
// Text files whose bytes a careless reader or writer changes, for the tests of every reader and
// every path that writes a file back. Each holds the word KEY (in its own encoding) between a head
// and a tail, so that a test can replace it and compare every other byte.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <functional>

namespace kvtest {

struct ByteFixture {
    const char *what = "";
    QByteArray head, tail;
    // ASCII text in the file's encoding (for KEY, its replacement and line ends).
    std::function<QByteArray(const QString &)> ascii;
    // The text a reader gives (with "KEY" in it), and whether writing it back gives every byte.
    QString text;
    bool exact = true;
    // The bytes of the document after publishing with KEY replaced by DONE (line ends become CR LF
    // and the last line gets one); empty: head + DONE + tail + CR LF.
    QByteArray published;

    QByteArray publishedBytes() const
    {
        return published.isEmpty() ? with(QStringLiteral("DONE")) + ascii(QStringLiteral("\r\n")) : published;
    }

    QByteArray bytes() const { return with(QStringLiteral("KEY")); }
    QByteArray with(const QString &word) const { return head + ascii(word) + tail; }
};

// The file's bytes; "<unreadable>" when it can not be read.
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline QByteArray latin1(const QString &text) { return text.toLatin1(); }
inline QByteArray utf16le(const QString &text)
{
    QByteArray out;
    for (const QChar c : text)
        out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return out;
}
inline QByteArray utf16be(const QString &text)
{
    QByteArray out;
    for (const QChar c : text)
        out.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    return out;
}

inline ByteFixture fixture(const char *what, const QByteArray &head, const QByteArray &tail,
                           std::function<QByteArray(const QString &)> ascii, const QString &text, bool exact = true,
                           const QByteArray &published = {})
{
    ByteFixture f;
    f.what = what;
    f.head = head;
    f.tail = tail;
    f.ascii = std::move(ascii);
    f.text = text;
    f.exact = exact;
    f.published = published;
    return f;
}

inline QList<ByteFixture> ByteFixtures()
{
    using namespace Qt::Literals::StringLiterals;
    return {
        fixture("Windows-1252 ending in \xC3\xA9 without a line end", "<p>", " caf\xE9", latin1, u"<p>KEY caf\u00E9"_s),
        fixture("UTF-8 ending inside a sequence", "<p>", " caf\xC3", latin1, u"<p>KEY caf\u00C3"_s),
        fixture("UTF-8 ending inside a three-byte sequence", "<p>", " \xE2\x82", latin1, u"<p>KEY \u00E2\u201A"_s),
        fixture("a UTF-8 mark, then invalid bytes", "\xEF\xBB\xBF<p>", " \xE9\xFF\x80.", latin1,
                u"\u00EF\u00BB\u00BF<p>KEY \u00E9\u00FF\u20AC."_s),
        fixture("two UTF-8 marks", "\xEF\xBB\xBF\xEF\xBB\xBF<p>", " caf\xC3\xA9", latin1, u"\uFEFF<p>KEY caf\u00E9"_s),
        fixture("the five bytes Windows-1252 leaves out", "<p>", " \x81\x8D\x8F\x90\x9D", latin1,
                u"<p>KEY \u0081\u008D\u008F\u0090\u009D"_s),
        fixture("pure ASCII", "<p>", "</p>", latin1, u"<p>KEY</p>"_s),
        fixture("CR, LF and CR LF mixed", "<p>", "\r\nb\nc\rd\r\n\n", latin1, u"<p>KEY\r\nb\nc\rd\r\n\n"_s, true,
                "<p>DONE\r\nb\r\nc\r\nd\r\n\r\n"),
        fixture("UTF-8", "<p>", " caf\xC3\xA9 \xF0\x9F\x98\x80", latin1, u"<p>KEY caf\u00E9 \U0001F600"_s),
        fixture("UTF-16LE with its mark", QByteArray("\xFF\xFE", 2) + utf16le(u"<p>"_s), utf16le(u" caf\u00E9"_s),
                utf16le, u"<p>KEY caf\u00E9"_s),
        fixture("UTF-16LE with its mark, of odd length", QByteArray("\xFF\xFE", 2) + utf16le(u"<p>"_s),
                utf16le(u" caf\u00E9"_s) + 'x', utf16le, u"<p>KEY caf\u00E9\uFFFD"_s, false),
        fixture("UTF-16BE with its mark, of odd length", QByteArray("\xFE\xFF", 2) + utf16be(u"<p>"_s),
                utf16be(u" caf\u00E9"_s) + 'x', utf16be, u"<p>KEY caf\u00E9\uFFFD"_s, false),
        fixture("UTF-16BE without a mark, of odd length", utf16be(u"<html><p>"_s), utf16be(u" caf\u00E9"_s) + 'x',
                utf16be, u"<html><p>KEY caf\u00E9\uFFFD"_s, false),
        fixture("Shift_JIS as the page declares", "<meta charset=\"shift_jis\"><p>", " \x93\xFA\x96\x7B", latin1,
                u"<meta charset=\"shift_jis\"><p>KEY \u65E5\u672C"_s),
        fixture("Shift_JIS as declared, ending inside a character", "<meta charset=\"shift_jis\"><p>", " \x93\xFA\x96",
                latin1, u"<meta charset=\"shift_jis\"><p>KEY \u201C\u00FA\u2013"_s),
    };
}

} // namespace kvtest
