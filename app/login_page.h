// The sign-in page: shown alone by the root and home screens, and as the last onboarding page.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

#include "auth/user.h"

class QPushButton;

namespace lumi {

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
    struct Hooks {
        // Google sign-in: the signed-in user, none when the candidate gave up, or a failure.
        std::function<QCoro::Task<std::optional<auth::User>>()> signInWithGoogle;
        // Makes the home screen that replaces the page; unset: a HomeScreen on the open
        // settings box.
        std::function<QWidget*(bool isDarkMode)> homeScreen;
    };
    static Hooks& hooks();

    explicit LoginPage(bool isOnboarding, QWidget* parent = nullptr);

    bool isOnboarding() const { return isOnboarding_; }
    // The flag handed to the home screen: the root's dark flag, or true without one.
    bool homeDarkMode() const;

    QPushButton* googleButton() const { return google_; }
    QPushButton* skipButton() const { return skip_; }

  private:
    QCoro::Task<void> continueWithGoogle();
    void skipLogin();
    void goHome();

    bool isOnboarding_;
    QPushButton* google_;
    QPushButton* skip_;
};

}  // namespace lumi
