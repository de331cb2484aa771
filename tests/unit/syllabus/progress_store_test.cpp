// The progress store: the record layout, every edit's marks and timestamps, records from the
// server, the sync bookkeeping keys, compaction, and the counts the screens show.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include "lumi/store/errors.h"
#include "lumi/store/registry.h"
#include "syllabu/box_manager.h"
#include "syllabu/subject_progress_calculator.h"
#include "syllabu/syllabus_progress_model.g.h"
#include "syllabus_test_support.h"

namespace {

using lumi::syllabus::BoxManager;
using lumi::syllabus::Chapter;
using lumi::syllabus::nowMicroseconds;
using lumi::syllabus::nowMilliseconds;
using lumi::syllabus::ProgressPtr;
using lumi::syllabus::Section;
using lumi::syllabus::Subject;
using lumi::syllabus::SubjectProgress;
using lumi::syllabus::SyllabusProgress;
using lumi::syllabus::SyllabusProgressAdapter;
using syllabus_test::TempStore;
using syllabus_test::valueOf;
namespace store = lumi::store;
namespace key = lumi::settings_key;

// Each test gets a new instance, so temp_ hands it a store of its own; record and put go straight
// to the progress box, around BoxManager, so a test can set any mark, stamp or synced flag and
// then read back what BoxManager left.
class ProgressStore : public ::testing::Test {
  protected:
    // Runs once before the suite's first test, so every test below finds the application set up
    // under this name.
    static void SetUpTestSuite() { lumi_test::application("syllabus_unit"); }

    // Gives null when the progress box has no entry under the code, which lets a test tell a
    // missing record from an unmarked one.
    ProgressPtr record(const QString& code) {
        const store::Value* value = temp_.progress().find(store::Key(code));
        return value ? value->toRecordAs<SyllabusProgress>() : nullptr;
    }
    // Stores a whole record with exactly the given fields and no new stamp, so cases can start
    // from stamps in the past or in the future.
    void put(const QString& code, bool selected, std::int64_t stamp, bool synced) {
        valueOf(temp_.progress().put(
            store::Key(code),
            store::Value(std::make_shared<SyllabusProgress>(code, selected, stamp, synced))));
    }
    store::Store& store() { return temp_.store(); }

    TempStore temp_;
};

TEST_F(ProgressStore, RecordIsWrittenAsFourIndexedFields) {
    const std::int64_t stamp = 1'717'171'717'171'717;  // a present-day time, above 2^50
    put("IP1-1", true, stamp, false);

    // The last frame of the box file holds the value: type byte 32 + 11, the field count 4,
    // then index and value: text, bool, int (as a double), bool.
    QFile file(temp_.home() + "/syllabusprogress.box");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The expected tail is built in file order; the four bytes before "IP1-1" carry its length 5,
    // least significant byte first.
    QByteArray expected = QByteArray::fromHex(
                              "2b04"
                              "0004"
                              "05000000") +
                          "IP1-1" +
                          QByteArray::fromHex(
                              "0103"
                              "01"
                              "0201");
    // The stamp is below 2^53, so the double holds it exactly; its eight in-memory bytes are
    // appended as they are, which matches a file written in the host's byte order.
    const double asDouble = static_cast<double>(stamp);
    expected += QByteArray(reinterpret_cast<const char*>(&asDouble), 8);
    expected += QByteArray::fromHex(
        "0303"
        "00");
    // The value bytes end 4 bytes before the end of the file, so the window is expected.size()
    // bytes ending there; comparing hex strings makes a mismatch readable in the failure message.
    EXPECT_EQ(bytes.mid(bytes.size() - 4 - expected.size(), expected.size()).toHex(),
              expected.toHex());
}

// A plain test with its own directory, because it needs two stores in turn on one home; the inner
// braces destroy the first store before the second opens it, so the record must come back from the
// files.
TEST(ProgressRecord, SurvivesClosingAndReopeningTheStore) {
    lumi_test::application("syllabus_unit");
    QTemporaryDir home;
    const std::int64_t stamp = 1'717'171'717'171'717;
    {
        store::Store first;
        first.setHome(home.path().toStdString());
        valueOf(BoxManager::initBox(first));
        valueOf(first.box(lumi::syllabus::kProgressBoxName)
                    .put(store::Key("GS-1"), store::Value(std::make_shared<SyllabusProgress>(
                                                 "GS-1", true, stamp, true))));
    }
    store::Store second;
    second.setHome(home.path().toStdString());
    // The reopened store needs initBox again before its progress box is read.
    valueOf(BoxManager::initBox(second));
    const auto read = second.box(lumi::syllabus::kProgressBoxName)
                          .get(store::Key("GS-1"))
                          .toRecordAs<SyllabusProgress>();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sectionCode, "GS-1");
    EXPECT_TRUE(read->isSelected);
    EXPECT_EQ(read->localLastUpdated, stamp);
    EXPECT_TRUE(read->isSynced);
    EXPECT_TRUE(valueOf(BoxManager::isSectionSelected("GS-1", second)));
}

TEST_F(ProgressStore, ReadingARecordWithoutAFieldOrWithAValueOfAnotherKindFails) {
    struct Case {
        const char* what;
        std::uint8_t index;
        std::optional<store::Value> value;  // none: the field is left out
    };
    const Case cases[] = {
        {"no code", 0, std::nullopt},        {"code a number", 0, store::Value(3)},
        {"no mark", 1, std::nullopt},        {"mark a text", 1, store::Value("true")},
        {"no timestamp", 2, std::nullopt},   {"timestamp a real", 2, store::Value(1.5)},
        {"no synced flag", 3, std::nullopt}, {"synced flag a number", 3, store::Value(1)},
    };
    // A value for each of the four field indices 0 to 3; each case keeps three of them and drops
    // or swaps the one at its index.
    const store::Value whole[] = {store::Value("A"), store::Value(true), store::Value(7),
                                  store::Value(false)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store::RecordFields fields;
        // For "mark a text" the fields become 0: "A", 1: "true", 2: 7, 3: false, so only the
        // case's index differs from the whole set.
        for (std::uint8_t i = 0; i < 4; ++i) {
            if (i != c.index) {
                fields.add(i, whole[i]);
            } else if (c.value) {
                fields.add(i, *c.value);
            }
        }
        // The real 1.5 must fail as a timestamp even though the timestamp is written to the file
        // as a double.
        EXPECT_THROW(SyllabusProgressAdapter().read(fields), store::BoxError);
    }
}

TEST_F(ProgressStore, ToggleCreatesAMarkedRecordAndThenInvertsTheStoredMark) {
    EXPECT_FALSE(valueOf(BoxManager::isSectionSelected("AH1-1", store())));
    // The stamp must fall between these two clock readings, so it is taken during the call.
    const std::int64_t before = nowMicroseconds();
    valueOf(BoxManager::toggleSectionSelection("AH1-1", store()));
    const std::int64_t after = nowMicroseconds();
    ProgressPtr first = record("AH1-1");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isSelected);
    EXPECT_FALSE(first->isSynced);
    EXPECT_GE(first->localLastUpdated, before);  // microseconds, not milliseconds
    EXPECT_LE(first->localLastUpdated, after);

    // A synced, marked record: toggling unmarks it whatever the caller meant.
    put("AH1-2", true, 5, true);
    valueOf(BoxManager::toggleSectionSelection("AH1-2", store()));
    EXPECT_FALSE(record("AH1-2")->isSelected);
    EXPECT_FALSE(record("AH1-2")->isSynced);
    EXPECT_GE(record("AH1-2")->localLastUpdated, before);

    // Two toggles started together apply one after the other and cancel out.
    auto one = BoxManager::toggleSectionSelection("AH1-3", store());
    auto two = BoxManager::toggleSectionSelection("AH1-3", store());
    // Both calls start before either result is awaited; the record ends unmarked only if the
    // second toggle saw the record the first one marked.
    valueOf(std::move(one));
    valueOf(std::move(two));
    EXPECT_FALSE(valueOf(BoxManager::isSectionSelected("AH1-3", store())));
}

TEST_F(ProgressStore, SelectAndUnselectAllStampEveryRecordWithOneTime) {
    put("MH1-2", true, 10, true);
    // MH1-1 is named twice and MH1-2 starts marked and synced; three records afterwards shows that
    // a repeated code adds none and that a code without a record gets an unmarked one.
    valueOf(BoxManager::unselectAllSections({"MH1-1", "MH1-2", "MH1-3", "MH1-1"}, store()));
    ASSERT_EQ(temp_.progress().length(), 3);  // untouched sections get records too
    // All three records must share this stamp, so one call uses one time for every record it
    // writes.
    const std::int64_t stamp = record("MH1-1")->localLastUpdated;
    for (const char* code : {"MH1-1", "MH1-2", "MH1-3"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(record(code)->isSelected);
        EXPECT_FALSE(record(code)->isSynced);
        EXPECT_EQ(record(code)->localLastUpdated, stamp);
    }
    valueOf(BoxManager::selectAllSections({"MH1-1", "MH1-3"}, store()));
    EXPECT_TRUE(record("MH1-1")->isSelected);
    EXPECT_TRUE(record("MH1-3")->isSelected);
    // MH1-2 was left out of the list, so it keeps its unmarked state.
    EXPECT_FALSE(record("MH1-2")->isSelected);
    EXPECT_EQ(record("MH1-1")->localLastUpdated, record("MH1-3")->localLastUpdated);
    // Greater than stamp - 1 lets the select-all stamp equal the earlier one when the clock has
    // not moved.
    EXPECT_GT(record("MH1-1")->localLastUpdated, stamp - 1);
}

TEST_F(ProgressStore, ResetUnmarksEveryRecordWithoutDeletingAny) {
    put("A", true, 1, true);
    put("B", false, 2, true);
    put("C", true, 3, false);
    // Stamped by a clock an hour ahead of this one: the unmarking must still be the newer edit.
    const std::int64_t ahead = nowMicroseconds() + 3'600'000'000;
    put("D", true, ahead, true);
    const Subject subject{"X",
                          {Chapter{"One", {Section{"a", "A"}, Section{"b", "B"}}},
                           Chapter{"Two", {Section{"c", "C"}}}}};
    // Reset clears marks and synced flags but removes nothing, as the count of 4 shows.
    valueOf(BoxManager::resetAllProgress(store()));
    EXPECT_EQ(temp_.progress().length(), 4);
    for (const char* code : {"A", "B", "C", "D"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(record(code)->isSelected);
        EXPECT_FALSE(record(code)->isSynced);
        EXPECT_GT(record(code)->localLastUpdated, 3);
    }
    // D ends at its old stamp plus one rather than at the clock's time, so the reset still
    // outranks the future stamp; A, stamped 1, ends below that stamp.
    EXPECT_EQ(record("D")->localLastUpdated, ahead + 1);
    EXPECT_LT(record("A")->localLastUpdated, ahead);
    const SubjectProgress counts =
        valueOf(lumi::syllabus::calculateSubjectProgress(subject, store()));
    // Read as chapters, chapters done, sections and sections marked, as the counts test below
    // bears out: two chapters and three sections, nothing marked after the reset.
    EXPECT_EQ(counts, (SubjectProgress{2, 0, 3, 0}));
}

TEST_F(ProgressStore, ARecordFromTheServerReplacesOnlyAnOlderOne) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> localStamp;  // none: no local record
        std::int64_t incomingStamp;
        bool replaced;
    };
    const Case cases[] = {
        {"no local record", std::nullopt, 100, true},
        {"server newer", 100, 101, true},
        {"same time: the local one stays, unsynced", 100, 100, false},
        {"server older", 100, 99, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case keys its record by its own description, so no case sees another's record.
        const QString code = QString::fromUtf8(c.what);
        if (c.localStamp) {
            put(code, false, *c.localStamp, false);
        }
        // The incoming record is marked and synced and the local one is neither, so the stored
        // flags show which one won.
        EXPECT_EQ(
            valueOf(BoxManager::updateProgress(
                std::make_shared<SyllabusProgress>(code, true, c.incomingStamp, true), store())),
            c.replaced);
        const ProgressPtr stored = record(code);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->isSelected, c.replaced);
        EXPECT_EQ(stored->isSynced, c.replaced);
        // With no local record replaced is true, so *c.localStamp is never evaluated for that
        // case.
        EXPECT_EQ(stored->localLastUpdated, c.replaced ? c.incomingStamp : *c.localStamp);
    }
}

TEST_F(ProgressStore, UnsyncedRecordsComeInKeyOrderAndMarkingSkipsMissingCodes) {
    put("b", true, 1, false);
    put("a", true, 1, true);
    put("c", false, 1, false);
    put("B", true, 1, false);
    const auto unsynced = valueOf(BoxManager::getUnsyncedProgress(store()));
    std::vector<QString> codes;
    for (const auto& r : unsynced) {
        codes.push_back(r->sectionCode);
    }
    // Only the three unsynced records come back; "B" sorts before "b" because uppercase letters
    // have the lower code units.
    EXPECT_EQ(codes, (std::vector<QString>{"B", "b", "c"}));

    // The code with no record is skipped rather than given one, as the unchanged count of 4 shows.
    valueOf(BoxManager::markAsSynced({"c", "nothing here", "b"}, store()));
    EXPECT_TRUE(record("b")->isSynced);
    EXPECT_TRUE(record("c")->isSynced);
    EXPECT_FALSE(record("B")->isSynced);
    EXPECT_EQ(temp_.progress().length(), 4);
}

TEST_F(ProgressStore, MarkingWithTheSentTimesLeavesARecordEditedSinceUnsynced) {
    put("x", true, 100, false);
    put("y", true, 200, false);
    // "x" was edited after it was sent with time 100.
    put("x", false, 150, false);
    // x was sent at 100 but is now stamped 150, so it stays unsynced and keeps its unmark; y still
    // matches 200 and becomes synced; z has neither a record nor a sent time.
    valueOf(BoxManager::markAsSynced({"x", "y", "z"}, {{"x", 100}, {"y", 200}}, store()));
    EXPECT_FALSE(record("x")->isSynced);
    EXPECT_FALSE(record("x")->isSelected);
    EXPECT_TRUE(record("y")->isSynced);
}

TEST_F(ProgressStore, DownSyncMarkIsForgottenWhileTheProgressBoxIsEmpty) {
    valueOf(temp_.settings().put(store::Key(key::lastSyncTimestamp), store::Value(42)));
    // With the progress box empty, the read gives 0 and also removes the stored key, so the 42 is
    // gone.
    EXPECT_EQ(valueOf(BoxManager::getLastSyncTimestamp(store())), 0);
    EXPECT_FALSE(temp_.settings().contains(store::Key(key::lastSyncTimestamp)));

    put("a", true, 1, true);
    EXPECT_EQ(valueOf(BoxManager::getLastSyncTimestamp(store())), 0);  // absent reads 0
    valueOf(BoxManager::updateLastSyncTimestamp(1'700'000'000'000'123, store()));
    EXPECT_EQ(valueOf(BoxManager::getLastSyncTimestamp(store())), 1'700'000'000'000'123);
}

TEST_F(ProgressStore, CompactionIsDueOnAFreshStoreAndThenOnlyAfterFiveDays) {
    const std::int64_t before = nowMilliseconds();
    // On a fresh store the first check is due and records the current millisecond time as the last
    // compaction.
    EXPECT_TRUE(valueOf(BoxManager::shouldCompact(store())));
    const std::int64_t stored = temp_.settings().get(store::Key(key::lastCompactionTime)).toInt();
    EXPECT_GE(stored, before);
    // A check right after is not due and leaves the stored time as it was, so checking alone does
    // not restart the interval.
    EXPECT_FALSE(valueOf(BoxManager::shouldCompact(store())));
    EXPECT_EQ(temp_.settings().get(store::Key(key::lastCompactionTime)).toInt(), stored);

    const std::int64_t fiveDays = lumi::syllabus::kCompactionIntervalMs;
    // A minute short of five days: not yet. A minute past: due.
    valueOf(temp_.settings().put(store::Key(key::lastCompactionTime),
                                 store::Value(nowMilliseconds() - fiveDays + 60'000)));
    EXPECT_FALSE(valueOf(BoxManager::shouldCompact(store())));
    valueOf(temp_.settings().put(store::Key(key::lastCompactionTime),
                                 store::Value(nowMilliseconds() - fiveDays - 60'000)));
    EXPECT_TRUE(valueOf(BoxManager::shouldCompact(store())));
}

TEST_F(ProgressStore, CompactingRewritesBothBoxesWithOnlyTheirLiveEntries) {
    // Five toggles leave s marked, as any odd count does, and each rewrite leaves an older entry
    // behind in the box.
    for (int i = 0; i < 5; ++i) {
        valueOf(BoxManager::toggleSectionSelection("s", store()));
    }
    // Two writes to one settings key leave an overwritten entry in that box too.
    valueOf(BoxManager::updateLastSyncTimestamp(1, store()));
    valueOf(BoxManager::updateLastSyncTimestamp(2, store()));
    ASSERT_GT(temp_.progress().deletedCount(), 0);
    valueOf(BoxManager::compactBoxes(store()));
    EXPECT_EQ(temp_.progress().deletedCount(), 0);
    EXPECT_EQ(temp_.settings().deletedCount(), 0);
    // Compaction keeps the live record with the mark from the fifth toggle.
    EXPECT_TRUE(record("s")->isSelected);
}

TEST_F(ProgressStore, SubjectCountsAndChapterFractions) {
    put("a1", true, 1, false);
    put("a2", true, 1, false);
    put("b1", true, 1, false);
    put("b2", false, 1, false);
    const Chapter done{"Done", {Section{"", "a1"}, Section{"", "a2"}}};
    // b1 appears twice and b3 has no record, so Half has two marked places out of four: 2 of 4
    // gives the 0.5 below.
    const Chapter half{
        "Half", {Section{"", "b1"}, Section{"", "b2"}, Section{"", "b3"}, Section{"", "b1"}}};
    const Chapter empty{"Empty", {}};

    const SubjectProgress counts = valueOf(
        lumi::syllabus::calculateSubjectProgress(Subject{"S", {done, half, empty}}, store()));
    // The chapter without sections counts as done; a repeated code counts each time it occurs.
    EXPECT_EQ(counts, (SubjectProgress{3, 2, 6, 4}));
    // The fraction is marked sections over all sections: 4 of 6.
    EXPECT_DOUBLE_EQ(lumi::syllabus::subjectFraction(&counts), 4.0 / 6.0);

    EXPECT_DOUBLE_EQ(valueOf(lumi::syllabus::chapterFraction(done.subTopics, store())), 1.0);
    EXPECT_DOUBLE_EQ(valueOf(lumi::syllabus::chapterFraction(half.subTopics, store())), 0.5);
    // An empty chapter gives 0.0 here, even though it counts as done in the subject counts.
    EXPECT_DOUBLE_EQ(valueOf(lumi::syllabus::chapterFraction(empty.subTopics, store())), 0.0);

    const SubjectProgress none =
        valueOf(lumi::syllabus::calculateSubjectProgress(Subject{"N", {}}, store()));
    // A subject without chapters gives all-zero counts, and the fraction is 0.0 for those zero
    // totals and for a null pointer alike.
    EXPECT_EQ(none, SubjectProgress{});
    EXPECT_DOUBLE_EQ(lumi::syllabus::subjectFraction(&none), 0.0);
    EXPECT_DOUBLE_EQ(lumi::syllabus::subjectFraction(nullptr), 0.0);
}

TEST_F(ProgressStore, InitBoxRegistersTheCodecOnlyWhenTheTypeIsFree) {
    // The type is already taken in the fixture's store before the test calls initBox itself.
    EXPECT_TRUE(store().isTaken(SyllabusProgress::kTypeId));
    valueOf(BoxManager::initBox(store()));  // a second call registers nothing and fails nothing
    EXPECT_EQ(temp_.progress().recordType(), SyllabusProgress::kTypeId);
}

}  // namespace
