// The question search: the fast index against a plain transcription of the matching rule on a
// generated bank, the order of the results, the year chips and their arrows, and the screen as
// a candidate types, taps chips, opens a question and refreshes.
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <optional>

#include <QPainter>
#include <QStyleOptionViewItem>

#include "banded_scroll_bar.h"
#include "browsers_fixture.h"
#include "search_screen.h"
#include "search_screen_index.h"
#include "synthetic_bank.h"
#include "widgets/choice_chip.h"

namespace {

using namespace browsers_test;
using lumi::search::SearchIndex;

// The matching rule and the order as plainly as they can be written: the reference the index
// must agree with.
std::vector<TestPtr> plainSearch(const TestList& all, const QString& query,
                                 const QStringList& years) {
    const QString lower = query.toLower();
    std::vector<TestPtr> found;
    for (const TestPtr& t : all) {
        if (t->type != "PYQ") {
            continue;
        }
        const bool text =
            t->question.toLower().contains(lower) || t->answer.toLower().contains(lower) ||
            t->option1.toLower().contains(lower) || t->option2.toLower().contains(lower) ||
            t->option3.toLower().contains(lower) || t->option4.toLower().contains(lower);
        const bool year = years.contains("All Years") || years.contains(t->year);
        if (text && year) {
            found.push_back(t);
            if (found.size() == 100) {
                break;
            }
        }
    }
    auto csat = [](const TestPtr& t) {
        return t->subject == "CSAT Maths and Reasoning" || t->subject == "CSAT Passages";
    };
    std::stable_sort(found.begin(), found.end(), [&](const TestPtr& a, const TestPtr& b) {
        if (csat(a) != csat(b)) {
            return !csat(a);
        }
        const bool qa = a->question.toLower().contains(lower);
        const bool qb = b->question.toLower().contains(lower);
        if (qa != qb) {
            return qa;
        }
        const bool aa = a->answer.toLower().contains(lower);
        const bool ab = b->answer.toLower().contains(lower);
        if (aa != ab) {
            return aa;
        }
        return a->year > b->year;
    });
    return found;
}

TestPtr make(const QString& n, const QString& type, const QString& subject, const QString& year,
             const QString& question, const QString& answer, const QString& other,
             const QString& explanation = QStringLiteral("Explained.")) {
    return std::make_shared<const lumi::Test>(type, subject, "Topic", "Search Test", question, n,
                                              answer, other, other + " two", other + " three",
                                              answer, explanation, year);
}

// The generated bank with a few questions of our own among it: a rare word in three places,
// words only in explanations or only in answers, capitals, and texts beyond ASCII.
TestList generatedBank(int questions) {
    lumi::synthetic::BankSpec spec;
    spec.questions = questions;
    TestList all;
    for (int i = 0; i < questions; ++i) {
        const lumi::synthetic::Question q = lumi::synthetic::question(spec, i);
        all.push_back(std::make_shared<const lumi::Test>(
            q.type, q.subject, q.topic, q.test, q.question, q.questionNumber, q.options[0],
            q.options[1], q.options[2], q.options[3], q.answer, q.explanation, q.year));
        if (i % 997 == 500) {
            const QString n = QString::number(900000 + i);
            all.push_back(make(n, "PYQ", "Indian Polity", "2019", "Which Zamindari SYSTEM?",
                               "Permanent settlement", "ryotwari", "footnoteword only here"));
            all.push_back(make(n + "1", "PYQ", "CSAT Passages", "2021", "Read the passage",
                               "answeronlyword", "İstanbul ü Straße"));
            all.push_back(
                make(n + "2", "Modified PYQ", "Geography", "2019", "Zamindari reworded", "x", "y"));
        }
    }
    return all;
}

TEST(SearchIndexAgainstPlainRule, SameResultsInTheSameOrderOnAGeneratedBank) {
    const TestList bank = generatedBank(6000);
    const std::shared_ptr<const SearchIndex> index = SearchIndex::build(bank);
    const char* queries[] = {
        "zamindari",         // rare word, in questions only
        "ZAMINDARI system",  // upper case
        "the",               // common word
        "a",                 // one letter
        "e",                 // one letter in nearly every field
        "राज्य",              // beyond ASCII
        "₹",                 // one character beyond ASCII
        "“sabha”",           // typographic quotes
        "i̇stanbul",          // the lower case of İ is two code points
        "STRASSE",           // no match: toLower does not fold ß
        "straße",
        "answeronlyword",     // only in an answer (and its option)
        "footnoteword",       // only in an explanation: no match
        "xylophone quartet",  // no match
        "ryotwari",           // only in an option
        "",                   // empty: every question
        " ",
    };
    const QStringList yearChoices[] = {
        {"All Years"}, {"2019"}, {"2021", "1995"}, {"1890"}, {"2019", "All Years"}};
    for (const char* query : queries) {
        for (const QStringList& years : yearChoices) {
            SCOPED_TRACE(std::string(query) + " / " + years.join(",").toStdString());
            const QString q = QString::fromUtf8(query);
            const std::vector<TestPtr> plain = plainSearch(bank, q, years);
            EXPECT_EQ(index->search(q, years), plain);
            // Answered in the field's own turn: the same list when the budget holds, and never
            // a part of it when the budget runs out.
            EXPECT_EQ(index->searchWithin(q, years, std::chrono::seconds(10)), plain);
            const std::optional<std::vector<TestPtr>> rushed =
                index->searchWithin(q, years, std::chrono::microseconds(0));
            if (rushed) {
                EXPECT_EQ(*rushed, plain);
            }
        }
    }
    // A search that reads the whole bank cannot end within no time at all.
    EXPECT_FALSE(
        index->searchWithin("xylophone quartet", {"All Years"}, std::chrono::microseconds(0)));
}

TEST(SearchIndexAgainstPlainRule, LoneSurrogatesAndNulsAreMatchedOnTheTexts) {
    const QString lone = QString(QChar(0xD800)) + "tail";
    TestList bank = {
        make("1", "PYQ", "Geography", "2019", "plain " + lone, "a", "b"),
        make("2", "PYQ", "Geography", "2019", QString("nul") + QChar(u'\0') + "inside", "a", "b"),
        make("3", "PYQ", "Geography", "2018", "tail end", "a", "b"),
    };
    const std::shared_ptr<const SearchIndex> index = SearchIndex::build(bank);
    for (const QString& q :
         {lone, QString("tail"), QString(QChar(u'\0')), QString("?tail"), QString(QChar(0xFFFD))}) {
        SCOPED_TRACE(q.toStdString());
        EXPECT_EQ(index->search(q, {"All Years"}), plainSearch(bank, q, {"All Years"}));
    }
}

TEST(SearchIndexOrder, CsatLastThenQuestionThenAnswerThenOptionNewestFirst) {
    // Every question holds "delta" somewhere; the numbers give the expected place.
    const TestList bank = {
        make("7", "PYQ", "CSAT Passages", "2023", "delta in the text", "x", "y"),
        make("5", "PYQ", "Geography", "2018", "no word", "delta answer", "y"),
        make("6", "PYQ", "Geography", "2020", "no word", "x", "delta option"),
        make("2", "PYQ", "Geography", "2015", "Delta in the text", "x", "y"),
        make("8", "PYQ", "CSAT Maths and Reasoning", "2024", "no word", "x", "delta"),
        make("1", "PYQ", "Indian Polity", "2021", "river DELTA", "x", "y"),
        make("4", "PYQ", "Geography", "2022", "no word", "the delta", "y"),
        make("3", "PYQ", "Geography", "2015", "delta again", "x", "y"),
        make("9", "Test Series", "Geography", "2024", "delta", "x", "y"),
    };
    QStringList order;
    for (const TestPtr& t : SearchIndex::build(bank)->search("Delta", {"All Years"})) {
        order << t->questionNumber;
    }
    // 2 and 3 share every key: they keep store order.
    EXPECT_EQ(order, QStringList({"1", "2", "3", "4", "5", "6", "7", "8"}));
}

TEST(SearchIndexCap, OnlyTheFirstHundredInStoreOrderAreConsidered) {
    TestList bank;
    for (int i = 0; i < 150; ++i) {
        // The later ones would sort first (CSAT last, newer years first) if they were looked at.
        const bool early = i < 100;
        bank.push_back(make(QString::number(i), "PYQ", early ? "CSAT Passages" : "Geography",
                            early ? "2000" : "2024", "match", "x", "y"));
    }
    const std::vector<TestPtr> found = SearchIndex::build(bank)->search("match", {"All Years"});
    ASSERT_EQ(found.size(), 100u);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i]->questionNumber, QString::number(int(i)));
    }
}

TEST(SearchIndexYears, DistinctPreviousYearYearsNewestFirstAsText) {
    const TestList bank = {
        make("1", "PYQ", "Geography", "2019", "q", "a", "b"),
        make("2", "PYQ", "Geography", "2021", "q", "a", "b"),
        make("3", "PYQ", "Geography", "2019", "q", "a", "b"),
        make("4", "PYQ", "Geography", "998", "q", "a", "b"),
        make("5", "Test Series", "Geography", "2030", "q", "a", "b"),
        make("6", "PYQ", "Geography", "", "q", "a", "b"),
    };
    // As text, "998" comes before "2021".
    EXPECT_EQ(SearchIndex::build(bank)->years(), QStringList({"998", "2021", "2019", ""}));
}

TEST(YearChipRule, AllYearsStandsAloneAndIsTheFallback) {
    struct Case {
        QStringList before;
        const char* year;
        bool selecting;
        QStringList after;
    };
    const Case cases[] = {
        {{"All Years"}, "All Years", false, {"All Years"}},
        {{"All Years"}, "2019", true, {"2019"}},
        {{"2019"}, "All Years", true, {"All Years"}},
        {{"2019"}, "2021", true, {"2019", "2021"}},
        {{"2019", "2021"}, "2019", false, {"2021"}},
        {{"2021"}, "2021", false, {"All Years"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.join(",").toStdString() + " tap " + c.year);
        EXPECT_EQ(lumi::search::selectionAfterTap(c.before, c.year, c.selecting), c.after);
    }
}

using SearchLooks = BrowsersTest;

// A result row as a delegate measures and draws it at a width.
struct DrawnRow {
    QSize size;
    QImage image;
};
DrawnRow drawRow(const lumi::SearchResultDelegate& delegate, const lumi::SearchResultsModel& model,
                 int row, int width) {
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, width, 0);
    const QModelIndex index = model.index(row);
    DrawnRow drawn{delegate.sizeHint(option, index), {}};
    drawn.image = QImage(drawn.size, QImage::Format_ARGB32_Premultiplied);
    drawn.image.fill(Qt::white);
    option.rect = QRect(QPoint(0, 0), drawn.size);
    QPainter painter(&drawn.image);
    delegate.paint(&painter, option, index);
    return drawn;
}

// The delegate keeps each question's text shaped and breaks its lines again when the width
// changes: a row it has measured at other widths, or has kept while hundreds of others passed
// through, is measured and drawn as a fresh delegate measures and draws it.
TEST_F(SearchLooks, KeptRowsAreLaidOutAgainForEachWidth) {
    std::vector<TestPtr> questions;
    for (int i = 0; i < 700; ++i) {
        questions.push_back(make(QString::number(i), "PYQ", "Indian Polity", "2019",
                                 QString("Question %1 about the Constitution of India and the "
                                         "powers it gives to Parliament, राज्य and the courts")
                                     .arg(i),
                                 "a", "b"));
    }
    lumi::SearchResultsModel model;
    model.setResults(questions);
    const lumi::ThemeData theme = lumi::lightTheme();
    const lumi::SearchResultDelegate kept(theme);
    for (int width : {900, 300, 620, 900}) {
        SCOPED_TRACE(width);
        const lumi::SearchResultDelegate fresh(theme);
        const DrawnRow again = drawRow(kept, model, 0, width);
        const DrawnRow first = drawRow(fresh, model, 0, width);
        EXPECT_EQ(again.size, first.size);
        EXPECT_TRUE(again.image == first.image);
    }
    EXPECT_GT(drawRow(kept, model, 0, 300).size.height(),
              drawRow(kept, model, 0, 900).size.height());
    for (int row = 1; row < 700; ++row) {
        drawRow(kept, model, row, 900);
    }
    const lumi::SearchResultDelegate fresh(theme);
    EXPECT_EQ(drawRow(kept, model, 0, 300).size, drawRow(fresh, model, 0, 300).size);
    EXPECT_TRUE(drawRow(kept, model, 0, 300).image == drawRow(fresh, model, 0, 300).image);
}

// The results' scroll bar draws itself in bands; what it draws is what a plain bar draws, in
// both themes, at lengths that are no multiple of a band, with the handle anywhere and held.
TEST_F(SearchLooks, BandedScrollBarDrawsWhatAPlainOneDraws) {
    for (bool dark : {false, true}) {
        QWidget page;
        lumi::applyTheme(&page, lumi::themeFor(dark));
        lumi::BandedScrollBar banded(&page);
        QScrollBar plain(Qt::Vertical, &page);
        for (int length : {200, 531}) {
            for (int value : {0, 420, 1000}) {
                for (bool held : {false, true}) {
                    SCOPED_TRACE(QString("%1 length %2 value %3%4")
                                     .arg(dark ? "dark" : "light")
                                     .arg(length)
                                     .arg(value)
                                     .arg(held ? " held" : "")
                                     .toStdString());
                    for (QScrollBar* bar : {static_cast<QScrollBar*>(&banded), &plain}) {
                        bar->setRange(0, 1000);
                        bar->setPageStep(300);
                        bar->setValue(value);
                        bar->setSliderDown(held);
                        bar->resize(bar->sizeHint().width(), length);
                    }
                    const QImage expected = plain.grab().toImage();
                    ASSERT_FALSE(expected.isNull());
                    EXPECT_TRUE(banded.grab().toImage() == expected);
                }
            }
        }
    }
}

class SearchScreen : public BrowsersTest {
  protected:
    // Opens the search; the bank counts as complete unless the test says otherwise, so the check
    // after the first frame passes quietly.
    _SearchScreenCustomState* open(bool complete = true) {
        if (complete) {
            store(completeBank());
        }
        auto* screen = push(new SearchScreenCustom);
        _SearchScreenCustomState* state = screen->state();
        if (complete) {
            EXPECT_TRUE(waitChecked(state));
        }
        return state;
    }
    static bool waitChecked(_SearchScreenCustomState* state) {
        bool ended = false;
        QObject::connect(state, &_SearchScreenCustomState::checkEnded, [&](bool) { ended = true; });
        return mcqs_test::waitUntil([&] { return ended; }) &&
               mcqs_test::waitUntil([&] { return state->years().size() > 1; });
    }
    // Types the text as the candidate does and waits for its results.
    static void type(_SearchScreenCustomState* state, const QString& text) {
        bool shown = false;
        auto connection =
            QObject::connect(state, &_SearchScreenCustomState::resultsShown, [&] { shown = true; });
        state->searchField()->setText(text);
        // The first rows come at once, the rest in the turns after.
        EXPECT_TRUE(mcqs_test::waitUntil([&] {
            return shown && state->query() == text &&
                   state->resultsModel().rowCount() == static_cast<int>(state->results().size());
        }));
        QObject::disconnect(connection);
    }
    static void tapChip(_SearchScreenCustomState* state, const QString& year) {
        bool shown = false;
        auto connection =
            QObject::connect(state, &_SearchScreenCustomState::resultsShown, [&] { shown = true; });
        for (lumi::ChoiceChip* chip : state->yearChips()->chips()) {
            if (chip->text() == year) {
                chip->click();
            }
        }
        EXPECT_TRUE(mcqs_test::waitUntil([&] {
            return shown &&
                   state->resultsModel().rowCount() == static_cast<int>(state->results().size());
        }));
        QObject::disconnect(connection);
    }
    static QStringList shownNumbers(_SearchScreenCustomState* state) {
        QStringList numbers;
        const lumi::SearchResultsModel& model = state->resultsModel();
        for (int row = 0; row < model.rowCount(); ++row) {
            numbers << model.testAt(row)->questionNumber;
        }
        return numbers;
    }
    static int shownCount(_SearchScreenCustomState* state) {
        return state->resultsModel().rowCount();
    }
    // Clicks the result in `row` and waits for its details screen to show its content; null when
    // it does not come.
    TestDetailsScreenCustom* openDetails(_SearchScreenCustomState* state, int row) {
        QListView* list = state->resultsArea();
        const QModelIndex index = state->resultsModel().index(row);
        if (!mcqs_test::waitUntil([&] { return list->visualRect(index).height() > 0; })) {
            return nullptr;
        }
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        auto* details = waitForTop<TestDetailsScreenCustom>();
        if (!details ||
            !mcqs_test::waitUntil([&] { return details->settingsView()->content(); })) {
            return nullptr;
        }
        return details;
    }
};

TEST_F(SearchScreen, TypingListsResultsAndClearingShowsTheInstructionsAgain) {
    _SearchScreenCustomState* state = open();
    EXPECT_EQ(state->years(), QStringList({"All Years", "2019"}));
    EXPECT_TRUE(state->instructions()->isVisible());
    EXPECT_TRUE(shownCount(state) == 0);
    EXPECT_EQ(state->searchField()->placeholderText(), "Search...");

    type(state, "QUESTION 3");
    EXPECT_FALSE(state->instructions()->isVisible());
    EXPECT_EQ(shownNumbers(state), QStringList({"3"}));
    ASSERT_EQ(shownCount(state), 1);
    EXPECT_EQ(
        state->resultsModel().data(state->resultsModel().index(0), Qt::DisplayRole).toString(),
        "Q. Question 3 (2019)");

    // An option's text finds the question; the explanation's does not.
    type(state, "4 c");
    EXPECT_EQ(shownNumbers(state), QStringList({"4"}));
    type(state, "Because 4");
    EXPECT_TRUE(shownCount(state) == 0);

    type(state, "");
    EXPECT_FALSE(state->isSearching());
    EXPECT_TRUE(state->instructions()->isVisible());
    EXPECT_TRUE(shownCount(state) == 0);
}

TEST_F(SearchScreen, ASearchThatFindsNothingSaysSo) {
    store({mcqs_test::question("50", "Old", "PYQ", "Geography", 2, "2001")});
    _SearchScreenCustomState* state = open();
    QLabel* note = state->noMatchesNote();
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());  // nothing asked yet
    struct Step {
        const char* query;
        bool found;
        bool note;
    };
    const Step steps[] = {
        {"Because 4", false, true},  // only an explanation holds it
        {"question 3", true, false},
        {"no such words", false, true},
        {"", false, false},  // nothing listed, and the instructions again
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.query);
        type(state, step.query);
        EXPECT_EQ(!state->results().empty(), step.found);
        EXPECT_EQ(note->isVisible(), step.note);
    }
    EXPECT_EQ(note->text(), "No questions match your search.");
    // A year that holds nothing of the query says so too.
    type(state, "question 3");
    EXPECT_FALSE(note->isVisible());
    tapChip(state, "2001");
    EXPECT_TRUE(state->results().empty());
    EXPECT_TRUE(note->isVisible());
}

TEST_F(SearchScreen, ChipTapWithEmptyQueryListsTheChosenYearsSorted) {
    store({mcqs_test::question("50", "Old", "PYQ", "Geography", 2, "2001"),
           mcqs_test::question("51", "Csat", "PYQ", "CSAT Passages", 2, "2001"),
           mcqs_test::question("52", "Series", "Test Series", "Geography", 2, "2001")});
    _SearchScreenCustomState* state = open();
    EXPECT_EQ(state->years(), QStringList({"All Years", "2019", "2001"}));
    tapChip(state, "2001");
    EXPECT_EQ(state->selectedYears(), QStringList({"2001"}));
    EXPECT_TRUE(state->isSearching());
    EXPECT_FALSE(state->instructions()->isVisible());
    EXPECT_EQ(shownNumbers(state), QStringList({"50", "51"}));
    tapChip(state, "All Years");
    EXPECT_EQ(state->selectedYears(), QStringList({"All Years"}));
    EXPECT_EQ(shownCount(state), 7);  // every "PYQ" question, CSAT last
    EXPECT_EQ(shownNumbers(state).last(), "51");
}

TEST_F(SearchScreen, HundredResultsAtMostAndTheStoreChangesAreSeen) {
    std::vector<lumi::Test> bank = completeBank();
    for (int i = 0; i < 130; ++i) {
        bank.push_back(
            mcqs_test::question(QString::number(1000 + i), "Many", "PYQ", "Geography", 2, "2010"));
    }
    store(bank);
    _SearchScreenCustomState* state = open(false);
    ASSERT_TRUE(waitChecked(state));
    type(state, "question 1");
    EXPECT_EQ(shownCount(state), 100);

    // A question stored after the screen opened is found at the next keystroke.
    mcqs_test::store({mcqs_test::question("77", "Late", "PYQ", "Geography", 2, "2024")});
    type(state, "question 77");
    EXPECT_EQ(shownNumbers(state), QStringList({"77"}));
}

// The index is built once on a worker, for every screen that asks meanwhile, and kept while the
// bank is unchanged; any change of the bank makes the next ask build it anew from the new bank.
TEST_F(SearchScreen, TheIndexIsBuiltOnceAndKeptWhileTheBankIsUnchanged) {
    store(completeBank());
    lumi::search::SearchIndexCache& cache = lumi::search::SearchIndexCache::of(tests());
    EXPECT_EQ(cache.current(), nullptr) << "the bank changed after any earlier build";
    auto first = cache.ready();
    auto second = cache.ready();  // asked while the first build runs
    const std::shared_ptr<const SearchIndex> a = mcqs_test::run(std::move(first));
    const std::shared_ptr<const SearchIndex> b = mcqs_test::run(std::move(second));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b) << "one build for both";
    EXPECT_EQ(cache.current(), a);
    EXPECT_EQ(mcqs_test::run(cache.ready()), a);
    EXPECT_TRUE(a->search("question 77", {"All Years"}).empty());

    mcqs_test::store({mcqs_test::question("77", "Late", "PYQ", "Geography", 2, "2024")});
    EXPECT_EQ(cache.current(), nullptr);
    const std::shared_ptr<const SearchIndex> c = mcqs_test::run(cache.ready());
    ASSERT_NE(c, a);
    ASSERT_EQ(c->search("question 77", {"All Years"}).size(), 1u);
    EXPECT_EQ(c->years().first(), "2024");
}

TEST_F(SearchScreen, NothingStoredShowsTheDownloadNoticeAndTheCheckSaysWhy) {
    _SearchScreenCustomState* state = open(false);
    ScreenDialog* incomplete = waitForDialog("Incomplete Data");
    ASSERT_NE(incomplete, nullptr);
    answer(incomplete, "Cancel");
    EXPECT_TRUE(waitForMessage("Please download all mcqs to enable the search feature"));
    EXPECT_TRUE(state->emptyNotice()->isVisible());
    EXPECT_EQ(state->emptyNotice()->text(), "Database not downloaded. Please Download.");
    EXPECT_FALSE(state->resultsArea()->isVisible());
    // With nothing stored there is nothing to miss: the notice alone says why.
    state->searchField()->setText("question");
    lumi_test::spinFor(30);
    EXPECT_FALSE(state->noMatchesNote()->isVisible());
}

TEST_F(SearchScreen, ArrowsScrollTheYearRowByAHundredWithinItsRange) {
    std::vector<lumi::Test> bank = completeBank();
    for (int year = 1990; year < 2030; ++year) {
        bank.push_back(mcqs_test::question(QString::number(year), "Years", "PYQ", "Geography", 2,
                                           QString::number(year)));
    }
    store(bank);
    _SearchScreenCustomState* state = open(false);
    ASSERT_TRUE(waitChecked(state));
    lumi::MultiSelectChip* chips = state->yearChips();
    ASSERT_EQ(chips->chips().size(), 41);  // "All Years", then 1990 to 2029 (2019 once)
    QScrollBar* bar = chips->row()->horizontalScrollBar();
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return bar->maximum() > 250; }));
    click(chips->leftArrow());
    EXPECT_EQ(chips->scrollTarget(), 0);
    click(chips->rightArrow());
    EXPECT_EQ(chips->scrollTarget(), 100);
    click(chips->rightArrow());
    EXPECT_EQ(chips->scrollTarget(), 200);
    EXPECT_TRUE(mcqs_test::waitUntil([&] { return bar->value() == 200; }));
    for (int i = 0; i < 100 && chips->scrollTarget() < bar->maximum(); ++i) {
        click(chips->rightArrow());
    }
    EXPECT_EQ(chips->scrollTarget(), bar->maximum());
    click(chips->rightArrow());
    EXPECT_EQ(chips->scrollTarget(), bar->maximum());
}

TEST_F(SearchScreen, ResultOpensItsDetails) {
    _SearchScreenCustomState* state = open();
    type(state, "question 2");
    ASSERT_EQ(shownCount(state), 1);
    TestDetailsScreenCustom* details = openDetails(state, 0);
    ASSERT_NE(details, nullptr);
    QStringList texts;
    for (QLabel* label : details->settingsView()->content()->findChildren<QLabel*>()) {
        texts << label->text();
    }
    for (const char* expected :
         {"PYQ Details", "Question:", "Options:", "A) 2 a", "B) 2 b", "C) 2 c", "D) 2 d",
          "Correct Option:", "2 b", "Explanation:", "Because 2"}) {
        EXPECT_TRUE(texts.contains(expected)) << expected;
    }
}

TEST_F(SearchScreen, InstructionsAndDetailsHeadingsAreDrawnBold) {
    _SearchScreenCustomState* state = open();
    auto* instructions = state->instructions()->findChild<QLabel*>("instructionsHeading");
    ASSERT_NE(instructions, nullptr);
    EXPECT_EQ(instructions->text(), "How to use this search:");
    // The font the theme's style sheet leaves it, which is the one it is drawn in.
    EXPECT_TRUE(QFontInfo(instructions->font()).bold());

    type(state, "question 2");
    ASSERT_EQ(shownCount(state), 1);
    TestDetailsScreenCustom* details = openDetails(state, 0);
    ASSERT_NE(details, nullptr);
    QStringList bold;
    for (QLabel* label : details->settingsView()->content()->findChildren<QLabel*>()) {
        if (QFontInfo(label->font()).bold()) {
            bold << label->text();
        }
    }
    EXPECT_EQ(bold, QStringList({"Question:", "Options:", "Correct Option:", "Explanation:"}));
}

TEST_F(SearchScreen, ResultsAndDetailsKeepTheQuestionsLineBreaks) {
    std::vector<lumi::Test> bank = completeBank();
    bank.push_back(mcqs_test::question("60", "Lines", "PYQ", "Geography", 2, "2019"));
    bank.back().question = "Consider the statement pair:\n1. The first.\r\n2. The second.";
    bank.push_back(mcqs_test::question("61", "Flat", "PYQ", "Geography", 2, "2018"));
    bank.back().question = "A single statement pair";
    store(bank);
    _SearchScreenCustomState* state = open(false);
    ASSERT_TRUE(waitChecked(state));
    type(state, "statement pair");
    ASSERT_EQ(shownNumbers(state), QStringList({"60", "61"}));
    QListView* list = state->resultsArea();
    const QModelIndex broken = state->resultsModel().index(0);
    const QModelIndex flat = state->resultsModel().index(1);
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return list->visualRect(flat).height() > 0; }));
    // The window is wide enough for every line alone: two breaks, two more lines.
    const int line = QFontMetrics(lumi::themeFont(lumi::kFontFamily, 16)).height();
    EXPECT_GE(list->visualRect(broken).height(), list->visualRect(flat).height() + 2 * line - 2);

    TestDetailsScreenCustom* details = openDetails(state, 0);
    ASSERT_NE(details, nullptr);
    auto* question = details->settingsView()->content()->findChild<QLabel*>("detailsQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_GE(question->heightForWidth(900), 3 * question->fontMetrics().lineSpacing());
}

TEST_F(SearchScreen, InformationAndRefreshActions) {
    _SearchScreenCustomState* state = open();
    state->infoAction()->click();
    EXPECT_TRUE(waitForMessage("Use Refresh Icon to Update Database / Explanations, etc."));
    state->refreshAction()->click();
    ScreenDialog* refresh = waitForDialog("Refresh Database");
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->findChild<QLabel*>("dialogText")->text(), "Do you want to refresh?");
    EXPECT_NE(refresh->findChild<QPushButton*>("dialogButton:Yes"), nullptr);
    bool reread = false;
    QObject::connect(state, &_SearchScreenCustomState::yearsRead, [&] { reread = true; });
    answer(refresh, "No");
    EXPECT_TRUE(mcqs_test::waitUntil([&] { return reread; }));
}

}  // namespace
