/*
 * Carries out the home screen's account operations through an AccountAuth whose empty members fall
 * back to the default app's Firebase client. Sign-out calls the service first. It then clears the
 * boxes in kSignOutClearOrder, refreshes the user and applies the stored dark-mode choice, which
 * defaults to dark. Deletion goes through a confirmation dialog whose Delete button starts a
 * guarded coroutine. Registration posts a hand-built JSON body to the content server, and
 * _updateUser refreshes the signed-in user before and after a service reload.
 * installAccountActions puts the four into ShellActions.
 */
#include "account_actions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QPushButton>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "app_context.h"
#include "detached.h"
#include "home_screen.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "my_app.h"
#include "net/content_request.h"
#include "net/endpoints.h"
#include "settings_store.h"
#include "theme_provider.h"
#include "url_launcher.h"
#include "widgets/screen_dialog.h"

namespace lumi {

namespace {

// The set members of accountAuth(), the rest from the default app's client once it exists.
AccountAuth effectiveAuth() {
    // Members already set in accountAuth() are kept, and only the empty ones are filled from the
    // client's counterparts, so one AccountAuth may mix both sources.
    AccountAuth effective = accountAuth();
    // Without a default client the result is accountAuth() as it stands, and any empty member
    // later makes call() throw.
    if (auth::FirebaseAuth* client = auth::FirebaseAuth::instance()) {
        const AccountAuth fromClient = accountAuthFrom(*client);
        if (!effective.currentUser) {
            effective.currentUser = fromClient.currentUser;
        }
        if (!effective.signOut) {
            effective.signOut = fromClient.signOut;
        }
        if (!effective.deleteUser) {
            effective.deleteUser = fromClient.deleteUser;
        }
        if (!effective.reload) {
            effective.reload = fromClient.reload;
        }
    }
    return effective;
}

// Asks the effective auth first, then rootAuth(); nullopt only when neither has a currentUser
// function.
std::optional<auth::User> currentUser() {
    if (const AccountAuth auth = effectiveAuth(); auth.currentUser) {
        return auth.currentUser();
    }
    if (rootAuth().currentUser) {
        return rootAuth().currentUser();
    }
    return std::nullopt;
}

QCoro::Task<> call(std::function<QCoro::Task<>()> operation, const char* what) {
    // An empty operation becomes a runtime_error named after what, e.g. "Sign-out: no
    // authentication client", instead of invoking an empty std::function.
    if (!operation) {
        throw std::runtime_error(std::string(what) + ": no authentication client");
    }
    co_await operation();
}

// A JSON string literal for text, escaped as the JSON writer escapes it.
QByteArray jsonString(const QString& text) {
    // Wraps the text in a one-element array and cuts the brackets: for a"b the compact array is
    // ["a\"b"], and mid(1, size - 2) leaves "a\"b" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QString text(const std::optional<std::string>& value) {
    // An absent value becomes the empty QString, which jsonString writes as "".
    return value ? QString::fromStdString(*value) : QString();
}

// The user's own e-mail, else that of its first provider record.
std::optional<std::string> registrationEmail(const auth::User& user) {
    return user.email ? user.email : auth::firstProviderEmail(user);
}

QCoro::Task<> runDelete(QPointer<HomeScreen> home, QPointer<ScreenDialog> dialog,
                        std::shared_ptr<bool> busy) {
    // busy is shared with every press of the dialog's Delete button, so a press while a deletion
    // is in flight returns at once.
    if (*busy) {
        co_return;
    }
    *busy = true;
    // With no current user nothing is deleted, and the dialog still closes as it does after a
    // success.
    if (currentUser()) {
        try {
            const AccountAuth auth = effectiveAuth();
            co_await call(auth.deleteUser, "Account deletion");
        } catch (const std::exception& e) {
            // The dialog stays open; the candidate may try again or cancel.
            std::fprintf(stderr, "Account deletion failed: %s\n", e.what());
            *busy = false;
            co_return;
        } catch (...) {
            std::fprintf(stderr, "Account deletion failed\n");
            *busy = false;
            co_return;
        }
        // The screen may have been destroyed during the await; the QPointer is null then and the
        // refresh is skipped.
        if (home) {
            startDetached(_updateUser(*home), "User refresh");
        }
    }
    *busy = false;
    // The dialog may already be gone; accept() emits finished, which schedules the dialog's
    // deletion.
    if (dialog) {
        dialog->accept();
    }
}

}  // namespace

AccountAuth& accountAuth() {
    // A function-local static: one AccountAuth for the process, made on first use and empty until
    // its members are set.
    static AccountAuth auth;
    return auth;
}

QCoro::Task<> signOut(HomeScreen& home) {
    QPointer<HomeScreen> screen(&home);
    // Taken before the first await, while home is certainly alive; the box is used afterwards even
    // if the screen has gone.
    store::Box* settings = &home.settingsBox();
    const AccountAuth auth = effectiveAuth();
    // A failing sign-out throws from here, before any box is cleared.
    co_await call(auth.signOut, "Sign-out");

    store::Store& store = store::Store::instance();
    // Boxes are cleared one at a time in the listed order; a failing clear ends the loop and the
    // later boxes keep their contents.
    for (const char* name : kSignOutClearOrder) {
        // The names are compared by content through string_view, not by pointer; the settings box
        // is the screen's own box, not a store lookup.
        store::Box& box =
            name == std::string_view(box_name::settings) ? *settings : store.box(name);
        co_await box.clear();
    }

    // The root may have replaced this screen on the sign-out meanwhile; the store's part of
    // the dark default is done either way.
    if (screen) {
        startDetached(_updateUser(*screen), "User refresh");
    }
    // A stored value wins; when none exists, true is used and also written in the background
    // without waiting.
    bool dark = true;
    if (settings->contains(settings_key::isDarkMode)) {
        dark = settings::isDarkMode(*settings);
    } else {
        startDetached(settings->put(settings_key::isDarkMode, true), "Storing the theme");
    }
    if (screen) {
        screen->setDarkMode(dark);
    }
}

ScreenDialog* showDeleteAccountDialog(HomeScreen& home) {
    // The dialog is parented to home and deleted after it finishes, so the returned pointer is
    // only valid until it closes.
    auto* dialog = new ScreenDialog(
        &home, themeFor(home.isDarkMode()), QStringLiteral("Delete Account"),
        QStringLiteral("Are you sure you want to delete your account? This cannot be undone."));
    QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"));
    QPushButton* remove = dialog->addButton(QStringLiteral("Delete"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QPointer<HomeScreen> screen(&home);
    QPointer<ScreenDialog> guard(dialog);
    // One flag per dialog, shared by every press of its Delete button.
    auto busy = std::make_shared<bool>(false);
    QObject::connect(remove, &QPushButton::clicked, dialog,
                     [screen, guard, busy] { runDelete(screen, guard, busy); });
    // Both accept and reject emit finished, so the dialog is deleted however it closes.
    QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    // open() shows the dialog window-modal and returns at once, without waiting for an answer.
    dialog->open();
    return dialog;
}

QCoro::Task<> deleteAccount(HomeScreen& home) {
    showDeleteAccountDialog(home);
    co_return;
}

QByteArray registrationBody(const auth::User& user) {
    // Written by hand: the members go in this order, which a JSON object would sort away.
    return "{\"uid\":" + jsonString(QString::fromStdString(user.uid)) +
           ",\"name\":" + jsonString(text(user.displayName)) +
           ",\"email\":" + jsonString(text(registrationEmail(user))) + "}";
}

QCoro::Task<> sendDataToServer(HomeScreen& home) {
    const std::optional<auth::User> user = home.user();
    // Skips unless there is a non-empty uid, a display name and some e-mail, so the posted body
    // never lacks them.
    if (!user || user->uid.empty() || !user->displayName || !registrationEmail(*user)) {
        co_return;
    }
    try {
        const QUrl address =
            net::contentAddress(QString::fromLatin1(net::endpoints::kAddUser.path));
        const QByteArray body = registrationBody(*user);
        const net::TimeLimit noLimit;
        const net::Reply reply =
            co_await net::postJson(address, body, net::endpoints::kAddUser.header, noLimit);
        (void)reply;  // the reply is not read
    } catch (...) {
        // Registration is tried again at the next start; nothing is reported.
    }
}

QCoro::Task<> _updateUser(HomeScreen& home) {
    // The owner outlives the screen; after the reload it holds the profile as the service has it.
    SignedInUser* user = &home.signedInUser();
    // The first refresh shows the current user at once; when nobody is signed in, no reload is
    // attempted.
    user->refresh();
    if (!user->isSignedIn()) {
        co_return;
    }
    const AccountAuth auth = effectiveAuth();
    // A failed reload throws before the second refresh.
    co_await call(auth.reload, "User refresh");
    user->refresh();
}

void installAccountActions(ShellActions& shell) {
    // Each lambda forwards to the free function and replaces whatever the member held before.
    shell.signOut = [](HomeScreen& home) { return signOut(home); };
    shell.deleteAccount = [](HomeScreen& home) { return deleteAccount(home); };
    shell.sendDataToServer = [](HomeScreen& home) { return sendDataToServer(home); };
    shell.updateUser = [](HomeScreen& home) { return _updateUser(home); };
}

}  // namespace lumi
