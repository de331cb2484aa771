/*
 * Runs the desktop Google sign-in. login() binds a loopback listener and derives the redirect
 * address from its port. _getOauthClient then opens the browser with a fresh state and PKCE
 * challenge, waits in listen() for the redirect's parameters and exchanges the code at the token
 * endpoint. server_ is shared by login, listen and close, so close() can abandon a waiting
 * listener, and closed_ makes every later step fail. signInWithGoogle keeps one current manager in
 * a static QPointer, closes any earlier one, and hands the credentials to Firebase;
 * reopenGoogleSignIn reuses that manager's address.
 */
#include "auth_windows.h"

#include <QDebug>
#include <QPointer>

#include <exception>
#include <stdexcept>

#include "app_context.h"
#include "auth/firebase_auth.h"
#include "build_settings.h"
#include "engine/binding.h"
#include "engine/channel_tasks.h"
#include "net/pkce.h"
#include "url_launcher.h"

#include <QCoro/QCoroSignal>

namespace lumi {

namespace {

// The channel the host answers by raising the application window, called once the redirect has
// arrived.
constexpr const char* kWindowToFrontChannel = "lumiprep.window_to_front";
constexpr const char* kActivateMethod = "activate";

// The redirect address names the loopback host; the listener itself binds the loopback
// addresses, so a hosts file that maps the name elsewhere cannot move it off the machine.
constexpr const char* kLoopbackHostName = "localhost";

// Sent to the browser as the answer to its redirect, after the parameters have been taken.
const QByteArray kClosePage = "Please close the tab\n";
// kClosedEarly is the failure of a listener abandoned before its redirect; kClosedLate is thrown
// when login starts or ends after close().
const QString kClosedEarly = QStringLiteral("The sign-in was closed before the browser came back");
const QString kClosedLate = QStringLiteral("The sign-in was closed before it ended");

QString setting(const std::string& value) {
    return QString::fromStdString(value);
}

}  // namespace

// ---- HTTP clients

net::RequestLimits StandardHttpClient::tokenLimits() {
    // Starts from the RequestLimits defaults, turns off redirect following and caps the answer
    // body at kMaxTokenAnswerBytes.
    net::RequestLimits limits;
    limits.followRedirects = false;
    limits.maxBodyBytes = net::kMaxTokenAnswerBytes;
    return limits;
}

StandardHttpClient::StandardHttpClient(net::RequestLimits limits) : limits_(limits) {}

QCoro::Task<net::Reply> StandardHttpClient::send(net::Request request) {
    const net::RequestLimits limits = limits_;
    auto pending = net::send(std::move(request), limits);
    co_return co_await std::move(pending);
}

JsonAcceptingHttpClient::JsonAcceptingHttpClient(std::unique_ptr<HttpClient> inner)
    : inner_(std::move(inner)) {}

QCoro::Task<net::Reply> JsonAcceptingHttpClient::send(net::Request request) {
    // Every Accept header, in any letter case, goes first, so the request carries exactly one,
    // with application/json.
    request.headers.removeIf([](const auto& header) {
        return header.first.compare("accept", Qt::CaseInsensitive) == 0;
    });
    request.headers.append({QByteArray("accept"), QByteArray("application/json")});
    auto pending = inner_->send(std::move(request));
    co_return co_await std::move(pending);
}

// ---- AuthManager

AuthManager::AuthManager(QObject* parent) : QObject(parent) {}

AuthManager::~AuthManager() {
    // Destroying the manager abandons a listener that still waits, so a pending listen() fails
    // instead of waiting on.
    close();
}

quint16 AuthManager::listeningPort() const {
    return server_ ? server_->port() : 0;
}

void AuthManager::close() {
    // closed_ is set first, so a coroutine that resumes because of the abandon already sees the
    // manager as closed.
    closed_ = true;
    if (server_) {
        // server_ is moved out so listeningPort reads 0 and no later step reuses it; the local
        // reference keeps the listener alive while abandon runs.
        std::shared_ptr<net::LoopbackListener> server = std::move(server_);
        server->abandon(kClosedEarly);
    }
}

QCoro::Task<Credentials> AuthManager::login() {
    // A closed manager never starts another flow.
    if (closed_) {
        throw std::runtime_error(kClosedLate.toStdString());
    }
    // A second login on the same manager abandons the earlier listener, whose listen() then fails
    // with kClosedEarly.
    if (server_) {
        std::shared_ptr<net::LoopbackListener> previous = std::move(server_);
        previous->abandon(kClosedEarly);
    }
    auto server = std::make_shared<net::LoopbackListener>(listenerLimits_);
    QString error;
    if (!server->bind(&error)) {
        throw std::runtime_error(
            ("Cannot listen for the sign-in's redirect: " + error).toStdString());
    }
    // Stored only after a successful bind, so a failed bind leaves server_ empty.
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

    // Token requests go through a client that forces Accept: application/json, wrapping one
    // limited by tokenLimits_, which setTokenLimits may change before login.
    auto httpClient = std::make_shared<JsonAcceptingHttpClient>(
        std::make_unique<StandardHttpClient>(tokenLimits_));

    // Each call makes a fresh verifier and state. The listener is told the state so it can match
    // the redirect, and only the challenge derived from the verifier goes into the address.
    const QString verifier = net::makeCodeVerifier();
    state_ = net::makeState();
    if (server_) {
        server_->expectState(state_);
    }
    const QUrl address = net::authorizationAddress(authorizationEndpoint, clientId, redirectUri,
                                                   net::codeChallenge(verifier), kGoogleScopes,
                                                   state_);
    // Kept for openBrowserAgain, which sends the browser back to the same address with the same
    // state and verifier.
    authorizationAddress_ = address;
    co_await redirect(address);
    const QMap<QString, QString> parameters = co_await listen();

    // An error answer becomes AuthorizationException with its error, description and uri; a
    // missing code becomes FormatException naming the endpoint without its query.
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

    // The code is exchanged with the verifier behind the challenge and the same redirect_uri,
    // using Basic credentials made from base64 of "clientId:clientSecret".
    net::Request request;
    request.method = "POST";
    request.url = tokenEndpoint;
    request.body = net::formBody({
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), parameters.value(QStringLiteral("code"))},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("code_verifier"), verifier},
    });
    request.headers = {
        {"content-type", "application/x-www-form-urlencoded"},
        {"authorization",
         "Basic " + (clientId + QLatin1Char(':') + clientSecret).toUtf8().toBase64()},
        {"accept", "application/json"},
    };

    // Taken before the request goes out and passed with the answer to
    // credentialsFromTokenResponse.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    auto exchange = httpClient->send(std::move(request));
    const net::Reply response = co_await std::move(exchange);
    // The page may have been left while the token endpoint was busy: its answer counts for
    // nothing then.
    if (closed_) {
        throw std::runtime_error(kClosedLate.toStdString());
    }
    OAuthClient client;
    client.credentials = net::credentialsFromTokenResponse(response, started, kGoogleScopes);
    client.httpClient = httpClient;
    co_return client;
}

QCoro::Task<QMap<QString, QString>> AuthManager::listen() {
    // The local copy keeps the listener alive across the awaits even when close() or a new login
    // moves server_ out.
    const std::shared_ptr<net::LoopbackListener> server = server_;
    if (!server) {
        throw std::runtime_error("No sign-in is listening for a redirect");
    }
    // Waits for settled only when the listener has not settled yet, so a signal already emitted is
    // not awaited in vain.
    if (!server->isSettled()) {
        auto settled = qCoro(server.get(), &net::LoopbackListener::settled);
        co_await settled;
    }
    // An abandoned listener reports its failure text, e.g. kClosedEarly after close().
    if (server->isAbandoned()) {
        throw std::runtime_error(server->failure().toStdString());
    }
    const QMap<QString, QString> parameters = server->parameters();

    const engine::MethodChannel windowToFront(&engine::Binding::ensureInitialized().messenger(),
                                              kWindowToFrontChannel);
    const std::string method = kActivateMethod;
    const engine::CallResult activated = co_await engine::invokeMethodAsync(windowToFront, method);
    if (!activated.ok()) {
        // Only the window stays behind the browser; the sign-in itself goes on.
        qWarning().noquote() << "Could not bring the window to the front: " +
                                    QString::fromStdString(activated.error->message);
    }
    // Checked again because close() may have run while the window call was pending.
    if (server->isAbandoned()) {
        throw std::runtime_error(server->failure().toStdString());
    }

    server->answer(kClosePage);
    server->shutDown();
    // Resets server_ only if it is still this listener, so the listener of a newer login is not
    // dropped.
    if (server_ == server) {
        server_.reset();
    }
    co_return parameters;
}

bool AuthManager::waitsForBrowser() const {
    // Also false before _getOauthClient has made an address.
    return !closed_ && server_ && !server_->isSettled() && authorizationAddress_.isValid();
}

QCoro::Task<bool> AuthManager::openBrowserAgain() {
    if (!waitsForBrowser()) {
        co_return false;
    }
    auto opening = redirect(authorizationAddress_);
    co_await std::move(opening);
    co_return true;
}

QCoro::Task<void> AuthManager::redirect(QUrl authorizationUrl) {
    // The launcher gets the fully encoded address; messages only get the version without query and
    // user info.
    const QString address = authorizationUrl.toString(QUrl::FullyEncoded);
    // The query carries the state and the challenge: it is never printed.
    const QString shown = authorizationUrl.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    const bool can = co_await canLaunchUrl(address);
    // Both the check and the launch must succeed; either failing throws the same message.
    if (!can) {
        throw std::runtime_error(("Can not launch " + shown).toStdString());
    }
    const bool opened = co_await launchUrl(address);
    if (!opened) {
        // Waiting for a redirect from a browser that never opened would never end.
        throw std::runtime_error(("Can not launch " + shown).toStdString());
    }
}

// ---- The sign-in page's button

namespace {

QPointer<AuthManager>& currentManager() {
    // A static QPointer, which turns null when the current manager is destroyed.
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

QCoro::Task<std::optional<auth::User>> signInWithGoogle(QObject* owner) {
    // One sign-in at a time: a press while an earlier one still waits for its browser ends it.
    if (AuthManager* previous = currentManager()) {
        previous->close();
    }
    // The manager lives in this coroutine's frame and is destroyed when the coroutine ends; the
    // static QPointer then turns null.
    AuthManager manager;
    currentManager() = &manager;
    // The page that asked may go while the browser or the token endpoint is still busy: then
    // the listener closes, and a late answer signs nobody in.
    if (owner) {
        // The connection is tied to the manager as receiver, so it ends with the manager.
        QObject::connect(owner, &QObject::destroyed, &manager, &AuthManager::close);
    }
    // The failure is logged, then rethrown after the handlers, so the caller receives the original
    // exception.
    std::exception_ptr failure;
    std::optional<auth::User> user;
    try {
        user = co_await signInOnce(manager);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Google sign-in failed: " + QString::fromUtf8(e.what());
        failure = std::current_exception();
    } catch (...) {
        qWarning().noquote() << "Google sign-in failed";
        failure = std::current_exception();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return user;
}

QCoro::Task<bool> reopenGoogleSignIn() {
    QPointer<AuthManager> manager = currentManager();
    // False when no manager exists; otherwise openBrowserAgain's own check decides.
    if (!manager) {
        co_return false;
    }
    auto opening = manager->openBrowserAgain();
    const bool opened = co_await std::move(opening);
    co_return opened;
}

void installGoogleSignIn(ShellActions& shell) {
    // Each lambda forwards to the free function and replaces any earlier value.
    shell.signInWithGoogle = [](QObject* owner) { return signInWithGoogle(owner); };
    shell.reopenGoogleSignIn = [] { return reopenGoogleSignIn(); };
}

}  // namespace lumi
