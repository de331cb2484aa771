#pragma once

#include <stdexcept>
#include <string>

namespace lumi::store {

// Every failure of the store reaches its caller as a BoxError carrying the message text.
class BoxError : public std::runtime_error {
  public:
    explicit BoxError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace lumi::store
