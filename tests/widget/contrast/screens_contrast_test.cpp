// Every screen and dialog a candidate reaches from the home screen, in both themes, with every
// text readable against what is behind it (see readability.h). Each trip starts a root window of
// its own at the home screen, goes where the candidate goes, and ends with the measurement.
#include <gtest/gtest.h>

#include "home_screen.h"
#include "lumi/store/box.h"
#include "readability.h"
#include "settings_store.h"
#include "test_server.h"
#include "test_wait.h"
#include "trip.h"

namespace {

using contrast_test::Program;
using contrast_test::Trip;

// How a trip is made: its window's size (a tall one shows a long page whole), and what runs
// before each trip's start and after its window is measured.
struct Setting {
    QSize window = QSize(1280, 720);
    std::function<void()> before;
    std::function<void()> after;
};

class ScreensContrast : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { Program::instance(); }

    // Both themes of one trip: the steps lead to the state to measure and say whether they got
    // there.
    void expectReadable(const std::string& name, const std::function<bool(Trip&)>& steps,
                        const Setting& setting = {}) {
        for (const bool dark : {true, false}) {
            SCOPED_TRACE(name + (dark ? ", dark" : ", light"));
            if (setting.before) {
                setting.before();
            }
            {
                Trip trip(dark, setting.window);
                ASSERT_TRUE(trip.ok());
                ASSERT_TRUE(steps(trip));
                expectNothingUnreadable();
            }
            if (setting.after) {
                setting.after();
            }
        }
    }

    static void expectNothingUnreadable() {
        const QString found = readability::unreadableShownText();
        EXPECT_TRUE(found.isEmpty()) << "unreadable:\n" << found.toStdString();
    }
};

TEST_F(ScreensContrast, TheFirstScreenOfEveryHomeTile) {
    for (const lumi::HomeTile& tile : lumi::kHomeTiles) {
        const QString title = QString::fromLatin1(tile.title);
        expectReadable(tile.title, [&](Trip& trip) {
            if (!trip.tapTile(title)) {
                return false;
            }
            trip.settle(1200);
            return true;
        });
    }
}

TEST_F(ScreensContrast, TheSyllabusTrackerItsChaptersSectionsAndDialogs) {
    const auto toSubject = [](Trip& trip) {
        return trip.tapTile("Syllabus") && trip.tapNth(0) && trip.waitForNewTop(nullptr, 100);
    };
    expectReadable("chapters", toSubject);
    expectReadable("sections sheet", [&](Trip& trip) {
        if (!toSubject(trip) || !trip.tapNth(0)) {
            return false;
        }
        trip.settle(600);
        return true;
    });
    expectReadable("information", [](Trip& trip) {
        return trip.tapTile("Syllabus") && trip.tapAction("Information") &&
               trip.waitForText("Syllabus Tracker Features");
    });
    expectReadable("reset question", [](Trip& trip) {
        return trip.tapTile("Syllabus") && trip.tapAction("Reset") &&
               trip.waitForText("Reset Syllabus Progress");
    });
    expectReadable("reset confirmation", [](Trip& trip) {
        return trip.tapTile("Syllabus") && trip.tapAction("Reset") && trip.tapText("Reset") &&
               trip.waitForText("Confirm Reset");
    });
}

TEST_F(ScreensContrast, TheHomeScreensSheetsAndDialogs) {
    Program& program = Program::instance();
    lumi::store::Box& settings = program.settings();
    const lumi::store::Value seen = settings.get(lumi::settings_key::lastShownWelcomeDialogDate);
    Setting unseen;
    unseen.before = [&] {
        lumi_test::waitFor(settings.deleteKey(lumi::settings_key::lastShownWelcomeDialogDate));
    };
    unseen.after = [&] {
        lumi_test::waitFor(settings.put(lumi::settings_key::lastShownWelcomeDialogDate, seen));
    };
    expectReadable(
        "welcome sheet", [](Trip& trip) { return trip.waitForText("Maybe Later"); }, unseen);
    Setting newer;
    newer.before = [&] { program.server().setVersion(QStringLiteral("9.9.9")); };
    newer.after = [&] { program.server().setVersion(QStringLiteral("1.0.4")); };
    expectReadable(
        "update dialog", [](Trip& trip) { return trip.waitForText("Update Available"); }, newer);
    expectReadable("drawer", [](Trip& trip) {
        trip.home().openDrawer();
        trip.settle();
        return true;
    });
    Setting tall;
    tall.window = QSize(1280, 4200);
    expectReadable(
        "how to use, every card",
        [](Trip& trip) {
            trip.home().openDrawer();
            trip.settle();
            return trip.tapText("How to Use") && trip.waitForNewTop(nullptr, 100);
        },
        tall);
    expectReadable("delete account", [](Trip& trip) {
        trip.home().openDrawer();
        trip.settle();
        return trip.tapText("Delete Account") && trip.waitForText("Cancel");
    });
}

}  // namespace
