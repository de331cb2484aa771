// A row of a menu page (the notes' subjects and topics, the quotes' topics, the blogs): an icon
// at 24 and a title at a size of the menu's own.
#pragma once

#include "widgets/card_row.h"

namespace lumi {

class MenuRow : public CardRow {
    Q_OBJECT
  public:
    MenuRow(const QString& icon, const QString& title, double titleSize, const ThemeData& theme,
            QWidget* parent = nullptr);
};

}  // namespace lumi
