// The notes menus: the subject menu opens each subject's topic list, every topic list is the key
// list of its own content map, and the home tiles of the reading library open their screens.
#include <QLabel>

#include "app_registry.h"
#include "notes/notes_subject_screen.h"
#include "notes/split_content.h"
#include "notes/subject_notes.h"
#include "notes/topic_content_screen.h"
#include "quotes/quote.h"
#include "reading_fixture.h"
#include "strategy.h"
#include "widgets/menu_row.h"

namespace {

using lumi::MenuRow;
using lumi::notes::TopicListScreen;

class NotesMenusTest : public reading_test::ReadingTest {
  protected:
    // Returns the first row whose title matches exactly, scanning in row order, or nullptr when no
    // row matches, so callers assert on the result before clicking it.
    static MenuRow* rowTitled(const std::vector<MenuRow*>& rows, const QString& title) {
        for (MenuRow* row : rows) {
            if (row->title() == title) {
                return row;
            }
        }
        return nullptr;
    }
    // Reads the title the screen actually draws: findChildren searches the whole widget tree, and
    // the first label whose direct parent inherits engine::AppBar is taken as the bar's title.
    static QString titleOf(QWidget* screen) {
        const QList<QLabel*> labels = screen->findChildren<QLabel*>();
        for (QLabel* label : labels) {
            if (label->parentWidget() && label->parentWidget()->inherits("engine::AppBar")) {
                return label->text();
            }
        }
        // No app-bar label gives an empty string, so a screen without a bar fails the comparison
        // instead of crashing.
        return {};
    }
};

TEST_F(NotesMenusTest, SubjectMenuOpensEachSubjectsTopicList) {
    // Each pair is the row title and the title of the topic list it opens, in menu order; the two
    // can differ, as "Indian History" opens "History Notes".
    const std::pair<const char*, const char*> subjects[] = {
        {"Polity", "Polity Notes"},
        {"Economics", "Economics Notes"},
        {"Indian History", "History Notes"},
        {"Geography", "Geography Notes"},
        {"Environment", "Environment Notes"},
        {"Science & Technology", "Science & Technology Notes"},
    };
    auto* menu = push(new lumi::notes::NotesSubjectScreen);
    EXPECT_EQ(titleOf(menu), "Revision Notes");
    const std::vector<MenuRow*> rows = menu->rows();
    // Asserted so that the loop below never indexes past the end of subjects when the menu has a
    // different number of rows.
    ASSERT_EQ(rows.size(), std::size(subjects));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(subjects[i].first);
        EXPECT_EQ(rows[i]->title(), subjects[i].first);
        // Subject rows use size 20, compared through themeFont so the check holds whatever scaling
        // themeFont applies to the size it is given.
        EXPECT_DOUBLE_EQ(rows[i]->titleLabel()->font().pointSizeF(),
                         lumi::themeFont("DMSans", 20).pointSizeF());
        click(rows[i]);
        auto* list = qobject_cast<TopicListScreen*>(top());
        // A click that pushed some other screen, or nothing, fails here before the list is used.
        ASSERT_TRUE(list);
        EXPECT_EQ(list->title(), subjects[i].second);
        // Checks both the title() accessor and the label in the app bar, so the two cannot drift
        // apart.
        EXPECT_EQ(titleOf(list), subjects[i].second);
        // Popping the list before the next click means each row is clicked from the menu, and the
        // check below shows that exactly one screen was pushed.
        navigator_->back();
        EXPECT_EQ(top(), menu);
    }
}

TEST_F(NotesMenusTest, EveryTopicListIsItsContentMapsKeyList) {
    // The lists are built directly rather than pushed, and the unique_ptrs destroy them when the
    // test ends.
    std::vector<std::unique_ptr<TopicListScreen>> lists;
    lists.emplace_back(new lumi::notes::ConstitutionTopicsScreen);
    lists.emplace_back(new lumi::notes::EconomicsTopicsScreen);
    lists.emplace_back(new lumi::notes::IndianHistoryTopicsScreen);
    lists.emplace_back(new lumi::notes::GeographyTopicsScreen);
    lists.emplace_back(new lumi::notes::EnvironmentTopicsScreen);
    lists.emplace_back(new lumi::notes::ScienceTechTopicsScreen);
    // In the same order as lists; their sum, 33+12+18+14+12+6 = 95, is the total checked at the
    // end.
    const int expectedCounts[] = {33, 12, 18, 14, 12, 6};
    int total = 0;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        TopicListScreen& list = *lists[i];
        SCOPED_TRACE(list.title().toStdString());
        // The rows appear only once the event loop has run; a timeout is not asserted here, but
        // the row-count assertion below then fails.
        lumi_test::spinUntil([&] { return !list.rows().empty(); });
        EXPECT_EQ(list.topics().size(), expectedCounts[i]);
        // The topic order is the key order of the content map, compared as whole lists, so a topic
        // missing from the map or a key missing from the menu both fail.
        EXPECT_EQ(list.topics(), list.contents().keys());
        const std::vector<MenuRow*> rows = list.rows();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(list.topics().size()));
        for (int row = 0; row < list.topics().size(); ++row) {
            const QString& topic = list.topics()[row];
            EXPECT_EQ(rows[row]->title(), topic);
            const QString text = list.contents().getContent(topic);
            // This sentence is the reader's fallback for a topic it cannot find, so matching it
            // means the row title does not resolve to a key.
            EXPECT_NE(text, "Content not found for this topic.") << topic.toStdString();
            EXPECT_GT(text.size(), 1500) << topic.toStdString();
        }
        total += list.topics().size();
    }
    EXPECT_EQ(total, 95);
}

TEST_F(NotesMenusTest, AgricultureOpensTheTextOfItsOwnSubject) {
    QString firstChunks[2];
    // The second slot is filled only on the second pass, once the Economics screens have been
    // popped.
    TopicListScreen* lists[] = {push(new lumi::notes::EconomicsTopicsScreen), nullptr};
    for (int i = 0; i < 2; ++i) {
        if (i == 1) {
            // The first back pops the Economics reader, the second the Economics list, so the
            // Geography list is pushed onto the fixture's base screen.
            navigator_->back();
            navigator_->back();
            lists[1] = push(new lumi::notes::GeographyTopicsScreen);
        }
        MenuRow* row = rowTitled(lists[i]->rows(), "Agriculture");
        ASSERT_TRUE(row);
        // Topic rows use size 19, one below the subject menu's rows.
        EXPECT_DOUBLE_EQ(row->titleLabel()->font().pointSizeF(),
                         lumi::themeFont("DMSans", 19).pointSizeF());
        click(row);
        auto* reader = qobject_cast<lumi::notes::TopicContentScreen*>(top());
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->topic(), "Agriculture");
        // Asserted first so that taking chunk 0 below cannot index an empty list.
        ASSERT_FALSE(reader->state()->chunks().isEmpty());
        firstChunks[i] = reader->state()->chunks()[0];
    }
    // The reader's first chunk is the first piece _splitContent makes of the Economics text, and
    // it must differ from the chunk Geography's list opens under the same title.
    EXPECT_EQ(firstChunks[0],
              lumi::notes::_splitContent(
                  lumi::notes::EconomicsTopicContents::getContent("Agriculture"))[0]);
    EXPECT_NE(firstChunks[0], firstChunks[1]);
}

TEST_F(NotesMenusTest, MenusTakeTheStoredTheme) {
    for (const bool dark : {false, true}) {
        // The theme is stored before the menu is pushed, and each pass builds a fresh menu.
        put(lumi::settings_key::isDarkMode, dark);
        auto* menu = push(new lumi::notes::NotesSubjectScreen);
        QWidget* content = menu->settingsView()->content();
        ASSERT_TRUE(content);
        EXPECT_EQ(lumi::themeOf(content).isDark(), dark);
        // Below the six rows the page shows its own background, not the toolkit's grey.
        const QImage page = content->grab().toImage();
        // The pixel four in from the bottom-left corner lies below the last row, where only the
        // page background shows.
        EXPECT_EQ(page.pixelColor(4, page.height() - 4), lumi::themeFor(dark).pageBackground);
        navigator_->back();
    }
}

TEST_F(NotesMenusTest, HomeTilesOpenTheReadingScreens) {
    // installAppModules fills the registry; tile(title) returns a factory, and calling it builds
    // the screen, which the unique_ptr owns and deletes without it ever being shown.
    lumi::AppRegistry registry;
    lumi::installAppModules(registry);
    const std::pair<const char*, const char*> tiles[] = {
        {"Notes", "lumi::notes::NotesSubjectScreen"},
        {"Quotes", "lumi::quotes::QuotesTopicsScreen"},
        {"Topper Blogs", "lumi::Strategy"},
    };
    for (const auto& [title, screenClass] : tiles) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(registry.hasTile(title));
        std::unique_ptr<QWidget> screen(registry.tile(title)());
        // className gives the fully namespaced C++ name, and EXPECT_STREQ compares the characters
        // rather than the pointers.
        EXPECT_STREQ(screen->metaObject()->className(), screenClass);
    }
}

}  // namespace
