#pragma once

#include "lumi/store/async_queue.h"
#include "lumi/store/key.h"
#include "lumi/store/value.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumi::store {

class AesCipher;
class BoxFile;
class Flusher;
class Reporter;
class TypeRegistry;

// Decides after each write batch whether the box file is compacted.
using CompactionRule = std::function<bool(long long liveKeys, long long deletedCount)>;
// Due when more than 60 entries are deleted and they are more than 15% of the live keys.
bool defaultCompactionRule(long long liveKeys, long long deletedCount);

// One change of a key: its new value, or none for a deletion.
struct BoxEvent {
    Key key;
    Value value;
    bool deleted = false;
};

// A persistent map from keys to values, held in memory and logged to its box file. Reads answer
// from memory at once; each write is one batch applied in memory first, then appended to the
// file in one write behind the box's earlier work, and undone in memory when the write fails.
// A write is done once the system has its bytes; the store's flusher puts them on the disk
// within about a second on a thread of its own, and a box that closes flushes what is left.
//
// A large batch is encoded and written on worker threads while the calling thread's event loop
// keeps running; its values (and the records they hold) must not change until its task ends,
// and the registry must not change meanwhile. A smaller batch is encoded within the call, so a
// value that cannot be written fails it before anything changes.
class Box {
  public:
    using Listener = std::function<void(const BoxEvent&)>;
    using Entries = std::vector<std::pair<Key, Value>>;

    ~Box();
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    const std::string& name() const { return name_; }
    bool isEncrypted() const { return cipher_ != nullptr; }
    std::optional<int> recordType() const { return recordType_; }

    Value get(const Key& key, Value defaultValue = {}) const;
    // The stored value without a copy; nullptr when absent.
    const Value* find(const Key& key) const;
    bool contains(const Key& key) const;
    long long length() const { return static_cast<long long>(index_.size()); }
    bool isEmpty() const { return index_.empty(); }
    std::vector<Key> keys() const;
    std::vector<Value> values() const;
    // Calls visit(const Value&) for every stored value in key order, without copying them; the
    // box must not change meanwhile.
    template <typename Visit>
    void forEachValue(Visit&& visit) const {
        for (const auto& [key, entry] : index_) {
            visit(entry.value);
        }
    }
    // Calls visit(const Key&, const Value&) for every entry in key order, without copying; the
    // box must not change meanwhile.
    template <typename Visit>
    void forEachEntry(Visit&& visit) const {
        for (const auto& [key, entry] : index_) {
            visit(key, entry.value);
        }
    }
    std::map<Key, Value, KeyLess> toMap() const;

    QCoro::Task<void> put(Key key, Value value);
    QCoro::Task<void> putAll(Entries entries);
    QCoro::Task<std::uint32_t> add(Value value);
    QCoro::Task<std::vector<std::uint32_t>> addAll(std::vector<Value> values);
    QCoro::Task<void> deleteKey(Key key);
    QCoro::Task<void> deleteAll(std::vector<Key> keys);
    // Deletes the keys present among `removed` and adds `added` as addAll() does, as one batch:
    // applied in memory together, undone together when the write fails. The adds come first in
    // the file, so a batch cut short (a power loss) still holds every removed entry. Returns the
    // new keys in the order of `added`.
    QCoro::Task<std::vector<std::uint32_t>> replace(std::vector<Key> removed,
                                                    std::vector<Value> added);
    // Stores a record again under its own key in the box it belongs to.
    static QCoro::Task<void> save(std::shared_ptr<BoxedRecord> record);
    QCoro::Task<long long> clear();
    QCoro::Task<void> compact();

    int addListener(Listener listener);
    void removeListener(int id);

    // Overwrites and deletions since the last compaction or clear.
    long long deletedCount() const { return deleted_; }
    // The largest integer key stored since the box was made or cleared; -1 when none.
    long long autoIncrementMark() const { return autoIncrement_; }

  private:
    friend class Store;
    struct Entry {
        Value value;
        std::int64_t offset = -1;  // -1 until its frame is in the file
        std::uint32_t length = 0;
        std::uint64_t serial = 0;
    };
    struct Change {
        Key key;
        std::optional<Value> value;
    };
    struct Undo {
        Key key;
        std::optional<Entry> old;
    };
    class OffThread;

    Box(std::string name, std::optional<int> recordType, std::shared_ptr<const AesCipher> cipher,
        CompactionRule rule, std::shared_ptr<const TypeRegistry> registry,
        std::shared_ptr<Reporter> reporter, std::shared_ptr<Flusher> flusher);
    // Loads the file's frames; a damaged tail is cut off and reported, an undecodable frame is
    // reported and throws BoxError.
    void load(std::unique_ptr<BoxFile> file);
    // Runs the writes still under way to their end; for a store that is closing.
    void finishWrites();
    QCoro::Task<void> writeBatch(std::vector<Change> changes);
    void compactNow();
    // Throws BoxError for a batch the box cannot take; otherwise each change's record that
    // belongs in a box, or nullptr.
    std::vector<BoxedRecord*> checkWritable(const std::vector<Change>& changes) const;
    void rollBack(std::vector<Undo>& undo, long long deleted, long long autoIncrement);
    void tie(const Value& value, const Key& key);
    void release(const Value& value);
    void notify(const Key& key, const Value* value);

    std::string name_;
    std::optional<int> recordType_;
    std::shared_ptr<const AesCipher> cipher_;
    CompactionRule rule_;
    std::shared_ptr<const TypeRegistry> registry_;
    std::shared_ptr<Reporter> reporter_;
    std::shared_ptr<Flusher> flusher_;
    std::unique_ptr<BoxFile> file_;
    std::map<Key, Entry, KeyLess> index_;
    long long deleted_ = 0;
    long long autoIncrement_ = -1;
    std::uint64_t nextSerial_ = 1;
    bool compacting_ = false;
    AsyncQueue queue_;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextListenerId_ = 1;
    std::unique_ptr<OffThread> offThread_;
};

}  // namespace lumi::store
