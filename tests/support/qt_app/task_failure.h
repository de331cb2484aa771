// What a coroutine task failed with, for tests that wait for it with QCoro::waitFor.
#pragma once

#include <QString>
#include <exception>
#include <utility>

#include <QCoro/QCoroTask>

namespace lumi_test {

// The failure of a task, "" when it succeeds (QCoro::waitFor does not pass failures on).
inline QCoro::Task<QString> failureOf(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

}  // namespace lumi_test
