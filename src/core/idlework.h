#pragma once
// Work done in the event loop's idle time, a slice at a time, so that the window answers between
// the slices.

#include <QElapsedTimer>

#include <algorithm>

namespace kv {

// Calls step, which does a small piece of the work and answers whether the work is done, at least
// once, and again while the work is not done and one more call, taking as long as the slowest call
// so far, still ends within budgetMs of the first: a slice overruns its budget only by a call that
// is slower than those before it. Answers whether the work is done.
template <typename Step>
bool RunIdleSlice(qint64 budgetMs, Step &&step)
{
    QElapsedTimer clock;
    clock.start();
    qint64 slowest = 0;
    for (;;) {
        const qint64 before = clock.nsecsElapsed();
        if (step())
            return true;
        const qint64 now = clock.nsecsElapsed();
        slowest = std::max(slowest, now - before);
        if (now + slowest > budgetMs * 1000000)
            return false;
    }
}

} // namespace kv
