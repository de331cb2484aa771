// The test player: plays one test against a countdown, with the question palette, and hands the
// answers to the submission, which replaces the player with the results screen.
//
// Opening it (the caller pushes it on its navigator and keeps nothing):
//   navigator->push(new McqTestScreen(name, type));            // loads the test itself
//   navigator->push(new McqTestScreen(name, "PYQ", maps));     // plays exactly these, in order
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "mcqs/question_map.h"
#include "mcqs/test_session.h"
#include "widgets/screen_dialog.h"
#include "widgets/scroll_column.h"

class QLabel;
class QScrollArea;
class QStackedLayout;
class QTimer;

namespace lumi {

struct ThemeData;
class TestSidebar;
class QuestionProgressCard;
class _McqTestScreenState;

namespace mcq {
class CircleButton;
class FilledButton;
class OptionCard;
class TextCard;
}  // namespace mcq

class McqTestScreen : public QWidget {
    Q_OBJECT
  public:
    struct Options {
        // Milliseconds of a steady clock for the countdown; unset: the system's steady clock.
        std::function<qint64()> clock;
    };

    // testType is "Test Series", "PYQ" or "Modified PYQ". Without questions the player fetches
    // the test from the content server, or falls back to the tests store sorted by year.
    McqTestScreen(QString testName, QString testType,
                  std::optional<QuestionMaps> questions = std::nullopt, Options options = {},
                  QWidget* parent = nullptr);

    const QString& testName() const { return testName_; }
    const QString& testType() const { return testType_; }
    const std::optional<QuestionMaps>& givenQuestions() const { return questions_; }
    _McqTestScreenState* state() const { return state_; }

  private:
    QString testName_;
    QString testType_;
    std::optional<QuestionMaps> questions_;
    _McqTestScreenState* state_;
};

class _McqTestScreenState : public QWidget {
    Q_OBJECT
  public:
    enum class Phase { loading, failed, running, submitting };

    _McqTestScreenState(McqTestScreen& screen, McqTestScreen::Options options);
    ~_McqTestScreenState() override;

    Phase phase() const { return phase_; }
    bool loading() const { return phase_ == Phase::loading; }
    bool failed() const { return phase_ == Phase::failed; }
    const QString& errorText() const { return errorText_; }
    // The questions in play order, once loaded.
    const QuestionMaps& questions() const { return _questions; }
    const player::TestSession* session() const { return session_.get(); }
    qint64 remainingSeconds() const { return remaining_; }
    bool paletteOpen() const { return paletteOpen_; }
    bool isDark() const { return dark_; }
    bool timerRunning() const;

    // Parts of the running screen (null before it is built).
    QuestionProgressCard* header() const { return header_; }
    TestSidebar* sidebar() const { return sidebar_; }
    mcq::CircleButton* paletteToggle() const { return toggle_; }
    mcq::TextCard* questionCard() const { return questionCard_; }
    const QList<mcq::OptionCard*>& optionCards() const { return optionCards_; }
    mcq::FilledButton* previousButton() const { return previous_; }
    mcq::FilledButton* clearButton() const { return clear_; }
    mcq::FilledButton* nextButton() const { return next_; }
    ScreenDialog* cancelDialog() const { return cancelDialog_; }

    void _selectAnswer(const QString& optionText);
    void _clearAnswer();
    void _nextQuestion();
    void _previousQuestion();
    void _jumpTo(int index);
    void _togglePalette();
    // The header's back arrow and the system back: asks, and leaves only on "Quit Test".
    QCoro::Task<> requestBack();
    // Stores, scores and sends the attempt, then shows the results. Runs once: later calls, from
    // the palette or the countdown, return at once.
    QCoro::Task<> _submitTest();
    QCoro::Task<bool> _showCancelTestDialog(const ThemeData& theme);

    // The questions of a test from the content server (10 s), which then replace that test in
    // the tests store in one batch; on any failure of the fetch (a reply holding a question
    // that cannot be played is one) those of the tests store, newest year first. Needs no
    // screen. Fails when neither has any.
    static QCoro::Task<QuestionMaps> _fetchData(QString testName, QString testType);
    // The stored questions of the test, in store order; fails with "No cached data available".
    static QuestionMaps _loadFromBox(const QString& testName, const QString& testType);
    static void _sortQuestions(QuestionMaps& questions);
    static QCoro::Task<bool> _isInternetConnected();

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QCoro::Task<> _loadQuestions();
    void _startTimer();
    void onTick();
    void scheduleTick();
    qint64 elapsedMs() const;
    void showFailed();
    void _buildMainContent();
    void refresh();
    void placeOverlays();
    void leave();

    McqTestScreen& screen_;
    McqTestScreen::Options options_;
    bool dark_ = false;
    Phase phase_ = Phase::loading;
    QString errorText_;
    QuestionMaps _questions;
    std::unique_ptr<player::TestSession> session_;
    bool paletteOpen_ = false;
    int shownIndex_ = -1;

    QTimer* timer_ = nullptr;
    qint64 startedAtMs_ = 0;
    qint64 totalSeconds_ = 0;
    qint64 remaining_ = 0;

    QStackedLayout* stack_;
    QWidget* running_ = nullptr;
    QuestionProgressCard* header_ = nullptr;
    ScrollColumn* scroll_ = nullptr;
    mcq::TextCard* questionCard_ = nullptr;
    QList<mcq::OptionCard*> optionCards_;
    mcq::FilledButton* previous_ = nullptr;
    mcq::FilledButton* clear_ = nullptr;
    mcq::FilledButton* next_ = nullptr;
    TestSidebar* sidebar_ = nullptr;
    mcq::CircleButton* toggle_ = nullptr;
    QPointer<ScreenDialog> cancelDialog_;
};

}  // namespace lumi
