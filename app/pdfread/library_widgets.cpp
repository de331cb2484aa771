#include "pdfread/library_widgets.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_bar_parts.h"
#include "engine/navigator.h"
#include "icons.h"
#include "theme_provider.h"

namespace lumi {

engine::AppBar* libraryAppBar(const QString& title, const ThemeData& theme) {
    engine::AppBar* appBar = makeAppBar(title, theme);
    appBar->setObjectName(QStringLiteral("libraryAppBar"));
    if (QWidget* back = appBar->backButton()) {
        back->setCursor(Qt::PointingHandCursor);
    }
    return appBar;
}

QToolButton* appBarIconButton(const QString& icon, const QString& tooltip, const ThemeData& theme) {
    QToolButton* button = makeAppBarAction(icon, tooltip, theme);
    QColor faded = theme.appBar.icon;
    faded.setAlphaF(0.38f);
    QIcon picture;
    picture.addPixmap(icons::pixmap(icon, theme.appBar.icon, 24), QIcon::Normal);
    picture.addPixmap(icons::pixmap(icon, faded, 24), QIcon::Disabled);
    button->setIcon(picture);
    button->setAutoRaise(true);
    return button;
}

QString scrollBarStyle(const ThemeData& theme) {
    QColor handle = theme.icon;
    handle.setAlphaF(0.45f);
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
               " QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }"
               " QScrollBar::handle { background: %1; border-radius: 4px; margin: 2px; }"
               " QScrollBar::handle:vertical { min-height: 32px; }"
               " QScrollBar::handle:horizontal { min-width: 32px; }"
               " QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
               " QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(handle.name(QColor::HexArgb));
}

FittedScrollArea::FittedScrollArea(QWidget* content, const ThemeData& theme, int maxHeight,
                                   QWidget* parent)
    : QScrollArea(parent), maxHeight_(maxHeight) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(scrollBarStyle(theme));
    setWidget(content);
    content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QSize FittedScrollArea::sizeHint() const {
    const QSize content = widget() ? widget()->sizeHint() : QSize();
    return {content.width(), std::min(content.height(), maxHeight_)};
}

QSize FittedScrollArea::minimumSizeHint() const {
    return {0, std::min(sizeHint().height(), 120)};
}

QWidget* librarySpinner() {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("librarySpinner"));
    auto* layout = new QVBoxLayout(holder);
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    layout->addStretch();
    layout->addWidget(bar, 0, Qt::AlignCenter);
    layout->addStretch();
    return holder;
}

void styleCard(QFrame* card, const ThemeData& theme, double elevation, int radius) {
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border-radius: %3px; }")
                            .arg(card->objectName(), theme.card.color.name(QColor::HexArgb))
                            .arg(radius));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(elevation * 2.5);
    shadow->setOffset(0, elevation / 2.0);
    shadow->setColor(QColor(0, 0, 0, theme.isDark() ? 140 : 70));
    card->setGraphicsEffect(shadow);
}

ListRowCard::ListRowCard(const QString& icon, const QString& title, const ThemeData& theme,
                         double titleSize, QWidget* parent)
    : QFrame(parent), icon_(icon), title_(title) {
    setObjectName(QStringLiteral("listRowCard"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(32);
    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("listRowIcon"));
    picture->setPixmap(icons::pixmap(icon, theme.icon, 24));
    picture->setFixedSize(24, 24);
    auto* text = new QLabel(title);
    text->setObjectName(QStringLiteral("listRowTitle"));
    text->setWordWrap(true);
    TextStyle style = theme.bodyLarge;
    style.size = titleSize;
    text->setFont(fontFor(style, text->font()));
    text->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                            .arg(theme.bodyLarge.color.name(QColor::HexArgb)));
    row->addWidget(picture);
    row->addWidget(text, 1);
}

void ListRowCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void ListRowCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace lumi
