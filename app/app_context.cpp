/*
 * Resolves the settings box handed to screens, falling back to the store's box by name when none
 * was set, and fills ShellActions from each shell module's installer.
 */
#include "app_context.h"

#include "account_actions.h"
#include "auth_windows.h"
#include "lumi/store/store.h"
#include "settings_store.h"
#include "update_check.h"
#include "welcome_dialog_manager.h"

namespace lumi {

store::Box& AppContext::settingsBox() const {
    return settingsBox_ ? *settingsBox_ : store::Store::instance().box(kSettingsBoxName);
}

void installShellActions(ShellActions& shell) {
    // One line per module of the shell.
    installAccountActions(shell);
    installUpdateCheck(shell);
    installHelp(shell);
    installGoogleSignIn(shell);
}

}  // namespace lumi
