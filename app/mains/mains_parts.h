// Pieces the Mains screens share: the title bar and its actions, the tappable card, the spinner
// and a scrolling column.
#pragma once

#include <QString>
#include <QWidget>

#include "app_bar_parts.h"

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace engine {
class AppBar;
}

namespace lumi {
struct ThemeData;
}

namespace lumi::mains {

// The shared title bar and its actions, also under this folder's name.
using lumi::makeAppBar;
using lumi::makeAppBarAction;

// A centred, indefinite progress indicator, named "loadingSpinner".
QWidget* makeSpinner();

// A vertical list of widgets that scrolls; add to column() and end with a stretch.
QScrollArea* makeScrollColumn(QVBoxLayout** column);

// "isDarkMode" of the settings store that start-up opened; false when absent, and when the
// store is not open or holds another kind of value there.
bool isDarkModeNow();

// A card with an optional icon and a title; a click, Enter or Space emits tapped().
class TapCard : public QWidget {
    Q_OBJECT
  public:
    TapCard(const QString& title, const QString& icon, const ThemeData& theme,
            QWidget* parent = nullptr);

    QString title() const { return title_; }

  signals:
    void tapped();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QString title_;
    bool pressed_ = false;
};

}  // namespace lumi::mains
