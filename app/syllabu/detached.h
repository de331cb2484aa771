// Starting a task without waiting for it, in the syllabus screens and the home chore.
#pragma once

#include <QCoro/QCoroTask>

namespace lumi::syllabus {

// Runs the task to its first wait now; it then completes on its own. A failure reaches only the
// diagnostic console, prefixed with `what`.
void runDetached(QCoro::Task<void> task, const char* what);

}  // namespace lumi::syllabus
