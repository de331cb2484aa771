// The application's client of the Firebase plugins for one app (normally "[DEFAULT]"): the
// current user kept in a cache and readable at once, the sign-in state and ID-token streams,
// and sign-in with a Google credential, sign-out, reload and deletion. Everything runs on the
// UI thread; the calls fail with FirebaseAuthException carrying the plugin's code and message.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "auth/user.h"
#include "engine/binary_messenger.h"
#include "engine/channels.h"

namespace auth {

struct FirebaseOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;

    // The built-in project options of this build.
    static FirebaseOptions fromBuildSettings();
};

class FirebaseAuthException : public std::exception {
  public:
    FirebaseAuthException(QString code, QString message);
    const QString& code() const { return code_; }
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    QString code_;
    QString message_;
    std::string what_;
};

class FirebaseAuth : public QObject {
    Q_OBJECT
  public:
    using UserCallback = std::function<void(const std::optional<User>&)>;
    // Ends a subscription; safe to call after the client is gone.
    using Unsubscribe = std::function<void()>;

    explicit FirebaseAuth(engine::BinaryMessenger* messenger,
                          QString appName = QStringLiteral("[DEFAULT]"), QObject* parent = nullptr);
    ~FirebaseAuth() override;

    // Initialises the core and the app with the options, takes the user restored by the
    // plugin as the current user and starts following both streams. A default-app client
    // becomes instance() once this completes.
    QCoro::Task<> initializeApp(FirebaseOptions options = FirebaseOptions::fromBuildSettings());

    // The client of the default app, or null before its initialisation.
    static FirebaseAuth* instance();

    const QString& appName() const { return appName_; }
    std::optional<User> currentUser() const { return currentUser_; }

    // The sign-in state changes: first the current user (from the event loop, never inside
    // this call), then the user (or none) of every sign-in and sign-out.
    Unsubscribe authStateChanges(UserCallback callback);
    // Like authStateChanges, and also on every refresh of the ID token.
    Unsubscribe idTokenChanges(UserCallback callback);

    // Gives the signed-in user, or none when the plugin answers without one.
    QCoro::Task<std::optional<User>> signInWithGoogleCredential(std::optional<QString> accessToken,
                                                                std::optional<QString> idToken);
    QCoro::Task<> signOut();
    // Takes the profile as the service now has it into the current user.
    QCoro::Task<> reload();
    QCoro::Task<> deleteUser();

  signals:
    void authStateChanged(const std::optional<auth::User>& user);
    void idTokenChanged(const std::optional<auth::User>& user);

  private:
    QCoro::Task<engine::EncodableValue> call(const char* channel, engine::EncodableList args);
    QCoro::Task<QString> registerListener(const char* channel);
    void onUserEvent(bool authState, const engine::CallResult& event);
    Unsubscribe subscribe(UserCallback callback, bool authState);

    engine::BinaryMessenger* messenger_;
    QString appName_;
    std::optional<User> currentUser_;
    bool authStatePrimed_ = false;
    bool idTokenPrimed_ = false;
    std::unique_ptr<engine::EventChannel> authStateEvents_;
    std::unique_ptr<engine::EventChannel> idTokenEvents_;
};

}  // namespace auth
