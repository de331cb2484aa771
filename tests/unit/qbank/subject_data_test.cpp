// The catalogue classes and the reading of a whole catalogue asset.
#include <gtest/gtest.h>

#include "subject_data.h"

namespace {

using lumi::CatalogueError;
using lumi::subjectsFromJson;

// Lists keep their JSON order rather than being sorted, so Rivers Test 2 stays before Rivers Test
// 1. Empty topics and tests arrays yield empty containers.
TEST(Catalogue, ReadsSubjectsTopicsAndTestsInOrder) {
    const auto subjects = subjectsFromJson(R"([
        {"subject": "Geography", "topics": [
            {"name": "Rivers", "tests": ["Rivers Test 2", "Rivers Test 1"]},
            {"name": "Soils", "tests": []}]},
        {"subject": "Indian Polity", "topics": []}])");
    ASSERT_EQ(subjects.size(), 2);
    EXPECT_EQ(subjects[0].subject, QStringLiteral("Geography"));
    ASSERT_EQ(subjects[0].topics.size(), 2);
    EXPECT_EQ(subjects[0].topics[0].tests,
              (QStringList{QStringLiteral("Rivers Test 2"), QStringLiteral("Rivers Test 1")}));
    EXPECT_TRUE(subjects[0].topics[1].tests.isEmpty());
    EXPECT_TRUE(subjects[1].topics.isEmpty());
}

// Each case breaks one rule: empty text, a top-level object, a string element, a missing or
// non-text subject, topics that are not an array, a topic that is not an object, missing tests, a
// non-text name or a non-text test.
TEST(Catalogue, ElementsOfTheWrongFormFail) {
    const char* const cases[] = {
        "",
        "{}",
        R"({"subject": "Geography", "topics": []})",
        R"(["Geography"])",
        R"([{"subject": "Geography"}])",
        R"([{"subject": 3, "topics": []}])",
        R"([{"subject": "Geography", "topics": {}}])",
        R"([{"subject": "Geography", "topics": ["Rivers"]}])",
        R"([{"subject": "Geography", "topics": [{"name": "Rivers"}]}])",
        R"([{"subject": "Geography", "topics": [{"name": 1, "tests": []}]}])",
        R"([{"subject": "Geography", "topics": [{"name": "Rivers", "tests": ["A", 2]}]}])",
    };
    for (const char* c : cases) {
        // Streaming c names the case that failed to throw.
        EXPECT_THROW(subjectsFromJson(c), CatalogueError) << c;
    }
}

}  // namespace
