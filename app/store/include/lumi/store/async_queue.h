#pragma once

#include <coroutine>
#include <deque>

namespace lumi::store {

// A FIFO of asynchronous steps: one holder at a time, waiters resumed in the order they came.
class AsyncQueue {
  public:
    class Turn {
      public:
        explicit Turn(AsyncQueue* queue) : queue_(queue) {}
        Turn(Turn&& other) noexcept : queue_(other.queue_) { other.queue_ = nullptr; }
        Turn& operator=(Turn&&) = delete;
        ~Turn() { release(); }
        void release() {
            if (queue_) {
                auto* q = queue_;
                queue_ = nullptr;
                q->handOver();
            }
        }

      private:
        AsyncQueue* queue_;
    };

    struct Awaiter {
        AsyncQueue& queue;
        bool await_ready() noexcept {
            if (!queue.busy_) {
                queue.busy_ = true;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> waiter) { queue.waiters_.push_back(waiter); }
        Turn await_resume() noexcept { return Turn(&queue); }
    };

    // co_await queue.next() gives a Turn; the next waiter runs when the Turn ends.
    Awaiter next() { return Awaiter{*this}; }
    bool busy() const { return busy_; }

  private:
    void handOver() {
        if (waiters_.empty()) {
            busy_ = false;
            return;
        }
        auto waiter = waiters_.front();
        waiters_.pop_front();
        waiter.resume();  // stays busy: the turn passes straight to the waiter
    }

    bool busy_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
};

}  // namespace lumi::store
