#include "engine/channel_tasks.h"

#include <coroutine>

namespace engine {

namespace {

// Suspends until the callback form of a call answers. Answers always arrive later from the
// event loop, never inside start(), so resuming from the callback is safe.
class CallAwaiter {
  public:
    explicit CallAwaiter(std::function<void(CallCallback)> start) : start_(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto state = state_;
        start_([state, handle](CallResult result) {
            state->result = std::move(result);
            handle.resume();
        });
    }
    CallResult await_resume() { return std::move(*state_->result); }

  private:
    struct State {
        std::optional<CallResult> result;
    };
    std::function<void(CallCallback)> start_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

QCoro::Task<CallResult> callAsync(const ArgumentListChannel& channel, EncodableList arguments) {
    ArgumentListChannel copy = channel;
    co_return co_await CallAwaiter(
        [&copy, &arguments](CallCallback done) { copy.call(arguments, std::move(done)); });
}

QCoro::Task<CallResult> invokeMethodAsync(const MethodChannel& channel, std::string method,
                                          EncodableValue arguments) {
    MethodChannel copy = channel;
    CallAwaiter awaiter([&copy, &method, &arguments](CallCallback done) {
        // Given up to the message, so large arguments are neither copied nor kept until the reply.
        copy.invokeMethod(method, std::move(arguments), std::move(done));
        arguments = EncodableValue();
    });
    co_return co_await awaiter;
}

}  // namespace engine
