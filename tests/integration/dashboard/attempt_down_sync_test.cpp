// The attempt down-sync and the background sync against the real local server, with two
// temporary homes of one candidate: what one home sends up comes down to the other, scored;
// the item rules, the download mark, the failures that end a download and the busy flag.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <optional>

#include "build_settings.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "mcqs/test_result_service.h"
#include "mcqs_test_support.h"
#include "my_app.h"
#include "settings_store.h"
#include "sync/sync_service.h"
#include "sync/test_data_sender.h"
#include "test_server.h"
#include "testhistory/main_dashboard.h"
#include "testhistory/processed_test_result_service.h"

namespace {

using namespace lumi;
using mcqs_test::run;

constexpr const char* kUid = "full uid/of+candidate";  // needs percent-encoding
constexpr std::int64_t kDefaultMark = 1719792000000;

// A second installation: its own store in its own temporary home, with the player's boxes.
class OtherHome {
  public:
    // The four boxes use the same names as the player's store, so after use() points the services
    // at this store they find their tests, attempts, processed results and settings here. Each
    // openBox result comes back through run(), and the tests box is opened with kTestTypeId as its
    // record type.
    OtherHome() {
        store_.setHome(home_.path().toStdString());
        store_.registerAdapter(std::make_shared<ProcessedTestResultAdapter>());
        store_.registerAdapter(std::make_shared<TestResultAdapter>());
        store_.registerAdapter(std::make_shared<TestAdapter>());
        store::OpenOptions tests;
        tests.recordType = kTestTypeId;
        tests_ = run(store_.openBox("tests-upsc", tests));
        attempts_ = run(store_.openBox(kTestResultsBoxName, {}));
        processed_ = run(store_.openBox(kProcessedTestResultsBoxName, {}));
        settings_ = run(store_.openBox(kSettingsBoxName));
    }
    store::Store& store() { return store_; }
    // Clears each box but keeps it open, so the box pointers stay valid from one test to the next;
    // SetUp calls this before every test.
    void reset() {
        for (store::Box* box : {tests_, attempts_, processed_, settings_}) {
            run(box->clear());
        }
    }
    store::Box& tests() { return *tests_; }

  private:
    // Declared before store_, so the temporary directory is constructed first and destroyed last,
    // outliving the store that keeps its files in it.
    QTemporaryDir home_;
    store::Store store_;
    store::Box* tests_ = nullptr;
    store::Box* attempts_ = nullptr;
    store::Box* processed_ = nullptr;
    store::Box* settings_ = nullptr;
};

// Points every service at one home's store.
void use(store::Store& store) {
    run(TestResultService::init(store));
    run(ProcessedTestResultService::init(store));
    SyncService::init(store);
}

class DownSync : public ::testing::Test {
  protected:
    // One server, one OtherHome and one captured copy of the server's settings serve every test in
    // the suite; the settings are overridden so the services talk to this server.
    static void SetUpTestSuite() {
        lumi_test::application("attempt_down_sync_test");
        server_ = new test::TestServer;
        ASSERT_TRUE(server_->ok());
        settings_ = server_->settings();
        build_settings::overrideForTesting(settings_);
        mcqs_test::PlayerStore::instance();
        other_ = new OtherHome;
    }
    // The OtherHome is deleted before the server, and both pointers are reset to null.
    static void TearDownTestSuite() {
        delete other_;
        other_ = nullptr;
        delete server_;
        server_ = nullptr;
    }
    // Every test starts with both homes emptied, the server reset, kUid signed in and the server's
    // settings applied again. The settings are reapplied because a test swaps in an offline copy,
    // and services are pointed back at the player store.
    void SetUp() override {
        mcqs_test::PlayerStore::instance().reset();
        other_->reset();
        ASSERT_TRUE(server_->reset());
        signIn(kUid);
        build_settings::overrideForTesting(settings_);
        use(store::Store::instance());
    }
    void TearDown() override { use(store::Store::instance()); }

    // The uid is captured by value; passing std::nullopt makes currentUser report no user, which
    // the tests use as the signed-out state.
    static void signIn(std::optional<std::string> uid) {
        rootAuth().currentUser = [uid]() -> std::optional<auth::User> {
            if (!uid) {
                return std::nullopt;
            }
            auth::User user;
            user.uid = *uid;
            return user;
        };
    }
    // Questions 1-3 of a Polity test, option 2 correct, in the current home's tests store.
    static void storeQuestions(store::Box& tests) {
        std::vector<store::Value> values;
        // With option 2 correct for each of questions 1 to 3, an answer of "2" scores right,
        // another digit scores wrong and "0" scores as skipped.
        for (const char* number : {"1", "2", "3"}) {
            values.emplace_back(std::make_shared<lumi::Test>(
                mcqs_test::question(number, "Polity 1", "Test Series", "Indian Polity")));
        }
        run(tests.addAll(std::move(values)));
    }
    // The down route answers with exactly these bytes, sent as base64, so the tests can feed it
    // malformed JSON and values of the wrong type.
    static void replyWith(const QByteArray& body) {
        ASSERT_TRUE(server_->setFault("/TestAttemptedDataDown.php",
                                      {{"bodyBase64", QString::fromLatin1(body.toBase64())}}));
    }
    static std::vector<QString> ids(const std::vector<std::shared_ptr<ProcessedTestResult>>& list) {
        std::vector<QString> out;
        for (const auto& result : list) {
            out.push_back(result->testId);
        }
        return out;
    }
    static std::vector<QString> storedIds() {
        std::vector<QString> out;
        for (const auto& attempt : run(TestResultService::getTestResults())) {
            out.push_back(attempt->id);
        }
        return out;
    }
    static std::vector<std::shared_ptr<ProcessedTestResult>> sync() {
        return run(SyncService::performSync(), 45000);
    }
    static std::int64_t mark() { return run(SyncService::getLastSyncTimestamp()); }
    // Each recorded request on the down route is an object carrying "query" and "headers", as read
    // in the first test.
    static QJsonArray downloads() { return server_->received("/TestAttemptedDataDown.php"); }

    static inline test::TestServer* server_ = nullptr;
    static inline OtherHome* other_ = nullptr;
    static inline build_settings::Settings settings_;
};

// Worked score: options {3:"2"} counts right, {1:"4"} counts wrong and {2:"0"} counts as
// unattempted, giving correct 1, wrong 1 and unattempted 1.
TEST_F(DownSync, AnAttemptSentUpFromOneHomeComesDownScoredToTheOther) {
    mcqs_test::store({mcqs_test::question("1", "Polity 1", "Test Series", "Indian Polity"),
                      mcqs_test::question("2", "Polity 1", "Test Series", "Indian Polity"),
                      mcqs_test::question("3", "Polity 1", "Test Series", "Indian Polity")});
    // Home A: a finished attempt in play order 3, 1, 2 (3 right, 1 wrong, 2 skipped), sent up.
    auto attempt = std::make_shared<TestResult>(
        "1735700000000", "Test Series", "Polity 1",
        TestResult::Options{{"3", "2"}, {"1", "4"}, {"2", "0"}}, "sending");
    run(TestResultService::saveTestResult(attempt));
    // The attempt is saved with status "sending"; after the upload the assertion below expects
    // "synced".
    run(TestDataSender::sendTestData({TestDataSender::payloadFor(kUid, *attempt)}), 45000);
    ASSERT_EQ(run(TestResultService::getTestResult("1735700000000"))->status, "synced");

    // Home B, fresh: asks for everything since the default mark, for the full uid encoded.
    use(other_->store());
    storeQuestions(other_->tests());
    // A home that has never synced reports kDefaultMark, and the request below carries it as
    // last_sync.
    ASSERT_EQ(mark(), kDefaultMark);
    // Taken before the sync, so mark() >= before shows the mark moved to a time no earlier than
    // the sync's start.
    const std::int64_t before = QDateTime::currentMSecsSinceEpoch();
    const auto results = sync();
    ASSERT_EQ(ids(results), std::vector<QString>{"1735700000000"});
    EXPECT_EQ(results[0]->correct, 1);
    EXPECT_EQ(results[0]->wrong, 1);
    EXPECT_EQ(results[0]->unattempted, 1);
    EXPECT_EQ(results[0]->subject, "Indian Polity");
    const auto downloaded = run(TestResultService::getTestResult("1735700000000"));
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->status, "synced");
    EXPECT_EQ(downloaded->testType, "Test Series");
    EXPECT_EQ(downloaded->options, attempt->options);  // play order kept
    EXPECT_GE(mark(), before);

    ASSERT_EQ(downloads().size(), 1);
    const QJsonObject request = downloads()[0].toObject();
    // The uid comes first, then last_sync; the space, '/' and '+' in kUid each appear
    // percent-encoded.
    EXPECT_EQ(request.value("query").toString(),
              "uid=full%20uid%2Fof%2Bcandidate&last_sync=1719792000000");
    // The header name is compared without regard to case, but its value must match the app key
    // exactly.
    bool keyed = false;
    for (const QJsonValue& header : request.value("headers").toArray()) {
        keyed |= header.toArray()[0].toString().toLower() == "x-app-token" &&
                 header.toArray()[1].toString().toStdString() == build_settings::current().appKey;
    }
    EXPECT_TRUE(keyed);

    // Nothing new since the mark; the background sync sends nothing back up.
    EXPECT_TRUE(sync().empty());
    // Clears the upload that home A recorded, so the check below sees only what the background
    // sync sends.
    ASSERT_TRUE(server_->reset());
    const QMap<QString, int> counts = run(SyncManagerTest::performBackgroundSync(), 45000);
    EXPECT_EQ(counts, (QMap<QString, int>{{"newTests", 0}, {"uploadedTests", 0}}));
    EXPECT_TRUE(server_->received("/TestAttemptedData.php").isEmpty());

    // Home A holds the attempt already: the download skips it.
    use(store::Store::instance());
    // Home A already holds this id, so nothing is returned and storedIds still shows a single
    // copy.
    EXPECT_TRUE(sync().empty());
    EXPECT_EQ(storedIds(), std::vector<QString>{"1735700000000"});
}

// Before each case the store holds one attempt, id ...09 named "Held", and the mark is 1000. Items
// before a failing item stay stored and scored, while a failure leaves the mark at 1000.
TEST_F(DownSync, ItemRules) {
    struct Case {
        const char* what;
        const char* body;
        std::vector<QString> scored;  // processed results returned, in order
        // The expected lists run in ascending text order, for example ...09 before ...10 and "abc"
        // after the digits.
        std::vector<QString> stored;  // attempts held afterwards (store order)
        bool markMoves;
        bool withQuestions = true;
    };
    const Case cases[] = {
        {"a number id is stored under its decimal text",
         R"([{"testId":1735700000001,"options":"{\"1\":\"2\"}","testType":"PYQ","testName":"P"}])",
         {"1735700000001"}, {"1735700000001", "1735700000009"}, true},
        {"a held id is skipped whatever it holds",
         R"([{"testId":"1735700000009","options":5,"testType":7,"testName":null},
             {"testId":"1735700000002","options":"{}","testType":"PYQ","testName":"P"}])",
         {"1735700000002"}, {"1735700000002", "1735700000009"}, true},
        {"options that are not an object of texts give no answers",
         R"([{"testId":"1735700000003","options":"[\"1\",\"2\"]","testType":"PYQ","testName":"P"},
             {"testId":"1735700000004","options":{"1":"2"},"testType":"PYQ","testName":"P"},
             {"testId":"1735700000005","options":"{\"1\":2}","testType":"PYQ","testName":"P"},
             {"testId":"1735700000006","options":"{not json","testType":"PYQ","testName":"P"}])",
         {"1735700000003", "1735700000004", "1735700000005", "1735700000006"},
         {"1735700000003", "1735700000004", "1735700000005", "1735700000006", "1735700000009"},
         true},
        {"a type that is not text ends the download there",
         R"([{"testId":"1735700000010","options":"{}","testType":"PYQ","testName":"P"},
             {"testId":"1735700000011","options":"{}","testType":3,"testName":"P"},
             {"testId":"1735700000012","options":"{}","testType":"PYQ","testName":"P"}])",
         {"1735700000010"}, {"1735700000009", "1735700000010"}, false},
        {"a name that is missing ends the download there",
         R"([{"testId":"1735700000013","options":"{}","testType":"PYQ"}])", {},
         {"1735700000009"}, false},
        {"an id that cannot be scored is stored, and ends the download",
         R"([{"testId":"abc","options":"{}","testType":"PYQ","testName":"P"},
             {"testId":"1735700000014","options":"{}","testType":"PYQ","testName":"P"}])",
         {}, {"1735700000009", "abc"}, false},
        {"without questions the attempts are stored but not scored",
         R"([{"testId":"1735700000015","options":"{}","testType":"PYQ","testName":"P"}])", {},
         {"1735700000009", "1735700000015"}, true, false},
        {"a reply that is no list stores nothing", R"({"testId":"1735700000016"})", {},
         {"1735700000009"}, false},
    };
    // The player store and the server are reset for every case, and the held attempt and the mark
    // are written again, because the previous case may have added attempts or moved the mark.
    for (const Case& c : cases) {
        mcqs_test::PlayerStore::instance().reset();
        ASSERT_TRUE(server_->reset());
        if (c.withQuestions) {
            storeQuestions(mcqs_test::PlayerStore::instance().tests());
        }
        run(TestResultService::saveTestResult(std::make_shared<TestResult>(
            "1735700000009", "PYQ", "Held", TestResult::Options{{"1", "2"}}, "offline")));
        run(SyncService::updateLastSyncTimestamp(1000));
        replyWith(c.body);
        EXPECT_EQ(ids(sync()), c.scored) << c.what;
        EXPECT_EQ(storedIds(), c.stored) << c.what;
        EXPECT_EQ(mark() != 1000, c.markMoves) << c.what;
        // A downloaded item with the held id never replaces it, even when its other fields are of
        // the wrong type.
        EXPECT_EQ(run(TestResultService::getTestResult("1735700000009"))->testName, "Held")
            << c.what;
        // The busy flag must be clear after every case, including the ones that end the download
        // early.
        EXPECT_FALSE(SyncService::isSyncing()) << c.what;
    }
    // Answers that could not be read score as nothing answered; readable ones keep their order.
    mcqs_test::PlayerStore::instance().reset();
    storeQuestions(mcqs_test::PlayerStore::instance().tests());
    // The first item's options are a list, so it scores zero in all three counts. The second
    // item's keys "3", "1", "10" stay in that order, although "10" sorts before "3" as text. It
    // scores 3→"2" right, 1→"1" wrong and 10→"0" unattempted.
    replyWith(R"([{"testId":"1735700000020","options":"[1]","testType":"PYQ","testName":"P"},
                  {"testId":"1735700000021","options":"{ \"3\" : \"2\", \"1\":\"1\",\"10\":\"0\"}",
                   "testType":"PYQ","testName":"P"}])");
    const auto results = sync();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]->correct + results[0]->wrong + results[0]->unattempted, 0);
    EXPECT_EQ(run(TestResultService::getTestResult("1735700000021"))->options,
              (TestResult::Options{{"3", "2"}, {"1", "1"}, {"10", "0"}}));
    EXPECT_EQ(results[1]->correct, 1);
    EXPECT_EQ(results[1]->wrong, 1);
    EXPECT_EQ(results[1]->unattempted, 1);
}

// A server error and a cut connection both return an empty list, store nothing, keep the mark at
// 1000 and leave the busy flag clear.
TEST_F(DownSync, FailuresEndTheDownloadQuietlyAndKeepTheMark) {
    run(SyncService::updateLastSyncTimestamp(1000));
    storeQuestions(mcqs_test::PlayerStore::instance().tests());

    ASSERT_TRUE(server_->setFault("/TestAttemptedDataDown.php", {{"status", 500}}));
    EXPECT_TRUE(sync().empty());
    ASSERT_TRUE(server_->setFault("/TestAttemptedDataDown.php", {{"cut", true}}));
    EXPECT_TRUE(sync().empty());
    EXPECT_EQ(mark(), 1000);
    EXPECT_TRUE(storedIds().empty());
    EXPECT_FALSE(SyncService::isSyncing());

    // Offline and signed out: no request at all.
    ASSERT_TRUE(server_->reset());
    // Only the secondary probe host is changed, to a name under .invalid that never resolves, so
    // the service counts as offline while the server stays reachable.
    build_settings::Settings offline = settings_;
    offline.probeHostSecondary = "offline.invalid";
    build_settings::overrideForTesting(offline);
    EXPECT_TRUE(sync().empty());
    // The real settings are restored before signing out, so the next two calls are stopped by the
    // missing user alone.
    build_settings::overrideForTesting(settings_);
    signIn(std::nullopt);
    EXPECT_TRUE(sync().empty());
    // A signed-out background sync reports zero in both counts and sends no request on either
    // route.
    EXPECT_EQ(run(SyncManagerTest::performBackgroundSync()),
              (QMap<QString, int>{{"newTests", 0}, {"uploadedTests", 0}}));
    EXPECT_TRUE(downloads().isEmpty());
    EXPECT_TRUE(server_->received("/TestAttemptedData.php").isEmpty());
    EXPECT_EQ(mark(), 1000);
}

TEST_F(DownSync, ASecondCallWhileOneWaitsGetsNothingAtOnce) {
    storeQuestions(mcqs_test::PlayerStore::instance().tests());
    replyWith(R"([{"testId":"1735700000030","options":"{}","testType":"PYQ","testName":"P"}])");
    // The 1500 delay holds the first call in the busy state long enough for the second call to
    // arrive; the body is the same one the first call must return.
    ASSERT_TRUE(server_->setFault(
        "/TestAttemptedDataDown.php",
        {{"delayMs", 1500},
         {"bodyBase64",
          QString::fromLatin1(
              QByteArray(R"([{"testId":"1735700000030","options":"{}","testType":"PYQ","testName":"P"}])")
                  .toBase64())}}));
    std::optional<std::vector<std::shared_ptr<ProcessedTestResult>>> first;
    // The lambda captures first by reference and sets it only when performSync finishes, so
    // first.has_value() marks that the first call has completed.
    auto waiting = [&first]() -> QCoro::Task<void> {
        first = co_await SyncService::performSync();
    };
    ASSERT_FALSE(SyncService::isSyncing());
    auto running = waiting();
    ASSERT_FALSE(first.has_value());
    // Once the server has recorded the request, the first call is waiting on its reply, which is
    // the state in which the busy flag must be set.
    ASSERT_TRUE(mcqs_test::waitUntil([] { return downloads().size() == 1; }));
    EXPECT_TRUE(SyncService::isSyncing());
    // The second call must come back empty within 1000, which is less than the server's 1500
    // delay, so it cannot have waited for the first call.
    EXPECT_TRUE(run(SyncService::performSync(), 1000).empty());
    ASSERT_TRUE(mcqs_test::waitUntil([&first] { return first.has_value(); }));
    EXPECT_EQ(ids(*first), std::vector<QString>{"1735700000030"});
    // Still a single request, so the second call sent nothing to the server.
    EXPECT_EQ(downloads().size(), 1);
    EXPECT_FALSE(SyncService::isSyncing());
}

// One offline attempt made here goes up while two new ones come down, so the counts are newTests 2
// and uploadedTests 1.
TEST_F(DownSync, BackgroundSyncCountsBothDirections) {
    storeQuestions(mcqs_test::PlayerStore::instance().tests());
    run(TestResultService::saveTestResult(std::make_shared<TestResult>(
        "1735700000040", "PYQ", "Left here", TestResult::Options{{"1", "2"}}, "offline")));
    replyWith(R"([{"testId":"1735700000041","options":"{}","testType":"PYQ","testName":"P"},
                  {"testId":"1735700000042","options":"{}","testType":"PYQ","testName":"P"}])");
    const QMap<QString, int> counts = run(SyncManagerTest::performBackgroundSync(), 45000);
    EXPECT_EQ(counts, (QMap<QString, int>{{"newTests", 2}, {"uploadedTests", 1}}));
    // Only the attempt made here went up; the downloaded ones stay synced.
    const QJsonArray sent = server_->received("/TestAttemptedData.php");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].toObject().value("body").toString().contains("1735700000040"));
    EXPECT_EQ(run(TestResultService::getTestResult("1735700000040"))->status, "synced");

    // A failing down-sync still lets the re-sending count.
    run(TestResultService::updateTestResultStatus("1735700000040", "sync_failed"));
    ASSERT_TRUE(server_->reset());
    ASSERT_TRUE(server_->setFault("/TestAttemptedDataDown.php", {{"status", 503}}));
    EXPECT_EQ(run(SyncManagerTest::performBackgroundSync(), 45000),
              (QMap<QString, int>{{"newTests", 0}, {"uploadedTests", 1}}));
}

// Cases cover singular and plural wording, joining the two parts with "and", dropping a zero part,
// and an empty text when both counts are zero or negative.
TEST(SyncMessage, TextOfTheCounts) {
    struct Case {
        int newTests, uploaded;
        const char* text;
    };
    const Case cases[] = {
        {1, 0, "1 new test downloaded"},
        {2, 3, "2 new tests downloaded and 3 tests uploaded"},
        {0, 1, "1 test uploaded"},
        {1, 1, "1 new test downloaded and 1 test uploaded"},
        {0, 0, ""},
        {-1, -2, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyncManagerTest::syncResultText(c.newTests, c.uploaded).toStdString(), c.text)
            << c.newTests << " " << c.uploaded;
    }
}

// The route answers 401 without the token and 400 when last_sync is missing. For an unknown uid it
// answers 200 with an empty JSON array.
TEST_F(DownSync, TheRouteChecksTheKeyAndTheQuery) {
    EXPECT_EQ(server_->request("GET", "/TestAttemptedDataDown.php?uid=a&last_sync=0").status, 401);
    const QByteArray key = QByteArray::fromStdString(build_settings::current().appKey);
    EXPECT_EQ(server_->request("GET", "/TestAttemptedDataDown.php?uid=a", {},
                               {{"X-App-Token", key}})
                  .status,
              400);
    const test::TestServer::Response none = server_->request(
        "GET", "/TestAttemptedDataDown.php?uid=nobody&last_sync=0", {}, {{"X-App-Token", key}});
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(none.body).array().size(), 0);
}

}  // namespace
