// The title bar every screen below the home screen shows, and its icon actions.
#pragma once

#include <QString>

class QToolButton;

namespace engine {
class AppBar;
}

namespace lumi {

struct ThemeData;

// The theme's title bar with the back arrow drawn from the icon set and a hand over it.
engine::AppBar* makeAppBar(const QString& title, const ThemeData& theme);

// An icon action of the title bar; `name` is its object name, tooltip and accessible name. Its
// icon fades while it is disabled.
QToolButton* makeAppBarAction(const QString& icon, const QString& name, const ThemeData& theme);

}  // namespace lumi
