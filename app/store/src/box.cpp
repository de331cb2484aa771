#include "lumi/store/box.h"

#include "lumi/store/binary_io.h"
#include "lumi/store/box_file.h"
#include "lumi/store/cipher.h"
#include "lumi/store/errors.h"
#include "lumi/store/format.h"
#include "lumi/store/frames.h"
#include "lumi/store/registry.h"
#include "lumi/store/report.h"

#include "flusher.h"

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

namespace lumi::store {

namespace {
// The compaction rule every box of the application uses.
constexpr long long kCompactionDeletedThreshold = 60;
constexpr double kCompactionRatioThreshold = 0.15;
}  // namespace

bool defaultCompactionRule(long long liveKeys, long long deletedCount) {
    if (deletedCount <= kCompactionDeletedThreshold) {
        return false;
    }
    if (liveKeys == 0) {
        return true;
    }
    return static_cast<double>(deletedCount) / static_cast<double>(liveKeys) >
           kCompactionRatioThreshold;
}

// Runs the encoding and the file write of a large batch on the thread pool and resumes the
// waiting write on the box's own thread, whose event loop keeps running meanwhile.
class Box::OffThread {
  public:
    template <typename Fn>
    class Job {
      public:
        Job(OffThread& owner, Fn fn) : owner_(owner), fn_(std::move(fn)) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) {
            owner_.start([this, waiter] {
                try {
                    fn_();
                } catch (...) {
                    error_ = std::current_exception();
                }
                return waiter;
            });
        }
        void await_resume() {
            if (error_) {
                std::rethrow_exception(error_);
            }
        }

      private:
        OffThread& owner_;
        Fn fn_;
        std::exception_ptr error_;
    };

    template <typename Fn>
    Job<Fn> run(Fn fn) {
        return Job<Fn>(*this, std::move(fn));
    }

    // Runs the box's writes to their end on this thread, for a box that is closing: a batch
    // on its way to the file still lands there whole, and no job is left to resume into a box
    // that is gone.
    void finishAll() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                idle_.wait(lock, [this] { return running_ == 0 || !ready_.empty(); });
                if (ready_.empty()) {
                    return;
                }
            }
            resumeOne();
        }
    }

  private:
    void start(std::function<std::coroutine_handle<>()> job) {
        {
            std::lock_guard lock(mutex_);
            ++running_;
        }
        QThreadPool::globalInstance()->start([this, job = std::move(job)] {
            const std::coroutine_handle<> waiter = job();
            std::lock_guard lock(mutex_);
            ready_.push_back(waiter);
            --running_;
            QMetaObject::invokeMethod(
                &context_, [this] { resumeOne(); }, Qt::QueuedConnection);
            idle_.notify_all();
        });
    }

    // One job, one resumption; nothing of this object is touched after it, since the resumed
    // write may be the last thing its box does.
    void resumeOne() {
        std::coroutine_handle<> waiter;
        {
            std::lock_guard lock(mutex_);
            if (ready_.empty()) {
                return;  // already resumed by finishAll
            }
            waiter = ready_.front();
            ready_.pop_front();
        }
        waiter.resume();
    }

    QObject context_;  // lives on the thread that opened the box
    std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
    std::deque<std::coroutine_handle<>> ready_;
};

Box::Box(std::string name, std::optional<int> recordType, std::shared_ptr<const AesCipher> cipher,
         CompactionRule rule, std::shared_ptr<const TypeRegistry> registry,
         std::shared_ptr<Reporter> reporter, std::shared_ptr<Flusher> flusher)
    : name_(std::move(name)),
      recordType_(recordType),
      cipher_(std::move(cipher)),
      rule_(rule ? std::move(rule) : CompactionRule(defaultCompactionRule)),
      registry_(std::move(registry)),
      reporter_(std::move(reporter)),
      flusher_(std::move(flusher)),
      offThread_(std::make_unique<OffThread>()) {}

Box::~Box() {
    finishWrites();
    // A clean close leaves nothing for a power loss to take.
    if (file_ && flusher_->forget(file_.get())) {
        flushNow(*file_, name_, *reporter_);
    }
    for (auto& [key, entry] : index_) {
        release(entry.value);
    }
}

namespace {

// Large boxes are checked and decoded, and large batches encoded, on a few threads. An open
// blocks until they are done, so nothing else runs against the registry meanwhile.
unsigned workerThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

// Batches of this many frames and more are encoded and written off the calling thread: they
// would hold it for tens of milliseconds and more (a question bank of 50,000 for seconds).
constexpr std::size_t kOffThreadFrames = 1024;

}  // namespace

void Box::load(std::unique_ptr<BoxFile> file) {
    file_ = std::move(file);
    // Every value is decoded into memory of its own, so reads never touch the file.
    BoxFile::Reader reader = file_->reader();
    const ParseResult result = parseFrames(
        reader, cipher_.get(), *registry_,
        [this](LoadedFrame&& frame) {
            if (!frame.value) {
                auto it = index_.find(frame.key);
                if (it != index_.end()) {
                    release(it->second.value);
                    index_.erase(it);
                    ++deleted_;
                }
                return;
            }
            if (frame.key.isInt() && frame.key.asInt() > autoIncrement_) {
                autoIncrement_ = frame.key.asInt();
            }
            Entry entry{std::move(*frame.value), static_cast<std::int64_t>(frame.offset),
                        frame.length, nextSerial_++};
            // Keys are mostly written in ascending order; appending then needs no search.
            std::map<Key, Entry, KeyLess>::iterator it;
            if (index_.empty() || KeyLess{}(index_.rbegin()->first, frame.key)) {
                it = index_.emplace_hint(index_.end(), frame.key, std::move(entry));
            } else {
                it = index_.find(frame.key);
                if (it != index_.end()) {
                    release(it->second.value);
                    it->second = std::move(entry);
                    ++deleted_;
                } else {
                    it = index_.emplace(frame.key, std::move(entry)).first;
                }
            }
            tie(it->second.value, it->first);
        },
        workerThreads());
    if (!result.stoppedEarly()) {
        return;
    }
    LoadReport report{name_, result.stop, result.validLength, result.droppedBytes, result.error};
    if (result.stop == LoadStop::UndecodableValue) {
        reporter_->loadStopped(report);
        throw BoxError(result.error);
    }
    // Cut first, so that the report tells what really happened to the file.
    file_->truncate(result.validLength);
    reporter_->loadStopped(report);
}

// --- reads

const Value* Box::find(const Key& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second.value;
}

Value Box::get(const Key& key, Value defaultValue) const {
    const Value* v = find(key);
    return v ? *v : std::move(defaultValue);
}

bool Box::contains(const Key& key) const {
    return index_.count(key) != 0;
}

std::vector<Key> Box::keys() const {
    std::vector<Key> out;
    out.reserve(index_.size());
    for (const auto& [key, entry] : index_) {
        out.push_back(key);
    }
    return out;
}

std::vector<Value> Box::values() const {
    std::vector<Value> out;
    out.reserve(index_.size());
    for (const auto& [key, entry] : index_) {
        out.push_back(entry.value);
    }
    return out;
}

std::map<Key, Value, KeyLess> Box::toMap() const {
    std::map<Key, Value, KeyLess> out;
    for (const auto& [key, entry] : index_) {
        out.emplace_hint(out.end(), key, entry.value);
    }
    return out;
}

// --- listeners and record ties

int Box::addListener(Listener listener) {
    const int id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void Box::removeListener(int id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void Box::notify(const Key& key, const Value* value) {
    if (listeners_.empty()) {
        return;
    }
    const BoxEvent event{key, value ? *value : Value(), value == nullptr};
    const auto listeners = listeners_;  // a listener may remove itself
    for (const auto& [id, listener] : listeners) {
        listener(event);
    }
}

void Box::finishWrites() {
    offThread_->finishAll();
}

namespace {

BoxedRecord* boxedRecord(const Value& value) {
    if (value.kind() != Value::Kind::Record) {
        return nullptr;
    }
    const RecordPtr& record = value.toRecord();
    return record ? record->asBoxed() : nullptr;
}

}  // namespace

void Box::tie(const Value& value, const Key& key) {
    if (auto* record = boxedRecord(value)) {
        record->box_ = this;
        record->key_ = key;
    }
}

void Box::release(const Value& value) {
    if (auto* record = boxedRecord(value); record && record->box_ == this) {
        record->box_ = nullptr;
        record->key_.reset();
    }
}

std::vector<BoxedRecord*> Box::checkWritable(const std::vector<Change>& changes) const {
    std::vector<BoxedRecord*> records(changes.size(), nullptr);
    // Each record of the batch with its change, sorted by record below to find one object
    // given twice: cheaper than a hash set at the size of a question bank.
    std::vector<std::pair<const BoxedRecord*, const Key*>> inBatch;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Change& change = changes[i];
        if (!change.value) {
            continue;
        }
        const Value& value = *change.value;
        if (recordType_ && (value.kind() != Value::Kind::Record || !value.toRecord() ||
                            value.toRecord()->typeId() != *recordType_)) {
            throw BoxError("Box \"" + name_ + "\" holds only records of type id " +
                           std::to_string(*recordType_) + ".");
        }
        BoxedRecord* record = boxedRecord(value);
        if (!record) {
            continue;
        }
        if (record->box_ && record->box_ != this) {
            throw BoxError("The same record object cannot be stored in two different boxes.");
        }
        if (record->box_ == this && !(*record->key_ == change.key)) {
            throw BoxError("The same record object cannot be stored under two different keys.");
        }
        records[i] = record;
        if (inBatch.empty()) {
            inBatch.reserve(changes.size() - i);
        }
        inBatch.emplace_back(record, &change.key);
    }
    std::sort(inBatch.begin(), inBatch.end(),
              [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
    for (std::size_t i = 1; i < inBatch.size(); ++i) {
        if (inBatch[i].first == inBatch[i - 1].first &&
            !(*inBatch[i].second == *inBatch[i - 1].second)) {
            throw BoxError("The same record object cannot be stored under two different keys.");
        }
    }
    return records;
}

// --- writes

QCoro::Task<void> Box::writeBatch(std::vector<Change> changes) {
    if (changes.empty()) {
        co_return;
    }
    const std::vector<BoxedRecord*> records = checkWritable(changes);

    std::vector<FrameToWrite> toWrite;
    toWrite.reserve(changes.size());
    for (const auto& change : changes) {
        toWrite.push_back({&change.key, change.value ? &*change.value : nullptr});
    }
    // A small batch is encoded first: a value that cannot be written fails it before anything
    // changes. A large one is encoded off this thread once it is applied and its turn has come,
    // from the values kept in `changes`, written as it is encoded, and undone when that fails.
    const bool offThread = changes.size() >= kOffThreadFrames;
    std::optional<EncodedBatch> batch;
    if (!offThread) {
        batch.emplace(encodeFrames(toWrite, cipher_.get(), *registry_, workerThreads()));
    }

    // The file write keeps the place of this call in the box's queue.
    auto ticket = queue_.next();

    // Apply in memory at once; readers see the batch from here on.
    const long long deletedBefore = deleted_;
    const long long autoIncrementBefore = autoIncrement_;
    std::vector<Undo> undo;
    undo.reserve(changes.size());
    std::vector<std::uint64_t> serials(changes.size(), 0);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        auto& change = changes[i];
        // New keys past the last one (every add) go to the end without a search.
        auto it = index_.empty() || KeyLess{}(index_.rbegin()->first, change.key)
                      ? index_.end()
                      : index_.lower_bound(change.key);
        const bool present = it != index_.end() && !KeyLess{}(change.key, it->first);
        if (change.value) {
            serials[i] = nextSerial_++;
            Entry entry{offThread ? *change.value : std::move(*change.value), -1, 0, serials[i]};
            if (present) {
                undo.push_back({change.key, std::move(it->second)});
                release(undo.back().old->value);
                it->second = std::move(entry);
                ++deleted_;
            } else {
                undo.push_back({change.key, std::nullopt});
                it = index_.emplace_hint(it, change.key, std::move(entry));
            }
            if (change.key.isInt() && change.key.asInt() > autoIncrement_) {
                autoIncrement_ = change.key.asInt();
            }
            if (BoxedRecord* record = records[i]) {
                record->box_ = this;
                record->key_ = it->first;
            }
            notify(it->first, &it->second.value);
        } else if (present) {
            undo.push_back({change.key, std::move(it->second)});
            release(undo.back().old->value);
            index_.erase(it);
            ++deleted_;
            notify(change.key, nullptr);
        }
    }

    auto turn = co_await std::move(ticket);
    std::uint64_t position = 0;
    std::vector<std::uint32_t> lengths;
    if (offThread) {
        try {
            auto writing = offThread_->run([&] {
                position = file_->appendInPieces([&](const BoxFile::PieceWriter& write) {
                    lengths = encodeFramesStreamed(toWrite, cipher_.get(), *registry_,
                                                   workerThreads(), write);
                });
            });
            co_await writing;
        } catch (...) {
            rollBack(undo, deletedBefore, autoIncrementBefore);
            throw;
        }
    } else {
        try {
            const auto pieces = batch->pieces();
            position = file_->append(pieces);
        } catch (const BoxError&) {
            rollBack(undo, deletedBefore, autoIncrementBefore);
            throw;
        }
        lengths = batch->lengths();
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (serials[i] != 0) {
            auto it = index_.find(changes[i].key);
            // A later change may already have replaced this one.
            if (it != index_.end() && it->second.serial == serials[i]) {
                it->second.offset = static_cast<std::int64_t>(position);
                it->second.length = lengths[i];
            }
        }
        position += lengths[i];
    }
    flusher_->written(file_.get(), &name_, reporter_.get());

    if (rule_(length(), deleted_)) {
        // The write is done whatever happens here; a failed compaction only leaves the file
        // longer than it needs to be.
        try {
            compactNow();
        } catch (const BoxError& e) {
            reporter_->compactionFailed(name_, e.what());
        }
    }
}

void Box::rollBack(std::vector<Undo>& undo, long long deleted, long long autoIncrement) {
    for (auto u = undo.rbegin(); u != undo.rend(); ++u) {
        auto it = index_.find(u->key);
        if (it != index_.end()) {
            release(it->second.value);
        }
        if (u->old) {
            if (it != index_.end()) {
                it->second = std::move(*u->old);
            } else {
                it = index_.emplace(u->key, std::move(*u->old)).first;
            }
            tie(it->second.value, it->first);
            notify(it->first, &it->second.value);
        } else if (it != index_.end()) {
            index_.erase(it);
            notify(u->key, nullptr);
        }
    }
    deleted_ = deleted;
    autoIncrement_ = autoIncrement;
}

QCoro::Task<void> Box::put(Key key, Value value) {
    std::vector<Change> changes;
    changes.push_back({std::move(key), std::move(value)});
    co_await writeBatch(std::move(changes));
}

QCoro::Task<void> Box::putAll(Entries entries) {
    std::vector<Change> changes;
    changes.reserve(entries.size());
    for (auto& [key, value] : entries) {
        changes.push_back({std::move(key), std::move(value)});
    }
    co_await writeBatch(std::move(changes));
}

QCoro::Task<std::uint32_t> Box::add(Value value) {
    std::vector<Value> values;
    values.push_back(std::move(value));
    const auto keys = co_await addAll(std::move(values));
    co_return keys.front();
}

QCoro::Task<std::vector<std::uint32_t>> Box::addAll(std::vector<Value> values) {
    co_return co_await replace({}, std::move(values));
}

QCoro::Task<void> Box::deleteKey(Key key) {
    std::vector<Key> keys;
    keys.push_back(std::move(key));
    co_await deleteAll(std::move(keys));
}

QCoro::Task<void> Box::deleteAll(std::vector<Key> keys) {
    co_await replace(std::move(keys), {});
}

QCoro::Task<std::vector<std::uint32_t>> Box::replace(std::vector<Key> removed,
                                                     std::vector<Value> added) {
    const long long first = autoIncrement_ + 1;
    if (first + static_cast<long long>(added.size()) - 1 >
        std::numeric_limits<std::uint32_t>::max()) {
        throw BoxError("No integer keys are left in box \"" + name_ + "\".");
    }
    std::vector<std::uint32_t> keys;
    std::vector<Change> changes;
    keys.reserve(added.size());
    changes.reserve(added.size() + removed.size());
    for (std::size_t i = 0; i < added.size(); ++i) {
        keys.push_back(static_cast<std::uint32_t>(first + static_cast<long long>(i)));
        changes.push_back({Key(keys.back()), std::move(added[i])});
    }
    std::set<Key, KeyLess> seen;
    for (auto& key : removed) {
        if (contains(key) && seen.insert(key).second) {
            changes.push_back({std::move(key), std::nullopt});
        }
    }
    co_await writeBatch(std::move(changes));
    co_return keys;
}

QCoro::Task<void> Box::save(std::shared_ptr<BoxedRecord> record) {
    if (!record || !record->box_) {
        throw BoxError("The record is not stored in a box.");
    }
    Box* box = record->box_;
    const Key key = *record->key_;
    co_await box->put(key, Value(RecordPtr(std::move(record))));
}

QCoro::Task<long long> Box::clear() {
    auto turn = co_await queue_.next();
    file_->truncate(0);
    flusher_->written(file_.get(), &name_, reporter_.get());
    auto removed = std::move(index_);
    index_.clear();
    deleted_ = 0;
    autoIncrement_ = -1;
    for (auto& [key, entry] : removed) {
        release(entry.value);
        notify(key, nullptr);
    }
    co_return static_cast<long long>(removed.size());
}

QCoro::Task<void> Box::compact() {
    auto turn = co_await queue_.next();
    compactNow();
}

void Box::compactNow() {
    if (deleted_ == 0 || compacting_) {
        return;
    }
    compacting_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{compacting_};

    std::vector<Entry*> live;
    live.reserve(index_.size());
    for (auto& [key, entry] : index_) {
        if (entry.offset >= 0) {
            live.push_back(&entry);
        }
    }
    std::sort(live.begin(), live.end(),
              [](const Entry* a, const Entry* b) { return a->offset < b->offset; });
    std::vector<BoxFile::LiveFrame> frames;
    frames.reserve(live.size());
    for (const Entry* e : live) {
        frames.push_back({static_cast<std::uint64_t>(e->offset), e->length});
    }
    file_->compact(frames);
    std::int64_t position = 0;
    for (Entry* e : live) {
        e->offset = position;
        position += e->length;
    }
    deleted_ = 0;
}

}  // namespace lumi::store
