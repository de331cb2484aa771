/*
 * Holds the custom random test's logic apart from its widgets: which subjects and year ranges each
 * mode offers, how the dialog's choice changes, which stored questions a choice admits, how many
 * are drawn, and how the test is named. Every random step takes a std::mt19937_64 by reference.
 * The process-wide generator lives in a function-local optional that generator() fills from the
 * system on first use and seed() replaces, so seed must come before the draws it should fix. The
 * screen calls randomPool, then drawQuestions, questionMapsOf and generateTestName, in that order.
 */
#include "pyq_random_test.h"

#include <algorithm>
#include <optional>

#include "pyq_screen.h"

namespace lumi::random_test {

namespace {

// A function-local static, so the optional exists from the first call and is shared by generator
// and seed; empty means no generator has been made yet.
std::optional<std::mt19937_64>& storedGenerator() {
    static std::optional<std::mt19937_64> generator;
    return generator;
}

struct Keywords {
    const char* subject;
    std::array<const char*, 3> words;
};

// Looked up by exact subject name in nameKeywords; a subject without an entry contributes no
// keyword.
constexpr std::array<Keywords, 9> kKeywords = {{
    {"Ancient Medieval", {"Maurya", "Gupta", "Mughal"}},
    {"Modern India", {"Freedom", "Revolt", "Reform"}},
    {"Indian Economy", {"Fiscal", "Monetary", "Trade"}},
    {"Indian Polity", {"Constitution", "Governance", "Federalism"}},
    {"Ecology and Environment", {"Biodiversity", "Climate", "Conservation"}},
    {"Science and Technology", {"Space", "IT", "Biotech"}},
    {"Geography", {"Physical", "Economic", "Human"}},
    {"CSAT Passages", {"Comprehension", "Inference", "Analysis"}},
    {"CSAT Maths and Reasoning", {"Aptitude", "Logic", "Data"}},
}};

}  // namespace

std::mt19937_64& generator() {
    std::optional<std::mt19937_64>& stored = storedGenerator();
    if (!stored) {
        std::random_device device;
        // Two draws from the device combine into one 64-bit seed: the first is shifted into the
        // upper 32 bits and the second is XORed into the lower ones.
        const std::uint64_t high = device();
        stored.emplace((high << 32) ^ device());
    }
    return *stored;
}

void seed(std::uint64_t value) {
    // Replaces any generator already made, so later calls to generator() continue from this seed.
    storedGenerator().emplace(value);
}

QStringList yearRangesFor(bool gs) {
    if (gs) {
        return {QString::fromLatin1(kFullRange), QString::fromLatin1(kRecentRange)};
    }
    return {QString::fromLatin1(kRecentRange)};
}

QStringList subjectsFor(bool gs) {
    QStringList subjects;
    // With the nine subjects gsCount is 7, so GS gets indices 0 to 6 and CSAT gets the last two, 7
    // and 8.
    const std::size_t gsCount = pyq::hardCodedSubjects.size() - 2;
    for (std::size_t i = 0; i < pyq::hardCodedSubjects.size(); ++i) {
        if ((i < gsCount) == gs) {
            subjects.append(QString::fromUtf8(pyq::hardCodedSubjects[i]));
        }
    }
    return subjects;
}

int startYearOf(const QString& range) {
    // Any text but the full range, including an empty one, gives 2011.
    return range == QLatin1String(kFullRange) ? 1995 : 2011;
}

void Choice::chooseGs() {
    gs = true;
    subjects.clear();
}

void Choice::chooseCsat() {
    gs = false;
    subjects.clear();
    // Only GS offers the full range, so CSAT falls back to the recent one.
    if (range == QLatin1String(kFullRange)) {
        range = QString::fromLatin1(kRecentRange);
    }
}

void Choice::toggleSubject(const QString& subject, bool selected) {
    if (selected) {
        subjects.append(subject);
    } else {
        subjects.removeAll(subject);
    }
}

int yearOf(const QString& year) {
    bool ok = false;
    // Text such as "2019a" fails to parse and gives 0, which is below every start year, so
    // randomPool drops that question.
    const int value = year.toInt(&ok, 10);
    return ok ? value : 0;
}

TestList randomPool(const TestList& all, const QStringList& subjects, int startYear, bool gs) {
    TestList pool;
    for (const TestPtr& test : all) {
        if (test->type != QLatin1String("PYQ") || !subjects.contains(test->subject)) {
            continue;
        }
        const int year = yearOf(test->year);
        if (year < startYear || year > kLastYear) {
            continue;
        }
        // A subject starting with "CSAT" is kept only in CSAT mode, and any other subject only in
        // GS mode.
        if (test->subject.startsWith(QLatin1String("CSAT")) == gs) {
            continue;
        }
        pool.push_back(test);
    }
    return pool;
}

TestList drawQuestions(TestList pool, int count, std::mt19937_64& random) {
    std::shuffle(pool.begin(), pool.end(), random);
    // A negative count becomes 0, and a count larger than the pool keeps the whole pool; for
    // example, 40 shuffled questions with count 15 keep the first 15.
    pool.resize(std::min<std::size_t>(pool.size(), static_cast<std::size_t>(std::max(0, count))));
    // The second shuffle reorders only the kept questions, which gives their play order.
    std::shuffle(pool.begin(), pool.end(), random);
    return pool;
}

QuestionMaps questionMapsOf(const TestList& drawn) {
    QuestionMaps maps;
    maps.reserve(static_cast<qsizetype>(drawn.size()));
    for (const TestPtr& test : drawn) {
        maps.append(questionMapFromTest(*test, false));
    }
    return maps;
}

QStringList nameKeywords(const QStringList& subjects, std::mt19937_64& random) {
    QStringList keywords;
    for (const QString& subject : subjects) {
        const auto entry = std::find_if(kKeywords.begin(), kKeywords.end(), [&](const Keywords& k) {
            return subject == QLatin1String(k.subject);
        });
        if (entry == kKeywords.end()) {
            continue;
        }
        // Uniform over the entry's indices 0 to 2.
        std::uniform_int_distribution<std::size_t> pick(0, entry->words.size() - 1);
        keywords.append(QString::fromLatin1(entry->words[pick(random)]));
    }
    std::shuffle(keywords.begin(), keywords.end(), random);
    // Keeps at most three after the shuffle, so with more than three table subjects, which of them
    // appear is also random.
    return keywords.mid(0, 3);
}

QString generateTestName(const QStringList& subjects, bool gs, const QString& range,
                         std::mt19937_64& random, const QDate& date) {
    // For Geography and Indian Polity in GS with the full range on 5 March, the keywords Physical
    // and Constitution would give "RQA-GS Physical-Constitution 0503". With no table subject the
    // keyword part is empty, which leaves two blanks.
    const QString keywords = nameKeywords(subjects, random).join(QLatin1Char('-'));
    return QStringLiteral("RQ") +
           (range == QLatin1String(kFullRange) ? QStringLiteral("A") : QStringLiteral("B")) +
           QStringLiteral("-") + (gs ? QStringLiteral("GS") : QStringLiteral("CSAT")) +
           QLatin1Char(' ') + keywords + QLatin1Char(' ') + date.toString(QStringLiteral("ddMM"));
}

}  // namespace lumi::random_test
