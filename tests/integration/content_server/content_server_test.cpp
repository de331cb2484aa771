// The local content server as a client sees it over plain HTTP: the header check, the stored
// registration, the version file and each fault mode.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <functional>
#include <vector>

#include "build_settings.h"
#include "test_server.h"

using lumi::test::TestServer;

namespace {

// One server serves every test in this suite: SetUp checks it is running and TearDown resets it,
// so faults and a changed version never carry into the next test.
class ContentServerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server.ok()); }
    void TearDown() override { server.reset(); }

    // Both values come from the build settings; only the key passes the check on add_user.php, as
    // HeaderValuePerEndpoint shows.
    static QByteArray key() { return QByteArray::fromStdString(build_settings::current().appKey); }
    static QByteArray token() {
        return QByteArray::fromStdString(build_settings::current().appToken);
    }

    static inline TestServer server;
};

// A well-formed registration body, reused wherever only the answer matters.
const QByteArray kUser = R"({"uid":"abc1234","name":"Asha","email":"asha@example.com"})";

// A build whose local addresses name another port than its local server (a port changed on an
// existing build) would send the tests' requests past the test server.
TEST_F(ContentServerTest, SettingsSendEveryLocalAddressToTheServer) {
    // The settings the server hands out, checked against the server's own base URL.
    const build_settings::Settings s = server.settings();
    const std::string base = server.baseUrl().toStdString();
    const std::pair<const char*, const std::string*> addresses[] = {
        {"content server", &s.contentServerBase},
        {"document server", &s.documentServerBase},
        {"identity service", &s.identityBase},
        {"token service", &s.secureTokenBase},
        {"authorisation endpoint", &s.oauthAuthorizationEndpoint},
        {"token endpoint", &s.oauthTokenEndpoint},
    };
    for (const auto& [name, address] : addresses) {
        // rfind(prefix, 0) == 0 is a starts-with test, so only plain-HTTP loopback addresses are
        // held to the server's base.
        if (address->rfind("http://127.0.0.1:", 0) != 0) {
            continue;  // not the local server: a build set up for another one
        }
        // The slash stops a longer port from passing: with a base ending in :8080, an address that
        // starts with the same text but uses port 80801 fails both tests.
        EXPECT_TRUE(*address == base || address->rfind(base + "/", 0) == 0)
            << name << ": " << *address << " is not at " << base;
    }
}

TEST_F(ContentServerTest, HeaderValuePerEndpoint) {
    struct Case {
        const char* name;
        QList<QPair<QByteArray, QByteArray>> headers;
        int status;
    };
    // Header names match in any case, but the value must equal the key exactly; one byte more is
    // refused with 401, just like a missing header.
    const Case cases[] = {
        {"no header", {}, 401},
        {"token instead of key", {{"X-App-Token", token()}}, 401},
        {"key", {{"X-App-Token", key()}}, 200},
        {"key, lower-case name", {{"x-app-token", key()}}, 200},
        {"key, upper-case name", {{"X-APP-TOKEN", key()}}, 200},
        {"key with a byte more", {{"X-App-Token", key() + "x"}}, 401},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server.request("POST", "/add_user.php", kUser, c.headers).status, c.status)
            << c.name;
    }
}

TEST_F(ContentServerTest, RegistrationIsStoredInTheDataFolder) {
    // A non-ASCII name checks that the body reaches users.json as UTF-8 and comes back unchanged.
    const auto response = server.request("POST", "/add_user.php",
                                         R"({"uid":"u7","name":"Ünal","email":"u@example.com"})",
                                         {{"X-App-Token", key()}});
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Type"), "application/json; charset=utf-8");

    // users.json maps each uid to its stored fields.
    QFile file(server.dataDir() + "/users.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject user =
        QJsonDocument::fromJson(file.readAll()).object().value("u7").toObject();
    EXPECT_EQ(user.value("name").toString(), QStringLiteral("Ünal"));
    EXPECT_EQ(user.value("email").toString(), QStringLiteral("u@example.com"));

    const QJsonArray received = server.received("/add_user.php");
    ASSERT_FALSE(received.isEmpty());
    // received() keeps the body exactly as sent; last() picks this request's record.
    EXPECT_EQ(received.last().toObject().value("body").toString(),
              QStringLiteral(R"({"uid":"u7","name":"Ünal","email":"u@example.com"})"));
}

TEST_F(ContentServerTest, RegistrationRejectsMalformedBodies) {
    // Not JSON, a uid without name or email, and an empty uid: each one is refused with 400.
    for (const QByteArray& body : {QByteArray("not json"), QByteArray(R"({"uid":"u1"})"),
                                   QByteArray(R"({"uid":"","name":"a","email":"b"})")}) {
        EXPECT_EQ(server.request("POST", "/add_user.php", body, {{"X-App-Token", key()}}).status,
                  400)
            << body.constData();
    }
}

TEST_F(ContentServerTest, VersionFileDefaultAndSwitch) {
    auto response = server.request("GET", "/Winupdate.txt");
    EXPECT_EQ(response.status, 200);
    // trimmed() so trailing whitespace in the file does not matter; 1.0.4 is what the server
    // serves until setVersion changes it.
    EXPECT_EQ(response.body.trimmed(), "1.0.4");
    EXPECT_TRUE(response.header("Content-Type").startsWith("text/plain"));

    ASSERT_TRUE(server.setVersion("1.0.9"));
    EXPECT_EQ(server.request("GET", "/Winupdate.txt").body.trimmed(), "1.0.9");
    // reset() restores the default version.
    ASSERT_TRUE(server.reset());
    EXPECT_EQ(server.request("GET", "/Winupdate.txt").body.trimmed(), "1.0.4");
}

TEST_F(ContentServerTest, FaultsChangeTheAnswer) {
    ASSERT_TRUE(server.setFault("/Winupdate.txt", {{"status", 503}}));
    EXPECT_EQ(server.request("GET", "/Winupdate.txt").status, 503);

    ASSERT_TRUE(server.setFault("/Winupdate.txt", {{"noCharset", true}}));
    EXPECT_EQ(server.request("GET", "/Winupdate.txt").header("Content-Type"), "text/plain");

    // The 200 below shows that the earlier 503 fault on this path no longer applies.
    ASSERT_TRUE(server.setFault("/Winupdate.txt", {{"contentType", ""}}));
    const auto bare = server.request("GET", "/Winupdate.txt");
    EXPECT_EQ(bare.status, 200);
    EXPECT_TRUE(bare.header("Content-Type").isEmpty());

    ASSERT_TRUE(server.setFault("/add_user.php", {{"badJson", true}}));
    const auto bad = server.request("POST", "/add_user.php", kUser, {{"X-App-Token", key()}});
    EXPECT_EQ(bad.status, 200);
    EXPECT_TRUE(QJsonDocument::fromJson(bad.body).isNull());

    ASSERT_TRUE(server.setFault("/Winupdate.txt", {{"cut", true}}));
    // A cut connection gives no HTTP answer, which request() reports as status 0.
    EXPECT_EQ(server.request("GET", "/Winupdate.txt").status, 0);

    // Other paths keep working, and reset clears every fault.
    EXPECT_EQ(server.request("POST", "/add_user.php", kUser, {{"X-App-Token", key()}}).status, 200);
    ASSERT_TRUE(server.reset());
    EXPECT_EQ(server.request("GET", "/Winupdate.txt").status, 200);
}

TEST_F(ContentServerTest, RedirectChainEndsInTheRealAnswer) {
    // Two 307 hops, each to a relative Location, come before the real answer.
    ASSERT_TRUE(server.setFault("/Winupdate.txt", {{"redirects", 2}}));
    QByteArray target = "/Winupdate.txt?x=a%20b";
    for (int hop = 0; hop < 2; ++hop) {
        const auto response = server.request("GET", target);
        ASSERT_EQ(response.status, 307) << hop;
        target = response.header("Location");
        ASSERT_TRUE(target.startsWith("/")) << target.constData();
    }
    const auto last = server.request("GET", target);
    EXPECT_EQ(last.status, 200);
    EXPECT_EQ(last.body.trimmed(), "1.0.4");
    const QJsonArray received = server.received("/Winupdate.txt");
    // Only the final request is recorded, and its query still holds the percent escape as first
    // sent, so the hops carried it through unchanged.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].toObject().value("query").toString(), QStringLiteral("x=a%20b"));
}

TEST_F(ContentServerTest, ControlRejectsBadFaults) {
    // Each of these must be refused: a status given as a string, status 42, a negative delay,
    // base64 that does not decode, an absolute redirect target, and trickle rates below zero or
    // above 1 MiB per second (1048577 is 1 MiB plus one byte).
    const QJsonObject bad[] = {
        {{"status", "500"}},
        {{"status", 42}},
        {{"delayMs", -1}},
        {{"bodyBase64", "***"}},
        {{"redirectTo", "http://example.com:80"}},
        {{"trickleBytesPerSecond", -1}},
        {{"trickleBytesPerSecond", 1048577}},
    };
    for (const auto& fault : bad) {
        EXPECT_FALSE(server.setFault("/Winupdate.txt", fault))
            << QJsonDocument(fault).toJson().constData();
    }
    // An unknown path answers 404, and a known path with the wrong method answers 405.
    EXPECT_EQ(server.request("GET", "/nowhere.php").status, 404);
    EXPECT_EQ(server.request("POST", "/Winupdate.txt").status, 405);
}

// Sends one whole request on a connection of its own and closes it at once, as a client that
// gives up before the answer does.
void sendAndLeave(quint16 port, const QByteArray& request) {
    // An ASSERT failure here returns from this helper only, not from the calling test.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connects directly instead of through request(), so the test decides when the connection
    // closes, before any answer is read.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::send(fd, request.constData(), size_t(request.size()), 0), request.size());
    ::close(fd);
}

// The two storing endpoints, each with a request that stores one row for a user and a way to
// count the user's rows afterwards.
struct StoringEndpoint {
    // The storing endpoint that the body is POSTed to.
    const char* path;
    // Builds a one-row JSON array for the given uid.
    std::function<QByteArray(const QString& uid)> body;
    // Counts the uid's rows through the matching download endpoint.
    std::function<int(const QString& uid)> rows;
};

class FaultedRouteTest : public ContentServerTest {
  protected:
    QJsonArray rowsOf(const QByteArray& target) {
        // The download endpoints need the key header too.
        const auto answer = server.request("GET", target, {}, {{"X-App-Token", key()}});
        EXPECT_EQ(answer.status, 200) << target.constData();
        // array() on a body that is not a JSON array is empty, so such an answer counts as zero
        // rows.
        return QJsonDocument::fromJson(answer.body).array();
    }

    std::vector<StoringEndpoint> endpoints() {
        return {
            {"/TestAttemptedData.php",
             [](const QString& uid) {
                 // options holds JSON as a string nested inside the row.
                 return QJsonDocument(QJsonArray{QJsonObject{{"uid", uid},
                                                             {"testId", "1722470400001"},
                                                             {"testType", "Test Series"},
                                                             {"testName", "Polity 1"},
                                                             {"options", "{\"1\":\"2\"}"}}})
                     .toJson(QJsonDocument::Compact);
             },
             [this](const QString& uid) {
                 return int(
                     rowsOf("/TestAttemptedDataDown.php?uid=" + uid.toLatin1() + "&last_sync=0")
                         .size());
             }},
            {"/SyllabusUP.php",
             [](const QString& uid) {
                 return QJsonDocument(QJsonArray{QJsonObject{{"user_id", uid},
                                                             {"section_code", "IP1.1"},
                                                             {"is_selected", true},
                                                             {"local_last_updated", 5}}})
                     .toJson(QJsonDocument::Compact);
             },
             [this](const QString& uid) {
                 return int(
                     rowsOf("/SyllabusDOWN.php?user_id=" + uid.toLatin1() + "&last_sync=0").size());
             }},
        };
    }
};

TEST_F(FaultedRouteTest, AFaultThatMakesTheAnswerStoresNothing) {
    struct Case {
        const char* what;
        QJsonObject fault;
        bool stored;
    };
    // Faults that replace the answer (any status, even 200, a cut, broken JSON or a body of its
    // own) leave nothing stored; faults that only delay or reshape delivery of the real answer
    // still store the row.
    const Case cases[] = {
        {"no fault", {}, true},
        {"status 500", {{"status", 500}}, false},
        {"status 200", {{"status", 200}}, false},
        {"cut", {{"cut", true}}, false},
        {"not JSON", {{"badJson", true}}, false},
        {"a body of its own",
         {{"bodyBase64", QString::fromLatin1(QByteArray("[]").toBase64())}},
         false},
        {"status 500 after a delay", {{"status", 500}, {"delayMs", 100}}, false},
        {"late", {{"delayMs", 100}}, true},
        {"no charset", {{"noCharset", true}}, true},
        {"in chunks", {{"framing", "chunked"}}, true},
        {"trickled", {{"trickleBytesPerSecond", 4000}}, true},
    };
    // n counts across both endpoints, so the 11 cases give uids faulted-1 to faulted-22 and no
    // case ever sees another case's row.
    int n = 0;
    for (const StoringEndpoint& endpoint : endpoints()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(endpoint.path) + ", " + c.what);
            const QString uid = QStringLiteral("faulted-%1").arg(++n);
            // Reset before setting the fault, so only this case's fault is active.
            ASSERT_TRUE(server.reset());
            ASSERT_TRUE(server.setFault(endpoint.path, c.fault));
            server.request("POST", endpoint.path, endpoint.body(uid), {{"X-App-Token", key()}});
            EXPECT_EQ(server.received(endpoint.path).size(), 1);  // it did arrive
            // Reset again before counting, so the fault is gone while the rows are read back.
            ASSERT_TRUE(server.reset());
            EXPECT_EQ(endpoint.rows(uid), c.stored ? 1 : 0);
        }
    }
}

TEST_F(FaultedRouteTest, ADelayedRequestWhoseClientHasGoneStoresNothing) {
    int n = 0;
    for (const StoringEndpoint& endpoint : endpoints()) {
        SCOPED_TRACE(endpoint.path);
        const QString uid = QStringLiteral("gone-%1").arg(++n);
        ASSERT_TRUE(server.reset());
        ASSERT_TRUE(server.setFault(endpoint.path, {{"delayMs", 300}}));
        const QByteArray body = endpoint.body(uid);
        // A hand-written HTTP/1.1 request whose Content-Length matches the body, sent whole before
        // the client leaves.
        sendAndLeave(server.port(), "POST " + QByteArray(endpoint.path) +
                                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-App-Token: " + key() +
                                        "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                        "\r\n\r\n" + body);
        QThread::msleep(800);  // past the delay: the answer would have been made by now
        EXPECT_EQ(server.received(endpoint.path).size(), 1);  // it did arrive
        ASSERT_TRUE(server.reset());
        EXPECT_EQ(endpoint.rows(uid), 0);
    }
}

TEST_F(ContentServerTest, ATrickledAnswerArrivesWholeAndNoFaster) {
    // 400 bytes at 200 bytes per second take 2000 ms; the 1900 ms bound below leaves 100 ms of
    // slack.
    const QByteArray body(400, 'x');
    ASSERT_TRUE(server.setFault(
        "/Winupdate.txt",
        {{"bodyBase64", QString::fromLatin1(body.toBase64())}, {"trickleBytesPerSecond", 200}}));
    QElapsedTimer clock;
    clock.start();
    const auto answer = server.request("GET", "/Winupdate.txt");
    EXPECT_EQ(answer.status, 200);
    // The body must arrive whole, byte for byte, despite the slow delivery.
    EXPECT_EQ(answer.body, body);
    // A lower bound only: the body alone takes 2 s at that rate, however fast the machine.
    EXPECT_GE(clock.elapsed(), 1900);
}

}  // namespace
