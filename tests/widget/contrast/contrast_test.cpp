// Every screen the root shows, drawn under the real root (whose style sheet applies only there),
// with every text it shows readable: the text's colour stands out from the colour behind it.
// A window is measured once and then thrown away (see readability.h).
#include <QTest>

#include <functional>

#include "app_context.h"
#include "engine/navigator.h"
#include "home_drawer.h"
#include "home_screen.h"
#include "login_page.h"
#include "lumi/store/store.h"
#include "my_app.h"
#include "onboarding_screen.h"
#include "readability.h"
#include "screen_fixture.h"
#include "settings_store.h"
#include "test_wait.h"

namespace {

using screen_test::waitUntil;

// Shows the real root under each stored theme, walks it to a screen, and expects
// readability::unreadableShownText to report nothing for that screen. SetUp stubs the root auth so
// the current user is whatever user_ holds, and binds context_.user to those stubs. A test sets
// user_, refreshes context_.user, then calls showRoot, which stores the theme before building a
// new root. Each case builds its own root, which is dropped at the end of its loop pass. TearDown
// clears the root auth, since its stubs capture this.
class ContrastTest : public screen_test::SettingsFixture {
  protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        readability::prepare();
        lumi::rootAuth().currentUser = [this] { return user_; };
        // Reports user_ as soon as a listener subscribes and hands back an unsubscriber that does
        // nothing, so follow learns the user without waiting for an event.
        lumi::rootAuth().authStateChanges = [this](auto onEvent) {
            onEvent(user_);
            return std::function<void()>([] {});
        };
        // Both stubs read user_ on every call, so a test changes the user by setting user_ and
        // calling refresh, not by calling follow again.
        context_.user.follow(lumi::rootAuth().currentUser, lumi::rootAuth().authStateChanges);
    }
    void TearDown() override { lumi::rootAuth() = {}; }

    // The root of a start with the given stored theme, shown until it shows `shown`.
    std::unique_ptr<lumi::MyApp> showRoot(bool dark, bool firstLaunch) {
        // The theme write is awaited before MyApp is constructed, so the new root starts with it
        // already stored.
        lumi_test::waitFor(settings().put(lumi::settings_key::isDarkMode, dark));
        auto app = std::make_unique<lumi::MyApp>(settings(), firstLaunch,
                                                 lumi::store::Store::instance(), context_);
        app->resize(1280, 720);
        app->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        return app;
    }

    // nullopt means no one is signed in; it stays nullopt through the first test.
    std::optional<auth::User> user_;
    lumi::AppContext context_;
};

TEST_F(ContrastTest, OnboardingAndSignInPagesAreReadableUnderEitherRootTheme) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark root" : "light root");
        // Each page gets a fresh first-launch root, because a window is measured only once.
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE(page);
            auto app = showRoot(dark, /*firstLaunch=*/true);
            ASSERT_TRUE(waitUntil([&] {
                return qobject_cast<lumi::OnboardingScreen*>(app->state()->shownScreen());
            }));
            auto* onboarding = qobject_cast<lumi::OnboardingScreen*>(app->state()->shownScreen());
            // Checks the page index against the view's real page count before animating to it.
            ASSERT_LT(page, onboarding->pageView()->count());
            onboarding->pageView()->animateToPage(page);
            // Measures only once the slide has stopped, so no page is caught part-way across.
            ASSERT_TRUE(waitUntil([&] { return !onboarding->pageView()->isAnimating(); }));
            EXPECT_EQ(readability::unreadableShownText().toStdString(), "");
        }
        auto app = showRoot(dark, /*firstLaunch=*/false);
        ASSERT_TRUE(
            waitUntil([&] { return qobject_cast<lumi::LoginPage*>(app->state()->shownScreen()); }));
        EXPECT_EQ(readability::unreadableShownText().toStdString(), "");
    }
}

TEST_F(ContrastTest, HomeAndItsDrawerAreReadableInEitherTheme) {
    auth::User signedIn;
    signedIn.uid = "uid-0123456789";
    signedIn.displayName = "Meera Iyer";
    signedIn.email = "meera@example.com";
    for (const bool dark : {true, false}) {
        for (const bool withUser : {false, true}) {
            for (const bool drawer : {false, true}) {
                SCOPED_TRACE(std::string(dark ? "dark" : "light") +
                             (withUser ? ", signed in" : "") + (drawer ? ", drawer" : ""));
                // The user is set and refreshed before showRoot, so the new root starts with it.
                user_ = withUser ? std::optional<auth::User>(signedIn) : std::nullopt;
                context_.user.refresh();
                auto app = showRoot(dark, /*firstLaunch=*/false);
                lumi::HomeScreen* home = nullptr;
                if (withUser) {
                    ASSERT_TRUE(waitUntil([&] {
                        home = qobject_cast<lumi::HomeScreen*>(app->state()->shownScreen());
                        return home != nullptr;
                    }));
                } else {
                    ASSERT_TRUE(waitUntil([&] {
                        return qobject_cast<lumi::LoginPage*>(app->state()->shownScreen());
                    }));
                    // Signed out, the root stops at login, so a HomeScreen is built by hand and
                    // pushed to measure it without a user.
                    home = new lumi::HomeScreen(dark, settings(), context_);
                    app->state()->navigator()->push(home);
                }
                screen_test::spin(300);  // the theme's fade
                if (drawer) {
                    home->openDrawer();
                    screen_test::spin(300);
                }
                EXPECT_EQ(readability::unreadableShownText().toStdString(), "");
            }
        }
    }
}

}  // namespace
