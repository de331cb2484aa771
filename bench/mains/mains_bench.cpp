// The Mains search's work on a large store: which topics are missing (one pass into a set against
// one scan of the store per topic), one search, and the result list's first picture after a new
// result set, for growing numbers of records. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QPixmap>

#include <algorithm>
#include <memory>

#include "mains/pyq.h"
#include "mains/pyq_list_view.h"
#include "mains/pyq_search.h"
#include "mains/topics.h"
#include "theme_provider.h"

namespace {

using namespace lumi::mains;

// n records spread over every topic but the last two, years 2013 to 2024, questions of about
// the length of a real one, in the store's order.
PyqList makeRecords(int n) {
    const QStringList topics = allTopics().mid(0, allTopics().size() - 2);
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
BENCHMARK(BM_Search)
    ->Arg(500)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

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
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
