// The start of the program and its root: the start-up sequence, the stored short id that ties
// the local store to one account, the first-launch mark, and the root screen that picks
// onboarding, sign-in or home.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

#include "auth/user.h"
#include "encryption_manager.h"
#include "theme_provider.h"

namespace engine {
class Navigator;
}

namespace lumi {

namespace store {
class Box;
class Store;
}  // namespace store

// Firebase of the default app, as the root and the start-up sequence use it.
struct RootAuth {
    // Creates the default app "[DEFAULT]" from the build's project options.
    std::function<QCoro::Task<>()> initializeApp;
    // The signed-in user now, or none.
    std::function<std::optional<auth::User>()> currentUser;
    // Follows the sign-in state: the first event carries the user at the time of the call, then
    // one event after every sign-in and sign-out. Returns a function that ends the subscription.
    std::function<std::function<void()>(std::function<void(std::optional<auth::User>)>)>
        authStateChanges;
};
RootAuth& rootAuth();
// Points the root's Firebase at the default app's client over the engine's channels; the hooks
// already set (tests) are kept.
void connectRootToFirebase();

// The last 7 characters of the uid (all of it when shorter).
QString shortUserId(const QString& uid);

// Records the signed-in user under "userId"; a different user recorded before wipes every box
// first. No user: nothing happens.
QCoro::Task<> updateUserIdInSettings(store::Store& store, std::optional<auth::User> user);
QCoro::Task<> updateUserIdInSettings(std::optional<auth::User> user);

// The local time as "installDate" holds it: ISO-8601 without zone, with milliseconds.
QString installDateText(const QDateTime& localTime);
// True on a first launch, which stores "installDate" first.
QCoro::Task<bool> checkFirstLaunch(store::Box& settings);

class AppContext;
class _MyAppState;
class MyApp;

// Where a start keeps its data (the store, the key file and the store's home), and the context
// its screens are made with.
struct StartUpPlace {
    store::Store& store;
    SecureStorage keys;
    QString home;
    AppContext& context;
};

// The start-up sequence after the engine binding: Firebase, the record types, every box, the
// 75 ms pause, the user reconciliation, the first-launch record and the short user id; it
// gives the root to run. Once Firebase is up, the context's signed-in user follows it and the
// context holds the open settings box. A step that fails ends it there with that step's error.
QCoro::Task<MyApp*> startUp(StartUpPlace place);
QCoro::Task<MyApp*> startUp(AppContext& context);

// What a failed start shows instead of the root: a window with the error text, or the notice
// that the program is already running when another process holds the store, a sentence on what
// the candidate can do where there is one (empty otherwise), and a Close button that closes the
// window (in the program the host's, which ends it), drawn in the given theme.
QString startUpFailureText(const QString& error);
QString startUpFailureAdvice(const QString& error);
QWidget* startUpFailureScreen(const QString& error, const ThemeData& theme);
// Whether that window is dark: the stored "isDarkMode" (default false) when the settings box
// is open or opens now; false when it cannot be opened (another process holds it, or there is
// no data folder).
QCoro::Task<bool> startUpFailureDarkMode(store::Store& store);

// The root application object.
class MyApp : public QWidget {
    Q_OBJECT
  public:
    // The context must outlive the root.
    MyApp(store::Box& settingsBox, bool isFirstLaunch, store::Store& store, AppContext& context,
          QWidget* parent = nullptr);

    store::Box& settingsBox() const { return settingsBox_; }
    bool isFirstLaunch() const { return isFirstLaunch_; }
    store::Store& store() const { return store_; }
    AppContext& context() const { return context_; }
    _MyAppState* state() const { return state_; }

  private:
    store::Box& settingsBox_;
    bool isFirstLaunch_;
    store::Store& store_;
    AppContext& context_;
    _MyAppState* state_;
};

// The root screen's state. The pages below find it as their nearest ancestor with the property
// "isDarkMode" and the invokable completeOnboarding().
class _MyAppState : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isDarkMode READ isDarkMode CONSTANT)
  public:
    enum class Showing { progress, onboarding, login, home, replaced };

    explicit _MyAppState(MyApp& app);
    ~_MyAppState() override;

    bool isDarkMode() const { return isDarkMode_; }
    bool isFirstLaunch() const { return isFirstLaunch_; }

    QCoro::Task<bool> shouldShowOnboarding();
    Q_INVOKABLE void completeOnboarding();

    engine::Navigator* navigator() const { return navigator_; }
    // What the root's own screen shows now; `replaced` once a page below replaced it.
    Showing showing() const;
    // The onboarding, sign-in or home screen on display, or null.
    QWidget* shownScreen() const;

  signals:
    // After each drawing has settled on what it shows.
    void shown(Showing what);

  private:
    class Body;

    bool bodyInPlace() const;
    void setState(const std::function<void()>& change);
    void draw();
    QCoro::Task<> evaluate(quint64 generation);
    void showAuthBranch();
    void onAuthEvent(quint64 subscription, const std::optional<auth::User>& user);
    void _checkForUpdate();
    void _checkAuthState();

    MyApp& app_;
    bool isDarkMode_ = true;
    bool isFirstLaunch_ = false;
    engine::Navigator* navigator_;
    QPointer<Body> body_;
    quint64 drawGeneration_ = 0;
    quint64 branchSubscription_ = 0;
    std::function<void()> endBranchSubscription_;
    std::function<void()> endReconciliation_;
};

}  // namespace lumi
