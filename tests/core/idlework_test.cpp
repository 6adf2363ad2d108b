#include "core/idlework.h"

#include <gtest/gtest.h>

#include <thread>

// A slice always does a piece of the work, however little time it has, and stops once the work is
// done; one whose pieces take long stops before the next would end past its time.
TEST(IdleWork, ASliceDoesAPieceAtLeastAndStopsWhenTheWorkIsDone)
{
    struct Case {
        const char *what;
        qint64 budgetMs;
        int pieces;    // the work is done after this many
        int sleepMs;   // each piece takes this long
        int calls;     // the calls the slice makes
        bool done;
    };
    for (const Case &c : {Case{"no time left", 0, 5, 0, 1, false}, Case{"done at once", 0, 1, 0, 1, true},
                          Case{"done within the time", 60000, 5, 0, 5, true},
                          Case{"a piece would end past the time", 30, 1000, 20, 1, false}}) {
        int calls = 0;
        const bool done = kv::RunIdleSlice(c.budgetMs, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.sleepMs));
            return ++calls == c.pieces;
        });
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(done, c.done) << c.what;
    }
}
