#include "testhistory/dashboard_module.h"

#include "app_registry.h"
#include "box_setup.h"
#include "lumi/store/store.h"
#include "mcqs/tests_store_index.h"
#include "testhistory/main_dashboard.h"

namespace lumi {

void installDashboard(AppRegistry& registry) {
    registry.setDashboard([] { return new BoxListView; });
    // The home screen's start-up chore: its counts are not used and nothing is shown.
    registry.setAttemptSync([]() -> QCoro::Task<void> {
        // Scoring needs the question lookups (the attempts this sync brings down, and the
        // candidate's next test): they are made on the pool meanwhile, after the first frame.
        store::Store& store = store::Store::instance();
        if (store.isBoxOpen(box_name::tests)) {
            TestsStoreIndex::prepare(store.box(box_name::tests));
        }
        auto syncing = SyncManagerTest::performBackgroundSync();
        co_await std::move(syncing);
    });
}

}  // namespace lumi
