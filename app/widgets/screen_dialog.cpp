/*
 * Builds a dialog that is a child widget covering its screen: a translucent barrier from the
 * stylesheet, and a centred card holding a wrapped title, text and a row of buttons. The dialog's
 * geometry follows the screen through an event filter and is set again on each show. Each resize
 * then places the card by hand. A press outside the card rejects the dialog.
 */
#include "widgets/screen_dialog.h"

#include <QEvent>
#include <QResizeEvent>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "theme_provider.h"

namespace lumi {

namespace {

constexpr int kCardMaxWidth = 560;
constexpr int kCardMinWidth = 280;
constexpr int kScreenMargin = 40;

}  // namespace

ScreenDialog::ScreenDialog(QWidget* screen, const ThemeData& theme, const QString& title,
                           const QString& text)
    : QDialog(screen), screen_(screen), card_(new QFrame(this)), buttons_(new QHBoxLayout) {
    // A part of the screen, not a window of its own, so that the barrier can take the taps
    // beside the card.
    setWindowFlags(Qt::Widget);
    setObjectName(QStringLiteral("screenDialog"));
    setWindowTitle(title);
    applyTheme(this, theme);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_StyledBackground);
    // The widget's own rule wins over the theme's plain "QDialog" background. It is picked by a
    // property, not the object name, which callers rename to find their dialog.
    setProperty("screenDialogBarrier", true);
    setStyleSheet(styleSheetFor(theme) +
                  QStringLiteral("\nQDialog[screenDialogBarrier=\"true\"] "
                                 "{ background-color: rgba(0, 0, 0, 138); }"
                                 "\nQFrame#dialogCard { background-color: %1; "
                                 "border-radius: %2px; }")
                      .arg(theme.dialog.background.name(QColor::HexArgb))
                      .arg(theme.dialog.radius));

    card_->setObjectName(QStringLiteral("dialogCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(24, 24, 24, 12);
    column->setSpacing(16);
    auto* heading = new QLabel(title, card_);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setFont(fontFor(theme.dialog.title, font()));
    heading->setWordWrap(true);
    auto* body = new QLabel(text, card_);
    body->setObjectName(QStringLiteral("dialogText"));
    body->setFont(fontFor(theme.dialog.content, font()));
    body->setWordWrap(true);
    column->addWidget(heading);
    column->addWidget(body);
    buttons_->setSpacing(4);
    // The stretch comes first, so every button added later sits at the right end.
    buttons_->addStretch();
    column->addLayout(buttons_);

    setFocusPolicy(Qt::StrongFocus);
    // Filtering the screen's events lets eventFilter follow its resizes.
    screen_->installEventFilter(this);
    setGeometry(screen_->rect());
}

QPushButton* ScreenDialog::addButton(const QString& text) {
    auto* button = new QPushButton(text, card_);
    button->setObjectName(QStringLiteral("dialogButton:") + text);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    setRole(button, role::textButton);
    buttons_->addWidget(button);
    return button;
}

void ScreenDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Placed by hand: the wrapped text needs the card's width before its height is known.
    const int width = std::clamp(this->width() - 2 * kScreenMargin, kCardMinWidth, kCardMaxWidth);
    QLayout* column = card_->layout();
    // heightForWidth counts the wrapped labels' lines at that width; sizeHint is the fallback when
    // the layout has none.
    const int height =
        column->hasHeightForWidth() ? column->heightForWidth(width) : column->sizeHint().height();
    card_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void ScreenDialog::mousePressEvent(QMouseEvent* event) {
    // The press position and the card's geometry are both in dialog coordinates, since the card is
    // a direct child.
    if (!card_->geometry().contains(event->position().toPoint())) {
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

bool ScreenDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == screen_ && event->type() == QEvent::Resize) {
        // Keeping the dialog equal to the screen's rect triggers resizeEvent, which recentres the
        // card.
        setGeometry(screen_->rect());
    }
    return QDialog::eventFilter(watched, event);
}

void ScreenDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // raise puts the barrier above the screen's other children, and setFocus lets the dialog take
    // keys such as Esc.
    setGeometry(screen_->rect());
    raise();
    setFocus();
}

}  // namespace lumi
