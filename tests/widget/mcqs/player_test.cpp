// The player as the candidate sees it: loading, failing and playing, where the questions come
// from and when a reply may replace the stored test, the countdown, the palette, moving and
// answering, and the cancel dialog.
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>

#include <functional>
#include <vector>

#include "mcqs/mcq_colours.h"
#include "mcqs/player_widgets.h"
#include "player_fixture.h"

namespace {

using namespace player_test;
using mcqs_test::question;

// Fixture for the player tests. Its helpers read the shown question, list question numbers in play
// order, and make the server answer Test.php with a chosen JSON array.
class Player : public PlayerFixture {
  protected:
    // Reads the question card's label, which holds the question as shown, including the "Q. "
    // prefix and, for previous-year tests, the year after it.
    static QString shownQuestion(_McqTestScreenState* state) {
        return state->questionCard()->label()->text();
    }
    // Keeps the given order, so a test can compare play order directly against a list such as
    // {"30", "10", "20"}.
    static QStringList order(const QuestionMaps& questions) {
        QStringList numbers;
        for (const QuestionMap& q : questions) {
            numbers << q.questionNumber;
        }
        return numbers;
    }
    // The array is sent compact and base64 encoded because the fault takes its body as
    // "bodyBase64". ASSERT_TRUE inside this void helper returns only from the helper, so the
    // calling test carries on after a failure here.
    void serve(const QJsonArray& body) {
        const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
        ASSERT_TRUE(server_->setFault("/Test.php", {{"bodyBase64", QString::fromLatin1(bytes.toBase64())}}));
    }
};

// The reply is held back 1500 ms so the loading state can be seen before the questions arrive.
TEST_F(Player, ShowsLoadingUntilTheQuestionsArriveThenPlays) {
    ASSERT_TRUE(server_->setFault(
        "/Test.php", {{"delayMs", 1500},
                      {"bodyBase64",
                       QString::fromLatin1(
                           QJsonDocument(QJsonArray{QJsonObject{{"Qno", "1"},
                                                                {"Q", "Which river?"},
                                                                {"O1", "Ganga"},
                                                                {"O2", "Yamuna"},
                                                                {"O3", "Kaveri"},
                                                                {"O4", "Godavari"},
                                                                {"CO", "Ganga"}}})
                               .toJson()
                               .toBase64())}}));
    // The screen is pushed by hand rather than through play(), so loading can be checked straight
    // after the push while the delayed reply is still outstanding.
    screen_ = new McqTestScreen("Rivers 1", kSeries);
    navigator_->push(screen_);
    _McqTestScreenState* state = screen_->state();
    auto* text = screen_->findChild<QLabel*>("loadingText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(state->loading());
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), "Please wait, questions are loading...");
    // Allows 15 s, far above the 1500 ms delay, for loading to end.
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return !state->loading(); }, 15000));
    EXPECT_EQ(state->phase(), _McqTestScreenState::Phase::running);
    EXPECT_TRUE(shownQuestion(state).contains("Q. Which river?"));
    EXPECT_FALSE(text->isVisible());
}

TEST_F(Player, FailsWithGoBackWhenNeitherServerNorStoreHasTheTest) {
    online(false);
    mcqs_test::store({question("1", "Polity 1", "PYQ", "Indian Polity")});  // another type
    // The only stored question has type "PYQ", and kSeries is asked for, so with the server
    // offline neither source has the test.
    _McqTestScreenState* state = play("Polity 1", kSeries);
    EXPECT_TRUE(state->failed());
    auto* text = screen_->findChild<QLabel*>("failedText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), "Failed to load questions. Please try again after a few minutes.");
    // A failed load never starts the countdown.
    EXPECT_FALSE(state->timerRunning());
    // goBack pops the player, which leaves the opener on top again.
    click(screen_->findChild<QPushButton*>("goBack"));
    EXPECT_TRUE(waitGone(screen_.data()));
    EXPECT_EQ(top(), opener_);

    // Given questions that are an empty list fail the same way.
    _McqTestScreenState* empty = play("Custom", "PYQ", QuestionMaps{});
    EXPECT_TRUE(empty->failed());
}

// The store holds two Polity 1 Test Series questions, one Polity 1 PYQ and one Polity 2. Only the
// first two may be replaced by the reply.
TEST_F(Player, AFetchedTestIsPlayedInServerOrderAndReplacesTheStoredOne) {
    mcqs_test::store({question("1", "Polity 1", kSeries, "Indian Polity"),
                      question("2", "Polity 1", kSeries, "Indian Polity"),
                      question("3", "Polity 1", "PYQ", "Indian Polity"),
                      question("4", "Polity 2", kSeries, "Indian Polity")});
    // Builds one reply question with a chosen number and Year, so Year can be tried as a number, a
    // string and null.
    const auto object = [](const char* qno, const QJsonValue& year) {
        return QJsonObject{{"Qno", qno},         {"Year", year},       {"Sub", "Indian Polity"},
                           {"Topic", "Basics"},  {"Test", "Polity 1"}, {"Q", QString("Q") + qno},
                           {"O1", "a"},          {"O2", "b"},          {"O3", "c"},
                           {"O4", "d"},          {"CO", "b"},          {"Type", "Test Series"}};
    };
    // The order 30, 10, 20 is unsorted, so the check proves server order is kept. The bare 42 is
    // not an object and must be dropped rather than failing the reply.
    serve(QJsonArray{object("30", 2011), object("10", "2023"), 42, object("20", QJsonValue())});
    _McqTestScreenState* state = play("Polity 1", kSeries);
    ASSERT_EQ(state->phase(), _McqTestScreenState::Phase::running);
    EXPECT_EQ(order(state->questions()), QStringList({"30", "10", "20"}));
    // The numeric Year 2011 is read as the string "2011", and a null Year (index 2) as "".
    EXPECT_EQ(state->questions()[0].year, "2011");
    EXPECT_EQ(state->questions()[2].year, "");

    QStringList stored;
    // Old records come first and the fetched ones are appended in server order, so this list also
    // checks where the new records go.
    for (const store::Value& value : tests().values()) {
        const auto test = value.toRecordAs<lumi::Test>();
        stored << test->questionNumber + "/" + test->testName + "/" + test->type;
    }
    // Questions 1 and 2 are gone. Question 3 (another type) and question 4 (another test) stay,
    // and 30, 10 and 20 were added.
    EXPECT_EQ(stored, QStringList({"3/Polity 1/PYQ", "4/Polity 2/Test Series",
                                   "30/Polity 1/Test Series", "10/Polity 1/Test Series",
                                   "20/Polity 1/Test Series"}));
    // Exactly one request was sent, with the test name and type percent-encoded in its query.
    const QJsonArray received = server_->received("/Test.php");
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].toObject().value("query").toString(), "test=Polity%201&type=Test%20Series");
}

TEST_F(Player, OfflineTheStoredQuestionsArePlayedNewestYearFirst) {
    online(false);
    // Years 2019, 2021, none, 2020 and 2020, stored in that order.
    mcqs_test::store({question("1", "Polity PYQ", "PYQ", "Indian Polity", 2, "2019"),
                      question("2", "Polity PYQ", "PYQ", "Indian Polity", 2, "2021"),
                      question("3", "Polity PYQ", "PYQ", "Indian Polity", 2, ""),
                      question("4", "Polity PYQ", "PYQ", "Indian Polity", 2, "2020"),
                      question("5", "Polity PYQ", "PYQ", "Indian Polity", 2, "2020")});
    _McqTestScreenState* state = play("Polity PYQ", "PYQ");
    // Traced: 2021 gives question 2, the two 2020s keep their stored order (4 then 5), 2019 gives
    // 1, and the empty year goes last (3).
    EXPECT_EQ(order(state->questions()), QStringList({"2", "4", "5", "1", "3"}));
    // Previous-year tests show the year after the question.
    EXPECT_TRUE(shownQuestion(state).contains("(2021)"));
    // Offline, no request reaches the server.
    EXPECT_TRUE(server_->received("/Test.php").isEmpty());
}

// Three kinds of fault: a 500 status, malformed JSON, and a body holding no object. Each must fall
// back to the one stored question.
TEST_F(Player, AFailingFetchFallsBackToTheStore) {
    const char* faults[] = {R"({"status": 500})", R"({"badJson": true})",
                            R"({"bodyBase64": "WzEsMl0="})"};  // [1,2]: no object at all
    mcqs_test::store({question("1", "Polity 1", kSeries, "Indian Polity")});
    for (const char* fault : faults) {
        // Clears the previous fault and the recorded requests before the next case.
        ASSERT_TRUE(server_->reset());
        // Each raw fault string is parsed into the JSON object that setFault takes.
        ASSERT_TRUE(server_->setFault("/Test.php", QJsonDocument::fromJson(fault).object()));
        _McqTestScreenState* state = play("Polity 1", kSeries);
        EXPECT_EQ(order(state->questions()), QStringList({"1"})) << fault;
        // The player is popped and the event loop runs briefly, so the old screen is gone before
        // the next case pushes another.
        navigator_->pop();
        lumi_test::spinFor(20);
    }
}

// One byte a second keeps the connection alive, so only the fetch's own time limit ends it. The
// stored copy must then be played and left unchanged.
TEST_F(Player, SlowServerPlaysTheStoredCopyAndLeavesItAsItWas) {
    mcqs_test::store({question("1", "Polity 1", kSeries, "Indian Polity"),
                      question("2", "Polity 1", kSeries, "Indian Polity")});
    // Takes full copies of every stored test, so each field can be compared after the fetch.
    const auto storedTests = [this] {
        std::vector<lumi::Test> all;
        for (const store::Value& value : tests().values()) {
            all.push_back(*value.toRecordAs<lumi::Test>());
        }
        return all;
    };
    const std::vector<lumi::Test> before = storedTests();
    // A byte a second keeps every silence short; the fetch's own limit still ends it.
    ASSERT_TRUE(server_->setFault("/Test.php", {{"trickleBytesPerSecond", 1}}));
    _McqTestScreenState* state = play("Polity 1", kSeries);
    ASSERT_EQ(state->phase(), _McqTestScreenState::Phase::running);
    EXPECT_EQ(order(state->questions()), QStringList({"1", "2"}));
    // The request was made once, even though it never completed.
    EXPECT_EQ(server_->received("/Test.php").size(), 1);
    const std::vector<lumi::Test> after = storedTests();
    ASSERT_EQ(after.size(), before.size());
    // The count and every record match position by position, so no partial write happened.
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_TRUE(after[i].sameFields(before[i])) << i;
    }
}

TEST_F(Player, BrokenTestReplyLeavesTheStoredTestWholeAndPlaysIt) {
    // The stored copy, newest year first as it is played from the store, beside another test.
    mcqs_test::store({question("1", "Polity 1", kSeries, "Indian Polity", 2, "2021"),
                      question("2", "Polity 1", kSeries, "Indian Polity", 3, "2020"),
                      question("3", "Polity 1", kSeries, "Indian Polity", 1, "2019"),
                      question("4", "Polity 2", kSeries, "Indian Polity")});
    // These keys later prove that no record was removed or added.
    const std::vector<store::Key> storedKeys = tests().keys();
    // Builds a valid reply question with an empty Year. Each case below breaks question 31 alone.
    const auto object = [](const char* qno) {
        return QJsonObject{{"Qno", qno},        {"Year", ""},         {"Sub", "Indian Polity"},
                           {"Topic", "Basics"}, {"Test", "Polity 1"}, {"Q", QString("Q") + qno},
                           {"O1", "a"},         {"O2", "b"},          {"O3", "c"},
                           {"O4", "d"},         {"CO", "b"},          {"Type", "Test Series"}};
    };
    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> breakIt;
    };
    // The four breakages are: all options removed, one option null, an answer that matches none of
    // the four options, and question text made only of spaces.
    const Case cases[] = {
        {"options missing",
         [](QJsonObject& q) {
             for (const char* key : {"O1", "O2", "O3", "O4"}) {
                 q.remove(key);
             }
         }},
        {"one option null", [](QJsonObject& q) { q["O3"] = QJsonValue(); }},
        {"answer not an option", [](QJsonObject& q) { q["CO"] = "e"; }},
        {"no question text", [](QJsonObject& q) { q["Q"] = "   "; }},
    };
    for (const Case& c : cases) {
        // Adds the case name to any failure inside this iteration.
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server_->reset());
        QJsonObject broken = object("31");
        c.breakIt(broken);
        // The broken question sits between two valid ones. The test expects the whole reply to be
        // rejected, not just the broken question dropped.
        serve(QJsonArray{object("30"), broken, object("32")});
        _McqTestScreenState* state = play("Polity 1", kSeries);
        ASSERT_EQ(state->phase(), _McqTestScreenState::Phase::running);
        EXPECT_EQ(server_->received("/Test.php").size(), 1);
        // The stored years 2021, 2020 and 2019 give the play order 1, 2, 3, and the shown text is
        // the stored question's, not the reply's.
        EXPECT_EQ(order(state->questions()), QStringList({"1", "2", "3"}));
        EXPECT_EQ(state->header()->positionText(), "Q. 1 / 3");
        EXPECT_TRUE(shownQuestion(state).contains("Q. Question 1"));
        QStringList shownOptions;
        for (const mcq::OptionCard* card : state->optionCards()) {
            shownOptions << card->text();
        }
        EXPECT_EQ(shownOptions, QStringList({"1 a", "1 b", "1 c", "1 d"}));
        // Clicking the second card records that option's text, "1 b", as the answer to the first
        // question.
        click(state->optionCards()[1]);
        EXPECT_EQ(state->session()->answers()[0], "1 b");
        // Nothing was cleared or added.
        EXPECT_EQ(tests().keys(), storedKeys);
        navigator_->pop();
        lumi_test::spinFor(20);
    }

    // A reply that can be played replaces the stored copy of that test alone.
    ASSERT_TRUE(server_->reset());
    // Two valid questions: the reply is accepted and replaces only the Polity 1 records.
    serve(QJsonArray{object("30"), object("31")});
    _McqTestScreenState* state = play("Polity 1", kSeries);
    EXPECT_EQ(order(state->questions()), QStringList({"30", "31"}));
    QStringList stored;
    for (const store::Value& value : tests().values()) {
        const auto test = value.toRecordAs<lumi::Test>();
        // option2 shows where a record came from: "4 b" is the stored Polity 2 question, and "b"
        // is from the reply.
        stored << test->questionNumber + "/" + test->testName + "/" + test->option2;
    }
    EXPECT_EQ(stored, QStringList({"4/Polity 2/4 b", "30/Polity 1/b", "31/Polity 1/b"}));
}

// Ten questions show 12:00 (72 s each). A test named Csat Mock, or one of subject CSAT Passages,
// shows 15:00 for the same count. Fifty questions at 72 s make 3600 s, shown as 1:00:00.
TEST_F(Player, CountdownStartsFromTheTestsLength) {
    struct Case {
        const char* name;
        int count;
        const char* subject;
        const char* shown;
    };
    const Case cases[] = {
        {"Polity 1", 10, "Indian Polity", "12:00"},
        {"Csat Mock", 10, "Indian Polity", "15:00"},
        {"Passages 1", 10, "CSAT Passages", "15:00"},
        {"Full Length", 50, "Indian Polity", "1:00:00"},
    };
    for (const Case& c : cases) {
        // The questions are passed in, so each case sets its own count and subject.
        _McqTestScreenState* state = play(c.name, kSeries, maps(c.count, c.subject));
        EXPECT_EQ(state->header()->timeText().toStdString(), c.shown) << c.name;
        navigator_->pop();
        lumi_test::spinFor(20);
    }
}

TEST_F(Player, CountdownFollowsTheClockAndSubmitsAfterZero) {
    // One question gives a 72 s countdown, shown as 01:12. The countdown reads the clock now_,
    // which the test moves by hand.
    _McqTestScreenState* state = play("Polity 1", kSeries, maps(1));
    const auto shows = [state](const char* text) {
        return mcqs_test::waitUntil([&] { return state->header()->timeText() == text; }, 3000);
    };
    EXPECT_EQ(state->header()->timeText(), "01:12");
    // One second on the clock shows 01:11 once the next tick has run.
    now_ += 1000;
    EXPECT_TRUE(shows("01:11"));
    // A stalled event loop loses no time: the next tick shows what the clock says.
    now_ += 30500;
    EXPECT_TRUE(shows("00:41"));
    // Answers the only question with its second option, so the attempt records "2" for question 1.
    state->_selectAnswer("1 b");
    // 72.5 s have now passed. The display holds 00:00, and the next check shows nothing is
    // submitted yet.
    now_ += 41000;
    EXPECT_TRUE(shows("00:00"));
    lumi_test::spinFor(1200);
    EXPECT_TRUE(attempts().isEmpty());  // zero is shown for its second first
    // One more second on the clock brings the submission and the results screen.
    now_ += 1000;
    ASSERT_TRUE(waitForTop<TestResultsScreen>());
    ASSERT_EQ(attempts().length(), 1);
    const auto attempt = attempts().values()[0].toRecordAs<TestResult>();
    EXPECT_EQ(attempt->options, TestResult::Options({{"1", "2"}}));
}

// Across three questions: Previous is disabled on the first, Clear shows only while an answer is
// set, and Next becomes Review on the last.
TEST_F(Player, AnsweringAndMoving) {
    _McqTestScreenState* state = play("Polity 1", kSeries, maps(3));
    EXPECT_FALSE(state->previousButton()->isEnabled());
    EXPECT_FALSE(state->clearButton()->isVisible());
    EXPECT_EQ(state->nextButton()->text(), "Next");
    EXPECT_EQ(state->header()->positionText(), "Q. 1 / 3");

    // The third card records "1 c" and is the only card checked.
    click(state->optionCards()[2]);
    EXPECT_TRUE(state->optionCards()[2]->isChecked());
    EXPECT_FALSE(state->optionCards()[1]->isChecked());
    EXPECT_EQ(state->session()->answers()[0], "1 c");
    EXPECT_TRUE(state->clearButton()->isVisible());
    // Clear empties the answer, hides itself and unchecks the card.
    click(state->clearButton());
    EXPECT_EQ(state->session()->answers()[0], "");
    EXPECT_FALSE(state->clearButton()->isVisible());
    EXPECT_FALSE(state->optionCards()[2]->isChecked());

    click(state->nextButton());
    EXPECT_EQ(state->header()->positionText(), "Q. 2 / 3");
    EXPECT_TRUE(state->previousButton()->isEnabled());
    click(state->nextButton());
    EXPECT_EQ(state->nextButton()->text(), "Review");
    EXPECT_FALSE(state->paletteOpen());
    // On the last question, Review opens the palette instead of moving on.
    click(state->nextButton());
    EXPECT_TRUE(state->paletteOpen());
    EXPECT_TRUE(state->sidebar()->isVisible());
    // Previous still works with the palette open, going from the third question to the second.
    click(state->previousButton());
    EXPECT_EQ(state->header()->positionText(), "Q. 2 / 3");
}

TEST_F(Player, PaletteCountsColoursAndCells) {
    using namespace lumi::mcq_colour;
    _McqTestScreenState* state = play("Polity 1", kSeries, maps(5));
    click(state->paletteToggle());
    ASSERT_TRUE(state->sidebar()->isVisible());
    TestSidebar* palette = state->sidebar();
    // At the start the current Q1 counts as Skipped and the other four as Left. Later the counts
    // overlap: Left counts questions never visited, so the answered Q3 is both Attempted and Left,
    // giving 2 + 1 + 3 = 6 for five questions.
    EXPECT_EQ(palette->legendTexts(), QStringList({"Attempted: 0", "Skipped: 1", "Left: 4"}));
    // Size and place: 15 % of the window wide, 75 % high, centred at the right edge.
    EXPECT_EQ(palette->width(), 150);
    EXPECT_EQ(palette->height(), 540);
    // right() is the last pixel column, so width − 1 means the palette is flush with the parent's
    // right edge.
    EXPECT_EQ(palette->geometry().right(), palette->parentWidget()->width() - 1);
    // right() = left − 9 leaves a gap of 8 px between the toggle and the palette.
    EXPECT_EQ(state->paletteToggle()->geometry().right(), palette->geometry().left() - 9);

    click(state->optionCards()[0]);         // Q1 answered
    click(palette->cell(3));                // Q4 visited through the palette
    state->_previousQuestion();             // Q3: current but never marked visited
    click(state->optionCards()[1]);         // Q3 answered
    EXPECT_EQ(palette->legendTexts(), QStringList({"Attempted: 2", "Skipped: 1", "Left: 3"}));
    // The current Q3 is blue with a border even though it is answered. Answered Q1 is green, Q4
    // (visited, unanswered) is amber with a black label, and the untouched Q5 is grey.
    EXPECT_EQ(palette->cell(2)->look().background, rgb(blue800));  // current
    EXPECT_TRUE(palette->cell(2)->look().border);
    EXPECT_EQ(palette->cell(0)->look().background, rgb(green));
    EXPECT_EQ(palette->cell(3)->look().background, rgb(amber300));
    EXPECT_EQ(palette->cell(3)->look().label, rgb(black));
    EXPECT_EQ(palette->cell(4)->look().background, rgb(grey300));
    EXPECT_EQ(palette->cell(4)->text(), "Q5");

    // Closing the palette moves the toggle back to 8 px from the right edge.
    click(state->paletteToggle());
    EXPECT_FALSE(state->sidebar()->isVisible());
    EXPECT_EQ(state->paletteToggle()->geometry().right(),
              state->paletteToggle()->parentWidget()->width() - 9);
}

TEST_F(Player, TheQuestionAndItsOptionsStayClearOfThePaletteButton) {
    // longLines(3) gives long text. The callback lets the helper open the palette by clicking its
    // toggle.
    _McqTestScreenState* state = play("Polity 1", kSeries, longLines(3));
    expectTextClearOfThePanelButton(*navigator_, state->questionCard()->parentWidget(),
                                    state->paletteToggle(), state->sidebar(),
                                    [&] { click(state->paletteToggle()); });
}

TEST_F(Player, TheCancelDialogAnswers) {
    _McqTestScreenState* state = play("Polity 1", kSeries, maps(3));
    // The first three ways dismiss the dialog and keep the player with its timer running. Only
    // "Quit Test" leaves.
    struct Case {
        const char* how;  // a button, "outside" or "escape"
        bool leaves;
    };
    const Case cases[] = {{"Close Dialog", false}, {"outside", false}, {"escape", false},
                          {"Quit Test", true}};
    for (const Case& c : cases) {
        // Each iteration opens a new dialog from the back button.
        click(state->header()->backButton());
        ScreenDialog* dialog = state->cancelDialog();
        ASSERT_NE(dialog, nullptr) << c.how;
        ASSERT_TRUE(mcqs_test::waitUntil([&] { return dialog->isVisible(); }, 3000));
        EXPECT_EQ(dialog->windowTitle(), "Cancel Test");
        const QString how = QString::fromLatin1(c.how);
        if (how == "outside") {
            // Clicks near the dialog's top-left corner, which this case treats as outside the
            // card.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        } else if (how == "escape") {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            tapDialog(dialog, how);
        }
        // Waits for either the dialog or the screen to go. The result is not asserted, because
        // which one happens depends on the case.
        mcqs_test::waitUntil([&] { return state->cancelDialog() == nullptr || screen_.isNull(); },
                             3000);
        lumi_test::spinFor(50);
        if (c.leaves) {
            EXPECT_TRUE(waitGone(screen_.data())) << c.how;
            EXPECT_EQ(top(), opener_);
        } else {
            // Later cases reuse state, so the player must still be alive here.
            ASSERT_FALSE(screen_.isNull()) << c.how;
            EXPECT_EQ(top(), screen_.data()) << c.how;
            EXPECT_TRUE(state->timerRunning()) << c.how;
        }
    }
    EXPECT_TRUE(attempts().isEmpty());  // quitting stores nothing

    // The system back asks the same question.
    _McqTestScreenState* again = play("Polity 1", kSeries, maps(3));
    // Escape on a focused option card acts as the system back. It must open the cancel dialog and
    // leave the player on top.
    again->optionCards()[0]->setFocus();
    QTest::keyClick(again->optionCards()[0], Qt::Key_Escape);
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return again->cancelDialog() != nullptr; }, 3000));
    EXPECT_EQ(top(), screen_.data());
}

}  // namespace
