// The secure-storage channel. The application keeps its keys itself through the platform's
// data protection, so this channel only exists to be registered; every call is refused.
#pragma once

#if defined(_WIN32)
#if defined(SECURE_STORAGE_PLUGIN_BUILDING)
#define SECURE_STORAGE_PLUGIN_EXPORT __declspec(dllexport)
#else
#define SECURE_STORAGE_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define SECURE_STORAGE_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace engine {
class PluginRegistrar;
}

namespace plugins {

inline constexpr const char* kSecureStorageRegistrarKey = "SecureStoragePlugin";

// Method channel: every method answers the error "not-implemented".
inline constexpr const char* kSecureStorageChannel = "lumiprep.secure_storage";
inline constexpr const char* kSecureStorageNotImplementedError = "not-implemented";

SECURE_STORAGE_PLUGIN_EXPORT void registerSecureStoragePlugin(engine::PluginRegistrar* registrar);

}  // namespace plugins
