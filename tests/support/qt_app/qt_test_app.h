// One application object per test program and a way to run its event loop until something has
// happened.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <functional>

namespace lumi_test {

// Made on first use and never destroyed, so it outlives every test. Only the first call's name
// counts; it becomes the program name the application sees.
inline QApplication& application(const char* programName) {
    static int argc = 1;
    static QByteArray name(programName);
    static char* argv[] = {name.data(), nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Spins the event loop until done() holds. The deadline only keeps a broken build from hanging
// the run; no result depends on how long anything takes.
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop for ms milliseconds, so queued work (unawaited writes, queued events and
// short timers) gets done.
inline void spinFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

}  // namespace lumi_test
