// The engine of the Windows build, behind the host's toolkit-free interface. No toolkit exists
// for Windows here, so this engine keeps the host's side of the contract without one: it checks
// the project's folder, loads the application library and runs its entry, gives the host a
// native view window, draws frames into it and tells the host after the first one.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/embedding.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

// Window classes registered once per process for the view and for its hidden parent.
constexpr const wchar_t kViewClassName[] = L"LUMIPREP_ENGINE_VIEW";
constexpr const wchar_t kParkingClassName[] = L"LUMIPREP_ENGINE_PARKING";
// Private messages that the view posts to itself; WM_APP and above are free for application use.
constexpr UINT kDrawFrame = WM_APP + 1;
constexpr UINT kRunEntry = WM_APP + 2;
// The application's background before it draws anything of its own.
constexpr COLORREF kBackground = RGB(0xf5, 0xf7, 0xfb);

// The module holding this code, found from the address of this function without changing its
// reference count; classes and windows are registered and created with the same instance.
HMODULE thisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&thisModule), &module);
    return module;
}

// Doubles the buffer while the name fills it (a full buffer means truncation): 260 becomes 520 and
// so on. If the call fails, it falls back to the working directory.
fs::path executableFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) {
            return fs::current_path();
        }
        if (n < name.size()) {
            name.resize(n);
            break;
        }
        name.resize(name.size() * 2);
    }
    return fs::path(name).parent_path();
}

// Relative project paths are taken from the executable's folder, not the working directory; the
// input is read as UTF-8.
fs::path resolve(const std::string& path) {
    fs::path p = fs::u8path(path);
    if (p.is_relative()) {
        p = executableFolder() / p;
    }
    return p.lexically_normal();
}

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The parking window only holds the view, so it takes default handling.
LRESULT CALLBACK parkingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The static is set once, so a failed registration is cached and not retried; the parking class is
// tried only if the view class registered.
bool registerClasses() {
    static const bool registered = [] {
        WNDCLASSW view{};
        view.lpfnWndProc = viewProc;
        view.hInstance = thisModule();
        view.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        view.lpszClassName = kViewClassName;
        WNDCLASSW parking{};
        parking.lpfnWndProc = parkingProc;
        parking.hInstance = thisModule();
        parking.lpszClassName = kParkingClassName;
        return ::RegisterClassW(&view) != 0 && ::RegisterClassW(&parking) != 0;
    }();
    return registered;
}

}  // namespace

// Lays out the project inside one folder: "C:/app" gives "C:/app/assets", "C:/app/icudtl.dat" and
// "C:/app/app.so".
EngineProject EngineProject::fromFolder(const std::string& folder) {
    EngineProject project;
    project.assetsPath = folder + "/assets";
    project.icuDataPath = folder + "/icudtl.dat";
    project.aotLibraryPath = folder + "/app.so";
    return project;
}

// The message loop works on the thread's own queue and needs no state here.
struct PlatformRuntime::Impl {};

PlatformRuntime::PlatformRuntime(int&, char**) : impl_(std::make_unique<Impl>()) {}

PlatformRuntime::~PlatformRuntime() = default;

int PlatformRuntime::runMessageLoop() {
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on error, and both end the loop.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // After WM_QUIT, wParam holds the code passed to PostQuitMessage.
    return static_cast<int>(message.wParam);
}

// Posts WM_QUIT to the calling thread, so this must run on the loop's thread.
void PlatformRuntime::quitMessageLoop(int code) {
    ::PostQuitMessage(code);
}

namespace {

// State of one view; the window procedure reaches it through the view's user data.
struct ViewState {
    std::string error;
    std::vector<std::string> arguments;
    HMODULE library = nullptr;
    EntryFunction entry = nullptr;
    // The view lives as a child of a hidden window of the engine's own until the host embeds it.
    HWND parking = nullptr;
    HWND view = nullptr;
    std::vector<std::function<void()>> frameCallbacks;
    // Merges frame requests into one posted kDrawFrame message.
    bool frameScheduled = false;
    // Runs the entry at most once, and no frame is scheduled before it has run.
    bool entryRan = false;
    unsigned frames = 0;

    // shutdown clears both pointers, and start sets entry only after the view exists, so any
    // failed start reads as not running.
    bool running() const { return view != nullptr && entry != nullptr; }
    bool start(int width, int height, const EngineProject& project);
    void scheduleFrame();
    void drawFrame();
    void paint(HDC dc, const RECT& area) const;
    void shutdown();
};

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null before WM_NCCREATE and after shutdown clears the user data, so every case checks it.
    auto* impl = reinterpret_cast<ViewState*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        // The pointer passed as the last argument of CreateWindowExW arrives here and is stored
        // for later messages.
        case WM_NCCREATE: {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA,
                                reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            break;
        }
        case kRunEntry:
            if (impl != nullptr && impl->entry != nullptr && !impl->entryRan) {
                impl->entryRan = true;
                // argc counts the arguments but not the closing null: {"--a","b"} gives argc 2 and
                // three entries. The strings stay owned by arguments.
                std::vector<const char*> argv;
                for (const auto& argument : impl->arguments) {
                    argv.push_back(argument.c_str());
                }
                argv.push_back(nullptr);
                impl->entry(static_cast<int>(impl->arguments.size()), argv.data());
                // The first frame is requested once the entry returns.
                impl->scheduleFrame();
            }
            return 0;
        case kDrawFrame:
            if (impl != nullptr) {
                impl->drawFrame();
            }
            return 0;
        case WM_ERASEBKGND:
            // Claiming the erase avoids flicker, since paint fills the whole area itself.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(window, &ps);
            if (impl != nullptr) {
                impl->paint(dc, ps.rcPaint);
            }
            ::EndPaint(window, &ps);
            return 0;
        }
        default:
            break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

struct ViewController::Impl : ViewState {};

// Each failure writes error and returns false, leaving whatever was created for shutdown to
// release. The error_code overloads make unreadable paths count as missing instead of throwing.
bool ViewState::start(int width, int height, const EngineProject& project) {
    const fs::path assets = resolve(project.assetsPath);
    const fs::path appLibrary = resolve(project.aotLibraryPath);
    std::error_code ec;
    // The folder holding the assets is the engine folder, and it is checked first for a clearer
    // message.
    if (!fs::is_directory(assets.parent_path(), ec)) {
        error = "the engine folder is missing: " + utf8(assets.parent_path());
        return false;
    }
    if (!fs::is_directory(assets, ec)) {
        error = "the asset directory is missing: " + utf8(assets);
        return false;
    }
    if (!fs::is_regular_file(appLibrary, ec)) {
        error = "the application library is missing: " + utf8(appLibrary);
        return false;
    }
    library = ::LoadLibraryW(appLibrary.c_str());
    if (library == nullptr) {
        error = "the application library cannot be loaded: error " +
                std::to_string(::GetLastError());
        return false;
    }
    const std::string entryName =
        project.entryPoint.empty() ? std::string(kDefaultEntryPoint) : project.entryPoint;
    auto* symbol = ::GetProcAddress(library, entryName.c_str());
    if (symbol == nullptr) {
        error = "the application library has no entry \"" + entryName + "\"";
        return false;
    }
    if (!registerClasses()) {
        error = "the view's window class cannot be registered";
        return false;
    }
    parking = ::CreateWindowExW(0, kParkingClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, thisModule(), nullptr);
    // If the parking window fails, the view is not tried, and the error reports the parking
    // window's failure.
    view = parking == nullptr
               ? nullptr
               : ::CreateWindowExW(0, kViewClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                   0, 0, width, height, parking, nullptr, thisModule(), this);
    if (view == nullptr) {
        error = "the view cannot be created: error " + std::to_string(::GetLastError());
        return false;
    }
    // Set only here, so running() stays false after any earlier failure.
    entry = reinterpret_cast<EntryFunction>(reinterpret_cast<void*>(symbol));
    arguments = project.entrypointArguments;
    // The entry runs from the message loop, after the host has registered its plugins.
    ::PostMessageW(view, kRunEntry, 0, 0);
    return true;
}

// Two requests before the loop runs post one message, and all queued callbacks run in that one
// frame.
void ViewState::scheduleFrame() {
    if (frameScheduled || view == nullptr || !entryRan) {
        return;
    }
    frameScheduled = true;
    ::PostMessageW(view, kDrawFrame, 0, 0);
}

// A frame is drawn into memory first: the host's window, and so the view, is hidden until the
// first one exists, and a hidden window gets no paint messages.
void ViewState::drawFrame() {
    // Cleared first, so a callback below may ask for another frame.
    frameScheduled = false;
    if (view == nullptr) {
        return;
    }
    RECT area{};
    ::GetClientRect(view, &area);
    HDC screen = ::GetDC(view);
    HDC memory = ::CreateCompatibleDC(screen);
    // Clamped so a zero-sized client area still gets a 1x1 bitmap.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, std::max(1L, area.right),
                                              std::max(1L, area.bottom));
    // The old bitmap is selected back in before deletion, since GDI objects should not be deleted
    // while selected.
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    paint(memory, area);
    ::SelectObject(memory, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(view, screen);
    ++frames;
    ::InvalidateRect(view, nullptr, FALSE);
    // Taken before running, so callbacks added during this loop wait for the next frame.
    auto callbacks = std::exchange(frameCallbacks, {});
    for (auto& callback : callbacks) {
        callback();
    }
}

// A brush is created and deleted on each call; only the invalid area is filled.
void ViewState::paint(HDC dc, const RECT& area) const {
    HBRUSH brush = ::CreateSolidBrush(kBackground);
    ::FillRect(dc, &area, brush);
    ::DeleteObject(brush);
}

// Safe to call twice, from a failed constructor and then from the destructor, since the second
// call finds null handles.
void ViewState::shutdown() {
    frameCallbacks.clear();
    // User data is zeroed before destruction, so messages sent while the window dies find no
    // state.
    if (view != nullptr) {
        ::SetWindowLongPtrW(view, GWLP_USERDATA, 0);
        ::DestroyWindow(view);
        view = nullptr;
    }
    if (parking != nullptr) {
        ::DestroyWindow(parking);
        parking = nullptr;
    }
    // The application library stays loaded to the end of the process, as its code may still be
    // on the stack of a message being handled.
    entry = nullptr;
}

// A failed start still leaves the error readable through startError.
ViewController::ViewController(int width, int height, const EngineProject& project)
    : impl_(std::make_unique<Impl>()) {
    if (!impl_->start(width, height, project)) {
        std::fprintf(stderr, "engine: cannot start: %s\n", impl_->error.c_str());
        impl_->shutdown();
    }
}

ViewController::~ViewController() {
    impl_->shutdown();
}

bool ViewController::hasEngine() const {
    return impl_->running();
}

bool ViewController::hasView() const {
    return impl_->view != nullptr;
}

std::string ViewController::startError() const {
    return impl_->error;
}

// This build has no widget; hosts embed nativeViewHandle instead.
QWidget* ViewController::view() const {
    return nullptr;  // no toolkit widgets in this build
}

// The view's HWND as an integer, or 0 when there is no view.
uintptr_t ViewController::nativeViewHandle() const {
    return reinterpret_cast<uintptr_t>(impl_->view);
}

PluginRegistrar* ViewController::registrarForPlugin(const std::string& key) {
    // The plugins are built on the toolkit's engine, which this build does not have.
    std::fprintf(stderr, "engine: no registrar for \"%s\": no plugins in this engine\n",
                 key.c_str());
    return nullptr;
}

// Dropped when not running. Before the entry has run, scheduleFrame refuses, but the callback
// stays queued until kRunEntry asks for the first frame.
void ViewController::setNextFrameCallback(std::function<void()> callback) {
    if (!impl_->running() || !callback) {
        return;
    }
    impl_->frameCallbacks.push_back(std::move(callback));
    impl_->scheduleFrame();
}

// Invalidating repaints the window when visible; the scheduled frame also runs pending callbacks.
void ViewController::forceRedraw() {
    if (impl_->view != nullptr) {
        ::InvalidateRect(impl_->view, nullptr, FALSE);
        impl_->scheduleFrame();
    }
}

void ViewController::reloadSystemFonts() {
    forceRedraw();
}

std::optional<intptr_t> ViewController::handleTopLevelWindowProc(uintptr_t, unsigned, uintptr_t,
                                                                 intptr_t) {
    // Nothing is handled here, so the host processes the message itself.
    return std::nullopt;
}

void ViewController::resyncOutputStreams() {
    // Resynchronizes with C stdio and clears error flags, so output after a failed write is not
    // dropped.
    std::ios::sync_with_stdio(true);
    std::cout.clear();
    std::cerr.clear();
    std::clog.clear();
}

}  // namespace engine
