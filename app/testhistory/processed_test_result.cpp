/*
 * Converts a ProcessedTestResult to and from the eight numbered fields of a stored record. The
 * write side turns each Qt member into a store value. The read side takes the fields back by the
 * same numbers through the take helpers, which check each value's kind and range before it becomes
 * a member.
 */
#include "testhistory/processed_test_result.h"

#include <limits>

#include "lumi/store/errors.h"

namespace lumi {

namespace {

// These numbers are the field indices used by both write and read, so renumbering one would make
// records already on disk load into the wrong members.
enum Field : std::uint8_t {
    kTestId = 0,
    kDate = 1,
    kCorrect = 2,
    kWrong = 3,
    kUnattempted = 4,
    kTestType = 5,
    kSubject = 6,
    kTestName = 7,
};

// Every check below ends here, so a bad field always fails the read with store::BoxError rather
// than producing a partial record.
[[noreturn]] void badField(const char* name, const char* kind) {
    throw store::BoxError(std::string("ProcessedTestResult field \"") + name + "\" is not " +
                          kind + ".");
}

QString takeText(store::RecordFields& fields, std::uint8_t index, const char* name) {
    store::Value value = fields.take(index);
    if (value.kind() != store::Value::Kind::Text) {
        badField(name, "a text");
    }
    return QString::fromStdString(std::move(value).takeText());
}

// Stored integers come back as 64-bit, but the members are int. A stored 2147483648 therefore
// fails as "not a count" instead of wrapping.
int takeCount(store::RecordFields& fields, std::uint8_t index, const char* name) {
    const store::Value value = fields.take(index);
    if (value.kind() != store::Value::Kind::Int) {
        badField(name, "a whole number");
    }
    const std::int64_t count = value.toInt();
    if (count < std::numeric_limits<int>::min() || count > std::numeric_limits<int>::max()) {
        badField(name, "a count");
    }
    return static_cast<int>(count);
}

QDateTime takeDate(store::RecordFields& fields) {
    const store::Value value = fields.take(kDate);
    if (value.kind() != store::Value::Kind::DateTime) {
        badField("date", "a date-time");
    }
    // Integer division truncates toward zero, and the remainder step turns that into a floor. For
    // -1500 µs, the division gives -1, the remainder is -500, and ms becomes -2, which is the
    // floor of -1.5.
    const store::DateTime& stored = value.toDateTime();
    // Floored to milliseconds, as the file holds them.
    std::int64_t ms = stored.microsecondsSinceEpoch / 1000;
    if (stored.microsecondsSinceEpoch % 1000 < 0) {
        --ms;
    }
    // Only the UTC flag survives the round trip, so anything not stored as UTC comes back as local
    // time.
    QDateTime date = QDateTime::fromMSecsSinceEpoch(ms, stored.isUtc ? Qt::UTC : Qt::LocalTime);
    return date;
}

}  // namespace

void ProcessedTestResultAdapter::write(const store::RecordObject& record,
                                       store::FieldWriter& out) const {
    const auto& result = static_cast<const ProcessedTestResult&>(record);
    out.writeText(kTestId, result.testId.toStdString());
    // The date is stored as microseconds with a UTC flag. Any time spec other than Qt::UTC is
    // saved with the flag off.
    const store::DateTime date{result.date.toMSecsSinceEpoch() * 1000,
                               result.date.timeSpec() == Qt::UTC};
    out.write(kDate, store::Value(date));
    out.write(kCorrect, store::Value(result.correct));
    out.write(kWrong, store::Value(result.wrong));
    out.write(kUnattempted, store::Value(result.unattempted));
    out.writeText(kTestType, result.testType.toStdString());
    out.writeText(kSubject, result.subject.toStdString());
    out.writeText(kTestName, result.testName.toStdString());
}

// Fields are taken in enum order and the strings are moved into the new record, so no text is
// copied twice.
store::RecordPtr ProcessedTestResultAdapter::read(store::RecordFields& fields) const {
    QString testId = takeText(fields, kTestId, "testId");
    QDateTime date = takeDate(fields);
    const int correct = takeCount(fields, kCorrect, "correct");
    const int wrong = takeCount(fields, kWrong, "wrong");
    const int unattempted = takeCount(fields, kUnattempted, "unattempted");
    QString testType = takeText(fields, kTestType, "testType");
    QString subject = takeText(fields, kSubject, "subject");
    QString testName = takeText(fields, kTestName, "testName");
    return std::make_shared<ProcessedTestResult>(std::move(testId), std::move(date), correct,
                                                 wrong, unattempted, std::move(testType),
                                                 std::move(subject), std::move(testName));
}

}  // namespace lumi
