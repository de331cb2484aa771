// The entry the engine calls once it has loaded the application library.
#include <QCoroTask>
#include <cstdio>
#include <exception>
#include <type_traits>

#include "engine/embedding.h"
#include "main.h"

namespace {

// A start-up step that fails ends the start-up there; the error reaches the console only.
QCoro::Task<void> run() {
    try {
        co_await lumiprep::main();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Start-up failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Start-up failed\n");
    }
}

}  // namespace

#if defined(_WIN32)
#define APP_ENTRY_EXPORT __declspec(dllexport)
#else
#define APP_ENTRY_EXPORT __attribute__((visibility("default")))
#endif

// The command-line arguments are passed in but not read.
extern "C" APP_ENTRY_EXPORT void lumi_app_main(int /*argc*/, const char* const* /*argv*/) {
    // Runs on from the event loop; the task object may go.
    run();
}

static_assert(std::is_same_v<decltype(&lumi_app_main), engine::EntryFunction>);
