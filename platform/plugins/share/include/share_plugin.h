// Hands a text to the system's share facility.
#pragma once

#if defined(_WIN32)
#if defined(SHARE_PLUGIN_BUILDING)
#define SHARE_PLUGIN_EXPORT __declspec(dllexport)
#else
#define SHARE_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define SHARE_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace engine {
class PluginRegistrar;
}

namespace plugins {

inline constexpr const char* kShareRegistrarKey = "SharePlugin";

// Method channel.
//   "share", arguments {"text": text}: shows the text in the share dialog (with a "Copy"
//   button that puts it on the clipboard); answers success (null) when the dialog closes.
// Errors: "argument-error" (no text), "not-implemented" (unknown method).
inline constexpr const char* kShareChannel = "lumiprep.share";
inline constexpr const char* kShareMethod = "share";
inline constexpr const char* kShareTextKey = "text";

SHARE_PLUGIN_EXPORT void registerSharePlugin(engine::PluginRegistrar* registrar);

}  // namespace plugins
