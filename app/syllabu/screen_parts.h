// Pieces the syllabus screens share: the title bar and its icon actions.
#pragma once

#include <QString>

#include <optional>

class QToolButton;
class QWidget;

namespace engine {
class AppBar;
}

namespace lumi {
struct ThemeData;
}

namespace lumi::syllabus {

// The theme's title bar with the back arrow drawn from the icon set.
engine::AppBar* makeAppBar(const QString& title, const ThemeData& theme);

// An icon action of the title bar; `name` is its object name and tooltip.
QToolButton* makeAppBarAction(const QString& icon, const QString& name, const ThemeData& theme);

// The full uid of the signed-in user, or none.
std::optional<QString> currentUid();

// A centred, indefinite progress indicator.
QWidget* makeSpinnerPage();

}  // namespace lumi::syllabus
