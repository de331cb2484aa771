// A small application library for the engine tests: its root shows the entry arguments.
#include <QLabel>
#include <QStringList>

#include "engine/binding.h"

namespace {

void showRoot(const QString& prefix) {
    engine::Binding& binding = engine::Binding::ensureInitialized();
    auto* root = new QLabel(prefix + binding.entryArguments().join(QLatin1Char('|')));
    root->setObjectName(QStringLiteral("testRoot"));
    binding.runApp(root);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void lumi_app_main(int, const char* const*) {
    showRoot(QStringLiteral("default:"));
}

extern "C" __attribute__((visibility("default"))) void other_entry(int, const char* const*) {
    showRoot(QStringLiteral("other:"));
}
