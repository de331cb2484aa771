// Opening and filling a box of question-sized records, against the same data in SQLite and
// against the floor of reading, decrypting and checksumming the file.
#include <lumi/store/cipher.h>
#include <lumi/store/coding.h>
#include <lumi/store/registry.h>
#include <lumi/store/store.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
    RecordPtr read(RecordFields& fields) const override {
        auto r = std::make_shared<QuestionRecord>();
        for (int i = 0; i < kFields; ++i) {
            Value v = fields.take(static_cast<std::uint8_t>(i));
            if (v.kind() == Value::Kind::Text) {
                r->q.fields[i] = std::move(v).takeText();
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

// The store's tasks finish within the call here: the file work is synchronous.
template <typename T>
T finish(QCoro::Task<T> task) {
    std::optional<T> result;
    auto wrapper = [&]() -> QCoro::Task<void> { result.emplace(co_await task); };
    auto w = wrapper();
    return std::move(*result);
}
void finish(QCoro::Task<void> task) {
    auto wrapper = [&]() -> QCoro::Task<void> { co_await task; };
    auto w = wrapper();
}

// A box file of n questions, written once per process.
const fs::path& boxHome(bool encrypted, int n) {
    static QTemporaryDir dirs[2];
    static bool made[2] = {false, false};
    QTemporaryDir& dir = dirs[encrypted ? 1 : 0];
    static fs::path homes[2];
    if (!made[encrypted ? 1 : 0]) {
        homes[encrypted ? 1 : 0] = dir.path().toStdString();
        auto store = makeStore(homes[encrypted ? 1 : 0]);
        Box* box = finish(store->openBox("tests-upsc", options(encrypted)));
        finish(box->putAll(entriesOf(questions(n))));
        made[encrypted ? 1 : 0] = true;
    }
    return homes[encrypted ? 1 : 0];
}

void openBox(benchmark::State& state, bool encrypted) {
    const int n = static_cast<int>(state.range(0));
    const fs::path& home = boxHome(encrypted, n);
    for (auto _ : state) {
        auto store = makeStore(home);
        Box* box = finish(store->openBox("tests-upsc", options(encrypted)));
        if (box->length() != n) {
            state.SkipWithError("box lost records");
        }
        benchmark::DoNotOptimize(box);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(fs::file_size(home / "tests-upsc.box")));
}

void BM_BoxOpenEncrypted(benchmark::State& state) {
    openBox(state, true);
}
void BM_BoxOpenPlain(benchmark::State& state) {
    openBox(state, false);
}

void BM_BoxPutAllEncrypted(benchmark::State& state) {
    const auto& qs = questions(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = makeStore(dir.path().toStdString());
        Box* box = finish(store->openBox("tests-upsc", options(true)));
        auto entries = entriesOf(qs);
        state.ResumeTiming();
        finish(box->putAll(std::move(entries)));
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

void insertAll(const std::string& path, const std::vector<Question>& qs) {
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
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

void BM_SqliteInsertAll(benchmark::State& state) {
    const auto& qs = questions(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const std::string path = (fs::path(dir.path().toStdString()) / "tests.db").string();
        state.ResumeTiming();
        insertAll(path, qs);
    }
}

void BM_SqliteSelectAll(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const std::string path = (fs::path(dir.path().toStdString()) / "tests.db").string();
    insertAll(path, questions(n));
    for (auto _ : state) {
        sqlite3* db = nullptr;
        check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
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
        if (static_cast<int>(out.size()) != n) {
            state.SkipWithError("rows lost");
        }
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        out.clear();
        state.ResumeTiming();
    }
}

// Read the file, then for every frame check its checksum and decrypt its value: nothing else.
void BM_FloorReadDecryptCrc(benchmark::State& state) {
    const fs::path file = boxHome(true, static_cast<int>(state.range(0))) / "tests-upsc.box";
    AesCipher cipher(benchKey());
    std::vector<std::uint8_t> plain;
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> data(fs::file_size(file));
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
        std::size_t pos = 0;
        std::size_t frames = 0;
        while (pos + 4 <= data.size()) {
            const std::uint32_t length = coding::decodeFixed32(data.data() + pos);
            const std::uint32_t stored = coding::decodeFixed32(data.data() + pos + length - 4);
            if (crc32({data.data() + pos, length - 4}, cipher.keyCrc()) != stored) {
                state.SkipWithError("checksum");
                break;
            }
            // Integer keys: 4 bytes of length, 1 of kind, 4 of key.
            cipher.decrypt({data.data() + pos + 9, length - 13}, plain);
            benchmark::DoNotOptimize(plain.data());
            pos += length;
            ++frames;
        }
        benchmark::DoNotOptimize(frames);
    }
}

BENCHMARK(BM_BoxOpenEncrypted)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxOpenPlain)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxPutAllEncrypted)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSelectAll)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsertAll)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorReadDecryptCrc)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
