// The engine as the host program sees it. No toolkit headers, so the Windows host can be built
// without them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/export.h"

class QWidget;

namespace engine {

class PluginRegistrar;

// The entry the application library exports when the project names none. Its C signature is
// EntryFunction.
inline constexpr const char* kDefaultEntryPoint = "lumi_app_main";
extern "C" {
typedef void (*EntryFunction)(int argc, const char* const* argv);
}

// Where the engine finds its files. Relative paths are resolved against the folder of the
// running executable.
struct ENGINE_EXPORT EngineProject {
    std::string assetsPath;
    std::string icuDataPath;
    std::string aotLibraryPath;
    std::string entryPoint;                        // empty: kDefaultEntryPoint
    std::vector<std::string> entrypointArguments;  // UTF-8

    // The layout beside the executable: <folder>/assets, <folder>/icudtl.dat, <folder>/app.so.
    static EngineProject fromFolder(const std::string& folder);
};

// The toolkit side of the process (its application object). Made once, first thing in the
// program, before any ViewController; the message loop dispatches for the engine too.
class ENGINE_EXPORT PlatformRuntime {
  public:
    // argc and argv must outlive the runtime.
    PlatformRuntime(int& argc, char** argv);
    ~PlatformRuntime();
    PlatformRuntime(const PlatformRuntime&) = delete;
    PlatformRuntime& operator=(const PlatformRuntime&) = delete;

    // Runs until quitMessageLoop(); gives its code.
    int runMessageLoop();
    static void quitMessageLoop(int code);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Owns the running engine and its view. Made for a client size; destroying it shuts the engine
// and the application down.
class ENGINE_EXPORT ViewController {
  public:
    ViewController(int width, int height, const EngineProject& project);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    bool hasEngine() const;
    bool hasView() const;
    // Why the engine did not start (empty when it runs).
    std::string startError() const;

    QWidget* view() const;
    // The view's native window handle (the HWND on Windows).
    uintptr_t nativeViewHandle() const;

    // Null, with a line on stderr, when the engine is not running.
    PluginRegistrar* registrarForPlugin(const std::string& key);

    // Called once, after the engine has drawn its next frame.
    void setNextFrameCallback(std::function<void()> callback);
    void forceRedraw();
    void reloadSystemFonts();
    // Offered every message of the top-level window first; a value means the engine handled it.
    std::optional<intptr_t> handleTopLevelWindowProc(uintptr_t window, unsigned message,
                                                     uintptr_t wparam, intptr_t lparam);

    // After a console has been opened, so the engine's output reaches it.
    static void resyncOutputStreams();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
