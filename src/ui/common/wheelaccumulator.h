#pragma once
// Turns wheel deltas into whole notches (120 units each) for windows that do not take the wheel
// themselves. High-resolution wheels and touch pads send small deltas: they add up, and the rest
// waits for the next event.

#include <QtGlobal>

// The lines one notch scrolls: the desktop's setting, or 3 when it lies outside 0 to 100.
int WheelLinesPerNotch(int systemLines);

class TWheelAccumulator {
public:
    static constexpr int kNotch = 120;

    // Adds the delta (positive: away from the user) and returns the whole notches it completes:
    // positive to scroll up, negative to scroll down.
    int Add(int delta);
    int Pending() const { return m_sum; }

private:
    qint16 m_sum = 0; // never beyond one notch between calls
};
