// One HTTPS POST over libcurl with its limits fixed at construction.
#pragma once

#include <atomic>
#include <string>

namespace auth {

struct HttpLimits {
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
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

    // Whether the address may be used at all (https, or http to 127.0.0.1 / ::1 / localhost).
    static bool allowedAddress(const std::string& url);

  private:
    std::string url_;
    HttpLimits limits_;
    const std::atomic<bool>* cancel_;
};

// Inflates a gzip (or zlib) stream; false when the data is not a complete valid stream.
bool gunzip(const std::string& compressed, std::string& out);

}  // namespace auth
