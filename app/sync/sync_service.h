// Down-sync of attempts made on other machines, so the history matches across installs.
// Stored as already synced so the sender never sends them back.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "mcqs/test_result_service.h"
#include "testhistory/processed_test_result.h"

namespace lumi {

namespace store {
class Store;
}

class SyncService {
  public:
    // The settings of this store keep the download mark: the application's store unless a test
    // chose another, which must then outlive the service's use.
    static void init(store::Store& store);

    // One download, then the processed results made from it in download order. Empty when a
    // download is already running, offline, signed out, or when nothing new came; a failure of
    // the request or of an item ends the download quietly (what was stored stays, the mark does
    // not move). Only a failure of the connectivity check itself reaches the caller.
    static QCoro::Task<std::vector<std::shared_ptr<ProcessedTestResult>>> performSync();

    // "lastTestSyncTimestamp": milliseconds of the client's clock; 2024-07-01 when absent.
    static QCoro::Task<std::int64_t> getLastSyncTimestamp();
    static QCoro::Task<> updateLastSyncTimestamp(std::int64_t milliseconds);

    // The connectivity check on the second probe host.
    static QCoro::Task<bool> isInternetConnected();

    static bool isSyncing() { return _isSyncing; }

    // The answers of a download item: the "options" text as a map in the object's own order,
    // or none when it is not text holding an object of texts.
    static std::optional<TestResult::Options> _parseOptions(const QString& text);

  private:
    static QCoro::Task<store::Store*> settingsStore();

    static inline bool _isSyncing = false;
    static inline store::Store* _store = nullptr;
};

}  // namespace lumi
