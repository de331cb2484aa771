/*
 * Answers the activate method by bringing the top-level window that holds the engine's view to the
 * front. Qt un-minimizes, shows, raises and activates it, and on Windows the native root window is
 * also restored and put in the foreground.
 */
#include "window_to_front_plugin.h"

#include <QPointer>
#include <QWidget>
#include <memory>

#include "engine/channels.h"
#include "engine/plugin_registrar.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace plugins {
namespace {

void bringToFront(QWidget* window) {
    if (window->isMinimized()) {
        // Only the minimized bit is cleared, so a window that was maximized before comes back
        // maximized.
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    window->show();
    window->raise();
    window->activateWindow();
#if defined(_WIN32)
    // The view may be embedded in the host's own top-level window; raise that one.
    HWND root = GetAncestor(reinterpret_cast<HWND>(window->winId()), GA_ROOT);
    // When GetAncestor finds no root window, only the Qt steps above apply.
    if (root != nullptr) {
        if (IsIconic(root)) {
            ShowWindow(root, SW_RESTORE);
        }
        SetForegroundWindow(root);
    }
#endif
}

class WindowToFrontPlugin : public engine::Plugin {
  public:
    WindowToFrontPlugin(engine::BinaryMessenger* messenger, QWidget* view)
        : channel_(messenger, kWindowToFrontChannel) {
        channel_.setMethodCallHandler([view = QPointer<QWidget>(view)](
                                          const engine::MethodCall& call, engine::ReplySink reply) {
            if (call.method != kWindowToFrontActivateMethod) {
                reply.error("not-implemented", "Unknown method: " + call.method);
                return;
            }
            // The QPointer is null once the view has been destroyed, so the call answers no-window
            // instead of using it.
            if (view.isNull()) {
                reply.error("no-window", "The program has no window");
                return;
            }
            bringToFront(view->window());
            reply.success();
        });
    }

  private:
    engine::MethodChannel channel_;
};

}  // namespace

void registerWindowToFrontPlugin(engine::PluginRegistrar* registrar) {
    if (registrar == nullptr) {
        return;  // the engine is not running
    }
    registrar->addPlugin(
        std::make_unique<WindowToFrontPlugin>(registrar->messenger(), registrar->view()));
}

}  // namespace plugins
