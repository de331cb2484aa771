/*
 * Builds the shared widgets of the library screens: a spinning arc whose timer runs only while it
 * is shown, and a rounded, shadowed card that can emit tapped on a click or a key. On that card it
 * builds a menu row with an icon, a wrapping title and a replaceable trailing widget. makeMenuPage
 * stacks the app bar over a scrolling column and reparents the given rows into that column.
 * menuRowsIn finds rows again by searching a widget's children.
 */
#include "notes/library_parts.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/navigator.h"
#include "icons.h"
#include "theme_provider.h"

namespace lumi::notes {

// ---- ProgressRing

ProgressRing::ProgressRing(const QColor& color, int size, double lineWidth, QWidget* parent)
    : QWidget(parent), color_(color), lineWidth_(lineWidth), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("progressRing"));
    setFixedSize(size, size);
    // Ticks every 16 ms, about 60 a second; each tick turns the arc 8 degrees, so a full turn
    // takes 45 ticks, about 0.72 s.
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, [this] {
        // The modulo keeps the angle in 0..359.
        angle_ = (angle_ + 8) % 360;
        update();
    });
}

void ProgressRing::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ProgressRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer runs only while the ring is visible, so a hidden spinner triggers no repaints.
    timer_->start();
}

void ProgressRing::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color_, lineWidth_);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The inset is half the pen width plus 1 pixel, so the round-capped stroke stays inside the
    // widget; for example, width 4 gives an inset of 3.
    const double inset = lineWidth_ / 2 + 1;
    // The box is the ring's path; the arc drawn on it spans 270 degrees, leaving a quarter gap
    // that moves as angle_ grows.
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Angles in sixteenths of a degree, clockwise from the top.
    painter.drawArc(box, (90 - angle_) * 16, -270 * 16);
}

// ---- RaisedCard

RaisedCard::RaisedCard(const ThemeData& theme, QWidget* parent)
    : QWidget(parent), color_(theme.card.color) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    // With elevation 1, the blur is 2.5 px and the shadow falls 0.5 px down.
    shadow->setBlurRadius(kElevation * 2.5);
    shadow->setOffset(0, kElevation / 2.0);
    // The shadow alpha is 140 on dark themes and 70 on light ones, so the shadow is stronger on a
    // dark background.
    shadow->setColor(QColor(0, 0, 0, theme.isDark() ? 140 : 70));
    setGraphicsEffect(shadow);
}

void RaisedCard::setTappable(bool tappable) {
    tappable_ = tappable;
    // Only tappable cards take keyboard focus, which keyPressEvent needs in order to see Enter and
    // Space.
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void RaisedCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    // The half-pixel inset keeps the antialiased edge inside the widget's rectangle.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                            kCornerRadius);
}

void RaisedCard::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // A tap fires only when the release lands inside the card, so dragging off before releasing
    // cancels it.
    if (tappable_ && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        emit tapped();
    }
}

void RaisedCard::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Activation keys are consumed here; other keys go on to QWidget as usual.
    if (tappable_ && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        emit tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- MenuRow

MenuRow::MenuRow(const QString& icon, const QString& title, double titleSize,
                 const ThemeData& theme, QWidget* parent)
    : RaisedCard(theme, parent), icon_(icon), title_(title) {
    setObjectName(QStringLiteral("menuRow"));
    // The title also serves as the accessible name for the card as a whole.
    setAccessibleName(title);
    setTappable(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(16);

    auto* iconLabel = new QLabel;
    iconLabel->setObjectName(QStringLiteral("rowIcon"));
    iconLabel->setPixmap(icons::pixmap(icon, theme.icon, 24));
    iconLabel->setFixedSize(24, 24);
    layout->addWidget(iconLabel, 0, Qt::AlignVCenter);

    titleLabel_ = new QLabel(title);
    titleLabel_->setObjectName(QStringLiteral("rowTitle"));
    titleLabel_->setWordWrap(true);
    // Plain text, so titles containing '<' or '&' are shown literally rather than as rich text.
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setFont(themeFont(theme.fontFamily, titleSize));
    QPalette palette = titleLabel_->palette();
    palette.setColor(QPalette::WindowText, theme.bodyLarge.color);
    titleLabel_->setPalette(palette);
    // Stretch 1 gives the title the spare width, keeping the icon and the trailing widget at their
    // own sizes.
    layout->addWidget(titleLabel_, 1, Qt::AlignVCenter);
}

void MenuRow::setTrailing(QWidget* widget) {
    // The constructor set a QHBoxLayout on this row, so the cast holds.
    auto* row = static_cast<QHBoxLayout*>(layout());
    if (trailing_) {
        row->removeWidget(trailing_);
        // deleteLater defers destruction of the old widget to the event loop.
        trailing_->deleteLater();
        trailing_ = nullptr;
    }
    if (widget) {
        trailing_ = widget;
        // addWidget reparents the widget to the row, which then owns it.
        row->addWidget(widget, 0, Qt::AlignVCenter);
    }
}

// ---- menu pages

QWidget* makeMenuPage(const QString& title, const ThemeData& theme,
                      const std::vector<MenuRow*>& rows, QWidget* header) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("menuPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The app bar gets no stretch, so only the scroll area grows with the page.
    layout->addWidget(makeAppBar(title, theme));

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("menuList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A transparent viewport lets the page background show behind the rows.
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget;
    auto* rows_layout = new QVBoxLayout(column);
    rows_layout->setContentsMargins(16, 16, 16, 24);
    rows_layout->setSpacing(10);
    if (header) {
        rows_layout->addWidget(header);
    }
    for (MenuRow* row : rows) {
        rows_layout->addWidget(row);
    }
    // The final stretch keeps the rows at the top when they are shorter than the view.
    rows_layout->addStretch(1);
    scroll->setWidget(column);
    // setWidget turns the column's own background on; the page's shows through instead.
    column->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    return page;
}

std::vector<MenuRow*> menuRowsIn(const QWidget* content) {
    if (!content) {
        return {};
    }
    const QList<MenuRow*> found = content->findChildren<MenuRow*>();
    // findChildren searches recursively, so rows nested inside a page's scroll column are found.
    return {found.begin(), found.end()};
}

}  // namespace lumi::notes
