// One operation run away from the UI thread, on the shared pool; its result, or its failure, is
// delivered back to the awaiting coroutine on the UI thread.
#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

namespace lumi {

// Runs operation(argument) on a pool thread. The argument is moved to the worker and the result
// copied back; an exception thrown there is thrown again by the co_await.
template <typename Operation, typename Argument>
auto runOnWorker(Operation operation, Argument argument)
    -> QCoro::Task<std::invoke_result_t<Operation, Argument>> {
    using Result = std::invoke_result_t<Operation, Argument>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, operation = std::move(operation), argument = std::move(argument)]() mutable {
            try {
                promise->addResult(operation(std::move(argument)));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    Result result = co_await future;
    co_return result;
}

}  // namespace lumi
