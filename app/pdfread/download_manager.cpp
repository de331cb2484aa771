/*
 * Implements where a catalogue file lives locally and on the document server, and the download of
 * one file behind a progress dialog. downloadFile checks connectivity, shows a FileDownloadDialog,
 * and streams the file through a DownloadClient into the local path while feeding the dialog's
 * bar. It then closes the dialog, waits until it is gone, and only then shows a snack bar or calls
 * onComplete. The page is held as a QPointer and checked after every await, since it can be
 * destroyed while the coroutine is suspended.
 */
#include "pdfread/download_manager.h"

#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "build_settings.h"
#include "engine/dialogs.h"
#include "lumi/store/app_support_dir.h"
#include "lumi/store/store.h"
#include "net/connectivity.h"
#include "pdfread/data_service.h"
#include "pdfread/download_client.h"
#include "pdfread/progress_style.h"
#include "pdfread/snack.h"

namespace lumi {

// std::lround rounds halves away from zero: 0.125 gives 12.5 and so "13%". The value is not
// clamped, so 1.2 gives "120%".
QString wholePercentText(double progress) {
    return QString::number(std::lround(progress * 100)) + QLatin1Char('%');
}

FileDownloadDialog::FileDownloadDialog(QWidget* screen, const ThemeData& theme,
                                               const QString& title)
    : LibraryDialog(screen, theme, QStringLiteral("Downloading ") + title),
      bar_(new QProgressBar),
      percent_(new QLabel(wholePercentText(0.0))) {
    setObjectName(QStringLiteral("downloadProgressDialog"));
    // Neither a tap outside nor back closes the dialog; only the accept() in downloadFile does.
    setBarrierDismissible(false);
    setBackAction([] {});  // the download ends the dialog, nothing else
    // The medium title style, three sizes up.
    TextStyle heading = theme.dialog.title;
    // 16 + 3 gives 19-point type.
    heading.size = 16 + 3;
    heading.weight = 500;
    titleLabel()->setFont(fontFor(heading, titleLabel()->font()));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    bar_->setObjectName(QStringLiteral("downloadProgressBar"));
    // A 0 to 1000 range gives per-mille steps, finer than the whole percent shown beside the bar.
    bar_->setRange(0, 1000);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(4);
    bar_->setStyleSheet(progressBarStyle(theme.marks.progress, 1.0, theme.marks.progressTrack));
    percent_->setObjectName(QStringLiteral("downloadProgressPercent"));
    percent_->setFont(fontFor(theme.dialog.content, percent_->font()));
    column->addWidget(bar_);
    column->addWidget(percent_);
    setContent(content);
}

void FileDownloadDialog::setProgress(double progress) {
    progress_ = progress;
    // The bar gets the clamped value and the label the raw one: 0.4567 gives 456.7, which rounds
    // to 457 on the bar, and "46%" in the label.
    bar_->setValue(int(std::lround(std::clamp(progress, 0.0, 1.0) * 1000)));
    percent_->setText(wholePercentText(progress));
}

QString DownloadManager::filePath(const QString& fileName) {
    std::filesystem::path home = store::Store::instance().home();
    // When the store has no home yet, the application-support directory is used.
    if (home.empty()) {
        home = store::applicationSupportDirectory();
    }
    const QString folder = QString::fromStdString(home.string());
    return QDir::toNativeSeparators(QDir(folder).filePath(fileName));
}

QCoro::Task<QString> DownloadManager::getFilePath(QString fileName) {
    co_return filePath(fileName);
}

QUrl DownloadManager::downloadAddress(const QString& fileName) {
    const QString base = QString::fromStdString(build_settings::current().documentServerBase);
    // The file name is appended as it stands and left to QUrl's tolerant parsing.
    return QUrl(base + QLatin1String(kDocumentPath) + fileName, QUrl::TolerantMode);
}

QCoro::Task<bool> DownloadManager::_isInternetConnected() {
    const QString host = QString::fromStdString(build_settings::current().probeHostSecondary);
    auto lookup = net::isInternetConnected(host);
    const bool connected = co_await std::move(lookup);
    co_return connected;
}

QCoro::Task<bool> DownloadManager::downloadFile(QPointer<QWidget> context, QUrl url,
                                                QString fileName, QString title, ThemeData theme,
                                                Completion onComplete) {
    // The connectivity probe runs before any dialog is shown. A page that went during the probe
    // ends the call with false and no message.
    auto check = _isInternetConnected();
    const bool connected = co_await std::move(check);
    if (!context) {
        co_return false;
    }
    if (!connected) {
        showLibrarySnackBar(context, theme,
                            QStringLiteral("Please connect to the internet to download the file."));
        co_return false;
    }

    // The QPointer notices if the dialog is deleted elsewhere. Its display starts here but is
    // awaited only after the transfer.
    QPointer<FileDownloadDialog> dialog = new FileDownloadDialog(context, theme, title);
    auto shown = engine::showDialog(dialog);  // completes when the dialog goes

    bool ok = false;
    try {
        // A name that is not plain fails inside the try, after the dialog is up, so it takes the
        // same log-and-snack path as any failed transfer.
        if (!isPlainFileName(fileName)) {
            throw DownloadError(DownloadError::Kind::Write,
                                QStringLiteral("\"%1\" is not a plain file name").arg(fileName));
        }
        auto pathLookup = getFilePath(fileName);
        const QString path = co_await std::move(pathLookup);
        auto client = std::make_unique<DownloadClient>();
        // The page going away ends its download.
        QObject::connect(context, &QObject::destroyed, client.get(), &DownloadClient::close);
        auto progress = [dialog](qint64 received, qint64 total) {
            // A server that announces no length reports -1, so the bar stays at zero. A dialog
            // already gone is skipped.
            if (total > 0 && dialog) {
                dialog->setProgress(double(received) / double(total));
            }
        };
        auto transfer = client->download(url, path, progress);
        co_await std::move(transfer);
        ok = true;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Download of %1 failed: %2")
                                    .arg(fileName, QString::fromUtf8(e.what()));
    }
    // The dialog is accepted on success and on failure alike. Awaiting its disappearance first
    // means the snack bar or completion never appears beneath it.
    if (dialog) {
        dialog->accept();
    }
    co_await std::move(shown);
    // The page went while the dialog closed: false, and nothing is shown.
    if (!context) {
        co_return false;
    }
    if (!ok) {
        showLibrarySnackBar(context, theme,
                            QStringLiteral("Download error for ") + title +
                                QStringLiteral(", Try after few minutes"));
        co_return false;
    }
    if (onComplete) {
        onComplete(fileName);
    }
    co_return true;
}

}  // namespace lumi
