// The home screen: the grid of tiles, the app bar, the drawer, the start-up chores, and
// _launchURL, the one way the program opens a link in another program.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "auth/user.h"
#include "theme_provider.h"

class QLabel;
class QScrollArea;
class QTimer;
class QToolButton;

namespace lumi {

namespace store {
class Box;
}

// How many tiles a row holds and how wide a tile is for its height, by window width.
struct GridRule {
    int columns;
    double aspectRatio;
    bool operator==(const GridRule&) const = default;
};
GridRule gridRuleFor(int windowWidth);

// What the drawer's account header shows for a user (or for nobody).
struct DrawerHeader {
    QString accountName;
    QString accountEmail;
    QString avatarLetter;
    QString photoUrl;  // empty: no photo
    bool operator==(const DrawerHeader&) const = default;
};
DrawerHeader drawerHeaderFor(const std::optional<auth::User>& user,
                             const QString& placeholderEmail);

// The text "Share App" hands to the share sheet, ending with the download link.
QString shareText(const QString& downloadLink);

// The "Contact Us" mail address for the program's name and version.
QString contactMailAddress(const QString& supportAddress, const QString& appName,
                           const QString& version);

// The product version up to its first "+".
QString versionWithoutBuild(const QString& productVersion);

// Opens address in another program (browser, store, mail). Fails with
// "Could not launch <address>" when the system does not open it.
QCoro::Task<void> _launchURL(QString address);

// Starts a task without waiting; a failure reaches only the diagnostic console.
void startDetached(QCoro::Task<void> task, const char* what);

// One home tile: a card with the icon above the title, both centred; a tap anywhere runs the
// action.
class Section : public QWidget {
    Q_OBJECT
  public:
    Section(const QString& title, const QString& iconName, std::function<void()> action,
            bool isDark, QWidget* parent = nullptr);

    QString title() const { return title_; }
    QString iconName() const { return iconName_; }
    bool isDark() const { return isDark_; }
    void setDark(bool isDark);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QString title_;
    QString iconName_;
    std::function<void()> action_;
    bool isDark_;
    bool pressed_ = false;
};

class HomeDrawer;

class HomeScreen : public QWidget {
    Q_OBJECT
  public:
    // The pieces the home screen starts or opens that live in other modules. Each is optional:
    // one that is not set is not called (and its tile or entry does nothing).
    struct Hooks {
        using Chore = std::function<QCoro::Task<void>(HomeScreen&)>;
        // Start-up chores, started in this order without waiting.
        Chore performSync;        // background attempt sync
        Chore updateUser;         // takes the current user in and refreshes it
        Chore sendDataToServer;   // registers the user with the content server
        Chore initPushService;    // push-notification set-up
        Chore triggerSilentSync;  // syllabus sync
        Chore checkForUpdates;    // update check
        // 250 ms after the chores: the first-run welcome sheet above the home screen.
        std::function<QCoro::Task<void>(QWidget* above)> showWelcomeIfNeeded;

        // The screen each tile pushes, by tile title; none: the tile does nothing.
        std::function<QWidget*(const QString& tileTitle)> tileScreen;
        std::function<QWidget*()> dashboardScreen;
        std::function<QWidget*()> howToUseScreen;
        // The sign-in page that replaces the home screen; unset: LoginPage(isOnboarding false).
        std::function<QWidget*()> loginPage;
        Chore signOut;
        Chore deleteAccount;

        // The signed-in user now, and the auth-state stream (each event: the user or none).
        // subscribeAuthState returns a function that ends the subscription.
        std::function<std::optional<auth::User>()> currentUser;
        std::function<std::function<void()>(std::function<void(std::optional<auth::User>)>)>
            subscribeAuthState;
    };
    static Hooks& hooks();

    // The settings box is the open "lumiprep-settings"; it is taken, not opened.
    explicit HomeScreen(bool isDarkMode, QWidget* parent = nullptr);
    HomeScreen(bool isDarkMode, store::Box& settingsBox, QWidget* parent = nullptr);
    ~HomeScreen() override;

    bool isDarkMode() const { return _isDarkMode; }
    void setDarkMode(bool isDarkMode);  // for signOut, which forces the dark theme
    const std::optional<auth::User>& user() const { return user_; }
    void setUser(std::optional<auth::User> user);
    store::Box& settingsBox() const { return *_settingsBox; }
    bool isInitialized() const { return initialized_; }

    GridRule gridRule() const { return rule_; }
    std::vector<Section*> sections() const;

    QCoro::Task<void> _toggleTheme(bool value);
    void openDrawer();
    void closeDrawer();
    HomeDrawer* drawer() const { return drawer_; }
    // Replaces this screen by the sign-in page (app-bar icon and the drawer's "Login").
    void replaceWithLogin();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void _initialize();
    void buildAppBar();
    void buildGrid();
    void layoutGrid();
    void redraw();
    void openTile(const QString& title);
    void pushScreen(QWidget* screen);

    bool _isDarkMode;
    store::Box* _settingsBox;
    std::optional<auth::User> user_;
    bool initialized_ = false;
    QTimer* startTimer_;
    GridRule rule_{2, 1.5};

    QWidget* appBar_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QToolButton* signInButton_ = nullptr;
    QToolButton* dashboardButton_ = nullptr;
    QToolButton* themeButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* grid_ = nullptr;
    std::vector<Section*> sections_;
    HomeDrawer* drawer_ = nullptr;
};

// The drawer over the left edge of the home screen, with a scrim over the rest.
class HomeDrawer : public QWidget {
    Q_OBJECT
  public:
    explicit HomeDrawer(HomeScreen* home);
    ~HomeDrawer() override;

    void open();
    void close();
    bool isOpen() const { return isVisible(); }
    // Draws the header and entries anew from the home screen's user and theme.
    void redraw();

    QWidget* panel() const { return panel_; }
    DrawerHeader header() const { return header_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void addEntry(const QString& title, const QString& iconName, std::function<void()> tap,
                  const QColor& colour);
    void loadPhoto(const QString& address);

    HomeScreen* home_;
    QWidget* panel_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    DrawerHeader header_;
    QPointer<QLabel> avatar_;
    std::function<void()> endSubscription_;
};

}  // namespace lumi
