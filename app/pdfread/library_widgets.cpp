/*
 * Gives a scroll column its content's preferred height, capped at maxHeight_, so a short list fits
 * exactly and a long one scrolls.
 */
#include "pdfread/library_widgets.h"

#include "theme_provider.h"

namespace lumi {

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
    // The minimum is the hinted height up to 120, letting the card squeeze the list no lower than
    // that.
    return {0, std::min(sizeHint().height(), 120)};
}

}  // namespace lumi
