// The content-server client against the real local server: charsets, the address rule, the
// application header, redirects, time limits, no retries, the POST body and the connectivity
// check.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "build_settings.h"
#include "net/connectivity.h"
#include "net/content_request.h"
#include "net/endpoints.h"
#include "test_server.h"
#include "test_wait.h"

namespace {

using lumi::net::AppHeader;
using lumi::net::Reply;
using lumi::net::RequestError;
using lumi::test::TestServer;

// capture fills either the reply, or the error kind with its message.
struct Outcome {
    std::optional<Reply> reply;
    std::optional<RequestError::Kind> error;
    QString message;
};

// Only RequestError is caught and turned into data. Any other exception passes on to the caller.
QCoro::Task<Outcome> capture(QCoro::Task<Reply> task) {
    Outcome outcome;
    try {
        outcome.reply = co_await task;
    } catch (const RequestError& e) {
        outcome.error = e.kind();
        outcome.message = QString::fromStdString(e.what());
    }
    co_return outcome;
}

// This blocks until the request ends, so each test reads like plain sequential code.
Outcome run(QCoro::Task<Reply> task) {
    return lumi_test::waitFor(capture(std::move(task)));
}

// Names are compared without regard to case. If a header occurs more than once, the last value
// wins, and count reports how many occurrences there were. An absent header gives an empty value
// and a count of 0.
QByteArray headerOf(const QJsonObject& received, const QByteArray& name, int* count = nullptr) {
    QByteArray value;
    int seen = 0;
    for (const auto& entry : received.value("headers").toArray()) {
        const QJsonArray pair = entry.toArray();
        if (pair[0].toString().toLatin1().compare(name, Qt::CaseInsensitive) == 0) {
            value = pair[1].toString().toLatin1();
            ++seen;
        }
    }
    if (count != nullptr) {
        *count = seen;
    }
    return value;
}

// Names are returned exactly as the server logged them, so their case can be checked.
QStringList headerNames(const QJsonObject& received) {
    QStringList names;
    for (const auto& entry : received.value("headers").toArray()) {
        names.append(entry.toArray()[0].toString());
    }
    return names;
}

// One server is started and the build settings are pointed at it once for the whole suite. SetUp
// resets the server before every test.
class ContentRequestTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "net_content_request_test";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);  // lives until the process ends
        }
        server = std::make_unique<TestServer>();
        ASSERT_TRUE(server->ok());
        build_settings::overrideForTesting(server->settings());
    }
    // The server is destroyed when the suite ends, not at process exit.
    static void TearDownTestSuite() { server.reset(); }

    // If the server failed to start or cannot be reset, every test fails at once.
    void SetUp() override { ASSERT_TRUE(server && server->ok() && server->reset()); }

    // The key and the token are different credentials. /add_user.php accepts only the key, and the
    // content endpoints accept only the token.
    static QByteArray key() { return QByteArray::fromStdString(build_settings::current().appKey); }
    static QByteArray token() {
        return QByteArray::fromStdString(build_settings::current().appToken);
    }

    static inline std::unique_ptr<TestServer> server;
};

// This JSON body is posted to /add_user.php and is later compared byte for byte with what the
// server received.
const QByteArray kUser = R"({"uid":"u1","name":"Asha","email":"asha@example.com"})";

TEST_F(ContentRequestTest, BodyIsDecodedByTheCharsetOfItsContentType) {
    const QByteArray utf8 = QStringLiteral("Ä€").toUtf8();  // C3 84 E2 82 AC
    const QByteArray latin1 = "\xC4";                       // "Ä" in Latin-1, not UTF-8
    const QString garbled = QString::fromLatin1(utf8);      // what Latin-1 makes of UTF-8
    // Bodies of a subject's size are decoded away from the caller's thread: the same rules.
    const QByteArray bigUtf8 = utf8.repeated(300 * 1024 / utf8.size());
    // This makes 307200 copies of the single Latin-1 byte. It is not valid UTF-8 anywhere, and it
    // is not ASCII.
    const QByteArray bigLatin1 = latin1.repeated(300 * 1024);
    struct Case {
        QByteArray contentType;  // "" sends no Content-Type at all
        QByteArray body;
        std::optional<QString> text;  // nullopt: the request fails with a decoding error
    };
    // The cases cover exact charsets and charset aliases, invalid UTF-8 forms, unknown charsets
    // falling back to Latin-1, and missing charsets. Large bodies repeat the same rules.
    const Case cases[] = {
        {"application/json; charset=utf-8", utf8, QStringLiteral("Ä€")},
        {"application/json; charset=UTF-8", utf8, QStringLiteral("Ä€")},
        {"application/json;charset=\"utf-8\"", utf8, QStringLiteral("Ä€")},
        {"text/plain; charset=utf-8", "\xC3", std::nullopt},          // cut sequence
        {"text/plain; charset=utf-8", "\xC0\x80", std::nullopt},      // overlong
        {"text/plain; charset=utf-8", "\xED\xA0\x80", std::nullopt},  // surrogate
        {"text/plain; charset=iso-8859-1", latin1, QStringLiteral("Ä")},
        {"text/plain; charset=ISO_8859-1:1987", latin1, QStringLiteral("Ä")},
        {"text/plain; charset=latin1", latin1, QStringLiteral("Ä")},
        {"text/plain; charset=l1", latin1, QStringLiteral("Ä")},
        {"text/plain; charset=CP819", latin1, QStringLiteral("Ä")},
        {"text/plain; charset=csISOLatin1", latin1, QStringLiteral("Ä")},
        {"text/plain; charset=us-ascii", "plain", QStringLiteral("plain")},
        {"text/plain; charset=ANSI_X3.4-1968", "plain", QStringLiteral("plain")},
        {"text/plain; charset=csASCII", "plain", QStringLiteral("plain")},
        {"text/plain; charset=us-ascii", latin1, std::nullopt},
        {"text/plain; charset=koi8-r", latin1, QStringLiteral("Ä")},  // unknown: Latin-1
        {"text/plain", utf8, garbled},
        {"", utf8, garbled},
        // JSON is UTF-8 unless it says otherwise; Latin-1 only when the bytes are not UTF-8.
        {"application/json", utf8, QStringLiteral("Ä€")},
        {"application/json", latin1, QStringLiteral("Ä")},
        {"application/json; charset=utf-8", bigUtf8, QString::fromUtf8(bigUtf8)},
        {"text/plain; charset=utf-8", bigUtf8 + "\xC3", std::nullopt},
        {"text/plain; charset=utf-8", "\xC0\x80" + bigUtf8, std::nullopt},
        {"application/json", bigLatin1, QString::fromLatin1(bigLatin1)},
        {"text/plain; charset=us-ascii", bigLatin1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.contentType.isEmpty() ? std::string("(no Content-Type)")
                                              : c.contentType.toStdString()) +
                     ", " + std::to_string(c.body.size()) + " bytes");
        // The server answers /Winupdate.txt with exactly the content type and body bytes of the
        // case. An empty content type sends no Content-Type header.
        ASSERT_TRUE(server->setFault("/Winupdate.txt",
                                     {{"contentType", QString::fromLatin1(c.contentType)},
                                      {"bodyBase64", QString::fromLatin1(c.body.toBase64())}}));
        const Outcome outcome = run(lumi::net::get(lumi::net::contentAddress("/Winupdate.txt")));
        // A case with text expects success with exactly that decoded string. A case without text
        // expects a Decoding error and no reply.
        if (c.text) {
            ASSERT_TRUE(outcome.reply) << outcome.message.toStdString();
            EXPECT_EQ(outcome.reply->text, *c.text);
        } else {
            EXPECT_EQ(outcome.error, RequestError::Kind::Decoding);
        }
    }
}

// Every framing is paired with an empty body, a tiny body and one of over 300 KiB. The bytes and
// the text must arrive whole either way.
TEST_F(ContentRequestTest, BodyArrivesWholeWhateverItsFraming) {
    QByteArray large;
    // Records are appended until the body reaches 300 × 1024 bytes, so the last record may carry
    // it a little past that size.
    for (int i = 0; large.size() < 300 * 1024; ++i) {
        large += "{\"Qno\":\"" + QByteArray::number(i) + "\",\"Question\":\"भारत\"},";
    }
    for (const char* framing : {"length", "chunked", "close"}) {
        for (const QByteArray& body : {QByteArray(), QByteArray("[1]"), large}) {
            SCOPED_TRACE(std::string(framing) + ", " + std::to_string(body.size()) + " bytes");
            ASSERT_TRUE(server->setFault("/Winupdate.txt",
                                         {{"framing", framing},
                                          {"contentType", "application/json; charset=utf-8"},
                                          {"bodyBase64", QString::fromLatin1(body.toBase64())}}));
            const Outcome outcome =
                run(lumi::net::get(lumi::net::contentAddress("/Winupdate.txt")));
            ASSERT_TRUE(outcome.reply) << outcome.message.toStdString();
            // The raw bytes and the UTF-8 text are both checked, since the body holds Devanagari.
            EXPECT_EQ(outcome.reply->body, body);
            EXPECT_EQ(outcome.reply->text, QString::fromUtf8(body));
        }
    }
}

// A failure status still comes back as a Reply. Its body is never decoded, so no Decoding error is
// raised.
TEST_F(ContentRequestTest, BodyOfAFailureStatusIsNotDecoded) {
    ASSERT_TRUE(server->setFault(
        "/Winupdate.txt",
        {{"status", 500}, {"contentType", "text/plain; charset=utf-8"}, {"bodyBase64", "wA=="}}));
    const Outcome outcome = run(lumi::net::get(lumi::net::contentAddress("/Winupdate.txt")));
    ASSERT_TRUE(outcome.reply);
    EXPECT_EQ(outcome.reply->status, 500);
    EXPECT_FALSE(outcome.reply->isSuccess());
}

// The encode flag decides whether characters with meaning in a query are escaped. Spaces and
// non-ASCII characters are percent-encoded as UTF-8 either way.
TEST_F(ContentRequestTest, QueryReachesTheServerAsTheAddressRuleSays) {
    struct Case {
        QString value;
        bool encode;
        QString query;  // as it arrives
    };
    // With encoding on, & = + / and ? are escaped, while ( ) ! * ' ~ _ . and - pass through
    // unchanged.
    const Case cases[] = {
        {QStringLiteral("Indian Polity"), false, QStringLiteral("sub=Indian%20Polity")},
        {QStringLiteral("Indian Polity"), true, QStringLiteral("sub=Indian%20Polity")},
        {QStringLiteral("a&b=c+d/e?f"), false, QStringLiteral("sub=a&b=c+d/e?f")},
        {QStringLiteral("a&b=c+d/e?f"), true, QStringLiteral("sub=a%26b%3Dc%2Bd%2Fe%3Ff")},
        {QStringLiteral("(x)!*'~_.-"), true, QStringLiteral("sub=(x)!*'~_.-")},
        {QStringLiteral("भारत"), false, QStringLiteral("sub=%E0%A4%AD%E0%A4%BE%E0%A4%B0%E0%A4%A4")},
        {QStringLiteral("भारत"), true, QStringLiteral("sub=%E0%A4%AD%E0%A4%BE%E0%A4%B0%E0%A4%A4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString() + (c.encode ? " (encoded)" : ""));
        // The reset is needed so the received log holds exactly this case's single request.
        ASSERT_TRUE(server->reset());
        const QUrl url = lumi::net::contentAddress("/Winupdate.txt",
                                                   {{QStringLiteral("sub"), c.value, c.encode}});
        const Outcome outcome = run(lumi::net::get(url));
        ASSERT_TRUE(outcome.reply) << outcome.message.toStdString();
        const QJsonArray received = server->received("/Winupdate.txt");
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received[0].toObject().value("query").toString(), c.query);
    }
}

// Each header mode is posted to /add_user.php. Only the key gets a 200, yet all three still return
// a Reply rather than an error.
TEST_F(ContentRequestTest, ApplicationHeaderPerRequest) {
    struct Case {
        const char* name;
        AppHeader header;
        int status;
        QByteArray value;  // empty: no header at all
    };
    // "/add_user.php" wants the key.
    const Case cases[] = {
        {"key", AppHeader::Key, 200, key()},
        {"token", AppHeader::AppToken, 401, token()},
        {"none", AppHeader::None, 401, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server->reset());
        const Outcome outcome =
            run(lumi::net::postJson(lumi::net::contentAddress("/add_user.php"), kUser, c.header));
        ASSERT_TRUE(outcome.reply) << outcome.message.toStdString();
        EXPECT_EQ(outcome.reply->status, c.status);
        EXPECT_EQ(outcome.reply->isSuccess(), c.status == 200);

        const QJsonArray received = server->received("/add_user.php");
        ASSERT_EQ(received.size(), 1);
        int count = 0;
        // The count shows the header went out at most once, and not at all in the None mode.
        EXPECT_EQ(headerOf(received[0].toObject(), "X-App-Token", &count), c.value);
        EXPECT_EQ(count, c.value.isEmpty() ? 0 : 1);
        if (!c.value.isEmpty()) {
            // The name is expected in the log in lowercase.
            EXPECT_TRUE(headerNames(received[0].toObject()).contains("x-app-token"));
        }
    }
}

// The endpoint table pairs each path with its header. Registration must get through with its own
// header, and the version file must be fetched with no token at all.
TEST_F(ContentRequestTest, EndpointsServedTodayAcceptTheirHeader) {
    using lumi::net::endpoints::kAddUser;
    using lumi::net::endpoints::kWinUpdate;
    const Outcome registration =
        run(lumi::net::postJson(lumi::net::contentAddress(kAddUser.path), kUser, kAddUser.header));
    ASSERT_TRUE(registration.reply) << registration.message.toStdString();
    EXPECT_EQ(registration.reply->status, 200);

    const Outcome version =
        run(lumi::net::get(lumi::net::contentAddress(kWinUpdate.path), kWinUpdate.header));
    ASSERT_TRUE(version.reply) << version.message.toStdString();
    EXPECT_EQ(version.reply->status, 200);
    // Starting the count at -1 makes a reported 0 a real count rather than the untouched initial
    // value.
    int count = -1;
    headerOf(server->received(kWinUpdate.path)[0].toObject(), "X-App-Token", &count);
    EXPECT_EQ(count, 0);
}

// The name mixes Latin-1, a symbol and Devanagari, so the body must go out as UTF-8 with its
// charset declared.
TEST_F(ContentRequestTest, PostCarriesUtf8JsonWithItsCharset) {
    const QString name = QStringLiteral("Ünal ☀ भारत");
    const QJsonObject user{{"uid", "u9"}, {"name", name}, {"email", "u9@example.com"}};
    const Outcome outcome = run(lumi::net::postJson(lumi::net::contentAddress("/add_user.php"),
                                                    QJsonDocument(user), AppHeader::Key));
    ASSERT_TRUE(outcome.reply) << outcome.message.toStdString();
    EXPECT_EQ(outcome.reply->status, 200);

    const QJsonArray received = server->received("/add_user.php");
    ASSERT_EQ(received.size(), 1);
    const QJsonObject request = received[0].toObject();
    EXPECT_EQ(request.value("method").toString(), QStringLiteral("POST"));
    EXPECT_EQ(headerOf(request, "Content-Type"), "application/json; charset=utf-8");
    const QByteArray body =
        QByteArray::fromBase64(request.value("bodyBase64").toString().toLatin1());
    EXPECT_TRUE(body.contains(name.toUtf8()));
    EXPECT_EQ(QJsonDocument::fromJson(body).object(), user);
    // A POST body is sent with its exact length rather than in chunks.
    EXPECT_EQ(headerOf(request, "Content-Length"), QByteArray::number(body.size()));
    EXPECT_TRUE(headerOf(request, "Transfer-Encoding").isEmpty());
}

// Up to five redirects are followed for GET and POST alike, and a sixth ends the request.
TEST_F(ContentRequestTest, FiveRedirectsAreFollowedAndSixFail) {
    struct Case {
        bool post;
        int redirects;
        bool succeeds;
    };
    const Case cases[] = {{false, 5, true}, {false, 6, false}, {true, 5, true}, {true, 6, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE((c.post ? "POST, " : "GET, ") + std::to_string(c.redirects));
        ASSERT_TRUE(server->reset());
        const QString path =
            c.post ? QStringLiteral("/add_user.php") : QStringLiteral("/Winupdate.txt");
        ASSERT_TRUE(server->setFault(path, {{"redirects", c.redirects}}));
        const QUrl url = lumi::net::contentAddress(path);
        const Outcome outcome =
            run(c.post ? lumi::net::postJson(url, kUser, AppHeader::Key) : lumi::net::get(url));
        const QJsonArray received = server->received(path);
        if (c.succeeds) {
            ASSERT_TRUE(outcome.reply) << outcome.message.toStdString();
            EXPECT_EQ(outcome.reply->status, 200);
            // The log holds requests that reached the path's final answer. A chain of five ends
            // there once, while a chain of six is refused before reaching it, leaving the log
            // empty.
            ASSERT_EQ(received.size(), 1);
            // Same origin: the header and the body make it to the end of the chain.
            if (c.post) {
                EXPECT_EQ(headerOf(received[0].toObject(), "X-App-Token"), key());
                EXPECT_EQ(received[0].toObject().value("body").toString().toUtf8(), kUser);
            } else {
                // "1.0.4" is what the local server serves as its version text.
                EXPECT_EQ(outcome.reply->text.trimmed(), QStringLiteral("1.0.4"));
            }
        } else {
            EXPECT_EQ(outcome.error, RequestError::Kind::TooManyRedirects);
            EXPECT_TRUE(received.isEmpty());
        }
    }
}

// The second redirect leads to another server on another port, which counts as another origin.
TEST_F(ContentRequestTest, HeaderIsNotForwardedToAnotherOrigin) {
    TestServer other;
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(
        server->setFault("/add_user.php", {{"redirects", 2}, {"redirectTo", other.baseUrl()}}));

    const Outcome outcome =
        run(lumi::net::postJson(lumi::net::contentAddress("/add_user.php"), kUser, AppHeader::Key));
    ASSERT_TRUE(outcome.reply) << outcome.message.toStdString();
    EXPECT_EQ(outcome.reply->status, 401);  // the other server wants the key it did not get

    const QJsonArray received = other.received("/add_user.php");
    ASSERT_EQ(received.size(), 1);
    int count = -1;
    // The token is dropped when the origin changes, but the POST body still arrives unchanged.
    EXPECT_TRUE(headerOf(received[0].toObject(), "X-App-Token", &count).isEmpty());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(received[0].toObject().value("body").toString().toUtf8(), kUser);
}

// The limit is 600 ms and the server delays for 3000 ms. The bounds of 550 and 2900 ms leave room
// for timer jitter on either side.
TEST_F(ContentRequestTest, TimeLimitEndsASlowRequest) {
    const lumi::net::TimeLimit limit = std::chrono::milliseconds(600);
    ASSERT_TRUE(server->setFault("/Winupdate.txt", {{"delayMs", 3000}}));
    QElapsedTimer clock;
    clock.start();
    const Outcome late =
        run(lumi::net::get(lumi::net::contentAddress("/Winupdate.txt"), AppHeader::None, limit));
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(late.error, RequestError::Kind::TimeLimit);
    // Bounds only: the limit, not the server's delay, ended the request.
    EXPECT_GE(elapsed, 550);
    EXPECT_LT(elapsed, 2900);

    // A 100 ms delay fits well within the same limit, so that request completes.
    ASSERT_TRUE(server->setFault("/Winupdate.txt", {{"delayMs", 100}}));
    const Outcome inTime =
        run(lumi::net::get(lumi::net::contentAddress("/Winupdate.txt"), AppHeader::None, limit));
    ASSERT_TRUE(inTime.reply) << inTime.message.toStdString();
    EXPECT_EQ(inTime.reply->status, 200);
}

// Each case uses a fresh Request with its own limits: a body cap and a 500 ms allowance of
// silence.
TEST_F(ContentRequestTest, AnswersAreBoundedInSizeAndInSilence) {
    const QByteArray body(4096, 'x');
    const QString body64 = QString::fromLatin1(body.toBase64());
    struct Case {
        const char* what;
        QJsonObject fault;
        qint64 maxBody;
        std::optional<RequestError::Kind> error;
    };
    // The body is 4096 bytes. A cap of 1024 fails with TooLarge under every framing, while a cap
    // of exactly 4096 succeeds, so the cap is inclusive.
    const Case cases[] = {
        {"by length, too large", {{"bodyBase64", body64}}, 1024, RequestError::Kind::TooLarge},
        {"in chunks, too large",
         {{"bodyBase64", body64}, {"framing", "chunked"}},
         1024,
         RequestError::Kind::TooLarge},
        {"to the close, too large",
         {{"bodyBase64", body64}, {"framing", "close"}},
         1024,
         RequestError::Kind::TooLarge},
        {"just fits", {{"bodyBase64", body64}, {"framing", "chunked"}}, 4096, std::nullopt},
        {"silent too long", {{"delayMs", 3000}}, 4096, RequestError::Kind::Network},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server->reset());
        ASSERT_TRUE(server->setFault("/Winupdate.txt", c.fault));
        lumi::net::Request request;
        request.url = lumi::net::contentAddress("/Winupdate.txt");
        lumi::net::RequestLimits limits;
        limits.maxBodyBytes = c.maxBody;
        // A server silent for 3000 ms outlasts the 500 ms of allowed inactivity and fails as a
        // Network error, not a TimeLimit one.
        limits.inactivity = std::chrono::milliseconds(500);
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = run(lumi::net::send(request, limits));
        EXPECT_EQ(outcome.error, c.error) << outcome.message.toStdString();
        // Every case must end within 2.5 seconds, so a refusal must not wait for the whole body or
        // the whole delay.
        EXPECT_LT(clock.elapsed(), 2500);
        if (!c.error) {
            ASSERT_TRUE(outcome.reply);
            EXPECT_EQ(outcome.reply->body, body);
        }
    }
}

// The real window: each request runs for about half a minute, the two side by side.
TEST_F(ContentRequestTest, SlowServerBelowTheFloorFailsAndJustAboveItCompletes) {
    struct Case {
        const char* what;
        const char* path;
        AppHeader header;
        int bytesPerSecond;
        QByteArray body;
        bool completes;
    };
    // 20 B/s moves 600 bytes a window, 60 B/s 1800: a floor of 1 KiB lies between. The first
    // body would take 100 s, the second about 34 s.
    const Case cases[] = {
        {"below", "/Winupdate.txt", AppHeader::None, 20, QByteArray(2000, 'b'), false},
        {"above", "/PYQ.php", AppHeader::AppToken, 60, QByteArray(1900, 'a'), true},
    };
    using Ended = std::shared_ptr<std::optional<Outcome>>;
    // Each outcome sits behind a shared pointer, so the coroutine can write it while the loop
    // below waits, even after the loop's own variables are gone.
    std::vector<Ended> ended;
    for (const Case& c : cases) {
        ASSERT_TRUE(
            server->setFault(c.path, {{"bodyBase64", QString::fromLatin1(c.body.toBase64())},
                                      {"trickleBytesPerSecond", c.bytesPerSecond}}));
        ended.push_back(std::make_shared<std::optional<Outcome>>());
        // QCoro tasks start at once. Both requests are therefore running side by side before the
        // first wait begins.
        [](QCoro::Task<Reply> task, Ended out) -> QCoro::Task<> {
            *out = co_await capture(std::move(task));
        }(lumi::net::get(lumi::net::contentAddress(c.path), c.header), ended.back());
    }
    // The wait allows one low-speed window, plus 15 seconds for the completing case and 8 seconds
    // for the failing one.
    const auto window = std::chrono::milliseconds(lumi::net::kLowSpeedWindow);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const Ended outcome = ended[i];
        ASSERT_TRUE(lumi_test::waitUntil([&] { return outcome->has_value(); },
                                         window + std::chrono::seconds(c.completes ? 15 : 8)));
        if (c.completes) {
            ASSERT_TRUE((*outcome)->reply) << (*outcome)->message.toStdString();
            EXPECT_EQ((*outcome)->reply->body, c.body);
        } else {
            // Falling below the floor ends the request as a Network error with no reply.
            EXPECT_EQ((*outcome)->error, RequestError::Kind::Network);
            EXPECT_FALSE((*outcome)->reply);
        }
    }
}

TEST_F(ContentRequestTest, PlainHttpGoesOnlyToTheLoopback) {
    // Refused before anything is sent: no name is looked up, no connection is made.
    const Outcome away = run(lumi::net::get(QUrl("http://content.example/Winupdate.txt")));
    EXPECT_EQ(away.error, RequestError::Kind::Address);
    // Nor does a redirect lead there (the local server redirects only to the loopback, so a
    // one-answer server stands in).
    QTcpServer redirector;
    ASSERT_TRUE(redirector.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&redirector, &QTcpServer::newConnection, [&redirector] {
        QTcpSocket* socket = redirector.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            // The request is read and discarded, the redirect is written, and the connection is
            // closed.
            socket->readAll();
            socket->write(
                "HTTP/1.1 302 Found\r\nLocation: http://10.255.255.1:9/x\r\n"
                "Content-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
    });
    const Outcome redirected = run(lumi::net::get(
        QUrl(QStringLiteral("http://127.0.0.1:%1/Winupdate.txt").arg(redirector.serverPort()))));
    // The redirect target is refused by the same address rule, before any connection to it is
    // made.
    EXPECT_EQ(redirected.error, RequestError::Kind::Address) << redirected.message.toStdString();
}

// A cut connection, a 500 and a 404 each reach the server exactly once, for GET and for POST
// alike.
TEST_F(ContentRequestTest, FailuresAreNotRetried) {
    struct Case {
        const char* name;
        QJsonObject fault;
        std::optional<RequestError::Kind> error;
        int status;
    };
    const Case cases[] = {
        {"cut", {{"cut", true}}, RequestError::Kind::Network, 0},
        {"status 500", {{"status", 500}}, std::nullopt, 500},
        {"status 404", {{"status", 404}}, std::nullopt, 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool post : {false, true}) {
            ASSERT_TRUE(server->reset());
            const QString path =
                post ? QStringLiteral("/add_user.php") : QStringLiteral("/Winupdate.txt");
            ASSERT_TRUE(server->setFault(path, c.fault));
            const QUrl url = lumi::net::contentAddress(path);
            const Outcome outcome =
                run(post ? lumi::net::postJson(url, kUser, AppHeader::Key) : lumi::net::get(url));
            EXPECT_EQ(outcome.error, c.error) << (post ? "POST" : "GET");
            // A failure status is still a Reply carrying that status, not an error.
            if (!c.error) {
                ASSERT_TRUE(outcome.reply);
                EXPECT_EQ(outcome.reply->status, c.status);
            }
            EXPECT_EQ(server->received(path).size(), 1) << (post ? "POST" : "GET");
        }
    }
}

TEST_F(ContentRequestTest, NoServerIsANetworkError) {
    // A port that was just free: nothing listens there.
    quint16 closedPort = 0;
    {
        // The server's port is read and the server is then destroyed when the block ends, leaving
        // nothing listening on that port.
        TestServer gone;
        ASSERT_TRUE(gone.ok());
        closedPort = gone.port();
    }
    const Outcome outcome = run(
        lumi::net::get(QUrl(QStringLiteral("http://127.0.0.1:%1/Winupdate.txt").arg(closedPort))));
    EXPECT_EQ(outcome.error, RequestError::Kind::Network);

    // A file URL is not HTTP, so it is refused as an Address error.
    const Outcome notHttp = run(lumi::net::get(QUrl(QStringLiteral("file:///etc/hostname"))));
    EXPECT_EQ(notHttp.error, RequestError::Kind::Address);
}

TEST_F(ContentRequestTest, ConnectivityCheckByDnsLookup) {
    // "localhost" resolves through the system resolver, so this check succeeds without any outside
    // network.
    EXPECT_TRUE(lumi_test::waitFor(lumi::net::isInternetConnected(QStringLiteral("localhost"))));
    // Names that no resolver can answer; the lookup fails without reaching any network.
    for (const QString& host : {QString(), QStringLiteral("a..b"), QStringLiteral("bad host")}) {
        EXPECT_FALSE(lumi_test::waitFor(lumi::net::isInternetConnected(host))) << host.toStdString();
    }
}

}  // namespace
