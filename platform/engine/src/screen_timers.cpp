#include "engine/screen_timers.h"

#include <QCoreApplication>
#include <QPointer>
#include <coroutine>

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

struct SleepAwaiter {
    int ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        // Not tied to the screen: the coroutine must resume to learn that the screen is gone.
        QTimer::singleShot(ms, QCoreApplication::instance(), [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<bool> delay(QObject* screen, int ms) {
    const bool guarded = screen != nullptr;
    QPointer<QObject> guard(screen);
    SleepAwaiter sleep{ms};
    co_await sleep;
    co_return !guarded || !guard.isNull();
}

}  // namespace engine
