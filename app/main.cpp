#include "main.h"

#include <QDebug>
#include <QString>

#include <exception>

#include "app_hooks.h"
#include "app_registry.h"
#include "home.h"
#include "engine/binding.h"
#include "my_app.h"

namespace lumiprep {

QCoro::Task<void> main() {
    engine::Binding& binding = engine::Binding::ensureInitialized();
    // Firebase, the update check and the screens' services reach the root through its hooks.
    lumi::connectRootToFirebase();
    lumi::installAppHooks();

    // The root's registry of feature screens and chores, filled once by the module installers.
    // It lives as long as the process, like the screens that read it.
    static lumi::AppRegistry registry;
    lumi::installAppModules(registry);
    lumi::HomeScreen::Hooks& home = lumi::HomeScreen::hooks();
    home.tileScreen = [](const QString& title) -> QWidget* {
        const lumi::AppRegistry::ScreenFactory factory = registry.tile(title);
        return factory ? factory() : nullptr;
    };
    home.dashboardScreen = []() -> QWidget* {
        return registry.dashboard() ? registry.dashboard()() : nullptr;
    };
    home.performSync = [](lumi::HomeScreen&) -> QCoro::Task<void> {
        if (registry.attemptSync()) {
            co_await registry.attemptSync()();
        }
    };
    home.triggerSilentSync = [](lumi::HomeScreen& screen) -> QCoro::Task<void> {
        if (!screen.user() || !registry.syllabusSync()) {
            co_return;
        }
        const QString uid = QString::fromStdString(screen.user()->uid);
        co_await registry.syllabusSync()(uid);
    };

    lumi::MyApp* root = nullptr;
    QString failure;
    try {
        root = co_await lumi::startUp();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }

    if (!root) {
        // A failed step stops the start there; the candidate still gets a window that says why,
        // and closing it ends the program.
        qWarning().noquote() << "Start-up failed: " + failure;
        binding.runApp(lumi::startUpFailureScreen(failure));
        co_return;
    }
    binding.runApp(root);
}

}  // namespace lumiprep
