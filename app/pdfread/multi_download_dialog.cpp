/*
 * Downloads a list of files, at most kMaxRunning at once, and shows each in a row of the dialog.
 * The state keeps one FileState per save name plus a queue and a running count; each started file
 * runs a detached coroutine that looks up its path, streams it through the shared client with a
 * progress callback, then marks it complete, cancelled or failed, or retries it once. The state
 * signals fileChanged for a single file and downloadingChanged when "any file queued or
 * downloading" flips. The dialog routes the first to the matching rows and the second to the
 * Cancel button's visibility, and closing while files are active first asks through a nested
 * dialog.
 */
#include "pdfread/multi_download_dialog.h"

#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "icons.h"
#include "pdfread/download_client.h"
#include "pdfread/download_manager.h"
#include "pdfread/library_widgets.h"
#include "pdfread/progress_style.h"

namespace lumi {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// The static timer starts on the first call, so times are microseconds since then on a monotonic
// clock.
microseconds steadyNow() {
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return microseconds(clock.nsecsElapsed() / 1000);
}

const QColor kAmber700 = QColor::fromRgba(0xFFFFA000);
const QColor kGreen = QColor::fromRgba(0xFF4CAF50);
const QColor kRed = QColor::fromRgba(0xFFF44336);
const QColor kGrey = QColor::fromRgba(0xFF9E9E9E);
const QColor kBlue = QColor::fromRgba(0xFF2196F3);

}  // namespace

// Speed is bytes per millisecond scaled to KB/s with 1024-byte KB: 51200 bytes in 500 ms give
// 100.00 KB/s, and 2048000 bytes in 1000 ms give 2000 KB/s, shown as 1.95 MB/s.
QString speedText(qint64 bytes, qint64 wholeMilliseconds) {
    // A sample taken within the same millisecond says nothing about the speed.
    const double speed =
        wholeMilliseconds <= 0 ? 0.0 : double(bytes) / double(wholeMilliseconds) * 1000.0 / 1024.0;
    if (speed > 1024) {
        return QString::number(speed / 1024, 'f', 2) + QStringLiteral(" MB/s");
    }
    return QString::number(speed, 'f', 2) + QStringLiteral(" KB/s");
}

// A progress of 0.1234 prints as 12.3%.
QString oneDecimalPercentText(double progress) {
    return QString::number(progress * 100, 'f', 1) + QLatin1Char('%');
}

// ---- _MultiDownloadDialogState

_MultiDownloadDialogState::_MultiDownloadDialogState(QList<DataModel> files,
                                                     FileCallback onFileDownloaded,
                                                     FileCallback onFileDeselected, Clock clock,
                                                     QObject* parent)
    : QObject(parent),
      files_(std::move(files)),
      onFileDownloaded_(std::move(onFileDownloaded)),
      onFileDeselected_(std::move(onFileDeselected)),
      clock_(clock ? std::move(clock) : Clock(steadyNow)),
      client_(std::make_unique<DownloadClient>()) {}

// The client ends every transfer; the downloads then find the state gone and stop.
_MultiDownloadDialogState::~_MultiDownloadDialogState() = default;

// States are keyed by save name, so files sharing one share a single state, while the queue still
// holds every entry.
void _MultiDownloadDialogState::_initializeDownloads() {
    const microseconds opened = now();
    for (const DataModel& file : files_) {
        FileState start;
        start.sampleTime = opened;
        states_[file.save] = start;
    }
    queue_ = files_;
    _startDownloads();
}

void _MultiDownloadDialogState::_startDownloads() {
    while (running_ < kMaxRunning && !queue_.isEmpty()) {
        _downloadNextFile();
    }
}

void _MultiDownloadDialogState::_downloadNextFile() {
    // running_ rises before the coroutine starts, so the loop in _startDownloads sees the slot as
    // taken.
    const DataModel file = queue_.takeFirst();
    ++running_;
    // The coroutine outlives this call; after the file ends it frees the slot and either refills
    // from the queue or, when nothing is active, signals the change that _downloadFile itself does
    // not signal on completion.
    [](QPointer<_MultiDownloadDialogState> self, DataModel file) -> QCoro::Task<void> {
        auto download = self->_downloadFile(file);
        co_await std::move(download);
        if (!self) {
            co_return;
        }
        --self->running_;
        if (self->isDownloading()) {
            self->_startDownloads();
        } else {
            emit self->downloadingChanged();
        }
    }(QPointer<_MultiDownloadDialogState>(this), file);
}

QCoro::Task<void> _MultiDownloadDialogState::_downloadFile(DataModel file) {
    QPointer<_MultiDownloadDialogState> self(this);
    const QString name = file.save;
    // Read before the status changes, so noteDownloading signals only when this start flips the
    // overall flag.
    const bool wasDownloading = isDownloading();
    stateOf(name).status = download_status::downloading;
    emit fileChanged(name);
    noteDownloading(wasDownloading);

    auto pathLookup = DownloadManager::getFilePath(name);
    const QString path = co_await std::move(pathLookup);
    // The state may be destroyed while the path lookup is awaited, hence the check before touching
    // members.
    if (!self) {
        co_return;
    }
    // This attempt's last display sample; the speed itself is measured from the file's sample.
    auto lastDisplay = std::make_shared<microseconds>(now());
    auto progress = [self, name, lastDisplay](qint64 received, qint64 total) {
        // An unknown total (-1) is ignored, and a total of 0 leaves progress at 0; e.g. 300 of
        // 1200 gives 0.25.
        if (!self || total == -1) {
            return;
        }
        FileState& state = self->stateOf(name);
        state.progress = total > 0 ? double(received) / double(total) : 0.0;
        const microseconds at = self->now();
        if (at - *lastDisplay >= kSpeedInterval) {
            state.speedText = self->_calculateSpeed(name, received);
            *lastDisplay = at;
        }
        emit self->fileChanged(name);
    };

    bool ok = false;
    try {
        DownloadClient* client = client_.get();
        const QUrl address = DownloadManager::downloadAddress(name);
        auto transfer = client->download(address, path, progress);
        co_await std::move(transfer);
        ok = true;
    } catch (const std::exception& e) {
        // Any exception from the transfer only logs and leaves ok false, which leads to the
        // cancelled, retry or failed handling below.
        qWarning().noquote()
            << QStringLiteral("Download of %1 failed: %2").arg(name, QString::fromUtf8(e.what()));
    }
    if (!self) {
        co_return;
    }
    FileState& state = stateOf(name);
    if (ok) {
        state.status = download_status::complete;
        state.speedText = QStringLiteral("Completed");
        emit fileChanged(name);
        if (onFileDownloaded_) {
            onFileDownloaded_(name);
        }
        // The second callback runs only if the state still exists after the first has returned.
        if (self && onFileDeselected_) {
            onFileDeselected_(name);
        }
        co_return;
    }
    // A cancel marks files before closing the client, so a transfer ended by it lands here and
    // stays cancelled, not failed.
    if (state.status == download_status::cancelled) {
        co_return;
    }
    // Only one automatic retry: a second failure marks the file failed, which gives its row a
    // retry button.
    if (state.retryCount > 0) {
        state.status = download_status::failed;
        state.speedText = QStringLiteral("Failed");
        emit fileChanged(name);
        co_return;
    }
    // The speed sample restarts at zero bytes now, so the first speed after the retry measures
    // only the new transfer; the awaiting coroutine keeps holding its running slot meanwhile.
    state.retryCount = 1;
    state.sampleBytes = 0;
    state.sampleTime = now();
    auto retry = _downloadFile(file);
    co_await std::move(retry);
}

// Measures bytes since the file's previous sample over whole elapsed milliseconds, then makes this
// the new sample: 612000 bytes at 500 ms after a sample of 100000 gives 512000 / 500 * 1000 / 1024
// = 1000.00 KB/s.
QString _MultiDownloadDialogState::_calculateSpeed(const QString& fileName, qint64 bytes) {
    const microseconds at = now();
    FileState& state = stateOf(fileName);
    const qint64 previousBytes = state.sampleBytes;
    const microseconds previousTime = state.sampleTime;
    const qint64 wholeMs = std::chrono::duration_cast<milliseconds>(at - previousTime).count();
    state.sampleBytes = bytes;
    state.sampleTime = at;
    // A zero interval yields a speed of 0, shown as 0.00 KB/s.
    return speedText(bytes - previousBytes, previousTime == at ? 0 : wholeMs);
}

// Resets the file to a fresh queued state and starts it at once, without going through the queue
// or running_.
void _MultiDownloadDialogState::_manualRetry(const DataModel& file) {
    const bool wasDownloading = isDownloading();
    FileState& state = stateOf(file.save);
    state.progress = 0.0;
    state.status = download_status::queued;
    state.speedText = QStringLiteral("0 KB/s");
    state.sampleBytes = 0;
    state.sampleTime = now();
    state.retryCount = 0;
    emit fileChanged(file.save);
    noteDownloading(wasDownloading);
    // A retry after Cancel starts a fresh transfer instead of failing on the closed client.
    if (client_->isClosed()) {
        client_ = std::make_unique<DownloadClient>();
    }
    [](QPointer<_MultiDownloadDialogState> self, DataModel file) -> QCoro::Task<void> {
        auto download = self->_downloadFile(file);
        co_await std::move(download);
        // Signals the change here too, since completion inside _downloadFile does not.
        if (self && !self->isDownloading()) {
            emit self->downloadingChanged();
        }
    }(QPointer<_MultiDownloadDialogState>(this), file);
}

void _MultiDownloadDialogState::_cancelDownloads() {
    const bool wasDownloading = isDownloading();
    // Marked first, so the transfers that end now find their file cancelled rather than failed.
    for (auto& [name, state] : states_) {
        if (state.status == download_status::downloading ||
            state.status == download_status::queued) {
            state.status = download_status::cancelled;
            state.speedText = QStringLiteral("Cancelled");
        }
    }
    // With the queue empty, coroutines finishing after the close find nothing to start.
    queue_.clear();
    client_->close();
    for (const auto& entry : states_) {
        emit fileChanged(entry.first);
    }
    noteDownloading(wasDownloading);
}

bool _MultiDownloadDialogState::isDownloading() const {
    for (const auto& entry : states_) {
        if (entry.second.status == download_status::queued ||
            entry.second.status == download_status::downloading) {
            return true;
        }
    }
    return false;
}

const _MultiDownloadDialogState::FileState& _MultiDownloadDialogState::fileState(
    const QString& fileName) const {
    // An unknown name gets a shared default-constructed state, so callers always receive a valid
    // reference.
    static const FileState none;
    const auto found = states_.find(fileName);
    return found == states_.end() ? none : found->second;
}

void _MultiDownloadDialogState::noteDownloading(bool before) {
    if (before != isDownloading()) {
        emit downloadingChanged();
    }
}

// ---- BlinkingIcon

BlinkingIcon::BlinkingIcon(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("blinkingIcon"));
    // Opacity runs 0.3, 1.0, 0.3 over 700 ms and loops forever, since a loop count of -1 means
    // endless.
    setPixmap(icons::pixmap(QStringLiteral("cloud_download"), kBlue, 24));
    setFixedSize(24, 24);
    auto* fade = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(fade);
    animation_ = new QPropertyAnimation(fade, "opacity", this);
    animation_->setDuration(2 * 350);
    animation_->setStartValue(0.3);
    animation_->setKeyValueAt(0.5, 1.0);
    animation_->setEndValue(0.3);
    animation_->setLoopCount(-1);
    animation_->start();
}

// ---- MultiDownloadRow

MultiDownloadRow::MultiDownloadRow(const DataModel& file, const ThemeData& theme, QWidget* parent)
    : QWidget(parent),
      bar_(new QProgressBar),
      percent_(new QLabel),
      speed_(new QLabel),
      line_(new QHBoxLayout) {
    setObjectName(QStringLiteral("downloadRow:") + file.save);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* title = new QLabel(file.pdf);
    title->setObjectName(QStringLiteral("downloadRowTitle"));
    title->setWordWrap(true);
    title->setFont(fontFor(theme.dialog.content, title->font()));
    setRole(title, role::dialogContent);
    column->addWidget(title);
    column->addSpacing(4);
    // A 0 to 1000 range gives the bar one step per tenth of a percent, matching the text: 0.1234
    // sets 123.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(4);
    bar_->setStyleSheet(
        progressBarStyle(theme.marks.progress, 1.0, theme.marks.progressTrack));
    column->addWidget(bar_);
    column->addSpacing(4);
    QFont small = fontFor(theme.dialog.content, percent_->font());
    // 12 pixels at 96 dpi expressed in points: 12 * 72 / 96 = 9 pt.
    small.setPointSizeF(12 * 72.0 / 96.0);
    for (QLabel* label : {percent_, speed_}) {
        label->setFont(small);
        setRole(label, role::dialogCaption);
    }
    percent_->setObjectName(QStringLiteral("downloadRowPercent"));
    speed_->setObjectName(QStringLiteral("downloadRowSpeed"));
    line_->addWidget(percent_);
    line_->addStretch();
    line_->addWidget(speed_);
    column->addLayout(line_);
    row->addLayout(column, 1);
    auto* holder = new QHBoxLayout;
    // refresh finds this layout again by its object name to swap the status icon.
    holder->setObjectName(QStringLiteral("iconHolder"));
    row->addLayout(holder);
    refresh({});
}

// The status is compared in lower case: downloading blinks, failed gives a retry button that emits
// retryRequested, queued, complete and cancelled get fixed icons, and any other value gets a help
// icon.
QWidget* MultiDownloadRow::makeIcon(const QString& status) {
    const QString key = status.toLower();
    if (key == QLatin1String("downloading")) {
        return new BlinkingIcon;
    }
    if (key == QLatin1String("failed")) {
        auto* retry = new QToolButton;
        retry->setObjectName(QStringLiteral("retryButton"));
        retry->setIcon(icons::icon(QStringLiteral("error"), kRed, 24));
        retry->setIconSize(QSize(24, 24));
        retry->setAutoRaise(true);
        retry->setCursor(Qt::PointingHandCursor);
        retry->setToolTip(QStringLiteral("Retry"));
        connect(retry, &QToolButton::clicked, this, &MultiDownloadRow::retryRequested);
        return retry;
    }
    auto* label = new QLabel;
    label->setFixedSize(24, 24);
    if (key == QLatin1String("queued")) {
        label->setPixmap(icons::pixmap(QStringLiteral("hourglass_empty"), kAmber700, 24));
    } else if (key == QLatin1String("complete")) {
        label->setPixmap(icons::pixmap(QStringLiteral("check_circle"), kGreen, 24));
    } else if (key == QLatin1String("cancelled")) {
        label->setPixmap(icons::pixmap(QStringLiteral("cancel"), kGrey, 24));
    } else {
        label->setPixmap(icons::pixmap(QStringLiteral("help"), kGrey, 24));
    }
    label->setObjectName(QStringLiteral("statusIcon:") + key);
    return label;
}

void MultiDownloadRow::refresh(const _MultiDownloadDialogState::FileState& state) {
    // The bar is clamped to its range; the percent text shows the raw value.
    bar_->setValue(int(std::lround(std::clamp(state.progress, 0.0, 1.0) * 1000)));
    percent_->setText(oneDecimalPercentText(state.progress));
    speed_->setText(state.speedText);
    // The icon is rebuilt only when the status changes, so progress updates do not restart the
    // blinking animation.
    if (icon_ && shownStatus_ == state.status) {
        return;
    }
    shownStatus_ = state.status;
    auto* holder = findChild<QHBoxLayout*>(QStringLiteral("iconHolder"));
    if (icon_) {
        holder->removeWidget(icon_);
        // Out of the layout it would still be drawn at the row's corner until it is deleted.
        icon_->hide();
        icon_->deleteLater();
    }
    icon_ = makeIcon(state.status);
    holder->addWidget(icon_);
}

// ---- MultiDownloadDialog

MultiDownloadDialog::MultiDownloadDialog(QWidget* screen, QList<DataModel> files,
                                         _MultiDownloadDialogState::FileCallback onFileDownloaded,
                                         _MultiDownloadDialogState::FileCallback onFileDeselected,
                                         const ThemeData& theme,
                                         _MultiDownloadDialogState::Clock clock)
    : LibraryDialog(screen, theme, QStringLiteral("Downloading Files")),
      theme_(theme),
      state_(new _MultiDownloadDialogState(files, std::move(onFileDownloaded),
                                           std::move(onFileDeselected), std::move(clock), this)) {
    setObjectName(QStringLiteral("multiDownloadDialog"));
    // Only the Close button and back keys can close it, and both go through _closeDialog.
    setBarrierDismissible(false);
    setBackAction([this] { _closeDialog(); });

    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const DataModel& file : files) {
        auto* row = new MultiDownloadRow(file, theme);
        // rows_ allows several rows per save name, and fileChanged refreshes them all.
        rows_.emplace(file.save, row);
        connect(row, &MultiDownloadRow::retryRequested, this,
                [this, file] { state_->_manualRetry(file); });
        column->addWidget(row);
    }
    auto* scroll = new FittedScrollArea(list, theme);
    scroll->setObjectName(QStringLiteral("multiDownloadScroll"));
    setContent(scroll);

    cancel_ = addButton(QStringLiteral("Cancel"));
    close_ = addButton(QStringLiteral("Close"));
    connect(cancel_, &QPushButton::clicked, this, [this] { state_->_cancelDownloads(); });
    connect(close_, &QPushButton::clicked, this, [this] { _closeDialog(); });

    connect(state_, &_MultiDownloadDialogState::fileChanged, this, [this](const QString& name) {
        const auto range = rows_.equal_range(name);
        for (auto it = range.first; it != range.second; ++it) {
            it->second->refresh(state_->fileState(name));
        }
    });
    connect(state_, &_MultiDownloadDialogState::downloadingChanged, this,
            &MultiDownloadDialog::refreshActions);
    // Downloads start before the dialog is shown, and refreshActions then sets the Cancel button
    // from the state right after that start.
    state_->_initializeDownloads();
    refreshActions();
}

MultiDownloadRow* MultiDownloadDialog::row(const QString& fileName) const {
    const auto found = rows_.find(fileName);
    return found == rows_.end() ? nullptr : found->second;
}

void MultiDownloadDialog::refreshActions() {
    // Cancel is shown only while a file is queued or downloading; Close is always there.
    cancel_->setVisible(state_->isDownloading());
}

void MultiDownloadDialog::_closeDialog() {
    if (!state_->isDownloading()) {
        accept();
        return;
    }
    // While a question is open, further close requests are ignored instead of stacking a second
    // one.
    if (question_) {
        return;
    }
    auto* question = new LibraryDialog(this, theme_, QStringLiteral("Downloads in Progress"));
    question->setObjectName(QStringLiteral("downloadsInProgressDialog"));
    question->setText(QStringLiteral("Do you want to cancel ongoing downloads and close?"));
    QPushButton* no = question->addButton(QStringLiteral("No"));
    QPushButton* yes = question->addButton(QStringLiteral("Yes"));
    connect(no, &QPushButton::clicked, question, &QDialog::reject);
    // Yes cancels every transfer, then closes both the question and this dialog.
    connect(yes, &QPushButton::clicked, this, [this, question] {
        state_->_cancelDownloads();
        question->accept();
        accept();
    });
    // Runs on both answers, clearing the guard and deleting the question once its events are done.
    connect(question, &QDialog::finished, this, [this, question] {
        question_ = nullptr;
        question->deleteLater();
    });
    question_ = question;
    // The question is built over this dialog and covers it, and open() returns at once without
    // blocking.
    question->open();
}

}  // namespace lumi
