/*
 * Serves two routes: one stores test attempts the app posts, the other returns a user's attempts
 * received since a given time. AttemptStore keeps the whole array in memory, read once when it is
 * constructed. Each add rewrites the whole file and updates memory only after the write commits.
 * registerAttemptRoutes creates one store and shares it between both handlers, and the static
 * registration object at the end hands that function over under the name "attempts".
 */
#include "attempts_routes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <memory>

#include "route_groups.h"

namespace {

// The only payload fields that are validated and stored. Any other field in a posted payload is
// dropped.
const char* const kPayloadKeys[] = {"uid", "testId", "testType", "testName", "options"};

// Why a payload cannot be stored, or empty when it can.
QString payloadProblem(const QJsonValue& element) {
    // The checks run in order and the first failure is the one reported: not an object, then a
    // missing or non-string field, then an empty uid or testId, then options that do not parse as
    // an object. For example, "options": "[1]" fails only the last check.
    if (!element.isObject()) {
        return QStringLiteral("not an object");
    }
    const QJsonObject payload = element.toObject();
    for (const char* key : kPayloadKeys) {
        if (!payload.value(QLatin1String(key)).isString()) {
            return QStringLiteral("\"%1\" missing").arg(QLatin1String(key));
        }
    }
    if (payload.value(QStringLiteral("uid")).toString().isEmpty() ||
        payload.value(QStringLiteral("testId")).toString().isEmpty()) {
        return QStringLiteral("empty uid or testId");
    }
    const QByteArray options = payload.value(QStringLiteral("options")).toString().toUtf8();
    if (!QJsonDocument::fromJson(options).isObject()) {
        return QStringLiteral("\"options\" is not a JSON object");
    }
    return {};
}

QJsonObject statusReply(const QString& status) {
    QJsonObject reply;
    reply.insert(QStringLiteral("status"), status);
    return reply;
}

}  // namespace

// A missing or unreadable file leaves the store empty. So does content that is not a JSON array,
// because array() returns an empty array for any other document.
AttemptStore::AttemptStore(QString file) : file_(std::move(file)) {
    QFile in(file_);
    if (in.open(QIODevice::ReadOnly)) {
        attempts_ = QJsonDocument::fromJson(in.readAll()).array();
    }
}

bool AttemptStore::contains(const QString& uid, const QString& testId) const {
    for (const QJsonValue& held : attempts_) {
        const QJsonObject attempt = held.toObject();
        if (attempt.value(QStringLiteral("uid")).toString() == uid &&
            attempt.value(QStringLiteral("testId")).toString() == testId) {
            return true;
        }
    }
    return false;
}

bool AttemptStore::add(QJsonObject attempt) {
    attempt.insert(QStringLiteral("receivedAt"), QDateTime::currentMSecsSinceEpoch());
    // The write goes through a copy so that a failed write leaves attempts_ unchanged. QSaveFile
    // only replaces the file on commit, so a failed write also leaves the previous file in place.
    QJsonArray next = attempts_;
    next.append(attempt);
    QSaveFile out(file_);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(next).toJson()) < 0 ||
        !out.commit()) {
        return false;
    }
    attempts_ = std::move(next);
    return true;
}

QJsonArray AttemptStore::since(const QString& uid, qint64 milliseconds) const {
    QJsonArray rows;
    // Kept in the order received, so the rows come oldest first.
    for (const QJsonValue& held : attempts_) {
        const QJsonObject attempt = held.toObject();
        if (attempt.value(QStringLiteral("uid")).toString() != uid ||
            attempt.value(QStringLiteral("receivedAt")).toInteger() < milliseconds) {
            continue;
        }
        QJsonObject row;
        // Rows leave out uid and receivedAt.
        for (const char* key : {"testId", "options", "testType", "testName"}) {
            row.insert(QLatin1String(key), attempt.value(QLatin1String(key)));
        }
        rows.append(row);
    }
    return rows;
}

void registerAttemptRoutes(ServerContext& context) {
    using Reply = ServerContext::Reply;
    auto store =
        std::make_shared<AttemptStore>(QDir(context.dataDir()).filePath(QStringLiteral("attempts.json")));

    context.addRoute(
        QStringLiteral("/TestAttemptedData.php"), "POST", ServerContext::Credential::Key,
        [store, &context](const ServerContext::Request& request) {
            const QJsonDocument document = QJsonDocument::fromJson(request.body);
            if (!document.isArray()) {
                return Reply::error(400, QStringLiteral("need a JSON array of attempts"));
            }
            QJsonArray replies;
            // Payloads are answered one by one in posting order, and an invalid one does not stop
            // the rest. If the same (uid, testId) appears twice in one post, the second gets
            // "already in database" once the first has been stored.
            for (const QJsonValue& element : document.array()) {
                const QString problem = payloadProblem(element);
                if (!problem.isEmpty()) {
                    replies.append(statusReply(QStringLiteral("Invalid data: ") + problem));
                    continue;
                }
                QJsonObject attempt;
                for (const char* key : kPayloadKeys) {
                    attempt.insert(QLatin1String(key), element.toObject().value(QLatin1String(key)));
                }
                const QString uid = attempt.value(QStringLiteral("uid")).toString();
                const QString testId = attempt.value(QStringLiteral("testId")).toString();
                if (store->contains(uid, testId)) {
                    replies.append(statusReply(QStringLiteral("already in database")));
                } else if (store->add(attempt)) {
                    replies.append(statusReply(QStringLiteral("Done")));
                } else {
                    context.log(QStringLiteral("cannot write the attempts file"));
                    replies.append(statusReply(QStringLiteral("Could not store the attempt")));
                }
            }
            return Reply::json(QJsonDocument(replies));
        });

    context.addRoute(
        QStringLiteral("/TestAttemptedDataDown.php"), "GET", ServerContext::Credential::Key,
        [store](const ServerContext::Request& request) {
            // toLongLong fails on a missing, empty or non-numeric last_sync, and that request gets
            // a 400. last_sync=0 returns all of the user's attempts.
            const QString uid = request.query.queryItemValue("uid", QUrl::FullyDecoded);
            bool isNumber = false;
            const qint64 since =
                request.query.queryItemValue("last_sync", QUrl::FullyDecoded).toLongLong(&isNumber);
            if (uid.isEmpty() || !isNumber) {
                return Reply::error(400, QStringLiteral("need uid and last_sync"));
            }
            return Reply::json(QJsonDocument(store->since(uid, since)));
        });
}

static const RouteGroupRegistration registration("attempts", registerAttemptRoutes);
