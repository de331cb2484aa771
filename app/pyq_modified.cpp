/*
 * Builds the modified previous-year browser as thin subclasses of the generic browser types. The
 * data file, test type and subject list come from the shared kKind, and the icons come from
 * kIcons. Each class only chooses, through browser::maker, which row or screen type the next level
 * creates: subject rows lead to the topic screen, and topic rows build PYQTestCardModified rows.
 */
#include "pyq_modified.h"

#include "app_registry.h"

namespace lumi {

namespace {

// One icon column serves both the subject rows and getSubjectIcon, so the two always give a
// subject the same icon.
constexpr browser::IconColumn kIcons = browser::IconColumn::previousYear;

}  // namespace

namespace pyq_modified {
// The subject and topic states both read this one object, so they use the same file and test type.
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

PYQTopicCardModified::PYQTopicCardModified(const TopicData& topic, const ThemeData& theme,
                                           QWidget* parent)
    : browser::TopicRow(topic, theme, browser::maker<PYQTestCardModified>, parent) {}

_PYQTopicScreenStateModified::_PYQTopicScreenStateModified(SubjectData subject, QWidget* parent)
    : browser::TopicScreenState(std::move(subject), pyq_modified::kKind,
                                browser::maker<PYQTopicCardModified>, parent) {}

PYQTopicScreenModified::PYQTopicScreenModified(SubjectData subject, QWidget* parent)
    : StateScreen("PYQTopicScreenModified", parent, std::move(subject)) {}

// start() runs last, after the object name and the download action are set.
_PYQSubjectScreenStateModified::_PYQSubjectScreenStateModified(QWidget* parent)
    : browser::SubjectScreenState(pyq_modified::kKind, browser::maker<PYQSubjectCardModified>,
                                  browser::maker<PYQTopicScreenModified>, parent) {
    setObjectName(QStringLiteral("PYQSubjectScreenStateModified"));
    setActions({downloadOffer()});
    start();
}

PYQSubjectScreenModified::PYQSubjectScreenModified(QWidget* parent)
    : StateScreen("PYQSubjectScreenModified", parent) {}

void installPyqModified(AppRegistry& registry) {
    registry.addTile(QStringLiteral("PYQ Modified"), [] { return new PYQSubjectScreenModified; });
}

}  // namespace lumi
