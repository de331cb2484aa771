// The results of a test just submitted: the counts, the score 2 x right - 2/3 x wrong, the way
// to the explanations and back to where the test was started. Shown in place of the player.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "mcqs/question_map.h"
#include "mcqs/test_session.h"

namespace lumi {

struct ThemeData;
class ScreenDialog;
class SettingsView;

class TestResultsScreen : public QWidget {
    Q_OBJECT
  public:
    // answers: the chosen option's text per question, "" for none, in play order.
    TestResultsScreen(QuestionMaps questions, QStringList answers, QString testType,
                      QWidget* parent = nullptr);
    // A question still open is answered "no" first, so its waiting ends while the screen is
    // whole.
    ~TestResultsScreen() override;

    const QuestionMaps& questions() const { return questions_; }
    const QStringList& answers() const { return answers_; }
    const QString& testType() const { return testType_; }
    SettingsView* view() const { return view_; }

    int _getAttemptedQuestionsCount() const { return counts_.attempted; }
    int _getCorrectAnswersCount() const { return counts_.correct; }
    int _getWrongAnswersCount() const { return counts_.wrong; }
    double _calculateScore() const { return counts_.score; }

    // Asks "Quit Test"; true when the candidate chose to leave.
    QCoro::Task<bool> _onWillPop(const ThemeData& theme);
    // The back arrow and the system back: ask, then leave on yes.
    QCoro::Task<> requestBack();
    void _navigateToExplanation();
    void _navigateToNewTest();

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* build(const ThemeData& theme);
    QWidget* _buildResultRow(const QString& label, const QString& value, const QColor& colour,
                             const QColor& ink);

    QuestionMaps questions_;
    QStringList answers_;
    QString testType_;
    player::ResultCounts counts_;
    SettingsView* view_;
    bool asking_ = false;
    QPointer<ScreenDialog> quitDialog_;  // the "Quit Test" question while it is open
};

}  // namespace lumi
