#pragma once
// Writes Korvex Express documents (".kve") for the reader's tests and the fuzz seeds: the header,
// then typed records, in the file's byte layout (32-bit little-endian integers; a string as its
// length minus one followed by its bytes, -1 for the empty string).

#include <QByteArray>
#include <QString>

#include <cstdint>

class TKVXWriter {
public:
    // Records only, for Header to put a file's start before them.
    TKVXWriter() = default;
    // A file's start: the magic, the version ("1.06" and the like), the header strings the minor
    // version asks for and the record count.
    static TKVXWriter Header(const QByteArray &version, qint32 recordCount)
    {
        TKVXWriter w;
        w.m_data = "Korvex Express File" + version;
        const int minor = version.mid(2, 2).toInt();
        if (minor > 0)
            w.String("header one");
        if (minor > 2)
            w.String("header two");
        w.Integer(recordCount);
        return w;
    }
    TKVXWriter &Integer(qint32 v)
    {
        const auto u = quint32(v);
        for (int i = 0; i < 4; ++i)
            m_data.append(char((u >> (8 * i)) & 0xFF));
        return *this;
    }
    TKVXWriter &Byte(quint8 b)
    {
        m_data.append(char(b));
        return *this;
    }
    // The empty string is stored as -1, every other as its length minus one and its bytes.
    TKVXWriter &String(const QByteArray &s)
    {
        if (s.isEmpty())
            return Integer(-1);
        Integer(qint32(s.size() - 1));
        m_data.append(s);
        return *this;
    }
    TKVXWriter &Text(const QByteArray &text, qint32 align, bool brk)
    {
        return Integer(0).String(text).Integer(align).Byte(brk);
    }
    TKVXWriter &Link(const QByteArray &before, const QByteArray &url, const QByteArray &text, const QByteArray &after,
                     qint32 align, bool brk)
    {
        return Integer(1).String(before).String(url).String(text).String(after).Integer(align).Byte(brk);
    }
    TKVXWriter &Image(const QByteArray &src, const QByteArray &h, const QByteArray &w, const QByteArray &alt,
                      const QByteArray &link, qint32 align, bool brk)
    {
        return Integer(2).String(src).String(h).String(w).String(alt).String(link).Integer(align).Byte(brk);
    }
    TKVXWriter &Heading(const QByteArray &level, const QByteArray &text, qint32 align)
    {
        return Integer(3).String(level).String(text).Integer(align);
    }
    TKVXWriter &Mail(const QByteArray &address, const QByteArray &before, const QByteArray &text,
                     const QByteArray &after, qint32 align, bool brk)
    {
        return Integer(4).String(address).String(before).String(text).String(after).Integer(align).Byte(brk);
    }
    TKVXWriter &Rule(const QByteArray &width, const QByteArray &size) { return Integer(5).String(width).String(size); }
    TKVXWriter &End() { return Integer(-1); }
    TKVXWriter &Raw(const QByteArray &bytes)
    {
        m_data.append(bytes);
        return *this;
    }

    const QByteArray &Data() const { return m_data; }

private:
    QByteArray m_data;
};
