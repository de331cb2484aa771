// An application object for the engine tests and a way to run its event loop until something
// has happened.
#pragma once

#include <QApplication>

#include "qt_test_app.h"

namespace engine_test {

inline QApplication& application() {
    return lumi_test::application("engine_test");
}

using lumi_test::spinUntil;

// Runs whatever is queued now (posted events and zero timers), a few rounds deep.
inline void drainEvents() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace engine_test
