/*
 * Shared helpers for the store unit tests: they make sure a Qt core application exists, drive
 * store coroutines to completion on the calling thread, read and write raw file bytes, and build
 * throwaway stores. TempStore ties them together: each reopen() destroys the old Store, makes a
 * new one in the same temporary directory, registers the Note adapter and installs a fresh
 * RecordingReporter, so reports gathered earlier are dropped. Note and NoteAdapter form the test
 * record type, whose fields are stored under field numbers 0, 1 and 2.
 */
#pragma once

#include <lumi/store/registry.h>
#include <lumi/store/report.h>
#include <lumi/store/store.h>
#include <lumi/store/value.h>

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_wait.h"

namespace store_test {

using namespace lumi::store;

// The application is created only once per process and never deleted; argc and argv are static
// because QCoreApplication requires them to stay valid for its whole life.
inline void ensureApp() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "store_test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

// Runs a store task to its end on this thread and hands back its result or its exception;
// the test fails when it has not ended by the wait limit.
template <typename T>
T run(QCoro::Task<T> task) {
    ensureApp();
    return lumi_test::waitFor(std::move(task));
}

// Same as the template, for tasks that produce no result.
inline void run(QCoro::Task<void> task) {
    ensureApp();
    lumi_test::waitFor(std::move(task));
}

using ByteVec = std::vector<std::uint8_t>;

inline ByteVec readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file; a missing or unreadable file yields an empty vector instead of an
    // error.
    return ByteVec(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& p, const ByteVec& bytes) {
    // trunc drops any earlier content, so the file holds exactly the given bytes; write errors are
    // not checked.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A small record of the tests' own that belongs to its box, like the application's records.
struct Note : BoxedRecord {
    // NoteAdapter::typeId returns this same value, which links Note records to the adapter.
    static constexpr int kTypeId = 7;
    std::string title;
    std::int64_t count = 0;
    TextList tags;
    int typeId() const override { return kTypeId; }
};

class NoteAdapter : public RecordAdapter {
  public:
    int typeId() const override { return Note::kTypeId; }
    void write(const RecordObject& record, FieldWriter& out) const override {
        const auto& n = static_cast<const Note&>(record);
        out.write(0, n.title);
        out.write(1, n.count);
        out.write(2, n.tags);
    }
    // Fields absent from the stored record keep their defaults (empty title, count 0, no tags), so
    // records written without some field still load.
    RecordPtr read(RecordFields& fields) const override {
        auto n = std::make_shared<Note>();
        if (const Value* v = fields.find(0)) {
            n->title = v->toText();
        }
        if (const Value* v = fields.find(1)) {
            n->count = v->toInt();
        }
        if (const Value* v = fields.find(2)) {
            n->tags = v->toTextList();
        }
        return n;
    }
};

inline std::shared_ptr<Note> makeNote(std::string title, std::int64_t count = 0) {
    auto n = std::make_shared<Note>();
    n->title = std::move(title);
    n->count = count;
    return n;
}

// Keeps what the boxes report instead of printing it.
struct RecordingReporter : Reporter {
    std::vector<LoadReport> loads;
    std::vector<std::string> restored;
    std::vector<std::string> compactionErrors;
    void loadStopped(const LoadReport& report) override { loads.push_back(report); }
    void compactionRestored(const std::string& box) override { restored.push_back(box); }
    void compactionFailed(const std::string&, const std::string& error) override {
        compactionErrors.push_back(error);
    }
    // From the store's flusher thread.
    void flushFailed(const std::string&, const std::string& error) override {
        // Guarded because this runs on the flusher thread while the test reads the list through
        // takeFlushErrors.
        std::lock_guard lock(flushMutex);
        flushErrors.push_back(error);
    }
    std::vector<std::string> takeFlushErrors() {
        std::lock_guard lock(flushMutex);
        // Hands back the errors gathered so far and leaves the list empty, so each call sees only
        // newer failures.
        return std::exchange(flushErrors, {});
    }

  private:
    std::mutex flushMutex;
    std::vector<std::string> flushErrors;
};

// A store in a fresh temporary home with the Note codec registered; `reports` holds what the
// boxes opened since the last reopen() reported.
struct TempStore {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::shared_ptr<RecordingReporter> reports;
    TempStore() { reopen(); }
    std::filesystem::path home() const { return dir.path().toStdString(); }
    void reopen() {
        // Resetting first destroys the old store before a new one is set to the same home.
        store.reset();
        store = std::make_unique<Store>();
        store->setHome(home());
        store->registerAdapter(std::make_shared<NoteAdapter>());
        reports = std::make_shared<RecordingReporter>();
        store->setReporter(reports);
    }
    Box& open(const std::string& name, OpenOptions options = {}) {
        // Waits for openBox and dereferences its result, so an exception or timeout fails the test
        // here.
        return *run(store->openBox(name, std::move(options)));
    }
    std::filesystem::path boxFile(const std::string& name) const {
        // Box files lie directly in the home directory, named after the box plus ".box".
        return home() / (name + ".box");
    }
};

inline ByteVec testKey(std::uint8_t seed) {
    ByteVec key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Byte i is seed + 7i modulo 256; seed 1 gives 1, 8, 15, and so on up to 218, and
        // different seeds always differ in byte 0.
        key[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return key;
}

}  // namespace store_test
