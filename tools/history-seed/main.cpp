// history-seed --bank DIR --home DIR [--attempts N]
// Writes N attempts (default 64) over the last seven months into the store at DIR (the
// program's application-support folder), each scored against the questions of the bank folder
// DIR/questions/*.json as the program scores them, so the dashboard has a history to show.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>
#include <map>
#include <random>

#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "mcqs/test_result_service.h"
#include "testhistory/processed_test_result_service.h"
#include "tests_repository.h"

namespace {

using namespace lumi;

// The position "1".."4" of the correct option, "1" when the answer matches none.
int correctPosition(const Test& question) {
    // Options are compared with the answer as exact strings, so an answer differing in case or
    // spacing from every option falls back to position 1.
    const QString* options[] = {&question.option1, &question.option2, &question.option3,
                                &question.option4};
    for (int i = 0; i < 4; ++i) {
        if (*options[i] == question.answer) {
            return i + 1;
        }
    }
    return 1;
}

// Groups the questions into one test per (type, test name) pair and indexes them by question
// number for scoring. It then opens the two boxes and writes one raw and one processed record per
// attempt under the same key. Returns 1 when no question was read, else 0.
QCoro::Task<int> seed(QString bank, QString home, int count) {
    std::map<std::pair<QString, QString>, std::vector<TestPtr>> tests;  // (type, name)
    std::map<QString, TestPtr> byNumber;
    const QDir folder(QDir(bank).filePath(QStringLiteral("questions")));
    // Files are read in name order. An unreadable file is skipped, and a file that is not a JSON
    // array adds nothing.
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
            auto test = std::make_shared<Test>(Test::fromJson(value.toObject()));
            tests[{test->type, test->testName}].push_back(test);
            // emplace keeps the first question with a given number; a later duplicate stays in its
            // test but is never found by the scoring lookup.
            byNumber.emplace(test->questionNumber, test);
        }
    }
    if (tests.empty()) {
        std::fprintf(stderr, "no questions under %s\n", qPrintable(folder.path()));
        co_return 1;
    }

    // Both adapters are registered before either box is opened, and each box is opened with the
    // record type it will hold.
    store::Store store;
    store.setHome(home.toStdString());
    store.registerAdapter(std::make_shared<TestResultAdapter>());
    store.registerAdapter(std::make_shared<ProcessedTestResultAdapter>());
    store::OpenOptions attemptsOptions;
    attemptsOptions.recordType = TestResult::kTypeId;
    store::Box* attempts = co_await store.openBox(kTestResultsBoxName, attemptsOptions);
    store::OpenOptions processedOptions;
    processedOptions.recordType = ProcessedTestResult::kTypeId;
    store::Box* processed = co_await store.openBox(kProcessedTestResultsBoxName, processedOptions);

    // A fixed seed gives the same tests, choices and offsets for the same bank and count; the ids
    // still move with the current time.
    std::mt19937_64 random(20240601);
    // Copied out of the map so a test can be picked by index; the keys come out sorted by (type,
    // name).
    std::vector<std::pair<QString, QString>> keys;
    for (const auto& [key, questions] : tests) {
        keys.push_back(key);
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Computed in 64-bit arithmetic: 210 days is 18 144 000 000 ms, which is beyond the range of
    // int.
    const qint64 span = 210LL * 24 * 3600 * 1000;  // seven months
    for (int i = 0; i < count; ++i) {
        const auto& key = keys[random() % keys.size()];
        // The first attempts fall in the current month, so the default filter shows some.
        const qint64 back = i < count / 4 ? static_cast<qint64>(random() % (8LL * 24 * 3600 * 1000))
                                          : static_cast<qint64>(random() % span);
        // The id is the attempt's time in milliseconds, so two attempts given the same offset
        // share an id and reuse the same key in both boxes.
        const QString id = QString::number(now - back);
        TestResult::Options options;
        for (const TestPtr& question : tests[key]) {
            // Picks 0..5 (60%) choose the correct position, 6..8 (30%) a random position 1..4 that
            // can also be correct, and 9 (10%) gives "0".
            const int pick = static_cast<int>(random() % 10);
            // Mostly right, sometimes wrong, now and then left out.
            const QString choice =
                pick < 6 ? QString::number(correctPosition(*question))
                         : (pick < 9 ? QString::number(1 + random() % 4) : QStringLiteral("0"));
            options.emplace_back(question->questionNumber, choice);
        }
        // scoreAttempt resolves each chosen question through this lookup; an unknown number yields
        // a null TestPtr.
        const AttemptScore score = scoreAttempt(options, [&byNumber](const QString& number) {
            const auto found = byNumber.find(number);
            return found == byNumber.end() ? TestPtr() : found->second;
        });
        // Each attempt is stored with the synced status constant.
        auto attempt = std::make_shared<TestResult>(id, key.first, key.second, options,
                                                    QString::fromLatin1(test_status::synced));
        co_await attempts->put(store::Key(id), store::Value(attempt));
        // Stamped with the same moment as the id, read as local time.
        auto result = std::make_shared<ProcessedTestResult>(
            id, QDateTime::fromMSecsSinceEpoch(now - back, Qt::LocalTime), score.correct,
            score.wrong, score.unattempted, key.first, score.subject, key.second);
        co_await processed->put(store::Key(id), store::Value(result));
    }
    std::printf("%d attempts written to %s\n", count, qPrintable(home));
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption bank(QStringLiteral("bank"), QStringLiteral("Bank folder."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption home(QStringLiteral("home"), QStringLiteral("Store folder."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption count(QStringLiteral("attempts"), QStringLiteral("Attempts."),
                                   QStringLiteral("N"), QStringLiteral("64"));
    parser.addOptions({bank, home, count});
    parser.process(app);
    bool ok = false;
    const int attempts = parser.value(count).toInt(&ok);
    // Empty paths, a non-numeric --attempts or a negative count print the usage and return 2. A
    // count of 0 is accepted and writes no attempts.
    if (parser.value(bank).isEmpty() || parser.value(home).isEmpty() || !ok || attempts < 0) {
        std::fprintf(stderr, "usage: history-seed --bank DIR --home DIR [--attempts N]\n");
        return 2;
    }
    int code = 1;
    // code keeps 1 when seed throws. exit() then ends app.exec(), and main returns code.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            code = co_await seed(parser.value(bank), parser.value(home), attempts);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        QCoreApplication::exit(code);
    };
    // Deferred until app.exec() runs, because QCoreApplication::exit does nothing while no event
    // loop is running.
    QTimer::singleShot(0, [&] { run(); });
    app.exec();
    return code;
}
