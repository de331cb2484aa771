// The application's start-up, run once per process by the entry.
#pragma once

#include <QCoroTask>

namespace lumiprep {

QCoro::Task<void> main();

}  // namespace lumiprep
