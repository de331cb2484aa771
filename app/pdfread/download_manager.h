// Where catalogue files live on disk and on the document server, and the download of one file
// with its modal progress dialog.
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

#include <QCoro/QCoroTask>

#include "pdfread/library_dialog.h"
#include "theme_provider.h"

class QLabel;
class QProgressBar;

namespace lumi {

// The path of every catalogue file on the document server, before the file name.
inline constexpr const char* kDocumentPath = "/New/UPSC%20ENG/";

// The modal dialog of one download: "Downloading <title>", a bar and the whole percentage.
// A tap beside it or the back action does not close it.
class FileDownloadDialog : public LibraryDialog {
    Q_OBJECT
  public:
    FileDownloadDialog(QWidget* screen, const ThemeData& theme, const QString& title);

    // A fraction from 0.0 to 1.0.
    void setProgress(double progress);
    double progress() const { return progress_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* percentLabel() const { return percent_; }

  private:
    QProgressBar* bar_;
    QLabel* percent_;
    double progress_ = 0.0;
};

// "46%" for 0.456: the progress times 100, rounded to a whole number.
QString wholePercentText(double progress);

class DownloadManager {
  public:
    DownloadManager() = delete;

    using Completion = std::function<void(const QString& fileName)>;

    // The full local path of a catalogue file: the application-support directory (the store's
    // home) and the file name. Touches no file.
    static QCoro::Task<QString> getFilePath(QString fileName);
    static QString filePath(const QString& fileName);

    // Document-server base address + "/New/UPSC%20ENG/" + the file name as it stands.
    static QUrl downloadAddress(const QString& fileName);

    // Downloads one file while the progress dialog covers context. Offline: only the message
    // "Please connect to the internet to download the file." and false. On success the dialog
    // closes, onComplete runs with the file name, and the result is true; on failure the dialog
    // closes, "Download error for <title>, Try after few minutes" is shown, and the result is
    // false. A context that goes away meanwhile ends the transfer; nothing is shown then.
    static QCoro::Task<bool> downloadFile(QPointer<QWidget> context, QUrl url, QString fileName,
                                          QString title, ThemeData theme, Completion onComplete);

    // The connectivity check with the second probe host.
    static QCoro::Task<bool> _isInternetConnected();
};

}  // namespace lumi
