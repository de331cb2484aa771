#pragma once

namespace lumi {

// Plugs the modules that the home screen, the sign-in page and the root reach through their
// hooks into those hooks. Called once by main before the start-up sequence.
void installAppHooks();

}  // namespace lumi
