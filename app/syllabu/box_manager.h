// Every read and write of the syllabus marks, and the two sync bookkeeping keys of the settings
// store. The marks live in the box "SyllabusProgress" (one record per touched section, never
// deleted here); the settings keys are "lastSyncTimestamp" (the down-sync mark) and
// "lastCompactionTime".
//
// All operations run on the UI thread. An edit reads the stored record and puts its changed copy
// without a wait in between, so overlapping edits of one section apply one after the other. Store
// errors are not caught: they reach the caller. Every operation takes the store it works on; the
// program's is the default.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <QCoro/QCoroTask>

#include "lumi/store/store.h"
#include "syllabu/syllabus_progress_model.h"

namespace lumi::syllabus {

// Microseconds and milliseconds since the Unix epoch by this machine's clock.
std::int64_t nowMicroseconds();
std::int64_t nowMilliseconds();

// The clock an installation stamps its edits with, in microseconds since the Unix epoch. The
// program's is this machine's; a test gives each of its installations one of its own.
using MicrosecondClock = std::function<std::int64_t()>;

inline constexpr const char* kProgressBoxName = "SyllabusProgress";
// Compaction of the two boxes is due when the last one is more than 5 days ago.
inline constexpr std::int64_t kCompactionIntervalMs = 432'000'000;

class BoxManager {
  public:
    // Registers the record codec of type 11 when that id is still free, then opens (gets back)
    // "SyllabusProgress" and "lumiprep-settings".
    static QCoro::Task<void> initBox(store::Store& store = store::Store::instance());

    // False when the section has no record.
    static QCoro::Task<bool> isSectionSelected(QString code,
                                               store::Store& store = store::Store::instance());

    // True when some record is marked.
    static QCoro::Task<bool> isAnySectionSelected(store::Store& store = store::Store::instance());

    // Every edit stamps the record with the clock's time now and marks it unsynced.

    // Inverts the STORED mark (a new record starts marked).
    static QCoro::Task<void> toggleSectionSelection(QString code,
                                                    store::Store& store = store::Store::instance(),
                                                    MicrosecondClock clock = nowMicroseconds);
    // Sets every given section's mark to true / false, all with one timestamp; sections without a
    // record get one (so unselecting creates unmarked records too).
    static QCoro::Task<void> selectAllSections(std::vector<QString> codes,
                                               store::Store& store = store::Store::instance(),
                                               MicrosecondClock clock = nowMicroseconds);
    static QCoro::Task<void> unselectAllSections(std::vector<QString> codes,
                                                 store::Store& store = store::Store::instance(),
                                                 MicrosecondClock clock = nowMicroseconds);
    // Unmarks every stored record, each stamped with the time read anew for it, or just after
    // the record's own time when the clock is behind that, so the unmarking is newer than every
    // edit it undoes whatever clock made them. Deletes none, so the server later hears of every
    // section as unmarked.
    static QCoro::Task<void> resetAllProgress(store::Store& store = store::Store::instance(),
                                              MicrosecondClock clock = nowMicroseconds);

    // A record from the server (marked synced): stored when there is none for its code or the
    // stored one is strictly older. On equal timestamps the local record stays as it is. Gives
    // whether it was stored.
    static QCoro::Task<bool> updateProgress(ProgressPtr record,
                                            store::Store& store = store::Store::instance());

    // Every unsynced record, in the box's key order.
    static QCoro::Task<std::vector<ProgressPtr>> getUnsyncedProgress(
        store::Store& store = store::Store::instance());
    // Marks the records of the codes synced; codes without a record are skipped.
    static QCoro::Task<void> markAsSynced(std::vector<QString> codes,
                                          store::Store& store = store::Store::instance());
    // The same, but only where the record still carries the timestamp that was sent for its code:
    // a record edited after it was read for sending stays unsynced. Codes not in `sent` are
    // skipped.
    static QCoro::Task<void> markAsSynced(std::vector<QString> codes,
                                          std::map<QString, std::int64_t> sent,
                                          store::Store& store = store::Store::instance());

    // The down-sync mark, kept as the last downloaded item's time; the download no longer asks
    // from it. With the progress box empty this deletes the key and gives 0.
    static QCoro::Task<std::int64_t> getLastSyncTimestamp(
        store::Store& store = store::Store::instance());
    static QCoro::Task<void> updateLastSyncTimestamp(
        std::int64_t value, store::Store& store = store::Store::instance());

    // True, after storing the time now as "lastCompactionTime", when the last compaction is more
    // than 5 days ago (or none is recorded).
    static QCoro::Task<bool> shouldCompact(store::Store& store = store::Store::instance());
    // Compacts "SyllabusProgress", then the settings box.
    static QCoro::Task<void> compactBoxes(store::Store& store = store::Store::instance());

  private:
    static QCoro::Task<void> setAll(std::vector<QString> codes, bool selected, store::Store& store,
                                    const MicrosecondClock& clock);
};

}  // namespace lumi::syllabus
