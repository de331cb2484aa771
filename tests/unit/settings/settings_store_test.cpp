/*
 * Tests the settings getters over a real box in a temporary home, the shared opener that hands
 * back the box opened at start-up, and the screen wrapper that waits on an opener before building
 * themed content. Each test gets its own store and opens the settings box through await, which
 * hands the coroutine to the test helper and returns its result. The screen tests control the
 * opener with a QTimer or a throwing coroutine. They then spin the event loop until the wrapped
 * async view reaches its end state.
 */
#include "settings_store.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include "engine/async_view.h"
#include "lumi/store/errors.h"
#include "lumi/store/store.h"
#include "qt_test_app.h"
#include "theme_provider.h"
#include "test_wait.h"

namespace {

using lumi::SettingsView;
using lumi::ThemeData;
using lumi::store::Box;
using lumi::store::Value;
namespace key = lumi::settings_key;
namespace settings = lumi::settings;

// Lets the tests call the store's coroutine APIs as straight-line code; the task goes to waitFor
// and its result comes back.
template <typename T>
T await(QCoro::Task<T> task) {
    return lumi_test::waitFor(std::move(task));
}

class SettingsStore : public ::testing::Test {
  protected:
    // Runs once before any test of the suite, because the QTimer, QLabel and event spinning below
    // need an application object.
    static void SetUpTestSuite() { lumi_test::application("settings"); }

    void SetUp() override {
        // If the temporary directory could not be made, the store would get a useless home, so the
        // test stops here.
        ASSERT_TRUE(home_.isValid());
        store_.setHome(home_.path().toStdString());
        // Each test starts from an empty settings box in its own directory, which the absent
        // column of the first test relies on.
        box_ = await(store_.openBox(lumi::kSettingsBoxName));
    }

    // A pending opener that finishes with the settings box when the running `release` fires.
    static QCoro::Task<Box*> openerReleasedBy(QTimer& release, Box* box) {
        // Suspends until the timer fires; the test starts it with an hour and restarts it with
        // zero to choose when the opener finishes.
        co_await release;
        co_return box;
    }

    static QCoro::Task<Box*> failingOpener() {
        // The throw always leaves first; the co_return below only makes this function a coroutine.
        throw lumi::store::BoxError(
            "Box \"lumiprep-settings\" is already open in another process.");
        co_return nullptr;
    }

    // A fresh directory per fixture, so no box file carries over between tests.
    QTemporaryDir home_;
    lumi::store::Store store_;
    // Set in SetUp from store_ and never deleted by the fixture.
    Box* box_ = nullptr;
};

TEST_F(SettingsStore, EveryKeyReadsItsValueWhenAbsentAndTheStoredValueOtherwise) {
    // One row per key: the getter under test, what it gives on an empty box, the value put under
    // the key, and what the getter must give after that put.
    struct Case {
        const char* key;
        std::function<QVariant(const Box&)> read;
        QVariant absent;
        Value stored;
        QVariant storedReads;
    };
    // The two date keys are read through their has-getters, so a stored text reads as true. For
    // lastTestSyncTimestamp the absent read is 1719792000000 and the stored read is 1736000000000.
    const Case cases[] = {
        {key::isDarkMode, [](const Box& b) { return QVariant(settings::isDarkMode(b)); }, false,
         true, true},
        {key::fontSize, [](const Box& b) { return QVariant(settings::fontSize(b)); }, 19.0, 23.5,
         23.5},
        {key::userId, [](const Box& b) { return QVariant(settings::userId(b)); }, "0", "abc1234",
         "abc1234"},
        {key::installDate, [](const Box& b) { return QVariant(settings::hasInstallDate(b)); },
         false, "2025-01-02T03:04:05.006", true},
        {key::hasCompletedOnboarding,
         [](const Box& b) { return QVariant(settings::hasCompletedOnboarding(b)); }, false, true,
         true},
        {key::lastShownWelcomeDialogDate,
         [](const Box& b) { return QVariant(settings::hasLastShownWelcomeDialogDate(b)); }, false,
         "2025-01-02T03:04:05.006", true},
        {key::lastCompactionTime,
         [](const Box& b) { return QVariant(qint64(settings::lastCompactionTime(b))); }, qint64(0),
         std::int64_t(1736000000000), qint64(1736000000000)},
        {key::lastSyncTimestamp,
         [](const Box& b) { return QVariant(qint64(settings::lastSyncTimestamp(b))); }, qint64(0),
         std::int64_t(1736000000000123), qint64(1736000000000123)},
        {key::lastTestSyncTimestamp,
         [](const Box& b) { return QVariant(qint64(settings::lastTestSyncTimestamp(b))); },
         qint64(1719792000000), std::int64_t(1736000000000), qint64(1736000000000)},
        {key::pdfZoomLevel, [](const Box& b) { return QVariant(settings::pdfZoomLevel(b)); }, 1.0,
         1.75, 1.75},
        {key::pdfContainerWidth,
         [](const Box& b) { return QVariant(settings::pdfContainerWidth(b)); }, 0.7, 0.55, 0.55},
    };
    // The first pass runs on the empty box, so each getter must supply its own default.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.read(*box_), c.absent);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Awaited before the read so the value is in the box; the earlier rows' keys stay in place
        // as later rows are put.
        await(box_->put(c.key, c.stored));
        EXPECT_EQ(c.read(*box_), c.storedReads);
    }
    // Only the key of each row was read: the stored values above are all different from the
    // values when absent, so a getter reading another key would have failed one row.
}

// Text under a boolean key and under an integer key must make the typed getters throw BoxError
// rather than convert or fall back to a default.
TEST_F(SettingsStore, AValueOfAnotherKindFailsTheRead) {
    await(box_->put(key::isDarkMode, "yes"));
    await(box_->put(key::lastTestSyncTimestamp, "soon"));
    EXPECT_THROW(settings::isDarkMode(*box_), lumi::store::BoxError);
    EXPECT_THROW(settings::lastTestSyncTimestamp(*box_), lumi::store::BoxError);
}

// Uses the process-wide store and points XDG_DATA_HOME at a fresh directory before the first
// _initBox, then checks that the store's home lies under it.
TEST_F(SettingsStore, TheSharedOpenerReturnsTheBoxOpenedAtStartUp) {
    lumi::store::Store& app = lumi::store::Store::instance();
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    Box* first = await(lumi::_initBox());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QString::fromStdString(app.home().string()).startsWith(dataHome.path()), true);
    await(first->put(key::fontSize, 21.0));
    // A second call gives the same pointer, and settingsBox reaches that box with the value
    // written through the first.
    EXPECT_EQ(await(lumi::_initBox()), first);
    EXPECT_EQ(&lumi::settingsBox(), first);
    EXPECT_EQ(settings::fontSize(lumi::settingsBox()), 21.0);
}

TEST_F(SettingsStore, AScreenShowsProgressThenItsContentInTheThemeOfTheStoredChoice) {
    await(box_->put(key::isDarkMode, true));
    QTimer release;
    release.setSingleShot(true);
    release.start(std::chrono::hours(1));  // fired early below
    int builds = 0;
    std::optional<bool> builtDark;
    // The builder counts its calls and keeps the theme it was given; it must receive the fixture's
    // box.
    SettingsView view(openerReleasedBy(release, box_), [&](Box& box, const ThemeData& theme) {
        EXPECT_EQ(&box, box_);
        ++builds;
        builtDark = theme.isDark();
        return new QLabel("content");
    });

    // The timer has not fired, so the opener is still suspended, no content exists and the builder
    // has not run.
    EXPECT_EQ(view.asyncView()->state(), engine::AsyncView::State::Pending);
    EXPECT_EQ(view.content(), nullptr);
    EXPECT_EQ(builds, 0);

    // Restarting with a zero interval fires the timer on the next event-loop pass, which resumes
    // the opener.
    release.start(0);
    // spinUntil gives false if content never appears, and the test then stops before it uses a
    // null content below.
    ASSERT_TRUE(lumi_test::spinUntil([&] { return view.content() != nullptr; }));
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(builtDark, true);
    // The stored dark choice shows up both as a property and as the palette's window colour.
    EXPECT_EQ(view.content()->property("lumiDark").toBool(), true);
    EXPECT_EQ(view.content()->palette().color(QPalette::Window), lumi::darkTheme().pageBackground);

    // Cleared while running: the key is absent, so the next drawing is light.
    await(box_->clear());
    // redraw rebuilds at once from the box's current contents: builds becomes 2 and the theme is
    // light.
    view.redraw();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(builtDark, false);
    EXPECT_EQ(view.content()->palette().color(QPalette::Window), lumi::lightTheme().pageBackground);
}

// The opener throws, so the view ends Failed and shows the exception text after an Error: prefix.
// A redraw after that must not call the builder.
TEST_F(SettingsStore, AScreenWhoseOpenerFailedShowsOnlyTheError) {
    int builds = 0;
    SettingsView view(failingOpener(), [&](Box&, const ThemeData&) {
        ++builds;
        return new QLabel("content");
    });
    ASSERT_TRUE(lumi_test::spinUntil(
        [&] { return view.asyncView()->state() == engine::AsyncView::State::Failed; }));
    EXPECT_EQ(view.asyncView()->errorText(),
              "Error: Box \"lumiprep-settings\" is already open in another process.");
    view.redraw();
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(view.content(), nullptr);
}

}  // namespace
