#include "main.h"

#include <QDebug>
#include <QString>

#include <exception>

#include "app_context.h"
#include "engine/binding.h"
#include "lumi/store/store.h"
#include "my_app.h"
#include "theme_provider.h"

namespace lumiprep {

QCoro::Task<void> main() {
    engine::Binding& binding = engine::Binding::ensureInitialized();
    // Firebase, the update check and the screens' services reach the root through its hooks.
    lumi::connectRootToFirebase();

    // What every screen is made with: the shell's operations and the feature modules' screens
    // and chores, filled once here. It lives as long as the process, like the screens.
    static auto* context = new lumi::AppContext;
    lumi::installShellActions(context->shell);
    lumi::installAppModules(context->registry);

    lumi::MyApp* root = nullptr;
    QString failure;
    try {
        QCoro::Task<lumi::MyApp*> starting = lumi::startUp(*context);
        root = co_await std::move(starting);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }

    if (!root) {
        // A failed step stops the start there; the candidate still gets a window that says why,
        // and closing it ends the program.
        qWarning().noquote() << "Start-up failed: " + failure;
        const bool dark = co_await lumi::startUpFailureDarkMode(lumi::store::Store::instance());
        binding.runApp(lumi::startUpFailureScreen(failure, lumi::themeFor(dark)));
        co_return;
    }
    binding.runApp(root);
}

}  // namespace lumiprep
