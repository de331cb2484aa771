// What the player, the results screen and the explanation viewer decide, kept apart from the
// widgets that show it: the countdown rules, the answers and visited flags of a running test,
// the palette's counts and colours, the options map of an attempt, the results and the marks.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

#include "mcqs/question_map.h"
#include "mcqs/test_result_service.h"

namespace lumi::player {

inline constexpr int kSecondsPerQuestion = 72;
inline constexpr int kCsatSecondsPerQuestion = 90;

// 90 s when the name holds "csat" in any case or a question is of a CSAT subject, else 72 s.
int secondsPerQuestion(const QString& testName, const QuestionMaps& questions);

// Two-digit minutes and seconds below an hour ("12:00"); from an hour on hours first
// ("1:00:00"). Negative times show as zero.
QString formatRemaining(qint64 seconds);

// Previous-year tests show the year after the question.
bool showsYear(const QString& testType);

// Newest year first; a year that is not a whole number counts as 0. Stable.
void sortQuestionsByYear(QuestionMaps& questions);

// Question number to the first matching option's position "1".."4", "0" for none; in play
// order, a repeated number keeping its first place and taking the later value.
TestResult::Options optionsMap(const QuestionMaps& questions, const QStringList& answers);

// The answers, current question and visited flags of a running test.
class TestSession {
  public:
    explicit TestSession(int questionCount);

    int count() const { return static_cast<int>(answers_.size()); }
    int current() const { return current_; }
    const QStringList& answers() const { return answers_; }
    const std::vector<bool>& visited() const { return visited_; }
    const QString& currentAnswer() const { return answers_[current_]; }
    bool isFirst() const { return current_ == 0; }
    bool isLast() const { return current_ == count() - 1; }

    void selectAnswer(const QString& optionText);
    void clearAnswer();
    // Makes the next question current and marks it visited; false on the last one.
    bool next();
    // Makes the preceding question current; visited flags stay as they are.
    bool previous();
    // A palette cell: that question becomes current and is marked visited.
    void jumpTo(int index);

  private:
    QStringList answers_;
    std::vector<bool> visited_;
    int current_ = 0;
};

struct PaletteCounts {
    int attempted = 0;  // non-empty answers
    int skipped = 0;    // visited, no answer
    int left = 0;       // not visited
};
PaletteCounts paletteCounts(const QStringList& answers, const std::vector<bool>& visited);

struct CellLook {
    QColor background;
    QColor label;
    bool bold = false;
    bool border = false;  // 1-pixel black
};
// The first rule that applies: current, answered, visited, otherwise grey by theme.
CellLook paletteCellLook(int index, int current, const QStringList& answers,
                         const std::vector<bool>& visited, bool dark);

struct ResultCounts {
    int total = 0;
    int attempted = 0;
    int correct = 0;
    int wrong = 0;
    double score = 0;  // 2 x correct - 2/3 x wrong
};
ResultCounts resultCounts(const QuestionMaps& questions, const QStringList& answers);
// Exactly two decimals; a score that rounds to zero reads "0.00".
QString scoreText(double score);

enum class Outcome { skipped, right, wrong };
Outcome outcomeOf(const QString& answer, const QString& correct);
QString outcomeName(Outcome outcome);  // "Skipped", "Right", "Wrong"

struct OptionMark {
    QString icon;   // icon name
    QColor colour;  // invalid: the theme's default
};
OptionMark optionMark(bool chosen, bool correct);

// The explanation panel's colour for an outcome.
QColor outcomeColour(Outcome outcome, bool dark);

}  // namespace lumi::player
