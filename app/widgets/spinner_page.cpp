/*
 * Builds the loading page: a busy progress bar at most 160 px wide, centred by stretches.
 */
#include "widgets/spinner_page.h"

#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

namespace lumi {

QWidget* makeSpinnerPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("loadingSpinner"));
    auto* layout = new QVBoxLayout(page);
    auto* bar = new QProgressBar;
    // A 0..0 range makes QProgressBar show its indefinite busy animation.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    layout->addStretch();
    layout->addWidget(bar, 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

}  // namespace lumi
