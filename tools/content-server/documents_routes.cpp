// The document server: GET "/New/UPSC%20ENG/<file name>" answers the file's bytes with their
// length, streamed from the data folder's "documents" folder or, failing that, from the folder
// of generated documents of the build. Faults for these downloads are switched per file:
//   POST /__control/documents {"file": "x.pdf" (absent: every file),
//        "status": 503          answer this status instead of the file,
//        "cutAfterBytes": N     send the length and N bytes, then cut the connection
//                               ("cutHalfway": true cuts after half the file),
//        "stallAfterBytes": N   send N bytes, then nothing more while the connection stays,
//        "noLength": true       send no length; the body ends when the connection closes,
//        "redirects": N         answer N redirects (302) before the file,
//        "bytesPerSecond": N    send no faster than this,
//        "times": N}            the fault holds for the next N requests of the file only
//   GET  /__control/documents   {"requests": {file: count}, "active": n, "maxActive": n}
// POST /__control/reset clears the faults and the counts.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <map>
#include <memory>

#include "route_groups.h"
#include "server_context.h"

namespace {

const QString kAllFiles = QStringLiteral("*");
// Written ahead of the client at most this much, so a large file is never held in memory.
constexpr qint64 kWriteAhead = 256 * 1024;
constexpr qint64 kPiece = 64 * 1024;
constexpr int kThrottleTickMs = 20;

struct DocumentFault {
    int status = 0;
    qint64 cutAfterBytes = -1;
    bool cutHalfway = false;
    qint64 stallAfterBytes = -1;
    bool noLength = false;
    int redirects = 0;
    qint64 bytesPerSecond = 0;
    int times = 0;  // 0: until reset
};

struct DocumentState {
    std::map<QString, DocumentFault> faults;
    std::map<QString, int> requests;
    int active = 0;
    int maxActive = 0;

    void clear() {
        faults.clear();
        requests.clear();
        maxActive = active;
    }

    // The fault for this request of the file, used up when it holds for a number of requests.
    std::optional<DocumentFault> take(const QString& file) {
        auto found = faults.find(file);
        if (found == faults.end()) {
            found = faults.find(kAllFiles);
        }
        if (found == faults.end()) {
            return std::nullopt;
        }
        DocumentFault fault = found->second;
        if (fault.times > 0 && --found->second.times == 0) {
            faults.erase(found);
        }
        return fault;
    }
};

bool isPlainName(const QString& name) {
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1String(".."));
}

QString generatedDocuments() {
#ifdef LUMI_GENERATED_DOCUMENTS_DIR
    return QStringLiteral(LUMI_GENERATED_DOCUMENTS_DIR);
#else
    return {};
#endif
}

QString findDocument(const QString& dataDir, const QString& name) {
    for (const QString& folder :
         {QDir(dataDir).filePath(QStringLiteral("documents")), generatedDocuments()}) {
        if (folder.isEmpty()) {
            continue;
        }
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    return {};
}

QByteArray statusLine(int status) {
    const char* reason = status == 200   ? "OK"
                         : status == 302 ? "Found"
                         : status == 404 ? "Not Found"
                         : status == 500 ? "Internal Server Error"
                         : status == 503 ? "Service Unavailable"
                                         : "Status";
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\n";
}

// Written once the HTTP server has finished with the request, like the other routes' answers.
void answer(QTcpSocket* socket, int status, const QByteArray& body,
            const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
    QByteArray bytes = statusLine(status);
    bytes += "Content-Type: text/plain; charset=utf-8\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& [name, value] : headers) {
        bytes += name + ": " + value + "\r\n";
    }
    bytes += "Connection: close\r\n\r\n" + body;
    QTimer::singleShot(0, socket, [socket, bytes] {
        socket->write(bytes);
        socket->disconnectFromHost();
    });
}

// Streams one file to one connection as its fault says, and counts itself as active while it
// runs.
class FileSender : public QObject {
  public:
    FileSender(QTcpSocket* socket, const QString& path, const DocumentFault& fault,
               std::shared_ptr<DocumentState> state)
        : QObject(socket), socket_(socket), file_(path), fault_(fault), state_(std::move(state)) {
        state_->maxActive = std::max(state_->maxActive, ++state_->active);
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { end(); });
        if (fault_.bytesPerSecond > 0) {
            throttle_.setInterval(kThrottleTickMs);
            connect(&throttle_, &QTimer::timeout, this, [this] { pump(); });
            throttle_.start();
        }
    }

    ~FileSender() override { end(); }

    void start() {
        if (!file_.open(QIODevice::ReadOnly)) {
            answer(socket_, 500, "cannot read the document\n");
            end();
            return;
        }
        size_ = file_.size();
        limit_ = size_;
        if (fault_.cutHalfway) {
            cutAt_ = size_ / 2;
        } else if (fault_.cutAfterBytes >= 0) {
            cutAt_ = std::min(size_, fault_.cutAfterBytes);
        }
        if (fault_.stallAfterBytes >= 0) {
            limit_ = std::min(size_, fault_.stallAfterBytes);
        }
        clock_.start();
        QByteArray head = statusLine(200) + "Content-Type: application/pdf\r\n";
        if (!fault_.noLength) {
            head += "Content-Length: " + QByteArray::number(size_) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        socket_->write(head);
        pump();
    }

  private:
    void pump() {
        if (ended_ || !socket_ || !file_.isOpen()) {
            return;
        }
        while (sent_ < limit_ && socket_->bytesToWrite() < kWriteAhead) {
            qint64 want = std::min(kPiece, limit_ - sent_);
            if (cutAt_ >= 0) {
                want = std::min(want, cutAt_ - sent_);
            }
            if (fault_.bytesPerSecond > 0) {
                // What the clock allows so far, so a rate of a few bytes a second is kept too.
                want = std::min(want, fault_.bytesPerSecond * clock_.elapsed() / 1000 - sent_);
                if (want <= 0) {
                    return;
                }
            }
            if (want <= 0) {
                break;
            }
            const QByteArray piece = file_.read(want);
            if (piece.isEmpty()) {
                break;
            }
            socket_->write(piece);
            sent_ += piece.size();
        }
        if (cutAt_ >= 0 && sent_ >= cutAt_) {
            // The bytes so far leave first; then the connection goes without the rest.
            socket_->flush();
            QPointer<QTcpSocket> socket = socket_;
            QTimer::singleShot(50, socket, [socket] { socket->abort(); });
            end();
            return;
        }
        if (sent_ >= size_) {
            socket_->disconnectFromHost();
            end();
        }
        // Below the size with sent_ == limit_: a stall; the connection stays as it is.
    }

    void end() {
        if (!ended_) {
            ended_ = true;
            throttle_.stop();
            --state_->active;
        }
    }

    QPointer<QTcpSocket> socket_;
    QFile file_;
    DocumentFault fault_;
    std::shared_ptr<DocumentState> state_;
    QTimer throttle_;
    QElapsedTimer clock_;
    qint64 size_ = 0;
    qint64 limit_ = 0;
    qint64 cutAt_ = -1;
    qint64 sent_ = 0;
    bool ended_ = false;
};

std::optional<DocumentFault> faultFromJson(const QJsonObject& object, QString* error) {
    DocumentFault fault;
    auto number = [&](const char* key, qint64 low, qint64 high, qint64* out) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined()) {
            return true;
        }
        const double n = value.toDouble(-1);
        if (!value.isDouble() || n < double(low) || n > double(high) || n != qint64(n)) {
            *error = QStringLiteral("\"%1\" must be a whole number from %2 to %3")
                         .arg(QLatin1String(key))
                         .arg(low)
                         .arg(high);
            return false;
        }
        *out = qint64(n);
        return true;
    };
    qint64 status = 0, redirects = 0, times = 0;
    const qint64 big = qint64(1) << 40;
    if (!number("status", 0, 599, &status) ||
        !number("cutAfterBytes", 0, big, &fault.cutAfterBytes) ||
        !number("stallAfterBytes", 0, big, &fault.stallAfterBytes) ||
        !number("redirects", 0, 20, &redirects) ||
        !number("bytesPerSecond", 0, qint64(1) << 30, &fault.bytesPerSecond) ||
        !number("times", 0, 1000, &times)) {
        return std::nullopt;
    }
    fault.status = int(status);
    fault.redirects = int(redirects);
    fault.times = int(times);
    fault.noLength = object.value(QLatin1String("noLength")).toBool();
    fault.cutHalfway = object.value(QLatin1String("cutHalfway")).toBool();
    return fault;
}

void registerDocumentRoutes(ServerContext& context) {
    using Reply = ServerContext::Reply;
    auto state = std::make_shared<DocumentState>();
    context.addResetHook([state] { state->clear(); });

    const auto serve = [&context, state](const QString& name, const QHttpServerRequest& request,
                                         QHttpServerResponder&& responder) {
        QTcpSocket* socket = responder.socket();
        if (socket == nullptr) {
            return;
        }
        const QString path = QStringLiteral("/New/UPSC ENG/") + name;
        ++state->requests[name];
        const QString document =
            isPlainName(name) ? findDocument(context.dataDir(), name) : QString();
        std::optional<DocumentFault> fault = state->take(name);
        const int hopsLeft =
            QUrlQuery(request.url()).queryItemValue(QStringLiteral("hops")).toInt();
        if (fault && fault->redirects > 0 && !QUrlQuery(request.url()).hasQueryItem("hops")) {
            // The first hop of a chain; the rest count down in the query.
            const QByteArray next = "/New/UPSC%20ENG/" + QUrl::toPercentEncoding(name) +
                                    "?hops=" + QByteArray::number(fault->redirects - 1);
            context.log(QStringLiteral("GET %1 -> 302 (%2 to go)").arg(path).arg(fault->redirects));
            answer(socket, 302, "", {{"Location", next}});
            return;
        }
        if (hopsLeft > 0) {
            const QByteArray next = "/New/UPSC%20ENG/" + QUrl::toPercentEncoding(name) +
                                    "?hops=" + QByteArray::number(hopsLeft - 1);
            context.log(QStringLiteral("GET %1 -> 302 (%2 to go)").arg(path).arg(hopsLeft));
            answer(socket, 302, "", {{"Location", next}});
            return;
        }
        if (fault && fault->status != 0) {
            context.log(QStringLiteral("GET %1 -> %2").arg(path).arg(fault->status));
            answer(socket, fault->status, "document fault\n");
            return;
        }
        if (document.isEmpty()) {
            context.log(QStringLiteral("GET %1 -> 404").arg(path));
            answer(socket, 404, "no such document\n");
            return;
        }
        context.log(QStringLiteral("GET %1 -> 200").arg(path));
        auto* sender = new FileSender(socket, document, fault.value_or(DocumentFault{}), state);
        QTimer::singleShot(0, sender, [sender] { sender->start(); });
    };
    context.server().route(QStringLiteral("/New/UPSC ENG/<arg>"), QHttpServerRequest::Method::Get,
                           serve);

    context.addRoute(QStringLiteral("/__control/documents"), "", ServerContext::Credential::None,
                     [state](const ServerContext::Request& request) {
                         if (request.method == "GET") {
                             QJsonObject requests;
                             for (const auto& [file, count] : state->requests) {
                                 requests.insert(file, count);
                             }
                             return Reply::json(QJsonDocument(QJsonObject{
                                 {"requests", requests},
                                 {"active", state->active},
                                 {"maxActive", state->maxActive},
                             }));
                         }
                         const QJsonObject object = QJsonDocument::fromJson(request.body).object();
                         QString error;
                         const auto fault = faultFromJson(object, &error);
                         if (!fault) {
                             return Reply::error(400, error);
                         }
                         const QString file = object.value(QStringLiteral("file")).toString();
                         state->faults[file.isEmpty() ? kAllFiles : file] = *fault;
                         return Reply::json(QJsonDocument(QJsonObject{{"ok", true}}));
                     });
}

const RouteGroupRegistration registration("documents", registerDocumentRoutes);

}  // namespace
