/*
 * Runs two-way sync of the syllabus marks and funnels every public call through one process-wide
 * debounce. A call either runs at once, the first one after start or after resetSyncState(), or
 * joins the single PendingRun. Joining restarts its timer and replaces its arguments, and the
 * caller waits on the run's shared Outcome. A run uploads unsynced records, downloads the server's
 * set, applies it, then compacts when due. resetProgress chains a download, a local reset and a
 * debounced sync, then checks the store.
 */
#include "syllabu/sync_manager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTimer>

#include <cmath>
#include <coroutine>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "net/content_request.h"
#include "net/endpoints.h"
#include "syllabu/box_manager.h"

namespace lumi::syllabus {
namespace {

// The result of one run, handed to every call that waits for it.
class Outcome {
  public:
    bool isDone() const { return result_.has_value(); }
    const SyncResult& result() const { return *result_; }
    // Only reached when await_ready saw no result; a waiter added after complete() would never be
    // resumed.
    void wait(std::coroutine_handle<> waiter) { waiters_.push_back(waiter); }

    // Resumes the waiters from the event loop, so none runs inside the code that completed it.
    void complete(const SyncResult& result) {
        // Only the first result counts; a later complete() leaves the stored result and the waiter
        // list untouched.
        if (result_) {
            return;
        }
        result_ = result;
        // The list is emptied before anything is scheduled, so each waiter is resumed exactly
        // once.
        for (std::coroutine_handle<> waiter : std::exchange(waiters_, {})) {
            QTimer::singleShot(0, QCoreApplication::instance(), [waiter] { waiter.resume(); });
        }
    }

  private:
    std::optional<SyncResult> result_;
    std::vector<std::coroutine_handle<>> waiters_;
};

// Makes an Outcome awaitable. The shared_ptr keeps the Outcome alive after its PendingRun is
// destroyed, until the waiting coroutine has read the result.
class OutcomeAwaiter {
  public:
    explicit OutcomeAwaiter(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {}
    bool await_ready() const noexcept { return outcome_->isDone(); }
    void await_suspend(std::coroutine_handle<> waiter) { outcome_->wait(waiter); }
    SyncResult await_resume() const { return outcome_->result(); }

  private:
    std::shared_ptr<Outcome> outcome_;
};

// The run a timer will start, with the arguments of the latest call. Calls it replaced wait for
// the same outcome.
struct PendingRun {
    // Owned here until the timeout slot hands it to deleteLater.
    std::unique_ptr<QTimer> timer;
    QString userId;
    store::Store* store = nullptr;
    // A fresh Outcome per PendingRun; every call that joins this run before its timer fires waits
    // on this same object.
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
};

// Process-wide; holds at most one pending run at a time.
struct DebounceState {
    bool runAtOnce = true;  // set when the process starts
    std::unique_ptr<PendingRun> pending;
};

DebounceState& debounce() {
    static DebounceState state;
    return state;
}

// Takes ownership of the run, so its userId, store pointer and outcome stay alive across the
// await.
QCoro::Task<void> startPendingRun(std::unique_ptr<PendingRun> run) {
    auto running = SyncManager::_performSyncSilently(run->userId, *run->store);
    const SyncResult result = co_await std::move(running);
    // Wakes every caller that joined this run, on a later pass of the event loop.
    run->outcome->complete(result);
}

// A JSON integer that the store keeps exactly (up to 2^53 in magnitude).
std::optional<std::int64_t> integerOf(const QJsonValue& value) {
    // Anything other than a JSON number is rejected.
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // Fractions, infinities and magnitudes past 2^53 are rejected: 42.0 gives 42, while 1.5 or
    // 9007199254740994.0 give nullopt.
    if (!std::isfinite(number) || std::trunc(number) != number ||
        std::fabs(number) > 9007199254740992.0) {
        return std::nullopt;
    }
    return value.toInteger();
}

// Throws runtime_error carrying the given text on a parse error or a non-array body; the run's
// caller catches it.
QJsonArray jsonList(const net::Reply& reply, const char* failure) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        throw std::runtime_error(failure);
    }
    return document.array();
}

QByteArray jsonText(const QString& text) {
    // A one-element list gives the string's JSON form between the brackets.
    const QByteArray list = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // For the text a"b the list is ["a\"b"], and mid() strips the brackets to leave "a\"b" with
    // its quotes.
    return list.mid(1, list.size() - 2);
}

// The upload item with its keys in the order the server's form gives them.
QByteArray uploadItem(const QString& userId, const SyllabusProgress& record) {
    // Built by hand, since QJsonObject would sort the keys. A record gives, for example,
    // {"user_id":"u1","section_code":"A1","is_selected":true,"local_last_updated":42}.
    return "{\"user_id\":" + jsonText(userId) +
           ",\"section_code\":" + jsonText(record.sectionCode) +
           ",\"is_selected\":" + (record.isSelected ? "true" : "false") +
           ",\"local_last_updated\":" + QByteArray::number(record.localLastUpdated) + "}";
}

}  // namespace

QCoro::Task<SyncResult> SyncManager::syncProgress(QString userId, QWidget* context,
                                                  store::Store& store) {
    (void)context;  // the run shows nothing and keeps no screen
    // Both public entries share one debounced path, so their calls merge into the same runs.
    auto calling = debounced(std::move(userId), store);
    co_return co_await std::move(calling);
}

QCoro::Task<SyncResult> SyncManager::syncProgressSilently(QString userId, store::Store& store) {
    auto calling = debounced(std::move(userId), store);
    co_return co_await std::move(calling);
}

QCoro::Task<SyncResult> SyncManager::debounced(QString userId, store::Store& store) {
    DebounceState& state = debounce();
    // Stopped on every call. The immediate path must not also fire it, and the delayed path
    // restarts it below.
    if (state.pending) {
        state.pending->timer->stop();
    }
    if (state.runAtOnce) {
        state.runAtOnce = false;
        // A pending run is taken over: its timer is already stopped and its waiters get this run's
        // result.
        std::unique_ptr<PendingRun> replaced = std::move(state.pending);
        auto running = _performSyncSilently(std::move(userId), store);
        const SyncResult result = co_await std::move(running);
        if (replaced) {
            replaced->outcome->complete(result);
        }
        co_return result;
    }

    // Calls inside the window reuse one PendingRun and each restarts the timer. After a first call
    // at 0 ms, calls at 30 and 80 ms make one run at 180 ms with the 80 ms call's arguments, and
    // both callers get its result.
    if (!state.pending) {
        state.pending = std::make_unique<PendingRun>();
        state.pending->timer = std::make_unique<QTimer>();
        state.pending->timer->setSingleShot(true);
        QObject::connect(state.pending->timer.get(), &QTimer::timeout, [] {
            // Moved out before the run starts, so a call made meanwhile builds a new PendingRun
            // with its own Outcome rather than joining a run already under way.
            std::unique_ptr<PendingRun> run = std::move(debounce().pending);
            if (run) {
                // The timer is this slot's sender: it goes once the slot has returned.
                run->timer.release()->deleteLater();
                // The returned task is not kept; the run goes on by itself and reports through the
                // Outcome.
                startPendingRun(std::move(run));
            }
        });
    }
    // The latest caller's userId and store replace those of earlier joined calls.
    state.pending->userId = std::move(userId);
    state.pending->store = &store;
    state.pending->timer->start(kDebounceMs);
    // The Outcome is held here, since the PendingRun is moved away and destroyed when the timer
    // fires.
    const std::shared_ptr<Outcome> outcome = state.pending->outcome;
    OutcomeAwaiter waiting(outcome);
    co_return co_await waiting;
}

QCoro::Task<SyncResult> SyncManager::resetProgress(QString userId, QWidget* context,
                                                   store::Store& store, MicrosecondClock clock) {
    int fetched = 0;
    bool reached = false;
    try {
        auto downloading = _downloadProgress(userId, store);
        // fetched is added to the sync's own downloads in the final result.
        fetched = co_await std::move(downloading);
        reached = true;
    } catch (const std::exception& e) {
        // A failed download is only logged; the local reset below still runs.
        qWarning().noquote() << QStringLiteral("Syllabus reset: the server's marks are unknown: ") +
                                    QString::fromUtf8(e.what());
    }
    // Outside any try, so store errors of the reset reach the caller.
    auto resetting = BoxManager::resetAllProgress(store, std::move(clock));
    co_await std::move(resetting);
    if (!reached) {
        co_return SyncResult::failed();
    }

    // Goes through the debounce, so it may wait up to kDebounceMs or share a run with other
    // callers.
    auto syncing = syncProgress(std::move(userId), context, store);
    const SyncResult result = co_await std::move(syncing);
    if (!result.success) {
        co_return result;
    }
    // A section the server did not take, or one marked anew meanwhile, means the reset did not
    // reach everything.
    try {
        auto reading = BoxManager::getUnsyncedProgress(store);
        const std::vector<ProgressPtr> unsynced = co_await std::move(reading);
        auto checking = BoxManager::isAnySectionSelected(store);
        const bool marked = co_await std::move(checking);
        // With fetched 3 and a sync giving uploaded 5 and downloaded 0, the result is success, 5
        // uploaded, 3 downloaded, with changes.
        if (unsynced.empty() && !marked) {
            const int downloaded = fetched + result.downloaded;
            co_return SyncResult(true, result.uploaded, downloaded,
                                 result.uploaded >= 1 || downloaded > 0);
        }
        qWarning().noquote() << QStringLiteral(
            "Syllabus reset: the server did not take every unmarked section");
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Syllabus reset: ") + QString::fromUtf8(e.what());
    }
    co_return SyncResult::failed();
}

void SyncManager::resetSyncState() {
    DebounceState& state = debounce();
    state.runAtOnce = true;
    // The dropped timer is stopped before its object is destroyed, and its waiters get the failed
    // result.
    if (std::unique_ptr<PendingRun> dropped = std::move(state.pending)) {
        dropped->timer->stop();
        dropped->outcome->complete(SyncResult::failed());
    }
}

QCoro::Task<SyncResult> SyncManager::_performSync(QString userId, QWidget* context,
                                                  store::Store& store) {
    (void)context;
    auto running = _performSyncSilently(std::move(userId), store);
    co_return co_await std::move(running);
}

// Upload comes first, so records the server confirmed are marked synced before the server's set is
// applied.
QCoro::Task<SyncResult> SyncManager::_performSyncSilently(QString userId, store::Store& store) {
    try {
        auto uploading = _uploadProgress(userId, store);
        const int uploaded = co_await std::move(uploading);
        auto downloading = _downloadProgress(userId, store);
        const int downloaded = co_await std::move(downloading);
        auto checking = BoxManager::shouldCompact(store);
        if (co_await std::move(checking)) {
            auto compacting = BoxManager::compactBoxes(store);
            co_await std::move(compacting);
        }
        // hasChanges is set when anything was confirmed or any downloaded item changed the store.
        co_return SyncResult(true, uploaded, downloaded, uploaded >= 1 || downloaded > 0);
    } catch (const std::exception& e) {
        // Callers see only the failed result; the cause goes to the console.
        qWarning().noquote() << QStringLiteral("Syllabus sync failed: ") +
                                    QString::fromUtf8(e.what());
    }
    // Reached only after an exception was caught and logged.
    co_return SyncResult::failed();
}

QCoro::Task<int> SyncManager::_uploadProgress(QString userId, store::Store& store) {
    auto reading = BoxManager::getUnsyncedProgress(store);
    const std::vector<ProgressPtr> records = co_await std::move(reading);
    // Nothing unsynced means no request at all.
    if (records.empty()) {
        co_return 0;
    }
    // What was sent for each code: a record edited while the request runs stays unsynced.
    std::map<QString, std::int64_t> sent;
    QByteArray body = "[";
    for (const ProgressPtr& record : records) {
        // The body holds just "[" before the first item, so every later item gets a leading comma.
        if (body.size() > 1) {
            body += ',';
        }
        body += uploadItem(userId, *record);
        // If a code appears twice, the stamp of its later record is the one kept.
        sent[record->sectionCode] = record->localLastUpdated;
    }
    body += ']';

    const net::Endpoint endpoint = net::endpoints::kSyllabusUp;
    const QUrl address = net::contentAddress(QString::fromLatin1(endpoint.path));
    auto posting = net::postJson(address, body, endpoint.header);
    const net::Reply reply = co_await std::move(posting);
    // Any status other than 200 throws before anything is marked synced.
    if (reply.status != 200) {
        throw std::runtime_error("Failed to upload progress");
    }

    std::vector<QString> confirmed;
    for (const QJsonValue& item : jsonList(reply, "Failed to upload progress: not a list")) {
        const QJsonObject object = item.toObject();
        const QString status = object.value(QStringLiteral("status")).toString();
        // Items with any other status are skipped and stay unsynced for the next run.
        if (status != QLatin1String("updated") && status != QLatin1String("inserted")) {
            continue;
        }
        const QJsonValue code = object.value(QStringLiteral("section_code"));
        // A confirmed item without a code throws before markAsSynced, so nothing from this reply
        // is marked.
        if (!code.isString()) {
            throw std::runtime_error("Failed to upload progress: a confirmed item has no code");
        }
        confirmed.push_back(code.toString());
    }
    const int count = static_cast<int>(confirmed.size());
    // Gets the confirmed codes with the stamps that were sent, so a record edited during the
    // request can be told apart.
    auto marking = BoxManager::markAsSynced(std::move(confirmed), std::move(sent), store);
    co_await std::move(marking);
    co_return count;
}

QCoro::Task<int> SyncManager::_downloadProgress(QString userId, store::Store& store) {
    const net::Endpoint endpoint = net::endpoints::kSyllabusDown;
    // The uid goes in as it is; parsing the address encodes what a query may not hold. Always the
    // whole set: see the header.
    const QUrl address = net::contentAddress(
        QString::fromLatin1(endpoint.path),
        {{QStringLiteral("user_id"), userId}, {QStringLiteral("last_sync"), QStringLiteral("0")}});
    auto getting = net::get(address, endpoint.header);
    const net::Reply reply = co_await std::move(getting);
    if (reply.status != 200) {
        throw std::runtime_error("Failed to download progress");
    }

    const QJsonArray items = jsonList(reply, "Failed to download progress: not a list");
    int applied = 0;
    // Keeps the stamp of the item handled last.
    std::int64_t last = 0;
    for (const QJsonValue& item : items) {
        const QJsonObject object = item.toObject();
        const QJsonValue code = object.value(QStringLiteral("section_code"));
        const QJsonValue selected = object.value(QStringLiteral("is_selected"));
        const std::optional<std::int64_t> stamp =
            integerOf(object.value(QStringLiteral("local_last_updated")));
        // One bad item throws. Items before it are already applied, and the sync timestamp stays
        // as it was.
        if (!item.isObject() || !code.isString() || !selected.isBool() || !stamp) {
            throw std::runtime_error("Failed to download progress: an item of the wrong form");
        }
        auto record =
            std::make_shared<SyllabusProgress>(code.toString(), selected.toBool(), *stamp, true);
        auto applying = BoxManager::updateProgress(std::move(record), store);
        // Counted only when updateProgress reports that the item changed the store.
        if (co_await std::move(applying)) {
            ++applied;
        }
        last = *stamp;
    }
    // An empty list leaves the stored timestamp as it was.
    if (!items.isEmpty()) {
        // The last item's value, not the largest.
        auto marking = BoxManager::updateLastSyncTimestamp(last, store);
        co_await std::move(marking);
    }
    co_return applied;
}

}  // namespace lumi::syllabus
