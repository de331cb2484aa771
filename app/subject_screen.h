// The test-series browser (test type "Test Series"), opened by the home tile "Test Series": seven
// subjects, their topics and tests from "assets/test.json" (read again at each subject tap), and
// the download action.
#pragma once

#include <QString>
#include <QWidget>

#include <array>

#include <QCoro/QCoroTask>

#include "subject_browser.h"

namespace lumi {

class AppRegistry;

namespace test_series {
inline constexpr std::array<const char*, 7> hardCodedSubjects = {
    "Modern India",  "Indian Polity",  "Indian Economy", "Geography", "Ecology and Environment",
    "Ancient India", "Medieval India",
};
extern const browser::BrowserKind kKind;
}  // namespace test_series

// The icon name for a subject, ignoring letter case; empty for any other name.
QString getSubjectIcon(const QString& subject);

// The catalogue's subject of that name, or the subject with no topics; fails when the
// catalogue cannot be read.
QCoro::Task<SubjectData> loadSubjectData(QString subject);

class SubjectCard : public browser::SubjectRow {
    Q_OBJECT
  public:
    SubjectCard(const QString& subject, const ThemeData& theme, QWidget* parent = nullptr);
};

class TestCard : public browser::TestRow {
    Q_OBJECT
  public:
    using TestRow::TestRow;
};

class TopicCard : public browser::TopicRow {
    Q_OBJECT
  public:
    TopicCard(const TopicData& topic, const ThemeData& theme, QWidget* parent = nullptr);
};

class _TopicScreenState : public browser::TopicScreenState {
    Q_OBJECT
  public:
    explicit _TopicScreenState(SubjectData subject, QWidget* parent = nullptr);
};

class TopicScreen : public browser::StateScreen<_TopicScreenState> {
    Q_OBJECT
  public:
    explicit TopicScreen(SubjectData subject, QWidget* parent = nullptr);
};

class _SubjectScreenState : public browser::SubjectScreenState {
    Q_OBJECT
  public:
    explicit _SubjectScreenState(QWidget* parent = nullptr);
};

class SubjectScreen : public browser::StateScreen<_SubjectScreenState> {
    Q_OBJECT
  public:
    explicit SubjectScreen(QWidget* parent = nullptr);
};

// The home tile "Test Series".
void installSubjectScreen(AppRegistry& registry);

}  // namespace lumi
