#include "widgets/menu_row.h"

namespace lumi {

// A CardRow with the default look except for its title size.
MenuRow::MenuRow(const QString& icon, const QString& title, double titleSize,
                 const ThemeData& theme, QWidget* parent)
    : CardRow(icon, title, theme, Look{.titleSize = titleSize}, parent) {
    // Object name "menuRow".
    setObjectName(QStringLiteral("menuRow"));
}

}  // namespace lumi
