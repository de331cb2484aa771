// The revision notes' place in the program: the home tile "Notes".
#pragma once

namespace lumi {
class AppRegistry;

void installNotes(AppRegistry& registry);

}  // namespace lumi
