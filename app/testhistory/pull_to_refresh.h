// The dashboard's pull-to-refresh on a desktop: dragging the list down past its top with the
// mouse, or scrolling up past its top with a wheel or touchpad, brings a ring down from the top;
// pulled far enough, it runs the refresh and keeps turning until the refresh has ended.
#pragma once

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

#include <QCoro/QCoroTask>

class QScrollArea;
class QTimer;

namespace lumi {

struct ThemeData;

// The ring: a disc in the card colour with an arc of the pull, turning while it refreshes.
class RefreshIndicator : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSize = 40;

    RefreshIndicator(const ThemeData& theme, QWidget* parent);
    // How far it is pulled, 0 to 1; the arc grows with it.
    void setPull(double pull);
    void setTurning(bool turning);
    bool isTurning() const { return turning_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor disc_;
    QColor arc_;
    QTimer* timer_;
    double pull_ = 0;
    bool turning_ = false;
    int angle_ = 0;
};

class PullToRefresh : public QObject {
    Q_OBJECT
  public:
    // The pull, in pixels of drag or of scroll past the top, that starts the refresh.
    static constexpr int kTriggerPixels = 80;
    // A wheel notch (120 of its units) as pixels of pull.
    static constexpr int kPixelsPerNotch = 40;
    // Scrolling past the top that stops for this long lets the ring go back.
    static constexpr int kWheelPauseMs = 400;

    // Watches area, which must outlive nothing: this object is its child. refresh is waited for.
    PullToRefresh(QScrollArea* area, std::function<QCoro::Task<>()> refresh,
                  const ThemeData& theme);

    RefreshIndicator* indicator() const { return indicator_; }
    bool isRefreshing() const { return refreshing_; }

  signals:
    // A refresh started here has ended.
    void refreshed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool atTop() const;
    bool inside(QObject* watched) const;
    void pullBy(int pixels);
    void setPull(int pixels);
    void release();
    QCoro::Task<> run();

    QScrollArea* area_;
    std::function<QCoro::Task<>()> refresh_;
    RefreshIndicator* indicator_;
    QTimer* wheelPause_;
    bool dragging_ = false;
    QPoint dragStart_;
    int pulled_ = 0;
    bool refreshing_ = false;
};

}  // namespace lumi
