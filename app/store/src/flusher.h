#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumi::store {

class BoxFile;
class Reporter;

// Puts the boxes' writes on the disk on a thread of its own, so that a power loss costs at most
// the writes of about the last second and the thread that writes never waits for the disk.
//
// A box file's flush begins `delay` after its first write that is not on the disk yet, however
// many writes follow: the time runs from that first write and later ones never push it back.
// Writes that land while a flush runs are flushed by the next one.
class Flusher {
  public:
    explicit Flusher(std::chrono::milliseconds delay);
    // Joins the thread; the boxes have flushed what they still held when they closed.
    ~Flusher();
    Flusher(const Flusher&) = delete;
    Flusher& operator=(const Flusher&) = delete;

    // Tells that a write to `file` is done. `file` must stay alive until forget(file), and a
    // failed flush goes to `reporter` (called on the flusher's thread) under the name `box`.
    void written(BoxFile* file, const std::string* box, Reporter* reporter);
    // For a box that closes: `file` leaves the flusher, after a flush of it under way has ended.
    // True when it had writes that no flush has taken yet; the caller flushes them itself.
    bool forget(BoxFile* file);

  private:
    using Clock = std::chrono::steady_clock;
    struct Due {
        BoxFile* file;
        const std::string* box;
        Reporter* reporter;
        Clock::time_point at;
    };
    void run();

    const std::chrono::milliseconds delay_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Due> due_;  // one per file, in the order of their times
    BoxFile* flushing_ = nullptr;
    bool stopping_ = false;
    std::thread thread_;  // started with the first write
};

// A box file's flush, for the flusher and for a box that closes: a failure goes to the reporter.
void flushNow(BoxFile& file, const std::string& box, Reporter& reporter);

}  // namespace lumi::store
