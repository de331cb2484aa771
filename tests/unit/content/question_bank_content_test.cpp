// Checks the three question catalogues and the local server's sample bank against the rules the
// app relies on: the browsers match subjects and tests by exact text, the completeness check pairs
// every catalogue test with stored questions of its type, scoring finds a question by its number
// alone, and the custom test draws previous-year questions by subject and year. It also holds the
// bank to the form of the real papers (sectional tests of real length, keys spread over the four
// positions, the statement forms with verdicts that give the key, no event named before its year).

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

#include "bank_rules.h"

namespace {

using namespace bank_rules;

const QString kSourceDir = QStringLiteral(LUMI_SOURCE_DIR);
const QString kBankDir = QStringLiteral("tools/content-server/sample-data/questions");
const QString kMainsDir = QStringLiteral("tools/content-server/sample-data/mains");
const QString kEvents = QStringLiteral("tests/unit/content/event_years.json");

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

constexpr int kCustomTestMaxCount = 25;
constexpr int kMinimumBankSize = 600;

class QuestionBankContent : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        loadProblems_ = new QStringList;
        catalogues_ = new std::vector<Catalogue>;
        for (const CatalogueSpec& spec : kCatalogues)
            catalogues_->push_back(loadCatalogue(kSourceDir, spec, *loadProblems_));
        bank_ = new Bank(loadBank(QDir(kSourceDir).filePath(kBankDir), *loadProblems_));
    }
    static void TearDownTestSuite()
    {
        delete loadProblems_;
        delete catalogues_;
        delete bank_;
    }

    static QStringList* loadProblems_;
    static std::vector<Catalogue>* catalogues_;
    static Bank* bank_;
};

QStringList* QuestionBankContent::loadProblems_ = nullptr;
std::vector<Catalogue>* QuestionBankContent::catalogues_ = nullptr;
Bank* QuestionBankContent::bank_ = nullptr;

TEST_F(QuestionBankContent, FilesParseIntoTheirShapes)
{
    EXPECT_TRUE(loadProblems_->isEmpty()) << joined(*loadProblems_);
}

TEST_F(QuestionBankContent, CataloguesListExactlyTheBrowsersSubjects)
{
    for (const Catalogue& c : *catalogues_)
        EXPECT_EQ(c.subjects.join(" | ").toStdString(), c.spec.subjects.join(" | ").toStdString())
            << c.spec.asset.toStdString() << ": subjects differ from the " << c.spec.type.toStdString()
            << " browser's list";
}

TEST_F(QuestionBankContent, QuestionsHaveTheServerFields)
{
    const QStringList problems = fieldProblems(*bank_);
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
}

TEST_F(QuestionBankContent, QuestionNumbersAreUniqueAcrossTheBank)
{
    const QStringList problems = questionNumberProblems(*bank_);
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
}

TEST_F(QuestionBankContent, AnswerIsOneOfFourDistinctOptions)
{
    const QStringList problems = optionProblems(*bank_);
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
}

TEST_F(QuestionBankContent, QuestionsBelongToACatalogueTestOfTheirSubjectAndTopic)
{
    const QStringList problems = placementProblems(*bank_, *catalogues_);
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
}

TEST_F(QuestionBankContent, YearsFitTheTestType)
{
    const QStringList problems = yearProblems(*bank_);
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
    // The server sends years both ways; the bank must exercise both readings.
    int asNumber = 0;
    int asText = 0;
    for (const Question& q : bank_->questions) {
        if (q.text("Type") == QLatin1String("Test Series"))
            continue;
        asNumber += q.json.value("Year").isDouble();
        asText += q.json.value("Year").isString();
    }
    EXPECT_GT(asNumber, 0) << "no previous-year question gives its year as a JSON number";
    EXPECT_GT(asText, 0) << "no previous-year question gives its year as a text";
}

TEST_F(QuestionBankContent, RewordedQuestionsUseTheCountFormat)
{
    const QStringList problems = rewordedFormProblems(*bank_);
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
}

TEST_F(QuestionBankContent, BankCoversEveryCatalogueTestAndTheCustomTest)
{
    QStringList problems = catalogueCoverageProblems(*bank_, *catalogues_);
    QHash<QString, int> recentPyq;
    for (const Question& q : bank_->questions) {
        const int year = yearOf(q.json.value("Year"));
        if (q.text("Type") == QLatin1String("PYQ") && year >= kFirstCsatYear && year <= kLastYear)
            ++recentPyq[q.text("Sub")];
    }
    // The custom test offers up to 25 questions of one subject from 2011-2024.
    for (const QString& subject : kCatalogues[1].subjects)
        if (recentPyq.value(subject) < kCustomTestMaxCount)
            problems << QStringLiteral("PYQ subject %1 has only %2 questions from %3-%4")
                            .arg(subject)
                            .arg(recentPyq.value(subject))
                            .arg(kFirstCsatYear)
                            .arg(kLastYear);
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
    EXPECT_GE(static_cast<int>(bank_->questions.size()), kMinimumBankSize);
}

TEST_F(QuestionBankContent, BankCarriesTheTextsDecodingMustKeep)
{
    // Missing explanations, the rupee sign, Devanagari and curly quotes each reach the app.
    const QRegularExpression devanagari(QStringLiteral("[\\x{0900}-\\x{097F}]"));
    const QRegularExpression curly(QStringLiteral("[\\x{2018}\\x{2019}\\x{201C}\\x{201D}]"));
    int withoutExp = 0, rupee = 0, hindi = 0, quotes = 0;
    for (const Question& q : bank_->questions) {
        withoutExp += !q.json.contains("Exp");
        QString all;
        for (const QString& key : q.json.keys())
            all += q.json.value(key).toString() + '\n';
        rupee += all.contains(QChar(0x20B9));
        hindi += devanagari.match(all).hasMatch();
        quotes += curly.match(all).hasMatch();
    }
    EXPECT_GT(withoutExp, 0) << "every question has an explanation";
    EXPECT_GT(rupee, 0) << "no text with the rupee sign";
    EXPECT_GT(hindi, 0) << "no text in Devanagari";
    EXPECT_GT(quotes, 0) << "no text with curly quotes";
}

TEST_F(QuestionBankContent, EveryTestIsLongEnoughForASectionalTest)
{
    const QStringList problems = testLengthProblems(*bank_);
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
}

TEST_F(QuestionBankContent, KeysAreSpreadOverTheFourPositions)
{
    const QStringList problems = keyPositionProblems(*bank_);
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
}

TEST_F(QuestionBankContent, TheKeyIsRarelyTheLongestOption)
{
    const QStringList problems = longestOptionProblems(*bank_);
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
}

TEST_F(QuestionBankContent, ItemsTakeTheStatementFormsOfThePapers)
{
    const QStringList problems = formProblems(*bank_);
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
}

TEST_F(QuestionBankContent, ExplanationsJudgeEveryStatementAndGiveTheKey)
{
    const QStringList problems = verdictProblems(*bank_);
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
}

TEST_F(QuestionBankContent, TrueStatementsAreSpreadEvenly)
{
    const QStringList problems = truthSpreadProblems(*bank_);
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
}

TEST_F(QuestionBankContent, NoItemNamesAnEventAfterItsYear)
{
    QStringList problems;
    const std::vector<Event> events = loadEvents(QDir(kSourceDir).filePath(kEvents), problems);
    EXPECT_FALSE(events.empty());
    problems << eventYearProblems(events, *bank_);
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
}

}  // namespace
