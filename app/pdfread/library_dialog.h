// The dialogs of the reading library, drawn inside the screen they are opened over: the screen is
// dimmed behind a barrier and the card holds a title, a text or any content, and a row of
// actions. Whether a tap on the barrier dismisses the dialog, and what the back action (Esc,
// Alt+Left) does while it is up, is the dialog's own choice; the screen below never sees them.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lumi {

struct ThemeData;

class LibraryDialog : public QDialog {
    Q_OBJECT
  public:
    LibraryDialog(QWidget* screen, const ThemeData& theme, const QString& title);

    QLabel* titleLabel() const { return title_; }
    // A text below the title in the dialog's content style.
    QLabel* setText(const QString& text);
    // Content below the title (the dialog takes it).
    void setContent(QWidget* content);
    // A text button at the end of the action row.
    QPushButton* addButton(const QString& text);
    // A widget at the start of the action row, before the buttons.
    void addLeadingAction(QWidget* widget);

    // A tap on the barrier dismisses (rejects) the dialog; true by default.
    void setBarrierDismissible(bool dismissible) { barrierDismissible_ = dismissible; }
    // What the back action does; by default the same as a tap on the barrier.
    void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }

    QFrame* card() const { return card_; }

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void back();

    QWidget* screen_;
    QFrame* card_;
    QVBoxLayout* column_;
    QLabel* title_;
    QHBoxLayout* actions_;
    int leading_ = 0;
    bool barrierDismissible_ = true;
    std::function<void()> backAction_;
};

}  // namespace lumi
