/*
 * Delivers byte messages between named channels on the UI thread. Every send and every reply goes
 * through State::post, which queues a call on a context object living on that thread. State is
 * shared by the messenger, queued calls and responders, so it can outlive the messenger. Handlers
 * are looked up when a message is delivered, not when it is sent. shutdown() sets a flag that
 * makes later posts, and queued posts not yet run, do nothing.
 */
#include "engine/binary_messenger.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

namespace engine {

struct BinaryMessenger::State {
    std::mutex mutex;
    bool shutDown = false;
    // Lives on the UI thread; every delivery is posted to it. Deleted only after shutDown.
    QObject* context = nullptr;
    std::map<std::string, std::shared_ptr<const BinaryMessageHandler>> handlers;

    // Runs task on the UI thread unless the messenger has shut down by then.
    template <typename Task>
    static void post(const std::shared_ptr<State>& state, Task task) {
        // The flag is checked at posting and again at delivery, because shutdown may happen while
        // the call waits in the queue.
        std::lock_guard lock(state->mutex);
        if (state->shutDown) {
            return;
        }
        QMetaObject::invokeMethod(
            state->context,
            [state, task = std::move(task)]() mutable {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->shutDown) {
                        return;
                    }
                }
                task();
            },
            Qt::QueuedConnection);
    }
};

namespace {

class Responder final : public BinaryResponder {
  public:
    Responder(std::shared_ptr<BinaryMessenger::State> state, std::string channel, BinaryReply reply)
        : state_(std::move(state)), channel_(std::move(channel)), reply_(std::move(reply)) {}

    void reply(ByteBuffer bytes) override {
        // The atomic exchange lets reply be called from any thread while only the first call goes
        // through.
        if (answered_.exchange(true)) {
            std::fprintf(stderr, "engine: a second reply on channel \"%s\" was ignored\n",
                         channel_.c_str());
            return;
        }
        // An empty reply function means the sender wants no answer, so the bytes are dropped.
        if (!reply_) {
            return;
        }
        // Mutable, so the bytes are moved on rather than copied.
        BinaryMessenger::State::post(
            state_, [reply = std::move(reply_), bytes = std::move(bytes)]() mutable {
                reply(std::move(bytes));
            });
    }

  private:
    std::shared_ptr<BinaryMessenger::State> state_;
    std::string channel_;
    BinaryReply reply_;
    std::atomic<bool> answered_{false};
};

}  // namespace

// The context is made on the constructing thread, which is where queued deliveries will run.
BinaryMessenger::BinaryMessenger() : state_(std::make_shared<State>()) {
    state_->context = new QObject();
}

BinaryMessenger::~BinaryMessenger() {
    // Shuts down first so that any task still queued finds the flag set and does nothing.
    shutdown();
    QObject* context = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        context = std::exchange(state_->context, nullptr);
    }
    delete context;
}

void BinaryMessenger::send(const std::string& channel, ByteBuffer message, BinaryReply reply) {
    State::post(state_, [state = state_, channel, message = std::move(message),
                         reply = std::move(reply)]() mutable {
        std::shared_ptr<const BinaryMessageHandler> handler;
        {
            std::lock_guard lock(state->mutex);
            auto it = state->handlers.find(channel);
            if (it != state->handlers.end()) {
                // The handler is copied out under the lock and called outside it. It can then
                // replace or remove its own registration without deadlocking, and stays alive
                // until it returns.
                handler = it->second;
            }
        }
        if (!handler) {
            if (reply) {
                // A missing handler answers with no bytes; callers read that as no handler on the
                // channel.
                reply(std::nullopt);
            }
            return;
        }
        (*handler)(std::move(message),
                   std::make_shared<Responder>(state, channel, std::move(reply)));
    });
}

void BinaryMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
    std::lock_guard lock(state_->mutex);
    // An empty handler unregisters the channel. A replaced one lives on while a call to it still
    // holds its copy.
    if (handler) {
        state_->handlers[channel] =
            std::make_shared<const BinaryMessageHandler>(std::move(handler));
    } else {
        state_->handlers.erase(channel);
    }
}

void BinaryMessenger::shutdown() {
    std::map<std::string, std::shared_ptr<const BinaryMessageHandler>> handlers;
    {
        std::lock_guard lock(state_->mutex);
        // From here on, replies from responders are dropped as well, since they also go through
        // post.
        state_->shutDown = true;
        handlers.swap(state_->handlers);
    }
    // Handlers (and what they hold) go away outside the lock.
}

bool BinaryMessenger::isShutDown() const {
    // Locked because senders and responders on other threads read the flag.
    std::lock_guard lock(state_->mutex);
    return state_->shutDown;
}

}  // namespace engine
