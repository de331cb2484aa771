// The six subjects' topic lists, each bound to its own subject's content map.
#pragma once

#include "notes/notes_content.h"
#include "notes/notes_texts.h"
#include "notes/topic_list_screen.h"

namespace lumi::notes {

// Each subclass only fixes the spec and the content-map accessor; all behaviour lives in
// TopicListScreen. The Polity list is bound to TopicContents, the map without a subject prefix.
class ConstitutionTopicsScreen : public TopicListScreen {
  public:
    // The accessor is passed as a function pointer and called only when a topic is opened.
    explicit ConstitutionTopicsScreen(QWidget* parent = nullptr)
        : TopicListScreen(kConstitutionList, &TopicContents::contents, parent) {
        // Replaces the "TopicListScreen" name that the base constructor set first, so the six
        // lists can be told apart.
        setObjectName(QStringLiteral("ConstitutionTopicsScreen"));
    }
};

class EconomicsTopicsScreen : public TopicListScreen {
  public:
    explicit EconomicsTopicsScreen(QWidget* parent = nullptr)
        : TopicListScreen(kEconomicsList, &EconomicsTopicContents::contents, parent) {
        // The object name distinguishes this list from the other five.
        setObjectName(QStringLiteral("EconomicsTopicsScreen"));
    }
};

class IndianHistoryTopicsScreen : public TopicListScreen {
  public:
    // Pairs the list titled "History Notes" with IndianHistoryContents.
    explicit IndianHistoryTopicsScreen(QWidget* parent = nullptr)
        : TopicListScreen(kIndianHistoryList, &IndianHistoryContents::contents, parent) {
        setObjectName(QStringLiteral("IndianHistoryTopicsScreen"));
    }
};

class GeographyTopicsScreen : public TopicListScreen {
  public:
    explicit GeographyTopicsScreen(QWidget* parent = nullptr)
        : TopicListScreen(kGeographyList, &GeographyContents::contents, parent) {
        setObjectName(QStringLiteral("GeographyTopicsScreen"));
    }
};

class EnvironmentTopicsScreen : public TopicListScreen {
  public:
    explicit EnvironmentTopicsScreen(QWidget* parent = nullptr)
        : TopicListScreen(kEnvironmentList, &EnvironmentContents::contents, parent) {
        // The object name distinguishes this list from the other five.
        setObjectName(QStringLiteral("EnvironmentTopicsScreen"));
    }
};

class ScienceTechTopicsScreen : public TopicListScreen {
  public:
    // Uses the six-topic list.
    explicit ScienceTechTopicsScreen(QWidget* parent = nullptr)
        : TopicListScreen(kScienceTechList, &ScienceTechContents::contents, parent) {
        setObjectName(QStringLiteral("ScienceTechTopicsScreen"));
    }
};

}  // namespace lumi::notes
