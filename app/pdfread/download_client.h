// Downloads of document-server files to disk. The document server is a plain file host, not the
// content server: a plain GET with no application header, at most 5 redirects, https or plain
// http to the loopback only, and every transfer bounded by a silence limit. Bodies are streamed
// into a temporary file beside the target, which replaces the target only once it is complete,
// so a failed or cancelled download leaves what was there before.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <stdexcept>

#include <QCoro/QCoroTask>

#include "net/content_request.h"

namespace lumi {

class DownloadError : public std::runtime_error {
  public:
    enum class Kind {
        Closed,   // the client was closed, before or during the transfer
        Address,  // not https or loopback http, or a redirect to such an address
        Network,  // no connection, cut, silent too long, too many redirects
        Status,   // an answer outside 200-299
        Write,    // the file could not be written or put in place
    };

    DownloadError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// True for https, and for plain http to this machine's loopback (the program's transport rule).
bool isAllowedDownloadAddress(const QUrl& url);

class DownloadClient : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxRedirects = 5;
    static constexpr std::chrono::milliseconds kDefaultSilenceLimit{30000};
    // Far above the largest file of the catalogue (a scanned booklet of some tens of megabytes),
    // but a bound all the same.
    static constexpr qint64 kMaxFileBytes = qint64(1) << 30;

    // Bytes received so far and the announced length, -1 when the server gives none.
    using Progress = std::function<void(qint64 received, qint64 total)>;

    explicit DownloadClient(std::chrono::milliseconds silenceLimit = kDefaultSilenceLimit,
                            QObject* parent = nullptr);
    // Ends every transfer still running, as close() does.
    ~DownloadClient() override;

    // Downloads url into path. Throws DownloadError; the file at path is then as it was.
    QCoro::Task<void> download(QUrl url, QString path, Progress progress = {});

    // Ends every running transfer now and refuses every later one. Cannot be undone.
    void close();
    bool isClosed() const { return closed_; }
    // Transfers now running.
    int running() const { return running_; }

  private:
    std::chrono::milliseconds silenceLimit_;
    // Ends the running transfers on close().
    net::Cancellation cancellation_;
    int running_ = 0;
    bool closed_ = false;
};

}  // namespace lumi
