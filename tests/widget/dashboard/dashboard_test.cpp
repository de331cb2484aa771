// The test history dashboard as the candidate uses it: the filters through the card's menus,
// the month dialog, pages of 50 with "Load More" and the scroll end, the empty text, the sync on
// opening with its message and reload, solutions and re-attempts, and the offer of the bank.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPieSeries>
#include <QPieSlice>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <memory>

#include "build_settings.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "engine/snack_bar.h"
#include "mcqs/explanation_screen.h"
#include "mcqs/mcq_test_screen.h"
#include "mcqs_test_support.h"
#include "my_app.h"
#include "test_checker.h"
#include "test_server.h"
#include "testhistory/main_dashboard.h"
#include "widgets/screen_dialog.h"

namespace {

using namespace lumi;
using mcqs_test::run;

// One TestServer serves the whole suite; each test resets it and the player store, re-points the
// build settings, signs a user in, fills the question bank, and shows a fresh navigator with a
// blank first screen for the dashboard to be pushed above.
class Dashboard : public ::testing::Test {
  protected:
    // PlayerStore::instance() is called here once, so the store exists before the first SetUp
    // resets it.
    static void SetUpTestSuite() {
        lumi_test::application("dashboard_widget_test");
        engine::Binding::ensureInitialized().setAssetDirectory(
            QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
        server_ = new test::TestServer;
        ASSERT_TRUE(server_->ok());
        mcqs_test::PlayerStore::instance();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        // Both stores are reset before anything is added, so each test sees only the results it
        // adds itself.
        mcqs_test::PlayerStore::instance().reset();
        ASSERT_TRUE(server_->reset());
        // Applied after every reset, so the build settings point at the server's current settings.
        build_settings::overrideForTesting(server_->settings());
        // The user has only a uid set; TearDown clears the hook again.
        rootAuth().currentUser = [] {
            auth::User user;
            user.uid = "uid-of-the-candidate-7654321";
            return std::optional<auth::User>(user);
        };
        completeBank();
        // The blank opener stays under the dashboard, so popping the dashboard still leaves a
        // screen in the navigator.
        navigator_ = std::make_unique<engine::Navigator>();
        auto* opener = new QWidget;
        navigator_->push(opener);
        navigator_->resize(900, 700);
        navigator_->show();
        // Setup fails here when the window is never exposed, instead of running a test on a window
        // that never showed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(navigator_.get()));
    }
    void TearDown() override {
        // The navigator goes first, then 50 ms of event loop let its screens' deferred deletions
        // run before the user hook is cleared.
        navigator_.reset();
        lumi_test::spinFor(50);
        rootAuth().currentUser = {};
    }

    // One question per catalogue test, so the check on opening finds the bank complete, and
    // questions 9001-9003 of "Polity 1" that the attempts below answer.
    static void completeBank() {
        // Numbers start above 100000 and rise by one per test name, so each catalogue test gets a
        // question of its own number, apart from 9001-9003. Catalogue i takes its type from
        // kCatalogueAssets[i], so the two lists are read in the same order.
        std::vector<lumi::Test> all;
        const auto catalogues = run(TestChecker::loadAllSubjectData());
        int number = 100000;
        for (std::size_t i = 0; i < catalogues.size(); ++i) {
            const QString type = QString::fromLatin1(kCatalogueAssets[i].testType);
            for (const SubjectData& subject : catalogues[i]) {
                for (const TopicData& topic : subject.topics) {
                    for (const QString& name : topic.tests) {
                        all.push_back(mcqs_test::question(QString::number(++number), name, type,
                                                          subject.subject));
                    }
                }
            }
        }
        for (const char* n : {"9001", "9002", "9003"}) {
            all.push_back(mcqs_test::question(n, "Polity 1", "PYQ", "Indian Polity"));
        }
        mcqs_test::store(all);
    }

    // A scored attempt of the day given (this month by default) with its stored attempt.
    static void addResult(const QString& id, const QString& type, const QString& subject,
                          QDateTime date = QDateTime::currentDateTime(), int correct = 2,
                          int wrong = 1, int skipped = 0,
                          TestResult::Options options = {{"9001", "2"}, {"9002", "1"}, {"9999", "3"}}) {
        // Writes two records: the processed result that the dashboard lists and counts, and the
        // stored attempt with its answers, which Check Solution and Re-attempt use. The default
        // answers include 9999, a question the bank does not hold.
        run(mcqs_test::PlayerStore::instance().processed().put(
            store::Key(id), store::Value(std::make_shared<ProcessedTestResult>(
                                id, date, correct, wrong, skipped, type, subject, "Test " + id))));
        run(TestResultService::saveTestResult(
            std::make_shared<TestResult>(id, type, "Test " + id, std::move(options), "synced")));
    }

    // synced_ is cleared and connected before the push, so a sync that ends during the push is
    // still seen. Up to 20 s are allowed for both the load and the sync on opening.
    _BoxListViewState* open() {
        screen_ = new BoxListView;
        _BoxListViewState* state = screen_->state();
        synced_ = false;
        QObject::connect(state, &_BoxListViewState::synced, [this] { synced_ = true; });
        navigator_->push(screen_);
        EXPECT_TRUE(mcqs_test::waitUntil([&] { return state->isLoaded() && synced_; }, 20000));
        return state;
    }

    // Empty when no snack bar is current or it is hidden, so tests compare against QString() for
    // no message.
    QString message() const {
        engine::SnackBar* bar = engine::SnackBar::current(navigator_.get());
        return bar && bar->isVisible() ? bar->text() : QString();
    }
    // setCurrentIndex does not emit activated, which Qt sends only for a user's pick, so it is
    // emitted by hand to reach what listens to it. The text has to be one of the menu's items.
    static void choose(ModernDropdown* menu, const QString& text) {
        ASSERT_NE(menu, nullptr);
        const int index = menu->comboBox()->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        menu->comboBox()->setCurrentIndex(index);
        emit menu->comboBox()->activated(index);
    }
    // The ids keep the order the state holds them in, which the tests expect newest first.
    static std::vector<QString> shownIds(_BoxListViewState* state) {
        std::vector<QString> ids;
        for (const auto& r : state->filteredResults()) {
            ids.push_back(r->testId);
        }
        return ids;
    }

    // One server for the whole suite. screen_ is a QPointer so it reads null once the dashboard is
    // deleted.
    static inline test::TestServer* server_ = nullptr;
    std::unique_ptr<engine::Navigator> navigator_;
    QPointer<BoxListView> screen_;
    bool synced_ = false;
};

TEST_F(Dashboard, FiltersThroughTheCardsMenus) {
    const QDateTime now = QDateTime::currentDateTime();
    addResult("1735700000001", "PYQ", "Indian Polity", now);
    addResult("1735700000002", "Test Series", "Modern India", now.addSecs(-60), 5, 2, 3);
    addResult("1735700000003", "PYQ", "Geography", now.addMonths(-1), 1, 1, 1);
    _BoxListViewState* state = open();
    OverviewDashboard* card = state->analytics();
    ASSERT_NE(card, nullptr);

    // The open body holds all of its content, the pie included, in the theme's fonts.
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return card->body()->height() > 0; }));
    EXPECT_GE(card->body()->height(), card->body()->sizeHint().height());
    EXPECT_LE(card->pieChart()->geometry().bottom(), card->body()->rect().bottom());

    // Defaults: every type of this month, newest first.
    EXPECT_EQ(shownIds(state), (std::vector<QString>{"1735700000001", "1735700000002"}));
    // The two results of this month: 2 tests, 2 + 5 = 7 correct, 1 + 2 = 3 wrong, 0 + 3 = 3
    // skipped.
    EXPECT_EQ(state->totals(), (DashboardData{2, 7, 3, 3}));
    EXPECT_EQ(card->typeMenu()->items(), dashboard::typeChoices());
    EXPECT_EQ(card->subjectMenu()->items().size(), 11);
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return card->totalCount()->shown() == 2; }));
    EXPECT_EQ(card->totalCount()->text(), "Total Tests: 2");
    EXPECT_EQ(card->correctCount()->text(), "7");
    for (QLabel* count : std::initializer_list<QLabel*>{card->totalCount(), card->correctCount(),
                                                        card->wrongCount(), card->skippedCount()}) {
        EXPECT_TRUE(QFontInfo(count->font()).bold()) << count->text().toStdString();
    }

    choose(card->typeMenu(), "PYQ");
    EXPECT_EQ(shownIds(state), std::vector<QString>{"1735700000001"});
    // Only the PYQ of this month is left: 1 test, 2 correct, 1 wrong, none skipped, so two slices
    // and the first is 2 of 3, 66.7%.
    EXPECT_EQ(state->totals(), (DashboardData{1, 2, 1, 0}));
    ASSERT_EQ(card->pieChart()->drawnSlices().size(), 2u);
    EXPECT_EQ(card->pieChart()->drawnSlices()[0]->label(), "66.7%");

    // No Geography result this month, so the list is empty and the empty text shows; All Months
    // then brings in last month's Geography result.
    choose(card->subjectMenu(), "Geography");
    EXPECT_TRUE(shownIds(state).empty());
    EXPECT_TRUE(state->emptyText()->isVisible());
    EXPECT_EQ(state->emptyText()->text(), "No test results available.");
    choose(card->periodMenu(), "All Months");
    EXPECT_EQ(shownIds(state), std::vector<QString>{"1735700000003"});
    EXPECT_FALSE(state->emptyText()->isVisible());

    // A new type resets the subject and offers its own menu.
    choose(card->typeMenu(), "Test Series");
    // The period stays All Months, so with the subject back to all the one Test Series result
    // shows.
    EXPECT_EQ(state->filter().subject, "All Subjects");
    EXPECT_EQ(card->subjectMenu()->value(), "All Subjects");
    EXPECT_EQ(card->subjectMenu()->items(), dashboard::subjectsFor("Test Series"));
    EXPECT_EQ(shownIds(state), std::vector<QString>{"1735700000002"});

    // Collapsing keeps the header only; expanding animates the body back.
    QTest::mouseClick(card->expandButton(), Qt::LeftButton);
    // The state flips at once, but the body reaches height 0 only after the collapse animation,
    // hence the wait.
    EXPECT_FALSE(state->analyticsExpanded());
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return card->body()->height() == 0; }, 3000));
    QTest::mouseClick(card->expandButton(), Qt::LeftButton);
    EXPECT_EQ(card->bodyAnimation()->duration(), OverviewDashboard::kExpandMs);
    ASSERT_TRUE(mcqs_test::waitUntil(
        [&] { return card->body()->height() >= card->body()->sizeHint().height(); }, 3000));
}

TEST_F(Dashboard, EscOnAnOpenMenuClosesOnlyTheMenu) {
    addResult("1735700000001", "PYQ", "Indian Polity");
    _BoxListViewState* state = open();
    OverviewDashboard* card = state->analytics();
    ASSERT_NE(card, nullptr);
    choose(card->typeMenu(), "PYQ");
    // For each of the three menus, Esc has to close the popup only: the dashboard stays on top and
    // the type chosen before is kept.
    for (ModernDropdown* menu : {card->typeMenu(), card->periodMenu(), card->subjectMenu()}) {
        SCOPED_TRACE(menu->objectName().toStdString());
        menu->comboBox()->showPopup();
        QAbstractItemView* list = menu->comboBox()->view();
        ASSERT_TRUE(mcqs_test::waitUntil([&] { return list->isVisible(); }, 3000));
        QTest::keyClick(list, Qt::Key_Escape);
        EXPECT_TRUE(mcqs_test::waitUntil([&] { return !list->isVisible(); }, 3000));
        // Gives an Esc that went on past the popup time to act before the top screen is checked.
        lumi_test::spinFor(50);
        EXPECT_EQ(navigator_->top(), screen_);
        EXPECT_EQ(state->filter().type, "PYQ");
    }
}

// The desktop's ways of pulling the list down past its top.
class PullToRefreshTest : public Dashboard {
  protected:
    // Events go straight to the target, not through the window system. A move carries no button of
    // its own but the held ones; press and release carry the left button.
    static void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        const QPointF global = target->mapToGlobal(QPointF(at));
        QMouseEvent event(type, QPointF(at), global,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // A drag on the list from its top by dy pixels, in steps as a hand makes it.
    static void drag(QWidget* target, int dy) {
        // Starts 30 pixels below the target's top and moves in ten even steps: for dy = 100 the
        // points are y = 40, 50 and so on to 130, where it releases.
        const QPoint start(target->width() / 2, 30);
        mouse(target, QEvent::MouseButtonPress, start, Qt::LeftButton);
        for (int step = 1; step <= 10; ++step) {
            mouse(target, QEvent::MouseMove, start + QPoint(0, dy * step / 10), Qt::LeftButton);
        }
        mouse(target, QEvent::MouseButtonRelease, start + QPoint(0, dy), Qt::NoButton);
    }
    static void wheel(QWidget* target, QPoint pixels, QPoint angle) {
        // pixels is a touchpad's pixel delta and angle a wheel's angle delta; in Qt's eighths of a
        // degree 120 is one notch, and a positive y scrolls up, toward the top.
        const QPointF at(target->width() / 2, 30);
        QWheelEvent event(at, target->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

    // Whether the gesture started the sync and the ring stayed until the sync had ended.
    ::testing::AssertionResult refreshes(_BoxListViewState* state,
                                         const std::function<void()>& gesture) {
        // turningAtTheEnd is read the moment synced fires, so it records whether the ring was
        // still shown and turning when the sync ended; after refreshed the ring has to be gone.
        // started is read straight after the gesture. Both connections are removed before
        // returning, since they write to these locals.
        PullToRefresh* pull = state->pullToRefresh();
        bool turningAtTheEnd = false;
        bool refreshed = false;
        auto onSynced = QObject::connect(state, &_BoxListViewState::synced, [&] {
            turningAtTheEnd = pull->indicator()->isVisible() && pull->indicator()->isTurning();
        });
        auto onRefreshed =
            QObject::connect(pull, &PullToRefresh::refreshed, [&] { refreshed = true; });
        gesture();
        const bool started = state->isSyncing() && pull->isRefreshing();
        const bool ended = mcqs_test::waitUntil([&] { return refreshed; }, 20000);
        QObject::disconnect(onSynced);
        QObject::disconnect(onRefreshed);
        if (!started) {
            return ::testing::AssertionFailure() << "no sync started";
        }
        if (!ended || !turningAtTheEnd || pull->indicator()->isVisible()) {
            return ::testing::AssertionFailure() << "the ring did not wait for the sync";
        }
        return ::testing::AssertionSuccess();
    }
    // watch is sampled after the gesture, on every poll and once more after the wheel pause, so a
    // sync or refresh that starts at any of those moments is caught.
    static bool startsNothing(_BoxListViewState* state, const std::function<void()>& gesture) {
        PullToRefresh* pull = state->pullToRefresh();
        bool started = false;
        const auto watch = [&] {
            started = started || state->isSyncing() || pull->isRefreshing();
        };
        gesture();
        watch();
        // A ring pulled short goes back once the wheel has paused; a busy machine may be late.
        const bool wentBack = mcqs_test::waitUntil(
            [&] {
                watch();
                return !pull->indicator()->isVisible();
            },
            10000);
        // Waits past the wheel pause plus 100 ms, so a refresh that would start once the wheel
        // stops has had its chance.
        lumi_test::spinFor(PullToRefresh::kWheelPauseMs + 100);
        watch();
        return wentBack && !started && !pull->indicator()->isVisible();
    }
};

TEST_F(PullToRefreshTest, ADragOrAScrollPastTheTopRunsTheSyncAndWaitsForIt) {
    _BoxListViewState* state = open();
    ASSERT_NE(state->pullToRefresh(), nullptr);
    QWidget* list = state->scrollArea()->viewport();
    // Each pull goes 40 pixels past the threshold; the short drag below goes only half of it.
    const int trigger = PullToRefresh::kTriggerPixels;
    EXPECT_TRUE(refreshes(state, [&] { drag(list, trigger + 40); })) << "mouse";
    EXPECT_TRUE(refreshes(state, [&] {
        // Three wheel notches up, then twelve small touchpad steps of 10 pixels each, both from
        // the list's top.
        for (int i = 0; i < 3; ++i) {
            wheel(list, {}, {0, 120});
        }
    })) << "wheel";
    EXPECT_TRUE(refreshes(state, [&] {
        for (int i = 0; i < 12; ++i) {
            wheel(list, {0, 10}, {0, 30});
        }
    })) << "touchpad";
    // On a card in the list, not only on the list's own background.
    EXPECT_TRUE(refreshes(state, [&] { drag(state->analytics(), trigger + 40); })) << "on a card";

    // Short of the pull, or scrolling down: nothing.
    EXPECT_TRUE(startsNothing(state, [&] { drag(list, trigger / 2); }));
    // One notch alone stays short, and three notches down (-360) never pull.
    EXPECT_TRUE(startsNothing(state, [&] { wheel(list, {}, {0, 120}); }));
    EXPECT_TRUE(startsNothing(state, [&] { wheel(list, {}, {0, -360}); }));
}

// Thirty results make the list taller than the viewport; scrolled to 500 the same drag and wheel
// have to scroll the list up instead of refreshing.
TEST_F(PullToRefreshTest, BelowTheTopTheListScrollsInstead) {
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 30; ++i) {
        addResult(QString::number(1735700000100 + i), "PYQ", "Indian Polity", now.addSecs(-i));
    }
    _BoxListViewState* state = open();
    QScrollBar* bar = state->scrollArea()->verticalScrollBar();
    // Waits for the layout to give a range above 600 so setValue(500) is not clamped.
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return bar->maximum() > 600; }));
    bar->setValue(500);
    QWidget* list = state->scrollArea()->viewport();
    EXPECT_TRUE(startsNothing(state, [&] { drag(list, PullToRefresh::kTriggerPixels + 40); }));
    EXPECT_TRUE(startsNothing(state, [&] {
        for (int i = 0; i < 3; ++i) {
            wheel(list, {}, {0, 120});
        }
    }));
    EXPECT_LT(bar->value(), 500);
}

TEST_F(Dashboard, TheMonthDialogPicksMonthsAndAReloadKeepsThem) {
    const QDate today = QDate::currentDate();
    const QDateTime lastMonth(today.addMonths(-1), QTime(10, 0));
    addResult("1735700000011", "PYQ", "Indian Polity");
    addResult("1735700000012", "PYQ", "Indian Polity", lastMonth);
    _BoxListViewState* state = open();
    choose(state->analytics()->periodMenu(), "Custom");
    auto* dialog = navigator_->findChild<ScreenDialog*>("monthDialog");
    ASSERT_NE(dialog, nullptr);
    auto* selector = dialog->findChild<MonthYearSelector*>();
    ASSERT_NE(selector, nullptr);
    // The period stays as it was until the dialog is confirmed.
    EXPECT_EQ(state->filter().period, "Current Month");

    // Unticking everything and confirming selects every month.
    selector->selectAllBox()->click();
    // The first click may tick the box instead of untick it, depending on what started ticked; a
    // second click then leaves every month unticked.
    if (selector->selectAllBox()->isChecked()) {
        selector->selectAllBox()->click();
    }
    QTest::mouseClick(dialog->findChild<QPushButton*>("dialogButton:OK"), Qt::LeftButton);
    // With no month ticked the confirmed choice becomes All Months, so both results show.
    EXPECT_EQ(state->filter().period, "All Months");
    EXPECT_EQ(state->filteredResults().size(), 2u);

    // Last month alone, when it lies in the current cycle.
    choose(state->analytics()->periodMenu(), "Custom");
    dialog = navigator_->findChild<ScreenDialog*>("monthDialog");
    ASSERT_NE(dialog, nullptr);
    selector = dialog->findChild<MonthYearSelector*>();
    // The cycle menu's entries come from the selector's own string for a date, so the test asks
    // _getCycleString for last month's cycle instead of building the text.
    const QString cycleOfLastMonth = _MonthYearSelectorState::_getCycleString(lastMonth.date());
    const int cycleIndex = selector->cycleMenu()->findText(cycleOfLastMonth);
    ASSERT_GE(cycleIndex, 0);
    selector->cycleMenu()->setCurrentIndex(cycleIndex);
    emit selector->cycleMenu()->activated(cycleIndex);
    auto* box = selector->findChild<QCheckBox*>("month:" + lastMonth.date().toString("yyyy-MM"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());  // a chosen cycle starts unticked
    box->click();
    QTest::mouseClick(dialog->findChild<QPushButton*>("dialogButton:OK"), Qt::LeftButton);
    EXPECT_EQ(state->filter().period, "Custom");
    EXPECT_EQ(shownIds(state), std::vector<QString>{"1735700000012"});

    // An attempt downloaded by the sync reloads the results; the picked month stays.
    const QByteArray body =
        R"([{"testId":"1735700000013","options":"{\"9001\":\"2\"}","testType":"PYQ","testName":"Elsewhere"}])";
    // The download endpoint answers with this body, base64 encoded as setFault takes it: one
    // attempt not yet stored, so the sync reports one new test and the results grow to three.
    ASSERT_TRUE(server_->setFault("/TestAttemptedDataDown.php",
                                  {{"bodyBase64", QString::fromLatin1(body.toBase64())}}));
    synced_ = false;
    QTest::mouseClick(state->syncAction(), Qt::LeftButton);
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return synced_; }, 20000));
    EXPECT_EQ(message(), "1 new test downloaded");
    EXPECT_EQ(state->allResults().size(), 3u);
    // The reload keeps the custom period and the list still shows only last month's result.
    EXPECT_EQ(state->filter().period, "Custom");
    EXPECT_EQ(shownIds(state), std::vector<QString>{"1735700000012"});

    // Cancel changes nothing.
    choose(state->analytics()->periodMenu(), "Custom");
    dialog = navigator_->findChild<ScreenDialog*>("monthDialog");
    ASSERT_NE(dialog, nullptr);
    // Ticking all and then cancelling has to leave the custom filter as it was.
    dialog->findChild<MonthYearSelector*>()->selectAllBox()->click();
    QTest::mouseClick(dialog->findChild<QPushButton*>("dialogButton:Cancel"), Qt::LeftButton);
    EXPECT_EQ(shownIds(state), std::vector<QString>{"1735700000012"});
}

// 120 results one second apart, newest first: pages of 50, 50 and 20.
TEST_F(Dashboard, PagesOfFiftyWithLoadMoreAndTheScrollEnd) {
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 120; ++i) {
        addResult(QString::number(1735700001000LL + i), "PYQ", "Indian Polity",
                  now.addSecs(-i));
    }
    _BoxListViewState* state = open();
    AttemptList* list = state->attemptList();
    EXPECT_EQ(list->count(), 50);
    EXPECT_TRUE(state->loadMoreButton()->isVisible());
    // Only the cards in and near view are built.
    EXPECT_LT(list->builtCards().size(), 30u);
    // builtCards is keyed by index; the first key is 0, the newest result.
    EXPECT_EQ(list->builtCards().begin()->second->objectName(), "attempt:1735700001000");

    QTest::mouseClick(state->loadMoreButton(), Qt::LeftButton);
    EXPECT_EQ(state->shownItems(), 100);
    EXPECT_EQ(list->count(), 100);
    EXPECT_TRUE(state->loadMoreButton()->isVisible());
    QTest::mouseClick(state->loadMoreButton(), Qt::LeftButton);
    EXPECT_EQ(list->count(), 120);
    // All 120 are shown, so there is nothing more to load and the button hides.
    EXPECT_FALSE(state->loadMoreButton()->isVisible());

    // A second opening starts at 50 again; reaching the scroll end loads the next page, and the
    // cards there are built as they come into view.
    navigator_->pop();
    // Popping and opening again makes a new dashboard, which starts at 50 shown.
    state = open();
    EXPECT_EQ(state->shownItems(), 50);
    // Lets the layout give the scroll bar its range before it is moved to the end.
    QApplication::processEvents();
    QScrollBar* bar = state->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Reaching the end loads the next page straight away, from 50 to 100.
    bar->setValue(bar->maximum());
    EXPECT_EQ(state->shownItems(), 100);
    QApplication::processEvents();
    bool lastBuilt = false;
    for (const auto& [index, card] : state->attemptList()->builtCards()) {
        // Index 49, the last of the first page, is built once scrolled to the end, while index 0,
        // now far above, is not: the smallest key is above 0.
        lastBuilt |= index == 49;
    }
    EXPECT_TRUE(lastBuilt);
    EXPECT_GT(state->attemptList()->builtCards().begin()->first, 0);
}

// No results at all: the empty text shows, the list and Load More are hidden, the pie is one slice
// and every total is zero.
TEST_F(Dashboard, EmptyHistory) {
    _BoxListViewState* state = open();
    EXPECT_TRUE(state->emptyText()->isVisible());
    EXPECT_FALSE(state->attemptList()->isVisible());
    EXPECT_FALSE(state->loadMoreButton()->isVisible());
    ASSERT_EQ(state->analytics()->pieChart()->drawnSlices().size(), 1u);
    EXPECT_EQ(state->totals(), DashboardData{});
    // A sync that moved nothing says nothing.
    EXPECT_EQ(message(), QString());
}

TEST_F(Dashboard, SolutionsAndReattemptsOfTheFoundQuestions) {
    // The second attempt's only answer is to 8888, a question the bank does not hold.
    addResult("1735700000021", "PYQ", "Indian Polity");
    addResult("1735700000022", "PYQ", "Indian Polity", QDateTime::currentDateTime().addSecs(-5),
              0, 0, 1, {{"8888", "1"}});
    _BoxListViewState* state = open();
    // A copy, so it can still be passed to _reAttemptTest at the end, after the stores have
    // changed.
    ProcessedTestResult first = *state->filteredResults()[0];
    ASSERT_EQ(first.testId, "1735700000021");

    // 9999 is not in the store: the viewer gets the two found questions and their answers.
    auto* card = state->attemptList()->builtCards().at(0);
    QTest::mouseClick(card->findChild<QToolButton*>("Check Solution"), Qt::LeftButton);
    ExplanationScreen* viewer = nullptr;
    ASSERT_TRUE(mcqs_test::waitUntil(
        [&] { return (viewer = qobject_cast<ExplanationScreen*>(navigator_->top())) != nullptr; }));
    ASSERT_EQ(viewer->questions().size(), 2);
    // The answers 2 and 1 show as 9001 b and 9002 a, the option number as a letter from a; 9999 is
    // dropped along with its question.
    EXPECT_EQ(viewer->userAnswers(), (QStringList{"9001 b", "9002 a"}));
    navigator_->pop();
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return navigator_->top() == screen_; }));

    // Re-attempt opens the player with the two found questions in the attempt's order and no type
    // set on them.
    QTest::mouseClick(card->findChild<QToolButton*>("Re-attempt"), Qt::LeftButton);
    McqTestScreen* player = nullptr;
    ASSERT_TRUE(mcqs_test::waitUntil(
        [&] { return (player = qobject_cast<McqTestScreen*>(navigator_->top())) != nullptr; }));
    EXPECT_EQ(player->testName(), "Test 1735700000021");
    EXPECT_EQ(player->testType(), "PYQ");
    ASSERT_TRUE(player->givenQuestions().has_value());
    ASSERT_EQ(player->givenQuestions()->size(), 2);
    EXPECT_EQ((*player->givenQuestions())[0].questionNumber, "9001");
    EXPECT_FALSE((*player->givenQuestions())[0].type.has_value());
    navigator_->pop();

    // No question of the attempt in the store.
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return navigator_->top() == screen_; }));
    // Called directly instead of through a card: the second result's only question is not in the
    // bank, so a message shows and no screen is pushed.
    run(state->_checkSolution(*state->filteredResults()[1]));
    EXPECT_EQ(message(), "No questions found for this test");
    EXPECT_EQ(navigator_->top(), screen_);

    // A processed result without its stored attempt: nothing happens.
    run(mcqs_test::PlayerStore::instance().attempts().deleteKey(store::Key("1735700000021")));
    engine::SnackBar::current(navigator_.get())->hide();
    run(state->_reAttemptTest(first));
    EXPECT_EQ(navigator_->top(), screen_);
    EXPECT_EQ(message(), QString());
}

TEST_F(Dashboard, SolutionsPassTheChosenTexts) {
    addResult("1735700000031", "PYQ", "Indian Polity", QDateTime::currentDateTime(), 1, 1, 1,
              {{"9002", "0"}, {"9001", "4"}, {"9003", "2"}});
    _BoxListViewState* state = open();
    run(state->_checkSolution(*state->filteredResults()[0]));
    auto* viewer = qobject_cast<ExplanationScreen*>(navigator_->top());
    ASSERT_NE(viewer, nullptr);
    // In the attempt's order, each answer as its option's text ("" for none).
    ASSERT_EQ(viewer->questions().size(), 3);
    EXPECT_EQ(viewer->questions()[0].questionNumber, "9002");
    EXPECT_EQ(viewer->questions()[1].questionNumber, "9001");
    EXPECT_FALSE(viewer->questions()[0].type.has_value());
    // Option 0 gives an empty answer, 4 gives d and 2 gives b, each after its question number.
    EXPECT_EQ(viewer->userAnswers(), (QStringList{"", "9001 d", "9003 b"}));
    EXPECT_EQ(viewer->testType(), "PYQ");
}

// With the test bank cleared the check on opening finds it incomplete and offers the download.
// open() is not used, since this test waits for the offer instead of the load and sync.
TEST_F(Dashboard, DecliningTheBankDownloadSaysWhy) {
    run(mcqs_test::PlayerStore::instance().tests().clear());
    addResult("1735700000041", "PYQ", "Indian Polity");
    screen_ = new BoxListView;
    navigator_->push(screen_);
    ScreenDialog* offer = nullptr;
    ASSERT_TRUE(mcqs_test::waitUntil([&] {
        return (offer = navigator_->findChild<ScreenDialog*>("incompleteDataDialog")) != nullptr;
    }, 20000));
    auto* cancel = offer->findChild<QPushButton*>("dialogButton:Cancel");
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(mcqs_test::waitUntil(
        [&] { return message() == "Downloading tests is required to analyze results."; }));
    // What is stored is still shown.
    ASSERT_TRUE(mcqs_test::waitUntil([&] { return screen_->state()->isLoaded(); }));
    EXPECT_EQ(screen_->state()->filteredResults().size(), 1u);
}

TEST(MonthDialogLook, BoxesTakeTheThemeAndTheirTextTakesTheClick) {
    lumi_test::application("dashboard_widget_test");
    // Attempts in January and February of the cycle shown first; February chosen before.
    const QDate today(2025, 3, 15);
    // The selector is built on its own for 15 March 2025 with February ticked beforehand, once in
    // each theme; the first cycle shown is 2024-2025.
    const ProcessedResults results = {
        std::make_shared<ProcessedTestResult>("1", QDateTime(QDate(2025, 2, 10), QTime(9, 0)), 1,
                                              0, 0, "PYQ", "Indian Polity", "Test 1"),
        std::make_shared<ProcessedTestResult>("2", QDateTime(QDate(2025, 1, 10), QTime(9, 0)), 1,
                                              0, 0, "PYQ", "Indian Polity", "Test 2"),
    };
    for (const ThemeData* theme : {&lightTheme(), &darkTheme()}) {
        SCOPED_TRACE(theme->isDark() ? "dark" : "light");
        MonthYearSelector selector({}, {QDate(2025, 2, 1)}, results, today, *theme);
        selector.resize(420, 400);
        selector.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&selector));
        EXPECT_EQ(selector.cycleMenu()->currentText(), "2024-2025");

        QPointer<QCheckBox> ticked = selector.findChild<QCheckBox*>("month:2025-02");
        QPointer<QCheckBox> unticked = selector.findChild<QCheckBox*>("month:2025-01");
        ASSERT_TRUE(ticked && unticked);
        ASSERT_TRUE(ticked->isChecked());
        ASSERT_FALSE(unticked->isChecked());
        // Inside the square: the primary colour when ticked, the ground beside it (between
        // the square and its text) when not; Qt's own box is white in both themes.
        const auto middleAndGround = [](QCheckBox* box) {
            // Reads one pixel at x = 10, five above the middle, inside the square, and one at x =
            // 33, between the square and its text.
            const QImage picture = box->grab().toImage();
            const int y = picture.height() / 2;
            return std::pair(picture.pixelColor(10, y - 5), picture.pixelColor(33, y));
        };
        EXPECT_EQ(middleAndGround(ticked).first, theme->colorScheme.primary);
        const auto [middle, ground] = middleAndGround(unticked);
        EXPECT_EQ(middle, ground);

        // A click on the month's name ticks it.
        const int textWidth = unticked->fontMetrics().horizontalAdvance(unticked->text());
        // The click aims at the middle of the text: the hint's width less half the text's advance,
        // so the text is taken to end at the hint's right edge.
        const QPoint onText(unticked->sizeHint().width() - textWidth / 2, unticked->height() / 2);
        QTest::mouseClick(unticked, Qt::LeftButton, {}, onText);
        EXPECT_TRUE(selector.model().isTicked(QDate(2025, 1, 1)));
        // The Select all box may update only after the click's events have run, so it is waited
        // for.
        EXPECT_TRUE(
            mcqs_test::waitUntil([&] { return selector.selectAllBox()->isChecked(); }, 3000));
    }
}

}  // namespace
