// The dialogs of the bulk download: the progress dialog that blocks the screen while the
// questions arrive, and the screen dialogs that keep the back action away from the screen
// beneath them.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "theme_provider.h"
#include "widgets/screen_dialog.h"

class QLabel;

namespace lumi {

// A screen dialog that takes the back keys (Esc, Alt+Left) itself, so the navigator behind it
// never pops the screen it covers. A dismissible one treats them, like a tap beside the card,
// as its "no"; the other ignores both and closes only through finish().
class GuardedScreenDialog : public ScreenDialog {
    Q_OBJECT
  public:
    GuardedScreenDialog(QWidget* screen, const ThemeData& theme, const QString& title,
                        const QString& text, bool dismissible);

    // Closes the dialog with "yes" whatever its kind.
    void finish() { done(Accepted); }
    void reject() override;

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool dismissible_;
};

// The number of subjects done, which the progress dialog follows.
class ProgressValue : public QObject {
    Q_OBJECT
  public:
    int value() const { return value_; }
    void setValue(int value);

  signals:
    void changed(int value);

  private:
    int value_ = 0;
};

// What the progress dialog shows after `done` of `total` subjects.
struct DownloadProgressViewState {
    double ring = 0;  // 0 to 1
    QString heading;
    QString subjectLine;
    QString progressLine;
    QString message;
    std::optional<QString> encouragement;  // only while subjects are left
};
DownloadProgressViewState downloadProgressViewStateFor(int done, int total,
                                                       const QStringList& subjects);

// A determinate ring; paints its value only.
class ProgressRing : public QWidget {
    Q_OBJECT
  public:
    explicit ProgressRing(const ThemeData& theme, QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return value_; }
    QSize sizeHint() const override { return {48, 48}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double value_ = 0;
    QColor track_;
    QColor arc_;
};

class DownloadProgressDialog : public GuardedScreenDialog {
    Q_OBJECT
  public:
    DownloadProgressDialog(QWidget* screen, const ThemeData& theme,
                           std::shared_ptr<ProgressValue> progress, int total,
                           QStringList subjects);

    const DownloadProgressViewState& viewState() const { return state_; }

  private:
    void refresh();

    std::shared_ptr<ProgressValue> progress_;
    int total_;
    QStringList subjects_;
    DownloadProgressViewState state_;
    ProgressRing* ring_;
    QLabel* headingIcon_;  // the heading's book, when the icon font is there
    QLabel* heading_;
    QLabel* subjectLine_;
    QLabel* progressLine_;
    QLabel* message_;
    QLabel* encouragement_;
};

// Opens the progress dialog over context; the function closes it if it is still shown.
std::function<void()> _showProgressDialog(QWidget* context, const ThemeData& theme,
                                          std::shared_ptr<ProgressValue> progress, int total,
                                          QStringList subjects);

}  // namespace lumi
