// The host's top-level window. On Windows a Win32 window of the host's own class; elsewhere a
// toolkit top-level window that keeps the same contract.
#pragma once

#include <string>

#include "dpi.h"

#if defined(_WIN32)
#include <windows.h>
#else
class QWidget;
#endif

namespace host {

#if defined(_WIN32)
using NativeWindow = HWND;

// The window procedure of the host's window class.
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
#else
using NativeWindow = QWidget*;

// The window events of the portable message table.
enum class WindowMessage { Destroy, Size, Activate, DpiChanged, ThemeChanged, FontChange };
#endif

class Win32Window {
  public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window hidden, with origin and size (logical units) scaled by the DPI of the
    // monitor nearest to the origin. True when it exists and OnWindowCreated succeeded.
    bool Open(const std::string& title, Point origin, Size size);
    void SetPostQuitOnDestroy(bool quit) { quitOnDestroy_ = quit; }
    void EmbedChildWindow(NativeWindow content);
    void Reveal();
    // In device pixels on Windows, in the toolkit's logical pixels elsewhere.
    Rect QueryClientRect() const;
    void Teardown();

    NativeWindow GetHandle() const { return window_; }
    NativeWindow GetChildContent() const { return childContent_; }

  protected:
#if defined(_WIN32)
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
#else
    virtual void HandleMessage(WindowMessage message);
#endif
    virtual bool OnWindowCreated() {
        return true;
    }
    virtual void OnWindowDestroyed() {}

  private:
#if defined(_WIN32)
    friend LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) noexcept;
#else
    friend class HostWidget;
#endif

    bool quitOnDestroy_ = false;
    NativeWindow window_ = nullptr;
    NativeWindow childContent_ = nullptr;
};

// Gives the title bar the system's current light or dark look.
void UpdateTitleBarTheme(NativeWindow window);

}  // namespace host
