// Renders the update and delete dialogs over the home screen (light and dark) into the folder
// given as the only argument, for docs/screenshots. Run offscreen:
//   QT_QPA_PLATFORM=offscreen <build>/tests/account_screenshots docs/screenshots
#include <QApplication>

#include "app_context.h"
#include "account_actions.h"
#include "engine/navigator.h"
#include "home.h"
#include "screen_dialog.h"
#include "screenshot_run.h"
#include "update_check.h"

using lumi::screenshots::spin;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    lumi::screenshots::ScreenshotRun run(argc, argv, "account_screenshots");
    if (!run.ok()) {
        return 2;
    }
    auto* box = &run.settings();
    lumi::AppContext context;
    for (bool dark : {false, true}) {
        const QString look = dark ? "dark" : "light";
        engine::Navigator nav;
        auto* h = new lumi::HomeScreen(dark, *box, context);
        nav.push(h);
        nav.resize(1280, 720);
        nav.show();
        spin(300);
        lumi::ScreenDialog* update = lumi::showUpdateDialog(h, dark);
        run.save(&nav, "update-dialog-" + look + ".png", 300);
        update->reject();
        lumi::ScreenDialog* remove = lumi::showDeleteAccountDialog(*h);
        run.save(&nav, "delete-dialog-" + look + ".png", 300);
        remove->reject();
        spin(100);
    }
    return 0;
}
