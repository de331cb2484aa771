// What the Mains tests share: running a task with a deadline, records to store, and catching
// the console lines the app writes.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <ostream>

#include <QCoro/QCoroTask>

#include "mains/pyq.h"
#include "mains/pyq_fetch.h"
#include "test_wait.h"

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace mains_test {

// Runs the task on the event loop with the shared deadline; its result, or its failure rethrown.
template <typename T>
T run(QCoro::Task<T> task) {
    return lumi_test::waitFor(std::move(task));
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
