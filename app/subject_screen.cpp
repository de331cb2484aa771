/*
 * Builds the test series browser from the shared pattern. kKind fixes its title, test type and
 * asset, a catalogue read at every subject tap, and the secondary probe host. The card, topic and
 * screen classes each pass that kind and the testSeries icon column to the pattern. The subject
 * screen adds one Download action before start, and installSubjectScreen registers a tile that
 * makes a new SubjectScreen.
 */
#include "subject_screen.h"

#include "app_registry.h"

namespace lumi {

namespace {

constexpr browser::IconColumn kIcons = browser::IconColumn::testSeries;

}  // namespace

namespace test_series {
// Fields follow BrowserKind's order: readCatalogueOnce and primaryProbe are both false. The states
// keep a reference to this constant.
const browser::BrowserKind kKind{
    "Test Series", "Test Series", "assets/test.json", false, false, hardCodedSubjects, kIcons,
};
}  // namespace test_series

QString getSubjectIcon(const QString& subject) {
    return browser::subjectIconOf(kIcons, subject);
}

// Reads the whole asset for one subject; read errors reach the caller, and an unknown name gives a
// subject with no topics.
QCoro::Task<SubjectData> loadSubjectData(QString subject) {
    auto reading = browser::readCatalogue(QString::fromLatin1(test_series::kKind.catalogueAsset));
    const QList<SubjectData> catalogue = co_await std::move(reading);
    co_return browser::subjectNamed(catalogue, subject);
}

SubjectCard::SubjectCard(const QString& subject, const ThemeData& theme, QWidget* parent)
    : browser::SubjectRow(subject, kIcons, theme, parent) {}

TopicCard::TopicCard(const TopicData& topic, const ThemeData& theme, QWidget* parent)
    : browser::TopicRow(topic, theme, browser::maker<TestCard>, parent) {}

_TopicScreenState::_TopicScreenState(SubjectData subject, QWidget* parent)
    : browser::TopicScreenState(std::move(subject), test_series::kKind, browser::maker<TopicCard>,
                                parent) {}

TopicScreen::TopicScreen(SubjectData subject, QWidget* parent)
    : StateScreen("TopicScreen", parent, std::move(subject)) {}

_SubjectScreenState::_SubjectScreenState(QWidget* parent)
    : browser::SubjectScreenState(test_series::kKind, browser::maker<SubjectCard>,
                                  browser::maker<TopicScreen>, parent) {
    setObjectName(QStringLiteral("SubjectScreenState"));
    // Actions are set before start, so the first build already has the Download button.
    setActions({downloadOffer()});
    start();
}

SubjectScreen::SubjectScreen(QWidget* parent) : StateScreen("SubjectScreen", parent) {}

void installSubjectScreen(AppRegistry& registry) {
    registry.addTile(QStringLiteral("Test Series"), [] { return new SubjectScreen; });
}

}  // namespace lumi
