#include "core/scrambler.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char16_t Key[] = u"Keep out all around";
constexpr qsizetype KeyLength = std::size(Key) - 1;
static_assert(KeyLength == 19);

QString applyKey(const QString &text)
{
    QString result(text.size(), Qt::Uninitialized);
    const QChar *in = text.constData();
    QChar *out = result.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = QChar(char16_t(in[i].unicode() ^ Key[i % KeyLength]));
    return result;
}

QString scramble(const QString &text)
{
    const QString keyed = applyKey(text);
    QString result;
    result.reserve(keyed.size() * 4);
    for (qsizetype i = 0; i < keyed.size(); ++i) {
        if (i > 0)
            result += u',';
        result += QString::number(keyed[i].unicode());
    }
    // A single number without "," would be taken for clear text when read back.
    if (keyed.size() == 1)
        result += u',';
    return result;
}

QString unscramble(const QString &text, const QString &mode)
{
    if (mode == u"DEC"_s && !text.contains(u','))
        return text;

    QString codes;
    codes.reserve(text.size() / 2 + 1);
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        // Leading ASCII digits of the piece; the value wraps, which keeps its lowest 16 bits exact.
        // (TextToIntDef would reject trailing text and large numbers, so it can not read a piece.)
        quint32 value = 0;
        qsizetype i = pos;
        while (i < n && text[i] >= u'0' && text[i] <= u'9')
            value = value * 10u + quint32(text[i++].unicode() - u'0');
        codes += QChar(char16_t(value & 0xFFFFu));
        while (i < n && text[i] != u',')
            ++i;
        // After the last ",", an empty rest is no piece: "42," is one character.
        pos = i + 1;
    }
    return applyKey(codes);
}

} // namespace

QString ApplyScrambleKey(const QString &text) { return applyKey(text); }

QString ApplyEditScrambleKey(const QString &text) { return applyKey(text); }

QString ScramblePassword(const QString &text, const QString &mode)
{
    return mode == u"ENC"_s ? scramble(text) : unscramble(text, mode);
}

QString ScrambleEditPassword(const QString &text, const QString &mode)
{
    return mode == u"ENC"_s ? scramble(text) : unscramble(text, mode);
}
