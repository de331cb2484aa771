// A card in the theme's card colour, painted with its own corner radius and the drop shadow of
// an elevation. A tappable card emits tapped() for a click on it (pressed and released inside
// it), or for Enter or Space while it has the focus.
#pragma once

#include <QColor>
#include <QWidget>

namespace lumi {

struct ThemeData;

class RaisedCard : public QWidget {
    Q_OBJECT
  public:
    struct Shape {
        double elevation = 1;
        int radius = 10;
    };

    explicit RaisedCard(const ThemeData& theme, QWidget* parent = nullptr);
    RaisedCard(const ThemeData& theme, Shape shape, QWidget* parent = nullptr);

    void setTappable(bool tappable);
    bool isTappable() const { return tappable_; }
    const Shape& shape() const { return shape_; }

  signals:
    void tapped();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QColor color_;
    Shape shape_;
    bool tappable_ = false;
    bool pressed_ = false;
};

}  // namespace lumi
