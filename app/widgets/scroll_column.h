// A list of a screen that scrolls up and down: no frame, never sideways, and the page's own
// background showing through it and through the column it holds.
#pragma once

#include <QScrollArea>

namespace lumi {

class ScrollColumn : public QScrollArea {
    Q_OBJECT
  public:
    explicit ScrollColumn(QWidget* parent = nullptr);

    // Takes the column over; it is as wide as the view and draws no background of its own.
    void setColumn(QWidget* column);
};

}  // namespace lumi
