// Checks the three question catalogues and the local server's sample bank against the rules the
// app relies on: the browsers match subjects and tests by exact text, the completeness check pairs
// every catalogue test with stored questions of its type, scoring finds a question by its number
// alone, and the custom test draws previous-year questions by subject and year.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include "mcqs/playable_question.h"

#include <cmath>
#include <map>
#include <vector>

namespace {

// All asset and bank paths are resolved against this root, which comes from the LUMI_SOURCE_DIR
// macro defined at build time; kBankDir is relative to it.
const QString kSourceDir = QStringLiteral(LUMI_SOURCE_DIR);
const QString kBankDir = QStringLiteral("tools/content-server/sample-data/questions");

// One catalogue's expectations: the asset path under the source root, the question type its tests
// are stored under, and the subject names the browser for that type shows.
struct CatalogueSpec {
    QString asset;
    QString type;
    QStringList subjects;  // the browser's list, in its order
};

// The order matters beyond this table: the coverage test takes kCatalogues[1] as the PYQ subject
// list for the custom-test check.
const std::vector<CatalogueSpec> kCatalogues = {
    {"assets/test.json",
     "Test Series",
     {"Modern India", "Indian Polity", "Indian Economy", "Geography", "Ecology and Environment",
      "Ancient India", "Medieval India"}},
    {"assets/pyq.json",
     "PYQ",
     {"Ancient Medieval", "Modern India", "Indian Economy", "Indian Polity", "Ecology and Environment",
      "Science and Technology", "Geography", "CSAT Passages", "CSAT Maths and Reasoning"}},
    {"assets/pyqmo.json",
     "Modified PYQ",
     {"Ancient Medieval", "Modern India", "Indian Economy", "Indian Polity", "Ecology and Environment",
      "Science and Technology", "Geography"}},
};

// The subjects the bulk download asks the server for; every question must come back under one.
const QStringList kBulkSubjects = {"Ancient India",           "Medieval India",
                                   "Modern India",            "Indian Polity",
                                   "Indian Economy",          "Geography",
                                   "Ecology and Environment", "Science and Technology",
                                   "CSAT Maths and Reasoning", "CSAT Passages",
                                   "Ancient Medieval"};

// Fields every bank question must carry as non-empty text; "Exp" and "Year" are left out because
// they are optional and checked on their own.
const QStringList kTextKeys = {"Type", "Sub", "Topic", "Test", "Q", "Qno",
                               "O1",   "O2",  "O3",    "O4",   "CO"};
// Read as a set in the options test, so two equal texts, or two missing options that both read as
// empty text, leave fewer than four.
const QStringList kOptionKeys = {"O1", "O2", "O3", "O4"};

// Answers of the newer "how many" format used by the reworded questions.
const QSet<QString> kCountAnswers = {"Only one",       "Only two",        "Only three",
                                     "All three",      "All four",        "None",
                                     "Only one pair",  "Only two pairs",  "Only three pairs",
                                     "All three pairs", "All four pairs", "None of the pairs"};

// kFirstYear through kLastYear is the inclusive year range for previous-year questions; CSAT
// subjects start later, at kFirstCsatYear.
constexpr int kFirstYear = 1995;
constexpr int kFirstCsatYear = 2011;
constexpr int kLastYear = 2024;
// The least number of 2011-2024 PYQ questions each PYQ subject must have in the bank.
constexpr int kCustomTestMaxCount = 25;
// Lower bound on the total number of questions across all bank files.
constexpr int kMinimumBankSize = 600;

// A prefix match, so both "CSAT Passages" and "CSAT Maths and Reasoning" count as CSAT.
bool isCsat(const QString& subject) { return subject.startsWith(QLatin1String("CSAT")); }

QString joined(const QStringList& problems)
{
    // Caps the failure message: with 45 problems the output is the first 40 lines plus "... and 5
    // more".
    constexpr int kShown = 40;
    QStringList head = problems.mid(0, kShown);
    if (problems.size() > kShown)
        head << QStringLiteral("... and %1 more").arg(problems.size() - kShown);
    return head.join('\n');
}

// Each failure adds one line to problems and returns an empty array, so callers loop zero times
// over a broken file instead of stopping the run.
QJsonArray readArray(const QString& relativePath, QStringList& problems)
{
    QFile file(kSourceDir + '/' + relativePath);
    if (!file.open(QIODevice::ReadOnly)) {
        problems << relativePath + ": cannot be read";
        return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        problems << QStringLiteral("%1: not JSON at offset %2: %3")
                        .arg(relativePath)
                        .arg(error.offset)
                        .arg(error.errorString());
        return {};
    }
    if (!doc.isArray()) {
        problems << relativePath + ": not a JSON array";
        return {};
    }
    return doc.array();
}

// Where a catalogue lists a test, kept so questions can be checked against the subject and topic
// they claim.
struct Placement {
    QString subject;
    QString topic;
};

// One catalogue read loosely: shape faults go to problems, everything readable is kept.
struct Catalogue {
    // The spec it was loaded from, so later checks can reach the asset path and question type.
    CatalogueSpec spec;
    // Subject names in file order, compared as one ordered list with the browser's.
    QStringList subjects;
    // Keyed by test name; only the first listing of a name is kept.
    std::map<QString, Placement> tests;  // test name -> where the catalogue lists it
    // Test names in catalogue order, because the map iterates alphabetically and reports should
    // follow the file.
    QStringList testOrder;
};

Catalogue loadCatalogue(const CatalogueSpec& spec, QStringList& problems)
{
    // Starts empty, so a file readArray rejects yields a catalogue with no subjects or tests.
    Catalogue cat{spec, {}, {}, {}};
    const QJsonArray subjects = readArray(spec.asset, problems);
    for (int s = 0; s < subjects.size(); ++s) {
        // Positions are counted from 1 in messages.
        const QString where = QStringLiteral("%1: subject #%2").arg(spec.asset).arg(s + 1);
        if (!subjects[s].isObject()) {
            problems << where + ": not an object";
            continue;
        }
        const QJsonObject subject = subjects[s].toObject();
        // A subject without both fields is reported and skipped, so its name is not added to the
        // subject list.
        if (!subject.value("subject").isString() || !subject.value("topics").isArray()) {
            problems << where + ": needs a text \"subject\" and an array \"topics\"";
            continue;
        }
        const QString name = subject.value("subject").toString();
        cat.subjects << name;
        const QJsonArray topics = subject.value("topics").toArray();
        if (topics.isEmpty())
            problems << QStringLiteral("%1: subject %2 has no topics").arg(spec.asset, name);
        QSet<QString> topicNames;
        for (const QJsonValue& t : topics) {
            // Taken before the type check; on a non-object QJsonValue::toObject gives an empty
            // object, and the condition below then reports it.
            const QJsonObject topic = t.toObject();
            if (!t.isObject() || !topic.value("name").isString() || !topic.value("tests").isArray()) {
                problems << QStringLiteral("%1: subject %2: a topic needs a text \"name\" and an array \"tests\"")
                                .arg(spec.asset, name);
                continue;
            }
            const QString topicName = topic.value("name").toString();
            // Catches names such as "" or " Polity"; the topic is still kept, so its tests are
            // checked as well.
            if (topicName.trimmed().isEmpty() || topicName != topicName.trimmed())
                problems << QStringLiteral("%1: subject %2: topic name \"%3\" is blank or padded")
                                .arg(spec.asset, name, topicName);
            // Duplicates are reported but their tests are still read below.
            if (topicNames.contains(topicName))
                problems << QStringLiteral("%1: subject %2: topic \"%3\" twice").arg(spec.asset, name, topicName);
            // Recorded even when blank or padded, so a later topic with the same text is still
            // caught as a duplicate.
            topicNames.insert(topicName);
            const QJsonArray tests = topic.value("tests").toArray();
            if (tests.isEmpty())
                problems << QStringLiteral("%1: topic \"%2\" has no tests").arg(spec.asset, topicName);
            for (const QJsonValue& testValue : tests) {
                const QString test = testValue.toString();
                // toString on a non-string value gives empty text, so numbers, nulls and blanks
                // all fail the same check.
                if (!testValue.isString() || test.trimmed().isEmpty() || test != test.trimmed()) {
                    problems << QStringLiteral("%1: topic \"%2\": a test name is not a clean text")
                                    .arg(spec.asset, topicName);
                    continue;
                }
                // The store knows a test by name and type only, so a name listed twice in one
                // catalogue would merge two tests' questions.
                if (cat.tests.count(test)) {
                    // The duplicate is skipped, so its first subject and topic placement stays in
                    // the map.
                    problems << QStringLiteral("%1: test \"%2\" listed twice").arg(spec.asset, test);
                    continue;
                }
                // Stored for the placement test, which compares a question's Sub and Topic with
                // this.
                cat.tests[test] = {name, topicName};
                cat.testOrder << test;
            }
        }
    }
    return cat;
}

// One bank entry with the path of the file it came from, for messages.
struct Question {
    QString file;
    QJsonObject json;
    // Goes through QVariant so that a numeric "Qno" also turns into text for messages and the
    // uniqueness check.
    QString qno() const { return json.value("Qno").toVariant().toString(); }
    // Gives empty text for a missing or non-string field, so checks on it fail rather than crash.
    QString text(const QString& key) const { return json.value(key).toString(); }
    QString where() const { return QStringLiteral("%1: Qno %2").arg(file, qno()); }
};

struct Bank {
    QStringList files;
    std::vector<Question> questions;
};

// Reads every .json file in the bank directory; elements that are not objects are reported and
// left out, and everything else is kept for the tests.
Bank loadBank(QStringList& problems)
{
    Bank bank;
    QDir dir(kSourceDir + '/' + kBankDir);
    // Sorted by name, so the question order, and with it which file counts as the first use of a
    // number, stays the same from run to run.
    bank.files = dir.entryList({"*.json"}, QDir::Files, QDir::Name);
    if (bank.files.isEmpty())
        problems << kBankDir + ": holds no question files";
    for (const QString& name : bank.files) {
        const QString path = kBankDir + '/' + name;
        const QJsonArray items = readArray(path, problems);
        for (int i = 0; i < items.size(); ++i) {
            if (!items[i].isObject()) {
                problems << QStringLiteral("%1: element #%2 is not an object").arg(path).arg(i + 1);
                continue;
            }
            bank.questions.push_back({path, items[i].toObject()});
        }
    }
    return bank;
}

// The year as the app reads it; 0 when the value is not a whole number in either form.
int yearOf(const QJsonValue& year)
{
    // Example: 2015.0 gives 2015, while 2015.5 gives 0, which is below every allowed year and so
    // is reported.
    if (year.isDouble()) {
        const double d = year.toDouble();
        return d == std::floor(d) ? static_cast<int>(d) : 0;
    }
    // Only exactly four digits: "2015" gives 2015, while "15" or " 2015" give 0.
    static const QRegularExpression fourDigits(QStringLiteral("^\\d{4}$"));
    if (year.isString() && fourDigits.match(year.toString()).hasMatch())
        return year.toString().toInt();
    return 0;
}

// Loads the three catalogues and the bank once for the whole suite; every test reads the same
// shared state, and load faults are gathered for the first test instead of failing each one.
class QuestionBankContent : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Catalogues are loaded before the bank, so their load problems come first in the shared
        // list.
        loadProblems_ = new QStringList;
        catalogues_ = new std::vector<Catalogue>;
        for (const CatalogueSpec& spec : kCatalogues)
            catalogues_->push_back(loadCatalogue(spec, *loadProblems_));
        bank_ = new Bank(loadBank(*loadProblems_));
    }
    static void TearDownTestSuite()
    {
        delete loadProblems_;
        delete catalogues_;
        delete bank_;
    }

    // Linear search by question type; returns null for a type no catalogue has, and the pointer
    // stays valid until TearDownTestSuite.
    static const Catalogue* catalogueOf(const QString& type)
    {
        for (const Catalogue& c : *catalogues_)
            if (c.spec.type == type)
                return &c;
        return nullptr;
    }

    static QStringList* loadProblems_;
    static std::vector<Catalogue>* catalogues_;
    static Bank* bank_;
};

QStringList* QuestionBankContent::loadProblems_ = nullptr;
std::vector<Catalogue>* QuestionBankContent::catalogues_ = nullptr;
Bank* QuestionBankContent::bank_ = nullptr;

// Any fault gathered while loading, in a catalogue or in the bank, fails here.
TEST_F(QuestionBankContent, FilesParseIntoTheirShapes)
{
    EXPECT_TRUE(loadProblems_->isEmpty()) << joined(*loadProblems_).toStdString();
}

TEST_F(QuestionBankContent, CataloguesListExactlyTheBrowsersSubjects)
{
    // Joined with " | " so that both order and spelling are compared, and a mismatch prints both
    // full lists.
    for (const Catalogue& c : *catalogues_)
        EXPECT_EQ(c.subjects.join(" | ").toStdString(), c.spec.subjects.join(" | ").toStdString())
            << c.spec.asset.toStdString() << ": subjects differ from the " << c.spec.type.toStdString()
            << " browser's list";
}

TEST_F(QuestionBankContent, QuestionsHaveTheServerFields)
{
    // Every key a question may have; any other key is reported.
    const QSet<QString> known = {"Type", "Sub", "Topic", "Test", "Q",  "Qno", "O1",
                                 "O2",   "O3",  "O4",    "CO",   "Exp", "Year"};
    QStringList problems;
    for (const Question& q : bank_->questions) {
        for (const QString& key : q.json.keys())
            if (!known.contains(key))
                problems << q.where() + ": unknown key " + key;
        // The app fails a whole download on a non-text field, so the sample bank never has one.
        for (const QString& key : kTextKeys) {
            const QJsonValue v = q.json.value(key);
            // Fails when the field is missing (undefined is not a string), is a number, or is
            // blank text.
            if (!v.isString() || v.toString().trimmed().isEmpty())
                problems << q.where() + ": \"" + key + "\" must be a non-empty text";
        }
        if (q.json.contains("Exp")) {
            const QJsonValue exp = q.json.value("Exp");
            if (!exp.isString() || exp.toString().trimmed().isEmpty())
                problems << q.where() + ": \"Exp\" present but not a non-empty text";
        }
        const QJsonValue year = q.json.value("Year");
        // A missing "Year" reads as undefined and is accepted, as is null.
        if (!(year.isUndefined() || year.isNull() || year.isString() || year.isDouble()))
            problems << q.where() + ": \"Year\" is neither text, number nor null";
        if (!QStringList{"PYQ", "Modified PYQ", "Test Series"}.contains(q.text("Type")))
            problems << q.where() + ": unknown type " + q.text("Type");
        // A question under a subject outside kBulkSubjects would never be fetched by the app's
        // bulk download.
        if (!kBulkSubjects.contains(q.text("Sub")))
            problems << q.where() + ": subject " + q.text("Sub") + " is not downloaded by the app";
    }
    EXPECT_TRUE(problems.isEmpty()) << joined(problems).toStdString();
}

TEST_F(QuestionBankContent, QuestionNumbersAreUniqueAcrossTheBank)
{
    // Maps each number to the file that first used it, so a repeat names both places, including
    // repeats across files.
    QHash<QString, QString> firstSeen;
    QStringList problems;
    for (const Question& q : bank_->questions) {
        const QString qno = q.qno();
        if (firstSeen.contains(qno))
            problems << q.where() + ": number already used in " + firstSeen.value(qno);
        else
            firstSeen.insert(qno, q.file);
    }
    EXPECT_TRUE(problems.isEmpty()) << joined(problems).toStdString();
}

TEST_F(QuestionBankContent, AnswerIsOneOfFourDistinctOptions)
{
    QStringList problems;
    for (const Question& q : bank_->questions) {
        // A fresh set per question; duplicates collapse, so size 4 means four different texts.
        QSet<QString> options;
        for (const QString& key : kOptionKeys)
            options.insert(q.json.value(key).toString());
        if (options.size() != 4)
            problems << q.where() + ": options are not four distinct texts";
        // The rule the player holds a fetched test to before it replaces the stored copy.
        if (!lumi::isPlayableQuestion(q.text("Q"), {q.text("O1"), q.text("O2"), q.text("O3"), q.text("O4")},
                                      q.text("CO")))
            problems << q.where() + ": cannot be played; \"CO\": " + q.text("CO");
    }
    EXPECT_TRUE(problems.isEmpty()) << joined(problems).toStdString();
}

TEST_F(QuestionBankContent, QuestionsBelongToACatalogueTestOfTheirSubjectAndTopic)
{
    QStringList problems;
    for (const Question& q : bank_->questions) {
        // Null for an unknown type, which the field test has already reported.
        const Catalogue* cat = catalogueOf(q.text("Type"));
        if (!cat)
            continue;  // reported with the fields
        const auto it = cat->tests.find(q.text("Test"));
        if (it == cat->tests.end()) {
            problems << q.where() + ": test \"" + q.text("Test") + "\" is not in " + cat->spec.asset;
            continue;
        }
        // Both subject and topic must match the catalogue's placement, compared as exact text.
        if (it->second.subject != q.text("Sub") || it->second.topic != q.text("Topic"))
            problems << q.where() + QStringLiteral(": listed under %1 / %2 but the question says %3 / %4")
                                        .arg(it->second.subject, it->second.topic, q.text("Sub"), q.text("Topic"));
    }
    EXPECT_TRUE(problems.isEmpty()) << joined(problems).toStdString();
}

TEST_F(QuestionBankContent, YearsFitTheTestType)
{
    QStringList problems;
    int asNumber = 0;
    int asText = 0;
    for (const Question& q : bank_->questions) {
        const QJsonValue year = q.json.value("Year");
        if (q.text("Type") == QLatin1String("Test Series")) {
            // toString on a number gives empty text, so without the isDouble test a numeric year
            // would pass as "no year".
            if (!(year.isUndefined() || year.isNull() || year.toString().isEmpty()) || year.isDouble())
                problems << q.where() + ": a test-series question carries a year";
            continue;
        }
        // Example: a "CSAT Passages" question from 2005 gets first = 2011 and is reported; a
        // missing or malformed year reads as 0 and is reported too.
        const int first = isCsat(q.text("Sub")) ? kFirstCsatYear : kFirstYear;
        const int value = yearOf(year);
        if (value < first || value > kLastYear)
            problems << q.where() + QStringLiteral(": year %1 outside %2-%3")
                                        .arg(year.toVariant().toString())
                                        .arg(first)
                                        .arg(kLastYear);
        // Each bool adds 0 or 1, counting how many in-range or out-of-range previous-year
        // questions use each form.
        asNumber += year.isDouble();
        asText += year.isString();
    }
    EXPECT_TRUE(problems.isEmpty()) << joined(problems).toStdString();
    // The server sends years both ways; the bank must exercise both readings.
    EXPECT_GT(asNumber, 0) << "no previous-year question gives its year as a JSON number";
    EXPECT_GT(asText, 0) << "no previous-year question gives its year as a text";
}

TEST_F(QuestionBankContent, RewordedQuestionsUseTheCountFormat)
{
    QStringList problems;
    for (const Question& q : bank_->questions) {
        if (q.text("Type") != QLatin1String("Modified PYQ"))
            continue;
        if (!q.text("Q").contains(QLatin1String("How many of the above")))
            problems << q.where() + ": does not ask \"How many of the above ...\"";
        for (const QString& key : kOptionKeys)
            if (!kCountAnswers.contains(q.text(key)))
                problems << q.where() + ": option " + key + " is not a count answer: " + q.text(key);
    }
    EXPECT_TRUE(problems.isEmpty()) << joined(problems).toStdString();
}

TEST_F(QuestionBankContent, BankCoversEveryCatalogueTestAndTheCustomTest)
{
    // The NUL separator keeps pairs apart: "A" with type "B C" cannot collide with "A B" with type
    // "C".
    QSet<QString> stored;  // test name + type, as the completeness check pairs them
    QHash<QString, int> recentPyq;
    for (const Question& q : bank_->questions) {
        stored.insert(q.text("Test") + QChar(0) + q.text("Type"));
        const int year = yearOf(q.json.value("Year"));
        // Only PYQ questions from 2011-2024 count, grouped by subject, for the custom-test check
        // below.
        if (q.text("Type") == QLatin1String("PYQ") && year >= kFirstCsatYear && year <= kLastYear)
            ++recentPyq[q.text("Sub")];
    }
    // Collects two checks: each catalogue test needs a stored question of that catalogue's type,
    // and each PYQ subject in kCatalogues[1] needs at least 25 recent questions, so a subject with
    // 24 fails.
    QStringList problems;
    // testOrder is walked rather than the map, so missing tests are reported in catalogue order.
    for (const Catalogue& c : *catalogues_)
        for (const QString& test : c.testOrder)
            if (!stored.contains(test + QChar(0) + c.spec.type))
                problems << QStringLiteral("%1: test \"%2\" has no %3 question in the bank")
                                .arg(c.spec.asset, test, c.spec.type);
    // The custom test offers up to 25 questions of one subject from 2011-2024.
    for (const QString& subject : kCatalogues[1].subjects)
        if (recentPyq.value(subject) < kCustomTestMaxCount)
            problems << QStringLiteral("PYQ subject %1 has only %2 questions from %3-%4")
                            .arg(subject)
                            .arg(recentPyq.value(subject))
                            .arg(kFirstCsatYear)
                            .arg(kLastYear);
    EXPECT_TRUE(problems.isEmpty()) << joined(problems).toStdString();
    // Checked apart from the list so the size shortfall shows as its own failure.
    EXPECT_GE(static_cast<int>(bank_->questions.size()), kMinimumBankSize);
}

TEST_F(QuestionBankContent, BankCarriesTheTextsDecodingMustKeep)
{
    // Missing explanations, the rupee sign, Devanagari and curly quotes each reach the app.
    const QRegularExpression devanagari(QStringLiteral("[\\x{0900}-\\x{097F}]"));
    // Single and double left and right typographic quote marks.
    const QRegularExpression curly(QStringLiteral("[\\x{2018}\\x{2019}\\x{201C}\\x{201D}]"));
    int withoutExp = 0, rupee = 0, hindi = 0, quotes = 0;
    for (const Question& q : bank_->questions) {
        // contains() is false only when the key is absent, so a present but empty "Exp" is not
        // counted here.
        withoutExp += !q.json.contains("Exp");
        QString all;
        // All fields of the question are joined; non-string values such as a numeric year add only
        // empty text.
        for (const QString& key : q.json.keys())
            all += q.json.value(key).toString() + '\n';
        // U+20B9 is the Indian rupee sign.
        rupee += all.contains(QChar(0x20B9));
        hindi += devanagari.match(all).hasMatch();
        quotes += curly.match(all).hasMatch();
    }
    EXPECT_GT(withoutExp, 0) << "every question has an explanation";
    EXPECT_GT(rupee, 0) << "no text with the rupee sign";
    EXPECT_GT(hindi, 0) << "no text in Devanagari";
    EXPECT_GT(quotes, 0) << "no text with curly quotes";
}

}  // namespace
