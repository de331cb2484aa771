#include "widgets/scroll_column.h"

namespace lumi {

ScrollColumn::ScrollColumn(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
}

void ScrollColumn::setColumn(QWidget* column) {
    setWidget(column);
    // setWidget turns the column's own fill on.
    column->setAutoFillBackground(false);
}

}  // namespace lumi
