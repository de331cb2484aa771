// An indefinite circular spinner: a turning arc of a line width in a colour. It turns only while
// it is shown.
#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace lumi {

class BusyRing : public QWidget {
    Q_OBJECT
  public:
    BusyRing(const QColor& color, int size, double lineWidth, QWidget* parent = nullptr);
    double lineWidth() const { return lineWidth_; }
    void setColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QColor color_;
    double lineWidth_;
    QTimer* timer_;
    int angle_ = 0;
};

}  // namespace lumi
