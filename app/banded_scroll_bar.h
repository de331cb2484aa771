// An upright scroll bar that draws itself in bands a few dozen rows high. The style fills the
// groove and the handle with gradients; Qt's raster painter splits a fill taller than about a
// hundred rows across its paint thread pool, and waking those threads costs several times the
// fill itself, more so on a busy machine. A band's fills stay on the painting thread. The
// pixels are the same, and the bar keeps all of its behaviour. At a fractional pixel ratio it
// draws as a plain bar; there is no sideways one, as the ends of the style's lines come out a
// shade different when cut into bands that way.
#pragma once

#include <QImage>
#include <QScrollBar>

#include <vector>

namespace lumi {

class BandedScrollBar : public QScrollBar {
    Q_OBJECT
  public:
    explicit BandedScrollBar(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    // While a band is drawn, the bar's own painting goes to the band's image.
    QPaintDevice* redirected(QPoint* offset) const override;

  private:
    struct Band {
        QRect area;
        QImage image;
    };
    std::vector<Band> bands_;
    Band* drawing_ = nullptr;
};

}  // namespace lumi
