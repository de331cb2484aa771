// The look of the library's linear progress bars: a bar colour on a track colour.
#pragma once

#include <QColor>
#include <QString>

namespace lumi {

// A style sheet for a QProgressBar: the chunk in bar, the track in track (or in bar at
// trackOpacity when no track is given).
inline QString progressBarStyle(const QColor& bar, double trackOpacity, QColor track = QColor()) {
    if (!track.isValid()) {
        track = bar;
        track.setAlphaF(float(trackOpacity));
    }
    return QStringLiteral(
               "QProgressBar { background-color: %1; border: none; border-radius: 0px; }"
               " QProgressBar::chunk { background-color: %2; }")
        .arg(track.name(QColor::HexArgb), bar.name(QColor::HexArgb));
}

}  // namespace lumi
