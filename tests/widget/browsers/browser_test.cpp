// The three browsers as a candidate walks them: the subject lists with their icons, a subject to
// its topics, a topic opened and closed, a test into the player or the offline message, the
// app-bar actions, and the home tiles that open them.
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <functional>

#include "app_registry.h"
#include "browsers_fixture.h"
#include "pyq_modified.h"
#include "pyq_screen.h"
#include "search_screen.h"
#include "subject_screen.h"

namespace {

using namespace browsers_test;
using lumi::browser::SubjectScreenState;
using lumi::browser::TopicRow;
using lumi::browser::TopicScreenState;

// Describes one browser, built in make. state uses static_cast because it only ever receives the
// widget that make built. topicState uses qobject_cast because it is given whatever is on top of
// the navigator, and it returns null until the topic screen is there.
struct Browser {
    const char* name;
    std::function<QWidget*()> make;
    std::function<SubjectScreenState*(QWidget*)> state;
    std::function<TopicScreenState*(QWidget*)> topicState;  // of its topic screen
    const char* title;
    // The test type the player must report for tests opened from this browser.
    const char* type;
    std::vector<const char*> subjects;
    // The object names of the app-bar buttons other than back, in the order they are shown.
    std::vector<const char*> actions;
    bool customTestCard;
};

// A function-local static built on the first call. Tests reach the browsers by position: 0 is
// previous-year, 1 is reworded, 2 is test series.
const std::vector<Browser>& browsers() {
    static const std::vector<Browser> all = {
        {"previous-year", [] { return new PYQSubjectScreen; },
         [](QWidget* s) { return static_cast<PYQSubjectScreen*>(s)->state(); },
         [](QWidget* s) -> TopicScreenState* {
             // Returning null for any other screen keeps the wait in openSubject polling until the
             // topic screen is on top.
             auto* t = qobject_cast<PYQTopicScreen*>(s);
             return t ? t->state() : nullptr;
         },
         "PYQ Test", "PYQ",
         {"Ancient Medieval", "Modern India", "Indian Economy", "Indian Polity",
          "Ecology and Environment", "Science and Technology", "Geography", "CSAT Passages",
          "CSAT Maths and Reasoning"},
         {"Search", "Download"}, true},
        {"reworded", [] { return new PYQSubjectScreenModified; },
         [](QWidget* s) { return static_cast<PYQSubjectScreenModified*>(s)->state(); },
         [](QWidget* s) -> TopicScreenState* {
             auto* t = qobject_cast<PYQTopicScreenModified*>(s);
             return t ? t->state() : nullptr;
         },
         "PYQ Test", "Modified PYQ",
         {"Ancient Medieval", "Modern India", "Indian Economy", "Indian Polity",
          "Ecology and Environment", "Science and Technology", "Geography"},
         {"Download"}, false},
        {"test series", [] { return new SubjectScreen; },
         [](QWidget* s) { return static_cast<SubjectScreen*>(s)->state(); },
         [](QWidget* s) -> TopicScreenState* {
             auto* t = qobject_cast<TopicScreen*>(s);
             return t ? t->state() : nullptr;
         },
         "Test Series", "Test Series",
         {"Modern India", "Indian Polity", "Indian Economy", "Geography",
          "Ecology and Environment", "Ancient India", "Medieval India"},
         {"Download"}, false},
    };
    return all;
}

class Browsers : public BrowsersTest {
  protected:
    // Opens a browser's subject screen and taps the subject; gives its topic screen's state.
    TopicScreenState* openSubject(const Browser& browser, const QString& subject) {
        // Pushes the subject screen, waits for a row whose text equals subject exactly (if there
        // are duplicates, the last one wins), taps it, and waits for the topic screen. It uses
        // EXPECT, so on a timeout it returns null and callers ASSERT on that.
        QWidget* screen = push(browser.make());
        SubjectScreenState* state = browser.state(screen);
        lumi::browser::SubjectRow* row = nullptr;
        EXPECT_TRUE(mcqs_test::waitUntil([&] {
            for (auto* shown : state->subjectRows()) {
                if (shown->subject() == subject) {
                    row = shown;
                }
            }
            return row != nullptr;
        }));
        click(row);
        TopicScreenState* topics = nullptr;
        EXPECT_TRUE(mcqs_test::waitUntil(
            [&] { return (topics = browser.topicState(navigator_->top())) != nullptr; }));
        return topics;
    }

    // Returns the first row whose topic name matches exactly, or null, which callers use both to
    // wait and to assert.
    static TopicRow* topicRow(TopicScreenState* topics, const QString& name) {
        for (TopicRow* row : topics->topicRows()) {
            if (row->topic().name == name) {
                return row;
            }
        }
        return nullptr;
    }
};

// For each browser it checks the subject rows in order, the optional custom-test card, the app-bar
// title and the action buttons, and then pops back to the home screen.
TEST_F(Browsers, SubjectListsTitlesAndActionsOfEachBrowser) {
    for (const Browser& browser : browsers()) {
        SCOPED_TRACE(browser.name);
        QWidget* screen = push(browser.make());
        SubjectScreenState* state = browser.state(screen);
        ASSERT_TRUE(mcqs_test::waitUntil([&] { return !state->subjectRows().isEmpty(); }));
        QStringList shown;
        for (auto* row : state->subjectRows()) {
            shown << row->subject();
        }
        QStringList expected;
        for (const char* subject : browser.subjects) {
            expected << QString::fromUtf8(subject);
        }
        EXPECT_EQ(shown, expected);
        // An ASSERT inside the loop ends the whole test at the first browser that fails, so later
        // browsers are not checked.
        ASSERT_EQ(state->extraRows().size(), browser.customTestCard ? 1 : 0);
        if (browser.customTestCard) {
            // qobject_cast gives null if the single extra row is some other widget, which the next
            // ASSERT catches.
            auto* card = qobject_cast<RandomTestCard*>(state->extraRows().first().data());
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->title(), "Create Custom Test");
            auto* subtitle = card->findChild<QLabel*>("cardSubtitle");
            ASSERT_NE(subtitle, nullptr);
            EXPECT_EQ(subtitle->text(), "Customize your practice experience");
        }
        auto* bar = state->findChild<engine::AppBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->title(), browser.title);
        QStringList actions;
        for (QToolButton* button : bar->findChildren<QToolButton*>()) {
            // The back button is skipped so that only the actions remain to be compared with
            // browser.actions.
            if (button != bar->backButton()) {
                actions << button->objectName();
            }
        }
        QStringList expectedActions;
        for (const char* action : browser.actions) {
            expectedActions << action;
        }
        EXPECT_EQ(actions, expectedActions);
        // Popping returns to the home screen, so the next browser starts from the same depth.
        navigator_->pop();
    }
}

// The matching ignores letter case ("GEOGRAPHY" gives "public") but does not trim, so "Geography "
// gets no icon. The previous-year and reworded tables are the same; the test-series table knows
// "Ancient India" but not "Ancient Medieval", and the reverse holds for the other two.
TEST_F(Browsers, SubjectIconsIgnoreLetterCaseAndKnowOnlyTheirOwnSubjects) {
    struct Case {
        const char* subject;
        const char* pyq;     // previous-year and reworded
        const char* series;  // test series
    };
    const Case cases[] = {
        {"Ancient Medieval", "temple_hindu", ""},
        {"Ancient India", "", "temple_buddhist"},
        {"Medieval India", "castle", "castle"},
        {"Modern India", "campaign", "campaign"},
        {"Indian Polity", "account_balance", "account_balance"},
        {"Indian Economy", "currency_rupee", "currency_rupee"},
        {"GEOGRAPHY", "public", "public"},
        {"ecology AND environment", "eco", "eco"},
        {"Science and Technology", "science", ""},
        {"CSAT Maths and Reasoning", "calculate", ""},
        {"csat passages", "description", ""},
        {"Geography ", "", ""},
        {"History", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        const QString subject = QString::fromUtf8(c.subject);
        EXPECT_EQ(PYQSubjectCard::getSubjectIcon(subject), c.pyq);
        EXPECT_EQ(lumi::pyq_modified::getSubjectIcon(subject), c.pyq);
        EXPECT_EQ(lumi::getSubjectIcon(subject), c.series);
    }
}

// Uses the previous-year browser. The topic names come back in the order kPyqCatalogue lists them
// under "Modern India".
TEST_F(Browsers, SubjectOpensItsTopicsInCatalogueOrderAndTopicsExpandIntoTests) {
    TopicScreenState* topics = openSubject(browsers()[0], "Modern India");
    ASSERT_NE(topics, nullptr);
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return topics->topicRows().size() == 3; }));
    auto* bar = topics->findChild<engine::AppBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->title(), "Modern India");
    QStringList names;
    for (TopicRow* row : topics->topicRows()) {
        names << row->topic().name;
        // Topics start collapsed and have no test rows until they are expanded.
        EXPECT_FALSE(row->isExpanded());
        EXPECT_TRUE(row->testRows().isEmpty());
    }
    EXPECT_EQ(names, QStringList({"Revolt of 1857", "Gandhian Era", "Nothing Yet"}));

    TopicRow* revolt = topicRow(topics, "Revolt of 1857");
    click(revolt->header());
    ASSERT_TRUE(revolt->isExpanded());
    QStringList tests;
    for (auto* row : revolt->testRows()) {
        tests << row->testName();
        EXPECT_TRUE(row->isVisibleTo(topics));
    }
    EXPECT_EQ(tests, QStringList({"Revolt PYQ 1", "Revolt PYQ 2"}));
    // Collapsing hides them at once.
    click(revolt->header());
    EXPECT_FALSE(revolt->isExpanded());
    // Uses findChildren rather than isVisible: after collapsing, the test rows must be gone, not
    // merely hidden.
    EXPECT_TRUE(revolt->findChildren<lumi::browser::TestRow*>().isEmpty());

    TopicRow* empty = topicRow(topics, "Nothing Yet");
    click(empty->header());
    EXPECT_TRUE(empty->isExpanded());
    // A topic whose test list is empty still expands, but shows no rows.
    EXPECT_TRUE(empty->findChildren<lumi::browser::TestRow*>().isEmpty());
}

TEST_F(Browsers, TheScrollBarShowsOnlyWhenTheListScrolls) {
    // Returns null until the screen has built its "browserList" scroll area, which the first wait
    // relies on.
    const auto bar = [](QWidget* screen) -> QScrollBar* {
        auto* list = screen->findChild<QScrollArea*>("browserList");
        return list ? list->verticalScrollBar() : nullptr;
    };
    for (const Browser& browser : browsers()) {
        SCOPED_TRACE(browser.name);
        QWidget* screen = push(browser.make());
        ASSERT_TRUE(mcqs_test::waitUntil([&] { return bar(screen) != nullptr; }));
        struct Case {
            int height;
            bool scrolls;
        };
        // At 1400 px the list fits; at 300 px it has to scroll.
        for (const Case c : {Case{1400, false}, Case{300, true}}) {
            SCOPED_TRACE(c.height);
            navigator_->resize(900, c.height);
            lumi_test::spinFor(30);
            QScrollBar* shown = bar(screen);
            // Checks the premise first: if the height does not give the expected range, the
            // visibility check would prove nothing.
            ASSERT_EQ(shown->maximum() > 0, c.scrolls) << "the window does not make the case";
            EXPECT_EQ(shown->isVisible(), c.scrolls);
        }
        // Puts back SetUp's 900 x 760 size before the next browser and before the topic screen
        // below.
        navigator_->resize(900, 760);
        navigator_->pop();
        lumi_test::spinFor(20);
    }
    // A subject of three topics fits: no bar on its topic screen.
    TopicScreenState* topics = openSubject(browsers()[0], "Modern India");
    ASSERT_NE(topics, nullptr);
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return topics->topicRows().size() == 3; }));
    lumi_test::spinFor(30);
    EXPECT_FALSE(bar(topics)->isVisible());
}

// Each case is traced against the fixture's catalogues. Browser 0 has "indian polity" in lower
// case, so its row gives 0 topics, while Geography gives 1 (Monsoon). Browser 1's catalogue only
// has Modern India, so Geography gives 0. Browser 2's catalogue only has Indian Polity, so it
// gives 1 topic and Modern India gives 0.
TEST_F(Browsers, SubjectNamesMatchTheCatalogueExactly) {
    struct Case {
        std::size_t browser;
        const char* subject;
        int topics;
    };
    // "indian polity" in the catalogue does not serve the row "Indian Polity"; a subject the
    // catalogue lacks opens an empty list under its own name.
    const Case cases[] = {{0, "Indian Polity", 0}, {0, "Geography", 1}, {1, "Geography", 0},
                          {2, "Indian Polity", 1}, {2, "Modern India", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(browsers()[c.browser].name) + " " + c.subject);
        TopicScreenState* topics = openSubject(browsers()[c.browser], c.subject);
        ASSERT_NE(topics, nullptr);
        // The screen keeps the tapped name even when the catalogue has no entry for it.
        EXPECT_EQ(topics->subjectData().subject, c.subject);
        // Waits for the content to be built before counting, so a count of 0 means an empty list
        // and not a list still loading.
        EXPECT_TRUE(mcqs_test::waitUntil([&] { return topics->settingsView()->content(); }));
        EXPECT_EQ(topics->topicRows().size(), c.topics);
        navigator_->pop();
        // Two pops: the topic screen and then the subject screen.
        navigator_->pop();
    }
}

// Breaks the test-series catalogue (not a list) and the previous-year one (subject is a number).
// The reworded browser reads pyqmo.json, which stays valid, so it is left out.
TEST_F(Browsers, UnreadableCatalogueEndsTheSubjectTapQuietly) {
    writeAsset("test.json", "{not a list");
    writeAsset("pyq.json", R"([{"subject": 7}])");
    for (std::size_t b : {0u, 2u}) {
        const Browser& browser = browsers()[b];
        SCOPED_TRACE(browser.name);
        QWidget* screen = push(browser.make());
        SubjectScreenState* state = browser.state(screen);
        ASSERT_TRUE(mcqs_test::waitUntil([&] { return !state->subjectRows().isEmpty(); }));
        bool ended = false;
        bool pushed = true;
        QObject::connect(state, &SubjectScreenState::subjectOpened,
                         [&](const QString&, bool p) { ended = true, pushed = p; });
        // The subject rows still appear with a broken catalogue, so the failure only shows once a
        // subject is tapped.
        click(state->subjectRows().first());
        ASSERT_TRUE(mcqs_test::waitUntil([&] { return ended; }));
        EXPECT_FALSE(pushed);
        // The subject screen stays on top, and no snack-bar message is shown.
        EXPECT_EQ(navigator_->top(), screen);
        EXPECT_EQ(message(), "");
        navigator_->pop();
    }
    // The assets folder is shared by the whole suite, so the good catalogues are written back for
    // the tests that follow.
    writeAsset("test.json", kSeriesCatalogue);
    writeAsset("pyq.json", kPyqCatalogue);
}

TEST_F(Browsers, TestTapOpensThePlayerWhenStoredOrOnlineAndOtherwiseAsksForTheInternet) {
    struct Case {
        const char* what;
        std::size_t browser;
        const char* subject;
        const char* topic;
        const char* test;
        std::vector<lumi::Test> stored;
        bool online;
        bool opens;
    };
    // A stored question with type "PYQ" and subject "Modern India". The type is what decides
    // whether a browser counts the test as stored.
    const lumi::Test pyq = mcqs_test::question("1", "Revolt PYQ 1", "PYQ", "Modern India");
    const lumi::Test series = mcqs_test::question("2", "Polity Series 1", "Test Series", "Indian Polity");
    const Case cases[] = {
        {"stored, offline", 0, "Modern India", "Revolt of 1857", "Revolt PYQ 1", {pyq}, false, true},
        {"not stored, online", 0, "Modern India", "Revolt of 1857", "Revolt PYQ 2", {pyq}, true,
         true},
        {"not stored, offline", 0, "Modern India", "Revolt of 1857", "Revolt PYQ 2", {pyq}, false,
         false},
        // The reworded browser asks for "Modified PYQ": the same name as "PYQ" does not count.
        {"stored under another type, offline", 1, "Modern India", "Revolt of 1857",
         "Revolt PYQ 1", {pyq}, false, false},
        {"test series stored, offline", 2, "Indian Polity", "Parliament", "Polity Series 1",
         {series}, false, true},
        {"test series not stored, offline", 2, "Indian Polity", "Parliament", "Polity Series 1",
         {}, false, false},
    };
    // Each case starts with an empty store, stores its own questions and sets the probe hosts, so
    // earlier cases leave nothing behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mcqs_test::PlayerStore::instance().reset();
        store(c.stored);
        online(c.online);
        const Browser& browser = browsers()[c.browser];
        TopicScreenState* topics = openSubject(browser, c.subject);
        ASSERT_NE(topics, nullptr);
        ASSERT_TRUE(mcqs_test::waitUntil([&] { return topicRow(topics, c.topic) != nullptr; }));
        TopicRow* row = topicRow(topics, c.topic);
        // Expanding directly creates the test rows without a click on the header.
        row->setExpanded(true);
        lumi::browser::TestRow* test = nullptr;
        for (auto* shown : row->testRows()) {
            if (shown->testName() == c.test) {
                test = shown;
            }
        }
        ASSERT_NE(test, nullptr);
        click(test);
        if (c.opens) {
            auto* player = waitForTop<McqTestScreen>();
            ASSERT_NE(player, nullptr);
            EXPECT_EQ(player->testName(), c.test);
            EXPECT_EQ(player->testType(), browser.type);
            // The player gets no list of questions, so it is the test name and type that identify
            // what it plays.
            EXPECT_FALSE(player->givenQuestions().has_value());
        } else {
            EXPECT_TRUE(waitForMessage("Please connect to the internet!!"));
            // On the message the navigator stays on the topic screen, which is the state's parent
            // widget.
            EXPECT_EQ(navigator_->top(), topics->parentWidget());
        }
        // Pops back to the home screen whether or not the player opened.
        while (navigator_->depth() > 1) {
            navigator_->pop();
        }
        lumi_test::spinFor(20);
    }
}

// The reworded and test-series browsers both show the same download prompt. The previous-year
// browser first checks the stored bank and only asks when the bank is incomplete.
TEST_F(Browsers, DownloadActionsOfferTheDownloadTheirOwnWay) {
    // Reworded and test series: the download prompt with its default texts; "Close" ends it.
    for (std::size_t b : {1u, 2u}) {
        SCOPED_TRACE(browsers()[b].name);
        QWidget* screen = push(browsers()[b].make());
        SubjectScreenState* state = browsers()[b].state(screen);
        ASSERT_TRUE(mcqs_test::waitUntil([&] { return state->action("Download") != nullptr; }));
        state->action("Download")->click();
        ScreenDialog* dialog = waitForDialog("Download MCQs(PYQ & Test)");
        ASSERT_NE(dialog, nullptr);
        auto* text = dialog->findChild<QLabel*>("dialogText");
        EXPECT_EQ(text->text(), "Do you want to download all mcqs for offline use including search?");
        EXPECT_NE(dialog->findChild<QPushButton*>("dialogButton:Download Tests"), nullptr);
        answer(dialog, "Close");
        EXPECT_TRUE(mcqs_test::waitUntil([&] { return !dialog->isVisible(); }));
        navigator_->pop();
    }
    // Previous-year: the completeness check, which says so when the bank is complete and asks
    // when it is not.
    store(completeBank());
    auto* pyq = push(new PYQSubjectScreen);
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return pyq->state()->action("Download") != nullptr; }));
    pyq->state()->action("Download")->click();
    EXPECT_TRUE(waitForMessage("All tests are already downloaded."));
    // Emptying the store makes the second tap find the bank incomplete.
    mcqs_test::PlayerStore::instance().reset();
    pyq->state()->action("Download")->click();
    ScreenDialog* incomplete = waitForDialog("Incomplete Data");
    ASSERT_NE(incomplete, nullptr);
    answer(incomplete, "Cancel");
    EXPECT_TRUE(mcqs_test::waitUntil([&] { return !incomplete->isVisible(); }));
}

// Only the previous-year browser has a Search action, as its actions list shows.
TEST_F(Browsers, SearchActionOpensTheSearch) {
    auto* pyq = push(new PYQSubjectScreen);
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return pyq->state()->action("Search") != nullptr; }));
    pyq->state()->action("Search")->click();
    EXPECT_NE(waitForTop<SearchScreenCustom>(), nullptr);
}

// The tile names differ from the app-bar titles, and each factory must build its browser's own
// subject screen type.
TEST_F(Browsers, HomeTilesOpenTheBrowsers) {
    AppRegistry registry;
    installAppModules(registry);
    struct Case {
        const char* tile;
        std::function<bool(QWidget*)> is;
    };
    const Case cases[] = {
        {"Prelims PYQ", [](QWidget* w) { return qobject_cast<PYQSubjectScreen*>(w) != nullptr; }},
        {"Test Series", [](QWidget* w) { return qobject_cast<SubjectScreen*>(w) != nullptr; }},
        {"PYQ Modified",
         [](QWidget* w) { return qobject_cast<PYQSubjectScreenModified*>(w) != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tile);
        const AppRegistry::ScreenFactory factory = registry.tile(c.tile);
        ASSERT_TRUE(factory);
        // The screen is never pushed onto the navigator. The unique_ptr owns it and deletes it at
        // the end of each case.
        std::unique_ptr<QWidget> screen(factory());
        EXPECT_TRUE(c.is(screen.get()));
    }
}

TEST_F(Browsers, ScreensFollowTheDarkSetting) {
    for (bool dark : {false, true}) {
        // The dark setting is written before the screen is pushed. Both the state's theme and the
        // theme its content sees must follow it.
        setDark(dark);
        auto* screen = push(new SubjectScreen);
        ASSERT_TRUE(mcqs_test::waitUntil([&] { return screen->state()->settingsView()->content(); }));
        EXPECT_EQ(screen->state()->theme().isDark(), dark);
        EXPECT_EQ(themeOf(screen->state()->settingsView()->content()).isDark(), dark);
        navigator_->pop();
    }
    // Set back to light so the stored setting does not carry into the tests that follow.
    setDark(false);
}

}  // namespace
