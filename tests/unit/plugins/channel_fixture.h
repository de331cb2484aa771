// A messenger and a registrar like the engine's, driven from the test's own event loop.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/channels.h"
#include "engine/plugin_registrar.h"
#include "qt_test_app.h"

namespace plugins_test {

// The fixture's constructor calls this so that a Qt application exists before any channel is used.
inline QApplication& application() {
    return lumi_test::application("plugins_test");
}

using lumi_test::spinUntil;

// A pending answer of a channel call.
struct PendingCall {
    // The slot is held through a shared_ptr so the callback's copy and the PendingCall write to
    // and read from the same optional, even if the callback outlives the PendingCall.
    std::shared_ptr<std::optional<engine::CallResult>> result =
        std::make_shared<std::optional<engine::CallResult>>();

    engine::CallCallback callback() const {
        // The callback captures the shared slot by value and stores whatever result arrives.
        return [slot = result](engine::CallResult r) { *slot = std::move(r); };
    }
    bool answered() const { return result->has_value(); }
    engine::CallResult wait() const {
        // wait spins the event loop until the callback has run; if it never runs, it records a
        // failure and returns a "test" failure so the caller never reads an empty optional.
        const bool ok = spinUntil([this] { return answered(); });
        EXPECT_TRUE(ok) << "no answer on the channel";
        return ok ? **result : engine::CallResult::failure("test", "no answer");
    }
};

class ChannelFixture : public ::testing::Test {
  protected:
    ChannelFixture() { application(); }

    // Registers one plugin the way the host does, with `view` as the engine's view.
    void registerPlugin(const std::string& key, void (*registerFunction)(engine::PluginRegistrar*),
                        QWidget* view = nullptr) {
        // Each call replaces the registrar, so only the last plugin registered keeps one, and
        // every plugin shares messenger_.
        registrar_ = std::make_unique<engine::PluginRegistrar>(key, &messenger_, view);
        registerFunction(registrar_.get());
    }

    engine::CallResult invoke(const std::string& channel, const std::string& method,
                              const engine::EncodableValue& arguments = {}) {
        PendingCall pending;
        // The temporary channel sits on the same messenger the plugin registered on, so the call
        // reaches that plugin's handler.
        engine::MethodChannel(&messenger_, channel)
            .invokeMethod(method, arguments, pending.callback());
        return pending.wait();
    }

    engine::CallResult call(const std::string& channel, const engine::EncodableList& arguments) {
        PendingCall pending;
        // This form sends a plain list of arguments instead of a method name with arguments.
        engine::ArgumentListChannel(&messenger_, channel).call(arguments, pending.callback());
        return pending.wait();
    }

    engine::BinaryMessenger messenger_;
    std::unique_ptr<engine::PluginRegistrar> registrar_;
};

inline std::string errorCode(const engine::CallResult& result) {
    // Returns an empty string for a successful call, so tests can compare the result directly with
    // an expected error code.
    return result.error ? result.error->code : std::string();
}

}  // namespace plugins_test
