// Google sign-in on the desktop: the OAuth 2.0 authorisation-code flow with PKCE through the
// system browser, the browser's redirect received on a loopback listener, and the tokens handed
// to Firebase Authentication.
//
// No text made here carries the code, the verifier, a token, the client secret or the
// Authorization header: not on the console and not in an error.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QCoro/QCoroTask>

#include "auth/user.h"

class QNetworkAccessManager;
class QTcpServer;
class QTcpSocket;

namespace lumi {

// Google's two user-info scopes: the basic profile, then the e-mail address.
inline const QStringList kGoogleScopes{
    QStringLiteral("https://www.googleapis.com/auth/userinfo.profile"),
    QStringLiteral("https://www.googleapis.com/auth/userinfo.email")};

// What the token endpoint granted.
struct Credentials {
    QString accessToken;
    std::optional<QString> idToken;
    std::optional<QString> refreshToken;
    QStringList scopes;
    // When the request was started plus the lifetime less 10 s; none without a lifetime.
    std::optional<QDateTime> expiration;
};

// The authorisation server said no: the redirect or the token reply carried "error".
class AuthorizationException : public std::runtime_error {
  public:
    AuthorizationException(QString error, QString description, QString uri);
    const QString& error() const { return error_; }
    const QString& description() const { return description_; }
    const QString& uri() const { return uri_; }

  private:
    QString error_;
    QString description_;
    QString uri_;
};

// An answer that is not what the protocol allows.
class FormatException : public std::runtime_error {
  public:
    explicit FormatException(const QString& message);
};

// One HTTP request and its answer, as the token exchange needs them.
struct HttpRequest {
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Replaces every header of that name (compared without regard to case).
    void setHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(const QByteArray& name) const;
};

struct HttpResponse {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // Fails (std::runtime_error) when no answer arrived; every status is an answer.
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
};

// The standard client over Qt's network access.
class StandardHttpClient : public HttpClient {
  public:
    StandardHttpClient();
    ~StandardHttpClient() override;
    QCoro::Task<HttpResponse> send(HttpRequest request) override;

  private:
    std::unique_ptr<QNetworkAccessManager> network_;
};

// Adds "Accept: application/json" to every request and hands it to the wrapped client.
class JsonAcceptingHttpClient : public HttpClient {
  public:
    explicit JsonAcceptingHttpClient(std::unique_ptr<HttpClient> inner);
    QCoro::Task<HttpResponse> send(HttpRequest request) override;

  private:
    std::unique_ptr<HttpClient> inner_;
};

// PKCE (RFC 7636): 128 characters drawn by the system's secure random source from the 66
// unreserved characters, and the S256 challenge of a verifier.
QString makeCodeVerifier();
QString codeChallenge(const QString& verifier);
// 32 random bytes in base64url: ties the redirect to the request that asked for it.
QString makeState();

// The authorisation endpoint with response_type, client_id, redirect_uri, code_challenge,
// code_challenge_method, scope and state added to its query.
QUrl authorizationAddress(const QUrl& endpoint, const QString& clientId, const QString& redirectUri,
                          const QString& challenge, const QStringList& scopes,
                          const QString& state);

// Checks the token endpoint's answer and reads the credentials from it; `requestStart` is when
// the token request was started. Throws AuthorizationException or FormatException.
Credentials credentialsFromTokenResponse(const HttpResponse& response,
                                         const QDateTime& requestStart,
                                         const QStringList& requestedScopes);

// What _getOauthClient gives: the client authorised by the exchanged credentials.
struct OAuthClient {
    Credentials credentials;
    std::shared_ptr<HttpClient> httpClient;
};

// The small HTTP server of one sign-in on the loopback addresses.
class LoopbackListener;

class AuthManager : public QObject {
    Q_OBJECT
  public:
    explicit AuthManager(QObject* parent = nullptr);
    ~AuthManager() override;

    // The whole flow; fails with the error of whichever step failed.
    QCoro::Task<Credentials> login();
    QCoro::Task<OAuthClient> _getOauthClient(QString redirectUri);
    // The query parameters of the first request that carries this sign-in's state back.
    QCoro::Task<QMap<QString, QString>> listen();
    // Asks the URL launcher to open the address in the browser; fails with
    // "Can not launch <address>" when it cannot.
    QCoro::Task<void> redirect(QUrl authorizationUrl);

    // Ends a sign-in still waiting for its redirect: the listener closes, login fails.
    void close();

    // The port of the listener while there is one, else 0.
    quint16 listeningPort() const;

  private:
    // Shared with a listen() still waiting on it, which a close() must be able to end.
    std::shared_ptr<LoopbackListener> server_;
    QString state_;
};

// The sign-in page's "Continue with Google": a new AuthManager (a previous one still waiting
// is closed), login, then Firebase Authentication's sign-in with the Google credential.
QCoro::Task<std::optional<auth::User>> signInWithGoogle();

// Plugs signInWithGoogle into the sign-in page.
void installGoogleSignIn();

}  // namespace lumi
