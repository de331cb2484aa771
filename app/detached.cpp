/*
 * Starts a task through a wrapper that awaits it and turns any exception into one warning line.
 */
#include "detached.h"

#include <QDebug>
#include <QString>

#include <exception>
#include <string>

namespace lumi {
namespace {

QCoro::Task<void> logFailure(QCoro::Task<void> task, std::string what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qWarning().noquote() << QString::fromStdString(what) + ": " + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << QString::fromStdString(what) + ": unknown error";
    }
}

}  // namespace

void startDetached(QCoro::Task<void> task, const char* what) {
    // The wrapper's own task is dropped, so nothing here waits for it.
    logFailure(std::move(task), what);
}

}  // namespace lumi
