/*
 * Draws a dialog as a child widget laid over its screen: the dialog itself paints a dim barrier
 * across the whole screen, and a hand-placed card in its centre holds a column of title, any
 * content, and an action row. The constructor builds that column with the action row as its last
 * item, and setContent and the action adders slot widgets around it. resizeEvent computes the
 * card's size and position, and the event filter and showEvent keep the barrier matched to the
 * screen's rect. Back keys are caught both as shortcut overrides and as key presses and routed to
 * back(), while taps outside the card are judged by barrierDismissible_.
 */
#include "pdfread/library_dialog.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "theme_provider.h"

namespace lumi {
namespace {

// The card is at most 560 and at least 280 wide, and keeps a 40-pixel margin to each screen edge
// where room allows.
constexpr int kCardMaxWidth = 560;
constexpr int kCardMinWidth = 280;
constexpr int kScreenMargin = 40;

// Escape counts with any modifiers, but Left counts only with Alt and no other modifier.
bool isBackKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Escape ||
           (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier);
}

}  // namespace

LibraryDialog::LibraryDialog(QWidget* screen, const ThemeData& theme, const QString& title)
    : QDialog(screen),
      screen_(screen),
      card_(new QFrame(this)),
      column_(new QVBoxLayout(card_)),
      title_(new QLabel(title, card_)),
      actions_(new QHBoxLayout) {
    // A part of the screen rather than a window, so the barrier takes the taps beside the card.
    setWindowFlags(Qt::Widget);
    setObjectName(QStringLiteral("libraryDialog"));
    setWindowTitle(title);
    applyTheme(this, theme);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_StyledBackground);
    // The barrier is black at alpha 138 of 255; the card's colour, radius and text colour come
    // from the theme, and the disabled-button colour is picked by whether the theme is dark.
    setStyleSheet(styleSheetFor(theme) +
                  QStringLiteral("\nlumi--LibraryDialog { background-color: rgba(0, 0, 0, 138); }"
                                 "\nQFrame#dialogCard { background-color: %1; "
                                 "border-radius: %2px; }"
                                 "\nQFrame#dialogCard QLabel { color: %3; }"
                                 // A button that cannot be pressed now must look it.
                                 "\nQFrame#dialogCard QPushButton:disabled { color: %4; }")
                      .arg(theme.dialog.background.name(QColor::HexArgb))
                      .arg(theme.dialog.radius)
                      .arg(theme.dialog.content.color.name(QColor::HexArgb))
                      .arg(theme.isDark() ? QStringLiteral("rgba(255, 255, 255, 97)")
                                          : QStringLiteral("rgba(0, 0, 0, 97)")));

    card_->setObjectName(QStringLiteral("dialogCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    column_->setContentsMargins(24, 24, 24, 12);
    column_->setSpacing(16);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    title_->setFont(fontFor(theme.dialog.title, font()));
    title_->setWordWrap(true);
    column_->addWidget(title_);
    actions_->setSpacing(4);
    actions_->addStretch();
    column_->addLayout(actions_);

    setFocusPolicy(Qt::StrongFocus);
    // The filter lets the dialog follow every later resize of the screen.
    screen_->installEventFilter(this);
    setGeometry(screen_->rect());
}

QLabel* LibraryDialog::setText(const QString& text) {
    auto* body = new QLabel(text);
    body->setObjectName(QStringLiteral("dialogText"));
    body->setFont(fontFor(themeOf(this).dialog.content, font()));
    body->setWordWrap(true);
    setContent(body);
    return body;
}

void LibraryDialog::setContent(QWidget* content) {
    // The action row is always the column's last item, so count() - 1 puts new content just above
    // it and below anything added before.
    column_->insertWidget(column_->count() - 1, content);
    if (isVisible()) {
        // A null event tells resizeEvent to skip the base handler and only place the card again;
        // while hidden, showEvent does the placing.
        resizeEvent(nullptr);
    }
}

QPushButton* LibraryDialog::addButton(const QString& text) {
    auto* button = new QPushButton(text, card_);
    button->setObjectName(QStringLiteral("dialogButton:") + text);
    // With auto-default off, no action button becomes the default button merely by taking focus.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    setRole(button, role::textButton);
    actions_->addWidget(button);
    return button;
}

void LibraryDialog::addLeadingAction(QWidget* widget) {
    // leading_ counts widgets already inserted, so they keep their order at the front: the first
    // goes to 0 and the second to 1, all before the stretch and the buttons.
    actions_->insertWidget(leading_++, widget);
}

bool LibraryDialog::event(QEvent* event) {
    // The navigator's own back shortcuts would otherwise pop the screen under the dialog.
    if (event->type() == QEvent::ShortcutOverride && isBackKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

void LibraryDialog::keyPressEvent(QKeyEvent* event) {
    if (isBackKey(event)) {
        back();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LibraryDialog::back() {
    // A back action wins over the barrier setting; with neither, back keys do nothing.
    if (backAction_) {
        backAction_();
    } else if (barrierDismissible_) {
        reject();
    }
}

void LibraryDialog::resizeEvent(QResizeEvent* event) {
    if (event) {
        QDialog::resizeEvent(event);
    }
    // Placed by hand: wrapped text needs the card's width before its height is known.
    const int width = std::clamp(this->width() - 2 * kScreenMargin, kCardMinWidth, kCardMaxWidth);
    const int wanted = column_->hasHeightForWidth() ? column_->heightForWidth(width)
                                                    : column_->sizeHint().height();
    // The card takes its wanted height but at most the screen's height minus 80, and that cap is
    // never below 120: on a 600-high screen the limit is 520, on a 150-high one 120.
    const int height = std::min(wanted, std::max(120, this->height() - 2 * kScreenMargin));
    // Centred on both axes; when the card is wider than the screen its x is negative and it
    // overhangs both sides equally.
    card_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void LibraryDialog::mousePressEvent(QMouseEvent* event) {
    // The card is a child of the dialog, so its geometry and the click position share the dialog's
    // coordinates.
    if (!card_->geometry().contains(event->position().toPoint())) {
        if (barrierDismissible_) {
            reject();
        }
        return;
    }
    QDialog::mousePressEvent(event);
}

bool LibraryDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == screen_ && event->type() == QEvent::Resize) {
        setGeometry(screen_->rect());
    }
    return QDialog::eventFilter(watched, event);
}

void LibraryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The geometry is set again at show time, then the card is placed for the current content,
    // raised above the screen's other children and focused so back keys reach it.
    setGeometry(screen_->rect());
    resizeEvent(nullptr);
    raise();
    setFocus();
}

}  // namespace lumi
