/*
 * Registers two engine plugins that expose the auth service over method and event channels. Both
 * plugins on one messenger share a single FirebaseApps registry. An app created by the core
 * plugin's initialize call is therefore found by name when the auth plugin handles sign-in,
 * sign-out, reload, delete and listener registration. Every auth call carries the app name as its
 * first argument, and an app not yet initialized through the core plugin gives a NoApp error.
 * Event channels are made lazily per app and kind; their stream handlers subscribe to the service
 * only while a listener is attached.
 */
#include "auth/firebase_plugins.h"

#include <map>
#include <memory>
#include <mutex>

#include "auth/auth_service.h"
#include "auth/firebase_channels.h"
#include "engine/channels.h"
#include "engine/plugin_registrar.h"

namespace auth {
namespace {

using engine::EncodableList;
using engine::EncodableValue;
using engine::ReplySink;

// The apps of one engine, shared by its core and auth plugins.
class FirebaseApps {
  public:
    // Hands out one registry per messenger, held through weak pointers so the map never keeps a
    // registry alive. Once both plugins of an engine are gone, the next call builds a fresh, empty
    // one. Expired entries are swept on every call so entries for dead registries do not
    // accumulate.
    static std::shared_ptr<FirebaseApps> of(engine::BinaryMessenger* messenger) {
        static std::mutex mutex;
        static std::map<engine::BinaryMessenger*, std::weak_ptr<FirebaseApps>> all;
        std::lock_guard lock(mutex);
        std::erase_if(all, [](const auto& entry) { return entry.second.expired(); });
        auto apps = all[messenger].lock();
        if (!apps) {
            apps = std::make_shared<FirebaseApps>();
            all[messenger] = apps;
        }
        return apps;
    }

    ~FirebaseApps() { shutdown(); }

    struct App {
        channels::AppOptions options;
        std::shared_ptr<AuthService> auth;
    };

    // Creates the app on first use; the user kept by an earlier run is restored at once.
    App initialize(const std::string& name, const channels::AppOptions& options) {
        std::lock_guard lock(mutex_);
        // A second call with a known name returns the stored app unchanged. The options passed
        // then are ignored and the first ones are kept.
        auto it = apps_.find(name);
        if (it == apps_.end()) {
            AuthService::Options o;
            o.appName = name;
            o.endpoints = ServiceEndpoints::fromBuildSettings(options.apiKey);
            o.store = makeCredentialStore();
            it = apps_.emplace(name, App{options, std::make_shared<AuthService>(std::move(o))})
                     .first;
        }
        return it->second;
    }

    std::shared_ptr<AuthService> auth(const std::string& name) {
        std::lock_guard lock(mutex_);
        const auto it = apps_.find(name);
        return it == apps_.end() ? nullptr : it->second.auth;
    }

    // Returns a copy, so callers can walk the apps and call into their services without holding
    // the registry lock.
    std::map<std::string, App> all() {
        std::lock_guard lock(mutex_);
        return apps_;
    }

    // Stops every worker; later calls find no app.
    void shutdown() {
        // The map is emptied under the lock, but each service is shut down after the lock is
        // released, so a slow shutdown never blocks auth() lookups, which meanwhile find no app.
        // Both plugin destructors call this on the shared registry; the second call finds an empty
        // map and does nothing.
        std::map<std::string, App> apps;
        {
            std::lock_guard lock(mutex_);
            apps.swap(apps_);
        }
        for (auto& [name, app] : apps)
            app.auth->shutdown();
    }

  private:
    std::mutex mutex_;
    std::map<std::string, App> apps_;
};

void replyError(const ReplySink& reply, const AuthError& error) {
    reply.error(std::string(error.codeName()), std::string(error.message()));
}

// The app name is the first argument of every call. Gives nullopt when the list is empty or that
// argument is not text.
std::optional<std::string> appNameOf(const EncodableList& args) {
    if (args.empty())
        return std::nullopt;
    return args[0].asString();
}

class FirebaseCorePlugin final : public engine::Plugin {
  public:
    explicit FirebaseCorePlugin(engine::BinaryMessenger* messenger)
        : apps_(FirebaseApps::of(messenger)),
          initializeCore_(messenger, channels::kInitializeCore, channels::codec()),
          initializeApp_(messenger, channels::kInitializeApp, channels::codec()) {
        // Replies with a list holding one app record per initialized app, each with its current
        // user or null.
        initializeCore_.setHandler([apps = apps_](const EncodableList&, ReplySink reply) {
            EncodableList list;
            for (const auto& [name, app] : apps->all()) {
                list.push_back(channels::encodeApp(name, app.options, app.auth->currentUser()));
            }
            reply.success(list);
        });
        initializeApp_.setHandler([apps = apps_](const EncodableList& args, ReplySink reply) {
            const auto name = appNameOf(args);
            // Only exactly two arguments, name and options, are accepted, and an empty name is
            // rejected as well.
            const auto options = args.size() == 2 ? channels::decodeOptions(args[1]) : std::nullopt;
            if (!name || name->empty() || !options) {
                replyError(reply, AuthError{ErrorCode::InvalidArgument});
                return;
            }
            const auto app = apps->initialize(*name, *options);
            reply.success(channels::encodeApp(*name, app.options, app.auth->currentUser()));
        });
    }

    // Handlers are detached first, so no call reaches the registry while its services shut down.
    // The registry is shared, so this also stops the services the auth plugin uses.
    ~FirebaseCorePlugin() override {
        initializeCore_.setHandler({});
        initializeApp_.setHandler({});
        apps_->shutdown();
    }

  private:
    std::shared_ptr<FirebaseApps> apps_;
    engine::ArgumentListChannel initializeCore_;
    engine::ArgumentListChannel initializeApp_;
};

// One event channel of one app: while listened to, one listener of the auth service feeds it.
class UserEvents final : public engine::StreamHandler {
  public:
    enum class Kind { AuthState, IdToken };

    UserEvents(std::shared_ptr<AuthService> auth, Kind kind)
        : auth_(std::move(auth)), kind_(kind) {}

    // Listening again without a cancel removes the earlier listener first, so one channel never
    // feeds two listeners. The sink moves into a shared pointer because the callback must be
    // copyable and the unique pointer is not.
    std::optional<engine::ChannelError> onListen(
        const EncodableValue&, std::unique_ptr<engine::EventSink> events) override {
        std::lock_guard lock(mutex_);
        if (listener_ != 0)
            auth_->removeListener(listener_);
        std::shared_ptr<engine::EventSink> sink = std::move(events);
        auto send = [sink](const std::optional<User>& user) {
            sink->success(channels::encodeUserEvent(user));
        };
        // Within this class, a listener id of 0 means no subscription.
        listener_ = kind_ == Kind::AuthState ? auth_->addAuthStateListener(send)
                                             : auth_->addIdTokenListener(send);
        return std::nullopt;
    }

    // The same mutex as onListen, so a cancel and a listen take turns and neither sees a
    // half-replaced listener id.
    std::optional<engine::ChannelError> onCancel(const EncodableValue&) override {
        std::lock_guard lock(mutex_);
        if (listener_ != 0)
            auth_->removeListener(listener_);
        listener_ = 0;
        return std::nullopt;
    }

  private:
    std::shared_ptr<AuthService> auth_;
    Kind kind_;
    std::mutex mutex_;
    int listener_ = 0;
};

class FirebaseAuthPlugin final : public engine::Plugin {
  public:
    explicit FirebaseAuthPlugin(engine::BinaryMessenger* messenger)
        : messenger_(messenger), apps_(FirebaseApps::of(messenger)) {
        // Each handler gets the service already resolved by on() from args[0]. Here args[1] must
        // hold the credential record.
        on(channels::kSignInWithCredential,
           [](AuthService& auth, const EncodableList& args, ReplySink reply) {
               const auto credential =
                   args.size() == 2 ? channels::decodeCredential(args[1]) : std::nullopt;
               if (!credential) {
                   replyError(reply, AuthError{ErrorCode::InvalidArgument});
                   return;
               }
               // The reply is copied into the completion callback, which runs when the service
               // finishes. Errors carry the service's code name and message.
               auth.signInWithCredential(*credential, [reply](Result<User> r) {
                   if (r.ok()) {
                       reply.success(channels::encodeUser(r.value()));
                   } else {
                       replyError(reply, r.error());
                   }
               });
           });
        on(channels::kSignOut, [](AuthService& auth, const EncodableList&, ReplySink reply) {
            auth.signOut([reply](Result<Done> r) {
                r.ok() ? reply.success() : replyError(reply, r.error());
            });
        });
        on(channels::kReload, [](AuthService& auth, const EncodableList&, ReplySink reply) {
            auth.reload([reply](Result<User> r) {
                r.ok() ? reply.success(channels::encodeUser(r.value()))
                       : replyError(reply, r.error());
            });
        });
        on(channels::kDelete, [](AuthService& auth, const EncodableList&, ReplySink reply) {
            auth.deleteUser([reply](Result<Done> r) {
                r.ok() ? reply.success() : replyError(reply, r.error());
            });
        });
        // These two capture this because the plugin owns the event channels. The reply is the name
        // of the channel to listen on.
        on(channels::kRegisterAuthStateListener,
           [this](AuthService& auth, const EncodableList&, ReplySink reply) {
               reply.success(eventChannel(auth, UserEvents::Kind::AuthState));
           });
        on(channels::kRegisterIdTokenListener,
           [this](AuthService& auth, const EncodableList&, ReplySink reply) {
               reply.success(eventChannel(auth, UserEvents::Kind::IdToken));
           });
    }

    ~FirebaseAuthPlugin() override {
        // Method handlers go first, so no new call can start a service operation during shutdown.
        for (auto& channel : calls_)
            channel->setHandler({});
        // Workers stop before the event channels' handlers go, so no event is sent after.
        apps_->shutdown();
        for (auto& [name, channel] : events_)
            channel->setStreamHandler(nullptr);
    }

  private:
    using Call = std::function<void(AuthService&, const EncodableList&, ReplySink)>;

    // Each method channel is kept in calls_, so it and its handler live as long as the plugin.
    // Before the call runs, the handler resolves the app: a missing name gives InvalidArgument,
    // and an unknown or already shut down app gives NoApp.
    void on(const char* name, Call call) {
        auto channel =
            std::make_unique<engine::ArgumentListChannel>(messenger_, name, channels::codec());
        channel->setHandler(
            [apps = apps_, call = std::move(call)](const EncodableList& args, ReplySink reply) {
                const auto name = appNameOf(args);
                if (!name) {
                    replyError(reply, AuthError{ErrorCode::InvalidArgument});
                    return;
                }
                const auto auth = apps->auth(*name);
                if (!auth) {
                    replyError(reply, AuthError{ErrorCode::NoApp});
                    return;
                }
                call(*auth, args, reply);
            });
        calls_.push_back(std::move(channel));
    }

    // The event channel of an app, made on the first registration; answers its name.
    std::string eventChannel(AuthService& auth, UserEvents::Kind kind) {
        // For an app named "main" the name is the auth-state or id-token prefix followed by
        // "main". A second registration returns the same name and keeps the first channel and its
        // handler.
        const std::string name =
            (kind == UserEvents::Kind::AuthState ? channels::kAuthStateEventsPrefix
                                                 : channels::kIdTokenEventsPrefix) +
            auth.appName();
        if (events_.count(name) == 0) {
            auto channel = std::make_unique<engine::EventChannel>(
                messenger_, name, engine::MethodCodec(channels::codec()));
            // Only a reference is passed in, so the handler takes the registry's shared pointer to
            // the same service, which keeps it alive as long as the handler exists.
            channel->setStreamHandler(
                std::make_shared<UserEvents>(apps_->auth(auth.appName()), kind));
            events_.emplace(name, std::move(channel));
        }
        return name;
    }

    engine::BinaryMessenger* messenger_;
    std::shared_ptr<FirebaseApps> apps_;
    std::vector<std::unique_ptr<engine::ArgumentListChannel>> calls_;
    std::map<std::string, std::unique_ptr<engine::EventChannel>> events_;
};

}  // namespace

// A null registrar is ignored. Otherwise the registrar owns the plugin from here on.
void registerFirebaseAuthPlugin(engine::PluginRegistrar* registrar) {
    if (registrar == nullptr)
        return;
    registrar->addPlugin(std::make_unique<FirebaseAuthPlugin>(registrar->messenger()));
}

void registerFirebaseCorePlugin(engine::PluginRegistrar* registrar) {
    if (registrar == nullptr)
        return;
    registrar->addPlugin(std::make_unique<FirebaseCorePlugin>(registrar->messenger()));
}

}  // namespace auth
