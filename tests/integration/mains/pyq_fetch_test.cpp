// The two Mains requests against the local content server, into a Mains store in a temporary
// home: what is asked, what is stored or kept, and what reaches the console.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include "build_settings.h"
#include "encryption_manager.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "mains/pyq.h"
#include "mains/pyq_fetch.h"
#include "mains/topics.h"
#include "mains_test_support.h"
#include "qt_test_app.h"
#include "test_server.h"

namespace {

using lumi::mains::PyqList;
using lumi::mains::PYQModel;
using lumi::test::TestServer;
using mains_test::run;

// Topic names go to the server and into record ids exactly as written here. The "per topic" case
// below shows the server's sample data holds two records for this one.
const QString kAgriculture = QStringLiteral("Agriculture");
// This topic carries spaces, a comma and an apostrophe, which the query test below relies on. Its
// records include a Devanagari question, which the id tests rely on.
const QString kWomen =
    QStringLiteral("Social Empowerment, Role of Women and Women's Organisations");

// Each test gets a fresh temporary home, store and box. The one server is shared by the whole
// suite and reset at the start of every test.
class PyqFetchTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { lumi_test::application("mains_fetch_test"); }

    // The order matters. The server must be up and reset before the build settings are pointed at
    // it. The home must be set on the store before initBox opens the box, so the box and its keys
    // file land in the temporary directory.
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        ASSERT_TRUE(server.reset());
        build_settings::overrideForTesting(server.settings());
        ASSERT_TRUE(home_.isValid());
        store_.setHome(home_.path().toStdString());
        const lumi::SecureStorage keys(home_.filePath(QStringLiteral("keys.json")));
        // run blocks until the coroutine ends. The box comes back null if it could not be opened,
        // which the next line turns into a failed test.
        box_ = run(lumi::mains::initBox(store_, keys));
        ASSERT_TRUE(box_);
    }

    // This is valid only after SetUp has passed its last assertion. Before that, box_ is still
    // null.
    lumi::store::Box& box() { return *box_; }

    // Records are keyed by their own id, so seeding a record whose id is already stored overwrites
    // it rather than adding one.
    void seed(const std::shared_ptr<PYQModel>& record) { run(box().put(record->id, record)); }

    // Every stored record of the topic, by id.
    QMap<QString, std::shared_ptr<const PYQModel>> storedOf(const QString& topic) {
        // The filter is exact equality on the topic. Since QMap keeps its keys sorted, keys() of
        // two results can be compared directly for the same set of ids.
        QMap<QString, std::shared_ptr<const PYQModel>> out;
        for (const auto& r : lumi::mains::storedRecords(box())) {
            if (r->topic == topic) {
                out.insert(r->id, r);
            }
        }
        return out;
    }

    // What the server has for the topic, from its sample data.
    QJsonArray serverRecordsOf(const QString& topic) {
        // This asks the server directly, bypassing the fetch code, so stored records can be
        // checked against what is actually served. It uses EXPECT rather than ASSERT because the
        // helper must return a value.
        const QByteArray token = QByteArray::fromStdString(build_settings::current().appToken);
        const auto response =
            server.request("GET", "/PYQ.php?topic=" + QUrl::toPercentEncoding(topic), {},
                           {{"X-App-Token", token}});
        EXPECT_EQ(response.status, 200);
        return QJsonDocument::fromJson(response.body).array();
    }

    // The server is static, so one instance serves every test in the suite. Faults set by one test
    // are cleared by the reset in SetUp.
    static inline TestServer server;
    QTemporaryDir home_;
    lumi::store::Store store_;
    // This stays null until initBox succeeds in SetUp.
    lumi::store::Box* box_ = nullptr;
};

// These are raw requests straight to the server, checking which header it accepts and how many
// records each endpoint answers with. The app key is refused here, and only the app token is let
// through.
TEST_F(PyqFetchTest, ServerAnswersByTopicWithTheTokenOnly) {
    const QByteArray token = QByteArray::fromStdString(build_settings::current().appToken);
    const QByteArray key = QByteArray::fromStdString(build_settings::current().appKey);
    const QByteArray topics = R"({"topics":["Agriculture","Human Geography"]})";
    const struct {
        const char* what;
        QByteArray method, target, body;
        QList<QPair<QByteArray, QByteArray>> headers;
        int status;
        // Records are counted only for the 200 cases. Error bodies are not parsed.
        int records;  // -1: not counted
    } cases[] = {
        {"no header", "GET", "/PYQ.php?topic=Agriculture", {}, {}, 401, -1},
        {"the key instead",
         "GET",
         "/PYQ.php?topic=Agriculture",
         {},
         {{"X-App-Token", key}},
         401,
         -1},
        {"per topic", "GET", "/PYQ.php?topic=Agriculture", {}, {{"X-App-Token", token}}, 200, 2},
        {"empty topic",
         "GET",
         "/PYQ.php?topic=Pressure%20Groups",
         {},
         {{"X-App-Token", token}},
         200,
         0},
        {"unknown topic", "GET", "/PYQ.php?topic=Astrology", {}, {{"X-App-Token", token}}, 200, 0},
        {"no topic", "GET", "/PYQ.php", {}, {{"X-App-Token", token}}, 400, -1},
        {"bulk without header", "POST", "/PYQmore.php", topics, {}, 401, -1},
        {"bulk", "POST", "/PYQmore.php", topics, {{"X-App-Token", token}}, 200, 4},
        {"bulk, no list", "POST", "/PYQmore.php", "{}", {{"X-App-Token", token}}, 400, -1},
    };
    for (const auto& c : cases) {
        const auto response = server.request(c.method, c.target, c.body, c.headers);
        EXPECT_EQ(response.status, c.status) << c.what;
        // The JSON content type with its UTF-8 charset is required only where a record array is
        // expected.
        if (c.records >= 0) {
            EXPECT_EQ(response.header("Content-Type"), "application/json; charset=utf-8");
            EXPECT_EQ(QJsonDocument::fromJson(response.body).array().size(), c.records) << c.what;
        }
    }
}

// A stale record of the fetched topic and a record of another topic are seeded first. The fetch
// must drop the first and leave the second alone.
TEST_F(PyqFetchTest, PerTopicFetchReplacesOnlyThatTopic) {
    const auto stale = mains_test::record(kAgriculture, 2014, "An old question no longer served?");
    const auto other = mains_test::record("World History", 2015, "Kept?");
    seed(stale);
    seed(other);

    ASSERT_TRUE(run(lumi::mains::fetchTopic(box(), kAgriculture)));
    const auto stored = storedOf(kAgriculture);
    const QJsonArray served = serverRecordsOf(kAgriculture);
    // Equal sizes, the stale id gone and every served id present together show that the stored set
    // is exactly the served set.
    ASSERT_EQ(stored.size(), served.size());
    EXPECT_FALSE(stored.contains(stale->id));
    for (const QJsonValue& value : served) {
        const QJsonObject o = value.toObject();
        // Ids are recomputed from topic, year and question, so a record is found by what it says,
        // not by any id the server sends.
        const QString id =
            lumi::mains::pyqId(o["Topic"].toString(), o["Year"].toInt(), o["Question"].toString());
        ASSERT_TRUE(stored.contains(id));
        EXPECT_EQ(stored[id]->explanation, o["Explanation"].toString());
        // Agriculture belongs to Paper 3, so every record of it is stored with that paper type.
        EXPECT_EQ(stored[id]->paperType, QStringLiteral("Paper 3"));
    }
    EXPECT_TRUE(box().contains(other->id));

    // Fetched again: the same ids, overwritten, nothing added.
    const long long length = box().length();
    ASSERT_TRUE(run(lumi::mains::fetchTopic(box(), kAgriculture)));
    EXPECT_EQ(box().length(), length);
    EXPECT_EQ(storedOf(kAgriculture).keys(), stored.keys());
}

// The server logs the query as it received it. Spaces arrive as %20, while the comma and the
// apostrophe arrive unescaped.
TEST_F(PyqFetchTest, TopicGoesIntoTheQueryAsWritten) {
    ASSERT_TRUE(run(lumi::mains::fetchTopic(box(), kWomen)));
    const QJsonArray received = server.received("/PYQ.php");
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].toObject()["query"].toString(),
              QStringLiteral("topic=Social%20Empowerment,%20Role%20of%20Women%20and%20Women's%20"
                             "Organisations"));
    const auto headers = received[0].toObject()["headers"].toArray();
    bool token = false;
    // Header names are compared without regard to case, since the logged name may differ in case
    // from the one sent.
    for (const QJsonValue& h : headers) {
        token |= h[0].toString().compare("x-app-token", Qt::CaseInsensitive) == 0 &&
                 h[1].toString().toStdString() == build_settings::current().appToken;
    }
    EXPECT_TRUE(token);
    // The Devanagari question of this topic arrived intact and hashed as decoded.
    bool devanagari = false;
    // Every stored id must equal the id recomputed from the decoded text. This shows hashing
    // happens after decoding.
    for (const auto& r : storedOf(kWomen)) {
        devanagari |= r->question.contains(QString::fromUtf8("नारी"));
        EXPECT_EQ(r->id, lumi::mains::pyqId(r->topic, r->year, r->question));
    }
    EXPECT_TRUE(devanagari);
}

// Each case makes the fetch fail in another way. The seeded record must still be the topic's only
// record afterwards.
TEST_F(PyqFetchTest, FailedPerTopicFetchKeepsTheStore) {
    const auto stale = mains_test::record(kAgriculture, 2014, "Still here?");
    seed(stale);
    // Year arrives as a string where a number is expected, so parsing must fail and nothing may be
    // written.
    const QByteArray yearAsText =
        R"([{"Topic":"Agriculture","Year":"2019","Question":"Q?","Explanation":"A."}])";
    const struct {
        const char* what;
        QJsonObject fault;
    } cases[] = {
        {"server error", {{"status", 500}}},
        {"not JSON", {{"badJson", true}}},
        {"year as text", {{"bodyBase64", QString::fromLatin1(yearAsText.toBase64())}}},
        {"connection cut", {{"cut", true}}},
    };
    // All cases reuse the same path and the same stale record. A later case only passes if the
    // earlier failures left the store untouched.
    for (const auto& c : cases) {
        ASSERT_TRUE(server.setFault("/PYQ.php", c.fault)) << c.what;
        EXPECT_FALSE(run(lumi::mains::fetchTopic(box(), kAgriculture))) << c.what;
        EXPECT_EQ(storedOf(kAgriculture).keys(), QStringList{stale->id}) << c.what;
    }
}

// "Pressure Groups" is served empty, as the "empty topic" case above shows. A successful empty
// answer therefore clears the topic instead of keeping its old records.
TEST_F(PyqFetchTest, EmptyAnswerEmptiesTheTopic) {
    const QString pressureGroups = QStringLiteral("Pressure Groups");
    seed(mains_test::record(pressureGroups, 2017, "Are pressure groups good for democracy?"));
    ASSERT_TRUE(run(lumi::mains::fetchTopic(box(), pressureGroups)));
    EXPECT_TRUE(storedOf(pressureGroups).isEmpty());
}

// The bulk fetch sends one POST with all Paper 3 topics. It adds and overwrites records but leaves
// other topics in place.
TEST_F(PyqFetchTest, BulkFetchAddsAndOverwrites) {
    const auto other = mains_test::record("World History", 2015, "Kept?");
    seed(other);
    const QStringList topics = lumi::mains::paper3Topics();
    ASSERT_TRUE(run(lumi::mains::fetchTopics(box(), topics)));

    const QJsonArray received = server.received("/PYQmore.php");
    ASSERT_EQ(received.size(), 1);
    // The body is compared byte for byte with the compact JSON of the topic list, so the key name
    // and the order of topics both matter.
    EXPECT_EQ(received[0].toObject()["body"].toString().toUtf8(),
              QJsonDocument(QJsonObject{{"topics", QJsonArray::fromStringList(topics)}})
                  .toJson(QJsonDocument::Compact));
    bool jsonType = false;
    for (const QJsonValue& h : received[0].toObject()["headers"].toArray()) {
        jsonType |= h[0].toString().compare("content-type", Qt::CaseInsensitive) == 0 &&
                    h[1].toString().startsWith("application/json");
    }
    EXPECT_TRUE(jsonType);

    // Only records whose topic is in the requested list are counted. The seeded World History
    // record is left out.
    int paper3 = 0;
    for (const auto& r : lumi::mains::storedRecords(box())) {
        if (topics.contains(r->topic)) {
            ++paper3;
            EXPECT_EQ(r->paperType, QStringLiteral("Paper 3"));
        }
    }
    EXPECT_EQ(paper3, 19);  // gs3.json: nine topics of two, and a third for one
    EXPECT_TRUE(box().contains(other->id));

    // A second bulk fetch yields the same ids, so the length stays the same.
    const long long length = box().length();
    ASSERT_TRUE(run(lumi::mains::fetchTopics(box(), topics)));
    EXPECT_EQ(box().length(), length);
}

// The first and third records share topic, year and question, and therefore share one id.
// Astrology maps to no paper.
TEST_F(PyqFetchTest, BulkRecordsSharingAnIdKeepTheLast) {
    const QByteArray body = R"([
        {"Topic":"Agriculture","Year":2019,"Question":"Same?","Explanation":"first"},
        {"Topic":"Astrology","Year":2020,"Question":"Stars?","Explanation":null},
        {"Topic":"Agriculture","Year":2019,"Question":"Same?","Explanation":"last"}])";
    ASSERT_TRUE(
        server.setFault("/PYQmore.php", {{"bodyBase64", QString::fromLatin1(body.toBase64())}}));
    ASSERT_TRUE(run(lumi::mains::fetchTopics(box(), {kAgriculture})));
    // The box starts empty and three records give two ids: one for the Agriculture pair and one
    // for Astrology. 2 is therefore the expected length.
    EXPECT_EQ(box().length(), 2);
    const auto same =
        box().get(lumi::mains::pyqId(kAgriculture, 2019, "Same?")).toRecordAs<PYQModel>();
    ASSERT_TRUE(same);
    // The later of the two same-id records is the one kept.
    EXPECT_EQ(same->explanation, QStringLiteral("last"));
    const auto unknown =
        box().get(lumi::mains::pyqId("Astrology", 2020, "Stars?")).toRecordAs<PYQModel>();
    ASSERT_TRUE(unknown);
    // A topic outside the known lists is stored with the paper type "Unknown" and is not rejected,
    // even with a null explanation.
    EXPECT_EQ(unknown->paperType, QStringLiteral("Unknown"));
}

// A failed bulk fetch returns false, writes lines to the console and stores nothing.
TEST_F(PyqFetchTest, FailedBulkFetchGoesToTheConsoleOnly) {
    const QByteArray yearAsText =
        R"([{"Topic":"Agriculture","Year":"2019","Question":"Q?","Explanation":"A."}])";
    const struct {
        const char* what;
        QJsonObject fault;
        QStringList lines;  // exact lines expected
        QString prefix;     // or a line beginning so
    } cases[] = {
        {"server error",
         {{"status", 503}},
         {"Failed to fetch data. Status code: 503"},
         R"(Response body: {"error")"},  // the body the server sent with the status
        {"connection cut", {{"cut", true}}, {}, "Error fetching data: "},
        {"not JSON", {{"badJson", true}}, {}, "Error fetching data: "},
        {"year as text",
         {{"bodyBase64", QString::fromLatin1(yearAsText.toBase64())}},
         {},
         "Error fetching data: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server.setFault("/PYQmore.php", c.fault));
        // The capture is created inside the loop just before the fetch, so each case checks its
        // own output.
        mains_test::ConsoleLines console;
        EXPECT_FALSE(run(lumi::mains::fetchTopics(box(), {kAgriculture})));
        EXPECT_TRUE(box().isEmpty());
        for (const QString& line : c.lines) {
            EXPECT_TRUE(console.has(line))
                << line.toStdString() << " in " << console.all().join(" | ").toStdString();
        }
        // A case checks exact lines, a line prefix, or both. An empty prefix means no prefix
        // check.
        if (!c.prefix.isEmpty()) {
            EXPECT_TRUE(console.hasPrefix(c.prefix)) << console.all().join(" | ").toStdString();
        }
    }
}

TEST_F(PyqFetchTest, IdsFollowTheDecodingOfTheAnswer) {
    // Declared as Latin-1, the UTF-8 bytes of a Devanagari question become other characters, so
    // the same question is stored under another id.
    ASSERT_TRUE(run(lumi::mains::fetchTopics(box(), {kWomen})));
    const auto utf8 = storedOf(kWomen);
    // Only the declared charset changes here, and the body bytes stay the same.
    ASSERT_TRUE(
        server.setFault("/PYQmore.php", {{"contentType", "application/json; charset=iso-8859-1"}}));
    ASSERT_TRUE(run(lumi::mains::fetchTopics(box(), {kWomen})));
    const auto both = storedOf(kWomen);
    EXPECT_EQ(both.size(), utf8.size() + 1);  // only the non-ASCII question differs
    // The bulk fetch never removes records, so every id from the UTF-8 round is still stored
    // beside the one new id.
    for (const QString& id : utf8.keys()) {
        EXPECT_TRUE(both.contains(id));
    }
}

}  // namespace
