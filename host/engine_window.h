// The host window that runs the engine and shows its view as its content.
#pragma once

#include <memory>

#include "engine/embedding.h"
#include "win32_window.h"

namespace host {

class EngineWindow : public Win32Window {
  public:
    explicit EngineWindow(const engine::EngineProject& project);
    ~EngineWindow() override;

    // The running engine, or null before the window is created and after it is destroyed.
    engine::ViewController* controller() const { return controller_.get(); }

  protected:
    bool OnWindowCreated() override;
    void OnWindowDestroyed() override;
#if defined(_WIN32)
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                          LPARAM lparam) noexcept override;
#else
    void HandleMessage(WindowMessage message) override;
#endif

  private:
    engine::EngineProject project_;
    std::unique_ptr<engine::ViewController> controller_;
};

}  // namespace host
