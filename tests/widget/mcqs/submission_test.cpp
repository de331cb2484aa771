// A test is submitted exactly once whatever races, a failing step still shows the results, and
// each way a submission can end leaves the attempt with the status it must have.
#include <QJsonArray>
#include <QJsonDocument>

#include <set>

#include "lumi/store/box_file.h"
#include "mcqs/player_widgets.h"
#include "mcqs/test_results_screen.h"
#include "player_fixture.h"
#include "sync/test_data_sender.h"

namespace {

using namespace player_test;
using mcqs_test::run;

void storeThree() {
    mcqs_test::store({mcqs_test::question("1", "Polity 1", kSeries, "Indian Polity"),
                      mcqs_test::question("2", "Polity 1", kSeries, "Indian Polity"),
                      mcqs_test::question("3", "Polity 1", kSeries, "Indian Polity")});
}

class Submission : public PlayerFixture {
  public:
    void TearDown() override {
        store::testing::setWriteFaultHook({});
        PlayerFixture::TearDown();
    }

    // A running player of three questions with the first answered right and the second wrong.
    _McqTestScreenState* answered() {
        _McqTestScreenState* state = play("Polity 1", kSeries, maps(3));
        state->_selectAnswer("1 b");
        state->_nextQuestion();
        state->_selectAnswer("2 c");
        return state;
    }
    void openPalette(_McqTestScreenState* state) {
        if (!state->paletteOpen()) {
            click(state->paletteToggle());
        }
    }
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
             t.now_ += 3 * 72 * 1000 + 1500;
             click(state->sidebar()->submitButton());
             lumi_test::spinFor(1200);  // the countdown's tick comes too
         }},
        {"time runs out under the cancel dialog",
         [](Submission& t, _McqTestScreenState* state) {
             click(state->header()->backButton());
             ASSERT_NE(state->cancelDialog(), nullptr);
             QPointer<ScreenDialog> dialog = state->cancelDialog();
             t.now_ += 3 * 72 * 1000 + 1500;
             ASSERT_TRUE(lumi_test::spinUntil(
                 [&] { return state->phase() == _McqTestScreenState::Phase::submitting; }, 3000));
             EXPECT_TRUE(dialog.isNull() || !dialog->isVisible()) << "the dialog is closed first";
         }},
        {"back, Esc and the timer while the send is slow",
         [](Submission& t, _McqTestScreenState* state) {
             ASSERT_TRUE(t.server_->setFault("/TestAttemptedData.php", {{"delayMs", 1500}}));
             t.openPalette(state);
             click(state->sidebar()->submitButton());
             click(state->header()->backButton());
             state->optionCards()[0]->setFocus();
             QTest::keyClick(state->optionCards()[0], Qt::Key_Escape);
             EXPECT_EQ(state->cancelDialog(), nullptr);
             t.now_ += 3 * 72 * 1000 + 1500;
             lumi_test::spinFor(1200);
             EXPECT_EQ(t.top(), t.screen_.data()) << "the player stays until the results";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.race);
        mcqs_test::PlayerStore::instance().reset();
        storeThree();
        _McqTestScreenState* state = answered();
        c.run(*this, state);
        auto* results = waitForTop<TestResultsScreen>();
        ASSERT_NE(results, nullptr);
        lumi_test::spinFor(TestSidebar::kSubmitGuardMs / 4);
        EXPECT_EQ(attempts().length(), 1);
        EXPECT_EQ(processed().length(), 1);
        EXPECT_EQ(server_->received("/TestAttemptedData.php").size(), 1);
        EXPECT_EQ(results->_getCorrectAnswersCount(), 1);
        EXPECT_EQ(results->_getWrongAnswersCount(), 1);
        EXPECT_EQ(navigator_->depth(), 2);  // the results replaced the player
        navigator_->pop();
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
        EXPECT_EQ(attempt->options, TestResult::Options({{"1", "2"}, {"2", "3"}, {"3", "0"}}));
        EXPECT_FALSE(processed().contains(attempt->id)) << "an empty tests store scores nothing";
        navigator_->pop();
    }
}

TEST_F(Submission, AFailingStepStillShowsTheResultsAndLeavesTheAttemptToBeSentAgain) {
    // The tests store holds the questions, so the scoring writes too.
    storeThree();
    struct Case {
        const char* what;
        std::set<int> failingWrites;  // 1: the attempt, 2: its score, 3 and on: its status
        int serverStatus;  // 0: the real answer
        int attempts;
        const char* status;
        int processed;
    };
    const Case cases[] = {
        {"the attempt cannot be stored", {1}, 0, 0, "", 1},
        {"the score cannot be stored", {2}, 0, 1, "synced", 0},
        // The sender records the failed write as a failed send.
        {"the new status cannot be stored", {3}, 0, 1, "sync_failed", 1},
        {"no status can be stored", {3, 4}, 0, 1, "sending", 1},
        {"the server fails", {}, 500, 1, "sync_failed", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(attempts().clear());
        run(processed().clear());
        ASSERT_TRUE(server_->reset());
        if (c.serverStatus != 0) {
            ASSERT_TRUE(server_->setFault("/TestAttemptedData.php", {{"status", c.serverStatus}}));
        }
        _McqTestScreenState* state = answered();
        auto writes = std::make_shared<int>(0);
        store::testing::setWriteFaultHook(
            [writes, c](store::testing::FileWrite kind,
                        std::size_t) -> std::optional<store::testing::WriteFault> {
                if (kind == store::testing::FileWrite::Append &&
                    c.failingWrites.count(++*writes) == 1) {
                    return store::testing::WriteFault{0};
                }
                return std::nullopt;
            });
        state->_submitTest();
        auto* results = waitForTop<TestResultsScreen>();
        store::testing::setWriteFaultHook({});
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->_getCorrectAnswersCount(), 1);
        EXPECT_EQ(attempts().length(), c.attempts);
        if (c.attempts == 1) {
            EXPECT_EQ(onlyStatus().toStdString(), c.status);
        }
        EXPECT_EQ(processed().length(), c.processed);
        navigator_->pop();
    }
    // What was left unsent goes with the next re-sending.
    ASSERT_TRUE(server_->reset());
    EXPECT_EQ(run(TestDataSender::retryFailedSync("uid-of-the-candidate-1234567", {})), 1);
}

TEST_F(Submission, AttemptsSubmittedOneAfterAnotherKeepTheirOwnIds) {
    for (int i = 0; i < 3; ++i) {
        _McqTestScreenState* state = play("Polity 1", kSeries, maps(2));
        state->_submitTest();
        ASSERT_NE(waitForTop<TestResultsScreen>(), nullptr);
        navigator_->pop();
    }
    EXPECT_EQ(attempts().length(), 3);
}

}  // namespace
