// Plugs the Mains answers into the program: the home tile "Mains Answers".
#pragma once

namespace lumi {
class AppRegistry;

void installMains(AppRegistry& registry);

}  // namespace lumi
