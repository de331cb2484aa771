// Waiting in tests: every wait has a deadline, and a wait that runs past it fails the test
// instead of hanging the run. Unlike QCoro::waitFor, a task that throws passes its error on.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <gtest/gtest.h>
#include <QCoro/QCoroTask>

namespace lumi_test {

// Longer than anything a test waits for when the code works; a hang ends here.
inline constexpr std::chrono::milliseconds kWaitLimit{30000};

// Thrown out of a wait that ran past its deadline (after the failure is recorded), so the test
// body stops there; GoogleTest reports it.
class WaitTimedOut : public std::runtime_error {
  public:
    WaitTimedOut() : std::runtime_error("a wait in the test ran past its deadline") {}
};

// Runs the event loop until the task ends and gives its value, or rethrows its error.
template <typename T>
T waitFor(QCoro::Task<T>&& task, std::chrono::milliseconds limit = kWaitLimit) {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    struct State {
        bool done = false;
        std::optional<Value> value;
        std::exception_ptr error;
        QEventLoop* loop = nullptr;
    };
    // Shared with the coroutine: a task that outlives the deadline must not touch this frame.
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                s->value.emplace(true);
            } else {
                s->value.emplace(co_await std::move(t));
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        if (s->loop != nullptr) {
            s->loop->quit();
        }
    }(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done) {
        ADD_FAILURE() << "a task did not end within " << limit.count() << " ms";
        throw WaitTimedOut();
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*state->value);
    }
}

// The same for a task held in a variable; the task is used up.
template <typename T>
T waitFor(QCoro::Task<T>& task, std::chrono::milliseconds limit = kWaitLimit) {
    return waitFor(std::move(task), limit);
}

// Runs the event loop until done() holds; the test fails when it does not by the limit.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = kWaitLimit) {
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "a condition did not hold within " << limit.count() << " ms";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace lumi_test
