// The scored attempt: one ProcessedTestResult per attempt in the box "processedTestResults",
// under the attempt id, and its codec.
#pragma once

#include <QDateTime>
#include <QString>

#include <utility>

#include "lumi/store/registry.h"
#include "lumi/store/value.h"

namespace lumi {

inline constexpr const char* kProcessedTestResultsBoxName = "processedTestResults";

class ProcessedTestResult : public store::BoxedRecord {
  public:
    static constexpr int kTypeId = 23;

    ProcessedTestResult(QString testId, QDateTime date, int correct, int wrong, int unattempted,
                        QString testType, QString subject, QString testName)
        : testId(std::move(testId)),
          date(std::move(date)),
          correct(correct),
          wrong(wrong),
          unattempted(unattempted),
          testType(std::move(testType)),
          subject(std::move(subject)),
          testName(std::move(testName)) {}

    int typeId() const override { return kTypeId; }

    QString testId;  // the attempt id, also the key
    QDateTime date;  // local time of the attempt
    int correct;
    int wrong;
    int unattempted;  // answered "0", plus numbers the tests store does not hold
    QString testType;
    QString subject;  // the one subject, "Unknown" when none was found, "Random" for several
    QString testName;
};

// Writes the eight fields; reads them strictly: a field that is absent or of another kind fails
// the read with store::BoxError.
class ProcessedTestResultAdapter : public store::RecordAdapter {
  public:
    int typeId() const override { return ProcessedTestResult::kTypeId; }
    void write(const store::RecordObject& record, store::FieldWriter& out) const override;
    store::RecordPtr read(store::RecordFields& fields) const override;
};

}  // namespace lumi
