#include "pyq_modified.h"

#include <QVBoxLayout>

#include "app_registry.h"
#include "detached.h"

namespace lumi {

namespace {

constexpr std::array<browser::SubjectIcon, 10> kIcons = {{
    {"ancient medieval", "temple_hindu"},
    {"medieval india", "castle"},
    {"modern india", "campaign"},
    {"indian polity", "account_balance"},
    {"indian economy", "currency_rupee"},
    {"geography", "public"},
    {"ecology and environment", "eco"},
    {"science and technology", "science"},
    {"csat maths and reasoning", "calculate"},
    {"csat passages", "description"},
}};

}  // namespace

namespace pyq_modified {
const browser::BrowserKind kKind{
    "PYQ Test", "Modified PYQ", "assets/pyqmo.json", true, false, hardCodedSubjects, kIcons,
};

QString getSubjectIcon(const QString& subject) {
    return browser::subjectIconOf(kIcons, subject);
}
}  // namespace pyq_modified

PYQSubjectCardModified::PYQSubjectCardModified(const QString& subject, const ThemeData& theme,
                                               QWidget* parent)
    : browser::SubjectRow(subject, kIcons, theme, parent) {}

PYQTestCardModified::PYQTestCardModified(const QString& testName, const ThemeData& theme,
                                         QWidget* parent)
    : browser::TestRow(testName, theme, parent) {}

PYQTopicCardModified::PYQTopicCardModified(const TopicData& topic, const ThemeData& theme,
                                           QWidget* parent)
    : browser::TopicRow(
          topic, theme,
          [](const QString& name, const ThemeData& t) { return new PYQTestCardModified(name, t); },
          parent) {}

_PYQTopicScreenStateModified::_PYQTopicScreenStateModified(SubjectData subject, QWidget* parent)
    : browser::TopicScreenState(
          std::move(subject), pyq_modified::kKind,
          [](const TopicData& topic, const ThemeData& theme) {
              return new PYQTopicCardModified(topic, theme);
          },
          parent) {}

PYQTopicScreenModified::PYQTopicScreenModified(SubjectData subject, QWidget* parent)
    : QWidget(parent), state_(new _PYQTopicScreenStateModified(std::move(subject), this)) {
    setObjectName(QStringLiteral("PYQTopicScreenModified"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(state_);
}

_PYQSubjectScreenStateModified::_PYQSubjectScreenStateModified(QWidget* parent)
    : browser::SubjectScreenState(
          pyq_modified::kKind,
          [](const QString& subject, const ThemeData& theme) {
              return new PYQSubjectCardModified(subject, theme);
          },
          [](SubjectData subject) { return new PYQTopicScreenModified(std::move(subject)); },
          parent) {
    setObjectName(QStringLiteral("PYQSubjectScreenStateModified"));
    setActions({{"download", "Download",
                 [this] { startDetached(_download(), "Offering the download"); }}});
    start();
}

QCoro::Task<> _PYQSubjectScreenStateModified::_download() {
    const ThemeData theme = this->theme();
    auto asking = repository().showDownloadConfirmationDialog(this, theme);
    co_await std::move(asking);
}

PYQSubjectScreenModified::PYQSubjectScreenModified(QWidget* parent)
    : QWidget(parent), state_(new _PYQSubjectScreenStateModified(this)) {
    setObjectName(QStringLiteral("PYQSubjectScreenModified"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(state_);
}

void installPyqModified(AppRegistry& registry) {
    registry.addTile(QStringLiteral("PYQ Modified"), [] { return new PYQSubjectScreenModified; });
}

}  // namespace lumi
