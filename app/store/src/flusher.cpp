#include "flusher.h"

#include "lumi/store/box_file.h"
#include "lumi/store/errors.h"
#include "lumi/store/report.h"

#include <algorithm>

namespace lumi::store {

Flusher::Flusher(std::chrono::milliseconds delay) : delay_(delay) {}

Flusher::~Flusher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Flusher::written(BoxFile* file, const std::string* box, Reporter* reporter) {
    std::lock_guard lock(mutex_);
    if (std::any_of(due_.begin(), due_.end(), [file](const Due& d) { return d.file == file; })) {
        return;  // its time runs from an earlier write
    }
    // Every time is now plus the same delay, so appending keeps the times in order.
    due_.push_back({file, box, reporter, Clock::now() + delay_});
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
    } else if (due_.size() == 1) {
        changed_.notify_all();
    }
}

bool Flusher::forget(BoxFile* file) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return flushing_ != file; });
    const auto gone =
        std::erase_if(due_, [file](const Due& d) { return d.file == file; });
    return gone != 0;
}

void Flusher::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (due_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const Due next = due_.front();
        if (Clock::now() < next.at) {
            changed_.wait_until(lock, next.at);
            continue;
        }
        due_.erase(due_.begin());
        flushing_ = next.file;
        lock.unlock();
        flushNow(*next.file, *next.box, *next.reporter);
        lock.lock();
        flushing_ = nullptr;
        changed_.notify_all();
    }
}

void flushNow(BoxFile& file, const std::string& box, Reporter& reporter) {
    try {
        file.flush();
    } catch (const BoxError& e) {
        // Not tried again: a system that failed a flush may already have dropped the writes
        // it held, and the next write starts a flush of its own.
        reporter.flushFailed(box, e.what());
    }
}

}  // namespace lumi::store
