// The attempt sender against the real local server: what each reply makes of the attempt's
// status, what the server keeps, the re-sending and the shared debounce of the status callback.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "build_settings.h"
#include "mcqs/test_result_service.h"
#include "mcqs_test_support.h"
#include "sync/test_data_sender.h"
#include "test_server.h"

namespace {

using namespace lumi;
using mcqs_test::run;

// Fixture for the attempt sender: one local server lives for the whole suite, while each test
// starts with empty player boxes and a server with no faults left, so every case sends against a
// known state.
class Sender : public ::testing::Test {
  protected:
    // The build settings are overridden only after the server is up, so the sender's requests go
    // to this server and are visible in received().
    static void SetUpTestSuite() {
        lumi_test::application("test_data_sender_test");
        server_ = new test::TestServer;
        ASSERT_TRUE(server_->ok());
        build_settings::overrideForTesting(server_->settings());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // Both resets come before each test, so no box or fault from an earlier test carries into this
    // one.
    void SetUp() override {
        mcqs_test::PlayerStore::instance().reset();
        ASSERT_TRUE(server_->reset());
    }

    // Saves an attempt with three option pairs under the given status; those pairs are what the
    // payload test expects to see as compact JSON, in this same order.
    static std::shared_ptr<TestResult> stored(const QString& id, const QString& status) {
        auto attempt = std::make_shared<TestResult>(
            id, QStringLiteral("PYQ"), QStringLiteral("Polity PYQ 2019"),
            TestResult::Options{{"12", "0"}, {"13", "3"}, {"14", "1"}}, status);
        run(TestResultService::saveTestResult(attempt));
        return attempt;
    }
    static QString statusOf(const QString& id) {
        return run(TestResultService::getTestResult(id))->status;
    }
    // Reads the attempt back from the store rather than reusing the saved object, so a status set
    // in between is respected. The 45000 ms limit leaves room for the silent-server case, where
    // the client's own silence limit has to end the request first.
    static QList<QJsonObject> send(const QString& id, const QString& uid = "user-1") {
        const auto attempt = run(TestResultService::getTestResult(id));
        QList<QJsonObject> payloads{TestDataSender::payloadFor(uid, *attempt)};
        return run(TestDataSender::sendTestData(payloads), 45000);
    }
    // The body is sent base64-encoded so its bytes reach the server's canned reply unchanged; the
    // reply stays until the next server reset.
    static void replyWith(const QByteArray& body) {
        ASSERT_TRUE(server_->setFault("/TestAttemptedData.php",
                                      {{"bodyBase64", QString::fromLatin1(body.toBase64())}}));
    }

    static inline test::TestServer* server_ = nullptr;
};

TEST_F(Sender, PayloadCarriesTheOptionsAsCompactTextInPlayOrder) {
    stored("1722470400001", "sending");
    send("1722470400001", "uid-full-0123456789");
    const QJsonArray received = server_->received("/TestAttemptedData.php");
    ASSERT_EQ(received.size(), 1);
    const QJsonObject request = received[0].toObject();
    const QJsonArray headers = request.value("headers").toArray();
    // Each header arrives as a [name, value] pair; the name is lower-cased before comparing, since
    // header names are case-insensitive.
    bool keyed = false;
    for (const QJsonValue& header : headers) {
        const QJsonArray pair = header.toArray();
        keyed |= pair[0].toString().toLower() == "x-app-token" &&
                 pair[1].toString().toStdString() == build_settings::current().appKey;
    }
    EXPECT_TRUE(keyed);
    const QJsonArray body = QJsonDocument::fromJson(request.value("body").toString().toUtf8()).array();
    ASSERT_EQ(body.size(), 1);
    const QJsonObject payload = body[0].toObject();
    // QJsonObject::keys() comes back sorted, so this checks the exact set of fields, not their
    // order.
    EXPECT_EQ(payload.keys(), QStringList({"options", "testId", "testName", "testType", "uid"}));
    EXPECT_EQ(payload.value("uid").toString(), "uid-full-0123456789");
    EXPECT_EQ(payload.value("testId").toString(), "1722470400001");
    // The options travel as a single string holding compact JSON, not as a nested object.
    EXPECT_EQ(payload.value("options").toString(), R"({"12":"0","13":"3","14":"1"})");
}

TEST_F(Sender, RepliesSetTheStatus) {
    struct Case {
        const char* what;
        QByteArray body;  // empty: the server's own answer
        const char* status;
        const char* firstReply;  // "status" of the first result map, "" for none
    };
    const Case cases[] = {
        {"stored now", {}, "synced", "Done"},
        {"unknown status", R"([{"status":"Invalid data"}])", "sync_failed", "Invalid data"},
        {"no status at all", R"([{"message":"ok"}])", "sync_failed", ""},
        {"empty array", "[]", "sending", nullptr},
        {"several, the last decides", R"([{"status":"Done"},{"status":"nope"}])", "sync_failed",
         "Done"},
        {"not an array", R"({"status":"Done"})", "sync_failed", "failed"},
        {"an element that is no object", R"(["Done"])", "sync_failed", "failed"},
    };
    // Each case gets its own id (1722470400101, then 102, and so on), so an earlier case's attempt
    // can never earn an "already in database" reply.
    int n = 0;
    for (const Case& c : cases) {
        // Resetting inside the loop drops the previous case's canned reply; a case with an empty
        // body then gets the server's own answer.
        ASSERT_TRUE(server_->reset());
        const QString id = QString::number(1722470400100 + ++n);
        stored(id, "sending");
        if (!c.body.isEmpty()) {
            replyWith(c.body);
        }
        const QList<QJsonObject> results = send(id);
        EXPECT_EQ(statusOf(id).toStdString(), c.status) << c.what;
        // A null firstReply marks the empty-array reply: the sender returns no results, and the
        // status stays "sending".
        if (c.firstReply == nullptr) {
            EXPECT_TRUE(results.isEmpty()) << c.what;
        } else {
            ASSERT_FALSE(results.isEmpty()) << c.what;
            EXPECT_EQ(results[0].value("status").toString().toStdString(), c.firstReply) << c.what;
        }
    }
}

TEST_F(Sender, TheServerKnowsAnAttemptItHoldsAndChecksTheKey) {
    stored("1722470400201", "sending");
    send("1722470400201");
    EXPECT_EQ(statusOf("1722470400201"), "synced");
    // Marking the attempt sync_failed lets it be sent again; the server's "already in database"
    // reply then turns into already_synced rather than synced.
    run(TestResultService::updateTestResultStatus("1722470400201", "sync_failed"));
    const QList<QJsonObject> again = send("1722470400201");
    EXPECT_EQ(again[0].value("status").toString(), "already in database");
    EXPECT_EQ(statusOf("1722470400201"), "already_synced");
    // The same id from another candidate is a different attempt.
    run(TestResultService::updateTestResultStatus("1722470400201", "sending"));
    send("1722470400201", "user-2");
    EXPECT_EQ(statusOf("1722470400201"), "synced");

    // A direct request without the x-app-token header must be refused with 401.
    const test::TestServer::Response unkeyed =
        server_->request("POST", "/TestAttemptedData.php", "[]",
                         {{"content-type", "application/json"}});
    EXPECT_EQ(unkeyed.status, 401);
}

TEST_F(Sender, ServerAndNetworkFailuresMakeTheAttemptFail) {
    stored("1722470400301", "sending");
    ASSERT_TRUE(server_->setFault("/TestAttemptedData.php", {{"status", 500}}));
    QList<QJsonObject> results = send("1722470400301");
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].value("status").toString(), "failed");
    EXPECT_EQ(results[0].value("message").toString(), "Server error: 500");
    EXPECT_EQ(statusOf("1722470400301"), "sync_failed");

    // A server that never answers is ended by the client's limit on silence.
    ASSERT_TRUE(server_->reset());
    run(TestResultService::updateTestResultStatus("1722470400301", "sending"));
    // The delay equals send's own 45000 ms limit, so only the client's silence limit can end this
    // request, and that ending is reported as a network error.
    ASSERT_TRUE(server_->setFault("/TestAttemptedData.php", {{"delayMs", 45000}}));
    results = send("1722470400301");
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].value("message").toString().startsWith("Network error: "));
    EXPECT_EQ(statusOf("1722470400301"), "sync_failed");
}

TEST_F(Sender, RetryResendsTheUnsyncedInStoreOrderAndCountsTheAccepted) {
    stored("1722470400401", "offline");
    stored("1722470400402", "synced");
    stored("1722470400403", "sync_failed");
    stored("1722470400404", "already_synced");
    stored("1722470400405", "not_logged_in");
    // The server is given attempt 405 first; the later already_synced result shows that the reset
    // below left that stored attempt in place.
    run(TestDataSender::sendTestData(
        {TestDataSender::payloadFor("user-1", *run(TestResultService::getTestResult(
                                                  "1722470400405")))}));  // the server has it
    run(TestResultService::updateTestResultStatus("1722470400405", "not_logged_in"));
    ASSERT_TRUE(server_->reset());

    // Only offline, sync_failed and not_logged_in attempts are sent, in store order. The count is
    // 3 because an "already in database" reply counts as accepted, just like "Done".
    const int count = run(TestDataSender::retryFailedSync("user-1", {}));
    EXPECT_EQ(count, 3);
    QStringList sent;
    for (const QJsonValue& request : server_->received("/TestAttemptedData.php")) {
        const QJsonArray body =
            QJsonDocument::fromJson(request.toObject().value("body").toString().toUtf8()).array();
        sent << body[0].toObject().value("testId").toString();
    }
    EXPECT_EQ(sent, QStringList({"1722470400401", "1722470400403", "1722470400405"}));
    EXPECT_EQ(statusOf("1722470400401"), "synced");
    EXPECT_EQ(statusOf("1722470400405"), "already_synced");

    // Refused ones are not counted.
    run(TestResultService::updateTestResultStatus("1722470400401", "sync_failed"));
    replyWith(R"([{"status":"Invalid data"}])");
    EXPECT_EQ(run(TestDataSender::retryFailedSync("user-1", {})), 0);
}

// All calls share one debounce timer: each new value replaces the pending one together with its
// callback, and only the last value of a burst is delivered.
TEST_F(Sender, TheCallbackHearsOnlyTheLastValueOfABurst) {
    QList<bool> heard;
    const TestDataSender::StatusCallback callback = [&heard](bool sending) { heard << sending; };
    // A send that ends at once: true is replaced by false before the timer runs out.
    TestDataSender::_debounceStatusChange(true, callback);
    TestDataSender::_debounceStatusChange(false, callback);
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return !heard.isEmpty(); }, 3000));
    // Spinning 700 ms more proves that no late true follows the false already heard.
    lumi_test::spinFor(700);
    EXPECT_EQ(heard, QList<bool>({false}));

    // A second caller's value replaces the first caller's, whose callback hears nothing.
    heard.clear();
    QList<bool> other;
    TestDataSender::_debounceStatusChange(true, callback);
    // The second call replaces the first call's pending value and callback, so only `other` hears
    // true.
    TestDataSender::_debounceStatusChange(true, [&other](bool sending) { other << sending; });
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return !other.isEmpty(); }, 3000));
    EXPECT_TRUE(heard.isEmpty());

    // A slow send reports true once it has lasted 500 ms, then false when it ends.
    stored("1722470400501", "sending");
    const auto attempt = run(TestResultService::getTestResult("1722470400501"));
    // A 2500 ms delay outlasts the 500 ms debounce, so true is reported while the send runs and
    // false when it ends, both within the 3000 ms wait.
    ASSERT_TRUE(server_->setFault("/TestAttemptedData.php", {{"delayMs", 2500}}));
    run(TestDataSender::sendTestData({TestDataSender::payloadFor("user-1", *attempt)}, callback));
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return heard.size() == 2; }, 3000));
    EXPECT_EQ(heard, QList<bool>({true, false}));
    EXPECT_EQ(statusOf("1722470400501"), "synced");
}

}  // namespace
