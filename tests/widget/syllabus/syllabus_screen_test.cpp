// The "Syllabus Tracker" screen as a user sees it: the 21 tiles with their counters and rings,
// the count-up after each load, the messages of its sync, the reset with its two dialogs and the
// countdown, the information dialog, the theme, and its place on the home screen.
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app_registry.h"
#include "syllabu/chapters_screen.h"
#include "syllabu/circular_step_progress.h"
#include "syllabu/subject_card.h"
#include "syllabu/syllabus_dialogs.h"
#include "syllabu/syllabus_module.h"
#include "syllabu/syllabus_screen.h"
#include "syllabu/syllabus_texts.h"
#include "syllabus_widget_support.h"
#include "test_server.h"
#include "widgets/screen_dialog.h"

namespace {

using lumi::syllabus::CircularStepProgress;
using lumi::syllabus::kSubjectTiles;
using lumi::syllabus::SubjectCard;
using lumi::syllabus::SyllabusProgress;
using lumi::syllabus::SyllabusScreen;
using syllabus_test::valueOf;
namespace text = lumi::syllabus::text;
namespace store = lumi::store;

// Three subjects of the tree: AH fully marked below, MI half, MH a fifth; the rest absent.
const QByteArray kSmallTree = R"({"subjects": [
  {"subject": "Ancient History", "subjectCode": "AH", "topics": [
    {"heading": "Sources", "topicCode": "AH1", "subTopics": [
      {"name": "Coins", "code": "a1"}, {"name": "Inscriptions", "code": "a2"}]}]},
  {"subject": "Medieval History", "subjectCode": "MI", "topics": [
    {"heading": "Sultanate", "topicCode": "MI1", "subTopics": [
      {"name": "Iqta", "code": "m1"}, {"name": "Markets", "code": "m2"}]},
    {"heading": "Empty", "topicCode": "MI2", "subTopics": []}]},
  {"subject": "Modern History", "subjectCode": "MH", "topics": [
    {"heading": "Revolt", "topicCode": "MH1", "subTopics": [
      {"name": "1", "code": "h1"}, {"name": "2", "code": "h2"}, {"name": "3", "code": "h3"},
      {"name": "4", "code": "h4"}, {"name": "5", "code": "h5"}]}]}]})";

// Helpers for the tracker screen: opening it, finding cards and dialogs, and arranging marks in
// the progress store.
class SyllabusTracker : public syllabus_widget::ScreenTest {
  protected:
    // Pushes the screen without waiting, for tests that check what happens before or without a
    // load.
    SyllabusScreen* open() {
        auto* screen = new SyllabusScreen;
        navigator_->push(screen);
        return screen;
    }
    // Opens the screen and waits for its first load.
    SyllabusScreen* openLoaded() {
        SyllabusScreen* screen = open();
        // subjectCounts fills only when a load has finished, so a non-empty value marks the first
        // load as done.
        EXPECT_TRUE(
            syllabus_test::waitUntil([&] { return !screen->state()->subjectCounts().empty(); }));
        return screen;
    }
    // Looks for the card by tile code and returns nullptr when no card has that code.
    static SubjectCard* card(SyllabusScreen* screen, const char* code) {
        for (SubjectCard* shown : screen->state()->cards()) {
            if (QLatin1String(shown->tile().code) == QLatin1String(code)) {
                return shown;
            }
        }
        return nullptr;
    }
    // True once every tile's code is among the animated codes, that is when each card has finished
    // counting up; false if waitUntil times out.
    static bool countedUp(SyllabusScreen* screen) {
        return syllabus_test::waitUntil(
            [&] { return screen->state()->animatedCodes().size() == kSubjectTiles.size(); });
    }
    // Writes a record straight into the store; selected and synced default to true, and passing
    // synced false leaves the mark waiting to be uploaded.
    void mark(const QString& code, bool selected = true, bool synced = true) {
        valueOf(progress().put(store::Key(code), store::Value(std::make_shared<SyllabusProgress>(
                                                     code, selected, 1000, synced))));
    }
    // The shown dialog of that class, with that title when one is given.
    template <typename T>
    T* findVisible(const char* title = nullptr) {
        // Walks every dialog of type T under the window and returns the first visible one whose
        // dialogTitle label matches, or any visible one when no title is given.
        for (T* found : window_->findChildren<T*>()) {
            auto* heading = found->template findChild<QLabel*>("dialogTitle");
            if (found->isVisible() &&
                (!title || (heading && heading->text() == QString::fromUtf8(title)))) {
                return found;
            }
        }
        return nullptr;
    }
    // Matches a button by its exact text; nullptr if the dialog has none with that label.
    QPushButton* dialogButton(QWidget* dialog, const QString& label) {
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == label) {
                return button;
            }
        }
        return nullptr;
    }
    // A tap on the dimmed barrier beside a dialog's card.
    void tapBeside(QWidget* dialog) { QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5)); }
};

// Values below ten get a leading zero; 123 keeps all three digits and is not cut short.
TEST(SyllabusCounters, NumbersArePaddedToTwoDigits) {
    const std::pair<int, const char*> cases[] = {
        {0, "00"}, {5, "05"}, {7, "07"}, {42, "42"}, {123, "123"}};
    for (const auto& [value, shown] : cases) {
        EXPECT_EQ(lumi::syllabus::counterText(value), shown) << value;
    }
}

// The cases sit on either side of each limit: below 0.4 is red, from 0.4 up to just under 1.0 is
// blue, and exactly 1.0 is green with the check shown.
TEST(SyllabusRing, ColourAndCheckFollowTheProgress) {
    // A QApplication has to exist before any widget is constructed.
    lumi_test::application("syllabus_widget");
    struct Case {
        double progress;
        QRgb colour;
        bool check;
    };
    namespace ring = lumi::syllabus::ring;
    const Case cases[] = {{0.0, ring::kRed, false},
                          {0.39, ring::kRed, false},
                          {0.4, ring::kBlue, false},
                          {0.99, ring::kBlue, false},
                          {1.0, ring::kGreen, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        // The second argument gives the diameter, so 60 makes a 60 by 60 widget.
        CircularStepProgress shown(c.progress, 60);
        EXPECT_EQ(shown.color().rgba(), c.colour);
        EXPECT_EQ(shown.showsCheck(), c.check);
        EXPECT_EQ(shown.size(), QSize(60, 60));
    }
}

TEST_F(SyllabusTracker, ListsTheTwentyOneSubjectsAndCountsUpOnceAfterEveryLoad) {
    // Four sections of DM from the default tree; the expected 01 / 03 means one of DM's three
    // topics ends up fully marked.
    for (const char* code : {"DM1.1", "DM1.2", "DM1.3", "DM2.4"}) {
        mark(code);
    }
    SyllabusScreen* screen = openLoaded();
    // Read straight after the first load, before the count-up has moved the numbers.
    QStringList atLoad{card(screen, "DM")->topicsText(), card(screen, "DM")->subTopicsText()};

    const auto cards = screen->state()->cards();
    ASSERT_EQ(cards.size(), kSubjectTiles.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(QLatin1String(cards[i]->tile().code), QLatin1String(kSubjectTiles[i].code));
        EXPECT_EQ(cards[i]->findChild<QLabel*>("subjectName")->text(),
                  QString::fromUtf8(kSubjectTiles[i].name));
    }
    // Every counter starts from zero and counts up to its value.
    EXPECT_EQ(atLoad, (QStringList{"00 / 00", "00 / 00"}));
    // The card is still counting at that point, which is why its texts show zeros.
    EXPECT_TRUE(card(screen, "DM")->isCounting());
    ASSERT_TRUE(countedUp(screen));
    EXPECT_EQ(card(screen, "DM")->topicsText(), "01 / 03");
    EXPECT_EQ(card(screen, "DM")->subTopicsText(), "04 / 19");
    // AH has nothing marked, yet it shows its full total of 39 sections.
    EXPECT_EQ(card(screen, "AH")->subTopicsText(), "00 / 39");

    // A new load empties the animated codes, so every card counts up again.
    atLoad.clear();
    // The slot reads the DM counters at the moment loaded is emitted, showing that they were reset
    // to zero for the new count-up.
    QObject::connect(
        screen->state(), &lumi::syllabus::_SyllabusScreenState::loaded, screen->state(),
        [&] { atLoad << card(screen, "DM")->topicsText() << card(screen, "DM")->subTopicsText(); });
    // Runs a second load directly and waits for it to end.
    syllabus_test::finish(screen->state()->_loadSyllabusData());
    EXPECT_EQ(atLoad, (QStringList{"00 / 00", "00 / 00"}));
    ASSERT_TRUE(countedUp(screen));
    EXPECT_EQ(card(screen, "DM")->subTopicsText(), "04 / 19");
}

TEST_F(SyllabusTracker, RingsShowEachSubjectsShareOfMarkedSections) {
    useAsset(kSmallTree);
    for (const char* code : {"a1", "a2", "m1", "h1"}) {
        mark(code);
    }
    SyllabusScreen* screen = openLoaded();
    ASSERT_TRUE(countedUp(screen));
    namespace ring = lumi::syllabus::ring;
    struct Case {
        const char* code;
        QRgb colour;
        bool check;
        const char* topics;
        const char* subTopics;
    };
    // AH is complete; MI has one of two sections marked and its empty topic counts as complete; MH
    // has one of five; EI has no subject in the tree and shows only zeros.
    const Case cases[] = {
        {"AH", ring::kGreen, true, "01 / 01", "02 / 02"},
        {"MI", ring::kBlue, false, "01 / 02", "01 / 02"},  // the empty chapter counts as done
        {"MH", ring::kRed, false, "00 / 01", "01 / 05"},
        {"EI", ring::kRed, false, "00 / 00", "00 / 00"},  // not in the tree
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SubjectCard* shown = card(screen, c.code);
        EXPECT_EQ(shown->ring()->color().rgba(), c.colour);
        EXPECT_EQ(shown->ring()->showsCheck(), c.check);
        EXPECT_EQ(shown->topicsText(), c.topics);
        EXPECT_EQ(shown->subTopicsText(), c.subTopics);
    }
}

TEST_F(SyllabusTracker, WithoutItsTreeTheScreenShowsZerosAndSaysItIsStillLoading) {
    // The subject name is a number, so no tree can be built from this asset.
    useAsset("{\"subjects\": [{\"subject\": 1}]}");
    SyllabusScreen* screen = open();
    // Gives the load time to run before checking that it produced no collection.
    syllabus_test::waitFor(1200);
    EXPECT_FALSE(screen->state()->collection().has_value());
    EXPECT_EQ(card(screen, "AH")->topicsText(), "00 / 00");
    EXPECT_EQ(card(screen, "AH")->ring()->progress(), 0.0);
    click(card(screen, "AH"));
    // Without a tree, a tap only shows a message, and the navigator stays on this screen.
    EXPECT_TRUE(waitForMessage(QString::fromUtf8(text::kStillLoading)));
    EXPECT_EQ(navigator_->top(), screen);
}

TEST_F(SyllabusTracker, ATileWhoseSubjectIsNotInTheTreeOpensAnEmptyChapterList) {
    useAsset(kSmallTree);
    SyllabusScreen* screen = openLoaded();
    click(card(screen, "EI"));
    auto* chapters = qobject_cast<lumi::syllabus::ChaptersScreen*>(navigator_->top());
    ASSERT_TRUE(chapters);
    // The settings view gets its content only once the chapters screen has been built.
    ASSERT_TRUE(
        syllabus_test::waitUntil([&] { return chapters->state()->settingsView()->content(); }));
    EXPECT_TRUE(chapters->state()->chapterCards().empty());
    EXPECT_TRUE(chapters->findChild<engine::AppBar*>()->title() == text::kChaptersTitle);
}

TEST_F(SyllabusTracker, OnlineAndSignedInItSyncsQuietlyAndTheSyncActionReportsTheCounts) {
    lumi::test::TestServer server;
    ASSERT_TRUE(server.ok());
    goOnline(server);
    signIn();
    SyllabusScreen* screen = openLoaded();
    ASSERT_TRUE(
        syllabus_test::waitUntil([&] { return server.received("/SyllabusDOWN.php").size() == 1; }));
    ASSERT_TRUE(syllabus_test::waitUntil([&] { return !screen->state()->isSyncing(); }));
    syllabus_test::waitFor(200);
    // A sync that changed nothing shows no message.
    EXPECT_EQ(message(), "");  // nothing changed, nothing said

    // The 700 ms delay keeps the sync running long enough for the spinner to be seen.
    ASSERT_TRUE(server.setFault("/SyllabusDOWN.php", {{"delayMs", 700}}));
    click(screen->state()->syncAction());
    // While it runs, a spinner stands in for the action.
    ASSERT_TRUE(
        syllabus_test::waitUntil([&] { return screen->state()->syncSpinner()->isVisible(); }));
    EXPECT_FALSE(screen->state()->syncAction()->isVisible());
    // Nothing was marked, so both counts in the message are zero.
    EXPECT_TRUE(waitForMessage("Sync successful. 0 items uploaded, 0 items downloaded."));
    EXPECT_TRUE(screen->state()->syncAction()->isVisible());
    EXPECT_FALSE(screen->state()->syncSpinner()->isVisible());
}

TEST_F(SyllabusTracker, OnlineButSignedOutItAsksToLogIn) {
    lumi::test::TestServer server;
    ASSERT_TRUE(server.ok());
    goOnline(server);
    open();
    EXPECT_TRUE(waitForMessage(QString::fromUtf8(text::kPleaseLogIn)));
    // Signed out, the screen asks the user to log in and never contacts the download endpoint.
    EXPECT_EQ(server.received("/SyllabusDOWN.php").size(), 0);
}

TEST_F(SyllabusTracker, OfflineTheSyncActionSaysSoAndNothingIsSent) {
    signIn();
    SyllabusScreen* screen = openLoaded();
    syllabus_test::waitFor(200);
    // goOnline is never called here, so the app has no connection at all.
    EXPECT_EQ(message(), "");  // no connection on opening: no sync and no message
    click(screen->state()->syncAction());
    EXPECT_TRUE(waitForMessage(QString::fromUtf8(text::kNoInternet)));
}

TEST_F(SyllabusTracker, AFailingServerSaysErrorSyncingProgressAndTheMarkStaysToBeSent) {
    lumi::test::TestServer server;
    ASSERT_TRUE(server.ok());
    // Every upload fails with status 500.
    ASSERT_TRUE(server.setFault("/SyllabusUP.php", {{"status", 500}}));
    goOnline(server);
    signIn();
    // Selected but not yet synced, so opening the screen has a mark to upload.
    mark("IP2.1", true, false);
    open();
    EXPECT_TRUE(waitForMessage(QString::fromUtf8(text::kSyncError)));
    // The failed upload leaves the record unsynced, so a later sync tries again.
    EXPECT_FALSE(progress().get(store::Key("IP2.1")).toRecordAs<SyllabusProgress>()->isSynced);
}

TEST_F(SyllabusTracker, ResetAsksTwiceAndItsConfirmationCountsDownFromSeven) {
    useAsset(kSmallTree);
    for (const char* code : {"a1", "a2", "m1"}) {
        mark(code);
    }
    SyllabusScreen* screen = openLoaded();
    ASSERT_TRUE(countedUp(screen));

    click(screen->state()->resetAction());
    auto* first = findVisible<lumi::ScreenDialog>(text::kResetTitle);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->findChild<QLabel*>("dialogTitle")->text(), text::kResetTitle);
    EXPECT_EQ(first->findChild<QLabel*>("dialogText")->text(), text::kResetText);
    tapBeside(first);  // this one can be dismissed
    ASSERT_TRUE(syllabus_test::waitUntil(
        [&] { return !findVisible<lumi::ScreenDialog>(text::kResetTitle); }));
    // Dismissing the first dialog does not open the confirmation.
    EXPECT_FALSE(findVisible<lumi::syllabus::ConfirmResetDialog>());

    click(screen->state()->resetAction());
    first = findVisible<lumi::ScreenDialog>(text::kResetTitle);
    ASSERT_TRUE(first);
    // Only the Reset button of the first dialog leads on to the confirmation dialog.
    click(dialogButton(first, "Reset"));
    lumi::syllabus::ConfirmResetDialog* confirm = nullptr;
    ASSERT_TRUE(syllabus_test::waitUntil([&] {
        confirm = findVisible<lumi::syllabus::ConfirmResetDialog>();
        return confirm != nullptr;
    }));
    EXPECT_EQ(confirm->findChild<QLabel*>("dialogTitle")->text(), text::kConfirmTitle);
    EXPECT_EQ(confirm->findChild<QLabel*>("dialogText")->text(), text::kConfirmText);
    // The countdown starts at seven and keeps the button disabled while it runs.
    EXPECT_EQ(confirm->confirmButton()->text(), "Reset (7)");
    EXPECT_FALSE(confirm->confirmButton()->isEnabled());
    tapBeside(confirm);  // this one cannot
    // Escape is ignored as well, and the dialog stays open.
    QTest::keyClick(confirm, Qt::Key_Escape);
    EXPECT_TRUE(confirm->isVisible());
    // One step of the countdown comes within 3 s.
    ASSERT_TRUE(syllabus_test::waitUntil(
        [&] { return confirm->confirmButton()->text() == "Reset (6)"; }, 3000));
    EXPECT_FALSE(confirm->confirmButton()->isEnabled());
    // When the countdown ends the number is dropped but the trailing space stays, and the button
    // is enabled.
    ASSERT_TRUE(syllabus_test::waitUntil(
        [&] { return confirm->confirmButton()->text() == "Reset "; }, 10000));
    EXPECT_TRUE(confirm->confirmButton()->isEnabled());
    click(confirm->confirmButton());

    // Signed out: the marks are cleared here all the same, and the screen says why it did not sync.
    EXPECT_TRUE(
        waitForMessage(QString::fromUtf8(text::kResetError) + "Exception: User not logged in"));
    EXPECT_FALSE(valueOf(lumi::syllabus::BoxManager::isSectionSelected("a1")));
    // The three records are kept in the store, now unselected, rather than being deleted.
    EXPECT_EQ(progress().length(), 3);
    // The reset triggers a new load, so the cards count up again from zero.
    ASSERT_TRUE(countedUp(screen));
    EXPECT_EQ(card(screen, "AH")->subTopicsText(), "00 / 02");
}

TEST_F(SyllabusTracker, ResetSignedInPushesTheUnmarkedSectionsToTheServer) {
    lumi::test::TestServer server;
    ASSERT_TRUE(server.ok());
    goOnline(server);
    signIn();
    mark("a1");
    SyllabusScreen* screen = openLoaded();
    ASSERT_TRUE(syllabus_test::waitUntil([&] { return !screen->state()->isSyncing(); }));
    // Calls the reset directly, without its two dialogs, because this test cares only about what
    // gets uploaded.
    syllabus_test::finish(screen->state()->_performReset());
    EXPECT_TRUE(waitForMessage(QString::fromUtf8(text::kResetDone)));
    const auto body = QJsonDocument::fromJson(
        server.received("/SyllabusUP.php").last().toObject()["body"].toString().toUtf8());
    // The last upload carries a1 with is_selected false, so the server gets the unmark.
    EXPECT_EQ(body.array()[0].toObject()["section_code"].toString(), "a1");
    EXPECT_FALSE(body.array()[0].toObject()["is_selected"].toBool());
}

TEST_F(SyllabusTracker, InformationDialogListsTheFeatures) {
    SyllabusScreen* screen = openLoaded();
    click(screen->state()->infoAction());
    auto* info = findVisible<lumi::ScreenDialog>(text::kInfoTitle);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->findChild<QLabel*>("dialogTitle")->text(), text::kInfoTitle);
    EXPECT_EQ(
        info->findChild<QLabel*>("dialogText")->text(),
        "• Track your UPSC syllabus progress\n• Mark topics and subtopics as completed\n"
        "• View progress for each subject\n• Sync progress across devices\n"
        "• Visual progress indicators\n\nKeep track of your study progress and stay organized!");
    click(dialogButton(info, "Close"));
    ASSERT_TRUE(syllabus_test::waitUntil(
        [&] { return !findVisible<lumi::ScreenDialog>(text::kInfoTitle); }));
}

TEST_F(SyllabusTracker, DrawsInTheThemeTheSettingsChoose) {
    // Opens a fresh screen for each theme and pops it again, so each pass reads the setting on a
    // newly built screen.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        valueOf(settings().put(store::Key(lumi::settings_key::isDarkMode), store::Value(dark)));
        SyllabusScreen* screen = openLoaded();
        QWidget* content = screen->state()->settingsView()->content();
        ASSERT_TRUE(content);
        // The window colour of the content depends on the isDarkMode setting.
        EXPECT_EQ(content->palette().color(QPalette::Window).rgba(),
                  dark ? 0xFF181818u : 0xFFD7D9DBu);
        EXPECT_EQ(content->findChild<engine::AppBar*>()->title(), text::kTitle);
        navigator_->pop();
    }
}

TEST_F(SyllabusTracker, TheHomeTileOpensTheTrackerAndTheHomeChoreSyncsSilently) {
    lumi::test::TestServer server;
    ASSERT_TRUE(server.ok());
    goOnline(server);
    lumi::AppRegistry registry;
    // Registers both the home tile and the sync chore in the registry.
    lumi::installSyllabus(registry);
    ASSERT_TRUE(registry.hasTile("Syllabus"));
    // The tile's factory returns a new widget; the unique_ptr deletes it once the type has been
    // checked.
    std::unique_ptr<QWidget> made(registry.tile("Syllabus")());
    EXPECT_TRUE(qobject_cast<SyllabusScreen*>(made.get()));
    made.reset();

    ASSERT_TRUE(registry.syllabusSync());
    // Starts from a cleared sync state; the single download below then carries the given user id
    // and last_sync=0.
    lumi::syllabus::SyncManager::resetSyncState();
    // The chore is handed the user id directly, so this test does not sign in.
    syllabus_test::finish(registry.syllabusSync()("uid-home"));
    const QJsonArray downloads = server.received("/SyllabusDOWN.php");
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_EQ(downloads[0].toObject()["query"].toString(), "user_id=uid-home&last_sync=0");
}

}  // namespace
