// One HTTPS POST over libcurl with its limits fixed at construction.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace auth {

// The service's answers are small JSON objects; anything far larger is not one of them.
inline constexpr size_t kMaxAnswerBytes = 1 << 20;

struct HttpLimits {
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    size_t maxBodyBytes = kMaxAnswerBytes;  // as received and once inflated
};

struct HttpResponse {
    bool delivered = false;  // false: no answer (refused, timed out, cut, bad TLS, ...)
    long status = 0;
    std::string body;  // already inflated when the answer was gzip-encoded
};

class HttpRequest {
  public:
    // `cancel`, when given, aborts the transfer as soon as it turns true.
    HttpRequest(std::string url, HttpLimits limits, const std::atomic<bool>* cancel = nullptr);

    // Plain http is refused unless the address is on the loopback interface; https always
    // verifies the certificate and the host name. Redirects are not followed.
    HttpResponse post(const std::string& contentType, const std::string& body) const;

    // Whether the address may be used at all: the transport rule of os/transport_rule.h.
    static bool allowedAddress(const std::string& url);

  private:
    std::string url_;
    HttpLimits limits_;
    const std::atomic<bool>* cancel_;
};

// Inflates a gzip (or zlib) stream; false when the data is not a complete valid stream or
// inflates to more than maxOut bytes. `out` is left as it was on failure.
bool gunzip(const std::string& compressed, std::string& out, size_t maxOut = kMaxAnswerBytes);

}  // namespace auth
