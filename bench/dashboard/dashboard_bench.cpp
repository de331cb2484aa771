// The test history's filter and totals over a long history: every filter change runs them on
// the UI thread, so they must fit in one frame (16 ms). Run:
//   build/bench/dashboard_bench --benchmark_filter=BM_DashboardFilter
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "testhistory/data_processing.h"

namespace {

using namespace lumi;

const char* const kTypes[] = {"PYQ", "Test Series", "Modified PYQ"};
const char* const kSubjects[] = {"Modern India", "Indian Polity", "Geography", "Indian Economy",
                                 "Random"};

// Attempts spread over three years before today, newest first.
ProcessedResults history(int count, const QDate& today) {
    std::mt19937 random(17);
    ProcessedResults results;
    results.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QDateTime date(today.addDays(-static_cast<int>(random() % 1095)),
                             QTime(9 + static_cast<int>(random() % 12), 0));
        results.push_back(std::make_shared<ProcessedTestResult>(
            QString::number(1700000000000LL + i), date, static_cast<int>(random() % 60),
            static_cast<int>(random() % 30), static_cast<int>(random() % 10),
            kTypes[random() % 3], kSubjects[random() % 5], QStringLiteral("Test ") + QString::number(i)));
    }
    sortNewestFirst(results);
    return results;
}

// The costliest filter: a type, a subject and twelve months picked across two cycles.
void BM_DashboardFilter(benchmark::State& state) {
    const QDate today = QDate::currentDate();
    const ProcessedResults results = history(static_cast<int>(state.range(0)), today);
    DashboardFilter filter;
    filter.chooseType(QStringLiteral("PYQ"));
    filter.subject = QStringLiteral("Indian Polity");
    QList<QDate> months;
    for (int i = 0; i < 12; ++i) {
        months.append(today.addMonths(-2 * i));
    }
    filter.confirmMonths(months);
    for (auto _ : state) {
        const ProcessedResults shown = filterResults(results, filter, today);
        const DashboardData totals = totalsOf(shown);
        benchmark::DoNotOptimize(totals);
    }
}

// "All Months" alone: every attempt passes and is added up.
void BM_DashboardFilterAll(benchmark::State& state) {
    const QDate today = QDate::currentDate();
    const ProcessedResults results = history(static_cast<int>(state.range(0)), today);
    DashboardFilter filter;
    filter.choosePeriod(QStringLiteral("All Months"), today);
    for (auto _ : state) {
        const ProcessedResults shown = filterResults(results, filter, today);
        const DashboardData totals = totalsOf(shown);
        benchmark::DoNotOptimize(totals);
    }
}

}  // namespace

BENCHMARK(BM_DashboardFilter)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_DashboardFilterAll)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

BENCHMARK_MAIN();
