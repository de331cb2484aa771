// A dialog drawn inside the screen it is opened over: the screen is dimmed behind a barrier,
// and a tap on the barrier (or Esc) dismisses the dialog like its "no" button.
#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QHBoxLayout;
class QPushButton;

namespace lumi {

struct ThemeData;

class ScreenDialog : public QDialog {
    Q_OBJECT
  public:
    // Covers screen and follows its size; the card takes the theme's dialog look.
    ScreenDialog(QWidget* screen, const ThemeData& theme, const QString& title,
                 const QString& text);

    // A text button at the end of the row along the bottom of the card.
    QPushButton* addButton(const QString& text);

    QFrame* card() const { return card_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* screen_;
    QFrame* card_;
    QHBoxLayout* buttons_;
};

}  // namespace lumi
