// The player's rules without widgets: the countdown, the year order, the options map of an
// attempt, the palette's counts and colours, the results, the explanation marks and which
// questions of a server's reply can be played.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "mcqs/mcq_colours.h"
#include "mcqs/playable_question.h"
#include "mcqs/test_session.h"

namespace {

using namespace lumi;
using namespace lumi::player;

// A question with options A to D and answer B unless told otherwise; year and subject default to
// empty.
QuestionMap question(QString number, QString year = {}, QString subject = {},
                     QString answer = QStringLiteral("B")) {
    QuestionMap map;
    map.questionNumber = std::move(number);
    map.year = std::move(year);
    map.subject = std::move(subject);
    map.options = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                   QStringLiteral("D")};
    map.answer = std::move(answer);
    return map;
}

// n questions numbered from 1, without a year and sharing one subject.
QuestionMaps questions(int n, QString subject = QStringLiteral("Geography")) {
    QuestionMaps all;
    for (int i = 0; i < n; ++i) {
        all.append(question(QString::number(i + 1), {}, subject));
    }
    return all;
}

TEST(Countdown, StartsAtTheTimeOfTheTestAndShowsHoursFromAnHourOn) {
    struct Case {
        const char* testName;
        int count;
        const char* subject;
        const char* shown;
    };
    // Ten Polity questions show 12:00, so 72 s each, while a test name containing CSAT in any
    // case, or the exact subject CSAT Passages or CSAT Maths and Reasoning, gets 90 s, 15:00 for
    // ten.
    const Case cases[] = {
        {"Polity Test 1", 10, "Indian Polity", "12:00"},
        {"CSAT Practice 2", 10, "Geography", "15:00"},
        {"mock csat", 10, "Geography", "15:00"},
        {"Passage Set 1", 10, "CSAT Passages", "15:00"},
        {"Numbers 1", 10, "CSAT Maths and Reasoning", "15:00"},
        {"Passage Set 1", 10, "CSAT passages", "12:00"},  // the subject must match exactly
        {"Polity Test 1", 1, "Indian Polity", "01:12"},
        {"Full Length 1", 49, "Indian Polity", "58:48"},
        {"Full Length 1", 50, "Indian Polity", "1:00:00"},
        {"Full Length 1", 100, "Indian Polity", "2:00:00"},
        {"CSAT Full 1", 40, "CSAT Passages", "1:00:00"},
        {"CSAT Full 1", 80, "CSAT Passages", "2:00:00"},
    };
    for (const Case& c : cases) {
        const QuestionMaps all = questions(c.count, QString::fromLatin1(c.subject));
        // Cast to qint64 before multiplying, so the product is computed in 64 bits.
        const qint64 total =
            qint64(secondsPerQuestion(QString::fromLatin1(c.testName), all)) * all.size();
        // 49 × 72 = 3528 s shows 58:48, while 50 × 72 = 3600 s reaches the hour form 1:00:00, as
        // do 40 CSAT questions at 90 s.
        EXPECT_EQ(formatRemaining(total).toStdString(), c.shown) << c.testName << " " << c.count;
    }
    // Under an hour the text is zero-padded minutes and seconds; from an hour on, unpadded hours
    // come first; a negative remainder shows 00:00.
    EXPECT_EQ(formatRemaining(0), QStringLiteral("00:00"));
    EXPECT_EQ(formatRemaining(3599), QStringLiteral("59:59"));
    EXPECT_EQ(formatRemaining(3661), QStringLiteral("1:01:01"));
    EXPECT_EQ(formatRemaining(-5), QStringLiteral("00:00"));
}

TEST(YearOrder, NewestFirstWithoutAYearLastAndTiesInTheirOrder) {
    QuestionMaps all{question("1", "2019"), question("2", "2021"), question("3", ""),
                     question("4", "2020"), question("5", "2020"), question("6", "19x"),
                     question("7", "2021")};
    sortQuestionsByYear(all);
    QStringList order;
    for (const QuestionMap& q : all) {
        order << q.questionNumber;
    }
    // 2021 comes first with 2 before 7 as stored, then 2020 with 4 before 5, then 2019; the empty
    // year and 19x, which is no number, go last in their stored order.
    EXPECT_EQ(order, QStringList({"2", "7", "4", "5", "1", "3", "6"}));
}

TEST(OptionsMap, PositionsInPlayOrder) {
    QuestionMaps all{question("12"), question("13"), question("14")};
    // Each entry is the 1-based position of the chosen text among the options, 0 when nothing is
    // chosen: C gives 3 and A gives 1.
    const TestResult::Options options = optionsMap(all, {"", "C", "A"});
    const TestResult::Options expected{{"12", "0"}, {"13", "3"}, {"14", "1"}};
    EXPECT_EQ(options, expected);
}

TEST(OptionsMap, RepeatedNumbersAndUnknownTexts) {
    QuestionMap same = question("12");
    same.options = {"A", "A", "C", "D"};  // the first equal option counts
    QuestionMaps all{question("12"), question("13"), same, question("15")};
    // Question 12 appears twice and its value 1 comes from the later entry, where A is the first
    // of two equal options; a text matching no option gives 0 for question 15.
    const TestResult::Options options = optionsMap(all, {"B", "D", "A", "not an option"});
    const TestResult::Options expected{{"12", "1"}, {"13", "4"}, {"15", "0"}};
    EXPECT_EQ(options, expected);
}

TEST(Session, MovingMarksVisitedOnlyForwardAndByTheCells) {
    // A new session stands on question 0, which is already visited.
    TestSession session(5);
    EXPECT_EQ(session.visited(), std::vector<bool>({true, false, false, false, false}));
    EXPECT_TRUE(session.next());
    EXPECT_TRUE(session.next());
    EXPECT_TRUE(session.previous());
    EXPECT_EQ(session.current(), 1);
    // Jumping to 4 marks it visited and passes over 3, which stays unvisited; next on the last
    // question returns false.
    session.jumpTo(4);
    EXPECT_TRUE(session.isLast());
    EXPECT_FALSE(session.next());
    EXPECT_EQ(session.visited(), std::vector<bool>({true, true, true, false, true}));
}

TEST(Palette, CountsFollowAnswersAndVisits) {
    // A question reached only by "Previous" and answered counts as attempted and left.
    const QStringList answers{"A", "", "", "C", ""};
    const std::vector<bool> visited{true, true, false, false, false};
    // Indexes 0 and 3 are answered, giving 2 attempted; index 1 is visited without an answer, the
    // one skipped; indexes 2, 3 and 4 were never visited, the 3 left.
    const PaletteCounts counts = paletteCounts(answers, visited);
    EXPECT_EQ(counts.attempted, 2);
    EXPECT_EQ(counts.skipped, 1);
    EXPECT_EQ(counts.left, 3);
}

TEST(Palette, CellColoursTakeTheFirstRuleThatApplies) {
    using namespace lumi::mcq_colour;
    const QStringList answers{"A", "A", "", ""};
    const std::vector<bool> visited{true, true, true, false};
    struct Case {
        int index;
        bool dark;
        QRgb background;
        QRgb label;
        bool bold;
        bool border;
    };
    // The current index is 0 in every case; cell 1 answered is green, cell 2 visited but
    // unanswered is amber300, cell 3 never visited is grey600 on dark and grey300 on light.
    const Case cases[] = {
        {0, false, blue800, white, true, true},  // current beats answered
        {1, false, green, black, false, false},     {2, true, amber300, black, false, false},
        {3, true, grey600, white, false, false},    {3, false, grey300, black, false, false},
    };
    for (const Case& c : cases) {
        const CellLook look = paletteCellLook(c.index, 0, answers, visited, c.dark);
        EXPECT_EQ(look.background, rgb(c.background)) << c.index;
        EXPECT_EQ(look.label, rgb(c.label)) << c.index;
        EXPECT_EQ(look.bold, c.bold) << c.index;
        EXPECT_EQ(look.border, c.border) << c.index;
    }
}

TEST(Results, CountsAndScore) {
    struct Case {
        int right;
        int wrong;
        int unanswered;
        const char* score;
    };
    // The score adds 2 per right answer and takes 2/3 per wrong one: 4 right and 2 wrong give 8 −
    // 1.33 = 6.67, and 1 right with 3 wrong give 0.00.
    const Case cases[] = {{4, 2, 4, "6.67"}, {0, 0, 10, "0.00"}, {1, 3, 0, "0.00"},
                          {0, 1, 0, "-0.67"}, {10, 0, 0, "20.00"}};
    for (const Case& c : cases) {
        QuestionMaps all;
        QStringList answers;
        // Every question's answer is B, so B answers are right, C answers wrong and empty texts
        // unanswered.
        for (int i = 0; i < c.right; ++i) {
            all.append(question(QString::number(all.size())));
            answers << "B";
        }
        for (int i = 0; i < c.wrong; ++i) {
            all.append(question(QString::number(all.size())));
            answers << "C";
        }
        for (int i = 0; i < c.unanswered; ++i) {
            all.append(question(QString::number(all.size())));
            answers << "";
        }
        const ResultCounts counts = resultCounts(all, answers);
        EXPECT_EQ(counts.total, c.right + c.wrong + c.unanswered);
        EXPECT_EQ(counts.attempted, c.right + c.wrong);
        EXPECT_EQ(counts.correct, c.right);
        EXPECT_EQ(counts.wrong, c.wrong);
        EXPECT_EQ(scoreText(counts.score).toStdString(), c.score);
    }
    // An empty correct text left unanswered is neither right nor wrong.
    const ResultCounts blank = resultCounts({question("1", {}, {}, QString())}, {""});
    EXPECT_EQ(blank.correct + blank.wrong, 0);
}

TEST(Explanation, OptionMarksAndOutcomes) {
    using namespace lumi::mcq_colour;
    // true, true gives a green700 check; true, false a red cancel; false, true a yellow800 check;
    // false, false an empty circle with no valid colour.
    EXPECT_EQ(optionMark(true, true).icon, "check_circle");
    EXPECT_EQ(optionMark(true, true).colour, rgb(green700));
    EXPECT_EQ(optionMark(true, false).icon, "cancel");
    EXPECT_EQ(optionMark(true, false).colour, rgb(red));
    EXPECT_EQ(optionMark(false, true).icon, "check_circle");
    EXPECT_EQ(optionMark(false, true).colour, rgb(yellow800));
    EXPECT_EQ(optionMark(false, false).icon, "radio_button_unchecked");
    EXPECT_FALSE(optionMark(false, false).colour.isValid());

    // An empty choice is skipped; otherwise the choice is right only when it equals the answer.
    EXPECT_EQ(outcomeOf("", "B"), Outcome::skipped);
    EXPECT_EQ(outcomeOf("B", "B"), Outcome::right);
    EXPECT_EQ(outcomeOf("C", "B"), Outcome::wrong);
    // Skipped outcomes use the same greys as a never-visited palette cell.
    EXPECT_EQ(outcomeColour(Outcome::skipped, true), rgb(grey600));
    EXPECT_EQ(outcomeColour(Outcome::skipped, false), rgb(grey300));
}

TEST(PlayableQuestion, NeedsATextFourOptionsAndAnAnswerAmongThem) {
    struct Case {
        const char* object;  // a question object of the server
        bool playable;
    };
    // Playable needs a non-blank Q, four non-blank options O1 to O4 and a CO equal to one option's
    // text.
    const Case cases[] = {
        {R"({"Q": "Capital?", "O1": "a", "O2": "b", "O3": "c", "O4": "d", "CO": "b"})", true},
        {R"({"Q": "Capital?", "O1": "a", "O2": "b", "O3": "c", "O4": "d", "CO": "d"})", true},
        // Numbers reach the player as text, and so do options written as numbers.
        {R"({"Q": "Sum?", "O1": 1, "O2": 2, "O3": 3, "O4": 4, "CO": "3"})", true},
        // Two equal options are still four texts to choose from.
        {R"({"Q": "Capital?", "O1": "a", "O2": "a", "O3": "c", "O4": "d", "CO": "a"})", true},
        {R"({"Q": "Capital?", "CO": "b"})", false},
        {R"({"Q": "Capital?", "O1": "a", "O2": "b", "O3": "c", "CO": "b"})", false},
        {R"({"Q": "Capital?", "O1": "a", "O2": null, "O3": "c", "O4": "d", "CO": "a"})", false},
        {R"({"Q": "Capital?", "O1": "a", "O2": "  ", "O3": "c", "O4": "d", "CO": "a"})", false},
        {R"({"O1": "a", "O2": "b", "O3": "c", "O4": "d", "CO": "b"})", false},
        {R"({"Q": " ", "O1": "a", "O2": "b", "O3": "c", "O4": "d", "CO": "b"})", false},
        {R"({"Q": "Capital?", "O1": "a", "O2": "b", "O3": "c", "O4": "d"})", false},
        {R"({"Q": "Capital?", "O1": "a", "O2": "b", "O3": "c", "O4": "d", "CO": "e"})", false},
        {R"({"Q": "Capital?", "O1": "ab", "O2": "b", "O3": "c", "O4": "d", "CO": "a"})", false},
        {R"({"Q": "Capital?", "O1": "a", "O2": "b", "O3": "c", "O4": "d", "CO": "B"})", false},
    };
    for (const Case& c : cases) {
        // The server object is first turned into a question map, numbers becoming text; CO must
        // match an option exactly, so B against b fails and a against ab fails.
        const QuestionMap map = questionMapFromServer(QJsonDocument::fromJson(c.object).object());
        EXPECT_EQ(isPlayableQuestion(map.question, map.options, map.answer), c.playable)
            << c.object;
    }
}

}  // namespace
