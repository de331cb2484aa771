#include "mains/mains_parts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "engine/navigator.h"
#include "icons.h"
#include "settings_store.h"
#include "theme_provider.h"

namespace lumi::mains {
QWidget* makeSpinner() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("loadingSpinner"));
    auto* layout = new QVBoxLayout(page);
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    layout->addStretch();
    layout->addWidget(bar, 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

QScrollArea* makeScrollColumn(QVBoxLayout** column) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(12);
    scroll->setWidget(content);
    // The scroll area turns the fill on; the page's own background shows between the cards.
    content->setAutoFillBackground(false);
    *column = layout;
    return scroll;
}

bool isDarkModeNow() {
    try {
        return settings::isDarkMode(settingsBox());
    } catch (const std::exception&) {
        return false;
    }
}

TapCard::TapCard(const QString& title, const QString& icon, const ThemeData& theme, QWidget* parent)
    : QWidget(parent), title_(title) {
    setObjectName(QStringLiteral("tapCard"));
    setRole(this, role::card);
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(16);
    if (!icon.isEmpty()) {
        auto* picture = new QLabel;
        picture->setObjectName(QStringLiteral("tapCardIcon"));
        picture->setPixmap(
            icons::pixmap(icon, theme.isDark() ? QColor(Qt::white) : theme.icon, 32));
        picture->setFixedSize(32, 32);
        picture->setProperty("iconName", icon);
        row->addWidget(picture);
    }
    auto* text = new QLabel(title);
    text->setObjectName(QStringLiteral("tapCardTitle"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(themeFont(theme.fontFamily, 17, icon.isEmpty() ? 400 : 700));
    // The root's style sheet would give a plain label the root's text colour.
    text->setStyleSheet(QStringLiteral("color: %1;").arg(theme.bodyLarge.color.name()));
    row->addWidget(text, 1);
    auto* chevron = new QLabel;
    chevron->setPixmap(icons::pixmap(QStringLiteral("chevron_right"),
                                     theme.isDark() ? QColor(Qt::white) : theme.icon, 24));
    chevron->setFixedSize(24, 24);
    row->addWidget(chevron);
}

void TapCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
    }
    QWidget::mousePressEvent(event);
}

void TapCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        emit tapped();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TapCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        emit tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace lumi::mains
