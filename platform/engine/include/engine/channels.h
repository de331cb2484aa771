// The three channel kinds on top of the messenger. This side needs no toolkit headers, so
// plugins and the host can use it; the application awaits calls through channel_tasks.h.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/codec.h"
#include "engine/export.h"

namespace engine {

// Error codes of failures that happen in the channel itself rather than in a plugin.
inline constexpr const char* kNoHandlerError = "channel-error";
inline constexpr const char* kMalformedReplyError = "malformed-reply";

using CallCallback = std::function<void(CallResult result)>;

// Answers one call in the reply form of its channel. Copies share one answer: the first
// success() or error() is sent, later ones are ignored with a line on stderr.
class ENGINE_EXPORT ReplySink {
  public:
    using Encoder = std::function<ByteBuffer(CallResult&& result)>;
    ReplySink(BinaryResponderPtr responder, Encoder encoder);

    void success(EncodableValue value = {}) const;
    void error(std::string code, std::string message, EncodableValue details = {}) const;
    // The result is given up to its message, so a large byte list in it is not copied.
    void reply(CallResult result) const;

  private:
    BinaryResponderPtr responder_;
    Encoder encoder_;
};

// A channel that carries one operation: it sends an argument list and gets back either
// [result] or [code, message, details].
class ENGINE_EXPORT ArgumentListChannel {
  public:
    using Handler = std::function<void(const EncodableList& arguments, ReplySink reply)>;

    ArgumentListChannel(BinaryMessenger* messenger, std::string name, StandardCodec codec = {});

    const std::string& name() const { return name_; }
    void setHandler(Handler handler);
    // onReply runs on the UI thread; a missing handler or a malformed reply arrives as an error.
    void call(const EncodableList& arguments, CallCallback onReply) const;

  private:
    BinaryMessenger* messenger_;
    std::string name_;
    StandardCodec codec_;
};

// The method form: a method name with its arguments, answered by a success or error envelope.
class ENGINE_EXPORT MethodChannel {
  public:
    // The call is the handler's own: it may move its arguments out instead of copying them.
    using Handler = std::function<void(MethodCall call, ReplySink reply)>;

    MethodChannel(BinaryMessenger* messenger, std::string name, MethodCodec codec = MethodCodec());

    const std::string& name() const { return name_; }
    void setMethodCallHandler(Handler handler);
    void invokeMethod(const std::string& method, const EncodableValue& arguments,
                      CallCallback onReply) const;
    // The same with the arguments given up to the message (see MethodCodec).
    void invokeMethod(const std::string& method, EncodableValue&& arguments,
                      CallCallback onReply) const;

  private:
    BinaryMessenger* messenger_;
    std::string name_;
    MethodCodec codec_;
};

// Sends the events of one listened-to event channel. May be used from any thread.
class ENGINE_EXPORT EventSink {
  public:
    EventSink(BinaryMessenger* messenger, std::string channel, MethodCodec codec);

    void success(const EncodableValue& event) const;
    void error(std::string code, std::string message, EncodableValue details = {}) const;
    void endOfStream() const;

  private:
    BinaryMessenger* messenger_;
    std::string channel_;
    MethodCodec codec_;
};

// The plugin side of an event channel.
class ENGINE_EXPORT StreamHandler {
  public:
    virtual ~StreamHandler() = default;
    // An error refuses the subscription.
    virtual std::optional<ChannelError> onListen(const EncodableValue& arguments,
                                                 std::unique_ptr<EventSink> events) = 0;
    virtual std::optional<ChannelError> onCancel(const EncodableValue& arguments) = 0;
};

// Event channels: the listener sends the method call "listen" (and later "cancel"); the plugin
// then sends each event as a success envelope on the same channel name, an error as an error
// envelope, and the end of the stream as an empty message.
class ENGINE_EXPORT EventChannel {
  public:
    // Receives each event (a success or an error) on the UI thread.
    using EventCallback = std::function<void(CallResult event)>;

    EventChannel(BinaryMessenger* messenger, std::string name, MethodCodec codec = MethodCodec());

    const std::string& name() const { return name_; }

    // Plugin side. The handler lives as long as the channel's messenger handler.
    void setStreamHandler(std::shared_ptr<StreamHandler> handler);

    // Listener side: subscribes, then delivers events until cancel() or the end of the stream.
    // onListened (optional) gets the outcome of the "listen" call.
    void listen(const EncodableValue& arguments, EventCallback onEvent,
                std::function<void()> onDone = {}, CallCallback onListened = {}) const;
    void cancel(const EncodableValue& arguments = {}) const;

  private:
    BinaryMessenger* messenger_;
    std::string name_;
    MethodCodec codec_;
};

}  // namespace engine
