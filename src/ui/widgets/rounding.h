#pragma once
// Rounding as the controls' layout rules ask for it.

#include <cfenv>
#include <cmath>

// Rounds to the nearest integer, halves to even.
inline int RoundHalfEven(double v)
{
    const int old = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(old);
    return int(r);
}
