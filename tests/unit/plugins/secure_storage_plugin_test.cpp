/*
 * Registers the secure storage plugin through the fixture, then sends read, write, delete and
 * readAll with well-formed arguments. Each of the four must answer with the plugin's
 * not-implemented error code.
 */
#include "secure_storage_plugin.h"
#include "channel_fixture.h"

namespace plugins_test {
namespace {

class SecureStoragePluginTest : public ChannelFixture {};

TEST_F(SecureStoragePluginTest, EveryCallIsNotImplemented) {
    registerPlugin(plugins::kSecureStorageRegistrarKey, plugins::registerSecureStoragePlugin);
    const std::pair<const char*, engine::EncodableValue> calls[] = {
        {"read", engine::EncodableMap{{"key", "tests_key"}}},
        {"write", engine::EncodableMap{{"key", "tests_key"}, {"value", "AAAA"}}},
        {"delete", engine::EncodableMap{{"key", "ulx_yds78"}}},
        {"readAll", {}},
    };
    for (const auto& [method, arguments] : calls) {
        // All four calls share one EXPECT, so the trace names the method that failed.
        SCOPED_TRACE(method);
        const engine::CallResult result = invoke(plugins::kSecureStorageChannel, method, arguments);
        EXPECT_EQ(errorCode(result), plugins::kSecureStorageNotImplementedError);
    }
}

}  // namespace
}  // namespace plugins_test
