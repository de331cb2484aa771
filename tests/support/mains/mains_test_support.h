// What the Mains tests share: running a task on the event loop with a deadline, records to
// store, and catching the console lines the app writes.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include <QCoro/QCoroTask>

#include "mains/pyq.h"
#include "mains/pyq_fetch.h"

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace mains_test {

template <typename T>
struct RunState {
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
};

// Holds the shared state, so that a task still running after the deadline touches nothing gone.
template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<RunState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value.emplace();
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}

// Runs the task on this thread's event loop; its result, or its failure rethrown. Throws
// std::runtime_error when it has not ended within limitMs.
template <typename T>
auto run(QCoro::Task<T> task, int limitMs = 20000) {
    auto state = std::make_shared<RunState<T>>();
    drive(std::move(task), state);
    QDeadlineTimer deadline(limitMs);
    while (!state->done) {
        if (deadline.hasExpired()) {
            throw std::runtime_error("the task did not end in time");
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*state->value);
    }
}

inline std::shared_ptr<lumi::mains::PYQModel> record(
    const QString& topic, int year, const QString& question,
    std::optional<QString> explanation = QStringLiteral("An answer."),
    std::optional<QString> paper = QStringLiteral("Paper 1")) {
    return std::make_shared<lumi::mains::PYQModel>(topic, year, question, std::move(explanation),
                                                   lumi::mains::pyqId(topic, year, question),
                                                   std::move(paper));
}

// Every console line written while it lives (Qt's messages), in order.
class ConsoleLines {
  public:
    ConsoleLines() {
        lines() = {};
        previous_ = qInstallMessageHandler(&ConsoleLines::handle);
    }
    ~ConsoleLines() { qInstallMessageHandler(previous_); }
    ConsoleLines(const ConsoleLines&) = delete;
    ConsoleLines& operator=(const ConsoleLines&) = delete;

    QStringList all() const { return lines(); }
    bool has(const QString& line) const { return lines().contains(line); }
    bool hasPrefix(const QString& prefix) const {
        for (const QString& line : lines()) {
            if (line.startsWith(prefix)) {
                return true;
            }
        }
        return false;
    }

  private:
    static QStringList& lines() {
        static QStringList all;
        return all;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        lines().append(message);
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace mains_test
