/*
 * Wraps a QComboBox in a box it paints with rounded corners, with a down-arrow label laid over the
 * combo's right end. onChanged_ is called only when the user picks an entry (the activated
 * signal); setChoices changes the choice without calling it. Event filters on the combo and its
 * popup list close the list on back keys, repaint the box when focus changes and keep the arrow
 * placed on resize.
 */
#include "widgets/modern_dropdown.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include "icons.h"
#include "theme_provider.h"

namespace lumi {

namespace {
// Corner radius of the painted box.
constexpr int kBoxRadius = 20;
}  // namespace

ModernDropdown::ModernDropdown(QString value, QStringList items,
                               std::function<void(const QString&)> onChanged,
                               const ThemeData& theme, QWidget* parent)
    : QWidget(parent), combo_(new QComboBox(this)), onChanged_(std::move(onChanged)) {
    // Shade when idle; focusShade_ is used while the combo has focus.
    shade_ = theme.dropdown.box;
    focusShade_ = theme.dropdown.boxFocused;
    // The wrapper takes no focus; the combo inside does.
    setFocusPolicy(Qt::NoFocus);
    combo_->setFrame(false);
    setRole(combo_, role::dropdown);
    // Sized to about three characters at least, 40 px minimum, and widened by the layout.
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_->setMinimumContentsLength(3);
    combo_->setMinimumWidth(40);
    combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    combo_->setCursor(Qt::PointingHandCursor);
    combo_->installEventFilter(this);
    // The popup list is watched as well, for the back keys.
    combo_->view()->installEventFilter(this);
    // The small arrow at the end, drawn over the menu's own place for it.
    arrow_ = new QLabel(combo_);
    arrow_->setPixmap(icons::pixmap(QStringLiteral("keyboard_arrow_down"), theme.icon, 18));
    arrow_->setFixedSize(18, 18);
    // Clicks pass through the arrow to the combo under it.
    arrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 2, 8, 2);
    layout->addWidget(combo_);
    setChoices(value, items);
    // The combo loses focus after a choice, so the box returns to its idle shade before the
    // callback runs.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        const QString chosen = combo_->itemText(index);
        combo_->clearFocus();
        if (onChanged_) {
            onChanged_(chosen);
        }
    });
}

void ModernDropdown::setChoices(const QString& value, const QStringList& items) {
    updating_ = true;
    // The items are rebuilt only when the list differs.
    if (this->items() != items) {
        combo_->clear();
        combo_->addItems(items);
    }
    // A value not among the items gives index -1, and the value is then handed to setEditText.
    combo_->setCurrentIndex(combo_->findText(value));
    if (combo_->currentIndex() < 0) {
        combo_->setEditText(value);
    }
    updating_ = false;
}

QString ModernDropdown::value() const {
    return combo_->currentText();
}

QStringList ModernDropdown::items() const {
    QStringList all;
    for (int i = 0; i < combo_->count(); ++i) {
        all << combo_->itemText(i);
    }
    return all;
}

bool ModernDropdown::eventFilter(QObject* watched, QEvent* event) {
    // The screen's back keys would also reach the screen's shortcut from the open list: they
    // close the list alone.
    if (watched == combo_->view() && event->type() == QEvent::ShortcutOverride) {
        // Escape (Cancel) or Alt+Left while the list is open closes only the list; accepting the
        // override keeps the screen's shortcut from firing.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool back =
            key->matches(QKeySequence::Cancel) ||
            (key->key() == Qt::Key_Left && key->modifiers().testFlag(Qt::AltModifier));
        if (back && combo_->view()->isVisible()) {
            combo_->hidePopup();
            event->accept();
            return true;
        }
    }
    // Repaints so paintEvent picks the shade for the new focus state.
    if (watched == combo_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    if (watched == combo_ && event->type() == QEvent::Resize) {
        // Right-aligned 2 px from the combo's edge and centred vertically: a 200 × 36 combo puts
        // the arrow at (180, 9).
        arrow_->move(combo_->width() - arrow_->width() - 2,
                     (combo_->height() - arrow_->height()) / 2);
    }
    return QWidget::eventFilter(watched, event);
}

void ModernDropdown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // No outline, only the fill, over the whole widget; it is the focus shade while the combo has
    // focus.
    painter.setBrush(combo_->hasFocus() ? focusShade_ : shade_);
    painter.drawRoundedRect(rect(), kBoxRadius, kBoxRadius);
}

}  // namespace lumi
