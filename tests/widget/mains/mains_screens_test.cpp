// The Mains home, topic lists, question list and answer reader as a candidate uses them.
#include <QAbstractItemView>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QToolButton>

#include "app_registry.h"
#include "mains/home_scree.h"
#include "mains/mains_parts.h"
#include "mains/mains_texts.h"
#include "mains/pyq_explanation_screen.h"
#include "mains/pyq_list_view.h"
#include "mains/pyq_screen.h"
#include "mains/reader_page.h"
#include "mains/search_screen.h"
#include "mains/topic_screen.h"
#include "mains/topics.h"
#include "mains_widget_fixture.h"
#include "widgets/card_row.h"

namespace {

using lumi::CardRow;
using lumi::mains::HomeScree;
using lumi::mains::PYQExplanationScreen;
using lumi::mains::PYQScreen;
using lumi::mains::ReaderPage;
using lumi::mains::TopicScreen;
using mains_test::MainsScreensTest;
using mains_test::record;
using mains_test::run;

// Compares fonts in pixels whatever unit they were set in: a point-sized font is converted with
// the primary screen's logical DPI, e.g. 14.25 pt at 96 dpi gives 14.25 * 96 / 72 = 19 px.
double pixelSize(const QFont& font) {
    return font.pixelSize() > 0
               ? font.pixelSize()
               : font.pointSizeF() * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72.0;
}

// Polls until loading stops, recording a non-fatal failure on timeout, and hands the screen back
// so a test can create, wait and keep the pointer in one expression.
PYQScreen* waitForQuestions(PYQScreen* screen) {
    EXPECT_TRUE(lumi_test::spinUntil([screen] { return !screen->isLoading(); }));
    return screen;
}

// Walks the four paper cards in the order of gsPapers(), checking title, icon name and that a tap
// pushes a topic screen listing that paper's topics; back() must return to the same home each time
// so the next card is tapped there.
TEST_F(MainsScreensTest, EveryPaperCardOpensItsOwnList) {
    auto* home = new HomeScree;
    engine::Navigator* navigator = show(home);
    const auto& papers = lumi::mains::gsPapers();
    // The icons table below holds four names and is indexed with the same i as the papers, so the
    // card count is asserted first.
    ASSERT_EQ(home->paperCards().size(), 4u);
    const char* icons[] = {"public", "gavel", "show_chart", "balance"};
    for (std::size_t i = 0; i < papers.size(); ++i) {
        CardRow* card = home->paperCards()[i];
        // Titles count papers from 1, so index 0 must read "General Studies Paper 1".
        EXPECT_EQ(card->title(), QStringLiteral("General Studies Paper %1").arg(i + 1));
        auto* icon = card->findChild<QLabel*>(QStringLiteral("cardIcon"));
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->property("iconName").toString(), QString::fromLatin1(icons[i]));

        QTest::mouseClick(card, Qt::LeftButton);
        auto* topics = top<TopicScreen>();
        ASSERT_TRUE(topics) << i;
        EXPECT_EQ(topics->title(), card->title());
        EXPECT_EQ(topics->topics(), papers[i].topics());
        QStringList shown;
        for (CardRow* topicCard : topics->topicCards()) {
            shown << topicCard->title();
        }
        EXPECT_EQ(shown, papers[i].topics());
        navigator->back();
        EXPECT_EQ(navigator->top(), home);
    }

    // The title bar: "Model Answers" and the search action.
    auto* bar = home->findChild<engine::AppBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->title(), QStringLiteral("Model Answers"));
    QTest::mouseClick(home->searchAction(), Qt::LeftButton);
    EXPECT_TRUE(top<lumi::mains::SearchScreen>());
}

// The registry built by installAppModules must hold a "Mains Answers" tile whose factory returns a
// HomeScree; the unique_ptr deletes that parentless widget when the test ends.
TEST_F(MainsScreensTest, HomeTileIsRegistered) {
    lumi::AppRegistry registry;
    lumi::installAppModules(registry);
    ASSERT_TRUE(registry.hasTile(QStringLiteral("Mains Answers")));
    std::unique_ptr<QWidget> screen(registry.tile(QStringLiteral("Mains Answers"))());
    EXPECT_TRUE(qobject_cast<HomeScree*>(screen.get()));
}

// Card 3 of paper 3 opens Agriculture; its list must be ordered by year from newest down, and each
// row's display text is the question followed by " Year: " and the year.
TEST_F(MainsScreensTest, TopicOpensItsQuestionsNewestFirst) {
    show(new TopicScreen(QStringLiteral("General Studies Paper 3"), lumi::mains::paper3Topics()));
    auto* topics = top<TopicScreen>();
    QTest::mouseClick(topics->topicCards()[3], Qt::LeftButton);  // "Agriculture"
    PYQScreen* questions = top<PYQScreen>();
    ASSERT_TRUE(questions);
    EXPECT_EQ(questions->topic(), QStringLiteral("Agriculture"));
    EXPECT_EQ(questions->findChild<engine::AppBar*>()->title(), QStringLiteral("Agriculture"));
    waitForQuestions(questions);

    const auto& shown = questions->shownRecords();
    ASSERT_GE(shown.size(), 2u);
    // Starting at 1 compares each record with the one before it; equal years pass because the
    // check is greater-or-equal.
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_GE(shown[i - 1]->year, shown[i]->year);
    }
    EXPECT_EQ(questions->list()->model()->rowCount(), static_cast<int>(shown.size()));
    EXPECT_EQ(questions->list()->model()->index(0, 0).data().toString(),
              shown[0]->question + QStringLiteral(" Year: ") + QString::number(shown[0]->year));
    EXPECT_FALSE(questions->noInternetDialog());

    // A card opens the reader with its record.
    const QRect first = questions->list()->visualRect(questions->list()->model()->index(0, 0));
    // Rows are model items, not child widgets, so the click goes to the viewport at the centre of
    // the first row's rectangle.
    QTest::mouseClick(questions->list()->viewport(), Qt::LeftButton, {}, first.center());
    auto* reader = top<PYQExplanationScreen>();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->record().id, shown[0]->id);
}

// With every fetch answered 500, the screen falls back to stored records of its own topic only:
// the Industries record is left out and 2022 comes before 2015.
TEST_F(MainsScreensTest, FailedFetchFallsBackToTheStore) {
    ASSERT_TRUE(server().setFault("/PYQ.php", {{"status", 500}}));
    seed(record("Agriculture", 2015, "Older?"));
    seed(record("Agriculture", 2022, "Newer?"));
    seed(record("Industries", 2020, "Other topic?"));
    // Loading is awaited before show(), so it is expected to finish without the screen being
    // visible.
    auto* questions = waitForQuestions(new PYQScreen(QStringLiteral("Agriculture")));
    show(questions);
    ASSERT_EQ(questions->shownRecords().size(), 2u);
    EXPECT_EQ(questions->shownRecords()[0]->question, QStringLiteral("Newer?"));
    // Gives a late dialog time to appear before asserting there is none.
    lumi_test::spinFor(50);
    EXPECT_FALSE(questions->noInternetDialog());
}

TEST_F(MainsScreensTest, QuestionCardsKeepTheQuestionsLineBreaks) {
    ASSERT_TRUE(server().setFault("/PYQ.php", {{"status", 500}}));
    // Newest first, so this two-break record is row 0 and the flat 2015 one row 1.
    seed(record("Agriculture", 2022, "Discuss the following:\n1. Irrigation.\n2. Credit."));
    seed(record("Agriculture", 2015, "Discuss irrigation."));
    auto* questions = waitForQuestions(new PYQScreen(QStringLiteral("Agriculture")));
    show(questions);
    ASSERT_EQ(questions->shownRecords().size(), 2u);
    QAbstractItemView* list = questions->list();
    const QModelIndex broken = list->model()->index(0, 0);
    const QModelIndex flat = list->model()->index(1, 0);
    // Row heights read 0 until laid out, so the test waits for the later row before comparing.
    ASSERT_TRUE(lumi_test::spinUntil([&] { return list->visualRect(flat).height() > 0; }));
    // Wide enough for every line alone: two breaks, two more lines of the question's size.
    const QFontMetrics question(lumi::themeFont(lumi::kFontFamily, 16));
    // The -2 absorbs rounding: with a 21-pixel line height the broken card must be at least 21 * 2
    // - 2 = 40 pixels taller than the flat one.
    EXPECT_GE(list->visualRect(broken).height(),
              list->visualRect(flat).height() + 2 * question.height() - 2);
}

// A cut connection with nothing stored is the case that brings up the no-internet dialog; dark
// mode is set first to check the dialog takes the current theme, and after OK the dialog goes and
// the list stays empty.
TEST_F(MainsScreensTest, NothingStoredAndNoAnswerAsksForAConnection) {
    ASSERT_TRUE(server().setFault("/PYQ.php", {{"cut", true}}));
    setDarkMode(true);
    auto* questions = new PYQScreen(QStringLiteral("Agriculture"));
    show(questions);
    waitForQuestions(questions);
    lumi::ScreenDialog* dialog = questions->noInternetDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("No Internet Connection"));
    EXPECT_EQ(dialogText(dialog),
              QStringLiteral("Please turn on your internet connection to load the questions."));
    EXPECT_TRUE(dialog->property("lumiDark").toBool());  // in the current theme
    QTest::mouseClick(button(dialog, "OK"), Qt::LeftButton);
    EXPECT_TRUE(lumi_test::spinUntil([questions] { return !questions->noInternetDialog(); }));
    EXPECT_TRUE(questions->shownRecords().empty());
    EXPECT_EQ(questions->list()->model()->rowCount(), 0);
}

// A successful but empty answer for this topic wins over the stale stored record: nothing is
// listed and no dialog appears, even after a short wait.
TEST_F(MainsScreensTest, EmptyAnswerShowsAnEmptyListWithoutDialog) {
    seed(record("Pressure Groups", 2017, "Stale?"));
    auto* questions = new PYQScreen(QStringLiteral("Pressure Groups"));
    show(questions);
    waitForQuestions(questions);
    lumi_test::spinFor(50);
    EXPECT_TRUE(questions->shownRecords().empty());
    EXPECT_FALSE(questions->noInternetDialog());
}

// A 300 ms delay keeps the fetch in flight while the screen is popped; sending the DeferredDelete
// events at once destroys the popped screen before the answer lands.
TEST_F(MainsScreensTest, AnswerAfterTheScreenWentTouchesNothing) {
    ASSERT_TRUE(server().setFault("/PYQ.php", {{"delayMs", 300}}));
    // A plain widget is the base screen, so after popping the question list the navigator's depth
    // must be 1.
    engine::Navigator* navigator = show(new QWidget);
    navigator->push(new PYQScreen(QStringLiteral("Agriculture")));
    lumi_test::spinFor(50);
    navigator->back();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // as the event loop does
    // The answer still lands in the store, but no screen or dialog is touched.
    EXPECT_TRUE(lumi_test::spinUntil([] { return !pyqBox().isEmpty(); }));
    lumi_test::spinFor(50);
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_FALSE(navigator->findChild<lumi::ScreenDialog*>());
}

// ---- the reader

ReaderPage* waitForPage(PYQExplanationScreen* reader) {
    // The page appears some time after the reader starts, so it is polled for; on timeout nullptr
    // is returned and callers assert on it.
    EXPECT_TRUE(lumi_test::spinUntil([reader] { return reader->page() != nullptr; }));
    return reader->page();
}

// Collects each paragraph's text in order, so a whole page is compared with one QStringList.
QStringList pageTexts(const ReaderPage* page) {
    QStringList texts;
    for (const auto& paragraph : page->paragraphs()) {
        texts << paragraph.text;
    }
    return texts;
}

// A record without an answer (std::nullopt) shows the kNoAnswer text after "Ans: "; the question
// paragraph is bold and the answer paragraph is not.
TEST_F(MainsScreensTest, ReaderShowsQuestionYearAndAnswer) {
    auto* reader = new PYQExplanationScreen(record(
        "Indian Economy", 2024, QString::fromUtf8("Is growth led by ₹ capex?"), std::nullopt));
    show(reader);
    ReaderPage* page = waitForPage(reader);
    ASSERT_TRUE(page);
    EXPECT_EQ(pageTexts(page),
              (QStringList{QString::fromUtf8("Q. Is growth led by ₹ capex?"), "Year: 2024",
                           "Ans: " + QString::fromUtf8(lumi::mains::texts::kNoAnswer)}));
    EXPECT_TRUE(page->paragraphs()[0].bold);
    EXPECT_FALSE(page->paragraphs()[2].bold);
    EXPECT_EQ(reader->findChild<engine::AppBar*>()->title(), QStringLiteral("Explanation"));
    // Nothing stored yet: the reading size is 19.
    EXPECT_DOUBLE_EQ(reader->fontSize(), 19.0);
    // pixelSize is used because the font may be set in points; 0.5 px of tolerance covers the
    // conversion.
    EXPECT_NEAR(pixelSize(page->fontOf(page->paragraphs()[0])), 19.0, 0.5);
    // Black on a white page in the light theme, as drawn.
    EXPECT_EQ(page->ink().rgba(), 0xFF000000u);
    // Pixel (2, 2) lies by the corner, away from text, so it reads the page background.
    EXPECT_EQ(page->grab().toImage().pixel(2, 2), 0xFFFFFFFFu);
}

TEST_F(MainsScreensTest, ReaderIsWhiteOnNearBlackInTheDark) {
    setDarkMode(true);
    auto* reader = new PYQExplanationScreen(record("Agriculture", 2019, "Q?"));
    show(reader);
    ReaderPage* page = waitForPage(reader);
    ASSERT_TRUE(page);
    // The record helper's default answer shows as "Ans: An answer."
    EXPECT_EQ(pageTexts(page)[2], QStringLiteral("Ans: An answer."));
    EXPECT_EQ(page->ink().rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(page->grab().toImage().pixel(2, 2), 0xFF181818u);
}

// The stored size 2.0 steps by one per click: 2 to 1, held at 1 by the lower bound, then 40
// increases give 1 + 40 = 41. The box is written asynchronously, hence spinUntil, and a second
// reader must open at 41.
TEST_F(MainsScreensTest, ReadingSizeStepsAndIsShared) {
    run(lumi::settingsBox().put("fontSize", 2.0));
    auto* reader = new PYQExplanationScreen(record("Agriculture", 2019, "Q?"));
    show(reader);
    // The size actions exist only some time after showing, so the test waits for them before
    // reading fontSize.
    ASSERT_TRUE(lumi_test::spinUntil([reader] { return reader->decreaseAction() != nullptr; }));
    EXPECT_DOUBLE_EQ(reader->fontSize(), 2.0);
    QTest::mouseClick(reader->decreaseAction(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(reader->fontSize(), 1.0);
    QTest::mouseClick(reader->decreaseAction(), Qt::LeftButton);  // not below 1.0
    EXPECT_DOUBLE_EQ(reader->fontSize(), 1.0);
    EXPECT_TRUE(
        lumi_test::spinUntil([] { return lumi::settings::fontSize(lumi::settingsBox()) == 1.0; }));
    for (int i = 0; i < 40; ++i) {  // no upper limit
        QTest::mouseClick(reader->increaseAction(), Qt::LeftButton);
    }
    EXPECT_DOUBLE_EQ(reader->fontSize(), 41.0);
    // Paragraph 2 is the answer; its font must follow the reading size as well.
    EXPECT_NEAR(pixelSize(reader->page()->fontOf(reader->page()->paragraphs()[2])), 41.0, 0.5);
    EXPECT_TRUE(
        lumi_test::spinUntil([] { return lumi::settings::fontSize(lumi::settingsBox()) == 41.0; }));

    // The next reader, like the notes reader, opens at the stored size.
    auto* next = new PYQExplanationScreen(record("Agriculture", 2020, "Q2?"));
    navigator_->push(next);
    ASSERT_TRUE(lumi_test::spinUntil([next] { return next->decreaseAction() != nullptr; }));
    EXPECT_DOUBLE_EQ(next->fontSize(), 41.0);
}

}  // namespace
