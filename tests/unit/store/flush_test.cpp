// A write is done once the system has its bytes; the store then puts it on the disk within about
// a second, on a thread of its own, however busy the box, and at a clean close. The flushes are
// seen through the test build's file-step observer.
#include "store_test_support.h"

#include <lumi/store/binary_io.h>
#include <lumi/store/box_file.h>
#include <lumi/store/errors.h>
#include <lumi/store/frames.h>
#include <lumi/store/testing/faults.h>

#include <gtest/gtest.h>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace store_test {
namespace {

namespace fs = std::filesystem;
namespace fault = lumi::store::testing;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The promise is about a second; the waits allow twice that, so that only a flush that does not
// come in time fails them, not a slow machine.
constexpr auto kWithinASecond = 2000ms;

// Every flush of a box file's writes: when it began, on which thread, which file. Filled from
// the flusher's thread.
class FlushLog {
  public:
    struct Flush {
        Clock::time_point at;
        std::thread::id thread;
        std::string file;
    };
    FlushLog() {
        fault::setFileStepObserver([this](fault::FileStep step, const fs::path& path) {
            if (step == fault::FileStep::FlushFile && path.extension() == ".box") {
                std::lock_guard lock(mutex_);
                flushes_.push_back({Clock::now(), std::this_thread::get_id(),
                                    path.filename().string()});
            }
        });
    }
    ~FlushLog() { fault::setFileStepObserver({}); }
    FlushLog(const FlushLog&) = delete;
    FlushLog& operator=(const FlushLog&) = delete;

    // The first flush of `file` that began after `since`.
    std::optional<Flush> firstAfter(const std::string& file, Clock::time_point since) const {
        std::lock_guard lock(mutex_);
        for (const Flush& f : flushes_) {
            if (f.file == file && f.at > since) {
                return f;
            }
        }
        return std::nullopt;
    }
    int count(const std::string& file) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(
            std::count_if(flushes_.begin(), flushes_.end(),
                          [&](const Flush& f) { return f.file == file; }));
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Flush> flushes_;
};

// Waits until a flush of `file` begins after `since`, at most until since + kWithinASecond.
std::optional<FlushLog::Flush> flushAfter(const FlushLog& log, const std::string& file,
                                          Clock::time_point since) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        since + kWithinASecond - Clock::now());
    std::optional<FlushLog::Flush> flush;
    lumi_test::waitUntil([&] { return (flush = log.firstAfter(file, since)).has_value(); },
                         std::max(left, 0ms));
    return flush;
}

TEST(BoxWrites, AreFlushedWithinASecondOnAThreadOfTheirOwn) {
    TempStore ts;
    FlushLog log;
    // One write each: a put, a batch, a deletion and a clear, which a power loss could undo too.
    struct Case {
        const char* what;
        std::function<QCoro::Task<void>(Box&)> write;
    };
    const Case cases[] = {
        {"a put", [](Box& b) { return b.put("isDarkMode", Value(true)); }},
        {"a batch", [](Box& b) { return b.putAll({{1, Value("one")}, {2, Value("two")}}); }},
        {"a deletion", [](Box& b) { return b.deleteKey(1); }},
        {"a clear",
         [](Box& b) -> QCoro::Task<void> {
             co_await b.clear();
         }},
    };
    Box& box = ts.open("settings");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto written = Clock::now();
        run(c.write(box));
        const auto flush = flushAfter(log, "settings.box", written);
        ASSERT_TRUE(flush) << "no flush within " << kWithinASecond.count() << " ms";
        // The thread that writes (the window's, in the program) never waits for the disk.
        EXPECT_NE(flush->thread, std::this_thread::get_id());
    }
}

TEST(BoxWrites, OfABusyBoxAreFlushedWithinASecondOfTheFirstUnflushedOne) {
    TempStore ts;
    FlushLog log;
    Box& box = ts.open("progress");
    // A write every 10 ms for longer than the wait allows: a flush that waited for a pause in
    // the writing would come too late for the first of them.
    constexpr auto kBurst = 3 * kWithinASecond;
    std::vector<Clock::time_point> writes;
    std::vector<QCoro::Task<void>> tasks;
    QTimer tick;
    tick.setInterval(10);
    const auto start = Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (Clock::now() - start > kBurst) {
            tick.stop();
            return;
        }
        const int n = static_cast<int>(writes.size());
        tasks.push_back(box.put(n % 50, Value(n)));
        writes.push_back(Clock::now());
    });
    tick.start();

    // The event loop runs the writes while each wait below runs.
    std::size_t covered = 0;
    while (tick.isActive() || covered < writes.size()) {
        if (covered == writes.size()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            continue;
        }
        const auto flush = flushAfter(log, "progress.box", writes[covered]);
        ASSERT_TRUE(flush) << "write " << covered << " of a burst was not flushed within "
                           << kWithinASecond.count() << " ms";
        // That flush took every write that landed before it began.
        while (covered < writes.size() && writes[covered] < flush->at) {
            ++covered;
        }
    }
    EXPECT_GT(writes.size(), 100u);
    for (const auto& t : tasks) {
        EXPECT_TRUE(t.isReady());
    }
    // Overwriting 50 keys compacts the box again and again beside the flushes.
    EXPECT_EQ(ts.reports->takeFlushErrors(), std::vector<std::string>{});
}

// A compaction closes the box file's handles, renames the copy over it and opens it again; a
// flush from the flusher's thread meanwhile waits for the new handles rather than fail.
TEST(BoxFileFlush, WaitsOutACompactionOnAnotherThread) {
    TempStore ts;
    auto file = BoxFile::open(ts.home(), "hot", *ts.reports);
    const Value old("old answer"), fresh("new answer");
    const TypeRegistry registry;
    const auto frameOf = [&](const Value& v) {
        BinaryWriter out;
        writeFrame(out, Key("a"), &v, nullptr, registry);
        return ByteVec(out.bytes().begin(), out.bytes().end());
    };
    const ByteVec stale = frameOf(old), kept = frameOf(fresh);

    std::atomic<bool> compacting{true};
    std::atomic<int> flushes{0};
    std::string failure;
    std::thread flusher([&] {
        try {
            while (compacting) {
                file->flush();
                ++flushes;
            }
        } catch (const BoxError& e) {
            failure = e.what();
        }
    });
    const auto deadline = Clock::now() + kWithinASecond;
    for (int round = 0; (round < 50 || flushes < 3) && Clock::now() < deadline; ++round) {
        file->append(stale);
        const std::uint64_t at = file->append(kept);
        file->compact({{at, static_cast<std::uint32_t>(kept.size())}});
    }
    compacting = false;
    flusher.join();
    EXPECT_EQ(failure, "");
    EXPECT_GE(flushes, 3);
    EXPECT_EQ(readFile(ts.boxFile("hot")), kept);
}

TEST(BoxWrites, NotYetFlushedWithinASecondAreFlushedByACleanClose) {
    TempStore ts;
    FlushLog log;
    Box& settled = ts.open("catalogue");
    ts.open("untouched");
    Box& written = ts.open("attempts");
    const auto before = Clock::now();
    run(settled.put("kept", Value(1)));
    ASSERT_TRUE(flushAfter(log, "catalogue.box", before));

    run(written.put("attempt", Value("answers")));
    run(written.putAll({{"a", Value(1)}, {"b", Value(2)}}));
    const auto lastWrite = Clock::now();
    ts.store.reset();
    EXPECT_TRUE(log.firstAfter("attempts.box", lastWrite))
        << "the close left the last writes to the system's own time";
    // Boxes with nothing new since their last flush cost the close nothing.
    EXPECT_EQ(log.count("catalogue.box"), 1);
    EXPECT_EQ(log.count("untouched.box"), 0);
}

TEST(BoxWrites, AFailedFlushIsReportedAndTheNextWriteIsStillFlushedWithinASecond) {
    TempStore ts;
    FlushLog log;
    Box& box = ts.open("results");
    int failing = 1;
    fault::setFlushFaultHook([&failing](const fs::path&) { return failing-- > 0; });
    struct HookReset {
        ~HookReset() { fault::setFlushFaultHook({}); }
    } reset;

    run(box.put("first", Value(1)));
    std::vector<std::string> errors;
    ASSERT_TRUE(lumi_test::waitUntil(
        [&] { return !(errors = ts.reports->takeFlushErrors()).empty(); }, kWithinASecond));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Could not flush box file \"results\": ", 0), 0u) << errors[0];

    const auto second = Clock::now();
    run(box.put("second", Value(2)));
    EXPECT_TRUE(flushAfter(log, "results.box", second));
    EXPECT_TRUE(ts.reports->takeFlushErrors().empty());
}

}  // namespace
}  // namespace store_test
