// The notes reader as the candidate uses it: the first chunk at once, further chunks 50 ms after
// the view nears the end (or while the view is not filled), the per-element styles, and the text
// size shared through the settings store.
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

#include "notes/html_view.h"
#include "notes/split_content.h"
#include "notes/topic_content_screen.h"
#include "reading_fixture.h"

namespace {

using lumi::notes::ContentMap;
using lumi::notes::CssDeclarations;
using lumi::notes::TopicContentScreen;

// Repeats the sentence until the text is at least `length` long and then cuts it to exactly
// `length` characters, so paragraphOf(6000) holds 6000 characters of text inside its <p> tags.
QString paragraphOf(int length) {
    const QString sentence = QStringLiteral(
        "The Finance Commission is constituted every five years under Article 280 to recommend "
        "how the divisible pool of taxes is shared. ");
    QString text;
    while (text.size() < length) {
        text += sentence;
    }
    return "<p>" + text.left(length) + "</p>";
}

// Six long sections: every chunk fills the view many times over.
QString longText() {
    // One title and six sections of 6000 characters each come to well over 36000 characters,
    // enough for at least the six chunks asserted below.
    QString text = "<h1>Long topic</h1>";
    for (int i = 1; i <= 6; ++i) {
        text += QStringLiteral("<h2>Section %1</h2>").arg(i) + paragraphOf(6000);
    }
    return text;
}

// Four chunks that draw only a line or two each: the padding is an HTML comment.
QString shortChunksText() {
    QString text;
    for (int i = 1; i <= 4; ++i) {
        // Each part draws a heading and one short word; its 2500 'x' characters sit inside an HTML
        // comment, counting toward the chunk length while drawing nothing.
        text += QStringLiteral("<h2>Part %1</h2><p>Short.</p><!--").arg(i) + QString(2500, u'x') +
                "-->";
    }
    return text;
}

// Built once on first call and returned by reference, so every screen in every test is handed the
// same map.
const ContentMap& fixtureMap() {
    static const ContentMap map({
        {"Long", longText()},
        {"Short chunks", shortChunksText()},
        {"Empty", QString()},
        {"Fenced",
         "```html\n<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<title>T</title></head><body><h1>Title</h1><p>Body &amp; more</p></body>"
         "</html>"},
        {"Cut in a tag", QString(2497, u'a') + "<strong>bold</strong>" + QString(100, u'b')},
    });
    return map;
}

class NotesReaderTest : public reading_test::ReadingTest {
  protected:
    // Pushes a reader for the topic over the fixture map and returns its state object; the
    // navigator owns the screen.
    lumi::notes::_TopicContentScreenState* open(const QString& topic) {
        auto* screen = push(new TopicContentScreen(topic, fixtureMap()));
        return screen->state();
    }
    // Tests move this bar's value to stand for the reader scrolling.
    static QScrollBar* bar(lumi::notes::_TopicContentScreenState* state) {
        return state->scrollArea()->verticalScrollBar();
    }
};

TEST_F(NotesReaderTest, ShowsTheFirstChunkThenOneMoreEachTimeTheEndComesNear) {
    auto* state = open("Long");
    // The reader's chunks are exactly what _splitContent makes of the stored text.
    EXPECT_EQ(state->chunks(), lumi::notes::_splitContent(fixtureMap().getContent("Long")));
    ASSERT_GE(state->chunks().size(), 6);
    // Only the first chunk is shown on opening, with one view per shown chunk.
    EXPECT_EQ(state->shownChunkCount(), 1);
    EXPECT_EQ(state->chunkViews().size(), 1u);
    // A range above 600 keeps both offsets below, 500 and 499 short of the end, positive and
    // distinct.
    ASSERT_TRUE(lumi_test::spinUntil([&] { return bar(state)->maximum() > 600; }));

    // Exactly 500 pixels short of the end is not close enough.
    bar(state)->setValue(bar(state)->maximum() - 500);
    // 120 ms is well past the 50 ms delay, so a step wrongly started at 500 pixels would already
    // have appended a chunk.
    lumi_test::spinFor(120);
    EXPECT_EQ(state->shownChunkCount(), 1);
    EXPECT_FALSE(state->isLoading());

    // At 499 pixels short the step starts at once: loading and the spinner row are set before the
    // 50 ms delay runs out.
    bar(state)->setValue(bar(state)->maximum() - 499);
    EXPECT_TRUE(state->isLoading());
    EXPECT_TRUE(state->spinnerRow()->isVisibleTo(state));
    // More scrolling while the step is pending adds nothing more.
    bar(state)->setValue(bar(state)->maximum());
    ASSERT_TRUE(lumi_test::spinUntil([&] { return state->shownChunkCount() == 2; }));
    // Waiting past the delay again shows that the scroll made while loading queued no second step.
    lumi_test::spinFor(120);
    EXPECT_EQ(state->shownChunkCount(), 2);
    EXPECT_FALSE(state->isLoading());
    EXPECT_FALSE(state->spinnerRow()->isVisibleTo(state));
    // The second view draws exactly the second chunk.
    EXPECT_EQ(state->chunkViews()[1]->fragment(), state->chunks()[1]);

    // Each pass scrolls to the end and waits for exactly one more chunk; the short spin lets the
    // new chunk's layout settle before the next scroll.
    while (state->shownChunkCount() < state->chunks().size()) {
        const int before = state->shownChunkCount();
        bar(state)->setValue(bar(state)->maximum());
        ASSERT_TRUE(lumi_test::spinUntil([&] { return state->shownChunkCount() == before + 1; }));
        lumi_test::spinFor(20);
    }
    // Everything is shown: scrolling asks for nothing and shows no spinner.
    bar(state)->setValue(0);
    bar(state)->setValue(bar(state)->maximum());
    EXPECT_FALSE(state->isLoading());
    EXPECT_FALSE(state->spinnerRow()->isVisibleTo(state));
    EXPECT_EQ(state->chunkViews().size(), static_cast<std::size_t>(state->chunks().size()));
}

TEST_F(NotesReaderTest, KeepsAppendingWhileTheChunksDoNotFillTheView) {
    // Each part draws only a line or two, so all four chunks together still leave the view
    // unfilled.
    auto* state = open("Short chunks");
    ASSERT_GE(state->chunks().size(), 4);
    // No scroll bar appears, so only the fill rule can bring the rest in.
    EXPECT_TRUE(
        lumi_test::spinUntil([&] { return state->shownChunkCount() == state->chunks().size(); }));
    // A maximum of 0 means no scroll range, so no chunk can have been added by scrolling.
    EXPECT_EQ(bar(state)->maximum(), 0);
    EXPECT_FALSE(state->isLoading());
}

TEST_F(NotesReaderTest, EmptyAndMissingTopics) {
    // An empty text gives no chunks and no views at all, not one empty view, and no step is ever
    // started.
    auto* empty = open("Empty");
    EXPECT_TRUE(empty->chunks().isEmpty());
    EXPECT_EQ(empty->shownChunkCount(), 0);
    EXPECT_TRUE(empty->chunkViews().empty());
    lumi_test::spinFor(100);
    EXPECT_FALSE(empty->isLoading());

    // A topic absent from the map is shown as one chunk holding the fallback sentence, while the
    // screen keeps the requested topic name.
    auto* missing = open("No such topic");
    ASSERT_EQ(missing->chunks(), QStringList({"Content not found for this topic."}));
    ASSERT_EQ(missing->chunkViews().size(), 1u);
    EXPECT_EQ(missing->chunkViews()[0]->document().toPlainText(),
              "Content not found for this topic.");
    EXPECT_EQ(qobject_cast<TopicContentScreen*>(top())->topic(), "No such topic");
}

TEST_F(NotesReaderTest, ShowsTheTextAsStored) {
    // The Markdown fence is not stripped, so its marker shows as text, while the HTML view decodes
    // "&amp;" to "&".
    auto* fenced = open("Fenced");
    ASSERT_EQ(fenced->chunkViews().size(), 1u);
    const QString shown = fenced->chunkViews()[0]->document().toPlainText();
    EXPECT_TRUE(shown.startsWith("```html")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Body & more"));

    // The cut falls inside "<strong>": both halves are drawn as the parser reads them.
    auto* cut = open("Cut in a tag");
    // 2497 + 21 + 100 = 2618 characters split into a chunk of exactly 2500 and a second holding
    // the rest.
    ASSERT_EQ(cut->chunks().size(), 2);
    EXPECT_EQ(cut->chunks()[0].size(), 2500);
    // The second chunk can only be reached by scrolling, so this waits for a scroll range first.
    ASSERT_TRUE(lumi_test::spinUntil([&] { return bar(cut)->maximum() > 0; }));
    bar(cut)->setValue(bar(cut)->maximum());
    EXPECT_TRUE(lumi_test::spinUntil([&] { return cut->shownChunkCount() == 2; }));
    // The second chunk starts in the middle of the tag, yet its trailing 'b's are still drawn as
    // text.
    EXPECT_TRUE(cut->chunkViews()[1]->document().toPlainText().contains("bbb"));
}

TEST_F(NotesReaderTest, ElementStylesFollowTheFontSize) {
    const QColor primary(0xFF455A64);
    using Declarations = std::optional<CssDeclarations>;
    // Headings are bold at base plus 3, plus 2 and plus 1 pixels, written with one decimal: at
    // base 19, h1 is "22.0px".
    const auto bold = [](const char* size) {
        return Declarations(CssDeclarations{{"font-size", size}, {"font-weight", "bold"}});
    };
    // Elements without a rule give nullopt, and names are matched by case, so "H1" gets no style.
    const std::pair<const char*, Declarations> cases[] = {
        {"h1", bold("22.0px")},
        {"h2", bold("21.0px")},
        {"h3", bold("20.0px")},
        {"a", CssDeclarations{{"color", "#455a64"}, {"text-decoration", "underline"}}},
        {"ul", CssDeclarations{{"padding-left", "10px"}, {"margin-left", "0"}}},
        {"li",
         CssDeclarations{
             {"padding-left", "7px"}, {"margin-left", "-7px"}, {"text-indent", "-7px"}}},
        {"p", std::nullopt},
        {"h4", std::nullopt},
        {"strong", std::nullopt},
        {"H1", std::nullopt},
    };
    for (const auto& [element, expected] : cases) {
        SCOPED_TRACE(element);
        EXPECT_EQ(lumi::notes::readerElementStyle(element, 19.0, primary), expected);
    }
    EXPECT_EQ(lumi::notes::cssPixels(22.5), "22.5px");

    // The renderer puts the heading sizes on the heading text and the base size on the rest.
    const lumi::notes::HtmlView view("<h1>Head</h1><p>Body</p><h3>Sub</h3>",
                                     {Qt::black, 19.0, "DMSans"}, [&](const QString& element) {
                                         return lumi::notes::readerElementStyle(element, 19,
                                                                                primary);
                                     });
    const QString family = QStringLiteral("DMSans");
    // Walks to the block at the index and moves one character in, since QTextCursor::charFormat
    // reports the character before the cursor, which at the block start would not be the block's
    // own text.
    const auto fontOfBlock = [&](int index) {
        QTextBlock block = view.document().begin();
        for (int i = 0; i < index; ++i) {
            block = block.next();
        }
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::NextCharacter);
        return cursor.charFormat().font();
    };
    // At base 19, the h1 draws at 22, the paragraph at 19 and the h3 at 20, all compared through
    // themeFont.
    EXPECT_DOUBLE_EQ(fontOfBlock(0).pointSizeF(), lumi::themeFont(family, 22).pointSizeF());
    EXPECT_TRUE(fontOfBlock(0).bold());
    EXPECT_DOUBLE_EQ(fontOfBlock(1).pointSizeF(), lumi::themeFont(family, 19).pointSizeF());
    EXPECT_DOUBLE_EQ(fontOfBlock(2).pointSizeF(), lumi::themeFont(family, 20).pointSizeF());
}

TEST_F(NotesReaderTest, SizeButtonsStoreTheSharedSizeAndRedrawTheChunks) {
    auto* state = open("Long");
    // With nothing stored, the reader starts at 19.
    EXPECT_EQ(state->fontSize(), 19.0);
    // The state changes at once, while the stored value is written later, so the store is awaited.
    click(state->enlargeButton());
    EXPECT_EQ(state->fontSize(), 20.0);
    EXPECT_TRUE(lumi_test::spinUntil([] { return storedFontSize() == 20.0; }));
    // The chunk already on screen is redrawn at the new base size.
    EXPECT_EQ(state->chunkViews()[0]->baseStyle().fontSize, 20.0);

    // Nineteen presses take the size from 20 down to 1; one more press leaves it at 1, the lower
    // bound.
    for (int press = 0; press < 19; ++press) {
        click(state->shrinkButton());
    }
    EXPECT_EQ(state->fontSize(), 1.0);
    EXPECT_TRUE(lumi_test::spinUntil([] { return storedFontSize() == 1.0; }));
    click(state->shrinkButton());
    EXPECT_EQ(state->fontSize(), 1.0);

    // A stored size is the next reader's starting size.
    put(lumi::settings_key::fontSize, 23.0);
    auto* next = open("Long");
    EXPECT_TRUE(lumi_test::spinUntil([&] { return next->fontSize() == 23.0; }));
    EXPECT_EQ(next->chunkViews()[0]->baseStyle().fontSize, 23.0);
}

TEST_F(NotesReaderTest, TakesTheDarkThemeFromTheSettings) {
    put(lumi::settings_key::isDarkMode, true);
    auto* state = open("Long");
    EXPECT_TRUE(lumi_test::spinUntil([&] { return state->isDarkMode(); }));
    // In the dark theme the chunk text is drawn in white.
    EXPECT_EQ(state->chunkViews()[0]->baseStyle().color, QColor(Qt::white));
    // The page under the text, inside the chunk's margin, is the dark surface colour.
    const QImage page = state->scrollArea()->viewport()->grab().toImage();
    EXPECT_EQ(page.pixelColor(4, 4), QColor(0xFF232323));
}

TEST_F(NotesReaderTest, ClosingWithAStepPendingChangesNothing) {
    auto* state = open("Long");
    ASSERT_TRUE(lumi_test::spinUntil([&] { return bar(state)->maximum() > 600; }));
    // Scrolling to the end starts a step that is still waiting out its 50 ms delay when the screen
    // is popped.
    bar(state)->setValue(bar(state)->maximum());
    ASSERT_TRUE(state->isLoading());
    navigator_->back();
    // Waiting past the delay lets the pending step run; the stack must stay at the fixture's one
    // screen.
    lumi_test::spinFor(120);
    EXPECT_EQ(navigator_->depth(), 1);
}

}  // namespace
