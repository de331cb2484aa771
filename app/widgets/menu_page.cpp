/*
 * Builds a menu page: the title bar above a scrolling column that holds an optional header and the
 * given rows. The rows are reparented into the column and pushed to the top by a trailing stretch.
 */
#include "widgets/menu_page.h"

#include <QVBoxLayout>
#include <QWidget>

#include "engine/navigator.h"
#include "widgets/app_bar.h"
#include "widgets/menu_row.h"
#include "widgets/scroll_column.h"

namespace lumi {

QWidget* makeMenuPage(const QString& title, const ThemeData& theme,
                      const std::vector<MenuRow*>& rows, QWidget* header) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("menuPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The title bar is fixed at the top, outside the scrolling area.
    layout->addWidget(makeAppBar(title, theme));

    auto* column = new QWidget;
    auto* rowsLayout = new QVBoxLayout(column);
    rowsLayout->setContentsMargins(16, 16, 16, 24);
    rowsLayout->setSpacing(10);
    // The header, when given, comes before the first row.
    if (header) {
        rowsLayout->addWidget(header);
    }
    for (MenuRow* row : rows) {
        rowsLayout->addWidget(row);
    }
    // The stretch keeps short lists at the top instead of spreading them out.
    rowsLayout->addStretch(1);
    auto* scroll = new ScrollColumn;
    scroll->setColumn(column);
    scroll->setObjectName(QStringLiteral("menuList"));
    layout->addWidget(scroll, 1);
    return page;
}

std::vector<MenuRow*> menuRowsIn(const QWidget* content) {
    if (!content) {
        return {};
    }
    // findChildren searches all descendants, so rows nested inside other widgets are found too.
    const QList<MenuRow*> found = content->findChildren<MenuRow*>();
    return {found.begin(), found.end()};
}

}  // namespace lumi
