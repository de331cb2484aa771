// Large synthetic question banks for benchmarks and scale tests: questions of realistic lengths
// (the sample bank's spread of question, option and explanation sizes), grouped into tests of
// the three types over the eleven download subjects, with catalogues that name every test.
// The same spec always gives the same bank. The texts are filler, never content.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace lumi::synthetic {

struct BankSpec {
    int questions = 50000;
    int questionsPerTest = 20;  // 50,000 questions make 2,500 tests
    std::uint32_t seed = 20240601;
};

// One question with the 13 fields the content server sends, in the server's key order.
struct Question {
    QString type, subject, topic, test, question, questionNumber;
    std::array<QString, 4> options;
    QString answer, explanation, year;
};

struct CatalogueTest {
    QString type, subject, topic, name;
};

// Question i of the bank (0 <= i < spec.questions).
Question question(const BankSpec& spec, int i);
// Every test of the bank, in bank order.
std::vector<CatalogueTest> tests(const BankSpec& spec);

// The question objects as a JSON array, as "/GetAllTest.php" sends them ("Year" a number for
// every other previous-year question, as the server does).
QByteArray questionsJson(const BankSpec& spec, int first, int count);
// The three catalogue assets (test.json, pyq.json, pyqmo.json) for the bank's tests.
std::array<QByteArray, 3> catalogueJson(const BankSpec& spec);

// Writes the bank as the local server's data (questionsDir/NNNN.json, at most 5,000 questions a
// file) and the catalogues into assetsDir. Returns false when a file cannot be written.
bool writeBank(const BankSpec& spec, const QString& questionsDir, const QString& assetsDir);

}  // namespace lumi::synthetic
