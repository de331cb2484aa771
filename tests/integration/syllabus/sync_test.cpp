// One client's sync against the local content server: the debounce, what goes up and what comes
// down, the marks, and every failure of the run.
#include <QTimer>

#include "lumi/store/store.h"
#include "net/content_request.h"
#include "settings_store.h"
#include "syllabu/box_manager.h"
#include "sync_support.h"

namespace {

using lumi::syllabus::BoxManager;
using lumi::syllabus::SyllabusProgress;
using lumi::syllabus::SyncManager;
using lumi::syllabus::SyncResult;
using syllabus_test::finish;
using syllabus_test::kDown;
using syllabus_test::kUp;
using syllabus_test::TempStore;
using syllabus_test::valueOf;
namespace store = lumi::store;

// Each test gets its own temporary client store; the helpers read that client's progress box and
// settings and the server's log of download requests.
class SyllabusSync : public syllabus_test::SyncServerTest {
  protected:
    // Stores a SyllabusProgress record keyed by its code; waiting on the put through valueOf means
    // the record is in the box before the next step.
    void put(const QString& code, bool selected, std::int64_t stamp, bool synced) {
        valueOf(client_.progress().put(
            store::Key(code),
            store::Value(std::make_shared<SyllabusProgress>(code, selected, stamp, synced))));
    }
    // Null when nothing is stored under the code, which lets a test check that a downloaded row
    // was never applied.
    std::shared_ptr<SyllabusProgress> record(const QString& code) {
        const store::Value* value = client_.progress().find(store::Key(code));
        return value ? value->toRecordAs<SyllabusProgress>() : nullptr;
    }
    std::int64_t mark() { return lumi::settings::lastSyncTimestamp(client_.settings()); }
    // The user_id of each download request in arrival order, which tells which calls went as far
    // as the download step.
    QStringList downloadUsers() {
        QStringList users;
        for (const QJsonValue& request : server_.received(kDown)) {
            users << QUrlQuery(request.toObject()["query"].toString()).queryItemValue("user_id");
        }
        return users;
    }

    TempStore client_;
};

TEST_F(SyllabusSync, FirstCallRunsAtOnceAndOfCloseCallsOnlyTheLastRuns) {
    // The flag is set: this call runs without a timer.
    auto first = finish(SyncManager::syncProgressSilently("u-first", client_.store()));
    // The fixture's SetUp reset the sync state, so this first call runs at once and its result is
    // ready as soon as the task finishes.
    ASSERT_TRUE(first.value);
    EXPECT_TRUE(first.value->success);
    EXPECT_EQ(downloadUsers(), QStringList{"u-first"});

    // Two calls 50 ms apart: the first one's run never happens; both get the second's result.
    auto early = std::make_shared<syllabus_test::Outcome<SyncResult>>();
    auto late = std::make_shared<syllabus_test::Outcome<SyncResult>>();
    // capture fills the shared Outcome when the task finishes, without blocking the test.
    syllabus_test::capture(SyncManager::syncProgressSilently("u-early", client_.store()), early);
    syllabus_test::waitFor(50);
    // After 50 ms the first call has not finished, because it is still waiting for its timer.
    EXPECT_FALSE(early->done);
    syllabus_test::capture(SyncManager::syncProgress("u-late", nullptr, client_.store()), late);
    ASSERT_TRUE(syllabus_test::waitUntil([&] { return early->done && late->done; }));
    ASSERT_TRUE(early->value && late->value);
    EXPECT_TRUE(late->value->success);
    // The replaced call does not fail; it receives the same SyncResult as the call that replaced
    // it.
    EXPECT_EQ(*early->value, *late->value);
    // "u-early" never reached the server; only the last of the two close calls ran.
    EXPECT_EQ(downloadUsers(), (QStringList{"u-first", "u-late"}));
}

TEST_F(SyllabusSync, ResetMakesTheNextCallRunAtOnceAndDropsThePendingOne) {
    finish(SyncManager::syncProgressSilently("u-0", client_.store()));  // clears the flag
    auto dropped = std::make_shared<syllabus_test::Outcome<SyncResult>>();
    syllabus_test::capture(SyncManager::syncProgressSilently("u-dropped", client_.store()),
                           dropped);
    // Drops the pending "u-dropped" call and makes the next call run at once.
    SyncManager::resetSyncState();
    const SyncResult now = valueOf(SyncManager::syncProgressSilently("u-now", client_.store()));
    EXPECT_TRUE(now.success);
    ASSERT_TRUE(syllabus_test::waitUntil([&] { return dropped->done; }));
    ASSERT_TRUE(dropped->value);
    EXPECT_EQ(*dropped->value, SyncResult::failed());  // completed, never hung
    syllabus_test::waitFor(250);                       // past the dropped call's timer
    // "u-dropped" is missing even after its timer would have fired, so the reset also stopped its
    // run.
    EXPECT_EQ(downloadUsers(), (QStringList{"u-0", "u-now"}));
}

// A record that is already synced leaves nothing to upload, yet the run still asks for a download.
TEST_F(SyllabusSync, NothingUnsyncedMeansNoUploadRequest) {
    put("a", true, 10, true);
    const SyncResult result = syncNow(client_);
    // The fields compare in the order success, uploaded, downloaded, hasChanges.
    EXPECT_EQ(result, SyncResult(true, 0, 0, false));
    EXPECT_EQ(requests(kUp), 0);
    EXPECT_EQ(requests(kDown), 1);
}

TEST_F(SyllabusSync, UploadSendsTheUnsyncedMarksAndTheServerEchoesThem) {
    // IP1.3 is already synced and stays out of the upload, so two items go up.
    put("IP1.2", true, 1'700'000'000'000'002, false);
    put("IP1.1", false, 1'700'000'000'000'001, false);
    put("IP1.3", true, 1'700'000'000'000'003, true);
    // A uid with a blank checks how it is encoded into the download query.
    const SyncResult result = syncNow(client_, "uid alice");
    EXPECT_EQ(result, SyncResult(true, 2, 0, true));  // the echo changes nothing here

    const QJsonArray got = server_.received(kUp);
    ASSERT_EQ(got.size(), 1);
    const QJsonObject request = got[0].toObject();
    // Compact, keys in the server's order, microseconds as JSON integers, key order of the box.
    EXPECT_EQ(request["body"].toString(),
              "[{\"user_id\":\"uid alice\",\"section_code\":\"IP1.1\",\"is_selected\":false,"
              "\"local_last_updated\":1700000000000001},"
              "{\"user_id\":\"uid alice\",\"section_code\":\"IP1.2\",\"is_selected\":true,"
              "\"local_last_updated\":1700000000000002}]");
    // Each recorded header is a name and value pair; names are lower-cased so the checks ignore
    // the case the client used.
    QStringList headers;
    for (const QJsonValue& header : request["headers"].toArray()) {
        headers << header[0].toString().toLower() + ": " + header[1].toString();
    }
    EXPECT_TRUE(headers.contains("x-app-token: " +
                                 QString::fromStdString(build_settings::current().appKey)));
    EXPECT_TRUE(headers.contains("content-type: application/json; charset=utf-8"));
    // The server's echo of both rows confirmed them, so both are marked synced.
    EXPECT_TRUE(record("IP1.1")->isSynced);
    EXPECT_TRUE(record("IP1.2")->isSynced);

    // The uid goes into the query as it is; the address parser encodes the blank.
    const QJsonArray downloads = server_.received(kDown);
    EXPECT_EQ(downloads.last().toObject()["query"].toString(), "user_id=uid%20alice&last_sync=0");
    // The download brought both rows back; the mark is the last one's time.
    EXPECT_EQ(mark(), 1'700'000'000'000'002);
}

TEST_F(SyllabusSync, OnlyUpdatedAndInsertedItemsAreConfirmed) {
    put("a", true, 1, false);
    put("b", true, 2, false);
    put("c", true, 3, false);
    // Only "updated" and "inserted" confirm an item; "failed", an entry with no code and an entry
    // that is not an object confirm nothing, so the upload count is 2.
    answerWith(kUp, R"([{"section_code":"a","status":"updated"},
                        {"section_code":"b","status":"inserted"},
                        {"section_code":"c","status":"failed"},
                        {"status":"stale"}, "not an object"])");
    const SyncResult result = syncNow(client_);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.uploaded, 2);
    EXPECT_TRUE(record("a")->isSynced);
    EXPECT_TRUE(record("b")->isSynced);
    EXPECT_FALSE(record("c")->isSynced);

    // With the fault gone, only "c", still unsynced, is sent again, and this time the server
    // confirms it.
    ASSERT_TRUE(server_.reset());
    syncNow(client_);
    const QJsonArray resent = lastUploadBody();
    ASSERT_EQ(resent.size(), 1);
    EXPECT_EQ(resent[0].toObject()["section_code"].toString(), "c");
    EXPECT_TRUE(record("c")->isSynced);
}

TEST_F(SyllabusSync, DownloadAppliesNewerItemsAndTakesTheLastItemsTimeAsTheMark) {
    put("keep", true, 500, false);  // same time as the server's: stays, still unsynced
    put("old", false, 100, true);
    // "old" is newer on the server (300 > 100) and is applied; "keep" ties at 500 and is left;
    // "new" is inserted; the extra field "x" is ignored; so two items count as downloaded.
    answerWith(kDown, R"([{"section_code":"old","is_selected":true,"local_last_updated":300,"x":1},
                          {"section_code":"keep","is_selected":false,"local_last_updated":500},
                          {"section_code":"new","is_selected":true,"local_last_updated":200}])");
    // Keep the upload of "keep" from being confirmed, so the tie is seen by the download alone.
    answerWith(kUp, "[]");
    const SyncResult result = syncNow(client_);
    EXPECT_EQ(result, SyncResult(true, 0, 2, true));  // the tie changed nothing
    EXPECT_TRUE(record("old")->isSelected);
    EXPECT_TRUE(record("old")->isSynced);
    EXPECT_EQ(record("old")->localLastUpdated, 300);
    EXPECT_TRUE(record("keep")->isSelected);
    EXPECT_FALSE(record("keep")->isSynced);  // sent again by the next run
    // An item taken from the download is stored already marked synced.
    EXPECT_TRUE(record("new")->isSynced);
    EXPECT_EQ(mark(), 200);  // the last item's, not the largest

    // The mark is kept but the next download still asks for everything.
    ASSERT_TRUE(server_.reset());
    syncNow(client_);
    // The mark is 200, yet the query still asks from 0.
    EXPECT_EQ(lastDownloadQuery().queryItemValue("last_sync"), "0");
    // With the upload answered normally, "keep" finally reaches the server and is confirmed.
    EXPECT_EQ(serverRow("keep")["is_selected"].toBool(), true);
    EXPECT_TRUE(record("keep")->isSynced);
}

TEST_F(SyllabusSync, AnEmptyDownloadLeavesTheMarkAndEveryDownloadAsksFromZero) {
    put("a", true, 1, true);
    // Sets the mark directly so the test can see that an empty download leaves it at 777.
    valueOf(BoxManager::updateLastSyncTimestamp(777, client_.store()));
    EXPECT_EQ(syncNow(client_), SyncResult(true, 0, 0, false));
    EXPECT_EQ(lastDownloadQuery().queryItemValue("last_sync"), "0");
    EXPECT_EQ(mark(), 777);

    // Even with the box emptied, the download still asks from 0.
    valueOf(client_.progress().clear());
    syncNow(client_);
    EXPECT_EQ(lastDownloadQuery().queryItemValue("last_sync"), "0");
}

// For each fault the run returns failed(), the mark stays at 4, and what finished before the fault
// is kept: an upload fault stops the run before any download request, a download fault comes after
// "u" was confirmed, and a bad second item still leaves the first one stored.
TEST_F(SyllabusSync, EveryFailureGivesTheFailedResultAndKeepsWhatWasDone) {
    struct Case {
        const char* what;
        const char* path;
        QJsonObject fault;
        bool uploadConfirmed;  // "u" is synced afterwards
        bool downloadAsked;
        bool itemApplied;  // "d1" from the download reply is stored
    };
    // The second item's is_selected is a string instead of a boolean.
    const QByteArray badSecond =
        R"([{"section_code":"d1","is_selected":true,"local_last_updated":900},
            {"section_code":"d2","is_selected":"yes","local_last_updated":901}])";
    const Case cases[] = {
        {"upload 500", kUp, {{"status", 500}}, false, false, false},
        {"upload not a list",
         kUp,
         {{"bodyBase64", QString(QByteArray("{}").toBase64())}},
         false,
         false,
         false},
        {"confirmed item without a text code",
         kUp,
         {{"bodyBase64", QString(QByteArray(R"([{"section_code":"u","status":"updated"},
                                               {"section_code":7,"status":"inserted"}])")
                                     .toBase64())}},
         false,
         false,
         false},
        {"upload cut", kUp, {{"cut", true}}, false, false, false},
        {"download 500", kDown, {{"status", 500}}, true, true, false},
        {"download not JSON", kDown, {{"badJson", true}}, true, true, false},
        {"download item of the wrong kind",
         kDown,
         {{"bodyBase64", QString(badSecond.toBase64())}},
         true,
         true,
         true},
    };
    // Every case starts from a fresh store holding an unsynced "u" and a mark of 4, against a
    // server that is reset and then given only that case's fault.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempStore client;
        valueOf(client.progress().put(
            store::Key("u"),
            store::Value(std::make_shared<SyllabusProgress>("u", true, 5, false))));
        valueOf(BoxManager::updateLastSyncTimestamp(4, client.store()));
        ASSERT_TRUE(server_.reset());
        ASSERT_TRUE(server_.setFault(c.path, c.fault));

        EXPECT_EQ(syncNow(client), SyncResult::failed());
        const auto u = client.progress().get(store::Key("u")).toRecordAs<SyllabusProgress>();
        EXPECT_EQ(u->isSynced, c.uploadConfirmed);
        EXPECT_EQ(requests(kDown), c.downloadAsked ? 1 : 0);
        EXPECT_EQ(client.progress().contains(store::Key("d1")), c.itemApplied);
        EXPECT_EQ(lumi::settings::lastSyncTimestamp(client.settings()), 4);  // never advanced
    }
}

TEST_F(SyllabusSync, AResetSucceedsOnlyWhenTheServerTookEveryUnmarkedSection) {
    struct Case {
        const char* what;
        const char* path;  // the faulted path, if any
        QJsonObject fault;
        bool serverDown;
        bool success;
    };
    const Case cases[] = {
        {"the server takes it", nullptr, {}, false, true},
        {"the upload is answered without a confirmation",
         kUp,
         {{"bodyBase64", QString(QByteArray("[]").toBase64())}},
         false,
         false},
        {"the upload fails", kUp, {{"status", 500}}, false, false},
        {"the download before it fails", kDown, {{"status", 500}}, false, false},
        {"the server cannot be reached", nullptr, {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own uid from its index, for example "uid-reset-2" for the third, so
        // server rows from different cases never mix.
        const QString uid = QString("uid-reset-%1").arg(&c - cases);
        TempStore client;
        valueOf(client.progress().put(
            store::Key("r"), store::Value(std::make_shared<SyllabusProgress>("r", true, 5, true))));
        ASSERT_TRUE(server_.reset());
        if (c.path) {
            ASSERT_TRUE(server_.setFault(c.path, c.fault));
        }
        const auto resetting = [&] {
            // Resetting the sync state first lets the reset run at once rather than wait for a
            // timer.
            SyncManager::resetSyncState();
            return valueOf(SyncManager::resetProgress(uid, nullptr, client.store()));
        };
        // whileServerIsDown points the content address at a closed local port for the call and
        // restores it afterwards.
        const SyncResult result = c.serverDown ? whileServerIsDown(resetting) : resetting();
        EXPECT_EQ(result.success, c.success);
        // Cleared here in any case; what the server did not confirm goes up with the next sync.
        const auto r = client.progress().get(store::Key("r")).toRecordAs<SyllabusProgress>();
        EXPECT_FALSE(r->isSelected);
        // The local selection is always cleared, but "r" counts as synced only when the server
        // confirmed it.
        EXPECT_EQ(r->isSynced, c.success);
        if (c.success) {
            // The default of true makes a missing server row fail this check.
            EXPECT_FALSE(serverRow("r", uid)["is_selected"].toBool(true));
        }
    }
}

TEST_F(SyllabusSync, SlowServerFailsTheRunAndKeepsTheStore) {
    put("a", false, 10, true);
    valueOf(BoxManager::updateLastSyncTimestamp(10, client_.store()));
    // Newer rows than the local ones, which would change the store if they ever arrived, sent
    // at a byte a second: the silence limit never runs out, the low-speed rule does.
    const QByteArray newer =
        R"([{"section_code":"a","is_selected":true,"local_last_updated":50},
            {"section_code":"b","is_selected":true,"local_last_updated":60}])";
    ASSERT_TRUE(server_.setFault(kDown, {{"bodyBase64", QString::fromLatin1(newer.toBase64())},
                                         {"trickleBytesPerSecond", 1}}));
    SyncManager::resetSyncState();
    // The wait is the client's low-speed window plus an 8 s margin, so the client's own limit ends
    // the run before the test gives up.
    const int limitMs = int(std::chrono::milliseconds(lumi::net::kLowSpeedWindow).count()) + 8000;
    EXPECT_EQ(valueOf(SyncManager::syncProgressSilently("uid-alice", client_.store()), limitMs),
              SyncResult::failed());
    // The single download was started but none of its rows was applied: "a" keeps its old values,
    // "b" never appears and the mark stays at 10.
    EXPECT_EQ(requests(kDown), 1);
    EXPECT_FALSE(record("a")->isSelected);
    EXPECT_EQ(record("a")->localLastUpdated, 10);
    EXPECT_EQ(record("b"), nullptr);
    EXPECT_EQ(mark(), 10);
}

TEST_F(SyllabusSync, AnUnreachableServerFailsTheRun) {
    put("a", true, 1, false);
    // With the server stopped, the first request cannot connect, and "a" stays unsynced for a
    // later run.
    server_.stop();
    EXPECT_EQ(syncNow(client_), SyncResult::failed());
    EXPECT_FALSE(record("a")->isSynced);
}

}  // namespace
