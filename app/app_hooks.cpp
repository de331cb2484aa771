#include "app_hooks.h"

#include "account_actions.h"
#include "auth_windows.h"
#include "update_check.h"
#include "welcome_dialog_manager.h"

namespace lumi {

void installAppHooks() {
    // Each module that fills a hook adds its installer call here, one line each.
    installAccountActions();
    installUpdateCheck();
    installHelpHooks();
    installGoogleSignIn();
}

}  // namespace lumi
