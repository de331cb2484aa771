// The host's two Firebase plugins over the auth service client. Registered once per engine;
// they live as long as their registrars.
#pragma once

namespace engine {
class PluginRegistrar;
}

namespace auth {

// Sign-in with a credential, sign-out, reload, deletion and the two listener registrations.
void registerFirebaseAuthPlugin(engine::PluginRegistrar* registrar);
// Initialisation of the core and of apps such as "[DEFAULT]".
void registerFirebaseCorePlugin(engine::PluginRegistrar* registrar);

}  // namespace auth
