// What a search shows in place of its results when it found nothing, so that an empty screen is
// not taken for one still searching or broken.
#pragma once

class QLabel;

namespace lumi {

inline constexpr const char* kNoMatchesText = "No questions match your search.";

// A centred, wrapped line of body text named "noMatches"; hidden until the search shows it.
QLabel* makeNoMatchesNote();

}  // namespace lumi
