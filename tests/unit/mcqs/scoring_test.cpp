// Scoring attempts against the tests store: the counts and the subject, the lookup by question
// number through the index the store keeps current, and the catch-up of unscored attempts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include "mcqs/test_result_service.h"
#include "mcqs/tests_store_index.h"
#include "mcqs_test_support.h"
#include "testhistory/processed_test_result_service.h"

namespace {

using namespace lumi;
using mcqs_test::question;
using mcqs_test::run;

// The test type given to every attempt and stored question here; the index is asked for questions
// by test name and this type.
const QString kSeries = QStringLiteral("Test Series");

class Scoring : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { lumi_test::application("mcqs_unit_test"); }
    void SetUp() override { mcqs_test::PlayerStore::instance().reset(); }

    static std::shared_ptr<TestResult> attempt(QString id, TestResult::Options options) {
        return std::make_shared<TestResult>(std::move(id), kSeries, QStringLiteral("Polity 1"),
                                            std::move(options), QStringLiteral("sending"));
    }
    // Scores one attempt and waits for it; the result is null when nothing was scored, as with an
    // empty tests store.
    static std::shared_ptr<ProcessedTestResult> score(std::shared_ptr<const TestResult> a) {
        return run(ProcessedTestResultService::processAndSaveTestResult(std::move(a)));
    }
    store::Box& processed() { return mcqs_test::PlayerStore::instance().processed(); }
};

TEST_F(Scoring, CountsAndSubjects) {
    // The last argument is the position of the correct option: choosing 3 for question 13 is
    // right, 1 for question 14 is wrong and 0 for question 12 counts as unattempted, which gives
    // the first case its 1, 1, 1.
    mcqs_test::store({question("12", "Polity 1", kSeries, "Indian Polity", 2),
                      question("13", "Polity 1", kSeries, "Indian Polity", 3),
                      question("14", "Polity 1", kSeries, "Indian Polity", 2),
                      question("20", "Maps 1", kSeries, "Geography", 1)});
    struct Case {
        const char* what;
        TestResult::Options options;
        int correct, wrong, unattempted;
        const char* subject;
    };
    // Numbers the store lacks count as unattempted, any choice but 0 that is not the correct
    // position counts as wrong, and the subject is that of the found questions, Random when they
    // span two and Unknown when none is found.
    const Case cases[] = {
        {"one of each", {{"12", "0"}, {"13", "3"}, {"14", "1"}}, 1, 1, 1, "Indian Polity"},
        {"numbers the store lacks", {{"1", "2"}, {"2", "0"}, {"3", "4"}}, 0, 0, 3, "Unknown"},
        {"two subjects", {{"12", "2"}, {"20", "1"}}, 2, 0, 0, "Random"},
        {"a missing number beside a found one", {{"99", "1"}, {"20", "2"}}, 0, 1, 1, "Geography"},
        {"choices that name no option",
         {{"12", "5"}, {"13", ""}, {"14", "x"}},
         0,
         3,
         0,
         "Indian Polity"},
        {"no entries", {}, 0, 0, 0, "Unknown"},
    };
    // Pre-incremented so every case scores under its own id; the result's date in milliseconds
    // must equal that id, so the date is taken from the id's number.
    qint64 id = 1722470400000;
    for (const Case& c : cases) {
        const auto result = score(attempt(QString::number(++id), c.options));
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->correct, c.correct) << c.what;
        EXPECT_EQ(result->wrong, c.wrong) << c.what;
        EXPECT_EQ(result->unattempted, c.unattempted) << c.what;
        EXPECT_EQ(result->subject.toStdString(), c.subject) << c.what;
        EXPECT_EQ(result->date.toMSecsSinceEpoch(), id) << c.what;
        // Reading the processed box checks that the result was saved as well as returned.
        const auto stored = processed().get(QString::number(id)).toRecordAs<ProcessedTestResult>();
        ASSERT_TRUE(stored) << c.what;
        EXPECT_EQ(stored->correct, c.correct) << c.what;
    }
}

// Two stored questions share number 7; the first stored, at key 0 with correct position 1, is the
// one scored, so choosing 1 is right and the subject is Indian Polity.
TEST_F(Scoring, TheFirstStoredQuestionOfANumberCountsAndTheIndexFollowsTheStore) {
    mcqs_test::store({question("7", "Polity 1", kSeries, "Indian Polity", 1),
                      question("7", "Maps 1", kSeries, "Geography", 4)});
    store::Box& tests = mcqs_test::PlayerStore::instance().tests();
    EXPECT_EQ(score(attempt("1", {{"7", "1"}}))->correct, 1);
    EXPECT_EQ(score(attempt("2", {{"7", "1"}}))->subject, "Indian Polity");

    // Deleting the first one leaves the second as the first of its number.
    run(tests.deleteKey(0));
    // With key 0 gone, the Geography question at key 1, correct position 4, answers for number 7.
    EXPECT_EQ(score(attempt("3", {{"7", "4"}}))->subject, "Geography");
    // A replacement under the same key takes the new number.
    run(tests.put(1,
                  std::make_shared<lumi::Test>(question("8", "Maps 1", kSeries, "Geography", 4))));
    // Key 1 now holds number 8, so no question numbered 7 is left and the choice counts as
    // unattempted.
    EXPECT_EQ(score(attempt("4", {{"7", "4"}}))->unattempted, 1);
    EXPECT_TRUE(TestsStoreIndex::of(tests).findByNumber("8"));
    // A clear empties it; what is added afterwards is found again.
    run(tests.clear());
    // After a clear the index must forget number 8 as well, not only the box.
    EXPECT_FALSE(TestsStoreIndex::of(tests).findByNumber("8"));
    mcqs_test::store({question("8", "Maps 2", kSeries, "Ecology and Environment", 2)});
    EXPECT_EQ(score(attempt("5", {{"8", "2"}}))->subject, "Ecology and Environment");
    // A key far past the others is followed as well.
    run(tests.put(5000000, std::make_shared<lumi::Test>(
                               question("9", "Maps 2", kSeries, "Ecology and Environment", 3))));
    // A key far beyond the others must still be indexed: Maps 2 holds number 8 and this one, then
    // only number 8 after the delete.
    EXPECT_EQ(TestsStoreIndex::of(tests).questionsOf("Maps 2", kSeries).size(), 2u);
    run(tests.deleteKey(5000000));
    EXPECT_FALSE(TestsStoreIndex::of(tests).findByNumber("9"));
    EXPECT_EQ(TestsStoreIndex::of(tests).questionsOf("Maps 2", kSeries).size(), 1u);
}

TEST_F(Scoring, LookupsPreparedInTheBackgroundTakeTheChangesMadeMeanwhile) {
    mcqs_test::store({question("7", "Polity 1", kSeries, "Indian Polity", 1),
                      question("8", "Polity 1", kSeries, "Indian Polity", 2)});
    store::Box& tests = mcqs_test::PlayerStore::instance().tests();
    // Starts the index build on the thread pool; the store is changed while it runs, and the
    // finished index must reflect every change.
    TestsStoreIndex::prepare(tests);
    // While the build runs on the pool: a deletion, a replacement and an addition.
    run(tests.deleteKey(0));
    run(tests.put(1,
                  std::make_shared<lumi::Test>(question("9", "Maps 1", kSeries, "Geography", 3))));
    mcqs_test::store({question("7", "Polity 1", kSeries, "Indian Polity", 4)});
    // ASSERT so the index is not read before the build reports that it is done.
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return TestsStoreIndex::isBuilt(tests); }));
    const TestsStoreIndex index = TestsStoreIndex::of(tests);
    EXPECT_FALSE(index.findByNumber("8"));
    EXPECT_EQ(index.findByNumber("9")->subject, "Geography");
    // The re-added question took key 2, after the keys 0 and 1 the store had already used.
    EXPECT_EQ(index.keyOfNumber("7"), 2u);
    // Of the Polity 1 questions only the re-added number 7 remains; number 8 was deleted and key 1
    // now holds a Maps 1 question.
    EXPECT_EQ(index.questionsOf("Polity 1", kSeries).size(), 1u);
    // And it follows the store from then on.
    run(tests.deleteKey(2));
    EXPECT_FALSE(TestsStoreIndex::of(tests).findByNumber("7"));
}

TEST_F(Scoring, LookupsNeededBeforeTheirBackgroundBuildIsDoneAreMadeAtOnce) {
    mcqs_test::store({question("7", "Polity 1", kSeries, "Indian Polity", 1)});
    store::Box& tests = mcqs_test::PlayerStore::instance().tests();
    TestsStoreIndex::prepare(tests);
    // Scoring right after prepare needs the index before the background build is done, so the
    // lookup is built at once.
    EXPECT_EQ(score(attempt("1", {{"7", "1"}}))->correct, 1);
    run(tests.put(0,
                  std::make_shared<lumi::Test>(question("7", "Maps 1", kSeries, "Geography", 2))));
    // The late background build is dropped and changes nothing.
    mcqs_test::waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
    // Runs pending events once the pool is idle, so whatever the late build would deliver has had
    // its chance before the last check.
    QCoreApplication::processEvents();
    // Geography means the replacement at key 0 stands and the late build did not bring the old
    // question back.
    EXPECT_EQ(score(attempt("2", {{"7", "2"}}))->subject, "Geography");
}

TEST_F(Scoring, AnEmptyTestsStoreScoresNothing) {
    // With no questions stored there is nothing to score against: the result is null and nothing
    // is saved.
    EXPECT_EQ(score(attempt("1722470400001", {{"12", "1"}})), nullptr);
    EXPECT_TRUE(processed().isEmpty());
}

TEST_F(Scoring, ASecondScoringReplacesTheFirst) {
    mcqs_test::store({question("12", "Polity 1", kSeries, "Indian Polity", 2)});
    // Choice 1 against correct position 2 is wrong; the second scoring under the same id chooses
    // 2, and its correct count of 1 replaces the first record rather than adding one.
    score(attempt("1722470400001", {{"12", "1"}}));
    score(attempt("1722470400001", {{"12", "2"}}));
    EXPECT_EQ(processed().length(), 1);
    EXPECT_EQ(processed().get("1722470400001").toRecordAs<ProcessedTestResult>()->correct, 1);
}

TEST_F(Scoring, AnIdThatIsNoNumberFailsAndStoresNothing) {
    mcqs_test::store({question("12", "Polity 1", kSeries, "Indian Polity", 2)});
    // The id must be a number, as the result's date is made from it; a failing id throws and
    // leaves the box empty.
    EXPECT_THROW(score(attempt("abc", {{"12", "1"}})), std::exception);
    EXPECT_TRUE(processed().isEmpty());
}

TEST_F(Scoring, CatchUpScoresOnlyAttemptsWithoutAResultAndPassesOverBadOnes) {
    mcqs_test::store({question("12", "Polity 1", kSeries, "Indian Polity", 2)});
    for (const char* id : {"1722470400001", "1722470400002", "bad-id", "1722470400004"}) {
        run(TestResultService::saveTestResult(attempt(id, {{"12", "2"}})));
    }
    // One of them is scored already, with counts the catch-up must not redo.
    run(processed().put("1722470400002", std::make_shared<ProcessedTestResult>(
                                             "1722470400002", QDateTime::currentDateTime(), 0, 0, 1,
                                             kSeries, "Indian Polity", "Polity 1")));
    // Completes without throwing although bad-id cannot be scored: three attempts have results,
    // one of them the record put there beforehand.
    run(ProcessedTestResultService::updateProcessedResults());
    EXPECT_EQ(processed().length(), 3);
    EXPECT_FALSE(processed().contains("bad-id"));
    EXPECT_EQ(processed().get("1722470400004").toRecordAs<ProcessedTestResult>()->correct, 1);
    // Would be 1 had the catch-up rescored it, since choice 2 is correct.
    EXPECT_EQ(processed().get("1722470400002").toRecordAs<ProcessedTestResult>()->correct, 0);
}

}  // namespace
