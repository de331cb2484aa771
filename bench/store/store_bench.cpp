// Opening and filling a box of question-sized records, against the same data in SQLite set up as
// fairly as the box (no sync at commit where the box has none, a durable pair where both end on
// the disk, memory mapping on) and against the floor of reading, decrypting and checksumming the
// file on the box's threads. Every benchmark reports the process's CPU time beside its wall time.
#include <lumi/store/binary_io.h>
#include <lumi/store/cipher.h>
#include <lumi/store/coding.h>
#include <lumi/store/registry.h>
#include <lumi/store/store.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace lumi::store;
namespace fs = std::filesystem;

constexpr int kFields = 13;

// One multiple-choice question: 13 texts of about 1.5 KB together.
struct Question {
    std::array<std::string, kFields> fields;
};

struct QuestionRecord : BoxedRecord {
    static constexpr int kTypeId = 5;
    Question q;
    int typeId() const override { return kTypeId; }
};

class QuestionAdapter : public RecordAdapter {
  public:
    int typeId() const override { return QuestionRecord::kTypeId; }
    void write(const RecordObject& record, FieldWriter& out) const override {
        const auto& q = static_cast<const QuestionRecord&>(record).q;
        for (int i = 0; i < kFields; ++i) {
            out.writeText(static_cast<std::uint8_t>(i), q.fields[i]);
        }
    }
    // As the application's question codec reads: each text copied once, from the frame's bytes.
    RecordPtr read(RecordFields& fields) const override {
        auto r = std::make_shared<QuestionRecord>();
        for (int i = 0; i < kFields; ++i) {
            if (const auto text = fields.text(static_cast<std::uint8_t>(i))) {
                r->q.fields[i].assign(*text);
            }
        }
        return r;
    }
};

std::string text(std::size_t n, unsigned seed) {
    static const char* words[] = {"the ",     "constitution ", "of ",    "india ",   "article ",
                                  "which ",   "parliament ",   "state ", "policy ",  "river ",
                                  "economy ", "monsoon ",      "act ",   "supreme ", "court "};
    std::string s;
    while (s.size() < n) {
        seed = seed * 1103515245u + 12345u;
        s += words[(seed >> 16) % 15];
    }
    s.resize(n);
    return s;
}

Question makeQuestion(int i) {
    static const std::size_t sizes[kFields] = {12, 16, 24, 32, 320, 4, 70, 70, 70, 70, 70, 740, 4};
    Question q;
    for (int f = 0; f < kFields; ++f) {
        q.fields[f] = text(sizes[f], static_cast<unsigned>(i * 31 + f));
    }
    return q;
}

const std::vector<Question>& questions(int n) {
    static std::vector<Question> qs;
    if (static_cast<int>(qs.size()) != n) {
        qs.clear();
        for (int i = 0; i < n; ++i) {
            qs.push_back(makeQuestion(i));
        }
    }
    return qs;
}

const std::vector<std::uint8_t>& benchKey() {
    static const std::vector<std::uint8_t> key = generateSecureKey();
    return key;
}

Box::Entries entriesOf(const std::vector<Question>& qs) {
    Box::Entries entries;
    entries.reserve(qs.size());
    for (std::size_t i = 0; i < qs.size(); ++i) {
        auto r = std::make_shared<QuestionRecord>();
        r->q = qs[i];
        entries.emplace_back(static_cast<std::uint32_t>(i), Value(RecordPtr(std::move(r))));
    }
    return entries;
}

std::unique_ptr<Store> makeStore(const fs::path& home) {
    auto store = std::make_unique<Store>();
    store->setHome(home);
    store->registerAdapter(std::make_shared<QuestionAdapter>());
    return store;
}

OpenOptions options(bool encrypted) {
    OpenOptions o;
    if (encrypted) {
        o.cipher = Store::makeCipher(benchKey());
    }
    return o;
}

// Runs a store task to its end on this thread's event loop (a large batch is encoded and
// written on worker threads that hand back to it); none of these tasks throws.
template <typename T>
T finish(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}
void finish(QCoro::Task<void> task) {
    QCoro::waitFor(std::move(task));
}

// The process's CPU time (every thread) and the wall time of the timed part of each iteration,
// reported as counters, so that a win by threads shows as such.
class ProcessClock {
  public:
    void start() {
        faults0_ = minorFaults();
        switches0_ = contextSwitches();
        waits0_ = contextSwitches(true);
        cpu0_ = cpuSeconds();
        wall0_ = std::chrono::steady_clock::now();
    }
    void stop() {
        cpu_ += cpuSeconds() - cpu0_;
        faults_ += minorFaults() - faults0_;
        switches_ += contextSwitches() - switches0_;
        waits_ += contextSwitches(true) - waits0_;
        wall_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0_).count();
    }
    double wallMs() const { return wall_ * 1000.0; }
    double cpuMs() const { return cpu_ * 1000.0; }
    void report(benchmark::State& state) const {
        const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
        state.counters["process_cpu_ms"] = cpu_ * 1000.0 / n;
        state.counters["wall_ms"] = wall_ * 1000.0 / n;
        state.counters["cpu_per_wall"] = wall_ > 0 ? cpu_ / wall_ : 0.0;
        state.counters["page_faults"] = static_cast<double>(faults_) / n;
        state.counters["context_switches"] = static_cast<double>(switches_) / n;
        state.counters["waits"] = static_cast<double>(waits_) / n;
    }

  private:
    static double cpuSeconds() {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    // Pages the process touched for the first time: on a virtual machine each costs
    // microseconds, often more than the work done in them.
    static long minorFaults() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    }
    // Each thread's switches, those of threads that ended included, or only its waits (the
    // rest are preemptions): a wait that hands work from thread to thread costs a switch, and on
    // a busy machine a wake-up as well.
    static long contextSwitches(bool waitsOnly = false) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_nvcsw + (waitsOnly ? 0 : usage.ru_nivcsw);
    }
    double cpu0_ = 0, cpu_ = 0, wall_ = 0;
    long faults0_ = 0, faults_ = 0;
    long switches0_ = 0, switches_ = 0, waits0_ = 0, waits_ = 0;
    std::chrono::steady_clock::time_point wall0_;
};

// The threads that read a large box at its open: the box's workers and the calling thread,
// which takes chunks too while it waits.
unsigned openThreads() {
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    return workers > 1 ? workers + 1 : 1;
}

// A box file of n questions, written once per process for each size and kind. Large banks are
// written in batches, so that only one batch of questions is in memory at a time.
const fs::path& boxHome(bool encrypted, int n) {
    static std::map<std::pair<bool, int>, std::unique_ptr<QTemporaryDir>> homes;
    static std::map<std::pair<bool, int>, fs::path> paths;
    const auto at = std::make_pair(encrypted, n);
    if (auto it = paths.find(at); it != paths.end()) {
        return it->second;
    }
    auto dir = std::make_unique<QTemporaryDir>();
    const fs::path home = dir->path().toStdString();
    {
        auto store = makeStore(home);
        Box* box = finish(store->openBox("tests-upsc", options(encrypted)));
        constexpr int kBatch = 50000;
        for (int from = 0; from < n; from += kBatch) {
            Box::Entries entries;
            for (int i = from; i < std::min(n, from + kBatch); ++i) {
                auto r = std::make_shared<QuestionRecord>();
                r->q = makeQuestion(i);
                entries.emplace_back(static_cast<std::uint32_t>(i), Value(RecordPtr(std::move(r))));
            }
            finish(box->putAll(std::move(entries)));
        }
    }
    homes.emplace(at, std::move(dir));
    return paths.emplace(at, home).first->second;
}

void flushToDisk(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        std::perror("fsync");
        std::abort();
    }
    ::close(fd);
}

// Wall and CPU time per question, to hold the sizes against each other: an open linear in the
// box's size gives the same figures at every size.
void reportPerQuestion(benchmark::State& state, const ProcessClock& clock, int questions) {
    const double n =
        static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)) * std::max(questions, 1);
    state.counters["wall_us_per_question"] = clock.wallMs() * 1000.0 / n;
    state.counters["cpu_us_per_question"] = clock.cpuMs() * 1000.0 / n;
}

void openBox(benchmark::State& state, bool encrypted) {
    const int n = static_cast<int>(state.range(0));
    const fs::path& home = boxHome(encrypted, n);
    ProcessClock clock;
    for (auto _ : state) {
        clock.start();
        auto store = makeStore(home);
        Box* box = finish(store->openBox("tests-upsc", options(encrypted)));
        clock.stop();
        if (box->length() != n) {
            state.SkipWithError("box lost records");
        }
        benchmark::DoNotOptimize(box);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    clock.report(state);
    reportPerQuestion(state, clock, n);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(fs::file_size(home / "tests-upsc.box")));
}

void BM_BoxOpenEncrypted(benchmark::State& state) {
    openBox(state, true);
}

// The open above runs again and again in one process, whose allocator hands each run the memory
// the run before freed. A program's start has no such memory: here each open runs in a fresh
// process (this program, started with --open-once), as at a start.
void BM_BoxOpenEncryptedCold(benchmark::State& state) {
    const fs::path& home = boxHome(true, static_cast<int>(state.range(0)));
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::string keyHex;
    for (std::uint8_t b : benchKey()) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        keyHex += two;
    }
    double cpuTotal = 0;
    for (auto _ : state) {
        std::string homeArg = home.string();
        char once[] = "--open-once";
        char* argv[] = {const_cast<char*>(self.c_str()), once, homeArg.data(), keyHex.data(),
                        nullptr};
        int fds[2];
        if (::pipe(fds) != 0) {
            state.SkipWithError("pipe");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string out;
        char buf[256];
        for (ssize_t n; spawned == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
            out.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        int status = 0;
        if (spawned == 0) {
            ::waitpid(pid, &status, 0);
        }
        double wallMs = 0, cpuMs = 0;
        if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            std::sscanf(out.c_str(), "%lf %lf", &wallMs, &cpuMs) != 2) {
            state.SkipWithError("the open in a fresh process failed");
            break;
        }
        state.SetIterationTime(wallMs / 1000.0);
        cpuTotal += cpuMs;
    }
    const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["process_cpu_ms"] = cpuTotal / n;
}

// --open-once HOME KEYHEX: opens the box of HOME once and prints the wall and CPU milliseconds.
int openOnce(const char* home, const char* keyHex) {
    std::vector<std::uint8_t> key;
    for (const char* p = keyHex; p[0] && p[1]; p += 2) {
        unsigned b = 0;
        std::sscanf(p, "%2x", &b);
        key.push_back(static_cast<std::uint8_t>(b));
    }
    ProcessClock clock;
    clock.start();
    auto store = makeStore(home);
    OpenOptions o;
    o.cipher = Store::makeCipher(key);
    Box* box = finish(store->openBox("tests-upsc", std::move(o)));
    clock.stop();
    if (box->length() == 0) {
        return 1;
    }
    std::printf("%.3f %.3f\n", clock.wallMs(), clock.cpuMs());
    return 0;
}
void BM_BoxOpenPlain(benchmark::State& state) {
    openBox(state, false);
}

// A question bank's index as the tests store keeps it: one value under one key, a map from each
// test to its questions' keys and from each test to its question numbers and their keys. Its
// doubles and counts are full of byte runs that look like the start of a frame.
Value bankIndex(int questions) {
    constexpr int kPerTest = 20;
    ValueMap byName;
    ValueMap byNumber;
    for (int first = 0; first < questions; first += kPerTest) {
        const std::string test = "Test " + std::to_string(first / kPerTest) + "_prelims";
        IntList keys;
        ValueMap numbers;
        for (int q = first; q < std::min(questions, first + kPerTest); ++q) {
            keys.push_back(q);
            numbers.emplace_back(Value(std::to_string(q - first + 1)), Value(q));
        }
        byName.emplace_back(Value(test), Value(std::move(keys)));
        byNumber.emplace_back(Value(test), Value(std::move(numbers)));
    }
    ValueMap index;
    index.emplace_back(Value("byNameAndType"), Value(std::move(byName)));
    index.emplace_back(Value("byQno"), Value(std::move(byNumber)));
    return Value(std::move(index));
}

// A plain box of one frame of about 8 MB: a bank's index as above, written once.
const fs::path& oneFrameHome() {
    static QTemporaryDir dir;
    static const fs::path home = [] {
        const fs::path h = dir.path().toStdString();
        auto store = makeStore(h);
        Box* box = finish(store->openBox("testsindex"));
        finish(box->put(Key("index"), bankIndex(320000)));
        return h;
    }();
    return home;
}

void BM_BoxOpenOneLargeFrame(benchmark::State& state) {
    const fs::path& home = oneFrameHome();
    ProcessClock clock;
    for (auto _ : state) {
        clock.start();
        auto store = makeStore(home);
        Box* box = finish(store->openBox("testsindex"));
        clock.stop();
        if (box->length() != 1) {
            state.SkipWithError("the index was lost");
        }
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    clock.report(state);
    const auto bytes = static_cast<std::int64_t>(fs::file_size(home / "testsindex.box"));
    state.counters["frame_mib"] = static_cast<double>(bytes) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Fills an empty encrypted box with one batch; `durable` then flushes the file to the disk.
void putAll(benchmark::State& state, bool durable) {
    const auto& qs = questions(static_cast<int>(state.range(0)));
    ProcessClock clock;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = makeStore(dir.path().toStdString());
        Box* box = finish(store->openBox("tests-upsc", options(true)));
        auto entries = entriesOf(qs);
        state.ResumeTiming();
        clock.start();
        finish(box->putAll(std::move(entries)));
        if (durable) {
            flushToDisk(fs::path(dir.path().toStdString()) / "tests-upsc.box");
        }
        clock.stop();
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    clock.report(state);
}

void BM_BoxPutAllEncrypted(benchmark::State& state) {
    putAll(state, false);
}
void BM_BoxPutAllEncryptedDurable(benchmark::State& state) {
    putAll(state, true);
}

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// `synchronous` is OFF (no sync at commit, as the box has none) or FULL (on the disk at commit).
void insertAll(const std::string& path, const std::vector<Question>& qs, const char* synchronous) {
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    const std::string pragma = std::string("PRAGMA synchronous=") + synchronous;
    check(sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr), db);
    check(sqlite3_exec(db,
                       "CREATE TABLE tests (id INTEGER PRIMARY KEY, f0 TEXT, f1 TEXT, f2 TEXT, "
                       "f3 TEXT, f4 TEXT, f5 TEXT, f6 TEXT, f7 TEXT, f8 TEXT, f9 TEXT, f10 TEXT, "
                       "f11 TEXT, f12 TEXT)",
                       nullptr, nullptr, nullptr),
          db);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO tests VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &st,
                             nullptr),
          db);
    for (std::size_t i = 0; i < qs.size(); ++i) {
        sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(i));
        for (int f = 0; f < kFields; ++f) {
            const auto& s = qs[i].fields[f];
            sqlite3_bind_text(st, f + 2, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
        }
        check(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

void sqliteInsert(benchmark::State& state, const char* synchronous) {
    const auto& qs = questions(static_cast<int>(state.range(0)));
    ProcessClock clock;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const std::string path = (fs::path(dir.path().toStdString()) / "tests.db").string();
        state.ResumeTiming();
        clock.start();
        insertAll(path, qs, synchronous);
        clock.stop();
    }
    clock.report(state);
}

void BM_SqliteInsertAll(benchmark::State& state) {
    sqliteInsert(state, "OFF");
}
void BM_SqliteInsertAllDurable(benchmark::State& state) {
    sqliteInsert(state, "FULL");
}

// Every row read into memory of the caller's, with memory mapping on as a tuned set-up has it.
void BM_SqliteSelectAll(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const std::string path = (fs::path(dir.path().toStdString()) / "tests.db").string();
    insertAll(path, questions(n), "OFF");
    ProcessClock clock;
    for (auto _ : state) {
        clock.start();
        sqlite3* db = nullptr;
        check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
        check(sqlite3_exec(db, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr), db);
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT * FROM tests ORDER BY id", -1, &st, nullptr), db);
        std::vector<Question> out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            Question q;
            for (int f = 0; f < kFields; ++f) {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, f + 1));
                q.fields[f].assign(p, static_cast<std::size_t>(sqlite3_column_bytes(st, f + 1)));
            }
            out.push_back(std::move(q));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        clock.stop();
        if (static_cast<int>(out.size()) != n) {
            state.SkipWithError("rows lost");
        }
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        out.clear();
        state.ResumeTiming();
    }
    clock.report(state);
}

using FramePlaces = std::vector<std::pair<std::size_t, std::uint32_t>>;

// Runs work(t) for t = 1 .. threads - 1 on threads of their own and work(0) on this one.
void onThreads(unsigned threads, const std::function<void(unsigned)>& work) {
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) {
        workers.emplace_back(work, t);
    }
    work(0);
    for (auto& w : workers) {
        w.join();
    }
}

// Reads thread t's share of the frames through `piece`, as many whole frames a read as fit in
// it (at least one), and hands each to frame(its place, its length, its bytes); false when a
// read fails or frame() returns false.
template <typename Frame>
bool readShare(int fd, const FramePlaces& frames, unsigned t, unsigned threads,
               std::vector<std::uint8_t>& piece, const Frame& frame) {
    const std::size_t room = piece.size();
    std::size_t i = frames.size() * t / threads;
    const std::size_t end = frames.size() * (t + 1) / threads;
    while (i < end) {
        const std::size_t from = frames[i].first;
        std::size_t j = i + 1;
        while (j < end && frames[j].first + frames[j].second - from <= room) {
            ++j;
        }
        const std::size_t bytes = frames[j - 1].first + frames[j - 1].second - from;
        piece.resize(std::max(piece.size(), bytes));
        if (::pread(fd, piece.data(), bytes, static_cast<off_t>(from)) !=
            static_cast<ssize_t>(bytes)) {
            return false;
        }
        for (; i < j; ++i) {
            if (!frame(frames[i].first, frames[i].second,
                       piece.data() + (frames[i].first - from))) {
                return false;
            }
        }
    }
    return true;
}

// The least an open can do: read the file as the box does, through reused 1 MiB buffers and
// never mapped, and on as many threads as the box's open check every checksum and decrypt every
// value into memory fresh each run. Where the frames lie is known beforehand, so each thread reads
// its own run of frames and nothing is coordinated: a floor.
void BM_FloorReadDecryptCrc(benchmark::State& state) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    const fs::path file = boxHome(true, static_cast<int>(state.range(0))) / "tests-upsc.box";
    const std::vector<std::uint8_t>& key = benchKey();
    const AesCipher cipher(key);
    const std::uint32_t seed = cipher.keyCrc();
    const unsigned threads = openThreads();
    FramePlaces frames;
    {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        for (std::size_t pos = 0; pos + 4 <= bytes.size();) {
            const auto length =
                coding::decodeFixed32(reinterpret_cast<const std::uint8_t*>(bytes.data() + pos));
            frames.emplace_back(pos, length);
            pos += length;
        }
    }
    const std::size_t size = frames.empty() ? 0 : frames.back().first + frames.back().second;
    ProcessClock clock;
    for (auto _ : state) {
        clock.start();
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("open");
            break;
        }
        std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[size]);
        std::atomic<bool> bad{false};
        onThreads(threads, [&](unsigned t) {
            std::vector<std::uint8_t> piece(kPiece);
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
            EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), nullptr);
            const bool read = readShare(
                fd, frames, t, threads, piece,
                [&](std::size_t pos, std::uint32_t length, const std::uint8_t* frame) {
                    const std::uint32_t stored = coding::decodeFixed32(frame + length - 4);
                    if (bad || crc32({frame, length - 4}, seed) != stored) {
                        return false;
                    }
                    // Integer keys: 4 bytes of length, 1 of kind, 4 of key; then IV and
                    // ciphertext.
                    const std::uint8_t* iv = frame + 9;
                    int written = 0, tail = 0;
                    return EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv) == 1 &&
                           EVP_DecryptUpdate(ctx, out.get() + pos, &written, iv + 16,
                                             static_cast<int>(length - 13 - 16)) == 1 &&
                           EVP_DecryptFinal_ex(ctx, out.get() + pos + written, &tail) == 1;
                });
            if (!read) {
                bad = true;
            }
            EVP_CIPHER_CTX_free(ctx);
        });
        ::close(fd);
        clock.stop();
        if (bad) {
            state.SkipWithError("checksum, padding or read");
        }
        benchmark::DoNotOptimize(out.get());
        state.PauseTiming();
        out.reset();
        state.ResumeTiming();
    }
    clock.report(state);
}

// SQLite as a tuned reader on the box's threads would use it: one read-only connection per
// thread, memory mapping on, each thread selecting its own range of ids and copying every row's
// texts into a record of its own, put in the row's place.
void BM_SqliteSelectRanges(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const std::string path = (fs::path(dir.path().toStdString()) / "tests.db").string();
    insertAll(path, questions(n), "OFF");
    const unsigned threads = openThreads();
    ProcessClock clock;
    for (auto _ : state) {
        clock.start();
        std::vector<std::shared_ptr<Question>> rows(static_cast<std::size_t>(n));
        std::atomic<bool> bad{false};
        auto work = [&](unsigned t) {
            sqlite3* db = nullptr;
            sqlite3_stmt* st = nullptr;
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                nullptr) != SQLITE_OK ||
                sqlite3_exec(db, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr) !=
                    SQLITE_OK ||
                sqlite3_prepare_v2(db, "SELECT * FROM tests WHERE id >= ?1 AND id < ?2 ORDER BY id",
                                   -1, &st, nullptr) != SQLITE_OK) {
                bad = true;
            } else {
                sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(n) * t / threads);
                sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(n) * (t + 1) / threads);
                int rc = SQLITE_ROW;
                while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                    const sqlite3_int64 id = sqlite3_column_int64(st, 0);
                    if (id < 0 || id >= n) {
                        bad = true;
                        break;
                    }
                    auto q = std::make_shared<Question>();
                    for (int f = 0; f < kFields; ++f) {
                        const auto* p =
                            reinterpret_cast<const char*>(sqlite3_column_text(st, f + 1));
                        q->fields[f].assign(
                            p, static_cast<std::size_t>(sqlite3_column_bytes(st, f + 1)));
                    }
                    rows[static_cast<std::size_t>(id)] = std::move(q);
                }
                if (rc != SQLITE_DONE) {
                    bad = true;
                }
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
        };
        onThreads(threads, work);
        clock.stop();
        if (bad || std::count(rows.begin(), rows.end(), nullptr) != 0) {
            state.SkipWithError("rows lost");
        }
        benchmark::DoNotOptimize(rows.data());
        state.PauseTiming();
        rows.clear();
        state.ResumeTiming();
    }
    clock.report(state);
}

// A straightforward open of the box file on the box's threads, doing only what the format needs
// for these records. The calling thread reads the file once through a reused 1 MiB buffer and
// walks the frames' lengths; then, as in the floor, each thread reads its share of the frames
// through a reused buffer of its own, checks each checksum, decrypts the value (checking its
// padding), reads the record's type byte, field count and each field's index, kind and length,
// checks the UTF-8 and copies the 13 texts into a record of its own; the calling thread builds the
// ordered index of keys from them in file order, a later frame of a key replacing an earlier one
// and a deletion removing it. Unlike the box it reads no other kind of value and fails the whole
// open at the first bad frame instead of keeping the frames before it.
void BM_StraightOpenEncrypted(benchmark::State& state) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    const int n = static_cast<int>(state.range(0));
    const fs::path file = boxHome(true, n) / "tests-upsc.box";
    const std::vector<std::uint8_t>& key = benchKey();
    const std::uint32_t seed = AesCipher(key).keyCrc();
    const unsigned threads = openThreads();
    using Record = std::shared_ptr<Question>;
    ProcessClock clock;
    for (auto _ : state) {
        clock.start();
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("open");
            break;
        }
        std::atomic<bool> bad{false};
        // The walk: each frame's place and length, from the length fields alone.
        FramePlaces frames;
        {
            std::vector<std::uint8_t> piece(kPiece);
            std::size_t base = 0, filled = 0, pos = 0;
            for (;;) {
                if (pos + 4 > base + filled) {
                    // Keep the bytes from pos on and read on behind them.
                    const std::size_t kept = base + filled - pos;
                    std::memmove(piece.data(), piece.data() + (pos - base), kept);
                    base = pos;
                    const ssize_t got = ::pread(fd, piece.data() + kept, kPiece - kept,
                                                static_cast<off_t>(base + kept));
                    filled = kept + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
                    if (got <= 0) {
                        bad = kept != 0;
                        break;
                    }
                    if (pos + 4 > base + filled) {
                        continue;
                    }
                }
                const std::uint32_t length = coding::decodeFixed32(piece.data() + (pos - base));
                if (length < 8) {
                    bad = true;
                    break;
                }
                frames.emplace_back(pos, length);
                pos += length;
                if (pos > base + filled) {
                    // A frame past the buffer: go on from its end.
                    base = pos;
                    filled = 0;
                }
            }
            if (!bad && !frames.empty() &&
                ::lseek(fd, 0, SEEK_END) <
                    static_cast<off_t>(frames.back().first + frames.back().second)) {
                bad = true;  // the last frame is cut off
            }
        }
        std::vector<std::vector<std::pair<Key, Record>>> decoded(threads);
        onThreads(threads, [&](unsigned t) {
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
            EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), nullptr);
            std::vector<std::uint8_t> piece(kPiece);
            std::vector<std::uint8_t> plain;
            auto& out = decoded[t];
            out.reserve(frames.size() / threads + 1);
            const bool read = readShare(
                fd, frames, t, threads, piece,
                [&](std::size_t, std::uint32_t length, const std::uint8_t* frame) {
                    const std::uint8_t* stop = frame + length - 4;
                    if (bad || crc32({frame, length - 4u}, seed) != coding::decodeFixed32(stop)) {
                        return false;
                    }
                    const std::uint8_t* p = frame + 4;
                    Key k;
                    if (*p == 0 && stop - p >= 5) {
                        k = Key(coding::decodeFixed32(p + 1));
                        p += 5;
                    } else if (*p == 1 && stop - p >= 2 && stop - p >= 2 + p[1] &&
                               isValidUtf8({p + 2, p[1]})) {
                        k = Key(std::string(reinterpret_cast<const char*>(p + 2), p[1]));
                        p += 2 + p[1];
                    } else {
                        return false;
                    }
                    if (p == stop) {
                        out.emplace_back(std::move(k), nullptr);  // a deletion
                        return true;
                    }
                    const int cipherBytes = static_cast<int>(stop - p) - 16;
                    plain.resize(static_cast<std::size_t>(std::max(cipherBytes, 0)) + 16);
                    int written = 0, tail = 0;
                    if (cipherBytes <= 0 || cipherBytes % 16 != 0 ||
                        EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, p) != 1 ||
                        EVP_DecryptUpdate(ctx, plain.data(), &written, p + 16, cipherBytes) != 1 ||
                        EVP_DecryptFinal_ex(ctx, plain.data() + written, &tail) != 1) {
                        return false;
                    }
                    const std::uint8_t* v = plain.data();
                    const std::uint8_t* vend = v + written + tail;
                    if (vend - v < 2 || v[0] != 32 + QuestionRecord::kTypeId) {
                        return false;
                    }
                    auto q = std::make_shared<Question>();
                    const int count = v[1];
                    v += 2;
                    for (int f = 0; f < count; ++f) {
                        if (vend - v < 6 || v[1] != 4) {
                            return false;
                        }
                        const std::uint8_t index = v[0];
                        const std::uint32_t len = coding::decodeFixed32(v + 2);
                        v += 6;
                        if (static_cast<std::size_t>(vend - v) < len || !isValidUtf8({v, len})) {
                            return false;
                        }
                        if (index < kFields) {
                            q->fields[index].assign(reinterpret_cast<const char*>(v), len);
                        }
                        v += len;
                    }
                    out.emplace_back(std::move(k), std::move(q));
                    return true;
                });
            if (!read) {
                bad = true;
            }
            EVP_CIPHER_CTX_free(ctx);
        });
        ::close(fd);
        std::map<Key, Record, KeyLess> index;
        for (auto& part : decoded) {
            for (auto& [k, record] : part) {
                if (!record) {
                    index.erase(k);
                    continue;
                }
                auto it = index.emplace_hint(index.end(), k, record);
                if (it->second != record) {
                    it->second = std::move(record);
                }
            }
        }
        decoded.clear();
        clock.stop();
        if (bad || static_cast<int>(index.size()) != n) {
            state.SkipWithError("checksum, padding, record or read");
        }
        benchmark::DoNotOptimize(index);
        state.PauseTiming();
        index.clear();
        state.ResumeTiming();
    }
    clock.report(state);
}

void registerAll() {
    // Wall time in the Time column and every thread's CPU time in the CPU column.
    // The open at the sizes of a small, a usual, a large and a very large bank. Runs before the
    // timed ones let every decoding thread's heap grow to what an open needs of it: which thread
    // decodes how much differs from run to run, and until then the larger sizes measured the
    // first touch of fresh pages.
    benchmark::RegisterBenchmark("BM_BoxOpenEncrypted", BM_BoxOpenEncrypted)
        ->Args({5000})
        ->Args({50000})
        ->Args({200000})
        ->Args({500000})
        ->MinWarmUpTime(4)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("BM_BoxOpenOneLargeFrame", BM_BoxOpenOneLargeFrame)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
    for (auto* b : {
             benchmark::RegisterBenchmark("BM_BoxOpenPlain", BM_BoxOpenPlain),
             benchmark::RegisterBenchmark("BM_SqliteSelectAll", BM_SqliteSelectAll),
             benchmark::RegisterBenchmark("BM_FloorReadDecryptCrc", BM_FloorReadDecryptCrc),
             benchmark::RegisterBenchmark("BM_SqliteSelectRanges", BM_SqliteSelectRanges),
             benchmark::RegisterBenchmark("BM_StraightOpenEncrypted", BM_StraightOpenEncrypted),
             benchmark::RegisterBenchmark("BM_BoxPutAllEncrypted", BM_BoxPutAllEncrypted),
             benchmark::RegisterBenchmark("BM_SqliteInsertAll", BM_SqliteInsertAll),
             benchmark::RegisterBenchmark("BM_BoxPutAllEncryptedDurable",
                                          BM_BoxPutAllEncryptedDurable),
             benchmark::RegisterBenchmark("BM_SqliteInsertAllDurable", BM_SqliteInsertAllDurable),
         }) {
        b->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
    }
    benchmark::RegisterBenchmark("BM_BoxOpenEncryptedCold", BM_BoxOpenEncryptedCold)
        ->Arg(50000)
        ->Arg(200000)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(9);
}

}  // namespace

int main(int argc, char** argv) {
    // The allocator keeps what a run frees for the next, so that each run of an open or of a
    // peer finds the heap as the one before left it; otherwise whether it gave freed memory
    // back to the system, which differs from run to run, decides the figures through the cost
    // of touching fresh pages. The open in a fresh process above measures that cost. The top
    // pad keeps the whole heaps of the other threads' arenas too, which the allocator unmaps
    // once they are empty: a bank larger than one such heap per thread otherwise faulted its
    // memory in again at every run, and only the larger sizes did.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 128 << 20);
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--open-once") == 0) {
        return openOnce(argv[2], argv[3]);
    }
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
