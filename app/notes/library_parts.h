// Pieces the reading-library screens share (notes, quotes, strategy blogs): the themed title bar
// with its icon actions, a circular progress spinner, and the menu row card.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

#include "app_bar_parts.h"

class QLabel;
class QTimer;
class QToolButton;

namespace engine {
class AppBar;
}

namespace lumi {
struct ThemeData;
}

namespace lumi::notes {

// The shared title bar and its actions, also under this folder's name.
using lumi::makeAppBar;
using lumi::makeAppBarAction;

// An indefinite circular spinner: a turning arc of lineWidth in color, size by size.
class ProgressRing : public QWidget {
    Q_OBJECT
  public:
    ProgressRing(const QColor& color, int size, double lineWidth, QWidget* parent = nullptr);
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

// A slightly raised card (elevation 1, corner radius 10) in the theme's card colour. A tappable
// card emits tapped() on a click anywhere on it, or on Enter or Space while it has focus.
class RaisedCard : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kCornerRadius = 10;
    static constexpr double kElevation = 1;

    explicit RaisedCard(const ThemeData& theme, QWidget* parent = nullptr);

    void setTappable(bool tappable);
    bool isTappable() const { return tappable_; }

  signals:
    void tapped();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QColor color_;
    bool tappable_ = false;
};

// A menu row: a tappable card holding an icon (24) and a title at titleSize, with an optional
// widget at its end.
class MenuRow : public RaisedCard {
    Q_OBJECT
  public:
    MenuRow(const QString& icon, const QString& title, double titleSize, const ThemeData& theme,
            QWidget* parent = nullptr);

    QString iconName() const { return icon_; }
    QString title() const { return title_; }
    QLabel* titleLabel() const { return titleLabel_; }

    // Puts widget at the row's end (the row owns it); null removes the one there.
    void setTrailing(QWidget* widget);
    QWidget* trailing() const { return trailing_; }

  private:
    QString icon_;
    QString title_;
    QLabel* titleLabel_;
    QWidget* trailing_ = nullptr;
};

// A menu page: the title bar above a vertically scrolling column of the rows (and, above them, the
// header when there is one), which the page takes over.
QWidget* makeMenuPage(const QString& title, const ThemeData& theme,
                      const std::vector<MenuRow*>& rows, QWidget* header = nullptr);

// The menu rows inside a screen's content, in row order; empty when there is no content.
std::vector<MenuRow*> menuRowsIn(const QWidget* content);

}  // namespace lumi::notes
