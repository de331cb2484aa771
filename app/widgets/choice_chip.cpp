/*
 * A checkable button that paints itself as a rounded chip. look() gives the chosen or plain
 * colours by checked state, and a toggle triggers a repaint. The size comes from the text width
 * and a fixed height.
 */
#include "widgets/choice_chip.h"

#include <QPainter>
#include <QPainterPath>

#include "theme_provider.h"

namespace lumi {

namespace {
// Space on each side of the text.
constexpr int kPadX = 14;
constexpr int kHeight = 34;
}  // namespace

ChoiceChip::ChoiceChip(const QString& text, Look chosen, Look plain, QWidget* parent)
    : QAbstractButton(parent), chosen_(std::move(chosen)), plain_(std::move(plain)) {
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(text);
    // Fixed policy: layouts give it exactly its size hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // In the program's family like every text, whichever dialog the chip lies in.
    QFont ownFont = font();
    ownFont.setFamily(QString::fromLatin1(kFontFamily));
    setFont(ownFont);
    connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

// Example: text 50 px wide gives a 78 × 34 chip.
QSize ChoiceChip::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * kPadX, kHeight};
}

void ChoiceChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    painter.fillPath(shape, look().fill);
    // Keyboard focus shows a dotted outline in the text colour.
    if (hasFocus()) {
        painter.setPen(QPen(look().text, 1, Qt::DotLine));
        painter.drawPath(shape);
    }
    painter.setPen(look().text);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace lumi
