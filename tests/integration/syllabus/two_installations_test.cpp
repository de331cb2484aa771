// Two installations of one candidate, A and B, each with its own data folder and its own clock,
// meeting at one local content server. The times each one stamps its edits with are what the
// cases turn on: an edit that reaches the server after a later one, a clock ten minutes behind,
// one section edited on both sides, and a reset that must reach sections only the other side
// marked.
#include "lumi/store/store.h"
#include "syllabu/box_manager.h"
#include "sync_support.h"

namespace {

using lumi::syllabus::BoxManager;
using lumi::syllabus::SyllabusProgress;
using lumi::syllabus::SyncManager;
using lumi::syllabus::SyncResult;
using syllabus_test::TempStore;
using syllabus_test::valueOf;
namespace store = lumi::store;

constexpr std::int64_t kMinute = 60'000'000;  // microseconds
constexpr std::int64_t kStart = 1'750'000'000'000'000;

class TwoInstallations : public syllabus_test::SyncServerTest {
  protected:
    // One installation: its own store home and a clock that reads the test's wall time with
    // its own offset.
    struct Installation {
        Installation(const std::int64_t* wall, int minutesBehind)
            : clock([wall, minutesBehind] { return *wall - minutesBehind * kMinute; }) {}
        TempStore data;
        lumi::syllabus::MicrosecondClock clock;
    };

    // Moves the wall time to that many minutes after the start.
    void at(int minute) { wall_ = kStart + minute * kMinute; }

    static void tick(Installation& side, const QString& code) {
        valueOf(BoxManager::toggleSectionSelection(code, side.data.store(), side.clock));
    }
    static bool selected(Installation& side, const QString& code) {
        return valueOf(BoxManager::isSectionSelected(code, side.data.store()));
    }
    static std::shared_ptr<SyllabusProgress> record(Installation& side, const QString& code) {
        const store::Value* value = side.data.progress().find(store::Key(code));
        return value ? value->toRecordAs<SyllabusProgress>() : nullptr;
    }
    SyncResult sync(Installation& side) { return syncNow(side.data, uid_); }

    SyncResult reset(Installation& side) {
        SyncManager::resetSyncState();
        return valueOf(SyncManager::resetProgress(uid_, nullptr, side.data.store(), side.clock));
    }

    QJsonObject row(const QString& code) { return serverRow(code, uid_); }

    std::int64_t wall_ = kStart;
    // The candidate both sides are signed in as; a case of a table takes one of its own, since
    // the server keeps its rows for the whole test.
    QString uid_ = QStringLiteral("uid-alice");
};

TEST_F(TwoInstallations, AnEditThatReachesTheServerLateStillReachesTheOtherSide) {
    struct Case {
        const char* what;
        int aMinutesBehind;
        bool aTicksBeforeB;  // and tries to sync then, with the server down
    };
    const Case cases[] = {
        {"A ticks while the server is down, then B ticks and syncs", 0, true},
        {"A's clock is ten minutes behind: its later tick carries an older time", 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uid_ = QString("uid-%1").arg(&c - cases);
        Installation a(&wall_, c.aMinutesBehind);
        Installation b(&wall_, 0);
        const QString aCode = "MH3.2";
        const QString bCode = "PI1.1";

        at(0);
        if (c.aTicksBeforeB) {
            tick(a, aCode);
            EXPECT_EQ(whileServerIsDown([&] { return sync(a); }), SyncResult::failed());
        }
        at(1);
        tick(b, bCode);
        // The server's echo of B's own tick is not a download.
        EXPECT_EQ(sync(b), SyncResult(true, 1, 0, true));
        at(2);
        if (!c.aTicksBeforeB) {
            tick(a, aCode);
        }
        at(3);
        EXPECT_EQ(sync(a), SyncResult(true, 1, 1, true));
        EXPECT_TRUE(selected(a, bCode));

        at(4);
        EXPECT_EQ(sync(b), SyncResult(true, 0, 1, true));
        EXPECT_TRUE(selected(b, aCode));
        ASSERT_TRUE(record(b, aCode));
        EXPECT_EQ(record(b, aCode)->localLastUpdated, record(a, aCode)->localLastUpdated);
        EXPECT_TRUE(record(b, aCode)->isSynced);
        // Nothing new since: "0 items downloaded" means just that.
        EXPECT_EQ(sync(b), SyncResult(true, 0, 0, false));
        EXPECT_EQ(sync(a), SyncResult(true, 0, 0, false));
    }
}

TEST_F(TwoInstallations, ASectionEditedOnBothSidesEndsWithTheNewerEditOnBoth) {
    Installation a(&wall_, 10);
    Installation b(&wall_, 0);

    at(0);
    tick(b, "IP4.1");
    sync(b);
    at(1);
    sync(a);
    ASSERT_TRUE(selected(a, "IP4.1"));

    // A unticks what B ticked. Its clock is behind, yet its time is after B's: the newer edit.
    at(12);
    tick(a, "IP4.1");
    tick(a, "IP4.3");
    // B edits later still, so its edit of IP4.3 is the newer one there; it also ticks a section
    // of its own, the last thing it hears back from the server.
    at(13);
    valueOf(BoxManager::unselectAllSections({"IP4.3"}, b.data.store(), b.clock));
    tick(b, "IP4.2");
    sync(b);

    at(14);
    const SyncResult first = sync(a);
    EXPECT_TRUE(first.success);
    EXPECT_EQ(first.uploaded, 1);    // IP4.1; the server keeps B's newer IP4.3
    EXPECT_EQ(first.downloaded, 2);  // IP4.2 and B's IP4.3
    at(15);
    const SyncResult second = sync(b);
    EXPECT_EQ(second, SyncResult(true, 0, 1, true));  // A's untick of IP4.1

    struct Expected {
        const char* code;
        bool isSelected;
        std::int64_t stamp;
    };
    const Expected expected[] = {
        {"IP4.1", false, kStart + 2 * kMinute},
        {"IP4.2", true, kStart + 13 * kMinute},
        {"IP4.3", false, kStart + 13 * kMinute},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.code);
        for (Installation* side : {&a, &b}) {
            SCOPED_TRACE(side == &a ? "A" : "B");
            ASSERT_TRUE(record(*side, e.code));
            EXPECT_EQ(record(*side, e.code)->isSelected, e.isSelected);
            EXPECT_EQ(record(*side, e.code)->localLastUpdated, e.stamp);
            EXPECT_TRUE(record(*side, e.code)->isSynced);
        }
        EXPECT_EQ(row(e.code)["is_selected"].toBool(), e.isSelected);
    }
}

TEST_F(TwoInstallations, AResetOnOneSideClearsTheOthersMarksAfterItsNextSync) {
    struct Case {
        const char* what;
        bool bResets;  // otherwise A, whose clock is behind
    };
    const Case cases[] = {
        {"B resets", true},
        {"A resets with its clock ten minutes behind", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uid_ = QString("uid-%1").arg(&c - cases);
        Installation a(&wall_, 10);
        Installation b(&wall_, 0);
        Installation& resetter = c.bResets ? b : a;
        Installation& other = c.bResets ? a : b;
        const QStringList codes{"AH1.1", "MH2.1", "MH2.2", "MH2.3"};

        at(0);
        tick(a, "MH2.1");
        tick(a, "MH2.2");
        tick(b, "AH1.1");
        sync(a);
        sync(b);
        sync(a);
        // A mark the resetting side has never heard of.
        at(1);
        tick(other, "MH2.3");
        sync(other);

        at(2);
        const SyncResult result = reset(resetter);
        EXPECT_TRUE(result.success);
        for (const QString& code : codes) {
            SCOPED_TRACE(qPrintable(code));
            ASSERT_TRUE(record(resetter, code));
            EXPECT_FALSE(record(resetter, code)->isSelected);
            EXPECT_TRUE(record(resetter, code)->isSynced);
            EXPECT_FALSE(row(code)["is_selected"].toBool(true));
        }

        at(3);
        EXPECT_TRUE(sync(other).success);
        for (const QString& code : codes) {
            SCOPED_TRACE(qPrintable(code));
            EXPECT_FALSE(selected(other, code));
        }
        // And it stays so on both.
        EXPECT_EQ(sync(resetter), SyncResult(true, 0, 0, false));
        EXPECT_EQ(sync(other), SyncResult(true, 0, 0, false));
    }
}

}  // namespace
