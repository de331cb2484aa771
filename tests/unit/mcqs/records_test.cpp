// The attempt and processed-result records as the box files hold them, and the attempt
// service's rules for writing them.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "lumi/store/binary_io.h"
#include "lumi/store/errors.h"
#include "lumi/store/store.h"
#include "mcqs/test_result_service.h"
#include "mcqs_test_support.h"
#include "testhistory/processed_test_result.h"

namespace {

using namespace lumi;
using mcqs_test::run;

// Builds open options naming the record type a box holds; attempts are opened with type 6 and
// processed results with 23, the same ids whose adapters the strict-read cases fetch from the
// registry.
store::OpenOptions typed(int typeId) {
    store::OpenOptions options;
    options.recordType = typeId;
    return options;
}

// Each test gets a fresh temporary home and a store of its own, so files written by one test are
// not read by another.
class Records : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { lumi_test::application("mcqs_unit_test"); }

    // A store of its own in a fresh home with both codecs registered.
    void SetUp() override {
        // A fatal failure here keeps gtest from running the test body, so no store is pointed at a
        // directory that could not be made.
        ASSERT_TRUE(home_.isValid());
        store_ = makeStore();
    }

    // Kept apart from SetUp so a test can build a second store on the same home, as the next start
    // of the program would, and read back what the first store wrote.
    std::unique_ptr<store::Store> makeStore() const {
        auto made = std::make_unique<store::Store>();
        made->setHome(home_.path().toStdString());
        made->registerAdapter(std::make_shared<TestResultAdapter>());
        made->registerAdapter(std::make_shared<ProcessedTestResultAdapter>());
        return made;
    }

    // Encodes through the store's registry, so the registered adapter for the value's record type
    // decides the bytes; the result is a copy of the writer's buffer.
    std::vector<std::uint8_t> encode(const store::Value& value) {
        store::BinaryWriter out;
        store::writeValue(out, value, store_->registry());
        return {out.data(), out.data() + out.size()};
    }

    // Declared before store_, so members are destroyed in reverse order: the store goes first and
    // the directory is removed only after it.
    QTemporaryDir home_;
    std::unique_ptr<store::Store> store_;
};

// The whole encoding is compared byte for byte, so any change to how the fields are numbered,
// tagged or ordered breaks it.
TEST_F(Records, AttemptBytesAreFiveFieldsWithTheOptionsAsAMap) {
    auto attempt = std::make_shared<TestResult>("7", "PYQ", "T", TestResult::Options{{"12", "3"}},
                                                "sending");
    const std::vector<std::uint8_t> expected = {
        38, 5,                                    // type 32 + 6, five fields
        0,  4,   1, 0, 0, 0, '7',                 // id
        1,  4,   3, 0, 0, 0, 'P', 'Y', 'Q',       // testType
        2,  4,   1, 0, 0, 0, 'T',                 // testName
        3,  11,  1, 0, 0, 0,                      // options: a map of one entry
        4,  2,   0, 0, 0, '1', '2', 4, 1, 0, 0, 0, '3',  //   "12" -> "3"
        4,  4,   7, 0, 0, 0, 's', 'e', 'n', 'd', 'i', 'n', 'g',  // status
    };
    EXPECT_EQ(encode(store::Value(attempt)), expected);
}

TEST_F(Records, BothRecordsComeBackFromTheBoxFile) {
    const TestResult::Options options{{"14", "1"}, {"12", "0"}, {"13", "3"}};
    // The milliseconds and the local time spec are both checked after the reload, so the stored
    // date must keep them.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1722470400123, Qt::LocalTime);
    {
        // The raw box pointers are used only inside this block, before store_ is replaced and the
        // first store is destroyed.
        store::Box* attempts = run(store_->openBox("testResults", typed(6)));
        store::Box* processed = run(store_->openBox("processedTestResults", typed(23)));
        // The key is the attempt's id, and the processed result in the other box is stored under
        // the same key.
        run(attempts->put("1722470400123",
                          std::make_shared<TestResult>("1722470400123", "Test Series",
                                                       "Polity 1", options, "offline")));
        run(processed->put("1722470400123",
                           std::make_shared<ProcessedTestResult>("1722470400123", date, 1, 1, 1,
                                                                 "Test Series", "Indian Polity",
                                                                 "Polity 1")));
    }
    // The next start of the program reads the same files.
    store_ = makeStore();
    store::Box* attempts = run(store_->openBox("testResults", typed(6)));
    store::Box* processed = run(store_->openBox("processedTestResults", typed(23)));
    const auto attempt = attempts->get("1722470400123").toRecordAs<TestResult>();
    // ASSERT stops the test here if the read gave no attempt, before it is dereferenced.
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->options, options);  // the play order, not sorted
    EXPECT_EQ(attempt->status, "offline");
    const auto result = processed->get("1722470400123").toRecordAs<ProcessedTestResult>();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->date, date);
    EXPECT_EQ(result->date.timeSpec(), Qt::LocalTime);
    // One correct, one wrong and one unattempted were written, so the counts must sum to 3.
    EXPECT_EQ(result->correct + result->wrong + result->unattempted, 3);
    EXPECT_EQ(result->subject, "Indian Polity");
}

TEST_F(Records, ReadingIsStrict) {
    // Fields that a damaged or foreign record may carry, each one making the read fail.
    struct Case {
        const char* what;
        int typeId;
        std::vector<std::pair<int, store::Value>> fields;
    };
    const store::ValueMap numberToInt{{store::Value("12"), store::Value(3)}};
    // Each case leaves out or mistypes one field of an otherwise whole record; field 4 of an
    // attempt is its status and field 1 of a result is its date.
    const std::vector<Case> cases = {
        {"attempt without status", 6, {{0, "1"}, {1, "PYQ"}, {2, "T"}, {3, store::ValueMap{}}}},
        {"attempt options a list", 6,
         {{0, "1"}, {1, "PYQ"}, {2, "T"}, {3, store::TextList{"1"}}, {4, "synced"}}},
        {"attempt option value a number", 6,
         {{0, "1"}, {1, "PYQ"}, {2, "T"}, {3, numberToInt}, {4, "synced"}}},
        {"result count a text", 23,
         {{0, "1"}, {1, store::DateTime{1000, false}}, {2, "1"}, {3, 0}, {4, 0}, {5, "PYQ"},
          {6, "S"}, {7, "T"}}},
        {"result without a date", 23,
         {{0, "1"}, {2, 1}, {3, 0}, {4, 0}, {5, "PYQ"}, {6, "S"}, {7, "T"}}},
    };
    // The fields are built by hand and handed straight to the adapter's read, with no box or file
    // involved, so only the adapter's checks are exercised.
    for (const Case& c : cases) {
        store::RecordFields fields;
        for (const auto& [index, value] : c.fields) {
            fields.add(static_cast<std::uint8_t>(index), value);
        }
        const store::RecordAdapter* adapter = store_->registry().adapter(c.typeId);
        EXPECT_THROW(adapter->read(fields), store::BoxError) << c.what;
    }
}

// Uses the shared PlayerStore, which SetUp resets before each test so attempts saved by one test
// do not show up in the next.
class AttemptService : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { lumi_test::application("mcqs_unit_test"); }
    void SetUp() override { mcqs_test::PlayerStore::instance().reset(); }
    store::Box& attempts() { return mcqs_test::PlayerStore::instance().attempts(); }
};

// A rewrite of an existing key raises the box's deletedCount by one, as the change to synced
// shows, so an unchanged count proves that no write happened.
TEST_F(AttemptService, StatusIsRewrittenOnlyWhenItChanges) {
    auto attempt =
        std::make_shared<TestResult>("100", "PYQ", "T", TestResult::Options{{"1", "2"}}, "sending");
    run(TestResultService::saveTestResult(attempt));
    const long long writes = attempts().deletedCount();

    run(TestResultService::updateTestResultStatus("100", "sending"));
    // An id with no saved attempt is passed over without creating a record.
    run(TestResultService::updateTestResultStatus("999", "synced"));
    EXPECT_EQ(attempts().deletedCount(), writes);
    EXPECT_FALSE(attempts().contains("999"));

    run(TestResultService::updateTestResultStatus("100", "synced"));
    EXPECT_EQ(attempts().deletedCount(), writes + 1);
    // The stored copy keeps the options it was saved with; only the status is replaced.
    const auto stored = run(TestResultService::getTestResult("100"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, "synced");
    EXPECT_EQ(stored->options, attempt->options);
    EXPECT_EQ(attempt->status, "sending");  // the object handed in is not changed
}

TEST_F(AttemptService, AttemptsListInTheOrderOfTheirIds) {
    // Saved out of order, the ids must come back sorted ascending.
    for (const char* id : {"1722470400300", "1722470400100", "1722470400200"}) {
        run(TestResultService::saveTestResult(
            std::make_shared<TestResult>(id, "PYQ", "T", TestResult::Options{}, "offline")));
    }
    QStringList ids;
    for (const auto& attempt : run(TestResultService::getTestResults())) {
        ids << attempt->id;
    }
    EXPECT_EQ(ids, QStringList({"1722470400100", "1722470400200", "1722470400300"}));
    // An unknown id yields a null pointer, not an error.
    EXPECT_EQ(run(TestResultService::getTestResult("404")), nullptr);
}

}  // namespace
