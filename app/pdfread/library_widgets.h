// Pieces the reading library's pages and dialogs share: their slim scroll bars and a dialog's list
// that grows with its rows.
#pragma once

#include <QString>

#include "widgets/scroll_column.h"

namespace lumi {

struct ThemeData;

// Slim scroll bars in the theme's icon colour, for a scroll area and what it holds.

// A scroll column as tall as what it holds, up to maxHeight: a dialog's list that grows with its
// rows and scrolls once they pass the limit.
class FittedScrollArea : public ScrollColumn {
    Q_OBJECT
  public:
    FittedScrollArea(QWidget* content, const ThemeData& theme, int maxHeight = 360,
                     QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  private:
    int maxHeight_;
};

}  // namespace lumi
