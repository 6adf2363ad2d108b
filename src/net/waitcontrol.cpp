/*
 * Turns the leading digits of a text into a non-negative int, holding at INT_MAX when the number
 * is larger.
 */
#include "net/waitcontrol.h"

#include <climits>

int ParseLeadingInt(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}
