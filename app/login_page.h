// The sign-in page: shown alone by the root and home screens, and as the last onboarding page.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "auth/user.h"

class QLabel;
class QPushButton;

namespace lumi {

class AppContext;

// The root screen's state as the pages below it reach it: the nearest ancestor that offers a
// "isDarkMode" property and an invokable "completeOnboarding()".
class RootStateRef {
  public:
    static RootStateRef find(const QWidget* below);

    bool found() const { return !state_.isNull(); }
    // The root's dark flag; none when there is no root state or it holds no value.
    std::optional<bool> isDarkMode() const;
    void completeOnboarding() const;

  private:
    QPointer<QObject> state_;
};

class LoginPage : public QWidget {
    Q_OBJECT
  public:
    // The context must outlive the page; the home screen that replaces it is made with it.
    LoginPage(bool isOnboarding, AppContext& context, QWidget* parent = nullptr);
    ~LoginPage() override;

    bool isOnboarding() const { return isOnboarding_; }
    // The flag handed to the home screen: the stored theme, the dark default when none is.
    bool homeDarkMode() const;

    QPushButton* googleButton() const { return google_; }
    QPushButton* skipButton() const { return skip_; }
    // Under the buttons: what a pending sign-in waits for, or why the last one did not succeed.
    QLabel* signInMessage() const { return message_; }
    bool isSigningIn() const { return signingIn_; }

  private:
    QCoro::Task<void> continueWithGoogle();
    void skipLogin();
    void goHome();

    // Ends the pending Google sign-in, if any; it says nothing when it ends so.
    void endSignIn();
    void say(const QString& message);

    AppContext& context_;
    bool isOnboarding_;
    // The owner of the pending Google sign-in: it ends when this goes.
    std::unique_ptr<QObject> signIn_;
    bool signingIn_ = false;
    // Counts the sign-ins started and ended, so that one ended by the page is not reported.
    quint64 signInRun_ = 0;
    QPushButton* google_;
    QPushButton* skip_;
    QLabel* message_;
};

}  // namespace lumi
