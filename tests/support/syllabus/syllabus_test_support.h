// Bounded waits for tasks (a task that never ends fails the test instead of hanging it) and a
// store in a temporary home with the syllabus boxes open.
#pragma once

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include <QCoro/QCoroTask>

#include "lumi/store/store.h"
#include "qt_test_app.h"
#include "settings_store.h"
#include "syllabu/box_manager.h"

namespace syllabus_test {

// Runs the event loop for ms milliseconds, sleeping while nothing happens (a busy loop would
// starve the tests that run beside these).
inline void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline void waitFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        idle(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 5)));
    }
}

// Runs the event loop until done() holds, at most limitMs; false when the time ran out.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        idle(5);
    }
    return true;
}

template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T>
struct Outcome {
    bool done = false;
    std::optional<Stored<T>> value;
    QString error;  // set when the task threw
};

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value.emplace();
        } else {
            out->value.emplace(co_await std::move(task));
        }
    } catch (const std::exception& e) {
        out->error = QString::fromUtf8(e.what());
    } catch (...) {
        out->error = QStringLiteral("unknown error");
    }
    out->done = true;
}

// Runs the event loop until the task has finished, at most limitMs; a task still running then
// fails the test.
template <typename T>
Outcome<T> finish(QCoro::Task<T> task, int limitMs = 15000) {
    auto out = std::make_shared<Outcome<T>>();
    capture(std::move(task), out);
    if (!waitUntil([&] { return out->done; }, limitMs)) {
        ADD_FAILURE() << "the task did not finish in time";
    }
    return *out;
}

// The task's value; a failure or a task that does not finish fails the test.
template <typename T>
Stored<T> valueOf(QCoro::Task<T> task, int limitMs = 15000) {
    Outcome<T> out = finish(std::move(task), limitMs);
    if (!out.value) {
        // gtest reports the exception as this test's failure.
        throw std::runtime_error("the task gave no value: " + out.error.toStdString());
    }
    return std::move(*out.value);
}

// The task's error text ("" when it succeeded).
template <typename T>
QString errorOf(QCoro::Task<T> task, int limitMs = 15000) {
    return finish(std::move(task), limitMs).error;
}

// A store in a fresh temporary home with "SyllabusProgress" (typed) and the settings box open.
class TempStore {
  public:
    TempStore() {
        EXPECT_TRUE(home_.isValid());
        store_.setHome(home_.path().toStdString());
        valueOf(lumi::syllabus::BoxManager::initBox(store_));
    }

    lumi::store::Store& store() { return store_; }
    lumi::store::Box& progress() { return store_.box(lumi::syllabus::kProgressBoxName); }
    lumi::store::Box& settings() { return store_.box(lumi::kSettingsBoxName); }
    QString home() const { return home_.path(); }

  private:
    QTemporaryDir home_;
    lumi::store::Store store_;
};

}  // namespace syllabus_test
