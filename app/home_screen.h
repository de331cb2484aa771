// The home screen: the grid of tiles, the app bar, the drawer and the start-up chores.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include <QCoro/QCoroTask>

#include "auth/user.h"
#include "home_drawer.h"
#include "settings_store.h"
#include "widgets/scroll_column.h"

class QScrollArea;
class QTimer;
class QToolButton;

namespace lumi {

namespace store {
class Box;
}

class AppContext;
class Section;
class SignedInUser;

// How many tiles a row holds and how wide a tile is for its height, by window width.
struct GridRule {
    int columns;
    double aspectRatio;
    bool operator==(const GridRule&) const = default;
};
GridRule gridRuleFor(int windowWidth);

struct HomeTile {
    const char* title;
    const char* icon;
};

// The fourteen tiles in their order; the registry maps each title to its screen.
inline constexpr HomeTile kHomeTiles[] = {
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

class HomeScreen : public QWidget {
    Q_OBJECT
  public:
    // The settings box is the open "lumiprep-settings" (taken, not opened): the context's, or
    // the one given. The context must outlive the screen.
    HomeScreen(bool isDarkMode, AppContext& context, QWidget* parent = nullptr);
    HomeScreen(bool isDarkMode, store::Box& settingsBox, AppContext& context,
               QWidget* parent = nullptr);
    ~HomeScreen() override;

    bool isDarkMode() const { return isDarkMode_; }
    void setDarkMode(bool isDarkMode);  // for signOut, which forces the dark theme
    // The signed-in user as the app bar and the drawer show it.
    const std::optional<auth::User>& user() const;
    SignedInUser& signedInUser() const;
    AppContext& context() const { return context_; }
    store::Box& settingsBox() const { return *settingsBox_; }
    bool isInitialized() const { return initialized_; }

    GridRule gridRule() const { return rule_; }
    std::vector<Section*> sections() const { return sections_; }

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
    QCoro::Task<void> _performSync();
    QCoro::Task<void> _triggerSilentSync();
    void buildAppBar();
    void buildGrid();
    void layoutGrid();
    void redraw();
    void followStoredTheme();
    void showSignedInState();
    void onDrawerEntry(DrawerAction action);
    void openTile(const QString& title);
    void pushScreen(QWidget* screen);

    AppContext& context_;
    bool isDarkMode_;
    store::Box* settingsBox_;
    // Follows the stored theme when something else changes it (the wipe for another user).
    std::unique_ptr<BoxListener> themeListener_;
    bool initialized_ = false;
    QTimer* startTimer_;
    GridRule rule_{2, 1.5};

    QWidget* appBar_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QToolButton* signInButton_ = nullptr;
    QToolButton* dashboardButton_ = nullptr;
    QToolButton* themeButton_ = nullptr;
    ScrollColumn* scroll_ = nullptr;
    QWidget* grid_ = nullptr;
    std::vector<Section*> sections_;
    HomeDrawer* drawer_ = nullptr;
};

}  // namespace lumi
