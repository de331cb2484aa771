/*
 * Lays items out left to right and starts a new row when the next item would pass the right edge.
 * Items stay in insertion order in items_. One routine, place, both measures and positions them:
 * setGeometry runs it with apply true to move the items, and heightForWidth runs it with apply
 * false on a zero-height rect to learn how tall the rows would be. The minimum and preferred sizes
 * are the largest single item minimum plus the margins.
 */
#include "flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace lumi {

FlowLayout::FlowLayout(QWidget* parent, int margin, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), horizontal_(horizontalSpacing), vertical_(verticalSpacing) {
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout() {
    // The layout owns its items; takeAt(0) removes each one from the list, so the loop ends when
    // it returns nullptr on the empty list.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
    return place(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) {
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FlowLayout::place(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->widget() && item->widget()->isHidden()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        // Wraps only when the row already holds an item, so an item wider than the area still gets
        // a row to itself. For example, with the area spanning x 0 to 99, x at 60 and a width of
        // 50, 110 > 100 and the item goes to a new row.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + vertical_;
            rowHeight = 0;
        }
        if (apply) {
            item->setGeometry(QRect(QPoint(x, y), hint));
        }
        x += hint.width() + horizontal_;
        rowHeight = std::max(rowHeight, hint.height());
    }
    // Height from the top of rect to the bottom of the last row, plus the bottom margin; the top
    // margin is already inside y, which started at area.y().
    return y + rowHeight - rect.y() + contentsMargins().bottom();
}

}  // namespace lumi
