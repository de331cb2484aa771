// A menu page: the title bar above a column of menu rows that scrolls.
#pragma once

#include <QString>

#include <vector>

class QWidget;

namespace lumi {

class MenuRow;
struct ThemeData;

// The page takes the rows over, and above them the header when there is one.
QWidget* makeMenuPage(const QString& title, const ThemeData& theme,
                      const std::vector<MenuRow*>& rows, QWidget* header = nullptr);

// The menu rows inside a screen's content, in row order; empty when there is no content.
std::vector<MenuRow*> menuRowsIn(const QWidget* content);

}  // namespace lumi
