// The progress of the Mains bulk download, paper by paper: "Downloading GS Paper k of 4" and a
// bar at the papers done. A tap beside it or Esc does not close it; only its owner does.
#pragma once

#include "widgets/screen_dialog.h"

class QLabel;
class QProgressBar;

namespace lumi::mains {

inline constexpr int kPaperCount = 4;

// The paper being downloaded next: the papers done plus one, at most 4.
int paperInProgress(int papersDone);

class DownloadProgressDialog : public ScreenDialog {
    Q_OBJECT
  public:
    DownloadProgressDialog(QWidget* screen, const ThemeData& theme);

    void setPapersDone(int papersDone);
    int papersDone() const { return done_; }
    QString text() const;
    // The bar's fill, 0 to 1.
    double fraction() const;

    // Closes the dialog for good (the only way it closes).
    void finish();

  signals:
    void papersDoneChanged(int papersDone);

  public slots:
    void reject() override;

  private:
    QLabel* text_;
    QProgressBar* bar_;
    int done_ = 0;
    bool finishing_ = false;
};

}  // namespace lumi::mains
