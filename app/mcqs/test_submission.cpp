/*
 * Records a finished attempt in three steps: it stores the attempt, scores it, and then either
 * sends it or stores why it was not sent. logFailure writes a captured exception to the log, and
 * signedInUid reads the user through rootAuth. newAttemptId makes ids from the clock that do not
 * repeat within the process or against the results box.
 */
#include "mcqs/test_submission.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QList>

#include <exception>

#include "build_settings.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "my_app.h"
#include "net/connectivity.h"
#include "sync/test_data_sender.h"
#include "testhistory/processed_test_result_service.h"

namespace lumi {

namespace {

void logFailure(const char* step, const std::exception_ptr& failure) {
    // The exception is rethrown to reach its message. Anything that does not derive from
    // std::exception is logged as "unknown error".
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        qWarning().noquote() << step << e.what();
    } catch (...) {
        qWarning().noquote() << step << "unknown error";
    }
}

std::optional<QString> signedInUid() {
    // currentUser may be unset, which counts as nobody signed in.
    if (!rootAuth().currentUser) {
        return std::nullopt;
    }
    const std::optional<auth::User> user = rootAuth().currentUser();
    // A user with an empty uid is treated as signed out.
    if (!user || user->uid.empty()) {
        return std::nullopt;
    }
    return QString::fromStdString(user->uid);
}

}  // namespace

QString newAttemptId() {
    // lastIssued keeps ids strictly increasing within the process even when the clock stands still
    // or goes back. Two calls in the same millisecond at 1000 give 1000 and then 1001.
    static qint64 lastIssued = 0;
    qint64 id = std::max(QDateTime::currentMSecsSinceEpoch(), lastIssued + 1);
    store::Store& store = store::Store::instance();
    // When the box is not open, only the in-process counter prevents repeats.
    if (store.isBoxOpen(kTestResultsBoxName)) {
        const store::Box& attempts = store.box(kTestResultsBoxName);
        // Skips ids already used as keys: if 1001 is stored, the id moves on to 1002.
        while (attempts.contains(store::Key(QString::number(id)))) {
            ++id;
        }
    }
    lastIssued = id;
    return QString::number(id);
}

QCoro::Task<> storeScoreAndSend(std::shared_ptr<TestResult> attempt) {
    const QString id = attempt->id;
    std::exception_ptr failure;

    try {
        co_await TestResultService::saveTestResult(attempt);
    } catch (...) {
        // Each step keeps its failure, logs it after its try block and then resets it, so the next
        // check sees only the next step's failure.
        failure = std::current_exception();
    }
    if (failure) {
        logFailure("The attempt could not be stored:", failure);
        failure = nullptr;
    }

    try {
        // Scoring receives the same attempt through a pointer to const.
        const std::shared_ptr<const TestResult> scored = attempt;
        co_await ProcessedTestResultService::processAndSaveTestResult(scored);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logFailure("The attempt could not be scored:", failure);
        failure = nullptr;
    }

    try {
        const std::optional<QString> uid = signedInUid();
        const QString probe = QString::fromStdString(build_settings::current().probeHostPrimary);
        const bool online = co_await net::isInternetConnected(probe);
        // Connectivity is checked before sign-in, so an attempt that is both offline and signed
        // out gets the offline status.
        if (!online) {
            const QString status = QString::fromLatin1(test_status::offline);
            co_await TestResultService::updateTestResultStatus(id, status);
        } else if (!uid) {
            const QString status = QString::fromLatin1(test_status::notLoggedIn);
            co_await TestResultService::updateTestResultStatus(id, status);
        } else {
            // One payload is built from the uid and the attempt, then sent as a list.
            QList<QJsonObject> payloads;
            payloads.append(TestDataSender::payloadFor(*uid, *attempt));
            co_await TestDataSender::sendTestData(std::move(payloads));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The last failure is only logged, so the task completes without rethrowing.
        logFailure("The attempt could not be sent:", failure);
    }
}

}  // namespace lumi
