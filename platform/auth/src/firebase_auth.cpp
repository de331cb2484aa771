/*
 * Client-side auth API that forwards each call over engine method channels to the plugin and keeps
 * a cached current user. initializeApp must complete first. It initializes core and the app, seeds
 * the cache from the app reply, asks the plugin for the auth-state and ID-token event channel
 * names, and listens on both. Events update the cache and emit authStateChanged or idTokenChanged.
 * Subscribers get the cached user once on a later event-loop turn, then each emission. Coroutines
 * check a guarded pointer to this object after awaiting before they write the cache, and channel
 * errors surface as FirebaseAuthException.
 */
#include "auth/firebase_auth.h"

#include <QPointer>
#include <QTimer>
#include <cstdio>

#include "auth/firebase_channels.h"
#include "build_settings.h"
#include "engine/channel_tasks.h"

namespace auth {
namespace {

using engine::EncodableList;
using engine::EncodableValue;

// Becomes null when the default app's client is destroyed, so instance() is null then, as it is
// before that client finishes initializeApp.
QPointer<FirebaseAuth> defaultInstance;

FirebaseAuthException malformed() {
    return FirebaseAuthException(QStringLiteral("malformed-reply"),
                                 QStringLiteral("The plugin's answer could not be read."));
}

// The user of a reply: null is none, anything but a user record is a fault.
std::optional<User> userOf(const EncodableValue& value) {
    if (value.isNull())
        return std::nullopt;
    auto user = channels::decodeUser(value);
    if (!user)
        throw malformed();
    return user;
}

std::string text(const QString& s) {
    return s.toStdString();
}

}  // namespace

// Aggregate initialization, so the argument order must follow the declared order of
// FirebaseOptions' members.
FirebaseOptions FirebaseOptions::fromBuildSettings() {
    const auto& s = build_settings::current();
    return FirebaseOptions{QString::fromStdString(s.firebaseApiKey),
                           QString::fromStdString(s.firebaseAppId),
                           QString::fromStdString(s.firebaseMessagingSenderId),
                           QString::fromStdString(s.firebaseProjectId),
                           QString::fromStdString(s.firebaseAuthDomain),
                           QString::fromStdString(s.firebaseStorageBucket)};
}

FirebaseAuthException::FirebaseAuthException(QString code, QString message)
    : code_(std::move(code)), message_(std::move(message)) {
    // For example, code "no-app" with its message gives "[no-app] No Firebase App has been created
    // for this name.".
    what_ = ("[" + code_ + "] " + message_).toStdString();
}

FirebaseAuth::FirebaseAuth(engine::BinaryMessenger* messenger, QString appName, QObject* parent)
    : QObject(parent), messenger_(messenger), appName_(std::move(appName)) {}

// Touches no channel: the messenger may already be gone. The event handlers left behind hold
// only a guarded pointer to this client and ignore events once it is destroyed.
FirebaseAuth::~FirebaseAuth() = default;

FirebaseAuth* FirebaseAuth::instance() {
    return defaultInstance.data();
}

// A channel object is built per call and lives in the coroutine frame across the await. An error
// reply is rethrown with the plugin's own code and message.
QCoro::Task<EncodableValue> FirebaseAuth::call(const char* channel, EncodableList args) {
    const engine::ArgumentListChannel ch(messenger_, channel, channels::codec());
    const auto result = co_await engine::callAsync(ch, std::move(args));
    if (!result.ok()) {
        throw FirebaseAuthException(QString::fromStdString(result.error->code),
                                    QString::fromStdString(result.error->message));
    }
    co_return result.value;
}

QCoro::Task<> FirebaseAuth::initializeApp(FirebaseOptions options) {
    QPointer<FirebaseAuth> self(this);
    // Arguments are built before each co_await: GCC 12 mishandles braced lists inside one.
    co_await call(channels::kInitializeCore, EncodableList());
    const channels::AppOptions o{
        text(options.apiKey),    text(options.appId),      text(options.messagingSenderId),
        text(options.projectId), text(options.authDomain), text(options.storageBucket)};
    EncodableList appArgs{text(appName_), channels::encodeOptions(o)};
    const auto reply = co_await call(channels::kInitializeApp, std::move(appArgs));
    // The awaited calls resume after other events may have run, and the client may have been
    // destroyed meanwhile.
    if (!self)
        co_return;
    const auto app = channels::decodeApp(reply);
    if (!app)
        throw malformed();
    // Seeds the cache, which onUserEvent compares against each stream's first event.
    currentUser_ = app->currentUser;

    const QString authStateName = co_await registerListener(channels::kRegisterAuthStateListener);
    const QString idTokenName = co_await registerListener(channels::kRegisterIdTokenListener);
    if (!self)
        co_return;
    const engine::MethodCodec codec(channels::codec());
    authStateEvents_ =
        std::make_unique<engine::EventChannel>(messenger_, authStateName.toStdString(), codec);
    idTokenEvents_ =
        std::make_unique<engine::EventChannel>(messenger_, idTokenName.toStdString(), codec);
    // The handlers capture only the guarded pointer, so events arriving after destruction are
    // dropped.
    authStateEvents_->listen({}, [self](engine::CallResult event) {
        if (self)
            self->onUserEvent(true, event);
    });
    idTokenEvents_->listen({}, [self](engine::CallResult event) {
        if (self)
            self->onUserEvent(false, event);
    });
    // Set last, so instance() names only a fully initialized default client.
    if (appName_ == QLatin1String(channels::kDefaultAppName))
        defaultInstance = this;
}

// The plugin must answer with a string, the name of the event channel to listen on; anything else
// throws malformed().
QCoro::Task<QString> FirebaseAuth::registerListener(const char* channel) {
    EncodableList args{text(appName_)};
    const auto name = co_await call(channel, std::move(args));
    const auto s = name.asString();
    if (!s)
        throw malformed();
    co_return QString::fromStdString(*s);
}

// Error events are logged by code and dropped. Events without a user key, or with a user that does
// not decode, are ignored silently.
void FirebaseAuth::onUserEvent(bool authState, const engine::CallResult& event) {
    if (!event.ok()) {
        std::fprintf(stderr, "firebase_auth: an event with error \"%s\" was ignored\n",
                     event.error->code.c_str());
        return;
    }
    const auto* user = event.value.find(channels::kUserKey);
    if (user == nullptr)
        return;
    std::optional<User> u;
    if (!user->isNull()) {
        u = channels::decodeUser(*user);
        if (!u)
            return;
    }
    // Each stream opens with the current user, which subscribers already get from the cache.
    bool& primed = authState ? authStatePrimed_ : idTokenPrimed_;
    const bool opening = !primed;
    primed = true;
    // Priming is tracked per stream. For example, if the cache holds user A and the auth-state
    // stream opens with A, nothing is emitted. If it opens with null because the user was signed
    // out meanwhile, the change is emitted.
    if (opening && u == currentUser_)
        return;
    currentUser_ = u;
    if (authState) {
        emit authStateChanged(u);
    } else {
        emit idTokenChanged(u);
    }
}

FirebaseAuth::Unsubscribe FirebaseAuth::subscribe(UserCallback callback, bool authState) {
    // The first delivery is the current user, unless an event got there first.
    auto delivered = std::make_shared<bool>(false);
    // Shared by the signal path, the timer and the returned function. Once ended is set, no later
    // delivery from any of them reaches the callback.
    auto ended = std::make_shared<bool>(false);
    auto forward = [callback, delivered, ended](const std::optional<User>& user) {
        if (*ended)
            return;
        *delivered = true;
        callback(user);
    };
    const auto connection = authState ? connect(this, &FirebaseAuth::authStateChanged, forward)
                                      : connect(this, &FirebaseAuth::idTokenChanged, forward);
    QPointer<FirebaseAuth> self(this);
    // Delivers the cached user on a later event-loop turn, unless a signal already delivered.
    // Because this object is the timer's context, the timer is dropped if the object is destroyed.
    QTimer::singleShot(0, this, [self, callback, delivered, ended] {
        if (self && !*delivered && !*ended) {
            *delivered = true;
            callback(self->currentUser_);
        }
    });
    // May be called after the client is gone: it then only marks the subscription ended.
    return [self, connection, ended] {
        *ended = true;
        if (self)
            QObject::disconnect(connection);
    };
}

FirebaseAuth::Unsubscribe FirebaseAuth::authStateChanges(UserCallback callback) {
    return subscribe(std::move(callback), true);
}

FirebaseAuth::Unsubscribe FirebaseAuth::idTokenChanges(UserCallback callback) {
    return subscribe(std::move(callback), false);
}

QCoro::Task<std::optional<User>> FirebaseAuth::signInWithGoogleCredential(
    std::optional<QString> accessToken, std::optional<QString> idToken) {
    GoogleCredential credential;
    // Only the tokens given are set; the plugin receives whichever of the two is present.
    if (accessToken)
        credential.accessToken = text(*accessToken);
    if (idToken)
        credential.idToken = text(*idToken);
    QPointer<FirebaseAuth> self(this);
    EncodableList args{text(appName_), channels::encodeCredential(credential)};
    const auto reply = co_await call(channels::kSignInWithCredential, std::move(args));
    // A null reply leaves the cache as it was. A channel error propagates before the cache is
    // touched.
    auto user = userOf(reply);
    if (self && user)
        currentUser_ = user;
    co_return user;
}

QCoro::Task<> FirebaseAuth::signOut() {
    QPointer<FirebaseAuth> self(this);
    EncodableList args{text(appName_)};
    // If the call throws, the cache keeps the old user; it is cleared only after the plugin
    // succeeds.
    co_await call(channels::kSignOut, std::move(args));
    if (self)
        currentUser_.reset();
}

QCoro::Task<> FirebaseAuth::reload() {
    QPointer<FirebaseAuth> self(this);
    EncodableList args{text(appName_)};
    const auto reply = co_await call(channels::kReload, std::move(args));
    // As in sign-in, a null reply does not clear the cache.
    auto user = userOf(reply);
    if (self && user)
        currentUser_ = user;
}

QCoro::Task<> FirebaseAuth::deleteUser() {
    QPointer<FirebaseAuth> self(this);
    EncodableList args{text(appName_)};
    // The cache is cleared only after the plugin confirms the deletion.
    co_await call(channels::kDelete, std::move(args));
    if (self)
        currentUser_.reset();
}

}  // namespace auth
