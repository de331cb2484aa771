/*
 * Registers a plugin whose one method channel refuses every call, whatever its method or
 * arguments, with the not-implemented error and a message that names the method.
 */
#include "secure_storage_plugin.h"

#include <memory>

#include "engine/channels.h"
#include "engine/plugin_registrar.h"

namespace plugins {
namespace {

class SecureStoragePlugin : public engine::Plugin {
  public:
    explicit SecureStoragePlugin(engine::BinaryMessenger* messenger)
        : channel_(messenger, kSecureStorageChannel) {
        channel_.setMethodCallHandler([](const engine::MethodCall& call, engine::ReplySink reply) {
            reply.error(kSecureStorageNotImplementedError,
                        "Secure storage is not available: " + call.method);
        });
    }

  private:
    engine::MethodChannel channel_;
};

}  // namespace

void registerSecureStoragePlugin(engine::PluginRegistrar* registrar) {
    // With no registrar nothing is registered, so calls on this channel find no handler from this
    // plugin.
    if (registrar == nullptr) {
        return;  // the engine is not running
    }
    registrar->addPlugin(std::make_unique<SecureStoragePlugin>(registrar->messenger()));
}

}  // namespace plugins
