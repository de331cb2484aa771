// Pieces the Mains screens share: their cards, a scrolling column and the theme switch's value.
#pragma once

#include <QString>

class QScrollArea;
class QVBoxLayout;

namespace lumi {
class CardRow;
struct ThemeData;
}  // namespace lumi

namespace lumi::mains {

// A vertical list of widgets that scrolls; add to column() and end with a stretch.
QScrollArea* makeScrollColumn(QVBoxLayout** column);

// "isDarkMode" of the settings store that start-up opened; false when absent, and when the
// store is not open or holds another kind of value there.
bool isDarkModeNow();

// A card of the papers (with an icon, its title in bold) or of the topics (no icon), ending in a
// chevron; named "tapCard".
CardRow* makeTapCard(const QString& title, const QString& icon, const ThemeData& theme);

}  // namespace lumi::mains
