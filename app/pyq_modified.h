// The reworded previous-year browser (test type "Modified PYQ"), opened by the home tile
// "PYQ Modified": seven subjects, their topics and tests from "assets/pyqmo.json", and the
// download action.
#pragma once

#include <QString>
#include <QWidget>

#include <array>

#include "subject_browser.h"

namespace lumi {

class AppRegistry;

namespace pyq_modified {
inline constexpr std::array<const char*, 7> hardCodedSubjects = {
    "Ancient Medieval",        "Modern India",           "Indian Economy", "Indian Polity",
    "Ecology and Environment", "Science and Technology", "Geography",
};
extern const browser::BrowserKind kKind;

// The icon name for a subject, ignoring letter case; empty for any other name.
QString getSubjectIcon(const QString& subject);
}  // namespace pyq_modified

class PYQSubjectCardModified : public browser::SubjectRow {
    Q_OBJECT
  public:
    PYQSubjectCardModified(const QString& subject, const ThemeData& theme,
                           QWidget* parent = nullptr);
};

class PYQTestCardModified : public browser::TestRow {
    Q_OBJECT
  public:
    using TestRow::TestRow;
};

class PYQTopicCardModified : public browser::TopicRow {
    Q_OBJECT
  public:
    PYQTopicCardModified(const TopicData& topic, const ThemeData& theme, QWidget* parent = nullptr);
};

class _PYQTopicScreenStateModified : public browser::TopicScreenState {
    Q_OBJECT
  public:
    explicit _PYQTopicScreenStateModified(SubjectData subject, QWidget* parent = nullptr);
};

class PYQTopicScreenModified : public browser::StateScreen<_PYQTopicScreenStateModified> {
    Q_OBJECT
  public:
    explicit PYQTopicScreenModified(SubjectData subject, QWidget* parent = nullptr);
};

class _PYQSubjectScreenStateModified : public browser::SubjectScreenState {
    Q_OBJECT
  public:
    explicit _PYQSubjectScreenStateModified(QWidget* parent = nullptr);
};

class PYQSubjectScreenModified : public browser::StateScreen<_PYQSubjectScreenStateModified> {
    Q_OBJECT
  public:
    explicit PYQSubjectScreenModified(QWidget* parent = nullptr);
};

// The home tile "PYQ Modified".
void installPyqModified(AppRegistry& registry);

}  // namespace lumi
