/*
 * Downloads test attempts made on other installs since a stored mark, saves each one not yet held
 * as synced, and turns it into a processed result. A static busy flag keeps runs from overlapping.
 * The mark lives in the settings box of the store given to init(), or of the application store.
 * _parseOptions validates an options text with QJsonDocument, then rescans the raw bytes to keep
 * the keys in written order.
 */
#include "sync/sync_service.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <exception>
#include <stdexcept>

#include "build_settings.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "mcqs/question_map.h"
#include "my_app.h"
#include "net/connectivity.h"
#include "net/content_request.h"
#include "net/endpoints.h"
#include "settings_store.h"
#include "testhistory/processed_test_result_service.h"

namespace lumi {
namespace {

// Set for the life of one call, cleared however the call ends (also when its frame is dropped
// while it waits).
class BusyFlag {
  public:
    // Raises the flag on construction and lowers it in the destructor, so every exit of
    // performSync clears it.
    explicit BusyFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~BusyFlag() { flag_ = false; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

  private:
    bool& flag_;
};

// currentUser is checked before it is called; a missing user or an empty uid both count as signed
// out.
std::optional<QString> signedInUid() {
    if (!rootAuth().currentUser) {
        return std::nullopt;
    }
    const std::optional<auth::User> user = rootAuth().currentUser();
    if (!user || user->uid.empty()) {
        return std::nullopt;
    }
    return QString::fromStdString(user->uid);
}

// The end of the JSON string that starts at text[from] (a quote), just past its closing quote.
qsizetype stringEnd(const QByteArray& text, qsizetype from) {
    for (qsizetype i = from + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return -1;
}

// Skips only the four whitespace bytes that JSON allows.
qsizetype skipSpace(const QByteArray& text, qsizetype at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
                                text[at] == '\r')) {
        ++at;
    }
    return at;
}

QString decodeString(const QByteArray& token) {
    // Wrapping the quoted token in brackets lets Qt's parser decode its escapes. The token must
    // include both quotes.
    return QJsonDocument::fromJson("[" + token + "]").array().at(0).toString();
}

}  // namespace

void SyncService::init(store::Store& store) {
    _store = &store;
}

QCoro::Task<store::Store*> SyncService::settingsStore() {
    // When init() supplied a store, its settings box is opened on each call; otherwise _initBox
    // prepares it and the application store is used.
    if (_store) {
        auto opening = _store->openBox(kSettingsBoxName);
        co_await std::move(opening);
        co_return _store;
    }
    auto opening = _initBox();
    co_await std::move(opening);
    co_return &store::Store::instance();
}

QCoro::Task<std::int64_t> SyncService::getLastSyncTimestamp() {
    auto finding = settingsStore();
    store::Store* store = co_await std::move(finding);
    // Whatever settings::lastTestSyncTimestamp returns for the settings box, including its default
    // when the key is absent.
    co_return settings::lastTestSyncTimestamp(store->box(kSettingsBoxName));
}

QCoro::Task<> SyncService::updateLastSyncTimestamp(std::int64_t milliseconds) {
    auto finding = settingsStore();
    store::Store* store = co_await std::move(finding);
    auto writing = store->box(kSettingsBoxName)
                       .put(store::Key(settings_key::lastTestSyncTimestamp),
                            store::Value(milliseconds));
    co_await std::move(writing);
}

QCoro::Task<bool> SyncService::isInternetConnected() {
    // The host comes from the current build settings.
    const QString probe = QString::fromStdString(build_settings::current().probeHostSecondary);
    auto checking = net::isInternetConnected(probe);
    co_return co_await std::move(checking);
}

std::optional<TestResult::Options> SyncService::_parseOptions(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Text that fails to parse, or is not an object, gives nullopt.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Any non-string value rejects the whole text, so the scan below only ever sees string
        // pairs.
        if (!it.value().isString()) {
            return std::nullopt;
        }
    }
    // The object is valid and flat, so its keys can be read off in the order they were written
    // (QJsonObject sorts them; the attempt keeps play order).
    TestResult::Options options;
    // The text already parsed as an object, so its first non-space byte is "{".
    qsizetype at = skipSpace(bytes, 0) + 1;  // past "{"
    while (true) {
        at = skipSpace(bytes, at);
        if (at >= bytes.size() || bytes[at] != '"') {
            break;  // "}" of an empty object
        }
        // It cannot be -1 here, since every key and value is a complete string in text that
        // already parsed.
        const qsizetype keyEnd = stringEnd(bytes, at);
        const QString key = decodeString(bytes.mid(at, keyEnd - at));
        // Skips the space before the colon, the colon itself, and the space after it.
        at = skipSpace(bytes, skipSpace(bytes, keyEnd) + 1);  // past ":"
        const qsizetype valueEnd = stringEnd(bytes, at);
        const QString value = decodeString(bytes.mid(at, valueEnd - at));
        bool replaced = false;
        // A linear scan. {"2":"b","1":"a","2":"c"} gives [("2","c"),("1","a")], where the key
        // keeps its first position.
        for (auto& [heldKey, heldValue] : options) {
            if (heldKey == key) {  // a repeated key: the last value wins, as in the object
                heldValue = value;
                replaced = true;
            }
        }
        if (!replaced) {
            options.emplace_back(key, value);
        }
        at = skipSpace(bytes, valueEnd);
        // Anything but a comma, normally "}", ends the scan.
        if (at >= bytes.size() || bytes[at] != ',') {
            break;
        }
        ++at;
    }
    return options;
}

QCoro::Task<std::vector<std::shared_ptr<ProcessedTestResult>>> SyncService::performSync() {
    std::vector<std::shared_ptr<ProcessedTestResult>> results;
    // A run already under way makes this call return at once with nothing.
    if (_isSyncing) {
        co_return results;
    }
    const BusyFlag busy(_isSyncing);

    // Outside the try, so an exception from the connectivity check reaches the caller.
    auto checking = isInternetConnected();
    const bool online = co_await std::move(checking);
    if (!online) {
        co_return results;
    }
    const std::optional<QString> uid = signedInUid();
    if (!uid) {
        co_return results;
    }

    // The exception is kept and logged after the try; results gathered before the failure are
    // still returned.
    std::exception_ptr failure;
    try {
        auto reading = getLastSyncTimestamp();
        const std::int64_t mark = co_await std::move(reading);
        const net::Endpoint endpoint = net::endpoints::kTestAttemptedDataDown;
        const QUrl address = net::contentAddress(
            QString::fromLatin1(endpoint.path),
            {{QStringLiteral("uid"), *uid, true},
             {QStringLiteral("last_sync"), QString::number(mark)}});
        auto getting = net::get(address, endpoint.header);
        const net::Reply reply = co_await std::move(getting);
        if (reply.status != 200) {
            throw std::runtime_error("Failed to load results");
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(reply.text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isArray()) {
            throw std::runtime_error("Failed to load results: not a list");
        }

        bool complete = true;
        // Items are handled one at a time in reply order, so results keep download order.
        for (const QJsonValue& element : document.array()) {
            const QJsonObject item = element.toObject();
            const QString id = jsonValueText(item.value(QStringLiteral("testId")));
            auto finding = TestResultService::getTestResult(id);
            const std::shared_ptr<TestResult> held = co_await std::move(finding);
            // An attempt already stored is never overwritten.
            if (held) {
                continue;  // made here, or downloaded before
            }
            const QJsonValue options = item.value(QStringLiteral("options"));
            const QJsonValue testType = item.value(QStringLiteral("testType"));
            const QJsonValue testName = item.value(QStringLiteral("testName"));
            // A missing text stops the loop, and complete stays false so the mark does not move.
            if (!testType.isString() || !testName.isString()) {
                qWarning().noquote() << "Attempt download stopped at an item without its texts:"
                                     << id;
                complete = false;
                break;
            }
            std::optional<TestResult::Options> answers;
            // Options that are absent, not text, or unparsable become an empty map.
            if (options.isString()) {
                answers = _parseOptions(options.toString());
            }
            auto attempt = std::make_shared<TestResult>(
                id, testType.toString(), testName.toString(),
                answers.value_or(TestResult::Options{}), QString::fromLatin1(test_status::synced));
            auto saving = TestResultService::saveTestResult(attempt);
            co_await std::move(saving);
            const std::shared_ptr<const TestResult> scored = attempt;
            auto scoring = ProcessedTestResultService::processAndSaveTestResult(scored);
            std::shared_ptr<ProcessedTestResult> processed = co_await std::move(scoring);
            // A null processed result is left out of the returned list.
            if (processed) {
                results.push_back(std::move(processed));
            }
        }
        if (complete) {
            // The mark becomes the client's current time, taken after every item was handled.
            auto marking = updateLastSyncTimestamp(QDateTime::currentMSecsSinceEpoch());
            co_await std::move(marking);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            qWarning().noquote() << "Attempt download failed:" << e.what();
        } catch (...) {
            qWarning().noquote() << "Attempt download failed";
        }
    }
    co_return results;
}

}  // namespace lumi
