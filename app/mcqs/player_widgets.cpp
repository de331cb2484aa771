/*
 * Draws the player's small widgets by hand: chips, filled and round buttons, a spinner, and the
 * text and option cards. Each widget paints with the colours it was given at construction or
 * through its setters. Chip and FilledButton size themselves from their font metrics. Setters that
 * change that size call updateGeometry before update, so layouts give the new text room. Spinner's
 * timer runs only while the widget is shown. OptionCard keeps its mark icon and colour and
 * rebuilds the mark pixmap through drawMark whenever they, or the ink colours, change.
 * keepClearOfOverlays widens a column's right margin so its content stops short of overlays on the
 * host's right side.
 */
#include "mcqs/player_widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "icons.h"
#include "text_lines.h"
#include "theme_provider.h"

namespace lumi::mcq {

namespace {

constexpr double kChipTextPx = 14;
constexpr double kButtonTextPx = 15;
constexpr int kIconTextGap = 6;

// Multiplies the existing alpha instead of replacing it, so an already translucent colour stays
// proportionally fainter: alpha 1.0 becomes 0.38 and alpha 0.5 becomes 0.19.
QColor faded(QColor colour) {
    colour.setAlphaF(colour.alphaF() * 0.38);
    return colour;
}

}  // namespace

// --- Chip

Chip::Chip(QColor background, QColor foreground, QWidget* parent)
    : QWidget(parent), background_(background), foreground_(foreground) {
    setFont(themeFont(QString::fromLatin1(kFontFamily), kChipTextPx, 700));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Chip::setText(const QString& text) {
    // The text drives the width in sizeHint, so an unchanged text is skipped to spare a relayout
    // and a repaint.
    if (text == text_) {
        return;
    }
    text_ = text;
    // With a Fixed size policy the layout uses sizeHint as the size, so the hint must be refreshed
    // whenever the text changes.
    updateGeometry();
    update();
}

void Chip::setColours(QColor background, QColor foreground) {
    background_ = background;
    foreground_ = foreground;
    update();
}

void Chip::setIcon(const QString& iconName) {
    icon_ = iconName;
    updateGeometry();
    update();
}

QSize Chip::sizeHint() const {
    const QFontMetrics metrics(font());
    // The 24 adds 12px of padding on each side, matching the 12px inset in paintEvent. An icon
    // adds its 18px cell and the gap. For example, text 60px wide with an icon gives 60 + 24 + 18
    // + 6 = 108.
    int width = metrics.horizontalAdvance(text_) + 24;
    if (!icon_.isEmpty()) {
        width += 18 + kIconTextGap;
    }
    // Adds 14px for 7px above and below; paintEvent centres the text in the full height.
    return {width, metrics.height() + 14};
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background_);
    // A corner radius of half the height gives the chip round, pill-shaped ends.
    painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    QRect area = rect().adjusted(12, 0, -12, 0);
    if (!icon_.isEmpty()) {
        painter.setFont(icons::iconFont(18));
        painter.setPen(foreground_);
        // The glyph sits in an 18px-wide cell at the left of the padded area. The text area then
        // starts after that cell and the gap, and the text is centred in what remains.
        painter.drawText(QRect(area.left(), 0, 18, height()), Qt::AlignCenter, icons::glyph(icon_));
        area.setLeft(area.left() + 18 + kIconTextGap);
    }
    painter.setFont(font());
    painter.setPen(foreground_);
    painter.drawText(area, Qt::AlignCenter, text_);
}

// --- FilledButton

FilledButton::FilledButton(const QString& text, QColor background, QColor foreground,
                           QWidget* parent)
    : QAbstractButton(parent), background_(background), foreground_(foreground) {
    setText(text);
    // Names each button after its text (for example "button:Next") so it can be found by object
    // name.
    setObjectName(QStringLiteral("button:") + text);
    setFont(themeFont(QString::fromLatin1(kFontFamily), kButtonTextPx, 600));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize FilledButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // Adds 20px of padding on each side and 11px above and below. minimumSizeHint returns the same
    // size, so a layout never squeezes the label.
    return {metrics.horizontalAdvance(text()) + 40, metrics.height() + 22};
}

void FilledButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A disabled button draws both fill and text faded. Only an enabled, pressed button darkens,
    // by 15%.
    QColor fill = isEnabled() ? background_ : faded(background_);
    if (isEnabled() && isDown()) {
        fill = fill.darker(115);
    }
    painter.setBrush(fill);
    painter.drawRoundedRect(rect(), 12, 12);
    // The focus ring is a dotted outline inset by 3px. It uses radius 9 so it follows the fill's
    // 12px corners.
    if (hasFocus()) {
        painter.setPen(QPen(foreground_, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect().adjusted(3, 3, -3, -3), 9, 9);
    }
    painter.setPen(isEnabled() ? foreground_ : faded(foreground_));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// --- CircleButton

CircleButton::CircleButton(const QString& iconName, QColor background, QColor iconColour,
                           int diameter, QWidget* parent)
    : QAbstractButton(parent),
      iconName_(iconName),
      background_(background),
      iconColour_(iconColour),
      diameter_(diameter) {
    // A fixed square size makes drawEllipse(rect()) a circle rather than an oval.
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void CircleButton::setIconName(const QString& iconName) {
    iconName_ = iconName;
    update();
}

QSize CircleButton::sizeHint() const {
    return {diameter_, diameter_};
}

void CircleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? background_.darker(120) : background_);
    painter.drawEllipse(rect());
    // The glyph is scaled to 55% of the diameter, so the 38px header buttons get a glyph of about
    // 21px.
    painter.setFont(icons::iconFont(diameter_ * 0.55));
    painter.setPen(iconColour_);
    painter.drawText(rect(), Qt::AlignCenter, icons::glyph(iconName_));
}

// --- Spinner

Spinner::Spinner(int diameter, QWidget* parent)
    : QWidget(parent), timer_(new QTimer(this)), diameter_(diameter) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(diameter, diameter);
    // A 33ms interval is about 30 ticks a second. At 12 degrees per tick, a full turn takes 30
    // ticks, about one second.
    timer_->setInterval(33);
    connect(timer_, &QTimer::timeout, this, [this] {
        // The modulo keeps the angle within 0 to 359.
        angle_ = (angle_ + 12) % 360;
        update();
    });
}

QSize Spinner::sizeHint() const {
    return {diameter_, diameter_};
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Starting on show and stopping on hide means a hidden spinner causes no timer ticks or
    // repaints.
    timer_->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is a ninth of the diameter, at least 3px: the default 36px spinner gets 4px and
    // an 18px spinner gets 3px.
    const int pen = std::max(3, diameter_ / 9);
    painter.setPen(QPen(palette().color(QPalette::Highlight), pen, Qt::SolidLine, Qt::RoundCap));
    // The ring is inset by the pen width so the stroke, centred on the path, is not clipped at the
    // widget's edges.
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Qt arc angles are in sixteenths of a degree, with positive values counterclockwise. A
    // negated start therefore moves the 270-degree arc clockwise as angle_ grows.
    painter.drawArc(ring, -angle_ * 16, 270 * 16);
}

void OverlayHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // onResize may be left empty, and calling an empty std::function throws, so it is tested
    // first.
    if (onResize) {
        onResize();
    }
}

void OverlayHost::setGround(const QColor& ground) {
    ground_ = ground;
    update();
}

void OverlayHost::paintEvent(QPaintEvent*) {
    // The default ground is an invalid QColor, so nothing is filled and the page colour beneath
    // shows through.
    if (ground_.isValid()) {
        QPainter painter(this);
        painter.fillRect(rect(), ground_);
    }
}

QWidget* centredColumn(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // The caller adds its widgets and then a trailing stretch; the two stretches keep the content
    // vertically centred.
    column->addStretch();
    return page;
}

void keepClearOfOverlays(QWidget* column, int hostWidth, int left) {
    QLayout* layout = column ? column->layout() : nullptr;
    if (!layout) {
        return;
    }
    constexpr int kGap = 8;
    QMargins margins = layout->contentsMargins();
    // The right margin is the distance from the overlay's left edge to the host's right edge, plus
    // the gap, but never less than the left margin. Host 800 with overlay at 740 and left margin
    // 24 gives max(24, 68) = 68. With overlay at 900 it gives max(24, -92) = 24.
    const int right = std::max(margins.left(), hostWidth - left + kGap);
    // Setting margins invalidates the layout, so an unchanged value is not written again.
    if (margins.right() != right) {
        margins.setRight(right);
        layout->setContentsMargins(margins);
    }
}

// --- Cards

QString questionText(const QString& question, const QString& year, bool withYear) {
    // Both parts are HTML-escaped because the result is rich text; a "<" in a question would
    // otherwise start a tag.
    QString html = QStringLiteral("Q. ") + question.toHtmlEscaped();
    if (withYear) {
        html += QStringLiteral("<span style=\"font-size: 13px;\"> (") + year.toHtmlEscaped() +
                QStringLiteral(")</span>");
    }
    return preWrapped(html);
}

TextCard::TextCard(QWidget* parent) : QFrame(parent), label_(new QLabel(this)) {
    setRole(this, role::card);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::RichText);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setFont(themeFont(QString::fromLatin1(kFontFamily), 17));
    setRole(label_, role::bodyLarge);
    layout->addWidget(label_);
}

OptionCard::OptionCard(const QString& text, bool clickable, QWidget* parent)
    : QFrame(parent), mark_(new QLabel(this)), text_(new QLabel(this)), clickable_(clickable) {
    setRole(this, role::card);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 16, 10);
    layout->setSpacing(12);
    mark_->setFixedSize(26, 26);
    setText(text);
    // Options are plain text, so markup characters in an option show literally.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(themeFont(QString::fromLatin1(kFontFamily), 16));
    setRole(text_, role::bodyLarge);
    layout->addWidget(mark_, 0, Qt::AlignVCenter);
    layout->addWidget(text_, 1);
    // Only clickable cards take focus, show a hand cursor and start with an empty radio; other
    // cards have no mark until setMark is called.
    if (clickable_) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // An invalid colour makes drawMark fall back to ink_.
        setMark(QStringLiteral("radio_button_unchecked"), QColor());
    }
}

QString OptionCard::text() const {
    return text_->text();
}

void OptionCard::setText(const QString& text) {
    text_->setText(text);
    // The object name follows the text, so a lookup by "option:" plus the text still finds the
    // card after setText.
    setObjectName(QStringLiteral("option:") + text);
}

void OptionCard::setMark(const QString& iconName, const QColor& colour) {
    markIcon_ = iconName;
    markColour_ = colour;
    drawMark();
}

void OptionCard::setInk(const QColor& text, const QColor& checked) {
    ink_ = text;
    checkedInk_ = checked;
    // A clickable card rebuilds its radio through setChecked so a checked radio takes the new
    // checkedInk_. A non-clickable card only redraws its current mark with the new ink.
    if (clickable_) {
        setChecked(checked_);
    } else {
        drawMark();
    }
}

void OptionCard::setChecked(bool checked) {
    checked_ = checked;
    setMark(checked ? QStringLiteral("radio_button_checked")
                    : QStringLiteral("radio_button_unchecked"),
            checked ? checkedInk_ : QColor());
}

void OptionCard::drawMark() {
    // An invalid mark colour falls back to ink_, which defaults to black.
    const QColor colour = markColour_.isValid() ? markColour_ : ink_;
    mark_->setPixmap(icons::pixmap(markIcon_, colour, 26));
}

void OptionCard::mouseReleaseEvent(QMouseEvent* event) {
    // Fires only when the left button is released inside the card, so dragging off the card
    // cancels the click. Every other release goes to QFrame.
    if (clickable_ && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        emit clicked();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void OptionCard::keyPressEvent(QKeyEvent* event) {
    // Space, Return and keypad Enter activate a focused clickable card; other keys go to QFrame.
    if (clickable_ && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                       event->key() == Qt::Key_Enter)) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace lumi::mcq
