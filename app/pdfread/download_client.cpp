#include "pdfread/download_client.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <algorithm>
#include <memory>

#include <QCoro/QCoroSignal>

namespace lumi {
namespace {

// What the network layer may hold for one transfer before it waits for us to write it out, so
// memory does not grow with the file.
constexpr qint64 kReadBufferBytes = 1 << 20;

// Resumes the download from the event loop, never from inside a signal of the reply, so the
// reply and the client are never torn down under their own feet.
class TransferEnd : public QObject {
    Q_OBJECT
  signals:
    void ended();
};

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

QString shown(const QUrl& url) {
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
}

}  // namespace

bool isAllowedDownloadAddress(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    if (scheme != QLatin1String("http")) {
        return false;
    }
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

DownloadClient::DownloadClient(std::chrono::milliseconds silenceLimit, QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)), silenceLimit_(silenceLimit) {
    // Downloads keep nothing between requests but the connections.
    manager_->setCookieJar(nullptr);
    manager_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

DownloadClient::~DownloadClient() {
    close();
}

void DownloadClient::close() {
    closed_ = true;
    // abort() finishes a reply at once; the downloads resume later from the event loop.
    const auto replies = replies_;
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (reply) {
            reply->abort();
        }
    }
}

QCoro::Task<void> DownloadClient::download(QUrl url, QString path, Progress progress) {
    if (closed_) {
        throw DownloadError(DownloadError::Kind::Closed,
                            QStringLiteral("the download was cancelled"));
    }
    if (!isAllowedDownloadAddress(url)) {
        throw DownloadError(DownloadError::Kind::Address,
                            QStringLiteral("not an allowed address: %1").arg(shown(url)));
    }
    // The temporary file lies beside the target and takes its place only in commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw DownloadError(DownloadError::Kind::Write,
                            QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }

    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(int(silenceLimit_.count()));
    // The bytes as the server holds them: no transparent decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);

    QPointer<DownloadClient> self(this);
    QPointer<QNetworkReply> reply = manager_->get(request);
    reply->setReadBufferSize(kReadBufferBytes);
    replies_.push_back(reply);

    // Everything below lives in this coroutine's frame, which outlasts every signal: the
    // connections end with the reply or with `end`, both before the frame goes.
    std::optional<DownloadError> failure;
    auto fail = [&failure, reply](DownloadError error) {
        if (!failure) {
            failure.emplace(std::move(error));
        }
        if (reply) {
            reply->abort();
        }
    };
    auto status = [reply] {
        return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    };
    QUrl at = url;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&, reply](const QUrl& next) {
        const bool downgrade =
            at.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
            next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
        if (!isAllowedDownloadAddress(next) || downgrade) {
            fail(DownloadError(DownloadError::Kind::Address,
                               QStringLiteral("refused redirect to %1").arg(shown(next))));
            return;
        }
        at = next;
        emit reply->redirectAllowed();
    });
    auto writeOut = [&] {
        if (!reply || failure) {
            return;
        }
        const int code = status();
        if (code >= 300 && code <= 399) {
            reply->readAll();  // a redirect's own body
            return;
        }
        if (!isSuccess(code)) {
            fail(DownloadError(
                DownloadError::Kind::Status,
                QStringLiteral("the server answered %1 for %2").arg(code).arg(shown(at))));
            return;
        }
        const QByteArray bytes = reply->readAll();
        if (!bytes.isEmpty() && file.write(bytes) != bytes.size()) {
            fail(
                DownloadError(DownloadError::Kind::Write,
                              QStringLiteral("cannot write %1: %2").arg(path, file.errorString())));
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, writeOut);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [&, progress](qint64 received, qint64 total) {
                         if (progress && !failure && isSuccess(status())) {
                             progress(received, total);
                         }
                     });

    auto end = std::make_unique<TransferEnd>();
    QObject::connect(reply, &QNetworkReply::finished, end.get(), &TransferEnd::ended,
                     Qt::QueuedConnection);
    QObject::connect(reply, &QObject::destroyed, end.get(), &TransferEnd::ended,
                     Qt::QueuedConnection);
    if (reply->isFinished()) {
        QMetaObject::invokeMethod(end.get(), &TransferEnd::ended, Qt::QueuedConnection);
    }
    TransferEnd* waiting = end.get();
    co_await qCoro(waiting, &TransferEnd::ended);

    if (!self) {
        throw DownloadError(DownloadError::Kind::Closed,
                            QStringLiteral("the download was cancelled"));
    }
    std::erase(replies_, reply);
    if (!reply) {
        throw DownloadError(DownloadError::Kind::Closed,
                            QStringLiteral("the download was cancelled"));
    }
    reply->disconnect();
    reply->deleteLater();
    if (closed_) {
        // Closed while the end was on its way: nothing of this transfer is kept.
        throw DownloadError(DownloadError::Kind::Closed,
                            QStringLiteral("the download was cancelled"));
    }
    writeOut();  // whatever arrived with the end

    if (failure) {
        throw std::move(*failure);
    }
    const QNetworkReply::NetworkError error = reply->error();
    const int code = status();
    if (error != QNetworkReply::NoError) {
        if (closed_ && error == QNetworkReply::OperationCanceledError) {
            throw DownloadError(DownloadError::Kind::Closed,
                                QStringLiteral("the download was cancelled"));
        }
        if (code != 0 && !isSuccess(code)) {
            throw DownloadError(
                DownloadError::Kind::Status,
                QStringLiteral("the server answered %1 for %2").arg(code).arg(shown(at)));
        }
        if (error == QNetworkReply::OperationCanceledError ||
            error == QNetworkReply::TimeoutError) {
            throw DownloadError(DownloadError::Kind::Network,
                                QStringLiteral("no data from %1 for %2 s")
                                    .arg(at.host())
                                    .arg(silenceLimit_.count() / 1000.0));
        }
        throw DownloadError(DownloadError::Kind::Network, reply->errorString());
    }
    if (!isSuccess(code)) {
        throw DownloadError(
            DownloadError::Kind::Status,
            QStringLiteral("the server answered %1 for %2").arg(code).arg(shown(at)));
    }
    if (!file.commit()) {
        throw DownloadError(
            DownloadError::Kind::Write,
            QStringLiteral("cannot put %1 in place: %2").arg(path, file.errorString()));
    }
}

}  // namespace lumi

#include "download_client.moc"
