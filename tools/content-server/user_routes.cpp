/*
 * Registers POST /add_user.php, which keeps users in a JSON object loaded once from users.json in
 * the data folder and rewrites the whole file after each change. The route needs the key
 * credential and checks that uid, name and email are strings and that uid is not empty. It then
 * inserts or replaces that user's entry and reports whether the uid was new.
 */
#include "user_routes.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSaveFile>
#include <memory>

namespace {

const QString kUsersFile = QStringLiteral("users.json");

// Users by uid, kept in memory and written through to the data folder.
struct UserStore {
    QString file;
    QJsonObject users;

    // A missing file leaves users empty, and a file that is not a JSON object also yields an empty
    // object.
    void load() {
        QFile in(file);
        if (in.open(QIODevice::ReadOnly)) {
            users = QJsonDocument::fromJson(in.readAll()).object();
        }
    }

    // QSaveFile writes to a temporary file and replaces users.json only on commit; any failing
    // step returns false.
    bool save() const {
        QSaveFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(users).toJson()) >= 0 &&
               out.commit();
    }
};

}  // namespace

void registerUserRoutes(ServerContext& context) {
    using Reply = ServerContext::Reply;
    auto store = std::make_shared<UserStore>();
    store->file = QDir(context.dataDir()).filePath(kUsersFile);
    store->load();

    context.addRoute(
        QStringLiteral("/add_user.php"), "POST", ServerContext::Credential::Key,
        [store, &context](const ServerContext::Request& request) {
            const QJsonDocument document = QJsonDocument::fromJson(request.body);
            const QJsonObject body = document.object();
            const QStringList keys{QStringLiteral("uid"), QStringLiteral("name"),
                                   QStringLiteral("email")};
            // A body that is not a JSON object reads as empty, so "uid" is reported missing first.
            for (const auto& key : keys) {
                if (!body.value(key).isString()) {
                    return Reply::error(400, QStringLiteral("\"%1\" missing").arg(key));
                }
            }
            const QString uid = body.value(QStringLiteral("uid")).toString();
            if (uid.isEmpty()) {
                return Reply::error(400, QStringLiteral("empty uid"));
            }
            // Checked before the insert, which replaces the whole entry; a repeated uid answers
            // "User updated".
            const bool known = store->users.contains(uid);
            store->users.insert(uid, QJsonObject{{"name", body.value(QStringLiteral("name"))},
                                                 {"email", body.value(QStringLiteral("email"))}});
            // On a failed save the in-memory entry stays, so a retry with the same uid reports
            // "User updated".
            if (!store->save()) {
                context.log(QStringLiteral("cannot write %1").arg(store->file));
                return Reply::error(500, QStringLiteral("cannot store the user"));
            }
            return Reply::json(QJsonDocument(QJsonObject{
                {"status", "success"},
                {"message", known ? QStringLiteral("User updated") : QStringLiteral("User added")},
            }));
        });
}
