// What the home screen does with the account: signing out (and emptying every box), deleting it
// after a confirmation, telling the content server who signed in, and refreshing the user.
#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

#include "auth/firebase_auth.h"
#include "auth/user.h"
#include "box_setup.h"

namespace lumi {

class HomeScreen;
class ScreenDialog;

// Firebase Authentication as these operations use it. A member that is not set is taken from
// the default app's client (auth::FirebaseAuth::instance()); without one it counts as a failing
// call (the current user: as the home screen sees it).
struct AccountAuth {
    std::function<std::optional<auth::User>()> currentUser;
    std::function<QCoro::Task<>()> signOut;
    std::function<QCoro::Task<>()> deleteUser;
    std::function<QCoro::Task<>()> reload;
};
AccountAuth& accountAuth();

// The calls on a client of the default app; the client must outlive the functions' use.
inline AccountAuth accountAuthFrom(auth::FirebaseAuth& client) {
    return AccountAuth{
        [&client] { return client.currentUser(); },
        [&client] { return client.signOut(); },
        [&client] { return client.deleteUser(); },
        [&client] { return client.reload(); },
    };
}

// The boxes sign-out clears, in its order.
inline constexpr const char* kSignOutClearOrder[] = {
    box_name::settings,         box_name::testResults, box_name::tests,
    box_name::testsIndex,       box_name::pyq,         box_name::processedTestResults,
    box_name::syllabusProgress,
};

// Signs out, then clears every box one after another, refreshes the screen's user and puts the
// screen in the dark theme unless the settings store says otherwise. Fails when the sign-out
// fails (nothing is cleared then) or a box cannot be cleared (the later boxes keep theirs).
QCoro::Task<> signOut(HomeScreen& home);

// Shows the confirmation and completes at once, without waiting for the answer.
QCoro::Task<> deleteAccount(HomeScreen& home);
// The confirmation itself, open over home; for the screen's own use and its tests.
ScreenDialog* showDeleteAccountDialog(HomeScreen& home);

// The registration body: {"uid", "name", "email"} in that order.
QByteArray registrationBody(const auth::User& user);
// Registers the screen's user with the content server when it has a uid, a display name and an
// e-mail (its own or its first provider's). Never fails.
QCoro::Task<> sendDataToServer(HomeScreen& home);

// Takes the current user into the screen at once, then reloads it from the service. Fails when
// the reload fails.
QCoro::Task<> _updateUser(HomeScreen& home);

struct ShellActions;
// Puts these four in the home screen's chores and drawer.
void installAccountActions(ShellActions& shell);

}  // namespace lumi
