#include "my_app.h"

#include <QDebug>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>

#include <QCoro/QCoroTimer>

#include "app_context.h"
#include "auth/firebase_auth.h"
#include "box_setup.h"
#include "detached.h"
#include "encryption_manager.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "home_screen.h"
#include "in_app_update_manager.h"
#include "login_page.h"
#include "lumi/store/app_support_dir.h"
#include "lumi/store/box.h"
#include "lumi/store/store.h"
#include "onboarding_screen.h"
#include "pdfread/data_service.h"
#include "settings_store.h"
#include "syllabu/box_manager.h"
#include "testhistory/processed_test_result_service.h"
#include "theme_provider.h"
#include "widgets/spinner_page.h"

namespace lumi {

RootAuth& rootAuth() {
    static RootAuth auth;
    return auth;
}

void connectRootToFirebase() {
    RootAuth& root = rootAuth();
    if (!root.initializeApp) {
        root.initializeApp = []() -> QCoro::Task<> {
            // The client of the default app lives as long as the process.
            static auth::FirebaseAuth* client =
                new auth::FirebaseAuth(&engine::Binding::ensureInitialized().messenger());
            co_await client->initializeApp();
        };
    }
    if (!root.currentUser) {
        root.currentUser = []() -> std::optional<auth::User> {
            auth::FirebaseAuth* client = auth::FirebaseAuth::instance();
            return client ? client->currentUser() : std::nullopt;
        };
    }
    if (!root.authStateChanges) {
        root.authStateChanges =
            [](std::function<void(std::optional<auth::User>)> onEvent) -> std::function<void()> {
            auth::FirebaseAuth* client = auth::FirebaseAuth::instance();
            if (!client) {
                return {};
            }
            return client->authStateChanges(
                [onEvent](const std::optional<auth::User>& user) { onEvent(user); });
        };
    }
}

QString shortUserId(const QString& uid) {
    return uid.right(7);
}

QCoro::Task<> updateUserIdInSettings(std::optional<auth::User> user) {
    co_await updateUserIdInSettings(store::Store::instance(), std::move(user));
}

QCoro::Task<> updateUserIdInSettings(store::Store& store, std::optional<auth::User> user) {
    if (!user) {
        co_return;
    }
    const QString shortId = shortUserId(QString::fromStdString(user->uid));
    const QString stored = settings::userId(store.box(kSettingsBoxName));
    const QString none = QString::fromLatin1(settings_default::userId);
    if (stored != none && stored == shortId) {
        co_return;
    }
    if (stored != none) {
        co_await userSwitchWipe(store);
    }
    co_await store.box(kSettingsBoxName).put(settings_key::userId, shortId);
}

QString installDateText(const QDateTime& localTime) {
    // Time carries milliseconds only, so the microsecond digits, written only when not zero,
    // never appear.
    return localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QCoro::Task<bool> checkFirstLaunch(store::Box& settings) {
    if (settings.contains(settings_key::installDate)) {
        co_return false;
    }
    const QString now = installDateText(QDateTime::currentDateTime());
    co_await settings.put(settings_key::installDate, now);
    co_return true;
}

namespace {

// The program's fonts, the system's font database filled and a text font resolved: what the
// first screen's text would otherwise load on the way to its first frame.
void prepareFonts() {
    ensureAppFonts();
    (void)QFontDatabase::families();
    (void)QFontMetricsF(themeFont(lightTheme().fontFamily, 16)).height();
}

}  // namespace

QCoro::Task<MyApp*> startUp(AppContext& context) {
    const QString home = QString::fromStdString(store::applicationSupportDirectory().string());
    const SecureStorage keys = SecureStorage::inApplicationSupport();
    // Arguments of a coroutine are named locals: GCC 12 can destroy a temporary one twice.
    const StartUpPlace place{store::Store::instance(), keys, home, context};
    MyApp* app = co_await startUp(place);
    co_return app;
}

QCoro::Task<MyApp*> startUp(StartUpPlace place) {
    using namespace std::chrono_literals;
    store::Store& store = place.store;

    if (rootAuth().initializeApp) {
        co_await rootAuth().initializeApp();
    }
    place.context.user.follow(rootAuth().currentUser, rootAuth().authStateChanges);

    // The processed results codec (type 23) first of all record types, unconditionally.
    store.registerAdapter(std::make_shared<ProcessedTestResultAdapter>());

    co_await openAllBoxes(store, place.keys, place.home);
    const auto currentUser = [] {
        return rootAuth().currentUser ? rootAuth().currentUser() : std::optional<auth::User>{};
    };
    // With nobody signed in the first pages are the onboarding or sign-in pages: their
    // pictures are decoded meanwhile, off the path to the first frame.
    const auto waitStart = std::chrono::steady_clock::now();
    if (!currentUser()) {
        preparePictures();
    }
    // The UI thread is idle in the wait: the system's font configuration and the program's fonts,
    // which the first screen's text needs, are loaded in it, and the wait is what is left of it.
    prepareFonts();
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - waitStart);
    co_await QCoro::sleepFor(std::max(0ms, 75ms - spent));

    std::optional<auth::User> signedIn = currentUser();
    co_await updateUserIdInSettings(store, std::move(signedIn));

    // The syllabus store, the PDF catalogue and the processed results service are started
    // here, in that order, once their modules exist.
    auto syllabusStore = syllabus::BoxManager::initBox(store);
    co_await std::move(syllabusStore);
    auto catalogue = DataService::loadData();
    co_await std::move(catalogue);
    auto processedResults = ProcessedTestResultService::init(store);
    co_await std::move(processedResults);

    store::Box& settings = store.box(kSettingsBoxName);
    const bool isFirstLaunch = co_await checkFirstLaunch(settings);

    if (const std::optional<auth::User> user = currentUser()) {
        const QString shortId = shortUserId(QString::fromStdString(user->uid));
        if (settings::userId(settings) != shortId) {
            co_await settings.put(settings_key::userId, shortId);
        }
    }

    place.context.setSettingsBox(&settings);
    co_return new MyApp(settings, isFirstLaunch, store, place.context);
}

namespace {

// What a failed start tells, and what the candidate can do about it.
constexpr const char* kAlreadyRunning = "Lumiprep is already running.";
constexpr const char* kAlreadyRunningAdvice = "Switch to the Lumiprep window that is already open.";
constexpr const char* kCouldNotStart = "Lumiprep could not start.\n\n";
constexpr const char* kNewKeysAdvice =
    "Start Lumiprep again: it makes new keys, and the questions and Mains answers you downloaded "
    "are downloaded again.";
// The failures of a key file that could not be read back, which is then deleted: the next start
// makes new keys, and the encrypted boxes open empty under them.
constexpr const char* kGivenUpKeyFile[] = {"Failed to decrypt data: ", "Failed to parse JSON: ",
                                           "JSON is not an object."};

bool heldByAnotherProcess(const QString& error) {
    return error.contains(QStringLiteral("is already open in another process"));
}

}  // namespace

QString startUpFailureText(const QString& error) {
    if (heldByAnotherProcess(error)) {
        return QString::fromLatin1(kAlreadyRunning);
    }
    return QString::fromLatin1(kCouldNotStart) + error;
}

QString startUpFailureAdvice(const QString& error) {
    if (heldByAnotherProcess(error)) {
        return QString::fromLatin1(kAlreadyRunningAdvice);
    }
    for (const char* start : kGivenUpKeyFile) {
        if (error.startsWith(QString::fromLatin1(start))) {
            return QString::fromLatin1(kNewKeysAdvice);
        }
    }
    return {};
}

QWidget* startUpFailureScreen(const QString& error, const ThemeData& theme) {
    auto* window = new QWidget;
    window->setObjectName("StartUpFailure");
    window->setWindowTitle(QStringLiteral("Lumiprep"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAutoFillBackground(true);
    auto* page = new QVBoxLayout(window);
    page->setContentsMargins(24, 24, 24, 24);

    auto* card = new QWidget;
    card->setObjectName("StartUpFailureCard");
    setRole(card, role::dialog);
    card->setMaximumWidth(560);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 12);
    column->setSpacing(16);
    auto* text = new QLabel(startUpFailureText(error));
    text->setObjectName("StartUpFailureText");
    setRole(text, role::dialogContent);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    const QString adviceText = startUpFailureAdvice(error);
    if (!adviceText.isEmpty()) {
        auto* advice = new QLabel(adviceText);
        advice->setObjectName("StartUpFailureAdvice");
        setRole(advice, role::dialogContent);
        advice->setWordWrap(true);
        column->addWidget(advice);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName("StartUpFailureClose");
    setRole(close, role::textButton);
    close->setCursor(Qt::PointingHandCursor);
    close->setDefault(true);
    // In the program the window is the host's, around the engine's view; closing it ends the
    // program.
    QObject::connect(close, &QPushButton::clicked, window, [window] { window->window()->close(); });
    buttons->addWidget(close);
    column->addLayout(buttons);

    // Centred by stretches rather than an alignment, which would keep the wrapped texts from
    // the height they need at the card's width.
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(card);
    row->addStretch();
    page->addStretch();
    page->addLayout(row);
    page->addStretch();
    applyTheme(window, theme);
    close->setFocus();
    return window;
}

QCoro::Task<bool> startUpFailureDarkMode(store::Store& store) {
    try {
        if (!store.isBoxOpen(kSettingsBoxName)) {
            // The failure may have come before the store had its home (a key file that could
            // not be read), or from a box that another process holds.
            if (store.home().empty()) {
                store.setHome(store::applicationSupportDirectory());
            }
            co_await store.openBox(kSettingsBoxName);
        }
        co_return settings::isDarkMode(store.box(kSettingsBoxName));
    } catch (const std::exception&) {
        co_return false;
    }
}

MyApp::MyApp(store::Box& settingsBox, bool isFirstLaunch, store::Store& store, AppContext& context,
             QWidget* parent)
    : QWidget(parent),
      settingsBox_(settingsBox),
      isFirstLaunch_(isFirstLaunch),
      store_(store),
      context_(context) {
    setObjectName("MyApp");
    setWindowTitle(QStringLiteral("Lumiprep"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    state_ = new _MyAppState(*this);
    layout->addWidget(state_);
}

// The navigator's first screen: what the root itself chooses to show.
class _MyAppState::Body : public QWidget {
  public:
    Body() {
        setObjectName("RootBody");
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
    }

    void show(QWidget* widget, Showing what) {
        if (current_) {
            current_->hide();
            current_->deleteLater();
        }
        current_ = widget;
        showing_ = what;
        layout_->addWidget(widget);
        widget->show();
    }

    Showing showing() const { return showing_; }
    QWidget* current() const { return current_; }

  private:
    QVBoxLayout* layout_;
    QPointer<QWidget> current_;
    Showing showing_ = Showing::progress;
};

_MyAppState::_MyAppState(MyApp& app) : QWidget(&app), app_(app) {
    setObjectName("MyAppState");
    store::Box& settings = app_.settingsBox();
    if (!settings.contains(settings_key::isDarkMode)) {
        startDetached(settings.put(settings_key::isDarkMode, true), "Storing the theme");
    }
    const store::Value stored = settings.get(settings_key::isDarkMode);
    isDarkMode_ = stored.isNone() ? settings_default::isDarkModeRoot : stored.toBool();
    isFirstLaunch_ = app_.isFirstLaunch();

    applyTheme(this, rootTheme(isDarkMode_));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator_ = new engine::Navigator(this);
    layout->addWidget(navigator_);
    body_ = new Body;
    navigator_->push(body_);

    _checkForUpdate();
    _checkAuthState();
    draw();
}

_MyAppState::~_MyAppState() {
    if (endBranchSubscription_) {
        endBranchSubscription_();
    }
    // Only at the end of the process in the program; a root made again in the same process
    // (tests) must not reconcile through a store that is gone.
    if (endReconciliation_) {
        endReconciliation_();
    }
}

void _MyAppState::_checkForUpdate() {
    // Started without waiting; it absorbs its own failures.
    startDetached(InAppUpdateManager::checkForUpdate(), "Mobile-store update check");
}

void _MyAppState::_checkAuthState() {
    if (!rootAuth().authStateChanges) {
        return;
    }
    // Kept for the life of the root: every sign-in change reconciles the stored user id.
    store::Store* store = &app_.store();
    endReconciliation_ = rootAuth().authStateChanges([store](std::optional<auth::User> user) {
        startDetached(updateUserIdInSettings(*store, std::move(user)),
                      "Reconciling the signed-in user");
    });
}

QCoro::Task<bool> _MyAppState::shouldShowOnboarding() {
    if (!isFirstLaunch_) {
        co_return false;
    }
    const bool signedIn = rootAuth().currentUser && rootAuth().currentUser().has_value();
    store::Box& settings = app_.settingsBox();
    if (!signedIn) {
        co_return !settings::hasCompletedOnboarding(settings);
    }
    co_await settings.put(settings_key::hasCompletedOnboarding, true);
    co_return false;
}

void _MyAppState::completeOnboarding() {
    setState([this] {
        isFirstLaunch_ = false;
        startDetached(app_.settingsBox().put(settings_key::hasCompletedOnboarding, true),
                      "Storing the finished onboarding");
    });
}

void _MyAppState::setState(const std::function<void()>& change) {
    change();
    draw();
}

bool _MyAppState::bodyInPlace() const {
    // A page that replaced the root's screen took it off the navigator at once; it is deleted
    // a little later.
    return body_ && navigator_->indexOf(body_) >= 0;
}

_MyAppState::Showing _MyAppState::showing() const {
    return bodyInPlace() ? body_->showing() : Showing::replaced;
}

QWidget* _MyAppState::shownScreen() const {
    if (!bodyInPlace()) {
        return nullptr;
    }
    switch (body_->showing()) {
        case Showing::onboarding:
        case Showing::login:
        case Showing::home:
            return body_->current();
        default:
            return nullptr;
    }
}

void _MyAppState::draw() {
    if (!bodyInPlace()) {
        return;  // a page below replaced the root's own screen
    }
    if (endBranchSubscription_) {
        endBranchSubscription_();
        endBranchSubscription_ = nullptr;
    }
    ++branchSubscription_;
    const quint64 generation = ++drawGeneration_;
    body_->show(makeSpinnerPage(), Showing::progress);
    startDetached(evaluate(generation), "Choosing the root screen");
}

QCoro::Task<> _MyAppState::evaluate(quint64 generation) {
    QPointer<_MyAppState> self(this);
    bool onboarding = true;  // a failed evaluation gives no value, which shows the onboarding
    try {
        onboarding = co_await shouldShowOnboarding();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Onboarding check failed: " + QString::fromUtf8(e.what());
    }
    if (!self || generation != drawGeneration_ || !bodyInPlace()) {
        co_return;
    }
    if (onboarding) {
        body_->show(new OnboardingScreen(app_.context()), Showing::onboarding);
        emit shown(Showing::onboarding);
        co_return;
    }
    showAuthBranch();
}

void _MyAppState::showAuthBranch() {
    const quint64 subscription = branchSubscription_;
    if (!rootAuth().authStateChanges) {
        onAuthEvent(subscription, rootAuth().currentUser ? rootAuth().currentUser() : std::nullopt);
        return;
    }
    QPointer<_MyAppState> self(this);
    endBranchSubscription_ =
        rootAuth().authStateChanges([self, subscription](std::optional<auth::User> user) {
            if (self) {
                self->onAuthEvent(subscription, user);
            }
        });
}

void _MyAppState::onAuthEvent(quint64 subscription, const std::optional<auth::User>& user) {
    if (subscription != branchSubscription_ || !bodyInPlace()) {
        return;
    }
    const Showing wanted = user ? Showing::home : Showing::login;
    if (body_->showing() == wanted) {
        return;  // the same screen stays, with its state
    }
    // The home takes the stored theme, which its switch may have changed since the root began.
    QWidget* screen =
        user ? static_cast<QWidget*>(new HomeScreen(settings::homeIsDarkMode(app_.settingsBox()),
                                                    app_.settingsBox(), app_.context()))
             : new LoginPage(false, app_.context());
    body_->show(screen, wanted);
    emit shown(wanted);
}

}  // namespace lumi
