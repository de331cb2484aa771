#include "engine/screen_timers.h"

#include <QCoreApplication>
#include <QPointer>
#include <coroutine>
#include <memory>

namespace engine {

void singleShot(QObject* screen, int ms, std::function<void()> action) {
    // The screen is the timer's context: the shot is cancelled with it.
    QTimer::singleShot(ms, screen, std::move(action));
}

QTimer* periodic(QObject* screen, int ms, std::function<void()> action) {
    auto* timer = new QTimer(screen);
    timer->setInterval(ms);
    QObject::connect(timer, &QTimer::timeout, screen, std::move(action));
    timer->start();
    return timer;
}

namespace {

// Resumes once: when the time is up, or at once when the screen is destroyed first, so that a
// coroutine waiting on a closed screen ends then rather than with the process (or never, when
// the event loop does not run again).
class SleepAwaiter {
  public:
    SleepAwaiter(QObject* screen, int ms) : screen_(screen), ms_(ms) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto state = state_;
        state->handle = handle;
        // Not tied to the screen: the coroutine must resume to learn that the screen is gone.
        QTimer::singleShot(ms_, QCoreApplication::instance(), [state] { state->resume(false); });
        if (screen_ != nullptr) {
            state->watch = QObject::connect(screen_, &QObject::destroyed,
                                            [state] { state->resume(true); });
        }
    }
    // True when the screen was destroyed before the time was up.
    bool await_resume() const noexcept { return state_->screenGone; }

  private:
    struct State {
        std::coroutine_handle<> handle;
        QMetaObject::Connection watch;
        bool resumed = false;
        bool screenGone = false;
        void resume(bool gone) {
            if (resumed) {
                return;
            }
            resumed = true;
            screenGone = gone;
            QObject::disconnect(watch);
            handle.resume();
        }
    };
    QObject* screen_;
    int ms_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

QCoro::Task<bool> delay(QObject* screen, int ms) {
    const bool guarded = screen != nullptr;
    QPointer<QObject> guard(screen);
    // While the screen is being destroyed its guard still holds it: the destruction is told
    // apart by the awaiter.
    SleepAwaiter sleep(screen, ms);
    const bool gone = co_await sleep;
    co_return !guarded || (!gone && !guard.isNull());
}

}  // namespace engine
