// Carries attempts to the content server ("/TestAttemptedData.php") and records the outcome in
// each attempt's status.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

#include <QCoro/QCoroTask>

#include "mcqs/test_result_service.h"

namespace lumi {

class TestDataSender {
  public:
    // true while sending, false when done. Only the last value of a burst reaches it (one 500 ms
    // debounce shared by every call); it may run after its caller has gone, so a callback that
    // touches a screen must check that the screen still exists.
    using StatusCallback = std::function<void(bool sending)>;

    static constexpr int kDebounceMs = 500;

    // The payload of one attempt: "uid", "testId", "testType", "testName" and "options", the
    // options map as compact JSON text in its own order.
    static QJsonObject payloadFor(const QString& uid, const TestResult& attempt);

    // POSTs the payloads (in practice one) and sets the status of the first payload's attempt
    // from the reply. Never fails for network or server reasons: the result is the reply's
    // objects on a 200, otherwise one {"status": "failed", "message": ...}.
    static QCoro::Task<QList<QJsonObject>> sendTestData(QList<QJsonObject> payloads,
                                                        StatusCallback onSyncStatusChanged = {});

    // Re-sends, one after another in store order, every attempt that the server does not have
    // yet; the number that the server accepted or already had.
    static QCoro::Task<int> retryFailedSync(QString uid, StatusCallback onSyncStatusChanged);

    static void _debounceStatusChange(bool value, StatusCallback callback);
};

// The options map as a compact JSON object text: {"12":"0","13":"3"}, entries in map order.
QString compactOptionsJson(const TestResult::Options& options);

}  // namespace lumi
