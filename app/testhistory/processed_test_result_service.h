// Scoring of attempts into processed results, and the box "processedTestResults" that keeps
// them for the history dashboard.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include <QCoro/QCoroTask>

#include "mcqs/test_result_service.h"
#include "testhistory/processed_test_result.h"
#include "tests_repository.h"

namespace lumi {

namespace store {
class Box;
class Store;
}  // namespace store

// The counts and subject of one attempt against the stored questions.
struct AttemptScore {
    int correct = 0;
    int wrong = 0;
    int unattempted = 0;
    QString subject;  // the one subject found, "Unknown" for none, "Random" for several
};

// Scores the options map in its order. lookup gives the stored question of a number (the first
// in store order), or null; a number without one counts as unattempted.
AttemptScore scoreAttempt(const TestResult::Options& options,
                          const std::function<TestPtr(const QString&)>& lookup);

class ProcessedTestResultService {
  public:
    // Keeps the box "processedTestResults" of the store (open already after start-up; opened
    // otherwise) and scores against that store's tests box. Errors are swallowed: the service
    // then has no box, and scoring fails at its write.
    static QCoro::Task<> init();
    static QCoro::Task<> init(store::Store& store);

    // Scores the attempt and stores the result under its id, replacing an earlier one. Null,
    // and nothing stored, when the tests store holds no question. Fails when the id is not a
    // whole number or the write fails.
    static QCoro::Task<std::shared_ptr<ProcessedTestResult>> processAndSaveTestResult(
        std::shared_ptr<const TestResult> attempt);

    // Scores, one after another in store order, every attempt without a processed result at the
    // moment it is reached. An attempt that cannot be scored is logged and passed over.
    static QCoro::Task<> updateProcessedResults();

    // Every processed result in store order.
    static QCoro::Task<std::vector<std::shared_ptr<ProcessedTestResult>>> getAllProcessedResults();

    // "1".."4" to that option's text; anything else to "".
    static QString _getCorrectOption(const Test& question, const QString& choice);

    // The kept box, or null before init or after a failed one.
    static store::Box* box() { return _box; }

  private:
    static QCoro::Task<store::Box*> testsBox();

    static inline store::Box* _box = nullptr;
    static inline store::Store* _store = nullptr;
};

}  // namespace lumi
