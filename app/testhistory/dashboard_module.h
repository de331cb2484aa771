// The test history's place in the program: the home app bar's dashboard and the home screen's
// background attempt sync.
#pragma once

namespace lumi {
class AppRegistry;

void installDashboard(AppRegistry& registry);

}  // namespace lumi
