// The quotes screens: rows that wait for the parse, the list of a topic's quotations, a file that
// cannot be read, and the meaning screen's text size shared with the notes reader.
#include <QLabel>
#include <QToolButton>

#include "notes/topic_content_screen.h"
#include "quotes/quote.h"
#include "quotes/quote_meaning_screen.h"
#include "quotes/quotes_list_screen.h"
#include "reading_fixture.h"
#include "widgets/busy_ring.h"
#include "widgets/menu_row.h"
#include "widgets/raised_card.h"

namespace {

using lumi::MenuRow;
using lumi::quotes::Quote;
using lumi::quotes::QuoteMeaningScreen;
using lumi::quotes::QuotesListScreen;
using lumi::quotes::QuotesTopicsScreen;

// The Author field names the topic: three entries are exactly "Democracy", while the lower-case
// and trailing-blank variants must not match it.
const QByteArray kFixture = R"([
    {"Author": "Democracy", "Quote": "First on democracy", "Meaning": "m1"},
    {"Author": "Mahatma Gandhi", "Quote": "By a person", "Meaning": "m2"},
    {"Author": "democracy", "Quote": "Lower-case theme", "Meaning": "m3"},
    {"Author": "Democracy", "Quote": "Second on democracy", "Meaning": "m4"},
    {"Author": "Democracy ", "Quote": "Trailing blank", "Meaning": "m5"}
])";

class QuotesScreensTest : public reading_test::ReadingTest {
  protected:
    // Returns the first row with this exact title, or nullptr when there is none.
    static MenuRow* rowTitled(QuotesTopicsScreen* screen, const QString& title) {
        for (MenuRow* row : screen->rows()) {
            if (row->title() == title) {
                return row;
            }
        }
        return nullptr;
    }
    // Waits until the parse either succeeds or leaves an error; the spinUntil result is returned,
    // so a timeout fails the caller's assertion.
    static bool finished(QuotesTopicsScreen* screen) {
        return lumi_test::spinUntil(
            [&] { return screen->isLoaded() || !screen->loadError().isEmpty(); });
    }
    // The point size themeFont gives for this size in the reader's family, for comparing label
    // fonts.
    static double pointSizeFor(double pixels) {
        return lumi::themeFont("DMSans", pixels).pointSizeF();
    }
};

TEST_F(QuotesScreensTest, RowsWaitForTheParseThenListTheirTopicsQuotations) {
    // The fixture bytes are served as the Quotes.json asset.
    useAsset("Quotes.json", kFixture);
    auto* screen = new QuotesTopicsScreen;
    navigator_->push(screen);
    // The parse runs on a worker: nothing is there before the event loop has run.
    ASSERT_FALSE(screen->isLoaded());
    // All 20 topic rows exist before the parse, each with a 20 by 20 spinner of line width 2, and
    // none of them can be tapped yet.
    ASSERT_EQ(screen->rows().size(), 20u);
    for (MenuRow* row : screen->rows()) {
        auto* spinner = qobject_cast<lumi::BusyRing*>(row->trailing());
        ASSERT_TRUE(spinner) << row->title().toStdString();
        EXPECT_EQ(spinner->size(), QSize(20, 20));
        EXPECT_EQ(spinner->lineWidth(), 2.0);
        EXPECT_FALSE(row->isTappable());
    }
    // Clicking a row while it is loading pushes nothing.
    click(rowTitled(screen, "Democracy"));
    EXPECT_EQ(top(), screen);

    ASSERT_TRUE(finished(screen));
    ASSERT_TRUE(screen->isLoaded());
    // All five entries are kept, including the two that match no topic exactly.
    EXPECT_EQ(screen->quotes()->size(), 5);
    for (MenuRow* row : screen->rows()) {
        EXPECT_EQ(row->trailing(), nullptr);
        EXPECT_TRUE(row->isTappable());
    }
    EXPECT_FALSE(screen->errorLabel()->isVisible());

    // Exact titles only, in file order.
    click(rowTitled(screen, "Democracy"));
    auto* list = qobject_cast<QuotesListScreen*>(top());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "Democracy");
    // Only the two exact "Democracy" entries are listed, m1 before m4, as in the file.
    ASSERT_EQ(list->quotes().size(), 2);
    EXPECT_EQ(list->quotes()[0].quote, "First on democracy");
    EXPECT_EQ(list->quotes()[1].quote, "Second on democracy");
    const std::vector<lumi::RaisedCard*> cards = list->cards();
    ASSERT_EQ(cards.size(), 2u);
    // The card's quote label is named quoteText and shows the quotation wrapped in double quotes
    // at size 18.5.
    auto* text = cards[0]->findChild<QLabel*>("quoteText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "\"First on democracy\"");
    EXPECT_DOUBLE_EQ(text->font().pointSizeF(), pointSizeFor(18.5));
    const QList<QLabel*> labels = list->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == "Quotes by Democracy"; }));

    // The second card opens the meaning of the second quotation, m4.
    click(cards[1]);
    auto* meaning = qobject_cast<QuoteMeaningScreen*>(top());
    ASSERT_TRUE(meaning);
    EXPECT_EQ(meaning->quote().meaning, "m4");

    // Two backs pop the meaning screen and then the list, returning to the topics screen.
    navigator_->back();
    navigator_->back();
    // A topic with no entries still has a row, and it opens an empty list.
    click(rowTitled(screen, "Media"));
    auto* empty = qobject_cast<QuotesListScreen*>(top());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->title(), "Media");
    EXPECT_TRUE(empty->cards().empty());
}

// A file that cannot be used ends the spinners and says so, instead of spinning for good.
TEST_F(QuotesScreensTest, AFailedLoadEndsTheSpinnersAndSaysSo) {
    // Four failures: an object where a list is expected, a Meaning that is a number, truncated
    // JSON, and no Quotes.json at all.
    const std::pair<const char*, QByteArray> cases[] = {
        {"not a list", R"({"Author": "Democracy", "Quote": "q", "Meaning": "m"})"},
        {"a meaning that is not a text",
         R"([{"Author": "Democracy", "Quote": "q", "Meaning": "m"},
             {"Author": "Democracy", "Quote": "q", "Meaning": 3}])"},
        {"broken JSON", R"([{"Author": "Democracy", )"},
        {"no file", QByteArray()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // The null QByteArray marks the missing-file case, served under another name so that
        // Quotes.json cannot be found.
        useAsset(bytes.isNull() ? "Other.json" : "Quotes.json", bytes);
        auto* screen = push(new QuotesTopicsScreen);
        ASSERT_TRUE(finished(screen));
        EXPECT_FALSE(screen->isLoaded());
        EXPECT_FALSE(screen->quotes().has_value());
        ASSERT_TRUE(screen->errorLabel());
        EXPECT_TRUE(screen->errorLabel()->isVisible());
        // The message is a fixed prefix followed by the reason; the streamed text prints the whole
        // message on failure.
        EXPECT_TRUE(screen->errorLabel()->text().startsWith("The quotes could not be loaded: "))
            << screen->errorLabel()->text().toStdString();
        // The spinners are removed, but the rows stay untappable, so a click leaves the topics
        // screen on top; back pops it before the next case.
        for (MenuRow* row : screen->rows()) {
            EXPECT_EQ(row->trailing(), nullptr);
            EXPECT_FALSE(row->isTappable());
        }
        click(rowTitled(screen, "Democracy"));
        EXPECT_EQ(top(), screen);
        navigator_->back();
    }
}

TEST_F(QuotesScreensTest, AScreenClosedBeforeTheParseDropsTheResult) {
    useAsset("Quotes.json", kFixture);
    auto* screen = new QuotesTopicsScreen;
    // Popped straight after the push, before the worker can have finished; the 200 ms wait lets
    // its result arrive.
    navigator_->push(screen);
    navigator_->back();
    lumi_test::spinFor(200);
    EXPECT_EQ(navigator_->depth(), 1);
}

TEST_F(QuotesScreensTest, MeaningScreenDrawsAtTheStoredSizeAndStoresNewOnes) {
    const Quote quote{"Democracy", "Words", "What they mean"};
    auto* screen = push(new QuoteMeaningScreen(quote));
    ASSERT_TRUE(screen->quoteLabel());
    // The quotation is shown with a space inside each quote mark.
    EXPECT_EQ(screen->quoteLabel()->text(), "Quote: \" Words \"");
    EXPECT_EQ(screen->headingLabel()->text(), "Meaning & Usage:");
    EXPECT_EQ(screen->meaningLabel()->text(), "What they mean");
    // The quote is drawn at base plus 3 and the heading at base plus 2, while the meaning uses the
    // base size itself: at 19 that gives 22, 21 and 19.
    const auto sizesAre = [&](double quoteSize, double heading, double meaning) {
        return screen->quoteLabel()->font().pointSizeF() == pointSizeFor(quoteSize) &&
               screen->headingLabel()->font().pointSizeF() == pointSizeFor(heading) &&
               screen->meaningLabel()->font().pointSizeF() == pointSizeFor(meaning);
    };
    EXPECT_TRUE(sizesAre(22, 21, 19));

    // The enlarge press writes 20 to the store, and the labels change only once it has been
    // stored, so both are awaited.
    click(screen->enlargeButton());
    EXPECT_TRUE(lumi_test::spinUntil([] { return storedFontSize() == 20.0; }));
    EXPECT_TRUE(lumi_test::spinUntil([&] { return sizesAre(23, 22, 20); }));

    // The screen follows the store, whoever writes it.
    put(lumi::settings_key::fontSize, 1.0);
    EXPECT_TRUE(lumi_test::spinUntil([&] { return sizesAre(4, 3, 1); }));
    // At 1 the shrink press neither lowers the store nor changes the labels.
    click(screen->shrinkButton());
    lumi_test::spinFor(50);
    EXPECT_EQ(storedFontSize(), 1.0);
    EXPECT_TRUE(sizesAre(4, 3, 1));

    // A theme change is drawn anew in the other theme.
    put(lumi::settings_key::isDarkMode, true);
    EXPECT_TRUE(lumi_test::spinUntil(
        [&] { return lumi::themeOf(screen->settingsView()->content()).isDark(); }));
    // The screen drawn anew in the dark theme keeps the stored sizes.
    EXPECT_TRUE(sizesAre(4, 3, 1));
}

TEST_F(QuotesScreensTest, TheSizeIsSharedWithTheNotesReader) {
    // Static, so the map lives on after the reader screen it is given has been popped.
    static const lumi::notes::ContentMap notes(
        std::vector<lumi::notes::ContentMap::Entry>{{"Topic", "<h1>T</h1><p>Body</p>"}});
    auto* meaning = push(new QuoteMeaningScreen(Quote{"Growth", "q", "m"}));
    // The meaning screen raises the shared size from 19 to 20.
    click(meaning->enlargeButton());
    ASSERT_TRUE(lumi_test::spinUntil([] { return storedFontSize() == 20.0; }));
    navigator_->back();

    auto* reader = push(new lumi::notes::TopicContentScreen("Topic", notes));
    // The reader opens at the stored 20 and raises it to 21.
    EXPECT_TRUE(lumi_test::spinUntil([&] { return reader->state()->fontSize() == 20.0; }));
    click(reader->state()->enlargeButton());
    ASSERT_TRUE(lumi_test::spinUntil([] { return storedFontSize() == 21.0; }));
    navigator_->back();

    // A new meaning screen reads 21, drawing the meaning at 21 and the quote at 21 + 3 = 24.
    auto* again = push(new QuoteMeaningScreen(Quote{"Growth", "q", "m"}));
    EXPECT_DOUBLE_EQ(again->meaningLabel()->font().pointSizeF(), pointSizeFor(21));
    EXPECT_DOUBLE_EQ(again->quoteLabel()->font().pointSizeF(), pointSizeFor(24));
}

}  // namespace
