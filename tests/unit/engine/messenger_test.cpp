/*
 * Tests the binary messenger's delivery rules. Handlers and reply callbacks must run on the UI
 * thread even when messages and replies come from other threads, and handlers never run inside
 * send. Nothing is delivered after shutdown or after the messenger is destroyed, and a second
 * reply is dropped with a line on stderr. A channel without a handler answers with an empty reply,
 * which the channel kinds turn into a no-handler error. Each test waits with spinUntil or
 * drainEvents, because deliveries only happen when the event loop runs.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/channels.h"
#include "qt_fixture.h"

namespace engine {
namespace {

using engine_test::application;
using engine_test::drainEvents;
using engine_test::spinUntil;

class MessengerTest : public ::testing::Test {
  protected:
    // Makes sure the shared application exists before any test body spins its event loop.
    MessengerTest() { application(); }
    // True only on the thread that owns the application object, which is the UI thread the tests
    // expect handlers and replies on.
    bool onUiThread() const { return QThread::currentThread() == application().thread(); }
    BinaryMessenger messenger;
};

TEST_F(MessengerTest, RepliesFromOtherThreadsArriveOnTheUiThread) {
    std::vector<std::thread> workers;
    bool handlerOnUi = true;
    // The handler records whether it ran on the UI thread, then answers from a fresh worker
    // thread, so every reply is sent off the UI thread. The workers vector is only touched here,
    // on the UI thread.
    messenger.setMessageHandler("echo", [&](const ByteBuffer& message, BinaryResponderPtr r) {
        handlerOnUi = handlerOnUi && onUiThread();
        workers.emplace_back([r, message] { r->reply(message); });
    });

    // Many senders at once, each from its own thread.
    constexpr int kSenders = 4;
    // 4 senders times 25 messages gives the 100 replies the wait below counts to.
    constexpr int kPerSender = 25;
    std::atomic<int> replies{0};
    std::atomic<bool> repliesOnUi{true};
    std::atomic<bool> repliesMatch{true};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < kPerSender; ++i) {
                // The two bytes (sender, index) make each message distinct, so a reply handed to
                // the wrong callback turns repliesMatch false.
                ByteBuffer message{static_cast<uint8_t>(s), static_cast<uint8_t>(i)};
                // Each callback keeps its own copy of the message, to compare with the echoed
                // reply.
                messenger.send("echo", message, [&, message](std::optional<ByteBuffer> reply) {
                    repliesOnUi = repliesOnUi && onUiThread();
                    repliesMatch = repliesMatch && reply == message;
                    ++replies;
                });
            }
        });
    }
    // All senders are joined first, so all 100 sends are queued before the loop is spun.
    for (auto& t : senders) {
        t.join();
    }
    // spinUntil runs the event loop, and that is where the queued handlers and replies are
    // delivered.
    EXPECT_TRUE(spinUntil([&] { return replies == kSenders * kPerSender; }));
    // By the time all replies have arrived, the handler has run 100 times and created every
    // worker, so joining here covers them all.
    for (auto& t : workers) {
        t.join();
    }
    EXPECT_TRUE(handlerOnUi);
    EXPECT_TRUE(repliesOnUi);
    EXPECT_TRUE(repliesMatch);
}

TEST_F(MessengerTest, HandlersRunLaterNeverInsideSend) {
    bool handled = false;
    messenger.setMessageHandler("c", [&](const ByteBuffer&, BinaryResponderPtr r) {
        handled = true;
        r->reply({});
    });
    // The handler must not have run by the time send returns. It runs only once the event loop
    // turns.
    messenger.send("c", {});
    EXPECT_FALSE(handled);
    EXPECT_TRUE(spinUntil([&] { return handled; }));
}

TEST_F(MessengerTest, NothingIsDeliveredAfterShutdown) {
    BinaryResponderPtr held;
    int handled = 0;
    messenger.setMessageHandler("c", [&](const ByteBuffer&, BinaryResponderPtr r) {
        ++handled;
        held = r;
    });
    int replies = 0;
    auto count = [&](std::optional<ByteBuffer>) { ++replies; };

    // The first message reaches the handler, which keeps its responder for a reply after shutdown.
    messenger.send("c", {1}, count);
    ASSERT_TRUE(spinUntil([&] { return held != nullptr; }));
    // Queued before the shutdown but not yet delivered.
    messenger.send("c", {2}, count);
    messenger.shutdown();

    // Once shutdown has happened, the held responder replies from another thread, and that reply
    // must not reach the count callback.
    std::thread late([held] { held->reply({9}); });
    late.join();
    // Sends after shutdown, to a handled channel and to one without a handler, must reach neither
    // handler nor callback, not even as a no-handler answer.
    messenger.send("c", {3}, count);
    messenger.send("nobody", {4}, count);
    drainEvents();

    // Only the first message was handled. The second, still queued at shutdown, was never
    // delivered.
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(replies, 0);
    EXPECT_TRUE(messenger.isShutDown());
}

TEST_F(MessengerTest, ResponderOutlivingTheMessengerIsHarmless) {
    BinaryResponderPtr held;
    // Outlives the messenger, so a reply delivered after it went would be seen here.
    auto replied = std::make_shared<int>(0);
    {
        BinaryMessenger shortLived;
        shortLived.setMessageHandler(
            "c", [&](const ByteBuffer&, BinaryResponderPtr r) { held = std::move(r); });
        // The callback holds the shared counter by value, so it stays valid after shortLived is
        // destroyed.
        shortLived.send("c", {}, [replied](std::optional<ByteBuffer>) { ++*replied; });
        ASSERT_TRUE(spinUntil([&] { return held != nullptr; }));
        EXPECT_EQ(*replied, 0);
    }
    // Replies on the UI thread and from another thread after the messenger is gone must not reach
    // the callback.
    held->reply({1});
    std::thread fromAnotherThread([held] { held->reply({2}); });
    fromAnotherThread.join();
    drainEvents();
    EXPECT_EQ(*replied, 0);
}

TEST_F(MessengerTest, ASecondReplyIsIgnoredWithALineOnStderr) {
    messenger.setMessageHandler("twice", [](const ByteBuffer&, BinaryResponderPtr r) {
        r->reply({1});
        r->reply({2});
    });
    std::vector<ByteBuffer> replies;
    // Capture starts before send so the line written on the second reply is caught. It is read
    // only after drainEvents lets every delivery finish.
    testing::internal::CaptureStderr();
    messenger.send("twice", {}, [&](std::optional<ByteBuffer> reply) {
        replies.push_back(reply.value_or(ByteBuffer{}));
    });
    ASSERT_TRUE(spinUntil([&] { return !replies.empty(); }));
    drainEvents();
    const std::string err = testing::internal::GetCapturedStderr();
    // Only the first reply, {1}, reaches the callback.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], ByteBuffer{1});
    EXPECT_NE(err.find("second reply on channel \"twice\""), std::string::npos) << err;
}

TEST_F(MessengerTest, AChannelWithoutHandlerAnswersWithAnError) {
    messenger.setMessageHandler("gone",
                                [](const ByteBuffer&, BinaryResponderPtr r) { r->reply({}); });
    // Setting an empty handler removes the one set just above.
    messenger.setMessageHandler("gone", {});

    std::vector<std::optional<ByteBuffer>> raw;
    messenger.send("gone", {1}, [&](std::optional<ByteBuffer> reply) { raw.push_back(reply); });
    ASSERT_TRUE(spinUntil([&] { return !raw.empty(); }));
    // At the binary level, a channel without a handler answers with no value at all, which is
    // different from an empty buffer.
    EXPECT_FALSE(raw[0].has_value());

    // The channel kinds turn it into an error the caller can absorb.
    std::optional<CallResult> listResult;
    std::optional<CallResult> methodResult;
    // Neither channel has a handler here, so both calls must end in a failed result with
    // kNoHandlerError.
    ArgumentListChannel(&messenger, "push.setUp").call({}, [&](CallResult r) { listResult = r; });
    MethodChannel(&messenger, "update.check").invokeMethod("check", {}, [&](CallResult r) {
        methodResult = r;
    });
    ASSERT_TRUE(spinUntil([&] { return listResult && methodResult; }));
    for (const auto& result : {*listResult, *methodResult}) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, kNoHandlerError);
    }
}

}  // namespace
}  // namespace engine
