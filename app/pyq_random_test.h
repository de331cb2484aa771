// The custom random test without its dialog: the choices, the pool of stored previous-year
// questions a choice admits, the draw, and the generated test name. Every random choice comes
// from one generator that a test can seed.
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <random>

#include "mcqs/question_map.h"
#include "tests_repository.h"

namespace lumi {

namespace random_test {

// The process's generator for the random test; seeded from the system at first use.
std::mt19937_64& generator();
// Restarts the generator from a known seed (tests).
void seed(std::uint64_t value);

inline constexpr const char* kFullRange = "1995 - 2024";
inline constexpr const char* kRecentRange = "2011 - 2024";
inline constexpr int kLastYear = 2024;
inline constexpr std::array<int, 3> kQuestionCounts = {15, 20, 25};

// The year ranges a mode offers, in the drop-down's order.
QStringList yearRangesFor(bool gs);
// The subjects a mode offers: the previous-year subjects but the last two for GS, those two
// for CSAT.
QStringList subjectsFor(bool gs);
// 1995 for the full range, 2011 otherwise.
int startYearOf(const QString& range);

// The dialog's choices, as they stand when it opens.
struct Choice {
    bool gs = true;
    QStringList subjects;  // in the order chosen
    QString range = QString::fromLatin1(kRecentRange);
    int count = 15;

    // "GS" and "CSAT" both empty the subjects; CSAT cannot keep the full range.
    void chooseGs();
    void chooseCsat();
    // Selecting appends the subject, deselecting removes it.
    void toggleSubject(const QString& subject, bool selected);
};

// The year of a question read as a decimal integer; 0 when the text is not one.
int yearOf(const QString& year);

// The stored questions the choice admits, in store order: previous-year questions of a chosen
// subject, of a year from startYear to 2024, and of the mode's paper.
TestList randomPool(const TestList& all, const QStringList& subjects, int startYear, bool gs);

// Shuffles the pool, takes count from the front and puts those in a random order.
TestList drawQuestions(TestList pool, int count, std::mt19937_64& random);

// The question maps handed to the player, without the test type.
QuestionMaps questionMapsOf(const TestList& drawn);

// One keyword per chosen subject of the table (drawn from its three), shuffled, at most three
// kept.
QStringList nameKeywords(const QStringList& subjects, std::mt19937_64& random);

// "RQ", "A" for the full range or "B", "-", "GS" or "CSAT", a blank, the keywords joined with
// "-", a blank and the day and month of date as DDMM.
QString generateTestName(const QStringList& subjects, bool gs, const QString& range,
                         std::mt19937_64& random, const QDate& date);

}  // namespace random_test

}  // namespace lumi
