#pragma once

// Waiting in tests without sleeping: runs the Qt event loop until a condition holds or a time
// limit passes. Header-only; needs Qt Core.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>

namespace kmx::test {

// Processes events until `condition` returns true (true) or `timeoutMs` passes (false).
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Runs the event loop for a fixed time, for checks that something does NOT happen.
inline void RunEventsFor(int ms)
{
    WaitUntil([] { return false; }, ms);
}

} // namespace kmx::test
