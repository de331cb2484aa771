/*
 * Creates the engine's view controller once the native window exists, sized to its client area,
 * then registers the plugins, embeds the view and reveals the window on the first drawn frame. On
 * Windows each message goes to the controller first, and a font change makes it reload the system
 * fonts. Destroying either the window or this object releases the controller.
 */
#include "engine_window.h"

#include "plugin_registration.h"

namespace host {

EngineWindow::EngineWindow(const engine::EngineProject& project) : project_(project) {}

EngineWindow::~EngineWindow() {
    controller_.reset();
}

bool EngineWindow::OnWindowCreated() {
    if (!Win32Window::OnWindowCreated()) {
        return false;
    }
    const Rect frame = QueryClientRect();
    controller_ = std::make_unique<engine::ViewController>(frame.width, frame.height, project_);
    // If either the engine or its view fails to start, window creation fails.
    if (!controller_->hasEngine() || !controller_->hasView()) {
        return false;
    }
    RegisterNativePlugins(*controller_);
#if defined(_WIN32)
    EmbedChildWindow(reinterpret_cast<HWND>(controller_->nativeViewHandle()));
#else
    EmbedChildWindow(controller_->view());
#endif
    // Shown only once the application has drawn its first frame: no blank window at start.
    controller_->setNextFrameCallback([this] { Reveal(); });
    controller_->forceRedraw();
    return true;
}

void EngineWindow::OnWindowDestroyed() {
    controller_.reset();
}

#if defined(_WIN32)
LRESULT EngineWindow::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) noexcept {
    if (controller_) {
        // A message the controller answers returns that result at once, skipping both the font
        // reload and the base handler.
        auto result = controller_->handleTopLevelWindowProc(reinterpret_cast<uintptr_t>(window),
                                                            message, wparam, lparam);
        if (result) {
            return *result;
        }
    }
    if (message == WM_FONTCHANGE && controller_) {
        controller_->reloadSystemFonts();
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}
#else
void EngineWindow::HandleMessage(WindowMessage message) {
    if (message == WindowMessage::FontChange && controller_) {
        controller_->reloadSystemFonts();
    }
    Win32Window::HandleMessage(message);
}
#endif

}  // namespace host
