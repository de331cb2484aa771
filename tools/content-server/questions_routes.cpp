// The question bank: "/GetAllTest.php?sub=<subject>" answers every question of that subject and
// "/Test.php?test=<name>&type=<type>" those of one test, both with the application token. The
// bank is every file of the data folder's "questions" folder (each a JSON array of question
// objects as the server sends them), taken in file-name order; a changed folder is read again.
//
// Faults for one subject, beside the per-path faults of /__control/fault:
//   POST /__control/questions {"sub": "Modern India", "status": 500}    that status
//                             {"sub": ..., "delayMs": 600000}            answer that late
//                             {"sub": ..., "nonArray": true}             a JSON object instead
//                             {"sub": ..., "numericQno": true}           "Qno" as JSON numbers
//   /__control/reset clears them.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <map>
#include <memory>
#include <utility>

#include "route_groups.h"
#include "server_context.h"

namespace {

// Folder under the data directory that holds the bank's JSON files; joined to dataDir in
// registerQuestionsRoutes.
const QString kQuestionsFolder = QStringLiteral("questions");

// One subject's fault as set by POST /__control/questions. Zero and false mean off, and the
// handler checks nonArray before numericQno, so with both set only the wrapped object is sent.
struct SubjectFault {
    int status = 0;
    int delayMs = 0;
    bool nonArray = false;
    bool numericQno = false;
};

// Holds the question bank in memory, indexed by subject and by test and type, and caches each
// subject's compact JSON so repeated requests do not serialise it again.
class Bank {
  public:
    explicit Bank(QString folder) : folder_(std::move(folder)) {}

    // Reads the folder again when its files changed; false (with error()) when one is broken.
    bool refresh() {
        // Only *.json files, sorted by name, so questions keep the order of file name, then
        // position within the file.
        const QFileInfoList files =
            QDir(folder_).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        // The signature covers each file's name, size and modification time, so adding, removing,
        // resizing or touching a file forces a reload on the next request.
        QCryptographicHash signature(QCryptographicHash::Sha1);
        for (const QFileInfo& file : files) {
            signature.addData(file.fileName().toUtf8());
            signature.addData(QByteArray::number(file.size()));
            signature.addData(QByteArray::number(file.lastModified().toMSecsSinceEpoch()));
        }
        const QByteArray current = signature.result();
        // With the folder unchanged, the earlier outcome stands, so a broken file keeps giving
        // false until the folder changes again.
        if (loaded_ && current == signature_) {
            return error_.isEmpty();
        }
        // The signature is stored before reading, so a failed load is not retried for the same
        // files; the handlers answer 500 and never use the partly filled maps.
        loaded_ = true;
        signature_ = current;
        error_.clear();
        bySubject_.clear();
        byTest_.clear();
        // Cached bodies were built from the old data and must be dropped along with it.
        subjectBodies_.clear();
        for (const QFileInfo& info : files) {
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly)) {
                error_ = QStringLiteral("cannot read ") + info.fileName();
                return false;
            }
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
            if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
                error_ = info.fileName() + QStringLiteral(" is not a JSON array");
                return false;
            }
            for (const QJsonValue& item : document.array()) {
                // An element that is not an object becomes an empty object and is filed under the
                // empty subject and the empty test and type pair.
                const QJsonObject question = item.toObject();
                bySubject_[question.value(QStringLiteral("Sub")).toString()].append(question);
                byTest_[{question.value(QStringLiteral("Test")).toString(),
                         question.value(QStringLiteral("Type")).toString()}]
                    .append(question);
            }
        }
        return true;
    }

    const QString& error() const { return error_; }

    // Serialises a subject on first request and keeps the bytes until the next reload; an unknown
    // subject gets, and caches, an empty array.
    QByteArray subjectBody(const QString& subject) {
        auto cached = subjectBodies_.find(subject);
        if (cached == subjectBodies_.end()) {
            const auto found = bySubject_.find(subject);
            const QJsonArray questions = found == bySubject_.end() ? QJsonArray() : found->second;
            cached = subjectBodies_
                         .emplace(subject, QJsonDocument(questions).toJson(QJsonDocument::Compact))
                         .first;
        }
        return cached->second;
    }

    // Used by the faults that reshape the questions before sending, so they work on the parsed
    // array rather than the cached bytes.
    QJsonArray subject(const QString& subject) const {
        const auto found = bySubject_.find(subject);
        return found == bySubject_.end() ? QJsonArray() : found->second;
    }

    // Both name and type must match exactly; there is no lookup by name alone.
    QJsonArray test(const QString& name, const QString& type) const {
        const auto found = byTest_.find({name, type});
        return found == byTest_.end() ? QJsonArray() : found->second;
    }

  private:
    QString folder_;
    bool loaded_ = false;
    QByteArray signature_;
    QString error_;
    // Keyed by the question's "Sub" string; arrays keep file order.
    std::map<QString, QJsonArray> bySubject_;
    // Keyed by the pair of "Test" and "Type" strings.
    std::map<std::pair<QString, QString>, QJsonArray> byTest_;
    std::map<QString, QByteArray> subjectBodies_;
};

// "Qno" as a JSON number, the form the app must refuse.
QJsonArray withNumericQno(const QJsonArray& questions) {
    // Each question's string Qno is parsed as a number: "12" becomes 12, while a value that does
    // not parse, such as an empty string, becomes 7.
    QJsonArray out;
    for (const QJsonValue& item : questions) {
        QJsonObject question = item.toObject();
        bool ok = false;
        const double number = question.value(QStringLiteral("Qno")).toString().toDouble(&ok);
        question.insert(QStringLiteral("Qno"), ok ? number : 7.0);
        out.append(question);
    }
    return out;
}

}  // namespace

// One bank and one fault map are shared by the three handlers through shared pointers captured by
// value, so they outlive this function; the reset hook empties only the fault map.
void registerQuestionsRoutes(ServerContext& context) {
    using Reply = ServerContext::Reply;
    auto bank = std::make_shared<Bank>(QDir(context.dataDir()).filePath(kQuestionsFolder));
    auto faults = std::make_shared<std::map<QString, SubjectFault>>();
    context.addResetHook([faults] { faults->clear(); });

    context.addRoute(
        QStringLiteral("/GetAllTest.php"), "GET", ServerContext::Credential::AppToken,
        [bank, faults, &context](const ServerContext::Request& request) {
            const QString subject =
                request.query.queryItemValue(QStringLiteral("sub"), QUrl::FullyDecoded);
            // Refreshed on every request, so edits to the questions folder show up without a
            // restart.
            if (!bank->refresh()) {
                context.log(QStringLiteral("question bank: ") + bank->error());
                return Reply::error(500, QStringLiteral("question bank unreadable"));
            }
            // Faults are looked up by the exact decoded subject; a subject with no fault gets the
            // cached bytes unchanged.
            const auto fault = faults->find(subject);
            if (fault == faults->end()) {
                Reply reply;
                reply.body = bank->subjectBody(subject);
                return reply;
            }
            const SubjectFault& f = fault->second;
            Reply reply;
            if (f.nonArray) {
                // nonArray sends {"questions": [...]} in place of the bare array.
                const QJsonObject wrapped{{QStringLiteral("questions"), bank->subject(subject)}};
                reply = Reply::json(QJsonDocument(wrapped));
            } else if (f.numericQno) {
                reply = Reply::json(QJsonDocument(withNumericQno(bank->subject(subject))));
            } else {
                reply.body = bank->subjectBody(subject);
            }
            // A status of 0 keeps the reply's own status.
            if (f.status != 0) {
                reply.status = f.status;
            }
            // The delay is passed on to ServerContext, which writes the reply that much later.
            reply.delayMs = f.delayMs;
            return reply;
        });

    context.addRoute(QStringLiteral("/Test.php"), "GET", ServerContext::Credential::AppToken,
                     [bank, &context](const ServerContext::Request& request) {
                         // A missing parameter reads as an empty string, which normally matches no
                         // test and yields an empty array.
                         const QString name = request.query.queryItemValue(QStringLiteral("test"),
                                                                           QUrl::FullyDecoded);
                         const QString type = request.query.queryItemValue(QStringLiteral("type"),
                                                                           QUrl::FullyDecoded);
                         if (!bank->refresh()) {
                             context.log(QStringLiteral("question bank: ") + bank->error());
                             return Reply::error(500, QStringLiteral("question bank unreadable"));
                         }
                         return Reply::json(QJsonDocument(bank->test(name, type)));
                     });

    context.addRoute(
        QStringLiteral("/__control/questions"), "POST", ServerContext::Credential::None,
        [faults](const ServerContext::Request& request) {
            // A body that is not a JSON object gives an empty object and so a 400. Each POST
            // replaces the subject's whole fault, so keys left out read as 0 or false.
            const QJsonObject object = QJsonDocument::fromJson(request.body).object();
            const QJsonValue sub = object.value(QStringLiteral("sub"));
            if (!sub.isString()) {
                return Reply::error(400, QStringLiteral("need {\"sub\": \"...\", <fault>}"));
            }
            SubjectFault fault;
            fault.status = object.value(QStringLiteral("status")).toInt();
            fault.delayMs = object.value(QStringLiteral("delayMs")).toInt();
            fault.nonArray = object.value(QStringLiteral("nonArray")).toBool();
            fault.numericQno = object.value(QStringLiteral("numericQno")).toBool();
            (*faults)[sub.toString()] = fault;
            return Reply::json(QJsonDocument(QJsonObject{{QStringLiteral("ok"), true}}));
        });
}

// Runs during static initialisation; registerAllRoutes later calls the group after the built-in
// ones.
static const RouteGroupRegistration registration("questions", registerQuestionsRoutes);
