#include "mains/download_progress_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

#include "mains/mains_texts.h"
#include "theme_provider.h"

namespace lumi::mains {
namespace {

// The bar counts quarters of the whole.
constexpr int kBarSteps = 100;

}  // namespace

int paperInProgress(int papersDone) {
    return std::min(papersDone + 1, kPaperCount);
}

DownloadProgressDialog::DownloadProgressDialog(QWidget* screen, const ThemeData& theme)
    : ScreenDialog(screen, theme, QString::fromUtf8(texts::kProgressTitle), QString()),
      text_(card()->findChild<QLabel*>(QStringLiteral("dialogText"))),
      bar_(new QProgressBar(card())) {
    bar_->setObjectName(QStringLiteral("mainsDownloadBar"));
    bar_->setRange(0, kBarSteps);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    // Under the text, above the (empty) button row.
    if (auto* column = qobject_cast<QVBoxLayout*>(card()->layout())) {
        column->insertWidget(2, bar_);
    }
    setPapersDone(0);
}

void DownloadProgressDialog::setPapersDone(int papersDone) {
    done_ = std::clamp(papersDone, 0, kPaperCount);
    text_->setText(
        QString::fromUtf8(texts::kProgressText).arg(paperInProgress(done_)).arg(kPaperCount));
    bar_->setValue(done_ * kBarSteps / kPaperCount);
    emit papersDoneChanged(done_);
}

QString DownloadProgressDialog::text() const {
    return text_->text();
}

double DownloadProgressDialog::fraction() const {
    return static_cast<double>(bar_->value()) / kBarSteps;
}

void DownloadProgressDialog::finish() {
    finishing_ = true;
    done(QDialog::Accepted);
}

void DownloadProgressDialog::reject() {
    // Taps beside the card and Esc end up here; the download decides when the dialog goes.
    if (finishing_) {
        ScreenDialog::reject();
    }
}

}  // namespace lumi::mains
