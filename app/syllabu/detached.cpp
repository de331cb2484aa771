/*
 * Runs a task that nobody awaits, and turns any exception it throws into a warning on the
 * diagnostic console labelled with `what`.
 */
#include "syllabu/detached.h"

#include <QDebug>
#include <QString>

#include <exception>

namespace lumi::syllabus {
namespace {

QCoro::Task<void> absorb(QCoro::Task<void> task, const char* what) {
    try {
        // Awaiting inside the try sends an exception from the task to the handlers below instead
        // of letting it escape.
        co_await std::move(task);
    } catch (const std::exception& e) {
        qWarning().noquote() << QString::fromUtf8(what) + QStringLiteral(": ") +
                                    QString::fromUtf8(e.what());
    } catch (...) {
        // An exception not derived from std::exception has no message, so only the label is
        // logged.
        qWarning().noquote() << QString::fromUtf8(what) + QStringLiteral(" failed.");
    }
}

}  // namespace

void runDetached(QCoro::Task<void> task, const char* what) {
    absorb(std::move(task), what);
}

}  // namespace lumi::syllabus
