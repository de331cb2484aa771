// The colours the player, the results screen and the explanation viewer draw with (Material
// shades as the screens name them).
#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

namespace lumi::mcq_colour {

inline QColor rgb(QRgb argb) {
    return QColor::fromRgba(argb);
}

inline constexpr QRgb blue = 0xFF2196F3;
inline constexpr QRgb blue800 = 0xFF1565C0;
inline constexpr QRgb green = 0xFF4CAF50;  // shade 500
inline constexpr QRgb green400 = 0xFF66BB6A;
inline constexpr QRgb green700 = 0xFF388E3C;
inline constexpr QRgb green800 = 0xFF2E7D32;
inline constexpr QRgb red = 0xFFF44336;
inline constexpr QRgb red800 = 0xFFC62828;
inline constexpr QRgb redAccent200 = 0xFFFF5252;
inline constexpr QRgb amber = 0xFFFFC107;
inline constexpr QRgb amber300 = 0xFFFFD54F;
inline constexpr QRgb yellow800 = 0xFFF9A825;
inline constexpr QRgb orange = 0xFFFF9800;
inline constexpr QRgb grey200 = 0xFFEEEEEE;
inline constexpr QRgb grey300 = 0xFFE0E0E0;
inline constexpr QRgb grey600 = 0xFF757575;
inline constexpr QRgb grey800 = 0xFF424242;
inline constexpr QRgb white = 0xFFFFFFFF;
inline constexpr QRgb black = 0xFF000000;
inline constexpr QRgb black87 = 0xDD000000;
inline constexpr QRgb halfBlack = 0x80000000;

inline double relativeLight(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Black or white, whichever stands out more from every one of the fills behind a label (white
// on the middle greens and reds reads at under 3.5:1).
inline QColor inkOn(const QColor& fill, const QColor& otherFill = QColor()) {
    double onWhite = 1.05 / (relativeLight(fill) + 0.05);
    double onBlack = (relativeLight(fill) + 0.05) / 0.05;
    if (otherFill.isValid()) {
        onWhite = std::min(onWhite, 1.05 / (relativeLight(otherFill) + 0.05));
        onBlack = std::min(onBlack, (relativeLight(otherFill) + 0.05) / 0.05);
    }
    return onWhite >= onBlack ? rgb(white) : rgb(black);
}
// The explanation viewer's opaque page.
inline constexpr QRgb explanationDark = 0xFF121212;
inline constexpr QRgb explanationLight = 0xFFCED0D2;

}  // namespace lumi::mcq_colour
