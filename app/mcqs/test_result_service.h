// Attempts: the TestResult record of the box "testResults", its codec, and the one service
// through which every part of the program reads and writes attempts.
#pragma once

#include <QString>

#include <memory>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "lumi/store/registry.h"
#include "lumi/store/value.h"

namespace lumi {

namespace store {
class Box;
class Store;
}  // namespace store

inline constexpr const char* kTestResultsBoxName = "testResults";

// Where an attempt is on its way to the content server. Every status but synced and
// alreadySynced makes the attempt a candidate for re-sending.
namespace test_status {
inline constexpr const char* sending = "sending";
inline constexpr const char* offline = "offline";
inline constexpr const char* notLoggedIn = "not_logged_in";
inline constexpr const char* synced = "synced";
inline constexpr const char* alreadySynced = "already_synced";
inline constexpr const char* syncFailed = "sync_failed";
}  // namespace test_status

// One finished test. Once stored, the object belongs to its box and its key (the id); a changed
// attempt is stored as a new object.
class TestResult : public store::BoxedRecord {
  public:
    static constexpr int kTypeId = 6;
    // Question number to the chosen option's position "1" to "4", "0" for none; in play order.
    using Options = std::vector<std::pair<QString, QString>>;

    TestResult(QString id, QString testType, QString testName, Options options, QString status)
        : id(std::move(id)),
          testType(std::move(testType)),
          testName(std::move(testName)),
          options(std::move(options)),
          status(std::move(status)) {}

    int typeId() const override { return kTypeId; }

    // The same attempt with another status, not tied to any box.
    std::shared_ptr<TestResult> withStatus(const QString& newStatus) const;

    QString id;  // submission time in whole milliseconds since the epoch, decimal
    QString testType;
    QString testName;
    Options options;
    QString status;
};

// Writes the five fields; reads them strictly: a field that is absent or of another kind (or a
// map entry that is not text to text) fails the read with store::BoxError.
class TestResultAdapter : public store::RecordAdapter {
  public:
    int typeId() const override { return TestResult::kTypeId; }
    void write(const store::RecordObject& record, store::FieldWriter& out) const override;
    store::RecordPtr read(store::RecordFields& fields) const override;
};

// Static operations over the box "testResults" of the application's store. Each completes
// later; failures of the store reach the caller as store::BoxError.
class TestResultService {
  public:
    // Opens the box (after start-up it is open already and comes back as it is) in the store
    // the service works on: the application's store, unless init(store) chose another, which
    // must then outlive the service's use. Registers the codec first when type 6 is still free.
    static QCoro::Task<> init();
    static QCoro::Task<> init(store::Store& store);
    // Stores the attempt under its id, replacing any attempt with that id.
    static QCoro::Task<> saveTestResult(std::shared_ptr<TestResult> result);
    // Rewrites the status only when the attempt exists and its status differs.
    static QCoro::Task<> updateTestResultStatus(QString id, QString status);
    // Every attempt in store order (ascending ids as text).
    static QCoro::Task<std::vector<std::shared_ptr<TestResult>>> getTestResults();
    // The attempt stored under id, or null.
    static QCoro::Task<std::shared_ptr<TestResult>> getTestResult(QString id);

  private:
    static QCoro::Task<store::Box*> box();

    static inline store::Store* _store = nullptr;
};

}  // namespace lumi
