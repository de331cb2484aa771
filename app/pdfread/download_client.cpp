#include "pdfread/download_client.h"

#include <QSaveFile>

#include <algorithm>
#include <memory>

#include <QCoro/QCoroSignal>

#include "os/transport_rule.h"
#include "pdfread/http_stream.h"

namespace lumi {
namespace {

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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
    // An aborted exchange reports its end from the event loop; its download then stops.
    const auto running = exchanges_;
    for (const QPointer<QObject>& exchange : running) {
        if (auto* stream = qobject_cast<HttpStream*>(exchange.data())) {
            stream->abort(QStringLiteral("the download was cancelled"));
        }
    }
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
    // The temporary file lies beside the target and takes its place only in commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw DownloadError(DownloadError::Kind::Write,
                            QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    }

    for (int redirects = 0;; ++redirects) {
        std::optional<DownloadError> failure;
        // The file and the failure live in this frame, which outlasts the exchange.
        auto stream = std::make_unique<HttpStream>(
            url, int(silenceLimit_.count()),
            [&file, &failure, &path](const char* data, qsizetype size) {
                if (file.write(data, size) == size) {
                    return true;
                }
                failure.emplace(
                    DownloadError::Kind::Write,
                    QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
                return false;
            });
        HttpStream* exchange = stream.get();
        QObject::connect(exchange, &HttpStream::headReceived, exchange, [exchange] {
            // Only a 2xx body is worth reading to its end.
            if (!isSuccess(exchange->status()) && !isRedirect(exchange->status())) {
                exchange->abort(QStringLiteral("status"));
            }
        });
        QObject::connect(exchange, &HttpStream::bodyProgress, exchange,
                         [exchange, &failure, progress] {
                             if (failure) {
                                 exchange->abort(QString::fromUtf8(failure->what()));
                             } else if (progress) {
                                 progress(exchange->bodyBytes(), exchange->contentLength());
                             }
                         });
        exchanges_.push_back(exchange);
        exchange->start();
        co_await qCoro(exchange, &HttpStream::finished);
        if (!self) {
            throw cancelled();
        }
        std::erase_if(exchanges_, [exchange](const QPointer<QObject>& p) {
            return p.isNull() || p.data() == exchange;
        });
        if (closed_) {
            throw cancelled();
        }
        if (failure) {
            throw std::move(*failure);
        }
        const int status = exchange->status();
        if (status != 0 && isRedirect(status) && !exchange->location().isEmpty()) {
            if (redirects == kMaxRedirects) {
                throw DownloadError(DownloadError::Kind::Network,
                                    QStringLiteral("more than %1 redirects").arg(kMaxRedirects));
            }
            const QUrl next = url.resolved(QUrl::fromEncoded(exchange->location()));
            const bool downgrade =
                url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
            if (!isAllowedDownloadAddress(next) || downgrade) {
                throw DownloadError(DownloadError::Kind::Address,
                                    QStringLiteral("refused redirect to %1").arg(shown(next)));
            }
            url = next;
            continue;
        }
        if (status != 0 && !isSuccess(status)) {
            throw DownloadError(
                DownloadError::Kind::Status,
                QStringLiteral("the server answered %1 for %2").arg(status).arg(shown(url)));
        }
        if (!exchange->complete()) {
            throw DownloadError(DownloadError::Kind::Network, exchange->error());
        }
        if (!file.commit()) {
            throw DownloadError(
                DownloadError::Kind::Write,
                QStringLiteral("cannot put %1 in place: %2").arg(path, file.errorString()));
        }
        co_return;
    }
}

}  // namespace lumi
