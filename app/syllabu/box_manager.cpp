/*
 * Keeps each section's selection mark as a SyllabusProgress record in the progress box, and the
 * sync bookkeeping keys in the settings box, behind BoxManager's static operations. Each operation
 * first awaits progressBox or settingsOf to get the open box. It then reads through stored, which
 * throws on a value that is not a mark, and writes changed copies built by edited, either as one
 * put or as one batched putAll. Edits stamp records with the caller's microsecond clock and clear
 * isSynced; getUnsyncedProgress and the markAsSynced overloads let a sync step send those records
 * and flag them afterwards.
 */
#include "syllabu/box_manager.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <utility>

#include "lumi/store/errors.h"
#include "settings_store.h"
#include "syllabu/syllabus_progress_model.g.h"

namespace lumi::syllabus {
namespace {

// When the SyllabusProgress type id is already registered, the box is opened with that record
// type; otherwise the options stay at their defaults.
QCoro::Task<store::Box*> progressBox(store::Store& store) {
    store::OpenOptions options;
    if (store.isTaken(SyllabusProgress::kTypeId)) {
        options.recordType = SyllabusProgress::kTypeId;
    }
    // Open since start-up: this gives the box back as it was first opened. (Every awaited call
    // here is a named task first: GCC 12 can destroy a temporary of a co_await twice.)
    auto opening = store.openBox(kProgressBoxName, std::move(options));
    store::Box* box = co_await std::move(opening);
    co_return box;
}

QCoro::Task<store::Box*> settingsOf(store::Store& store) {
    auto opening = store.openBox(kSettingsBoxName);
    store::Box* box = co_await std::move(opening);
    co_return box;
}

// The record stored under code, or null when there is none.
ProgressPtr stored(const store::Box& box, const QString& code) {
    const store::Value* value = box.find(store::Key(code));
    if (!value) {
        return nullptr;
    }
    auto record = value->kind() == store::Value::Kind::Record
                      ? value->toRecordAs<SyllabusProgress>()
                      : nullptr;
    if (!record) {
        throw store::BoxError("The value under \"" + code.toStdString() +
                              "\" is not a syllabus mark.");
    }
    return record;
}

// The edited copy of a stored record (or a new one), stamped and unsynced.
ProgressPtr edited(const ProgressPtr& old, const QString& code, bool selected, std::int64_t stamp) {
    ProgressPtr record =
        old ? old->copy() : std::make_shared<SyllabusProgress>(code, false, 0, false);
    record->isSelected = selected;
    record->localLastUpdated = stamp;
    record->isSynced = false;
    return record;
}

// Skips the store call on an empty batch, e.g. setAll with no codes or resetAllProgress on an
// empty box.
QCoro::Task<void> putAll(store::Box& box, store::Box::Entries entries) {
    if (entries.empty()) {
        co_return;
    }
    auto writing = box.putAll(std::move(entries));
    co_await std::move(writing);
}

}  // namespace

// Wall-clock time, so a value can go backwards when the system clock is changed.
std::int64_t nowMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t nowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Registering first lets progressBox find the id taken and pass it as the record type when it
// opens the box.
QCoro::Task<void> BoxManager::initBox(store::Store& store) {
    if (!store.isTaken(SyllabusProgress::kTypeId)) {
        store.registerAdapter(std::make_shared<SyllabusProgressAdapter>());
    }
    auto progress = progressBox(store);
    co_await std::move(progress);
    auto settings = settingsOf(store);
    co_await std::move(settings);
}

// A missing record reads as unselected; a non-record value throws from stored.
QCoro::Task<bool> BoxManager::isSectionSelected(QString code, store::Store& store) {
    store::Box* box = co_await progressBox(store);
    const ProgressPtr record = stored(*box, code);
    co_return record && record->isSelected;
}

QCoro::Task<bool> BoxManager::isAnySectionSelected(store::Store& store) {
    store::Box* box = co_await progressBox(store);
    for (const store::Key& key : box->keys()) {
        const ProgressPtr record = stored(*box, QString::fromStdString(key.toString()));
        // Every key comes from the box itself, so stored finds a value and either gives a record
        // or throws; record is not null here.
        if (record->isSelected) {
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<void> BoxManager::toggleSectionSelection(QString code, store::Store& store,
                                                     MicrosecondClock clock) {
    store::Box* box = co_await progressBox(store);
    const ProgressPtr old = stored(*box, code);
    // Example: no record gives a new record marked true, and a stored true becomes false. The
    // stamp is the clock's value at this call.
    const store::Value record(edited(old, code, old ? !old->isSelected : true, clock()));
    auto writing = box->put(store::Key(code), record);
    co_await std::move(writing);
}

QCoro::Task<void> BoxManager::selectAllSections(std::vector<QString> codes, store::Store& store,
                                                MicrosecondClock clock) {
    auto setting = setAll(std::move(codes), true, store, clock);
    co_await std::move(setting);
}

QCoro::Task<void> BoxManager::unselectAllSections(std::vector<QString> codes, store::Store& store,
                                                  MicrosecondClock clock) {
    auto setting = setAll(std::move(codes), false, store, clock);
    co_await std::move(setting);
}

QCoro::Task<void> BoxManager::setAll(std::vector<QString> codes, bool selected, store::Store& store,
                                     const MicrosecondClock& clock) {
    store::Box* box = co_await progressBox(store);
    // The clock is read once, so every entry in the batch carries the same stamp.
    const std::int64_t stamp = clock();
    // One batch: the sheet's sections change together or not at all. A code given twice is one
    // record.
    std::set<QString> seen;
    store::Box::Entries entries;
    for (const QString& code : codes) {
        // For codes {a, b, a}, the set drops the second a, giving two entries and two writes.
        if (!seen.insert(code).second) {
            continue;
        }
        entries.emplace_back(store::Key(code),
                             store::Value(edited(stored(*box, code), code, selected, stamp)));
    }
    auto writing = putAll(*box, std::move(entries));
    co_await std::move(writing);
}

QCoro::Task<void> BoxManager::resetAllProgress(store::Store& store, MicrosecondClock clock) {
    store::Box* box = co_await progressBox(store);
    store::Box::Entries entries;
    for (const store::Key& key : box->keys()) {
        const QString code = QString::fromStdString(key.toString());
        const ProgressPtr old = stored(*box, code);
        // Example: stored time 1000 with the clock at 900 gives max(900, 1001) = 1001. At the
        // largest int64 value the +1 is skipped, so the sum cannot overflow and the stamp stays at
        // that maximum.
        const std::int64_t after = old->localLastUpdated == std::numeric_limits<std::int64_t>::max()
                                       ? old->localLastUpdated
                                       : old->localLastUpdated + 1;
        // The clock is read again for each record, so the stamps of one reset can differ.
        const std::int64_t stamp = std::max(clock(), after);
        entries.emplace_back(key, store::Value(edited(old, code, false, stamp)));
    }
    auto writing = putAll(*box, std::move(entries));
    co_await std::move(writing);
}

QCoro::Task<bool> BoxManager::updateProgress(ProgressPtr record, store::Store& store) {
    store::Box* box = co_await progressBox(store);
    const ProgressPtr old = stored(*box, record->sectionCode);
    // Equal stamps keep the local record: stored 500 against incoming 500 gives false, while
    // incoming 501 replaces it. The incoming record is put as given, including its isSynced flag.
    if (old && old->localLastUpdated >= record->localLastUpdated) {
        co_return false;
    }
    auto writing = box->put(store::Key(record->sectionCode), store::Value(record));
    co_await std::move(writing);
    co_return true;
}

QCoro::Task<std::vector<ProgressPtr>> BoxManager::getUnsyncedProgress(store::Store& store) {
    store::Box* box = co_await progressBox(store);
    std::vector<ProgressPtr> unsynced;
    for (const store::Value& value : box->values()) {
        // Non-record values are passed over here, unlike stored, which throws on them.
        auto record = value.kind() == store::Value::Kind::Record
                          ? value.toRecordAs<SyllabusProgress>()
                          : nullptr;
        if (record && !record->isSynced) {
            unsynced.push_back(std::move(record));
        }
    }
    co_return unsynced;
}

QCoro::Task<void> BoxManager::markAsSynced(std::vector<QString> codes, store::Store& store) {
    store::Box* box = co_await progressBox(store);
    std::set<QString> seen;
    store::Box::Entries entries;
    for (const QString& code : codes) {
        const ProgressPtr old = stored(*box, code);
        // Skips codes with no record, records already synced, and repeated codes; the seen set is
        // only filled once the first two checks pass.
        if (!old || old->isSynced || !seen.insert(code).second) {
            continue;
        }
        ProgressPtr record = old->copy();
        record->isSynced = true;
        entries.emplace_back(store::Key(code), store::Value(std::move(record)));
    }
    auto writing = putAll(*box, std::move(entries));
    co_await std::move(writing);
}

QCoro::Task<void> BoxManager::markAsSynced(std::vector<QString> codes,
                                           std::map<QString, std::int64_t> sent,
                                           store::Store& store) {
    store::Box* box = co_await progressBox(store);
    std::vector<QString> unchanged;
    for (const QString& code : codes) {
        const auto it = sent.find(code);
        const ProgressPtr record = stored(*box, code);
        // Example: with sent {a: 100}, a stored at 100 is marked; a stored at 120, edited after
        // sending, stays unsynced; a code b missing from sent is skipped.
        if (it != sent.end() && record && record->localLastUpdated == it->second) {
            unchanged.push_back(code);
        }
    }
    auto marking = markAsSynced(std::move(unchanged), store);
    co_await std::move(marking);
}

QCoro::Task<std::int64_t> BoxManager::getLastSyncTimestamp(store::Store& store) {
    store::Box* progress = co_await progressBox(store);
    store::Box* settings = co_await settingsOf(store);
    // Both boxes are opened first; an empty progress box clears the stored down-sync mark and
    // reports 0.
    if (progress->isEmpty()) {
        auto deleting = settings->deleteKey(store::Key(settings_key::lastSyncTimestamp));
        co_await std::move(deleting);
        co_return 0;
    }
    co_return settings::lastSyncTimestamp(*settings);
}

QCoro::Task<void> BoxManager::updateLastSyncTimestamp(std::int64_t value, store::Store& store) {
    store::Box* settings = co_await settingsOf(store);
    auto writing = settings->put(store::Key(settings_key::lastSyncTimestamp), store::Value(value));
    co_await std::move(writing);
}

QCoro::Task<bool> BoxManager::shouldCompact(store::Store& store) {
    store::Box* settings = co_await settingsOf(store);
    const std::int64_t now = nowMilliseconds();
    // The gap must exceed 432,000,000 ms (5 days); exactly 5 days gives false. The time is stored
    // before true is returned, so a second call within 5 days gives false even if the compaction
    // itself later fails.
    if (now - settings::lastCompactionTime(*settings) <= kCompactionIntervalMs) {
        co_return false;
    }
    auto writing = settings->put(store::Key(settings_key::lastCompactionTime), store::Value(now));
    co_await std::move(writing);
    co_return true;
}

QCoro::Task<void> BoxManager::compactBoxes(store::Store& store) {
    // Progress is compacted fully before the settings box is opened; an error in the first stops
    // the second.
    store::Box* progress = co_await progressBox(store);
    auto compactingProgress = progress->compact();
    co_await std::move(compactingProgress);
    store::Box* settings = co_await settingsOf(store);
    auto compactingSettings = settings->compact();
    co_await std::move(compactingSettings);
}

}  // namespace lumi::syllabus
