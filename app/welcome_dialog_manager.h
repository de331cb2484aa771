// The welcome sheet of a first run: it rises once per settings store, shortly after home first
// shows, and points the candidate at the feature guide.
#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

class QPropertyAnimation;
class QPushButton;

namespace lumi {

struct ThemeData;

// The sheet itself: a panel rising from the bottom edge of the window, over a barrier that takes
// every tap meant for the screens below. Neither a tap outside nor a drag closes it; only its
// buttons do.
class WelcomeSheet : public QWidget {
    Q_OBJECT
  public:
    WelcomeSheet(QWidget* window, const ThemeData& theme);

    QWidget* panel() const { return panel_; }
    QPushButton* maybeLaterButton() const { return maybeLater_; }
    QPushButton* viewFeaturesButton() const { return viewFeatures_; }

    // Covers the window and lets the panel rise from the bottom edge.
    void open();
    // Hides the sheet, deletes it later and reports closed().
    void finish();

  signals:
    void closed();

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void place(bool animate);

    QWidget* window_;
    QWidget* panel_;
    QPropertyAnimation* rise_;
    QPushButton* maybeLater_;
    QPushButton* viewFeatures_;
    bool closed_ = false;
};

class WelcomeDialogManager {
  public:
    // Shows the sheet above context unless the settings store records that it was shown; once
    // it closes by either button, records the local time under "lastShownWelcomeDialogDate".
    // Nothing is shown or recorded when context is already gone.
    static QCoro::Task<void> showDialogIfNeeded(QWidget* context);

  private:
    // Completes when the sheet has closed: true when a button closed it, false when it went
    // away with its window (then nothing is recorded).
    static QCoro::Task<bool> _showWelcomeDialog(QPointer<QWidget> context);
    // The 2 s hint over everything in the window of place; returns at once.
    static void _showOverlayMessage(QWidget* place);
    static void _navigateToHowToUsePage(QWidget* place);
};

// Fills the home screen's hooks for the drawer's "How to Use" entry and the welcome sheet.
struct ShellActions;
// Puts the feature guide in the home drawer and the welcome sheet among the home chores.
void installHelp(ShellActions& shell);

}  // namespace lumi
