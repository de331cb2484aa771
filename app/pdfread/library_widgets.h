// Pieces the reading library's screens share: the app bar, its icon buttons, and raised cards.
#pragma once

#include <QFrame>
#include <QScrollArea>
#include <QString>

class QLabel;
class QToolButton;

namespace engine {
class AppBar;
}

namespace lumi {

struct ThemeData;

// The title bar of every screen below home (makeAppBar), named for the library, with a hand
// over its back arrow.
engine::AppBar* libraryAppBar(const QString& title, const ThemeData& theme);
// A title-bar action (makeAppBarAction) whose icon fades while it is disabled.
QToolButton* appBarIconButton(const QString& icon, const QString& tooltip, const ThemeData& theme);

// Slim scroll bars in the theme's icon colour, for a scroll area and what it holds.
QString scrollBarStyle(const ThemeData& theme);

// A vertical scroll area as tall as what it holds, up to maxHeight: a dialog's list that grows
// with its rows and scrolls once they pass the limit.
class FittedScrollArea : public QScrollArea {
    Q_OBJECT
  public:
    FittedScrollArea(QWidget* content, const ThemeData& theme, int maxHeight = 360,
                     QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  private:
    int maxHeight_;
};

// A centred, indefinite progress indicator.
QWidget* librarySpinner();

// A card in the theme's card colour with its own corner radius and shadow for an elevation.
void styleCard(QFrame* card, const ThemeData& theme, double elevation, int radius);

// A tappable card of a list: the icon and the title in one row. Tapping anywhere on it, or
// Space or Return while it has the focus, emits clicked().
class ListRowCard : public QFrame {
    Q_OBJECT
  public:
    ListRowCard(const QString& icon, const QString& title, const ThemeData& theme, double titleSize,
                QWidget* parent = nullptr);
    QString title() const { return title_; }
    QString iconName() const { return icon_; }

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QString icon_;
    QString title_;
};

}  // namespace lumi
