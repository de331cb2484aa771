// The previous-year browser (test type "PYQ"), opened by the home tile "Prelims PYQ": nine
// subjects and the "Create Custom Test" card, their topics and tests from "assets/pyq.json",
// the search and download actions, and the custom random test.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>

#include <QCoro/QCoroTask>

#include "mcqs/question_map.h"
#include "pyq_random_test.h"
#include "subject_browser.h"
#include "test_checker.h"
#include "widgets/screen_dialog.h"

class QAbstractButton;
class QComboBox;

namespace lumi {

class AppRegistry;
class ModernDropdown;

namespace pyq {
// The subjects in screen order; the custom test takes its GS and CSAT lists from here.
inline constexpr std::array<const char*, 9> hardCodedSubjects = {
    "Ancient Medieval",         "Modern India",           "Indian Economy", "Indian Polity",
    "Ecology and Environment",  "Science and Technology", "Geography",      "CSAT Passages",
    "CSAT Maths and Reasoning",
};
extern const browser::BrowserKind kKind;
}  // namespace pyq

class PYQSubjectCard : public browser::SubjectRow {
    Q_OBJECT
  public:
    PYQSubjectCard(const QString& subject, const ThemeData& theme, QWidget* parent = nullptr);
    // The icon name for a subject, ignoring letter case; empty for any other name.
    static QString getSubjectIcon(const QString& subject);
};

// The last row of the subject list; a tap runs the action.
class RandomTestCard : public CardRow {
    Q_OBJECT
  public:
    RandomTestCard(std::function<void()> onTap, const ThemeData& theme, QWidget* parent = nullptr);
};

class PYQTestCard : public browser::TestRow {
    Q_OBJECT
  public:
    using TestRow::TestRow;
};

class PYQTopicCard : public browser::TopicRow {
    Q_OBJECT
  public:
    PYQTopicCard(const TopicData& topic, const ThemeData& theme, QWidget* parent = nullptr);
};

class _PYQTopicScreenState : public browser::TopicScreenState {
    Q_OBJECT
  public:
    explicit _PYQTopicScreenState(SubjectData subject, QWidget* parent = nullptr);
};

class PYQTopicScreen : public browser::StateScreen<_PYQTopicScreenState> {
    Q_OBJECT
  public:
    explicit PYQTopicScreen(SubjectData subject, QWidget* parent = nullptr);
};

// The custom test dialog: fresh choices every time it opens. "Start Test" hands the choice to
// the callback (and closes) only when a subject is chosen.
class RandomTestDialog : public QWidget {
    Q_OBJECT
  public:
    using Start = std::function<void(const random_test::Choice& choice)>;

    RandomTestDialog(ScreenDialog& dialog, const ThemeData& theme, Start start);

    const random_test::Choice& choice() const { return choice_; }
    QAbstractButton* modeButton(bool gs) const { return gs ? gsButton_ : csatButton_; }
    // The subject chips of the current mode, in order.
    QList<QAbstractButton*> subjectChips() const;
    QComboBox* rangeBox() const;
    QComboBox* countBox() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void redraw();

    ScreenDialog& dialog_;
    ThemeData theme_;
    Start start_;
    random_test::Choice choice_;
    QAbstractButton* gsButton_;
    QAbstractButton* csatButton_;
    QWidget* chips_;
    ModernDropdown* range_;
    ModernDropdown* count_;
};

class _PYQSubjectScreenState : public browser::SubjectScreenState {
    Q_OBJECT
  public:
    explicit _PYQSubjectScreenState(QWidget* parent = nullptr);

    TestChecker& checker() { return checker_; }

    // Opens the custom test dialog in the given theme over the screen.
    void _showRandomTestDialog(QWidget* context, const ThemeData& theme);
    // Builds the test from the stored questions and opens it in the player.
    QCoro::Task<> _startRandomTest(QStringList subjects, int startYear, int count, bool gs,
                                   QString range);
    static QString _generateTestName(const QStringList& subjects, bool gs, const QString& range);

    // The open custom test dialog, or null.
    ScreenDialog* randomTestDialog() const { return dialog_; }

  signals:
    // _startRandomTest has ended: with the player pushed, or with a message.
    void randomTestEnded(bool opened);

  private:
    QCoro::Task<> _download();

    TestChecker checker_;
    QPointer<ScreenDialog> dialog_;
};

class PYQSubjectScreen : public browser::StateScreen<_PYQSubjectScreenState> {
    Q_OBJECT
  public:
    explicit PYQSubjectScreen(QWidget* parent = nullptr);
};

// The home tile "Prelims PYQ".
void installPyqScreen(AppRegistry& registry);

}  // namespace lumi
