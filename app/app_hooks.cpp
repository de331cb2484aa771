#include "app_hooks.h"

namespace lumi {

void installAppHooks() {
    // Each module that fills a hook adds its installer call here, one line each.
}

}  // namespace lumi
