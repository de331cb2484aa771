/*
 * Draws one home tile and turns pointer and key input into activated(). The constructor sets
 * focus, hover tracking and the themed shadow. paintEvent shades the card by pressed or hover
 * state, then centres the icon and title together as one block and adds a ring while focused. The
 * mouse handlers track a press so that only a completed left click inside the card activates it.
 * setDark reapplies the shadow and repaints.
 */
#include "home_tile.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "icons.h"
#include "theme_provider.h"

namespace lumi {

Section::Section(const QString& title, const QString& iconName, bool isDark, QWidget* parent)
    : QWidget(parent), title_(title), iconName_(iconName), isDark_(isDark) {
    setObjectName("section:" + title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Without WA_Hover the widget gets no repaint on enter and leave, so the underMouse() shading
    // in paintEvent would lag behind the pointer.
    setAttribute(Qt::WA_Hover);
    setMinimumSize(80, 60);
    applyCardShadow(this, themeFor(isDark_));
}

void Section::setDark(bool isDark) {
    isDark_ = isDark;
    applyCardShadow(this, themeFor(isDark_));
    update();
}

void Section::paintEvent(QPaintEvent*) {
    const ThemeData& theme = themeFor(isDark_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor card = theme.card.color;
    // A press wins over hover. Dark cards lighten and light cards darken, so the feedback shows
    // against either theme.
    if (pressed_) {
        card = isDark_ ? card.lighter(130) : card.darker(108);
    } else if (underMouse()) {
        card = isDark_ ? card.lighter(115) : card.darker(103);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(card);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    const QColor iconColour = theme.tile.icon;
    const QColor textColour = theme.tile.title;
    // The icon is a third of the height, clamped to 24..48: a 90 px tile gives 30, and a 60 px
    // tile gives 24.
    const int iconSize = qBound(24, height() / 3, 48);
    QFont titleFont = themeFont(theme.fontFamily, qBound(13.0, height() / 9.0, 17.0), 700);
    const QFontMetrics metrics(titleFont);
    const int gap = 8;
    // The icon, gap and text line form one block centred vertically: at height 120 the icon is 40,
    // so with a 20 px line the block is 68 and top is 26.
    const int block = iconSize + gap + metrics.height();
    const int top = (height() - block) / 2;
    p.drawPixmap(QRect((width() - iconSize) / 2, top, iconSize, iconSize),
                 icons::pixmap(iconName_, iconColour, iconSize));
    p.setPen(textColour);
    p.setFont(titleFont);
    // The 4 px inset on each side is matched by the elide width, so a long title ends in an
    // ellipsis instead of being clipped.
    p.drawText(QRect(4, top + iconSize + gap, width() - 8, metrics.height()), Qt::AlignCenter,
               metrics.elidedText(title_, Qt::ElideRight, width() - 8));
    if (hasFocus()) {
        p.setPen(QPen(theme.colorScheme.secondary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
}

void Section::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    }
}

void Section::mouseReleaseEvent(QMouseEvent* event) {
    // The press flag is cleared on every release. Activation needs a press that began on this tile
    // and a release still inside it, so dragging off the card cancels the tap.
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        emit activated();
    }
}

void Section::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        emit activated();
        return;
    }
    // Other keys go to QWidget, so Tab focus movement keeps working.
    QWidget::keyPressEvent(event);
}

}  // namespace lumi
