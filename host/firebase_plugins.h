// The two plugins compiled into the host: Firebase Authentication and Firebase core.
#pragma once

namespace engine {
class ViewController;
}

namespace host {

inline constexpr const char* kFirebaseAuthRegistrarKey = "FirebaseAuthPlugin";
inline constexpr const char* kFirebaseCoreRegistrarKey = "FirebaseCorePlugin";

void RegisterFirebaseAuthPlugin(engine::ViewController& engine);
void RegisterFirebaseCorePlugin(engine::ViewController& engine);

}  // namespace host
