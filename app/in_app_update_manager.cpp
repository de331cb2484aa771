/*
 * Drives the in-app update over a platform method channel. invoke() sends one call with no
 * arguments and turns an error reply into an exception. checkForUpdate sends the check first, and
 * sends the start and complete calls, in that order, only when the reply reports an available
 * update. Any exception ends the sequence in the catch block.
 */
#include "in_app_update_manager.h"

#include <stdexcept>
#include <string>

#include "engine/binding.h"
#include "engine/channel_tasks.h"

namespace lumi {

namespace {

constexpr const char* kChannel = "lumiprep.in_app_update";
constexpr const char* kCheckForUpdate = "checkForUpdate";
constexpr const char* kStartFlexibleUpdate = "startFlexibleUpdate";
constexpr const char* kCompleteFlexibleUpdate = "completeFlexibleUpdate";
// Key of the reply to kCheckForUpdate: whether an update is available.
constexpr const char* kUpdateAvailable = "updateAvailable";

QCoro::Task<engine::EncodableValue> invoke(std::string method) {
    // A fresh channel is built on the binding's messenger for each call. ensureInitialized() makes
    // sure the binding exists before the first call.
    const engine::MethodChannel channel(&engine::Binding::ensureInitialized().messenger(),
                                        kChannel);
    // Named: GCC 12 mishandles temporaries inside a co_await expression.
    const engine::EncodableValue noArguments;
    const engine::CallResult result =
        co_await engine::invokeMethodAsync(channel, method, noArguments);
    // The error is read only when the result is not ok, and its message goes into the exception
    // text.
    if (!result.ok()) {
        throw std::runtime_error("In-app update: " + result.error->message);
    }
    co_return result.value;
}

// True only for a map reply whose kUpdateAvailable entry is the bool true. A non-map reply, a
// missing key or a non-bool value each count as no update.
bool reportsUpdate(const engine::EncodableValue& info) {
    const auto* map = info.getIf<engine::EncodableMap>();
    if (!map) {
        return false;
    }
    const auto found = map->find(engine::EncodableValue(kUpdateAvailable));
    const bool* available = found == map->end() ? nullptr : found->second.getIf<bool>();
    return available && *available;
}

}  // namespace

QCoro::Task<> InAppUpdateManager::checkForUpdate() {
    try {
        const std::string check = kCheckForUpdate;
        const engine::EncodableValue info = co_await invoke(check);
        if (!reportsUpdate(info)) {
            co_return;
        }
        const std::string start = kStartFlexibleUpdate;
        // The complete call is sent only after the start call's reply has arrived. A failure at
        // any step skips the steps after it.
        co_await invoke(start);
        const std::string complete = kCompleteFlexibleUpdate;
        co_await invoke(complete);
    } catch (...) {
        // No store service answers on the desktop; nothing is reported.
    }
}

}  // namespace lumi
