#include "auth_windows.h"

#include <QCryptographicHash>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <cmath>
#include <cstdio>
#include <exception>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>

#include "auth/firebase_auth.h"
#include "build_settings.h"
#include "engine/binding.h"
#include "engine/channel_tasks.h"
#include "login_page.h"

namespace lumi {

namespace {

// Channels of the URL-launcher and window-to-front plugins.
constexpr const char* kCanLaunchChannel = "lumiprep.url_launcher.canLaunch";
constexpr const char* kLaunchChannel = "lumiprep.url_launcher.launch";
constexpr const char* kWindowToFrontChannel = "lumiprep.window_to_front";
constexpr const char* kActivateMethod = "activate";

// The redirect address names the loopback host; the listener itself binds the loopback
// addresses, so a hosts file that maps the name elsewhere cannot move it off the machine.
constexpr const char* kLoopbackHostName = "localhost";

constexpr int kVerifierLength = 128;
constexpr char kUnreserved[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
constexpr int kUnreservedCount = sizeof(kUnreserved) - 1;

// A browser sends a request head of a few hundred bytes; anything far beyond that is not one.
constexpr qsizetype kMaxRequestHead = 16 * 1024;

const QByteArray kClosePage = "Please close the tab\n";
const QByteArray kUnexpectedPage = "This sign-in request was not expected.\n";

engine::BinaryMessenger& messenger() {
    return engine::Binding::ensureInitialized().messenger();
}

QString setting(const std::string& value) {
    return QString::fromStdString(value);
}

QByteArray mediaType(const QByteArray& contentType) {
    return contentType.split(';').front().trimmed().toLower();
}

QByteArray formBody(const QList<QPair<QString, QString>>& fields) {
    QByteArray body;
    for (const auto& [key, value] : fields) {
        if (!body.isEmpty()) {
            body += '&';
        }
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// Query parameters the way a browser's form encoding has them: "+" is a space.
QMap<QString, QString> queryParameters(const QByteArray& query) {
    QMap<QString, QString> parameters;
    for (const QByteArray& pair : query.split('&')) {
        if (pair.isEmpty()) {
            continue;
        }
        const qsizetype equals = pair.indexOf('=');
        QByteArray key = equals < 0 ? pair : pair.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        key.replace('+', ' ');
        value.replace('+', ' ');
        const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(key));
        if (!parameters.contains(name)) {
            parameters.insert(name, QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
        }
    }
    return parameters;
}

bool sameText(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < x.size(); ++i) {
        difference |= static_cast<unsigned char>(x[i] ^ y[i]);
    }
    return difference == 0;
}

QByteArray answerBytes(int status, const QByteArray& reason, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\ncontent-type: text/plain\r\ncontent-length: " + QByteArray::number(body.size()) +
           "\r\nconnection: close\r\n\r\n" + body;
}

// Sends the bytes and closes; the socket deletes itself once the peer has them.
void answerAndClose(QTcpSocket* socket, const QByteArray& bytes) {
    socket->setParent(nullptr);
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write(bytes);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    }
}

}  // namespace

// ---- The loopback listener

class LoopbackListener : public QObject {
    Q_OBJECT
  public:
    ~LoopbackListener() override { shutDown(); }

    // 127.0.0.1 on a port the system picks, and ::1 on the same port where the machine has an
    // IPv6 loopback: the browser may resolve the host name to either.
    bool bind(QString* error) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            auto* v4 = new QTcpServer(this);
            if (!v4->listen(QHostAddress::LocalHost, 0)) {
                *error = v4->errorString();
                delete v4;
                return false;
            }
            auto* v6 = new QTcpServer(this);
            if (!v6->listen(QHostAddress::LocalHostIPv6, v4->serverPort())) {
                const bool taken = v6->serverError() == QAbstractSocket::AddressInUseError;
                delete v6;
                v6 = nullptr;
                if (taken) {
                    // Someone else has this port on ::1 and would get the redirect there.
                    delete v4;
                    continue;
                }
            }
            for (QTcpServer* server : {v4, v6}) {
                if (server) {
                    servers_.push_back(server);
                    connect(server, &QTcpServer::newConnection, this,
                            [this, server] { onConnection(server); });
                }
            }
            return true;
        }
        *error = QStringLiteral("No loopback port is free on both addresses");
        return false;
    }

    quint16 port() const { return servers_.empty() ? 0 : servers_.front()->serverPort(); }
    void expectState(const QString& state) { state_ = state; }

    bool isSettled() const { return settled_; }
    bool isAbandoned() const { return !failure_.isEmpty(); }
    const QString& failure() const { return failure_; }
    const QMap<QString, QString>& parameters() const { return parameters_; }

    // Answers the request that carried the state back.
    void answer(const QByteArray& body) {
        if (accepted_) {
            answerAndClose(accepted_, answerBytes(200, "OK", body));
        }
        accepted_ = nullptr;
    }

    void shutDown() {
        for (QTcpServer* server : servers_) {
            server->close();
            server->deleteLater();
        }
        servers_.clear();
        for (const QPointer<QTcpSocket>& socket : waiting_) {
            if (socket) {
                socket->abort();
                socket->deleteLater();
            }
        }
        waiting_.clear();
        buffers_.clear();
    }

    // Ends a sign-in that is still waiting: the listen() on it fails with the reason.
    void abandon(const QString& reason) {
        const bool wasSettled = settled_;
        failure_ = reason;
        settled_ = true;
        if (accepted_) {
            accepted_->abort();
        }
        shutDown();
        if (!wasSettled) {
            announce();
        }
    }

  signals:
    void settled();

  private:
    void announce() {
        // From the event loop: the waiting sign-in may close this listener and its sockets,
        // which must not happen inside their own signals.
        QMetaObject::invokeMethod(this, &LoopbackListener::settled, Qt::QueuedConnection);
    }

    void onConnection(QTcpServer* server) {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            if (settled_) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            waiting_.push_back(socket);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                buffers_.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void onReadable(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        if (settled_) {
            return;
        }
        qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            headEnd = buffer.indexOf("\n\n");
        }
        if (headEnd < 0) {
            if (buffer.size() > kMaxRequestHead) {
                buffers_.remove(socket);
                socket->abort();
            }
            return;
        }
        const QByteArray line = buffer.left(buffer.indexOf('\n')).trimmed();
        buffers_.remove(socket);
        // "GET /?code=..&state=.. HTTP/1.1": whatever the method and the path.
        const QList<QByteArray> words = line.split(' ');
        const QByteArray target = words.size() >= 2 ? words.at(1) : QByteArray();
        const qsizetype mark = target.indexOf('?');
        const QByteArray query = mark < 0 ? QByteArray() : target.mid(mark + 1).split('#').front();
        QMap<QString, QString> parameters = queryParameters(query);
        if (state_.isEmpty() || !sameText(parameters.value(QStringLiteral("state")), state_)) {
            // Not the redirect of this sign-in (another page, a forged link): keep waiting.
            answerAndClose(socket, answerBytes(400, "Bad Request", kUnexpectedPage));
            return;
        }
        waiting_.removeAll(socket);
        accepted_ = socket;
        parameters_ = std::move(parameters);
        settled_ = true;
        for (QTcpServer* server : servers_) {
            server->pauseAccepting();
        }
        announce();
    }

    std::vector<QTcpServer*> servers_;
    QList<QPointer<QTcpSocket>> waiting_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QPointer<QTcpSocket> accepted_;
    QString state_;
    bool settled_ = false;
    QString failure_;
    QMap<QString, QString> parameters_;
};

// ---- Errors

AuthorizationException::AuthorizationException(QString error, QString description, QString uri)
    : std::runtime_error(
          (QStringLiteral("OAuth authorization error (%1)").arg(error) +
           (description.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + description) +
           (uri.isEmpty() ? QString() : QStringLiteral("\nMore information: ") + uri))
              .toStdString()),
      error_(std::move(error)),
      description_(std::move(description)),
      uri_(std::move(uri)) {}

FormatException::FormatException(const QString& message)
    : std::runtime_error(message.toStdString()) {}

// ---- HTTP clients

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    headers.removeIf(
        [&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

StandardHttpClient::StandardHttpClient() : network_(std::make_unique<QNetworkAccessManager>()) {}

StandardHttpClient::~StandardHttpClient() = default;

QCoro::Task<HttpResponse> StandardHttpClient::send(HttpRequest request) {
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    // A redirect is an answer of its own here; the token request is never re-sent elsewhere.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply =
        network_->sendCustomRequest(networkRequest, request.method, request.body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    co_await reply;
    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (response.status == 0) {
        throw std::runtime_error(
            QStringLiteral("No answer from %1: %2")
                .arg(request.url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo),
                     reply->errorString())
                .toStdString());
    }
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    response.body = reply->readAll();
    co_return response;
}

JsonAcceptingHttpClient::JsonAcceptingHttpClient(std::unique_ptr<HttpClient> inner)
    : inner_(std::move(inner)) {}

QCoro::Task<HttpResponse> JsonAcceptingHttpClient::send(HttpRequest request) {
    request.setHeader("Accept", "application/json");
    HttpResponse response = co_await inner_->send(std::move(request));
    co_return response;
}

// ---- PKCE, state and the addresses

QString makeCodeVerifier() {
    // Bytes beyond the largest multiple of 66 are drawn again, so every character is as likely.
    constexpr int kLimit = 256 - 256 % kUnreservedCount;
    QString verifier;
    verifier.reserve(kVerifierLength);
    while (verifier.size() < kVerifierLength) {
        quint32 block[16];
        QRandomGenerator::system()->fillRange(block);
        for (quint32 word : block) {
            for (int shift = 0; shift < 32 && verifier.size() < kVerifierLength; shift += 8) {
                const int byte = static_cast<int>((word >> shift) & 0xFF);
                if (byte < kLimit) {
                    verifier += QLatin1Char(kUnreserved[byte % kUnreservedCount]);
                }
            }
        }
    }
    return verifier;
}

QString codeChallenge(const QString& verifier) {
    const QByteArray digest =
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(
        digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString makeState() {
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray raw(reinterpret_cast<const char*>(words), sizeof(words));
    return QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QUrl authorizationAddress(const QUrl& endpoint, const QString& clientId, const QString& redirectUri,
                          const QString& challenge, const QStringList& scopes,
                          const QString& state) {
    const QList<QPair<QString, QString>> parameters{
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), clientId},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("scope"), scopes.join(QLatin1Char(' '))},
        {QStringLiteral("state"), state},
    };
    QByteArray query = endpoint.query(QUrl::FullyEncoded).toLatin1();
    const QByteArray added = formBody(parameters);
    query = query.isEmpty() ? added : query + '&' + added;
    QUrl address = endpoint;
    address.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return address;
}

Credentials credentialsFromTokenResponse(const HttpResponse& response,
                                         const QDateTime& requestStart,
                                         const QStringList& requestedScopes) {
    const QByteArray media = mediaType(response.contentType);
    const bool isJson = media == "application/json" || media == "text/javascript";
    const QJsonObject object = QJsonDocument::fromJson(response.body).object();

    if (response.status != 200) {
        if ((response.status == 400 || response.status == 401) && isJson &&
            object.value("error").isString()) {
            throw AuthorizationException(object.value("error").toString(),
                                         object.value("error_description").toString(),
                                         object.value("error_uri").toString());
        }
        throw FormatException(
            QStringLiteral("The token endpoint answered with status %1").arg(response.status));
    }
    if (!isJson) {
        throw FormatException(
            QStringLiteral("The token endpoint's answer is not JSON (content type \"%1\")")
                .arg(QString::fromLatin1(media)));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw FormatException(QStringLiteral("The token endpoint's answer is not a JSON object"));
    }
    const auto missing = [](const char* name) {
        return FormatException(
            QStringLiteral("The token endpoint's answer has no text parameter \"%1\"")
                .arg(QLatin1String(name)));
    };
    if (!object.value("access_token").isString()) {
        throw missing("access_token");
    }
    if (!object.value("token_type").isString()) {
        throw missing("token_type");
    }
    const QString tokenType = object.value("token_type").toString();
    if (tokenType.compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0) {
        throw FormatException(
            QStringLiteral("The token endpoint gave the unknown token type \"%1\"").arg(tokenType));
    }
    for (const char* name : {"refresh_token", "id_token", "scope"}) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (!value.isUndefined() && !value.isNull() && !value.isString()) {
            throw FormatException(
                QStringLiteral("The token endpoint's parameter \"%1\" is not text")
                    .arg(QLatin1String(name)));
        }
    }

    Credentials credentials;
    credentials.accessToken = object.value("access_token").toString();
    if (object.value("id_token").isString()) {
        credentials.idToken = object.value("id_token").toString();
    }
    if (object.value("refresh_token").isString()) {
        credentials.refreshToken = object.value("refresh_token").toString();
    }
    credentials.scopes =
        object.value("scope").isString()
            ? object.value("scope").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts)
            : requestedScopes;

    const QJsonValue expiresIn = object.value("expires_in");
    if (!expiresIn.isUndefined() && !expiresIn.isNull()) {
        bool numeric = expiresIn.isDouble();
        double seconds = expiresIn.toDouble();
        if (expiresIn.isString()) {
            seconds = expiresIn.toString().trimmed().toDouble(&numeric);
        }
        if (!numeric || !std::isfinite(seconds)) {
            throw FormatException(
                QStringLiteral("The token endpoint's parameter \"expires_in\" is not a number"));
        }
        credentials.expiration =
            requestStart.addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)) - 10000);
    }
    return credentials;
}

// ---- AuthManager

AuthManager::AuthManager(QObject* parent) : QObject(parent) {}

AuthManager::~AuthManager() {
    close();
}

quint16 AuthManager::listeningPort() const {
    return server_ ? server_->port() : 0;
}

void AuthManager::close() {
    if (server_) {
        std::shared_ptr<LoopbackListener> server = std::move(server_);
        server->abandon(QStringLiteral("The sign-in was closed before the browser came back"));
    }
}

QCoro::Task<Credentials> AuthManager::login() {
    close();
    auto server = std::make_shared<LoopbackListener>();
    QString error;
    if (!server->bind(&error)) {
        throw std::runtime_error(
            ("Cannot listen for the sign-in's redirect: " + error).toStdString());
    }
    server_ = server;
    const QString redirectUri =
        QStringLiteral("http://%1:%2").arg(QLatin1String(kLoopbackHostName)).arg(server->port());
    OAuthClient client = co_await _getOauthClient(redirectUri);
    co_return client.credentials;
}

QCoro::Task<OAuthClient> AuthManager::_getOauthClient(QString redirectUri) {
    const build_settings::Settings& s = build_settings::current();
    const QString clientId = setting(s.oauthClientId);
    const QString clientSecret = setting(s.oauthClientSecret);
    const QUrl authorizationEndpoint(setting(s.oauthAuthorizationEndpoint));
    const QUrl tokenEndpoint(setting(s.oauthTokenEndpoint));

    auto inner = std::make_unique<StandardHttpClient>();
    auto httpClient = std::make_shared<JsonAcceptingHttpClient>(std::move(inner));

    const QString verifier = makeCodeVerifier();
    state_ = makeState();
    if (server_) {
        server_->expectState(state_);
    }
    const QUrl address = authorizationAddress(authorizationEndpoint, clientId, redirectUri,
                                              codeChallenge(verifier), kGoogleScopes, state_);
    co_await redirect(address);
    const QMap<QString, QString> parameters = co_await listen();

    if (parameters.contains(QStringLiteral("error"))) {
        throw AuthorizationException(parameters.value(QStringLiteral("error")),
                                     parameters.value(QStringLiteral("error_description")),
                                     parameters.value(QStringLiteral("error_uri")));
    }
    if (!parameters.contains(QStringLiteral("code"))) {
        throw FormatException(
            QStringLiteral("Invalid OAuth response for \"%1\": did not contain required "
                           "parameter \"code\".")
                .arg(authorizationEndpoint.toString(QUrl::RemoveQuery)));
    }

    HttpRequest request;
    request.method = "POST";
    request.url = tokenEndpoint;
    request.body = formBody({
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), parameters.value(QStringLiteral("code"))},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("code_verifier"), verifier},
    });
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setHeader("Authorization",
                      "Basic " + (clientId + QLatin1Char(':') + clientSecret).toUtf8().toBase64());
    request.setHeader("Accept", "application/json");

    const QDateTime started = QDateTime::currentDateTimeUtc();
    const HttpResponse response = co_await httpClient->send(std::move(request));
    OAuthClient client;
    client.credentials = credentialsFromTokenResponse(response, started, kGoogleScopes);
    client.httpClient = httpClient;
    co_return client;
}

QCoro::Task<QMap<QString, QString>> AuthManager::listen() {
    const std::shared_ptr<LoopbackListener> server = server_;
    if (!server) {
        throw std::runtime_error("No sign-in is listening for a redirect");
    }
    if (!server->isSettled()) {
        auto settled = qCoro(server.get(), &LoopbackListener::settled);
        co_await settled;
    }
    if (server->isAbandoned()) {
        throw std::runtime_error(server->failure().toStdString());
    }
    const QMap<QString, QString> parameters = server->parameters();

    const engine::MethodChannel windowToFront(&messenger(), kWindowToFrontChannel);
    const std::string method = kActivateMethod;
    const engine::CallResult activated = co_await engine::invokeMethodAsync(windowToFront, method);
    if (!activated.ok()) {
        // Only the window stays behind the browser; the sign-in itself goes on.
        std::fprintf(stderr, "Could not bring the window to the front: %s\n",
                     activated.error->message.c_str());
    }
    if (server->isAbandoned()) {
        throw std::runtime_error(server->failure().toStdString());
    }

    server->answer(kClosePage);
    server->shutDown();
    if (server_ == server) {
        server_.reset();
    }
    co_return parameters;
}

QCoro::Task<void> AuthManager::redirect(QUrl authorizationUrl) {
    const QString address = authorizationUrl.toString(QUrl::FullyEncoded);
    const engine::ArgumentListChannel canLaunch(&messenger(), kCanLaunchChannel);
    engine::EncodableList canArguments;
    canArguments.emplace_back(address.toStdString());
    const engine::CallResult can = co_await engine::callAsync(canLaunch, std::move(canArguments));
    const bool* yes = can.ok() ? can.value.getIf<bool>() : nullptr;
    if (!yes || !*yes) {
        throw std::runtime_error(("Can not launch " + address).toStdString());
    }
    const engine::ArgumentListChannel launch(&messenger(), kLaunchChannel);
    engine::EncodableList launchArguments;
    launchArguments.emplace_back(address.toStdString());
    const engine::CallResult opened =
        co_await engine::callAsync(launch, std::move(launchArguments));
    const bool* done = opened.ok() ? opened.value.getIf<bool>() : nullptr;
    if (!done || !*done) {
        // Waiting for a redirect from a browser that never opened would never end.
        throw std::runtime_error(("Can not launch " + address).toStdString());
    }
}

// ---- The sign-in page's button

namespace {

QPointer<AuthManager>& currentManager() {
    static QPointer<AuthManager> manager;
    return manager;
}

QCoro::Task<std::optional<auth::User>> signInOnce(AuthManager& manager) {
    const Credentials credentials = co_await manager.login();
    auth::FirebaseAuth* firebase = auth::FirebaseAuth::instance();
    if (!firebase) {
        throw std::runtime_error("Firebase Authentication is not initialised");
    }
    const std::optional<QString> accessToken = credentials.accessToken;
    const std::optional<QString> idToken = credentials.idToken;
    std::optional<auth::User> user =
        co_await firebase->signInWithGoogleCredential(accessToken, idToken);
    co_return user;
}

}  // namespace

QCoro::Task<std::optional<auth::User>> signInWithGoogle() {
    // One sign-in at a time: a press while an earlier one still waits for its browser ends it.
    if (AuthManager* previous = currentManager()) {
        previous->close();
    }
    AuthManager manager;
    currentManager() = &manager;
    std::exception_ptr failure;
    std::optional<auth::User> user;
    try {
        user = co_await signInOnce(manager);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Google sign-in failed: %s\n", e.what());
        failure = std::current_exception();
    } catch (...) {
        std::fprintf(stderr, "Google sign-in failed\n");
        failure = std::current_exception();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return user;
}

void installGoogleSignIn() {
    LoginPage::hooks().signInWithGoogle = [] { return signInWithGoogle(); };
}

}  // namespace lumi

#include "auth_windows.moc"
