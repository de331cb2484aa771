/*
 * Registers with the engine every plugin this build includes, each chosen by its own build macro,
 * in a fixed order starting with the Firebase pair. Each plugin is given the registrar the engine
 * returns for that plugin's key; with no plugins compiled in, the function does nothing.
 */
#include "plugin_registration.h"

#include "engine/embedding.h"

#if defined(LUMI_HAVE_FIREBASE_PLUGINS)
#include "firebase_plugins.h"
#endif

#if defined(LUMI_HAVE_PLUGIN_SECURE_STORAGE)
#include "secure_storage_plugin.h"
#endif
#if defined(LUMI_HAVE_PLUGIN_SHARE)
#include "share_plugin.h"
#endif
#if defined(LUMI_HAVE_PLUGIN_PDF_RENDER)
#include "pdf_render_plugin.h"
#endif
#if defined(LUMI_HAVE_PLUGIN_URL_LAUNCHER)
#include "url_launcher_plugin.h"
#endif
#if defined(LUMI_HAVE_PLUGIN_WINDOW_TO_FRONT)
#include "window_to_front_plugin.h"
#endif

namespace host {

void RegisterNativePlugins(engine::ViewController& engine) {
#if defined(LUMI_HAVE_FIREBASE_PLUGINS)
    // The Firebase helpers look up their registrars themselves; the plugins below are given theirs
    // here, by the keys their headers declare.
    RegisterFirebaseAuthPlugin(engine);
    RegisterFirebaseCorePlugin(engine);
#else
    (void)engine;
#endif
#if defined(LUMI_HAVE_PLUGIN_SECURE_STORAGE)
    plugins::registerSecureStoragePlugin(
        engine.registrarForPlugin(plugins::kSecureStorageRegistrarKey));
#endif
#if defined(LUMI_HAVE_PLUGIN_SHARE)
    plugins::registerSharePlugin(engine.registrarForPlugin(plugins::kShareRegistrarKey));
#endif
#if defined(LUMI_HAVE_PLUGIN_PDF_RENDER)
    plugins::registerPdfRenderPlugin(engine.registrarForPlugin(plugins::kPdfRenderRegistrarKey));
#endif
#if defined(LUMI_HAVE_PLUGIN_URL_LAUNCHER)
    plugins::registerUrlLauncherPlugin(
        engine.registrarForPlugin(plugins::kUrlLauncherRegistrarKey));
#endif
#if defined(LUMI_HAVE_PLUGIN_WINDOW_TO_FRONT)
    plugins::registerWindowToFrontPlugin(
        engine.registrarForPlugin(plugins::kWindowToFrontRegistrarKey));
#endif
}

}  // namespace host
