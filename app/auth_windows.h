// Google sign-in on the desktop: the OAuth 2.0 authorisation-code flow with PKCE through the
// system browser, the browser's redirect received on a loopback listener, and the tokens handed
// to Firebase Authentication. The protocol pieces (PKCE, the listener, the token answer) are in
// app/net; this is the flow and the page's glue.
//
// No text made here carries the code, the verifier, a token, the client secret or the
// Authorization header: not on the console and not in an error.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "auth/user.h"
#include "net/content_request.h"
#include "net/loopback_listener.h"
#include "net/oauth.h"

namespace lumi {

using net::AuthorizationException;
using net::Credentials;
using net::FormatException;

// Profile first, then e-mail: the scopes the sign-in asks Google for.
inline const QStringList kGoogleScopes{
    QStringLiteral("https://www.googleapis.com/auth/userinfo.profile"),
    QStringLiteral("https://www.googleapis.com/auth/userinfo.email")};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // Fails (net::RequestError) when no answer arrived; every status is an answer.
    virtual QCoro::Task<net::Reply> send(net::Request request) = 0;
};

// The standard client: the program's one HTTP exchange, which never sends a request twice,
// with the content client's connection and silence limits. A redirect is an answer of its own.
class StandardHttpClient : public HttpClient {
  public:
    // No redirects, and an answer of at most a token answer's size.
    static net::RequestLimits tokenLimits();

    explicit StandardHttpClient(net::RequestLimits limits = tokenLimits());
    QCoro::Task<net::Reply> send(net::Request request) override;

  private:
    net::RequestLimits limits_;
};

// Adds "Accept: application/json" to every request and hands it to the wrapped client.
class JsonAcceptingHttpClient : public HttpClient {
  public:
    explicit JsonAcceptingHttpClient(std::unique_ptr<HttpClient> inner);
    QCoro::Task<net::Reply> send(net::Request request) override;

  private:
    std::unique_ptr<HttpClient> inner_;
};

// What _getOauthClient gives: the client authorised by the exchanged credentials.
struct OAuthClient {
    Credentials credentials;
    std::shared_ptr<HttpClient> httpClient;
};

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
    // "Can not launch <address without its query>" when it cannot.
    QCoro::Task<void> redirect(QUrl authorizationUrl);

    // The browser has been sent to Google and has not come back yet.
    bool waitsForBrowser() const;
    // Sends the browser to this sign-in's authorisation address again (the tab may have been
    // closed); the same listener, state and verifier wait for it. False when nothing waits.
    QCoro::Task<bool> openBrowserAgain();

    // Ends the sign-in: a listener still waiting closes, and login fails, also when the token
    // endpoint answers later.
    void close();
    bool isClosed() const { return closed_; }

    // The port of the listener while there is one, else 0.
    quint16 listeningPort() const;
    // The listener's and the token request's limits for the next login (tests shorten them).
    void setListenerLimits(net::ListenerLimits limits) { listenerLimits_ = limits; }
    void setTokenLimits(net::RequestLimits limits) { tokenLimits_ = limits; }

  private:
    // Shared with a listen() still waiting on it, which a close() must be able to end.
    std::shared_ptr<net::LoopbackListener> server_;
    net::ListenerLimits listenerLimits_;
    net::RequestLimits tokenLimits_ = StandardHttpClient::tokenLimits();
    QString state_;
    QUrl authorizationAddress_;
    bool closed_ = false;
};

// The sign-in page's "Continue with Google": a new AuthManager (a previous one still waiting
// is closed), login, then Firebase Authentication's sign-in with the Google credential. When
// owner goes away first, the sign-in ends without signing anybody in.
QCoro::Task<std::optional<auth::User>> signInWithGoogle(QObject* owner = nullptr);

// A second press while a sign-in waits for its browser: opens that sign-in's page again rather
// than starting another. False when no sign-in waits for its browser.
QCoro::Task<bool> reopenGoogleSignIn();

struct ShellActions;
// Puts signInWithGoogle and reopenGoogleSignIn behind the sign-in page's button.
void installGoogleSignIn(ShellActions& shell);

}  // namespace lumi
