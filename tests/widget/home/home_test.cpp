// The home screen as a user sees it: the grid, the app bar, the drawer, the theme switch, the
// start-up chores and the links it opens through the real plugins.
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>

#include "app_context.h"
#include "build_settings.h"
#include "engine/navigator.h"
#include "engine/plugin_registrar.h"
#include "home.h"
#include "home_drawer.h"
#include "icons.h"
#include "login_page.h"
#include "screen_fixture.h"
#include "settings_store.h"
#include "share_plugin.h"
#include "test_server.h"
#include "url_launcher_plugin.h"
#include "test_wait.h"

namespace {

using lumi::HomeScreen;
using screen_test::spin;
using screen_test::waitUntil;

// Every user gets the same uid, which ChoresStartOnceInOrderAndWelcomeSheetAfter expects to see
// passed to the syllabus sync; a provider e-mail adds one provider entry, so a user can carry an
// e-mail only through a provider.
auth::User user(std::optional<std::string> name, std::optional<std::string> email,
                std::optional<std::string> providerEmail = std::nullopt) {
    auth::User u;
    u.uid = "uid-0123456789";
    u.displayName = std::move(name);
    u.email = std::move(email);
    if (providerEmail) {
        auth::ProviderInfo google;
        google.providerId = "google.com";
        google.email = providerEmail;
        u.providers.push_back(google);
    }
    return u;
}

// Catches what the URL launcher hands to the system.
class OpenedUrls : public QObject {
    Q_OBJECT
  public:
    // QDesktopServices::openUrl on these four schemes then calls open() on this object instead of
    // the system; the destructor removes the same four, so a later openUrl does not reach a
    // destroyed object.
    OpenedUrls() {
        for (const char* scheme : {"http", "https", "mailto", "ms-windows-store"}) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    ~OpenedUrls() override {
        for (const char* scheme : {"http", "https", "mailto", "ms-windows-store"}) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }
    // Filled in the order the URLs arrive; tests that tap several entries clear it between cases.
    QList<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls << url; }
};

// The sign-in service as the signed-in user's owner follows it: a current user and a stream
// that first delivers it and then every change.
class FakeSignIn {
  public:
    // The owner gets a reader of the current user and a subscriber; subscribing keeps one
    // listener, calls it at once with the current user and returns an unsubscriber that drops it,
    // so a second subscription replaces the first.
    void follow(lumi::SignedInUser& owner) {
        owner.follow([this] { return current_; },
                     [this](std::function<void(std::optional<auth::User>)> onEvent) {
                         listener_ = std::move(onEvent);
                         listener_(current_);
                         return std::function<void()>([this] { listener_ = nullptr; });
                     });
    }
    // No listener hears this change; the owner only sees it when it next reads the current user.
    void setWithoutEvent(std::optional<auth::User> user) { current_ = std::move(user); }
    // A change before anyone has subscribed only updates the current user; the first subscription
    // then delivers it.
    void change(std::optional<auth::User> user) {
        current_ = std::move(user);
        if (listener_) {
            listener_(current_);
        }
    }

  private:
    std::optional<auth::User> current_;
    std::function<void(std::optional<auth::User>)> listener_;
};

class HomeTest : public screen_test::SettingsFixture {
  protected:
    // A fresh AppContext per test, whose user is attached to signIn_ before any home screen is
    // made.
    void SetUp() override {
        SettingsFixture::SetUp();
        context_ = std::make_unique<lumi::AppContext>();
        signIn_.follow(context_->user);
    }
    void TearDown() override {
        // The navigator goes before the context, so the screens it holds, which were given
        // *context_, are gone before the context is.
        navigator_.reset();
        context_.reset();
    }

    // Goes through change(), so a home already shown hears the new user.
    void signIn(std::optional<auth::User> user) { signIn_.change(std::move(user)); }

    // A home screen in a window of the given width, as the root shows it.
    HomeScreen* showHome(bool dark, int width = 1000) {
        HomeScreen* home = pushHome(dark);
        showNavigator(width);
        return home;
    }
    // The home screen made and pushed; the event loop has not run since.
    HomeScreen* pushHome(bool dark) {
        // A new navigator replaces and destroys the previous one, so each loop case in a test gets
        // a fresh window and home.
        navigator_ = std::make_unique<engine::Navigator>();
        auto* home = new HomeScreen(dark, settings(), *context_);
        navigator_->push(home);
        return home;
    }
    void showNavigator(int width = 1000) {
        navigator_->resize(width, 720);
        navigator_->show();
        // A window that is never exposed fails the test, but the screen is still returned.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator_.get()));
    }

    FakeSignIn signIn_;
    std::unique_ptr<lumi::AppContext> context_;
    std::unique_ptr<engine::Navigator> navigator_;
};

// The widths sit on either side of 1200: 1201 gives five columns at a tile ratio of 1.4, 1200 and
// 800 give four and two columns at 1.5.
TEST_F(HomeTest, GridColumnsFollowTheWindowWidth) {
    struct Case {
        int width;
        int columns;
        double ratio;
    };
    for (const Case c : {Case{1201, 5, 1.4}, Case{1200, 4, 1.5}, Case{800, 2, 1.5}}) {
        SCOPED_TRACE(c.width);
        HomeScreen* home = showHome(false, c.width);
        const auto sections = home->sections();
        const int firstRowTop = sections.front()->y();
        // Columns are counted as the sections whose top equals the first section's top.
        const auto inFirstRow = std::count_if(sections.begin(), sections.end(),
                                              [&](auto* s) { return s->y() == firstRowTop; });
        EXPECT_EQ(inFirstRow, c.columns);
        const QSize tile = sections.front()->size();
        // The 0.03 allows for the rounding of integer tile sizes.
        EXPECT_NEAR(double(tile.width()) / tile.height(), c.ratio, 0.03);
    }
}

TEST_F(HomeTest, TilesReadInTheirOrderWithTheirIcons) {
    HomeScreen* home = showHome(false, 1000);
    auto sections = home->sections();
    // Sorting by row, then by column, gives reading order whatever order sections() returns.
    std::sort(sections.begin(), sections.end(), [](auto* a, auto* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    QStringList seen;
    for (auto* s : sections) {
        seen << s->title() + "/" + s->iconName();
    }
    const QStringList expected = {"Syllabus/list",
                                  "Prelims PYQ/check_box",
                                  "Test Series/emoji_events",
                                  "PYQ Modified/quiz",
                                  "Quotes/format_quote",
                                  "Mains Answers/question_answer",
                                  "Notes/sticky_note_2",
                                  "NCERT Books/book",
                                  "Past Paper/picture_as_pdf",
                                  "Answer Sheet/grading",
                                  "CSAT Notes/calculate",
                                  "Interview/mic",
                                  "Topper Notes/emoji_events",
                                  "Topper Blogs/rss_feed"};
    EXPECT_EQ(seen, expected);
}

TEST_F(HomeTest, EveryIconTheHomeDrawsIsInTheIconTable) {
    showHome(false);  // loads the fonts
    // The five app bar icon names, then each tile's and each drawer entry's; codePoint must give a
    // true value for every one.
    QStringList names = {"menu", "login", "bar_chart", "dark_mode", "light_mode"};
    for (const lumi::HomeTile& tile : lumi::kHomeTiles) {
        names << tile.icon;
    }
    for (const lumi::DrawerEntry& entry : lumi::kDrawerEntries) {
        names << entry.icon;
    }
    for (const QString& name : names) {
        EXPECT_TRUE(lumi::icons::codePoint(name)) << name.toStdString();
    }
}

// The font's table keeps only icons the program draws, so it holds no name that no source under
// app/ quotes (scripts/icon-table writes it).
TEST(IconTableTest, HoldsOnlyNamesTheAppQuotes) {
    // LUMI_FIXTURES_DIR two levels up is taken as the tree that holds app/ and assets/.
    const QDir root(QStringLiteral(LUMI_FIXTURES_DIR "/../.."));
    QString sources;
    // All headers and sources under app/ are joined into one string to search.
    QDirIterator it(root.filePath("app"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that cannot be opened is skipped and adds nothing.
        if (file.open(QIODevice::ReadOnly)) {
            sources += QString::fromUtf8(file.readAll());
        }
    }
    QFile table(root.filePath("assets/fonts/MaterialIcons-Regular.codepoints"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList unused;
    while (!table.atEnd()) {
        // A line's first space-separated field is the icon name.
        const QString name = QString::fromLatin1(table.readLine()).section(' ', 0, 0).trimmed();
        // A name counts as used only inside double quotes, so a name that appears only in a
        // comment or an identifier is still reported; blank lines are skipped.
        if (!name.isEmpty() && !sources.contains('"' + name + '"')) {
            unused << name;
        }
    }
    EXPECT_TRUE(unused.isEmpty()) << unused.join(", ").toStdString();
}

TEST_F(HomeTest, TileTapPushesItsScreenAndBackReturnsHome) {
    QStringList asked;
    // The factory records each call, so the end of the test can show it was asked exactly once.
    context_->registry.addTile("Syllabus", [&]() -> QWidget* {
        asked << "Syllabus";
        return new QLabel("syllabus screen");
    });
    HomeScreen* home = showHome(false);
    auto tap = [&](const QString& title) {
        auto* tile = home->findChild<lumi::Section*>("section:" + title);
        ASSERT_NE(tile, nullptr);
        // Anywhere on the card, not only on its title.
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(6, tile->height() - 6));
    };

    tap("Quotes");  // no screen for it yet: nothing happens
    EXPECT_EQ(navigator_->depth(), 1);
    tap("Syllabus");
    ASSERT_EQ(navigator_->depth(), 2);
    EXPECT_EQ(qobject_cast<QLabel*>(navigator_->top())->text(), "syllabus screen");
    navigator_->back();
    EXPECT_EQ(navigator_->top(), home);
    // One tap, one call: going back does not build the syllabus screen again.
    EXPECT_EQ(asked, QStringList({"Syllabus"}));
}

TEST_F(HomeTest, DashboardIconPushesTheRegisteredDashboard) {
    HomeScreen* home = showHome(true);
    auto* chart = home->findChild<QToolButton*>("dashboardAction");
    QTest::mouseClick(chart, Qt::LeftButton);  // nothing registered yet: nothing happens
    EXPECT_EQ(navigator_->depth(), 1);

    // Registered after the home is shown, and the next click uses it, so the dashboard is looked
    // up at click time.
    context_->registry.setDashboard([] { return new QLabel("test history"); });
    QTest::mouseClick(chart, Qt::LeftButton);
    ASSERT_EQ(navigator_->depth(), 2);
    EXPECT_EQ(qobject_cast<QLabel*>(navigator_->top())->text(), "test history");
    navigator_->back();
    EXPECT_EQ(navigator_->top(), home);
}

TEST_F(HomeTest, AppBarShowsSignInOnlyWhileNobodyIsSignedIn) {
    struct Case {
        std::optional<auth::User> user;
        QStringList actions;
    };
    // Signed out, three actions show; signed in, the sign-in action is hidden and the other two
    // remain.
    const Case cases[] = {
        {std::nullopt, {"signInAction", "dashboardAction", "themeAction"}},
        {user("Asha", "asha@example.com"), {"dashboardAction", "themeAction"}},
    };
    for (const Case& c : cases) {
        // Signed in before the home is made, so the home starts with this user.
        signIn(c.user);
        HomeScreen* home = showHome(true);
        QStringList visible;
        // The menu action is left out and only names ending in "Action" are counted; both lists
        // are sorted, so order does not matter.
        for (auto* button : home->findChildren<QToolButton*>()) {
            if (button->isVisible() && button->objectName() != "menuAction" &&
                button->objectName().endsWith("Action")) {
                visible << button->objectName();
            }
        }
        std::sort(visible.begin(), visible.end());
        QStringList expected = c.actions;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(visible, expected);
    }
}

TEST_F(HomeTest, SignInIconAndLoginEntryReplaceHomeBySignInPage) {
    for (const bool fromDrawer : {false, true}) {
        SCOPED_TRACE(fromDrawer);
        HomeScreen* home = showHome(false);
        // The QPointer turns null once the home is deleted; with depth still 1 afterwards, this
        // shows the sign-in page replaced the home instead of being pushed above it.
        QPointer<HomeScreen> alive(home);
        if (fromDrawer) {
            home->openDrawer();
            QTest::mouseClick(home->drawer()->findChild<QPushButton*>("drawer:Login"),
                              Qt::LeftButton);
        } else {
            QTest::mouseClick(home->findChild<QToolButton*>("signInAction"), Qt::LeftButton);
        }
        ASSERT_TRUE(waitUntil([&] { return alive.isNull(); }));
        auto* login = qobject_cast<lumi::LoginPage*>(navigator_->top());
        ASSERT_NE(login, nullptr);
        EXPECT_FALSE(login->isOnboarding());
        EXPECT_EQ(navigator_->depth(), 1);
    }
}

TEST_F(HomeTest, TheHomeAfterTheSignInPageTakesTheStoredTheme) {
    HomeScreen* home = showHome(true);
    QPointer<HomeScreen> alive(home);
    // Dark to light, then a wait until the store says light, so the next home can only learn light
    // from the store.
    QTest::mouseClick(home->findChild<QToolButton*>("themeAction"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !lumi::settings::isDarkMode(settings()); }));
    QTest::mouseClick(home->findChild<QToolButton*>("signInAction"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return alive.isNull(); }));
    auto* login = qobject_cast<lumi::LoginPage*>(navigator_->top());
    ASSERT_NE(login, nullptr);
    login->skipButton()->click();
    // The home built after skipping must read the stored theme, not the dark flag given to the
    // first home.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<HomeScreen*>(navigator_->top()); }));
    EXPECT_FALSE(qobject_cast<HomeScreen*>(navigator_->top())->isDarkMode());
}

TEST_F(HomeTest, ThemeSwitchTwiceRestoresScreenAndStore) {
    HomeScreen* home = showHome(false);
    auto* toggle = home->findChild<QToolButton*>("themeAction");
    auto* appBar = home->findChild<QWidget*>("homeAppBar");
    const auto appBarColour = [&] {
        // Samples the app bar's middle column, four pixels from its top.
        return appBar->grab().toImage().pixelColor(appBar->width() / 2, 4).rgb();
    };
    // Between the tiles the page background shows.
    const auto pageColour = [&] {
        auto* grid = home->findChild<QWidget*>("homeGrid");
        const QPoint gap = grid->mapTo(home, QPoint(4, 4));
        // grab() is in device pixels, so the logical point is scaled by the device pixel ratio
        // before reading the colour.
        return home->grab().toImage().pixelColor(gap * home->devicePixelRatioF()).rgb();
    };
    // The icon names the theme in force: light_mode while light, dark_mode while dark.
    EXPECT_EQ(toggle->property("themeIcon").toString(), "light_mode");
    EXPECT_EQ(appBarColour(), QColor(0xFF455A64).rgb());
    EXPECT_EQ(pageColour(), QColor(0xFFD7D9DB).rgb());

    QTest::mouseClick(toggle, Qt::LeftButton);
    // The screen switches at once on the click; the store is written later, hence the wait below.
    EXPECT_TRUE(home->isDarkMode());
    EXPECT_EQ(toggle->property("themeIcon").toString(), "dark_mode");
    ASSERT_TRUE(waitUntil([&] { return lumi::settings::isDarkMode(settings()); }));
    // The app bar has its new colour at once, while the page background needs the wait below.
    EXPECT_EQ(appBarColour(), QColor(0xFF252525).rgb());
    // Once the old look has faded out.
    EXPECT_TRUE(waitUntil([&] { return pageColour() == QColor(0xFF181818).rgb(); }))
        << std::hex << pageColour();

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(home->isDarkMode());
    ASSERT_TRUE(waitUntil([&] { return !lumi::settings::isDarkMode(settings()); }));
    // After switching back the key holds false; it is not removed.
    EXPECT_TRUE(settings().contains(lumi::settings_key::isDarkMode));
    EXPECT_EQ(appBarColour(), QColor(0xFF455A64).rgb());
}

TEST(DrawerHeaderTest, NameEmailAndLetterRules) {
    const QString placeholder = "guest@lumiprep.example";
    struct Case {
        const char* what;
        std::optional<auth::User> user;
        lumi::DrawerHeader expected;
    };
    // Traced rules: the name is shown as given, even empty, and "Guest User" only when absent; the
    // e-mail is the user's own, then the provider's, then the placeholder; the letter is the
    // upper-cased first character of a non-empty name, then of the user's own e-mail, else "G".
    const Case cases[] = {
        {"nobody", std::nullopt, {"Guest User", placeholder, "G", {}}},
        {"no name, own e-mail",
         user(std::nullopt, "asha@example.com"),
         {"Guest User", "asha@example.com", "A", {}}},
        {"no name, no own e-mail, provider e-mail",
         user(std::nullopt, std::nullopt, "p@x.in"),
         {"Guest User", "p@x.in", "G", {}}},
        {"name and e-mail",
         user("ravi kumar", "r@example.com"),
         {"ravi kumar", "r@example.com", "R", {}}},
        {"empty name falls to the e-mail letter",
         user("", "zoya@example.com"),
         {"", "zoya@example.com", "Z", {}}},
        {"nothing at all", user(std::nullopt, std::nullopt), {"Guest User", placeholder, "G", {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lumi::drawerHeaderFor(c.user, placeholder), c.expected);
    }
}

// The entries a user sees in the open drawer, top to bottom.
QStringList entryTitles(QWidget* drawer) {
    QStringList titles;
    for (auto* button : drawer->findChildren<QPushButton*>()) {
        // isVisibleTo(drawer) skips entries hidden inside the drawer, such as Login or Logout for
        // the current sign-in state.
        if (button->objectName().startsWith("drawer:") && button->isVisibleTo(drawer)) {
            titles << button->text();
        }
    }
    return titles;
}

TEST_F(HomeTest, DrawerSignedOutShowsGuestAndLogin) {
    HomeScreen* home = showHome(false);
    home->openDrawer();
    auto* drawer = home->drawer();
    ASSERT_TRUE(drawer->isVisible());
    EXPECT_EQ(drawer->findChild<QLabel*>("drawerAccountName")->text(), "Guest User");
    // The placeholder comes from the build settings, not a fixed string.
    EXPECT_EQ(drawer->findChild<QLabel*>("drawerAccountEmail")->text(),
              QString::fromStdString(build_settings::current().placeholderEmail));
    EXPECT_EQ(drawer->findChild<QLabel*>("drawerAvatar")->text(), "G");
    // Signed out, the list holds Login, and still holds Delete Account.
    EXPECT_EQ(entryTitles(drawer),
              QStringList({"How to Use", "Share App", "Visit Website", "Rate Us", "Contact Us",
                           "Privacy Policy", "Get Android App", "Login", "Delete Account"}));
}

TEST_F(HomeTest, EscClosesTheDrawerWhereverItsFocusIs) {
    HomeScreen* home = showHome(false);
    auto* drawer = home->drawer();
    // An empty name means the drawer itself has focus; the second case focuses one of its buttons.
    for (const char* focus : {"", "drawer:Share App"}) {
        SCOPED_TRACE(focus);
        home->openDrawer();
        ASSERT_TRUE(drawer->isOpen());
        QWidget* target =
            *focus ? static_cast<QWidget*>(drawer->findChild<QPushButton*>(focus)) : drawer;
        ASSERT_NE(target, nullptr);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return !drawer->isOpen(); }));
        // Esc only closes the drawer; the home is not popped.
        EXPECT_EQ(navigator_->top(), home);
    }
}

TEST_F(HomeTest, AppBarAndDrawerFollowEverySignInChange) {
    HomeScreen* home = showHome(true);
    auto* drawer = home->drawer();
    auto* signInIcon = home->findChild<QToolButton*>("signInAction");
    QLabel* avatar = drawer->findChild<QLabel*>("drawerAvatar");
    const auto name = [&] { return drawer->findChild<QLabel*>("drawerAccountName")->text(); };
    ASSERT_TRUE(signInIcon->isVisible());

    // Signed in while the drawer is closed: the app bar and the drawer both follow.
    signIn(user("Meera", "meera@example.com"));
    // Checked without waiting, so the sign-in change reaches the app bar within signIn().
    EXPECT_FALSE(signInIcon->isVisible());
    home->openDrawer();
    EXPECT_EQ(name(), "Meera");
    EXPECT_EQ(avatar->text(), "M");
    EXPECT_TRUE(entryTitles(drawer).contains("Logout"));
    EXPECT_FALSE(entryTitles(drawer).contains("Login"));

    // The drawer updates the widgets it has; it does not build new ones.
    const QList<QWidget*> before = drawer->findChildren<QWidget*>();
    signIn(user("Ravi", "ravi@example.com"));
    EXPECT_EQ(name(), "Ravi");
    EXPECT_EQ(drawer->findChild<QLabel*>("drawerAvatar"), avatar);
    EXPECT_EQ(drawer->findChildren<QWidget*>(), before);

    // Signed out while the drawer is open.
    signIn(std::nullopt);
    EXPECT_EQ(name(), "Guest User");
    EXPECT_TRUE(entryTitles(drawer).contains("Login"));
    EXPECT_TRUE(signInIcon->isVisible());
}

TEST_F(HomeTest, ChoresStartOnceInOrderAndWelcomeSheetAfter) {
    QStringList started;
    // Each chore records its name and finishes at once, so the list shows the order they were
    // started in.
    auto chore = [&](const char* name) {
        return [&started, name](HomeScreen&) -> QCoro::Task<void> {
            started << name;
            co_return;
        };
    };
    signIn(user("Asha", "asha@example.com"));
    QString syncedUid;
    // performSync and triggerSilentSync come from the registry; the other chores are hooks on the
    // shell.
    context_->registry.setAttemptSync([&]() -> QCoro::Task<void> {
        started << "performSync";
        co_return;
    });
    context_->registry.setSyllabusSync([&](QString uid) -> QCoro::Task<void> {
        started << "triggerSilentSync";
        syncedUid = uid;
        co_return;
    });
    auto& h = context_->shell;
    h.updateUser = chore("updateUser");
    h.sendDataToServer = chore("sendDataToServer");
    h.initPushService = [&](HomeScreen&) -> QCoro::Task<void> {
        started << "initPushService";
        // A chore that throws must not stop the chores after it; the expected list still runs
        // through checkForUpdates and welcome.
        throw std::runtime_error("no push service on this platform");
        co_return;
    };
    h.checkForUpdates = chore("checkForUpdates");
    QWidget* sheetAbove = nullptr;
    h.showWelcomeIfNeeded = [&](QWidget* above) -> QCoro::Task<void> {
        started << "welcome";
        sheetAbove = above;
        co_return;
    };

    // Nothing starts while the screen is made; showing it may take longer than the chores'
    // delay on a busy machine, so this is checked before the event loop runs.
    HomeScreen* home = pushHome(false);
    EXPECT_TRUE(started.isEmpty());
    showNavigator();
    // Up to ten seconds, since the chores start after a delay.
    ASSERT_TRUE(waitUntil([&] { return started.contains("welcome"); }, 10000));
    // The registry's sync comes first, the syllabus sync runs between the push service and the
    // update check, and the welcome sheet comes last.
    EXPECT_EQ(started,
              QStringList({"performSync", "updateUser", "sendDataToServer", "initPushService",
                           "triggerSilentSync", "checkForUpdates", "welcome"}));
    EXPECT_EQ(sheetAbove, home);
    // The syllabus sync is given the signed-in user's uid from user().
    EXPECT_EQ(syncedUid, "uid-0123456789");
    spin(400);
    // After 400 ms more there are still seven entries, so no chore starts twice.
    EXPECT_EQ(started.size(), 7);
}

TEST_F(HomeTest, SignedOutHomeStartsNoSyllabusSync) {
    bool synced = false;
    context_->registry.setSyllabusSync([&](QString) -> QCoro::Task<void> {
        synced = true;
        co_return;
    });
    HomeScreen* home = showHome(false);
    // Waits until the home reports it is initialized and then 50 ms more, so a late sync would
    // have set the flag.
    ASSERT_TRUE(waitUntil([&] { return home->isInitialized(); }));
    spin(50);
    EXPECT_FALSE(synced);
}

TEST_F(HomeTest, ScreenGoneEarlyStartsNoChoreAndNoSheet) {
    QStringList started;
    auto& h = context_->shell;
    context_->registry.setAttemptSync([&]() -> QCoro::Task<void> {
        started << "performSync";
        co_return;
    });
    h.showWelcomeIfNeeded = [&](QWidget*) -> QCoro::Task<void> {
        started << "welcome";
        co_return;
    };
    // Gone within the first 100 ms: nothing starts.
    delete new HomeScreen(false, settings(), *context_);
    // 500 ms is well past the chores' start, so any chore would have recorded itself by now.
    spin(500);
    EXPECT_TRUE(started.isEmpty());

    // Gone after the chores but before the sheet: the chores ran, the sheet does not come.
    // The first chore asks for the screen's end; a posted call is delivered before any timer
    // that came due meanwhile, so the sheet's delay cannot end first however slow the machine.
    QPointer<HomeScreen> home;
    context_->registry.setAttemptSync([&]() -> QCoro::Task<void> {
        started << "performSync";
        // The lambda copies home when the chore runs, after it was assigned below, and the queued
        // delete reaches the event loop ahead of the sheet's timer.
        QMetaObject::invokeMethod(qApp, [home] { delete home.data(); }, Qt::QueuedConnection);
        co_return;
    });
    home = new HomeScreen(false, settings(), *context_);
    ASSERT_TRUE(waitUntil([&] { return home.isNull(); }, 10000));
    spin(500);
    // Only the registry's sync and the welcome hook are set here, so the missing "welcome" shows
    // the sheet was not started for the deleted screen.
    EXPECT_EQ(started, QStringList({"performSync"}));
}

// A single-colour RGB32 picture of the given size, encoded as PNG in memory.
QByteArray pngOf(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x2196F3));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(DrawerPhotoTest, OnlyPicturesOfAProfilePhotosSizeAreDecoded) {
    // A 4097-pixel side is rejected even though the picture is tiny in area, and bytes that are
    // not a picture give a null image.
    EXPECT_TRUE(lumi::decodePhoto(pngOf({4097, 2})).isNull());
    EXPECT_TRUE(lumi::decodePhoto("not a picture").isNull());
    const QImage photo = lumi::decodePhoto(pngOf({600, 400}));
    ASSERT_FALSE(photo.isNull());
    EXPECT_LE(std::min(photo.width(), photo.height()), 144);  // decoded small, not at 600 x 400
}

// The drawer's photo from the local server: its address is the user's photo address.
class DrawerPhotoFetchTest : public HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        ASSERT_TRUE(server_.ok());
    }

    // Signs in a user whose photo lies at path with the given fault, opens the drawer, and
    // gives whether the avatar shows a picture after waiting.
    bool photoShown(const QJsonObject& fault, int waitMs, lumi::net::RequestLimits limits = {}) {
        // Each call resets the server and serves the given response at the photo path.
        EXPECT_TRUE(server_.reset());
        EXPECT_TRUE(server_.setFault("/Winupdate.txt", fault));
        // The home starts signed out, so the photo is fetched only when the signed-in user arrives
        // with its photoUrl.
        signIn(std::nullopt);
        HomeScreen* home = showHome(false);
        // Default-constructed limits leave the drawer's own limits in place.
        if (limits.total) {
            home->drawer()->setPhotoLimits(limits);
        }
        auth::User u = user("Asha", "asha@example.com");
        u.photoUrl = (server_.baseUrl() + "/Winupdate.txt").toStdString();
        signIn(u);
        home->openDrawer();
        auto* avatar = home->drawer()->findChild<QLabel*>("drawerAvatar");
        // The outcome of the wait is not used; the pixmap check below decides.
        waitUntil([&] { return !avatar->pixmap().isNull(); }, waitMs);
        return !avatar->pixmap().isNull();
    }

    lumi::test::TestServer server_;
};

TEST_F(DrawerPhotoFetchTest, APhotoIsShownOnlyWhenItArrivesInTimeAndInSize) {
    const QString png = QString::fromLatin1(pngOf({96, 96}).toBase64());
    EXPECT_TRUE(photoShown({{"contentType", "image/png"}, {"bodyBase64", png}}, 3000));

    // Three megabytes: the download stops at its limit, and the letter stays.
    QByteArray big = pngOf({96, 96});
    // 3 << 20 is 3 × 1,048,576 = 3,145,728 bytes of 'x' after a valid PNG, pushing the body past
    // the download limit.
    big.append(QByteArray(3 << 20, 'x'));
    EXPECT_FALSE(photoShown(
        {{"contentType", "image/png"}, {"bodyBase64", QString::fromLatin1(big.toBase64())}},
        1500));

    // An answer that comes after the limit is not used when it does come.
    lumi::net::RequestLimits quick = lumi::HomeDrawer::defaultPhotoLimits();
    // The total limit is 300 ms while the server waits 800 ms; the 1500 ms wait lets the late
    // answer arrive and checks it is still not shown.
    quick.total = std::chrono::milliseconds(300);
    EXPECT_FALSE(photoShown(
        {{"contentType", "image/png"}, {"bodyBase64", png}, {"delayMs", 800}}, 1500, quick));
}

// The real plugins, on the binding's own messenger, as the host registers them.
class HomeLinksTest : public HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        // Both plugins are registered on the binding's messenger under their own keys, so drawer
        // entries reach them as in the running app.
        auto& messenger = engine::Binding::ensureInitialized().messenger();
        urlRegistrar_ = std::make_unique<engine::PluginRegistrar>(plugins::kUrlLauncherRegistrarKey,
                                                                  &messenger, nullptr);
        plugins::registerUrlLauncherPlugin(urlRegistrar_.get());
        shareRegistrar_ = std::make_unique<engine::PluginRegistrar>(plugins::kShareRegistrarKey,
                                                                    &messenger, nullptr);
        plugins::registerSharePlugin(shareRegistrar_.get());
    }
    void TearDown() override {
        // The home and context go before the registrars, so no screen outlives the plugins it
        // calls.
        HomeTest::TearDown();
        shareRegistrar_.reset();
        urlRegistrar_.reset();
    }

    void tapEntry(HomeScreen* home, const QString& title) {
        // Opens the drawer each time; an ASSERT failing here returns only from this helper.
        home->openDrawer();
        auto* entry = home->drawer()->findChild<QPushButton*>("drawer:" + title);
        ASSERT_NE(entry, nullptr) << title.toStdString();
        QTest::mouseClick(entry, Qt::LeftButton);
    }

    // Catches the launcher's URLs for the whole test, from fixture construction until destruction.
    OpenedUrls opened_;
    std::unique_ptr<engine::PluginRegistrar> urlRegistrar_;
    std::unique_ptr<engine::PluginRegistrar> shareRegistrar_;
};

TEST_F(HomeLinksTest, DrawerLinksOpenTheirAddresses) {
    const auto& s = build_settings::current();
    struct Case {
        const char* entry;
        QString address;
    };
    const Case cases[] = {
        {"Visit Website", QString::fromStdString(s.contentServerBase) + "/"},
        {"Rate Us", QString::fromStdString(s.msStoreLink)},
        {"Privacy Policy", QString::fromStdString(s.policyLink)},
        {"Get Android App", QString::fromStdString(s.mobileStoreLink)},
    };
    HomeScreen* home = showHome(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        opened_.urls.clear();
        tapEntry(home, c.entry);
        // The launch goes through the plugin, so the URL arrives only after some waiting.
        ASSERT_TRUE(waitUntil([&] { return !opened_.urls.isEmpty(); }));
        EXPECT_EQ(opened_.urls.front(), QUrl(c.address));
        // No entry closes the drawer first.
        EXPECT_TRUE(home->drawer()->isOpen());
    }
}

TEST_F(HomeLinksTest, ContactUsOpensFeedbackMailWithNameAndVersion) {
    HomeScreen* home = showHome(false);
    tapEntry(home, "Contact Us");
    ASSERT_TRUE(waitUntil([&] { return !opened_.urls.isEmpty(); }));
    const QUrl mail = opened_.urls.front();
    EXPECT_EQ(mail.scheme(), "mailto");
    // The mailto path is the support e-mail from the build settings.
    EXPECT_EQ(mail.path(), QString::fromStdString(build_settings::current().supportEmail));
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "App Feedback");
    // The build's product version "1.0.4+1" is shown without its build part.
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
              "App Name: " + QString::fromStdString(build_settings::current().productName) +
                  "\nVersion: 1.0.4\n\nPlease enter your message below:\n\n");
}

TEST(ContactMailTest, BodyIsEncodedAsAUriComponent) {
    const QString address = lumi::contactMailAddress("help@x.in", "Lumi Prep & Co", "2.1.0");
    // Spaces become %20, colons %3A, & becomes %26 and newlines %0A, while the subject is left as
    // written.
    EXPECT_EQ(address,
              "mailto:help@x.in?subject=App Feedback&body=App%20Name%3A%20Lumi%20Prep%20%26%20Co"
              "%0AVersion%3A%202.1.0%0A%0APlease%20enter%20your%20message%20below%3A%0A%0A");
    // The version is cut at '+'; a version without '+' stays as it is.
    EXPECT_EQ(lumi::versionWithoutBuild("1.0.4+1"), "1.0.4");
    EXPECT_EQ(lumi::versionWithoutBuild("1.2.3"), "1.2.3");
}

// The failure message of a task, empty when it succeeds (waitFor does not pass errors on).
QCoro::Task<QString> failureOf(QCoro::Task<void> task) {
    // Awaiting inside a coroutine lets the task's exception be caught and turned into its message.
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

TEST_F(HomeLinksTest, LaunchFailsWhenTheSystemRefusesTheAddress) {
    // ftp is none of OpenedUrls' four schemes; the launch must fail with "Could not launch " plus
    // the address, and nothing is recorded.
    EXPECT_EQ(lumi_test::waitFor(failureOf(lumi::_launchURL("ftp://files.example/x"))),
              "Could not launch ftp://files.example/x");
    EXPECT_TRUE(opened_.urls.isEmpty());
    // An https address reaches OpenedUrls and the task ends without error, giving an empty
    // message.
    EXPECT_EQ(lumi_test::waitFor(failureOf(lumi::_launchURL("https://lumiprep.example/a"))), "");
    EXPECT_EQ(opened_.urls, QList<QUrl>({QUrl("https://lumiprep.example/a")}));
}

TEST_F(HomeLinksTest, ShareAppHandsTheShareTextToTheShareSheet) {
    HomeScreen* home = showHome(false);
    tapEntry(home, "Share App");
    QDialog* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Any visible top-level dialog counts as the share sheet; the last one found is kept.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
                sheet = d;
            }
        }
        return sheet != nullptr;
    }));
    auto* text = sheet->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    const QStringList lines = text->toPlainText().split('\n');
    // Twelve lines, with blank lines at index 1 and 9 and the build's download link last.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines.front(), "Supercharge your UPSC preparation with the Lumiprep App! 🚀📚");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "✅ Prelims & Mains PYQs");
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "Download now and elevate your UPSC journey! 🎓");
    EXPECT_EQ(lines.back(), QString::fromStdString(build_settings::current().shareDownloadLink));
    // Closing the sheet keeps it from being found as a visible dialog later.
    sheet->reject();
}

}  // namespace

#include "home_test.moc"
