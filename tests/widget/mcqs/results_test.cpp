// The results screen and the explanation viewer as the candidate reads them.
#include <QFrame>
#include <QImage>
#include <QLabel>

#include <algorithm>

#include "mcqs/explanation_screen.h"
#include "mcqs/explanation_sidebar.h"
#include "mcqs/mcq_colours.h"
#include "mcqs/player_widgets.h"
#include "mcqs/test_results_screen.h"
#include "player_fixture.h"

namespace {

using namespace player_test;
using namespace lumi::mcq_colour;
using mcqs_test::run;

// Ten questions: 4 right, 2 wrong, 4 unanswered, in that order.
QStringList mixedAnswers() {
    // Each answer is an option's text, as the cards show it. "1 b" is question 1's second option.
    return {"1 b", "2 b", "3 b", "4 b", "5 a", "6 d", "", "", "", ""};
}

// Pushes results and explanation screens built directly from the given questions and answers.
class Results : public PlayerFixture {
  protected:
    // Waits until the view has content, so the rows below can be found.
    TestResultsScreen* showResults(const QuestionMaps& questions, const QStringList& answers) {
        auto* results = new TestResultsScreen(questions, answers, kSeries);
        navigator_->push(results);
        EXPECT_TRUE(mcqs_test::waitUntil([&] { return results->view()->content() != nullptr; }));
        return results;
    }
    // Rows are found by the object name "resultRow:" plus the label. A missing row gives "<no
    // row>", so the comparison fails with a readable value instead of dereferencing null.
    static QString valueOf(TestResultsScreen* results, const QString& label) {
        auto* row = results->findChild<QWidget*>("resultRow:" + label);
        return row ? row->findChild<QLabel*>("value")->text() : QString("<no row>");
    }
    ExplanationScreen* showExplanations(const QuestionMaps& questions, const QStringList& answers,
                                        const QString& type = kSeries) {
        auto* screen = new ExplanationScreen(questions, answers, type);
        navigator_->push(screen);
        // Waits for the header, which the checks below use.
        EXPECT_TRUE(mcqs_test::waitUntil([&] { return screen->header() != nullptr; }));
        return screen;
    }
};

TEST_F(Results, CountsAndScores) {
    struct Case {
        QStringList answers;
        const char* attempted;
        const char* correct;
        const char* wrong;
        const char* score;
    };
    // Each right answer is worth 2 and each wrong one −2/3. For 4 right and 2 wrong: 8 − 1.33 =
    // 6.67. For 1 right and 3 wrong: 2 − 2 = 0.00. For 1 wrong alone: −0.67.
    const Case cases[] = {
        {mixedAnswers(), "6", "4", "2", "6.67"},
        {{"", "", "", ""}, "0", "0", "0", "0.00"},
        {{"1 b", "2 a", "3 a", "4 a"}, "4", "1", "3", "0.00"},
        {{"1 c"}, "1", "0", "1", "-0.67"},
    };
    for (const Case& c : cases) {
        TestResultsScreen* results = showResults(maps(c.answers.size()), c.answers);
        SCOPED_TRACE(c.score);
        EXPECT_EQ(valueOf(results, "Total Questions:"), QString::number(c.answers.size()));
        EXPECT_EQ(valueOf(results, "Attempted Questions:").toStdString(), c.attempted);
        EXPECT_EQ(valueOf(results, "Correct Answers:").toStdString(), c.correct);
        EXPECT_EQ(valueOf(results, "Wrong Answers:").toStdString(), c.wrong);
        EXPECT_EQ(valueOf(results, "Score:").toStdString(), c.score);
        // The value's colour is read from its "valueColour" property, not from the pixels.
        auto* correct = results->findChild<QWidget*>("resultRow:Correct Answers:")
                            ->findChild<QLabel*>("value");
        EXPECT_EQ(correct->property("valueColour").value<QColor>(), rgb(green));
        // Each case pops its screen and lets the event loop run before the next one is pushed.
        navigator_->pop();
        lumi_test::spinFor(20);
    }
}

TEST_F(Results, QuitAsksFirstAndTheButtonsLeadOn) {
    TestResultsScreen* results = showResults(maps(10), mixedAnswers());
    QPointer<TestResultsScreen> guard(results);
    // The one on display; an answered one may linger hidden until it is deleted.
    const auto dialog = [&]() -> ScreenDialog* {
        for (auto* shown : results->findChildren<ScreenDialog*>("quitTestDialog")) {
            if (shown->isVisible()) {
                return shown;
            }
        }
        return nullptr;
    };

    // The back arrow asks; "Close Dialog" keeps the results.
    auto* bar = results->findChild<engine::AppBar*>();
    ASSERT_NE(bar, nullptr);
    // The app bar's back arrow asks before leaving the results.
    click(bar->backButton());
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->windowTitle(), "Quit Test");
    {
        // The screen shows dimmed beside the card, not covered in the card's colour.
        lumi_test::spinFor(50);
        // Grabs the window and compares a corner pixel with one 8 px inside the card. If they
        // differ, the dimmed screen does not take the card's colour.
        const QImage seen = results->window()->grab().toImage();
        QFrame* card = dialog()->card();
        const QPoint inCard = card->mapTo(results->window(), QPoint(8, card->height() / 2));
        EXPECT_NE(seen.pixelColor(4, seen.height() - 4), seen.pixelColor(inCard));
    }
    // "Close Dialog" keeps the results on top.
    tapDialog(dialog(), "Close Dialog");
    lumi_test::spinFor(50);
    EXPECT_EQ(top(), results);

    // So does the system back, and "Quit Test" goes back to the opener.
    results->setFocus();
    // Escape on the focused results screen acts as the system back and must ask the same question.
    QTest::keyClick(results, Qt::Key_Escape);
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return dialog() != nullptr; }));
    tapDialog(dialog(), "Quit Test");
    // guard is a QPointer, so it turns null once the screen is deleted.
    ASSERT_TRUE(waitGone(guard.data()));
    EXPECT_EQ(top(), opener_);

    // "Check Explanations" opens the viewer on top; "Take Another Test" leaves.
    results = showResults(maps(10), mixedAnswers());
    // guard now watches the new results screen.
    guard = results;
    click(results->findChild<QWidget*>("button:Check Explanations"));
    ASSERT_NE(waitForTop<ExplanationScreen>(3000), nullptr);
    // Popping the viewer returns to the results, whose buttons are used next.
    navigator_->pop();
    lumi_test::spinFor(20);
    click(results->findChild<QWidget*>("button:Take Another Test"));
    ASSERT_TRUE(waitGone(guard.data()));
    EXPECT_EQ(top(), opener_);
}

TEST_F(Results, ExplanationMarksEachOptionAndTheOutcome) {
    ExplanationScreen* screen = showExplanations(maps(10), mixedAnswers());
    struct Case {
        int index;
        const char* status;
        QRgb statusColour;
        // Each option's mark: icon and colour (0: the default).
        std::array<std::pair<const char*, QRgb>, 4> marks;
    };
    // Question 1 (answered b, right) marks only option 2, in green. Question 5 (answered a, wrong)
    // marks option 1 in red and the correct option 2 in yellow. Question 8 (unanswered) marks the
    // correct option in yellow.
    const Case cases[] = {
        {0, "Right", green800,
         {{{"radio_button_unchecked", 0}, {"check_circle", green700},
           {"radio_button_unchecked", 0}, {"radio_button_unchecked", 0}}}},
        {4, "Wrong", red800,
         {{{"cancel", red}, {"check_circle", yellow800}, {"radio_button_unchecked", 0},
           {"radio_button_unchecked", 0}}}},
        {7, "Skipped", grey600,
         {{{"radio_button_unchecked", 0}, {"check_circle", yellow800},
           {"radio_button_unchecked", 0}, {"radio_button_unchecked", 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        screen->showQuestion(c.index);
        EXPECT_EQ(screen->header()->statusText().toStdString(), c.status);
        EXPECT_EQ(screen->header()->statusColour(), rgb(c.statusColour));
        EXPECT_EQ(screen->header()->positionText(), QString("Q. %1 / 10").arg(c.index + 1));
        const QList<mcq::OptionCard*> options = screen->optionCards();
        ASSERT_EQ(options.size(), 4);
        for (int o = 0; o < 4; ++o) {
            EXPECT_EQ(options[o]->markIcon().toStdString(), c.marks[o].first) << o;
            // 0 in the table means no colour, which is compared against an invalid QColor.
            const QColor expected = c.marks[o].second ? rgb(c.marks[o].second) : QColor();
            EXPECT_EQ(options[o]->markColour(), expected) << o;
        }
        // Each question's explanation carries "Because " and its number.
        EXPECT_TRUE(screen->explanationCard()->label()->text().contains(
            QString("Because %1").arg(c.index + 1)));
    }
}

TEST_F(Results, ExplanationKeepsTheLineBreaksOfQuestionAndExplanation) {
    QuestionMaps questions = maps(1);
    questions[0].question = "Consider the following statements:\n1. One.\n2. Two.";
    questions[0].explanation = "Statement 1 is right.\nStatement 2 is wrong.";
    ExplanationScreen* screen = showExplanations(questions, {"1 b"});
    // The question has two breaks (3 lines) and the explanation one (2 lines). Only the
    // explanation contains "Statement".
    for (QLabel* label : {screen->questionCard()->label(), screen->explanationCard()->label()}) {
        // Wide enough for each line alone: one line per break and one more.
        const int lines = label->text().contains("Statement") ? 2 : 3;
        // At 900 px each line fits alone. So a height below lines × line spacing would mean the
        // breaks were lost.
        EXPECT_GE(label->heightForWidth(900), lines * label->fontMetrics().lineSpacing())
            << label->text().toStdString();
    }
}

TEST_F(Results, ExplanationPanelNavigationAndYear) {
    ExplanationScreen* screen = showExplanations(maps(10), mixedAnswers());
    EXPECT_FALSE(screen->previousButton()->isEnabled());
    EXPECT_TRUE(screen->nextButton()->isEnabled());
    // A Test Series question shows no year.
    EXPECT_FALSE(screen->questionCard()->label()->text().contains("(2020)"));

    click(screen->sidebarToggle());
    ExplanationSidebar* panel = screen->sidebar();
    ASSERT_TRUE(panel->isVisible());
    // The counts follow mixedAnswers: 4 right, 2 wrong, 4 unanswered.
    EXPECT_EQ(panel->legendTexts(), QStringList({"Right: 4", "Wrong: 2", "Skipped: 4"}));
    EXPECT_EQ(panel->_getCategoryCounts().value("Skipped"), 4);
    EXPECT_EQ(panel->width(), 150);
    // Cell 0 is right, cell 5 is wrong and cell 9 is unanswered.
    EXPECT_EQ(panel->cell(0)->colour(), rgb(green400));
    EXPECT_EQ(panel->cell(5)->colour(), rgb(redAccent200));
    EXPECT_EQ(panel->cell(9)->colour(), rgb(grey300));
    EXPECT_TRUE(panel->cell(0)->isCurrent());
    // Jumping to the last cell moves to question 10, so Next becomes disabled.
    click(panel->cell(9));
    EXPECT_EQ(screen->currentIndex(), 9);
    EXPECT_TRUE(panel->cell(9)->isCurrent());
    // The current cell's lower half is its outcome's light grey: the label's ink there is black.
    EXPECT_EQ(panel->cell(9)->labelColour(), rgb(black));
    EXPECT_EQ(panel->cell(1)->labelColour(), rgb(black));
    EXPECT_FALSE(screen->nextButton()->isEnabled());
    EXPECT_TRUE(screen->previousButton()->isEnabled());
    click(screen->previousButton());
    EXPECT_EQ(screen->currentIndex(), 8);
    click(screen->sidebarToggle());
    EXPECT_FALSE(panel->isVisible());

    // A previous-year test shows the year, empty brackets when it has none.
    QuestionMaps pyq = maps(2);
    // The second question has neither a year nor a type.
    pyq[1].year.clear();
    pyq[1].type.reset();
    // The screen is given the type "PYQ", so years are shown.
    ExplanationScreen* years = showExplanations(pyq, {"", ""}, "PYQ");
    EXPECT_TRUE(years->questionCard()->label()->text().contains("(2020)"));
    years->showQuestion(1);
    EXPECT_TRUE(years->questionCard()->label()->text().contains("()"));

    // The system back leaves at once.
    years->header()->backButton()->setFocus();
    QTest::keyClick(years->header()->backButton(), Qt::Key_Escape);
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return top() == screen; }, 3000));
}

TEST_F(Results, ExplanationTextStaysClearOfThePanelButton) {
    ExplanationScreen* screen = showExplanations(longLines(3), {"", "", ""});
    expectTextClearOfThePanelButton(*navigator_, screen->questionCard()->parentWidget(),
                                    screen->sidebarToggle(), screen->sidebar(),
                                    [&] { click(screen->sidebarToggle()); });
}

// The lightest pixel where a widget shows in its window, as the candidate sees it.
int lightestInk(QWidget* widget) {
    // Reads the pixels as drawn in the window, not the widget's own colours.
    const QImage seen = widget->window()->grab().toImage();
    // Gives the widget's rectangle in window coordinates.
    const QRect area(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    // Starts at 0, the darkest lightness, so the result is the maximum over the area.
    int lightest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            lightest = std::max(lightest, seen.pixelColor(x, y).lightness());
        }
    }
    return lightest;
}

TEST_F(Results, RowsReadInTheDarkTheme) {
    // The dark-mode setting is written before the screen is built.
    run(mcqs_test::PlayerStore::instance().settings().put("isDarkMode", true));
    // Under the program's root look, as in the program.
    applyTheme(navigator_.get(), rootTheme(true));
    TestResultsScreen* results = showResults(maps(10), mixedAnswers());
    for (const char* label : {"Total Questions:", "Attempted Questions:", "Score:"}) {
        SCOPED_TRACE(label);
        auto* row = results->findChild<QWidget*>(QString("resultRow:") + label);
        ASSERT_NE(row, nullptr);
        for (QLabel* text : row->findChildren<QLabel*>()) {
            // Lightness runs from 0 to 255. Above 160 means some light ink shows in each label.
            EXPECT_GT(lightestInk(text), 160) << text->text().toStdString();
        }
    }
}

TEST_F(Results, ExplanationInTheDarkTheme) {
    run(mcqs_test::PlayerStore::instance().settings().put("isDarkMode", true));
    ExplanationScreen* screen = showExplanations(maps(3), {"1 b", "", "3 a"});
    EXPECT_TRUE(screen->isDark());
    click(screen->sidebarToggle());
    // In the dark theme an unanswered cell is grey600.
    EXPECT_EQ(screen->sidebar()->cell(1)->colour(), rgb(grey600));
    // White reads at about 3:1 on the wrong answers' light red, black at over 6:1.
    EXPECT_EQ(screen->sidebar()->cell(2)->labelColour(), rgb(black));
    EXPECT_EQ(screen->sidebar()->cell(1)->labelColour(), rgb(white));
    // The explanation page is found by its object name, and its background is compared with the
    // dark colour.
    auto* page = screen->findChild<mcq::OverlayHost*>("explanationContent");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ground(), rgb(explanationDark));
}

}  // namespace
