// An application object for the engine tests and a way to run its event loop until something
// has happened.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <functional>

namespace engine_test {

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "engine_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Spins the event loop until done() holds. The deadline only keeps a broken build from hanging
// the run; no result depends on how long anything takes.
inline bool spinUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs whatever is queued now (posted events and zero timers), a few rounds deep.
inline void drainEvents() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace engine_test
