/*
 * Runs every auth operation as a task on one worker thread that drains a FIFO queue, so network
 * calls and listener changes happen one at a time in posting order. The session is restored from
 * the store before the worker starts. Afterwards it changes only through setSession, which also
 * persists it or removes the stored copy. Token-using operations first call ensureFreshToken,
 * which refreshes the ID token when it is near expiry. An error meaning a disabled account or an
 * expired token signs the user out. Callers learn results through their done callbacks, and
 * listeners through notify, all on the worker.
 */
#include "auth/auth_service.h"

#include <cstdio>

namespace auth {

// client_ reads options_.endpoints, the moved-in copy, so options_ must be declared before
// client_. cancel_ is handed over by address so that shutdown can abort a transfer in flight.
AuthService::AuthService(Options options)
    : options_(std::move(options)), client_(options_.endpoints, &cancel_) {
    // Runs before the worker exists, so the first task already sees the restored session.
    if (options_.store)
        session_ = restoreSession(*options_.store, options_.appName);
    worker_ = std::thread([this] { run(); });
}

AuthService::~AuthService() {
    shutdown();
}

// Pending tasks are dropped, and their done callbacks never run. Setting cancel_ aborts a transfer
// the current task is blocked in. The thread-id check lets a task call shutdown without joining
// its own thread, and a second call skips the join once the worker is no longer joinable.
void AuthService::shutdown() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
        queue_.clear();
    }
    cancel_ = true;
    wake_.notify_all();
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
}

// After shutdown, posted tasks are discarded silently. The worker is woken after the lock is
// released.
void AuthService::post(std::function<void()> task) {
    {
        std::lock_guard lock(queueMutex_);
        if (stopping_)
            return;
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

// stopping_ is checked before a task is taken, so nothing queued runs after shutdown. Each task
// runs without the lock, so it may post more tasks, which run after it.
void AuthService::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(queueMutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

std::optional<User> AuthService::currentUser() const {
    std::lock_guard lock(sessionMutex_);
    if (!session_)
        return std::nullopt;
    return session_->user;
}

// The in-memory session changes even when persisting fails; that failure is only logged. An empty
// session deletes the stored copy.
void AuthService::setSession(std::optional<Session> session) {
    {
        std::lock_guard lock(sessionMutex_);
        session_ = session;
    }
    if (!options_.store)
        return;
    if (session) {
        if (!persistSession(*options_.store, options_.appName, *session)) {
            std::fprintf(stderr, "auth: the signed-in user could not be kept for the next start\n");
        }
    } else {
        options_.store->remove(options_.appName);
    }
}

// listeners_ is only touched by tasks on the worker, so no lock is needed. The user is read once,
// so every listener sees the same value. For example, notify(false, true) after a refresh reaches
// only IdToken listeners.
void AuthService::notify(bool authState, bool idToken) {
    const auto user = currentUser();
    // Copied: a listener may remove itself.
    const auto listeners = listeners_;
    for (const auto& [id, entry] : listeners) {
        if ((entry.kind == Kind::AuthState && authState) ||
            (entry.kind == Kind::IdToken && idToken)) {
            entry.listener(user);
        }
    }
}

// The session is copied and the lock released before the network call, so currentUser is never
// blocked by a refresh.
std::optional<AuthError> AuthService::ensureFreshToken() {
    Session current;
    {
        std::lock_guard lock(sessionMutex_);
        if (!session_)
            return AuthError{ErrorCode::NoCurrentUser};
        current = *session_;
    }
    // A token still valid for longer than the margin is used as is. If it expires in 4 minutes
    // with a 5-minute margin, or has already expired (a negative difference), it is refreshed.
    if (current.expiresAtMs - IdentityClient::nowMs() > options_.refreshMarginMs) {
        return std::nullopt;
    }
    auto grant = client_.refresh(current.refreshToken);
    if (!grant.ok())
        return grant.error();
    current.idToken = std::move(grant.value().idToken);
    current.refreshToken = std::move(grant.value().refreshToken);
    current.expiresAtMs = grant.value().expiresAtMs;
    // Only the tokens and expiry change; the profile is kept, which is why only ID-token listeners
    // are notified.
    setSession(current);
    notify(false, true);
    return std::nullopt;
}

// A disabled account or a revoked session cannot be used any more: the user is signed out.
void AuthService::signOutIfInvalidated(const AuthError& error) {
    // Other errors, such as network failures, leave the session in place.
    if (error.code != ErrorCode::UserDisabled && error.code != ErrorCode::UserTokenExpired)
        return;
    if (!currentUser())
        return;
    setSession(std::nullopt);
    notify(true, true);
}

void AuthService::signInWithCredential(GoogleCredential credential,
                                       std::function<void(Result<User>)> done) {
    post([this, credential = std::move(credential), done = std::move(done)] {
        auto session = client_.signInWithIdp(credential);
        if (!session.ok()) {
            done(session.error());
            return;
        }
        setSession(session.value());
        notify(true, true);
        done(session.value().user);
    });
}

// Listeners hear of the change only if a user was signed in, but done is always called.
void AuthService::signOut(std::function<void(Result<Done>)> done) {
    post([this, done = std::move(done)] {
        const bool hadUser = currentUser().has_value();
        setSession(std::nullopt);
        if (hadUser)
            notify(true, true);
        done(Done{});
    });
}

void AuthService::reload(std::function<void(Result<User>)> done) {
    post([this, done = std::move(done)] {
        if (auto error = ensureFreshToken()) {
            signOutIfInvalidated(*error);
            done(*error);
            return;
        }
        Session current;
        {
            std::lock_guard lock(sessionMutex_);
            // session_ is known to be set after ensureFreshToken succeeded, and it cannot be
            // cleared in between, because every change to it runs on this same worker.
            current = *session_;
        }
        auto user = client_.lookup(current.idToken);
        if (!user.ok()) {
            signOutIfInvalidated(user.error());
            done(user.error());
            return;
        }
        current.user = std::move(user.value());
        // A reload updates the stored profile but notifies no listener.
        setSession(current);
        done(current.user);
    });
}

void AuthService::deleteUser(std::function<void(Result<Done>)> done) {
    post([this, done = std::move(done)] {
        if (auto error = ensureFreshToken()) {
            signOutIfInvalidated(*error);
            done(*error);
            return;
        }
        std::string idToken;
        {
            std::lock_guard lock(sessionMutex_);
            idToken = session_->idToken;
        }
        auto deleted = client_.deleteAccount(idToken);
        if (!deleted.ok()) {
            signOutIfInvalidated(deleted.error());
            done(deleted.error());
            return;
        }
        setSession(std::nullopt);
        notify(true, true);
        done(Done{});
    });
}

// The counter is static, so ids are unique across all AuthService instances. If the service is
// already stopping, the id is still returned, but the listener is never added.
int AuthService::addListener(Kind kind, Listener listener) {
    // Ids are handed out at once; the listener joins on the worker, in call order.
    static std::atomic<int> counter{1};
    const int id = counter++;
    // The new listener first receives the current user. A removeListener called right away is
    // posted after this task, so the erase still happens after the add.
    post([this, id, kind, listener = std::move(listener)] {
        listeners_[id] = Entry{kind, listener};
        listener(currentUser());
    });
    return id;
}

int AuthService::addAuthStateListener(Listener listener) {
    return addListener(Kind::AuthState, std::move(listener));
}

int AuthService::addIdTokenListener(Listener listener) {
    return addListener(Kind::IdToken, std::move(listener));
}

void AuthService::removeListener(int id) {
    // Erasing an unknown id does nothing.
    post([this, id] { listeners_.erase(id); });
}

}  // namespace auth
