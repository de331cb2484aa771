// What a plugin gets when it is registered with the running engine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/export.h"

class QWidget;

namespace engine {

// Base of plugin objects kept alive by their registrar (as long as the engine runs).
class ENGINE_EXPORT Plugin {
  public:
    virtual ~Plugin() = default;
};

class ENGINE_EXPORT PluginRegistrar {
  public:
    // The engine makes these; tests may make one over their own messenger and view.
    PluginRegistrar(std::string key, BinaryMessenger* messenger, QWidget* view);
    ~PluginRegistrar();
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    const std::string& key() const { return key_; }
    BinaryMessenger* messenger() const { return messenger_; }
    // The engine's view; its window() is the program's top-level window. May be null in tests.
    QWidget* view() const { return view_; }

    void addPlugin(std::unique_ptr<Plugin> plugin);

  private:
    std::string key_;
    BinaryMessenger* messenger_;
    QWidget* view_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace engine
