// "/Winupdate.txt" answers the version in Winupdate.txt of the data folder (or 1.0.4). A test
// switches it with POST /__control/version {"version": "1.0.5"}; /__control/reset undoes that.
#include "update_routes.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <memory>
#include <optional>

namespace {

// Used only when no override is set and Winupdate.txt cannot be opened; a newline is appended when
// it is sent.
const QByteArray kDefaultVersion = "1.0.4";

}  // namespace

void registerUpdateRoutes(ServerContext& context) {
    using Reply = ServerContext::Reply;
    // Shared by both routes and the reset hook; while it is empty, the file or the default is
    // served.
    auto override = std::make_shared<std::optional<QByteArray>>();
    // Clearing the override makes the next /Winupdate.txt read the file again.
    context.addResetHook([override] { override->reset(); });

    context.addRoute(QStringLiteral("/Winupdate.txt"), "GET", ServerContext::Credential::None,
                     [override, &context](const ServerContext::Request&) {
                         // The override wins over the file. The file's bytes are sent exactly as
                         // read, with no newline added.
                         if (*override) {
                             return Reply::text(**override + "\n");
                         }
                         QFile file(QDir(context.dataDir()).filePath("Winupdate.txt"));
                         if (file.open(QIODevice::ReadOnly)) {
                             return Reply::text(file.readAll());
                         }
                         return Reply::text(kDefaultVersion + "\n");
                     });

    context.addRoute(QStringLiteral("/__control/version"), "POST", ServerContext::Credential::None,
                     [override](const ServerContext::Request& request) {
                         const QJsonValue version =
                             QJsonDocument::fromJson(request.body).object().value("version");
                         // A body that is not a JSON object, or that lacks a string "version",
                         // gets 400 and leaves any override unchanged.
                         if (!version.isString()) {
                             return Reply::error(400, QStringLiteral("need {\"version\": \"..\"}"));
                         }
                         *override = version.toString().toUtf8();
                         return Reply::json(QJsonDocument(QJsonObject{{"ok", true}}));
                     });
}
