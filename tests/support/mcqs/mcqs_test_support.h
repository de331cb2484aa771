// What the player, scoring and sender tests share.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QCoro/QCoroTask>

#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "mcqs/test_result_service.h"
#include "qt_test_app.h"
#include "test_wait.h"
#include "testhistory/processed_test_result_service.h"
#include "tests_repository.h"

namespace mcqs_test {

// Runs the task on the event loop until it ends and hands back its result, or throws what it
// failed with. A task that has not ended within limitMs fails the test.
template <typename T>
T run(QCoro::Task<T> task, int limitMs = 10000) {
    return lumi_test::waitFor(std::move(task), std::chrono::milliseconds(limitMs));
}

// Runs the event loop until done() holds; the test fails when it does not within limitMs.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 10000) {
    return lumi_test::waitUntil(done, std::chrono::milliseconds(limitMs));
}

// The application's store in a temporary home, with the boxes of the player: the attempts, the
// processed results, a plain tests store (its codec strict, as after start-up) and the settings.
// Every box is emptied again by reset(); the home lives as long as the test program.
class PlayerStore {
  public:
    static PlayerStore& instance() {
        static PlayerStore* shared = new PlayerStore;
        return *shared;
    }

    lumi::store::Box& tests() { return *tests_; }
    lumi::store::Box& attempts() { return *attempts_; }
    lumi::store::Box& processed() { return *processed_; }
    lumi::store::Box& settings() { return *settings_; }

    void reset() {
        for (lumi::store::Box* box : {tests_, attempts_, processed_, settings_}) {
            run(box->clear());
        }
    }

  private:
    PlayerStore() {
        using namespace lumi;
        store::Store& store = store::Store::instance();
        store.setHome(home_.path().toStdString());
        for (std::shared_ptr<const store::RecordAdapter> adapter :
             std::vector<std::shared_ptr<const store::RecordAdapter>>{
                 std::make_shared<ProcessedTestResultAdapter>(),
                 std::make_shared<TestResultAdapter>(), std::make_shared<TestAdapter>()}) {
            if (!store.isTaken(adapter->typeId())) {
                store.registerAdapter(adapter);
            }
        }
        store::OpenOptions tests;
        tests.recordType = kTestTypeId;
        tests_ = run(store.openBox("tests-upsc", tests));
        store::OpenOptions attempts;
        attempts.recordType = TestResult::kTypeId;
        attempts_ = run(store.openBox(kTestResultsBoxName, attempts));
        store::OpenOptions processed;
        processed.recordType = ProcessedTestResult::kTypeId;
        processed_ = run(store.openBox(kProcessedTestResultsBoxName, processed));
        settings_ = run(store.openBox("lumiprep-settings"));
        run(ProcessedTestResultService::init());
    }

    QTemporaryDir home_;
    lumi::store::Box* tests_ = nullptr;
    lumi::store::Box* attempts_ = nullptr;
    lumi::store::Box* processed_ = nullptr;
    lumi::store::Box* settings_ = nullptr;
};

// A question of the given test; its options "<n> a" to "<n> d", the correct one given by its
// position 1-4.
inline lumi::Test question(const QString& number, const QString& testName, const QString& type,
                           const QString& subject, int correct = 2, const QString& year = {}) {
    const QString a = number + " a", b = number + " b", c = number + " c", d = number + " d";
    const QString options[] = {a, b, c, d};
    return lumi::Test(type, subject, QStringLiteral("Topic"), testName,
                      QStringLiteral("Question ") + number, number, a, b, c, d,
                      options[correct - 1], QStringLiteral("Because ") + number, year);
}

// Adds the questions to the tests store in their order.
inline void store(const std::vector<lumi::Test>& questions) {
    std::vector<lumi::store::Value> values;
    for (const lumi::Test& test : questions) {
        values.emplace_back(std::make_shared<lumi::Test>(test));
    }
    run(PlayerStore::instance().tests().addAll(std::move(values)));
}

}  // namespace mcqs_test
