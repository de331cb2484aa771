// The mobile store's in-app update check. The desktop has no such service: the first request
// fails at once and the check ends quietly.
#pragma once

#include <QCoro/QCoroTask>

namespace lumi {

class InAppUpdateManager {
  public:
    // Asks for the update information; when an update is available, starts a flexible update
    // and completes it once it has finished. Never fails.
    static QCoro::Task<> checkForUpdate();
};

}  // namespace lumi
