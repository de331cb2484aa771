/*
 * Builds the themed title bar and its icon buttons, with 24 px icons drawn in the title bar's icon
 * colour from the theme.
 */
#include "widgets/app_bar.h"

#include <QToolButton>

#include "engine/navigator.h"
#include "icons.h"
#include "theme_provider.h"

namespace lumi {

engine::AppBar* makeAppBar(const QString& title, const ThemeData& theme) {
    auto* bar = new engine::AppBar(title);
    // A fixed 56 px height.
    bar->setFixedHeight(56);
    // The back button is restyled only when it is a QToolButton; any other kind is left as it is.
    if (auto* back = qobject_cast<QToolButton*>(bar->backButton())) {
        back->setIcon(icons::icon(QStringLiteral("arrow_back"), theme.appBar.icon, 24));
        back->setIconSize(QSize(24, 24));
        back->setToolButtonStyle(Qt::ToolButtonIconOnly);
        back->setCursor(Qt::PointingHandCursor);
    }
    return bar;
}

// The same name serves as object name, tooltip and accessible name; the role is set for the
// theme's styling.
QToolButton* makeAppBarAction(const QString& icon, const QString& name, const ThemeData& theme) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setIcon(icons::icon(icon, theme.appBar.icon, 24));
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    setRole(button, role::appBarButton);
    return button;
}

}  // namespace lumi
