// A test is submitted exactly once whatever races, a failing step still shows the results, and
// each way a submission can end leaves the attempt with the status it must have.
#include <QJsonArray>
#include <QJsonDocument>

#include <QTemporaryDir>

#include "mcqs/player_widgets.h"
#include "mcqs/test_results_screen.h"
#include "player_fixture.h"
#include "sync/test_data_sender.h"

namespace {

using namespace player_test;
using mcqs_test::run;

// Stores the three questions of the played test. TheAttemptAndItsStatus shows that with none
// stored, no processed result is written.
void storeThree() {
    mcqs_test::store({mcqs_test::question("1", "Polity 1", kSeries, "Indian Polity"),
                      mcqs_test::question("2", "Polity 1", kSeries, "Indian Polity"),
                      mcqs_test::question("3", "Polity 1", kSeries, "Indian Polity")});
}

class Submission : public PlayerFixture {
  public:
    // A running player of three questions with the first answered right and the second wrong.
    _McqTestScreenState* answered() {
        // Question 1 right and question 2 wrong, with question 3 left unanswered.
        _McqTestScreenState* state = play("Polity 1", kSeries, maps(3));
        state->_selectAnswer("1 b");
        state->_nextQuestion();
        state->_selectAnswer("2 c");
        return state;
    }
    // Clicking the toggle while the palette is open would close it, so it is clicked only when
    // closed.
    void openPalette(_McqTestScreenState* state) {
        if (!state->paletteOpen()) {
            click(state->paletteToggle());
        }
    }
    // Expects exactly one attempt. With none, it returns an empty string, so the caller's check
    // fails instead of indexing an empty list.
    QString onlyStatus() {
        EXPECT_EQ(attempts().length(), 1);
        return attempts().isEmpty() ? QString()
                                    : attempts().values()[0].toRecordAs<TestResult>()->status;
    }
};

TEST_F(Submission, RacesEndInExactlyOneAttempt) {
    struct Case {
        const char* race;
        std::function<void(Submission&, _McqTestScreenState*)> run;
    };
    const std::vector<Case> cases = {
        {"Submit tapped twice",
         [](Submission& t, _McqTestScreenState* state) {
             t.openPalette(state);
             click(state->sidebar()->submitButton());
             state->sidebar()->_handleSubmit();
             state->_submitTest();
         }},
        {"time runs out as Submit is tapped",
         [](Submission& t, _McqTestScreenState* state) {
             t.openPalette(state);
             // 3 × 72 s is the whole countdown. 1.5 s more is past zero and the second it is
             // shown.
             t.now_ += 3 * 72 * 1000 + 1500;
             click(state->sidebar()->submitButton());
             lumi_test::spinFor(1200);  // the countdown's tick comes too
         }},
        {"time runs out under the cancel dialog",
         [](Submission& t, _McqTestScreenState* state) {
             click(state->header()->backButton());
             ASSERT_NE(state->cancelDialog(), nullptr);
             QPointer<ScreenDialog> dialog = state->cancelDialog();
             // Time runs out while the cancel dialog is open. The dialog must close before
             // submitting starts.
             t.now_ += 3 * 72 * 1000 + 1500;
             ASSERT_TRUE(mcqs_test::waitUntil(
                 [&] { return state->phase() == _McqTestScreenState::Phase::submitting; }, 3000));
             EXPECT_TRUE(dialog.isNull() || !dialog->isVisible()) << "the dialog is closed first";
         }},
        {"back, Esc and the timer while the send is slow",
         [](Submission& t, _McqTestScreenState* state) {
             // The send is held back 1500 ms, so back, Escape and the timer all land while it is
             // in flight.
             ASSERT_TRUE(t.server_->setFault("/TestAttemptedData.php", {{"delayMs", 1500}}));
             t.openPalette(state);
             click(state->sidebar()->submitButton());
             click(state->header()->backButton());
             state->optionCards()[0]->setFocus();
             QTest::keyClick(state->optionCards()[0], Qt::Key_Escape);
             // Escape during the submission opens no cancel dialog.
             EXPECT_EQ(state->cancelDialog(), nullptr);
             t.now_ += 3 * 72 * 1000 + 1500;
             lumi_test::spinFor(1200);
             EXPECT_EQ(t.top(), t.screen_.data()) << "the player stays until the results";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.race);
        // Each case starts from an empty store with the three questions.
        mcqs_test::PlayerStore::instance().reset();
        storeThree();
        _McqTestScreenState* state = answered();
        c.run(*this, state);
        auto* results = waitForTop<TestResultsScreen>();
        ASSERT_NE(results, nullptr);
        // Lets any further submission run before the counts are taken.
        lumi_test::spinFor(TestSidebar::kSubmitGuardMs / 4);
        EXPECT_EQ(attempts().length(), 1);
        EXPECT_EQ(processed().length(), 1);
        EXPECT_EQ(server_->received("/TestAttemptedData.php").size(), 1);
        // answered() gives one right and one wrong answer.
        EXPECT_EQ(results->_getCorrectAnswersCount(), 1);
        EXPECT_EQ(results->_getWrongAnswersCount(), 1);
        // Depth 2 means the opener and the results, with no player left below them.
        EXPECT_EQ(navigator_->depth(), 2);  // the results replaced the player
        navigator_->pop();
        // Clears the delayed send and the recorded requests for the next case.
        ASSERT_TRUE(server_->reset());
    }
}

TEST_F(Submission, TheAttemptAndItsStatus) {
    struct Case {
        const char* what;
        bool online;
        bool signedIn;
        const char* status;
        int requests;
    };
    // Offline wins over signed out. Only online and signed in sends a request.
    const Case cases[] = {
        {"online and signed in", true, true, "synced", 1},
        {"offline", false, true, "offline", 0},
        {"signed out", true, false, "not_logged_in", 0},
        {"signed out and offline", false, false, "offline", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mcqs_test::PlayerStore::instance().reset();
        ASSERT_TRUE(server_->reset());
        online(c.online);
        signIn(c.signedIn);
        _McqTestScreenState* state = answered();
        state->_submitTest();
        ASSERT_NE(waitForTop<TestResultsScreen>(), nullptr);
        EXPECT_EQ(onlyStatus().toStdString(), c.status);
        EXPECT_EQ(server_->received("/TestAttemptedData.php").size(), c.requests);
        const auto attempt = attempts().values()[0].toRecordAs<TestResult>();
        EXPECT_EQ(attempt->testName, "Polity 1");
        EXPECT_EQ(attempt->testType, kSeries);
        // Each question maps to the chosen option's position, and 0 means unanswered.
        EXPECT_EQ(attempt->options, TestResult::Options({{"1", "2"}, {"2", "3"}, {"3", "0"}}));
        // No questions are stored after the reset, so no processed result exists for this attempt.
        EXPECT_FALSE(processed().contains(attempt->id)) << "an empty tests store scores nothing";
        navigator_->pop();
    }
}

// A store of its own whose attempts and results boxes refuse what the submission writes: each
// holds another record type. The services are pointed at it one at a time.
class RefusingStore {
  public:
    // The store lives in a temporary directory of its own.
    RefusingStore() {
        store_.setHome(home_.path().toStdString());
        store_.registerAdapter(std::make_shared<TestAdapter>());
        store_.registerAdapter(std::make_shared<TestResultAdapter>());
        store_.registerAdapter(std::make_shared<ProcessedTestResultAdapter>());
        // The attempts box holds processed results and the processed box holds attempts. So each
        // box's record type differs from what the submission writes into it.
        store::OpenOptions attempts;
        attempts.recordType = ProcessedTestResult::kTypeId;
        run(store_.openBox(kTestResultsBoxName, attempts));
        store::OpenOptions processed;
        processed.recordType = TestResult::kTypeId;
        run(store_.openBox(kProcessedTestResultsBoxName, processed));
        store::OpenOptions tests;
        tests.recordType = kTestTypeId;
        // The played test's questions are stored here too, so only the two mismatched boxes differ
        // from a usable store.
        store::Box* box = run(store_.openBox("tests-upsc", tests));
        std::vector<store::Value> questions;
        for (const char* n : {"1", "2", "3"}) {
            questions.emplace_back(std::make_shared<lumi::Test>(
                mcqs_test::question(n, "Polity 1", kSeries, "Indian Polity")));
        }
        run(box->addAll(std::move(questions)));
    }
    store::Store& store() { return store_; }

  private:
    // Declared before store_, so the directory is created first and removed only after the store
    // is destroyed.
    QTemporaryDir home_;
    store::Store store_;
};

TEST_F(Submission, AFailingStepStillShowsTheResultsAndLeavesTheAttemptToBeSentAgain) {
    storeThree();
    RefusingStore refusing;
    struct Case {
        const char* what;
        bool attemptsRefused;
        bool resultsRefused;
        int serverStatus;  // 0: the real answer
        int attempts;      // stored in the application's store
        const char* status;
        int processed;
    };
    // A refused attempt leaves none stored but the score is still kept. A refused score leaves the
    // attempt synced but no processed result. A 500 leaves the attempt marked sync_failed.
    const Case cases[] = {
        {"the attempt cannot be stored", true, false, 0, 0, "", 1},
        {"the score cannot be stored", false, true, 0, 1, "synced", 0},
        {"the server fails", false, false, 500, 1, "sync_failed", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(attempts().clear());
        run(processed().clear());
        ASSERT_TRUE(server_->reset());
        if (c.serverStatus != 0) {
            ASSERT_TRUE(server_->setFault("/TestAttemptedData.php", {{"status", c.serverStatus}}));
        }
        store::Store& application = store::Store::instance();
        // Each service is pointed at the refusing store only in its own case.
        run(TestResultService::init(c.attemptsRefused ? refusing.store() : application));
        run(ProcessedTestResultService::init(c.resultsRefused ? refusing.store() : application));

        _McqTestScreenState* state = answered();
        state->_submitTest();
        auto* results = waitForTop<TestResultsScreen>();
        // Both services are restored before any ASSERT, so a failed check cannot leave them on the
        // refusing store.
        run(TestResultService::init(application));
        run(ProcessedTestResultService::init(application));
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->_getCorrectAnswersCount(), 1);
        EXPECT_EQ(results->_getWrongAnswersCount(), 1);
        EXPECT_EQ(attempts().length(), c.attempts);
        if (c.attempts == 1) {
            EXPECT_EQ(onlyStatus().toStdString(), c.status);
        }
        EXPECT_EQ(processed().length(), c.processed);
        // The send happens once in every case, even when the attempt could not be stored.
        EXPECT_EQ(server_->received("/TestAttemptedData.php").size(), 1);
        navigator_->pop();
    }
    // The attempt the server refused goes with the next re-sending.
    ASSERT_TRUE(server_->reset());
    // Exactly one attempt is re-sent: the one marked sync_failed.
    EXPECT_EQ(run(TestDataSender::retryFailedSync("uid-of-the-candidate-1234567", {})), 1);
    // The faulted 500 kept nothing, so the server takes the re-sent attempt as new.
    EXPECT_EQ(onlyStatus(), "synced");
}

TEST_F(Submission, AttemptsSubmittedOneAfterAnotherKeepTheirOwnIds) {
    // Three submissions in a row must leave three attempts, none overwriting another.
    for (int i = 0; i < 3; ++i) {
        _McqTestScreenState* state = play("Polity 1", kSeries, maps(2));
        state->_submitTest();
        ASSERT_NE(waitForTop<TestResultsScreen>(), nullptr);
        navigator_->pop();
    }
    EXPECT_EQ(attempts().length(), 3);
}

}  // namespace
