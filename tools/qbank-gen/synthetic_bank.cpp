/*
 * Builds the synthetic bank on demand from a BankSpec instead of storing it. testAt derives test
 * t's labels from its index alone, and question derives question i's texts from a Random stream
 * seeded by the spec seed and i. questionsJson turns a range of questions into a JSON array, and
 * catalogueJson groups every test into one nested catalogue per type. writeBank writes both kinds
 * of output as files. Each question is rebuilt from its index, so any slice matches the same
 * questions in the whole bank.
 */
#include "synthetic_bank.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <map>

namespace lumi::synthetic {

namespace {

// testAt moves to the next subject every ten tests, cycling through this list in order.
constexpr std::array<const char*, 11> kSubjects = {
    "Ancient India",           "Medieval India",         "Modern India",
    "Indian Polity",           "Indian Economy",         "Geography",
    "Ecology and Environment", "Science and Technology", "CSAT Maths and Reasoning",
    "CSAT Passages",           "Ancient Medieval",
};
constexpr std::array<const char*, 3> kTypes = {"Test Series", "PYQ", "Modified PYQ"};
constexpr int kTopicsPerSubject = 8;
// 50,000 questions make 10 files, 0000.json to 0009.json.
constexpr int kQuestionsPerFile = 5000;

// Words of the usual length of exam English, with a few texts beyond ASCII as the bank has.
constexpr std::array<const char*, 64> kWords = {
    "the",        "constitution", "of",         "India",       "article",   "which",
    "parliament", "state",        "policy",     "river",       "economy",   "monsoon",
    "act",        "supreme",      "court",      "following",   "statement", "correct",
    "consider",   "select",       "answer",     "using",       "code",      "given",
    "below",      "only",         "both",       "neither",     "nor",       "governor",
    "president",  "council",      "ministers",  "fiscal",      "deficit",   "reserve",
    "bank",       "inflation",    "plateau",    "delta",       "forest",    "species",
    "wetland",    "treaty",       "dynasty",    "inscription", "temple",    "revolt",
    "movement",   "congress",     "session",    "ratio",       "average",   "passage",
    "author",     "implies",      "assumption", "₹",           "राज्य",      "“sabha”",
    "district",   "panchayat",    "schedule",   "amendment",
};

// splitmix64: a fresh, well-mixed stream per question.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be positive; the modulo maps the 64-bit output onto 0 to n-1.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

// Adds whole words until the text reaches length UTF-16 units, so it can run one word over: for
// length 8, "the" and then " constitution" end at 16.
QString words(Random& random, int length) {
    QString text;
    text.reserve(length + 16);
    while (text.size() < length) {
        if (!text.isEmpty()) {
            text += QLatin1Char(' ');
        }
        text +=
            QString::fromUtf8(kWords[static_cast<std::size_t>(random.below(int(kWords.size())))]);
    }
    return text;
}

// Ceiling division: 41 questions at 20 per test give 3 tests, the last holding one question; a
// per-test value below 1 counts as 1.
int testCount(const BankSpec& spec) {
    const int per = std::max(1, spec.questionsPerTest);
    return (spec.questions + per - 1) / per;
}

// Labels depend only on t. For t = 123: kind 3 gives Test Series, subject 12 % 11 = 1 gives
// Medieval India, topic 123 / 110 % 8 + 1 = 2, and the name is "Synthetic Test 00124".
CatalogueTest testAt(int t) {
    CatalogueTest test;
    // Half the tests are test series, three in ten previous-year, two in ten reworded.
    const int kind = t % 10;
    test.type = QString::fromLatin1(kTypes[kind < 5 ? 0 : kind < 8 ? 1 : 2]);
    const int subject = (t / 10) % int(kSubjects.size());
    test.subject = QString::fromLatin1(kSubjects[static_cast<std::size_t>(subject)]);
    // The topic changes every 110 tests, one full pass through the 11 subjects.
    test.topic = test.subject + QStringLiteral(" Topic ") +
                 QString::number((t / 110) % kTopicsPerSubject + 1);
    test.name = QStringLiteral("Synthetic Test %1").arg(t + 1, 5, 10, QLatin1Char('0'));
    return test;
}

}  // namespace

// Built from the same testCount and testAt as the questions use, so the list matches the test each
// question names.
std::vector<CatalogueTest> tests(const BankSpec& spec) {
    std::vector<CatalogueTest> all;
    const int count = testCount(spec);
    all.reserve(static_cast<std::size_t>(count));
    for (int t = 0; t < count; ++t) {
        all.push_back(testAt(t));
    }
    return all;
}

Question question(const BankSpec& spec, int i) {
    // Uses the same divisor as testCount, so question i falls in a test that the catalogues list.
    const int t = i / std::max(1, spec.questionsPerTest);
    const CatalogueTest test = testAt(t);
    // A stream per question lets question i be built without the ones before it; the draws below
    // run in a fixed order, and reordering them changes every text for a seed.
    Random random{spec.seed * 0x100000001B3ull + static_cast<std::uint64_t>(i)};
    Question q;
    q.type = test.type;
    q.subject = test.subject;
    q.topic = test.topic;
    q.test = test.name;
    // The target length is 120 to 599 characters before the question mark.
    q.question = words(random, 120 + random.below(480)) + QLatin1Char('?');
    q.questionNumber = QString::number(100000 + i);
    for (int k = 0; k < 4; ++k) {
        // A number at the end keeps the four options distinct.
        q.options[static_cast<std::size_t>(k)] =
            words(random, 8 + random.below(110)) + QLatin1Char(' ') + QString::number(k + 1);
    }
    // The answer is a copy of one option's text, not its index.
    q.answer = q.options[static_cast<std::size_t>(random.below(4))];
    // Nine questions in ten get an explanation with a target length of 150 to 1,199 characters.
    if (random.below(10) != 0) {
        q.explanation = words(random, 150 + random.below(1050)) + QLatin1Char('.');
    }
    // Only previous-year and reworded tests get a year: 2011 to 2024 for CSAT subjects, 1995 to
    // 2024 for the rest.
    if (test.type != QLatin1String(kTypes[0])) {
        const bool csat = test.subject.startsWith(QLatin1String("CSAT"));
        q.year = QString::number(csat ? 2011 + random.below(14) : 1995 + random.below(30));
    }
    return q;
}

QByteArray questionsJson(const BankSpec& spec, int first, int count) {
    QJsonArray array;
    // end is clamped to the bank size, so a range that starts at or past the end gives an empty
    // array.
    const int end = std::min(spec.questions, first + count);
    for (int i = first; i < end; ++i) {
        const Question q = question(spec, i);
        QJsonObject object{
            {QStringLiteral("Type"), q.type},     {QStringLiteral("Sub"), q.subject},
            {QStringLiteral("Topic"), q.topic},   {QStringLiteral("Test"), q.test},
            {QStringLiteral("Q"), q.question},    {QStringLiteral("Qno"), q.questionNumber},
            {QStringLiteral("O1"), q.options[0]}, {QStringLiteral("O2"), q.options[1]},
            {QStringLiteral("O3"), q.options[2]}, {QStringLiteral("O4"), q.options[3]},
            {QStringLiteral("CO"), q.answer},
        };
        if (!q.explanation.isEmpty()) {
            object.insert(QStringLiteral("Exp"), q.explanation);
        }
        // Test series questions get an explicit null; the others alternate by index between a
        // number (even i) and a string (odd i).
        if (q.year.isEmpty()) {
            object.insert(QStringLiteral("Year"), QJsonValue::Null);
        } else if (i % 2 == 0) {
            object.insert(QStringLiteral("Year"), q.year.toInt());
        } else {
            object.insert(QStringLiteral("Year"), q.year);
        }
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Walks the tests once, so each tests list is in bank order; the output index follows kTypes, and
// writeBank pairs it with test.json, pyq.json and pyqmo.json.
std::array<QByteArray, 3> catalogueJson(const BankSpec& spec) {
    // type -> subject -> topic -> names, each level in the order first met.
    struct Topic {
        QString name;
        QJsonArray tests;
    };
    struct Subject {
        QString name;
        std::vector<Topic> topics;
    };
    std::array<std::vector<Subject>, 3> byType;
    for (const CatalogueTest& test : tests(spec)) {
        // Always found, because testAt only assigns values taken from kTypes.
        const auto type = std::find(kTypes.begin(), kTypes.end(), test.type) - kTypes.begin();
        auto& subjects = byType[static_cast<std::size_t>(type)];
        // Linear searches are enough: a type holds at most 11 subjects, and each subject at most 8
        // topics.
        auto subject = std::find_if(subjects.begin(), subjects.end(),
                                    [&](const Subject& s) { return s.name == test.subject; });
        if (subject == subjects.end()) {
            subject = subjects.insert(subjects.end(), Subject{test.subject, {}});
        }
        auto topic = std::find_if(subject->topics.begin(), subject->topics.end(),
                                  [&](const Topic& t) { return t.name == test.topic; });
        if (topic == subject->topics.end()) {
            topic = subject->topics.insert(subject->topics.end(), Topic{test.topic, {}});
        }
        topic->tests.append(test.name);
    }
    std::array<QByteArray, 3> out;
    for (std::size_t type = 0; type < byType.size(); ++type) {
        QJsonArray catalogue;
        for (const Subject& subject : byType[type]) {
            QJsonArray topics;
            for (const Topic& topic : subject.topics) {
                topics.append(QJsonObject{{QStringLiteral("name"), topic.name},
                                          {QStringLiteral("tests"), topic.tests}});
            }
            catalogue.append(QJsonObject{{QStringLiteral("subject"), subject.name},
                                         {QStringLiteral("topics"), topics}});
        }
        out[type] = QJsonDocument(catalogue).toJson(QJsonDocument::Compact);
    }
    return out;
}

namespace {

// QSaveFile writes to a temporary file and commit replaces the target, so a failed write leaves
// any earlier file at path as it was.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

// Stops at the first file that fails and leaves the files already written in place.
bool writeBank(const BankSpec& spec, const QString& questionsDir, const QString& assetsDir) {
    if (!QDir().mkpath(questionsDir) || !QDir().mkpath(assetsDir)) {
        return false;
    }
    // With no questions no question file is written, but the three catalogues still are, each an
    // empty array.
    for (int first = 0, file = 0; first < spec.questions; first += kQuestionsPerFile, ++file) {
        const QString name = QStringLiteral("%1.json").arg(file, 4, 10, QLatin1Char('0'));
        if (!writeFile(QDir(questionsDir).filePath(name),
                       questionsJson(spec, first, kQuestionsPerFile))) {
            return false;
        }
    }
    const std::array<QByteArray, 3> catalogues = catalogueJson(spec);
    const std::array<const char*, 3> names = {"test.json", "pyq.json", "pyqmo.json"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!writeFile(QDir(assetsDir).filePath(QLatin1String(names[i])), catalogues[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace lumi::synthetic
