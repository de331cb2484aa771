/*
 * Shows an engine snack bar and then restyles it from the theme: the background, the text colour
 * (the caller's override or else the theme's) and the theme's font family. The new look changes
 * the bar's size, so it is resized and placed again.
 */
#include "pdfread/snack.h"

#include <QWidget>

#include "engine/snack_bar.h"
#include "theme_provider.h"

namespace lumi {

engine::SnackBar* showLibrarySnackBar(QWidget* context, const ThemeData& theme,
                                      const QString& message, int durationMs,
                                      std::optional<QColor> textColour) {
    engine::SnackBar* bar = engine::SnackBar::show(context, message, durationMs);
    const QColor text = textColour.value_or(theme.snackBar.content.color);
    bar->setStyleSheet(
        QStringLiteral("background-color: %1; color: %2; border-radius: 4px;")
            .arg(theme.snackBar.background.name(QColor::HexArgb), text.name(QColor::HexArgb)));
    QFont font = fontFor(theme.snackBar.content, bar->font());
    font.setFamily(theme.fontFamily);
    bar->setFont(font);
    // The look changes the height the bar was placed for.
    bar->adjustSize();
    // The bar keeps its x, and the gap below it is made equal to each side gap. For example, an
    // 800×600 window and a 400×48 bar give y = 600 − 48 − 200 = 352.
    if (QWidget* window = bar->parentWidget()) {
        bar->move(bar->x(),
                  window->height() - bar->height() - (window->width() - bar->width()) / 2);
    }
    return bar;
}

}  // namespace lumi
