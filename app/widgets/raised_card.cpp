/*
 * Paints a rounded card in the theme's card colour, with its shadow applied once at construction.
 * When tappable, a left click or Enter or Space becomes tapped(). A click counts only if the left
 * press was seen while tappable and the release lands inside the card.
 */
#include "widgets/raised_card.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "theme_provider.h"

namespace lumi {

RaisedCard::RaisedCard(const ThemeData& theme, QWidget* parent)
    : RaisedCard(theme, Shape{}, parent) {}

RaisedCard::RaisedCard(const ThemeData& theme, Shape shape, QWidget* parent)
    : QWidget(parent), color_(theme.card.color), shape_(shape) {
    applyShadow(this, theme, shape_.elevation);
}

void RaisedCard::setTappable(bool tappable) {
    tappable_ = tappable;
    // Enter and Space reach keyPressEvent only while the card has focus, so focus follows
    // tappability.
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void RaisedCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawRoundedRect(QRectF(rect()), shape_.radius, shape_.radius);
}

void RaisedCard::mousePressEvent(QMouseEvent* event) {
    if (tappable_ && event->button() == Qt::LeftButton) {
        pressed_ = true;
    }
    QWidget::mousePressEvent(event);
}

void RaisedCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = pressed_;
    // Cleared on every release, so a later release without its own press never emits.
    pressed_ = false;
    QWidget::mouseReleaseEvent(event);
    if (tappable_ && wasPressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        emit tapped();
    }
}

void RaisedCard::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // These keys emit at once and are not passed on; other keys go to QWidget.
    if (tappable_ && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        emit tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace lumi
