// What the syllabus screens share beyond the common widgets: the signed-in user's uid.
#pragma once

#include <QString>

#include <optional>

namespace lumi::syllabus {

// The full uid of the signed-in user, or none.
std::optional<QString> currentUid();

}  // namespace lumi::syllabus
