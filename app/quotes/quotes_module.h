// The quotes browser's place in the program: the home tile "Quotes".
#pragma once

namespace lumi {
class AppRegistry;

void installQuotes(AppRegistry& registry);

}  // namespace lumi
