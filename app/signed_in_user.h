// The signed-in user as every screen sees it. One owner, made by the root, follows the
// sign-in service for its whole life; screens read it and redraw on changed().
#pragma once

#include <QObject>

#include <functional>
#include <optional>

#include "auth/user.h"

namespace lumi {

class SignedInUser : public QObject {
    Q_OBJECT
  public:
    using CurrentUser = std::function<std::optional<auth::User>()>;
    // Calls back once with the user at the time of the call, then after every sign-in and
    // sign-out; gives back the function that ends the subscription.
    using Subscribe =
        std::function<std::function<void()>(std::function<void(std::optional<auth::User>)>)>;

    // Nobody is signed in until follow() is called.
    explicit SignedInUser(QObject* parent = nullptr);
    ~SignedInUser() override;

    // Starts following the service; a second call replaces the first. Either may be empty.
    void follow(CurrentUser current, Subscribe subscribe);

    const std::optional<auth::User>& user() const { return user_; }
    bool isSignedIn() const { return user_.has_value(); }

    // Takes the service's current user now (after a reload the profile may be new).
    void refresh();

  signals:
    void changed();

  private:
    void set(std::optional<auth::User> user);

    CurrentUser current_;
    std::function<void()> endSubscription_;
    std::optional<auth::User> user_;
};

}  // namespace lumi
