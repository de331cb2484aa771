// The player's costs at the size of a full question bank: scoring one attempt, catching up on
// unscored attempts, starting a test from the tests store, and the longest stall of the event
// loop while a test is submitted. Run offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/player_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>
#include <random>
#include <vector>

#include <QCoro/QCoroTask>

#include "bench_support.h"
#include "build_settings.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "mcqs/mcq_test_screen.h"
#include "mcqs/tests_store_index.h"
#include "mcqs/test_result_service.h"
#include "mcqs/test_submission.h"
#include "testhistory/processed_test_result_service.h"
#include "tests_repository.h"

namespace {

using namespace lumi;

// Each generated attempt answers this many questions, and BM_StartTestFromStore expects a started
// test to hold this many, which matches the 100 questions the Bank puts under each test name.
constexpr int kAnswers = 100;
// The Bank assigns these six subjects to questions in turn by index modulo 6, so question 7 gets
// "Modern India".
const char* const kSubjects[] = {"Ancient India", "Modern India", "Indian Polity",
                                 "Indian Economy", "Geography", "Science and Technology"};

using lumi::bench::run;

// Builds filler text of exactly length characters by appending random vocabulary words until the
// text is long enough, then cutting the excess. A length of 0 gives an empty string, and a seeded
// generator makes the output repeatable.
QString words(std::mt19937& random, int length) {
    static const char* vocabulary[] = {"the ",    "constitution ", "of ",     "india ",
                                       "article ", "which ",        "river ",  "policy ",
                                       "monsoon ", "economy ",      "act ",    "court "};
    QString text;
    while (text.size() < length) {
        // The 12 here must match the vocabulary's size, or words added to the list are never
        // picked.
        text += QLatin1String(vocabulary[random() % 12]);
    }
    // The cut can fall mid-word.
    text.truncate(length);
    return text;
}

// The application's store in a temporary home with a tests store of n questions (tests of 100
// questions each, numbers unique), the attempts and the processed results.
class Bank {
  public:
    // Keeps one Bank per process and rebuilds it only when a different size is requested, so
    // benchmarks of the same size share the filled store instead of repeating the setup. Replacing
    // the Bank destroys the old one, along with its temporary home.
    static Bank& of(int n) {
        static std::unique_ptr<Bank> bank;
        if (!bank || bank->size_ != n) {
            bank.reset(new Bank(n));
        }
        return *bank;
    }

    store::Box& tests() { return *tests_; }
    store::Box& attempts() { return *attempts_; }
    store::Box& processed() { return *processed_; }
    int size() const { return size_; }

    // Builds an unsaved attempt with kAnswers options. Each option names a random question number
    // in [0, size) and a random choice in [0, 5), and question numbers may repeat within one
    // attempt.
    std::shared_ptr<TestResult> attempt(std::int64_t id, std::mt19937& random) const {
        TestResult::Options options;
        for (int i = 0; i < kAnswers; ++i) {
            options.emplace_back(QString::number(random() % size_),
                                 QString::number(random() % 5));
        }
        return std::make_shared<TestResult>(QString::number(id), QStringLiteral("Test Series"),
                                            QStringLiteral("Mixed"), std::move(options),
                                            QStringLiteral("offline"));
    }

  private:
    // Adapters are registered only if their type id is still free, because the store is a
    // process-wide instance that outlives a rebuilt Bank and may already hold them.
    explicit Bank(int n) : size_(n) {
        store::Store& store = store::Store::instance();
        // home_ is declared after size_, so its temporary folder already exists when this body
        // runs.
        store.setHome(home_.path().toStdString());
        if (!store.isTaken(kTestTypeId)) {
            store.registerAdapter(std::make_shared<TestAdapter>());
        }
        if (!store.isTaken(TestResult::kTypeId)) {
            store.registerAdapter(std::make_shared<TestResultAdapter>());
        }
        if (!store.isTaken(ProcessedTestResult::kTypeId)) {
            store.registerAdapter(std::make_shared<ProcessedTestResultAdapter>());
        }
        store::OpenOptions tests;
        tests.recordType = kTestTypeId;
        // A freshly generated key encrypts the tests box on every build.
        tests.cipher = store::Store::makeCipher(store::Store::generateSecureKey());
        tests_ = run(store.openBox("tests-upsc", tests));
        // The box is cleared in case it already holds records when it opens.
        run(tests_->clear());
        // A fixed seed keeps the bank's content identical from run to run.
        std::mt19937 random(7);
        std::vector<store::Value> values;
        values.reserve(n);
        for (int i = 0; i < n; ++i) {
            const QString options[] = {words(random, 40), words(random, 45), words(random, 38),
                                       words(random, 50)};
            // Question i gets number i and test name "Test i/100", so questions 0 to 99 form "Test
            // 0" and 100 to 199 form "Test 1". The year cycles from 1995 to 2024, and the answer
            // is one of the four options.
            values.emplace_back(std::make_shared<Test>(
                QStringLiteral("Test Series"), QString::fromLatin1(kSubjects[i % 6]),
                QStringLiteral("Topic"), QStringLiteral("Test %1").arg(i / 100),
                words(random, 220), QString::number(i), options[0], options[1], options[2],
                options[3], options[random() % 4], words(random, 450),
                QString::number(1995 + i % 30)));
        }
        run(tests_->addAll(std::move(values)));
        store::OpenOptions attempts;
        attempts.recordType = TestResult::kTypeId;
        attempts_ = run(store.openBox(kTestResultsBoxName, attempts));
        store::OpenOptions processed;
        processed.recordType = ProcessedTestResult::kTypeId;
        processed_ = run(store.openBox(kProcessedTestResultsBoxName, processed));
        run(ProcessedTestResultService::init());
        // The index is built once, by the first lookup after the store opens.
        TestsStoreIndex::of(*tests_);
    }

    int size_;
    QTemporaryDir home_;
    // These point into boxes the store owns and are non-null once the constructor returns.
    store::Box* tests_ = nullptr;
    store::Box* attempts_ = nullptr;
    store::Box* processed_ = nullptr;
};

void BM_ProcessAttempt(benchmark::State& state) {
    Bank& bank = Bank::of(static_cast<int>(state.range(0)));
    std::mt19937 random(11);
    std::int64_t id = 1722470400000;
    for (auto _ : state) {
        // Building the attempt is left out of the timing, so only scoring and saving one attempt
        // is measured. Each attempt gets a new id.
        state.PauseTiming();
        std::shared_ptr<const TestResult> attempt = bank.attempt(++id, random);
        state.ResumeTiming();
        auto result = run(ProcessedTestResultService::processAndSaveTestResult(attempt));
        benchmark::DoNotOptimize(result);
    }
    // Emptying the processed box lets later benchmarks start without these results.
    run(bank.processed().clear());
}

void BM_UpdateProcessedResults(benchmark::State& state) {
    Bank& bank = Bank::of(50000);
    std::mt19937 random(13);
    run(bank.attempts().clear());
    std::int64_t id = 1722470400000;
    for (int i = 0; i < state.range(0); ++i) {
        // These saves happen before the timed loop, so their cost is not measured.
        run(TestResultService::saveTestResult(bank.attempt(++id, random)));
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Clearing the scores before each pass makes updateProcessedResults score every stored
        // attempt again.
        run(bank.processed().clear());
        state.ResumeTiming();
        run(ProcessedTestResultService::updateProcessedResults());
    }
    // Each attempt should leave exactly one processed result, for example 1000 for 1000 attempts.
    if (bank.processed().length() != state.range(0)) {
        state.SkipWithError("not every attempt was scored");
    }
    run(bank.processed().clear());
    run(bank.attempts().clear());
}

// From the open store to the running player: the stored questions of one test found, sorted
// and shown with the countdown started.
void BM_StartTestFromStore(benchmark::State& state) {
    Bank& bank = Bank::of(static_cast<int>(state.range(0)));
    // At 50000 questions this gives "Test 250", a test in the middle of the 500 tests numbered 0
    // to 499.
    const QString name = QStringLiteral("Test %1").arg(bank.size() / 200);
    for (auto _ : state) {
        QuestionMaps questions = _McqTestScreenState::_loadFromBox(name, "Test Series");
        _McqTestScreenState::_sortQuestions(questions);
        auto screen = std::make_unique<McqTestScreen>(name, "Test Series", std::move(questions));
        screen->resize(1280, 720);
        screen->show();
        QCoreApplication::processEvents();
        // A start counts only if the screen reached the running phase holding all 100 questions of
        // the test.
        if (screen->state()->phase() != _McqTestScreenState::Phase::running ||
            screen->state()->questions().size() != kAnswers) {
            state.SkipWithError("the test did not start");
        }
        // Destroying the screen, and handling the events that follows, stays outside the timing.
        state.PauseTiming();
        screen.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// The longest time the event loop waits for one piece of the submission (offline, so the
// connectivity check is the only network wait).
void BM_SubmitStall(benchmark::State& state) {
    Bank& bank = Bank::of(50000);
    build_settings::Settings settings = build_settings::current();
    // The connectivity check is pointed at this machine.
    settings.probeHostPrimary = "localhost";
    build_settings::overrideForTesting(settings);
    std::mt19937 random(17);
    std::int64_t id = 1722470500000;
    double worstMs = 0;
    for (auto _ : state) {
        auto attempt = bank.attempt(++id, random);
        // The probe records the longest stall between its construction and stop(), and only the
        // worst value across all iterations is reported.
        lumi::bench::StallProbe probe;
        run(storeScoreAndSend(attempt));
        probe.stop();
        worstMs = std::max(worstMs, probe.longestMs());
    }
    state.counters["max_stall_ms"] = worstMs;
    // Both boxes are cleared so later benchmarks see no leftover attempts or scores.
    run(bank.processed().clear());
    run(bank.attempts().clear());
}

// Process CPU time also counts work done on threads other than the benchmark's.
BENCHMARK(BM_ProcessAttempt)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
// The iteration count is fixed at three because each pass rescores all 1000 attempts.
BENCHMARK(BM_UpdateProcessedResults)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_StartTestFromStore)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
// This benchmark takes no Arg, since it always uses the 50000-question bank, and it runs 20
// submissions.
BENCHMARK(BM_SubmitStall)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    return lumi::bench::runBenchmarks(argc, argv);
}
