// Pieces the syllabus screens share: the title bar and its icon actions.
#pragma once

#include <QString>

#include <optional>

#include "app_bar_parts.h"

class QToolButton;
class QWidget;

namespace engine {
class AppBar;
}

namespace lumi {
struct ThemeData;
}

namespace lumi::syllabus {

// The shared title bar and its actions, also under this folder's name.
using lumi::makeAppBar;
using lumi::makeAppBarAction;

// The full uid of the signed-in user, or none.
std::optional<QString> currentUid();

// A centred, indefinite progress indicator.
QWidget* makeSpinnerPage();

}  // namespace lumi::syllabus
