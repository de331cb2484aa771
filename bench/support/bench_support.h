// Helpers for the benchmark programs that measure work on the UI thread's event loop.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>
#include <utility>

#include <QCoro/QCoroTask>

namespace lumi::bench {

// Runs a task to its end on the event loop (the store's writes complete without waiting, the
// network checks do not).
template <typename T>
T run(QCoro::Task<T> task) {
    std::optional<T> result;
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T>& out) -> QCoro::Task<void> {
        out.emplace(co_await std::move(inner));
    };
    auto running = wrapper(std::move(task), result);
    while (!result) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return std::move(*result);
}

inline void run(QCoro::Task<void> task) {
    auto wrapped = [](QCoro::Task<void> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    run(wrapped(std::move(task)));
}

// The UI thread's own CPU time, to tell a stall of ours from the machine running other work.
inline double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A zero timer that records, from its making until stop(), the longest time the event loop did
// not come round (wall time) and the most CPU time the UI thread spent in one such gap.
class StallProbe {
  public:
    StallProbe() {
        gap_.start();
        cpuAt_ = threadCpuMs();
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, gap_.nsecsElapsed());
            gap_.restart();
            const double cpu = threadCpuMs();
            longestCpuMs_ = std::max(longestCpuMs_, cpu - cpuAt_);
            cpuAt_ = cpu;
        });
        timer_.start();
    }
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    // The gap still open when it stops counts too.
    void stop() {
        timer_.stop();
        longest_ = std::max(longest_, gap_.nsecsElapsed());
    }
    double longestMs() const { return static_cast<double>(longest_) / 1e6; }
    double longestCpuMs() const { return longestCpuMs_; }

  private:
    QTimer timer_;
    QElapsedTimer gap_;
    qint64 longest_ = 0;
    double cpuAt_ = 0;
    double longestCpuMs_ = 0;
};

// The body of a benchmark program's main: offscreen unless QT_QPA_PLATFORM says otherwise.
// beforeExit runs while the application still exists (widgets kept between benchmarks go there).
inline int runBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit = {}) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (beforeExit) {
        beforeExit();
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace lumi::bench
