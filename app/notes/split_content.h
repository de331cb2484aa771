// Cutting a topic's HTML text into the chunks the reader shows one after another.
#pragma once

#include <QString>
#include <QStringList>

namespace lumi::notes {

// About how many characters (UTF-16 code units) one chunk holds.
inline constexpr int kChunkLength = 2500;

// Cuts text into consecutive chunks that together are the text, nothing added, lost or moved.
// From each chunk's start b: the rest is the last chunk when it is kChunkLength or shorter;
// otherwise the cut is at the first "<h2" or "<h3" starting at b + kChunkLength or later; failing
// that, just behind the last "</h2>" or "</h3>" lying wholly before b + kChunkLength; failing
// that, at b + kChunkLength, even inside a word or a tag. Tags are matched in lower case only.
// An empty text gives no chunk.
QStringList _splitContent(const QString& text);

}  // namespace lumi::notes
