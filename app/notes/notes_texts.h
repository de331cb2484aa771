// The notes menus' fixed texts: the subject menu and the six topic lists, in row order. Each topic
// list is also the key list, in order, of its subject's content map.
#pragma once

#include <array>
#include <span>

namespace lumi::notes {

namespace text {
// Title of the subject menu page, converted with QString::fromUtf8 in NotesSubjectScreen::build.
inline constexpr const char* kSubjectMenuTitle = "Revision Notes";
}  // namespace text

// Text sizes of the row titles.
inline constexpr double kSubjectRowTitleSize = 20;
// One point smaller than the subject rows (20).
inline constexpr double kTopicRowTitleSize = 19;

// Twelve topics. Each string is both a row title and the key TopicContentScreen passes to
// getContent, so a change here must be matched in the subject's content map.
inline constexpr std::array<const char*, 12> kEconomicsTopics = {
    "Basics of Economy",
    "Fiscal Policy",
    "Banking Sector",
    "Monetary Policy",
    "Inflation",
    "Economic Reforms",
    "Agriculture",
    "Service Sector",
    "Financial Sector",
    "External Sector",
    "Developmental Economics",
    "Five Year Plans",
};

// Twelve topics, looked up in the Environment content map.
inline constexpr std::array<const char*, 12> kEnvironmentTopics = {
    "Ecosystem and its Dynamics",
    "Biomes: Terrestrial",
    "Biomes: Aquatic",
    "Biodiversity",
    "Endangered Species",
    "Environment and Health",
    "Pollution and Mitigation Efforts",
    "Environmental Convention",
    "Climate Change",
    "Protected Area Network in India",
    "Nutrient Cycles",
    "International Organization",
};

// Fourteen topics. "Agriculture" also appears in the Economics list, but each list reads its own
// subject's map, so the keys do not meet.
inline constexpr std::array<const char*, 14> kGeographyTopics = {
    "Universe",
    "Rocks and Minerals",
    "Concepts of Geomorphology",
    "Landforms and its Evolution",
    "Climatology",
    "Atmospheric Circulation & Weather Systems",
    "Oceanography",
    "Physiography of India",
    "Drainage System of India",
    "Climate of India",
    "Agriculture",
    "Mineral Resources",
    "Transport",
    "Migration",
};

// Eighteen topics, used by the "Indian History" subject row.
inline constexpr std::array<const char*, 18> kIndianHistoryTopics = {
    "Prehistoric Period",
    "Religious Movements",
    "Gupta Period",
    "Art and Culture in Ancient India",
    "Dynasties of South India",
    "Early Medieval Period",
    "Sufi and Bhakti Movement",
    "Mughal Empire",
    "Cultural & scientific development in Medieval India",
    "Advent of different powers in India",
    "Expansion of British powers in India",
    "Revolt of 1857",
    "Religious and Social Reform of India",
    "The Nationalist Movement (1905-18)",
    "Mass Nationalisation 1919-1939",
    "Towards Freedom and Partition",
    "Constitutional development under British Rule",
    "Peasant and Tribal Movements Under British Rule",
};

// Thirty-three topics, the longest list; the "Polity" subject row opens it.
inline constexpr std::array<const char*, 33> kConstitutionTopics = {
    "Historical Evolution",
    "Preamble",
    "Borrowed Features from other Constitution",
    "Fundamental Rights",
    "Directive principle of State Policy",
    "Fundamental Duties",
    "President",
    "Vice-President",
    "Prime Minister",
    "Union Council of Minister",
    "Union Legislature",
    "Governor",
    "Chief Minister",
    "State - Council of Minister",
    "State Legislature and Union Territories",
    "Panchayati Raj and Urban Local Bodies",
    "The Supreme Court",
    "Jurisdiction of the Supreme Court",
    "The High Court",
    "Jurisdiction of the High Courts",
    "Parliamentary Committees",
    "Comptroller and Auditor General of India",
    "Basic Structure of the Constitution",
    "Emergency Provisions",
    "Constitutional Bodies",
    "Non Constitutional Bodies",
    "Centre-State Relations",
    "Zonal Councils",
    "Political Parties",
    "Electoral Reforms",
    "Anti Defection Law",
    "Citizen Charter",
    "Tribunals",
};

// Six topics, the shortest list.
inline constexpr std::array<const char*, 6> kScienceTechTopics = {
    "Biotechnology",      "National Space Agencies", "Telecom & IT",
    "Nuclear Technology", "International Missions",  "Supercomputer",
};

// One topic list: its app-bar title, the icon of its rows and its topics.
struct TopicListSpec {
    // Shown as the app-bar title of the topic list through TopicListScreen::title().
    const char* title;
    // Every row of one list shares this icon.
    const char* rowIcon;  // name in the bundled icon set
    // A view over one of the constexpr arrays above, which live for the whole program.
    // TopicListScreen copies each entry into a QString once, when it is made.
    std::span<const char* const> topics;
};

// TopicListScreen keeps a reference to its spec rather than a copy, so each spec is a static
// global that lasts as long as the program.
inline constexpr TopicListSpec kEconomicsList{"Economics Notes", "book", kEconomicsTopics};
inline constexpr TopicListSpec kEnvironmentList{"Environment Notes", "eco", kEnvironmentTopics};
inline constexpr TopicListSpec kGeographyList{"Geography Notes", "terrain", kGeographyTopics};
// Titled "History Notes", while the subject row that opens it reads "Indian History".
inline constexpr TopicListSpec kIndianHistoryList{"History Notes", "timeline",
                                                  kIndianHistoryTopics};
// The Polity subject uses the Constitution names and the same "gavel" icon as its subject row.
inline constexpr TopicListSpec kConstitutionList{"Polity Notes", "gavel", kConstitutionTopics};
inline constexpr TopicListSpec kScienceTechList{"Science & Technology Notes", "science",
                                                kScienceTechTopics};

}  // namespace lumi::notes
