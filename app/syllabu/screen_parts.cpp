#include "syllabu/screen_parts.h"

#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/navigator.h"
#include "icons.h"
#include "my_app.h"
#include "theme_provider.h"

namespace lumi::syllabus {

engine::AppBar* makeAppBar(const QString& title, const ThemeData& theme) {
    auto* bar = new engine::AppBar(title);
    bar->setFixedHeight(56);
    if (auto* back = qobject_cast<QToolButton*>(bar->backButton())) {
        back->setIcon(icons::icon(QStringLiteral("arrow_back"), theme.appBar.icon, 24));
        back->setIconSize(QSize(24, 24));
        back->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    return bar;
}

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

std::optional<QString> currentUid() {
    const std::optional<auth::User> user =
        rootAuth().currentUser ? rootAuth().currentUser() : std::nullopt;
    if (!user) {
        return std::nullopt;
    }
    return QString::fromStdString(user->uid);
}

QWidget* makeSpinnerPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("loadingSpinner"));
    auto* layout = new QVBoxLayout(page);
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    layout->addStretch();
    layout->addWidget(bar, 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

}  // namespace lumi::syllabus
