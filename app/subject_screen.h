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
    "Modern India",            "Indian Polity", "Indian Economy", "Geography",
    "Ecology and Environment", "Ancient India", "Medieval India",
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
    TestCard(const QString& testName, const ThemeData& theme, QWidget* parent = nullptr);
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

class TopicScreen : public QWidget {
    Q_OBJECT
  public:
    explicit TopicScreen(SubjectData subject, QWidget* parent = nullptr);
    _TopicScreenState* state() const { return state_; }

  private:
    _TopicScreenState* state_;
};

class _SubjectScreenState : public browser::SubjectScreenState {
    Q_OBJECT
  public:
    explicit _SubjectScreenState(QWidget* parent = nullptr);

  private:
    QCoro::Task<> _download();
};

class SubjectScreen : public QWidget {
    Q_OBJECT
  public:
    explicit SubjectScreen(QWidget* parent = nullptr);
    _SubjectScreenState* state() const { return state_; }

  private:
    _SubjectScreenState* state_;
};

// The home tile "Test Series".
void installSubjectScreen(AppRegistry& registry);

}  // namespace lumi
