// The whole Google sign-in against the local server: the real URL-launcher, window-to-front
// and Firebase plugins on the engine's messenger, and a browser played by the test behind the
// URL launcher (it requests the authorisation address and follows its redirect to the
// listener). Secret values are compared, never printed.
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QToolButton>
#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "auth/firebase_auth.h"
#include "auth/firebase_plugins.h"
#include "app_context.h"
#include "auth_windows.h"
#include "engine/navigator.h"
#include "engine/plugin_registrar.h"
#include "home.h"
#include "login_page.h"
#include "screen_fixture.h"
#include "test_server.h"
#include "url_launcher_plugin.h"
#include "window_to_front_plugin.h"

namespace {

using screen_test::spin;
using screen_test::waitUntil;

// The browser: takes what the URL launcher opens, asks the authorisation endpoint, and goes
// where it is sent. Everything stays on 127.0.0.1.
class Browser : public QObject {
    Q_OBJECT
  public:
    // How the browser treats the authorisation answer. Tests switch it between presses.
    enum class Mode {
        Follow,      // follow the redirect to the listener
        // The listener then sees three requests in turn: /favicon.ico with no query, the real
        // query with state replaced by "forged", and finally the real redirect at /done.
        StrayFirst,  // first a request without the state, then one with a wrong state
        Stay,        // open the page and never come back (the candidate walked away)
    };

    // What the listener answered to one request.
    struct Visit {
        int status = 0;
        QByteArray body;
    };

    // Being the "http" handler means an http URL opened through QDesktopServices comes to open()
    // here instead of a real browser. The destructor removes the handler so a later test cannot
    // reach a deleted object.
    Browser() { QDesktopServices::setUrlHandler("http", this, "open"); }
    ~Browser() override { QDesktopServices::unsetUrlHandler("http"); }

    // Read in load() when the authorisation answer arrives. A change made before that applies to
    // the page in flight; a change made after it does not.
    Mode mode = Mode::Follow;
    // Every address the launcher handed over, in order. A second press that reuses a waiting
    // sign-in shows the same address twice.
    QList<QUrl> opened;
    QList<Visit> listenerVisits;  // the listener's answers, in order
    // Status of the last authorisation request. Tests wait for 302 to know the server has answered
    // and, under Stay, that nothing more will follow.
    int redirectStatus = 0;

  public slots:
    // Records the address and leaves loading to a queued call, so the launcher's call returns
    // before any request is made.
    void open(const QUrl& url) {
        opened << url;
        // The launcher's call returns first; the page loads afterwards, as in a real browser.
        QMetaObject::invokeMethod(
            this, [this, url] { load(url); }, Qt::QueuedConnection);
    }

  private:
    void load(const QUrl& url) {
        // With manual redirects the Location is read here, so its host can be rewritten. The
        // network manager does not follow it to localhost by itself.
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = network_.get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            // deleteLater, not delete, because the handler still reads the reply below.
            reply->deleteLater();
            redirectStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
            // Stay stops after noting the status. An answer with no Location, such as a 400 page,
            // also ends here.
            if (mode == Mode::Stay || !location.isValid()) {
                return;
            }
            QUrl target = location;
            target.setHost("127.0.0.1");  // the redirect names localhost; stay on 127.0.0.1
            QList<QUrl> visits;
            if (mode == Mode::StrayFirst) {
                QUrl stray = target;
                // The stray request has no query, so it carries no state at all.
                stray.setPath("/favicon.ico");
                stray.setQuery(QString());
                // The forged request keeps the real path and code but replaces state with
                // "forged".
                QUrl forged = target;
                QUrlQuery query(forged);
                query.removeAllQueryItems("state");
                query.addQueryItem("state", "forged");
                forged.setQuery(query);
                visits << stray << forged;
                // The real one at another path: where it arrives does not matter.
                target.setPath("/done");
            }
            visits << target;
            visitInTurn(visits);
        });
    }

    // Sends one request and waits for its answer before the next. The listener therefore sees them
    // strictly in order, and listenerVisits keeps that order. The list is captured by value, so
    // each callback holds only what is still to send.
    void visitInTurn(QList<QUrl> visits) {
        if (visits.isEmpty()) {
            return;
        }
        const QUrl next = visits.takeFirst();
        QNetworkReply* reply = network_.get(QNetworkRequest(next));
        connect(reply, &QNetworkReply::finished, this, [this, reply, visits] {
            reply->deleteLater();
            // The status is 0 when no HTTP answer came back, for example when the connection was
            // refused or closed.
            listenerVisits << Visit{
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                reply->readAll()};
            visitInTurn(visits);
        });
    }

    QNetworkAccessManager network_;
};

// The plugins of the host on the engine's messenger, and a window for "activate" to raise.
struct Host {
    // The window handed to every registrar. Tests hide it, then check it is visible again after a
    // sign-in ends.
    QWidget window;
    std::vector<std::unique_ptr<engine::PluginRegistrar>> registrars;

    Host() {
        // All four plugins share the process-wide engine messenger, the same one the fixture's
        // FirebaseAuth is given.
        engine::BinaryMessenger* messenger = &engine::Binding::ensureInitialized().messenger();
        // The registrars are kept in the vector, so they live as long as the Host.
        const auto add = [&](const char* key, void (*registerPlugin)(engine::PluginRegistrar*)) {
            registrars.push_back(
                std::make_unique<engine::PluginRegistrar>(key, messenger, &window));
            registerPlugin(registrars.back().get());
        };
        add("auth", auth::registerFirebaseAuthPlugin);
        add("core", auth::registerFirebaseCorePlugin);
        add(plugins::kUrlLauncherRegistrarKey, plugins::registerUrlLauncherPlugin);
        add(plugins::kWindowToFrontRegistrarKey, plugins::registerWindowToFrontPlugin);
    }
};

// A restarted program: a new engine's messenger with the Firebase plugins alone.
struct RestartedEngine {
    // A messenger of its own, separate from the engine's, so the restarted FirebaseAuth can reach
    // only these two plugins.
    engine::BinaryMessenger messenger;
    std::unique_ptr<engine::PluginRegistrar> authRegistrar =
        std::make_unique<engine::PluginRegistrar>("auth", &messenger, nullptr);
    std::unique_ptr<engine::PluginRegistrar> coreRegistrar =
        std::make_unique<engine::PluginRegistrar>("core", &messenger, nullptr);

    RestartedEngine() {
        auth::registerFirebaseAuthPlugin(authRegistrar.get());
        auth::registerFirebaseCorePlugin(coreRegistrar.get());
    }
    // The messenger is shut down while both registrars still exist. They are then released before
    // the messenger member itself is destroyed.
    ~RestartedEngine() {
        messenger.shutdown();
        authRegistrar.reset();
        coreRegistrar.reset();
    }
};

// How a sign-in ended: the user, or what kind of error with which OAuth error code.
struct Ended {
    // Set last, after every other field. Tests wait on done and then read the outcome.
    bool done = false;
    std::optional<auth::User> user;
    QString failure;  // "", "authorization", "format" or "other"
    QString error;    // the OAuth error code of an authorization failure
    QString message;
};

// Catch clauses are tried in order, so the two lumi exceptions get their own kinds before any
// other std::exception becomes "other". The error code is kept only for an authorisation failure.
QCoro::Task<void> track(QCoro::Task<std::optional<auth::User>> task, Ended* ended) {
    try {
        std::optional<auth::User> user = co_await std::move(task);
        ended->user = std::move(user);
    } catch (const lumi::AuthorizationException& e) {
        ended->failure = "authorization";
        ended->error = e.error();
        ended->message = QString::fromUtf8(e.what());
    } catch (const lumi::FormatException& e) {
        ended->failure = "format";
        ended->message = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        ended->failure = "other";
        ended->message = QString::fromUtf8(e.what());
    }
    ended->done = true;
}

// The S256 challenge of a verifier: SHA-256 in base64url without padding, which makes 43
// characters.
QByteArray digestOf(const QString& verifier) {
    return QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A recorded request's headers are a JSON array of [name, value] pairs. Names match in any case,
// the first match wins, and an absent header gives an empty string.
QString headerOf(const QJsonObject& record, const QString& name) {
    for (const QJsonValue& pair : record.value("headers").toArray()) {
        if (pair.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0) {
            return pair.toArray().at(1).toString();
        }
    }
    return {};
}

class SignInFlowTest : public screen_test::SettingsFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // The signed-in user and its protection key live under the data and config folders: private
        // ones per test, so tests running side by side never share a signed-in user.
        ::setenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8().constData(), 1);
        ::setenv("XDG_DATA_HOME", (home_.path() + "/data").toUtf8().constData(), 1);
        // The base fixture is set up only after the environment points at this test's folders.
        SettingsFixture::SetUp();
        browser_ = std::make_unique<Browser>();
        ASSERT_TRUE(server_.ok());
        // Captured once, at the first SetUp in the process, before any override. Each test
        // restores it and then applies the server's settings, so an override left by an earlier
        // test, such as the ftp endpoint, is replaced.
        static const build_settings::Settings built = build_settings::current();
        build_settings::overrideForTesting(built);
        build_settings::overrideForTesting(server_.settings());
        context_ = std::make_unique<lumi::AppContext>();
        lumi::installGoogleSignIn(context_->shell);

        host_ = std::make_unique<Host>();
        firebase_ =
            std::make_unique<auth::FirebaseAuth>(&engine::Binding::ensureInitialized().messenger());
        // initializeApp must end without error within 10 s before a test starts. The new object
        // must also be the one FirebaseAuth::instance() returns.
        bool ready = false;
        QString failure;
        trackVoid(firebase_->initializeApp(), &ready, &failure);
        ASSERT_TRUE(waitUntil([&] { return ready; }, 10000));
        ASSERT_EQ(failure, "");
        ASSERT_EQ(auth::FirebaseAuth::instance(), firebase_.get());
    }

    // Released in this order: the context, the browser (which drops the http handler), Firebase,
    // and finally the host's plugins.
    void TearDown() override {
        context_.reset();
        browser_.reset();
        firebase_.reset();
        host_.reset();
    }

    // Sets *done when the task ends, and *failure to its error when it failed.
    static void trackVoid(QCoro::Task<> task, bool* done, QString* failure) {
        // The coroutine is started and never awaited, and it writes through the pointers when it
        // ends. done and failure must therefore outlive it, which callers ensure by waiting on
        // *done. A non-standard exception becomes "unknown error".
        [](QCoro::Task<> t, bool* d, QString* f) -> QCoro::Task<void> {
            try {
                co_await std::move(t);
            } catch (const std::exception& e) {
                *f = QString::fromUtf8(e.what());
            } catch (...) {
                *f = QStringLiteral("unknown error");
            }
            *d = true;
        }(std::move(task), done, failure);
    }

    // True only when the control route answers 200.
    bool control(const QByteArray& path, const QJsonObject& body) {
        const auto r = server_.request("POST", path, QJsonDocument(body).toJson(),
                                       {{"Content-Type", "application/json"}});
        return r.status == 200;
    }

    // Ended lives on the heap, so the pointer given to track stays valid after the unique_ptr is
    // returned.
    std::unique_ptr<Ended> startSignIn() {
        auto ended = std::make_unique<Ended>();
        track(lumi::signInWithGoogle(), ended.get());
        return ended;
    }

    QTemporaryDir home_;
    lumi::test::TestServer server_;
    std::unique_ptr<Browser> browser_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<auth::FirebaseAuth> firebase_;
    std::unique_ptr<lumi::AppContext> context_;
};

TEST_F(SignInFlowTest, SignInFromThePageLeadsHomeAndSurvivesARestart) {
    struct Case {
        const char* what;
        bool idToken;
    };
    // The same flow twice: once with Google's ID token and once with only the access token.
    for (const Case c :
         {Case{"with an ID token", true}, Case{"with the access token only", false}}) {
        SCOPED_TRACE(c.what);
        // Each case begins from a reset server. The single signInWithIdp request counted below
        // therefore belongs to this case.
        ASSERT_TRUE(server_.reset());
        ASSERT_TRUE(control("/__control/oauth/settings", {{"idToken", c.idToken}}));
        ASSERT_TRUE(control("/__control/oauth/account", {{"sub", "117000000000000000001"},
                                                         {"email", "meera.iyer@example.com"},
                                                         {"name", "Meera Iyer"}}));
        // Hidden so that the visibility check further on shows the sign-in brought the window
        // forward.
        host_->window.hide();
        browser_->listenerVisits.clear();

        engine::Navigator navigator;
        auto* login = new lumi::LoginPage(false, *context_);
        navigator.push(login);
        navigator.show();
        QTest::mouseClick(login->googleButton(), Qt::LeftButton);
        // Waits for both the home screen and the tab's answer, since either may come first.
        ASSERT_TRUE(waitUntil(
            [&] {
                return qobject_cast<lumi::HomeScreen*>(navigator.top()) != nullptr &&
                       !browser_->listenerVisits.isEmpty();
            },
            10000));
        EXPECT_EQ(navigator.depth(), 1);  // the sign-in page was replaced

        // The tab says so, and the program's window came forward.
        ASSERT_EQ(browser_->listenerVisits.size(), 1);
        EXPECT_EQ(browser_->listenerVisits[0].status, 200);
        EXPECT_EQ(browser_->listenerVisits[0].body, "Please close the tab\n");
        EXPECT_TRUE(host_->window.isVisible());

        ASSERT_TRUE(firebase_->currentUser());
        const auth::User user = *firebase_->currentUser();
        EXPECT_EQ(user.displayName, "Meera Iyer");
        EXPECT_EQ(user.email, "meera.iyer@example.com");

        // What the auth service was handed: the ID token only when Google gave one.
        const QJsonArray signIns = server_.received("/identitytoolkit/v1/accounts:signInWithIdp");
        ASSERT_EQ(signIns.size(), 1);
        // Each recorded body is JSON whose "postBody" is a form query. That is where the tokens
        // handed to the auth service appear.
        const QUrlQuery post(
            QJsonDocument::fromJson(signIns[0].toObject().value("body").toString().toUtf8())
                .object()
                .value("postBody")
                .toString());
        EXPECT_TRUE(post.hasQueryItem("access_token"));
        EXPECT_EQ(post.hasQueryItem("id_token"), c.idToken);

        // A restart finds the user signed in.
        firebase_.reset();
        // Everything tied to the engine's messenger is dropped before the restarted engine is
        // made.
        host_.reset();
        {
            // The scope ends the restarted engine before the plugins are registered on the
            // engine's messenger again.
            RestartedEngine restarted;
            auth::FirebaseAuth again(&restarted.messenger);
            bool ready = false;
            QString failure;
            trackVoid(again.initializeApp(), &ready, &failure);
            ASSERT_TRUE(waitUntil([&] { return ready; }, 10000));
            ASSERT_EQ(failure, "");
            ASSERT_TRUE(again.currentUser());
            // The same uid from a fresh FirebaseAuth on a new messenger. The user was kept on disk
            // under this test's data and config folders.
            EXPECT_EQ(again.currentUser()->uid, user.uid);
            bool out = false;
            QString signOutFailure;
            // Signing out leaves the next case without a stored user.
            trackVoid(again.signOut(), &out, &signOutFailure);
            ASSERT_TRUE(waitUntil([&] { return out; }, 10000));
            ASSERT_EQ(signOutFailure, "");
        }
        // Rebuilds what SetUp made, so the next case and TearDown find a host and Firebase again.
        host_ = std::make_unique<Host>();
        firebase_ =
            std::make_unique<auth::FirebaseAuth>(&engine::Binding::ensureInitialized().messenger());
        bool ready = false;
        QString failure;
        trackVoid(firebase_->initializeApp(), &ready, &failure);
        ASSERT_TRUE(waitUntil([&] { return ready; }, 10000));
        ASSERT_EQ(failure, "");
    }
}

TEST_F(SignInFlowTest, ThePageSaysWhenASignInEndsWithoutSuccess) {
    struct Case {
        const char* what;
        QByteArray controlPath;
        QJsonObject control;
        QString message;
    };
    // A decline is a setting of the authorisation endpoint, while a cut or a failing status is a
    // fault on the token path. Each case gives its own control path.
    const Case cases[] = {
        {"the candidate declines",
         "/__control/oauth/settings",
         {{"decline", true}},
         "Sign-in was cancelled in the browser."},
        {"the token request's connection is cut",
         "/__control/fault",
         {{"path", "/oauth/token"}, {"cut", true}},
         "Sign-in failed: Google could not be reached. Check your connection and try again."},
        {"the token endpoint fails",
         "/__control/fault",
         {{"path", "/oauth/token"}, {"status", 502}},
         "Sign-in did not complete. Please try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server_.reset());
        ASSERT_TRUE(control(c.controlPath, c.control));
        engine::Navigator navigator;
        auto* login = new lumi::LoginPage(false, *context_);
        navigator.push(login);
        navigator.show();
        // No message before the press.
        EXPECT_FALSE(login->signInMessage()->isVisible());
        QTest::mouseClick(login->googleButton(), Qt::LeftButton);
        // At once the page says what it waits for.
        EXPECT_TRUE(login->isSigningIn());
        EXPECT_TRUE(login->signInMessage()->isVisible());
        EXPECT_EQ(login->signInMessage()->text(), "Finish signing in in your browser.");
        // isSigningIn turns false once the sign-in has ended, whatever the outcome.
        ASSERT_TRUE(waitUntil([&] { return !login->isSigningIn(); }, 10000));
        EXPECT_EQ(login->signInMessage()->text(), c.message);
        EXPECT_TRUE(login->signInMessage()->isVisible());
        // A failed sign-in leaves the page where it is.
        EXPECT_EQ(navigator.top(), login);
        EXPECT_FALSE(firebase_->currentUser());
        // And a new press starts afresh.
        ASSERT_TRUE(server_.reset());
        // The reset cleared the fault, so this press on the same page must now reach home. A
        // failure does not leave the page stuck.
        QTest::mouseClick(login->googleButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<lumi::HomeScreen*>(navigator.top()); }));
        ASSERT_TRUE(firebase_->currentUser());
        // Signed out so that the next case starts without a user.
        bool out = false;
        QString signOutFailure;
        trackVoid(firebase_->signOut(), &out, &signOutFailure);
        ASSERT_TRUE(waitUntil([&] { return out; }, 10000));
    }
}

TEST_F(SignInFlowTest, ASecondPressWhileSigningInOpensTheSameSignInAgain) {
    // The candidate closed the tab without an answer and presses the button again.
    browser_->mode = Browser::Mode::Stay;
    // Under Stay the browser never reaches the listener, so the first sign-in keeps waiting.
    engine::Navigator navigator;
    auto* login = new lumi::LoginPage(false, *context_);
    navigator.push(login);
    navigator.show();
    QTest::mouseClick(login->googleButton(), Qt::LeftButton);
    // 302 means the authorisation endpoint has answered and, under Stay, nothing more will happen.
    ASSERT_TRUE(waitUntil([&] { return browser_->redirectStatus == 302; }, 10000));
    ASSERT_EQ(browser_->opened.size(), 1);

    browser_->mode = Browser::Mode::Follow;
    QTest::mouseClick(login->googleButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<lumi::HomeScreen*>(navigator.top()); }, 10000));
    // The same address: the same listener, state and challenge, not a second sign-in.
    ASSERT_EQ(browser_->opened.size(), 2);
    // Equal addresses mean the same redirect port, state and code_challenge.
    EXPECT_TRUE(browser_->opened[1] == browser_->opened[0]);
    // One token exchange and one identity sign-in in total. The second press continued the first.
    EXPECT_EQ(server_.received("/oauth/token").size(), 1);
    EXPECT_EQ(server_.received("/identitytoolkit/v1/accounts:signInWithIdp").size(), 1);
    EXPECT_TRUE(firebase_->currentUser());
}

TEST_F(SignInFlowTest, TheRequestsCarryThePkcePairAndTheExactRedirectAddress) {
    lumi::AuthManager manager;
    std::optional<lumi::Credentials> credentials;
    QString failure;
    // A coroutine started at once and never awaited. It writes to the locals through pointers, and
    // they live until the wait below ends.
    [](lumi::AuthManager& m, std::optional<lumi::Credentials>* out,
       QString* failed) -> QCoro::Task<void> {
        try {
            lumi::Credentials c = co_await m.login();
            *out = std::move(c);
        } catch (const std::exception& e) {
            *failed = QString::fromUtf8(e.what());
        }
    }(manager, &credentials, &failure);
    // Taken once the login has begun. With 3599 − 10 = 3589, the checks below accept from 3584 to
    // 3589 s between this moment and the expiration, a 5 s allowance.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(waitUntil([&] { return credentials || !failure.isEmpty(); }, 10000));
    ASSERT_TRUE(credentials) << failure.toStdString();
    // A port of 0 shows the listener has closed.
    EXPECT_EQ(manager.listeningPort(), 0);  // the listener is gone once it has answered

    const auto& s = build_settings::current();
    ASSERT_EQ(browser_->opened.size(), 1);
    const QUrl opened = browser_->opened[0];
    const QUrlQuery auth(opened);
    EXPECT_EQ(opened.toString(QUrl::RemoveQuery),
              QString::fromStdString(s.oauthAuthorizationEndpoint));
    EXPECT_EQ(auth.queryItemValue("response_type"), "code");
    EXPECT_EQ(auth.queryItemValue("client_id"), QString::fromStdString(s.oauthClientId));
    EXPECT_EQ(auth.queryItemValue("code_challenge_method"), "S256");
    // Both scopes are given in full and separated by one space once decoded.
    EXPECT_EQ(auth.queryItemValue("scope", QUrl::FullyDecoded),
              "https://www.googleapis.com/auth/userinfo.profile "
              "https://www.googleapis.com/auth/userinfo.email");
    // 43 characters is the length 32 bytes take in unpadded base64url.
    EXPECT_EQ(auth.queryItemValue("state").size(), 43);
    // The redirect must be plain http on localhost with a port and no path. Its exact string has
    // to come back in the token request.
    const QUrl redirectUri(auth.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_EQ(redirectUri.scheme(), "http");
    EXPECT_EQ(redirectUri.host(), "localhost");
    EXPECT_GT(redirectUri.port(), 0);
    EXPECT_TRUE(redirectUri.path().isEmpty());

    const QJsonArray tokenRequests = server_.received("/oauth/token");
    ASSERT_EQ(tokenRequests.size(), 1);
    const QJsonObject token = tokenRequests[0].toObject();
    QByteArray form = token.value("body").toString().toLatin1();
    // '+' is turned into %20 first because QUrlQuery reads '+' literally, not as a space.
    const QUrlQuery fields(QString::fromLatin1(form.replace('+', "%20")));
    EXPECT_EQ(fields.queryItemValue("grant_type"), "authorization_code");
    // The token request repeats the redirect exactly as the authorisation request gave it.
    EXPECT_EQ(fields.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirectUri.toString());
    const QString verifier = fields.queryItemValue("code_verifier", QUrl::FullyDecoded);
    // 128 characters, the longest verifier PKCE allows.
    EXPECT_EQ(verifier.size(), 128);
    // The verifier sent with the token request must hash to the challenge sent earlier, which ties
    // the two requests together.
    EXPECT_TRUE(digestOf(verifier) == auth.queryItemValue("code_challenge").toLatin1())
        << "the challenge is not the S256 digest of the verifier";
    EXPECT_TRUE(fields.hasQueryItem("code"));
    EXPECT_EQ(headerOf(token, "Accept"), "application/json");
    EXPECT_TRUE(
        headerOf(token, "Authorization") ==
        "Basic " +
            QByteArray::fromStdString(s.oauthClientId + ":" + s.oauthClientSecret).toBase64())
        << "the client is not authenticated by HTTP Basic";

    EXPECT_FALSE(credentials->accessToken.isEmpty());
    EXPECT_TRUE(credentials->idToken);
    EXPECT_TRUE(credentials->refreshToken);
    ASSERT_TRUE(credentials->expiration);
    // The server grants 3599 s; the credentials end 10 s earlier, counted from the request.
    const qint64 left = started.secsTo(*credentials->expiration);
    EXPECT_GE(left, 3599 - 10 - 5);
    EXPECT_LE(left, 3599 - 10);
}

TEST_F(SignInFlowTest, FailuresEndTheSignInWithTheirError) {
    struct Case {
        const char* what;
        QByteArray controlPath;
        QJsonObject control;
        QString failure;
        QString error;
        bool tabAnswered;
    };
    // The body the fault sends back as the token answer. The control endpoint takes it in base64
    // as "bodyBase64".
    const QByteArray invalidGrant = R"({"error":"invalid_grant","error_description":"Bad"})";
    // A 400 with an OAuth error body counts as an authorisation failure with that code. A 502 or a
    // "mac" token type is a format failure with no code.
    const Case cases[] = {
        {"the candidate declines",
         "/__control/oauth/settings",
         {{"decline", true}},
         "authorization",
         "access_denied",
         true},
        {"the token endpoint answers 400",
         "/__control/fault",
         {{"path", "/oauth/token"},
          {"status", 400},
          {"bodyBase64", QString::fromLatin1(invalidGrant.toBase64())}},
         "authorization",
         "invalid_grant",
         true},
        {"a token type other than bearer",
         "/__control/oauth/settings",
         {{"tokenType", "mac"}},
         "format",
         "",
         true},
        {"the token endpoint fails",
         "/__control/fault",
         {{"path", "/oauth/token"}, {"status", 502}},
         "format",
         "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server_.reset());
        ASSERT_TRUE(control(c.controlPath, c.control));
        host_->window.hide();
        browser_->listenerVisits.clear();

        const auto ended = startSignIn();
        // Waits for both the outcome and the tab's answer, since neither waits for the other.
        ASSERT_TRUE(
            waitUntil([&] { return ended->done && !browser_->listenerVisits.isEmpty(); }, 10000));
        EXPECT_EQ(ended->failure, c.failure) << ended->message.toStdString();
        EXPECT_EQ(ended->error, c.error);
        EXPECT_FALSE(ended->user);
        EXPECT_FALSE(firebase_->currentUser());
        // Even a decline brings the window forward and tells the tab to close.
        ASSERT_EQ(browser_->listenerVisits.size(), 1);
        EXPECT_EQ(browser_->listenerVisits[0].body, "Please close the tab\n");
        // After every failure the tab was answered and the window brought forward.
        EXPECT_TRUE(host_->window.isVisible());
    }
}

TEST_F(SignInFlowTest, OnlyTheRedirectWithTheStateEndsListening) {
    // The two stray requests must be refused without ending the sign-in; only the third carries
    // the real state.
    browser_->mode = Browser::Mode::StrayFirst;
    const auto ended = startSignIn();
    ASSERT_TRUE(
        waitUntil([&] { return ended->done && browser_->listenerVisits.size() == 3; }, 10000));
    EXPECT_TRUE(ended->user) << ended->message.toStdString();
    ASSERT_EQ(browser_->listenerVisits.size(), 3);
    EXPECT_EQ(browser_->listenerVisits[0].status, 400);  // no state at all
    EXPECT_EQ(browser_->listenerVisits[1].status, 400);  // someone else's state
    EXPECT_EQ(browser_->listenerVisits[2].status, 200);
    EXPECT_EQ(browser_->listenerVisits[2].body, "Please close the tab\n");
}

TEST_F(SignInFlowTest, ANewPressClosesTheSignInStillWaiting) {
    browser_->mode = Browser::Mode::Stay;
    const auto first = startSignIn();
    ASSERT_TRUE(waitUntil([&] { return browser_->redirectStatus == 302; }, 10000));
    // The first listener's port, taken from the redirect_uri of the last address opened.
    const QUrl firstRedirect(
        QUrlQuery(browser_->opened.last()).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    // 100 ms of events to show the first sign-in really is still waiting.
    spin(100);
    EXPECT_FALSE(first->done);  // the browser never came back: still waiting

    // While it waits it is reachable on both loopback addresses, whichever the browser picks
    // for the host name (::1 only where the machine has it).
    const auto reachable = [](const QHostAddress& address, int port) {
        QTcpSocket probe;
        probe.connectToHost(address, static_cast<quint16>(port));
        return probe.waitForConnected(1000);
    };
    // Checks whether IPv6 loopback exists by listening on it at port 0, a free port the system
    // picks. The ::1 probe runs only where that works.
    QTcpServer v6Check;
    const bool hasV6 = v6Check.listen(QHostAddress::LocalHostIPv6, 0);
    v6Check.close();
    EXPECT_TRUE(reachable(QHostAddress::LocalHost, firstRedirect.port()));
    if (hasV6) {
        EXPECT_TRUE(reachable(QHostAddress::LocalHostIPv6, firstRedirect.port()));
    }

    browser_->mode = Browser::Mode::Follow;
    // Starting a new sign-in ends the waiting one, and the first then reports an "other" failure.
    const auto second = startSignIn();
    ASSERT_TRUE(waitUntil([&] { return first->done; }, 10000));
    EXPECT_EQ(first->failure, "other");
    ASSERT_TRUE(waitUntil([&] { return second->done; }, 10000));
    EXPECT_TRUE(second->user) << second->message.toStdString();

    // Nobody answers on the first sign-in's port any more.
    EXPECT_FALSE(reachable(QHostAddress::LocalHost, firstRedirect.port()));
}

// A login on its own manager, its outcome kept.
struct Login {
    std::optional<lumi::Credentials> credentials;
    QString failure;
    bool done = false;
};

// Like track, but for AuthManager::login alone, without Firebase. done is set last.
QCoro::Task<void> runLogin(lumi::AuthManager& manager, Login* out) {
    try {
        lumi::Credentials c = co_await manager.login();
        out->credentials = std::move(c);
    } catch (const std::exception& e) {
        out->failure = QString::fromUtf8(e.what());
    }
    out->done = true;
}

TEST_F(SignInFlowTest, TheTokenRequestIsSentOnceEvenWhenItsConnectionIsCut) {
    // Set before the start, so the one token request the sign-in makes has its connection cut.
    ASSERT_TRUE(control("/__control/fault", {{"path", "/oauth/token"}, {"cut", true}}));
    const auto ended = startSignIn();
    ASSERT_TRUE(waitUntil([&] { return ended->done; }, 10000));
    EXPECT_EQ(ended->failure, "other") << ended->message.toStdString();
    EXPECT_FALSE(firebase_->currentUser());
    // 300 ms is long enough for any re-sent request to be recorded. The count must stay at one.
    spin(300);  // a re-sent request would arrive by now
    EXPECT_EQ(server_.received("/oauth/token").size(), 1);
}

TEST_F(SignInFlowTest, TheTokenAnswerIsBoundedInTimeAndSize) {
    struct Case {
        const char* what;
        QJsonObject fault;
    };
    // Valid token answers, but one comes after the silence limit and one is far too large.
    const QByteArray huge = "{\"access_token\":\"" + QByteArray(100 * 1024, 'a') +
                            "\",\"token_type\":\"bearer\",\"expires_in\":3599}";
    // The silent case waits 2500 ms against an inactivity limit of 500 ms. The large case sends an
    // access token of 100 × 1024 = 102400 bytes.
    const Case cases[] = {
        {"silent for too long", {{"path", "/oauth/token"}, {"delayMs", 2500}}},
        {"too large",
         {{"path", "/oauth/token"},
          {"contentType", "application/json"},
          {"bodyBase64", QString::fromLatin1(huge.toBase64())}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server_.reset());
        QJsonObject fault = c.fault;
        ASSERT_TRUE(control("/__control/fault", fault));
        lumi::AuthManager manager;
        // Only inactivity is shortened; every other limit stays at the standard token limits.
        lumi::net::RequestLimits limits = lumi::StandardHttpClient::tokenLimits();
        limits.inactivity = std::chrono::milliseconds(500);
        manager.setTokenLimits(limits);
        Login login;
        QElapsedTimer clock;
        clock.start();
        runLogin(manager, &login);
        ASSERT_TRUE(waitUntil([&] { return login.done; }, 10000));
        EXPECT_FALSE(login.credentials);
        EXPECT_FALSE(login.failure.isEmpty());
        // 2400 ms is less than the 2500 ms delay, so the login must end before the late answer
        // would arrive. The large answer must end within the same bound.
        EXPECT_LT(clock.elapsed(), 2400);
        // Even a failed token request is made only once.
        EXPECT_EQ(server_.received("/oauth/token").size(), 1);
    }
}

// The warnings written while it lives.
class Warnings {
  public:
    Warnings() {
        lines().clear();
        // A lambda that captures nothing converts to the function pointer qInstallMessageHandler
        // takes, which is why it writes to the static list. While installed, only warnings are
        // kept and nothing is passed on to the previous handler.
        previous_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& message) {
                if (type == QtWarningMsg) {
                    lines() << message;
                }
            });
    }
    // Puts back the handler that was installed before.
    ~Warnings() { qInstallMessageHandler(previous_); }
    static QStringList& lines() {
        static QStringList all;
        return all;
    }

  private:
    QtMessageHandler previous_ = nullptr;
};

TEST_F(SignInFlowTest, SlowServerEndsTheTokenExchangeWithItsConsoleLine) {
    // A byte a second: the silence limit never runs out, the low-speed rule does.
    ASSERT_TRUE(
        control("/__control/fault", {{"path", "/oauth/token"}, {"trickleBytesPerSecond", 1}}));
    const Warnings warnings;
    const auto ended = startSignIn();
    // Waits for the low-speed window plus 8 s, since the inactivity limit cannot end a
    // one-byte-a-second answer.
    const int limitMs = int(std::chrono::milliseconds(lumi::net::kLowSpeedWindow).count()) + 8000;
    ASSERT_TRUE(waitUntil([&] { return ended->done; }, limitMs));
    EXPECT_EQ(ended->failure, "other") << ended->message.toStdString();
    EXPECT_FALSE(ended->user);
    EXPECT_FALSE(firebase_->currentUser());
    // The failure is also written as a warning, prefixed "Google sign-in failed: ", with the same
    // message the caller gets.
    EXPECT_TRUE(Warnings::lines().contains("Google sign-in failed: " + ended->message))
        << Warnings::lines().join('\n').toStdString();
    EXPECT_EQ(server_.received("/oauth/token").size(), 1);
}

TEST_F(SignInFlowTest, LeavingThePageEndsAPendingSignIn) {
    // The token endpoint takes its time; meanwhile the candidate skips the sign-in.
    ASSERT_TRUE(control("/__control/fault", {{"path", "/oauth/token"}, {"delayMs", 1500}}));
    // Kept as a raw pointer so the lambdas below do not hold the fixture.
    auth::FirebaseAuth* firebase = firebase_.get();
    // The context's user follows Firebase, both its current user and its state changes. The home
    // screen reads that user.
    context_->user.follow([firebase] { return firebase->currentUser(); },
                          [firebase](std::function<void(std::optional<auth::User>)> onEvent) {
                              return firebase->authStateChanges(
                                  [onEvent](const std::optional<auth::User>& u) { onEvent(u); });
                          });
    engine::Navigator navigator;
    auto* login = new lumi::LoginPage(false, *context_);
    navigator.push(login);
    navigator.show();
    QTest::mouseClick(login->googleButton(), Qt::LeftButton);
    // The skip comes only once the token request has arrived, so the sign-in is in the middle of
    // its exchange.
    ASSERT_TRUE(waitUntil([&] { return !server_.received("/oauth/token").isEmpty(); }, 10000));
    QTest::mouseClick(login->skipButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<lumi::HomeScreen*>(navigator.top()); }));
    auto* home = qobject_cast<lumi::HomeScreen*>(navigator.top());

    // 2500 ms is past the 1500 ms delay. An exchange that had gone on would have signed the user
    // in by now.
    spin(2500);  // the token answer has come and gone
    EXPECT_FALSE(firebase_->currentUser());
    EXPECT_FALSE(home->user());
    // With no user, home still offers the sign-in action.
    EXPECT_TRUE(home->findChild<QToolButton*>("signInAction")->isVisible());
}

TEST_F(SignInFlowTest, TheListenerDropsIdleConnectionsAndHoldsOnlyAFew) {
    browser_->mode = Browser::Mode::Stay;
    lumi::AuthManager manager;
    // Idle connections are dropped after 400 ms, and at most four are held at once.
    manager.setListenerLimits({std::chrono::milliseconds(400), 4});
    Login login;
    runLogin(manager, &login);
    ASSERT_TRUE(waitUntil([&] { return browser_->redirectStatus == 302; }, 10000));
    const int port = manager.listeningPort();
    ASSERT_GT(port, 0);

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Twenty connections, sixteen more than the listener keeps.
    for (int i = 0; i < 20; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        // The TCP connection completes even for those the listener then closes.
        ASSERT_TRUE(socket->waitForConnected(1000));
        idle.push_back(std::move(socket));
    }
    const auto stillOpen = [&] {
        return std::count_if(idle.begin(), idle.end(), [](const auto& s) {
            return s->state() == QAbstractSocket::ConnectedState;
        });
    };
    // Held at most four at once; the rest are closed as they come.
    EXPECT_TRUE(waitUntil([&] { return stillOpen() <= 4; }, 3000)) << stillOpen();
    // And none is kept once it has said nothing for the request time.
    EXPECT_TRUE(waitUntil([&] { return stillOpen() == 0; }, 3000)) << stillOpen();
    // Dropping stray connections does not end the login.
    EXPECT_FALSE(login.done);  // the sign-in itself still waits for its browser
    // close ends the waiting login, and the wait below shows it does.
    manager.close();
    ASSERT_TRUE(waitUntil([&] { return login.done; }));
}

TEST_F(SignInFlowTest, ABrowserThatCannotOpenIsReportedWithoutTheAddressQuery) {
    build_settings::Settings s = build_settings::current();
    // An ftp address is never handed to the browser's http handler.
    s.oauthAuthorizationEndpoint = "ftp://127.0.0.1/o/oauth2/auth";  // no program opens it
    build_settings::overrideForTesting(s);
    lumi::AuthManager manager;
    Login login;
    runLogin(manager, &login);
    ASSERT_TRUE(waitUntil([&] { return login.done; }));
    // The message names the endpoint, with no query.
    EXPECT_EQ(login.failure, "Can not launch ftp://127.0.0.1/o/oauth2/auth");
    // Nothing was opened because the launch failed before any http handler was reached.
    EXPECT_TRUE(browser_->opened.isEmpty());
}

}  // namespace

#include "signin_flow_test.moc"
