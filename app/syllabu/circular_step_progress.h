// The progress ring of the syllabus screens: a ring of stroke 5 on a light grey track, red below
// 0.4, blue up to below 1.0, green at 1.0 with a green check mark of half the size in the middle.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace lumi::syllabus {

namespace ring {
inline constexpr QRgb kTrack = 0xFFE0E0E0;
inline constexpr QRgb kRed = 0xFFF44336;
inline constexpr QRgb kBlue = 0xFF2196F3;
inline constexpr QRgb kGreen = 0xFF4CAF50;
inline constexpr double kStroke = 5.0;
}  // namespace ring

class CircularStepProgress : public QWidget {
    Q_OBJECT
  public:
    CircularStepProgress(double progress, double size, QWidget* parent = nullptr);

    double progress() const { return progress_; }
    void setProgress(double progress);

    // What the ring shows for a progress value.
    static QColor colorFor(double progress);
    static bool checkFor(double progress) { return progress >= 1.0; }

    QColor color() const { return color_; }
    bool showsCheck() const { return !check_.isNull(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double progress_ = 0;
    double size_;
    QColor color_;
    QPixmap check_;
};

}  // namespace lumi::syllabus
