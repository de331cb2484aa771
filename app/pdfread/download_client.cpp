#include "pdfread/download_client.h"

#include <QPointer>
#include <QSaveFile>

#include <memory>
#include <optional>
#include <utility>

#include "background_worker.h"
#include "os/transport_rule.h"

namespace lumi {
namespace {

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

QString shown(const QUrl& url) {
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
}

DownloadError cancelled() {
    return DownloadError(DownloadError::Kind::Closed, QStringLiteral("the download was cancelled"));
}

}  // namespace

bool isAllowedDownloadAddress(const QUrl& url) {
    // The program's one transport rule, for the first address and every redirect.
    return url.isValid() && !url.host().isEmpty() &&
           os::transportAllowed(url.scheme().toStdString(), url.host().toStdString());
}

DownloadClient::DownloadClient(std::chrono::milliseconds silenceLimit, QObject* parent)
    : QObject(parent), silenceLimit_(silenceLimit) {}

DownloadClient::~DownloadClient() {
    close();
}

void DownloadClient::close() {
    closed_ = true;
    // An ended exchange reports it from the event loop; its download then stops.
    cancellation_.cancel();
}

QCoro::Task<void> DownloadClient::download(QUrl url, QString path, Progress progress) {
    if (closed_) {
        throw cancelled();
    }
    if (!isAllowedDownloadAddress(url)) {
        throw DownloadError(DownloadError::Kind::Address,
                            QStringLiteral("not an allowed address: %1").arg(shown(url)));
    }
    QPointer<DownloadClient> self(this);
    // The temporary file lies beside the target and takes its place only in commit(). Shared
    // with the worker that commits it.
    auto file = std::make_shared<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly)) {
        throw DownloadError(DownloadError::Kind::Write,
                            QStringLiteral("cannot write %1: %2").arg(path, file->errorString()));
    }

    // A plain file host: no application header, and the bytes as the server keeps them.
    net::Request request;
    request.url = url;
    request.headers.append({QByteArray("accept-encoding"), QByteArray("identity")});
    net::RequestLimits limits;
    limits.inactivity = silenceLimit_;
    limits.maxBodyBytes = kMaxFileBytes;
    // The file and the failure live in this frame, which outlasts the request.
    std::optional<DownloadError> failure;
    net::BodySink sink = [&file, &failure, &path, &progress](QByteArrayView piece, qint64 received,
                                                             qint64 total) {
        if (file->write(piece.data(), piece.size()) != piece.size()) {
            failure.emplace(DownloadError::Kind::Write,
                            QStringLiteral("cannot write %1: %2").arg(path, file->errorString()));
            return false;
        }
        if (progress) {
            progress(received, total);
        }
        return true;
    };

    std::optional<net::Reply> reply;
    std::optional<net::RequestError> error;
    ++running_;
    try {
        auto pending = net::stream(request, sink, limits, &cancellation_);
        reply = co_await std::move(pending);
    } catch (const net::RequestError& e) {
        error = e;
    }
    if (!self) {
        throw cancelled();
    }
    --running_;
    if (closed_) {
        throw cancelled();
    }
    if (failure) {
        throw std::move(*failure);
    }
    if (error) {
        const DownloadError::Kind kind = error->kind() == net::RequestError::Kind::Address
                                             ? DownloadError::Kind::Address
                                             : DownloadError::Kind::Network;
        throw DownloadError(kind, QString::fromUtf8(error->what()));
    }
    if (!isSuccess(reply->status)) {
        throw DownloadError(
            DownloadError::Kind::Status,
            QStringLiteral("the server answered %1 for %2").arg(reply->status).arg(shown(url)));
    }
    // The commit waits for the disk, which for a large file holds a thread for tens of
    // milliseconds: not the UI thread.
    auto committing = runOnWorker(
        [](std::shared_ptr<QSaveFile> saved) {
            const bool done = saved->commit();
            return std::pair(done, done ? QString() : saved->errorString());
        },
        file);
    const auto [committed, reason] = co_await std::move(committing);
    if (!committed) {
        throw DownloadError(DownloadError::Kind::Write,
                            QStringLiteral("cannot put %1 in place: %2").arg(path, reason));
    }
    // A close that came during the commit: the file is whole and in place, but the transfer
    // is reported as the caller asked.
    if (!self || closed_) {
        throw cancelled();
    }
}

}  // namespace lumi
