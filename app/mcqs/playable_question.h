// Whether a question can be played: one rule for the questions the player takes from the
// server and for the sample bank's content check. Needs nothing but Qt Core, so that check can
// use it without the application library.
#pragma once

#include <QString>

#include <algorithm>
#include <array>

namespace lumi {

// A question text, four option texts and an answer equal to one of them. A text of blanks only
// is no text: nothing could be read or chosen.
inline bool isPlayableQuestion(const QString& question, const std::array<QString, 4>& options,
                               const QString& answer) {
    const auto blank = [](const QString& text) { return text.trimmed().isEmpty(); };
    return !blank(question) && std::none_of(options.begin(), options.end(), blank) &&
           std::find(options.begin(), options.end(), answer) != options.end();
}

}  // namespace lumi
