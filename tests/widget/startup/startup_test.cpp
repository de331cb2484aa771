// Starts the application the way the entry does, against a temporary data and config home, and
// looks at what the store holds and what the root shows.
#include "app_context.h"
#include "my_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <map>
#include <memory>

#include <QCoro/QCoroTask>

#include "box_setup.h"
#include "encryption_manager.h"
#include "engine/binding.h"
#include "engine/navigator.h"
#include "home.h"
#include "login_page.h"
#include "lumi/store/app_support_dir.h"
#include "lumi/store/box.h"
#include "lumi/store/box_file.h"
#include "lumi/store/store.h"
#include "mains/pyq.h"
#include "onboarding_screen.h"
#include "os/data_protection.h"
#include "qt_test_app.h"
#include "settings_store.h"
#include "mcqs/test_result_service.h"
#include "syllabu/syllabus_progress_model.h"
#include "testhistory/processed_test_result.h"
#include "test_wait.h"
#include "tests_repository.h"
#include "theme_provider.h"

namespace {

using lumi::_MyAppState;
using lumi::MyApp;
using lumi::store::Box;
using lumi::store::Store;
using Showing = _MyAppState::Showing;
namespace key = lumi::settings_key;
namespace prefs = lumi::settings;

using lumi_test::spinUntil;

// Lets queued work (unawaited writes, queued events) run.
void settle() {
    lumi_test::spinFor(50);
}

template <typename T>
struct Outcome {
    std::optional<T> value;
    QString error;
};

// QCoro::waitFor does not come back from a task that throws, so the failure is caught here.
template <typename T>
QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task) {
    Outcome<T> outcome;
    try {
        T value = co_await std::move(task);
        outcome.value = std::move(value);
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
    }
    co_return outcome;
}

QCoro::Task<bool> done(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

template <typename T>
T await(QCoro::Task<T> task) {
    Outcome<T> outcome = lumi_test::waitFor(capture(std::move(task)));
    EXPECT_TRUE(outcome.value) << outcome.error.toStdString();
    return outcome.value.value_or(T{});
}

void await(QCoro::Task<> task) {
    await(done(std::move(task)));
}

auth::User user(const char* uid) {
    auth::User u;
    u.uid = uid;
    return u;
}

// The sign-in state of the default app: the current user, and a stream that first delivers the
// user at the time of subscribing and then every change, each event queued as the plugin's are.
class SignInState {
  public:
    void install() {
        lumi::rootAuth().currentUser = [this] { return current_; };
        lumi::rootAuth().authStateChanges = [this](auto onEvent) {
            const int id = nextId_++;
            listeners_[id] = onEvent;
            deliver(id, current_);
            return std::function<void()>([this, id] { listeners_.erase(id); });
        };
    }
    ~SignInState() { lumi::rootAuth() = {}; }

    void signIn(const char* uid) { change(user(uid)); }
    void signOut() { change(std::nullopt); }
    void setWithoutEvent(std::optional<auth::User> user) { current_ = std::move(user); }

  private:
    void change(std::optional<auth::User> user) {
        current_ = user;
        for (const auto& [id, listener] : listeners_) {
            deliver(id, user);
        }
    }
    void deliver(int id, std::optional<auth::User> user) {
        QTimer::singleShot(0, [this, id, user] {
            if (auto it = listeners_.find(id); it != listeners_.end()) {
                it->second(user);
            }
        });
    }

    std::optional<auth::User> current_;
    std::map<int, std::function<void(std::optional<auth::User>)>> listeners_;
    int nextId_ = 1;
};

class StartUp : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        lumi_test::application("startup");
        // The start reads the PDF catalogue from the assets.
        engine::Binding::ensureInitialized().setAssetDirectory(
            QStringLiteral(LUMI_FIXTURES_DIR "/../../assets"));
    }

    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        qputenv("XDG_DATA_HOME", temp_.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", temp_.filePath("config").toUtf8());
        home_ = QString::fromStdString(lumi::store::applicationSupportDirectory().string());
        auth_.install();
    }

    void TearDown() override { stop(); }

    lumi::SecureStorage keys() const { return lumi::SecureStorage::inApplicationSupport(); }

    // One start of the program; gives the start-up's error, empty when the root runs.
    QString start() {
        stop();
        store_ = std::make_unique<Store>();
        context_ = std::make_unique<lumi::AppContext>();
        const lumi::SecureStorage storage = keys();
        const lumi::StartUpPlace place{*store_, storage, home_, *context_};
        QCoro::Task<MyApp*> starting = lumi::startUp(place);
        Outcome<MyApp*> outcome = lumi_test::waitFor(capture(std::move(starting)));
        if (!outcome.value) {
            return outcome.error;
        }
        app_.reset(*outcome.value);
        app_->resize(1280, 720);
        app_->show();
        return {};
    }

    // The process ends: the root goes, the boxes close and their locks are released.
    void stop() {
        settle();
        app_.reset();
        context_.reset();
        store_.reset();
    }

    _MyAppState& root() const { return *app_->state(); }
    bool rootShows(Showing what) const {
        return spinUntil([&] { return app_ && root().showing() == what; });
    }

    Box& box(const char* name) const { return store_->box(name); }
    Box& settings() const { return box(lumi::kSettingsBoxName); }

    QByteArray fileOf(const char* boxName) const {
        QFile file(QString::fromStdString(
            lumi::store::BoxFile::boxPath(home_.toStdString(), Store::normaliseName(boxName))
                .string()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << boxName;
        return file.readAll();
    }

    // The boxes that take a marker (a record of their type in a typed box): all but the
    // settings box. The two encrypted ones are among them.
    static constexpr int kSyllabusType = lumi::syllabus::SyllabusProgress::kTypeId;
    std::vector<const char*> markable() const {
        std::vector<const char*> names;
        for (const char* name : lumi::kUserSwitchWipeOrder) {
            if (name != std::string(lumi::kSettingsBoxName)) {
                names.push_back(name);
            }
        }
        return names;
    }
    void markEveryBox() {
        for (const char* name : markable()) {
            // The typed boxes take only their own records.
            const std::optional<int> type = box(name).recordType();
            const lumi::store::Value marker =
                type == kSyllabusType
                    ? lumi::store::Value(std::make_shared<lumi::syllabus::SyllabusProgress>(
                          "marker", true, 1, false))
                : type == lumi::kTestTypeId ? lumi::store::Value(std::make_shared<lumi::Test>())
                : type == lumi::TestResult::kTypeId
                    ? lumi::store::Value(std::make_shared<lumi::TestResult>(
                          "marker", "PYQ", "Marker", lumi::TestResult::Options{}, "synced"))
                : type == lumi::ProcessedTestResult::kTypeId
                    ? lumi::store::Value(std::make_shared<lumi::ProcessedTestResult>(
                          "marker", QDateTime::currentDateTime(), 0, 0, 0, "PYQ", "Unknown",
                          "Marker"))
                : type == lumi::mains::PYQModel::kTypeId
                    ? lumi::store::Value(std::make_shared<lumi::mains::PYQModel>(
                          "Agriculture", 2019, "Q?", std::nullopt, "marker", std::nullopt))
                    : lumi::store::Value("kept");
            await(box(name).put("marker", marker));
        }
    }
    bool everyBoxMarked() const {
        for (const char* name : markable()) {
            if (!box(name).contains("marker")) {
                return false;
            }
        }
        return true;
    }
    bool everyBoxButSettingsEmpty() const {
        for (const char* name : lumi::kUserSwitchWipeOrder) {
            if (name != std::string(lumi::kSettingsBoxName) && !box(name).isEmpty()) {
                return false;
            }
        }
        return true;
    }

    // Puts values in the settings box before the program starts, as an earlier run would have.
    void seedSettings(std::vector<std::pair<const char*, lumi::store::Value>> entries) {
        QDir().mkpath(home_);
        Store seed;
        seed.setHome(home_.toStdString());
        Box* box = await(seed.openBox(lumi::kSettingsBoxName));
        ASSERT_NE(box, nullptr);
        for (auto& [k, v] : entries) {
            await(box->put(k, v));
        }
    }

    QTemporaryDir temp_;
    QString home_;
    SignInState auth_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<lumi::AppContext> context_;
    std::unique_ptr<MyApp> app_;
};

const QRegularExpression kLocalIsoTime(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)");

TEST_F(StartUp, AFirstStartOnACleanMachineMakesKeysAndBoxesAndShowsTheOnboarding) {
    ASSERT_EQ(start(), "");

    const QMap<QString, QString> stored = keys().readAll();
    EXPECT_EQ(stored.keys(), (QStringList{"tests_key", "ulx_yds78"}));
    for (const char* name : lumi::kUserSwitchWipeOrder) {
        EXPECT_TRUE(store_->isBoxOpen(name)) << name;
        EXPECT_TRUE(QFile::exists(QString::fromStdString(
            lumi::store::BoxFile::boxPath(home_.toStdString(), Store::normaliseName(name))
                .string())))
            << name;
    }
    EXPECT_TRUE(box(lumi::box_name::tests).isEncrypted());
    EXPECT_TRUE(box(lumi::box_name::pyq).isEncrypted());
    EXPECT_TRUE(everyBoxButSettingsEmpty());

    EXPECT_TRUE(kLocalIsoTime.match(settings().get(key::installDate).toQString()).hasMatch())
        << settings().get(key::installDate).toText();
    EXPECT_FALSE(settings().contains(key::userId));
    EXPECT_TRUE(root().isDarkMode());
    EXPECT_TRUE(root().isFirstLaunch());
    ASSERT_TRUE(spinUntil([&] { return settings().contains(key::isDarkMode); }));
    EXPECT_TRUE(settings().get(key::isDarkMode).toBool());

    ASSERT_TRUE(rootShows(Showing::onboarding));
    EXPECT_NE(qobject_cast<lumi::OnboardingScreen*>(root().shownScreen()), nullptr);
    EXPECT_EQ(app_->windowTitle(), "Lumiprep");
}

TEST_F(StartUp, ASignedInUserWithoutAStoredIdIsRecordedWithoutAWipe) {
    ASSERT_EQ(start(), "");
    markEveryBox();
    const QString installDate = settings().get(key::installDate).toQString();

    auth_.setWithoutEvent(user("firebase-uid-abc1234"));
    ASSERT_EQ(start(), "");
    EXPECT_EQ(settings().get(key::userId).toQString(), "abc1234");
    EXPECT_TRUE(everyBoxMarked());
    EXPECT_EQ(settings().get(key::installDate).toQString(), installDate) << "not a first launch";
    EXPECT_FALSE(root().isFirstLaunch());
    ASSERT_TRUE(rootShows(Showing::home));
    EXPECT_NE(qobject_cast<lumi::HomeScreen*>(root().shownScreen()), nullptr);
}

TEST_F(StartUp, TheSameUserAsStoredChangesNothing) {
    auth_.setWithoutEvent(user("firebase-uid-abc1234"));
    ASSERT_EQ(start(), "");
    ASSERT_TRUE(rootShows(Showing::home));
    markEveryBox();
    stop();
    const QByteArray settingsFile = fileOf(lumi::kSettingsBoxName);
    const QByteArray resultsFile = fileOf(lumi::box_name::testResults);

    ASSERT_EQ(start(), "");
    ASSERT_TRUE(rootShows(Showing::home));
    EXPECT_TRUE(everyBoxMarked());
    stop();
    EXPECT_EQ(fileOf(lumi::kSettingsBoxName), settingsFile) << "nothing written";
    EXPECT_EQ(fileOf(lumi::box_name::testResults), resultsFile);
}

TEST_F(StartUp, ADifferentUserWipesEveryBoxThenRecordsTheNewIdAndStartsAFreshFirstLaunch) {
    auth_.setWithoutEvent(user("firebase-uid-abc1234"));
    ASSERT_EQ(start(), "");
    markEveryBox();
    await(settings().put(key::fontSize, 25.0));
    await(settings().put(key::isDarkMode, false));
    const QMap<QString, QString> keysBefore = keys().readAll();

    auth_.setWithoutEvent(user("another-uid-xyz9876"));
    ASSERT_EQ(start(), "");
    EXPECT_TRUE(everyBoxButSettingsEmpty());
    EXPECT_EQ(settings().get(key::userId).toQString(), "xyz9876");
    EXPECT_FALSE(settings().contains(key::fontSize));
    EXPECT_TRUE(settings().contains(key::installDate));
    EXPECT_TRUE(root().isFirstLaunch());
    EXPECT_TRUE(root().isDarkMode()) << "the theme choice went with the wipe";
    ASSERT_TRUE(rootShows(Showing::home));
    EXPECT_TRUE(settings().get(key::hasCompletedOnboarding).toBool());
    EXPECT_EQ(keys().readAll(), keysBefore) << "the wipe leaves the box keys";
}

TEST_F(StartUp, TheWipeClearsTheBoxesOneAfterAnotherInItsOrder) {
    ASSERT_EQ(start(), "");
    markEveryBox();
    await(settings().put(key::userId, "abc1234"));
    std::vector<std::string> cleared;
    for (const char* name : lumi::kUserSwitchWipeOrder) {
        box(name).addListener([&cleared, name](const lumi::store::BoxEvent& event) {
            if (event.deleted && (cleared.empty() || cleared.back() != name)) {
                cleared.push_back(name);
            }
        });
    }
    await(lumi::userSwitchWipe(*store_));
    EXPECT_EQ(cleared, (std::vector<std::string>{"testResults", "tests-upsc", "lumiprep-settings",
                                                 "testsIndex", "pyq_lumiprep",
                                                 "processedTestResults", "SyllabusProgress"}));
    for (const char* name : lumi::kUserSwitchWipeOrder) {
        EXPECT_TRUE(box(name).isEmpty()) << name;
    }
}

TEST_F(StartUp, SignInChangesWhileRunningReconcileTheStoreAndSwitchTheRoot) {
    auth_.setWithoutEvent(user("firebase-uid-abc1234"));
    ASSERT_EQ(start(), "");
    stop();
    ASSERT_EQ(start(), "");  // a later launch: no onboarding
    ASSERT_TRUE(rootShows(Showing::home));
    markEveryBox();
    settle();
    const QByteArray settingsFile = fileOf(lumi::kSettingsBoxName);

    // Signing out changes nothing in the store and shows the sign-in page.
    auth_.signOut();
    ASSERT_TRUE(rootShows(Showing::login));
    EXPECT_NE(qobject_cast<lumi::LoginPage*>(root().shownScreen()), nullptr);
    EXPECT_FALSE(qobject_cast<lumi::LoginPage*>(root().shownScreen())->isOnboarding());
    settle();
    EXPECT_EQ(fileOf(lumi::kSettingsBoxName), settingsFile);
    EXPECT_TRUE(everyBoxMarked());

    // The same user signing in again: home, and still nothing wiped.
    auth_.signIn("firebase-uid-abc1234");
    ASSERT_TRUE(rootShows(Showing::home));
    QWidget* home = root().shownScreen();
    settle();
    EXPECT_TRUE(everyBoxMarked());

    // Another user signing in while the program runs wipes the store and records the new id;
    // the home screen on display stays.
    auth_.signIn("another-uid-xyz9876");
    ASSERT_TRUE(spinUntil([&] { return settings().get(key::userId).toQString() == "xyz9876"; }));
    EXPECT_TRUE(everyBoxButSettingsEmpty());
    // The new id, and the dark default that the home on display took up again.
    ASSERT_TRUE(spinUntil([&] { return settings().contains(key::isDarkMode); }));
    EXPECT_EQ(settings().length(), 2);
    EXPECT_EQ(root().shownScreen(), home);
}

TEST_F(StartUp, EveryHomeScreenAgreesWithTheStoredTheme) {
    auth_.setWithoutEvent(user("firebase-uid-abc1234"));
    ASSERT_EQ(start(), "");
    stop();
    ASSERT_EQ(start(), "");
    ASSERT_TRUE(rootShows(Showing::home));
    ASSERT_TRUE(root().isDarkMode());
    const auto shownHome = [&] { return qobject_cast<lumi::HomeScreen*>(root().shownScreen()); };
    // What every other screen reads; the home screen must show the same.
    const auto stored = [&] { return lumi::settings::isDarkMode(settings()); };
    ASSERT_TRUE(shownHome()->isDarkMode());
    lumi_test::waitFor(shownHome()->_toggleTheme(false));
    ASSERT_FALSE(stored());

    // Signed out and in again: the root's own theme was read at the start, the new home
    // takes the stored one.
    auth_.signOut();
    ASSERT_TRUE(rootShows(Showing::login));
    auth_.signIn("firebase-uid-abc1234");
    ASSERT_TRUE(rootShows(Showing::home));
    ASSERT_NE(shownHome(), nullptr);
    EXPECT_FALSE(shownHome()->isDarkMode());
    EXPECT_TRUE(root().isDarkMode());

    // Another user: the wipe takes the choice with it, and the home on display, the store and
    // so every screen opened from it come back to the dark default together.
    auth_.signOut();
    ASSERT_TRUE(rootShows(Showing::login));
    auth_.signIn("another-uid-xyz9876");
    ASSERT_TRUE(rootShows(Showing::home));
    ASSERT_TRUE(spinUntil([&] { return settings().get(key::userId).toQString() == "xyz9876"; }));
    EXPECT_TRUE(spinUntil([&] { return stored() && shownHome() && shownHome()->isDarkMode(); }));
}

TEST_F(StartUp, OnboardingIsShownOnAFirstLaunchWithoutAUserUnlessItWasCompleted) {
    struct Case {
        const char* name;
        std::optional<bool> completed;  // stored "hasCompletedOnboarding"
        const char* uid;                // signed in, or null
        Showing shows;
        bool storesCompleted;
    };
    const Case cases[] = {
        {"nothing stored, nobody signed in", std::nullopt, nullptr, Showing::onboarding, false},
        {"stored false, nobody signed in", false, nullptr, Showing::onboarding, false},
        {"stored true, nobody signed in", true, nullptr, Showing::login, true},
        {"nothing stored, signed in", std::nullopt, "firebase-uid-abc1234", Showing::home, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stop();
        QDir(home_).removeRecursively();
        if (c.completed) {
            seedSettings({{key::hasCompletedOnboarding, *c.completed}});
        }
        auth_.setWithoutEvent(c.uid ? std::optional(user(c.uid)) : std::nullopt);
        ASSERT_EQ(start(), "");
        EXPECT_TRUE(root().isFirstLaunch());
        EXPECT_EQ(await(root().shouldShowOnboarding()), c.shows == Showing::onboarding);
        ASSERT_TRUE(rootShows(c.shows));
        EXPECT_EQ(prefs::hasCompletedOnboarding(settings()), c.storesCompleted);
    }

    // Any later launch never shows the onboarding.
    stop();
    auth_.setWithoutEvent(std::nullopt);
    ASSERT_EQ(start(), "");
    EXPECT_FALSE(root().isFirstLaunch());
    EXPECT_FALSE(await(root().shouldShowOnboarding()));
    ASSERT_TRUE(rootShows(Showing::login));
}

TEST_F(StartUp, CompletingTheOnboardingFollowsTheSignInState) {
    struct Case {
        const char* name;
        const char* signsInDuringOnboarding;
        Showing shows;
    };
    for (const Case& c : {Case{"skipped", nullptr, Showing::login},
                          Case{"signed in", "firebase-uid-abc1234", Showing::home}}) {
        SCOPED_TRACE(c.name);
        stop();
        QDir(home_).removeRecursively();
        auth_.setWithoutEvent(std::nullopt);
        ASSERT_EQ(start(), "");
        ASSERT_TRUE(rootShows(Showing::onboarding));
        if (c.signsInDuringOnboarding) {
            auth_.signIn(c.signsInDuringOnboarding);
            ASSERT_TRUE(spinUntil([&] { return settings().contains(key::userId); }));
        }

        // The sign-in page below the root reaches the state the way it does in the program.
        const auto ref = lumi::RootStateRef::find(root().navigator()->currentWidget());
        ASSERT_TRUE(ref.found());
        EXPECT_EQ(ref.isDarkMode(), true);
        ref.completeOnboarding();
        EXPECT_FALSE(root().isFirstLaunch());
        ASSERT_TRUE(rootShows(c.shows));
        ASSERT_TRUE(spinUntil([&] { return prefs::hasCompletedOnboarding(settings()); }));
    }
}

TEST_F(StartUp, SkippingOnTheLastOnboardingPageHandsTheRootsPlaceToTheHomeScreen) {
    ASSERT_EQ(start(), "");
    ASSERT_TRUE(rootShows(Showing::onboarding));
    auto* page = root().shownScreen()->findChild<lumi::LoginPage*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isOnboarding());
    page->skipButton()->click();

    ASSERT_TRUE(rootShows(Showing::replaced));
    auto* shownHome = qobject_cast<lumi::HomeScreen*>(root().navigator()->top());
    ASSERT_NE(shownHome, nullptr);
    EXPECT_TRUE(shownHome->isDarkMode());
    // On the settings box of this start, not on another store's.
    EXPECT_EQ(&shownHome->settingsBox(), &settings());
    ASSERT_TRUE(spinUntil([&] { return prefs::hasCompletedOnboarding(settings()); }));

    // The root no longer has a screen of its own to switch: sign-in changes leave the home.
    QWidget* home = root().navigator()->top();
    auth_.signIn("firebase-uid-abc1234");
    ASSERT_TRUE(spinUntil([&] { return settings().contains(key::userId); }));
    auth_.signOut();
    settle();
    EXPECT_EQ(root().navigator()->top(), home);
    EXPECT_EQ(root().navigator()->depth(), 1);
}

// A failed start shows why in a window of the stored theme, with what the candidate can do and
// a Close button; in the program the window is the host's, around the engine's view.
TEST_F(StartUp, AStartThatCannotOpenItsStoreShowsWhyAndWhatToDoInTheStoredTheme) {
    ASSERT_EQ(start(), "");
    await(settings().put(key::isDarkMode, true));
    stop();

    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString text;
        QString advice;  // empty: none is shown
        bool dark;       // the stored dark theme, unless the settings cannot be read
    };
    std::unique_ptr<Store> otherProcess;
    const auto runningProgramHolds = [&](const char* boxName) {
        otherProcess = std::make_unique<Store>();
        otherProcess->setHome(home_.toStdString());
        await(otherProcess->openBox(boxName));
    };
    const auto sealKeyFile = [&](const std::string& json) {
        const auto sealed = os::protect(json);
        QFile file(keys().path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(sealed.bytes));
    };
    const QString running = "Switch to the Lumiprep window that is already open.";
    const QString newKeys =
        "Start Lumiprep again: it makes new keys, and the questions and Mains answers you "
        "downloaded are downloaded again.";
    const Case cases[] = {
        {"a running program holds a box",
         [&] { runningProgramHolds(lumi::box_name::processedTestResults); },
         "Lumiprep is already running.", running, true},
        {"a running program holds the settings",
         [&] { runningProgramHolds(lumi::kSettingsBoxName); }, "Lumiprep is already running.",
         running, false},
        {"the key file holds no object", [&] { sealKeyFile("[]"); },
         "Lumiprep could not start.\n\nJSON is not an object.", newKeys, true},
        {"the key file is no JSON", [&] { sealKeyFile("{\"tests_key\":"); },
         "Lumiprep could not start.\n\nFailed to parse JSON: ", newKeys, true},
        // Not given up: the next start fails the same way, so it promises nothing.
        {"a key that is no base64url", [&] { sealKeyFile(R"({"tests_key":"not*base64"})"); },
         "Lumiprep could not start.\n\nThe key stored under \"tests_key\" is not valid "
         "base64url.",
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const QString error = start();
        ASSERT_NE(error, "");
        EXPECT_EQ(app_, nullptr);
        const bool dark = await(lumi::startUpFailureDarkMode(*store_));
        EXPECT_EQ(dark, c.dark);

        // The host's window, with the failure's window in its place.
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        QPointer<QWidget> window = lumi::startUpFailureScreen(error, lumi::themeFor(dark));
        layout->addWidget(window);
        host.resize(1280, 720);
        host.show();
        EXPECT_EQ(window->windowTitle(), "Lumiprep");
        EXPECT_EQ(lumi::themeOf(window).isDark(), dark);
        const auto* label = window->findChild<QLabel*>("StartUpFailureText");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().startsWith(c.text)) << label->text().toStdString();
        EXPECT_TRUE(label->isVisible());
        const auto* advice = window->findChild<QLabel*>("StartUpFailureAdvice");
        if (c.advice.isEmpty()) {
            EXPECT_EQ(advice, nullptr);
        } else {
            ASSERT_NE(advice, nullptr);
            EXPECT_EQ(advice->text(), c.advice);
            EXPECT_TRUE(advice->isVisible());
        }
        auto* close = window->findChild<QPushButton*>("StartUpFailureClose");
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->text(), "Close");
        close->click();
        EXPECT_FALSE(host.isVisible());

        otherProcess.reset();
        QFile::remove(keys().path());
        stop();
    }

    // Without an engine the window is a top-level of its own, and Close deletes it.
    QPointer<QWidget> alone = lumi::startUpFailureScreen("JSON is not an object.",
                                                        lumi::lightTheme());
    alone->show();
    alone->findChild<QPushButton*>("StartUpFailureClose")->click();
    EXPECT_TRUE(spinUntil([&] { return alone.isNull(); }));
    delete alone.data();
}

}  // namespace
