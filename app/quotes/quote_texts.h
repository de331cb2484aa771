// The quotes browser's fixed texts and its twenty topics in row order: ten persons, then ten
// themes. A topic lists the quotations whose "Author" is its title exactly.
#pragma once

#include <array>

namespace lumi::quotes {

struct QuoteTopic {
    const char* title;
    const char* icon;  // name in the bundled icon set
};

inline constexpr std::array<QuoteTopic, 20> kQuoteTopics = {{
    {"Mahatma Gandhi", "person"},
    {"Swami Vivekananda", "person"},
    {"Rabindranath Tagore", "person"},
    {"Abraham Lincoln", "person"},
    {"Thomas Jefferson", "person"},
    {"Benjamin Franklin", "person"},
    {"John Stuart Mill", "person"},
    {"Mary Wollstonecraft", "person"},
    {"Franklin D. Roosevelt", "person"},
    {"Francis Bacon", "person"},
    {"Democracy", "how_to_vote"},
    {"Society", "groups"},
    {"Governance", "policy"},
    {"Education", "school"},
    {"Science and Religion", "science"},
    {"Poverty", "money_off"},
    {"Women", "female"},
    {"Emotional Intelligence", "psychology"},
    {"Growth", "trending_up"},
    {"Media", "tv"},
}};

// The first ten topics are persons.
inline constexpr int kPersonTopicCount = 10;

inline constexpr const char* kQuotesAsset = "assets/Quotes.json";

namespace text {
inline constexpr const char* kTopicsTitle = "Quotes";
inline constexpr const char* kListTitlePrefix = "Quotes by ";
inline constexpr const char* kMeaningTitle = "Meaning & Usage";
inline constexpr const char* kQuotePrefix = "Quote: ";
inline constexpr const char* kMeaningHeading = "Meaning & Usage:";
inline constexpr const char* kLoadFailed = "The quotes could not be loaded: ";
}  // namespace text

inline constexpr double kTopicRowTitleSize = 19.5;
inline constexpr double kListQuoteSize = 18.5;

}  // namespace lumi::quotes
