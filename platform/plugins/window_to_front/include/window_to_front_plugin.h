// Brings the program's window to the front.
#pragma once

#if defined(_WIN32)
#if defined(WINDOW_TO_FRONT_PLUGIN_BUILDING)
#define WINDOW_TO_FRONT_PLUGIN_EXPORT __declspec(dllexport)
#else
#define WINDOW_TO_FRONT_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define WINDOW_TO_FRONT_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace engine {
class PluginRegistrar;
}

namespace plugins {

inline constexpr const char* kWindowToFrontRegistrarKey = "WindowToFrontPlugin";

// Method channel.
//   "activate", no arguments: restores, raises and activates the window of the engine's view;
//   answers success (null).
// Errors: "no-window" (the registrar has no view), "not-implemented" (unknown method).
inline constexpr const char* kWindowToFrontChannel = "lumiprep.window_to_front";
inline constexpr const char* kWindowToFrontActivateMethod = "activate";

WINDOW_TO_FRONT_PLUGIN_EXPORT void registerWindowToFrontPlugin(engine::PluginRegistrar* registrar);

}  // namespace plugins
