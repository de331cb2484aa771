/*
 * Shows the home screen: an app bar with menu, login, dashboard and theme buttons above a
 * scrolling grid of kHomeTiles sections, with a HomeDrawer laid over the whole screen. Screens and
 * sync chores come from the context's registry and account actions from its shell; drawer taps
 * arrive in onDrawerEntry. 100 ms after construction, _initialize starts the background chores
 * once, then the welcome sheet 250 ms later and the idle chores 1500 ms later. The theme lives in
 * both isDarkMode_ and the settings box: the theme button redraws and then writes, and a box
 * listener re-reads the stored value, queued, and redraws only if it differs.
 */
#include "home_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_context.h"
#include "build_settings.h"
#include "detached.h"
#include "engine/navigator.h"
#include "engine/screen_timers.h"
#include "home_links.h"
#include "home_tile.h"
#include "icons.h"
#include "login_page.h"
#include "lumi/store/box.h"
#include "settings_store.h"
#include "signed_in_user.h"
#include "theme_provider.h"
#include "url_launcher.h"

namespace lumi {

namespace {

constexpr int kGridPadding = 16;
constexpr int kGridSpacing = 16;
constexpr int kChoresDelayMs = 100;
constexpr int kWelcomeDelayMs = 250;
// Long enough for the start's own work and the home's first frames to be done.
constexpr int kIdleChoresDelayMs = 1500;

// Turns a build setting's std::string into a QString.
QString setting(const std::string& value) {
    return QString::fromStdString(value);
}

// The tip doubles as the accessible name; the role hooks the button into the screen's style sheet.
QToolButton* appBarButton(const QString& name, const QString& tip) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    setRole(button, role::appBarButton);
    return button;
}

}  // namespace

// Wider than 1200 gives 5 columns at 1.4 width to height; wider than 800 gives 4 at 1.5; anything
// else gives 2 at 1.5. Exactly 1200 still gets 4 columns, and exactly 800 gets 2.
GridRule gridRuleFor(int windowWidth) {
    if (windowWidth > 1200) {
        return {5, 1.4};
    }
    if (windowWidth > 800) {
        return {4, 1.5};
    }
    return {2, 1.5};
}

HomeScreen::HomeScreen(bool isDarkMode, AppContext& context, QWidget* parent)
    : HomeScreen(isDarkMode, context.settingsBox(), context, parent) {}

// The drawer is made after the bar and grid, so it is the last child and sits above them. redraw
// must come after it, since redraw recolours the drawer.
HomeScreen::HomeScreen(bool isDarkMode, store::Box& settingsBox, AppContext& context,
                       QWidget* parent)
    : QWidget(parent),
      context_(context),
      isDarkMode_(isDarkMode),
      settingsBox_(&settingsBox),
      startTimer_(new QTimer(this)) {
    setObjectName("HomeScreen");
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildAppBar();
    buildGrid();
    layout->addWidget(appBar_);
    layout->addWidget(scroll_, 1);
    drawer_ = new HomeDrawer(context_.user, isDarkMode_, this);
    connect(drawer_, &HomeDrawer::entryTapped, this, &HomeScreen::onDrawerEntry);
    connect(&context_.user, &SignedInUser::changed, this, &HomeScreen::showSignedInState);
    // Reacts only to the dark-mode key; other keys in the box are ignored.
    themeListener_ = std::make_unique<BoxListener>(*settingsBox_, [this](const store::BoxEvent& e) {
        if (e.key == store::Key(settings_key::isDarkMode)) {
            // After the box's own change has run to its end, which may be a wipe of every key.
            QMetaObject::invokeMethod(this, &HomeScreen::followStoredTheme, Qt::QueuedConnection);
        }
    });
    redraw();

    // The chores start 100 ms after the screen is made; the timer dies with the screen.
    startTimer_->setSingleShot(true);
    startTimer_->setInterval(kChoresDelayMs);
    // The check skips the start when _initialize has already run.
    connect(startTimer_, &QTimer::timeout, this, [this] {
        if (!initialized_) {
            _initialize();
        }
    });
    startTimer_->start();
}

HomeScreen::~HomeScreen() {
    // Stopped here so the timer cannot fire during teardown.
    startTimer_->stop();
}

const std::optional<auth::User>& HomeScreen::user() const {
    return context_.user.user();
}

SignedInUser& HomeScreen::signedInUser() const {
    return context_.user;
}

// The flag makes a second call do nothing. Empty chores in the shell are skipped one by one,
// without stopping the rest.
void HomeScreen::_initialize() {
    if (initialized_) {
        return;
    }
    initialized_ = true;
    const ShellActions& shell = context_.shell;
    // Each runs to its first wait before the next starts, so the user is taken in before the
    // registration reads it.
    startDetached(_performSync(), "Background sync");
    const std::pair<const ShellActions::HomeChore*, const char*> chores[] = {
        {&shell.updateUser, "User refresh"},
        {&shell.sendDataToServer, "User registration"},
        {&shell.initPushService, "Push set-up"},
    };
    for (const auto& [chore, what] : chores) {
        if (*chore) {
            startDetached((*chore)(*this), what);
        }
    }
    startDetached(_triggerSilentSync(), "Syllabus sync");
    if (shell.checkForUpdates) {
        startDetached(shell.checkForUpdates(*this), "Update check");
    }
    // A screen gone by the end of the delay shows no sheet.
    engine::singleShot(this, kWelcomeDelayMs, [this] {
        if (context_.shell.showWelcomeIfNeeded) {
            startDetached(context_.shell.showWelcomeIfNeeded(this), "Welcome sheet");
        }
    });
    // Each idle chore the registry lists is called in turn, on the UI thread.
    engine::singleShot(this, kIdleChoresDelayMs, [this] {
        for (const AppRegistry::IdleChore& chore : context_.registry.idleChores()) {
            chore();
        }
    });
}

QCoro::Task<void> HomeScreen::_performSync() {
    // Taken now: the sync runs on when the screen goes.
    const AppRegistry::SyncChore sync = context_.registry.attemptSync();
    // An empty chore means no sync at all.
    if (sync) {
        co_await sync();
    }
}

QCoro::Task<void> HomeScreen::_triggerSilentSync() {
    const AppRegistry::UserSyncChore sync = context_.registry.syllabusSync();
    // Does nothing when signed out or when the registry has no syllabus sync; the uid is read only
    // after that check.
    if (!user() || !sync) {
        co_return;
    }
    const QString uid = QString::fromStdString(user()->uid);
    co_await sync(uid);
}

void HomeScreen::buildAppBar() {
    appBar_ = new QWidget;
    appBar_->setObjectName("homeAppBar");
    setRole(appBar_, role::appBar);
    appBar_->setFixedHeight(56);
    auto* row = new QHBoxLayout(appBar_);
    row->setContentsMargins(4, 0, 8, 0);
    row->setSpacing(4);

    menuButton_ = appBarButton("menuAction", "Menu");
    connect(menuButton_, &QToolButton::clicked, this, &HomeScreen::openDrawer);
    auto* title = new QLabel("Lumiprep");
    title->setObjectName("homeTitle");
    setRole(title, role::appBarTitle);

    signInButton_ = appBarButton("signInAction", "Login");
    connect(signInButton_, &QToolButton::clicked, this, &HomeScreen::replaceWithLogin);
    dashboardButton_ = appBarButton("dashboardAction", "Test history");
    // The button does nothing unless the registry provides a dashboard factory.
    connect(dashboardButton_, &QToolButton::clicked, this, [this] {
        if (const AppRegistry::ScreenFactory& dashboard = context_.registry.dashboard()) {
            pushScreen(dashboard());
        }
    });
    themeButton_ = appBarButton("themeAction", "Switch theme");
    // Always switches to the opposite of the theme now shown.
    connect(themeButton_, &QToolButton::clicked, this,
            [this] { startDetached(_toggleTheme(!isDarkMode_), "Theme switch"); });

    row->addWidget(menuButton_);
    row->addSpacing(12);
    row->addWidget(title);
    row->addStretch();
    row->addWidget(signInButton_);
    row->addWidget(dashboardButton_);
    row->addWidget(themeButton_);
}

void HomeScreen::buildGrid() {
    scroll_ = new ScrollColumn;
    scroll_->setObjectName("homeScroll");
    grid_ = new QWidget;
    grid_->setObjectName("homeGrid");
    for (const HomeTile& tile : kHomeTiles) {
        const QString title = QString::fromUtf8(tile.title);
        auto* section = new Section(title, QString::fromLatin1(tile.icon), isDarkMode_, grid_);
        connect(section, &Section::activated, this, [this, title] { openTile(title); });
        sections_.push_back(section);
    }
    scroll_->setColumn(grid_);
}

// The window's width picks the rule, and the viewport's width sizes the tiles. Example: both at
// 600 give 2 columns, each (600 − 32 − 16) / 2 = 276 wide and 276 / 1.5 = 184 high. With 5 tiles
// that makes 3 rows and a minimum height of 32 + 3×184 + 2×16 = 616.
void HomeScreen::layoutGrid() {
    rule_ = gridRuleFor(window()->width());
    const int available = scroll_->viewport()->width();
    const int columns = rule_.columns;
    const double tileWidth =
        std::max(1.0, (available - 2.0 * kGridPadding - (columns - 1) * kGridSpacing) / columns);
    const double tileHeight = tileWidth / rule_.aspectRatio;
    const int rows = (static_cast<int>(sections_.size()) + columns - 1) / columns;
    for (size_t i = 0; i < sections_.size(); ++i) {
        const int row = static_cast<int>(i) / columns;
        const int column = static_cast<int>(i) % columns;
        const double x = kGridPadding + column * (tileWidth + kGridSpacing);
        const double y = kGridPadding + row * (tileHeight + kGridSpacing);
        sections_[i]->setGeometry(qRound(x), qRound(y), qRound(tileWidth), qRound(tileHeight));
    }
    // Sections are placed by hand, so this minimum height is what gives the scroll area something
    // to scroll.
    grid_->setMinimumHeight(
        qRound(2.0 * kGridPadding + rows * tileHeight + (rows - 1) * kGridSpacing));
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutGrid();
    // Keeps the drawer the size of the screen, including while it is hidden.
    drawer_->setGeometry(rect());
}

void HomeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Lays out again on show, once the viewport has its real width.
    layoutGrid();
}

void HomeScreen::redraw() {
    const ThemeData& theme = themeFor(isDarkMode_);
    applyTheme(this, theme);
    const QColor& icon = theme.appBar.icon;
    menuButton_->setIcon(icons::icon(u"menu", icon));
    signInButton_->setIcon(icons::icon(u"login", icon));
    dashboardButton_->setIcon(icons::icon(u"bar_chart", icon));
    // A moon in the dark theme, a sun in the light one.
    themeButton_->setIcon(icons::icon(isDarkMode_ ? u"dark_mode" : u"light_mode",
                                      theme.appBar.themeSwitchIcon));
    // The property tells the two icons apart by name.
    themeButton_->setProperty("themeIcon", isDarkMode_ ? "dark_mode" : "light_mode");
    for (Section* section : sections_) {
        section->setDark(isDarkMode_);
    }
    drawer_->setDark(isDarkMode_);
    // The login button's visibility is updated on each redraw as well as on each user change.
    showSignedInState();
}

void HomeScreen::showSignedInState() {
    signInButton_->setVisible(!context_.user.isSignedIn());
}

QCoro::Task<void> HomeScreen::_toggleTheme(bool value) {
    // The screen changes first. When the store's event arrives later, followStoredTheme finds the
    // values equal and does nothing.
    isDarkMode_ = value;
    // Redraw first; the store write follows.
    applyThemeAnimated(this, themeFor(isDarkMode_));
    redraw();
    store::Box* box = settingsBox_;
    co_await box->put(settings_key::isDarkMode, value);
}

void HomeScreen::followStoredTheme() {
    // Only a stored value that differs from the shown theme causes a redraw.
    const bool dark = settings::homeIsDarkMode(*settingsBox_);
    if (dark != isDarkMode_) {
        setDarkMode(dark);
    }
}

void HomeScreen::setDarkMode(bool isDarkMode) {
    isDarkMode_ = isDarkMode;
    redraw();
}

void HomeScreen::openDrawer() {
    drawer_->open();
}

void HomeScreen::closeDrawer() {
    drawer_->close();
}

void HomeScreen::onDrawerEntry(DrawerAction action) {
    // None of the entries closes the drawer first.
    const ShellActions& shell = context_.shell;
    const build_settings::Settings& s = build_settings::current();
    switch (action) {
        case DrawerAction::howToUse:
            if (shell.howToUseScreen) {
                pushScreen(shell.howToUseScreen());
            }
            break;
        case DrawerAction::shareApp:
            startDetached(shareApp(), "Share App");
            break;
        case DrawerAction::visitWebsite:
            // The website is the content server's base address with "/" added.
            startDetached(_launchURL(setting(s.contentServerBase) + "/"), "Visit Website");
            break;
        case DrawerAction::rateUs:
            startDetached(_launchURL(setting(s.msStoreLink)), "Rate Us");
            break;
        case DrawerAction::contactUs:
            startDetached(contactUs(), "Contact Us");
            break;
        case DrawerAction::privacyPolicy:
            startDetached(_launchURL(setting(s.policyLink)), "Privacy Policy");
            break;
        case DrawerAction::getAndroidApp:
            startDetached(_launchURL(setting(s.mobileStoreLink)), "Get Android App");
            break;
        case DrawerAction::login:
            replaceWithLogin();
            break;
        case DrawerAction::logout:
            // Shell actions that are not set make their entries do nothing.
            if (shell.signOut) {
                startDetached(shell.signOut(*this), "Logout");
            }
            break;
        case DrawerAction::deleteAccount:
            if (shell.deleteAccount) {
                startDetached(shell.deleteAccount(*this), "Delete Account");
            }
            break;
    }
}

void HomeScreen::openTile(const QString& title) {
    if (const AppRegistry::ScreenFactory factory = context_.registry.tile(title)) {
        pushScreen(factory());
    }
}

// A null screen is ignored. Without a navigator nothing takes the screen, so it is deleted here.
void HomeScreen::pushScreen(QWidget* screen) {
    if (!screen) {
        return;
    }
    if (auto* navigator = engine::Navigator::of(this)) {
        navigator->push(screen);
    } else {
        delete screen;
    }
}

void HomeScreen::replaceWithLogin() {
    // Queued: the click that asks for it is still being handled inside this screen.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (auto* navigator = engine::Navigator::of(this)) {
                navigator->replace(new LoginPage(false, context_));
            }
        },
        Qt::QueuedConnection);
}

}  // namespace lumi
