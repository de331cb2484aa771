/*
 * Builds three kinds of channels on a BinaryMessenger. ArgumentListChannel sends an argument list
 * with StandardCodec and wraps replies with wrapListReply. MethodChannel sends method calls and
 * answers with success or error envelopes. EventChannel takes "listen" and "cancel" as method
 * calls on its name, and its events travel to the listener on a separate name. Outgoing answers go
 * through a ReplySink that encodes a CallResult. Incoming replies go through replyTo, which turns
 * no reply into a no-handler failure and an unreadable reply into a malformed-reply failure.
 */
#include "engine/channels.h"

#include <cstdio>

namespace engine {

namespace {

// Used when the messenger answers with no bytes at all, which it does when no handler is
// registered on the channel.
CallResult noHandler(const std::string& channel) {
    return CallResult::failure(kNoHandlerError,
                               "Unable to establish connection on channel: \"" + channel + "\".");
}

CallResult malformedReply(const std::string& channel) {
    return CallResult::failure(kMalformedReplyError,
                               "The reply on channel \"" + channel + "\" could not be decoded.");
}

// Events of a listened-to channel go to the listener under this name, so that the plugin's
// handler for "listen" and "cancel" and the listener's handler do not share one name.
std::string listenerChannel(const std::string& name) {
    // For example "battery" has its events sent to "battery#events".
    return name + "#events";
}

// The reply path shared by both call forms: no reply means no handler, and a reply the form's
// decoder cannot read is a malformed reply.
template <typename Decode>
BinaryReply replyTo(std::string name, CallCallback onReply, Decode decode) {
    return [name = std::move(name), onReply = std::move(onReply),
            decode = std::move(decode)](std::optional<ByteBuffer> reply) {
        // A call made without a callback is still sent; its reply is simply dropped.
        if (!onReply) {
            return;
        }
        if (!reply) {
            onReply(noHandler(name));
            return;
        }
        std::optional<CallResult> result = decode(std::move(*reply));
        onReply(result ? std::move(*result) : malformedReply(name));
    };
}

}  // namespace

// The encoder turns a CallResult into the bytes that the responder sends back. With the
// messenger's Responder only the first reply goes through, even from copies of the sink.
ReplySink::ReplySink(BinaryResponderPtr responder, Encoder encoder)
    : responder_(std::move(responder)), encoder_(std::move(encoder)) {}

void ReplySink::success(EncodableValue value) const {
    reply(CallResult::success(std::move(value)));
}

void ReplySink::error(std::string code, std::string message, EncodableValue details) const {
    reply(CallResult::failure(std::move(code), std::move(message), std::move(details)));
}

void ReplySink::reply(CallResult result) const {
    responder_->reply(encoder_(std::move(result)));
}

ArgumentListChannel::ArgumentListChannel(BinaryMessenger* messenger, std::string name,
                                         StandardCodec codec)
    : messenger_(messenger), name_(std::move(name)), codec_(std::move(codec)) {}

// An empty handler unregisters the channel. The codec is copied into the closure so the
// registration does not refer to this channel object, which may be gone by the time a message
// arrives.
void ArgumentListChannel::setHandler(Handler handler) {
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    auto codec = codec_;
    messenger_->setMessageHandler(
        name_, [codec, handler = std::move(handler)](const ByteBuffer& message,
                                                     BinaryResponderPtr responder) {
            ReplySink sink(std::move(responder), [codec](CallResult&& result) {
                return codec.encode(wrapListReply(result));
            });
            auto request = codec.decode(message);
            // Only a decodable list is a valid call; anything else is answered with a
            // "malformed-call" error, itself wrapped as a list reply.
            if (!request || !request->is<EncodableList>()) {
                sink.error("malformed-call", "The arguments could not be decoded.");
                return;
            }
            handler(*request->getIf<EncodableList>(), sink);
        });
}

void ArgumentListChannel::call(const EncodableList& arguments, CallCallback onReply) const {
    messenger_->send(
        name_, codec_.encode(EncodableValue(arguments)),
        replyTo(name_, std::move(onReply),
                [codec = codec_](const ByteBuffer& reply) -> std::optional<CallResult> {
                    auto value = codec.decode(reply);
                    // A reply that decodes but is not a valid wrapped list yields no result, which
                    // replyTo reports as malformed.
                    return value ? unwrapListReply(*value) : std::nullopt;
                }));
}

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name, MethodCodec codec)
    : messenger_(messenger), name_(std::move(name)), codec_(std::move(codec)) {}

namespace {

// A failed result is encoded from its error; a successful one from its value.
ReplySink::Encoder envelopeEncoder(const MethodCodec& codec) {
    return [codec](CallResult&& result) {
        return result.ok() ? codec.encodeSuccessEnvelope(std::move(result.value))
                           : codec.encodeErrorEnvelope(*result.error);
    };
}

}  // namespace

// Same registration rules as ArgumentListChannel::setHandler, but the call is decoded as a method
// name with arguments.
void MethodChannel::setMethodCallHandler(Handler handler) {
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    auto codec = codec_;
    messenger_->setMessageHandler(name_, [codec, handler = std::move(handler)](
                                             ByteBuffer message, BinaryResponderPtr responder) {
        ReplySink sink(std::move(responder), envelopeEncoder(codec));
        auto call = codec.decodeMethodCall(std::move(message));
        if (!call) {
            sink.error("malformed-call", "The method call could not be decoded.");
            return;
        }
        handler(std::move(*call), sink);
    });
}

namespace {

BinaryReply envelopeReply(const std::string& name, const MethodCodec& codec, CallCallback onReply) {
    return replyTo(name, std::move(onReply),
                   [codec](ByteBuffer reply) -> std::optional<CallResult> {
                       return codec.decodeEnvelope(std::move(reply));
                   });
}

}  // namespace

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 CallCallback onReply) const {
    messenger_->send(name_, codec_.encodeMethodCall(method, arguments),
                     envelopeReply(name_, codec_, std::move(onReply)));
}

// The rvalue overload moves the arguments into the encoding instead of copying them.
void MethodChannel::invokeMethod(const std::string& method, EncodableValue&& arguments,
                                 CallCallback onReply) const {
    messenger_->send(name_, codec_.encodeMethodCall(method, std::move(arguments)),
                     envelopeReply(name_, codec_, std::move(onReply)));
}

// The sink sends on the listener's name, not on the channel's own name, so events never reach the
// stream handler itself.
EventSink::EventSink(BinaryMessenger* messenger, std::string channel, MethodCodec codec)
    : messenger_(messenger), channel_(listenerChannel(channel)), codec_(std::move(codec)) {}

void EventSink::success(const EncodableValue& event) const {
    // Events are sent without a reply callback, so nothing tells the sender whether a listener got
    // them.
    messenger_->send(channel_, codec_.encodeSuccessEnvelope(event));
}

void EventSink::error(std::string code, std::string message, EncodableValue details) const {
    messenger_->send(channel_, codec_.encodeErrorEnvelope(ChannelError{
                                   std::move(code), std::move(message), std::move(details)}));
}

void EventSink::endOfStream() const {
    // An empty message is the end marker; the listener treats it as done and unregisters.
    messenger_->send(channel_, {});
}

EventChannel::EventChannel(BinaryMessenger* messenger, std::string name, MethodCodec codec)
    : messenger_(messenger), name_(std::move(name)), codec_(std::move(codec)) {}

// Both the listening flag and the handler live in the registered closure, so they persist across
// listen and cancel calls for as long as the registration does.
void EventChannel::setStreamHandler(std::shared_ptr<StreamHandler> handler) {
    if (!handler) {
        messenger_->setMessageHandler(name_, {});
        return;
    }
    auto codec = codec_;
    auto* messenger = messenger_;
    auto name = name_;
    messenger_->setMessageHandler(
        name_, [codec, messenger, name, handler, listening = std::make_shared<bool>(false)](
                   const ByteBuffer& message, BinaryResponderPtr responder) {
            ReplySink sink(std::move(responder), envelopeEncoder(codec));
            auto call = codec.decodeMethodCall(message);
            if (!call) {
                sink.error("malformed-call", "The method call could not be decoded.");
                return;
            }
            std::optional<ChannelError> error;
            if (call->method == "listen") {
                // A second listen restarts the stream.
                if (*listening) {
                    // The old stream is cancelled with empty arguments, and any error it reports
                    // is not passed on.
                    handler->onCancel(EncodableValue());
                }
                // Each listen gets a new EventSink; a sink from an earlier listen still sends to
                // the same listener name.
                error = handler->onListen(call->arguments,
                                          std::make_unique<EventSink>(messenger, name, codec));
                *listening = !error;
            } else if (call->method == "cancel") {
                if (!*listening) {
                    sink.error("error", "No active stream to cancel");
                    return;
                }
                *listening = false;
                error = handler->onCancel(call->arguments);
            } else {
                sink.error("unimplemented", "Unknown method \"" + call->method + "\"");
                return;
            }
            if (error) {
                // A failure without a value, encoded by the envelope encoder as an error envelope.
                sink.reply(CallResult{{}, std::move(error)});
            } else {
                sink.success();
            }
        });
}

// The listener's handler is registered right away, before the listen call is sent, so events sent
// in answer to that call already find it.
void EventChannel::listen(const EncodableValue& arguments, EventCallback onEvent,
                          std::function<void()> onDone, CallCallback onListened) const {
    auto* messenger = messenger_;
    auto events = listenerChannel(name_);
    messenger_->setMessageHandler(
        events,
        [codec = codec_, messenger, events, onEvent = std::move(onEvent),
         onDone = std::move(onDone)](const ByteBuffer& message, BinaryResponderPtr responder) {
            // Every event message is acknowledged at once with empty bytes; the sink never waits
            // for it.
            responder->reply({});
            if (message.empty()) {
                // The listener unregisters itself before onDone, so onDone may call listen again
                // and register a new handler.
                messenger->setMessageHandler(events, {});
                if (onDone) {
                    onDone();
                }
                return;
            }
            // An event that cannot be decoded is logged and dropped, and the stream goes on.
            auto event = codec.decodeEnvelope(message);
            if (!event) {
                std::fprintf(stderr, "engine: an undecodable event on \"%s\" was dropped\n",
                             events.c_str());
                return;
            }
            if (onEvent) {
                onEvent(std::move(*event));
            }
        });
    // A temporary MethodChannel is enough because invokeMethod copies everything it needs into the
    // message and the reply closure.
    MethodChannel(messenger_, name_, codec_)
        .invokeMethod("listen", arguments, [onListened](CallResult result) {
            if (onListened) {
                onListened(std::move(result));
            }
        });
}

void EventChannel::cancel(const EncodableValue& arguments) const {
    // The listener is removed before the cancel call is sent, so no event is delivered after
    // cancel. The reply to cancel is ignored.
    messenger_->setMessageHandler(listenerChannel(name_), {});
    MethodChannel(messenger_, name_, codec_).invokeMethod("cancel", arguments, {});
}

}  // namespace engine
