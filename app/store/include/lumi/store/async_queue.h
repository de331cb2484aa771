#pragma once

#include <coroutine>
#include <cstdint>
#include <map>
#include <set>

namespace lumi::store {

// A FIFO of asynchronous steps. A step takes its place with next() when it is called and runs
// when every earlier place has had its turn, so work runs in call order even when a step
// suspends between taking its place and awaiting it.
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
                q->advance();
            }
        }

      private:
        AsyncQueue* queue_;
    };

    class Ticket {
      public:
        Ticket(AsyncQueue* queue, std::uint64_t number) : queue_(queue), number_(number) {}
        Ticket(Ticket&& other) noexcept : queue_(other.queue_), number_(other.number_) {
            other.queue_ = nullptr;
        }
        Ticket& operator=(Ticket&&) = delete;
        // A place that is never awaited is given up, so later places are not held back.
        ~Ticket() {
            if (queue_) {
                queue_->abandon(number_);
            }
        }

        bool await_ready() const noexcept { return queue_->serving_ == number_; }
        void await_suspend(std::coroutine_handle<> waiter) { queue_->waiting_[number_] = waiter; }
        Turn await_resume() noexcept {
            auto* q = queue_;
            queue_ = nullptr;
            return Turn(q);
        }

      private:
        AsyncQueue* queue_;
        std::uint64_t number_;
    };

    Ticket next() { return Ticket(this, issued_++); }

  private:
    void abandon(std::uint64_t number) {
        if (number == serving_) {
            advance();
        } else {
            abandoned_.insert(number);
        }
    }
    void advance() {
        ++serving_;
        while (abandoned_.erase(serving_) != 0) {
            ++serving_;
        }
        auto it = waiting_.find(serving_);
        if (it != waiting_.end()) {
            auto waiter = it->second;
            waiting_.erase(it);
            waiter.resume();
        }
    }

    std::uint64_t issued_ = 0;
    std::uint64_t serving_ = 0;
    std::map<std::uint64_t, std::coroutine_handle<>> waiting_;
    std::set<std::uint64_t> abandoned_;
};

}  // namespace lumi::store
