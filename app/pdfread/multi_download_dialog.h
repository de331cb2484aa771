// Downloads every missing file of a group: at most five at a time from a queue, one automatic
// retry per file and a manual one after that, a row per file with its bar, percentage, speed and
// status icon, and Cancel. Each completed file is reported to the page that opened the dialog.
#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include <QCoro/QCoroTask>

#include "pdfread/data_model.h"
#include "pdfread/library_dialog.h"
#include "theme_provider.h"

class QProgressBar;
class QPropertyAnimation;
class QPushButton;
class QVBoxLayout;

namespace lumi {

class DownloadClient;

namespace download_status {
inline const QString queued = QStringLiteral("Queued");
inline const QString downloading = QStringLiteral("Downloading");
inline const QString complete = QStringLiteral("Complete");
inline const QString failed = QStringLiteral("Failed");
inline const QString cancelled = QStringLiteral("Cancelled");
}  // namespace download_status

// The speed text for bytes over an interval of whole milliseconds: "<x.xx> KB/s", or
// "<x.xx> MB/s" above 1024 KB/s. No interval gives a speed of 0.
QString speedText(qint64 bytes, qint64 wholeMilliseconds);
// "12.5%": the progress times 100 with one decimal.
QString oneDecimalPercentText(double progress);

// The downloads and their per-file state, keyed by file name. Everything runs on the UI thread;
// results that arrive after the state is gone change nothing.
class _MultiDownloadDialogState : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxRunning = 5;
    static constexpr std::chrono::milliseconds kSpeedInterval{500};

    using FileCallback = std::function<void(const QString& fileName)>;
    // A monotonic clock; tests give their own.
    using Clock = std::function<std::chrono::microseconds()>;

    struct FileState {
        double progress = 0.0;
        QString status = download_status::queued;
        QString speedText = QStringLiteral("0 KB/s");
        qint64 sampleBytes = 0;
        std::chrono::microseconds sampleTime{0};
        int retryCount = 0;
    };

    _MultiDownloadDialogState(QList<DataModel> files, FileCallback onFileDownloaded,
                              FileCallback onFileDeselected, Clock clock = {},
                              QObject* parent = nullptr);
    ~_MultiDownloadDialogState() override;

    // Gives every file its start values, queues them all and starts the first five.
    void _initializeDownloads();
    void _startDownloads();
    void _downloadNextFile();
    QCoro::Task<void> _downloadFile(DataModel file);
    QString _calculateSpeed(const QString& fileName, qint64 bytes);
    // The retry of a failed file: at once, outside the queue and the limit of five.
    void _manualRetry(const DataModel& file);
    // Ends every transfer; queued and running files become "Cancelled".
    void _cancelDownloads();

    // While any file is queued or downloading.
    bool isDownloading() const;
    const QList<DataModel>& files() const { return files_; }
    const FileState& fileState(const QString& fileName) const;
    int runningCount() const { return running_; }
    int queueLength() const { return static_cast<int>(queue_.size()); }

  signals:
    // A file's row needs redrawing.
    void fileChanged(const QString& fileName);
    // The dialog's own actions need redrawing (it stopped or started counting as downloading).
    void downloadingChanged();

  private:
    FileState& stateOf(const QString& fileName) { return states_[fileName]; }
    std::chrono::microseconds now() const { return clock_(); }
    void noteDownloading(bool before);

    QList<DataModel> files_;
    FileCallback onFileDownloaded_;
    FileCallback onFileDeselected_;
    Clock clock_;
    std::map<QString, FileState> states_;
    QList<DataModel> queue_;
    int running_ = 0;
    std::unique_ptr<DownloadClient> client_;
};

// The cloud-download icon in blue, pulsing between 0.3 and 1.0 opacity, 350 ms each way, for as
// long as it is shown.
class BlinkingIcon : public QLabel {
    Q_OBJECT
  public:
    explicit BlinkingIcon(QWidget* parent = nullptr);
    QPropertyAnimation* animation() const { return animation_; }

  private:
    QPropertyAnimation* animation_;
};

// One file's row: title, bar, percentage, speed and the status icon.
class MultiDownloadRow : public QWidget {
    Q_OBJECT
  public:
    MultiDownloadRow(const DataModel& file, const ThemeData& theme, QWidget* parent = nullptr);

    void refresh(const _MultiDownloadDialogState::FileState& state);
    QProgressBar* bar() const { return bar_; }
    QLabel* percentLabel() const { return percent_; }
    QLabel* speedLabel() const { return speed_; }
    // The icon on display; the retry button for a failed file.
    QWidget* statusIcon() const { return icon_; }
    QString shownStatus() const { return shownStatus_; }

  signals:
    void retryRequested();

  private:
    QWidget* makeIcon(const QString& status);

    QProgressBar* bar_;
    QLabel* percent_;
    QLabel* speed_;
    QWidget* icon_ = nullptr;
    QString shownStatus_;
    class QHBoxLayout* line_;
};

class MultiDownloadDialog : public LibraryDialog {
    Q_OBJECT
  public:
    MultiDownloadDialog(QWidget* screen, QList<DataModel> files,
                        _MultiDownloadDialogState::FileCallback onFileDownloaded,
                        _MultiDownloadDialogState::FileCallback onFileDeselected,
                        const ThemeData& theme, _MultiDownloadDialogState::Clock clock = {});

    _MultiDownloadDialogState* state() const { return state_; }
    MultiDownloadRow* row(const QString& fileName) const;
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* closeButton() const { return close_; }
    // The "Downloads in Progress" question while it is open, else null.
    LibraryDialog* closeQuestion() const { return question_; }

    // Close and the back action: asks first while files are downloading.
    void _closeDialog();

  private:
    void refreshActions();

    ThemeData theme_;
    _MultiDownloadDialogState* state_;
    // Two entries with one file name share a state and show it in both rows.
    std::multimap<QString, MultiDownloadRow*> rows_;
    QPushButton* cancel_;
    QPushButton* close_;
    QPointer<LibraryDialog> question_;
};

}  // namespace lumi
