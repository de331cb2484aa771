// The auth service client of one app: the current user, sign-in with a Google credential,
// sign-out, reload and deletion, and the auth-state and ID-token listeners. Every call is
// carried out on a worker thread of its own, one after another in call order; completions and
// listeners run on that thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "auth/identity_client.h"
#include "auth/user.h"
#include "auth/user_store.h"

namespace auth {

class AuthService {
  public:
    struct Options {
        std::string appName;
        ServiceEndpoints endpoints;
        std::shared_ptr<UserStore> store;  // null: nothing is kept across starts
        // An ID token that expires sooner than this is refreshed before it is used.
        int64_t refreshMarginMs = 5 * 60 * 1000;
    };

    using Listener = std::function<void(const std::optional<User>& user)>;

    // Restores the user kept by an earlier run, if any, before returning.
    explicit AuthService(Options options);
    ~AuthService();
    AuthService(const AuthService&) = delete;
    AuthService& operator=(const AuthService&) = delete;

    const std::string& appName() const { return options_.appName; }
    std::optional<User> currentUser() const;

    void signInWithCredential(GoogleCredential credential, std::function<void(Result<User>)> done);
    void signOut(std::function<void(Result<Done>)> done);
    void reload(std::function<void(Result<User>)> done);
    void deleteUser(std::function<void(Result<Done>)> done);

    // The listener is called first with the current user, then on every sign-in and on
    // sign-out or deletion; an ID-token listener also on every token refresh.
    int addAuthStateListener(Listener listener);
    int addIdTokenListener(Listener listener);
    void removeListener(int id);

    // Aborts the transfer in flight and drops queued calls; nothing is called back afterwards.
    void shutdown();

  private:
    enum class Kind { AuthState, IdToken };

    void post(std::function<void()> task);
    void run();
    int addListener(Kind kind, Listener listener);
    void notify(bool authState, bool idToken);
    void setSession(std::optional<Session> session);
    std::optional<AuthError> ensureFreshToken();
    void signOutIfInvalidated(const AuthError& error);

    Options options_;
    std::atomic<bool> cancel_{false};
    IdentityClient client_;

    mutable std::mutex sessionMutex_;
    std::optional<Session> session_;  // written on the worker only

    // Worker-only state.
    struct Entry {
        Kind kind;
        Listener listener;
    };
    std::map<int, Entry> listeners_;

    std::mutex queueMutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace auth
