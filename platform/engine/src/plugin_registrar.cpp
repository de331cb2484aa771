#include "engine/plugin_registrar.h"

namespace engine {

PluginRegistrar::PluginRegistrar(std::string key, BinaryMessenger* messenger, QWidget* view)
    : key_(std::move(key)), messenger_(messenger), view_(view) {}

PluginRegistrar::~PluginRegistrar() {
    // Later plugins may use earlier ones; end them in reverse.
    while (!plugins_.empty()) {
        plugins_.pop_back();
    }
}

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
}

}  // namespace engine
