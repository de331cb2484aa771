#include "testhistory/dashboard_module.h"

#include "app_registry.h"
#include "testhistory/main_dashboard.h"

namespace lumi {

void installDashboard(AppRegistry& registry) {
    registry.setDashboard([] { return new BoxListView; });
    // The home screen's start-up chore: its counts are not used and nothing is shown.
    registry.setAttemptSync([]() -> QCoro::Task<void> {
        auto syncing = SyncManagerTest::performBackgroundSync();
        co_await std::move(syncing);
    });
}

}  // namespace lumi
