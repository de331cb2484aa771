#include <QApplication>

#include "engine/embedding.h"

namespace engine {

struct PlatformRuntime::Impl {
    Impl(int& argc, char** argv) : application(argc, argv) {
        // Only the host decides when the program ends (its window's post-quit flag).
        QApplication::setQuitOnLastWindowClosed(false);
    }
    QApplication application;
};

PlatformRuntime::PlatformRuntime(int& argc, char** argv)
    : impl_(std::make_unique<Impl>(argc, argv)) {}

PlatformRuntime::~PlatformRuntime() = default;

int PlatformRuntime::runMessageLoop() {
    return QApplication::exec();
}

void PlatformRuntime::quitMessageLoop(int code) {
    QCoreApplication::exit(code);
}

}  // namespace engine
