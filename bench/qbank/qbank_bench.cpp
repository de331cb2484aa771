// The question bank at scale: saving a whole downloaded bank into the encrypted tests store
// against SQLite's insert of the same rows, the completeness check over a full store, and how
// long the UI thread is kept from its events while a bank is downloaded, parsed and saved and the
// candidate's attempts are scored again. The CPU column is the whole process's, every thread.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "build_settings.h"
#include "encryption_manager.h"
#include "engine/binding.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "mcqs/test_result_service.h"
#include "synthetic_bank.h"
#include "test_checker.h"
#include "test_server.h"
#include "testhistory/processed_test_result.h"
#include "testhistory/processed_test_result_service.h"
#include "tests_repository.h"
#include "tests_repository_dialog.h"
#include "theme_provider.h"

namespace {

// Runs the task to its end on this thread's event loop.
template <typename T>
T run(QCoro::Task<T> task) {
    std::optional<T> result;
    bool done = false;
    QEventLoop loop;
    auto wrapper = [](QCoro::Task<T> t, std::optional<T>& out, bool& finished,
                      QEventLoop& l) -> QCoro::Task<> {
        out = co_await std::move(t);
        finished = true;
        l.quit();
    };
    auto running = wrapper(std::move(task), result, done, loop);
    if (!done) {
        loop.exec();
    }
    return std::move(*result);
}

void run(QCoro::Task<> task) {
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    run(wrapped(std::move(task)));
}

lumi::synthetic::BankSpec specFor(int questions) {
    lumi::synthetic::BankSpec spec;
    spec.questions = questions;
    return spec;
}

const std::vector<lumi::Test>& bank(int questions) {
    static std::vector<lumi::Test> tests;
    if (static_cast<int>(tests.size()) != questions) {
        tests.clear();
        const auto spec = specFor(questions);
        for (int i = 0; i < questions; ++i) {
            const auto q = lumi::synthetic::question(spec, i);
            tests.emplace_back(q.type, q.subject, q.topic, q.test, q.question, q.questionNumber,
                               q.options[0], q.options[1], q.options[2], q.options[3], q.answer,
                               q.explanation, q.year);
        }
    }
    return tests;
}

// A store of its own in a throw-away folder with the two boxes of the question bank open, as
// start-up leaves them.
struct BankStore {
    QTemporaryDir dir;
    lumi::store::Store store;
    std::optional<lumi::SecureStorage> keys;

    BankStore() {
        store.setHome(dir.path().toStdString());
        store.registerAdapter(std::make_shared<lumi::TestAdapter>());
        keys.emplace(dir.path() + "/keys.bin");
        const QString entry = QString::fromLatin1(lumi::kTestsKeyEntry);
        const auto key = run(lumi::EncryptionManager::getEncryptionKey(*keys, entry));
        lumi::store::OpenOptions encrypted;
        encrypted.recordType = lumi::kTestTypeId;
        encrypted.cipher = lumi::store::Store::makeCipher(key);
        run(store.openBox("tests-upsc", encrypted));
        run(store.openBox("testsIndex"));
    }

    lumi::TestsRepository repository() { return lumi::TestsRepository(store, *keys); }
};

void BM_SaveTests(benchmark::State& state) {
    const auto& tests = bank(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto home = std::make_unique<BankStore>();
        std::vector<lumi::Test> copy = tests;
        lumi::TestsRepository repository = home->repository();
        state.ResumeTiming();
        run(repository.saveTests(std::move(copy)));
        state.PauseTiming();
        if (home->store.box("tests-upsc").length() != state.range(0)) {
            state.SkipWithError("questions lost");
        }
        home.reset();
        state.ResumeTiming();
    }
}

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// The same rows into a fresh table in one transaction, without a sync at commit (the box has
// none either).
void BM_SqliteInsertAll(benchmark::State& state) {
    const auto& tests = bank(static_cast<int>(state.range(0)));
    // The text each row binds, made once: the box's codec converts per save, so this is
    // SQLite's advantage.
    std::vector<std::array<QByteArray, 13>> rows;
    rows.reserve(tests.size());
    for (const lumi::Test& test : tests) {
        std::array<QByteArray, 13> row;
        const auto fields = test.fields();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            row[f] = fields[f]->toUtf8();
        }
        rows.push_back(std::move(row));
    }
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QByteArray path = (dir.path() + "/tests.db").toUtf8();
        state.ResumeTiming();
        sqlite3* db = nullptr;
        check(sqlite3_open(path.constData(), &db), db);
        check(sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr), db);
        check(sqlite3_exec(db,
                           "CREATE TABLE tests (id INTEGER PRIMARY KEY, f0 TEXT, f1 TEXT, f2 TEXT, "
                           "f3 TEXT, f4 TEXT, f5 TEXT, f6 TEXT, f7 TEXT, f8 TEXT, f9 TEXT, "
                           "f10 TEXT, f11 TEXT, f12 TEXT)",
                           nullptr, nullptr, nullptr),
              db);
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db, "INSERT INTO tests VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1,
                                 &st, nullptr),
              db);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(i));
            for (int f = 0; f < 13; ++f) {
                const QByteArray& text = rows[i][static_cast<std::size_t>(f)];
                sqlite3_bind_text(st, f + 2, text.constData(), static_cast<int>(text.size()),
                                  SQLITE_STATIC);
            }
            check(sqlite3_step(st), db);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        sqlite3_close(db);
    }
}

// A full store and catalogues naming every one of its tests (2,500 at 50,000 questions).
void BM_CompletenessCheck(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    BankStore home;
    run(home.repository().saveTests(bank(n)));
    QTemporaryDir assets;
    const auto catalogues = lumi::synthetic::catalogueJson(specFor(n));
    const char* const names[] = {"test.json", "pyq.json", "pyqmo.json"};
    for (int i = 0; i < 3; ++i) {
        QFile file(assets.path() + "/" + names[i]);
        if (!file.open(QIODevice::WriteOnly) || file.write(catalogues[std::size_t(i)]) < 0) {
            state.SkipWithError("catalogues not written");
            return;
        }
    }
    engine::Binding::ensureInitialized().setAssetDirectory(assets.path());
    lumi::TestChecker checker(home.repository());
    for (auto _ : state) {
        if (!run(checker.areAllTestsDownloaded())) {
            state.SkipWithError("the check found the bank incomplete");
            break;
        }
    }
    state.counters["catalogue_tests"] = double(lumi::synthetic::tests(specFor(n)).size());
}

// The parts of that check: one pass over the store, and reading the three catalogues.
void BM_CompletenessCheckStorePass(benchmark::State& state) {
    BankStore home;
    run(home.repository().saveTests(bank(static_cast<int>(state.range(0)))));
    const lumi::store::Box& box = home.store.box("tests-upsc");
    for (auto _ : state) {
        benchmark::DoNotOptimize(lumi::storedTestsOf(box).size());
    }
}

void BM_CompletenessCheckCatalogues(benchmark::State& state) {
    QTemporaryDir assets;
    const auto catalogues = lumi::synthetic::catalogueJson(specFor(int(state.range(0))));
    const char* const names[] = {"test.json", "pyq.json", "pyqmo.json"};
    for (int i = 0; i < 3; ++i) {
        QFile file(assets.path() + "/" + names[i]);
        if (!file.open(QIODevice::WriteOnly) || file.write(catalogues[std::size_t(i)]) < 0) {
            state.SkipWithError("catalogues not written");
            return;
        }
    }
    engine::Binding::ensureInitialized().setAssetDirectory(assets.path());
    for (auto _ : state) {
        benchmark::DoNotOptimize(run(lumi::TestChecker::loadAllSubjectData()).size());
    }
}

// CPU time of the calling thread.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Attempts stored before the download, one for each of the bank's first tests, answering every
// question with the first option: the download scores them all again against the new questions.
constexpr int kStoredAttempts = 50;
constexpr int kQuestionsPerAttempt = 20;

void storeAttempts(const lumi::synthetic::BankSpec& spec) {
    const auto tests = lumi::synthetic::tests(spec);
    for (int t = 0; t < kStoredAttempts && t < static_cast<int>(tests.size()); ++t) {
        lumi::TestResult::Options options;
        for (int q = t * spec.questionsPerTest;
             q < t * spec.questionsPerTest + kQuestionsPerAttempt; ++q) {
            options.emplace_back(lumi::synthetic::question(spec, q).questionNumber,
                                 QStringLiteral("1"));
        }
        run(lumi::TestResultService::saveTestResult(std::make_shared<lumi::TestResult>(
            QString::number(1722470400000 + t), tests[std::size_t(t)].type,
            tests[std::size_t(t)].name, std::move(options), QStringLiteral("sent"))));
    }
}

// The whole bulk download of n questions from the local server with its dialog on screen, into
// a store holding the candidate's attempts, up to the end of scoring them again. A 2 ms timer
// stands for the dialog's drawing: the longest time between two of its ticks is the longest the
// UI thread was away from its events, while fetching and parsing, while saving and while
// scoring. Beside the wall time of that gap, the UI thread's own CPU time in it: on a loaded
// machine the wall gap also holds the time the thread waited for a core.
void BM_BulkDownloadStall(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    lumi::test::TestServer server(lumi::test::TestServer::Options{false});
    if (!server.ok() || !lumi::synthetic::writeBank(specFor(n), server.dataDir() + "/questions",
                                                    server.dataDir() + "/assets")) {
        state.SkipWithError("no server");
        return;
    }
    build_settings::overrideForTesting(server.settings());
    BankStore home;
    // The attempts and their scores in this store, as start-up leaves the services.
    run(lumi::TestResultService::init(home.store));
    run(lumi::ProcessedTestResultService::init(home.store));
    storeAttempts(specFor(n));
    lumi::store::Box& scores = home.store.box(lumi::kProcessedTestResultsBoxName);
    QWidget screen;
    lumi::applyTheme(&screen, lumi::lightTheme());
    screen.resize(900, 700);
    screen.show();

    struct Worst {
        double wall = 0;
        double cpu = 0;
        void add(double w, double c) {
            wall = std::max(wall, w);
            cpu = std::max(cpu, c);
        }
    };
    Worst fetch, save, scoring;
    double total = 0;
    double scoringMs = 0;
    for (auto _ : state) {
        run(scores.clear());
        bool scored = false;  // the download has returned; what follows is the scoring
        QElapsedTimer sinceTick;
        double cpuAtTick = threadCpuMs();
        QElapsedTimer overall;
        QTimer ticks;
        ticks.setInterval(2);
        const auto tick = [&] {
            const double wall = double(sinceTick.nsecsElapsed()) / 1e6;
            const double cpu = threadCpuMs() - cpuAtTick;
            sinceTick.restart();
            cpuAtTick = threadCpuMs();
            auto* dialog = screen.findChild<lumi::DownloadProgressDialog*>();
            const bool saving = dialog && dialog->viewState().subjectLine ==
                                              QLatin1String("All subjects downloaded");
            (scored ? scoring : saving ? save : fetch).add(wall, cpu);
        };
        QObject::connect(&ticks, &QTimer::timeout, tick);
        overall.start();
        sinceTick.start();
        ticks.start();
        const auto outcome =
            run(home.repository().downloadAllTests(&screen, lumi::lightTheme(), {}));
        ticks.stop();
        total = double(overall.nsecsElapsed()) / 1e6;
        if (outcome != lumi::DownloadOutcome::Saved) {
            state.SkipWithError("download failed");
            break;
        }
        // The gap up to the end of the save counts against the save.
        save.add(double(sinceTick.nsecsElapsed()) / 1e6, threadCpuMs() - cpuAtTick);
        // What scoring is left when the download returns; the scoring may also have run
        // within its last step, which then counts against the save.
        scored = true;
        QElapsedTimer scoringClock;
        scoringClock.start();
        constexpr qint64 kScoringDeadlineMs = 60000;
        sinceTick.restart();
        cpuAtTick = threadCpuMs();
        ticks.start();
        while (scores.length() < kStoredAttempts && scoringClock.elapsed() < kScoringDeadlineMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ticks.stop();
        scoringMs = double(scoringClock.nsecsElapsed()) / 1e6;
        if (scores.length() < kStoredAttempts) {
            state.SkipWithError("the attempts were not scored again in time");
            break;
        }
        // Every question an attempt answered is in the new bank, so none counts as unattempted.
        for (const lumi::store::Value& value : scores.values()) {
            const auto score = value.toRecordAs<lumi::ProcessedTestResult>();
            if (!score || score->unattempted != 0 ||
                score->correct + score->wrong != kQuestionsPerAttempt) {
                state.SkipWithError("an attempt was scored against questions the bank lacks");
                break;
            }
        }
        QEventLoop settle;
        QTimer::singleShot(1700, &settle, &QEventLoop::quit);
        settle.exec();
    }
    state.counters["max_stall_fetch_ms"] = fetch.wall;
    state.counters["max_stall_fetch_cpu_ms"] = fetch.cpu;
    state.counters["max_stall_save_ms"] = save.wall;
    state.counters["max_stall_save_cpu_ms"] = save.cpu;
    state.counters["max_stall_scoring_ms"] = scoring.wall;
    state.counters["max_stall_scoring_cpu_ms"] = scoring.cpu;
    state.counters["download_ms"] = total;
    state.counters["scoring_ms"] = scoringMs;
}

BENCHMARK(BM_SaveTests)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_SqliteInsertAll)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_CompletenessCheck)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_CompletenessCheckStorePass)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_CompletenessCheckCatalogues)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_BulkDownloadStall)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    // Offscreen unless told otherwise; the key file's protection key in a throw-away folder.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
