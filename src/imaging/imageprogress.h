#pragma once
// What the long image operations share: the progress callback and the Esc key poll with which the
// user stops them (a stop raises the silent EAbort).

#include "platform/exception.h"

#include <QString>

#include <functional>

// Progress of a long image operation: an empty text leaves the shown text as it is; a total of -1
// moves the position alone; a total of 0 or more restarts the bar with that total.
using TImageProgressProc = std::function<void(const QString &text, int position, int total)>;

// True when the Esc key is down now or has been pressed since the previous poll. The first call
// installs an application-wide watch on Esc; key events reach it while the caller lets pending
// events run (the progress callback does).
bool EscapeKeyPressed();

// Reports progress when there is a callback.
inline void ReportProgress(const TImageProgressProc &progress, const QString &text, int position, int total)
{
    if (progress)
        progress(text, position, total);
}
