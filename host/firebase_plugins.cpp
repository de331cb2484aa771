#include "firebase_plugins.h"

#include "engine/embedding.h"

namespace host {

// The registrars are taken in their place in the order even before the plugins answer.
void RegisterFirebaseAuthPlugin(engine::ViewController& engine) {
    engine.registrarForPlugin(kFirebaseAuthRegistrarKey);
}

void RegisterFirebaseCorePlugin(engine::ViewController& engine) {
    engine.registrarForPlugin(kFirebaseCoreRegistrarKey);
}

}  // namespace host
