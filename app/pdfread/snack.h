// Snack-bar messages of the reading library in a theme given by the caller (a page's theme
// lives on its content, not on the page widget that asks).
#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QWidget;

namespace engine {
class SnackBar;
}

namespace lumi {

struct ThemeData;

// The message over context's window in the theme's snack-bar look; textColour replaces the
// theme's text colour where a message asks for another.
engine::SnackBar* showLibrarySnackBar(QWidget* context, const ThemeData& theme,
                                      const QString& message, int durationMs = 4000,
                                      std::optional<QColor> textColour = std::nullopt);

}  // namespace lumi
