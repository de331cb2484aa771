// The question search at the size of a full bank (50,000 stored questions): how long one
// keystroke takes from the field's change to its results laid out and drawn, for each kind of
// query with all years and with one year (p50 and p95), and the longest stall of the event loop
// while a ten-letter word is typed key by key; and the screen's opening at 5,000 to 200,000
// questions, from the push to its first frame and to its years and results, with the index
// already built and with the bank just changed. Run offscreen:
//   QT_QPA_PLATFORM=offscreen build/bench/search_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include <QCoro/QCoroTask>

#include "bench_support.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "search_screen.h"
#include "search_screen_index.h"
#include "settings_store.h"
#include "synthetic_bank.h"
#include "tests_repository.h"
#include "widgets/choice_chip.h"

namespace {

using namespace lumi;

using lumi::bench::run;

// Spins the event loop until done() holds; false after limitMs (30 s by default).
bool spinUntil(const std::function<bool()>& done, qint64 limitMs = 30000) {
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void spinFor(qint64 ms) {
    spinUntil([] { return false; }, ms);
}

// The store in a temporary home with the generated bank, a few questions with a rare word among
// them, the catalogues that make it complete, and the search screen open on it.
class Bench {
  public:
    static Bench& of(int n) {
        std::unique_ptr<Bench>& bench = current();
        if (!bench || bench->size_ != n) {
            bench.reset();
            bench.reset(new Bench(n));
        }
        return *bench;
    }
    // Its screen is a widget: it must go while the application still exists.
    static void release() { current().reset(); }

    _SearchScreenCustomState* state() const { return screen_->state(); }
    QWidget* window() const { return navigator_.get(); }
    engine::Navigator& navigator() const { return *navigator_; }
    store::Box& testsBox() const { return *state()->testsBox(); }

  private:
    static std::unique_ptr<Bench>& current() {
        static std::unique_ptr<Bench> bench;
        return bench;
    }

    explicit Bench(int n) : size_(n) {
        qputenv("XDG_DATA_HOME", (home_.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
        lumi::synthetic::BankSpec spec;
        spec.questions = n;
        const std::array<QByteArray, 3> catalogues = lumi::synthetic::catalogueJson(spec);
        const char* names[] = {"test.json", "pyq.json", "pyqmo.json"};
        for (int i = 0; i < 3; ++i) {
            QFile file(home_.path() + "/" + names[i]);
            file.open(QIODevice::WriteOnly);
            file.write(catalogues[static_cast<std::size_t>(i)]);
        }
        engine::Binding::ensureInitialized().setAssetDirectory(home_.path());

        store::Store& store = store::Store::instance();
        store.setHome((home_.path() + "/store").toStdString());
        QDir().mkpath(home_.path() + "/store");
        if (!store.isTaken(kTestTypeId)) {
            store.registerAdapter(std::make_shared<TestAdapter>());
        }
        store::OpenOptions options;
        options.recordType = kTestTypeId;
        store::Box* tests = run(store.openBox("tests-upsc", options));
        run(store.openBox(kSettingsBoxName));
        std::vector<store::Value> values;
        values.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const lumi::synthetic::Question q = lumi::synthetic::question(spec, i);
            QString question = q.question;
            if (i % 9973 == 4000 && q.type == QLatin1String("PYQ")) {
                question += QStringLiteral(" Zamindari settlement");
            }
            values.emplace_back(std::make_shared<Test>(
                q.type, q.subject, q.topic, q.test, question, q.questionNumber, q.options[0],
                q.options[1], q.options[2], q.options[3], q.answer, q.explanation, q.year));
        }
        run(tests->addAll(std::move(values)));

        navigator_ = std::make_unique<engine::Navigator>();
        navigator_->push(new QWidget);
        screen_ = new SearchScreenCustom;
        navigator_->push(screen_);
        navigator_->resize(1280, 720);
        navigator_->show();
        // Opened as a candidate does: the index is built once the screen opens.
        spinUntil([&] { return state()->years().size() > 1; });
    }

    int size_;
    QTemporaryDir home_;
    std::unique_ptr<engine::Navigator> navigator_;
    SearchScreenCustom* screen_ = nullptr;
};

// Sets the field's text and waits until its results are in the list and the first screenful is
// laid out and drawn; gives the time. (The list measures the rest of the hundred in later turns
// of the event loop, which the stall benchmark covers.)
double keystrokeMs(Bench& bench, const QString& text) {
    _SearchScreenCustomState* state = bench.state();
    bool shown = false;
    auto connection = QObject::connect(state, &_SearchScreenCustomState::resultsShown,
                                       [&] { shown = true; });
    QElapsedTimer clock;
    clock.start();
    state->searchField()->setText(text);
    spinUntil([&] { return shown; });
    // The list lays its rows out in later turns: wait until it draws a row at its top.
    QListView* list = state->resultsArea();
    spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return state->results().empty() || list->indexAt(QPoint(4, 4)).isValid();
    });
    // One frame: a repaint of the field draws everything the change left to draw (the field and
    // the list), as the window's next paint does.
    state->searchField()->repaint();
    const double ms = clock.nsecsElapsed() / 1e6;
    // SEARCH_BENCH_GRAB=file.png keeps a picture of the last frame measured with results.
    if (qEnvironmentVariableIsSet("SEARCH_BENCH_GRAB") && !state->results().empty()) {
        bench.window()->grab().save(qEnvironmentVariable("SEARCH_BENCH_GRAB"));
    }
    QObject::disconnect(connection);
    return ms;
}

void chooseYears(Bench& bench, const QString& year) {
    for (ChoiceChip* chip : bench.state()->yearChips()->chips()) {
        if (chip->text() == year && !chip->isChecked()) {
            chip->click();
        }
    }
    spinUntil([&] { return bench.state()->selectedYears() == QStringList{year}; });
}

double percentile(std::vector<double> samples, double p) {
    std::sort(samples.begin(), samples.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[at];
}

struct Kind {
    const char* name;
    const char* query;
};
constexpr Kind kKinds[] = {
    {"rare", "zamindari"},  {"common", "constitution"}, {"letter", "a"},
    {"upper", "PARLIAMENT"}, {"nonascii", "राज्य"},        {"nomatch", "xylophone"},
};

void BM_SearchKeystroke(benchmark::State& state) {
    Bench& bench = Bench::of(static_cast<int>(state.range(0)));
    if (!bench.state()->testsBox() || bench.state()->years().size() < 2) {
        state.SkipWithError("the search did not open on the bank");
        return;
    }
    std::map<std::string, std::vector<double>> samples;
    for (auto _ : state) {
        for (const QString& years : {QStringLiteral("All Years"), QStringLiteral("2019")}) {
            chooseYears(bench, years);
            const std::string suffix = years == QLatin1String("2019") ? "_year" : "_all";
            for (const Kind& kind : kKinds) {
                keystrokeMs(bench, {});
                spinUntil([&] { return bench.state()->results().empty(); });
                samples[kind.name + suffix].push_back(
                    keystrokeMs(bench, QString::fromUtf8(kind.query)));
            }
        }
    }
    for (const auto& [name, times] : samples) {
        state.counters["p50_" + name + "_ms"] = percentile(times, 0.5);
        state.counters["p95_" + name + "_ms"] = percentile(times, 0.95);
    }
    chooseYears(bench, QStringLiteral("All Years"));
}

// A ten-letter word typed key by key, 40 ms apart, while a zero timer records the longest time
// the event loop did not come round (wall time), and the most CPU time the UI thread spent in one
// such gap (the part that is ours on a busy machine).
void BM_SearchTypingStall(benchmark::State& state) {
    Bench& bench = Bench::of(static_cast<int>(state.range(0)));
    QLineEdit* field = bench.state()->searchField();
    double worstMs = 0;
    double worstCpuMs = 0;
    for (auto _ : state) {
        field->clear();
        spinUntil([&] { return bench.state()->results().empty(); });
        lumi::bench::StallProbe probe;
        const QString word = QStringLiteral("parliament");
        for (QChar letter : word) {
            QTest::keyClick(field, letter.toLatin1());
            QElapsedTimer pause;
            pause.start();
            while (pause.elapsed() < 40) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
        }
        spinUntil([&] { return bench.state()->query() == word; });
        probe.stop();
        worstMs = std::max(worstMs, probe.longestMs());
        worstCpuMs = std::max(worstCpuMs, probe.longestCpuMs());
    }
    state.counters["max_stall_ms"] = worstMs;
    state.counters["max_stall_cpu_ms"] = worstCpuMs;
}

// Sees the first paint of a widget or of anything inside it.
class PaintWatch : public QObject {
  public:
    explicit PaintWatch(QWidget* widget) : widget_(widget) { qApp->installEventFilter(this); }
    bool painted = false;

  protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (!painted && widget_ && event->type() == QEvent::Paint && target->isWidgetType() &&
            (target == widget_ || widget_->isAncestorOf(static_cast<QWidget*>(target)))) {
            painted = true;
        }
        return false;
    }

  private:
    QPointer<QWidget> widget_;
};

// A new search screen pushed over the open one, as a tap on the search action does: the time to
// its first frame, to its years (the index is ready and a search answers from it), the longest
// the event loop did not come round meanwhile, and the UI thread's CPU time in that gap. With
// `stale`, a question is added first, so the bank has changed and the index is built anew.
void openScreen(benchmark::State& state, bool stale) {
    Bench& bench = Bench::of(static_cast<int>(state.range(0)));
    std::vector<double> frame, ready, stall, stallCpu;
    for (auto _ : state) {
        if (stale) {
            // One question more, as a download adds them.
            static int added = 0;
            const QString number = QString::number(900000 + ++added);
            run(bench.testsBox().add(std::make_shared<Test>(
                QStringLiteral("PYQ"), QStringLiteral("Polity"), QStringLiteral("Added"),
                QStringLiteral("Added"), QStringLiteral("Added question ") + number, number,
                QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                QStringLiteral("A"), QString(), QStringLiteral("2024"))));
        }
        spinFor(200);
        lumi::bench::StallProbe probe;
        QElapsedTimer clock;
        clock.start();
        auto* screen = new SearchScreenCustom;
        PaintWatch watch(screen);
        bench.navigator().push(screen);
        spinUntil([&] { return watch.painted; });
        frame.push_back(clock.nsecsElapsed() / 1e6);
        spinUntil([&] { return screen->state()->years().size() > 1; });
        ready.push_back(clock.nsecsElapsed() / 1e6);
        // The check of the bank's completeness comes after the first frame; wait it out too.
        spinFor(300);
        probe.stop();
        stall.push_back(probe.longestMs());
        stallCpu.push_back(probe.longestCpuMs());
        bench.navigator().pop();
        spinFor(20);
    }
    state.counters["first_frame_ms"] = percentile(frame, 0.5);
    state.counters["years_ms"] = percentile(ready, 0.5);
    state.counters["max_stall_ms"] = percentile(stall, 0.5);
    state.counters["max_stall_cpu_ms"] = percentile(stallCpu, 0.5);
}

void BM_SearchScreenOpen(benchmark::State& state) {
    openScreen(state, false);
}

void BM_SearchScreenOpenChanged(benchmark::State& state) {
    openScreen(state, true);
}

// The match alone, on the calling thread, over the same bank and queries.
void BM_SearchMatch(benchmark::State& state) {
    Bench& bench = Bench::of(static_cast<int>(state.range(0)));
    search::SearchIndexCache& cache = search::SearchIndexCache::of(*bench.state()->testsBox());
    std::shared_ptr<const search::SearchIndex> index = run(cache.ready());
    std::map<std::string, std::vector<double>> samples;
    for (auto _ : state) {
        for (const QString& years : {QStringLiteral("All Years"), QStringLiteral("2019")}) {
            const std::string suffix = years == QLatin1String("2019") ? "_year" : "_all";
            for (const Kind& kind : kKinds) {
                QElapsedTimer clock;
                clock.start();
                auto found = index->search(QString::fromUtf8(kind.query), {years});
                benchmark::DoNotOptimize(found);
                samples[kind.name + suffix].push_back(clock.nsecsElapsed() / 1e6);
            }
        }
    }
    for (const auto& [name, times] : samples) {
        state.counters["p50_" + name + "_ms"] = percentile(times, 0.5);
        state.counters["p95_" + name + "_ms"] = percentile(times, 0.95);
    }
}

BENCHMARK(BM_SearchMatch)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_SearchKeystroke)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_SearchTypingStall)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_SearchScreenOpen)
    ->Arg(5000)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_SearchScreenOpenChanged)
    ->Arg(5000)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    return lumi::bench::runBenchmarks(argc, argv, [] { Bench::release(); });
}
