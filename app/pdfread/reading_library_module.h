// The reading library's PDF part on the home screen: the tiles of the reading lists, the past
// papers and the interview transcripts.
#pragma once

namespace lumi {

class AppRegistry;

void installReadingLibrary(AppRegistry& registry);

}  // namespace lumi
