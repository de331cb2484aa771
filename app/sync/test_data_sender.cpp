/*
 * Posts test attempts to the content server and writes each attempt's sync status from the reply.
 * Every send reports busy (true) at its start and idle (false) at its end through one shared
 * single-shot timer, so a callback only sees the last value set within kDebounceMs.
 * retryFailedSync resends, one request per attempt, every stored attempt not yet marked synced.
 */
#include "sync/test_data_sender.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimer>

#include <exception>
#include <stdexcept>

#include "net/content_request.h"
#include "net/endpoints.h"

namespace lumi {

namespace {

// A JSON string literal with its quotes, escaped as the JSON writer escapes it.
QString jsonString(const QString& text) {
    // For a"b it gives "a\"b", quotes included, by cutting the brackets off a one-element compact
    // array.
    QJsonArray holder;
    holder.append(text);
    const QByteArray array = QJsonDocument(holder).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The shape of the failure entries added to a send's results.
QJsonObject failed(const QString& message) {
    QJsonObject result;
    result.insert(QStringLiteral("status"), QStringLiteral("failed"));
    result.insert(QStringLiteral("message"), message);
    return result;
}

// "Done" maps to synced and "already in database" to alreadySynced; any other or missing status
// maps to syncFailed.
QString statusForReply(const QJsonObject& element) {
    const QString status = element.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("Done")) {
        return QString::fromLatin1(test_status::synced);
    }
    if (status == QLatin1String("already in database")) {
        return QString::fromLatin1(test_status::alreadySynced);
    }
    return QString::fromLatin1(test_status::syncFailed);
}

bool isAccepted(const QJsonObject& result) {
    const QString status = result.value(QStringLiteral("status")).toString();
    return status == QLatin1String("Done") || status == QLatin1String("already in database");
}

// The reply's elements, all of them objects; throws when the body is not such an array.
QList<QJsonObject> replyObjects(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw std::runtime_error("FormatException: " + error.errorString().toStdString());
    }
    if (!document.isArray()) {
        throw std::runtime_error("the reply is not a JSON array");
    }
    QList<QJsonObject> objects;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) {
            throw std::runtime_error("a reply element is not an object");
        }
        objects.append(element.toObject());
    }
    return objects;
}

// Holds only the latest value and callback; each new call overwrites both before the timer fires.
struct Debounce {
    QTimer timer;
    TestDataSender::StatusCallback callback;
    bool value = false;

    Debounce() {
        timer.setSingleShot(true);
        timer.setInterval(TestDataSender::kDebounceMs);
        // Capturing this holds up, since the shared instance is never deleted.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Taken out first: the callback may start another send.
            const TestDataSender::StatusCallback call = callback;
            if (call) {
                call(value);
            }
        });
    }
};

Debounce& debounce() {
    // One timer for the whole process; it lives as long as the event loop it runs on.
    static Debounce* shared = new Debounce;
    return *shared;
}

}  // namespace

// Writes pairs in the options' own order with no spaces: ("1","a"),("2","b") gives
// {"1":"a","2":"b"}, and empty options give {}.
QString compactOptionsJson(const TestResult::Options& options) {
    QString text = QStringLiteral("{");
    bool first = true;
    for (const auto& [number, choice] : options) {
        if (!first) {
            text += QLatin1Char(',');
        }
        first = false;
        text += jsonString(number) + QLatin1Char(':') + jsonString(choice);
    }
    text += QLatin1Char('}');
    return text;
}

QJsonObject TestDataSender::payloadFor(const QString& uid, const TestResult& attempt) {
    QJsonObject payload;
    payload.insert(QStringLiteral("uid"), uid);
    payload.insert(QStringLiteral("testId"), attempt.id);
    payload.insert(QStringLiteral("testType"), attempt.testType);
    payload.insert(QStringLiteral("testName"), attempt.testName);
    // Sent as a JSON text rather than a nested object, in the same form that _parseOptions reads
    // back on download.
    payload.insert(QStringLiteral("options"), compactOptionsJson(attempt.options));
    return payload;
}

// Each call restarts the timer: true at 0 ms then false at 40 ms gives a single callback(false) at
// about 140 ms.
void TestDataSender::_debounceStatusChange(bool value, StatusCallback callback) {
    Debounce& shared = debounce();
    shared.timer.stop();
    shared.value = value;
    shared.callback = std::move(callback);
    shared.timer.start();
}

QCoro::Task<QList<QJsonObject>> TestDataSender::sendTestData(QList<QJsonObject> payloads,
                                                             StatusCallback onSyncStatusChanged) {
    if (onSyncStatusChanged) {
        _debounceStatusChange(true, onSyncStatusChanged);
    }
    // Statuses are written only for the first payload's testId, whatever the other payloads hold.
    const QString attemptId =
        payloads.isEmpty() ? QString() : payloads.first().value(QStringLiteral("testId")).toString();
    QList<QJsonObject> results;
    // The failure's text, set when the exchange or its reply failed; the status is written
    // outside the catch, since a coroutine cannot await there.
    std::optional<QString> failure;
    try {
        QJsonArray body;
        for (const QJsonObject& payload : payloads) {
            body.append(payload);
        }
        const QJsonDocument document(body);
        QUrl url = net::contentAddress(QString::fromLatin1(net::endpoints::kTestAttemptedData.path));
        const net::Reply reply = co_await net::postJson(std::move(url), document,
                                                        net::endpoints::kTestAttemptedData.header);
        if (reply.isSuccess()) {
            const QList<QJsonObject> objects = replyObjects(reply.text);
            results.append(objects);
            // Each reply element writes its status to that same attempt, so the last element's
            // status is the one left.
            for (const QJsonObject& element : objects) {
                if (attemptId.isEmpty()) {
                    break;
                }
                const QString status = statusForReply(element);
                co_await TestResultService::updateTestResultStatus(attemptId, status);
            }
        } else {
            // A non-success reply adds one failure entry, and the attempt is marked syncFailed.
            results.append(failed(QStringLiteral("Server error: ") + QString::number(reply.status)));
            if (!attemptId.isEmpty()) {
                const QString status = QString::fromLatin1(test_status::syncFailed);
                co_await TestResultService::updateTestResultStatus(attemptId, status);
            }
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // The failure is handled outside the catch because a coroutine cannot await inside a handler.
    if (failure) {
        results.append(failed(QStringLiteral("Network error: ") + *failure));
        if (!attemptId.isEmpty()) {
            // A failure to record the status is only logged, so the caller still gets the results.
            try {
                const QString status = QString::fromLatin1(test_status::syncFailed);
                co_await TestResultService::updateTestResultStatus(attemptId, status);
            } catch (const std::exception& e) {
                qWarning().noquote() << "Could not record the failed send of" << attemptId << ":"
                                     << e.what();
            }
        }
    }
    if (onSyncStatusChanged) {
        _debounceStatusChange(false, onSyncStatusChanged);
    }
    co_return results;
}

QCoro::Task<int> TestDataSender::retryFailedSync(QString uid, StatusCallback onSyncStatusChanged) {
    int count = 0;
    try {
        const std::vector<std::shared_ptr<TestResult>> attempts =
            co_await TestResultService::getTestResults();
        for (const auto& attempt : attempts) {
            // Only attempts marked synced or alreadySynced are skipped; every other status is
            // resent.
            if (attempt->status == QLatin1String(test_status::synced) ||
                attempt->status == QLatin1String(test_status::alreadySynced)) {
                continue;
            }
            QList<QJsonObject> payloads;
            payloads.append(payloadFor(uid, *attempt));
            const QList<QJsonObject> results =
                co_await sendTestData(std::move(payloads), onSyncStatusChanged);
            // Counted when the first result carries "Done" or "already in database".
            if (!results.isEmpty() && isAccepted(results.first())) {
                ++count;
            }
        }
    } catch (const std::exception& e) {
        // An error stops the remaining resends, and the count reached so far is returned.
        qWarning().noquote() << "Re-sending attempts stopped:" << e.what();
    }
    co_return count;
}

}  // namespace lumi
