// A check box in the theme's colours: an outlined square, filled with the primary colour and
// carrying a check mark when ticked, and its text (if any) beside it in the widget's text colour.
// Qt's own box stays white in the dark theme. Used by the syllabus sheet and the month dialog.
#pragma once

#include <QCheckBox>
#include <QColor>

#include "theme_provider.h"

namespace lumi {

class ThemedCheckBox : public QCheckBox {
    Q_OBJECT
  public:
    explicit ThemedCheckBox(const ThemeData& theme, const QString& text = {},
                            QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The square's fill when ticked and its outline when not.
    QColor fill() const { return fill_; }
    QColor outline() const { return outline_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    // The whole widget, text included, takes the click.
    bool hitButton(const QPoint& point) const override { return rect().contains(point); }

  private:
    QRectF boxRect() const;

    QColor fill_;
    QColor mark_;
    QColor outline_;
};

}  // namespace lumi
