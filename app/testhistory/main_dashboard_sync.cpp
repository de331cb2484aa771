/*
 * Runs the test history's background sync for the signed-in user: first it downloads attempts made
 * on other machines, then it re-sends attempts that failed to send. Each step has its own try
 * block, so a failure is logged, leaves that step's count at 0, and does not stop the other step.
 * The two counts can then be turned into a short message and shown on a screen.
 */
#include "testhistory/main_dashboard.h"

#include <QDebug>

#include <exception>
#include <optional>

#include "my_app.h"
#include "sync/sync_service.h"
#include "sync/test_data_sender.h"
#include "theme_provider.h"

namespace lumi {
namespace {

// Rethrows the captured exception to get its message back: a std::exception logs what(), and
// anything else logs "unknown error".
void logFailure(const char* step, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        qWarning().noquote() << step << e.what();
    } catch (...) {
        qWarning().noquote() << step << "unknown error";
    }
}

}  // namespace

QCoro::Task<QMap<QString, int>> SyncManagerTest::performBackgroundSync() {
    QMap<QString, int> counts{{QStringLiteral("newTests"), 0}, {QStringLiteral("uploadedTests"), 0}};
    std::optional<auth::User> user;
    // currentUser is checked before it is called, and an unset one counts as signed out.
    if (rootAuth().currentUser) {
        user = rootAuth().currentUser();
    }
    if (!user || user->uid.empty()) {
        co_return counts;
    }
    const QString uid = QString::fromStdString(user->uid);

    // One holder carries the failure of both steps, so it is cleared after the download's log.
    // Otherwise the re-send check would log the download error a second time.
    std::exception_ptr failure;
    try {
        auto downloading = SyncService::performSync();
        const auto downloaded = co_await std::move(downloading);
        counts[QStringLiteral("newTests")] = static_cast<int>(downloaded.size());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logFailure("Attempt download failed:", failure);
        failure = nullptr;
    }
    try {
        // Downloaded attempts are stored as synced, so they are not sent back here.
        auto resending = TestDataSender::retryFailedSync(uid, [](bool) {});
        // The count is written only when the await returns, so a throw keeps the initial 0.
        counts[QStringLiteral("uploadedTests")] = co_await std::move(resending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logFailure("Re-sending attempts failed:", failure);
    }
    co_return counts;
}

QString SyncManagerTest::syncResultText(int newTests, int uploadedTests) {
    QString text;
    // For example, (2, 1) gives "2 new tests downloaded and 1 test uploaded", and (0, 1) gives "1
    // test uploaded". Zero or negative counts add nothing.
    if (newTests >= 1) {
        text = QString::number(newTests) + QStringLiteral(" new test") +
               (newTests == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" downloaded");
    }
    if (uploadedTests > 0) {
        if (!text.isEmpty()) {
            text += QStringLiteral(" and ");
        }
        text += QString::number(uploadedTests) + QStringLiteral(" test") +
                (uploadedTests == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" uploaded");
    }
    return text;
}

void SyncManagerTest::showSyncResultSnackBar(QWidget* context, int newTests, int uploadedTests) {
    const QString text = syncResultText(newTests, uploadedTests);
    // An empty message or a null context shows nothing.
    if (text.isEmpty() || !context) {
        return;
    }
    showSnackBar(context, text, kMessageMs);
}

}  // namespace lumi
