// Opens addresses in other programs (browser, store, mail).
#pragma once

#if defined(_WIN32)
#if defined(URL_LAUNCHER_PLUGIN_BUILDING)
#define URL_LAUNCHER_PLUGIN_EXPORT __declspec(dllexport)
#else
#define URL_LAUNCHER_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define URL_LAUNCHER_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace engine {
class PluginRegistrar;
}

namespace plugins {

inline constexpr const char* kUrlLauncherRegistrarKey = "UrlLauncherPlugin";

// List-of-arguments channels, one per operation. Request: [address (text)].
// Reply: [true or false], or [code, message, details] when the request is malformed.
// Only http, https, mailto and the store's own scheme are ever opened; others answer false.
inline constexpr const char* kUrlLauncherCanLaunchChannel = "lumiprep.url_launcher.canLaunch";
inline constexpr const char* kUrlLauncherLaunchChannel = "lumiprep.url_launcher.launch";

inline constexpr const char* kUrlLauncherArgumentError = "argument-error";

URL_LAUNCHER_PLUGIN_EXPORT void registerUrlLauncherPlugin(engine::PluginRegistrar* registrar);

}  // namespace plugins
