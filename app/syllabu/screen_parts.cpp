#include "syllabu/screen_parts.h"

#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/navigator.h"
#include "icons.h"
#include "my_app.h"
#include "theme_provider.h"

namespace lumi::syllabus {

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
