// Two installations of one candidate, each with its own store home, meeting at one local
// content server: ticks on both sides, a tie, an edit made while an upload is in flight, a reset
// pushed to the other side, and a server failure.
#include "lumi/store/store.h"
#include "syllabu/box_manager.h"
#include "syllabu/subject_progress_calculator.h"
#include "sync_support.h"

namespace {

using lumi::syllabus::BoxManager;
using lumi::syllabus::SyllabusProgress;
using lumi::syllabus::SyncManager;
using lumi::syllabus::SyncResult;
using syllabus_test::kUp;
using syllabus_test::TempStore;
using syllabus_test::valueOf;
namespace store = lumi::store;

class TwoClients : public syllabus_test::SyncServerTest {
  protected:
    static bool selected(TempStore& client, const QString& code) {
        return valueOf(BoxManager::isSectionSelected(code, client.store()));
    }
    static std::shared_ptr<SyllabusProgress> record(TempStore& client, const QString& code) {
        const store::Value* value = client.progress().find(store::Key(code));
        return value ? value->toRecordAs<SyllabusProgress>() : nullptr;
    }
    static void tick(TempStore& client, const QString& code) {
        valueOf(BoxManager::toggleSectionSelection(code, client.store()));
    }

    TempStore laptop_;
    TempStore desktop_;
};

TEST_F(TwoClients, MarksMadeOnEitherSideReachTheOther) {
    tick(laptop_, "AH1.1");
    tick(laptop_, "AH1.2");
    tick(desktop_, "IP3.1");

    EXPECT_EQ(syncNow(laptop_), SyncResult(true, 2, 0, true));  // its own marks come back
    const SyncResult desktop = syncNow(desktop_);
    EXPECT_EQ(desktop.uploaded, 1);
    EXPECT_EQ(desktop.downloaded, 2);
    EXPECT_TRUE(selected(desktop_, "AH1.1"));
    EXPECT_TRUE(selected(desktop_, "AH1.2"));
    EXPECT_TRUE(record(desktop_, "AH1.1")->isSynced);

    const SyncResult laptop = syncNow(laptop_);
    EXPECT_EQ(laptop, SyncResult(true, 0, 1, true));  // only what is new to it
    EXPECT_TRUE(selected(laptop_, "IP3.1"));

    // Unticking on one side unticks on the other.
    tick(desktop_, "AH1.2");
    syncNow(desktop_);
    syncNow(laptop_);
    EXPECT_FALSE(selected(laptop_, "AH1.2"));
    EXPECT_EQ(syncNow(laptop_), SyncResult(true, 0, 0, false));
}

TEST_F(TwoClients, OnATieTheDownloadLeavesTheLocalEditAndTheLaterWriterReachesTheServer) {
    const std::int64_t stamp = lumi::syllabus::nowMicroseconds() + 1'000'000;
    valueOf(laptop_.progress().put(
        store::Key("EE2.1"),
        store::Value(std::make_shared<SyllabusProgress>("EE2.1", true, stamp, false))));
    valueOf(desktop_.progress().put(
        store::Key("EE2.1"),
        store::Value(std::make_shared<SyllabusProgress>("EE2.1", false, stamp, false))));
    syncNow(laptop_);
    EXPECT_TRUE(serverRow("EE2.1")["is_selected"].toBool());

    // The desktop's edit bears the same time: the laptop's row coming down does not replace it,
    // and its upload lands on the server.
    const SyncResult result = syncNow(desktop_);
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(selected(desktop_, "EE2.1"));
    EXPECT_TRUE(record(desktop_, "EE2.1")->isSynced);
    EXPECT_FALSE(serverRow("EE2.1")["is_selected"].toBool());
    EXPECT_EQ(serverRow("EE2.1")["local_last_updated"].toInteger(), stamp);
}

TEST_F(TwoClients, AnEditMadeWhileTheUploadIsInFlightReachesTheServer) {
    tick(laptop_, "MH6.7");
    // The server takes the upload at once but answers late.
    ASSERT_TRUE(server_.setFault(kUp, {{"delayMs", 1500}}));
    SyncManager::resetSyncState();
    auto running = std::make_shared<syllabus_test::Outcome<SyncResult>>();
    syllabus_test::capture(SyncManager::syncProgressSilently("uid-alice", laptop_.store()),
                           running);
    ASSERT_TRUE(syllabus_test::waitUntil([&] { return requests(kUp) == 1; }));
    ASSERT_FALSE(running->done);
    tick(laptop_, "MH6.7");  // untick while the request runs
    ASSERT_TRUE(syllabus_test::waitUntil([&] { return running->done; }));
    ASSERT_TRUE(running->value);
    EXPECT_EQ(running->value->uploaded, 1);

    // The confirmation was for the earlier value: the new one is still to be sent.
    EXPECT_TRUE(serverRow("MH6.7")["is_selected"].toBool());
    EXPECT_FALSE(record(laptop_, "MH6.7")->isSynced);
    EXPECT_FALSE(selected(laptop_, "MH6.7"));

    ASSERT_TRUE(server_.reset());
    EXPECT_EQ(syncNow(laptop_).uploaded, 1);
    EXPECT_FALSE(serverRow("MH6.7")["is_selected"].toBool());
    EXPECT_TRUE(record(laptop_, "MH6.7")->isSynced);

    syncNow(desktop_);
    ASSERT_TRUE(record(desktop_, "MH6.7"));
    EXPECT_FALSE(selected(desktop_, "MH6.7"));
}

TEST_F(TwoClients, AResetOnOneSideUnmarksEverythingOnTheOther) {
    valueOf(BoxManager::selectAllSections({"AC1.1", "AC1.2", "AC1.3"}, laptop_.store()));
    syncNow(laptop_);
    syncNow(desktop_);
    const lumi::syllabus::Subject art{
        "AC",
        {lumi::syllabus::Chapter{"Architecture",
                                 {{"a", "AC1.1"}, {"b", "AC1.2"}, {"c", "AC1.3"}}}}};
    EXPECT_EQ(
        valueOf(lumi::syllabus::calculateSubjectProgress(art, desktop_.store())).completedSubTopics,
        3);

    valueOf(BoxManager::resetAllProgress(laptop_.store()));
    EXPECT_EQ(syncNow(laptop_).uploaded, 3);
    const SyncResult desktop = syncNow(desktop_);
    EXPECT_EQ(desktop.downloaded, 3);
    const auto counts = valueOf(lumi::syllabus::calculateSubjectProgress(art, desktop_.store()));
    EXPECT_EQ(counts.completedSubTopics, 0);
    EXPECT_EQ(counts.completedTopics, 0);
    EXPECT_EQ(desktop_.progress().length(), 3);  // unmarked, not deleted
}

TEST_F(TwoClients, AFailingServerLosesNothing) {
    tick(desktop_, "SC3.2");
    ASSERT_TRUE(server_.setFault(kUp, {{"status", 500}}));
    EXPECT_EQ(syncNow(desktop_), SyncResult::failed());
    // Whatever the server kept, the client heard no confirmation and sends the mark again.
    EXPECT_FALSE(record(desktop_, "SC3.2")->isSynced);
    EXPECT_TRUE(selected(desktop_, "SC3.2"));

    ASSERT_TRUE(server_.reset());
    EXPECT_EQ(syncNow(desktop_).uploaded, 1);
    syncNow(laptop_);
    EXPECT_TRUE(selected(laptop_, "SC3.2"));
}

}  // namespace
