// The Mains answers: "/PYQ.php?topic=T" answers the records whose "Topic" is T, and
// "/PYQmore.php" with {"topics": [..]} those whose "Topic" is in the list, both in file order
// (gs1.json to gs4.json under mains/ of the data folder, read once at start).
//   POST /__control/mains {"failTopic": "T", "status": 500} makes "/PYQmore.php" answer that
//        status to every request whose list holds T (one paper of a bulk download failing);
//        /__control/reset undoes it.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <memory>
#include <optional>

#include "route_groups.h"
#include "server_context.h"

namespace {

// Shared by all three routes through one shared_ptr. records is fixed after start; failTopic and
// failStatus are set by the control route and put back by the reset hook.
struct MainsData {
    QJsonArray records;  // every paper's records, in file order
    std::optional<QString> failTopic;
    int failStatus = 500;
};

// Appends the top-level arrays of gs1.json to gs4.json in that order. A file that cannot be opened
// is skipped silently; one that is not a JSON array is logged and skipped. The result is therefore
// empty when no file is usable.
QJsonArray loadRecords(ServerContext& context) {
    QJsonArray all;
    const QDir folder(QDir(context.dataDir()).filePath(QStringLiteral("mains")));
    for (int paper = 1; paper <= 4; ++paper) {
        QFile file(folder.filePath(QStringLiteral("gs%1.json").arg(paper)));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (!document.isArray()) {
            context.log(QStringLiteral("%1 is not a JSON array: %2")
                            .arg(file.fileName(), error.errorString()));
            continue;
        }
        for (const QJsonValue& record : document.array()) {
            all.append(record);
        }
    }
    return all;
}

// Walks the records, not the topics, so the answer keeps file order whatever order the topics were
// asked in. A record without a text "Topic" reads as the empty text.
QJsonArray recordsOf(const MainsData& data, const QSet<QString>& topics) {
    QJsonArray chosen;
    for (const QJsonValue& record : data.records) {
        if (topics.contains(record.toObject().value(QStringLiteral("Topic")).toString())) {
            chosen.append(record);
        }
    }
    return chosen;
}

void registerMainsRoutes(ServerContext& context) {
    using Reply = ServerContext::Reply;
    auto data = std::make_shared<MainsData>();
    data->records = loadRecords(context);
    // Only the failure switch is restored on reset; the loaded records stay as they are.
    context.addResetHook([data] {
        data->failTopic.reset();
        data->failStatus = 500;
    });

    context.addRoute(QStringLiteral("/PYQ.php"), "GET", ServerContext::Credential::AppToken,
                     [data](const ServerContext::Request& request) {
                         const QString topicKey = QStringLiteral("topic");
                         // An absent "topic" is a 400, but "topic=" with no value passes and looks
                         // for the empty topic.
                         if (!request.query.hasQueryItem(topicKey)) {
                             return Reply::error(400, QStringLiteral("\"topic\" missing"));
                         }
                         const QString topic =
                             request.query.queryItemValue(topicKey, QUrl::FullyDecoded);
                         return Reply::json(QJsonDocument(recordsOf(*data, {topic})));
                     });

    context.addRoute(
        QStringLiteral("/PYQmore.php"), "POST", ServerContext::Credential::AppToken,
        [data](const ServerContext::Request& request) {
            // A body that is not a JSON object parses to an empty object, so it ends up in the
            // same 400 as a missing "topics".
            const QJsonValue list =
                QJsonDocument::fromJson(request.body).object().value(QStringLiteral("topics"));
            if (!list.isArray()) {
                return Reply::error(400, QStringLiteral("need {\"topics\": [..]}"));
            }
            QSet<QString> topics;
            // One non-text entry rejects the whole request. Repeated topics collapse in the set,
            // and an empty list answers an empty array.
            for (const QJsonValue& topic : list.toArray()) {
                if (!topic.isString()) {
                    return Reply::error(400, QStringLiteral("topics must be texts"));
                }
                topics.insert(topic.toString());
            }
            // The failure is checked only after the body is validated, so a malformed request
            // still gets its 400 even when it names the failing topic.
            if (data->failTopic && topics.contains(*data->failTopic)) {
                return Reply::error(data->failStatus, QStringLiteral("failing on purpose"));
            }
            return Reply::json(QJsonDocument(recordsOf(*data, topics)));
        });

    context.addRoute(QStringLiteral("/__control/mains"), "POST", ServerContext::Credential::None,
                     [data](const ServerContext::Request& request) {
                         const QJsonObject body = QJsonDocument::fromJson(request.body).object();
                         const QJsonValue topic = body.value(QStringLiteral("failTopic"));
                         if (!topic.isString()) {
                             return Reply::error(400,
                                                 QStringLiteral("need {\"failTopic\": \"..\"}"));
                         }
                         data->failTopic = topic.toString();
                         // A missing or non-numeric "status" falls back to 500. For example,
                         // {"failTopic": "T"} alone makes matching requests answer 500.
                         data->failStatus = body.value(QStringLiteral("status")).toInt(500);
                         return Reply::json(QJsonDocument(QJsonObject{{"ok", true}}));
                     });
}

// Registers the group during static initialisation under the name "mains".
const RouteGroupRegistration registration("mains", registerMainsRoutes);

}  // namespace
