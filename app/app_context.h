// What the root makes once and hands to every screen it builds: the feature registry, the
// owner of the signed-in user, the open settings box, and the shell's own operations that its
// screens start but that live in other modules of the shell (account, update check, help,
// sign-in). Screens take it in their constructor; it must outlive them.
#pragma once

#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

#include "app_registry.h"
#include "auth/user.h"
#include "signed_in_user.h"

namespace lumi {

namespace store {
class Box;
}

class HomeScreen;

// Each member may be empty; the screen then skips it (a chore does not start, an entry does
// nothing).
struct ShellActions {
    using HomeChore = std::function<QCoro::Task<void>(HomeScreen&)>;

    // Start-up chores of the home screen besides the feature syncs, in the order they start.
    HomeChore updateUser;
    HomeChore sendDataToServer;
    HomeChore initPushService;
    HomeChore checkForUpdates;
    // The first-run welcome sheet above the given screen.
    std::function<QCoro::Task<void>(QWidget* above)> showWelcomeIfNeeded;

    // The drawer's account entries and feature guide.
    HomeChore signOut;
    HomeChore deleteAccount;
    std::function<QWidget*()> howToUseScreen;

    // Google sign-in on behalf of owner: the signed-in user, none, or a failure. When owner
    // goes away first, the sign-in ends: its listener closes and a late answer is ignored.
    std::function<QCoro::Task<std::optional<auth::User>>(QObject* owner)> signInWithGoogle;
    // A press while that sign-in waits for its browser: its page opens in the browser again.
    // False when no sign-in waits for its browser.
    std::function<QCoro::Task<bool>()> reopenGoogleSignIn;
};

class AppContext {
  public:
    AppContext() = default;
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    AppRegistry registry;
    ShellActions shell;
    SignedInUser user;

    // The open "lumiprep-settings"; the start-up sets it, else the application store's.
    store::Box& settingsBox() const;
    void setSettingsBox(store::Box* box) { settingsBox_ = box; }

  private:
    store::Box* settingsBox_ = nullptr;
};

// Fills the shell's operations from their modules; called once by main.
void installShellActions(ShellActions& shell);

}  // namespace lumi
