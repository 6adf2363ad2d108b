#include "ui/common/wheelaccumulator.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

namespace {

TEST(WheelAccumulator, DeltasAddUpToWholeNotches)
{
    struct Case {
        std::vector<int> deltas;
        std::vector<int> notches;
        int pending;
    };
    const Case cases[] = {
        {{40, 40, 40}, {0, 0, 1}, 0},       // three small steps make one notch
        {{240}, {2}, 0},                    // two notches at once
        {{-120, -60, -60}, {-1, 0, -1}, 0}, // towards the user
        {{100, -30}, {0, 0}, 70},           // a turn back takes off what was pending
        {{-50, 170}, {0, 1}, 0},
        {{INT_MAX}, {INT_MAX / 120}, INT_MAX % 120}, // no overflow of the running sum
    };
    for (const Case &c : cases) {
        TWheelAccumulator wheel;
        for (size_t i = 0; i < c.deltas.size(); ++i)
            EXPECT_EQ(wheel.Add(c.deltas[i]), c.notches[i]) << "step " << i;
        EXPECT_EQ(wheel.Pending(), c.pending);
    }
}

// The desktop's lines per notch, unless it is beyond reason: then three.
TEST(WheelAccumulator, LinesPerNotchOutsideZeroToHundredBecomeThree)
{
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {3, 3}, {100, 100}, {101, 3}, {-1, 3}, {INT_MAX, 3}};
    for (const auto &[system, lines] : cases)
        EXPECT_EQ(WheelLinesPerNotch(system), lines) << system;
}

} // namespace
