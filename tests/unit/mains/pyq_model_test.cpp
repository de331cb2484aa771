// The Mains record: its id hash, the paper rules, the strict conversion of an answer, and the
// record's codec through a real encrypted box.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "lumi/store/box.h"
#include "lumi/store/errors.h"
#include "lumi/store/registry.h"
#include "lumi/store/store.h"
#include "mains/pyq.g.h"
#include "mains/pyq.h"
#include "mains/pyq_fetch.h"
#include "mains/topics.h"
#include "mains_test_support.h"
#include "qt_test_app.h"

namespace {

using lumi::mains::convertAnswer;
using lumi::mains::PyqFormatError;
using lumi::mains::PYQModel;
using lumi::mains::stringHash;

// Checks stringHash against fixed values. Every result must also stay below 2 to the 30th, which
// is 1073741824.
TEST(PyqHash, KnownValues) {
    // Expected values worked out separately over the UTF-16 code units.
    const struct {
        QString text;
        std::uint32_t hash;
    } cases[] = {
        {QString(), 1u},  // 0 becomes 1
        {QStringLiteral("abc"), 756227931u},
        {QStringLiteral("a"), 170824770u},
        {QStringLiteral("Discuss."), 263560799u},
        {QString::fromUtf8("नारी शक्ति"), 694532275u},
        {QString::fromUtf8("₹ 5 lakh crore"), 40502678u},
        {QString::fromUtf8("😀"), 472421242u},  // two code units
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stringHash(c.text), c.hash) << c.text.toStdString();
        EXPECT_LT(stringHash(c.text), 1u << 30);
    }
}

// The id joins topic, year in decimal and hash with no separator. "Agriculture" + "2019" +
// "756227931" uses the hash of "abc" above, and an empty question hashes to 1, giving "X20201".
TEST(PyqHash, IdIsTopicYearAndQuestionHash) {
    EXPECT_EQ(lumi::mains::pyqId(QStringLiteral("Agriculture"), 2019, QStringLiteral("abc")),
              QStringLiteral("Agriculture2019756227931"));
    EXPECT_EQ(lumi::mains::pyqId(QStringLiteral("X"), 2020, QString()), QStringLiteral("X20201"));
}

// A topic name it does not know gets "Paper 4" from paperTypeOfRequestedTopic but "Unknown" from
// paperTypeOfTopic. Both compare names exactly, so a change of letter case counts as unknown.
TEST(PyqPaper, RulesByTopic) {
    using lumi::mains::paperTypeOfRequestedTopic;
    using lumi::mains::paperTypeOfTopic;
    const struct {
        QString topic;
        const char* requested;
        const char* bulk;
    } cases[] = {
        {QStringLiteral("Modern History"), "Paper 1", "Paper 1"},
        {QStringLiteral("Social Empowerment, Role of Women and Women's Organisations"), "Paper 1",
         "Paper 1"},
        {QStringLiteral("Pressure Groups"), "Paper 2", "Paper 2"},
        {QStringLiteral("Internal Security"), "Paper 3", "Paper 3"},
        {QStringLiteral("Case Studies: Work Culture"), "Paper 4", "Paper 4"},
        {QStringLiteral("Astrology"), "Paper 4", "Unknown"},
        {QStringLiteral("modern history"), "Paper 4", "Unknown"},  // names match exactly
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paperTypeOfRequestedTopic(c.topic), QString::fromLatin1(c.requested))
            << c.topic.toStdString();
        EXPECT_EQ(paperTypeOfTopic(c.topic), QString::fromLatin1(c.bulk)) << c.topic.toStdString();
    }
}

TEST(PyqTopics, ListsAsTheScreensShowThem) {
    using namespace lumi::mains;
    EXPECT_EQ(paper1Topics().size(), 12);
    EXPECT_EQ(paper2Topics().size(), 12);
    EXPECT_EQ(paper3Topics().size(), 9);
    EXPECT_EQ(paper4Topics().size(), 26);
    // 12 + 12 + 9 + 26 = 59.
    EXPECT_EQ(allTopics().size(), 59);
    // Building a set of the same 59 names and getting 59 back shows no topic is in two lists.
    EXPECT_EQ(QSet<QString>(allTopics().begin(), allTopics().end()).size(), 59);  // no repeats
    // The fourth list: 14 themes, then the 12 case studies.
    for (qsizetype i = 0; i < paper4Topics().size(); ++i) {
        // Indices 0 to 13 must not start with the case-study prefix, and 14 to 25 must.
        EXPECT_EQ(paper4Topics()[i].startsWith(QStringLiteral("Case Studies: ")), i >= 14) << i;
    }
    EXPECT_EQ(allTopics().first(), QStringLiteral("Indian Heritage and Culture"));
    EXPECT_EQ(allTopics().last(), QStringLiteral("Case Studies: Corporate Governance"));
}

// Serialises the array compactly into the text that convertAnswer parses.
QString answerText(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Builds one answer element under the field names convertAnswer reads. Each value may be any JSON
// type, so a test can break one field at a time.
QJsonObject element(QJsonValue topic, QJsonValue year, QJsonValue question, QJsonValue answer) {
    return QJsonObject{
        {"Topic", topic}, {"Year", year}, {"Question", question}, {"Explanation", answer}};
}

TEST(PyqConversion, GoodAnswerBecomesRecords) {
    const QJsonArray array{
        element("Agriculture", 2019, "Why irrigate?", "Because."),
        element("Ethics and Human Interface", 2021, QString::fromUtf8("“Duty” — कर्तव्य?"),
                QJsonValue::Null),
    };
    // Per topic: every record takes the paper of the topic asked for, even one of another topic.
    const auto perTopic = convertAnswer(answerText(array), QStringLiteral("Agriculture"));
    // Both elements become records in order, even though the second is about another topic.
    ASSERT_EQ(perTopic.size(), 2u);
    EXPECT_EQ(perTopic[0]->topic, QStringLiteral("Agriculture"));
    EXPECT_EQ(perTopic[0]->year, 2019);
    EXPECT_EQ(perTopic[0]->explanation, QStringLiteral("Because."));
    EXPECT_EQ(perTopic[0]->id, lumi::mains::pyqId("Agriculture", 2019, "Why irrigate?"));
    // Paper 3 is the paper of the requested Agriculture, so the requested topic decides even for
    // the ethics record. Its null answer becomes an absent explanation.
    EXPECT_EQ(perTopic[1]->paperType, QStringLiteral("Paper 3"));
    EXPECT_FALSE(perTopic[1]->explanation.has_value());
    // The id takes the record's own topic, not the one asked for.
    EXPECT_TRUE(perTopic[1]->id.startsWith(QStringLiteral("Ethics and Human Interface2021")));

    // Without a requested topic, each record takes the paper of its own topic: Paper 3 for
    // Agriculture and Paper 4 for the ethics topic.
    const auto bulk = convertAnswer(answerText(array), std::nullopt);
    EXPECT_EQ(bulk[0]->paperType, QStringLiteral("Paper 3"));
    EXPECT_EQ(bulk[1]->paperType, QStringLiteral("Paper 4"));
    // An empty list is a valid answer with no records.
    EXPECT_TRUE(convertAnswer(QStringLiteral("[]"), std::nullopt).empty());
}

TEST(PyqConversion, AnyMalformedElementFailsTheWholeAnswer) {
    const QJsonObject good = element("Agriculture", 2019, "Q?", "A.");
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"year as text", answerText({good, element("Agriculture", "2019", "Q2?", "A.")})},
        {"year with a fraction", answerText({good, element("Agriculture", 2019.5, "Q2?", "A.")})},
        {"year null", answerText({good, element("Agriculture", QJsonValue::Null, "Q2?", "A.")})},
        {"topic a number", answerText({element(7, 2019, "Q?", "A.")})},
        {"question null", answerText({element("Agriculture", 2019, QJsonValue::Null, "A.")})},
        {"answer a number", answerText({element("Agriculture", 2019, "Q?", 42)})},
        {"answer missing",
         answerText({QJsonObject{{"Topic", "Agriculture"}, {"Year", 2019}, {"Question", "Q?"}}})},
        {"element not an object", answerText({good, QStringLiteral("oops")})},
        {"not a list", QStringLiteral(R"({"Topic": "Agriculture"})")},
        {"not JSON", QStringLiteral("<html>502</html>")},
        {"a key the store refuses",
         answerText({element(QString(300, QChar('x')), 2019, "Q?", "A.")})},
    };
    // One bad element after a good one still fails everything, so no partial list is returned.
    // Each case is tried with and without a requested topic, so neither path skips a check.
    for (const auto& c : cases) {
        EXPECT_THROW(convertAnswer(c.text, std::nullopt), PyqFormatError) << c.what;
        EXPECT_THROW(convertAnswer(c.text, QStringLiteral("Agriculture")), PyqFormatError)
            << c.what;
    }
}

// "Year" must be a JSON integer as written: Qt's parser reads 2017.0 as 2017, so the form is
// taken from the answer's text.
TEST(PyqConversion, YearIsAnIntegerAsWritten) {
    // Builds a one-element answer whose Year is the raw text given, optionally after other
    // members. The form is judged from that raw text, not from Qt's parsed number.
    const auto answer = [](const char* year, const char* before = "") {
        return QStringLiteral(R"([{"Topic":"Agriculture","Question":"Q?",%1"Year":%2,)"
                              R"("Explanation":null}])")
            .arg(QString::fromUtf8(before), QString::fromUtf8(year));
    };
    // With a duplicated Year, the last one decides both value and form: 2016.5 then 2017 reads as
    // 2017, while 2017 then 2017.0 is refused. The Note case puts "Year" and a fraction inside a
    // string, which must not count. The escaped key must still be found. Whitespace around the
    // number is allowed, and a value past the signed 64-bit range is refused.
    const struct {
        const char* what;
        QString text;
        std::optional<std::int64_t> year;  // none: the answer is refused
    } cases[] = {
        {"an integer", answer("2017"), 2017},
        {"a negative integer", answer("-3"), -3},
        {"zero", answer("0"), 0},
        {"with space around it", answer(" \n2017\t "), 2017},
        {"after texts with quotes and brackets", answer("2017", R"("Note":"a \"Year\": 1.5 ]",)"),
         2017},
        {"a key written with an escape", QStringLiteral(R"([{"Topic":"Agriculture",)"
                                                        R"("Question":"Q?","Y\u0065ar":2017,)"
                                                        R"("Explanation":null}])"),
         2017},
        {"an integer after a duplicate with a fraction", answer("2017", R"("Year":2016.5,)"),
         2017},
        {"a fraction of zero", answer("2017.0"), std::nullopt},
        {"an exponent", answer("2.017e3"), std::nullopt},
        {"an exponent of an integer", answer("2017E0"), std::nullopt},
        {"a fraction after an integer duplicate", answer("2017.0", R"("Year":2017,)"),
         std::nullopt},
        {"a fraction", answer("2017.5"), std::nullopt},
        {"a quoted number", answer("\"2017\""), std::nullopt},
        {"beyond 64 bits", answer("99999999999999999999"), std::nullopt},
    };
    // Accepted cases must give exactly one record with that year. Refused ones must throw
    // PyqFormatError with and without a requested topic.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.year) {
            const auto records = convertAnswer(c.text, std::nullopt);
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0]->year, *c.year);
        } else {
            EXPECT_THROW(convertAnswer(c.text, std::nullopt), PyqFormatError);
            EXPECT_THROW(convertAnswer(c.text, QStringLiteral("Agriculture")), PyqFormatError);
        }
    }
    // Only the element with the fraction is at fault, and it fails the whole answer.
    const QString two = QStringLiteral(
        R"([{"Topic":"Agriculture","Year":2019,"Question":"Q1?","Explanation":"A."},)"
        R"( {"Topic":"Agriculture","Year":2019.0,"Question":"Q2?","Explanation":"A."}])");
    // Qt reads both years as 2019, so only the text of the second element makes the answer fail.
    EXPECT_THROW(convertAnswer(two, std::nullopt), PyqFormatError);
}

// ---- the codec, through real box files

class PyqCodecTest : public ::testing::Test {
  protected:
    // Each test gets a new random key. Every store opened within the test uses it, so a reopened
    // box can decrypt what an earlier store wrote.
    void SetUp() override {
        lumi_test::application("mains_unit_test");
        ASSERT_TRUE(home_.isValid());
        key_ = lumi::store::Store::generateSecureKey();
    }

    // A fresh store on the same home, as a new start of the program would make.
    std::unique_ptr<lumi::store::Store> openStore(
        std::shared_ptr<const lumi::store::RecordAdapter> adapter) {
        // Registering a different adapter per store is how the reading tests write with one codec
        // and read back with another.
        auto store = std::make_unique<lumi::store::Store>();
        store->setHome(home_.path().toStdString());
        store->registerAdapter(std::move(adapter));
        return store;
    }

    // Uses the same box name, record type and cipher every time, so a box written through one
    // store reopens in the next.
    lumi::store::Box& openBox(lumi::store::Store& store) {
        lumi::store::OpenOptions options;
        options.recordType = PYQModel::kTypeId;
        options.cipher = lumi::store::Store::makeCipher(key_);
        return *mains_test::run(store.openBox(lumi::mains::kPyqBoxName, options));
    }

    QTemporaryDir home_;
    std::vector<std::uint8_t> key_;
};

// An older or foreign writer of type 2 that leaves out some fields or writes others.
class PartialWriter : public lumi::store::RecordAdapter {
  public:
    // Writes only what the given function writes and ignores the record passed in. read gives
    // nullptr, so this adapter is used only for writing.
    explicit PartialWriter(std::function<void(lumi::store::FieldWriter&)> fields)
        : fields_(std::move(fields)) {}
    int typeId() const override { return PYQModel::kTypeId; }
    void write(const lumi::store::RecordObject&, lumi::store::FieldWriter& out) const override {
        fields_(out);
    }
    lumi::store::RecordPtr read(lumi::store::RecordFields&) const override { return nullptr; }

  private:
    std::function<void(lumi::store::FieldWriter&)> fields_;
};

TEST_F(PyqCodecTest, RoundTripKeepsEveryField) {
    const auto withAll = mains_test::record(QString::fromUtf8("Indian Economy"), 2024,
                                            QString::fromUtf8("₹ and “quotes” — नारी?"),
                                            QStringLiteral("Ans."), QStringLiteral("Paper 3"));
    const auto withNone = mains_test::record(QStringLiteral("Agriculture"), 2013,
                                             QStringLiteral("Q?"), std::nullopt, std::nullopt);
    {
        // This store and its box go away at the end of the block. The reads below go through a new
        // store on the same files.
        auto store = openStore(std::make_shared<lumi::mains::PYQModelAdapter>());
        lumi::store::Box& box = openBox(*store);
        mains_test::run(box.put(withAll->id, withAll));
        mains_test::run(box.put(withNone->id, withNone));
    }
    auto store = openStore(std::make_shared<lumi::mains::PYQModelAdapter>());
    lumi::store::Box& box = openBox(*store);
    ASSERT_EQ(box.length(), 2);
    // Every field written comes back equal, including the non-ASCII question text and the optional
    // paper type.
    const auto all = box.get(withAll->id).toRecordAs<PYQModel>();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->topic, withAll->topic);
    EXPECT_EQ(all->year, 2024);
    EXPECT_EQ(all->question, withAll->question);
    EXPECT_EQ(all->explanation, QStringLiteral("Ans."));
    EXPECT_EQ(all->id, withAll->id);
    EXPECT_EQ(all->paperType, QStringLiteral("Paper 3"));
    const auto none = box.get(withNone->id).toRecordAs<PYQModel>();
    ASSERT_TRUE(none);
    // Optional fields that were never set come back absent, not as empty strings.
    EXPECT_FALSE(none->explanation.has_value());
    EXPECT_FALSE(none->paperType.has_value());
}

TEST_F(PyqCodecTest, ReadingRules) {
    using lumi::store::FieldWriter;
    using lumi::store::Value;
    // From the cases below, fields 0, 1, 2 and 4 are topic, year, question and id, all required.
    // Field 3 is the optional answer, and 5 is the other optional field.
    const auto requiredFields = [](FieldWriter& out) {
        out.write(0, Value("Agriculture"));
        out.write(1, Value(2019));
        out.write(2, Value("Q?"));
        out.write(4, Value("Agriculture2019x"));
    };
    const struct {
        const char* what;
        std::function<void(FieldWriter&)> fields;
        bool opens;
    } cases[] = {
        {"fields 3 and 5 missing", requiredFields, true},
        {"unknown field 9 skipped",
         [&](FieldWriter& out) {
             requiredFields(out);
             out.write(9, Value(true));
         },
         true},
        {"topic missing",
         [](FieldWriter& out) {
             out.write(1, Value(2019));
             out.write(2, Value("Q?"));
             out.write(4, Value("id"));
         },
         false},
        {"year as text",
         [](FieldWriter& out) {
             out.write(0, Value("Agriculture"));
             out.write(1, Value("2019"));
             out.write(2, Value("Q?"));
             out.write(4, Value("id"));
         },
         false},
        {"answer a number",
         [&](FieldWriter& out) {
             requiredFields(out);
             out.write(3, Value(5));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The home is wiped for each case, so each case reads only its own record.
        ASSERT_TRUE(QDir(home_.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(home_.path()));
        {
            auto store = openStore(std::make_shared<PartialWriter>(c.fields));
            lumi::store::Box& box = openBox(*store);
            // The record passed is an empty PYQModel. PartialWriter ignores it and writes only the
            // case's fields under key "k".
            mains_test::run(box.put("k", Value(std::make_shared<PYQModel>())));
        }
        // The data is read back with the real adapter, which applies the reading rules.
        auto store = openStore(std::make_shared<lumi::mains::PYQModelAdapter>());
        if (!c.opens) {
            lumi::store::OpenOptions options;
            options.recordType = PYQModel::kTypeId;
            options.cipher = lumi::store::Store::makeCipher(key_);
            // A record that breaks a reading rule makes opening the box throw BoxError. It does
            // not wait for a later get.
            EXPECT_THROW(mains_test::run(store->openBox(lumi::mains::kPyqBoxName, options)),
                         lumi::store::BoxError);
            continue;
        }
        // Missing optional fields and the unknown field 9 do not stop the read, and the year comes
        // through as 2019.
        const auto read = openBox(*store).get("k").toRecordAs<PYQModel>();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->year, 2019);
        EXPECT_FALSE(read->explanation.has_value());
        EXPECT_FALSE(read->paperType.has_value());
    }
}

TEST(PyqCodec, AdaptersAreEqualByType) {
    const lumi::mains::PYQModelAdapter a;
    const lumi::mains::PYQModelAdapter b;
    EXPECT_TRUE(a == b);
    // Equality and hash depend only on the type id, 2, so any two instances of this adapter match.
    EXPECT_EQ(a.hash(), std::hash<int>{}(2));
    EXPECT_EQ(a.typeId(), 2);
}

}  // namespace
