// Named message channels between the application and the host's plugins.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/export.h"

namespace engine {

using ByteBuffer = std::vector<uint8_t>;

// Receives the answer to a sent message: the reply bytes, or nullopt when no handler is
// registered for the channel. Always called on the UI thread.
using BinaryReply = std::function<void(std::optional<ByteBuffer> reply)>;

// Answers one message. May be called from any thread; only the first call counts.
class ENGINE_EXPORT BinaryResponder {
  public:
    virtual ~BinaryResponder() = default;
    virtual void reply(ByteBuffer bytes) = 0;
};
using BinaryResponderPtr = std::shared_ptr<BinaryResponder>;

// Handles the messages of one channel; runs on the UI thread. The message is the handler's own.
using BinaryMessageHandler = std::function<void(ByteBuffer message, BinaryResponderPtr responder)>;

// One messenger per engine. send() may be called from any thread: sends are serialised under
// the messenger's lock and delivered to the handler on the UI thread (the thread that made the
// messenger). After shutdown() every send, reply and event is dropped.
class ENGINE_EXPORT BinaryMessenger {
  public:
    BinaryMessenger();
    ~BinaryMessenger();
    BinaryMessenger(const BinaryMessenger&) = delete;
    BinaryMessenger& operator=(const BinaryMessenger&) = delete;

    void send(const std::string& channel, ByteBuffer message, BinaryReply reply = {});
    // An empty handler removes the channel's handler.
    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler);

    void shutdown();
    bool isShutDown() const;

    // Shared with the responders, which may outlive the messenger.
    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace engine
