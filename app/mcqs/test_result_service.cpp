/*
 * Converts TestResult records to and from five numbered store fields and serves the static
 * operations over the box of attempts. Every operation first awaits box(), which returns the box
 * if it is already open, and otherwise registers the adapter (when its type id is free) and opens
 * the box for that record type. So calling init is optional, but a store chosen by init(store)
 * must be set before the first call. A read throws store::BoxError on any field of the wrong kind.
 * A status change stores a new object built by withStatus instead of editing the stored one.
 */
#include "mcqs/test_result_service.h"

#include "lumi/store/box.h"
#include "lumi/store/errors.h"
#include "lumi/store/store.h"

namespace lumi {

namespace {

// Field slots shared by write and read; renumbering them would make read take the fields of
// already stored records from the wrong slots.
enum Field : std::uint8_t { kId = 0, kTestType = 1, kTestName = 2, kOptions = 3, kStatus = 4 };

// Takes the field at index out of fields and returns it as text. Any other kind throws BoxError
// naming the field, e.g. a number under kTestName gives 'TestResult field "testName" is not a
// text.'
QString takeText(store::RecordFields& fields, std::uint8_t index, const char* name) {
    store::Value value = fields.take(index);
    if (value.kind() != store::Value::Kind::Text) {
        throw store::BoxError(std::string("TestResult field \"") + name + "\" is not a text.");
    }
    return QString::fromStdString(std::move(value).takeText());
}

// Rebuilds the pairs by iterating the stored map. One non-text key or value aborts the whole read
// instead of skipping that entry.
TestResult::Options takeOptions(store::RecordFields& fields) {
    store::Value value = fields.take(kOptions);
    if (value.kind() != store::Value::Kind::Map) {
        throw store::BoxError("TestResult field \"options\" is not a map.");
    }
    TestResult::Options options;
    options.reserve(value.toMap().size());
    for (const auto& [key, choice] : value.toMap()) {
        if (key.kind() != store::Value::Kind::Text || choice.kind() != store::Value::Kind::Text) {
            throw store::BoxError("TestResult field \"options\" holds an entry that is not text.");
        }
        options.emplace_back(key.toQString(), choice.toQString());
    }
    return options;
}

}  // namespace

// Copies every field except status into a fresh shared object, so the caller can put it without
// touching the instance the box holds.
std::shared_ptr<TestResult> TestResult::withStatus(const QString& newStatus) const {
    return std::make_shared<TestResult>(id, testType, testName, options, newStatus);
}

// Writes the fields in slot order; options becomes a store map built entry by entry from the
// vector, which takeOptions iterates back into pairs.
void TestResultAdapter::write(const store::RecordObject& record, store::FieldWriter& out) const {
    const auto& result = static_cast<const TestResult&>(record);
    out.writeText(kId, result.id.toStdString());
    out.writeText(kTestType, result.testType.toStdString());
    out.writeText(kTestName, result.testName.toStdString());
    store::ValueMap options;
    options.reserve(result.options.size());
    for (const auto& [number, choice] : result.options) {
        options.emplace_back(store::Value(number), store::Value(choice));
    }
    out.write(kOptions, store::Value(std::move(options)));
    out.writeText(kStatus, result.status.toStdString());
}

// The first bad field throws, so read either returns a complete TestResult or none at all.
store::RecordPtr TestResultAdapter::read(store::RecordFields& fields) const {
    QString id = takeText(fields, kId, "id");
    QString testType = takeText(fields, kTestType, "testType");
    QString testName = takeText(fields, kTestName, "testName");
    TestResult::Options options = takeOptions(fields);
    QString status = takeText(fields, kStatus, "status");
    return std::make_shared<TestResult>(std::move(id), std::move(testType), std::move(testName),
                                        std::move(options), std::move(status));
}

// Uses the store set by init(store), else the application's instance. The adapter has to be
// registered before openBox so that stored records of this type can be decoded.
QCoro::Task<store::Box*> TestResultService::box() {
    store::Store& store = _store ? *_store : store::Store::instance();
    if (store.isBoxOpen(kTestResultsBoxName)) {
        co_return &store.box(kTestResultsBoxName);
    }
    // A type id already taken, e.g. by an earlier call, skips registration so it is not attempted
    // twice.
    if (!store.isTaken(TestResult::kTypeId)) {
        store.registerAdapter(std::make_shared<TestResultAdapter>());
    }
    store::OpenOptions options;
    options.recordType = TestResult::kTypeId;
    std::string name = kTestResultsBoxName;
    store::Box* opened = co_await store.openBox(std::move(name), std::move(options));
    co_return opened;
}

QCoro::Task<> TestResultService::init() {
    co_await box();
}

QCoro::Task<> TestResultService::init(store::Store& store) {
    _store = &store;
    co_await box();
}

QCoro::Task<> TestResultService::saveTestResult(std::shared_ptr<TestResult> result) {
    store::Box* results = co_await box();
    // The id serves as both a field and the key, so saving an attempt whose id is already stored
    // replaces that attempt.
    store::Key key(result->id);
    store::Value value(std::move(result));
    co_await results->put(std::move(key), std::move(value));
}

QCoro::Task<> TestResultService::updateTestResultStatus(QString id, QString status) {
    store::Box* results = co_await box();
    store::Key key(id);
    const store::Value* stored = results->find(key);
    if (stored == nullptr) {
        co_return;
    }
    const auto attempt = stored->toRecordAs<TestResult>();
    // No write happens when the stored value is not a TestResult or already has this status.
    if (!attempt || attempt->status == status) {
        co_return;
    }
    // A new object: the stored one stays intact if the write fails and is rolled back.
    store::Value changed(attempt->withStatus(status));
    co_await results->put(std::move(key), std::move(changed));
}

QCoro::Task<std::vector<std::shared_ptr<TestResult>>> TestResultService::getTestResults() {
    store::Box* results = co_await box();
    std::vector<std::shared_ptr<TestResult>> all;
    // The reserve uses the box length, but values of other record types are skipped, so the vector
    // may end up shorter.
    all.reserve(static_cast<std::size_t>(results->length()));
    for (const store::Value& value : results->values()) {
        if (auto attempt = value.toRecordAs<TestResult>()) {
            all.push_back(std::move(attempt));
        }
    }
    co_return all;
}

QCoro::Task<std::shared_ptr<TestResult>> TestResultService::getTestResult(QString id) {
    store::Box* results = co_await box();
    const store::Key key(id);
    const store::Value* stored = results->find(key);
    // Null both when the id is absent and when the value under it is not a TestResult.
    co_return stored ? stored->toRecordAs<TestResult>() : std::shared_ptr<TestResult>();
}

}  // namespace lumi
