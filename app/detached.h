// Work started without waiting for it.
#pragma once

#include <QCoro/QCoroTask>

namespace lumi {

// Runs task to its first wait now; it then completes on its own. A failure reaches only the
// diagnostic console, as "<what>: <error>". The task must not touch a screen after a wait
// without checking that the screen still exists.
void startDetached(QCoro::Task<void> task, const char* what);

}  // namespace lumi
