// The syllabus marks of every user, kept per (user, section code) and written through to
// syllabus.json in the data folder. Both endpoints take the 32-character key.
//   POST /SyllabusUP.php   [{"user_id", "section_code", "is_selected", "local_last_updated"}]
//        answers one {"section_code", "status"} per item, in order: "inserted" (new row),
//        "updated" (the item is at least as new as the row: the later writer wins a tie),
//        "stale" (the row is newer and stays), "failed" (the item is malformed).
//   GET  /SyllabusDOWN.php?user_id=U&last_sync=N
//        the user's rows whose "local_last_updated" is above N, oldest first.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "route_groups.h"
#include "server_context.h"

namespace {

// File name only; registerSyllabusRoutes joins it with ServerContext::dataDir() once, when the
// routes are registered.
const QString kMarksFile = QStringLiteral("syllabus.json");

// One stored row. localLastUpdated decides which writer wins in /SyllabusUP.php and which rows
// /SyllabusDOWN.php returns.
struct Mark {
    bool isSelected = false;
    qint64 localLastUpdated = 0;
};

// Rows by user, then by section code.
struct MarkStore {
    QString file;
    // Ordered maps, so save() writes users and codes in key order, and the download loop visits
    // one user's codes alphabetically before its time sort.
    std::map<QString, std::map<QString, Mark>> users;

    // Runs once at registration. A missing or unreadable file leaves the store empty, and a file
    // that is not a JSON object loads nothing. Fields of the wrong type become false and 0 rather
    // than being rejected.
    void load() {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            return;
        }
        const QJsonObject all = QJsonDocument::fromJson(in.readAll()).object();
        for (auto user = all.begin(); user != all.end(); ++user) {
            const QJsonObject marks = user.value().toObject();
            for (auto mark = marks.begin(); mark != marks.end(); ++mark) {
                const QJsonObject row = mark.value().toObject();
                users[user.key()][mark.key()] = Mark{row.value("is_selected").toBool(),
                                                     row.value("local_last_updated").toInteger()};
            }
        }
    }

    // Rebuilds the whole JSON object from memory on every call. QSaveFile replaces the file only
    // on commit, so a failed open, write or commit returns false and leaves the earlier file in
    // place.
    bool save() const {
        QJsonObject all;
        for (const auto& [uid, marks] : users) {
            QJsonObject rows;
            for (const auto& [code, mark] : marks) {
                rows.insert(code, QJsonObject{{"is_selected", mark.isSelected},
                                              {"local_last_updated", mark.localLastUpdated}});
            }
            all.insert(uid, rows);
        }
        QSaveFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(all).toJson()) >= 0 &&
               out.commit();
    }
};

// Accepts only a JSON number that is whole and at most 2^53 in magnitude, the range where a double
// holds every integer exactly. For example, 1700000000000 passes, while 1.5 or the string "12"
// give nullopt.
std::optional<qint64> integerOf(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number ||
        std::fabs(number) > 9007199254740992.0) {
        return std::nullopt;
    }
    return value.toInteger();
}

// Query-text variant. toLongLong parses decimal text such as "1700" but fails on "", "1.5" or a
// value overflowing qint64, giving nullopt.
std::optional<qint64> integerOf(const QString& text) {
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

void registerSyllabusRoutes(ServerContext& context) {
    using Reply = ServerContext::Reply;
    // Shared by both route lambdas, so an upload is seen by later downloads; the captured pointer
    // keeps the store alive after this function returns.
    auto store = std::make_shared<MarkStore>();
    store->file = QDir(context.dataDir()).filePath(kMarksFile);
    store->load();

    context.addRoute(QStringLiteral("/SyllabusUP.php"), "POST", ServerContext::Credential::Key,
                     [store, &context](const ServerContext::Request& request) {
                         // A body that is not a JSON array gets 400 with nothing changed.
                         // Otherwise every item gets one answer, and the store is saved once after
                         // the loop.
                         const QJsonDocument document = QJsonDocument::fromJson(request.body);
                         if (!document.isArray()) {
                             return Reply::error(400, QStringLiteral("need a list of marks"));
                         }
                         QJsonArray answers;
                         for (const QJsonValue& value : document.array()) {
                             // A non-object item becomes an empty object, so it fails the checks
                             // below and is answered "failed".
                             const QJsonObject item = value.toObject();
                             const QJsonValue uid = item.value("user_id");
                             const QJsonValue code = item.value("section_code");
                             const QJsonValue selected = item.value("is_selected");
                             const std::optional<qint64> stamp =
                                 integerOf(item.value("local_last_updated"));
                             QJsonObject answer;
                             // The code is echoed only when it is a string, so a "failed" answer
                             // can lack "section_code".
                             if (code.isString()) {
                                 answer.insert("section_code", code);
                             }
                             if (!uid.isString() || uid.toString().isEmpty() || !code.isString() ||
                                 !selected.isBool() || !stamp) {
                                 answer.insert("status", "failed");
                                 answers.append(answer);
                                 continue;
                             }
                             // operator[] creates an empty map for a new user. It is reached only
                             // after validation, so failed items add no entries.
                             auto& marks = store->users[uid.toString()];
                             const auto row = marks.find(code.toString());
                             const Mark incoming{selected.toBool(), *stamp};
                             if (row == marks.end()) {
                                 marks.emplace(code.toString(), incoming);
                                 answer.insert("status", "inserted");
                             } else if (row->second.localLastUpdated <= incoming.localLastUpdated) {
                                 row->second = incoming;
                                 answer.insert("status", "updated");
                             } else {
                                 answer.insert("status", "stale");
                             }
                             answers.append(answer);
                         }
                         // Saved even when every item failed or was stale. If the save fails, the
                         // in-memory changes stay but the client gets 500 instead of the answers.
                         if (!store->save()) {
                             context.log(QStringLiteral("cannot write %1").arg(store->file));
                             return Reply::error(500, QStringLiteral("cannot store the marks"));
                         }
                         return Reply::json(QJsonDocument(answers));
                     });

    context.addRoute(
        QStringLiteral("/SyllabusDOWN.php"), "GET", ServerContext::Credential::Key,
        [store](const ServerContext::Request& request) {
            // Both parameters are required; a last_sync such as "abc" or "" gets 400.
            const QString uid = request.query.queryItemValue("user_id", QUrl::FullyDecoded);
            const std::optional<qint64> since =
                integerOf(request.query.queryItemValue("last_sync", QUrl::FullyDecoded));
            if (uid.isEmpty() || !since) {
                return Reply::error(400, QStringLiteral("need user_id and last_sync"));
            }
            struct Row {
                QString code;
                Mark mark;
            };
            std::vector<Row> rows;
            // An unknown user yields an empty list, not an error.
            if (const auto user = store->users.find(uid); user != store->users.end()) {
                for (const auto& [code, mark] : user->second) {
                    // Strictly greater, so sending back the newest time already received does not
                    // return that row again.
                    if (mark.localLastUpdated > *since) {
                        rows.push_back({code, mark});
                    }
                }
            }
            // Oldest first, so the last item carries the newest time: the client's next mark.
            std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
                return a.mark.localLastUpdated < b.mark.localLastUpdated;
            });
            QJsonArray list;
            for (const Row& row : rows) {
                list.append(QJsonObject{{"section_code", row.code},
                                        {"is_selected", row.mark.isSelected},
                                        {"local_last_updated", row.mark.localLastUpdated}});
            }
            return Reply::json(QJsonDocument(list));
        });
}

// A namespace-scope object built during static initialisation with the group name and this
// function.
const RouteGroupRegistration registration("syllabus", registerSyllabusRoutes);

}  // namespace
