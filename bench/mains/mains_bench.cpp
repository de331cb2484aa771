// The Mains search's work on a large store: which topics are missing (one pass into a set against
// one scan of the store per topic), one search, the result list's first picture after a new
// result set, for growing numbers of records; and the search screen over a real store, typed
// into key by key, with the longest the UI thread did not come round. Offscreen unless
// QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>

#include "bench_support.h"
#include "box_setup.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "mains/pyq.h"
#include "mains/pyq_list_view.h"
#include "mains/pyq_search.h"
#include "mains/search_screen.h"
#include "mains/topics.h"
#include "theme_provider.h"

namespace {

using namespace lumi::mains;

// n records spread over every topic but the last `leftOut`, years 2013 to 2024, questions of
// about the length of a real one, in the store's order.
PyqList makeRecords(int n, int leftOut = 2) {
    const QStringList topics = allTopics().mid(0, allTopics().size() - leftOut);
    PyqList records;
    records.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const QString topic = topics[i % topics.size()];
        const int year = 2013 + (i / topics.size()) % 12;
        const QString question =
            QStringLiteral("Question %1: discuss the significance of %2 for India's development, "
                           "with examples from the last decade. (150 words)")
                .arg(i)
                .arg(topic);
        records.push_back(std::make_shared<PYQModel>(topic, year, question, QStringLiteral("Answer"),
                                                     pyqId(topic, year, question),
                                                     paperTypeOfTopic(topic)));
    }
    // The store hands its records out in key order, and the keys begin with the topic.
    std::sort(records.begin(), records.end(),
              [](const auto& a, const auto& b) { return a->id < b->id; });
    return records;
}

// The form the check replaces: the whole store scanned once for each of the 59 topics.
QStringList missingTopicsByScans(const PyqList& records) {
    QStringList missing;
    for (const QString& topic : allTopics()) {
        const bool stored = std::any_of(records.begin(), records.end(),
                                        [&](const auto& record) { return record->topic == topic; });
        if (!stored) {
            missing.append(topic);
        }
    }
    return missing;
}

void BM_MissingTopicsOnePass(benchmark::State& state) {
    const PyqList records = makeRecords(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(missingTopics(records));
    }
}
BENCHMARK(BM_MissingTopicsOnePass)
    ->Arg(500)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_MissingTopicsPerTopicScans(benchmark::State& state) {
    const PyqList records = makeRecords(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(missingTopicsByScans(records));
    }
}
BENCHMARK(BM_MissingTopicsPerTopicScans)
    ->Arg(500)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// One keystroke's search: "ethics" matches the ids of the ethics topics.
void BM_Search(benchmark::State& state) {
    const PyqList records = makeRecords(static_cast<int>(state.range(0)));
    const QString query = QStringLiteral("ethics");
    for (auto _ : state) {
        benchmark::DoNotOptimize(searchRecords(records, query));
    }
}
BENCHMARK(BM_Search)->Arg(500)->Arg(5000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();

// The same over the index the screen keeps, and the index's making.
void BM_SearchIndexed(benchmark::State& state) {
    const auto index = PyqSearchIndex::build(makeRecords(static_cast<int>(state.range(0))));
    const QString query = QStringLiteral("ethics");
    for (auto _ : state) {
        benchmark::DoNotOptimize(index->search(query));
    }
}
BENCHMARK(BM_SearchIndexed)->Arg(500)->Arg(5000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_SearchIndexBuild(benchmark::State& state) {
    const PyqList records = makeRecords(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(PyqSearchIndex::build(records));
    }
}
BENCHMARK(BM_SearchIndexBuild)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The search screen over a store of n answers of every topic (so no offer of a download): a
// query typed key by key 40 ms apart, the field cleared (the whole store listed), a year typed;
// the longest the event loop did not come round (wall) and the UI thread's CPU in that gap.
void BM_SearchScreenTyping(benchmark::State& state) {
    static QTemporaryDir home;
    static bool opened = false;
    if (!opened) {
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        engine::Binding::ensureInitialized().setAssetDirectory(
            QStringLiteral(LUMI_SOURCE_DIR "/assets"));
        lumi::bench::run(lumi::openAllBoxes());
        opened = true;
    }
    lumi::store::Box& box = lumi::store::Store::instance().box(kPyqBoxName);
    lumi::bench::run(box.clear());
    lumi::bench::run(putRecords(box, makeRecords(static_cast<int>(state.range(0)), 0)));

    engine::Navigator navigator;
    navigator.push(new QWidget);
    auto* screen = new SearchScreen;
    navigator.push(screen);
    navigator.resize(1280, 720);
    navigator.show();
    QElapsedTimer limit;
    limit.start();
    while (!screen->isReady() && limit.elapsed() < 30000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const auto pause = [](int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    };
    pause(500);  // the index is built meanwhile, as while the candidate reads the screen
    // The longest stall of each step: the word typed, the field cleared, the year typed.
    const char* words[] = {"ethics", "", "2019"};
    const char* names[] = {"word", "cleared", "year"};
    double worst[3] = {0, 0, 0}, worstCpu[3] = {0, 0, 0};
    double keyCpu = 0;  // the most CPU one keystroke took in its own turn
    QLineEdit* field = screen->searchField();
    for (auto _ : state) {
        for (int step = 0; step < 3; ++step) {
            if (step != 1) {
                field->clear();
                pause(100);
            }
            lumi::bench::StallProbe probe;
            if (step == 1) {
                field->clear();
            }
            for (const char* c = words[step]; *c; ++c) {
                const double before = lumi::bench::threadCpuMs();
                QTest::keyClick(field, *c);
                keyCpu = std::max(keyCpu, lumi::bench::threadCpuMs() - before);
                pause(40);
            }
            pause(100);
            probe.stop();
            worst[step] = std::max(worst[step], probe.longestMs());
            worstCpu[step] = std::max(worstCpu[step], probe.longestCpuMs());
        }
    }
    state.counters["max_keystroke_cpu_ms"] = keyCpu;
    for (int step = 0; step < 3; ++step) {
        state.counters[std::string("max_stall_") + names[step] + "_ms"] = worst[step];
        state.counters[std::string("max_stall_cpu_") + names[step] + "_ms"] = worstCpu[step];
    }
}
BENCHMARK(BM_SearchScreenTyping)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime()->MeasureProcessCPUTime();

// A new result set handed to the list and its first picture drawn: the cost of what the
// candidate waits for between a keystroke and the list on screen.
void BM_ListFirstPicture(benchmark::State& state) {
    const PyqList records = makeRecords(static_cast<int>(state.range(0)));
    const lumi::ThemeData theme = lumi::lightTheme();
    PyqListView view(theme, true);
    view.resize(1280, 640);
    view.show();
    QApplication::processEvents();
    for (auto _ : state) {
        view.setRecords(records);
        benchmark::DoNotOptimize(view.viewport()->grab());
    }
}
BENCHMARK(BM_ListFirstPicture)
    ->Arg(500)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    return lumi::bench::runBenchmarks(argc, argv);
}
