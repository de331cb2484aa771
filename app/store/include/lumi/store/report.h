#pragma once

#include "lumi/store/frames.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lumi::store {

// The store's one way to print: a diagnostic line on the console (standard error).
void logLine(std::string_view line);

// Why a box's load stopped before the end of its file, and what that cost.
struct LoadReport {
    std::string box;
    LoadStop stop = LoadStop::None;
    // Where the file was cut (or, for UndecodableValue, where the frame that failed starts).
    std::uint64_t offset = 0;
    // Bytes cut off the end of the file; 0 for UndecodableValue, which leaves the file as it is
    // and fails the open.
    std::uint64_t droppedBytes = 0;
    std::string error;  // the decoder's message for UndecodableValue
};

// Where a box tells what it did to its files on its own. A store hands every box it opens the
// reporter it was given; calls come on the thread that opens or writes the box, except
// flushFailed.
class Reporter {
  public:
    virtual ~Reporter() = default;
    // A load stopped early: a damaged tail was cut off, or a frame could not be decoded.
    virtual void loadStopped(const LoadReport& report) = 0;
    // The box file was missing and an interrupted compaction's copy took its place.
    virtual void compactionRestored(const std::string& box) = 0;
    // A compaction that a write started failed; the write itself stands.
    virtual void compactionFailed(const std::string& box, const std::string& error) = 0;
    // Writes could not be put on the disk; they stand in the file as far as the system kept
    // them. Called on the store's flusher thread, or on the one that closes the store.
    virtual void flushFailed(const std::string& box, const std::string& error) = 0;
};

// The application's reporter: the store's console lines ("Recovering corrupted box." and
// "Restoring compacted file.", and the error of a failed compaction or flush) through logLine.
std::shared_ptr<Reporter> consoleReporter();

}  // namespace lumi::store
