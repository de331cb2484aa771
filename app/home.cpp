/*
 * Builds the home screen: an app bar, a scrolling grid of tiles (Section widgets) and a drawer
 * (HomeDrawer) that lies over the whole screen. HomeScreen holds the theme flag and the current
 * user, and redraw pushes both into the app bar icons, the tiles and, when it is open, the drawer.
 * Navigation, background chores and account actions go through the static Hooks table, and the
 * user falls back to the root auth when no hook is set. Asynchronous work runs as QCoro tasks
 * started detached, and logFailure writes their failures to stderr.
 */
#include "home.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <stdexcept>

#include "build_settings.h"
#include "engine/binding.h"
#include "engine/channel_tasks.h"
#include "engine/navigator.h"
#include "icons.h"
#include "login_page.h"
#include "lumi/store/store.h"
#include "my_app.h"
#include "os/version_info.h"
#include "settings_store.h"

namespace lumi {

namespace {

// Channel names of the share and URL-launcher plugins.
constexpr const char* kShareChannel = "lumiprep.share";
constexpr const char* kShareMethod = "share";
constexpr const char* kShareTextKey = "text";
constexpr const char* kCanLaunchChannel = "lumiprep.url_launcher.canLaunch";
constexpr const char* kLaunchChannel = "lumiprep.url_launcher.launch";

// ARGB values. kDeleteRed also works as a marker: addEntry compares the entry colour against it to
// pick red text.
const QColor kDeleteRed = QColor::fromRgba(0xFFF44336);
const QColor kAvatarGrey = QColor::fromRgba(0xFF9E9E9E);

// An absent value gives an empty QString, so callers can test isEmpty() for both absent and empty
// text.
QString fromStd(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

QString settingText(const std::string& value) {
    return QString::fromStdString(value);
}

// The signed-in user and the auth-state stream: the hooks when a test or a later piece sets
// them, else Firebase Authentication as the root sees it.
std::optional<auth::User> currentUserNow() {
    // Precedence for each call: the hook first, then the root auth, then no user. followAuthState
    // returns an empty function when neither source exists.
    if (HomeScreen::hooks().currentUser) {
        return HomeScreen::hooks().currentUser();
    }
    if (rootAuth().currentUser) {
        return rootAuth().currentUser();
    }
    return std::nullopt;
}

std::function<void()> followAuthState(std::function<void(std::optional<auth::User>)> onEvent) {
    if (HomeScreen::hooks().subscribeAuthState) {
        return HomeScreen::hooks().subscribeAuthState(std::move(onEvent));
    }
    if (rootAuth().authStateChanges) {
        return rootAuth().authStateChanges(std::move(onEvent));
    }
    return {};
}

// Every plugin channel in this file is built on this messenger.
engine::BinaryMessenger& messenger() {
    return engine::Binding::ensureInitialized().messenger();
}

// Takes ownership of the task and awaits it. Every exception is caught and printed with the label,
// so a detached task never lets one escape.
QCoro::Task<void> logFailure(QCoro::Task<void> task, std::string what) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", what.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: unknown error\n", what.c_str());
    }
}

// Whether the system can open address (the plugin answers true or false).
QCoro::Task<bool> canLaunch(QString address) {
    const engine::ArgumentListChannel channel(&messenger(), kCanLaunchChannel);
    engine::EncodableList arguments;
    arguments.emplace_back(address.toStdString());
    const engine::CallResult result = co_await engine::callAsync(channel, std::move(arguments));
    // A failed call or an answer that is not a bool counts as "cannot launch".
    const bool* yes = result.ok() ? result.value.getIf<bool>() : nullptr;
    co_return yes&&* yes;
}

QCoro::Task<void> launch(QString address) {
    const engine::ArgumentListChannel channel(&messenger(), kLaunchChannel);
    engine::EncodableList arguments;
    arguments.emplace_back(address.toStdString());
    const engine::CallResult result = co_await engine::callAsync(channel, std::move(arguments));
    const bool* opened = result.ok() ? result.value.getIf<bool>() : nullptr;
    // A failed call, a reply that is not a bool, or false all end as an exception, which the
    // detached wrapper logs.
    if (!opened || !*opened) {
        throw std::runtime_error(("Could not launch " + address).toStdString());
    }
}

// Sends a map {"text": shareText(link)} to the share method. An error reply throws with the
// plugin's own message.
QCoro::Task<void> shareApp() {
    const engine::MethodChannel channel(&messenger(), kShareChannel);
    engine::EncodableMap arguments;
    arguments[engine::EncodableValue(kShareTextKey)] = engine::EncodableValue(
        shareText(settingText(build_settings::current().shareDownloadLink)).toStdString());
    const engine::CallResult result = co_await engine::invokeMethodAsync(
        channel, kShareMethod, engine::EncodableValue(arguments));
    if (!result.ok()) {
        throw std::runtime_error("Share failed: " + result.error->message);
    }
}

QCoro::Task<void> contactUs() {
    // The version loses its build suffix, so "1.2.3+45" is sent as "1.2.3".
    const QString address =
        contactMailAddress(settingText(build_settings::current().supportEmail),
                           QString::fromStdString(os::productName()),
                           versionWithoutBuild(QString::fromStdString(os::productVersion())));
    // Asks first and throws if the answer is no. launch then checks its own reply again.
    if (!co_await canLaunch(address)) {
        throw std::runtime_error(("Could not launch " + address).toStdString());
    }
    co_await launch(address);
}

// Built without a parent; the app bar's row layout reparents it when it is added. The tooltip
// doubles as the accessible name.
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

struct Tile {
    const char* title;
    const char* icon;
};

// The fourteen tiles in their order.
constexpr Tile kTiles[] = {
    {"Syllabus", "list"},
    {"Prelims PYQ", "check_box"},
    {"Test Series", "emoji_events"},
    {"PYQ Modified", "quiz"},
    {"Quotes", "format_quote"},
    {"Mains Answers", "question_answer"},
    {"Notes", "sticky_note_2"},
    {"NCERT Books", "book"},
    {"Past Paper", "picture_as_pdf"},
    {"Answer Sheet", "grading"},
    {"CSAT Notes", "calculate"},
    {"Interview", "mic"},
    {"Topper Notes", "emoji_events"},
    {"Topper Blogs", "rss_feed"},
};

constexpr int kGridPadding = 16;
constexpr int kGridSpacing = 16;

}  // namespace

// Both thresholds are strict. A width of 1201 gives 5 columns and 1200 gives 4. A width of 801
// gives 4 and 800 gives 2.
GridRule gridRuleFor(int windowWidth) {
    if (windowWidth > 1200) {
        return {5, 1.4};
    }
    if (windowWidth > 800) {
        return {4, 1.5};
    }
    return {2, 1.5};
}

DrawerHeader drawerHeaderFor(const std::optional<auth::User>& user,
                             const QString& placeholderEmail) {
    // The defaults stand when there is no user: "Guest User", the configured placeholder address,
    // the letter G and no photo.
    DrawerHeader header{QStringLiteral("Guest User"), placeholderEmail, QStringLiteral("G"), {}};
    if (!user) {
        return header;
    }
    if (user->displayName) {
        header.accountName = QString::fromStdString(*user->displayName);
    }
    if (user->email) {
        header.accountEmail = QString::fromStdString(*user->email);
    } else if (!user->providers.empty() && user->providers.front().email) {
        header.accountEmail = QString::fromStdString(*user->providers.front().email);
    }
    if (user->photoUrl) {
        header.photoUrl = QString::fromStdString(*user->photoUrl);
    }
    // For example, the name "ada" gives "A". With no name and the address "bob@x" the letter is
    // "B". With neither, the letter stays "G".
    const QString name = fromStd(user->displayName);
    const QString email = fromStd(user->email);
    // The letter comes from the user's own e-mail only, never a provider's.
    if (!name.isEmpty()) {
        header.avatarLetter = name.left(1).toUpper();
    } else if (!email.isEmpty()) {
        header.avatarLetter = email.left(1).toUpper();
    }
    return header;
}

QString shareText(const QString& downloadLink) {
    const QStringList lines = {
        QStringLiteral("Supercharge your UPSC preparation with the Lumiprep App! 🚀📚"),
        QString(),
        QStringLiteral("✅ Prelims & Mains PYQs"),
        QStringLiteral("✅ Syllabus Tracker"),
        QStringLiteral("✅ Test Series"),
        QStringLiteral("✅ Quotes for Essay Writing"),
        QStringLiteral("✅ Past Papers"),
        QStringLiteral("✅ Topper Answer Sheets & Notes"),
        QStringLiteral("✅ CSAT Notes"),
        QString(),
        QStringLiteral("Download now and elevate your UPSC journey! 🎓"),
        downloadLink,
    };
    // The empty entries become blank lines, and the download link ends up alone on the last line.
    return lines.join('\n');
}

QString contactMailAddress(const QString& supportAddress, const QString& appName,
                           const QString& version) {
    const QString body = "App Name: " + appName + "\n" + "Version: " + version + "\n\n" +
                         "Please enter your message below:" + "\n\n";
    // As a URI component: everything but letters, digits and - _ . ! ~ * ' ( ) is escaped.
    const QByteArray encoded = QUrl::toPercentEncoding(body, "!~*'()");
    // The support address is inserted as given; only the body is percent-encoded. Spaces and
    // newlines in the body become %20 and %0A.
    return "mailto:" + supportAddress +
           "?subject=App Feedback&body=" + QString::fromLatin1(encoded);
}

QString versionWithoutBuild(const QString& productVersion) {
    // "1.4.0+12" becomes "1.4.0". A version without '+' comes back unchanged.
    const qsizetype plus = productVersion.indexOf('+');
    return plus < 0 ? productVersion : productVersion.left(plus);
}

QCoro::Task<void> _launchURL(QString address) {
    const QUrl url(address);
    if (!url.isValid()) {
        throw std::invalid_argument(("Invalid address: " + address).toStdString());
    }
    co_await launch(address);
}

void startDetached(QCoro::Task<void> task, const char* what) {
    // The wrapper runs to its first wait now and then completes on its own.
    logFailure(std::move(task), what);
}

// ---- Section

Section::Section(const QString& title, const QString& iconName, std::function<void()> action,
                 bool isDark, QWidget* parent)
    : QWidget(parent),
      title_(title),
      iconName_(iconName),
      action_(std::move(action)),
      isDark_(isDark) {
    // Both names carry the tile title, for example "section:Notes".
    setObjectName("section:" + title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setMinimumSize(80, 60);
    // The shadow depends on the theme, so setDark applies it again.
    applyCardShadow(this, themeFor(isDark_));
}

void Section::setDark(bool isDark) {
    isDark_ = isDark;
    applyCardShadow(this, themeFor(isDark_));
    update();
}

void Section::paintEvent(QPaintEvent*) {
    const ThemeData& theme = themeFor(isDark_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A press outweighs hover. The dark theme lightens the card and the light theme darkens it:
    // 130/115 when dark, 108/103 when light.
    QColor card = theme.card.color;
    if (pressed_) {
        card = isDark_ ? card.lighter(130) : card.darker(108);
    } else if (underMouse()) {
        card = isDark_ ? card.lighter(115) : card.darker(103);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(card);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    const QColor iconColour = isDark_ ? QColor(Qt::white) : theme.icon;
    const QColor textColour = isDark_ ? QColor(Qt::white) : QColor(Qt::black);
    // The icon and the font scale with the tile height. A height of 90 gives a 30 px icon and a 13
    // pt font (90/9 = 10, raised to 13). A height of 200 gives 48 px and 17 pt.
    const int iconSize = qBound(24, height() / 3, 48);
    QFont titleFont = themeFont(theme.fontFamily, qBound(13.0, height() / 9.0, 17.0), 700);
    const QFontMetrics metrics(titleFont);
    const int gap = 8;
    // The icon, the gap and one line of text form a block that is centred vertically as a whole.
    const int block = iconSize + gap + metrics.height();
    const int top = (height() - block) / 2;
    p.drawPixmap(QRect((width() - iconSize) / 2, top, iconSize, iconSize),
                 icons::pixmap(iconName_, iconColour, iconSize));
    p.setPen(textColour);
    p.setFont(titleFont);
    // A 4 px inset on each side; a title that is too long is cut with an ellipsis at the same
    // width.
    p.drawText(QRect(4, top + iconSize + gap, width() - 8, metrics.height()), Qt::AlignCenter,
               metrics.elidedText(title_, Qt::ElideRight, width() - 8));
    // The focus ring is drawn last, inset by 1 px so its 2 px pen stays inside the widget.
    if (hasFocus()) {
        p.setPen(QPen(theme.colorScheme.secondary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
}

void Section::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    }
}

void Section::mouseReleaseEvent(QMouseEvent* event) {
    // The action fires only for a left release, inside the tile, after a press that started here.
    // Dragging off the tile cancels it. Every release clears the pressed look.
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->pos()) &&
        action_) {
        action_();
    }
}

void Section::keyPressEvent(QKeyEvent* event) {
    // Return, Enter and Space activate the tile the same way a click does; other keys go to
    // QWidget.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
         event->key() == Qt::Key_Space) &&
        action_) {
        action_();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- HomeScreen

HomeScreen::Hooks& HomeScreen::hooks() {
    // A function-local static: all screens share one Hooks table, created on first use.
    static Hooks hooks;
    return hooks;
}

// Uses the settings box from the shared store. The second constructor takes any box, and
// _toggleTheme writes the theme flag into it.
HomeScreen::HomeScreen(bool isDarkMode, QWidget* parent)
    : HomeScreen(isDarkMode, store::Store::instance().box(kSettingsBoxName), parent) {}

HomeScreen::HomeScreen(bool isDarkMode, store::Box& settingsBox, QWidget* parent)
    : QWidget(parent),
      _isDarkMode(isDarkMode),
      _settingsBox(&settingsBox),
      startTimer_(new QTimer(this)) {
    setObjectName("HomeScreen");
    // The locale is fixed to US English whatever the system locale is.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // The user is read once here. Later changes arrive through setUser, which the drawer calls
    // while it follows the auth state.
    user_ = currentUserNow();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The app bar and grid must exist before redraw touches their buttons and sections. The drawer
    // is created outside the layout so it can cover the whole screen.
    buildAppBar();
    buildGrid();
    layout->addWidget(appBar_);
    layout->addWidget(scroll_, 1);
    drawer_ = new HomeDrawer(this);
    redraw();

    // The chores start 100 ms after the screen is made; the timer dies with the screen.
    startTimer_->setSingleShot(true);
    startTimer_->setInterval(100);
    // The timer only calls _initialize while it has not run yet, and _initialize repeats that
    // check itself.
    connect(startTimer_, &QTimer::timeout, this, [this] {
        if (!initialized_) {
            _initialize();
        }
    });
    startTimer_->start();
}

HomeScreen::~HomeScreen() {
    // The timer is also a child of the screen; stopping it first keeps a pending timeout from
    // firing during teardown.
    startTimer_->stop();
}

void HomeScreen::_initialize() {
    // Idempotent: a second call does nothing, so the chores and the welcome sheet start at most
    // once per screen.
    if (initialized_) {
        return;
    }
    initialized_ = true;
    const Hooks& h = hooks();
    // Each runs to its first wait before the next starts, so the user is taken in before the
    // registration reads it.
    const std::pair<const Hooks::Chore*, const char*> chores[] = {
        {&h.performSync, "Background sync"},        {&h.updateUser, "User refresh"},
        {&h.sendDataToServer, "User registration"}, {&h.initPushService, "Push set-up"},
        {&h.triggerSilentSync, "Syllabus sync"},    {&h.checkForUpdates, "Update check"},
    };
    for (const auto& [chore, what] : chores) {
        // Chores whose hook is unset are skipped. Each started chore gets a label, which
        // logFailure prints if it fails.
        if (*chore) {
            startDetached((*chore)(*this), what);
        }
    }
    // The delay is not tied to the screen; a screen gone by then shows no sheet.
    QPointer<HomeScreen> self(this);
    QTimer::singleShot(250, [self] {
        if (self && hooks().showWelcomeIfNeeded) {
            startDetached(hooks().showWelcomeIfNeeded(self.data()), "Welcome sheet");
        }
    });
}

void HomeScreen::buildAppBar() {
    // Parentless until the constructor adds it to the screen's layout.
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
    connect(dashboardButton_, &QToolButton::clicked, this, [this] {
        if (hooks().dashboardScreen) {
            pushScreen(hooks().dashboardScreen());
        }
    });
    themeButton_ = appBarButton("themeAction", "Switch theme");
    connect(themeButton_, &QToolButton::clicked, this,
            [this] { startDetached(_toggleTheme(!_isDarkMode), "Theme switch"); });

    row->addWidget(menuButton_);
    row->addSpacing(12);
    row->addWidget(title);
    row->addStretch();
    row->addWidget(signInButton_);
    row->addWidget(dashboardButton_);
    row->addWidget(themeButton_);
}

void HomeScreen::buildGrid() {
    scroll_ = new QScrollArea;
    scroll_->setObjectName("homeScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    // The grid's width follows the viewport. Its height comes from the minimum height that
    // layoutGrid sets.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    grid_ = new QWidget;
    grid_->setObjectName("homeGrid");
    grid_->setAutoFillBackground(false);
    // The tiles are children of grid_ with no layout; layoutGrid places each one by hand. The
    // title is captured by value for the tile's action.
    for (const Tile& tile : kTiles) {
        const QString title = QString::fromUtf8(tile.title);
        auto* section = new Section(
            title, QString::fromLatin1(tile.icon), [this, title] { openTile(title); }, _isDarkMode,
            grid_);
        sections_.push_back(section);
    }
    scroll_->setWidget(grid_);
    // The scroll area turns the fill on; the page's own background is to show between tiles.
    grid_->setAutoFillBackground(false);
}

void HomeScreen::layoutGrid() {
    // The column count comes from the window width, but tile sizes come from the viewport width.
    // Example: window 1000 and viewport 900 give 4 columns. Tile width is (900 − 32 − 48) / 4 =
    // 205 and tile height is 205 / 1.5 ≈ 136.7. Rows are ceil(14 / 4) = 4, and the grid's minimum
    // height is round(32 + 4·136.7 + 3·16) = 627.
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
        // Each value is rounded on its own, so neighbouring gaps can differ by a pixel.
        sections_[i]->setGeometry(qRound(x), qRound(y), qRound(tileWidth), qRound(tileHeight));
    }
    grid_->setMinimumHeight(
        qRound(2.0 * kGridPadding + rows * tileHeight + (rows - 1) * kGridSpacing));
}

std::vector<Section*> HomeScreen::sections() const {
    // Returns a copy of the pointers; the tiles still belong to grid_.
    return sections_;
}

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutGrid();
    if (drawer_) {
        // The drawer always spans the whole screen, open or not.
        drawer_->setGeometry(rect());
    }
}

void HomeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layoutGrid();
}

void HomeScreen::redraw() {
    const ThemeData& theme = themeFor(_isDarkMode);
    applyTheme(this, theme);
    const QColor white(Qt::white);
    menuButton_->setIcon(icons::icon(u"menu", white));
    signInButton_->setIcon(icons::icon(u"login", white));
    dashboardButton_->setIcon(icons::icon(u"bar_chart", white));
    // A white moon in the dark theme, a black sun in the light one.
    themeButton_->setIcon(_isDarkMode ? icons::icon(u"dark_mode", white)
                                      : icons::icon(u"light_mode", QColor(Qt::black)));
    // Names the icon currently shown, so it can be read without inspecting the QIcon.
    themeButton_->setProperty("themeIcon", _isDarkMode ? "dark_mode" : "light_mode");
    // The sign-in button shows only when there is no user.
    signInButton_->setVisible(!user_.has_value());
    for (Section* section : sections_) {
        section->setDark(_isDarkMode);
    }
    // Only an open drawer is rebuilt; open() rebuilds it anyway.
    if (drawer_ && drawer_->isOpen()) {
        drawer_->redraw();
    }
}

QCoro::Task<void> HomeScreen::_toggleTheme(bool value) {
    // The new look is shown before the store write is awaited. If the write fails, the screen
    // keeps the new theme.
    _isDarkMode = value;
    // Redraw first; the store write follows.
    const ThemeData& theme = themeFor(_isDarkMode);
    applyThemeAnimated(this, theme);
    redraw();
    store::Box* box = _settingsBox;
    co_await box->put(settings_key::isDarkMode, value);
}

void HomeScreen::setDarkMode(bool isDarkMode) {
    // Unlike _toggleTheme, this neither animates nor writes to the store.
    _isDarkMode = isDarkMode;
    redraw();
}

void HomeScreen::setUser(std::optional<auth::User> user) {
    user_ = std::move(user);
    redraw();
}

void HomeScreen::openDrawer() {
    drawer_->open();
}

void HomeScreen::closeDrawer() {
    drawer_->close();
}

void HomeScreen::openTile(const QString& title) {
    // Nothing happens if the hook is unset or it returns no screen for the title.
    if (!hooks().tileScreen) {
        return;
    }
    if (QWidget* screen = hooks().tileScreen(title)) {
        pushScreen(screen);
    }
}

void HomeScreen::pushScreen(QWidget* screen) {
    if (!screen) {
        return;
    }
    // With no navigator above this screen, the new screen has no owner and is deleted.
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
            // Queued with this screen as context, so the call is dropped if the screen is
            // destroyed before it runs.
            auto* navigator = engine::Navigator::of(this);
            if (!navigator) {
                return;
            }
            // The hook's page if set, otherwise a LoginPage constructed with false.
            navigator->replace(hooks().loginPage ? hooks().loginPage() : new LoginPage(false));
        },
        Qt::QueuedConnection);
}

// ---- HomeDrawer

HomeDrawer::HomeDrawer(HomeScreen* home)
    : QWidget(home), home_(home), panel_(new QWidget(this)), scroll_(new QScrollArea) {
    // A child of the home screen that starts hidden. panel_ holds the visible column, and scroll_
    // is reparented into it by panelLayout.
    setObjectName("homeDrawer");
    panel_->setObjectName("drawerPanel");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(scroll_);
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

HomeDrawer::~HomeDrawer() {
    // Ends a subscription still running when the drawer is destroyed while open.
    if (endSubscription_) {
        endSubscription_();
    }
}

void HomeDrawer::open() {
    setGeometry(home_->rect());
    show();
    raise();
    setFocus();
    redraw();
    // While open, the drawer follows the auth state; a user event replaces the screen's user.
    if (!endSubscription_) {
        QPointer<HomeDrawer> self(this);
        endSubscription_ = followAuthState([self](std::optional<auth::User> user) {
            // Events after closing, or after the drawer is gone, are ignored. An event with no
            // user only redraws and does not clear the screen's user.
            if (!self || !self->isOpen()) {
                return;
            }
            if (user) {
                self->home_->setUser(std::move(user));
            }
            self->redraw();
        });
    }
}

void HomeDrawer::close() {
    if (endSubscription_) {
        // The member is cleared before the call, so a close() reached from inside end() finds
        // nothing to end.
        auto end = std::move(endSubscription_);
        endSubscription_ = nullptr;
        end();
    }
    hide();
}

void HomeDrawer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The panel is at most 304 px wide and leaves at least 56 px of dimmed strip. A width of 1000
    // gives 304 and a width of 300 gives 244.
    panel_->setGeometry(0, 0, std::min(304, width() - 56), height());
}

void HomeDrawer::mousePressEvent(QMouseEvent* event) {
    // A press outside the panel, on the dimmed strip, closes the drawer.
    if (!panel_->geometry().contains(event->pos())) {
        close();
    }
}

void HomeDrawer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HomeDrawer::redraw() {
    const bool dark = home_->isDarkMode();
    const ThemeData& theme = themeFor(dark);
    header_ =
        drawerHeaderFor(home_->user(), settingText(build_settings::current().placeholderEmail));

    setAttribute(Qt::WA_StyledBackground);
    // The backdrop is black at alpha 138 of 255.
    setStyleSheet("#homeDrawer { background-color: rgba(0, 0, 0, 138); }");
    // A style sheet, not the palette: the home screen's sheet would re-polish a palette away.
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setStyleSheet(QStringLiteral("#drawerPanel { background-color: %1; }")
                              .arg(theme.colorScheme.surface.name()));

    content_ = new QWidget;
    content_->setObjectName("drawerContent");
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);

    // Account header.
    auto* headerBox = new QWidget;
    headerBox->setObjectName("drawerHeader");
    headerBox->setAttribute(Qt::WA_StyledBackground);
    headerBox->setStyleSheet(QStringLiteral("#drawerHeader { background-color: %1; }")
                                 .arg(theme.appBar.background.name()));
    auto* headerColumn = new QVBoxLayout(headerBox);
    headerColumn->setContentsMargins(16, 24, 16, 12);
    headerColumn->setSpacing(4);
    // Kept so loadPhoto can lay the round photo over this label later.
    auto* avatar = new QLabel(header_.avatarLetter);
    avatar->setObjectName("drawerAvatar");
    avatar->setFixedSize(72, 72);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFont(themeFont(theme.fontFamily, 32, 400));
    avatar->setStyleSheet(QStringLiteral("#drawerAvatar { background-color: %1; color: white; "
                                         "border-radius: 36px; }")
                              .arg(kAvatarGrey.name()));
    avatar_ = avatar;
    auto* name = new QLabel(header_.accountName);
    name->setObjectName("drawerAccountName");
    name->setFont(themeFont(theme.fontFamily, 15, 700));
    name->setStyleSheet("color: white;");
    auto* email = new QLabel(header_.accountEmail);
    email->setObjectName("drawerAccountEmail");
    email->setFont(themeFont(theme.fontFamily, 14));
    email->setStyleSheet("color: white;");
    headerColumn->addWidget(avatar);
    headerColumn->addSpacing(8);
    headerColumn->addWidget(name);
    headerColumn->addWidget(email);
    column->addWidget(headerBox);

    // A 1 px rule whose grey depends on the theme.
    auto divider = [&] {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background-color: %1; border: none;")
                                .arg(dark ? "#3A3A3A" : "#DDDDDD"));
        column->addWidget(line);
    };
    divider();

    const QString base = settingText(build_settings::current().contentServerBase);
    const QColor iconColour = theme.icon;
    // The entry lambdas capture the raw pointer; the drawer is a child of the home screen and does
    // not outlive it.
    HomeScreen* home = home_;
    addEntry(
        "How to Use", "help_outline",
        [home] {
            if (HomeScreen::hooks().howToUseScreen) {
                if (auto* navigator = engine::Navigator::of(home)) {
                    navigator->push(HomeScreen::hooks().howToUseScreen());
                }
            }
        },
        iconColour);
    addEntry(
        "Share App", "share", [] { startDetached(shareApp(), "Share App"); }, iconColour);
    addEntry(
        "Visit Website", "web", [base] { startDetached(_launchURL(base + "/"), "Visit Website"); },
        iconColour);
    addEntry(
        "Rate Us", "rate_review",
        [] {
            startDetached(_launchURL(settingText(build_settings::current().msStoreLink)),
                          "Rate Us");
        },
        iconColour);
    addEntry(
        "Contact Us", "email", [] { startDetached(contactUs(), "Contact Us"); }, iconColour);
    addEntry(
        "Privacy Policy", "privacy_tip",
        [] {
            startDetached(_launchURL(settingText(build_settings::current().policyLink)),
                          "Privacy Policy");
        },
        iconColour);
    addEntry(
        "Get Android App", "download",
        [] {
            startDetached(_launchURL(settingText(build_settings::current().mobileStoreLink)),
                          "Get Android App");
        },
        iconColour);
    divider();
    // Login or Logout is chosen from the user at the time of this rebuild; a new user only shows
    // after the next redraw.
    if (!home_->user()) {
        addEntry(
            "Login", "login", [home] { home->replaceWithLogin(); }, iconColour);
    } else {
        addEntry(
            "Logout", "logout",
            [home] {
                if (HomeScreen::hooks().signOut) {
                    startDetached(HomeScreen::hooks().signOut(*home), "Logout");
                }
            },
            iconColour);
    }
    addEntry(
        "Delete Account", "delete",
        [home] {
            if (HomeScreen::hooks().deleteAccount) {
                startDetached(HomeScreen::hooks().deleteAccount(*home), "Delete Account");
            }
        },
        kDeleteRed);
    column->addStretch();

    // The old content may hold the entry whose tap led here; it goes once that has returned.
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    scroll_->setWidget(content_);
    content_->setAutoFillBackground(false);
    // Sized here as well as in resizeEvent, since a rebuild at the same size gets no resize event.
    panel_->setGeometry(0, 0, std::min(304, width() - 56), height());

    // The photo is fetched again on every rebuild while the address is not empty.
    if (!header_.photoUrl.isEmpty()) {
        loadPhoto(header_.photoUrl);
    }
}

void HomeDrawer::addEntry(const QString& title, const QString& iconName, std::function<void()> tap,
                          const QColor& colour) {
    const ThemeData& theme = themeFor(home_->isDarkMode());
    auto* button = new QPushButton(icons::icon(iconName, colour), title);
    button->setObjectName("drawer:" + title);
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setFont(themeFont(theme.fontFamily, 15));
    // Only the entry passed kDeleteRed gets red text; all others use the scheme's onSurface
    // colour, while the icon takes the colour passed in.
    const QColor text = colour == kDeleteRed ? kDeleteRed : theme.colorScheme.onSurface;
    button->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 12px 16px; "
                       "border: none; color: %1; background: transparent; }"
                       "QPushButton:hover { background-color: %2; }")
            .arg(text.name(QColor::HexArgb), home_->isDarkMode() ? "#333333" : "#EEEEEE"));
    connect(button, &QPushButton::clicked, this, [tap = std::move(tap)] { tap(); });
    // Needs content_ and its column to exist; redraw calls addEntry only after it builds both.
    content_->layout()->addWidget(button);
}

void HomeDrawer::loadPhoto(const QString& address) {
    const QUrl url(address);
    // Only http and https addresses are fetched. For any other scheme the letter avatar stays.
    if (url.scheme() != "https" && url.scheme() != "http") {
        return;
    }
    // Each fetch gets its own manager. Both it and the reply are freed with deleteLater once the
    // reply finishes.
    auto* manager = new QNetworkAccessManager(this);
    QNetworkReply* reply = manager->get(QNetworkRequest(url));
    // A guarded pointer, because a later redraw can replace the label before the reply arrives;
    // the photo is then dropped.
    QPointer<QLabel> target = avatar_;
    connect(reply, &QNetworkReply::finished, this, [reply, manager, target] {
        reply->deleteLater();
        manager->deleteLater();
        QPixmap photo;
        // A network error, data that does not decode, or a label that is gone all leave the letter
        // avatar in place.
        if (reply->error() != QNetworkReply::NoError || !photo.loadFromData(reply->readAll()) ||
            !target) {
            return;
        }
        // The photo, cut to the circle, lies over the letter.
        QPixmap round(72, 72);
        round.fill(Qt::transparent);
        QPainter p(&round);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(0, 0, 72, 72);
        p.setClipPath(circle);
        // The photo is scaled to cover 72×72 and clipped to the circle. A 144×96 image becomes
        // 108×72, drawn from x 0, so its right 36 px fall outside.
        p.drawPixmap(
            0, 0, photo.scaled(72, 72, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        p.end();
        target->setPixmap(round);
    });
}

}  // namespace lumi
