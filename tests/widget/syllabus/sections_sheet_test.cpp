// The chapters screen and the sections sheet as a user sees them: the rings, the sheet's rows
// and its select-all row, what a tick stores, and the 2 s sync after the last change.
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>

#include "syllabu/chapters_screen.h"
#include "syllabu/circular_step_progress.h"
#include "syllabu/sections_bottom_sheet.h"
#include "syllabu/subject_card.h"
#include "syllabu/syllabus_screen.h"
#include "syllabus_widget_support.h"
#include "test_server.h"

namespace {

using lumi::syllabus::_SectionsBottomSheetState;
using lumi::syllabus::Chapter;
using lumi::syllabus::ChaptersScreen;
using lumi::syllabus::Section;
using lumi::syllabus::SyllabusProgress;
using syllabus_test::valueOf;
namespace store = lumi::store;
namespace ring = lumi::syllabus::ring;

class SectionsSheet : public syllabus_widget::ScreenTest {
  protected:
    // Pushes a fresh chapters screen whose reload callback counts into reloads_, then waits until
    // its chapter cards are built, because the cards appear only after the screen has loaded.
    ChaptersScreen* openChapters(std::vector<Chapter> chapters) {
        auto* screen = new ChaptersScreen(std::move(chapters), [this] { ++reloads_; });
        navigator_->push(screen);
        EXPECT_TRUE(
            syllabus_test::waitUntil([&] { return !screen->state()->chapterCards().empty(); }));
        return screen;
    }
    // Opens the sheet by clicking the card at that index, finds it among the screen's children and
    // waits until it stops loading. It returns nullptr when no sheet appeared, so each caller
    // asserts on the result before touching it.
    _SectionsBottomSheetState* openSheet(ChaptersScreen* screen, int chapter) {
        click(screen->state()->chapterCards().at(chapter));
        auto* sheet = screen->findChild<lumi::syllabus::SectionsBottomSheet*>();
        EXPECT_TRUE(sheet);
        if (!sheet) {
            return nullptr;
        }
        EXPECT_TRUE(syllabus_test::waitUntil([&] { return !sheet->state()->isLoading(); }));
        return sheet->state();
    }
    // Reads the mark the way the app does, through BoxManager, so a test sees what any other
    // screen would see.
    bool stored(const QString& code) {
        return valueOf(lumi::syllabus::BoxManager::isSectionSelected(code));
    }
    // Returns the raw progress record, or nullptr when the store holds none for that code. Tests
    // use it to check isSynced separately from whether the section is selected.
    std::shared_ptr<SyllabusProgress> record(const QString& code) {
        const store::Value* value = progress().find(store::Key(code));
        return value ? value->toRecordAs<SyllabusProgress>() : nullptr;
    }
    // Writes a selected record with isSynced true straight into the progress store, without going
    // through the sheet, so a test can arrange marks before a screen reads them.
    void mark(const QString& code) {
        valueOf(progress().put(store::Key(code), store::Value(std::make_shared<SyllabusProgress>(
                                                     code, true, 1, true))));
    }

    // Counts the calls of the reload callback passed in openChapters.
    int reloads_ = 0;
    // One chapter with two sections and one with none; the empty chapter covers the 0/0 count and
    // the red ring.
    const std::vector<Chapter> chapters_{
        Chapter{"Sultanate", {Section{"Iqta system", "m1"}, Section{"Market reforms", "m2"}}},
        Chapter{"Empty chapter", {}},
    };
};

TEST_F(SectionsSheet, EachChaptersRingFollowsItsMarks) {
    mark("m1");
    mark("m2");
    ChaptersScreen* screen = openChapters(chapters_);
    // Chapter progress is worked out after the screen opens, so the test waits for it before
    // reading the ring.
    ASSERT_TRUE(
        syllabus_test::waitUntil([&] { return screen->state()->chapterProgress()[0] == 1.0; }));
    EXPECT_EQ(screen->state()->ring(0)->color().rgba(), ring::kGreen);
    EXPECT_TRUE(screen->state()->ring(0)->showsCheck());
    // The ring on a chapter card is 50 by 50.
    EXPECT_EQ(screen->state()->ring(0)->size(), QSize(50, 50));
    // A chapter without sections: an empty red ring.
    EXPECT_EQ(screen->state()->chapterProgress()[1], 0.0);
    EXPECT_EQ(screen->state()->ring(1)->color().rgba(), ring::kRed);
    EXPECT_FALSE(screen->state()->ring(1)->showsCheck());
    EXPECT_EQ(screen->state()->chapterCards()[1]->findChild<QLabel*>("chapterHeading")->text(),
              "Empty chapter");
}

TEST_F(SectionsSheet, AChapterWithoutSectionsShowsATickedUnselectAllAndNoRows) {
    ChaptersScreen* screen = openChapters(chapters_);
    _SectionsBottomSheetState* sheet = openSheet(screen, 1);
    ASSERT_TRUE(sheet);
    // With no sections, every section counts as selected, so the select-all row starts ticked and
    // offers to unselect.
    EXPECT_TRUE(sheet->allCheckBox()->isChecked());
    EXPECT_EQ(sheet->allTitle()->text(), "Unselect All");
    EXPECT_EQ(sheet->allCount()->text(), "0/0");
}

TEST_F(SectionsSheet, RowsAreNumberedAndSelectAllMarksAndUnmarksTheChapter) {
    ChaptersScreen* screen = openChapters(chapters_);
    _SectionsBottomSheetState* sheet = openSheet(screen, 0);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->sectionTitle(0)->text(), "1. Iqta system");
    EXPECT_EQ(sheet->sectionTitle(1)->text(), "2. Market reforms");
    EXPECT_EQ(sheet->allTitle()->text(), "Select All");
    EXPECT_EQ(sheet->allCount()->text(), "0/2");

    // A click on the header row selects both sections at once; the title flips to "Unselect All"
    // once the marks are stored.
    click(sheet->headerRow());
    ASSERT_TRUE(
        syllabus_test::waitUntil([&] { return sheet->allTitle()->text() == "Unselect All"; }));
    EXPECT_EQ(sheet->allCount()->text(), "2/2");
    EXPECT_TRUE(sheet->sectionCheckBox(0)->isChecked());
    EXPECT_TRUE(stored("m1") && stored("m2"));
    ASSERT_TRUE(
        syllabus_test::waitUntil([&] { return screen->state()->chapterProgress()[0] == 1.0; }));
    // Only a lower bound, because how many reloads a select-all causes is left open.
    EXPECT_GE(reloads_, 1);

    click(sheet->allCheckBox());  // the ticked checkbox itself unticks them all
    ASSERT_TRUE(
        syllabus_test::waitUntil([&] { return sheet->allTitle()->text() == "Select All"; }));
    EXPECT_EQ(sheet->allCount()->text(), "0/2");
    EXPECT_FALSE(stored("m1") || stored("m2"));
    // Unticking keeps the record rather than deleting it: it stays with isSynced false, so the
    // unmark is still sent by a later sync.
    EXPECT_TRUE(record("m1") && !record("m1")->isSynced);
}

TEST_F(SectionsSheet, ATickStoresWhatTheCheckboxShows) {
    // A code that occurs twice in the sheet shares one mark.
    ChaptersScreen* screen = openChapters(
        {Chapter{"Twice", {Section{"X", "x"}, Section{"Y", "y"}, Section{"X again", "x"}}}});
    _SectionsBottomSheetState* sheet = openSheet(screen, 0);
    ASSERT_TRUE(sheet);
    // Row 0 and row 2 carry the same code "x", so one tick on row 0 has to show as ticked on row 2
    // as well.
    click(sheet->sectionRow(0));
    ASSERT_TRUE(syllabus_test::waitUntil([&] { return stored("x"); }));
    ASSERT_TRUE(syllabus_test::waitUntil([&] { return sheet->selections()[2]; }));
    EXPECT_TRUE(sheet->sectionCheckBox(2)->isChecked());
    // The second row shows the mark ticked: unticking it unmarks, not flips twice.
    click(sheet->sectionCheckBox(2));
    // Waiting on row 0 shows that the unmark made through row 2 reached every row with that code.
    ASSERT_TRUE(syllabus_test::waitUntil([&] { return !sheet->selections()[0]; }));
    EXPECT_FALSE(stored("x"));
    EXPECT_FALSE(sheet->sectionCheckBox(0)->isChecked());

    // A mark that changed after the sheet read it (as a download does): the tick keeps the value
    // the checkbox shows.
    mark("y");
    // The sheet read the marks before mark("y"), so row 1 still shows unticked even though the
    // store already says selected.
    EXPECT_FALSE(sheet->sectionCheckBox(1)->isChecked());
    click(sheet->sectionCheckBox(1));
    ASSERT_TRUE(syllabus_test::waitUntil([&] { return sheet->selections()[1]; }));
    // After the tick the checkbox shows ticked, and that is what is stored; flipping the stored
    // true would have unmarked it instead.
    EXPECT_TRUE(stored("y"));
    // The tick counts as a local change, so the record is unsynced again although mark("y") wrote
    // it as synced.
    EXPECT_FALSE(record("y")->isSynced);
}

TEST_F(SectionsSheet, TickingTheLastSectionCompletesTheChapterAndRaisesTheSubjectsTopicCount) {
    // A tree with one subject, MI, whose single topic has two sections; marking m1 beforehand
    // leaves that chapter half done.
    useAsset(R"({"subjects": [{"subject": "Medieval History", "subjectCode": "MI", "topics": [
        {"heading": "Sultanate", "topicCode": "MI1", "subTopics": [
          {"name": "Iqta system", "code": "m1"}, {"name": "Market reforms", "code": "m2"}]}]}]})");
    mark("m1");
    auto* tracker = new lumi::syllabus::SyllabusScreen;
    navigator_->push(tracker);
    lumi::syllabus::SubjectCard* medieval = nullptr;
    // Finds the MI card and waits until MI is among the animated codes, so its counter already
    // shows its final value.
    ASSERT_TRUE(syllabus_test::waitUntil([&] {
        for (auto* card : tracker->state()->cards()) {
            if (QLatin1String(card->tile().code) == QLatin1String("MI")) {
                medieval = card;
            }
        }
        return medieval && tracker->state()->animatedCodes().count("MI");
    }));
    // No topic of the single one is complete yet.
    EXPECT_EQ(medieval->topicsText(), "00 / 01");

    click(medieval);
    auto* screen = qobject_cast<ChaptersScreen*>(navigator_->top());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(syllabus_test::waitUntil([&] { return !screen->state()->chapterCards().empty(); }));
    // One of two sections marked gives 0.5, which lies in the blue band of the ring.
    ASSERT_TRUE(
        syllabus_test::waitUntil([&] { return screen->state()->chapterProgress()[0] == 0.5; }));
    EXPECT_EQ(screen->state()->ring(0)->color().rgba(), ring::kBlue);
    _SectionsBottomSheetState* sheet = openSheet(screen, 0);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->sectionCheckBox(0)->isChecked());
    // Ticking the second section brings the chapter to two of two.
    click(sheet->sectionRow(1));

    ASSERT_TRUE(syllabus_test::waitUntil([&] { return screen->state()->ring(0)->showsCheck(); }));
    EXPECT_EQ(screen->state()->ring(0)->color().rgba(), ring::kGreen);
    // The syllabus screen below has counted again.
    ASSERT_TRUE(syllabus_test::waitUntil([&] { return medieval->topicsText() == "01 / 01"; }));
    // Both sections of the subject now count as marked.
    EXPECT_EQ(medieval->subTopicsText(), "02 / 02");
}

TEST_F(SectionsSheet, ThreeTicksWithinTwoSecondsSyncOnceTwoSecondsAfterTheLast) {
    lumi::test::TestServer server;
    ASSERT_TRUE(server.ok());
    // Online and signed in, so the debounced upload can actually reach the test server.
    goOnline(server);
    signIn();
    ChaptersScreen* screen = openChapters(
        {Chapter{"Three", {Section{"A", "t1"}, Section{"B", "t2"}, Section{"C", "t3"}}}});
    // Counts syncStarted signals to show that three ticks lead to only one sync.
    int started = 0;
    QObject::connect(screen->state(), &lumi::syllabus::_ChaptersScreenState::syncStarted, screen,
                     [&] { ++started; });
    _SectionsBottomSheetState* sheet = openSheet(screen, 0);
    ASSERT_TRUE(sheet);
    // The first two ticks are each followed by 600 ms, the last by none, so all three fall within
    // about 1.2 s and each lands well inside two seconds of the one before.
    for (int i = 0; i < 3; ++i) {
        click(sheet->sectionRow(i));
        syllabus_test::waitFor(i < 2 ? 600 : 0);
    }
    ASSERT_TRUE(syllabus_test::waitUntil([&] { return stored("t3"); }));
    // The last tick left a sync waiting on its timer.
    EXPECT_TRUE(screen->state()->isSyncPending());
    // Each tick restarted the wait, so a second after the last one nothing has gone yet.
    syllabus_test::waitFor(1000);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(server.received("/SyllabusUP.php").size(), 0);

    // Allows up to 6 s for the one upload to arrive.
    ASSERT_TRUE(syllabus_test::waitUntil(
        [&] { return server.received("/SyllabusUP.php").size() == 1; }, 6000));
    // A further 2.5 s passes with no second upload and no second syncStarted.
    syllabus_test::waitFor(2500);
    EXPECT_EQ(started, 1);
    const QJsonArray uploads = server.received("/SyllabusUP.php");
    ASSERT_EQ(uploads.size(), 1);
    // The body of the single upload is a JSON array with one entry for each of the three ticked
    // sections.
    EXPECT_EQ(
        QJsonDocument::fromJson(uploads[0].toObject()["body"].toString().toUtf8()).array().size(),
        3);
    // Once the upload has gone through, the record is marked as synced.
    ASSERT_TRUE(syllabus_test::waitUntil([&] { return record("t3")->isSynced; }));
}

TEST_F(SectionsSheet, ClosingTheChaptersScreenCancelsThePendingSync) {
    lumi::test::TestServer server;
    ASSERT_TRUE(server.ok());
    goOnline(server);
    signIn();
    // A screen underneath, so back() has a screen to return to.
    navigator_->push(new QWidget);  // the screen the chapters screen goes back to
    ChaptersScreen* screen = openChapters(chapters_);
    _SectionsBottomSheetState* sheet = openSheet(screen, 0);
    ASSERT_TRUE(sheet);
    click(sheet->sectionRow(0));
    ASSERT_TRUE(syllabus_test::waitUntil([&] { return stored("m1"); }));
    ASSERT_TRUE(screen->state()->isSyncPending());
    // QPointer turns null when the screen is deleted, which is what the assertion below relies on.
    QPointer<ChaptersScreen> closed(screen);
    navigator_->back();  // the sheet's barrier is part of the screen, which goes with it
    // The program's event loop deletes a popped screen at once; outside it, do it by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(closed.isNull());
    // Longer than the two-second wait, so a sync that was not cancelled would already have reached
    // the server.
    syllabus_test::waitFor(2600);
    EXPECT_EQ(server.received("/SyllabusUP.php").size(), 0);
    EXPECT_FALSE(record("m1")->isSynced);  // the next sync sends it
}

}  // namespace
