// What the Mains search finds, in what order, and which topics it offers to download.
#include <gtest/gtest.h>

#include "mains/pyq_search.h"
#include "mains/topics.h"
#include "mains_test_support.h"

namespace {

using lumi::mains::PyqList;
using mains_test::record;

PyqList sampleStore() {
    // In store order (ids ascending), which the search keeps within one year.
    return {
        record("Agriculture", 2019, "How can farm incomes be doubled?"),
        record("Codes of Ethics and Codes of Conduct", 2016,
               "Distinguish a code of ethics from a code of conduct."),
        record("Ethics and Human Interface", 2021, "What is meant by integrity?"),
        record("Indian Economy", 2001, "Was the 1991 crisis avoidable?"),
        record("Modern History", 2019,
               QString::fromUtf8("Why did the Quit India movement fail in 1942? “Do or die”")),
        record("World History", 2013, "Assess the Treaty of Versailles."),
    };
}

QStringList questionsOf(const PyqList& records) {
    QStringList out;
    for (const auto& r : records) {
        out << r->question;
    }
    return out;
}

TEST(PyqSearch, MatchingRuleAndOrder) {
    const PyqList store = sampleStore();
    const struct {
        const char* query;
        QStringList expected;
    } cases[] = {
        // Years by their digits: "20" is in every year from 2000 on.
        {"20",
         {"What is meant by integrity?", "How can farm incomes be doubled?",
          QString::fromUtf8("Why did the Quit India movement fail in 1942? “Do or die”"),
          "Distinguish a code of ethics from a code of conduct.",
          "Assess the Treaty of Versailles.", "Was the 1991 crisis avoidable?"}},
        {"2019",
         {"How can farm incomes be doubled?",
          QString::fromUtf8("Why did the Quit India movement fail in 1942? “Do or die”")}},
        // The id begins with the topic, so topic words find records whose question lacks them.
        {"ethics",
         {"What is meant by integrity?", "Distinguish a code of ethics from a code of conduct."}},
        {"ETHICS",
         {"What is meant by integrity?", "Distinguish a code of ethics from a code of conduct."}},
        {"versailles", {"Assess the Treaty of Versailles."}},
        {"1991", {"Was the 1991 crisis avoidable?"}},
        {"do or die",
         {QString::fromUtf8("Why did the Quit India movement fail in 1942? “Do or die”")}},
        {"photosynthesis", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(questionsOf(lumi::mains::searchRecords(store, QString::fromUtf8(c.query))),
                  c.expected)
            << c.query;
    }
}

TEST(PyqSearch, EmptyQueryListsTheWholeStoreNewestFirst) {
    const PyqList found = lumi::mains::searchRecords(sampleStore(), QString());
    ASSERT_EQ(found.size(), 6u);
    for (std::size_t i = 1; i < found.size(); ++i) {
        EXPECT_GE(found[i - 1]->year, found[i]->year);
    }
    // Of one year, store order.
    EXPECT_EQ(found[1]->topic, QStringLiteral("Agriculture"));
    EXPECT_EQ(found[2]->topic, QStringLiteral("Modern History"));
}

// The screen answers a keystroke in its own turn only with a whole answer: a search that runs out
// of time gives nothing rather than the records it got through. A store of a few hundred records
// is always searched to its end.
TEST(PyqSearch, IndexAnswersWholeWithinItsBudgetOrNotAtAll) {
    const auto storeOf = [](int n) {
        PyqList records;
        for (int i = 0; i < n; ++i) {
            records.push_back(record("Agriculture", 2000 + i % 20, QStringLiteral("Farm %1?").arg(i)));
        }
        return records;
    };
    const auto small = lumi::mains::PyqSearchIndex::build(storeOf(200));
    const std::optional<PyqList> quick = small->searchWithin("farm", std::chrono::microseconds(0));
    ASSERT_TRUE(quick.has_value());
    EXPECT_EQ(quick->size(), 200u);
    EXPECT_EQ(*quick, small->search("farm"));

    const auto large = lumi::mains::PyqSearchIndex::build(storeOf(20000));
    EXPECT_FALSE(large->searchWithin("farm", std::chrono::microseconds(0)).has_value());
    const std::optional<PyqList> roomy = large->searchWithin("farm 1999?", std::chrono::seconds(30));
    ASSERT_TRUE(roomy.has_value());
    EXPECT_EQ(questionsOf(*roomy), QStringList({"Farm 1999?"}));
}

TEST(PyqSearch, MissingTopicsInListOrder) {
    using lumi::mains::allTopics;
    using lumi::mains::missingTopics;
    EXPECT_EQ(missingTopics({}), allTopics());

    PyqList everyTopic;
    for (const QString& topic : allTopics()) {
        everyTopic.push_back(record(topic, 2020, "Q?"));
    }
    EXPECT_TRUE(missingTopics(everyTopic).isEmpty());

    // Only paper 3 missing; a record of an unknown topic changes nothing.
    PyqList withoutPaper3;
    for (const auto& r : everyTopic) {
        if (!lumi::mains::paper3Topics().contains(r->topic)) {
            withoutPaper3.push_back(r);
        }
    }
    withoutPaper3.push_back(record("Astrology", 2020, "Q?"));
    EXPECT_EQ(missingTopics(withoutPaper3), lumi::mains::paper3Topics());
}

TEST(PyqSearch, RequestListKeepsThePaperOrder) {
    const QStringList wanted{"Human Geography", "Agriculture", "Modern History", "Federalism"};
    EXPECT_EQ(lumi::mains::requestListFor(lumi::mains::paper1Topics(), wanted),
              (QStringList{"Modern History", "Human Geography"}));
    EXPECT_EQ(lumi::mains::requestListFor(lumi::mains::paper3Topics(), wanted),
              QStringList{"Agriculture"});
    EXPECT_TRUE(lumi::mains::requestListFor(lumi::mains::paper4Topics(), wanted).isEmpty());
}

}  // namespace
