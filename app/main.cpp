#include "main.h"

#include <QDebug>
#include <QString>

#include <exception>

#include "app_hooks.h"
#include "engine/binding.h"
#include "my_app.h"

namespace lumiprep {

QCoro::Task<void> main() {
    engine::Binding& binding = engine::Binding::ensureInitialized();
    // Firebase, the update check and the screens' services reach the root through its hooks.
    lumi::connectRootToFirebase();
    lumi::installAppHooks();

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
