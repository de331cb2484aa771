/*
 * Tests the channel types built on BinaryMessenger: argument-list calls, method calls, event
 * streams and raw message handlers, all on one in-process messenger per test. Each test registers
 * the plugin side with a handler or stream handler, then calls from a second channel object on the
 * same name and waits for the reply through the Qt event loop via waitFor or spinUntil. Replies
 * are also given from other threads, so the tests check that ReplySink and EventSink answers get
 * back to the waiting caller. Other tests check codec failures, missing handlers and large byte
 * buffers crossing without a copy.
 */
#include <gtest/gtest.h>

#include <QCoroTask>
#include <thread>

#include "engine/channel_tasks.h"
#include "engine/channels.h"
#include "qt_fixture.h"
#include "test_wait.h"

namespace engine {
namespace {

using engine_test::application;
using engine_test::drainEvents;
using engine_test::spinUntil;

// Fixture giving each test a fresh messenger, so handlers registered under a channel name in one
// test are not seen by another.
class ChannelsTest : public ::testing::Test {
  protected:
    // The body runs after the messenger member is built and calls application() once per test
    // before any channel is made.
    ChannelsTest() { application(); }
    BinaryMessenger messenger;
};

TEST_F(ChannelsTest, ArgumentListCallsAreAnsweredInBothReplyForms) {
    ArgumentListChannel channel(&messenger, "url.canLaunch");
    // The handler answers through ReplySink in either form, success or error, and returns early
    // after an error so it never answers twice.
    channel.setHandler([](const EncodableList& args, ReplySink reply) {
        if (args.size() != 1 || !args[0].is<std::string>()) {
            reply.error("argument-error", "Expected one address",
                        EncodableValue(int32_t(args.size())));
            return;
        }
        reply.success(*args[0].asString() == "https://lumiprep.example");
    });

    // waitFor yields the finished CallResult of the task, so the checks below read a settled
    // reply.
    CallResult yes = lumi_test::waitFor(callAsync(channel, {"https://lumiprep.example"}));
    ASSERT_TRUE(yes.ok());
    EXPECT_EQ(yes.value, EncodableValue(true));

    CallResult no = lumi_test::waitFor(callAsync(channel, {"ftp://x"}));
    ASSERT_TRUE(no.ok());
    EXPECT_EQ(no.value, EncodableValue(false));

    // An empty argument list fails the size check and comes back as an error result, not as a
    // success holding false.
    CallResult bad = lumi_test::waitFor(callAsync(channel, {}));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error->code, "argument-error");
    EXPECT_EQ(bad.error->message, "Expected one address");
    EXPECT_EQ(bad.error->details, EncodableValue(int32_t{0}));
}

TEST_F(ChannelsTest, RecordTypesOfTheChannelTravelInsideItsReplies) {
    // Caller and plugin share one codec that knows record type 130, so a record can be encoded in
    // the reply and decoded by the caller.
    const StandardCodec codec({130});
    ArgumentListChannel plugin(&messenger, "auth.currentUser", codec);
    plugin.setHandler([](const EncodableList&, ReplySink reply) {
        reply.success(EncodableRecord{130, {"uid-1234567", "a@b.c"}});
    });
    // A second channel object on the same name reaches the handler registered through `plugin`.
    CallResult result = lumi_test::waitFor(
        callAsync(ArgumentListChannel(&messenger, "auth.currentUser", codec), {}));
    ASSERT_TRUE(result.ok());
    // getIf returns null when the value is not a record, which the next assertion turns into a
    // failure rather than a crash.
    const auto* record = result.value.getIf<EncodableRecord>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->fields[0], EncodableValue("uid-1234567"));

    // A caller whose codec does not know the record cannot read the reply.
    CallResult unreadable =
        lumi_test::waitFor(callAsync(ArgumentListChannel(&messenger, "auth.currentUser"), {}));
    // The reply bytes arrived, but the default codec does not know type 130, so decoding fails and
    // the call reports kMalformedReplyError.
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error->code, kMalformedReplyError);
}

TEST_F(ChannelsTest, MethodCallsGetSuccessOrErrorEnvelopes) {
    MethodChannel channel(&messenger, "pdf");
    std::vector<std::string> methods;
    channel.setMethodCallHandler([&](const MethodCall& call, ReplySink reply) {
        methods.push_back(call.method);
        if (call.method == "open") {
            // Answered later from another thread, as the auth plugins do.
            std::thread([reply] { reply.success(EncodableMap{{"id", int32_t{1}}}); }).detach();
        } else {
            reply.error("not-implemented", "Unknown method");
        }
    });

    CallResult opened = lumi_test::waitFor(
        invokeMethodAsync(channel, "open", EncodableMap{{"data", std::vector<uint8_t>{1}}}));
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value.find("id")->asInteger(), 1);

    CallResult other = lumi_test::waitFor(invokeMethodAsync(channel, "rotate"));
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error->code, "not-implemented");
    // The handler ran once per call and in call order.
    EXPECT_EQ(methods, (std::vector<std::string>{"open", "rotate"}));
}

// A document handed to a plugin and a page handed back each stay in the buffer they were made
// in, from the sender's list through the message to the receiver's list, when the buffer has
// room for the rest of the message.
TEST_F(ChannelsTest, ALargeByteListCrossesInTheBufferItWasMadeIn) {
    // Reserves kMessageRoom bytes past the data without filling them, so the vector has spare
    // capacity the message can be built in.
    const auto withRoom = [](size_t size, uint8_t fill) {
        std::vector<uint8_t> bytes;
        bytes.reserve(size + kMessageRoom);
        bytes.resize(size, fill);
        return bytes;
    };
    MethodChannel channel(&messenger, "pdf");
    const uint8_t* received = nullptr;
    const uint8_t* answered = nullptr;
    std::vector<std::thread> workers;
    channel.setMethodCallHandler([&](MethodCall call, ReplySink reply) {
        auto& arguments = *call.arguments.getIf<EncodableMap>();
        received = arguments.at("data").getIf<std::vector<uint8_t>>()->data();
        // The reply's byte list also gets spare room, so it too can travel in its own buffer.
        std::vector<uint8_t> pixels = withRoom(150000, 0x22);
        answered = pixels.data();
        // Answered from another thread, as the rendering plugin does.
        workers.emplace_back([reply, pixels = std::move(pixels)]() mutable {
            EncodableMap map{{"height", int32_t{300}}, {"width", int32_t{500}}};
            // Put in with emplace and a move: building the map from an initializer list would copy
            // the vector into a buffer without the spare room.
            map.emplace("pixels", std::move(pixels));
            reply.success(std::move(map));
        });
    });

    std::vector<uint8_t> document = withRoom(200000, 0x11);
    const uint8_t* sent = document.data();
    EncodableMap arguments;
    arguments.emplace("data", std::move(document));
    CallResult result = lumi_test::waitFor(
        invokeMethodAsync(channel, "open", EncodableValue(std::move(arguments))));
    // The workers must be joined before the vector is destroyed; destroying a joinable std::thread
    // calls std::terminate.
    for (auto& worker : workers) {
        worker.join();
    }
    // Equal addresses show the handler's list is the sender's buffer, not a copy.
    EXPECT_EQ(received, sent);
    ASSERT_TRUE(result.ok());
    const auto* pixels = result.value.find("pixels")->getIf<std::vector<uint8_t>>();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->data(), answered);
    // The contents match as well as the address, so taking over the buffer kept all 150000 bytes.
    EXPECT_EQ(*pixels, std::vector<uint8_t>(150000, 0x22));
    EXPECT_EQ(result.value.find("width")->asInteger(), 500);
}

TEST_F(ChannelsTest, UndecodableRequestsAndRepliesBecomeErrors) {
    // A raw handler that answers bytes no codec can read.
    messenger.setMessageHandler("raw",
                                [](const ByteBuffer&, BinaryResponderPtr r) { r->reply({0xEE}); });
    CallResult list = lumi_test::waitFor(callAsync(ArgumentListChannel(&messenger, "raw"), {}));
    CallResult method =
        lumi_test::waitFor(invokeMethodAsync(MethodChannel(&messenger, "raw"), "m"));
    // Both the list form and the method form turn an unreadable reply into kMalformedReplyError.
    for (const auto& r : {list, method}) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error->code, kMalformedReplyError);
    }

    // A request that is not a list of arguments is refused by the list form's handler.
    bool called = false;
    ArgumentListChannel(&messenger, "strict").setHandler([&](const EncodableList&, ReplySink r) {
        called = true;
        r.success();
    });
    std::optional<ByteBuffer> reply;
    // A bare boolean is sent straight through the messenger, skipping the list form's encoding.
    messenger.send("strict", StandardCodec().encode(EncodableValue(true)),
                   [&](std::optional<ByteBuffer> r) { reply = r; });
    // spinUntil returns false if the reply never comes; ASSERT stops the test before reply is
    // dereferenced.
    ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
    EXPECT_FALSE(called);
    // The refusal is itself a well-formed list reply holding an error, which unwrapListReply must
    // be able to read.
    auto decoded = unwrapListReply(*StandardCodec().decode(*reply));
    ASSERT_TRUE(decoded && !decoded->ok());
}

// Stream handler that records what the channel passes it, so the tests can push events and count
// cancels themselves.
class UserStream : public StreamHandler {
  public:
    std::optional<ChannelError> onListen(const EncodableValue& arguments,
                                         std::unique_ptr<EventSink> events) override {
        listenArguments = arguments;
        // Takes ownership of the sink into a shared_ptr, so tests can copy it into another thread
        // while the handler keeps it.
        sink = std::move(events);
        return std::nullopt;
    }
    // Counts cancels only; always returns no error.
    std::optional<ChannelError> onCancel(const EncodableValue&) override {
        ++cancels;
        return std::nullopt;
    }
    EncodableValue listenArguments;
    std::shared_ptr<EventSink> sink;
    int cancels = 0;
};

TEST_F(ChannelsTest, EventChannelsDeliverSuccessEventsUntilTheStreamEnds) {
    auto stream = std::make_shared<UserStream>();
    EventChannel plugin(&messenger, "auth-state/[DEFAULT]");
    plugin.setStreamHandler(stream);

    std::vector<CallResult> events;
    bool done = false;
    std::optional<CallResult> listened;
    EventChannel listener(&messenger, "auth-state/[DEFAULT]");
    // Arguments, then the per-event callback, the end-of-stream callback and the callback for the
    // listen call's own result.
    listener.listen(
        "app", [&](CallResult e) { events.push_back(std::move(e)); }, [&] { done = true; },
        [&](CallResult r) { listened = r; });
    ASSERT_TRUE(spinUntil([&] { return listened.has_value(); }));
    EXPECT_TRUE(listened->ok());
    EXPECT_EQ(stream->listenArguments, EncodableValue("app"));

    // Events come from the SDK's own thread.
    auto sink = stream->sink;
    // The thread is joined, but events reach the callbacks only through the event loop, hence the
    // spinUntil for `done`.
    std::thread([sink] {
        sink->success(EncodableMap{{"user", EncodableMap{{"uid", "u1"}}}});
        sink->success(EncodableMap{{"user", EncodableValue()}});
        sink->error("network", "offline");
        sink->endOfStream();
    }).join();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // Three events: two successes and the error; endOfStream only calls `done` and adds no event.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].value.find("user")->find("uid")->asString(), "u1");
    EXPECT_TRUE(events[1].value.find("user")->isNull());
    ASSERT_FALSE(events[2].ok());
    EXPECT_EQ(events[2].error->code, "network");
}

TEST_F(ChannelsTest, CancelledListenersGetNoFurtherEvents) {
    auto stream = std::make_shared<UserStream>();
    // The EventChannel is a temporary; the stream handler it sets is held by the messenger, not by
    // the object.
    EventChannel(&messenger, "id-token").setStreamHandler(stream);
    EventChannel listener(&messenger, "id-token");
    int events = 0;
    listener.listen({}, [&](CallResult) { ++events; });
    // Waits for onListen, since before it runs the sink is null.
    ASSERT_TRUE(spinUntil([&] { return stream->sink != nullptr; }));
    stream->sink->success(1);
    ASSERT_TRUE(spinUntil([&] { return events == 1; }));

    listener.cancel();
    ASSERT_TRUE(spinUntil([&] { return stream->cancels == 1; }));
    // Sent after the cancel has reached the stream handler; drainEvents runs pending events so a
    // late delivery would show in the count.
    stream->sink->success(2);
    drainEvents();
    EXPECT_EQ(events, 1);

    // Listening without a plugin fails like any call without a handler.
    std::optional<CallResult> listened;
    // Empty event and end callbacks are passed; only the listen result is awaited.
    EventChannel(&messenger, "nobody").listen({}, {}, {}, [&](CallResult r) { listened = r; });
    ASSERT_TRUE(spinUntil([&] { return listened.has_value(); }));
    ASSERT_FALSE(listened->ok());
    EXPECT_EQ(listened->error->code, kNoHandlerError);
}

}  // namespace
}  // namespace engine
