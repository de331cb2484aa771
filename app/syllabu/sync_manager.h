// Two-way sync of the syllabus marks with the content server. One run uploads every unsynced
// mark, downloads every mark the server holds for the user and applies the newer ones, then
// compacts the syllabus boxes when that is due. It shows nothing: callers report its result.
//
// The download always asks for the whole set (a candidate has at most one mark per section of
// the syllabus, a few hundred small items). Asking only for marks newer than the last one seen
// would lose an edit that reaches the server after a later one, or one stamped by a clock that
// is behind: the marks carry the editing machine's time, not the server's.
//
// One debounce timer for every caller, so a burst of ticks makes one request; callers folded into
// a run get its result. The first call (or the first after resetSyncState()) is not delayed.
// Runs are not serialised: one may start while an earlier one still waits for the server.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include "lumi/store/store.h"
#include "syllabu/box_manager.h"

class QWidget;

namespace lumi::syllabus {

struct SyncResult {
    SyncResult(bool success, int uploaded, int downloaded, bool hasChanges)
        : success(success), uploaded(uploaded), downloaded(downloaded), hasChanges(hasChanges) {}
    static SyncResult failed() { return {false, 0, 0, false}; }

    bool success;    // the run finished without an error
    int uploaded;    // items of the upload reply with "status" "updated" or "inserted"
    int downloaded;  // items of the download reply that changed the local store
    bool hasChanges;

    bool operator==(const SyncResult&) const = default;
};

class SyncManager {
  public:
    static constexpr int kDebounceMs = 100;

    // context is only the asking screen: a pending run must still finish after it closes.
    static QCoro::Task<SyncResult> syncProgress(QString userId, QWidget* context,
                                                store::Store& store = store::Store::instance());
    // The same for callers without a screen; shares the timer and the flag with syncProgress.
    static QCoro::Task<SyncResult> syncProgressSilently(
        QString userId, store::Store& store = store::Store::instance());

    // The reset of a signed-in candidate. It downloads first, so that it also knows the sections
    // marked only elsewhere, unmarks every known section and syncs. It succeeds only when the
    // server confirmed every unmarked section and nothing is marked afterwards; the local marks
    // are cleared even when the server cannot be reached. Store errors of the unmarking are
    // thrown; any other failure gives SyncResult::failed().
    static QCoro::Task<SyncResult> resetProgress(QString userId, QWidget* context,
                                                 store::Store& store = store::Store::instance(),
                                                 MicrosecondClock clock = nowMicroseconds);

    // Makes the next call run at once, and drops a pending run: the calls waiting for it
    // complete with the failed result.
    static void resetSyncState();

    // One run each, identical in effect. Never throws: any error gives SyncResult::failed().
    static QCoro::Task<SyncResult> _performSync(QString userId, QWidget* context,
                                                store::Store& store = store::Store::instance());
    static QCoro::Task<SyncResult> _performSyncSilently(
        QString userId, store::Store& store = store::Store::instance());

    // The two steps of a run; each throws on failure. Give the number of confirmed uploads and
    // the number of downloaded items that changed the local store.
    static QCoro::Task<int> _uploadProgress(QString userId,
                                            store::Store& store = store::Store::instance());
    static QCoro::Task<int> _downloadProgress(QString userId,
                                              store::Store& store = store::Store::instance());

  private:
    static QCoro::Task<SyncResult> debounced(QString userId, store::Store& store);
};

}  // namespace lumi::syllabus
