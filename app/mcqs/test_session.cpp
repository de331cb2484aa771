/*
 * Pure rules and a small state holder behind the test screens, with no widgets. TestSession keeps
 * one answer slot and one visited flag per question, and the first question is marked visited on
 * creation. paletteCounts and paletteCellLook read those two lists. optionsMap turns the answers
 * into stored option positions. resultCounts, outcomeOf and the mark helpers judge an answer by
 * comparing its option text with the question's answer text.
 */
#include "mcqs/test_session.h"

#include <algorithm>
#include <cmath>

#include "mcqs/mcq_colours.h"

namespace lumi::player {

using namespace mcq_colour;

// The name is checked before the questions, so a CSAT name decides without a scan. Otherwise one
// question of either CSAT subject is enough: 100 questions with one "CSAT Passages" get 90 s each.
int secondsPerQuestion(const QString& testName, const QuestionMaps& questions) {
    if (testName.toLower().contains(QLatin1String("csat"))) {
        return kCsatSecondsPerQuestion;
    }
    for (const QuestionMap& question : questions) {
        if (question.subject == QLatin1String("CSAT Passages") ||
            question.subject == QLatin1String("CSAT Maths and Reasoning")) {
            return kCsatSecondsPerQuestion;
        }
    }
    return kSecondsPerQuestion;
}

// Clamps first, so negative input never prints a minus sign. For 3725 s, hours is 1, minutes is 62
// % 60 = 2 and the rest is 5, giving "1:02:05"; 725 s gives "12:05".
QString formatRemaining(qint64 seconds) {
    seconds = std::max<qint64>(0, seconds);
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds / 60) % 60;
    const qint64 rest = seconds % 60;
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (hours == 0) {
        return two(minutes) + QLatin1Char(':') + two(rest);
    }
    return QString::number(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(rest);
}

bool showsYear(const QString& testType) {
    return testType == QLatin1String("PYQ") || testType == QLatin1String("Modified PYQ");
}

void sortQuestionsByYear(QuestionMaps& questions) {
    // "2019" sorts before "2015". A year that does not parse counts as 0 and so falls below every
    // positive year. stable_sort keeps equal years in their incoming order.
    const auto yearOf = [](const QuestionMap& question) {
        bool ok = false;
        const qint64 year = question.year.toLongLong(&ok);
        return ok ? year : 0;
    };
    std::stable_sort(questions.begin(), questions.end(),
                     [&yearOf](const QuestionMap& a, const QuestionMap& b) {
                         return yearOf(a) > yearOf(b);
                     });
}

// An answer gets the 1-based position of the first option with equal text, e.g. a match with
// options[2] gives "3". A missing answer, or one matching no option, stays "0".
TestResult::Options optionsMap(const QuestionMaps& questions, const QStringList& answers) {
    TestResult::Options options;
    options.reserve(static_cast<std::size_t>(questions.size()));
    for (qsizetype i = 0; i < questions.size(); ++i) {
        const QuestionMap& question = questions[i];
        const QString answer = i < answers.size() ? answers[i] : QString();
        QString choice = QStringLiteral("0");
        if (!answer.isEmpty()) {
            for (std::size_t o = 0; o < question.options.size(); ++o) {
                if (question.options[o] == answer) {
                    choice = QString::number(o + 1);
                    break;
                }
            }
        }
        // A question number seen earlier is overwritten in place, so it keeps its first position
        // but takes the later choice.
        auto held = std::find_if(options.begin(), options.end(), [&question](const auto& entry) {
            return entry.first == question.questionNumber;
        });
        if (held != options.end()) {
            held->second = choice;
        } else {
            options.emplace_back(question.questionNumber, choice);
        }
    }
    return options;
}

// A negative count leaves both lists empty. answers_ and visited_ always have equal length, which
// the index-based methods rely on.
TestSession::TestSession(int questionCount)
    : visited_(static_cast<std::size_t>(std::max(0, questionCount)), false) {
    for (int i = 0; i < questionCount; ++i) {
        answers_.append(QString());
    }
    if (!visited_.empty()) {
        visited_[0] = true;
    }
}

// Requires at least one question, since current_ indexes answers_ directly.
void TestSession::selectAnswer(const QString& optionText) {
    answers_[current_] = optionText;
}

void TestSession::clearAnswer() {
    answers_[current_] = QString();
}

// next marks the new question visited but previous does not, so stepping back never changes the
// palette counts.
bool TestSession::next() {
    if (isLast()) {
        return false;
    }
    ++current_;
    visited_[static_cast<std::size_t>(current_)] = true;
    return true;
}

bool TestSession::previous() {
    if (isFirst()) {
        return false;
    }
    --current_;
    return true;
}

// An out-of-range index is ignored, leaving current_ and visited_ unchanged.
void TestSession::jumpTo(int index) {
    if (index < 0 || index >= count()) {
        return;
    }
    current_ = index;
    visited_[static_cast<std::size_t>(index)] = true;
}

// An answered question counts as attempted whether or not it was visited, and left counts every
// unvisited one. So an answered but unvisited question counts in both attempted and left. A
// visited list shorter than the answers treats the rest as unvisited.
PaletteCounts paletteCounts(const QStringList& answers, const std::vector<bool>& visited) {
    PaletteCounts counts;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const bool seen = static_cast<std::size_t>(i) < visited.size() && visited[i];
        if (!answers[i].isEmpty()) {
            ++counts.attempted;
        } else if (seen) {
            ++counts.skipped;
        }
        if (!seen) {
            ++counts.left;
        }
    }
    return counts;
}

CellLook paletteCellLook(int index, int current, const QStringList& answers,
                         const std::vector<bool>& visited, bool dark) {
    // The current question wins over every other rule, even when it is answered.
    if (index == current) {
        // A darker blue than the others' fills, so the white label reads on it.
        return {rgb(blue800), rgb(white), true, true};
    }
    if (index < answers.size() && !answers[index].isEmpty()) {
        return {rgb(green), inkOn(rgb(green)), false, false};
    }
    if (static_cast<std::size_t>(index) < visited.size() && visited[index]) {
        return {rgb(amber300), rgb(black), false, false};
    }
    return dark ? CellLook{rgb(grey600), rgb(white), false, false}
                : CellLook{rgb(grey300), rgb(black), false, false};
}

// Answers missing at the end count as unanswered. Correctness is exact text equality with the
// question's answer. For 5 correct and 3 wrong: 2 × 5 − 2/3 × 3 = 8.
ResultCounts resultCounts(const QuestionMaps& questions, const QStringList& answers) {
    ResultCounts counts;
    counts.total = static_cast<int>(questions.size());
    for (qsizetype i = 0; i < questions.size(); ++i) {
        const QString answer = i < answers.size() ? answers[i] : QString();
        if (answer.isEmpty()) {
            continue;
        }
        ++counts.attempted;
        if (answer == questions[i].answer) {
            ++counts.correct;
        } else {
            ++counts.wrong;
        }
    }
    counts.score = 2.0 * counts.correct - (2.0 / 3.0) * counts.wrong;
    return counts;
}

QString scoreText(double score) {
    QString text = QString::number(score, 'f', 2);
    // A small negative score such as −0.001 formats as "-0.00" and is rewritten as "0.00".
    if (text == QLatin1String("-0.00")) {
        text = QStringLiteral("0.00");
    }
    return text;
}

Outcome outcomeOf(const QString& answer, const QString& correct) {
    // An empty answer is skipped whatever the correct answer is.
    if (answer.isEmpty()) {
        return Outcome::skipped;
    }
    return answer == correct ? Outcome::right : Outcome::wrong;
}

QString outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::skipped:
            return QStringLiteral("Skipped");
        case Outcome::right:
            return QStringLiteral("Right");
        case Outcome::wrong:
            return QStringLiteral("Wrong");
    }
    return {};
}

// Chosen and correct gives a green tick, chosen alone a red cancel, and the unchosen correct
// option a yellow tick. Every other option gets a plain radio icon with an invalid colour, so the
// theme's default applies.
OptionMark optionMark(bool chosen, bool correct) {
    if (chosen && correct) {
        return {QStringLiteral("check_circle"), rgb(green700)};
    }
    if (chosen) {
        return {QStringLiteral("cancel"), rgb(red)};
    }
    if (correct) {
        return {QStringLiteral("check_circle"), rgb(yellow800)};
    }
    return {QStringLiteral("radio_button_unchecked"), QColor()};
}

QColor outcomeColour(Outcome outcome, bool dark) {
    switch (outcome) {
        case Outcome::right:
            return rgb(green400);
        case Outcome::wrong:
            return rgb(redAccent200);
        // Skipped falls through to the theme grey, the same greys as an unvisited palette cell.
        case Outcome::skipped:
            break;
    }
    return rgb(dark ? grey600 : grey300);
}

}  // namespace lumi::player
