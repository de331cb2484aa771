#include "pdfread/library_widgets.h"

#include "theme_provider.h"

namespace lumi {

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
    : ScrollColumn(parent), maxHeight_(maxHeight) {
    setStyleSheet(scrollBarStyle(theme));
    setColumn(content);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QSize FittedScrollArea::sizeHint() const {
    const QSize content = widget() ? widget()->sizeHint() : QSize();
    return {content.width(), std::min(content.height(), maxHeight_)};
}

QSize FittedScrollArea::minimumSizeHint() const {
    return {0, std::min(sizeHint().height(), 120)};
}

}  // namespace lumi
