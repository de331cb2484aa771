#include "syllabu/syllabus_module.h"

#include "app_registry.h"
#include "syllabu/syllabus_screen.h"
#include "syllabu/sync_manager.h"

namespace lumi {

void installSyllabus(AppRegistry& registry) {
    registry.addTile(QStringLiteral("Syllabus"), [] { return new syllabus::SyllabusScreen; });
    // The home screen's start-up chore: its result is not used and nothing is shown.
    registry.setSyllabusSync([](QString uid) -> QCoro::Task<void> {
        auto running = syllabus::SyncManager::syncProgressSilently(std::move(uid));
        co_await std::move(running);
    });
}

}  // namespace lumi
