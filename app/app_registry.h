// What feature modules plug into screens they do not own: the screen each home tile pushes, the
// dashboard behind the home app bar's chart icon, and the home screen's start-up chores that live
// in feature modules. The root builds one registry; each module's installer (app_modules.cpp)
// fills it once at start; the screens receive it and only read it.
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <vector>

#include <QCoro/QCoroTask>

class QWidget;

namespace lumi {

class AppRegistry {
  public:
    // Makes a new screen; whoever pushes it owns it. Screens read the theme and the settings
    // themselves when they are built.
    using ScreenFactory = std::function<QWidget*()>;

    // The background attempt sync of the home start-up (result unused, nothing shown).
    using SyncChore = std::function<QCoro::Task<void>()>;
    // The silent syllabus sync of the home start-up, for the signed-in user's full uid.
    using UserSyncChore = std::function<QCoro::Task<void>(QString uid)>;
    // Work the home screen starts a while after it is shown, away from its first frames: what a
    // module's screens would otherwise prepare when they open (started, not waited for).
    using IdleChore = std::function<void()>;

    // One factory per tile title, as the home grid names the tile ("Prelims PYQ"). Adding a title
    // again replaces the earlier factory.
    void addTile(const QString& title, ScreenFactory factory);
    // Empty when no module registered the title: the tile then does nothing.
    ScreenFactory tile(const QString& title) const;
    bool hasTile(const QString& title) const;

    void setDashboard(ScreenFactory factory) { dashboard_ = std::move(factory); }
    const ScreenFactory& dashboard() const { return dashboard_; }

    void setAttemptSync(SyncChore chore) { attemptSync_ = std::move(chore); }
    const SyncChore& attemptSync() const { return attemptSync_; }

    void setSyllabusSync(UserSyncChore chore) { syllabusSync_ = std::move(chore); }
    const UserSyncChore& syllabusSync() const { return syllabusSync_; }

    void addIdleChore(IdleChore chore) { idleChores_.push_back(std::move(chore)); }
    const std::vector<IdleChore>& idleChores() const { return idleChores_; }

  private:
    std::map<QString, ScreenFactory> tiles_;
    ScreenFactory dashboard_;
    SyncChore attemptSync_;
    UserSyncChore syllabusSync_;
    std::vector<IdleChore> idleChores_;
};

// Every feature module's installer, one line each, in app_modules.cpp.
void installAppModules(AppRegistry& registry);

}  // namespace lumi
