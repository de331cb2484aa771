// Registers the native plugins with the running engine, in their fixed order.
#pragma once

namespace engine {
class ViewController;
}

namespace host {

void RegisterNativePlugins(engine::ViewController& engine);

}  // namespace host
