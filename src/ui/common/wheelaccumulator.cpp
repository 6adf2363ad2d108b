#include "ui/common/wheelaccumulator.h"

#include <cstdlib>

int TWheelAccumulator::Add(int delta)
{
    // Whole notches of the delta come out at once; only the rest is kept, so that a fast wheel can
    // never overflow the running sum.
    int notches = delta / kNotch;
    int sum = m_sum + delta % kNotch;
    notches += sum / kNotch;
    sum %= kNotch;
    m_sum = qint16(sum);
    return notches;
}

int WheelLinesPerNotch(int systemLines)
{
    return systemLines < 0 || systemLines > 100 ? 3 : systemLines;
}
