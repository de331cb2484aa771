/*
 * Turns stored test attempts into scored results and keeps them in the processed-results box.
 * scoreAttempt counts each chosen option against the question found by number.
 * processAndSaveTestResult gets the tests box, indexes it, scores one attempt and writes the
 * result under the attempt's id. updateProcessedResults runs that for every attempt not yet in the
 * box, and getAllProcessedResults reads them back. All members share the static _store and _box
 * set by init, and saving throws until init has opened the box.
 */
#include "testhistory/processed_test_result_service.h"

#include <QDebug>

#include <set>
#include <stdexcept>

#include "lumi/store/box.h"
#include "lumi/store/errors.h"
#include "lumi/store/store.h"
#include "box_setup.h"
#include "mcqs/tests_store_index.h"

namespace lumi {

// Example: question 1 chooses "2", and option2's text equals the answer, so it counts as correct.
// Question 2 chooses "0", so it is unattempted, but its subject is still recorded. Question 3 is
// not found, so it is unattempted and adds no subject. The single subject is then used.
AttemptScore scoreAttempt(const TestResult::Options& options,
                          const std::function<TestPtr(const QString&)>& lookup) {
    AttemptScore score;
    std::set<QString> subjects;
    for (const auto& [number, choice] : options) {
        const TestPtr question = lookup(number);
        if (!question) {
            ++score.unattempted;
            continue;
        }
        subjects.insert(question->subject);
        if (choice == QLatin1String("0")) {
            ++score.unattempted;
        } else if (ProcessedTestResultService::_getCorrectOption(*question, choice) ==
                   question->answer) {
            ++score.correct;
        } else {
            ++score.wrong;
        }
    }
    // subjects is a set, so repeats of one subject still give size 1.
    if (subjects.empty()) {
        score.subject = QStringLiteral("Unknown");
    } else if (subjects.size() == 1) {
        score.subject = *subjects.begin();
    } else {
        score.subject = QStringLiteral("Random");
    }
    return score;
}

QString ProcessedTestResultService::_getCorrectOption(const Test& question, const QString& choice) {
    if (choice == QLatin1String("1")) {
        return question.option1;
    }
    if (choice == QLatin1String("2")) {
        return question.option2;
    }
    if (choice == QLatin1String("3")) {
        return question.option3;
    }
    if (choice == QLatin1String("4")) {
        return question.option4;
    }
    return {};
}

QCoro::Task<> ProcessedTestResultService::init() {
    co_await init(store::Store::instance());
}

// The store is remembered so that later calls use it instead of the singleton. An already-open box
// is reused as is. The adapter is registered only when its type id is free, so a repeated init
// does not register it twice.
QCoro::Task<> ProcessedTestResultService::init(store::Store& store) {
    _store = &store;
    try {
        if (store.isBoxOpen(kProcessedTestResultsBoxName)) {
            _box = &store.box(kProcessedTestResultsBoxName);
            co_return;
        }
        if (!store.isTaken(ProcessedTestResult::kTypeId)) {
            store.registerAdapter(std::make_shared<ProcessedTestResultAdapter>());
        }
        store::OpenOptions options;
        options.recordType = ProcessedTestResult::kTypeId;
        std::string name = kProcessedTestResultsBoxName;
        _box = co_await store.openBox(std::move(name), std::move(options));
    } catch (const std::exception& e) {
        _box = nullptr;
        qWarning().noquote() << "The processed results could not be opened:" << e.what();
    }
}

// Uses the singleton when init has not run yet, and opens the tests box through a repository only
// if it is not already open.
QCoro::Task<store::Box*> ProcessedTestResultService::testsBox() {
    store::Store& store = _store ? *_store : store::Store::instance();
    if (store.isBoxOpen(box_name::tests)) {
        co_return &store.box(box_name::tests);
    }
    TestsRepository repository(store);
    store::Box* box = co_await repository.openTestsBox();
    co_return box;
}

QCoro::Task<std::shared_ptr<ProcessedTestResult>>
ProcessedTestResultService::processAndSaveTestResult(std::shared_ptr<const TestResult> attempt) {
    store::Box* tests = co_await testsBox();
    if (tests->isEmpty()) {
        co_return std::shared_ptr<ProcessedTestResult>();
    }
    // The index is rebuilt from the whole tests box on every call.
    const TestsStoreIndex index = TestsStoreIndex::of(*tests);
    const AttemptScore score = scoreAttempt(
        attempt->options, [&index](const QString& number) { return index.findByNumber(number); });

    // The id is read as milliseconds since the epoch and becomes the result's local date. For
    // example, "1500" becomes 1.5 s after the epoch.
    bool isNumber = false;
    const qint64 ms = attempt->id.toLongLong(&isNumber);
    if (!isNumber) {
        throw std::invalid_argument("The attempt id \"" + attempt->id.toStdString() +
                                    "\" is not a whole number.");
    }
    auto result = std::make_shared<ProcessedTestResult>(
        attempt->id, QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime), score.correct,
        score.wrong, score.unattempted, attempt->testType, score.subject, attempt->testName);
    // This check comes after scoring, so a missing box fails only at the write.
    if (_box == nullptr) {
        throw store::BoxError("The processed results box is not open.");
    }
    // put under the attempt id replaces any earlier result for the same attempt.
    store::Key key(attempt->id);
    store::Value value(result);
    co_await _box->put(std::move(key), std::move(value));
    co_return result;
}

QCoro::Task<> ProcessedTestResultService::updateProcessedResults() {
    store::Store& store = _store ? *_store : store::Store::instance();
    if (!store.isBoxOpen(kTestResultsBoxName)) {
        co_await TestResultService::init();
    }
    store::Box& attempts = store.box(kTestResultsBoxName);
    // The keys as they are now; attempts stored meanwhile wait for the next run.
    const std::vector<store::Key> keys = attempts.keys();
    for (const store::Key& key : keys) {
        const store::Value* stored = attempts.find(key);
        if (stored == nullptr) {
            continue;
        }
        auto attempt = stored->toRecordAs<const TestResult>();
        // Records that are not TestResult objects, and attempts already processed, are skipped.
        // With no box, every attempt is tried, and each one fails at the write and is logged.
        if (!attempt || (_box != nullptr && _box->contains(key))) {
            continue;
        }
        QString failure;
        // Catching here keeps one failing attempt from ending the loop. A failure whose message is
        // empty goes unlogged.
        try {
            co_await processAndSaveTestResult(std::move(attempt));
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!failure.isEmpty()) {
            qWarning().noquote() << "Attempt" << QString::fromStdString(key.toString())
                                 << "could not be scored:" << failure;
        }
    }
}

// Runs a lazy init against the singleton store when no box is kept. Values that are not processed
// results are left out.
QCoro::Task<std::vector<std::shared_ptr<ProcessedTestResult>>>
ProcessedTestResultService::getAllProcessedResults() {
    std::vector<std::shared_ptr<ProcessedTestResult>> all;
    if (_box == nullptr) {
        co_await init();
    }
    if (_box == nullptr) {
        throw store::BoxError("The processed results box is not open.");
    }
    for (const store::Value& value : _box->values()) {
        if (auto result = value.toRecordAs<ProcessedTestResult>()) {
            all.push_back(std::move(result));
        }
    }
    co_return all;
}

}  // namespace lumi
