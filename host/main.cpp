// The program quizharbor: opens the window, starts the engine with the application library
// from the folder "data" and runs the message loop until the window is closed.
#include "command_line.h"
#include "engine/embedding.h"
#include "engine_window.h"

#if defined(_WIN32)
// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on
#include <io.h>

#include <cstdio>
#include <iostream>
#endif

namespace {

constexpr host::Point kOrigin{10, 10};
constexpr host::Size kSize{1280, 720};

#if defined(_WIN32)
// Opens a new console and points stdout and stderr at it; when stderr cannot be reopened, it
// shares stdout's descriptor instead; then the C++ streams and the engine's streams are resynced.
void OpenDebugConsole() {
    if (!::AllocConsole()) {
        return;
    }
    FILE* out = nullptr;
    freopen_s(&out, "CONOUT$", "w", stdout);
    FILE* err = nullptr;
    if (freopen_s(&err, "CONOUT$", "w", stderr) != 0) {
        _dup2(_fileno(stdout), _fileno(stderr));
    }
    std::ios::sync_with_stdio();
    engine::ViewController::resyncOutputStreams();
}
#endif

#if defined(_WIN32)
int RunMessageLoop(engine::PlatformRuntime&) {
    MSG message;
    // Runs until GetMessageW returns 0 for WM_QUIT or -1 on error; WM_QUIT carries the exit code
    // in its wParam.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
#else
int RunMessageLoop(engine::PlatformRuntime& runtime) {
    return runtime.runMessageLoop();
}
#endif

int run(int argc, char** argv, std::vector<std::string> arguments) {
    engine::PlatformRuntime runtime(argc, argv);

    engine::EngineProject project = engine::EngineProject::fromFolder("data");
    project.entrypointArguments = std::move(arguments);

    auto window = std::make_unique<host::EngineWindow>(project);
    // If the window cannot open, it is destroyed and the program exits with 1.
    if (!window->Open("Lumiprep", kOrigin, kSize)) {
        window.reset();
        return 1;
    }
    // Destroying the window then posts the quit message that ends the loop.
    window->SetPostQuitOnDestroy(true);
    const int code = RunMessageLoop(runtime);
    window.reset();
    return code;
}

}  // namespace

#if defined(_WIN32)
int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    // Output goes to the parent's console when the program is launched from one; otherwise a new
    // console opens only under a debugger.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) {
        OpenDebugConsole();
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // On Windows the arguments come from the process command line, not from __argv.
    const int code = run(__argc, __argv, host::CollectCommandLineArguments());
    ::CoUninitialize();
    return code;
}
#else
int main(int argc, char** argv) {
    // Taken before the toolkit removes the options it knows.
    auto arguments = host::CollectCommandLineArguments(argc, argv);
    return run(argc, argv, std::move(arguments));
}
#endif
