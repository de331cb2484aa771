// Renders the onboarding, sign-in and home screens (light and dark) into the folder given as the
// only argument, for docs/screenshots. Run offscreen:
//   QT_QPA_PLATFORM=offscreen <build>/tests/home_screenshots docs/screenshots
#include <QApplication>
#include <QToolButton>
#include "app_context.h"
#include "engine/navigator.h"
#include "home.h"
#include "login_page.h"
#include "onboarding_screen.h"
#include "screenshot_run.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    lumi::screenshots::ScreenshotRun run(argc, argv, "home_screenshots");
    // When the run cannot be used, the tool exits with 2 before any screen is built or any picture
    // is saved.
    if (!run.ok()) {
        return 2;
    }
    auto* box = &run.settings();
    lumi::AppContext context;
    {
        lumi::OnboardingScreen s(context);
        s.resize(1280, 720);
        s.show();
        run.save(&s, "onboarding-welcome.png");
        // The three onboarding pages are shot in order 0, 1, 2 on one screen, so each picture
        // follows the page turn just before it.
        s.pageView()->animateToPage(1);
        run.save(&s, "onboarding-features.png");
        s.pageView()->animateToPage(2);
        run.save(&s, "onboarding-signin.png");
    }
    // Each theme gets its own navigator and home screen, destroyed at the end of the pass; the
    // drawer shot comes second because opening the drawer changes the same window.
    for (bool dark : {false, true}) {
        engine::Navigator nav;
        auto* h = new lumi::HomeScreen(dark, *box, context);
        nav.push(h);
        nav.resize(1280, 720);
        nav.show();
        run.save(&nav, dark ? "home-dark.png" : "home-light.png");
        h->openDrawer();
        run.save(&nav, dark ? "home-drawer-dark.png" : "home-drawer-light.png");
    }
    {
        engine::Navigator nav;
        auto* h = new lumi::HomeScreen(false, *box, context);
        nav.push(h);
        // A narrower window in the light theme gives a third home layout picture, beside the two
        // 1280-pixel ones.
        nav.resize(900, 720);
        nav.show();
        run.save(&nav, "home-light-900.png");
    }
    return 0;
}
