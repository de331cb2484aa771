// The Win32 window of the host's own class.
#include <dwmapi.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "win32_window.h"

namespace host {

namespace {

// One class name is shared by registration, creation and unregistration.
constexpr const wchar_t kWindowClassName[] = L"LUMIPREP_HOST_WINDOW";
// The icon is loaded from the executable's own resources by this id.
constexpr int kIconResource = 101;
constexpr DWORD kUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE

// Same role as in the toolkit build: the class is unregistered only when this reaches zero.
int g_liveWindows = 0;
bool g_classRegistered = false;

// Converts in two passes, first measuring and then writing. Sizes are passed explicitly, so no
// terminator is counted. Empty input returns early, since a zero length would make the first call
// fail.
std::wstring toWide(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                          length);
    return out;
}

// Looks up the function at run time, so systems without the export simply skip it. It is called
// from WM_NCCREATE, the point during creation at which the system expects it.
void enableNonClientDpiScaling(HWND window) {
    HMODULE user32 = ::LoadLibraryA("User32.dll");
    if (user32 == nullptr) {
        return;
    }
    using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable != nullptr) {
        enable(window);
    }
    ::FreeLibrary(user32);
}

// Returns the monitor's horizontal effective DPI. A missing library, a missing export or a failed
// call all give kBaseDpi.
unsigned dpiForMonitor(HMONITOR monitor) {
    // GetDpiForMonitor lives in Shcore.dll (Windows 8.1 and later); older systems are at 96.
    HMODULE shcore = ::LoadLibraryA("Shcore.dll");
    if (shcore == nullptr) {
        return kBaseDpi;
    }
    using GetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    auto get = reinterpret_cast<GetDpiForMonitor>(
        reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")));
    UINT x = kBaseDpi;
    UINT y = kBaseDpi;
    if (get == nullptr || FAILED(get(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y))) {
        x = kBaseDpi;
    }
    ::FreeLibrary(shcore);
    return x;
}

// The flag makes registration happen once per process until Teardown unregisters the class.
bool registerWindowClass() {
    if (g_classRegistered) {
        return true;
    }
    WNDCLASSW windowClass{};
    windowClass.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.lpszClassName = kWindowClassName;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kIconResource));
    // With no background brush the class never erases the client area; the embedded child covers
    // it.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpfnWndProc = HostWindowProc;
    if (::RegisterClassW(&windowClass) == 0) {
        return false;
    }
    g_classRegistered = true;
    return true;
}

}  // namespace

// WM_NCCREATE carries the this pointer that Open passed as CreateWindowExW's last argument. It is
// stored in the window's user data, and window_ is set, so later messages, including those sent
// during creation, reach the owner.
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* owner = static_cast<Win32Window*>(create->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        enableNonClientDpiScaling(window);
        owner->window_ = window;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    auto* owner = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (owner != nullptr) {
        return owner->HandleMessage(window, message, wparam, lparam);
    }
    // Messages that arrive before WM_NCCREATE find no owner and get default handling.
    return ::DefWindowProcW(window, message, wparam, lparam);
}

Win32Window::Win32Window() {
    ++g_liveWindows;
}

Win32Window::~Win32Window() {
    --g_liveWindows;
    Teardown();
}

bool Win32Window::Open(const std::string& title, Point origin, Size size) {
    // Any earlier window is destroyed and the class registered before a new window is created.
    Teardown();
    if (!registerWindowClass()) {
        return false;
    }
    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = ::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const Rect scaled = ScaleForDpi(origin, size, dpiForMonitor(monitor));
    const std::wstring wideTitle = toWide(title);
    // Without WS_VISIBLE the window is created hidden; Reveal shows it once content is ready.
    HWND window = ::CreateWindowExW(0, kWindowClassName, wideTitle.c_str(), WS_OVERLAPPEDWINDOW,
                                    scaled.x, scaled.y, scaled.width, scaled.height, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), this);
    if (window == nullptr) {
        return false;
    }
    std::fprintf(stderr,
                 "quizharbor: window \"%s\" created at %d,%d size %dx%d device pixels, "
                 "visible: %s\n",
                 title.c_str(), scaled.x, scaled.y, scaled.width, scaled.height,
                 ::IsWindowVisible(window) ? "yes" : "no");
    UpdateTitleBarTheme(window);
    return OnWindowCreated();
}

void Win32Window::EmbedChildWindow(NativeWindow content) {
    // Reparents the content into the host window and sizes it to the whole client area.
    childContent_ = content;
    ::SetParent(content, window_);
    const Rect frame = QueryClientRect();
    ::MoveWindow(content, frame.x, frame.y, frame.width, frame.height, TRUE);
    ::SetFocus(childContent_);
}

void Win32Window::Reveal() {
    ::ShowWindow(window_, SW_SHOWNORMAL);
    std::fprintf(stderr, "quizharbor: first frame drawn, window shown, visible: %s\n",
                 ::IsWindowVisible(window_) ? "yes" : "no");
}

Rect Win32Window::QueryClientRect() const {
    RECT frame{};
    ::GetClientRect(window_, &frame);
    // GetClientRect always reports left and top as 0, so the result is 0, 0, width, height in
    // device pixels.
    return Rect{frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
}

// OnWindowDestroyed runs first while window_ is still set.
void Win32Window::Teardown() {
    OnWindowDestroyed();
    if (window_ != nullptr) {
        HWND window = window_;
        // window_ is cleared before DestroyWindow, which sends WM_DESTROY and so re-enters
        // Teardown. The nested call then finds no window and does not destroy it twice.
        window_ = nullptr;
        ::DestroyWindow(window);
    }
    // Unregisters the class only when no Win32Window objects remain and it was registered.
    if (g_liveWindows == 0 && g_classRegistered) {
        ::UnregisterClassW(kWindowClassName, nullptr);
        g_classRegistered = false;
    }
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) noexcept {
    switch (message) {
        case WM_DESTROY:
            // Clearing window_ first keeps Teardown from calling DestroyWindow on a window that is
            // already being destroyed.
            window_ = nullptr;
            Teardown();
            if (quitOnDestroy_) {
                ::PostQuitMessage(0);
            }
            return 0;
        case WM_DPICHANGED: {
            // lparam points to the rectangle the system suggests for the new DPI. Applying it
            // moves and rescales the window to the new monitor.
            auto* suggested = reinterpret_cast<RECT*>(lparam);
            ::SetWindowPos(window, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE: {
            // Keeps the embedded content filling the client area after every resize.
            if (childContent_ != nullptr) {
                const Rect frame = QueryClientRect();
                ::MoveWindow(childContent_, frame.x, frame.y, frame.width, frame.height, TRUE);
            }
            return 0;
        }
        case WM_ACTIVATE:
            if (childContent_ != nullptr) {
                ::SetFocus(childContent_);
            }
            return 0;
        // Re-reads the system theme when the desktop's colours change.
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            UpdateTitleBarTheme(window);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// Reads AppsUseLightTheme for the current user. If the value can't be read, the title bar is left
// as it is.
void UpdateTitleBarTheme(NativeWindow window) {
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS status = ::RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS) {
        return;
    }
    // A value of 0 means apps use the dark theme, so the dark title bar is requested. The log
    // notes when the system does not accept the attribute.
    BOOL dark = light == 0 ? TRUE : FALSE;
    const HRESULT applied =
        ::DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
    std::fprintf(stderr, "quizharbor: title bar: %s%s\n", dark ? "dark" : "light",
                 SUCCEEDED(applied) ? "" : " (not supported by this system)");
}

}  // namespace host
