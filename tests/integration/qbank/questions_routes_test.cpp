// The local server's question endpoints as a client sees them over plain HTTP: the token check,
// the filters, the charset, the bank read from its folder, and the per-subject faults.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "build_settings.h"
#include "test_server.h"

namespace {

using lumi::test::TestServer;

// The bank each test starts from. SetUp copies its .json files into the server's own data folder,
// so files a test adds or breaks there never touch these.
const QString kFixtures = QStringLiteral(LUMI_FIXTURES_DIR "/qbank/questions");

// Each test has its own server, made with Options{false}, and its own copy of the bank. The file
// written by the folder test is therefore gone in the next test.
class QuestionsRoutesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(QDir().mkpath(folder()));
        // Only .json files are copied, and QDir::Name sorts them by name. That is the file order
        // the expected "Qno" lists follow.
        for (const QString& name : QDir(kFixtures).entryList({"*.json"}, QDir::Files, QDir::Name)) {
            ASSERT_TRUE(QFile::copy(kFixtures + "/" + name, folder() + "/" + name));
        }
    }

    // The folder the server reads the bank from. Tests that add a file or break one write here.
    QString folder() const { return server_.dataDir() + "/questions"; }

    // Read from the build settings on each call, so the token is whatever the settings hold when
    // the request is made.
    static QByteArray token() {
        return QByteArray::fromStdString(build_settings::current().appToken);
    }

    // Every request made through this helper carries the token. A status other than 200 in the
    // later tests therefore comes from the route, not from the token check.
    TestServer::Response get(const QByteArray& target) {
        return server_.request("GET", target, {}, {{"X-App-Token", token()}});
    }

    // A status other than 200 is recorded as a failure but the body is still parsed. A body that
    // is not a JSON array gives an empty array here.
    QJsonArray questions(const QByteArray& target) {
        const auto response = get(target);
        EXPECT_EQ(response.status, 200) << target.constData();
        return QJsonDocument::fromJson(response.body).array();
    }

    static QStringList numbers(const QJsonArray& list) {
        QStringList out;
        for (const QJsonValue& q : list) {
            out << q["Qno"].toString();
        }
        return out;
    }

    TestServer server_{TestServer::Options{false}};
};

TEST_F(QuestionsRoutesTest, BothEndpointsWantTheApplicationToken) {
    struct Case {
        const char* name;
        QList<QPair<QByteArray, QByteArray>> headers;
        int status;
    };
    // The key is a different value from the token. Sending it in the token header must still be
    // refused.
    const QByteArray key = QByteArray::fromStdString(build_settings::current().appKey);
    // The header name is matched in any case, since the upper-case name passes. The value must
    // match the token exactly: one byte short gives 401.
    const Case cases[] = {
        {"no header", {}, 401},
        {"the key instead", {{"X-App-Token", key}}, 401},
        {"token with a byte less", {{"X-App-Token", token().chopped(1)}}, 401},
        {"token", {{"X-App-Token", token()}}, 200},
        {"token, upper-case name", {{"X-APP-TOKEN", token()}}, 200},
    };
    // Both endpoints go through all five cases, ten requests in all.
    for (const char* target : {"/GetAllTest.php?sub=Geography",
                               "/Test.php?test=Indian%20Rivers%20Test%201&type=Test%20Series"}) {
        for (const auto& c : cases) {
            EXPECT_EQ(server_.request("GET", target, {}, c.headers).status, c.status)
                << target << ": " << c.name;
        }
    }
}

TEST_F(QuestionsRoutesTest, FiltersBySubjectAndByTestInFileOrder) {
    EXPECT_EQ(numbers(questions("/GetAllTest.php?sub=Ancient%20India")),
              (QStringList{"90001", "90002"}));
    EXPECT_EQ(numbers(questions("/GetAllTest.php?sub=Indian%20Polity")),
              (QStringList{"90006", "90007"}));
    // A subject with no questions, and a request with no sub at all, both answer 200 with an empty
    // list rather than an error.
    EXPECT_TRUE(questions("/GetAllTest.php?sub=Astronomy").isEmpty());
    EXPECT_TRUE(questions("/GetAllTest.php").isEmpty());

    // Same name, two types: each type gets its own.
    EXPECT_EQ(numbers(questions("/Test.php?test=Fundamental%20Rights%20PYQ&type=PYQ")),
              (QStringList{"90006"}));
    EXPECT_EQ(numbers(questions("/Test.php?test=Fundamental%20Rights%20PYQ&type=Modified%20PYQ")),
              (QStringList{"90007"}));
    // The test name without a type matches nothing, so both parameters are needed for a match.
    EXPECT_TRUE(questions("/Test.php?test=Fundamental%20Rights%20PYQ").isEmpty());
}

TEST_F(QuestionsRoutesTest, SendsUtf8WithItsCharsetAndTheServersOwnKinds) {
    const auto response = get("/GetAllTest.php?sub=Indian%20Economy");
    ASSERT_EQ(response.status, 200);
    // The whole header is compared, so both the media type and the charset parameter are checked.
    EXPECT_EQ(response.header("Content-Type"), "application/json; charset=utf-8");
    const QJsonObject rupee = QJsonDocument::fromJson(response.body).array()[0].toObject();
    EXPECT_EQ(
        rupee["Q"].toString(),
        QString::fromUtf8(
            "The rupee sign ₹ joins the Devanagari letter “र” with which Roman capital letter?"));
    // Year is null here but a number for the Medieval India question. The server keeps each
    // value's JSON kind as the file has it.
    EXPECT_TRUE(rupee["Year"].isNull());
    const QJsonObject sultanate = questions("/GetAllTest.php?sub=Medieval%20India")[0].toObject();
    EXPECT_TRUE(sultanate["Year"].isDouble());
}

TEST_F(QuestionsRoutesTest, AChangedFolderIsReadAgainAndABrokenFileIsAnError) {
    // One Geography question to begin with: the baseline for the file added below.
    ASSERT_EQ(questions("/GetAllTest.php?sub=Geography").size(), 1);
    {
        // The name sorts after the fixture files, so its question follows 90009 in the answer.
        QFile more(folder() + "/04-more.json");
        ASSERT_TRUE(more.open(QIODevice::WriteOnly));
        more.write(
            R"([{"Type":"Test Series","Sub":"Geography","Topic":"Soils","Test":"Soils Test 1",
            "Q":"Black soil is also called","Qno":"90100","O1":"Regur","O2":"Bhabar","O3":"Khadar",
            "O4":"Terai","CO":"Regur","Exp":"Black cotton soil of the Deccan is called regur.","Year":null}])");
    }
    // The new file is seen without restarting the server: the folder is read again for this
    // request.
    EXPECT_EQ(numbers(questions("/GetAllTest.php?sub=Geography")), (QStringList{"90009", "90100"}));

    {
        // One file holding an object instead of a list fails the whole request.
        QFile broken(folder() + "/05-broken.json");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(R"({"not": "a list"})");
    }
    // The answer is 500 even though the Geography questions in the other files are still valid.
    EXPECT_EQ(get("/GetAllTest.php?sub=Geography").status, 500);
}

TEST_F(QuestionsRoutesTest, FaultsForOneSubject) {
    const auto fault = [&](QJsonObject f) {
        return server_
            .request("POST", "/__control/questions",
                     QJsonDocument(f).toJson(QJsonDocument::Compact))
            .status;
    };
    // Each fault names its subject in "sub"; the control route answers 200 when it accepts one.
    ASSERT_EQ(fault({{"sub", "Indian Polity"}, {"status", 503}}), 200);
    ASSERT_EQ(fault({{"sub", "Geography"}, {"nonArray", true}}), 200);
    ASSERT_EQ(fault({{"sub", "Medieval India"}, {"numericQno", true}}), 200);
    // A fault without a subject is refused with 400.
    EXPECT_EQ(fault({{"status", 500}}), 400);

    EXPECT_EQ(get("/GetAllTest.php?sub=Indian%20Polity").status, 503);
    // A subject with no fault still answers normally, so faults do not spread to other subjects.
    EXPECT_EQ(get("/GetAllTest.php?sub=Ancient%20India").status, 200);
    // nonArray makes the body a JSON object instead of a list.
    EXPECT_TRUE(QJsonDocument::fromJson(get("/GetAllTest.php?sub=Geography").body).isObject());
    const QJsonArray numeric = questions("/GetAllTest.php?sub=Medieval%20India");
    ASSERT_EQ(numeric.size(), 1);
    EXPECT_EQ(numeric[0]["Qno"].toDouble(), 90003.0);

    // reset clears the faults, while the copied bank stays; 90003 comes back as a string.
    ASSERT_TRUE(server_.reset());
    EXPECT_EQ(get("/GetAllTest.php?sub=Indian%20Polity").status, 200);
    EXPECT_EQ(numbers(questions("/GetAllTest.php?sub=Medieval%20India")), (QStringList{"90003"}));
}

}  // namespace
