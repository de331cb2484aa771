// Renders the How-to-Use page and the welcome sheet (light and dark) into the folder given as the
// only argument, for docs/screenshots. Run offscreen:
//   QT_QPA_PLATFORM=offscreen <build>/tests/help_screenshots docs/screenshots
#include <QApplication>
#include <QPushButton>

#include <QCoro/QCoroTask>

#include "app_context.h"
#include "engine/navigator.h"
#include "home.h"
#include "howtouse.h"
#include "screenshot_run.h"
#include "settings_store.h"
#include "welcome_dialog_manager.h"

using lumi::screenshots::spin;

// Exits with 2 when ScreenshotRun reports it cannot run; otherwise makes five pictures: howtouse
// and welcome in each theme, and welcome-hint in light only.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    lumi::screenshots::ScreenshotRun run(argc, argv, "help_screenshots");
    if (!run.ok()) {
        return 2;
    }
    auto* box = &run.settings();
    lumi::AppContext context;
    // Each pass clears the settings and stores only the theme flag, so the light and dark shots
    // start from the same store and differ only in isDarkMode.
    for (bool dark : {false, true}) {
        const QString suffix = dark ? "-dark.png" : "-light.png";
        QCoro::waitFor(box->clear());
        QCoro::waitFor(box->put(lumi::settings_key::isDarkMode, dark));
        {
            // Each block's Navigator is destroyed at its closing brace, so every shot starts from
            // a fresh window holding only the screens pushed here.
            engine::Navigator nav;
            nav.push(new lumi::HomeScreen(dark, *box, context));
            nav.push(new lumi::HowToUsePage);
            nav.resize(1280, 720);
            nav.show();
            run.save(&nav, "howtouse" + suffix);
        }
        {
            engine::Navigator nav;
            auto* h = new lumi::HomeScreen(dark, *box, context);
            nav.push(h);
            nav.resize(1280, 720);
            nav.show();
            // The shown home gets time on the event loop before the welcome sheet is asked for, so
            // the sheet is shown over the home that was just laid out.
            spin(200);
            lumi::WelcomeDialogManager::showDialogIfNeeded(h);
            run.save(&nav, "welcome" + suffix);
            if (!dark) {
                // The hint shot is taken only in the light pass: pressing the button named
                // "maybeLaterButton" changes the sheet, and that result is saved as
                // welcome-hint-light.png.
                auto* later = nav.findChild<QPushButton*>("maybeLaterButton");
                later->click();
                run.save(&nav, "welcome-hint" + suffix);
            }
        }
    }
    return 0;
}
