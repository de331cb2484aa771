#include "subject_screen.h"

#include <QVBoxLayout>

#include "app_registry.h"
#include "detached.h"

namespace lumi {

namespace {

constexpr std::array<browser::SubjectIcon, 7> kIcons = {{
    {"ancient india", "temple_buddhist"},
    {"medieval india", "castle"},
    {"modern india", "campaign"},
    {"indian polity", "account_balance"},
    {"indian economy", "currency_rupee"},
    {"geography", "public"},
    {"ecology and environment", "eco"},
}};

}  // namespace

namespace test_series {
const browser::BrowserKind kKind{
    "Test Series", "Test Series", "assets/test.json", false, false, hardCodedSubjects, kIcons,
};
}  // namespace test_series

QString getSubjectIcon(const QString& subject) {
    return browser::subjectIconOf(kIcons, subject);
}

QCoro::Task<SubjectData> loadSubjectData(QString subject) {
    auto reading = browser::readCatalogue(QString::fromLatin1(test_series::kKind.catalogueAsset));
    const QList<SubjectData> catalogue = co_await std::move(reading);
    co_return browser::subjectNamed(catalogue, subject);
}

SubjectCard::SubjectCard(const QString& subject, const ThemeData& theme, QWidget* parent)
    : browser::SubjectRow(subject, kIcons, theme, parent) {}

TestCard::TestCard(const QString& testName, const ThemeData& theme, QWidget* parent)
    : browser::TestRow(testName, theme, parent) {}

TopicCard::TopicCard(const TopicData& topic, const ThemeData& theme, QWidget* parent)
    : browser::TopicRow(
          topic, theme,
          [](const QString& name, const ThemeData& t) { return new TestCard(name, t); }, parent) {
}

_TopicScreenState::_TopicScreenState(SubjectData subject, QWidget* parent)
    : browser::TopicScreenState(
          std::move(subject), test_series::kKind,
          [](const TopicData& topic, const ThemeData& theme) { return new TopicCard(topic, theme); },
          parent) {}

TopicScreen::TopicScreen(SubjectData subject, QWidget* parent)
    : QWidget(parent), state_(new _TopicScreenState(std::move(subject), this)) {
    setObjectName(QStringLiteral("TopicScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(state_);
}

_SubjectScreenState::_SubjectScreenState(QWidget* parent)
    : browser::SubjectScreenState(
          test_series::kKind,
          [](const QString& subject, const ThemeData& theme) {
              return new SubjectCard(subject, theme);
          },
          [](SubjectData subject) { return new TopicScreen(std::move(subject)); }, parent) {
    setObjectName(QStringLiteral("SubjectScreenState"));
    setActions({{"download", "Download",
                 [this] { startDetached(_download(), "Offering the download"); }}});
    start();
}

QCoro::Task<> _SubjectScreenState::_download() {
    const ThemeData theme = this->theme();
    auto asking = repository().showDownloadConfirmationDialog(this, theme);
    co_await std::move(asking);
}

SubjectScreen::SubjectScreen(QWidget* parent)
    : QWidget(parent), state_(new _SubjectScreenState(this)) {
    setObjectName(QStringLiteral("SubjectScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(state_);
}

void installSubjectScreen(AppRegistry& registry) {
    registry.addTile(QStringLiteral("Test Series"), [] { return new SubjectScreen; });
}

}  // namespace lumi
