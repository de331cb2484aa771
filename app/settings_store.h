// The settings store: the untyped box "lumiprep-settings", its keys with their values when
// absent, the shared opener of the screens, and the rule by which a screen picks its theme.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

#include <QCoro/QCoroTask>

#include "lumi/store/box.h"
#include "theme_provider.h"

namespace engine {
class AsyncView;
}

namespace lumi {

inline constexpr const char* kSettingsBoxName = "lumiprep-settings";

// Every key of the settings box. No other key is stored there.
namespace settings_key {
inline constexpr const char* isDarkMode = "isDarkMode";
inline constexpr const char* fontSize = "fontSize";
inline constexpr const char* userId = "userId";
inline constexpr const char* installDate = "installDate";
inline constexpr const char* hasCompletedOnboarding = "hasCompletedOnboarding";
inline constexpr const char* lastShownWelcomeDialogDate = "lastShownWelcomeDialogDate";
inline constexpr const char* lastCompactionTime = "lastCompactionTime";
inline constexpr const char* lastSyncTimestamp = "lastSyncTimestamp";
inline constexpr const char* lastTestSyncTimestamp = "lastTestSyncTimestamp";
inline constexpr const char* pdfZoomLevel = "pdfZoomLevel";
inline constexpr const char* pdfContainerWidth = "pdfContainerWidth";
}  // namespace settings_key

// What each key reads as when it is absent. "installDate" and "lastShownWelcomeDialogDate" are
// only tested for presence.
namespace settings_default {
inline constexpr bool isDarkMode = false;     // every reader but the root screen
inline constexpr bool isDarkModeRoot = true;  // the root screen
inline constexpr double fontSize = 19.0;
inline constexpr const char* userId = "0";  // no user recorded
inline constexpr bool hasCompletedOnboarding = false;
inline constexpr std::int64_t lastCompactionTime = 0;
inline constexpr std::int64_t lastSyncTimestamp = 0;
inline constexpr std::int64_t lastTestSyncTimestamp = 1719792000000;  // 2024-07-01T00:00:00Z
inline constexpr double pdfZoomLevel = 1.0;
inline constexpr double pdfContainerWidth = 0.7;
}  // namespace settings_default

// Typed reads with the values above. A stored value of another kind is the writer's fault and
// throws store::BoxError.
namespace settings {
bool isDarkMode(const store::Box& box);  // default false; the root reads with true itself
double fontSize(const store::Box& box);
QString userId(const store::Box& box);
bool hasInstallDate(const store::Box& box);
bool hasCompletedOnboarding(const store::Box& box);
bool hasLastShownWelcomeDialogDate(const store::Box& box);
std::int64_t lastCompactionTime(const store::Box& box);
std::int64_t lastSyncTimestamp(const store::Box& box);
std::int64_t lastTestSyncTimestamp(const store::Box& box);
double pdfZoomLevel(const store::Box& box);
double pdfContainerWidth(const store::Box& box);

// The theme of a home screen being made: the stored choice; with none stored (a first start,
// or a box wiped for another user), the root's dark default, which it stores, so that every
// screen opened later reads the same. Throws store::BoxError for a value of another kind.
bool homeIsDarkMode(store::Box& box);
}  // namespace settings

// A listener on a box that is removed when its holder ends; the box must outlive it.
class BoxListener {
  public:
    BoxListener(store::Box& box, std::function<void(const store::BoxEvent&)> listener);
    ~BoxListener();
    BoxListener(const BoxListener&) = delete;
    BoxListener& operator=(const BoxListener&) = delete;

  private:
    store::Box& box_;
    int id_;
};

// The open settings box, for modules that run after start-up. Throws store::BoxError when it
// is not open.
store::Box& settingsBox();

// The shared opener of the screens: makes sure the store is set up and opens the settings box,
// which is already open after start-up and so comes back at once.
QCoro::Task<store::Box*> _initBox();

// A screen's body drawn by the settings rule: while the opener is pending a centred progress
// indicator, when it failed "Error: " and the error, and otherwise the content built for the
// theme that "isDarkMode" (default false) chooses. The opener starts once, when the view is
// made; every redraw() reads "isDarkMode" again and builds the content anew.
class SettingsView : public QWidget {
    Q_OBJECT
  public:
    using Build = std::function<QWidget*(store::Box& settings, const ThemeData& theme)>;

    explicit SettingsView(Build build, QWidget* parent = nullptr);
    // With a pending opener of the caller's own (tests, or a screen that already holds one).
    SettingsView(QCoro::Task<store::Box*> settingsBoxFuture, Build build,
                 QWidget* parent = nullptr);

    // Builds the content again; does nothing while the opener is pending or after it failed.
    void redraw();

    // The open box once the opener is done, else null.
    store::Box* settingsBox() const { return box_; }
    // The content on display, or null while pending or failed.
    QWidget* content() const;
    engine::AsyncView* asyncView() const { return view_; }

  private:
    QWidget* buildContent();

    Build build_;
    engine::AsyncView* view_;
    store::Box* box_ = nullptr;
};

}  // namespace lumi
