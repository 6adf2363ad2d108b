#pragma once
// For tests that run in this process on an X server and get their input from another program
// (xdotool): waits until what that program made the server send has been handled here.

#include "common/testsupport.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace kvtest {

// Makes round trips to the X server (a one-pixel grab of the screen waits for the server's answer)
// and runs the event loop after each: every event the server made for this process before the
// call (input another program gave it, a drag's messages between windows and the drop they end
// in) has then been delivered. A program that sent input and has ended (xdotool ends with a
// round trip of its own) has had all of it handled. Elsewhere than on X, only the event loop runs.
inline void syncWithXServer(int rounds = 3)
{
    for (int i = 0; i < rounds; ++i) {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            if (QScreen *screen = QGuiApplication::primaryScreen())
                (void)screen->grabWindow(0, 0, 0, 1, 1);
        drainEvents();
    }
}

} // namespace kvtest
