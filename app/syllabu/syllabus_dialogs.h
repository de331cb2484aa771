// The syllabus screen's dialogs, drawn inside the screen in the theme it was drawn with.
#pragma once

#include <QString>

#include "widgets/screen_dialog.h"

class QPushButton;
class QTimer;

namespace lumi::syllabus {

// "Reset Syllabus Progress": "Cancel" rejects, "Reset" accepts; a tap beside it rejects.
ScreenDialog* makeResetDialog(QWidget* screen, const ThemeData& theme);

// "Syllabus Tracker Features" with one "Close" button.
ScreenDialog* makeInfoDialog(QWidget* screen, const ThemeData& theme);

// "Confirm Reset": only its buttons close it. The confirm button counts down once a second from
// "Reset (7)", disabled, to "Reset " at 0, enabled; pressing it accepts.
class ConfirmResetDialog : public ScreenDialog {
    Q_OBJECT
  public:
    ConfirmResetDialog(QWidget* screen, const ThemeData& theme);

    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    int remainingSeconds() const { return remaining_; }

    // The confirm button's label for a count.
    static QString confirmLabel(int remaining);

  public slots:
    // Neither a tap beside the card nor Esc dismisses this one.
    void reject() override {}

  private:
    void tick();

    QPushButton* confirm_;
    QPushButton* cancel_;
    QTimer* countdown_;
    int remaining_;
};

}  // namespace lumi::syllabus
