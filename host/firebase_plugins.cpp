/*
 * Each function fetches the engine's registrar under its fixed key and hands it to the matching
 * registration function of the auth library.
 */
#include "firebase_plugins.h"

#include "auth/firebase_plugins.h"
#include "engine/embedding.h"

namespace host {

void RegisterFirebaseAuthPlugin(engine::ViewController& engine) {
    auth::registerFirebaseAuthPlugin(engine.registrarForPlugin(kFirebaseAuthRegistrarKey));
}

void RegisterFirebaseCorePlugin(engine::ViewController& engine) {
    auth::registerFirebaseCorePlugin(engine.registrarForPlugin(kFirebaseCoreRegistrarKey));
}

}  // namespace host
