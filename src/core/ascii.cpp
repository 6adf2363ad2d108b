/*
 * Works on UTF-16 text one code unit at a time with the ASCII-only tests of the header, so
 * accented letters and surrogate halves pass through folding unchanged and equal only themselves.
 */
#include "core/ascii.h"

#include <algorithm>

namespace kv::ascii {

QString lowered(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = 0; i < text.size(); ++i)
        d[i] = toLower(text[i].unicode());
    return out;
}

bool equalsIgnoringCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (toLower(a[i].unicode()) != toLower(b[i].unicode()))
            return false;
    return true;
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The result views the caller's characters, which must outlive it; when all of them are dropped,
// begin meets end and the view is empty.
QStringView trimmedControls(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isControlOrSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isControlOrSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace kv::ascii
