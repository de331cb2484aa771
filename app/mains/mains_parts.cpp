/*
 * Helpers the Mains screens build from: a padded scrolling column, the stored dark-mode flag, and
 * a tap card ending in a chevron.
 */
#include "mains/mains_parts.h"

#include <QLabel>
#include <QVBoxLayout>

#include <exception>

#include "icons.h"
#include "settings_store.h"
#include "theme_provider.h"
#include "widgets/card_row.h"
#include "widgets/scroll_column.h"

namespace lumi::mains {

QScrollArea* makeScrollColumn(QVBoxLayout** column) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(12);
    *column = layout;
    auto* scroll = new ScrollColumn;
    scroll->setColumn(content);
    return scroll;
}

bool isDarkModeNow() {
    try {
        // Any std::exception from the settings read counts as light mode, so building a screen
        // never fails on it.
        return settings::isDarkMode(settingsBox());
    } catch (const std::exception&) {
        return false;
    }
}

CardRow* makeTapCard(const QString& title, const QString& icon, const ThemeData& theme) {
    CardRow::Look look;
    look.iconSize = 32;
    look.titleSize = 17;
    // An empty icon marks a topic card, whose title is drawn at normal weight; paper cards get
    // bold.
    look.titleWeight = icon.isEmpty() ? 400 : 700;
    look.margins = {20, 18, 20, 18};
    look.shape = {theme.card.elevation, 12};
    auto* card = new CardRow(icon, title, theme, look);
    card->setObjectName(QStringLiteral("tapCard"));
    auto* chevron = new QLabel;
    chevron->setPixmap(icons::pixmap(QStringLiteral("chevron_right"), theme.icon, 24));
    chevron->setFixedSize(24, 24);
    card->setTrailing(chevron);
    return card;
}

}  // namespace lumi::mains
