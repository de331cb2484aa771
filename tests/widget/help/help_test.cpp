// The feature guide and the first-run welcome sheet as a user sees them: the cards and their
// texts, folding a card, the sheet above the home screen, its two buttons, the hint, and the
// record that keeps the sheet from coming again.
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <QCoro/QCoroTask>

#include "app_context.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "home.h"
#include "howtouse.h"
#include "icons.h"
#include "lumi/store/store.h"
#include "settings_store.h"
#include "theme_provider.h"
#include "welcome_dialog_manager.h"
#include "test_wait.h"

namespace {

using lumi::FeatureCard;
using lumi::HomeScreen;
using lumi::HowToUsePage;
using lumi::WelcomeSheet;

// Exercises the help guide page and the welcome sheet in a real QApplication under gtest. Each
// test clears one settings box, builds screens inside an engine Navigator and pumps the event loop
// with waitUntil or spin while it checks label texts, pixels, geometry and stored settings. The
// key below names the record that the welcome manager writes once the sheet has been dismissed;
// when the record is present, no later sheet appears. runSheet and noteWelcomeChore start
// coroutine tasks that the tests never await, and they report progress through shared structs that
// the tests poll. TearDown destroys the navigator before the context, with a short spin between
// the two.
constexpr const char* kRecordKey = "lastShownWelcomeDialogDate";

// Pumps events in slices of at most 10 ms until done returns true or limitMs has passed. It then
// asks done once more, so a condition met during the last slice still counts. It returns false on
// timeout, and callers wrap it in EXPECT or ASSERT, so the default 3000 ms limit never hangs a
// test.
bool waitUntil(const std::function<bool()>& done, int limitMs = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

// For things that must not happen.
void spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    // Unlike waitUntil it never returns early: it runs the full ms so that anything that would
    // wrongly happen gets its chance, and so that queued layout and painting settle before a pixel
    // read.
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// grab() yields an image in device pixels, so the logical point is scaled by the pixel ratio
// first; at ratio 2 the point (10,5) reads image pixel (20,10).
QRgb pixelAt(QWidget* widget, QPoint at) {
    return widget->grab().toImage().pixel(at * widget->devicePixelRatioF());
}

// Converts a point size to pixels with the primary screen's logical DPI: at 96 dpi a 13.5 pt font
// gives 13.5 * 96 / 72 = 18 px, which is the kind of value the sheet test compares within 0.01.
double pixelSize(const QFont& font) {
    return font.pointSizeF() * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72.0;
}

// findChildren searches recursively and returns labels in child order, so a list of expected
// points matches only when both the texts and their order agree.
QStringList labelTexts(QWidget* root, const char* objectName) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>(QString::fromLatin1(objectName))) {
        texts << label->text();
    }
    return texts;
}

// Returns the "<missing>" marker when no such label exists, so a failing EXPECT_EQ prints a
// readable value instead of dereferencing null.
QString labelText(QWidget* root, const char* objectName) {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(objectName));
    return label ? label->text() : QStringLiteral("<missing>");
}

// Runs showDialogIfNeeded to its end, recording that it ended and how.
struct SheetRun {
    // Set last, after the awaited call returns or throws.
    bool done = false;
    // Holds the exception message; an empty string means the call finished without throwing.
    QString error;
};
// Tests call this and drop the returned task; the coroutine runs up to its first suspension inside
// that call. The shared_ptr keeps the record alive for both the coroutine and the test. The catch
// turns a thrown exception into text that a test can check, instead of letting it leave the
// coroutine.
QCoro::Task<void> runSheet(QWidget* context, std::shared_ptr<SheetRun> run) {
    try {
        co_await lumi::WelcomeDialogManager::showDialogIfNeeded(context);
    } catch (const std::exception& e) {
        run->error = QString::fromUtf8(e.what());
    }
    run->done = true;
}

class HelpTest : public ::testing::Test {
  protected:
    // argc and argv are static because QApplication keeps referring to them for its whole life.
    // The application is created only if none exists yet, so it is created once per process.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char arg0[] = "help_widget_test";
        static char* argv[] = {arg0, nullptr};
        if (!qApp) {
            new QApplication(argc, argv);
        }
        engine::Binding::ensureInitialized().setAssetDirectory(
            QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
    }

    // The store home is a single temporary directory shared by every test, so the settings box is
    // cleared here: each test starts with no theme choice and no welcome record. A new AppContext
    // gets the help hooks before any HomeScreen is built, and showHome depends on that.
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        lumi::store::Store::instance().setHome(home_.path().toStdString());
        settings_ = lumi_test::waitFor(lumi::store::Store::instance().openBox(lumi::kSettingsBoxName));
        lumi_test::waitFor(settings_->clear());
        context_ = std::make_unique<lumi::AppContext>();
        lumi::installHelp(context_->shell);
    }

    // Order matters: the navigator and every screen it holds go first, because HomeScreen keeps a
    // reference to the context.
    void TearDown() override {
        navigator_.reset();
        spin(20);  // let deferred deletions run before the next case
        context_.reset();
    }

    // nullopt leaves the key unset, which the theme tests treat as a case of its own, separate
    // from an explicit false.
    void setDarkMode(std::optional<bool> dark) {
        if (dark) {
            lumi_test::waitFor(settings_->put("isDarkMode", *dark));
        }
    }

    // Replaces, and so destroys, any earlier navigator. It waits until the window is exposed so
    // that grabs and geometry reads see a laid-out window (1000 x 720 by default).
    engine::Navigator* showNavigator(QWidget* first, int width = 1000, int height = 720) {
        navigator_ = std::make_unique<engine::Navigator>();
        navigator_->push(first);
        navigator_->resize(width, height);
        navigator_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator_.get()));
        return navigator_.get();
    }

    // A home screen with the help hooks (installed at set-up), as the program starts it;
    // overScreen puts another screen below it, so that a back action would have something to pop.
    HomeScreen* showHome(bool overScreen = false) {
        // The screen takes the settings box and the context by reference, so both must outlive it;
        // TearDown's order provides that.
        auto* home = new HomeScreen(false, *settings_, *context_);
        if (overScreen) {
            showNavigator(new QWidget);
            navigator_->push(home);
        } else {
            showNavigator(home);
        }
        return home;
    }

    // The guide pushed over a plain first screen, drawn once the settings store is ready.
    HowToUsePage* showGuide() {
        showNavigator(new QWidget);
        auto* page = new HowToUsePage;
        navigator_->push(page);
        // cards() stays empty until the page has built its cards, so callers receive a page whose
        // cards are ready to inspect.
        EXPECT_TRUE(waitUntil([page] { return !page->cards().empty(); }));
        return page;
    }

    WelcomeSheet* sheet() const {
        // The sheet is found anywhere in the window's child tree rather than as a pushed screen;
        // without a navigator the result is null.
        return navigator_ ? navigator_->findChild<WelcomeSheet*>() : nullptr;
    }
    bool sheetShown() const { return sheet() && sheet()->isVisible(); }
    // Waits until the sheet is up and its panel has finished rising.
    WelcomeSheet* waitForSheet() {
        EXPECT_TRUE(waitUntil([this] {
            WelcomeSheet* s = sheet();
            // The panel slides up from below; its bottom reaching the sheet's bottom marks the end
            // of the rise, so later geometry checks see its final place.
            return s && s->isVisible() && s->panel()->geometry().bottom() == s->rect().bottom();
        }));
        return sheet();
    }

    lumi::store::Box& settings() { return *settings_; }

    std::unique_ptr<lumi::AppContext> context_;
    std::unique_ptr<engine::Navigator> navigator_;

  private:
    // static inline makes one directory for the whole process, which is why SetUp clears the box
    // instead of relying on a fresh directory.
    static inline QTemporaryDir home_;
    lumi::store::Box* settings_ = nullptr;
};

struct ExpectedCard {
    const char* title;
    const char* subtitle;
    // Point texts in the order they appear on the card.
    QStringList points;
};

// What the candidate must read on the cards, in this order.
const std::vector<ExpectedCard>& expectedCards() {
    // Built once on first call. Its order and its 13 entries must match page->cards() exactly; the
    // drawer test uses the literal 13 for the same count.
    static const std::vector<ExpectedCard> cards = {
        {"Syllabus Tracker",
         "Efficiently manage your UPSC syllabus:",
         {"Syllabus decoded into 1100+ micro topics", "Mark progress and track your study",
          "View subject-wise progress"}},
        {"Prelims PYQ Offline",
         "Practice with previous years' questions:",
         {"Access last 25 years' GS and 14 years' CSAT questions", "Over 4000 questions available",
          "Create custom tests for focused practice", "Review solutions and retake tests",
          "Search PYQs and study their solutions"}},
        {"Test Series",
         "Evaluate your preparation with mock tests:",
         {"Topic-wise tests for each subject", "Over 3000 questions available"}},
        {"Mains Answers",
         "Study and practice Mains answer writing:",
         {"Available from 2013 to 2023", "Offline access",
          "Adjustable font size for easy reading"}},
        {"NCERT Books",
         "Access NCERT books for UPSC preparation:",
         {"Access NCERT books from classes 6 to 12", "Download all chapters with one click",
          "Compatible with laptops for extended reading"}},
        {"PYQ Modified",
         "Practice with updated previous year questions:",
         {"Previous year questions modified to fit UPSC's new option format (introduced in 2022)",
          "Over 1500 questions available"}},
        {"Quotes",
         "Access relevant quotes for your essays:",
         {"More than 500 quotes for essay writing", "Organized by personality and topic",
          "Includes meaning and usage of quotes in essays"}},
        {"Past Papers",
         "Access previous years' question papers:",
         {"Original PDFs of previous year papers", "Includes Prelims, Mains, and Optional papers"}},
        {"Answer Sheets",
         "Learn from model answer sheets:",
         {"Study toppers' answer sheets to learn effective answer writing",
          "Available by subject and candidate name"}},
        {"CSAT Notes",
         "Prepare for CSAT with comprehensive notes:",
         {"Concise notes for CSAT preparation", "Quick reference for concept clarity"}},
        {"Interview",
         "Prepare for the UPSC interview:",
         {"Read past toppers' interview experiences", "Learn from their insights and strategies"}},
        {"Topper Notes",
         "Learn from UPSC toppers:",
         {"Access toppers' handwritten notes",
          "Study quick revision techniques used by successful candidates"}},
        {"Topper Blogs",
         "Read blogs from UPSC toppers:",
         {"Read personal blogs of UPSC toppers",
          "Gain insights on book lists, self study experiences, and more"}},
    };
    return cards;
}

// ---- The guide

TEST_F(HelpTest, GuideShowsHeaderAndEveryCardOpenWithItsTexts) {
    HowToUsePage* page = showGuide();
    auto* bar = page->findChild<engine::AppBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->title(), "How to Use");
    EXPECT_EQ(labelText(page, "howToUseWelcome"), "Welcome to Lumiprep!");
    EXPECT_TRUE(page->findChild<QLabel*>("howToUseWelcome")->font().bold());
    EXPECT_EQ(labelText(page, "howToUseTagline"),
              "Let's explore the amazing features to boost your UPSC preparation!");

    // The size is asserted first, so the indexed loop below can never run past either list.
    const auto cards = page->cards();
    ASSERT_EQ(cards.size(), expectedCards().size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const ExpectedCard& want = expectedCards()[i];
        // Names the card in any failure message from this iteration.
        SCOPED_TRACE(want.title);
        FeatureCard* card = cards[i];
        EXPECT_TRUE(card->isExpanded());
        EXPECT_EQ(labelText(card, "featureTitle"), want.title);
        EXPECT_EQ(labelText(card, "featureSubtitle"), want.subtitle);
        EXPECT_EQ(labelTexts(card, "featurePoint"), want.points);
        // Open means read: the subtitle and points are on screen, not merely built.
        EXPECT_TRUE(card->findChild<QLabel*>("featureSubtitle")->isVisible());
    }
    // Cards come in their table order down the page.
    for (std::size_t i = 1; i < cards.size(); ++i) {
        // A strictly increasing y shows that the cards are stacked vertically with none
        // overlapping at the same top.
        EXPECT_GT(cards[i]->y(), cards[i - 1]->y());
    }
}

TEST_F(HelpTest, EveryCardHasAnIconThatDrawsAndAnAccentOfItsOwn) {
    lumi::ensureAppFonts();  // the icon set, as the first drawing loads it
    ASSERT_TRUE(lumi::icons::isLoaded());
    // The set holds each distinct accent once, so its size equals the feature count only if no two
    // features share an accent.
    QSet<QRgb> accents;
    for (const lumi::FeatureExplanation& feature : lumi::featureExplanations()) {
        SCOPED_TRACE(feature.title.toStdString());
        // Each feature's icon name must resolve to a code point in the loaded icon set, or the
        // icon would draw nothing.
        EXPECT_TRUE(lumi::icons::codePoint(feature.icon).has_value()) << feature.icon.toStdString();
        accents.insert(feature.accent.rgba());
    }
    // One more icon name is looked up the same way, apart from the feature list.
    EXPECT_TRUE(lumi::icons::codePoint(u"check_circle").has_value());
    EXPECT_EQ(std::size_t(accents.size()), lumi::featureExplanations().size());
}

TEST_F(HelpTest, TappingATitleFoldsAndUnfoldsOnlyThatCard) {
    HowToUsePage* page = showGuide();
    const auto cards = page->cards();
    // Index 1 is the second card in table order.
    FeatureCard* quiz = cards[1];
    // Kept so that waitUntil can watch its visibility flip as the card folds and unfolds.
    auto* firstPoint = quiz->findChildren<QLabel*>("featurePoint").front();
    // Recorded before the click, so the shrink after folding can be measured against it.
    const int openHeight = quiz->height();

    QTest::mouseClick(quiz->titleRow(), Qt::LeftButton);
    // Folding may be animated, so visibility is awaited first and the height is awaited separately
    // below.
    ASSERT_TRUE(waitUntil([&] { return !firstPoint->isVisible(); }));
    EXPECT_FALSE(quiz->isExpanded());
    EXPECT_FALSE(quiz->findChild<QLabel*>("featureSubtitle")->isVisible());
    EXPECT_TRUE(quiz->findChild<QLabel*>("featureTitle")->isVisible());
    EXPECT_TRUE(waitUntil([&] { return quiz->height() < openHeight; }));

    // Scrolling to the end and back leaves every card as it was.
    auto* scroll = page->findChild<QScrollArea*>("howToUseScroll");
    // Scrolls to the bottom and back, with 50 ms pauses for scroll-driven layout; the loop then
    // expects only index 1 to be folded.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    spin(50);
    scroll->verticalScrollBar()->setValue(0);
    spin(50);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i]->isExpanded(), i != 1) << cards[i]->title().toStdString();
    }

    // A second click on the same title row unfolds the card.
    QTest::mouseClick(quiz->titleRow(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return firstPoint->isVisible(); }));
    EXPECT_TRUE(quiz->isExpanded());
}

TEST_F(HelpTest, GuideDrawsInTheThemeTheSettingsChoose) {
    struct Case {
        std::optional<bool> dark;
        QRgb appBar;
        QRgb page;
    };
    // Three cases: no key, false and true. The absent case must draw exactly like false.
    for (const Case c : {Case{std::nullopt, 0xFF455A64, 0xFFD7D9DB},
                         Case{false, 0xFF455A64, 0xFFD7D9DB}, Case{true, 0xFF252525, 0xFF181818}}) {
        SCOPED_TRACE(c.dark ? (*c.dark ? "dark" : "light") : "absent");
        // The box keeps its values across loop iterations, so each case clears it; showGuide then
        // replaces the previous case's navigator.
        lumi_test::waitFor(settings().clear());
        setDarkMode(c.dark);
        HowToUsePage* page = showGuide();
        // Lets the theme apply and the page paint before any pixel is grabbed.
        spin(50);
        auto* bar = page->findChild<engine::AppBar*>();
        // 8 px in from the right edge and halfway down the app bar, clear of its title and back
        // button.
        EXPECT_EQ(pixelAt(page, {page->width() - 8, bar->height() / 2}), c.appBar);
        // The header panel takes the app bar's colour; the page shows between the cards.
        auto* header = page->findChild<QWidget*>("howToUseHeader");
        const QPoint inHeader = header->mapTo(page, QPoint(header->width() / 2, 6));
        EXPECT_EQ(pixelAt(page, inHeader), c.appBar);
        // Left of the first card, clear of its shadow.
        const FeatureCard* first = page->cards().front();
        // x = 3 at the first card's vertical middle, mapped into page coordinates.
        const QPoint beside(3, first->mapTo(page, QPoint(0, first->height() / 2)).y());
        EXPECT_EQ(pixelAt(page, beside), c.page);
    }
}

TEST_F(HelpTest, BackArrowClosesTheGuide) {
    HowToUsePage* page = showGuide();
    // QPointer becomes null when the page is deleted, which shows that popping also destroyed it.
    QPointer<HowToUsePage> guard(page);
    auto* back = qobject_cast<QToolButton*>(page->findChild<engine::AppBar*>()->backButton());
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    // Only the plain first screen remains.
    EXPECT_EQ(navigator_->depth(), 1);
    // Flushes pending deleteLater events now, so a page removed with deleteLater is already gone
    // when the guard is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(HelpTest, DrawerEntryOpensTheGuide) {
    HomeScreen* home = showHome();
    lumi_test::waitFor(settings().put(kRecordKey, "2024-01-01T00:00:00.000"));  // no sheet in the way
    home->openDrawer();
    QPushButton* entry = nullptr;
    // Keeps the last button whose text matches; the entry stays null if none does, and the assert
    // below catches that.
    for (auto* button : home->drawer()->findChildren<QPushButton*>()) {
        if (button->text() == "How to Use") {
            entry = button;
        }
    }
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<HowToUsePage*>(navigator_->top()); }));
    auto* page = qobject_cast<HowToUsePage*>(navigator_->top());
    // 13 is the number of entries in expectedCards.
    EXPECT_TRUE(waitUntil([page] { return page->cards().size() == 13; }));
}

// ---- The welcome sheet

TEST_F(HelpTest, HomeScreenShowsTheSheetWithItsTexts) {
    showHome();
    WelcomeSheet* s = waitForSheet();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(labelText(s, "welcomeTitle"), "Welcome to Lumiprep!");
    EXPECT_EQ(labelText(s, "welcomeMessage"),
              "Congratulations on successfully downloading. Now please spend 30 seconds to learn "
              "about our features to get the best out of it.");
    EXPECT_EQ(labelText(s, "welcomeMinute"), "It won't take more than a minute!");
    // The body size of the theme (14, as it gives none) enlarged by 4 and by 2.
    EXPECT_NEAR(pixelSize(s->findChild<QLabel*>("welcomeMessage")->font()), 18.0, 0.01);
    EXPECT_NEAR(pixelSize(s->findChild<QLabel*>("welcomeMinute")->font()), 16.0, 0.01);
    EXPECT_EQ(s->maybeLaterButton()->text(), "Maybe Later");
    EXPECT_EQ(s->viewFeaturesButton()->text(), "View Features");
    // The panel lies along the bottom edge, the buttons side by side in it.
    EXPECT_EQ(s->panel()->geometry().bottom(), navigator_->rect().bottom());
    EXPECT_EQ(s->panel()->width(), navigator_->width());
    EXPECT_EQ(s->maybeLaterButton()->y(), s->viewFeaturesButton()->y());
    EXPECT_LT(s->maybeLaterButton()->x(), s->viewFeaturesButton()->x());
    // Merely showing the sheet writes no record; only dismissing it does.
    EXPECT_FALSE(settings().contains(kRecordKey));
}

TEST_F(HelpTest, MaybeLaterFirstShowsTheHintThenClosesAndRecordsOnce) {
    showHome();
    WelcomeSheet* s = waitForSheet();
    ASSERT_NE(s, nullptr);
    // Counts every event for the record key, so a second write of the record would show up.
    int writes = 0;
    const int listener = settings().addListener([&](const lumi::store::BoxEvent& e) {
        if (e.key == lumi::store::Key(kRecordKey)) {
            ++writes;
        }
    });

    // The first press shows the hint instead of closing the sheet.
    QTest::mouseClick(s->maybeLaterButton(), Qt::LeftButton);
    auto* hint = navigator_->findChild<QLabel*>("welcomeHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), "Please read it. It is crucial to understand the app.");
    const QRect box = hint->geometry();
    // Centred horizontally within 1 px, with its bottom edge at 90% of the height: in a 720 px
    // window the bottom is at 648.
    EXPECT_NEAR(box.center().x(), navigator_->width() / 2, 1);
    EXPECT_NEAR(box.y() + box.height(), navigator_->height() * 0.9, 1);
    // With this attribute, clicks pass through the hint to the sheet beneath it.
    EXPECT_TRUE(hint->testAttribute(Qt::WA_TransparentForMouseEvents));
    // After 100 ms the sheet is still up and nothing is recorded, so the first press neither
    // closes the sheet nor records.
    spin(100);
    EXPECT_TRUE(sheetShown());
    EXPECT_FALSE(settings().contains(kRecordKey));

    // The hint does not block the sheet: the second press reaches its button.
    QTest::mouseClick(s->maybeLaterButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] { return !sheetShown(); }));
    ASSERT_TRUE(waitUntil([this] { return settings().contains(kRecordKey); }));
    const QString stored = settings().get(kRecordKey).toQString();
    // Parses the stored text with milliseconds; text without a zone suffix parses as local time,
    // which the next check requires.
    const QDateTime when = QDateTime::fromString(stored, Qt::ISODateWithMs);
    EXPECT_TRUE(when.isValid()) << stored.toStdString();
    EXPECT_EQ(when.timeSpec(), Qt::LocalTime) << "written without a zone: " << stored.toStdString();
    // The record must be the current time, within a minute.
    EXPECT_LT(std::abs(when.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_EQ(navigator_->depth(), 1);  // no guide
    // The hint goes by itself.
    EXPECT_TRUE(waitUntil([this] { return !navigator_->findChild<QLabel*>("welcomeHint"); }, 5000));
    spin(50);
    // After a pause for late writes, exactly one write to the record key must have happened.
    EXPECT_EQ(writes, 1);
    // The listener captures writes by reference, so it is removed before that local goes away.
    settings().removeListener(listener);
}

TEST_F(HelpTest, ViewFeaturesClosesTheSheetRecordsAndOpensTheGuide) {
    showHome();
    WelcomeSheet* s = waitForSheet();
    ASSERT_NE(s, nullptr);
    QTest::mouseClick(s->viewFeaturesButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] { return !sheetShown(); }));
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<HowToUsePage*>(navigator_->top()); }));
    auto* page = qobject_cast<HowToUsePage*>(navigator_->top());
    // Every card in a guide opened from the sheet must start unfolded.
    ASSERT_TRUE(waitUntil([page] { return page->cards().size() == expectedCards().size(); }));
    for (FeatureCard* card : page->cards()) {
        EXPECT_TRUE(card->isExpanded()) << card->title().toStdString();
    }
    EXPECT_TRUE(waitUntil([this] { return settings().contains(kRecordKey); }));
    // Back returns to the home screen, with no sheet again.
    navigator_->back();
    // Gives the pop, and any logic the home screen runs on becoming top, time to finish; the
    // stored record must keep a new sheet from appearing.
    spin(400);
    EXPECT_TRUE(qobject_cast<HomeScreen*>(navigator_->top()));
    EXPECT_FALSE(sheetShown());
}

TEST_F(HelpTest, HintStaysOverTheGuideOpenedWhileItShows) {
    showHome();
    WelcomeSheet* s = waitForSheet();
    ASSERT_NE(s, nullptr);
    // The first press shows the hint; View Features is then pressed while the hint is still up.
    QTest::mouseClick(s->maybeLaterButton(), Qt::LeftButton);
    QTest::mouseClick(s->viewFeaturesButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<HowToUsePage*>(navigator_->top()); }));
    auto* page = qobject_cast<HowToUsePage*>(navigator_->top());
    ASSERT_TRUE(waitUntil([page] { return !page->cards().empty(); }));
    auto* hint = navigator_->findChild<QLabel*>("welcomeHint");
    ASSERT_NE(hint, nullptr);
    spin(50);
    // Inside the hint's padding the window shows the hint's dark box, not the light guide.
    const QPoint inBox = hint->geometry().topLeft() + QPoint(4, hint->height() / 2);
    // A gray value below 60 means the pixel is dark, that is, the hint box drawn above the guide.
    EXPECT_LT(qGray(pixelAt(navigator_.get(), inBox)), 60);
}

TEST_F(HelpTest, NeitherATapOutsideNorEscapeClosesTheSheetOrReachesTheScreenBelow) {
    QStringList opened;
    // true puts a plain screen under home, so a back action would have something to pop.
    HomeScreen* home = showHome(true);
    for (const lumi::HomeTile& tile : lumi::kHomeTiles) {
        const QString title = QString::fromUtf8(tile.title);
        // Each home tile gets a factory that logs its title, so any tile opened through the sheet
        // would appear in the opened list.
        context_->registry.addTile(title, [&opened, title]() -> QWidget* {
            opened << title;
            return new QWidget;
        });
    }
    WelcomeSheet* s = waitForSheet();
    ASSERT_NE(s, nullptr);
    // A tile lies under the barrier above the panel.
    lumi::Section* tile = home->sections().front();
    const QPoint onTile = tile->mapTo(navigator_.get(), tile->rect().center());
    // The click point lies above the panel, on the barrier that covers the home screen.
    ASSERT_LT(onTile.y(), s->panel()->y());
    QTest::mouseClick(s, Qt::LeftButton, {}, onTile);
    // Escape goes both to the sheet and to its focused button, followed by Alt+Left; none of these
    // may close the sheet.
    QTest::keyClick(s, Qt::Key_Escape);
    QTest::keyClick(s->viewFeaturesButton(), Qt::Key_Escape);
    QTest::keyClick(s->viewFeaturesButton(), Qt::Key_Left, Qt::AltModifier);
    spin(100);
    EXPECT_TRUE(sheetShown());
    EXPECT_TRUE(opened.isEmpty()) << opened.join(",").toStdString();
    // Home is still on top, so nothing was pushed and nothing was popped.
    EXPECT_EQ(navigator_->top(), home);
    EXPECT_FALSE(settings().contains(kRecordKey));
}

TEST_F(HelpTest, SheetDrawsInTheThemeTheSettingsChoose) {
    struct Case {
        std::optional<bool> dark;
        QRgb panel;
    };
    for (const Case c :
         {Case{std::nullopt, 0xFFFFFFFF}, Case{false, 0xFFFFFFFF}, Case{true, 0xFF232323}}) {
        SCOPED_TRACE(c.dark ? (*c.dark ? "dark" : "light") : "absent");
        lumi_test::waitFor(settings().clear());
        setDarkMode(c.dark);
        // Each case gets a new navigator with a plain screen; runSheet calls the manager directly,
        // without a home screen.
        showNavigator(new QWidget);
        auto run = std::make_shared<SheetRun>();
        runSheet(navigator_->top(), run);
        WelcomeSheet* s = waitForSheet();
        ASSERT_NE(s, nullptr);
        const QPoint inPanel = s->panel()->pos() + QPoint(8, s->panel()->height() / 2);
        // 8 px into the panel at its vertical middle, clear of the buttons.
        EXPECT_EQ(pixelAt(s, inPanel), c.panel);
        QTest::mouseClick(s->viewFeaturesButton(), Qt::LeftButton);
        // Pressing View Features must let the manager's call finish, and without an error.
        EXPECT_TRUE(waitUntil([run] { return run->done; }));
        EXPECT_TRUE(run->error.isEmpty()) << run->error.toStdString();
    }
}

// The home's welcome chore with a note of when it was asked for and when it ended.
struct WelcomeChoreRun {
    bool asked = false;
    bool done = false;
};
// asked is set before the wrapped chore is called and done after its task completes. Installed as
// the shell's welcome chore, asked therefore records whether the home ever requested the sheet.
QCoro::Task<void> noteWelcomeChore(std::function<QCoro::Task<void>(QWidget*)> chore,
                                   QWidget* above, std::shared_ptr<WelcomeChoreRun> run) {
    run->asked = true;
    QCoro::Task<void> shown = chore(above);
    co_await shown;
    run->done = true;
}

TEST_F(HelpTest, NoSheetWhenRecordedOrWhenTheHomeScreenIsGone) {
    struct Case {
        const char* name;
        bool recorded;
        bool homeGone;
    };
    for (const Case c : {Case{"recorded", true, false}, Case{"home gone", false, true}}) {
        SCOPED_TRACE(c.name);
        lumi_test::waitFor(settings().clear());
        if (c.recorded) {
            lumi_test::waitFor(settings().put(kRecordKey, "2024-01-01T09:30:00.000"));
        }
        lumi::installHelp(context_->shell);  // the chore of the case before is wrapped
        auto run = std::make_shared<WelcomeChoreRun>();
        // Captures a copy of the freshly installed chore, so the wrapper calls that chore and not
        // itself.
        context_->shell.showWelcomeIfNeeded = [chore = context_->shell.showWelcomeIfNeeded,
                                               run](QWidget* above) {
            return noteWelcomeChore(chore, above, run);
        };
        // A guarded pointer, so both the test and the queued call see when the home is deleted.
        QPointer<HomeScreen> home;
        if (c.homeGone) {
            // Gone once its chores have started, before the sheet's delay ends: a chore asks
            // for the screen's end, and a posted call comes before any timer that came due
            // meanwhile, however slow the machine.
            context_->shell.updateUser = [this, &home](HomeScreen&) -> QCoro::Task<void> {
                // Queued on the navigator: the plain widget replaces the home on the stack first,
                // and the home is then deleted through its guarded pointer.
                QMetaObject::invokeMethod(
                    navigator_.get(),
                    [this, home] {
                        navigator_->replace(new QWidget);
                        delete home.data();
                    },
                    Qt::QueuedConnection);
                co_return;
            };
        }
        // Known before the event loop runs: showing may outlast the chores' delay.
        home = new HomeScreen(false, settings(), *context_);
        showNavigator(home);
        if (c.homeGone) {
            // A generous limit, since the queued deletion waits for the chores to start.
            ASSERT_TRUE(waitUntil([&] { return home.isNull(); }, 10000));
            spin(700);  // past the sheet's delay
            EXPECT_FALSE(run->asked) << "the welcome chore started for a screen that is gone";
        } else {
            // In the recorded case the chore must run to its end and show no sheet.
            ASSERT_TRUE(waitUntil([run] { return run->done; }, 10000));
        }
        EXPECT_FALSE(sheet()) << "a sheet was shown";
        if (!c.recorded) {
            EXPECT_FALSE(settings().contains(kRecordKey));
        }
        // The handler captures this iteration's local pointer by reference, so it is cleared
        // before the next case builds its home screen.
        context_->shell.updateUser = nullptr;
    }
}

TEST_F(HelpTest, SecondRequestFindsTheRecordAndShowsNothing) {
    showNavigator(new QWidget);
    auto first = std::make_shared<SheetRun>();
    runSheet(navigator_->top(), first);
    WelcomeSheet* s = waitForSheet();
    ASSERT_NE(s, nullptr);
    // The first press shows the hint; the second closes the sheet and writes the record.
    QTest::mouseClick(s->maybeLaterButton(), Qt::LeftButton);
    QTest::mouseClick(s->maybeLaterButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([first] { return first->done; }));

    auto second = std::make_shared<SheetRun>();
    runSheet(navigator_->top(), second);
    EXPECT_TRUE(second->done);  // answered from the record without waiting
    // Gives a sheet that appears late the chance to show.
    spin(50);
    EXPECT_FALSE(sheetShown());
}

TEST_F(HelpTest, ClosingTheWindowWithTheSheetOpenRecordsNothing) {
    showNavigator(new QWidget);
    auto run = std::make_shared<SheetRun>();
    runSheet(navigator_->top(), run);
    ASSERT_NE(waitForSheet(), nullptr);
    // Destroys the window, and the sheet with it, while the manager's call is still waiting for an
    // answer.
    navigator_.reset();
    EXPECT_TRUE(waitUntil([run] { return run->done; }));
    EXPECT_TRUE(run->error.isEmpty()) << run->error.toStdString();
    // Closing the window is not a dismissal, so no record may be written.
    EXPECT_FALSE(settings().contains(kRecordKey));
}

}  // namespace
